// The parallel and hybrid transformations (two-axis linkages, deltas,
// four-axis machines): their class parameters as their classes name them.
// The model-base parameters carry no names and are given by id.
#include "host/names/parameter_names.h"

namespace {

#define KV_CM(cls) "Ky3_Qd6CoordinatedMotion_Core!" cls
#define KV_ID(first) first "-0000-0000-F000-000000000064"

constexpr NamedParameter kP2d2c[] = {
    {0x05010020, "WheelRadius[0]", "f64", "0"},
    {0x05010021, "WheelRadius[1]", "f64", "0"},
};
// The two-crank linkage: eighteen link lengths, seven offsets, three angles.
constexpr NamedParameter kP2d2cSpecific[] = {
    {0x05010020, "WheelRadius[0]", "f64", ""},  {0x05010021, "WheelRadius[1]", "f64", ""},
    {0x05010022, "WheelRadius[2]", "f64", ""},  {0x05010023, "WheelRadius[3]", "f64", ""},
    {0x05010024, "WheelRadius[4]", "f64", ""},  {0x05010025, "WheelRadius[5]", "f64", ""},
    {0x05010026, "WheelRadius[6]", "f64", ""},  {0x05010027, "WheelRadius[7]", "f64", ""},
    {0x05010028, "WheelRadius[8]", "f64", ""},  {0x05010029, "WheelRadius[9]", "f64", ""},
    {0x0501002A, "WheelRadius[10]", "f64", ""}, {0x0501002B, "WheelRadius[11]", "f64", ""},
    {0x0501002C, "WheelRadius[12]", "f64", ""}, {0x0501002D, "WheelRadius[13]", "f64", ""},
    {0x0501002E, "WheelRadius[14]", "f64", ""}, {0x0501002F, "WheelRadius[15]", "f64", ""},
    {0x05010030, "WheelRadius[16]", "f64", ""}, {0x05010031, "WheelRadius[17]", "f64", ""},
    {0x05010032, "Offset[0]", "f64", ""},       {0x05010033, "Offset[1]", "f64", ""},
    {0x05010034, "Offset[2]", "f64", ""},       {0x05010035, "Offset[3]", "f64", ""},
    {0x05010036, "Offset[4]", "f64", ""},       {0x05010037, "Offset[5]", "f64", ""},
    {0x05010038, "Offset[6]", "f64", ""},       {0x05010039, "Angle[0]", "f64", ""},
    {0x0501003A, "Angle[1]", "f64", ""},        {0x0501003B, "Angle[2]", "f64", ""},
};
constexpr NamedParameter kP2dPicker[] = {
    {0x05010020, "InnerArmLength", "f64", "0"}, {0x05010021, "OuterArmLength", "f64", "0"},
    {0x05010022, "JointDisplacement", "f64", "0"}, {0x05010023, "TcpDistance", "f64", "0"},
    {0x05010040, "InnerArmMass", "f64", "0"},   {0x05010041, "OuterArmMass", "f64", "0"},
    {0x05010042, "LinkMass[0]", "f64", "0"},    {0x05010043, "LinkMass[1]", "f64", "0"},
    {0x05010044, "TcpMass", "f64", "0"},        {0x05010050, "JointInertia", "f64", "0"},
};
constexpr NamedParameter kP2d2x[] = {
    {0x05010020, "ArmLength", "f64", "0"},
    {0x05010021, "MotorDisp", "f64", "0"},
    {0x05010022, "LinkLength", "f64", "0"},
};
constexpr NamedParameter kP2d2l[] = {
    {0x05010020, "RotorDistance", "f64", "0"},
    {0x05010021, "RotorOffset[0]", "f64", "0"},
    {0x05010022, "RotorOffset[1]", "f64", "0"},
};
constexpr NamedParameter kP2dScissors[] = {
    {0x05010020, "ArmLength", "f64", "0"},
    {0x05010021, "LinkLength", "f64", "0"},
    {0x05010040, "ArmMass", "f64", "0"},
    {0x05010041, "LinkMass", "f64", "0"},
};
constexpr NamedParameter kP2dScissors2[] = {
    {0x05010020, "ArmLength", "f64", "0"},
};
constexpr NamedParameter kP2dScissors3[] = {
    {0x05010020, "LeftArmLength", "f64", "0"},
    {0x05010021, "RightArmLength", "f64", "0"},
    {0x05010022, "Displacement[0]", "f64", "0"},
    {0x05010023, "Displacement[1]", "f64", "0"},
    {0x05010060, "ScissorAngle", "f64", "0"},
};
constexpr NamedParameter kP2dTable[] = {
    {0x05010060, "RailAngle[0]", "f64", "0"},
    {0x05010061, "RailAngle[1]", "f64", "-45"},
};
constexpr NamedParameter kP3d3l[] = {
    {0x05010020, "LegBasePoint[0]", "f64[3]", ""},
    {0x05010021, "LegBasePoint[1]", "f64[3]", ""},
    {0x05010022, "LegBasePoint[2]", "f64[3]", ""},
};
// The rotary delta: every arm the same.
constexpr NamedParameter kP3dDelta[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "OuterArmLength", "f64", "0"},
    {0x05010022, "JointDisplacement", "f64", "0"},
    {0x05010023, "TcpDistance", "f64", "0"},
    {0x05010025, "UpperHookLength", "f64", "0"},
    {0x05010026, "LowerHookLength", "f64", "0"},
    {0x05010120, "ArmAngleOffset", "f64", "0"},
    {0x05010040, "InnerArmMass", "f64", "0"},
    {0x05010041, "OuterArmMass", "f64", "0"},
    {0x05010042, "LinkMass", "f64", "0"},
    {0x05010043, "StickMass", "f64", "0"},
    {0x05010044, "StickBodyMass", "f64", "0"},
    {0x05010024, "StickBodyCentreDistance", "f64", "0"},
    {0x05010050, "DriveInertia", "f64", "0"},
    {0x05010051, "StickBodyInertia", "f64", "0"},
};
// The delta with a T-shaped arm layout: arm 1 (bar, copied to arm 3) and arm 2 (stem).
constexpr NamedParameter kP3dDeltaT[] = {
    {0x05010020, "BarInnerArmLength", "f64", "0"},
    {0x05010021, "StemInnerArmLength", "f64", "0"},
    {0x05010022, "BarOuterArmLength", "f64", "0"},
    {0x05010023, "StemOuterArmLength", "f64", "0"},
    {0x05010024, "UpperHookLength", "f64", "0"},
    {0x05010025, "LowerHookLength", "f64", "0"},
    {0x05010026, "BarJointDisplacement", "f64", "0"},
    {0x05010027, "StemJointDisplacement", "f64", "0"},
    {0x05010028, "StemJointHeight", "f64", "0"},
    {0x05010029, "BarTcpDistance", "f64", "0"},
    {0x0501002A, "StemTcpDistance", "f64", "0"},
    {0x05010120, "ArmAngleOffset", "f64", "0"},
};
constexpr NamedParameter kH3d2cc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "OuterArmLength", "f64", "0"},
    {0x05010022, "JointDisplacement", "f64", "0"},
    {0x05010023, "TcpDistance", "f64", "0"},
    {0x05010024, "TcpOffsetX", "f64", "0"},
    {0x05010025, "TcpOffsetY", "f64", "0"},
    {0x05010026, "TcpOffsetZ", "f64", "0"},
};
constexpr NamedParameter kH4d3cc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "OuterArmLength", "f64", "0"},
    {0x05010022, "JointDisplacement", "f64", "0"},
    {0x05010023, "TcpDistance", "f64", "0"},
    {0x05010024, "UpperHookLength", "f64", "0"},
    {0x05010025, "LowerHookLength", "f64", "0"},
    {0x05010026, "RotaryAxisOffset[0]", "f64", "0"},
    {0x05010028, "RotaryAxisOffset[1]", "f64", "0"},
    {0x05010029, "RotaryAxisOffset[2]", "f64", "0"},
    {0x05010120, "ArmAngleOffset", "f64", "0"},
};
constexpr NamedParameter kP4d4x[] = {
    {0x05010020, "PairDriveSpacing[0]", "f64", "0"},
    {0x05010021, "PairDriveSpacing[1]", "f64", "0"},
    {0x05010022, "RailPoint1[0]", "f64", "0"},
    {0x05010023, "RailPoint1[1]", "f64", "0"},
    {0x05010024, "RailPoint2[0]", "f64", "0"},
    {0x05010025, "RailPoint2[1]", "f64", "0"},
    {0x05010026, "JointPlaneHeight", "f64", "0"},
    {0x05010027, "ArmLength", "f64", "0"},
    {0x05010028, "PlatformWidth", "f64", "0"},
    {0x05010060, "GuideAngles[0]", "f64", "45"},
    {0x05010061, "GuideAngles[1]", "f64", "0"},
    {0x05010062, "GuideAngles[2]", "f64", "45"},
    {0x05010063, "GuideAngles[3]", "f64", "0"},
};
// The four-cable machine; with cable sag two more. The machine without
// sag takes the first six rows.
constexpr NamedParameter kP4d4lsag[] = {
    {0x05010020, "CableAnchorPoints[0]", "f64[3]", ""},
    {0x05010021, "CableAnchorPoints[1]", "f64[3]", ""},
    {0x05010022, "CableAnchorPoints[2]", "f64[3]", ""},
    {0x05010023, "CableAnchorPoints[3]", "f64[3]", ""},
    {0x05010024, "PlatformLengthX", "f64", ""},
    {0x05010025, "PlatformLengthY", "f64", ""},
    {0x05010026, "TcpMass", "f64", ""},
    {0x05010027, "CableDensity", "f64", ""},
};

constexpr NamedClass kParallel[] = {
    {KV_CM("KyP2D_2C"), KV_ID("05010056"), 2, 512, kP2d2c},
    {KV_CM("KyP2D_2Cspecific"), KV_ID("0501016D"), 2, 512, kP2d2cSpecific},
    {KV_CM("KyP2D_2Cpicker"), KV_ID("05010006"), 2, 512, kP2dPicker},
    {KV_CM("KyP2D_2Cpicker2"), KV_ID("0501001A"), 2, 512, kP2dPicker},
    {KV_CM("KyP2D_2X"), KV_ID("0501004C"), 2, 512, kP2d2x},
    {KV_CM("KyP2D_2L"), KV_ID("0501011E"), 2, 512, kP2d2l},
    {KV_CM("KyP2D_2Xscissors"), KV_ID("05010007"), 2, 512, kP2dScissors},
    {KV_CM("KyP2D_2Xscissors2"), KV_ID("05010046"), 2, 512, kP2dScissors2},
    {KV_CM("KyP2D_2Xscissors3"), KV_ID("05010099"), 2, 512, kP2dScissors3},
    {KV_CM("KyP2D_2Xtable"), KV_ID("05010096"), 2, 512, kP2dTable},
    {KV_CM("KyP3D_3L"), KV_ID("05010115"), 3, 768, kP3d3l},
    {KV_CM("KyP3D_3Cdelta"), KV_ID("05010009"), 3, 768, kP3dDelta},
    {KV_CM("KyP3D_3Cdelta2"), KV_ID("05010015"), 3, 768, kP3dDelta},
    {KV_CM("KyP3D_3CdeltaT"), KV_ID("05010129"), 3, 768, kP3dDeltaT},
    {KV_CM("KyH3D_2CC"), KV_ID("0501009A"), 3, 770, kH3d2cc},
    {KV_CM("KyH4D_3CC"), KV_ID("05010120"), 4, 1024, kH4d3cc},
    {KV_CM("KyP4D_4X"), KV_ID("0501009E"), 4, 1024, kP4d4x},
    {KV_CM("KyP4D_4L"), KV_ID("05010080"), 4, 768, std::span(kP4d4lsag, 6)},
    {KV_CM("KyP4D_4Lsag"), KV_ID("0501015E"), 4, 768, kP4d4lsag},
};

}  // namespace

std::span<const NamedClass> ParallelNamedClasses() { return kParallel; }
