// The serial transformations, 2 to 4 axes: their class parameters as their
// classes name them. The model-base parameters (base and tool frame,
// offset, bodies) carry no names and are given by id.
#include "host/names/parameter_names.h"

namespace {

#define KV_CM(cls) "Ky3_Qd6CoordinatedMotion_Core!" cls
#define KV_ID(first) first "-0000-0000-F000-000000000064"

// One arm length: the classes whose arm carries the tool point.
constexpr NamedParameter kArmLength[] = {
    {0x05010020, "ArmLength", "f64", "0"},
};
constexpr NamedParameter kS2dXy[] = {
    {0x05010060, "AxisAngle", "f64", "0"},
};
constexpr NamedParameter kS2dZc[] = {
    {0x0501016A, "DependentJointEnable", "i32", "0"},
    {0x05010080, "DependentJointFactor", "f64", "0"},
};
constexpr NamedParameter kS2dCcc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "OuterArmLength", "f64", "0"},
    {0x0501016A, "DependentJointEnable", "i32", "1"},
    {0x05010080, "DependentJointFactor", "f64", "-1"},
};
constexpr NamedParameter kS2dCcc2[] = {
    {0x05010020, "WheelRadius[0]", "f64", "0"},
    {0x05010021, "WheelRadius[1]", "f64", "0"},
    {0x05010022, "WheelRadius[2]", "f64", "0"},
};
// C first (CB, CA): the tool point by elements and as one vector.
constexpr NamedParameter kS2dCFirst[] = {
    {0x05010020, "ToolPoint[0]", "f64", "0"},
    {0x05010021, "ToolPoint[1]", "f64", "0"},
    {0x05010022, "ToolPoint[2]", "f64", "0"},
    {0x05010023, "AxisOffsetZ", "f64", "0"},
    {0x05010150, "ToolPoint", "f64[3]", "0, 0, 0"},
};
constexpr NamedParameter kS2dBcAb[] = {
    {0x05010020, "ToolPointX", "f64", "0"},
    {0x05010021, "ToolPointY", "f64", "0"},
    {0x05010022, "ToolPointZ", "f64", "0"},
    {0x05010150, "ToolPoint", "f64[3]", "0, 0, 0"},
};
constexpr NamedParameter kS3dCcc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "MidArmLength", "f64", "0"},
    {0x05010022, "OuterArmLength", "f64", "0"},
    {0x0501016A, "CouplingMatrixEnable", "u32", "1"},
    {0x05010180, "CouplingMatrixValues[0]", "f64", "1"},
    {0x05010181, "CouplingMatrixValues[1]", "f64", "1"},
    {0x05010182, "CouplingMatrixValues[2]", "f64", "1"},
    {0x05010183, "CouplingMatrixValues[3]", "f64", "0"},
    {0x05010184, "CouplingMatrixValues[4]", "f64", "0"},
    {0x05010185, "CouplingMatrixValues[5]", "f64", "0"},
};
constexpr NamedParameter kS3dZccc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "OuterArmLength", "f64", "0"},
    {0x0501016A, "CouplingMatrixEnable", "u32", "1"},
    {0x05010080, "CouplingFactor", "f64", "-1"},
};
constexpr NamedParameter kS3dXyz[] = {
    {0x05010020, "LocalAxis1", "f64[3]", "1, 0, 0"},
    {0x05010021, "LocalAxis2", "f64[3]", "0, 1, 0"},
    {0x05010022, "LocalAxis3", "f64[3]", "0, 0, 1"},
};
constexpr NamedParameter kS4dZccc[] = {
    {0x05010020, "InnerArmLength", "f64", "0"},
    {0x05010021, "MidArmLength", "f64", "0"},
    {0x05010022, "OuterArmLength", "f64", "0"},
};
constexpr NamedParameter kS4dXzcx[] = {
    {0x05010020, "CAxisOffsetY", "f64", "0"},
};
constexpr NamedParameter kS4dXzcc[] = {
    {0x05010020, "ArmLength", "f64", "0"},
    {0x0501016A, "CouplingMatrixEnable", "u32", "1"},
    {0x05010080, "CouplingFactor", "f64", "0"},
};

constexpr NamedClass kSerial[] = {
    {KV_CM("KyS2D_XY"), KV_ID("0501007D"), 2, 512, kS2dXy},
    {KV_CM("KyS2D_XC"), KV_ID("05010141"), 2, 512, kArmLength},
    {KV_CM("KyS2D_ZC"), KV_ID("0501011D"), 2, 515, kS2dZc},
    {KV_CM("KyS2D_CCc"), KV_ID("05010018"), 2, 512, kS2dCcc},
    {KV_CM("KyS2D_CCc2"), KV_ID("0501016F"), 2, 512, kS2dCcc2},
    {KV_CM("KyS2D_CB"), KV_ID("05010093"), 2, 0, kS2dCFirst},
    {KV_CM("KyS2D_CA"), KV_ID("05010124"), 2, 0, kS2dCFirst},
    {KV_CM("KyS2D_BC"), KV_ID("0501011F"), 2, 0, kS2dBcAb},
    {KV_CM("KyS2D_AB"), KV_ID("05010101"), 2, 0, kS2dBcAb},
    {KV_CM("KyS3D_CCC"), KV_ID("05010130"), 3, 770, kS3dCcc},
    {KV_CM("KyS3D_CCCscara"), KV_ID("05010144"), 3, 770, kS3dCcc},
    {KV_CM("KyS3D_ZCCc"), KV_ID("05010160"), 3, 768, kS3dZccc},
    {KV_CM("KyS3D_XYZ"), KV_ID("05010088"), 3, 768, kS3dXyz},
    {KV_CM("KyS3D_XYC"), KV_ID("05010100"), 3, 770, kArmLength},
    {KV_CM("KyS4D_ZCCC"), KV_ID("0501015D"), 4, 1024, kS4dZccc},
    {KV_CM("KyS4D_XZCX"), KV_ID("0501010B"), 4, 1024, kS4dXzcx},
    {KV_CM("KyS4D_XZCC"), KV_ID("05010064"), 4, 1024, kS4dXzcc},
    {KV_CM("KyS4D_XYZC"), KV_ID("05010174"), 4, 1024, kArmLength},
    {KV_CM("KyS4D_XCZC"), KV_ID("05010053"), 4, 1024, kArmLength},
};

}  // namespace

std::span<const NamedClass> SerialNamedClasses() { return kSerial; }
