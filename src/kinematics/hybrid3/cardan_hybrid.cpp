/*
 * Solves a three-DOF hybrid in both directions by Newton iteration, between leg lengths plus
 * extension and the Tcp frame. Each direction resets the solver state kept with the context, steps
 * until context.iteration.residuals[0] is below its tolerance, and closes the iteration record
 * before it writes a result. The closure evaluations fill that state with what the steps read, so
 * one has to precede each step. Rates reuse the matrices left by the solve.
 */
#include "kinematics/hybrid3/cardan_hybrid.h"

#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/linalg/dense_solvers.h"

namespace {
namespace cardan_hybrid_detail {

// A solve that meets its tolerance on pass 50 still succeeds, because the test follows the step.
constexpr uint32_t kIterationLimit = 50;
constexpr double kForwardTolerance = 1e-6;
constexpr double kInverseTolerance = 1e-8;

// A chain's sub-context is not zero-filled: every solve starts from a
// cleared state, so none starts where an earlier one (or a Jacobian column)
// stopped.
Hybrid2XZCalcState& StartSolve(CalcContext& context, double tolerance) {
    Hybrid2XZCalcState& st = Hybrid2XZStateOf(context);
    st = Hybrid2XZCalcState{};
    IterationState& it = context.iteration;
    it.running = 1;
    it.converged = 0;
    it.status = 0;
    it.tolerance = tolerance;
    it.iterationLimit = kIterationLimit;
    it.residuals[0] = 0.0;
    return st;
}

// A negative status from the loop is kept; otherwise the flag decides. Status 0 with converged
// false becomes kTrafoNotConverged, with converged true it stays 0.
int32_t EndSolve(CalcContext& context, int32_t status, bool converged) {
    IterationState& it = context.iteration;
    it.running = 0;
    it.converged = converged ? 1 : 0;
    if (status >= 0) status = converged ? 0 : kTrafoNotConverged;
    it.status = status;
    return status;
}

// Both arrays are 2 x 2, stored by rows. On false the content of inverse must not be used.
bool InvertRows(double* rows, double* inverse) {
    DenseMatrix a{rows, 2, 2}, b{inverse, 2, 2};
    return InvertMatrixN(a, b, kHybrid2XZPivotTolerance) == 0;
}

}  // namespace cardan_hybrid_detail
}  // namespace

const uint16_t* KyH3D_2XZ::DofCodes() {
    static const uint16_t codes[3] = {0x72, 0x72, 0x31};
    return codes;
}

const uint16_t* KyH3D_2XZ::InternalJointCodes() {
    static const uint16_t codes[6] = {0x64, 0x54, 0x64, 0x54, 0x44, 0x54};
    return codes;
}

int32_t KyH3D_2XZ::Forward(const Model& m, CalcContext& context) {
    namespace d = cardan_hybrid_detail;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    Hybrid2XZCalcState& st = d::StartSolve(context, d::kForwardTolerance);
    double inverse[4] = {};
    int32_t status = 0;
    bool converged = false;
    while (!converged && st.iterations < d::kIterationLimit) {
        (void)EvaluateHybrid2XZLegClosure(m, context);
        double rows[4];
        if (!Hybrid2XZLegRows(m, st, rows) || !d::InvertRows(rows, inverse)) {
            status = kMissingInput;
            break;
        }
        // The rows hold the derivatives of the leg lengths by alpha and beta. With rows {2, 0, 0,
        // 4}, d1 = 0.1 and d2 = 0.2, the inverse {0.5, 0, 0, 0.25} moves both angles by 0.05.
        const double d1 = q[0].pos - st.legLength[0], d2 = q[1].pos - st.legLength[1];
        st.alpha.pos += inverse[0] * d1 + inverse[1] * d2;
        st.beta.pos += inverse[2] * d1 + inverse[3] * d2;
        ++st.iterations;
        // The residual before this pass's step; the step still applies.
        converged = context.iteration.residuals[0] < d::kForwardTolerance;
    }
    status = d::EndSolve(context, status, converged);
    if (status < 0) return status;
    // This inverse was formed before the last step and is not renewed for the final angles.
    if (context.orderFlags[1] != 0) {
        st.alpha.vel = inverse[0] * q[0].vel + inverse[1] * q[1].vel;
        st.beta.vel = inverse[2] * q[0].vel + inverse[3] * q[1].vel;
    }
    st.extension = {q[2].pos, q[2].vel, q[2].acc, 0.0};
    const double angles[12] = {st.alpha.pos, st.beta.pos, 0.0, st.alpha.vel, st.beta.vel, 0.0,
                               st.alpha.acc, st.beta.acc, 0.0, 0.0,         0.0,        0.0};
    FrameState tcp;
    FrameStateFromAngleJets(tcp, angles);
    const Vec3& o = m.tcpOffset;
    FrameState extension;
    // Multiplied on the right, so the offset lies in the tilted platform's frame. An extension of
    // 100, platformJointZ 20 and o.z 5 put the point at z = 125.
    FrameStateFromPointJet(extension, {{o.x, o.y, q[2].pos + m.platformJointZ + o.z},
                                       {0.0, 0.0, q[2].vel},
                                       {0.0, 0.0, q[2].acc},
                                       {0.0, 0.0, 0.0}});
    PostMultiplyFrameState(tcp, extension);
    context.mechanismFrameState = tcp;
    return 0;
}

int32_t KyH3D_2XZ::Inverse(const Model& m, CalcContext& context) {
    namespace d = cardan_hybrid_detail;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    Hybrid2XZCalcState& st = d::StartSolve(context, d::kInverseTolerance);
    int32_t status = EvaluateHybrid2XZClosure(m, context);
    bool converged = false;
    // The starting residual is not tested, so at least one step is taken. Each pass ends with an
    // evaluation, which leaves the inverse Jacobian at the final pose for the rates below.
    while (!converged && status >= 0 && st.iterations < d::kIterationLimit) {
        const double* inv = st.inverseJacobian;
        const Vec3& r = st.residual;
        st.alpha.pos += inv[0] * r.x + inv[1] * r.y + inv[2] * r.z;
        st.beta.pos += inv[3] * r.x + inv[4] * r.y + inv[5] * r.z;
        st.extension.pos += inv[6] * r.x + inv[7] * r.y + inv[8] * r.z;
        status = EvaluateHybrid2XZClosure(m, context);
        ++st.iterations;
        converged = context.iteration.residuals[0] < d::kInverseTolerance;
    }
    status = d::EndSolve(context, status, converged);
    if (status < 0) return status;
    EvaluateHybrid2XZLegGeometry(m, st);
    double legRates[2] = {0.0, 0.0};
    const bool withRates = context.orderFlags[1] != 0;
    if (withRates) {
        // The velocity of the Tcp point: the target's turn enters only here.
        const FrameState& target = context.mechanismFrameState;
        // The linear part refers to the origin, hence the cross product: w = (0, 0, 2) and t = (3,
        // 0, 0) add (0, 6, 0).
        const Vec3 v = target.vel.v + Cross(target.vel.w, target.pose.t);
        const double* inv = st.inverseJacobian;
        st.alpha.vel = inv[0] * v.x + inv[1] * v.y + inv[2] * v.z;
        st.beta.vel = inv[3] * v.x + inv[4] * v.y + inv[5] * v.z;
        st.extension.vel = inv[6] * v.x + inv[7] * v.y + inv[8] * v.z;
        double rows[4];
        // Leg rates go to locals first, so a failure here leaves the DOFs as they were.
        if (!Hybrid2XZLegRows(m, st, rows)) return kMissingInput;
        legRates[0] = rows[0] * st.alpha.vel + rows[1] * st.beta.vel;
        legRates[1] = rows[2] * st.alpha.vel + rows[3] * st.beta.vel;
    }
    CoordinateJet* q = context.dofJets;
    q[0].pos = st.legLength[0];
    q[1].pos = st.legLength[1];
    q[2].pos = st.extension.pos;
    if (withRates) {
        q[0].vel = legRates[0];
        q[1].vel = legRates[1];
        q[2].vel = st.extension.vel;
    }
    return 0;
}
