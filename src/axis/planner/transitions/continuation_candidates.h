// The next phase of the approach and braking continuations: how long the
// current jerk phase lasts, where it ends in the (velocity, acceleration)
// plane and which step follows it.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/bands.h"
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

// Approach candidates: ramp the acceleration to its upper bound unless the
// ramp would overshoot the target velocity; then switch at the peak.
PhaseCandidate NextApproachCandidate(const PhasePlanePoint& state, const ApproachLimits& window);
PhaseCandidate NextSymmetricApproachCandidate(const PhasePlanePoint& state, const SymmetricApproachLimits& limits);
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
