/*
 * Shifts the cable anchors by the platform's half lengths, so that later work can treat the
 * platform as a point, and publishes the model values as parameters. The sag model extends the
 * plain model's table and adds a check of its two masses. The effective anchors are derived and
 * not registered here, so they must be recomputed after an anchor or a length changes.
 */
#include "kinematics/models/cable_models.h"

#include "kinematics/base/trafo_core_base.h"
#include "runtime/component/parameter_bindings.h"

int32_t CCableRobotModel::ComputeEffectiveAnchorPoints() {
    const double h = platformLengthX / 2.0;
    const double w = platformLengthY / 2.0;
    // The signs are opposite to the corner's, since the corner is subtracted. With lengths 2 and
    // 1, anchor 0 at (5, 4, 3) becomes (6, 4.5, 3).
    const double sx[kCableCount] = {1.0, -1.0, -1.0, 1.0};
    const double sy[kCableCount] = {1.0, 1.0, -1.0, -1.0};
    for (uint32_t k = 0; k < kCableCount; ++k) {
        const Vec3& a = cableAnchorPoints[k];
        effectiveAnchorPoints[k] = {a.x + sx[k] * h, a.y + sy[k] * w, a.z};
    }
    return 0;
}

void CCableRobotModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterParam24Range(table, FieldOffset(origin, cableAnchorPoints), kCableCount);
    RegisterArrayParam8(table, kPidPlatformLengthX, FieldOffset(origin, &platformLengthX), 0);
    RegisterArrayParam8(table, kPidPlatformLengthY, FieldOffset(origin, &platformLengthY), 0);
}

int32_t CCableSagModel::CheckCableSagParameters(const char** message) const {
    const char* text = nullptr;
    // The first failure wins. The text keeps its %08x for the caller to fill in.
    if (!(tcpMass > 0.0)) text = "Invalid parameter in KyP4D_4Lsag (OID: 0x%08x)! Tcp mass must be > 0!";
    else if (!(cableDensity > 0.0)) text = "Invalid parameter in KyP4D_4Lsag (OID: 0x%08x)! Cable density must be > 0!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CCableSagModel::BuildParamTable(FieldTable& table, const void* origin) const {
    CCableRobotModel::BuildParamTable(table, origin);
    RegisterArrayParam8(table, kPidTcpMass, FieldOffset(origin, &tcpMass), 0);
    RegisterArrayParam8(table, kPidCableDensity, FieldOffset(origin, &cableDensity), 0);
}
