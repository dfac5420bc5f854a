/*
 * Turns the track coordinate into the mover's planar pose and twists by cutting the lap into four
 * sections, two straights and two half circles, each with a closed form. EvaluateTrackFrameState
 * does this work; the forward step and the link functions call it and differ in the fixed frames
 * they put around it. The inverse only checks its input and reports that it has no solution.
 */
#include "kinematics/frames/ruk_circular.h"

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace ruk_circular_detail {

constexpr double kPi = 3.14159265358979323846;

bool AnyOrder(const uint8_t* flags) { return flags[0] != 0 || flags[1] != 0 || flags[2] != 0 || flags[3] != 0; }

// Heading theta - pi/2 from sin and cos of theta, so the arc costs one pair.
void HeadingFromTheta(double sinTheta, double cosTheta, RotationMatrix& r) {
    r = kIdentityFrame.R;
    r.m[0] = sinTheta;
    r.m[1] = -cosTheta;
    r.m[3] = cosTheta;
    r.m[4] = sinTheta;
}

// A turn at -rate / R about the vertical through (cx, 0, 0).
Twist ArcTwist(double rate, double radius, double cx) {
    // The turning axis stands still in the base, so the spatial twist is linear in the rate and
    // the same formula serves acceleration and jerk without a centripetal term. With R = 1, cx = 2
    // and rate 3, wz = -3 and v.y = 6; the point (3, 0) then moves at 6 - 9 = -3 along y.
    const double wz = -rate / radius;
    return {{0.0, -cx * wz, 0.0}, {0.0, 0.0, wz}};
}

}  // namespace ruk_circular_detail
}  // namespace

void EvaluateTrackFrameState(const CRukCircularModel& m, const CoordinateJet& q, FrameState& out) {
    namespace d = ruk_circular_detail;
    IdentityFrameState(out);
    const double h = m.LapPosition(q.pos);
    const double l = m.straightLength, r = m.arcRadius;
    const double halfLap = l + d::kPi * r;
    if (h <= l) {
        out.pose.t = {h, r, 0.0};
        out.vel.v.x = q.vel, out.acc.v.x = q.acc, out.jerk.v.x = q.jerk;
        return;
    }
    if (h <= halfLap || h > halfLap + l) {
        // The boundary belongs to the earlier section: h = L + pi R ends the first arc.
        const bool first = h <= halfLap;
        const double cx = first ? l : 0.0;
        // theta falls from pi/2 to -pi/2 on the first arc and on to -3 pi/2 on the second. With L
        // = 2, R = 1 and h = 2 + pi/2, theta is 0, the position (3, 0) and the heading straight
        // down.
        const double theta = d::kPi / 2 - (h - (first ? l : 2.0 * l)) / r;
        const double st = std::sin(theta), ct = std::cos(theta);
        out.pose.t = {cx + r * ct, r * st, 0.0};
        d::HeadingFromTheta(st, ct, out.pose.R);
        out.vel = d::ArcTwist(q.vel, r, cx);
        out.acc = d::ArcTwist(q.acc, r, cx);
        out.jerk = d::ArcTwist(q.jerk, r, cx);
        return;
    }
    out.pose.t = {halfLap + l - h, -r, 0.0};
    out.pose.R.m[0] = -1.0;
    out.pose.R.m[4] = -1.0;
    out.vel.v.x = -q.vel, out.acc.v.x = -q.acc, out.jerk.v.x = -q.jerk;
}

int32_t RukCircularForward(const CRukCircularModel& m, CalcContext& context) {
    if (context.dofJets == nullptr) return kRukCircularMissingInput;
    // With no order requested the mechanism frame keeps its old content and the call still
    // succeeds.
    if (ruk_circular_detail::AnyOrder(context.orderFlags))
        EvaluateTrackFrameState(m, context.dofJets[0], context.mechanismFrameState);
    return 0;
}

// Nothing solves the track coordinate from a frame: the chain solves the
// node numerically.
int32_t RukCircularInverse(const CRukCircularModel&, CalcContext& context) {
    if (context.dofJets == nullptr) return kRukCircularMissingInput;
    return ruk_circular_detail::AnyOrder(context.orderFlags) ? kRukCircularNoInverse : 0;
}

void RukCircularLinkFrames(const CRukCircularModel& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    FrameState mover;
    const CoordinateJet q = context.dofJets != nullptr ? context.dofJets[0] : CoordinateJet{0.0, 0.0, 0.0, 0.0};
    EvaluateTrackFrameState(m, q, mover);
    links[1] = mover.pose;
    links[2] = kIdentityFrame;
}

void RukCircularLinkStates(const CRukCircularModel& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr) return;
    FrameState mover;
    const CoordinateJet q = context.dofJets != nullptr ? context.dofJets[0] : CoordinateJet{0.0, 0.0, 0.0, 0.0};
    EvaluateTrackFrameState(m, q, mover);
    // Unlike the link frames, the link states include the track's base frame; neither applies the
    // tool frame.
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], mover);
    links[2] = links[1];
}

int32_t RukCircularEvaluateLinkFrames(const CRukCircularModel& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return kRukCircularMissingInput;
    // Three factors of the chain in order; only the middle one moves.
    FrameStateFromPose(m.baseFrame, local[0]);
    EvaluateTrackFrameState(m, jets[0], local[1]);
    FrameStateFromPose(m.toolFrame, local[2]);
    return 0;
}
