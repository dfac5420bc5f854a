// Values that travel between the members of a collision-avoidance domain:
// each carries the id of the coordinate space it is given in (-1: none).
#pragma once

#include <cstdint>

#include "axis/commands/companions/position_spaces.h"
#include "profiles/limits.h"
#include "runtime/containers/rt_optional.h"

inline constexpr int32_t kNoSpaceId = -1;

struct TaggedValue {
    double value;
    int32_t spaceId;
};

// {velocity, acceleration, position, space id}: the providers' own record.
using TaggedState = SpaceState;

template <class T>
RtOptional<T> Some(const T& value) {
    RtOptional<T> out;
    out.Emplace(value);
    return out;
}
