// Limit records of the timeline solvers. Plain records of doubles: the field
// order is part of the interface.
#pragma once

// LimitBox {vmin, vmax, amin, amax, jmin, jmax} is the profiles' own record;
// the solvers expect vmin < vmax, amin < 0 < amax, jmin < 0 < jmax and do not
// check it.
#include "profiles/limits.h"

// A box without a lower velocity bound.
struct UpperLimitBox {
    double vmax;
    double amin;
    double amax;
    double jmin;
    double jmax;
};

// Target velocity, one acceleration bound and a jerk magnitude (j > 0).
struct SymmetricApproachLimits {
    double targetVelocity;
    double acceleration;
    double jerk;
};

// Target velocity, two acceleration bounds and a jerk magnitude. Window form:
// [a1, a2] is the admissible acceleration window (a1 < 0 < a2). Braking form:
// a1 is the normal acceleration bound and a2 the higher braking bound.
struct ApproachLimits {
    double targetVelocity;
    double a1;
    double a2;
    double jerk;
};

// Stated where the braking acceleration is positive and the velocity
// negative, rising toward 0.
struct BrakingLimits {
    double endAcceleration;  // A: reached at standstill and kept afterwards
    double brakingBound;     // B: highest acceleration while still moving backward
    double jerk;             // J > 0
};

// Mirror of an upper box: all values negated, amin with amax and jmin with
// jmax swapped.
inline UpperLimitBox MirrorUpperLimitBox(const UpperLimitBox& b) {
    return UpperLimitBox{-b.vmax, -b.amax, -b.amin, -b.jmax, -b.jmin};
}
