// The tolerant equality of the whole program. Header-only so that every area,
// the runtime included, can use it without linking the math library.
#pragma once

#include <cmath>

// |a - b| <= absTol, or |a - b| <= |a + b| * relTol / 2 (relative to the mean
// magnitude). A non-finite operand is equal only to an identical value, so a
// NaN never compares equal and an infinity only to the same infinity.
inline bool IsNearlyEqual(double a, double b, double relTol, double absTol) {
    const double diff = std::fabs(a - b);
    // a - b is a number below infinity only when both operands are finite,
    // so one comparison of the difference spares testing each operand; an
    // infinite difference may still come from finite operands (overflow).
    if (!(diff < INFINITY)) {
        if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
        if (diff <= absTol) return true;
        return diff <= std::fabs((a * 0.5 + b * 0.5) * relTol);
    }
    if (diff <= absTol) return true;
    // Halving each operand first keeps the mean finite near the top of the
    // range; scaling by 0.5 is exact, so the bound is otherwise unchanged.
    return diff <= std::fabs((a * 0.5 + b * 0.5) * relTol);
}

// Six pairs in index order by IsNearlyEqual; false at the first unequal pair.
inline bool IsNearlyEqualVec6(const double* a, const double* b, double relTol, double absTol) {
    for (int i = 0; i < 6; ++i)
        if (!IsNearlyEqual(a[i], b[i], relTol, absTol)) return false;
    return true;
}
