// std::fmax and std::fmin without the library call but where both operands
// are NaN: of two ordered operands the greater (lesser), the second where
// they compare equal (so of two zeros the second's sign); of one NaN the
// other operand. The comparison's pick is already b where a is NaN, so only
// a NaN b is looked at again. Path sampling takes them thousands of times
// per item.
#pragma once

#include <cmath>

inline double LimitMax(double a, double b) {
    const double m = a > b ? a : b;
    return b == b ? m : a == a ? a : std::fmax(a, b);
}
inline double LimitMin(double a, double b) {
    const double m = a < b ? a : b;
    return b == b ? m : a == a ? a : std::fmin(a, b);
}
