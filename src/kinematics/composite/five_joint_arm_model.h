// Model of the five-joint composite arm KyS5D_CBBBC: a base turn about z,
// three parallel pitch joints about y and a flange turn about the last
// link's own axis,
//   Rz(s0 q0) Tr(shoulder, lateral, 0) Ry(s1 q1) Tz(inner) Ry(s2 q2)
//   Tz(outer) Ry(s3 q3) Tz(wrist) Rz(s4 q4)
// with s_i = +1 for a non-zero direction byte, else -1. Seven link records:
// base, the five joint links and the tool end.
#pragma once

#include "kinematics/base/link_record_model.h"

#include <cstdint>

inline constexpr uint32_t kCbbbcJointCount = 5;
inline constexpr uint32_t kPidCbbbcShoulderOffset = 0x05010020;
inline constexpr uint32_t kPidCbbbcInnerArm = 0x05010021;
inline constexpr uint32_t kPidCbbbcOuterArm = 0x05010022;
inline constexpr uint32_t kPidCbbbcWrist = 0x05010023;
inline constexpr int32_t kCbbbcParameterInvalid = static_cast<int32_t>(0x98118156u);
inline constexpr int32_t kCbbbcWorkspaceViolation = static_cast<int32_t>(0x98118159u);

class CKyS5dCbbbcModel : public CLinkRecordModel<7> {
public:
    // Inner, then outer arm length > 0.
    int32_t ParameterCheck(const char** message) override;
    // (mass of link 5 or 6 above 1e-9) and (Izz of link 5 or 6 above 1e-12).
    bool HasDynamicsParameters() const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // +1 or -1 by the direction byte.
    double Sign(uint32_t joint) const { return jointSign[joint] != 0 ? 1.0 : -1.0; }

    double shoulderOffset = 0.0;
    // Written by the builder only; no parameter id.
    double lateralOffset = 0.0;
    double innerArmLength = 0.0;
    double outerArmLength = 0.0;
    double wristLength = 0.0;
    uint8_t jointSign[kCbbbcJointCount] = {1, 1, 1, 1, 1};
};
