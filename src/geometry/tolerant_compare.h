// The program's tolerant interval and ordering tests. Header-only, with no
// dependency beyond <cmath>, so that every area (profiles, the axis layer,
// the coupling code of the runtime) can use them.
//
// Infinities take part only in the absolute comparisons; the relative halves
// are skipped where an infinite operand would make them pass trivially. A NaN
// operand makes every test except BoundingSpheresMayMeet fail.
#pragma once

#include <cmath>

// Tolerances of the pair queries of the 3D geometry.
inline constexpr double kGeometryRelTolerance = 1e-12;
inline constexpr double kGeometryAbsTolerance = 1e-12;

namespace detail {

// |(a + b) * rel / 2|, halving each operand first so that the mean of two
// large values cannot overflow into an infinite (always passing) bound.
// Scaling by 0.5 is exact, so the value is otherwise the same.
inline double HalfSumTolerance(double a, double b, double rel) { return std::fabs((a * 0.5 + b * 0.5) * rel); }

// hi >= x up to the tolerances.
inline bool UpperHalfHolds(double x, double hi, double rel, double eps) {
    if (hi >= x - eps) return true;
    if (x == INFINITY || hi == -INFINITY) return false;
    return hi >= x - HalfSumTolerance(x, hi, rel);
}

// x >= lo up to the tolerances.
inline bool LowerHalfHolds(double lo, double x, double rel, double eps) {
    if (x + eps >= lo) return true;
    if (lo == INFINITY || x == -INFINITY) return false;
    return x + HalfSumTolerance(lo, x, rel) >= lo;
}

}  // namespace detail

// lo <= x <= hi up to the relative tolerance rel and the absolute one eps.
inline bool InRangeWithTolerance(double lo, double x, double hi, double rel, double eps) {
    if (std::isnan(lo) || std::isnan(x) || std::isnan(hi)) return false;
    return detail::LowerHalfHolds(lo, x, rel, eps) && detail::UpperHalfHolds(x, hi, rel, eps);
}

// a <= b up to 1e-12 absolute and 1e-12 relative: the upper half of
// InRangeWithTolerance(-inf, a, b, 1e-12, 1e-12).
inline bool IsLessOrNearlyEqual(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    return detail::UpperHalfHolds(a, b, kGeometryRelTolerance, kGeometryAbsTolerance);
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
