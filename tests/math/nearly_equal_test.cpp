#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "math/nearly_equal.h"

namespace {

struct NearCase {
    double a, b, rel, abs;
    bool expected;
};

TEST(IsNearlyEqual, AbsoluteOrRelativeAndNonFiniteOnlyToItself) {
    const double inf = INFINITY, nan = NAN, big = DBL_MAX, tiny = DBL_TRUE_MIN;
    const NearCase cases[] = {
        {1, 1 + 1e-13, 0, 1e-12, true},
        {1, 1 + 1e-11, 0, 1e-12, false},
        {1e6, 1e6 + 1e-5, 1e-12, 0, false},  // relative bound about 1e-6
        {1e6, 1e6 + 1e-5, 1e-8, 0, true},
        {-1e6, -1e6 - 1e-7, 1e-8, 0, true},  // the mean's magnitude, either sign
        {1, -1, 1e6, 0, false},              // opposite values: a mean of zero
        {0.0, -0.0, 0, 0, true},
        {-0.0, 0.0, 0, 0, true},
        {tiny, -tiny, 0, 0, false},
        {tiny, -tiny, 0, 2 * tiny, true},
        {tiny, 2 * tiny, 1, 0, true},  // the halved tiny rounds to zero: a mean of tiny
        {inf, inf, 0, 0, true},
        {-inf, -inf, 0, 0, true},
        {inf, -inf, 1, inf, false},
        {inf, big, 1, 0, false},  // an infinite mean would admit it
        {big, inf, 1, inf, false},
        {inf, 1, 0, inf, false},
        {nan, nan, 1, inf, false},
        {nan, 1, 1, inf, false},
        {1, nan, 1, inf, false},
        // Finite operands whose difference overflows.
        {big, -big, 0, inf, true},
        {big, -big, 1e300, 0, false},  // the mean is zero
        {big, -big * 0.5, 1e300, 0, true},
        {big, -big * 0.5, 1, big, false},
        {big, -big * 0.5, nan, 0, false},
    };
    for (const NearCase& c : cases)
        EXPECT_EQ(IsNearlyEqual(c.a, c.b, c.rel, c.abs), c.expected)
            << c.a << " " << c.b << " rel " << c.rel << " abs " << c.abs;
}

// The definition as its comment states it, against every pairing of values
// at the edges of the range and of tolerances.
bool ByDefinition(double a, double b, double rel, double abs) {
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return a == b;
    const double diff = std::fabs(a - b);
    return diff <= abs || diff <= std::fabs((a / 2 + b / 2) * rel);
}

TEST(IsNearlyEqual, AgreesWithTheDefinitionOnEdgeValues) {
    const double values[] = {0.0,           -0.0,     DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN, -DBL_MIN,
                             1.0,           -1.0,     1 + 1e-12,    1e300,         -1e300,  DBL_MAX,
                             -DBL_MAX,      DBL_MAX / 2, INFINITY, -INFINITY,      NAN};
    const double tols[] = {0.0, DBL_TRUE_MIN, 1e-12, 1.0, 1e300, DBL_MAX, INFINITY, NAN};
    for (double a : values)
        for (double b : values)
            for (double rel : tols)
                for (double abs : tols)
                    ASSERT_EQ(IsNearlyEqual(a, b, rel, abs), ByDefinition(a, b, rel, abs))
                        << a << " " << b << " rel " << rel << " abs " << abs;
}

}  // namespace
