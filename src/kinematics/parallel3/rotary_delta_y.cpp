/*
 * Converts between arm angles and platform motion for the rotary deltas, with derivatives up to
 * jerk. The inverse solves each arm alone in its own plane. The forward intersects three spheres
 * and can then refine the pose by Newton steps that call the inverse. Both directions end in
 * ComputePassiveJoints, whose values ComputeLinkFrames turns into local poses. NewtonStep leaves
 * its platform twists in the scratch behind the context, and the Combine helpers read them there,
 * so a step must succeed before they are used.
 */
#include "kinematics/parallel3/rotary_delta_y.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/planar_two_link.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/models/hybrid_dynamics.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/linalg/dense_solvers.h"

#include <cmath>
#include <cstring>

namespace {
namespace rotary_delta_y_detail {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTurnTolerance = 1e-12;
constexpr double kAngularTolerance = 1e-8;
constexpr double kStickTolerance = 1e-12;

using kin_jets::At;

double LinearAt(const FrameState& s, int k, int axis) {
    const Vec3& v = k == 0 ? s.pose.t : (k == 1 ? s.vel.v : (k == 2 ? s.acc.v : s.jerk.v));
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// One arm: the platform point's jets in the arm plane, the rod length there
// and the planar two-link solution.
template <int N>
int32_t SolveArm(const CDeltaModel& m, int i, const FrameState& s, CoordinateJet& theta) {
    using namespace kin_jets;
    const double c = m.armCos[i], sn = m.armSin[i];
    CoordinateJet x{}, y{}, z{};
    for (int k = 0; k <= N; ++k) {
        // The offset from platform centre to arm joint is constant, so it enters the position and
        // none of the derivatives.
        const double px = LinearAt(s, k, 0) + (k == 0 ? m.tcpOffset[i].x : 0.0);
        const double py = LinearAt(s, k, 1) + (k == 0 ? m.tcpOffset[i].y : 0.0);
        const double pz = LinearAt(s, k, 2) + (k == 0 ? m.tcpOffset[i].z : 0.0);
        // Turns the point by the arm's azimuth: x runs along the arm plane, y across it. At
        // azimuth 90 degrees the point (10, 20) becomes x = 20, y = -10.
        At(x, k) = c * px + sn * py;
        At(y, k) = -sn * px + c * py;
        At(z, k) = pz;
    }
    // The rod's length in the arm plane is sqrt(L^2 - y^2): a rod of 500 with y = 300 leaves 400.
    // L is constant, so only the position entry gets L^2.
    CoordinateJet d = Scale<N>(Square<N>(y), -1.0);
    d.pos += m.outerLength[i] * m.outerLength[i];
    // D = 0 counts as unreachable; NaN too.
    if (!(d.pos > 0.0)) return static_cast<int32_t>(kHrPlanarLinkOutOfReach);
    CoordinateJet rho = Sqrt<N>(d);
    // Hooks add to the projected length, after the root: 400 with a hook sum of 20 gives 420.
    rho.pos += m.hookSum[i];
    CoordinateJet a = x, b = Scale<N>(z, -1.0);
    a.pos -= m.jointDisplacement[i][0];
    // b is the depth below the drive joint, positive downwards like the arm angle.
    b.pos += m.armFrame[i].t.z;
    CoordinateJet phi{}, out{};
    HRESULT hr;
    if constexpr (N == 0) hr = SolvePlanarTwoLinkPos(m.innerLength[i], rho, a, b, out, phi);
    else if constexpr (N == 1) hr = SolvePlanarTwoLinkVel(m.innerLength[i], rho, a, b, out, phi);
    else if constexpr (N == 2) hr = SolvePlanarTwoLinkAcc(m.innerLength[i], rho, a, b, out, phi);
    else hr = SolvePlanarTwoLinkJerk(m.innerLength[i], rho, a, b, out, phi);
    if (hr < 0) return static_cast<int32_t>(hr);
    // Entries above N keep what the caller had in theta.
    for (int k = 0; k <= N; ++k) At(theta, k) = At(out, k);
    return 0;
}

template <int N>
int32_t SolveArms(const CDeltaModel& m, const FrameState& s, CoordinateJet* dof) {
    for (int i = 0; i < 3; ++i) {
        const int32_t code = SolveArm<N>(m, i, s, dof[i]);
        if (code < 0) return code;
    }
    return 0;
}

// x = A b for the twist columns by arm: a = sum_k b_k column_k.
Vec3 Combine(const DeltaScratch& w, const double* b) {
    Vec3 r{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) r = r + b[k] * Vec3{w.columns[k][0], w.columns[k][1], w.columns[k][2]};
    return r;
}
// These entries are zero after NewtonStep, as it starts from pure translations.
Vec3 CombineAngular(const DeltaScratch& w, const double* b) {
    Vec3 r{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) r = r + b[k] * Vec3{w.columns[k][3], w.columns[k][4], w.columns[k][5]};
    return r;
}

}  // namespace rotary_delta_y_detail
}  // namespace

DeltaScratch& DeltaScratchOf(CalcContext& context) {
    // The scratch lies directly behind the CalcContext, so the context must be allocated with
    // kContextSize bytes, not sizeof(CalcContext).
    return *reinterpret_cast<DeltaScratch*>(reinterpret_cast<char*>(&context) + sizeof(CalcContext));
}

const uint16_t* KyP3D_3CdeltaY::DofCodes() {
    static const uint16_t codes[3] = {0x54, 0x54, 0x54};
    return codes;
}

const uint16_t* KyP3D_3CdeltaY::InternalJointCodes() { return MakeDofCodeList11(); }

int32_t KyP3D_3CdeltaY::SolveInverseOrder(const CDeltaModel& m, const FrameState& s, int order, CoordinateJet* dof) {
    namespace d = rotary_delta_y_detail;
    switch (order) {
    case 0: return d::SolveArms<0>(m, s, dof);
    case 1: return d::SolveArms<1>(m, s, dof);
    case 2: return d::SolveArms<2>(m, s, dof);
    default: return d::SolveArms<3>(m, s, dof);
    }
}

int32_t KyP3D_3CdeltaY::SolveInverseRates(const CDeltaModel& m, const FrameState& s, CoordinateJet* dof) {
    // Solved into local jets because SolveArm also writes positions, which must not reach the
    // caller's dof.
    CoordinateJet jets[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int32_t code = rotary_delta_y_detail::SolveArm<1>(m, i, s, jets[i]);
        if (code < 0) return code;
        dof[i].vel = jets[i].vel;
    }
    return 0;
}

int32_t KyP3D_3CdeltaY::Inverse(const CDeltaModel& m, CalcContext& context) {
    namespace d = rotary_delta_y_detail;
    const FrameState& s = context.mechanismFrameState;
    const RotationMatrix& r = s.pose.R;
    // Tested before the requested order, so a turned pose fails even when no order is asked for.
    if (!(std::fabs(r(0, 0) + r(1, 1) + r(2, 2) - 3.0) <= d::kTurnTolerance)) return kParallelOutsideWorkspace;
    const double w2 = Dot(s.vel.w, s.vel.w) + Dot(s.acc.w, s.acc.w);
    if (!(w2 < d::kAngularTolerance)) return kParallelOutsideWorkspace;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const int32_t code = SolveInverseOrder(m, s, top - 1, context.dofJets);
    if (code < 0) return code;
    double theta[3];
    GatherJetPositions(context.dofJets, theta, 3);
    ComputePassiveJoints(m, theta, s.pose.t, context.auxOutputs);
    return 0;
}

int32_t KyP3D_3CdeltaY::ClosureOrder(const CDeltaModel& m, const CoordinateJet* dof, int order, CoordinateJet* xyz) {
    CThreeArmClosure closure;
    CoordinateJet radius[3];
    for (int i = 0; i < 3; ++i) {
        CoordinateJet s, c;
        SinCosOfCoordinateJet(s, c, dof[i]);
        const double l = m.innerLength[i], ca = m.armCos[i], sa = m.armSin[i];
        const double along = l * c.pos + m.jointDisplacement[i][0];
        PointJet& p = closure.anchors[i];
        // The anchor is the elbow shifted back by the platform joint's offset, so the spheres meet
        // at the platform's reference point. At angle 0, arm length 200, displacement 100, azimuth
        // 0 and x offset 50, its x is 200 + 100 - 50 = 250.
        p.p = {along * ca - m.tcpOffset[i].x, along * sa - m.tcpOffset[i].y, m.armFrame[i].t.z - l * s.pos};
        // The constant displacement and offset drop out of the derivatives; the sine and cosine
        // jets already carry the angle's rates.
        p.v = {l * c.vel * ca, l * c.vel * sa, -l * s.vel};
        p.a = {l * c.acc * ca, l * c.acc * sa, -l * s.acc};
        p.j = {l * c.jerk * ca, l * c.jerk * sa, -l * s.jerk};
        // Here hooks lengthen the whole rod before projection. With rod 500, hooks 20 and y = 300
        // the length in the plane is about 424.7, against 420 in SolveArm; the Newton steps remove
        // this difference.
        radius[i] = {m.outerLength[i] + m.hookSum[i], 0.0, 0.0, 0.0};
    }
    HRESULT hr;
    switch (order) {
    case 0: hr = closure.SolvePos(radius, false, xyz); break;
    case 1: hr = closure.SolveVel(radius, false, xyz); break;
    case 2: hr = closure.SolveAcc(radius, false, xyz); break;
    default: hr = closure.SolveJerk(radius, false, xyz); break;
    }
    return static_cast<int32_t>(hr);
}

int32_t KyP3D_3CdeltaY::SolveForwardState(const CDeltaModel& m, CoordinateJet* dof, int order, FrameState& out,
                                          CalcContext& context, bool refine) {
    CoordinateJet xyz[3] = {};
    int32_t code = ClosureOrder(m, dof, order, xyz);
    if (code < 0) return code;
    // Supplies the unturned orientation and the zero twists that the translation chart does not
    // describe.
    IdentityFrameState(out);
    (void)ChartJetsToFrameState(kMcsXyzLayout, order + 1, xyz, out);
    if (refine) return SolveForwardIterative(m, dof, out, order, context);
    return 0;
}

int32_t KyP3D_3CdeltaY::Forward(const CDeltaModel& m, CalcContext& context, bool refine) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    FrameState& out = context.mechanismFrameState;
    const int32_t code = SolveForwardState(m, context.dofJets, top - 1, out, context, refine);
    if (code < 0) return code;
    double theta[3];
    // The refinement restores the DOF jets, so these are the caller's angles and match the refined
    // position.
    GatherJetPositions(context.dofJets, theta, 3);
    ComputePassiveJoints(m, theta, out.pose.t, context.auxOutputs);
    return 0;
}

int32_t KyP3D_3CdeltaY::NewtonStep(const CDeltaModel& m, const Frame3x4& pose, CoordinateJet* dof,
                                   DeltaScratch& w) {
    FrameState local;
    IdentityFrameState(local);
    // The twists stay zero here, so the order 0 solve sees a platform at rest.
    local.pose = pose;
    int32_t code = SolveInverseOrder(m, local, 0, dof);
    if (code < 0) return code;
    double rates[9];
    double twists[18] = {};
    for (int i = 0; i < 3; ++i) {
        // The XYZ chart's unit twist of coordinate i: a unit translation.
        Vec3& v = local.vel.v;
        v = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
        twists[6 * i + i] = 1.0;
        CoordinateJet r[3] = {};
        code = SolveInverseRates(m, local, r);
        if (code < 0) return code;
        // Row i holds the three arm rates for a unit speed along axis i.
        for (int k = 0; k < 3; ++k) rates[3 * i + k] = r[k].vel;
    }
    // Solves rates * X = twists in place, so row k of X is the platform twist per unit rate of arm
    // k. In one dimension, 0.01 rad per unit of travel becomes 100 units per rad.
    if (!GaussJordanSolveSixColumns(rates, twists, 3)) return kDeltaNewtonSingular;
    std::memcpy(w.columns, twists, sizeof(twists));
    return 0;
}

int32_t KyP3D_3CdeltaY::SolveForwardIterative(const CDeltaModel& m, CoordinateJet* dof, FrameState& f, int order,
                                              CalcContext& context) {
    namespace d = rotary_delta_y_detail;
    DeltaScratch& w = DeltaScratchOf(context);
    CoordinateJet target[3];
    // NewtonStep overwrites dof with the angles at the current pose, so the wanted jets are kept
    // here.
    CopyCoordinateJets(target, dof, 3);
    const double eps = context.request != nullptr ? context.request->tolerance : 1e-8;
    const uint32_t limit = context.request != nullptr ? context.request->iterationLimit : 50;
    bool converged = false;
    int32_t code = 0;
    uint32_t n = 0;
    while (!converged && code >= 0 && n < limit) {
        code = NewtonStep(m, f.pose, dof, w);
        if (code >= 0) {
            double e[3];
            for (int k = 0; k < 3; ++k) e[k] = target[k].pos - dof[k].pos;
            f.pose.t = f.pose.t + d::Combine(w, e);
            // The tolerance applies to the sum of squares: 1e-8 means a residual of 1e-4 rad. The
            // residual dates from before this update. A NaN never converges and runs into the
            // limit.
            converged = eps > e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        }
        ++n;
    }
    w.iterations = n;
    // A limit of 0 ends here as well, with no step taken.
    if (code >= 0 && !converged) code = kDeltaNotConverged;
    // The rates need the Jacobian of the refined pose: the last step's was
    // taken one update before it.
    if (code >= 0 && order >= 1) code = NewtonStep(m, f.pose, dof, w);
    // Comes after the extra step, which writes dof too, and before the error return, so a failure
    // also restores the jets.
    CopyCoordinateJets(dof, target, 3);
    if (code < 0) return code;
    if (order < 1) return 0;
    double rate[3] = {target[0].vel, target[1].vel, target[2].vel};
    f.vel.v = d::Combine(w, rate);
    f.vel.w = d::CombineAngular(w, rate);
    // Higher orders: the twist whose inverse at the refined state gives the
    // target's accelerations (jerks); the inverse is affine in it with the
    // rate matrix as slope.
    for (int k = 2; k <= order; ++k) {
        Twist& top = k == 2 ? f.acc : f.jerk;
        top = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
        // Clears a jerk left over from earlier use of the state; it stays zero when order is 2.
        if (k == 2) f.jerk = top;
        CoordinateJet free[3] = {};
        // With the top twist at zero this yields the part caused by lower orders: for a target of
        // 5 and a free value of 3, the twist must supply 2. Jerk needs the acceleration from the
        // pass before.
        code = SolveInverseOrder(m, f, k, free);
        if (code < 0) return code;
        double rest[3];
        for (int i = 0; i < 3; ++i) rest[i] = (k == 2 ? target[i].acc - free[i].acc : target[i].jerk - free[i].jerk);
        top.v = d::Combine(w, rest);
    }
    return 0;
}

int32_t KyP3D_3CdeltaY::ComputePassiveJoints(const CDeltaModel& m, const double* theta, const Vec3& q, double* out) {
    namespace d = rotary_delta_y_detail;
    for (int i = 0; i < 3; ++i) {
        const Vec3 r{m.armCos[i], m.armSin[i], 0.0}, t{-m.armSin[i], m.armCos[i], 0.0};
        const double l = m.innerLength[i];
        // Positive angles swing the elbow down, hence the minus on z.
        const Vec3 elbow = m.armFrame[i].t + (l * std::cos(theta[i])) * r - Vec3{0.0, 0.0, l * std::sin(theta[i])};
        const Vec3 p = q + m.tcpOffset[i];
        const Vec3 w = elbow - p;
        // With the arm horizontal and the elbow straight above the platform joint, atan2 gives 0
        // and the angle is 90 degrees.
        out[2 * i] = d::kHalfPi - theta[i] + std::atan2(Dot(w, r), w.z);
        // The elbow lies in the arm plane, so the rod's sideways part is the platform joint's own:
        // 250 on a rod of 500 gives 30 degrees.
        out[2 * i + 1] = std::asin(Dot(p, t) / m.outerLength[i]);
    }
    const double psi = std::atan2(q.y, q.x);
    const double rho = q.x * std::cos(psi) + q.y * std::sin(psi);
    // Zero when the platform hangs straight below the origin: atan2 gives -90 degrees, negated and
    // reduced by 90.
    const double tau = -std::atan2(q.z, rho) - d::kHalfPi;
    const double norm = std::sqrt(Dot(q, q));
    (void)d::kStickTolerance;
    out[6] = psi;
    out[7] = tau;
    // Shafts of 300 and 400 at a distance of 600 give 100, the amount the stick is pushed
    // together.
    out[8] = m.shaftLength[0] + m.shaftLength[1] - norm;
    // The last two joints undo the first two in reverse order, so the stick's end keeps the base
    // orientation.
    out[9] = -tau;
    out[10] = -psi;
    return 0;
}

int32_t KyP3D_3CdeltaY::ComputeLinkFrames(const CDeltaModel& m, const double* theta, const double* v,
                                          Frame3x4* poses) {
    for (int k = 0; k < 3; ++k) {
        Frame3x4 arm = m.armFrame[k];
        // The offset is added before the turn is multiplied on, so it counts in base axes.
        arm.t = arm.t + m.baseOffset;
        Frame3x4 turn;
        MakeRotationYFrame(0.0, 0.0, 0.0, theta[k], turn);
        PostMultiplyFrame(arm, turn);
        poses[1 + 3 * k] = arm;
        // The elbow frame sits at the inner arm's end, on the turned frame's x axis.
        MakeRotationYFrame(m.innerLength[k], 0.0, 0.0, v[2 * k], poses[2 + 3 * k]);
        MakeRotationZFrame(0.0, 0.0, 0.0, v[2 * k + 1], poses[3 + 3 * k]);
    }
    MakeRotationZFrame(0.0, 0.0, 0.0, v[6], poses[10]);
    MakeRotationYFrame(0.0, 0.0, 0.0, v[7], poses[11]);
    poses[12] = kIdentityFrame;
    // With the numbers above, 100 - 300 = -200 here and -400 in the next frame add up to -600, the
    // platform's distance along the stick.
    poses[12].t = {0.0, 0.0, v[8] - m.shaftLength[0]};
    MakeRotationYFrame(0.0, 0.0, -m.shaftLength[1], v[9], poses[13]);
    MakeRotationZFrame(0.0, 0.0, 0.0, v[10], poses[14]);
    poses[15] = kIdentityFrame;
    // The stick starts at the origin without the base offset, so its last frame adds it, in base
    // axes because the rotations have cancelled by then.
    poses[15].t = m.baseOffset;
    return 0;
}
