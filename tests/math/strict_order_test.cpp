#include <gtest/gtest.h>

#include <cmath>

#include "math/strict_order.h"

namespace {

struct StrictCase {
    double a, b, c, rel, abs;
    bool expected;
};

TEST(IsStrictlyBetween, GapsMustExceedBothTolerances) {
    const double inf = INFINITY, nan = NAN;
    const StrictCase cases[] = {
        {0, 0.5, 1, 1e-12, 1e-12, true},
        {0, 1e-13, 1, 1e-12, 1e-12, false},      // lower gap below absTol
        {0, 1 - 1e-13, 1, 1e-12, 1e-12, false},  // upper gap below absTol
        {0, 2e-12, 1, 1e-12, 1e-12, true},
        {1e6, 1e6 + 1e-3, 2e6, 1e-8, 0, false},  // relative margin of about 0.01
        {1e6, 1e6 + 0.02, 2e6, 1e-8, 0, true},
        {1, 1.5, 2e6, 1e-8, 0, true},
        {1, 2e6 - 0.001, 2e6, 1e-8, 0, false},  // upper relative margin about 0.02
        {0, 5, inf, 1e-8, 1e-8, true},          // no relative test against +inf
        {-inf, 5, 6, 1e-8, 1e-8, true},         // nor against -inf
        {0, inf, inf, 1e-8, 1e-8, false},
        {0, nan, 1, 1e-12, 1e-12, false},
        {nan, 0.5, 1, 1e-12, 1e-12, false},
        {0, 0.5, nan, 1e-12, 1e-12, false},
        {1, 0.5, 0, 1e-12, 1e-12, false},  // the ends in the wrong order
        {0, 0, 1, 0, 0, false},            // strict even without tolerance
        {0, 1, 1, 0, 0, false},
        {-1, 0, 1, 0.5, 0, true},  // relative margin of the mean magnitude
        {-1, -0.9, 1, 0.5, 0, false},
    };
    for (const StrictCase& t : cases)
        EXPECT_EQ(IsStrictlyBetween(t.a, t.b, t.c, t.rel, t.abs), t.expected)
            << "(" << t.a << ", " << t.b << ", " << t.c << ", " << t.rel << ", " << t.abs << ")";
}

}  // namespace
