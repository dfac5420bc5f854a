/*
 * Refuses bad dimensions or masses of the picker, turns the accepted ones into the planar inertias
 * of three rods and publishes the stored fields under parameter ids. The rods are computed copies,
 * so DerivedValues has to run again after a length, the platform width or a mass changes.
 * PrepareCoupling works on the two axis links that BuildParamTable registers.
 */
#include "kinematics/models/picker_model.h"

#include "kinematics/base/axis_link_binding.h"
#include "kinematics/base/trafo_core_base.h"
#include "math/frames/exp_map.h"
#include "runtime/component/parameter_bindings.h"

PlanarInertia PickerRod(double length, double mass) {
    // The inertia starts about the centre as m L^2 / 12; the shift by L / 2 adds m L^2 / 4. For L
    // = 2 and m = 3 it grows from 1 to 4.
    PlanarInertia rod{mass * length * length / 12.0, 0.0, 0.0, mass};
    // The centre at L / 2 on the link's x axis.
    TransformPlanarInertia(rod, Pose2D{0.0, 1.0, 0.5 * length, 0.0});
    return rod;
}

int32_t CPickerModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    // A comparison with NaN is false, so the negated form refuses NaN where "length <= 0" would
    // let it pass.
    if (!(length[0] > 0.0)) text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Inner arm length must be > 0!";
    else if (!(length[1] > 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Outer arm length must be > 0!";
    else if (!(spacing[0] >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Joint displacement must not be negative!";
    else if (!(spacing[1] >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Tcp distance must not be negative!";
    else if (!(armMass[0] >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Inner arm mass must not be negative!";
    else if (!(armMass[1] >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Outer arm mass must not be negative!";
    else if (!(linkMass[0] >= 0.0) || !(linkMass[1] >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Link mass must not be negative!";
    else if (!(tcpMass >= 0.0))
        text = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! Tcp mass must not be negative!";
    if (text == nullptr) return 0;
    // On success the caller's pointer stays untouched. The literal still holds the %08x
    // placeholder for the object id.
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

int32_t CPickerModel::DerivedValues() {
    rod[0] = PickerRod(length[0], armMass[0]);
    rod[1] = PickerRod(length[1], armMass[1]);
    // A platform width of 0 is allowed and leaves a point mass without inertia.
    rod[2] = PickerRod(spacing[1], tcpMass);
    return 0;
}

void CPickerModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidPickerLengths + i, FieldOffset(origin, length), i);
        RegisterArrayParam8(table, kPidPickerSpacing + i, FieldOffset(origin, spacing), i);
        RegisterArrayParam8(table, kPidPickerArmMasses + i, FieldOffset(origin, armMass), i);
        RegisterArrayParam8(table, kPidPickerLinkMasses + i, FieldOffset(origin, linkMass), i);
        RegisterArrayParam4(table, kPidPickerAxisLink1 + i, FieldOffset(origin, axisLink), i);
    }
    RegisterArrayParam8(table, kPidPickerTcpMass, FieldOffset(origin, &tcpMass), 0);
    RegisterArrayParam8(table, kPidPickerDriveInertia, FieldOffset(origin, &driveInertia), 0);
    RegisterEmptyParam(table, kPidPickerIgnored);
}

int32_t CPickerModel::PrepareCoupling(CTrafoCoreBase* node) { return BindDofsToAxisLinks(node, axisLink, 2); }
