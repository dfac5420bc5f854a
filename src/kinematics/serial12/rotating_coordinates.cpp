/*
 * Converts between a slide position q1 with a part's turn q2 and the tool point x, y as seen from
 * the turning part, with rates up to jerk. Forward composes slide and turn as frame states,
 * inverts the product and takes x, y from its chart. Inverse solves in closed form on the chart's
 * jets and picks one of two roots by the requested elbow. Both read the wanted orders from
 * context.orderFlags and exchange data through context.dofJets and context.mechanismFrameState.
 */
#include "kinematics/serial12/rotating_coordinates.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace rotating_coordinates_detail {

CoordinateJet Jet(const StackedJets6& jets, int i) {
    return {StackedAt(jets, i, 0), StackedAt(jets, i, 1), StackedAt(jets, i, 2), StackedAt(jets, i, 3)};
}

// a b by Leibniz to jerk.
CoordinateJet Product(const CoordinateJet& a, const CoordinateJet& b) {
    return {a.pos * b.pos, a.vel * b.pos + a.pos * b.vel, a.acc * b.pos + 2.0 * a.vel * b.vel + a.pos * b.acc,
            a.jerk * b.pos + 3.0 * (a.acc * b.vel + a.vel * b.acc) + a.pos * b.jerk};
}
CoordinateJet Scaled(double k, const CoordinateJet& a) { return {k * a.pos, k * a.vel, k * a.acc, k * a.jerk}; }
CoordinateJet Sum(const CoordinateJet& a, const CoordinateJet& b) {
    return {a.pos + b.pos, a.vel + b.vel, a.acc + b.acc, a.jerk + b.jerk};
}

// y and x point at consecutive doubles in the order pos, vel, acc, jerk, so a caller can pass the
// address of a jet's pos. A top outside 1 to 3 takes the version up to jerk.
void Atan2JetOfOrder(int top, double* out, const double* y, const double* x) {
    switch (top) {
    case 1: Atan2JetPos(out, y, x); break;
    case 2: Atan2JetPosVel(out, y, x); break;
    case 3: Atan2JetPosVelAcc(out, y, x); break;
    default: Atan2JetPosToJerk(out, y, x); break;
    }
}

// The slide's frame state: (q1 - c0, -e, 0) moving along x.
void SlideState(const CRefXcModel& m, const CoordinateJet& q1, FrameState& out) {
    IdentityFrameState(out);
    // The centre and the line's offset are constants, so they shift the position only and the
    // rates below are those of q1 alone.
    out.pose.t = {q1.pos - m.centrePosition, -m.lineOffset, 0.0};
    out.vel.v = {q1.vel, 0.0, 0.0};
    out.acc.v = {q1.acc, 0.0, 0.0};
    out.jerk.v = {q1.jerk, 0.0, 0.0};
}

// The tool point on the part: (slide x turn)^-1.
FrameState PartState(const CRefXcModel& m, const CoordinateJet* q) {
    FrameState slide, turn;
    SlideState(m, q[0], slide);
    RotationStateAboutZ(turn, q[1]);
    // Slide first, then turn: inverting this product gives t = Rz(-q2) (c0 - q1, e, 0). With c0 =
    // 10, e = 3, q1 = 6 and q2 = 0 the tool point is (4, 3).
    PostMultiplyFrameState(slide, turn);
    return InvertFrameState(slide);
}

}  // namespace rotating_coordinates_detail
}  // namespace

const uint16_t* KyS2D_refXC::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x64};
    return codes;
}

int32_t KyS2D_refXC::Forward(const Model& m, CalcContext& context) {
    namespace d = rotating_coordinates_detail;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(d::PartState(m, context.dofJets), top, chart);
    CoordinateJet xy[2] = {};
    for (int k = 0; k < top; ++k) {
        JetOrder(xy[0], k) = StackedAt(chart, 0, k);
        JetOrder(xy[1], k) = StackedAt(chart, 1, k);
    }
    return ChartJetsToFrameState(kMcsXyLayout, top, xy, context.mechanismFrameState);
}

int32_t KyS2D_refXC::Inverse(const Model& m, CalcContext& context) {
    namespace d = rotating_coordinates_detail;
    const FrameState& s = context.mechanismFrameState;
    const double e = m.lineOffset;
    // The negated >= also refuses a NaN position. It precedes the order test, so a point out of
    // reach is reported even when no order is requested.
    if (!(s.pose.t.x * s.pose.t.x + s.pose.t.y * s.pose.t.y >= e * e)) return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    const CoordinateJet x = d::Jet(chart, 0), y = d::Jet(chart, 1);
    CoordinateJet r;
    SumOfSquaresOfCoordinateJets(r, x, y);
    // What remains is (q1 - c0)^2; e is constant, so the derivatives of the sum stay as they are.
    // For x = 4, y = 3, e = 3 it is 16.
    r.pos -= e * e;
    if (!(r.pos >= 0.0)) return kMissingInput;
    // At the root's zero only the position is defined.
    if (r.pos == 0.0 && top > 1) return kMissingInput;
    CoordinateJet root = {std::sqrt(r.pos), 0.0, 0.0, 0.0};
    if (top > 1) SqrtJetPosToJerk(root, r);
    // u is q1 - c0. For a root of 4 and c0 = 10, elbow 1 gives q1 = 6 and the other elbow q1 = 14.
    const CoordinateJet u = d::Scaled(ElbowOf(context.configRecord) == 1 ? -1.0 : 1.0, root);
    // num and den are sin q2 and cos q2, both multiplied by u^2 + e^2; the common factor cancels
    // in the arctangent. For x = 4, y = 3, e = 3, u = -4 they are 0 and 25, so q2 = 0; for u = 4
    // they are 24 and -7, about 106 degrees.
    const CoordinateJet num = d::Sum(d::Product(u, y), d::Scaled(e, x));
    const CoordinateJet den = d::Sum(d::Scaled(e, y), d::Scaled(-1.0, d::Product(u, x)));
    CoordinateJet* q = context.dofJets;
    for (int k = 0; k < top; ++k) JetOrder(q[0], k) = (k == 0 ? m.centrePosition : 0.0) + JetOrder(u, k);
    double angle[4];
    d::Atan2JetOfOrder(top, angle, &num.pos, &den.pos);
    q[1] = {angle[0], angle[1], angle[2], angle[3]};
    return 0;
}

int32_t KyS2D_refXC::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return 0;
    // Matches the sign chosen in Inverse; q1 exactly at the centre counts as 2. Null positions
    // leave config unwritten and still return 0.
    return WriteElbowConfiguration(config, m.centrePosition > positions[0] ? 1 : 2);
}

void KyS2D_refXC::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    const double q1 = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double q2 = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    // Each link is relative to the one before it, without the base frame, and links[0] is not
    // touched. Null jets stand for both joints at zero.
    links[1] = kIdentityFrame;
    RotationAboutZ(links[1].R, -q2);
    links[2] = kIdentityFrame;
    links[2].t = {m.centrePosition - q1, m.lineOffset, 0.0};
    links[3] = kIdentityFrame;
}

void KyS2D_refXC::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    namespace d = rotating_coordinates_detail;
    if (links == nullptr || context.dofJets == nullptr) return;
    const CoordinateJet* q = context.dofJets;
    FrameState step;
    // Unlike LinkFrames, the states accumulate from the base frame, and null jets leave the links
    // unwritten.
    FrameStateFromPose(m.baseFrame, links[1]);
    RotationStateAboutZ(step, d::Scaled(-1.0, q[1]));
    PostMultiplyFrameState(links[1], step);
    links[2] = links[1];
    IdentityFrameState(step);
    step.pose.t = {m.centrePosition - q[0].pos, m.lineOffset, 0.0};
    // The point sits at c0 - q1 on the part's side, so each rate of q1 enters with its sign
    // reversed.
    step.vel.v = {-q[0].vel, 0.0, 0.0};
    step.acc.v = {-q[0].acc, 0.0, 0.0};
    step.jerk.v = {-q[0].jerk, 0.0, 0.0};
    PostMultiplyFrameState(links[2], step);
    links[3] = links[2];
}
