/*
 * Relates three slider positions to the position of a translating platform, with derivatives up to
 * jerk. ArmJets is the core: it solves each arm's quadratic for its slider and serves the inverse
 * directly. The forward intersects three spheres in closed form and, when the model has a joint
 * offset, passes that result to Refine, which runs ArmJets repeatedly until the sliders match.
 * Both directions finish by computing the passive joints from the slider positions and the TCP.
 */
#include "kinematics/parallel3/rail_tripod.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "math/linalg/dense_solvers.h"

#include <cmath>

namespace {
namespace rail_tripod_detail {

constexpr double kDeg = 0.01745329251994329;


// The distance condition expands to q^2 - 2 s q + c = 0 because u and w are perpendicular, and the
// larger root is taken. With L = 5, J = 1, D = 0 and p = 2u + 3v: g = 3, e = 4 + 1 = 5, h2 = 34, c
// = 13 - 34 = -21, disc = 4 + 21 = 25, so q = 2 + 5 = 7. N is the highest derivative computed and
// written.
template <int N>
int32_t ArmJets(const CRailTripodModel& m, const CoordinateJet* x, CoordinateJet* q) {
    using namespace kin_jets;
    const double l2 = m.armLength * m.armLength;
    const double hook = m.hookOffset;
    for (int i = 0; i < 3; ++i) {
        const Vec3 u = Column(m.armRotation[i], 0), v = Column(m.armRotation[i], 1), w = Column(m.armRotation[i], 2);
        CoordinateJet p[3] = {x[0], x[1], x[2]};
        p[0].pos += m.platformJoint[i].x;
        p[1].pos += m.platformJoint[i].y;
        p[2].pos += m.platformJoint[i].z;
        auto along = [&p](const Vec3& d) {
            CoordinateJet r{};
            for (int k = 0; k <= N; ++k) At(r, k) = d.x * At(p[0], k) + d.y * At(p[1], k) + d.z * At(p[2], k);
            return r;
        };
        const CoordinateJet g = along(v);
        CoordinateJet k = Scale<N>(Square<N>(g), -1.0);
        k.pos += l2;
        // Keeps the square root and its derivatives away from zero; the negated form refuses NaN
        // as well.
        if (!(k.pos > 1e-8)) return kRailTripodMissingInput;
        CoordinateJet e = Sqrt<N>(k);
        e.pos += m.jointSum;
        const CoordinateJet h2 = Add<N>(Square<N>(e), Square<N>(g));
        const CoordinateJet pp = Add<N>(Add<N>(Square<N>(p[0]), Square<N>(p[1])), Square<N>(p[2]));
        const CoordinateJet s = along(u);
        CoordinateJet c = Sub<N>(Add<N>(pp, Scale<N>(along(w), 2.0 * hook)), h2);
        c.pos += hook * hook;
        const CoordinateJet disc = Sub<N>(Square<N>(s), c);
        if (!(disc.pos >= 0.0)) return kRailTripodMissingInput;
        // A double root: the rates would divide by zero.
        if (N > 0 && !(disc.pos > 0.0)) return kRailTripodMissingInput;
        const CoordinateJet qi = Add<N>(s, Sqrt<N>(disc));
        for (int o = 0; o <= N; ++o) At(q[i], o) = At(qi, o);
    }
    return 0;
}

// The twists T_j that move slider j by one unit and the others not at all,
// at the TCP position p (M T = unit twists, M[k][j] slider j's rate per unit
// rate of chart coordinate k); the sliders' positions there into `at`.
int32_t UnitSliderTwists(const CRailTripodModel& m, const Vec3& p, double* at, Twist* twists) {
    CoordinateJet x[3] = {{p.x, 0, 0, 0}, {p.y, 0, 0, 0}, {p.z, 0, 0, 0}};
    CoordinateJet q[3] = {};
    // Order 0 accepts a double root, but the order 1 calls below refuse it, so a pose at the edge
    // of reach still fails here.
    int32_t code = ArmJets<0>(m, x, q);
    if (code < 0) return code;
    for (int j = 0; j < 3; ++j) at[j] = q[j].pos;
    double rates[9], columns[18];
    for (int k = 0; k < 3; ++k) {
        // The XYZ chart's unit twist of coordinate k: a unit translation.
        double* t = &columns[6 * k];
        for (int i = 0; i < 6; ++i) t[i] = i == k ? 1.0 : 0.0;
        const Vec3 w = {t[3], t[4], t[5]};
        const Vec3 v = Vec3{t[0], t[1], t[2]} + Cross(w, p);
        x[0].vel = v.x, x[1].vel = v.y, x[2].vel = v.z;
        code = ArmJets<1>(m, x, q);
        if (code < 0) return code;
        // Row k holds the slider rates caused by coordinate k. If x moves only slider 0, at rate
        // 2, and no other coordinate moves it, its twist becomes half a unit along x.
        for (int j = 0; j < 3; ++j) rates[3 * k + j] = q[j].vel;
    }
    // The solve works in place: columns enters with the unit twists as rows and leaves with the
    // three slider twists.
    if (!GaussJordanSolveSixColumns(rates, columns, 3)) return kRailTripodSingularRates;
    for (int j = 0; j < 3; ++j) {
        const double* t = &columns[6 * j];
        twists[j] = {{t[0], t[1], t[2]}, {t[3], t[4], t[5]}};
    }
    return 0;
}

Twist Combine(const Twist* t, const double* c) {
    Twist r = {{0, 0, 0}, {0, 0, 0}};
    for (int j = 0; j < 3; ++j) {
        r.v = r.v + c[j] * t[j].v;
        r.w = r.w + c[j] * t[j].w;
    }
    return r;
}

// Newton steps on the position inverse from the closed form's pose; then the
// twists whose inverse gives the target jets (each order's bias from the
// inverse with that order zero, the rest through the rate twists).
int32_t Refine(const CRailTripodModel& m, CalcContext& context, int top, FrameState& f) {
    const KinEvalRequest* request = context.request;
    const double eps = request != nullptr ? request->tolerance : 1e-8;
    const uint32_t limit = request != nullptr ? request->iterationLimit : 50;
    const CoordinateJet* target = context.dofJets;
    Twist twists[3];
    double at[3];
    bool converged = false;
    int32_t status = 0;
    for (uint32_t n = 0; !converged && status >= 0 && n < limit; ++n) {
        status = UnitSliderTwists(m, f.pose.t, at, twists);
        if (status < 0) break;
        double d[3];
        for (int j = 0; j < 3; ++j) d[j] = target[j].pos - at[j];
        // The twists carry no rotation, so the step only shifts the pose and the platform stays
        // unturned.
        PostMultiplyFrame(f.pose, FrameFromTwistExponential(Combine(twists, d)));
        // The squared slider error is compared with eps, so 1e-8 means a distance below 1e-4. It
        // is the error before this step, which is applied in either case.
        converged = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < eps;
    }
    // An iteration limit of 0 also ends here, as the loop never runs.
    if (status >= 0 && !converged) status = kRailTripodNotConverged;
    if (status < 0 || top < 2) return status;

    // The twists from the loop belong to the pose before its last step, so they are computed again
    // at the final pose before rates are built on them.
    status = UnitSliderTwists(m, f.pose.t, at, twists);
    if (status < 0) return status;
    const double rates[3] = {target[0].vel, target[1].vel, target[2].vel};
    f.vel = Combine(twists, rates);
    f.acc = f.jerk = {{0, 0, 0}, {0, 0, 0}};
    for (int order = 2; order < top; ++order) {
        CoordinateJet x[3];
        const Vec3 p = f.pose.t;
        x[0] = {p.x, f.vel.v.x, f.acc.v.x, 0.0};
        x[1] = {p.y, f.vel.v.y, f.acc.v.y, 0.0};
        x[2] = {p.z, f.vel.v.z, f.acc.v.z, 0.0};
        // The order being solved is still zero in x, so bias holds what the lower orders alone
        // cause. If a slider should accelerate at 5 and the velocity already causes 2, the twists
        // supply the remaining 3. Acceleration must be solved before jerk, whose bias includes it.
        CoordinateJet bias[3] = {};
        status = order == 2 ? ArmJets<2>(m, x, bias) : ArmJets<3>(m, x, bias);
        if (status < 0) return status;
        double rest[3];
        for (int j = 0; j < 3; ++j)
            rest[j] = order == 2 ? target[j].acc - bias[j].acc : target[j].jerk - bias[j].jerk;
        (order == 2 ? f.acc : f.jerk) = Combine(twists, rest);
    }
    return 0;
}

}  // namespace rail_tripod_detail
}  // namespace

const uint16_t* KyP3D_3Xtripod::DofCodes() {
    static const uint16_t codes[3] = {0x11, 0x11, 0x11};
    return codes;
}

const uint16_t* KyP3D_3Xtripod::InternalJointCodes() {
    // The codes alternate in pairs, one pair per arm, matching the out[2 * i] and out[2 * i + 1]
    // layout of PassiveJoints.
    static const uint16_t codes[6] = {0x54, 0x64, 0x54, 0x64, 0x54, 0x64};
    return codes;
}

int32_t KyP3D_3Xtripod::SliderJets(const Model& m, const CoordinateJet* x, int order, CoordinateJet* q) {
    namespace d = rail_tripod_detail;
    // Turns the runtime order into a template argument; a value other than 0, 1 or 2 computes up
    // to jerk.
    switch (order) {
    case 0: return d::ArmJets<0>(m, x, q);
    case 1: return d::ArmJets<1>(m, x, q);
    case 2: return d::ArmJets<2>(m, x, q);
    default: return d::ArmJets<3>(m, x, q);
    }
}

void KyP3D_3Xtripod::PassiveJoints(const Model& m, const double* q, const Vec3& tcp, double* out) {
    namespace d = rail_tripod_detail;
    for (int i = 0; i < 3; ++i) {
        const Vec3 p = tcp + m.platformJoint[i];
        const Vec3 u = Column(m.armRotation[i], 0), v = Column(m.armRotation[i], 1);
        const Vec3 w = Column(m.armRotation[i], 2);
        // Points from the platform joint to the slider joint. An arm straight up has radial 0 and
        // atan2 0, so with a tilt of 30 degrees its first angle is 120 degrees.
        const Vec3 arm = q[i] * u - m.hookOffset * w - p;
        const double theta = (m.armOffset + 120.0 * i) * d::kDeg;
        const double radial = std::cos(theta) * arm.x + std::sin(theta) * arm.y;
        out[2 * i] = m.armTiltAngle * d::kDeg + 1.5707963267948966 + std::atan2(radial, arm.z);
        // After a successful SliderJets, L^2 - g^2 exceeds 1e-8, so the argument lies strictly
        // inside (-1, 1).
        out[2 * i + 1] = std::asin(Dot(v, p) / m.armLength);
    }
}

int32_t KyP3D_3Xtripod::Forward(const Model& m, CalcContext& context) {
    namespace d = rail_tripod_detail;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    CThreeArmClosure closure;
    CoordinateJet lengths[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3 u = Column(m.armRotation[i], 0), w = Column(m.armRotation[i], 2);
        // Moving the platform offset into the anchor makes the TCP itself the common point of the
        // three spheres. Only the slider term varies with time, so the derivatives run along u.
        closure.anchors[i] = {q[i].pos * u - m.hookOffset * w - m.platformJoint[i], q[i].vel * u, q[i].acc * u,
                              q[i].jerk * u};
        lengths[i] = {m.armLength, 0.0, 0.0, 0.0};
    }
    CoordinateJet xyz[3] = {};
    HRESULT code = SolveClosureUpTo(closure, lengths, false, top, xyz);
    if (code < 0) return code;
    // Working on a copy leaves the context's frame state unchanged when the closure or the chart
    // conversion fails.
    FrameState f = context.mechanismFrameState;
    code = ChartJetsToFrameState(kMcsXyzLayout, top, xyz, f);
    if (code < 0) return code;
    if (m.hasJointOffset != 0) code = d::Refine(m, context, top, f);
    // Stored before the code is checked, so a failed refinement still leaves its last iterate in
    // the context, while the passive joints keep their old values.
    context.mechanismFrameState = f;
    if (code < 0) return code;
    const double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
    PassiveJoints(m, positions, f.pose.t, context.auxOutputs);
    return 0;
}

int32_t KyP3D_3Xtripod::Inverse(const Model& m, CalcContext& context) {
    const FrameState& f = context.mechanismFrameState;
    // Checked before the order flags, so a turned pose is refused even when no order is requested.
    int32_t code = CheckTranslatingFrame(f);
    if (code < 0) return code;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet xyz[3];
    TcpJetsOfFrame(f, top, xyz);
    code = SliderJets(m, xyz, top - 1, context.dofJets);
    if (code < 0) return code;
    const double positions[3] = {context.dofJets[0].pos, context.dofJets[1].pos, context.dofJets[2].pos};
    PassiveJoints(m, positions, {xyz[0].pos, xyz[1].pos, xyz[2].pos}, context.auxOutputs);
    return 0;
}
