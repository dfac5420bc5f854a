// The per-cycle filter of an axis member beside the guard: the standstill
// correction the domain computed for it, and the hold at its free limits
// when it would move past them. Works on the status record the member's
// domain entry shares with the axis; nothing here allocates.
#pragma once

#include <cstdint>

#include "collision/domains/entry_status.h"

// Direction codes of a setpoint: 0 not moving, 1 forward, 2 backward; a
// requested direction of 3 asks the filter to decide from the setpoint.
inline constexpr int32_t kCaDirectionNone = 0;
inline constexpr int32_t kCaDirectionForward = 1;
inline constexpr int32_t kCaDirectionBackward = 2;
inline constexpr int32_t kCaDirectionFromSetpoint = 3;

// The filtered setpoint. `reference` is the position the direction is
// judged against; stateCode the member's guarded directions (2, 3, 4).
TaggedState FilterMemberSetpoint(CaEntryStatus& status, const TaggedState& reference, const TaggedState& s,
                                 const CaGapCalculator& calculator, int32_t stateCode, int32_t direction);

// Where s lies from r (forced first, then position, then velocity).
int32_t DirectionOf(const CaEntryStatus& status, const TaggedState& r, const TaggedState& s);
// s moved by the standstill correction while the member moves; a correction
// that cannot be converted stands the member at s's position.
TaggedState ApplyCorrection(CaEntryStatus& status, const TaggedState& s);
// Holds t at the free limit it has reached in direction dir; false when no
// limit applies (or a bound cannot be converted).
bool LimitToFreeLimits(const CaEntryStatus& status, TaggedState& t, int32_t dir);
