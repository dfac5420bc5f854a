/*
 * Appends one constant-jerk phase to a trajectory, ending at a chosen acceleration or at rest, and
 * overrides the end velocity without recomputing the position.
 */
#include "axis/planner/transitions/transition_classes.h"

#include "axis/planner/foundation/planner_fatal.h"



bool AppendJerkRampNonNegative(const KnotTrajectory& trajectory, double jerk, double targetAcceleration,
                               PhaseTag tag) {
    TrajectoryKnot k = transition_detail::RampKnot(trajectory.Last(), jerk, targetAcceleration, tag);
    // Only the velocity is raised; position and time stay those of the unclamped ramp.
    if (k.velocity < 0) k.velocity = 0;
    return trajectory.Push(k);
}

bool AppendRampToRest(double jerk, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& last = trajectory.Last();
    // From acceleration 2 with jerk -4 this gives t = 0.5.
    double t = -last.acceleration / jerk;
    if (!(t > 0)) t = 0;  // a jerk that leads away (or a NaN) takes no time
    TrajectoryKnot k;
    k.position = last.position;
    if (t > 0) k.position.AddDouble(((jerk / 6 * t + last.acceleration / 2) * t + last.velocity) * t);
    // Set, not integrated: any velocity the ramp leaves over is dropped here.
    k.velocity = 0;
    k.acceleration = 0;
    k.time = last.time + t;
    k.jerk = jerk;
    k.tag = PhaseTag::Start;
    return trajectory.Push(k);
}
