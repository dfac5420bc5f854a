/*
 * Runs the whole-chain calculations: forward and inverse kinematics, chart determinant, dynamics,
 * energies and link frames. The path climbs its first UpCount() elements and descends the rest, so
 * the tool state is a product of inverted and then plain element states. The inverse gives the
 * target to one kinematic element if there is one; otherwise it iterates on the twists that
 * ChainBodyJacobian gathers from the forward. Inverse dynamics carry states outward, then wrenches
 * inward. A calculation works in one CalcContext, whose header holds the twist list and its frame;
 * gathering twists overwrites the tool state, so targets are copied first.
 */
#include "kinematics/chain/kin_chain.h"

#include "kinematics/kernels/frame_state_inverse.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"
#include "math/linalg/dense_solvers.h"
#include "runtime/util/no_value.h"

#include <cmath>
#include <utility>

namespace {
namespace chain_eval_detail {

constexpr FrameState kRest = {kIdentityFrame, {}, {}, {}};
constexpr double kPi = 3.14159265358979323846;

// Valid only for the chain's own contexts, which begin with a ChainContextHeader; an element's
// sub-context must not be passed.
ChainContextHeader& HeaderOf(CalcContext& context) { return *reinterpret_cast<ChainContextHeader*>(&context); }

// Rotations weighted by a squared length, so that millimetres and radians
// weigh alike at the scale of the chain.
double Dot6(const Twist& a, const Twist& b, double w2) { return Dot(a.v, b.v) + w2 * Dot(a.w, b.w); }

void AddScaledTwist(Twist& out, double s, const Twist& t) {
    out.v = out.v + s * t.v;
    out.w = out.w + s * t.w;
}

// Least-squares coefficients of `e` over the twists (Gram system): the part
// of `e` outside their span is ignored. False when they are dependent.
bool LeastSquaresCoefficients(const Twist* twists, uint32_t n, const Twist& e, double w2, double* c) {
    // The matrices below have fixed room for kTwistListMaxSolved twists, so a larger count is
    // refused before anything is written.
    if (n == 0 || n > kTwistListMaxSolved) return false;
    double g[kTwistListMaxSolved * kTwistListMaxSolved];
    double gi[kTwistListMaxSolved * kTwistListMaxSolved];
    double rhs[kTwistListMaxSolved];
    for (uint32_t i = 0; i < n; ++i) {
        // Normal equations: G(i,j) is the weighted product of twists i and j, and the right side
        // is that of twist i and `e`. For one twist with product 4 and a right side of 2 the
        // coefficient is 0.5.
        rhs[i] = Dot6(twists[i], e, w2);
        for (uint32_t j = 0; j < n; ++j) g[i * n + j] = Dot6(twists[i], twists[j], w2);
    }
    DenseMatrix a{g, n, n};
    DenseMatrix b{gi, n, n};
    if (InvertMatrixN(a, b, 1e-12) != 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        c[i] = 0.0;
        for (uint32_t j = 0; j < n; ++j) c[i] += gi[i * n + j] * rhs[j];
    }
    return true;
}

// The part of `e` in the span of the twists; zero when they are dependent.
Twist ProjectOntoTwists(const Twist* twists, uint32_t n, const Twist& e, double w2) {
    double c[kTwistListMaxSolved];
    Twist out{};
    if (!LeastSquaresCoefficients(twists, n, e, w2, c)) return out;
    for (uint32_t i = 0; i < n; ++i) AddScaledTwist(out, c[i], twists[i]);
    return out;
}

}  // namespace chain_eval_detail
}  // namespace

// Recognises a twist that is a pure unit translation or rotation along one axis, each component
// within 1e-12. The flag tells the sign: (0,0,0, 0,0,-1) gives {0x64, 0} and the positive axis
// gives {0x64, 1}. Anything else, such as a skewed axis, gives {1, 0}.
UnitTwistClass ClassifyUnitTwist(const Twist& t) {
    static const uint16_t kCodes[6] = {0x11, 0x21, 0x31, 0x44, 0x54, 0x64};
    const double c[6] = {t.v.x, t.v.y, t.v.z, t.w.x, t.w.y, t.w.z};
    for (int k = 0; k < 6; ++k) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            bool match = true;
            for (int i = 0; i < 6 && match; ++i) match = std::fabs(c[i] - (i == k ? sign : 0.0)) <= 1e-12;
            if (match) return {kCodes[k], static_cast<uint8_t>(sign > 0 ? 1 : 0)};
        }
    }
    return {1, 0};
}

// With two climbing elements out of four the result is inv(E0) * inv(E1) * E2 * E3. The descending
// part is built first by multiplying on the right, then the climbing part is put in front, from
// its top element back to element 0.
int32_t CKinChain::ChainForwardCompute(CalcContext& context) {
    context.toolFrameState = chain_eval_detail::kRest;
    if (jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kChainTooManyDofs;
    const uint32_t n = ElementCount();
    const uint32_t u = UpCount() < n ? UpCount() : n;
    for (uint32_t i = u; i < n; ++i) {
        // Preset to identity at rest because a fixed element reports success without writing, and
        // must then leave the product unchanged.
        FrameState f = chain_eval_detail::kRest;
        IChainElement* e = elements_[i].Get();
        // A closed form stands for its run.
        if (closedForm_ && i == kinematicIndex_) {
            e = closedForm_.Get();
            // Together with the loop's own increment this skips the run: index 3 with span 2
            // stands for elements 3 to 5, and the walk goes on at 6.
            i += static_cast<uint32_t>(closedForm_->span());
        }
        const int32_t code = e->ElementFrameState(context, f);
        if (code < 0) return code;
        PostMultiplyFrameState(context.toolFrameState, f);
    }
    for (uint32_t i = u; i > 0; --i) {
        FrameState f = chain_eval_detail::kRest;
        IChainElement* e = elements_[i - 1].Get();
        if (closedForm_ && i - 1 == kinematicIndex_) {
            e = closedForm_.Get();
            // On the climbing side the closed form sits at the highest index of its run: index 5
            // with span 2 covers 5 down to 3, and the next element is 2.
            i -= static_cast<uint32_t>(closedForm_->span());
        }
        const int32_t code = e->ElementFrameState(context, f);
        if (code < 0) return code;
        PreMultiplyFrameState(context.toolFrameState, InvertFrameState(f));
    }
    return 0;
}

int32_t CKinChain::ChainInverseCompute(CalcContext& context) {
    if (jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kChainTooManyDofs;
    int32_t r = SolveThroughKinematicElement(context);
    // The iteration is used only when no kinematic element exists. A kinematic element that fails
    // keeps its error code and is not retried numerically.
    if (r == kChainNoKinematicElement) r = ChainNumericInverse(context);
    if (r >= 0 && context.request != nullptr && (context.request->mode == 1 || context.request->mode == 2))
        r = dofSide_.WrapJetsToCurrent(context.dofJets);
    return r;
}

// Strips the other elements off the target until just the kinematic element's own state is left,
// then lets that element invert it. Since the forward is inv(E0)..inv(E[u-1]) * E[u]..E[n-1], each
// factor is removed from the outside inward by its opposite, which fixes the direction of the
// loops.
int32_t CKinChain::SolveThroughKinematicElement(CalcContext& context) {
    if (kinematicFlag_ == 0) return kChainNoKinematicElement;
    const uint32_t n = ElementCount();
    const uint32_t u = UpCount() < n ? UpCount() : n;
    const uint32_t k = kinematicIndex_;
    FrameState x = context.toolFrameState;
    int32_t code = 0;
    FrameState f;
    const uint32_t span = closedForm_ ? static_cast<uint32_t>(closedForm_->span()) : 0;
    IChainElement& target = closedForm_ ? static_cast<IChainElement&>(*closedForm_) : *elements_[k];
    if (k >= u) {
        // Climbing elements enter the forward inverted, so the plain state in front cancels them;
        // the descending ones before k need the inverse.
        for (uint32_t i = 0; i < u && code >= 0; ++i)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PreMultiplyFrameState(x, f);
        for (uint32_t i = u; i < k && code >= 0; ++i)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PreMultiplyFrameState(x, InvertFrameState(f));
        // Starts behind the closed form's whole run: with k = 3 and span 2 the last element
        // removed is 6.
        for (uint32_t i = n; i-- > k + 1 + span && code >= 0;)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PostMultiplyFrameState(x, InvertFrameState(f));
    } else {
        for (uint32_t i = n; i-- > u && code >= 0;)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PostMultiplyFrameState(x, InvertFrameState(f));
        // Past the descending part, the climbing elements above k are inverted factors at the
        // right end, so their plain states cancel them from the top down.
        for (uint32_t i = u; i-- > k + 1 && code >= 0;)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PostMultiplyFrameState(x, f);
        // The closed form covers k - span .. k.
        for (uint32_t i = 0; i + span < k && code >= 0; ++i)
            if ((code = elements_[i]->ElementFrameState(context, f = chain_eval_detail::kRest)) >= 0)
                PreMultiplyFrameState(x, f);
        // What remains on the climbing side is the inverse of the element's state, while
        // ElementInverse expects the state itself.
        if (code >= 0) x = InvertFrameState(x);
    }
    if (code < 0) return code;
    return target.ElementInverse(context, x);
}

// The chart's coordinates at the context's DOF positions into `now`, and
// its rates along each body twist, by rows, into `m` (n x n).
int32_t CKinChain::ChartJacobianAt(CalcContext& context, CMcsChart& chart, double* m, CoordinateJet* now) {
    ChainContextHeader& h = chain_eval_detail::HeaderOf(context);
    const uint32_t n = jointDofCount_;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
    McsConfiguration config = MakeMcsConfiguration();
    // ChainBodyJacobian appends to the list and shifts it from this frame, so both must be reset
    // before the call.
    h.twistFrame = kIdentityFrame;
    h.list = {&h.twistFrame, h.twists, 0};
    int32_t code = ChainBodyJacobian(context);
    if (code < 0) return code;
    const Frame3x4 pose = h.twistFrame;
    FrameState at;
    FrameStateFromPose(pose, at);
    if (Failed(chart.ConvertFromFrameState(&request, &at, &config, now))) return kChainSingularChart;
    for (uint32_t c = 0; c < n; ++c) {
        FrameState column = at;
        // The gathered twists are expressed in the tool frame; a FrameState velocity is not, so
        // each is transformed by the tool pose before the chart sees it.
        column.vel = TransformTwist(pose, h.list.twists[c]);
        CoordinateJet rates[kTrafoMaxCoordinates] = {};
        if (Failed(chart.ConvertFromFrameState(&request, &column, &config, rates))) return kChainSingularChart;
        // Row r is a chart coordinate and column c a joint: the entry is the rate of coordinate r
        // while joint c moves at unit speed. Both run to n, so the chart must have as many
        // coordinates as the chain has joints.
        for (uint32_t r = 0; r < n; ++r) m[r * n + c] = rates[r].vel;
    }
    return 0;
}

// Newton steps in chart coordinates: the chart's rates along each body
// twist form the square Jacobian, inverted at every step.
void CKinChain::ChainChartInverse(CalcContext& context, const FrameState& target, CMcsChart& chart) {
    IterationState& it = context.iteration;
    const uint32_t n = jointDofCount_;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
    McsConfiguration config = MakeMcsConfiguration();
    CoordinateJet want[kTrafoMaxCoordinates] = {}, now[kTrafoMaxCoordinates] = {};
    FrameState at = target;
    if (Failed(chart.ConvertFromFrameState(&request, &at, &config, want))) {
        it.status = kChainSingularChart;
        return;
    }
    double m[kTrafoMaxCoordinates * kTrafoMaxCoordinates];
    double mi[kTrafoMaxCoordinates * kTrafoMaxCoordinates];
    // Failures are left in it.status and success in it.converged. Running into the limit sets
    // neither, and ChainNumericInverse then turns that into kTrafoNotConverged.
    for (uint32_t iteration = 0; it.converged == 0 && it.status >= 0 && iteration < it.iterationLimit; ++iteration) {
        it.status = ChartJacobianAt(context, chart, m, now);
        if (it.status < 0) return;
        DenseMatrix a{m, n, n};
        DenseMatrix b{mi, n, n};
        if (InvertMatrixN(a, b, 1e-12) != 0) {
            it.status = kChainSingularChart;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            double step = 0.0;
            // One Newton step: with a single joint, a rate of 2, a coordinate of 5 and a target of
            // 4, the step is 0.5 and is subtracted. It also serves as the residual, and it is
            // applied before the convergence test ends the loop.
            for (uint32_t j = 0; j < n; ++j) step += mi[i * n + j] * (now[j].pos - want[j].pos);
            if (i < static_cast<uint32_t>(kTrafoMaxResiduals)) it.residuals[i] = step;
            context.dofJets[i].pos -= step;
        }
        (void)CheckResidualConverged(it, static_cast<int>(n));
    }
}

// Returns 0.0 when there is no chart of matching size and the no-value marker when the evaluation
// itself fails, so the two can be told apart. Null `jets` means all positions zero.
double CKinChain::ChartDeterminantAt(const CoordinateJet* jets, const McsConfiguration* config) {
    const uint32_t n = jointDofCount_;
    if (!chart_ || chart_->GetDofCount() != n || n == 0 || n > static_cast<uint32_t>(kTrafoMaxCoordinates)) return 0.0;
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 0;
    CalcContext* context = dofSide_.AcquireContext(request);
    if (context == nullptr) return kNoValueMarker;
    // The rows of the solution branch `config` names, on a copy: the
    // caller's record stays.
    McsConfiguration branch;
    if (config != nullptr) {
        branch = *config;
        context->configRecord = &branch;
    }
    for (uint32_t i = 0; i < n; ++i) context->dofJets[i] = {jets != nullptr ? jets[i].pos : 0.0, 0.0, 0.0, 0.0};
    double m[kTrafoMaxCoordinates * kTrafoMaxCoordinates];
    CoordinateJet now[kTrafoMaxCoordinates] = {};
    const int32_t code = ChartJacobianAt(*context, *chart_, m, now);
    // The matrix is held locally, so the context can go back to the pool before the elimination.
    dofSide_.ReleaseContext(context);
    if (code < 0) return kNoValueMarker;
    // Elimination with partial pivoting.
    double det = 1.0;
    for (uint32_t c = 0; c < n; ++c) {
        uint32_t p = c;
        for (uint32_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r * n + c]) > std::fabs(m[p * n + c])) p = r;
        if (m[p * n + c] == 0.0) return 0.0;
        if (p != c) {
            for (uint32_t k = 0; k < n; ++k) std::swap(m[p * n + k], m[c * n + k]);
            // Each row exchange flips the sign: for rows (0,2) and (3,4) the exchange leaves the
            // pivots 3 and 2, and the result is -6.
            det = -det;
        }
        det *= m[c * n + c];
        for (uint32_t r = c + 1; r < n; ++r) {
            const double f = m[r * n + c] / m[c * n + c];
            for (uint32_t k = c; k < n; ++k) m[r * n + k] -= f * m[c * n + k];
        }
    }
    return det;
}

// Runs the forward at the context's present jets and feeds the resulting tool state back into the
// inverse, this time under the configuration in `record`. The context's jets then hold the other
// solution. With no alternatives it returns 0 and leaves `out` untouched.
int32_t CKinChain::ChainAlternativeSolution(McsConfiguration* record, CoordinateJet* out, CalcContext& context) {
    if (alternativeCount_ == 0) return 0;
    if (out == nullptr) return E_POINTER_;
    int32_t code = ChainForwardCompute(context);
    if (code < 0) return code;
    McsConfiguration* saved = context.configRecord;
    context.configRecord = record;
    code = ChainInverseCompute(context);
    // Put back before the result is examined, so the context never keeps the caller's record after
    // a failed inverse.
    context.configRecord = saved;
    if (code >= 0) CopyCoordinateJets(out, context.dofJets, jointDofCount_);
    return code;
}

// Gathers one twist per joint by running the forward with that joint at unit speed and the others
// at rest. Positions are kept, but the jets' derivatives are cleared and toolFrameState is
// overwritten. On return the list and its frame describe the tool at these positions. Callers must
// reset the frame to identity and the count to 0 beforehand.
int32_t CKinChain::ChainBodyJacobian(CalcContext& context) {
    ChainContextHeader& h = chain_eval_detail::HeaderOf(context);
    uint8_t saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = context.orderFlags[i];
    // Only position and velocity are evaluated, whatever the request asked for; the caller's flags
    // return at the end, also after a failure.
    context.orderFlags[0] = context.orderFlags[1] = 1;
    context.orderFlags[2] = context.orderFlags[3] = 0;
    const uint32_t n = jointDofCount_;
    int32_t result = 0;
    for (uint32_t i = 0; i < n && result >= 0; ++i) {
        for (uint32_t j = 0; j < n; ++j) context.dofJets[j] = {context.dofJets[j].pos, j == i ? 1.0 : 0.0, 0.0, 0.0};
        result = ChainForwardCompute(context);
        if (result >= 0 && h.list.count < static_cast<uint32_t>(kTrafoMaxCoordinates))
            h.list.twists[h.list.count++] = context.toolFrameState.vel;
    }
    // Without joints the loop never runs the forward, yet the tool pose is still needed for the
    // shift.
    if (n == 0) result = ChainForwardCompute(context);
    if (result >= 0) ShiftTwistListFrame(h.list, context.toolFrameState);
    for (uint32_t j = 0; j < n; ++j) context.dofJets[j].vel = 0.0;
    for (int i = 0; i < 4; ++i) context.orderFlags[i] = saved[i];
    return result;
}

int32_t CKinChain::FitRates(ChainContextHeader& h, const Twist& target, double* out) const {
    return SolveTwistCoefficients(h.list, target, out) ? 0 : kChainNoRates;
}

// The error left at the solution must be one the joints cannot reduce: it
// has to stay outside the twists' span both at the solution and with every
// joint moved by a probe step. A stretched arm short of its target keeps
// the error outside the span only at the singular solution itself.
bool CKinChain::ReachesTarget(CalcContext& context, const Frame3x4& target, const double* q) {
    namespace d = chain_eval_detail;
    ChainContextHeader& h = d::HeaderOf(context);
    const uint32_t n = jointDofCount_;
    // Expects the twists and tool pose gathered at `q`. The error is the logarithm of inv(tool) *
    // target, so it is expressed in the solution's tool frame like the twists.
    Frame3x4 m = h.twistFrame;
    InvertFrame(m);
    PostMultiplyFrame(m, target);
    const Twist e = LogOfFrame(m);
    // A converged step of size sqrt(tol) leaves a remainder of the order
    // tol times the arm's size.
    const double tol = context.iteration.tolerance > 1e-12 ? context.iteration.tolerance : 1e-12;
    // The scale gives the bound and the rotation weight. A target at (3,4,0) lies 5 away, so the
    // scale is 6 and the weight 36; a tolerance of 1e-8 then gives a bound of 6e-7, compared in
    // squares.
    const double scale = 1.0 + std::sqrt(Dot(target.t, target.t));
    const double w2 = scale * scale;
    const double bound = 10.0 * tol * scale;
    const double bound2 = bound * bound;
    // Dependent twists project to zero and pass this test, which is why a singular solution still
    // has to face the probe.
    const Twist atSolution = d::ProjectOntoTwists(h.list.twists, n, e, w2);
    if (d::Dot6(atSolution, atSolution, w2) > bound2) return false;
    // The twists at the probe, mapped into the solution's tool frame.
    for (uint32_t i = 0; i < n; ++i) context.dofJets[i] = {q[i] + kChainReachProbe, 0.0, 0.0, 0.0};
    Twist probe[kTrafoMaxCoordinates];
    h.twistFrame = kIdentityFrame;
    h.list.count = 0;
    const int32_t code = ChainBodyJacobian(context);
    // Restored before the code is checked, so the solution survives a failed probe. The header,
    // however, still holds the probe's twists, and the caller must gather them again.
    for (uint32_t i = 0; i < n; ++i) context.dofJets[i].pos = q[i];
    if (code < 0) return false;
    Frame3x4 toSolution = h.twistFrame;  // probe tool pose
    Frame3x4 solution = target;
    // The solution's pose in the header was overwritten by the probe, so it is recovered from the
    // error: target * inv(inv(tool) * target) = tool.
    PostMultiplyFrameInverse(solution, m);  // the solution's tool pose
    Frame3x4 map = solution;
    InvertFrame(map);
    PostMultiplyFrame(map, toSolution);
    for (uint32_t i = 0; i < n; ++i) probe[i] = TransformTwist(map, h.list.twists[i]);
    const Twist atProbe = d::ProjectOntoTwists(probe, n, e, w2);
    return d::Dot6(atProbe, atProbe, w2) <= bound2;
}

int32_t CKinChain::ChainNumericInverse(CalcContext& context) {
    ChainContextHeader& h = chain_eval_detail::HeaderOf(context);
    IterationState& it = context.iteration;
    const KinEvalRequest* request = context.request;
    it.tolerance = request != nullptr ? request->tolerance : 1e-8;
    it.iterationLimit = request != nullptr ? request->iterationLimit : 50;
    it.running = 1;
    it.converged = 0;
    it.status = 0;
    h.twistFrame = kIdentityFrame;
    h.list = {&h.twistFrame, h.twists, 0};
    context.solverWorkspace = &h.list;
    const uint32_t n = jointDofCount_;
    // Copied now, since each gathering of twists overwrites toolFrameState.
    const FrameState target = context.toolFrameState;
    const double scale = 1.0 + std::sqrt(Dot(target.pose.t, target.pose.t));
    bool allZero = true;
    for (uint32_t i = 0; i < n; ++i) allZero = allZero && std::fabs(context.dofJets[i].pos) <= kChainZeroStart;
    // At zero an arm may be stretched, with dependent twists that the least-squares solve refuses,
    // so an all-zero start is moved off that point. One position beyond the threshold is enough to
    // keep the caller's start.
    if (allZero)
        for (uint32_t i = 0; i < n; ++i) context.dofJets[i].pos = kChainStartValue;
    // A chart in the request: its coordinates are the target, from the
    // start the caller gave; a chart of another count solves nothing.
    CMcsChart* chart = request != nullptr ? static_cast<CMcsChart*>(const_cast<void*>(request->pointer)) : nullptr;
    const bool inChart = chart != nullptr;
    if (inChart) {
        if (allZero)
            for (uint32_t i = 0; i < n; ++i) context.dofJets[i].pos = 0.0;
        if (chart->GetDofCount() == n) ChainChartInverse(context, target, *chart);
    } else if (n > kTwistListMaxSolved) {
        it.status = kTrafoNotConverged;
    }
    uint32_t iteration = 0;
    double dq[kTrafoMaxCoordinates] = {};
    while (!inChart && it.converged == 0 && it.status >= 0 && iteration < it.iterationLimit) {
        h.twistFrame = kIdentityFrame;
        h.list.count = 0;
        it.status = ChainBodyJacobian(context);
        if (it.status < 0) break;
        Frame3x4 m = h.twistFrame;
        // The step fits the logarithm of inv(tool) * target by the joint twists in the tool frame,
        // weighting rotations by the scale at the target.
        InvertFrame(m);
        PostMultiplyFrame(m, target.pose);
        const Twist e = LogOfFrame(m);
        for (uint32_t i = 0; i < n; ++i) dq[i] = 0.0;
        if (!chain_eval_detail::LeastSquaresCoefficients(h.list.twists, n, e, scale * scale, dq)) {
            it.status = kTrafoNotConverged;
            break;
        }
        for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kTrafoMaxResiduals); ++i) it.residuals[i] = dq[i];
        (void)CheckResidualConverged(it, static_cast<int>(n));
        // The step is applied even when it has just passed the convergence test, so the twists in
        // the header are one step behind the positions.
        for (uint32_t i = 0; i < n; ++i) context.dofJets[i].pos += dq[i];
        ++iteration;
    }
    it.running = 0;
    // Leaving the loop at the iteration limit sets no status of its own; here it becomes a
    // failure.
    if (it.status >= 0) it.status = it.converged != 0 ? 0 : kTrafoNotConverged;
    if (it.status < 0) return it.status;
    // The twists and tool pose at the final positions.
    h.twistFrame = kIdentityFrame;
    h.list.count = 0;
    int32_t code = ChainBodyJacobian(context);
    if (code < 0) return code;
    double q[kTrafoMaxCoordinates];
    for (uint32_t i = 0; i < n; ++i) q[i] = context.dofJets[i].pos;
    // In a chart the coordinates are the whole target.
    if (!inChart && !ReachesTarget(context, target.pose, q)) return kTrafoNotConverged;
    // ReachesTarget left the probe's twists in the header, so they are gathered once more at the
    // solution for the rate fits below.
    h.twistFrame = kIdentityFrame;
    h.list.count = 0;
    code = ChainBodyJacobian(context);
    if (code < 0) return code;
    RtVector<uint16_t> codes;
    for (uint32_t i = 0; i < n; ++i) {
        RtSharedPtr<DofDescriptor> dd = dofSide_.GetDofDescriptor(i);
        const uint16_t c = dd ? dd->chart.code : 0;
        double& p = context.dofJets[i].pos;
        // Rotary positions are brought into [-pi, pi) by whole turns: 4.0 gives one turn and
        // becomes about -2.283, and pi itself becomes -pi.
        if (IsRotaryCode(c) && (p < -chain_eval_detail::kPi || p >= chain_eval_detail::kPi))
            p -= std::floor((p + chain_eval_detail::kPi) / (2.0 * chain_eval_detail::kPi)) * 2.0 * chain_eval_detail::kPi;
    }
    const Frame3x4 tool = h.twistFrame;
    double rates[kTrafoMaxCoordinates] = {};
    if (context.orderFlags[1] != 0) {
        // The target velocity is brought into the tool frame, where the twists are expressed.
        // Without this order the velocities stay at the zero left by ChainBodyJacobian.
        const Twist v = InverseTransformTwist(tool, target.vel);
        if ((code = FitRates(h, v, rates)) < 0) return code;
        for (uint32_t i = 0; i < n; ++i) context.dofJets[i].vel = rates[i];
    }
    if (context.orderFlags[2] != 0) {
        Twist a = InverseTransformTwist(tool, target.acc);
        Twist bias{};
        if (!JacobianDerivativeTimesRates(h.list, rates, bias)) return kChainNoRates;
        // The tool's acceleration also contains a part caused by the joint rates through the
        // changing twists. Only the remainder may be fitted by joint accelerations, so the rates
        // must be solved first.
        a.v = a.v - bias.v;
        a.w = a.w - bias.w;
        double acc[kTrafoMaxCoordinates] = {};
        if ((code = FitRates(h, a, acc)) < 0) return code;
        for (uint32_t i = 0; i < n; ++i) context.dofJets[i].acc = acc[i];
    }
    return 0;
}

// Walks outward with the motion state and then inward with the wrench, starting from the load at
// the tool or zero. It uses the path's single elements, never the closed form. With null `jets`
// the context's present jets are used.
int32_t CKinChain::ChainInverseDynamics(const CoordinateJet* jets, const Twist* wrench, double* forces,
                                        CalcContext& context) {
    if (jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kChainTooManyDofs;
    if (jets != nullptr && jets != context.dofJets)
        CopyCoordinateJets(context.dofJets, jets, jointDofCount_ < 16 ? jointDofCount_ : 16);
    // The elements write their joint forces through slices of this array, so the results appear
    // directly in the caller's buffer.
    if (forces != nullptr) context.dofForces = forces;
    FrameState s = chain_eval_detail::kRest;
    // Gravity enters as an upward acceleration of the base, which every link then inherits: a
    // gravity vector of (0,0,-9.81) starts the pass with (0,0,9.81).
    if (context.request != nullptr && context.request->flags[1] != 0)
        s.acc.v = {-context.gravityVector[0], -context.gravityVector[1], -context.gravityVector[2]};
    const uint32_t n = ElementCount();
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t code = elements_[i]->ElementLinkPass(context, s);
        if (code < 0) return code;
    }
    Twist w = wrench != nullptr ? *wrench : Twist{};
    for (uint32_t i = n; i-- > 0;) {
        const int32_t code = elements_[i]->ElementWrenchPass(context, w);
        if (code < 0) return code;
    }
    return 0;
}

// Fixed storage: at most 16 joints, the mass matrix on the stack.
int32_t CKinChain::ChainForwardDynamics(const double* forces, const Twist* wrench, CoordinateJet* jets,
                                        CalcContext& context) {
    const uint32_t n = jointDofCount_;
    if (n > static_cast<uint32_t>(kTrafoMaxCoordinates) || jets == nullptr || forces == nullptr)
        return kChainSingularMass;
    CoordinateJet work[kTrafoMaxCoordinates];
    double bias[kTrafoMaxCoordinates] = {};
    double m[kTrafoMaxCoordinates * kTrafoMaxCoordinates];
    double mi[kTrafoMaxCoordinates * kTrafoMaxCoordinates];
    // Accelerations are zero here, so this run yields the bias: the forces needed for gravity,
    // velocity effects and the outer wrench alone.
    for (uint32_t i = 0; i < n; ++i) work[i] = {jets[i].pos, jets[i].vel, 0.0, 0.0};
    int32_t code = ChainInverseDynamics(work, wrench, bias, context);
    if (code < 0) return code;
    KinEvalRequest noGravity = context.request != nullptr ? *context.request : KinematicDefaultRequest();
    // A unit acceleration with gravity, velocities and wrench absent returns exactly one column of
    // the mass matrix; gravity left on would be added to each column.
    noGravity.flags[1] = 0;
    const KinEvalRequest* saved = context.request;
    context.request = &noGravity;
    double column[kTrafoMaxCoordinates];
    for (uint32_t c = 0; c < n && code >= 0; ++c) {
        for (uint32_t i = 0; i < n; ++i) work[i] = {jets[i].pos, 0.0, i == c ? 1.0 : 0.0, 0.0};
        code = ChainInverseDynamics(work, nullptr, column, context);
        for (uint32_t r = 0; r < n; ++r) m[r * n + c] = column[r];
    }
    // The modified request is a local, so the context must get its own one back before any return.
    context.request = saved;
    if (code < 0) return code;
    DenseMatrix a{m, n, n};
    DenseMatrix b{mi, n, n};
    if (InvertMatrixN(a, b, 1e-12) != 0) return kChainSingularMass;
    for (uint32_t i = 0; i < n; ++i) {
        double s = 0.0;
        // Solves mass * acceleration = forces - bias. With one joint of mass 2, a bias of 3 and a
        // force of 7 the acceleration is 2. Positions and velocities in `jets` are not changed.
        for (uint32_t j = 0; j < n; ++j) s += mi[i * n + j] * (forces[j] - bias[j]);
        jets[i].acc = s;
    }
    return code;
}

// Adds to both totals, so the caller zeroes them first. Each element's energy is taken directly
// after its own link pass, which supplies the motion it needs.
int32_t CKinChain::ChainLinkEnergies(double& kinetic, double& potential, CalcContext& context) {
    if (jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kChainTooManyDofs;
    FrameState s = chain_eval_detail::kRest;
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        IChainElement& e = *elements_[i];
        int32_t code = e.ElementLinkPass(context, s);
        if (code >= 0) code = e.ElementLinkEnergy(context, kinetic, potential);
        if (code < 0) return code;
    }
    return 0;
}

bool CKinChain::HasDynamics() {
    for (uint64_t i = 0; i < elements_.Count(); ++i)
        if (elements_[i]->HasDynamics()) return true;
    return false;
}

// Accepts only a plain serial chain: no climbing part, a first element without a parent, one child
// for each inner element and none for the last. A side branch would carry bodies that the walk
// along the path never visits.
bool CKinChain::DynamicsSupported() {
    const uint32_t n = ElementCount();
    if (n == 0 || UpCount() != 0 || elements_[0]->HasParentNode()) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (elements_[i]->GetChildNodeCount() != (i + 1 < n ? 1u : 0u)) return false;
    return true;
}

template <class Body>
int32_t CKinChain::WithDynamicsContext(const KinEvalRequest& request, Body body) {
    CalcContext* context = dofSide_.AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    const int32_t code = HasDynamics() && DynamicsSupported() ? body(*context) : kChainSingularMass;
    dofSide_.ReleaseContext(context);
    return code;
}

int32_t CKinChain::InverseDynamicsFromDofs(const KinEvalRequest& request, const CoordinateJet* jets,
                                           const Twist* wrench, double* forces) {
    return WithDynamicsContext(request, [&](CalcContext& context) {
        return ChainInverseDynamics(jets, wrench, forces, context);
    });
}

int32_t CKinChain::ForwardDynamicsFromDofs(const KinEvalRequest& request, const double* forces, const Twist* wrench,
                                           CoordinateJet* jets) {
    return WithDynamicsContext(request, [&](CalcContext& context) {
        return ChainForwardDynamics(forces, wrench, jets, context);
    });
}

int32_t CKinChain::InverseDynamicsFromAcs(const KinEvalRequest& request, const CoordinateJet* acsJets,
                                          const Twist* wrench, double* acsForces) {
    if (acsCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates) ||
        jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates))
        return kChainTooManyDofs;
    return WithDynamicsContext(request, [&](CalcContext& context) {
        if (acsJets != nullptr) CopyCoordinateJets(context.acsJets, acsJets, acsCount_);
        // The mappings take the default request: the caller's asks for the
        // dynamics (gravity, orders), not for the coupling's write-back.
        const KinEvalRequest mapping = KinematicDefaultRequest();
        int32_t code =
            coupling_.AcsToDof(mapping, context.configRecord, context.acsJets, nullptr, context.dofJets, nullptr);
        // Passing the context's own jets makes ChainInverseDynamics skip its copy; the forces
        // likewise stay in the context until the coupling maps them to the axes.
        if (code >= 0) code = ChainInverseDynamics(context.dofJets, wrench, context.dofForces, context);
        if (code < 0) return code;
        double* out = acsForces != nullptr ? acsForces : context.acsForces;
        // Cleared first, so an axis that the coupling does not write reads 0.
        for (uint32_t i = 0; i < acsCount_; ++i) out[i] = 0.0;
        return coupling_.DofToAcs(mapping, context.configRecord, context.dofJets, context.dofForces, context.acsJets,
                                  out);
    });
}

int32_t CKinChain::EnergyFromDofs(const KinEvalRequest& request, const CoordinateJet* jets, double& kinetic,
                                  double& potential) {
    // Zeroed before the context is requested, so the totals are defined even when no context is
    // free.
    kinetic = 0.0;
    potential = 0.0;
    return WithDynamicsContext(request, [&](CalcContext& context) {
        if (jets != nullptr)
            CopyCoordinateJets(context.dofJets, jets, jointDofCount_ < 16 ? jointDofCount_ : 16);
        return ChainLinkEnergies(kinetic, potential, context);
    });
}

int32_t CKinChain::ChainLinkStates(const KinEvalRequest& request, const CoordinateJet* jets, FrameState* links,
                                   uint32_t capacity) {
    if (links == nullptr || capacity < linkFrameCount_ || jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates))
        return kChainTooManyDofs;
    CalcContext* context = dofSide_.AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    // Null `jets` keeps whatever the acquired context holds, whereas ChainLinkPoses takes null
    // positions as zeros.
    if (jets != nullptr) CopyCoordinateJets(context->dofJets, jets, jointDofCount_);
    int32_t code = 0;
    for (uint64_t i = 0; i < elements_.Count() && code >= 0; ++i) {
        IChainElement& e = *elements_[i];
        // A body is one fixed frame.
        if (e.GetCore() == nullptr) {
            FrameState f = chain_eval_detail::kRest;
            code = e.ElementFrameState(*context, f);
            // The preset state is stored even if the body is fixed and writes nothing; its slot
            // then holds identity at rest.
            links[e.linkFrameOffset] = f;
            continue;
        }
        code = e.ElementLinkStates(*context, links, nullptr);
    }
    dofSide_.ReleaseContext(context);
    return code;
}

int32_t CKinChain::ChainLinkPoses(const KinEvalRequest& request, const double* positions, Frame3x4* links,
                                  uint32_t capacity) {
    if (links == nullptr || capacity < linkFrameCount_ || jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates))
        return kChainTooManyDofs;
    CalcContext* context = dofSide_.AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    // The derivatives are zeroed as well, since just poses are asked for.
    for (uint32_t i = 0; i < jointDofCount_; ++i)
        context->dofJets[i] = {positions != nullptr ? positions[i] : 0.0, 0.0, 0.0, 0.0};
    int32_t code = 0;
    for (uint64_t i = 0; i < elements_.Count() && code >= 0; ++i) {
        IChainElement& e = *elements_[i];
        if (e.GetCore() == nullptr) {
            FrameState f = chain_eval_detail::kRest;
            code = e.ElementFrameState(*context, f);
            links[e.linkFrameOffset] = f.pose;
            continue;
        }
        code = e.ElementLinkStates(*context, nullptr, links);
    }
    dofSide_.ReleaseContext(context);
    return code;
}
