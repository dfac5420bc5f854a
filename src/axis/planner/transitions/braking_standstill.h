// Braking under a braking bound B that may exceed the end acceleration A:
// B is allowed while the velocity is still negative, and the acceleration
// must be back at A by standstill. Stated where the braking acceleration is
// positive and the velocity negative, rising toward 0.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/timeline_limits.h"

// Where a braking trajectory first reaches standstill.
inline constexpr uint32_t kCrossingNone = 0;
inline constexpr uint32_t kCrossingAtKnot = 1;  // at the end of the interval that starts at `index`
inline constexpr uint32_t kCrossingAtTime = 2;  // at `time`, inside an interval

struct StandstillCrossing {
    uint32_t kind = kCrossingNone;
    uint64_t index = 0;
    double time = 0.0;
};

// Appends the braking motion from the last knot up to standstill, ending
// with velocity exactly 0. False, with the trajectory unchanged, when the
// braking is infeasible or does not fit.
bool AppendBrakeToStandstill(const BrakingLimits& limits, const KnotTrajectory& trajectory);
// The first instant at which the velocity reaches 0 with a positive
// acceleration.
StandstillCrossing FindStandstillCrossing(const KnotTrajectory& braking, const BrakingLimits& limits);
// Continues the braking until the trajectory spans T (1e30: until the
// construction ends by itself). False when the state cannot be braked.
bool ContinueBraking(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory);
// The braking from a state on or below the braking limit curve.
bool ContinueBrakingFromState(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory);
