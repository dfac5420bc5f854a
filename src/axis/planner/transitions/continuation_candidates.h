// The next phase of the approach and braking continuations: how long the
// current jerk phase lasts, where it ends in the (velocity, acceleration)
// plane and which step follows it.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/timeline/region_entry.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/timeline_limits.h"

// RaiseFatalError number of a candidate search that ran out of candidates.
inline constexpr uint32_t kFatalNoSwitchCandidate = 20;

// Next steps of the window and symmetric approach candidates.
inline constexpr uint64_t kApproachNextHold = 0;   // hold the bound, then the final approach
inline constexpr uint64_t kApproachNextFinal = 1;  // the final approach

// Next steps of the braking-bound approach candidate.
inline constexpr uint64_t kBrakingApproachNextReduce = 0;      // reduce to the normal bound at standstill
inline constexpr uint64_t kBrakingApproachNextBrakingHold = 1;  // hold the braking bound
inline constexpr uint64_t kBrakingApproachNextNormalHold = 2;   // hold the normal bound, then approach
inline constexpr uint64_t kBrakingApproachNextFinal = 3;        // the final approach

// Next steps of the braking candidate.
inline constexpr uint64_t kBrakingNextReduce = 0;        // reduce to A at standstill, then hold A
inline constexpr uint64_t kBrakingNextHoldBound = 1;     // hold B
inline constexpr uint64_t kBrakingNextHoldEnd = 2;       // hold A

namespace approach_candidate_detail {

// The switching kind of a ramp to the bound.
inline constexpr uint32_t kReductionKind = 1;

// The peak where the ramp from the state meets the ramp-down that ends at
// (target, 0): the candidate that replaces a ramp passing the overshoot.
PhaseCandidate ApproachPeak(const PhasePlanePoint& state, double targetVelocity, double jerk);

// Ramp with jerk j to the upper bound, limited against the overshoot; a ramp
// the limit replaces is not timed. `threshold` is the velocity from which
// the final approach from the bound still ends at the target: the form's
// MaxVelocityThreshold of the bound, which equals targetVelocity -
// bound^2 / (2 targetJerk) for a bound > 0 (the division's sign symmetry)
// and is the target otherwise.
inline PhaseCandidate RampToBound(const PhasePlanePoint& s, double bound, double j, double threshold,
                                  double targetVelocity, double targetJerk) {
    const TargetPoint p{s.value + (bound - s.rate) * (bound + s.rate) / (2 * j), bound, kReductionKind};
    if (!(threshold >= p.value)) return ApproachPeak(s, targetVelocity, targetJerk);
    const double t = RefineTimeToPoint(p, PhasePlaneState{s.value, s.rate, j}, RefineMember::Approach);
    return PhaseCandidate{kApproachNextHold, t, p.value, bound};
}

}  // namespace approach_candidate_detail

// Approach candidates: ramp the acceleration to its upper bound unless the
// ramp would overshoot the target velocity; then switch at the peak. Inline:
// every approach asks one first. A candidate that holds the bound next
// ends at the velocity `threshold`, MaxVelocityThreshold of the bound, where
// the hold ends: the approaches pass it in.
inline PhaseCandidate NextApproachCandidate(const PhasePlanePoint& state, const ApproachLimits& window,
                                            double threshold) {
    return approach_candidate_detail::RampToBound(state, window.a2, window.jerk, threshold, window.targetVelocity,
                                                  window.jerk);
}
inline PhaseCandidate NextApproachCandidate(const PhasePlanePoint& state, const ApproachLimits& window) {
    return NextApproachCandidate(state, window, MaxVelocityThreshold(window.a2, window));
}
inline PhaseCandidate NextSymmetricApproachCandidate(const PhasePlanePoint& state,
                                                     const SymmetricApproachLimits& limits, double threshold) {
    return approach_candidate_detail::RampToBound(state, limits.acceleration, limits.jerk, threshold,
                                                  limits.targetVelocity, limits.jerk);
}
inline PhaseCandidate NextSymmetricApproachCandidate(const PhasePlanePoint& state,
                                                     const SymmetricApproachLimits& limits) {
    return NextSymmetricApproachCandidate(state, limits, MaxVelocityThreshold(limits.acceleration, limits));
}
// The switching point of the braking-bound form, before the overshoot
// correction and the regime adjustment.
PhaseCandidate NextBrakingBoundApproachCandidate(const PhasePlanePoint& state, const ApproachLimits& brakingForm);

// The overshoot correction: a candidate whose end lies beyond the velocity
// from which the final approach still ends at the target is replaced by the
// peak where the ramp-down must begin.
PhaseCandidate LimitApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                      const ApproachLimits& window);
PhaseCandidate LimitApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                      const SymmetricApproachLimits& limits);
PhaseCandidate LimitBrakingBoundApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                                  const ApproachLimits& brakingForm);
// Chooses between the reduction and the final approach by whether the
// normal bound still fits before the target velocity.
void AdjustBrakingBoundRegime(const ApproachLimits& brakingForm, PhaseCandidate& candidate);

// The next braking phase under {A, B, J}.
PhaseCandidate NextBrakingCandidate(const PhasePlanePoint& state, const BrakingLimits& limits);
