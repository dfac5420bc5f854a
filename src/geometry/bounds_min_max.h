// fmin and fmax with the library's answers bit for bit: the call is left only
// for what it alone decides (equal operands, where a zero's sign is its
// choice, and NaN). Bounds take many of them a query.
#pragma once

#include <cmath>

inline double BoundMin(double a, double b) { return a < b ? a : b < a ? b : std::fmin(a, b); }
inline double BoundMax(double a, double b) { return a > b ? a : b > a ? b : std::fmax(a, b); }
