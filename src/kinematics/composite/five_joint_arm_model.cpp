/*
 * Checks the arm's lengths, decides whether its link data suffice for dynamics and registers four
 * of its lengths as parameters. Limits and refusal text stay local to this unit.
 */
#include "kinematics/composite/five_joint_arm_model.h"

#include "runtime/component/parameter_bindings.h"

namespace {
namespace five_joint_arm_model_detail {

constexpr double kMassThreshold = 1e-9;
constexpr double kInertiaThreshold = 1e-12;

// The code is returned even when the caller wants no text.
int32_t Refuse(const char* text, const char** message) {
    if (message != nullptr) *message = text;
    return kCbbbcParameterInvalid;
}

}  // namespace five_joint_arm_model_detail
}  // namespace

int32_t CKyS5dCbbbcModel::ParameterCheck(const char** message) {
    namespace d = five_joint_arm_model_detail;
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!(innerArmLength > 0.0))
        return d::Refuse("Invalid parameter in KyS5D_CBBBC (OID: 0x%08x)! Inner arm length must be > 0!", message);
    if (!(outerArmLength > 0.0))
        return d::Refuse("Invalid parameter in KyS5D_CBBBC (OID: 0x%08x)! Outer arm length must be > 0!", message);
    return 0;
}

bool CKyS5dCbbbcModel::HasDynamicsParameters() const {
    namespace d = five_joint_arm_model_detail;
    // Mass and inertia are judged separately: a mass on link 5 and an inertia on link 6 are enough
    // together.
    const bool mass = linkBody[5].values[9] > d::kMassThreshold || linkBody[6].values[9] > d::kMassThreshold;
    const bool inertia = linkBody[5].values[2] > d::kInertiaThreshold || linkBody[6].values[2] > d::kInertiaThreshold;
    return mass && inertia;
}

void CKyS5dCbbbcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Offsets are taken from origin, so it must be the object that contains this model.
    RegisterArrayParam8(table, kPidCbbbcShoulderOffset, FieldOffset(origin, &shoulderOffset), 0);
    RegisterArrayParam8(table, kPidCbbbcInnerArm, FieldOffset(origin, &innerArmLength), 0);
    RegisterArrayParam8(table, kPidCbbbcOuterArm, FieldOffset(origin, &outerArmLength), 0);
    RegisterArrayParam8(table, kPidCbbbcWrist, FieldOffset(origin, &wristLength), 0);
}
