// Models of the parallel three-axis machines whose platform translates: the
// triaglide (three sliders on vertical guides, arms of one length to a
// plate), the three legs meeting in one point, the tripod on three
// inclined rails and the tripod of telescopic legs swinging in fixed planes.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "kinematics/models/three_axis_models.h"
#include "math/frames/geometry_types.h"

#include <cstdint>

inline constexpr uint32_t kPidTriaglideRailPoint = 0x05010020;  // to 0x05010028, x y z per guide
inline constexpr uint32_t kPidTriaglideArmLength = 0x05010029;
inline constexpr uint32_t kPidTriaglidePlatformRadius = 0x0501002A;
inline constexpr uint32_t kPidTriaglideP2b = 0x0501002B;
inline constexpr uint32_t kPidThreeLegsBasePoint = 0x05010020;  // to 0x05010022, one point each
inline constexpr uint32_t kPidRailTripodArmLength = 0x05010020;
inline constexpr uint32_t kPidRailTripodTcpSide = 0x05010021;
inline constexpr uint32_t kPidRailTripodUpperJoint = 0x05010022;
inline constexpr uint32_t kPidRailTripodHookOffset = 0x05010023;
inline constexpr uint32_t kPidRailTripodLowerJoint = 0x05010024;
inline constexpr uint32_t kPidRailTripodTilt = 0x05010060;
inline constexpr uint32_t kPidArmOffset = 0x05010120;
inline constexpr uint32_t kPidTelescopicLowerRadius = 0x05010020;
inline constexpr uint32_t kPidTelescopicUpperRadius = 0x05010021;
inline constexpr uint32_t kPidTelescopicP22 = 0x05010022;

// Three sliders on guides parallel to z; guide i's joint point is at
// railPoint[i] + q (0, 0, 1), its arm of armLength reaches the plate point
// platformPoint[i] (relative to the TCP, on a circle of platformRadius at 0,
// 120 and 240 degrees).
class CTriaglideModel : public CKinModelBase {
public:
    // armLength > 0 (NaN fails); nothing else is restricted.
    int32_t ParameterCheck(const char** message) override;
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    Vec3 railPoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    double armLength = 0.0;
    double platformRadius = 0.0;
    double p2b = 0.0;  // kept with the block, read by nothing
    Vec3 platformPoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};

// Three telescopic legs from fixed base points meeting in the TCP.
class CThreeLegsModel : public CKinModelBase {
public:
    // Every coordinate finite, else 0x98118156.
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    Vec3 basePoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};

// Three rails from the origin at azimuths armOffset + 0, 120, 240 degrees,
// rising outwards by armTiltAngle; slider i's joint is q u_i - D w_i (u_i the
// rail, w_i its normal in the rail's vertical plane, v_i the plane's normal:
// the columns of armRotation[i]). An arm of armLength with joint segments
// (jointSum) in line with its projection joins it to platformJoint[i]
// (relative to the TCP, at radius tcpSideLength / sqrt 3).
class CRailTripodModel : public CKinModelBase {
public:
    // In this order: arm length > 0, then TCP side, upper joint, lower joint
    // and hook offset not negative (NaN fails each).
    int32_t ParameterCheck(const char** message) override;
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double armLength = 0.0;
    double tcpSideLength = 0.0;
    double upperJointLength = 0.0;
    double lowerJointLength = 0.0;
    double hookOffset = 0.0;
    double armTiltAngle = 0.0;  // degrees
    double armOffset = 0.0;     // degrees
    RotationMatrix armRotation[3] = {kIdentityRotation, kIdentityRotation, kIdentityRotation};
    Vec3 platformJoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    uint8_t hasJointOffset = 0;
    double jointSum = 0.0;
};

// Three telescopic legs from base joints lowerPoint[i] (radius lowerRadius,
// azimuths armOffset + 0, 120, 240 degrees), each swinging in the vertical
// plane with normal driveDirection[i], to platform joints upperPoint[i]
// (platform coordinates, radius upperRadius; upperSide the triangle's side).
class CTelescopicTripodModel : public CKinModelBase {
public:
    // Lower radius > 0, then upper radius > 0 (NaN fails each).
    int32_t ParameterCheck(const char** message) override;
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double lowerRadius = 0.0;
    double upperRadius = 0.0;
    double p22 = 0.0;        // kept with the block, read by nothing
    double armOffset = 0.0;  // degrees
    Vec3 upperPoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    Vec3 lowerPoint[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    Vec3 driveDirection[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    double upperSide = 0.0;
};
