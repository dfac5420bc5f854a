// The program's tolerant ordering tests, over the interval test that the
// runtime keeps for every area (runtime/tolerant_range.h). Header-only.
//
// Infinities take part only in the absolute comparisons; the relative halves
// are skipped where an infinite operand would make them pass trivially. A NaN
// operand makes every test except BoundingSpheresMayMeet fail.
#pragma once

#include <cfloat>
#include <cmath>

#include "runtime/util/tolerant_range.h"

// Tolerances of the pair queries of the 3D geometry.
inline constexpr double kGeometryRelTolerance = 1e-12;
inline constexpr double kGeometryAbsTolerance = 1e-12;

// a <= b up to 1e-12 absolute and 1e-12 relative: the upper half of
// InRangeWithTolerance(-inf, a, b, 1e-12, 1e-12).
inline bool IsLessOrNearlyEqual(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    return detail::UpperHalfHolds(a, b, kGeometryRelTolerance, kGeometryAbsTolerance);
}

// IsLessOrNearlyEqual's answer for every pair, its infinity tests as one
// comparison each (a > DBL_MAX for a == inf, b < -DBL_MAX for b == -inf):
// fewer instructions, for a hot path that may take them.
inline bool IsLessOrNearlyEqualByBounds(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (b >= a - kGeometryAbsTolerance) return true;
    if (a > DBL_MAX || b < -DBL_MAX) return false;
    return b >= a - detail::HalfSumTolerance(a, b, kGeometryRelTolerance);
}

// d is clearly less than best (used to pick a best candidate): for values that
// are not NaN the negation of IsLessOrNearlyEqual(best, d); a NaN is never
// clearly less.
inline bool IsClearlyLess(double d, double best) {
    if (!(best > d + kGeometryAbsTolerance)) return false;
    if (best == INFINITY || d == -INFINITY) return true;
    return best > d + detail::HalfSumTolerance(d, best, kGeometryRelTolerance);
}

// Bounding-sphere prefilter: false only when the distance d of the two local
// origins is clearly greater than the sum s of the bounding radii. A NaN lets
// the pair through.
inline bool BoundingSpheresMayMeet(double d, double s) { return !IsClearlyLess(s, d); }

// The names the pair queries use: a <= b and a > b within the tolerances
// above. For operands other than NaN, Exceeds is the negation of AtMost.
inline bool AtMost(double a, double b) { return IsLessOrNearlyEqual(a, b); }
inline bool AtMostByBounds(double a, double b) { return IsLessOrNearlyEqualByBounds(a, b); }
inline bool Exceeds(double a, double b) { return IsClearlyLess(b, a); }
