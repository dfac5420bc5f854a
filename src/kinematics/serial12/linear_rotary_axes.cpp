/*
 * Implements two machines with one linear and one rotary axis. In the first a slide along x
 * carries an arm turning about z, and the machine frame is the arm tip's position alone, so the
 * inverse has to choose between two arm postures. In the second a slide along z and a turn about
 * it pass straight into chart coordinates. Forward and Inverse exchange drive jets and frame state
 * through the CalcContext, while the link methods build the chain of base, slide, rotation and
 * end.
 */
#include "kinematics/serial12/linear_rotary_axes.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace linear_rotary_axes_detail {

constexpr double kHalfPi = 1.57079632679489661923;
// Compared with L^2 - y^2, a squared length, so the arm's reach along x has to exceed 1e-4.
constexpr double kXcSingular = 1e-8;
constexpr double kZcAxisTolerance = 1e-8;

// top counts orders: 1 is the position alone, and the default goes up to jerk.
void Atan2JetOfOrder(int top, double* out, const double* y, const double* x) {
    switch (top) {
    case 1: Atan2JetPos(out, y, x); break;
    case 2: Atan2JetPosVel(out, y, x); break;
    case 3: Atan2JetPosVelAcc(out, y, x); break;
    default: Atan2JetPosToJerk(out, y, x); break;
    }
}

CoordinateJet Jet(const StackedJets6& jets, int i) {
    return {StackedAt(jets, i, 0), StackedAt(jets, i, 1), StackedAt(jets, i, 2), StackedAt(jets, i, 3)};
}

}  // namespace linear_rotary_axes_detail
}  // namespace

// ---- KyS2D_XC ----

const uint16_t* KyS2D_XC::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x64};
    return codes;
}

int32_t KyS2D_XC::Forward(const Model& m, CalcContext& context) {
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    FrameState& out = context.mechanismFrameState;
    FrameState step;
    // The post-multiplications run slide, turn, arm, and their order matters. Drives of 10 and
    // 0.6435 with an arm of 5 put the tip at (10 + 4, 3, 0).
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[0], out);
    RotationStateAboutZ(step, q[1]);
    PostMultiplyFrameState(out, step);
    // step still holds the rotation; without this reset it would be applied a second time along
    // with the arm.
    IdentityFrameState(step);
    step.pose.t = {m.armLength, 0.0, 0.0};
    PostMultiplyFrameState(out, step);
    // The machine frame carries no orientation: the tool point's motion as
    // a pure translation, so no twist turns a frame that does not turn.
    StackedJets6 point;
    FrameToChartJetsCba(out, 4, point);
    // The values are copied out of the chart, so out can be overwritten next; the chart's angles
    // are dropped.
    const PointJet jet = {{StackedAt(point, 0, 0), StackedAt(point, 1, 0), StackedAt(point, 2, 0)},
                          {StackedAt(point, 0, 1), StackedAt(point, 1, 1), StackedAt(point, 2, 1)},
                          {StackedAt(point, 0, 2), StackedAt(point, 1, 2), StackedAt(point, 2, 2)},
                          {StackedAt(point, 0, 3), StackedAt(point, 1, 3), StackedAt(point, 2, 3)}};
    FrameStateFromPointJet(out, jet);
    return 0;
}

int32_t KyS2D_XC::Inverse(const Model& m, CalcContext& context) {
    namespace d = linear_rotary_axes_detail;
    const FrameState& s = context.mechanismFrameState;
    const double L = m.armLength;
    // Tested before the orders, so an unreachable y is reported even when nothing is requested;
    // the negation refuses NaN too.
    if (!(std::fabs(s.pose.t.y) <= L)) return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    // With L = 5, y = 3, velocity 2 and acceleration 1, the w below is 16, its rate -12 and its
    // second derivative -2 (4 + 3) = -14.
    const CoordinateJet x = d::Jet(chart, 0), y = d::Jet(chart, 1);
    // w = L^2 - y^2 and its root, the arm's reach along x.
    const CoordinateJet w = {L * L - y.pos * y.pos, -2.0 * y.pos * y.vel, -2.0 * (y.vel * y.vel + y.pos * y.acc),
                             -2.0 * (y.pos * y.jerk + 3.0 * y.vel * y.acc)};
    // The derivatives of the root divide by it, so an arm at right angles to the slide is refused.
    if (!(w.pos > d::kXcSingular)) return kXcArmPerpendicular;
    CoordinateJet r;
    SqrtJetPosToJerk(r, w);
    // Both postures share y and differ in the sign of the reach. For the point (14, 3) and L = 5
    // the reach is 4: configuration 1 gives slide 10 and arm 0.6435, otherwise slide 18 and arm
    // 2.4981.
    const double sign = ElbowOf(context.configRecord) == 1 ? 1.0 : -1.0;
    const CoordinateJet u = {sign * r.pos, sign * r.vel, sign * r.acc, sign * r.jerk};
    CoordinateJet* q = context.dofJets;
    for (int k = 0; k < top; ++k) JetOrder(q[0], k) = JetOrder(x, k) - JetOrder(u, k);
    double c[4];
    // The arguments are L times sine and cosine; L is positive here, so atan2 needs no division by
    // it.
    d::Atan2JetOfOrder(top, c, &y.pos, &u.pos);
    q[1] = {WrapAngleToPi(c[0]), c[1], c[2], c[3]};
    return 0;
}

int32_t KyS2D_XC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return 0;
    // Matches the sign choice in Inverse: 0.6435 gives 1 and 2.4981 gives 2. Wrapping removes full
    // turns first, and exactly a quarter turn counts as 2.
    const double c = WrapAngleToPi(positions[1]);
    return WriteElbowConfiguration(config, std::fabs(c) < linear_rotary_axes_detail::kHalfPi ? 1 : 2);
}

void KyS2D_XC::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    // The frames are relative to their predecessors and entry 0 is not written. Without jets the
    // axes stand at zero.
    const double x = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double c = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    links[1] = kIdentityFrame;
    links[1].t = {x, 0.0, 0.0};
    MakeRotationZFrame(0.0, 0.0, 0.0, c, links[2]);
    links[3] = kIdentityFrame;
    links[3].t = {m.armLength, 0.0, 0.0};
}

void KyS2D_XC::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    // The code of the call below can be ignored, since null pointers are its one failure and
    // neither is null here.
    FrameState local[4];
    (void)EvaluateLinkFrames(m, context.dofJets, local);
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], local[1]);
    links[2] = links[1];
    PostMultiplyFrameState(links[2], local[2]);
    links[3] = links[2];
    // Takes the arm length and not local[3], which also contains the tool.
    PostMultiplyFrame(links[3].pose, Frame3x4{kIdentityFrame.R, {m.armLength, 0.0, 0.0}});
}

int32_t KyS2D_XC::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return kMissingInput;
    FrameStateFromPose(m.baseFrame, local[0]);
    MakePrismaticXFrameState(0.0, 0.0, 0.0, jets[0], local[1]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, jets[1], local[2]);
    // Arm and tool merge into one constant end frame, the arm first because the tool sits at its
    // tip.
    Frame3x4 end = kIdentityFrame;
    end.t = {m.armLength, 0.0, 0.0};
    PostMultiplyFrame(end, m.toolFrame);
    FrameStateFromPose(end, local[3]);
    return 0;
}

int32_t KyS2D_XC::EvaluateForwardState(const Model& m, CalcContext& context) {
    if (context.dofJets == nullptr) return kMissingInput;
    return TwoAxisEvaluateForwardState<KyS2D_XC>(m, context);
}

// ---- KyS2D_ZC ----

const uint16_t* KyS2D_ZC::DofCodes() {
    static const uint16_t codes[2] = {0x31, 0x64};
    return codes;
}

int32_t KyS2D_ZC::Forward(const Model&, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    // Starts at zero, so orders that were not requested enter the conversion as 0.
    CoordinateJet zc[2] = {};
    for (int k = 0; k < top; ++k) {
        JetOrder(zc[0], k) = JetOrder(context.dofJets[0], k);
        JetOrder(zc[1], k) = JetOrder(context.dofJets[1], k);
    }
    return ChartJetsToFrameState(kMcsZcLayout, top, zc, context.mechanismFrameState);
}

int32_t KyS2D_ZC::Inverse(const Model&, CalcContext& context) {
    namespace d = linear_rotary_axes_detail;
    const FrameState& s = context.mechanismFrameState;
    // Neither axis can move the frame sideways, so an x of 2e-8 is already refused.
    if (!(std::fabs(s.pose.t.x) <= d::kZcAxisTolerance) || !(std::fabs(s.pose.t.y) <= d::kZcAxisTolerance))
        return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    CoordinateJet* q = context.dofJets;
    // Chart rows 2 and 3 hold z and the turn; orders that were not requested stay unwritten.
    for (int k = 0; k < top; ++k) {
        JetOrder(q[0], k) = StackedAt(chart, 2, k);
        JetOrder(q[1], k) = StackedAt(chart, 3, k);
    }
    return 0;
}

int32_t KyS2D_ZC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return 0;
    // Passed on unwrapped, because wrapping would lose the full turns.
    return WriteTurnsConfiguration(config, positions[1]);
}

void KyS2D_ZC::LinkFrames(const Model&, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    const double z = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double c = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    links[1] = kIdentityFrame;
    links[1].t = {0.0, 0.0, z};
    MakeRotationZFrame(0.0, 0.0, 0.0, c, links[2]);
    // No arm follows the rotation, so the end adds no offset, and the tool is left out.
    links[3] = kIdentityFrame;
}

void KyS2D_ZC::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    FrameState local[4];
    (void)EvaluateLinkFrames(m, context.dofJets, local);
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], local[1]);
    links[2] = links[1];
    PostMultiplyFrameState(links[2], local[2]);
    // The tool in local[3] is not applied, so this link moves exactly as the rotation does.
    links[3] = links[2];
}

int32_t KyS2D_ZC::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return kMissingInput;
    FrameStateFromPose(m.baseFrame, local[0]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, jets[0], local[1]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, jets[1], local[2]);
    FrameStateFromPose(m.toolFrame, local[3]);
    return 0;
}

int32_t KyS2D_ZC::EvaluateForwardState(const Model& m, CalcContext& context) {
    if (context.dofJets == nullptr) return kMissingInput;
    return TwoAxisEvaluateForwardState<KyS2D_ZC>(m, context);
}
