// The tolerant interval test shared by the whole program. It sits in the
// runtime, below every area that uses it (the coupling monitors here, the
// geometry and profile code above), and needs nothing beyond <cmath>.
//
// Infinities take part only in the absolute comparisons; the relative halves
// are skipped where an infinite operand would make them pass trivially. A NaN
// operand makes the test fail.
#pragma once

#include <cmath>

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
