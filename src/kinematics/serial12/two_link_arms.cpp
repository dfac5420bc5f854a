/*
 * Computes forward and inverse motion, solution configurations and link poses for two planar
 * mechanisms on parallel z axes. Forward turns the joint jets in the context into
 * mechanismFrameState, and Inverse goes back, both up to the highest requested derivative order;
 * with no order requested they write nothing. The first class hands its geometry to two-link
 * kernels and keeps a dependent third joint. The second builds a chain of three wheels and, for
 * the inverse, removes the last radius so that the same two-link solver fits. LinkFrames gives
 * poses relative to the previous link, LinkStates gives states accumulated from the base frame.
 */
#include "kinematics/serial12/two_link_arms.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace two_link_arms_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kReachTolerance = 1e-8;
constexpr double kRotationTolerance = 1e-8;
constexpr double kUnitTolerance = 1e-12;
constexpr double kShoulderThreshold = 1e-6;

// The jet with its orders above top - 1 cleared.
CoordinateJet Truncated(const CoordinateJet& j, int top) {
    // Zero-initialised, so the orders from top upward are exact zeros and add nothing to later
    // products.
    CoordinateJet out{};
    for (int k = 0; k < top; ++k) JetOrder(out, k) = JetOrder(j, k);
    return out;
}

// a + sb * b in every order; an sb of -1 gives the difference.
CoordinateJet Sum(const CoordinateJet& a, const CoordinateJet& b, double sb) {
    return {a.pos + sb * b.pos, a.vel + sb * b.vel, a.acc + sb * b.acc, a.jerk + sb * b.jerk};
}

// Here top counts orders: 1 is position alone, 4 reaches jerk. A top of 0 would land in the
// default and run the jerk kernel, so callers return before getting here.
int32_t ForwardOfOrder(int top, double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2,
                       CoordinateJet& x, CoordinateJet& y) {
    switch (top) {
    case 1: return TwoLinkPlanarFkPos(l1, l2, q1, q2, x, y);
    case 2: return TwoLinkPlanarFkVel(l1, l2, q1, q2, x, y);
    case 3: return TwoLinkPlanarFkAcc(l1, l2, q1, q2, x, y);
    default: return TwoLinkPlanarFkJerk(l1, l2, q1, q2, x, y);
    }
}

int32_t InverseOfOrder(int top, double l1, double l2, bool negative, const CoordinateJet* xy, CoordinateJet* q) {
    switch (top) {
    case 1: return SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
    case 2: return SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    case 3: return SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    default: return SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    }
}

// The kernels receive the address of pos and go on to the higher orders from there, so a jet's
// four values must stay contiguous and in the order pos, vel, acc, jerk.
void Atan2OfOrder(int top, CoordinateJet& out, const CoordinateJet& y, const CoordinateJet& x) {
    switch (top) {
    case 1: out = {std::atan2(y.pos, x.pos), 0.0, 0.0, 0.0}; break;
    case 2: Atan2JetPosVel(&out.pos, &y.pos, &x.pos); break;
    case 3: Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos); break;
    default: Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos); break;
    }
}

CoordinateJet JetOf(const StackedJets6& jets, int i) {
    return {StackedAt(jets, i, 0), StackedAt(jets, i, 1), StackedAt(jets, i, 2), StackedAt(jets, i, 3)};
}

// Pose and the twists below `top` of `from` into `to`; the others stay.
void CopyOrders(const FrameState& from, int top, FrameState& to) {
    to.pose = from.pose;
    if (top >= 2) to.vel = from.vel;
    if (top >= 3) to.acc = from.acc;
    if (top >= 4) to.jerk = from.jerk;
}

// The state turned about its own z axis by the jet, then moved by `length`
// along its new x axis (a shift within the body: the twists stay).
void TurnAndReach(FrameState& state, const CoordinateJet& turn, double length) {
    // The turn comes first, so the reach runs along the x axis as already turned by this joint.
    FrameState step;
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, turn, step);
    PostMultiplyFrameState(state, step);
    (void)TranslateFrameAlongOwnAxes(state.pose, length, 0.0, 0.0);
}

// Wheel joints: q1 - phi, q2, phi - q2 (orders below top).
void WheelTurns(const CCCc2Model& m, const CoordinateJet* q, int top, CoordinateJet* turns) {
    // The inputs are cut before the polar angle is taken, because PolarWheelAngle evaluates all
    // four orders whatever was requested. The three turns add up to q1 in every order: with equal
    // radii, q1 = 0.3 and q2 = 1 give phi = 0.5 and turns -0.2, 1 and -0.5, whose sum is 0.3.
    const CoordinateJet q1 = Truncated(q[0], top), q2 = Truncated(q[1], top);
    const CoordinateJet phi = Truncated(PolarWheelAngle(m, q2), top);
    turns[0] = Sum(q1, phi, -1.0);
    turns[1] = q2;
    turns[2] = Sum(phi, q2, -1.0);
}

}  // namespace two_link_arms_detail
}  // namespace

// ---- KyS2D_CCc ----

const uint16_t* KyS2D_CCc::DofCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}
const uint16_t* KyS2D_CCc::InternalJointCodes() {
    static const uint16_t codes[1] = {0x64};
    return codes;
}

int32_t KyS2D_CCc::Forward(const Model& m, CalcContext& context) {
    namespace d = two_link_arms_detail;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    CoordinateJet xy[2] = {};
    const int32_t code = d::ForwardOfOrder(top, m.InnerArmLength(), m.OuterArmLength(), q[0], q[1], xy[0], xy[1]);
    if (code < 0) return code;
    // Stored after the kernel has succeeded, so a failed forward leaves the previous value in
    // place.
    context.auxOutputs[0] = -(q[0].pos + q[1].pos);
    return ChartJetsToFrameState(kMcsXyLayout, top, xy, context.mechanismFrameState);
}

int32_t KyS2D_CCc::Inverse(const Model& m, CalcContext& context) {
    namespace d = two_link_arms_detail;
    // All three tests run before the order is looked at, so an unsuitable pose is refused even
    // when no order is requested. The limit itself counts as reachable: lengths 3 and 2 accept the
    // point (3, 4), since 25 >= 25. A NaN coordinate makes the comparison false and is refused
    // too.
    const FrameState& s = context.mechanismFrameState;
    const double reach = m.InnerArmLength() + m.OuterArmLength();
    const bool inReach = reach * reach >= s.pose.t.x * s.pose.t.x + s.pose.t.y * s.pose.t.y;
    const bool flat = IsXYTranslationFrame(s.pose);
    const bool planar = IsPlanarTranslationalMotion(s);
    if (!inReach || !flat || !planar) return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    // The first two chart rows are x and y; the others are not needed after the planar checks.
    const CoordinateJet xy[2] = {d::JetOf(chart, 0), d::JetOf(chart, 1)};
    const int32_t code = d::InverseOfOrder(top, m.InnerArmLength(), m.OuterArmLength(),
                                           ElbowOf(context.configRecord) == 1, xy, context.dofJets);
    // Computed from the joints just solved, by the same formula as in Forward, so both directions
    // report the same dependent angle.
    if (code >= 0) context.auxOutputs[0] = -(context.dofJets[0].pos + context.dofJets[1].pos);
    return code;
}

int32_t KyS2D_CCc::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    (void)WriteTurnsConfiguration(config, positions[0] + positions[1]);
    // The turns above use the unwrapped sum, but the elbow depends on the arm's shape, hence the
    // wrap: q2 = 3 pi / 2 becomes -pi / 2 and gives 1. A straight arm, q2 = 0, gives 2.
    return WriteElbowConfiguration(config, WrapAngleToPi(positions[1]) < 0.0 ? 1 : 2);
}

void KyS2D_CCc::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    // Without joint jets the arm is drawn at its zero position; LinkStates writes nothing in that
    // case.
    const double q1 = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double q2 = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    // Each frame is relative to the link before it, and links[0] is not touched here. The three
    // angles cancel, which keeps link 3 parallel to the base.
    MakeRotationZFrame(0.0, 0.0, 0.0, q1, links[1]);
    MakeRotationZFrame(m.InnerArmLength(), 0.0, 0.0, q2, links[2]);
    MakeRotationZFrame(m.OuterArmLength(), 0.0, 0.0, -(q1 + q2), links[3]);
    links[4] = kIdentityFrame;
}

void KyS2D_CCc::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    const CoordinateJet* q = context.dofJets;
    // The cancellation must hold in every order, or the tool would show a spin: rates of 1 and 0.5
    // need -1.5 here.
    const CoordinateJet dependent = {-(q[0].pos + q[1].pos), -(q[0].vel + q[1].vel), -(q[0].acc + q[1].acc),
                                     -(q[0].jerk + q[1].jerk)};
    FrameState local[3];
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], local[0]);
    MakeRevoluteZFrameState(m.InnerArmLength(), 0.0, 0.0, q[1], local[1]);
    MakeRevoluteZFrameState(m.OuterArmLength(), 0.0, 0.0, dependent, local[2]);
    // The chain starts from the base frame, so these states include it, unlike the local frames of
    // LinkFrames.
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], local[0]);
    // Each link starts as a copy of its finished predecessor, so the loop must run upward. The
    // local array is one index behind the links.
    for (int k = 2; k <= 3; ++k) {
        links[k] = links[k - 1];
        PostMultiplyFrameState(links[k], local[k - 1]);
    }
    // The tool end sits on the dependent joint.
    links[4] = links[3];
}

// ---- KyS2D_CCc2 ----

CoordinateJet PolarWheelAngle(const CCCc2Model& m, const CoordinateJet& q2) {
    namespace d = two_link_arms_detail;
    const double r1 = m.wheelRadius[0], r2 = m.wheelRadius[1];
    CoordinateJet s{}, c{};
    SinCosOfCoordinateJet(s, c, q2);
    // Wheel 2's rim point seen from wheel 1's centre: (r1 + r2 cos q2, r2 sin q2). The constant r1
    // enters the position alone.
    const CoordinateJet y = {r2 * s.pos, r2 * s.vel, r2 * s.acc, r2 * s.jerk};
    const CoordinateJet x = {r1 + r2 * c.pos, r2 * c.vel, r2 * c.acc, r2 * c.jerk};
    CoordinateJet phi{};
    d::Atan2OfOrder(4, phi, y, x);
    // With equal radii the rim point passes through the centre at |q2| = pi, and atan2 then jumps
    // by half a turn. For q2 = 3 pi / 2 it returns -pi / 4, and adding pi restores q2 / 2 = 3 pi /
    // 4. For q2 = -3 pi / 2 the sum is 5 pi / 4, the same direction as -3 pi / 4. The exact
    // comparison of the radii matches the one in Inverse.
    if (r1 == r2 && ((q2.pos > 0.0 && phi.pos < 0.0) || (q2.pos < 0.0 && phi.pos > 0.0))) phi.pos += d::kPi;
    return phi;
}

const uint16_t* KyS2D_CCc2::DofCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}
const uint16_t* KyS2D_CCc2::InternalJointCodes() {
    static const uint16_t codes[1] = {0x64};
    return codes;
}

int32_t KyS2D_CCc2::Forward(const Model& m, CalcContext& context) {
    namespace d = two_link_arms_detail;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet turns[3];
    d::WheelTurns(m, context.dofJets, top, turns);
    // Turn and reach three times from the identity. With r1 = r2 = 1, r3 = 0.5, q1 = 0 and q2 = pi
    // / 2 the links point along -pi / 4, pi / 4 and 0, which puts the tool point at x = 1.414 +
    // 0.5 and y = 0.
    FrameState chain;
    IdentityFrameState(chain);
    const double lengths[3] = {m.wheelRadius[0], m.wheelRadius[1], m.wheelRadius[2]};
    for (int j = 0; j < 3; ++j) d::TurnAndReach(chain, turns[j], lengths[j]);
    d::CopyOrders(chain, top, context.mechanismFrameState);
    return 0;
}

int32_t KyS2D_CCc2::Inverse(const Model& m, CalcContext& context) {
    namespace d = two_link_arms_detail;
    // These four entries vanish when the z axis maps onto itself or its opposite. Both tests are
    // written as negated comparisons, so a NaN entry is refused as well.
    const RotationMatrix& r = context.mechanismFrameState.pose.R;
    const double coupling = std::fabs(r(0, 2)) + std::fabs(r(1, 2)) + std::fabs(r(2, 0)) + std::fabs(r(2, 1));
    // |R22| exactly 1 would let the rounding of a composed pose stop a motion.
    if (!(coupling < d::kRotationTolerance) || !(std::fabs(1.0 - std::fabs(r(2, 2))) <= d::kUnitTolerance))
        return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(context.mechanismFrameState, top, chart);
    // Joint 1 is the polar direction of the target position; the target's own angle about z is not
    // read.
    const CoordinateJet x = d::JetOf(chart, 0), y = d::JetOf(chart, 1);
    CoordinateJet theta{};
    d::Atan2OfOrder(top, theta, y, x);
    if (theta.pos < 0.0) theta.pos += d::kTwoPi;

    const double r1 = m.wheelRadius[0], r2 = m.wheelRadius[1], r3 = m.wheelRadius[2];
    const bool inside = r3 * r3 > x.pos * x.pos + y.pos * y.pos;
    // With equal radii the elbow request has no say: the signed distance L = d - r3 is negative
    // exactly when the target lies closer to the centre than r3, and that decides the branch.
    const bool flag = r1 != r2 ? ElbowOf(context.configRecord) == 1 : inside;
    CoordinateJet s{}, c{};
    SinCosOfCoordinateJet(s, c, d::Truncated(theta, top));
    CoordinateJet rim[2] = {};
    for (int k = 0; k < top; ++k) {
        // Stepping back by r3 along the polar direction, in every requested order, leaves the rim
        // point that the two wheels must reach.
        JetOrder(rim[0], k) = JetOrder(x, k) - r3 * JetOrder(c, k);
        JetOrder(rim[1], k) = JetOrder(y, k) - r3 * JetOrder(s, k);
    }
    // Solved into a local array so that a failure leaves dofJets as they were. Of the result q[1]
    // alone is used, since joint 1 is theta.
    CoordinateJet q[2] = {};
    const int32_t code = d::InverseOfOrder(top, r1, r2, flag, rim, q);
    if (code < 0) return code;

    CoordinateJet* out = context.dofJets;
    out[0] = theta;
    // A tiny negative angle plus two pi can round to two pi itself; this folds it back to 0.
    if (out[0].pos < 0.0 || out[0].pos >= d::kTwoPi) out[0].pos -= std::floor(out[0].pos / d::kTwoPi) * d::kTwoPi;
    // A missing configuration record counts as the mirrored, non-positive branch.
    const bool shoulderPositive = context.configRecord != nullptr && context.configRecord->half[1] == 1;
    out[1] = q[1];
    if (r1 != r2 && !flag && shoulderPositive) return code;
    // The fold is what yields |q2| > pi. With r1 = r2 = 1, r3 = 0.5 and a target 0.2 from the
    // centre, L is -0.3, the solver's negative branch gives about -2.84, and this makes it 3.44,
    // for which 2 cos(q2 / 2) is -0.3 again.
    if (out[1].pos < 0.0 || out[1].pos >= d::kTwoPi) out[1].pos -= std::floor(out[1].pos / d::kTwoPi) * d::kTwoPi;
    // The mirrored turn: the whole jet, so forward of it moves as the target.
    if (!shoulderPositive) out[1] = {-out[1].pos, -out[1].vel, -out[1].acc, -out[1].jerk};
    return code;
}

int32_t KyS2D_CCc2::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    const double q2 = positions[1];
    // Reads q2 without wrapping, because Inverse tells its elbows apart by |q2| above or below pi;
    // a wrapped angle would lose that.
    config->half[0] = std::fabs(q2) > two_link_arms_detail::kPi ? 1 : 2;
    config->half[1] = q2 > two_link_arms_detail::kShoulderThreshold ? 1 : 2;
    return 0;
}

void KyS2D_CCc2::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    namespace d = two_link_arms_detail;
    if (links == nullptr) return;
    CoordinateJet q[2] = {};
    if (context.dofJets != nullptr) q[0].pos = context.dofJets[0].pos, q[1].pos = context.dofJets[1].pos;
    CoordinateJet turns[3];
    // Order 1 suffices here, as frames carry no motion.
    d::WheelTurns(m, q, 1, turns);
    MakeRotationZFrame(0.0, 0.0, 0.0, turns[0].pos, links[1]);
    MakeRotationZFrame(m.wheelRadius[0], 0.0, 0.0, turns[1].pos, links[2]);
    MakeRotationZFrame(m.wheelRadius[1], 0.0, 0.0, turns[2].pos, links[3]);
    (void)TranslateFrameAlongOwnAxes(links[3], m.wheelRadius[2], 0.0, 0.0);
    // The third radius is already part of link 3, so the tool end adds nothing.
    links[4] = kIdentityFrame;
}

void KyS2D_CCc2::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    namespace d = two_link_arms_detail;
    if (links == nullptr || context.dofJets == nullptr) return;
    CoordinateJet turns[3];
    // All four orders are filled, whatever the context requests.
    d::WheelTurns(m, context.dofJets, 4, turns);
    FrameState local[3];
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, turns[0], local[0]);
    MakeRevoluteZFrameState(m.wheelRadius[0], 0.0, 0.0, turns[1], local[1]);
    MakeRevoluteZFrameState(m.wheelRadius[1], 0.0, 0.0, turns[2], local[2]);
    (void)TranslateFrameAlongOwnAxes(local[2].pose, m.wheelRadius[2], 0.0, 0.0);
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], local[0]);
    for (int k = 2; k <= 3; ++k) {
        links[k] = links[k - 1];
        PostMultiplyFrameState(links[k], local[k - 1]);
    }
    // The tool end sits at the tool point.
    links[4] = links[3];
}
