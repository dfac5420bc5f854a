/*
 * Builds a slide's frame state; dir is not normalised, so its length scales travel and rates.
 */
#include "kinematics/serial12/two_axis_common.h"

void SlideFrameState(const Vec3& dir, const CoordinateJet& q, FrameState& out) {
    IdentityFrameState(out);
    out.pose.t = q.pos * dir;
    out.vel.v = q.vel * dir;
    out.acc.v = q.acc * dir;
    out.jerk.v = q.jerk * dir;
}
