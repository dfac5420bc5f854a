/*
 * Refuses arm dimensions the three-arm planar machine cannot have and ties its dimensions to
 * parameter ids. ParameterCheck stops at the first bad value and hands back a status with an
 * optional message. BuildParamTable records where the fields lie relative to an origin, so the
 * table receives places and not values.
 */
#include "kinematics/models/three_arm_planar_model.h"

#include "kinematics/base/trafo_core_base.h"
#include "runtime/component/parameter_bindings.h"

CThreeArmPlanarModel::CThreeArmPlanarModel() { toolCoords.values[4] = 90.0; }

int32_t CThreeArmPlanarModel::ParameterCheck(const char** message) {
    // The texts are format strings whose %08x is left for the object id. Both arm pairs share
    // inner and outer, so a secondInnerArmLength of 0 reports the same words as an innerArmLength
    // of 0.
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
    // A null message still gets the status, and on success *message is not written.
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CThreeArmPlanarModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidPlanarInnerArm, FieldOffset(origin, &innerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarOuterArm, FieldOffset(origin, &outerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarJointDisplacement, FieldOffset(origin, &jointDisplacement), 0);
    RegisterArrayParam8(table, kPidPlanarTcpDistance, FieldOffset(origin, &tcpDistance), 0);
    RegisterArrayParam8(table, kPidPlanarSecondInnerArm, FieldOffset(origin, &secondInnerArmLength), 0);
    RegisterArrayParam8(table, kPidPlanarSecondOuterArm, FieldOffset(origin, &secondOuterArmLength), 0);
    // A third pass would point an id past the end of secondArmCentre, which is a Vec2, and expose
    // couplerVector.z.
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidPlanarSecondArmCentre + i, FieldOffset(origin, &secondArmCentre), i);
        RegisterArrayParam8(table, kPidPlanarCouplerVector + i, FieldOffset(origin, &couplerVector), i);
    }
    RegisterArrayParam8(table, kPidPlanarJointAngle, FieldOffset(origin, &jointAngle), 0);
}
