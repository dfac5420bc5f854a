// The numerics kernel's services as the profile planners call them: the two
// tolerant comparisons and the real and complex root finders up to degree
// four. Coefficients go in ascending powers; every finder returns the number
// of roots it wrote.
#pragma once

#include <cstdint>

struct ComplexRoot {
    double re;
    double im;
};

#include "profiles/pending_shim.h"
