// Stops: the last knot of a trajectory carried to rest (velocity 0,
// acceleration 0), jerk-limited. The velocity stop is the transition to 0
// under transition limits; the stops of the limit classes also know the
// command's velocity limit. All of them reuse the velocity transition's
// steps with target 0 and plan a stop that would end moving backwards on the
// mirrored trajectory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/transitions/transition_classes.h"
#include "axis/planner/transitions/velocity_approach.h"

// The stop under {A, D, J} with the higher limits {HD, HJ}. True when it was
// appended (or nothing was needed); false when the trajectory became full,
// its contents then undefined.
bool AppendVelocityStop(const TransitionLimits& limits, const HigherLimits& higher, const KnotTrajectory& trajectory);

// x > 0 and finite, read from the bits: the patterns from the smallest
// positive subnormal to the largest finite double, one comparison and no
// branch, so that several combine with &.
inline bool IsPositiveFinite(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits - 1 < uint64_t{0x7FEFFFFFFFFFFFFF};
}

// The case AppendVelocityTransition takes as the approach alone: a rise
// from rest or from a cruise (acceleration 0, velocity in [0, target]) to a
// positive finite target.
inline bool IsRiseToTarget(const TrajectoryKnot& last, double targetVelocity) {
    return last.acceleration == 0 && last.velocity >= 0 && targetVelocity >= last.velocity &&
           IsPositiveFinite(targetVelocity);
}

// The limits every class's stop checks (class 0 has deceleration =
// acceleration), without a branch each.
inline bool StopLimitsUsable(const LimitRecord& record, const HigherLimits& higher) {
    const bool acceleration = IsPositiveFinite(record.acceleration), deceleration = IsPositiveFinite(record.deceleration),
               jerk = IsPositiveFinite(record.jerk);
    const bool usable = acceleration & deceleration & jerk;
    if (record.jerk >= higher.jerk) return usable;
    const bool velocity = IsPositiveFinite(record.velocity), higherDeceleration = IsPositiveFinite(higher.deceleration),
               higherJerk = IsPositiveFinite(higher.jerk);
    return usable & velocity & higherDeceleration & higherJerk;
}

// The six limits BoundStopReach reads (velocity, acceleration, deceleration,
// jerk, the higher deceleration and jerk) all > 0 and finite, as three
// packed pairs. Where it holds StopLimitsUsable holds too, so an entry asks
// it once for the bound and the stops it builds. NaN fails both comparisons.
inline bool AllLimitsUsable(const LimitRecord& record, const HigherLimits& higher) {
    using Pair = double __attribute__((vector_size(16)));
    const Pair a{record.velocity, record.acceleration};
    const Pair b{record.deceleration, record.jerk};
    const Pair c{higher.deceleration, higher.jerk};
    const Pair zero{0.0, 0.0};
    const Pair most{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    const auto usable = (a > zero) & (a <= most) & (b > zero) & (b <= most) & (c > zero) & (c <= most);
    return (usable[0] & usable[1]) != 0;
}

namespace stops_detail {

// AppendStopForLimits's way through the class's stop, out of line.
bool StopOfClass(const LimitRecord& record, const HigherLimits& higher, const KnotTrajectory& trajectory);

// The deceleration on the mirror by mirroring the trajectory, approaching
// and mirroring it back: where AppendVelocityApproachOnMirror refused (a
// knot that does not mirror back exactly), out of line.
bool DecelerateOnTheMirror(const ApproachLimits& window, const KnotTrajectory& trajectory);

// AppendStopForLimits, inline where a caller builds the stop from a cruise.
// A cruise forwards takes the same road in every class once the class's
// stop accepts its limits (StopLimitsUsable) and the state: the ramp of the
// acceleration 0 ends at the velocity itself, and the stop step's
// acceleration 0 decelerates at once, on the mirror, the window {-0, -A, D,
// J} (D reads A in the symmetric class). A refused approach on the mirror
// appended nothing, so it is not asked twice. Inline where it is called:
// every moving plan stops from its cruise.
// With `usable` true for limits AllLimitsUsable passed, their test is not
// asked again.
[[gnu::always_inline]] inline bool StopForLimits(const LimitRecord& record, const HigherLimits& higher,
                                                 const KnotTrajectory& t, bool usable = false) {
    if (t.Count() != 0) {
        const TrajectoryKnot& L = t.Last();
        if ((L.acceleration == 0) & IsPositiveFinite(L.velocity) && (usable || StopLimitsUsable(record, higher)) &&
            std::isfinite(L.position.ToDouble())) {
            const ApproachLimits window{-0.0, -record.acceleration, record.deceleration, record.jerk};
            if (AppendVelocityApproachOnMirror(window, t)) return true;
            return DecelerateOnTheMirror(window, t);
        }
    }
    return StopOfClass(record, higher, t);
}

}  // namespace stops_detail

// The velocity stop from a state into a fresh trajectory under the limits of
// the first record, with the larger deceleration and jerk of both records as
// the higher limits. Empty when it does not fit.
std::optional<KnotBuffer11> PlanStopFromState(const KnotSample& state, const TransitionLimits& first,
                                              const TransitionLimits& second);

// The stop of a command's record: classified with ClassifyLimits and ended
// by the class's stop.
bool AppendStopForLimits(const LimitRecord& record, const HigherLimits& higher, const KnotTrajectory& trajectory);

// True when the state is at rest and AppendStopForLimits from it would
// succeed: that stop is the state alone, so a caller can take its end
// without it. Inline: every move from rest asks it.
// `usable` as for StopForLimits.
inline bool StopFromRestBuilds(const LimitRecord& record, const HigherLimits& higher, const KnotSample& rest,
                               bool usable = false) {
    // A state at rest has a finite velocity and acceleration.
    return (rest.velocity == 0) & (rest.acceleration == 0) & std::isfinite(rest.position.ToDouble()) &&
           (usable || StopLimitsUsable(record, higher));
}

// The stop from the last knot under the limits of a class: all six values
// for the higher jerk, the others without the velocity limit.
bool AppendClassStop(const SymmetricLimits& limits, const KnotTrajectory& trajectory);
bool AppendClassStop(const LimitsWithHigherDeceleration& limits, const KnotTrajectory& trajectory);
bool AppendClassStop(const AsymmetricLimits& limits, const KnotTrajectory& trajectory);
bool AppendClassStop(const LimitsWithHigherDecelerationAndJerk& limits, const KnotTrajectory& trajectory);
bool AppendStopOfClass(const ClassLimits& limits, const KnotTrajectory& trajectory);
bool AppendStopSymmetric(const SymmetricTransitionLimits& limits, const KnotTrajectory& trajectory);
bool AppendStopWithHigherDeceleration(const TransitionLimitsWithHigherDeceleration& limits,
                                      const KnotTrajectory& trajectory);
bool AppendStop(const TransitionLimits& limits, const KnotTrajectory& trajectory);
// Keeps the velocity under the command's limit with the higher jerk where
// the normal jerk would pass it.
bool AppendStopWithHigherLimits(const LimitsWithHigherDecelerationAndJerk& limits, const KnotTrajectory& trajectory);

// Distances from a stop's start within this of a bound, in units and
// relative to the distance, may hide the rounding of the stop's sums and of
// a residual: a bound decides nothing there.
inline constexpr double kStopBoundMarginUnits = 1e-6;
inline constexpr double kStopBoundMarginRelative = 1e-9;

// Where the stop from a state ends against a point `along` units ahead of
// the state along its velocity, when bounds of its travel tell it without
// building the stop. They hold for a moving state within the command's
// limits (in the symmetric class, whose stop does not read the velocity
// limit, within the acceleration bound only) whose ramp of the acceleration
// to 0 does not turn it back: its stop never turns back either, and it
// travels at most its peak speed times a bound of its duration (the bound
// used is twice that). Unknown elsewhere, near the bounds, and where the
// stop would be refused.
enum class StopReach { Unknown, Passes, StopsShort };
StopReach BoundStopReach(const KnotSample& state, double along, const LimitRecord& record, const HigherLimits& higher);
// The entry's question: BoundStopReach, and for a state whose ramp turns it
// back (braking beyond what the jerk takes away before standstill) also the
// bound of its forward travel: a point beyond it the stop stops short of.
// Such a stop turns back, so it is not one BoundStopReach bounds.
StopReach BoundEntryStopReach(const KnotSample& state, double along, const LimitRecord& record,
                              const HigherLimits& higher);

namespace stops_detail {

// A stop from speed u whose braking b < 0 the ramp with the jerk cannot take
// away before standstill turns back there. No jerk of its phases exceeds
// the larger of the two jerks (a fitted one by 2e-7 at most; 1e-3 is
// spared), so until standstill its speed stays below w = u + b t + Jm t^2 / 2,
// and where w reaches 0 (b^2 >= 2 Jm u) the stop travels forwards at most
// w's integral up to there, which is largest, 2 u^2 / (3 |b|), where w only
// touches 0 (0.7 is used); once turned back it does not come forwards again.
// Points beyond that, by the margin, it stops short of.
inline StopReach TurningStopReach(double u, double b, double along, double jerk, double higherJerk) {
    const double Jm = 1.001 * (jerk > higherJerk ? jerk : higherJerk);
    const double margin = kStopBoundMarginUnits + kStopBoundMarginRelative * std::fabs(along);
    if (b < 0 && b * b >= 2 * Jm * u && (along - margin) * -b > 0.7 * u * u) return StopReach::StopsShort;
    return StopReach::Unknown;
}

// BoundStopReach, and with kTurning where its ramp turns the state back,
// TurningStopReach.
// kUsable: the limits passed AllLimitsUsable, so their tests are left out.
// kToTarget: `along` is a target's difference from the state's position
// (either sign): a position that is not finite makes it a NaN (a remainder
// not finite gives Subtract the no-value marker), and a NaN `along` decides
// nothing below, so the position's own test is left out.
template <bool kTurning, bool kUsable = false, bool kToTarget = false>
[[gnu::always_inline]] inline StopReach BoundReach(const KnotSample& s, double along, const LimitRecord& l,
                                                  const HigherLimits& higher) {
    // Along the velocity: speed u, acceleration b.
    const double u = std::fabs(s.velocity);
    if (!(u > 0)) return StopReach::Unknown;
    const double b = s.velocity > 0 ? s.acceleration : -s.acceleration;
    // what the class stops refuse, and the command's own limits
    const double J = l.jerk;
    if constexpr (!kUsable) {
        if (!AllLimitsUsable(l, higher)) return StopReach::Unknown;
    }
    if constexpr (!kToTarget) {
        if (!std::isfinite(s.position.ToDouble())) return StopReach::Unknown;
    }
    // The ramp of b to 0 with the lowest jerk ends at speed w (here 2 J w,
    // free of a division), the least (b < 0) or the peak (b > 0) speed before
    // the braking. Both limits are numbers: compared, not fmin/fmax.
    const double rampEnd = 2 * J * u + b * std::fabs(b);
    const bool decelerationLower = l.deceleration < l.acceleration;
    const double brakeMin = decelerationLower ? l.deceleration : l.acceleration;
    const double brakeMax = decelerationLower ? l.acceleration : l.deceleration;
    if (!(std::fabs(b) <= brakeMax && rampEnd > 0)) {
        if constexpr (kTurning) return TurningStopReach(u, b, along, J, higher.jerk);
        return StopReach::Unknown;
    }
    // The symmetric class's stop (ClassifyLimits's tests) never reads the
    // velocity limit: its bounds hold beyond it too. The others keep to it.
    const bool symmetricClass =
        J >= higher.jerk && l.deceleration >= higher.deceleration && l.deceleration == l.acceleration;
    if (!symmetricClass && !(u <= l.velocity && rampEnd <= 2 * J * l.velocity)) return StopReach::Unknown;
    const double margin = kStopBoundMarginUnits + kStopBoundMarginRelative * std::fabs(along);
    // Nearest end: the stop never turns back.
    if (along + margin < 0) return StopReach::Passes;
    // Farthest end: the peak speed p times the ramps' duration bound, the
    // ramps of the acceleration to the braking bound and back, plus the
    // holds, which brake at least brakeMin while they take at most the peak
    // speed away and so travel at most p^2 / (2 brakeMin):
    // p (|b| + 2 brakeMax) / J + p^2 / (2 brakeMin), here times 2 J^2 brakeMin
    // with 2 J p for p. The bound is sharp (a stop with steep ramps that
    // holds brakeMin from the peak speed nearly reaches it); the margin
    // covers the rounding of both sides.
    const double peak = rampEnd > 2 * J * u ? rampEnd : 2 * J * u;
    const double far = along - margin;
    if (far * (2 * J * J * brakeMin) > peak * (brakeMin * (std::fabs(b) + 2 * brakeMax) + 0.25 * peak))
        return StopReach::StopsShort;
    // Nearest end, beyond the start's margin: the speed falls at most by the
    // largest braking any class's stop may take, so the stop travels at least
    // u^2 / (2 brakeMost).
    const double brakeMost = brakeMax > higher.deceleration ? brakeMax : higher.deceleration;
    if (along > margin && (along + margin) * (2 * brakeMost) < u * u) return StopReach::Passes;
    return StopReach::Unknown;
}

}  // namespace stops_detail

// BoundEntryStopReach against a target, for limits AllLimitsUsable passed:
// the limits' and the position's tests left out. Inline: every moving entry
// asks it.
[[gnu::always_inline]] inline StopReach BoundEntryStopReachToTarget(const KnotSample& state,
                                                                   const ExtendedPosition& target,
                                                                   const LimitRecord& record,
                                                                   const HigherLimits& higher) {
    const double ahead = ExtendedPosition::Subtract(target, state.position).ToDouble();
    return stops_detail::BoundReach<true, true, true>(state, state.velocity > 0 ? ahead : -ahead, record, higher);
}

// One stop step on a trajectory whose stop ends moving forwards, chosen by
// the sign of the last acceleration.
bool StopStepSymmetric(const SymmetricTransitionLimits& limits, const KnotTrajectory& trajectory);
bool StopStep(const TransitionLimits& limits, const KnotTrajectory& trajectory);
bool StopStepHigherLimits(const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                          const KnotTrajectory& trajectory);
