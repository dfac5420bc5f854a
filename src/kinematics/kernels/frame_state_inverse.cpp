/*
 * Inverts frame states and builds pure rotation states from angle jets. The four angle functions
 * share one path: the chart kernel fills a zeroed rotation state, which is then spread into pose
 * and twists. The inversion works order by order, each twist being carried over by the inverted
 * pose and negated.
 */
#include "kinematics/kernels/frame_state_inverse.h"

#include "charts/kernels/euler_to_rotation.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace frame_state_inverse_detail {

Twist Negated(const Twist& t) { return {{-t.v.x, -t.v.y, -t.v.z}, {-t.w.x, -t.w.y, -t.w.z}}; }

void FromRotationState(FrameState& out, const RotationState& r, bool withJerk) {
    out.pose.R = r.R;
    out.pose.t = {0, 0, 0};
    // The rotation is about the origin, which stays at rest, so every linear part is zero.
    out.vel = Twist{{0, 0, 0}, r.w};
    out.acc = Twist{{0, 0, 0}, r.alpha};
    if (withJerk) out.jerk = Twist{{0, 0, 0}, r.zeta};
}

}  // namespace frame_state_inverse_detail
}  // namespace

void InvertFrameStateInto(FrameState& out, const FrameState& in) {
    using frame_state_inverse_detail::Negated;
    const FrameState f = in;  // out may alias in
    out.pose = f.pose;
    // The pose must be inverted first, since the twists below are transformed by the inverse and
    // not by the input pose.
    InvertFrame(out.pose);
    out.vel = Negated(TransformTwist(out.pose, f.vel));
    // No bracket is needed at this order: it would be that of the inverse's velocity with itself,
    // which is zero.
    out.acc = Negated(TransformTwist(out.pose, f.acc));
    // d/dt of -Ad_G A_F brings the bracket of G's own twists.
    const Twist j = Negated(TransformTwist(out.pose, f.jerk));
    const Twist b = TwistCrossProduct(out.acc, out.vel);
    out.jerk = {{j.v.x - b.v.x, j.v.y - b.v.y, j.v.z - b.v.z}, {j.w.x - b.w.x, j.w.y - b.w.y, j.w.z - b.w.z}};
}

FrameState InvertFrameState(const FrameState& in) {
    FrameState out;
    InvertFrameStateInto(out, in);
    return out;
}

void EulerCbaToFrameStatePosVelAcc(FrameState& out, const double* jets) {
    RotationState r{};
    ConvertEulerToRotationPosVelAcc_CBA(jets, jets + 3, jets + 6, nullptr, r);
    frame_state_inverse_detail::FromRotationState(out, r, false);
}

void EulerCbaToFrameStatePosToJerk(FrameState& out, const double* jets) {
    RotationState r{};
    ConvertEulerToRotationPosToJerk_CBA(jets, jets + 3, jets + 6, jets + 9, r);
    frame_state_inverse_detail::FromRotationState(out, r, true);
}

void FrameStateFromAngleJetsAcc(FrameState& out, const double* jets) {
    RotationState r{};
    ConvertEulerToRotationPosVelAcc_ABC(jets, jets + 3, jets + 6, nullptr, r);
    frame_state_inverse_detail::FromRotationState(out, r, false);
}

void FrameStateFromAngleJets(FrameState& out, const double* jets) {
    RotationState r{};
    ConvertEulerToRotationPosToJerk_ABC(jets, jets + 3, jets + 6, jets + 9, r);
    frame_state_inverse_detail::FromRotationState(out, r, true);
}
