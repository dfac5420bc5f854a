#include "kinematics/models/three_arm_planar_model.h"

#include "kinematics/base/trafo_core_base.h"
#include "runtime/component/parameter_bindings.h"

namespace {
namespace three_arm_planar_model_detail {

uint64_t OffsetOf(const void* origin, const void* member) {
    return static_cast<uint64_t>(static_cast<const char*>(member) - static_cast<const char*>(origin));
}

}  // namespace three_arm_planar_model_detail
}  // namespace

CThreeArmPlanarModel::CThreeArmPlanarModel() { toolCoords.values[4] = 90.0; }

int32_t CThreeArmPlanarModel::ParameterCheck(const char** message) {
    const char* inner = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! Inner arm length must be > 0!";
    const char* outer = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! Outer arm length must be > 0!";
    const char* text = nullptr;
    // Written as the positive tests so that a NaN fails each of them.
    if (!(innerArmLength > 0.0)) text = inner;
    else if (!(outerArmLength > 0.0)) text = outer;
    else if (!(secondInnerArmLength > 0.0)) text = inner;
    else if (!(secondOuterArmLength > 0.0)) text = outer;
    else if (!(jointDisplacement >= 0.0))
        text = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! Joint displacement must not be negative!";
    else if (!(tcpDistance >= 0.0))
        text = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! Tcp distance must not be negative!";
    else if (!(jointAngle >= 0.0))
        text = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! Joint angle must not be negative!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CThreeArmPlanarModel::BuildParamTable(FieldTable& table, const void* origin) const {
    namespace d = three_arm_planar_model_detail;
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidPlanarInnerArm, d::OffsetOf(origin, &innerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarOuterArm, d::OffsetOf(origin, &outerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarJointDisplacement, d::OffsetOf(origin, &jointDisplacement), 0);
    RegisterArrayParam8(table, kPidPlanarTcpDistance, d::OffsetOf(origin, &tcpDistance), 0);
    RegisterArrayParam8(table, kPidPlanarSecondInnerArm, d::OffsetOf(origin, &secondInnerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarSecondOuterArm, d::OffsetOf(origin, &secondOuterArmLength), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidPlanarSecondArmCentre + i, d::OffsetOf(origin, &secondArmCentre), i);
        RegisterArrayParam8(table, kPidPlanarCouplerVector + i, d::OffsetOf(origin, &couplerVector), i);
    }
    RegisterArrayParam8(table, kPidPlanarJointAngle, d::OffsetOf(origin, &jointAngle), 0);
}
