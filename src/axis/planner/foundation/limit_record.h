// The limit records that the planner's transitions, stops and searches share.
// Plain records of doubles: the field order is part of every interface.
#pragma once

#include "profiles/limits.h"

// A command's dynamic limits as magnitudes (all > 0): velocity,
// acceleration, deceleration, jerk. The same four values as the profiles'
// limit set, so the planner uses that record under its own name.
using LimitRecord = LimitSet;

// The three values of a record after its velocity; the limits of a velocity
// transition {A, D, J}.
struct LimitTriple {
    double acceleration;
    double deceleration;
    double jerk;
};
using TransitionLimits = LimitTriple;

// The deceleration and jerk that a transition or a stop may use beyond the
// command's own to bring a state back inside its limits {HD, HJ}.
struct HigherLimits {
    double deceleration;
    double jerk;
};

// For each value the other record's when it is strictly larger, else the
// own record's (so a NaN in the other record never replaces a value).
inline HigherLimits MakeHigherLimits(const LimitRecord& own, const LimitRecord& other) {
    return HigherLimits{other.deceleration > own.deceleration ? other.deceleration : own.deceleration,
                        other.jerk > own.jerk ? other.jerk : own.jerk};
}
