/*
 * Maps two linear axes, which need not be perpendicular, to x, y and back. Rows of skewMatrix are
 * the axis directions; Forward sums them weighted by the joint values, and Inverse applies
 * skewInverse to the chart's x, y. The link functions and JointForce take the second axis from the
 * same matrix through AxisDirection, so geometry and forces follow one description.
 */
#include "kinematics/serial12/two_linear_axes.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

const uint16_t* KyS2D_XY::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x21};
    return codes;
}

Vec3 KyS2D_XY::AxisDirection(const Model& m, uint32_t k) {
    // An index above 1 falls back to the second axis instead of reading past the two rows in use.
    const double* row = m.skewMatrix[k < 2 ? k : 1];
    return {row[0], row[1], row[2]};
}

int32_t KyS2D_XY::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    CoordinateJet xy[2] = {};
    for (int k = 0; k < top; ++k) {
        // The matrix is constant, so each order uses the same sum. With rows (1, 0, 0) and (0.6,
        // 0.8, 0), q = (10, 5) gives x = 13, y = 4.
        JetOrder(xy[0], k) = m.skewMatrix[0][0] * JetOrder(q[0], k) + m.skewMatrix[1][0] * JetOrder(q[1], k);
        JetOrder(xy[1], k) = m.skewMatrix[0][1] * JetOrder(q[0], k) + m.skewMatrix[1][1] * JetOrder(q[1], k);
    }
    return ChartJetsToFrameState(kMcsXyLayout, top, xy, context.mechanismFrameState);
}

int32_t KyS2D_XY::Inverse(const Model& m, CalcContext& context) {
    const FrameState& s = context.mechanismFrameState;
    // Tested before the orders, so a frame or motion that two slides cannot produce is refused
    // even if no order is requested.
    if (!IsXYTranslationFrame(s.pose) || !IsPlanarTranslationalMotion(s)) return kTwoAxisOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    CoordinateJet* q = context.dofJets;
    for (int k = 0; k < top; ++k) {
        const double x = StackedAt(chart, 0, k), y = StackedAt(chart, 1, k);
        // Columns are summed as in Forward. For the rows (1, 0) and (0.6, 0.8) the inverse is (1,
        // 0) and (-0.75, 1.25), which takes (13, 4) back to q = (10, 5).
        JetOrder(q[0], k) = m.skewInverse[0][0] * x + m.skewInverse[1][0] * y;
        JetOrder(q[1], k) = m.skewInverse[0][1] * x + m.skewInverse[1][1] * y;
    }
    return 0;
}

void KyS2D_XY::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    const double q1 = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double q2 = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    links[1] = kIdentityFrame;
    // The first axis lies along x itself, which agrees with Forward when row 0 of skewMatrix is
    // (1, 0, 0).
    links[1].t = {q1, 0.0, 0.0};
    links[2] = kIdentityFrame;
    links[2].t = q2 * AxisDirection(m, 1);
    links[3] = kIdentityFrame;
}

void KyS2D_XY::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    FrameState joint;
    FrameStateFromPose(m.baseFrame, links[1]);
    MakePrismaticXFrameState(0.0, 0.0, 0.0, context.dofJets[0], joint);
    PostMultiplyFrameState(links[1], joint);
    // Link 2 starts from the finished state of link 1, so it must be copied after the first slide
    // is applied.
    links[2] = links[1];
    SlideFrameState(AxisDirection(m, 1), context.dofJets[1], joint);
    PostMultiplyFrameState(links[2], joint);
    links[3] = links[2];
}

int32_t KyS2D_XY::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return kMissingInput;
    FrameStateFromPose(m.baseFrame, local[0]);
    MakePrismaticXFrameState(0.0, 0.0, 0.0, jets[0], local[1]);
    SlideFrameState(AxisDirection(m, 1), jets[1], local[2]);
    FrameStateFromPose(m.toolFrame, local[3]);
    return 0;
}

int32_t KyS2D_XY::EvaluateForwardState(const Model& m, CalcContext& context) {
    // Forward reads dofJets without a test of its own, so null has to be caught here.
    if (context.dofJets == nullptr) return kMissingInput;
    return TwoAxisEvaluateForwardState<KyS2D_XY>(m, context);
}

double KyS2D_XY::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    // A sliding joint bears only the force along its direction; the torque does not count.
    // Direction (0.6, 0.8, 0) and force (10, 5, 0) give 10.
    return Dot(AxisDirection(m, joint), wrench.v);
}
