// The last step of every move construction: the stop that ends a planned
// move misses the target by a residual (and near the end may carry the axis
// past the target and back). Remove such an overshoot, then make the
// trajectory end exactly at the target by a cruise at the peak velocity or
// by spreading the residual over the knots, and smooth the last interval.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"

// Limit factors by which a state may touch or pass a limit in these tests.
inline constexpr double kFinishLimitAbove = 1.0000001;
inline constexpr double kFinishLimitBelow = 0.9999999;

// Knots up to `keep` stay; later knots may be replaced. Class 3 limits skip
// the overshoot tests. `reference` is what the overshoot tests look at: the
// trajectory before its last cut, or the trajectory itself.
void FinishAtTarget(const ClassLimits& limits, const StopSlot& stop, const KnotTrajectory& reference,
                    const KnotTrajectory& trajectory, const ExtendedPosition& target, uint32_t keep);

// False only when the trajectory was full for a needed knot or stop. The
// stop must be engaged where it is read (fatal otherwise).
bool ResolveOvershoot(const StopSlot& stop, const KnotTrajectory& reference, const KnotTrajectory& trajectory,
                      const LimitRecord& limits, const ExtendedPosition& target, uint32_t keep);

// Replaces everything after knot `keep` by one ramp of the acceleration to 0
// ending at rest on the target, when that ramp (jerk within the tolerance
// factors) would not stop short of the target or turn backwards.
bool SnapFinalRampWithinTolerance(const KnotTrajectory& trajectory, const LimitRecord& limits,
                                  const ExtendedPosition& target, uint32_t keep);
// The same with the single jerk 1.0000001 J.
bool SnapFinalRamp(const KnotTrajectory& trajectory, const LimitRecord& limits, const ExtendedPosition& target,
                   uint32_t keep);

// Whether braking from the state, with the limits widened by the tolerance
// factor, comes to rest at or beyond the target.
bool BrakingReachesTarget(const KnotSample& state, const LimitRecord& limits, const ExtendedPosition& target);

// Brakes a backward motion (v < 0) whose acceleration (> 0) exceeds the
// deceleration limit: the trajectory holds the state as its only knot.
void AppendBrakeFromExcessAcceleration(const LimitRecord& limits, const KnotSample& state,
                                       const KnotTrajectory& trajectory);

// Puts a cruise at the peak velocity of the first phase after `keep` that
// turns the acceleration against the residual; false when none qualifies.
bool InsertCruiseToTarget(const KnotTrajectory& trajectory, const ExtendedPosition& target, uint32_t keep);

// Spreads the residual over the knots in proportion to their time and puts
// the last knot on the target; a trajectory of zero duration is unchanged.
void SpreadEndError(const KnotTrajectory& trajectory, const ExtendedPosition& target);

// Where rest at the target lies d seconds earlier under the jerk: the
// position of JerkState{0, 0, target}.Advance(-d, jerk), its own sums,
// without the velocity and acceleration it would make (the compiler keeps
// floating-point work that may trap even where nothing reads it).
inline ExtendedPosition RestPointBefore(const ExtendedPosition& target, double d, double jerk) {
    ExtendedPosition rest = target;
    const double t = -d;
    const double sixth = jerk / 6;
    rest.AddDouble(((sixth * t + 0.0 / 2) * t + 0.0) * t);
    return rest;
}

// Moves the knot before the last towards the position consistent with
// arriving at rest at the target; fewer than three knots stay unchanged.
// Inline: every plan that ends with the cruise's stop takes it.
[[gnu::always_inline]] inline void SmoothFinalInterval(const KnotTrajectory& trajectory,
                                                   const ExtendedPosition& target) {
    const uint64_t n = trajectory.Count();
    if (n < 3) return;
    TrajectoryKnot& Q = trajectory.knots[n - 3];
    TrajectoryKnot& P = trajectory.knots[n - 2];
    const TrajectoryKnot& L = trajectory.knots[n - 1];
    const double d = L.time - P.time;
    ExtendedPosition c = ExtendedPosition::Subtract(RestPointBefore(target, d, L.jerk), P.position);
    const double e = P.time - Q.time;
    if (d + e == 0) return;
    c.Scale(e / (d + e));
    P.position.Add(c);
    const double delta = ExtendedPosition::Subtract(P.position, Q.position).ToDouble();
    if (Q.velocity > 0 && P.velocity > 0 && P.jerk <= 0 && delta < 0) P.position = Q.position;
    if (Q.velocity < 0 && P.velocity > 0 && P.jerk >= 0 && delta > 0) Q.position = P.position;
}
