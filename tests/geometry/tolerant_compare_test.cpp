#include "math/tolerant_compare.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTol = 1e-12;

struct RangeCase {
    double lo, x, hi;
    bool inRange;
};

const RangeCase kRangeCases[] = {
    {0, 0.5, 1, true},
    {0, 1 + 5e-13, 1, true},
    {0, 1 + 1e-9, 1, false},
    {0, -5e-13, 1, true},
    {0, -1e-9, 1, false},
    // Relative half: 1e6 + 1e-7 is within 1e-12 relative of 1e6.
    {0, 1e6 + 5e-7, 1e6, true},
    {0, 1e6 + 2e-6, 1e6, false},
    {-1e6 - 5e-7, -1e6, 0, true},
    // Infinities only in the absolute comparisons.
    {0, kInf, kInf, true},
    {0, kInf, 1e308, false},
    {0, kInf, DBL_MAX, false},
    {-kInf, -kInf, 0, true},
    {-1e308, -kInf, 0, false},
    {-kInf, 5, kInf, true},
    {kInf, 5, kInf, false},      // +inf below lets only +inf pass
    {kInf, kInf, kInf, true},
    {-kInf, 5, -kInf, false},    // -inf above lets only -inf pass
    {-kInf, -kInf, -kInf, true},
    {kInf, -kInf, kInf, false},
    // Any NaN fails.
    {kNaN, 0, 1, false},
    {0, kNaN, 1, false},
    {0, 0.5, kNaN, false},
    {-kInf, kNaN, kInf, false},
    // Near the top of the range the relative bound must not overflow.
    {1.7e308, 1e308, DBL_MAX, false},
    {-DBL_MAX, -1e308, -1.7e308, false},
    {DBL_MAX, DBL_MAX, DBL_MAX, true},
};

class InRange : public ::testing::TestWithParam<RangeCase> {};

}  // namespace

TEST_P(InRange, Case) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(InRangeWithTolerance(c.lo, c.x, c.hi, kTol, kTol), c.inRange);
}

INSTANTIATE_TEST_SUITE_P(Table, InRange, ::testing::ValuesIn(kRangeCases));

TEST(InRangeTolerances, AbsoluteAndRelativeAreSeparateAllowances) {
    EXPECT_TRUE(InRangeWithTolerance(0, 1.05, 1, 0, 0.1));
    EXPECT_FALSE(InRangeWithTolerance(0, 1.2, 1, 0, 0.1));
    EXPECT_TRUE(InRangeWithTolerance(0, 1.05, 1, 0.1, 0));    // |(1.05 + 1) 0.1 / 2| > 0.05
    EXPECT_FALSE(InRangeWithTolerance(0, 1.2, 1, 0.1, 0));
    EXPECT_TRUE(InRangeWithTolerance(2, 1.95, 3, -0.1, 0));   // sign of rel does not matter
}

TEST(OrderingTests, LessOrNearlyEqualClearlyLessAndTheSpherePrefilter) {
    struct Case {
        double a, b;
        bool lessOrNearlyEqual;
    } cases[] = {
        {1 + 1e-13, 1, true}, {1 + 1e-9, 1, false}, {0.5, 1, true}, {1e6 + 5e-7, 1e6, true},
        {1e6 + 2e-6, 1e6, false}, {kInf, kInf, true}, {kInf, DBL_MAX, false}, {-kInf, -kInf, true},
        {-kInf, 0, true}, {0, -kInf, false}, {kNaN, 1, false}, {1, kNaN, false}, {1.7e308, 1e308, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLessOrNearlyEqual(c.a, c.b), c.lessOrNearlyEqual) << c.a << " " << c.b;
        // It is the upper half of the interval test from -infinity.
        EXPECT_EQ(InRangeWithTolerance(-kInf, c.a, c.b, kTol, kTol), c.lessOrNearlyEqual && !std::isnan(c.a));
        // Away from NaN, clearly less is its negation with the operands swapped,
        // and the prefilter fails exactly for the pairs that are clearly apart.
        if (!std::isnan(c.a) && !std::isnan(c.b)) {
            EXPECT_EQ(IsClearlyLess(c.b, c.a), !c.lessOrNearlyEqual) << c.a << " " << c.b;
            EXPECT_EQ(BoundingSpheresMayMeet(c.a, c.b), c.lessOrNearlyEqual) << c.a << " " << c.b;
        }
    }
    EXPECT_TRUE(BoundingSpheresMayMeet(2, 2));
    EXPECT_FALSE(BoundingSpheresMayMeet(2 + 1e-9, 2));
    EXPECT_TRUE(BoundingSpheresMayMeet(kNaN, 2));
    EXPECT_TRUE(BoundingSpheresMayMeet(2, kNaN));
    EXPECT_TRUE(BoundingSpheresMayMeet(1e300, DBL_MAX + 1.0));    // lines and planes pass
    EXPECT_FALSE(IsClearlyLess(kNaN, 1));
    EXPECT_FALSE(IsClearlyLess(1, kNaN));
    EXPECT_TRUE(IsClearlyLess(1, kInf));
    EXPECT_TRUE(IsClearlyLess(-kInf, 1));
}

// The form whose infinity tests are bounds answers as the library's test on
// every pair of a table of edges (both infinities, NaN, the largest and
// smallest doubles, zeros of either sign, values at and just past the
// allowances) and on random pairs of every magnitude.
TEST(OrderingTests, AtMostByBoundsAnswersAsAtMost) {
    std::vector<double> edges = {kInf, -kInf, kNaN, -kNaN, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 5e-324, -5e-324,
                                 0.0,  -0.0,  1.0,  -1.0,  1e-12,   2e-12,    1 + 1e-12, 1 + 3e-12, 0.5, 1e300};
    for (const double e : {1.0, 0.5, 1e6}) {
        edges.push_back(std::nextafter(e * (1.0 + 2e-12) + 2e-12, kInf));
        edges.push_back(std::nextafter(e + 1e-12, 0.0));
    }
    for (const double a : edges)
        for (const double b : edges)
            EXPECT_EQ(AtMostByBounds(a, b), AtMost(a, b)) << a << " " << b;
    std::mt19937_64 rng(4712);
    std::uniform_real_distribution<double> exponent(-330.0, 308.0), spread(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double a = spread(rng) * std::pow(10.0, exponent(rng));
        // b near a (within the allowances or just past them) or anywhere.
        const double b = i % 2 ? a * (1.0 + 1e-12 * spread(rng) * 4.0) + 1e-12 * spread(rng) * 4.0
                               : spread(rng) * std::pow(10.0, exponent(rng));
        ASSERT_EQ(AtMostByBounds(a, b), AtMost(a, b)) << a << " " << b;
    }
}

// Beyond hi (1 + 2e-12) + 2e-12 both allowances are used up: AtMost fails
// there for every hi >= 0 (the shortcut the disc point tests take before
// the full test), from the first double past that limit on; within either
// allowance alone it holds.
TEST(OrderingTests, AtMostFailsBeyondBothAllowances) {
    std::mt19937_64 rng(4711);
    std::uniform_real_distribution<double> exponent(-330.0, 308.0);
    const double his[] = {0.0, 5e-324, 1e-300, 1e-13, 1e-12, 3e-12, 0.25, 1.0, 1e6, 1e12, 1e300, DBL_MAX};
    const auto check = [](double hi) {
        const double limit = hi * (1.0 + 2e-12) + 2e-12;
        double x = std::nextafter(limit, kInf);
        for (int step = 0; step < 64 && std::isfinite(x); ++step, x = std::nextafter(x, kInf))
            ASSERT_FALSE(AtMost(x, hi)) << x << " " << hi;
        ASSERT_FALSE(AtMost(kInf, hi)) << hi;
    };
    for (const double hi : his) check(hi);
    for (int i = 0; i < 20000; ++i) check(std::pow(10.0, exponent(rng)));
    EXPECT_TRUE(AtMost(1e6 * (1.0 + 0.9e-12), 1e6));
    EXPECT_TRUE(AtMost(0.9e-12, 0.0));
}
