// The last step of every move construction: the stop that ends a planned
// move misses the target by a residual (and near the end may carry the axis
// past the target and back). Remove such an overshoot, then make the
// trajectory end exactly at the target by a cruise at the peak velocity or
// by spreading the residual over the knots, and smooth the last interval.
#pragma once

#include <cmath>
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

// SmoothFinalInterval where the target and the two knots before the last
// share one count of millions and every step of its general way (the rest
// point's AddDouble, the Subtract, Scale and Add, the Subtract of the check)
// takes its inline way, each value strictly inside the half range: there
// they are sums of the remainders alone, in the same order, the same bits.
// A NaN anywhere reaches the last difference, the second operand of every
// larger-of below, and fails the test. False, with nothing changed, where
// it does not apply (d + e == 0 included).
[[gnu::always_inline]] inline bool SmoothFinalIntervalOnRemainders(TrajectoryKnot& Q, TrajectoryKnot& P,
                                                                   const TrajectoryKnot& L,
                                                                   const ExtendedPosition& target, double d, double e) {
    const int64_t m = target.millions;
    if (P.position.millions != m || Q.position.millions != m || m == INT64_MIN || d + e == 0) return false;
    const auto larger = [](double a, double b) { return a > b ? a : b; };
    const double t = -d;
    const double sixth = L.jerk / 6;
    const double step = ((sixth * t + 0.0 / 2) * t + 0.0) * t;
    const double rest = target.remainder + step;
    const double c = rest - P.position.remainder;
    const double scaled = (e / (d + e)) * c;
    const double moved = P.position.remainder + scaled;
    const double delta = moved - Q.position.remainder;
    const double first =
        larger(larger(std::fabs(step), std::fabs(rest)), larger(std::fabs(P.position.remainder), std::fabs(c)));
    const double last = larger(std::fabs(Q.position.remainder), std::fabs(delta));
    if (!(larger(first, larger(larger(std::fabs(scaled), std::fabs(moved)), last)) < kRemainderHalfRange))
        return false;
    P.position.remainder = moved;
    if (Q.velocity > 0 && P.velocity > 0 && P.jerk <= 0 && delta < 0) P.position.remainder = Q.position.remainder;
    if (Q.velocity < 0 && P.velocity > 0 && P.jerk >= 0 && delta > 0) Q.position.remainder = P.position.remainder;
    return true;
}

// SmoothFinalInterval's general way, on the positions.
inline void SmoothFinalIntervalOnPositions(TrajectoryKnot& Q, TrajectoryKnot& P, const TrajectoryKnot& L,
                                           const ExtendedPosition& target, double d, double e) {
    ExtendedPosition c = ExtendedPosition::Subtract(RestPointBefore(target, d, L.jerk), P.position);
    if (d + e == 0) return;
    c.Scale(e / (d + e));
    P.position.Add(c);
    const double delta = ExtendedPosition::Subtract(P.position, Q.position).ToDouble();
    if (Q.velocity > 0 && P.velocity > 0 && P.jerk <= 0 && delta < 0) P.position = Q.position;
    if (Q.velocity < 0 && P.velocity > 0 && P.jerk >= 0 && delta > 0) Q.position = P.position;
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
    const double e = P.time - Q.time;
    if (!SmoothFinalIntervalOnRemainders(Q, P, L, target, d, e)) SmoothFinalIntervalOnPositions(Q, P, L, target, d, e);
}
