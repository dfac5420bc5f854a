// The model of the rotary deltas: three arms, each a driven inner arm in a
// vertical plane through the base z axis and an outer arm (with hooks in the
// arm plane) to a corner of a platform that only translates; sixteen link
// bodies indexed like the link frames (0 base, 1-3 / 4-6 / 7-9 inner arm,
// elbow and outer arm of arms 1-3, 10-13 the central shaft, 14 platform,
// 15 tool). The Y-delta's model adds the enclosed angle between arms 2 and
// 3 and its parameters.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "kinematics/models/three_axis_models.h"
#include "math/frames/frame_algebra.h"

#include <bit>
#include <cstdint>

inline constexpr uint32_t kDeltaLinkCount = 16;
inline constexpr double kDeltaDegToRad = 0.01745329251994329;
inline constexpr double kDeltaHookThreshold = 1e-8;
inline constexpr double kDeltaPlatformMassThreshold = 1e-12;

// What the delta models' tables and link records are built with.
namespace delta_model {
// A body (the record's ten values in its order) added onto a link record.
inline void AddRecord(RigidBodyRecord& to, const SpatialInertia& body) {
    const RigidBodyRecord add = std::bit_cast<RigidBodyRecord>(body);
    for (int k = 0; k < 10; ++k) to.values[k] += add.values[k];
}
inline void AddRecord(RigidBodyRecord& to, const RigidBodyRecord& add) {
    for (int k = 0; k < 10; ++k) to.values[k] += add.values[k];
}
}  // namespace delta_model

class CDeltaModel : public CKinModelBase {
public:
    CDeltaModel();

    // The sixteen records from the masses and lengths (rods, platform disc,
    // base and tool bodies) plus the node's rigid bodies on the links.
    // Always 0.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    void ComputeLinkBodies();
    // Record `link`; a zero record from 16 on.
    RigidBodyRecord GetLinkBody(uint32_t link) const override;
    bool HasDynamicsParameters() const override { return platformMass > kDeltaPlatformMassThreshold; }

    // From the azimuths, phi0 and the dimensions: arm frames, sin/cos, Tcp
    // offsets, hook sums and flags.
    void DeriveArmFrames();

    RigidBodyRecord linkBodies[kDeltaLinkCount];
    double armAzimuth[3] = {0.0, 0.0, 0.0};       // degrees
    double armAngleOffset = 0.0;                   // degrees, turns every arm
    double jointDisplacement[3][3] = {};           // radial, tangential, vertical
    double innerLength[3] = {0.0, 0.0, 0.0};
    double outerLength[3] = {0.0, 0.0, 0.0};
    double upperHook[3] = {0.0, 0.0, 0.0};
    double lowerHook[3] = {0.0, 0.0, 0.0};
    double tcpDistance[3] = {0.0, 0.0, 0.0};
    double innerMass[3] = {0.0, 0.0, 0.0};
    double outerMass[3] = {0.0, 0.0, 0.0};
    double platformMass = 0.0;
    double shaftMass[2] = {0.0, 0.0};
    double shaftLength[2] = {0.0, 0.0};
    // Derived.
    double armSin[3] = {0.0, 0.0, 0.0};
    double armCos[3] = {1.0, 1.0, 1.0};
    Frame3x4 armFrame[3] = {kIdentityFrame, kIdentityFrame, kIdentityFrame};
    Vec3 tcpOffset[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    uint8_t hookFlag[3] = {0, 0, 0};
    double hookSum[3] = {0.0, 0.0, 0.0};
};

inline constexpr uint32_t kPidDeltaInner1 = 0x05010020;
inline constexpr uint32_t kPidDeltaOuter1 = 0x05010022;
inline constexpr uint32_t kPidDeltaJoint1 = 0x05010024;
inline constexpr uint32_t kPidDeltaTcp1 = 0x05010026;
inline constexpr uint32_t kPidDeltaUpperHook = 0x0501002A;
inline constexpr uint32_t kPidDeltaLowerHook = 0x0501002B;
inline constexpr uint32_t kPidDeltaInnerMass1 = 0x05010040;
inline constexpr uint32_t kPidDeltaOuterMass1 = 0x05010042;
inline constexpr uint32_t kPidDeltaPlatformMass = 0x05010044;
inline constexpr uint32_t kPidDeltaEnclosedAngle = 0x05010060;
inline constexpr uint32_t kPidDeltaActuatorLink1 = 0x05010070;
inline constexpr uint32_t kPidDeltaArmAngleOffset = 0x05010120;

// The Y-delta: arm 1 at azimuth 0, arms 2 and 3 about 180 degrees enclosing
// the enclosed angle, sharing arm 2's dimensions (the hooks are arm 1's).
class CDeltaYModel : public CDeltaModel {
public:
    CDeltaYModel();
    // 0 < enclosed angle <= 180 (NaN fails), else 0x98118156.
    int32_t ParameterCheck(const char** message) override;
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // Binds DOF i to actuator link i where that id is set; a set id on a
    // node outside any configuration fails with 0x98118120.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double enclosedAngle = 60.0;
    uint32_t actuatorLink[3] = {0, 0, 0};
};

// The delta with three equal arms at 0, 120 and 240 degrees: one set of
// dimensions and masses for all arms, a point load at the Tcp and an
// optional stick body hanging on the line from the base origin to the Tcp.
class CDeltaEqualArmsModel : public CDeltaModel {
public:
    CDeltaEqualArmsModel();
    // The first failing test's message, 0x98118156; NaN fails every test.
    int32_t ParameterCheck(const char** message) override;
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // Binds drive i to axis id i where that id is set.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;
    bool HasDynamicsParameters() const override { return true; }

    double innerArmLength = 0.0;
    double outerArmLength = 0.0;
    double jointDisplacementParam = 0.0;
    double tcpDistanceParam = 0.0;
    double upperHookLength = 0.0;
    double lowerHookLength = 0.0;
    double innerArmMass = 0.0;
    double outerArmMass = 0.0;
    double linkMass = 0.0;
    double tcpMassCopy[2] = {0.0, 0.0};    // derived: the link mass
    double stickMass = 0.0;                // the load at the Tcp
    double stickBodyMass = 0.0;
    double stickBodyCentre = 0.0;          // from the Tcp along the stick
    double driveInertia = 0.0;             // kg mm^2
    double stickBodyInertia = 0.0;
    double outerReach = 0.0;               // derived: outer length + hooks
    uint8_t hasStickBody = 0;              // derived
    uint32_t axisId[3] = {0, 0, 0};
};
// The T-delta: arms at 90, 180 and 270 degrees; arm 3 takes arm 1's (the
// bar's) dimensions, arms 2 and 3 arm 1's hooks. Arm 2 (the stem) has its
// own lengths and a drive-joint height. No check and no torque model: any
// values give a model, unusable geometry fails the calculation.
class CDeltaTModel : public CDeltaModel {
public:
    CDeltaTModel();
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    bool HasDynamicsParameters() const override { return false; }
};

inline constexpr uint32_t kPidDeltaTBarInner = 0x05010020;
inline constexpr uint32_t kPidDeltaTStemInner = 0x05010021;
inline constexpr uint32_t kPidDeltaTBarOuter = 0x05010022;
inline constexpr uint32_t kPidDeltaTStemOuter = 0x05010023;
inline constexpr uint32_t kPidDeltaTUpperHook = 0x05010024;
inline constexpr uint32_t kPidDeltaTLowerHook = 0x05010025;
inline constexpr uint32_t kPidDeltaTBarJoint = 0x05010026;
inline constexpr uint32_t kPidDeltaTStemJoint = 0x05010027;
inline constexpr uint32_t kPidDeltaTStemHeight = 0x05010028;
inline constexpr uint32_t kPidDeltaTBarTcp = 0x05010029;
inline constexpr uint32_t kPidDeltaTStemTcp = 0x0501002A;
