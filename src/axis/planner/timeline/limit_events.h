// The first instant at which a phase of constant jerk from a state {v, a}
// runs into a limit: the velocity reaching the point from which it can only
// just be stopped at its bound, or the acceleration reaching or lying beyond
// its bound. Written for a non-negative jerk; a negative one is the mirror.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/timeline_limits.h"

// Status of a limit event.
inline constexpr uint32_t kEventNone = 0;
inline constexpr uint32_t kEventAt = 1;       // reached after `duration`
inline constexpr uint32_t kEventReached = 2;  // the limit is reached now

// Limit kinds of a LimitBox; the kind is the candidate's next regime.
inline constexpr uint64_t kLimitBelowMinAcceleration = 0;
inline constexpr uint64_t kLimitMaxAcceleration = 1;
inline constexpr uint64_t kLimitMinVelocity = 2;
inline constexpr uint64_t kLimitMaxVelocity = 3;

// Limit kinds of an UpperLimitBox.
inline constexpr uint64_t kUpperBoxBelowMinAcceleration = 0;
inline constexpr uint64_t kUpperBoxMaxAcceleration = 1;
inline constexpr uint64_t kUpperBoxVelocity = 2;

// A phase candidate whose next regime is the limit kind, with a status.
struct LimitEvent {
    PhaseCandidate candidate;
    uint32_t status = kEventNone;
};

LimitEvent FindFirstLimitEvent(const PhasePlanePoint& state, double jerk, const LimitBox& box);
LimitEvent FindFirstUpperBoxEvent(const PhasePlanePoint& state, double jerk, const UpperLimitBox& box);

// Keeps the earlier of two events; an event reached now wins over any
// later one. Callers stop merging once R is reached.
void MergeEarliestEvent(LimitEvent& accumulated, const LimitEvent& candidate);
// Clamps an event found at a time into the box.
LimitEvent FinishLimitEvent(LimitEvent event, const PhasePlanePoint& state, const LimitBox& box);
