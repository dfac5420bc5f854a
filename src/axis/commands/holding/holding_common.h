// What the holding commands share: the start time folded into whole
// nanoseconds and the limits of a command that has none of its own.
#pragma once

#include <cmath>
#include <cstdint>

#include "axis/commands/axis_command.h"

inline constexpr HRESULT kHrHoldNotModifiable = Hr(0x98118F73u);

// ns + remainder, the remainder rounded to whole ns with halves away from zero.
inline int64_t FoldTime(int64_t ns, double remainderSeconds) {
    return ns + static_cast<int64_t>(std::llround(remainderSeconds * 1e9));
}

inline constexpr DynamicLimits kNoOwnLimits{kMaximumMarker, kMaximumMarker, kMaximumMarker, kMaximumMarker};
