/*
 * Runs a motion backward by mirroring time: the velocity and box are reversed, the state is
 * advanced by `span`, and the velocity is turned back. Handing over at velocity 2 and acceleration
 * 1, one second earlier gives -2 + 1 = -1, returned as 1.
 */
#include "planar/motion/track/trajectory_backward.h"

#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"

BackwardState EvaluateTrajectoryBackward(const KnotSample& handover, double span, const LimitBox& box) {
    if (!std::isfinite(span) || span < 0.0) return {};
    KnotSample reversed = handover;
    reversed.velocity = -handover.velocity;
    const KnotAdvanceResult r = AdvanceKnotStateWithJerk(reversed, span, 0.0, TimeReversedBox(box));
    if (!r.ok) return {};
    return {true, r.state.position.ToDouble(), -r.state.velocity, r.state.acceleration};
}
