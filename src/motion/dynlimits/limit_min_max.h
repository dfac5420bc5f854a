// std::fmax and std::fmin to the bit, without the library call on ordered
// operands: the greater (lesser) one, the second where they compare equal
// (so of two zeros the second's sign), as the library gives; a NaN still
// goes to the library. Path sampling takes them thousands of times per item.
#pragma once

#include <cmath>

inline double LimitMax(double a, double b) { return a > b ? a : a <= b ? b : std::fmax(a, b); }
inline double LimitMin(double a, double b) { return a < b ? a : a >= b ? b : std::fmin(a, b); }
