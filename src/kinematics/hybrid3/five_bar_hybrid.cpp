/*
 * Maps two drives and a turn about z to a Tcp frame and back by splitting the motion at the
 * flange. The five-bar kernels handle the flange's x and y, while a turning offset frame carries
 * the third DOF: Forward multiplies it on, Inverse takes it off. Both end with the passive joints,
 * computed from the drive positions and the Tcp pose.
 */
#include "kinematics/hybrid3/five_bar_hybrid.h"

#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace five_bar_hybrid_detail {

// The orders below `top`, the others zero: a level not asked for stays out
// of every twist.
CoordinateJet Below(const CoordinateJet& j, int top) {
    // With top = 2, position and velocity are copied while acceleration and jerk stay 0.
    CoordinateJet r{};
    for (int k = 0; k < top; ++k) JetOrder(r, k) = JetOrder(j, k);
    return r;
}

}  // namespace five_bar_hybrid_detail
}  // namespace

const uint16_t* KyH3D_2CC::DofCodes() {
    static const uint16_t codes[3] = {0x64, 0x64, 0x64};
    return codes;
}

const uint16_t* KyH3D_2CC::InternalJointCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x64, 0x64};
    return codes;
}

void KyH3D_2CC::OffsetState(const Model& m, const CoordinateJet& c, FrameState& out) {
    MakeRevoluteZFrameState(m.tcpOffsetX, -m.tcpOffsetY, m.tcpOffsetZ, c, out);
}

int32_t KyH3D_2CC::ComputePassiveJoints(const Model& m, const double* q, const Frame3x4& tcp, double* out) {
    // Undoes the translation of OffsetState, whose y is negated: with tcpOffsetY = 5 a flange at y
    // = 25 has its Tcp at 20, and 20 + 5 leads back. The turn does not shift the Tcp, so it plays
    // no part.
    FiveBarPassiveJoints(ArmsOf(m), q, tcp.t.x - m.tcpOffsetX, tcp.t.y + m.tcpOffsetY, out);
    return 0;
}

int32_t KyH3D_2CC::Forward(const Model& m, CalcContext& context) {
    namespace d = five_bar_hybrid_detail;
    const CoordinateJet* q = context.dofJets;
    const FiveBarArms arms = ArmsOf(m);
    double a[2], b[2];
    FiveBarElbows(arms, q[0].pos, q[1].pos, a, b);
    // Crossed elbows, or a platform point above an elbow.
    const double l2 = m.outerArmLength, dx = b[0] - a[0] - l2, dy = b[1] - a[1];
    // Elbow b must lie in the disc of radius l2 centred l2 to the right of elbow a. For l2 = 2 and
    // a = (0, 0), b = (3, 0) gives 1 <= 4 and passes; b = (1, 2) gives 5 and is refused.
    if (dx * dx + dy * dy > l2 * l2) return kHybrid2CCElbowsCrossed;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet xy[2] = {};
    // The kernel takes the highest derivative, not the number of orders: top = 3 passes 2.
    const HRESULT hr = FiveBarForwardOfDrives(arms, q, top - 1, xy);
    if (hr < 0) return static_cast<int32_t>(hr);
    FrameState& out = context.mechanismFrameState;
    const PointJet flange{{xy[0].pos, xy[1].pos, 0.0},
                          {xy[0].vel, xy[1].vel, 0.0},
                          {xy[0].acc, xy[1].acc, 0.0},
                          {xy[0].jerk, xy[1].jerk, 0.0}};
    FrameStateFromPointJet(out, flange);
    FrameState offset;
    OffsetState(m, d::Below(q[2], top), offset);
    switch (top) {
    case 1: PostMultiplyFrame(out.pose, offset.pose); break;
    case 2: PostMultiplyFrameStateVel(out, offset); break;
    case 3: PostMultiplyFrameStateAcc(out, offset); break;
    default: PostMultiplyFrameState(out, offset); break;
    }
    const double positions[2] = {q[0].pos, q[1].pos};
    return ComputePassiveJoints(m, positions, out.pose, context.auxOutputs);
}

int32_t KyH3D_2CC::Inverse(const Model& m, CalcContext& context) {
    namespace d = five_bar_hybrid_detail;
    const FrameState& s = context.mechanismFrameState;
    const double x = s.pose.t.x, y = s.pose.t.y, e = m.jointDisplacement;
    const double reach = m.innerArmLength + m.outerArmLength;
    // The negated comparisons also refuse a NaN position.
    if (!((x - e) * (x - e) + y * y <= reach * reach) || !((x + e) * (x + e) + y * y <= reach * reach))
        return kParallelOutsideWorkspace;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const RotationMatrix& r = s.pose.R;
    // The angle comes back within one turn: a target turned by 270 degrees yields -90.
    const CoordinateJet c = d::Below({std::atan2(r(1, 0), r(0, 0)), s.vel.w.z, s.acc.w.z, s.jerk.w.z}, top);
    FrameState offset;
    OffsetState(m, c, offset);
    // Works on a copy, because the untouched target pose is needed again for the passive joints.
    FrameState flange = s;
    SubtractMovingFrame(flange, offset);
    StackedJets6 chart;
    FrameToChartJetsCba(flange, top, chart);
    const CoordinateJet xy[2] = {jet_orders::StackedJet(chart, 0), jet_orders::StackedJet(chart, 1)};
    CoordinateJet* out = context.dofJets;
    // The drives are written only when both arms solve, c only after them.
    const HRESULT hr = FiveBarInverse(ArmsOf(m), xy, top - 1, out);
    if (hr < 0) return static_cast<int32_t>(hr);
    // Orders from top upwards keep their earlier values in the third DOF.
    for (int k = 0; k < top; ++k) JetOrder(out[2], k) = JetOrder(c, k);
    const double positions[2] = {out[0].pos, out[1].pos};
    return ComputePassiveJoints(m, positions, s.pose, context.auxOutputs);
}
