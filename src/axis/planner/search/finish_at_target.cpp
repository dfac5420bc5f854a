/*
 * Brings the end of a constructed move exactly onto its target. FinishAtTarget first lets
 * ResolveOvershoot replace an end that would run past the target and come back, either by one ramp
 * to rest or by a fresh stop. It then removes the remaining residual by lengthening the phase at
 * peak velocity or, where that does not fit, by spreading it over the knots, and smooths the last
 * interval. The steps edit the caller's knot storage in place, and a knot carries the jerk of the
 * interval that ends at it, not of the one that starts there.
 */
#include "axis/planner/search/finish_at_target.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/transitions/stops.h"

namespace {

// Stands in for a jerk that is not below zero, so that a zero change of acceleration divided by it
// gives zero and not NaN.
constexpr double kTinyNegative = -std::numeric_limits<double>::denorm_min();

// The difference of two positions as a double; inline, also in the
// smoothing every cruise and stop ends with.
[[gnu::always_inline]] inline double Difference(const ExtendedPosition& p, const ExtendedPosition& q) {
    return ExtendedPosition::Subtract(p, q).ToDouble();
}

const TrajectoryKnot& KnotAt(const KnotTrajectory& t, uint64_t i) {
    if (i >= t.Count()) RaiseAbsentValue();
    return t.knots[i];
}

// Keeps knots 0..keep, drops the rest.
void CutAfter(const KnotTrajectory& t, uint64_t keep) {
    // Only the count shrinks, so a reference to a kept knot stays valid across the cut. With 5
    // knots and keep 2, 3 remain; a keep past the end drops nothing.
    const uint64_t n = t.Count();
    if (n == 0) return;
    const uint64_t kept = std::min(n - 1, keep) + 1;
    if (kept < n) *t.count = kept;
}

// The state brought to acceleration 0 with jerk magnitude g, the jerk's sign
// against the acceleration.
KnotSample RampToZeroAcceleration(const KnotSample& s, double g) {
    if (s.acceleration == 0) return s;
    return AdvanceWithJerkToAcceleration(s, 0.0, s.acceleration < 0 ? g : -g);
}

// Replaces everything after knot `keep` by one knot at rest on the target.
bool SnapAtRest(const KnotTrajectory& trajectory, const ExtendedPosition& target, uint32_t keep, double jerk,
                double duration) {
    CutAfter(trajectory, keep);
    TrajectoryKnot k;
    k.position = target;
    k.velocity = 0.0;
    k.acceleration = 0.0;
    // The time is relative to the kept knot, so that knot must exist; the new one carries the jerk
    // of the ramp leading to it.
    k.time = KnotAt(trajectory, keep).time + duration;
    k.jerk = jerk;
    k.tag = PhaseTag::Start;
    return trajectory.Push(k);
}

// The limit record of the overshoot tests; class 3 never gets here.
LimitRecord OvershootLimits(const ClassLimits& limits) {
    switch (limits.index()) {
        case 0: {
            const auto& c = std::get<SymmetricLimits>(limits);
            return {c.velocity, c.acceleration, c.acceleration, c.jerk};
        }
        case 1: {
            const auto& c = std::get<LimitsWithHigherDeceleration>(limits);
            return {c.velocity, c.acceleration, c.deceleration, c.jerk};
        }
        case 2: {
            const auto& c = std::get<AsymmetricLimits>(limits);
            return {c.velocity, c.acceleration, c.deceleration, c.jerk};
        }
        default:
            TrapUnreachable();
    }
}

// The next knot after `from` over `duration` with jerk j: its position
// integrated from `from`, its velocity and acceleration as given.
TrajectoryKnot NextKnot(const TrajectoryKnot& from, double duration, double j, double velocity,
                        double acceleration, PhaseTag tag) {
    TrajectoryKnot k;
    k.position = from.position;
    // This is v*t + a*t^2/2 + j*t^3/6 in nested form: v = 1, a = 2, j = 3 over 2 gives ((1 + 1) *
    // 2 + 1) * 2 = 10. Velocity and acceleration are passed in so that a planned end value such as
    // 0 is stored without rounding.
    k.position.AddDouble(((j / 6 * duration + from.acceleration / 2) * duration + from.velocity) * duration);
    k.velocity = velocity;
    k.acceleration = acceleration;
    k.time = from.time + duration;
    k.jerk = j;
    k.tag = tag;
    return k;
}

void PushOrRaise(const KnotTrajectory& t, const TrajectoryKnot& k) {
    if (!t.Push(k)) RaiseKnotStorageFull();
}

}  // namespace

// Ramping the acceleration a to 0 with jerk g changes the velocity by a*|a|/(2g). The weaker jerk
// must end at or below zero velocity and the stronger at or above it, so that a jerk between them
// ends at rest. With v = 2, a = -2 and J = 1 the loss is 2 and the test passes; the ramp then
// lasts 2. True is also the answer when nothing was replaced.
bool SnapFinalRampWithinTolerance(const KnotTrajectory& trajectory, const LimitRecord& limits,
                                  const ExtendedPosition& target, uint32_t keep) {
    const TrajectoryKnot& K = KnotAt(trajectory, keep);
    const KnotSample S1 = RampToZeroAcceleration(K, kFinishLimitBelow * limits.jerk);
    const KnotSample S2 = RampToZeroAcceleration(K, kFinishLimitAbove * limits.jerk);
    if (S1.velocity > 0 || S2.velocity < 0 || Difference(target, S2.position) > 0) return true;
    const double J = limits.jerk;
    return SnapAtRest(trajectory, target, keep, J, std::max(0.0, -K.acceleration / J));
}

// With only one jerk tried, a ramp qualifies when it ends with a velocity of zero or more and at
// or beyond the target. As above, true does not tell whether the knots were replaced.
bool SnapFinalRamp(const KnotTrajectory& trajectory, const LimitRecord& limits, const ExtendedPosition& target,
                   uint32_t keep) {
    const TrajectoryKnot& K = KnotAt(trajectory, keep);
    const double g = kFinishLimitAbove * limits.jerk;
    const KnotSample S = RampToZeroAcceleration(K, g);
    if (S.velocity < 0 || Difference(target, S.position) > 0) return true;
    return SnapAtRest(trajectory, target, keep, g, std::max(0.0, -K.acceleration / g));
}

// Three phases: lower the acceleration to E, hold E, ramp it to 0. Leaving the tolerance factors
// aside, v = -10, a = 3, deceleration 2 and jerk 1 give E = 2, t1 = 1, v1 = -7.5 and v2 = -2, so
// the hold lasts 5.5 / 2 = 2.75 and the last ramp 2. Position and time come from the trajectory's
// last knot, which must therefore describe the same state as the argument.
void AppendBrakeFromExcessAcceleration(const LimitRecord& limits, const KnotSample& state,
                                       const KnotTrajectory& trajectory) {
    double C = -kFinishLimitBelow * limits.jerk;
    double Cf = -kFinishLimitAbove * limits.jerk;
    if (!(C < 0)) C = kTinyNegative;
    if (!(Cf < 0)) Cf = kTinyNegative;
    const double v = state.velocity;
    const double a = state.acceleration;
    const double E = std::min(a, kFinishLimitAbove * limits.deceleration);
    const double t1 = (E - a) / C;
    const double v1 = v + (E * E - a * a) / (2 * C);  // when the acceleration has come down to E
    const double v2 = E * E / (2 * Cf);                // from here a ramp from E to 0 ends at rest
    const double t3 = -E / Cf;
    if (t1 < 0 || t3 < 0) RaiseEmptyValue();
    const TrajectoryKnot& start = trajectory.Last();
    // No velocity is left for a hold, so the two ramps meet directly, at the mean of the
    // velocities each asks for.
    if (v1 >= v2) {
        const TrajectoryKnot k1 = NextKnot(start, t1, C, (v1 + v2) / 2, E, PhaseTag::Start);
        PushOrRaise(trajectory, k1);
        PushOrRaise(trajectory, NextKnot(k1, t3, Cf, 0.0, 0.0, PhaseTag::Start));
        return;
    }
    const double t2 = (v2 - v1) / E;
    if (t2 < 0) RaiseEmptyValue();
    const TrajectoryKnot k1 = NextKnot(start, t1, C, v1, E, PhaseTag::Start);
    PushOrRaise(trajectory, k1);
    const TrajectoryKnot k2 = NextKnot(k1, t2, 0.0, v2, E, PhaseTag::HoldBrakingPositive);
    PushOrRaise(trajectory, k2);
    PushOrRaise(trajectory, NextKnot(k2, t3, Cf, 0.0, 0.0, PhaseTag::Start));
}

// A state moving backward, or one with negative acceleration, is tried with an ordinary stop
// first. If that cannot be planned, the answer is false, because the second way takes only a
// backward motion above the widened deceleration. A state with neither sign negative is false at
// once.
bool BrakingReachesTarget(const KnotSample& state, const LimitRecord& limits, const ExtendedPosition& target) {
    const double v = state.velocity;
    const double a = state.acceleration;
    const double Dw = kFinishLimitAbove * limits.deceleration;
    if (!(a >= Dw) && (v < 0 || a < 0)) {
        const double Jw = kFinishLimitAbove * limits.jerk;
        if (!(Dw > 0) || !(Jw > 0)) RaiseEmptyValue();
        const TransitionLimits widened{limits.acceleration, Dw, Jw};
        const std::optional<KnotBuffer11> stop = PlanStopFromState(state, widened, widened);
        if (stop && Difference(target, stop->knots[stop->count - 1].position) <= 0) return true;
    }
    if (v >= 0 || a <= Dw) return false;
    // The brake is built in a buffer of its own, so the question leaves the caller's trajectory
    // unchanged.
    KnotBuffer11 brake;
    brake.Reset(state);
    AppendBrakeFromExcessAcceleration(limits, state, brake.View());
    return Difference(target, brake.knots[brake.count - 1].position) <= 0;
}

// The cases are tried in order and the first that matches decides. True means that the finish may
// go on, whether or not anything was replaced.
bool ResolveOvershoot(const StopSlot& stop, const KnotTrajectory& reference, const KnotTrajectory& trajectory,
                      const LimitRecord& limits, const ExtendedPosition& target, uint32_t keep) {
    const TrajectoryKnot& K = KnotAt(trajectory, keep);
    if (K.velocity > 0 && K.acceleration < 0 && EngagedStop(stop).knots[0].acceleration > 0) {
        return SnapFinalRampWithinTolerance(trajectory, limits, target, keep);
    }
    const TrajectoryKnot& R = KnotAt(reference, 0);
    if (R.velocity > 0 && R.acceleration < 0 && reference.GetVelocityRange().minimum < 0) {
        return SnapFinalRamp(trajectory, limits, target, keep);
    }
    const KnotBuffer11& S = EngagedStop(stop);
    if (S.count < 2) return true;
    const double j = S.knots[S.count - 1].jerk;
    // A forward stop normally ends with positive jerk, bringing a negative acceleration back to 0.
    // A last jerk of the other sign means the stop ends by braking a motion in the opposite
    // direction, so it has turned round.
    const bool reverses = std::signbit(j) != std::signbit(S.knots[0].velocity) ||
                          (j > 0 && reference.GetVelocityRange().minimum < 0);
    if (!reverses) return true;
    // The end is replaced only if braking from the very first knot would already reach the target.
    // The new stop need not end on it: the later steps of FinishAtTarget remove what is left.
    if (!BrakingReachesTarget(trajectory.First(), limits, target)) return true;
    CutAfter(trajectory, keep);
    return AppendVelocityStop(TransitionLimits{limits.acceleration, limits.deceleration, limits.jerk},
                              HigherLimits{limits.deceleration, limits.jerk}, trajectory);
}

bool InsertCruiseToTarget(const KnotTrajectory& trajectory, const ExtendedPosition& target, uint32_t keep) {
    const uint64_t n = trajectory.Count();
    if (n == 0) return false;
    const TrajectoryKnot& last = trajectory.knots[n - 1];
    const ExtendedPosition dp = ExtendedPosition::Subtract(target, last.position);
    const double d = dp.ToDouble();
    uint64_t i = keep;
    // Looks for the interval in which the acceleration turns against the residual; that is where
    // the velocity peaks. Knot i + 1 may not be the last knot.
    for (; i + 1 < n - 1; ++i) {
        const double ai = trajectory.knots[i].acceleration;
        const double an = trajectory.knots[i + 1].acceleration;
        if (std::signbit(an) != std::signbit(d) && (ai == 0 || std::signbit(ai) != std::signbit(an))) break;
    }
    if (!(i + 1 < n - 1)) return false;
    const TrajectoryKnot& Ki = trajectory.knots[i];
    const double j = std::fabs(trajectory.knots[i + 1].jerk);
    if (!(j > 0)) RaiseEmptyValue();
    // The peak lies where the acceleration has fallen to 0: v = 3, a = 2, j = 4 give 3 + 4 / 8 =
    // 3.5, and a residual of 7 then needs m = 2.
    const double vp = Ki.acceleration == 0 ? Ki.velocity : Ki.velocity + Ki.acceleration * std::fabs(Ki.acceleration) / (2 * j);
    const double m = d / vp;
    // Refuses a peak velocity pointing away from the target, and NaN from 0 / 0. A zero peak with
    // a residual gives infinity, which the next test refuses as longer than the move itself.
    if (!(m >= 0)) return false;
    if (m > last.time - KnotAt(trajectory, keep).time) return false;
    // No knot is added: the interval before knot i + 1 grows by m, and everything from there on
    // moves by the same time and distance.
    for (uint64_t k = i + 1; k < n; ++k) {
        trajectory.knots[k].time += m;
        trajectory.knots[k].position.Add(dp);
    }
    return true;
}

void SpreadEndError(const KnotTrajectory& trajectory, const ExtendedPosition& target) {
    const uint64_t n = trajectory.Count();
    if (n == 0) return;
    TrajectoryKnot* k = trajectory.knots;
    const ExtendedPosition d = ExtendedPosition::Subtract(target, k[n - 1].position);
    double T = k[n - 1].time - k[0].time;
    // Also covers a single knot, and keeps the division by T defined.
    if (!(T > 0)) return;
    // Knot i moves by the sum of the shares of the intervals before it.
    ExtendedPosition shift;
    // With a residual of 4 and knot times 0, 1, 3, 4 the inner knots move by 1 and 3. The first
    // knot stays, and velocities and accelerations are not adjusted.
    for (uint64_t i = 1; i + 1 < n; ++i) {
        ExtendedPosition share = d;
        share.Scale((k[i].time - k[i - 1].time) / T);
        shift.Add(share);
        k[i].position.Add(shift);
    }
    k[n - 1].position = target;
}


void FinishAtTarget(const ClassLimits& limits, const StopSlot& stop, const KnotTrajectory& reference,
                    const KnotTrajectory& trajectory, const ExtendedPosition& target, uint32_t keep) {
    if (LimitClassOf(limits) != LimitClass::LimitsWithHigherDecelerationAndJerk) {
        if (!ResolveOvershoot(stop, reference, trajectory, OvershootLimits(limits), target, keep)) return;
    }
    // After a snap to rest no interval qualifies for a cruise and the residual is zero, so this
    // changes nothing. Smoothing has to come last, as it reads the final times and positions of
    // the last three knots.
    if (!InsertCruiseToTarget(trajectory, target, keep)) SpreadEndError(trajectory, target);
    SmoothFinalInterval(trajectory, target);
}
