// The model of the hybrid four-axis delta: a rotary delta with three equal
// arms at 0, 120 and 240 degrees and a rotary tool axis at a fixed offset
// from the platform centre. The delta part is the rotary deltas' record; the
// tool link adds a seventeenth body (link 16; link 15 carries the tool axis
// and holds none of its own).
#pragma once

#include "kinematics/models/rotary_delta_model.h"

#include <cstdint>

inline constexpr uint32_t kHybridDeltaLinkCount = 17;
inline constexpr double kHybridDeltaPlatformMassThreshold = 1e-9;

inline constexpr uint32_t kPidHybridInner = 0x05010020;
inline constexpr uint32_t kPidHybridOuter = 0x05010021;
inline constexpr uint32_t kPidHybridJoint = 0x05010022;
inline constexpr uint32_t kPidHybridTcp = 0x05010023;
inline constexpr uint32_t kPidHybridUpperHook = 0x05010024;
inline constexpr uint32_t kPidHybridLowerHook = 0x05010025;
inline constexpr uint32_t kPidHybridAxisOffsetX = 0x05010026;
inline constexpr uint32_t kPidHybridAxisOffsetY = 0x05010028;
inline constexpr uint32_t kPidHybridAxisOffsetZ = 0x05010029;

class CHybridDeltaModel : public CDeltaModel {
public:
    CHybridDeltaModel();
    // The six length tests in order; the first failure 0x98118156 with its
    // message (NaN fails every test).
    int32_t ParameterCheck(const char** message) override;
    // Per-arm copies, arm frames and the turned rotary axis offset.
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // The delta's records with the tool body moved to link 16, plus the
    // node's rigid bodies on all seventeen links. Always 0.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    RigidBodyRecord GetLinkBody(uint32_t link) const override;
    bool HasDynamicsParameters() const override { return platformMass > kHybridDeltaPlatformMassThreshold; }

    RigidBodyRecord toolLinkBody{};
    // The class parameters as written.
    double innerArmLength = 0.0;
    double outerArmLength = 0.0;
    double jointDisplacementLength = 0.0;
    double tcpDistanceLength = 0.0;
    double upperHookLength = 0.0;
    double lowerHookLength = 0.0;
    Vec3 rotaryAxisOffset{0.0, 0.0, 0.0};
    // Rz(arm angle offset) * rotaryAxisOffset: turns with the arm layout.
    Vec3 turnedAxisOffset{0.0, 0.0, 0.0};
};
