// Jerk-limited stop of a state that moves forward towards a position limit,
// cut at the limit: the caller reads the end record to learn whether the
// state comes to rest before the limit or still moves when it gets there.
#pragma once

#include "profiles/limits.h"
#include "profiles/profile.h"

// Longest stop: ramp to amin, braking, plateau, release.
inline constexpr uint32_t kStopUpToPositionPhases = 4;

// Plans the stop and cuts it at x. Only amin, jmin and jmax of the box are
// read. False when the buffer holds fewer than kStopUpToPositionPhases
// phases or the stop cannot be planned; a false result writes nothing. A
// state at rest gives one record whatever x and the limits are.
bool PlanStopUpToPosition(const PhaseBuffer& buffer, const MotionState1D& state, double x, const LimitBox& limits);
// The stop itself, without the cut. Same conditions and capacity.
bool PlanForwardStop(const PhaseBuffer& buffer, const MotionState1D& state, double x, const LimitBox& limits);
// Braking with a constant-deceleration plateau after record k; false (and
// nothing written) when the acceleration need not reach amin.
bool AppendPlateauStop(const PhaseBuffer& buffer, uint32_t k, double amin, double jmin, double jmax);
