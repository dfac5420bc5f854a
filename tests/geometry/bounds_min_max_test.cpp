// The bound shortcuts against their former form, bit for bit: equal
// operands (zeros of both signs), NaNs, infinities, subnormals and random
// pairs in both orders.
#include "geometry/bounds_min_max.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double FormerMin(double a, double b) { return a < b ? a : b < a ? b : std::fmin(a, b); }
double FormerMax(double a, double b) { return a > b ? a : b > a ? b : std::fmax(a, b); }

}  // namespace

TEST(BoundMinMax, TheFormerAnswersForEveryPair) {
    std::vector<double> v = {0.0,     -0.0,     1.0,      -1.0,    DBL_MIN, -DBL_MIN, 4.9e-324, -4.9e-324,
                             DBL_MAX, -DBL_MAX, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(), 2.5, 2.5000000000000004};
    std::mt19937_64 rng(4411);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 200; ++i) v.push_back(u(rng));
    for (double a : v) {
        for (double b : v) {
            EXPECT_TRUE(SameBits(BoundMin(a, b), FormerMin(a, b))) << a << " " << b;
            EXPECT_TRUE(SameBits(BoundMax(a, b), FormerMax(a, b))) << a << " " << b;
        }
    }
}
