/*
 * Turns a moving frame's pose, velocity, acceleration and jerk into three coordinates and three
 * Euler angles, each with derivatives up to a chosen order. Each stacked function fixes the angle
 * sequence and the highest order as template arguments of one shared template, which does the
 * angles first and then the translation order by order. A translation order is built from the ones
 * below it, so the steps cannot be swapped. The functions that take a Frame3x4 go through a
 * second, smaller template that handles the pose alone. No state is kept between calls.
 */
#include "charts/kernels/frame_to_jets.h"

#include "charts/kernels/euler_canonical.h"
#include "charts/kernels/joint_steps.h"

namespace {
namespace frame_to_jets_detail {

// The output has one block of six doubles per derivative order, translation in the first three and
// angles in the last three, so angle i of order k sits at 6k + 3 + i: the second angle (i = 1) of
// the acceleration (k = 2) is v[16]. Hi is the highest order filled.
template <class S, int Hi>
void FrameToJets(const FrameState& f, StackedJets6& out) {
    // The translation code below stops at Hi, so without this fill the higher orders would still
    // hold what an earlier call left in out.
    for (double& x : out.v) x = 0.0;
    RotationState work = {f.pose.R, f.vel.w, f.acc.w, f.jerk.w};
    chart_euler::RotationToEuler<S, Hi>(work, out.v + 3, out.v + 9, out.v + 15, out.v + 21);
    const Vec3& t = f.pose.t;
    chart_euler::Store(t, out.v);
    if (Hi < 1) return;
    // The turning part must be added because f.vel.v alone is not the velocity of the frame
    // origin: with vel.v = 0, w = (0, 0, 2) and t = (1, 0, 0) the origin moves at (0, 2, 0).
    const Vec3 velocity = f.vel.v + Cross(f.vel.w, t);
    chart_euler::Store(velocity, out.v + 6);
    if (Hi < 2) return;
    Vec3 acceleration;
    // Takes the velocity just computed and not f.vel.v, because the derivative of w x t brings in
    // the motion of t itself.
    ComposePointVelocity(f, f.vel, f.acc, velocity, acceleration);
    chart_euler::Store(acceleration, out.v + 12);
    if (Hi < 3) return;
    Vec3 jerk;
    // Both lower results feed the jerk, which is why each is computed in full before this call.
    ComposePointAcceleration(f, f.vel, f.acc, f.jerk, velocity, acceleration, jerk);
    chart_euler::Store(jerk, out.v + 18);
}

// Works on a bare pose, so there are no rates to convert and no block to clear; six must have room
// for six doubles.
template <class S>
void PoseToSix(const Frame3x4& f, double* six) {
    chart_euler::Store(f.t, six);
    chart_euler::ExtractPrincipalAngles<S>(f.R, six + 3);
}

}  // namespace frame_to_jets_detail
}  // namespace

// The plain names run to order 3 and so fill all four blocks.
void ConvertFrameToMcsJets_CBA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBA, 3>(frame, out);
}
void ConvertFrameToMcsJets_CAB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCAB, 3>(frame, out);
}
void ConvertFrameToMcsJets_BCA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCA, 3>(frame, out);
}
void ConvertFrameToMcsJets_BAC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBAC, 3>(frame, out);
}
void ConvertFrameToMcsJets_ACB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqACB, 3>(frame, out);
}
void ConvertFrameToMcsJets_ABC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqABC, 3>(frame, out);
}
void ConvertFrameToMcsJets_CBC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBC, 3>(frame, out);
}
void ConvertFrameToMcsJets_CAC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCAC, 3>(frame, out);
}
void ConvertFrameToMcsJets_BCB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCB, 3>(frame, out);
}
void ConvertFrameToMcsJets_BAB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBAB, 3>(frame, out);
}
void ConvertFrameToMcsJets_ACA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqACA, 3>(frame, out);
}
void ConvertFrameToMcsJets_ABA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqABA, 3>(frame, out);
}
// PosVelAcc stops at order 2 and PosVel at order 1; the blocks above read as zero, which does not
// mean that the frame has no such motion.
void ConvertFrameToMcsJetsPosVelAcc_CBA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBA, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_CBA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBA, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_CAB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCAB, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_CAB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCAB, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_BCA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCA, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_BCA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCA, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_BAC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBAC, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_BAC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBAC, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_ABC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqABC, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_ABC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqABC, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_CBC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBC, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_CBC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBC, 1>(frame, out);
}
void ConvertFrameToMcsJetsPosVelAcc_BCB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCB, 2>(frame, out);
}
void ConvertFrameToMcsJetsPosVel_BCB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCB, 1>(frame, out);
}
// With Hi = 0 the frame's rates do not reach the translation, and the three derivative blocks stay
// zero.
void ConvertFrameToMcsJetsPos_CBA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBA, 0>(frame, out);
}
void ConvertFrameToMcsJetsPos_BCA(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCA, 0>(frame, out);
}
void ConvertFrameToMcsJetsPos_CBC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqCBC, 0>(frame, out);
}
void ConvertFrameToMcsJetsPos_BCB(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBCB, 0>(frame, out);
}
// Unlike the functions of the same name below, this one clears and fills a whole stacked block, so
// a caller cannot swap it for one of those without changing its buffer.
void ConvertFramePoseToXyzAngles_BAC(const FrameState& frame, StackedJets6& out) {
    frame_to_jets_detail::FrameToJets<chart_euler::SeqBAC, 0>(frame, out);
}
void ConvertFramePoseToXyzAngles_CBA(const Frame3x4& frame, double* sixValues) {
    frame_to_jets_detail::PoseToSix<chart_euler::SeqCBA>(frame, sixValues);
}
void ConvertFramePoseToXyzAngles_CAB(const Frame3x4& frame, double* sixValues) {
    frame_to_jets_detail::PoseToSix<chart_euler::SeqCAB>(frame, sixValues);
}
void ConvertFramePoseToXyzAngles_ABC(const Frame3x4& frame, double* sixValues) {
    frame_to_jets_detail::PoseToSix<chart_euler::SeqABC>(frame, sixValues);
}
void ConvertFramePoseToXyzAngles_CBC(const Frame3x4& frame, double* sixValues) {
    frame_to_jets_detail::PoseToSix<chart_euler::SeqCBC>(frame, sixValues);
}
