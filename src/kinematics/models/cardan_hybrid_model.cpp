/*
 * Evaluates the platform geometry and the residuals on which the two solvers iterate, and checks,
 * derives and registers the model's values. One path takes the tilt angles to leg lengths and
 * their derivatives, the other takes the angles and the extension to the Tcp, its Jacobian and the
 * inverse. Both read and write the class state behind the calculation context and leave their
 * residual norm in the same iteration slot. Derived platform joints must be current before the leg
 * geometry runs, and the leg rows need that geometry evaluated first.
 */
#include "kinematics/models/cardan_hybrid_model.h"

#include "kinematics/base/trafo_core_base.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"
#include "math/linalg/dense_solvers.h"
#include "runtime/component/parameter_bindings.h"

#include <cmath>

namespace {
namespace cardan_hybrid_model_detail {

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace cardan_hybrid_model_detail
}  // namespace

int32_t CHybrid2XZModel::ParameterCheck(const char** message) {
    namespace d = cardan_hybrid_model_detail;
    // The tests form one chain, so the first value found not finite decides the message; a null
    // message pointer still gets the error code.
    const char* text = nullptr;
    if (!d::IsFinite(legBaseJoint1))
        text = "Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! Leg base joint 1 must be finite!";
    else if (!d::IsFinite(legBaseJoint2))
        text = "Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! Leg base joint 2 must be finite!";
    else if (!d::IsFinite(cardanCentre))
        text = "Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! Cardan centre must be finite!";
    else if (!d::IsFinite({platformJointX[0], platformJointX[1], platformJointZ}) ||
             !std::isfinite(platformJointY[0]) || !std::isfinite(platformJointY[1]))
        text = "Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! Platform joints must be finite!";
    else if (!d::IsFinite(tcpOffset))
        text = "Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! Tcp offset must be finite!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

int32_t CHybrid2XZModel::DerivedValues() {
    // Both joints take the same z, so they lie in one plane parallel to the platform's x-y plane.
    platformJoint1 = {platformJointX[0], platformJointY[0], platformJointZ};
    platformJoint2 = {platformJointX[1], platformJointY[1], platformJointZ};
    return 0;
}

void CHybrid2XZModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Three points from legBaseJoint1 on: the range also covers legBaseJoint2 and cardanCentre, so
    // a member put between them would shift what the ids refer to.
    RegisterParam24Range(table, FieldOffset(origin, &legBaseJoint1), 3);
    const uint64_t x = FieldOffset(origin, platformJointX), y = FieldOffset(origin, platformJointY);
    RegisterArrayParam8(table, kPidPlatformJoint1X, x, 0);
    RegisterArrayParam8(table, kPidPlatformJoint2X, x, 1);
    RegisterArrayParam8(table, kPidPlatformJoint1Y, y, 0);
    RegisterArrayParam8(table, kPidPlatformJoint2Y, y, 1);
    RegisterArrayParam8(table, kPidPlatformJointZ, FieldOffset(origin, &platformJointZ), 0);
    RegisterParam24(table, kPidTcpOffset, FieldOffset(origin, &tcpOffset));
}

// The state lies directly behind the context in memory. The context must therefore be allocated
// with room for it; a plain CalcContext would be read past its end.
Hybrid2XZCalcState& Hybrid2XZStateOf(CalcContext& context) {
    return *reinterpret_cast<Hybrid2XZCalcState*>(reinterpret_cast<char*>(&context) + sizeof(CalcContext));
}

void EvaluateHybrid2XZLegGeometry(const CHybrid2XZModel& m, Hybrid2XZCalcState& st) {
    SinCos3 sc;
    // The third angle is zero, which leaves R = Rx(alpha) * Ry(beta).
    RotationFromAnglesXYZ({st.alpha.pos, st.beta.pos, 0.0}, sc, st.rotation);
    const double s1 = sc.sa, c1 = sc.ca, s2 = sc.sb, c2 = sc.cb;
    // By columns.
    st.rotationDalpha = {{0.0, c1 * s2, s1 * s2, 0.0, -s1, c1, 0.0, -c1 * c2, -s1 * c2}};
    // The middle column is zero because the tilt about y leaves the platform's y axis where it is.
    st.rotationDbeta = {{-s2, s1 * c2, -c1 * c2, 0.0, 0.0, 0.0, c2, s1 * s2, -c1 * s2}};
    const Vec3* p[2] = {&m.platformJoint1, &m.platformJoint2};
    const Vec3* b[2] = {&m.legBaseJoint1, &m.legBaseJoint2};
    for (int i = 0; i < 2; ++i) {
        // The centre is constant, so it enters the point but not its derivatives. At zero angles p
        // = (1, 2, 3) has the alpha derivative (0, -3, 2).
        st.platformJoint[i] = m.cardanCentre + Rotate(st.rotation, *p[i]);
        st.platformJointDalpha[i] = Rotate(st.rotationDalpha, *p[i]);
        st.platformJointDbeta[i] = Rotate(st.rotationDbeta, *p[i]);
        const Vec3 leg = st.platformJoint[i] - *b[i];
        st.legLength[i] = std::sqrt(Dot(leg, leg));
    }
}

int32_t EvaluateHybrid2XZLegClosure(const CHybrid2XZModel& m, CalcContext& context) {
    Hybrid2XZCalcState& st = Hybrid2XZStateOf(context);
    EvaluateHybrid2XZLegGeometry(m, st);
    const double d1 = context.dofJets[0].pos - st.legLength[0];
    const double d2 = context.dofJets[1].pos - st.legLength[1];
    // One norm covers both legs: length errors of 0.003 and 0.004 give 0.005. The signed errors
    // are not stored.
    context.iteration.residuals[0] = std::sqrt(d1 * d1 + d2 * d2);
    return 0;
}

int32_t EvaluateHybrid2XZClosure(const CHybrid2XZModel& m, CalcContext& context) {
    Hybrid2XZCalcState& st = Hybrid2XZStateOf(context);
    const double s1 = std::sin(st.alpha.pos), c1 = std::cos(st.alpha.pos);
    const double s2 = std::sin(st.beta.pos), c2 = std::cos(st.beta.pos);
    const double tx = m.tcpOffset.x, ty = m.tcpOffset.y;
    // The whole distance along the platform's z from the centre to the Tcp: joint height, tool
    // offset and the current extension.
    const double e = m.platformJointZ + m.tcpOffset.z + st.extension.pos;
    // w: the Tcp's z after the tilt about y; u: its x.
    const double w = e * c2 - tx * s2, u = e * s2 + tx * c2;
    // Unlike the leg geometry, this leaves out cardanCentre, so the target position is compared
    // with a point measured from the centre.
    st.tcp = {u, ty * c1 - w * s1, w * c1 + ty * s1};
    st.residual = context.mechanismFrameState.pose.t - st.tcp;
    context.iteration.residuals[0] = std::sqrt(Dot(st.residual, st.residual));
    double* j = st.jacobian;
    // Columns are alpha, beta, s. They follow from du/dbeta = w and dw/dbeta = -u. The determinant
    // is w * e, so the matrix is singular when the Tcp's e or its tilted height w is zero; with no
    // x or y offset, zero angles and e = 2 it is 4.
    j[0] = 0.0, j[1] = w, j[2] = s2;
    j[3] = -w * c1 - ty * s1, j[4] = u * s1, j[5] = -s1 * c2;
    j[6] = -w * s1 + ty * c1, j[7] = -u * c1, j[8] = c1 * c2;
    // The inversion reduces its input.
    double scratch[9];
    for (int k = 0; k < 9; ++k) scratch[k] = j[k];
    DenseMatrix a{scratch, 3, 3}, inverse{st.inverseJacobian, 3, 3};
    // Any failure of the inversion becomes the singular code. The Tcp, residual and Jacobian are
    // already stored by then.
    return InvertMatrixN(a, inverse, kHybrid2XZPivotTolerance) == 0 ? 0 : kHybrid2XZSingularNewton;
}

bool Hybrid2XZLegRows(const CHybrid2XZModel& m, const Hybrid2XZCalcState& st, double* rows) {
    const Vec3* b[2] = {&m.legBaseJoint1, &m.legBaseJoint2};
    for (int i = 0; i < 2; ++i) {
        const double length = st.legLength[i];
        // Guards the divisions below, and a NaN length fails too. If the second leg fails, the
        // first leg's row has already been written.
        if (!(length > kHybrid2XZPivotTolerance)) return false;
        const Vec3 leg = st.platformJoint[i] - *b[i];
        // The derivative of |leg| is the leg's unit vector times the joint's derivative: leg (0,
        // 0, 2) and derivative (0, 1, 2) give 4 / 2 = 2.
        rows[2 * i] = Dot(leg, st.platformJointDalpha[i]) / length;
        rows[2 * i + 1] = Dot(leg, st.platformJointDbeta[i]) / length;
    }
    return true;
}
