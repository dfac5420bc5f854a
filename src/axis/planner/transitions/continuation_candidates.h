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
// The kind of the peak meeting point.
inline constexpr uint32_t kPeakKind = 2;

// The peak where the ramp from the state meets the ramp-down that ends at
// (target, 0): the candidate that replaces a ramp passing the overshoot.
PhaseCandidate ApproachPeak(const PhasePlanePoint& state, double targetVelocity, double jerk);

// The same inline, for the approach bodies: its one meeting point is of
// the peak kind, which the final approach follows.
inline PhaseCandidate ApproachPeakInline(const PhasePlanePoint& s, double targetVelocity, double jerk) {
    const PhasePlaneState motion{s.value, s.rate, jerk};
    const TargetPointList q = PeakMeetingPoint(motion, targetVelocity, jerk, kPeakKind);
    const TargetPoint& p = q.points[0];
    const double t = RefineTimeToPoint(p, motion, RefineMember::Approach);
    return PhaseCandidate{kApproachNextFinal, t, p.value, p.rate};
}

// Ramp with jerk j to the upper bound, limited against the overshoot; a ramp
// the limit replaces is not timed. `threshold` is the velocity from which
// the final approach from the bound still ends at the target: the form's
// MaxVelocityThreshold of the bound, which equals targetVelocity -
// bound^2 / (2 targetJerk) for a bound > 0 (the division's sign symmetry)
// and is the target otherwise.
inline PhaseCandidate RampToBound(const PhasePlanePoint& s, double bound, double j, double threshold,
                                  double targetVelocity, double targetJerk) {
    const TargetPoint p{s.value + (bound - s.rate) * (bound + s.rate) / (2 * j), bound, kReductionKind};
    if (!(threshold >= p.value)) return ApproachPeakInline(s, targetVelocity, targetJerk);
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

// The braking-bound approach's candidate, corrected and adjusted, inline:
// the braking approach runs as one body with it (the out-of-line entries
// above are these).
namespace braking_candidate_detail {

inline constexpr uint32_t kKindReduction = 1;
inline constexpr uint32_t kKindBrakingBound = 3;
inline constexpr uint32_t kKindEndAcceleration = 5;
inline constexpr uint32_t kKindBrakingPeak = 6;

inline uint64_t RegimeOfKind(uint32_t kind) {
    switch (kind) {
        case kKindReduction: return kBrakingApproachNextReduce;
        case kKindBrakingBound: return kBrakingApproachNextBrakingHold;
        case kKindEndAcceleration: return kBrakingApproachNextNormalHold;
        case kKindBrakingPeak: return kBrakingApproachNextFinal;
        default: RaiseImpossibleAlternative();
    }
}

inline PhaseCandidate Next(const PhasePlanePoint& state, const ApproachLimits& brakingForm) {
    const TargetPointList points = bands_detail::BrakingSwitchCandidates(
        state, BrakingLimits{brakingForm.a1, brakingForm.a2, brakingForm.jerk});
    const PhasePlaneState motion{state.value, state.rate, brakingForm.jerk};
    for (uint32_t i = 0; i < points.count; ++i) {
        const TargetPoint& p = points.points[i];
        const double t = RefineTimeToPoint(p, motion, RefineMember::BrakingBoundApproach);
        // A braking bound already passed from above is no switching point.
        if (t < 0 && p.kind == kKindBrakingBound && brakingForm.a1 > brakingForm.a2 && brakingForm.a2 < state.rate) {
            continue;
        }
        return PhaseCandidate{RegimeOfKind(p.kind), t, p.value, p.rate};
    }
    RaiseFatalError(kFatalNoSwitchCandidate);
}

// A candidate ending beyond the velocity from which the final approach
// still ends at the target is replaced by the peak where the ramp-down
// must begin.
inline PhaseCandidate Limit(const PhaseCandidate& c, const PhasePlanePoint& s, const ApproachLimits& brakingForm) {
    const double target = brakingForm.targetVelocity;
    const double j = brakingForm.jerk;
    const double a = c.endAcceleration;
    const double v = c.endVelocity;
    const double threshold = a > 0 ? target - a * a / (2 * j) : target;
    if (threshold >= v) return PhaseCandidate{c.nextRegime, c.duration, v, a};
    const PhasePlaneState motion{s.value, s.rate, j};
    const TargetPointList q = PeakMeetingPoint(motion, target, j, kKindBrakingPeak);
    if (q.count == 0) RaiseFatalError(kFatalNoSwitchCandidate);
    const TargetPoint& p = q.points[0];
    const double t = RefineTimeToPoint(p, motion, RefineMember::BrakingBoundApproach);
    return PhaseCandidate{RegimeOfKind(p.kind), t, p.value, p.rate};
}

inline void Adjust(const ApproachLimits& brakingForm, PhaseCandidate& candidate) {
    const double A1 = brakingForm.a1;
    // The normal bound still fits between standstill and the target.
    const bool normalBoundFits = A1 * A1 / (2 * -brakingForm.jerk) + brakingForm.targetVelocity >= 0;
    if (A1 < brakingForm.a2 && normalBoundFits) {
        if (candidate.nextRegime == kBrakingApproachNextFinal && candidate.endVelocity <= 0) {
            candidate.nextRegime = kBrakingApproachNextReduce;
        }
    } else if (candidate.nextRegime == kBrakingApproachNextReduce) {
        candidate.nextRegime = kBrakingApproachNextFinal;
    }
}

}  // namespace braking_candidate_detail
