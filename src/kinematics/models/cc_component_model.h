// The CC-component: the model of the machines that carry an arm of two
// rotary links in the horizontal plane with a passive tool joint at its end
// (the inner arm l1 from the first axis to the second, the outer arm l2 from
// there to the passive joint). No link bodies, no dynamics.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>

inline constexpr uint32_t kPidInnerArmLength = 0x05010020;
inline constexpr uint32_t kPidOuterArmLength = 0x05010021;
inline constexpr int32_t kCcComponentInvalid = static_cast<int32_t>(0x98118156u);

class CCcComponentModel : public CKinModelBase {
public:
    // Both lengths > 0; the message names the failing parameter's id.
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double InnerArmLength() const { return armLength[0]; }
    double OuterArmLength() const { return armLength[1]; }

    double armLength[2] = {0.0, 0.0};
};

// The check on its own: 0, or 0x98118156 with the format in `message` and
// the parameter id in the model's check message value.
int32_t CheckCcComponentParameters(CCcComponentModel& model, const char** message);

// The two-axis arm's model: the CC-component, the coupling of actuator 0 to
// DOF 1 it hands the configuration at every validation (enabled, -1 by
// default), and the parameters the arm class stores and copies but does not
// compute with.
inline constexpr uint32_t kPidCcArmP42 = 0x05010042;
inline constexpr uint32_t kPidCcArmBody0 = 0x05010050;  // to 0x05010053
inline constexpr uint32_t kPidCcArmP70 = 0x05010070;     // and 0x05010071

class CCcArmModel : public CCcComponentModel {
public:
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double p42[1] = {0.0};
    RigidBodyRecord bodyParam[4] = {};
    AxisCouplingParams coupling = {1, -1.0};
    int32_t p70[2] = {0, 0};
};
