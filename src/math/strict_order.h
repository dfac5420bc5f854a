// Tolerant strict ordering: is b inside (a, c) by more than numerical noise?
// The strict-order companion of the tolerant equality test, with the same
// pair of tolerances.
#pragma once

#include <cmath>

// True when b lies strictly between the lower end a and the upper end c, each
// gap larger than absTol and than relTol times the mean magnitude of the two
// values it separates. A NaN anywhere gives false. The relative margin is not
// applied against an infinite end (it would be infinite or NaN).
inline bool IsStrictlyBetween(double a, double b, double c, double relTol, double absTol) {
    // Written as "not clear of" so that every comparison with a NaN fails.
    if (!(a < b - absTol)) return false;
    if (!(b == INFINITY || a == -INFINITY) && !(a < b - std::fabs((a + b) * relTol / 2))) return false;
    if (!(c > b + absTol)) return false;
    if (!(c == INFINITY || b == -INFINITY) && !(c > b + std::fabs((b + c) * relTol / 2))) return false;
    return true;
}
