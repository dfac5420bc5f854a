/*
 * Runs the profiles' planner on one velocity change to zero end acceleration, giving duration and
 * phase count to compare against.
 */
#include "axis/axis_velocity_transition_reference.h"

#include "profiles/profile.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace transition_reference {

ReferencePlan PlanReferenceTransition(double v0, double a0, double v1, double amin, double amax, double jerk) {
    ThreePhaseProfile q;
    // Velocity bounds this wide leave only acceleration and jerk limiting.
    const LimitBox box{-1e12, 1e12, amin, amax, -jerk, jerk};
    ReferencePlan r;
    if (!PlanVelocityTransition(q.Buffer(), {v0, a0, 0.0}, {v1, 0.0, 0.0}, box, false)) return r;
    r.planned = true;
    r.duration = q.GetEndTime();
    for (uint32_t i = 0; i < q.Count(); ++i) {
        // Phases of zero length are not counted.
        if (q.records[i + 1].time > q.records[i].time) ++r.phases;
    }
    return r;
}

}  // namespace transition_reference
