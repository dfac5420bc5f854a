// Models of the frame transformations: the constant offset and displacement,
// the static frame, the frame one NC axis slides along its z axis, the frame
// two angles place in its x-y plane, and the tracking frame with its
// synchronisation limits. The first four carry one mass-property total (the
// rigid bodies on link 0, the own body, the additional body and the tool
// load, all about the node's input frame); the tracking frame carries none.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

inline constexpr uint32_t kPidFrameP20 = 0x05010020;
inline constexpr uint32_t kPidFrameP21 = 0x05010021;
inline constexpr uint32_t kPidFrameP22 = 0x05010022;
inline constexpr uint32_t kPidFrameP23 = 0x05010023;
inline constexpr uint32_t kPidFrameRigidBody = 0x05010050;
inline constexpr uint32_t kPidFrameAxis1 = 0x05010080;
inline constexpr uint32_t kPidFrameAxis2 = 0x05010081;
inline constexpr uint32_t kPidStaticBaseC4 = 0x05010060;  // to 0x05010062
inline constexpr uint32_t kPidStaticBaseChart = 0x05010101;
inline constexpr uint32_t kPidStaticFrameMode = 0x05010090;
inline constexpr uint32_t kPidTrackingVelocity = 0x05093009;
inline constexpr uint32_t kPidTrackingAcceleration = 0x0509300A;
inline constexpr uint32_t kPidTrackingDeceleration = 0x0509300B;
inline constexpr uint32_t kPidTrackingJerk = 0x05093015;
inline constexpr uint32_t kPidTrackingMode = 0x05010250;
inline constexpr uint32_t kPidTrackingTolerance = 0x05010251;

inline constexpr int32_t kLinearFrameNoAxis = static_cast<int32_t>(0x98118F9Cu);
inline constexpr int32_t kDynamicFrameNoAxis = static_cast<int32_t>(0x98118F9Bu);
inline constexpr double kFrameMassThreshold = 1e-15;
inline constexpr double kFrameDegToRad = 0.01745329251994329;

// Binds 0x05010050 to an 80-byte record at the offset unless the id is
// bound already.
void RegisterRigidBodyParam(FieldTable& table, uint64_t offset);

// Which ids a frame model binds beside the base table.
enum class FrameModelKind : uint8_t { kOffset, kDisplacement, kStatic, kLinear, kDynamic };

// The offset model (and the static frame's, the linear and dynamic frames'
// base): the mass total and the additional body.
class CFrameModel : public CKinModelBase {
public:
    explicit CFrameModel(FrameModelKind kind);

    // The mass total (UpdateModel): link-0 bodies, own body, additional
    // body, tool load brought into the input frame.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    bool HasDynamicsParameters() const override;
    RigidBodyRecord GetLinkBody(uint32_t linkIndex) const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    FrameModelKind kind() const { return kind_; }
    const SpatialInertia& massTotal() const { return total_; }

    // Six inertia values, mass, centre of mass.
    RigidBodyRecord additionalBody = {};

protected:
    SpatialInertia total_ = {};

private:
    FrameModelKind kind_;
};

class CKinModelLinear : public CFrameModel {
public:
    CKinModelLinear() : CFrameModel(FrameModelKind::kLinear) {}
    // The base parameters, then the axis link by number (id 0: none).
    int32_t ApplyModelBaseParams(CTrafoCoreBase* node) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // z of the translation := axis position + offset, z of the linear
    // velocity and acceleration := the axis's; nothing written on failure.
    int32_t ApplyAxisToFrameState(FrameState& state) const;

    double axisOffset = 0.0;
    uint32_t axisId = 0;
    RtSharedPtr<IKinAxisLink> axisLink;
};

class CKinModelDynamic : public CFrameModel {
public:
    CKinModelDynamic() : CFrameModel(FrameModelKind::kDynamic) {}
    // The base parameters, both axis links, then the derived values.
    int32_t ApplyModelBaseParams(CTrafoCoreBase* node) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // x and y of the translation from the angles (degrees) in the positions
    // of jets 0 and 1; null jets read as angles 0. Nothing else is written.
    void ApplyDofAnglesToFramePosition(const CoordinateJet* jets, FrameState& state) const;

    // vector 2 x, vector 2 y, radius 1, offset 1.
    double geometry[4] = {0.0, 0.0, 0.0, 0.0};
    uint32_t axisIds[2] = {0, 0};
    double radius2 = 0.0;
    double angleOffset1 = 0.0;
    double angleOffset2 = 0.0;
    RtSharedPtr<IKinAxisLink> axisLinks[2];
};

// The tracking frame: base and tool frames, the limits a group
// synchronises with; no mass.
class CTrackingFrameModel : public CKinModelBase {
public:
    CTrackingFrameModel() = default;
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double velocity = 5000.0;
    double acceleration = 5000.0;
    double deceleration = 5000.0;
    double jerk = 10000.0;
    uint32_t mode = 20480;
    double tolerance = 0.0;
};
