// The bound shortcuts against the library's fmin and fmax, bit for bit, and
// against what a least and a greatest are: the lesser (greater) of two
// ordered numbers, the number beside a NaN, a NaN of two; for equal
// operands (zeros of both signs) one of them. Over NaNs, infinities,
// subnormals and random pairs in both orders.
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

// The library's own fmin and fmax, called through a pointer so that the
// compiler cannot put its own expansion in their place.
double (*volatile gLibraryFmin)(double, double) = std::fmin;
double (*volatile gLibraryFmax)(double, double) = std::fmax;

}  // namespace

TEST(BoundMinMax, TheLibrarysAnswersForEveryPair) {
    std::vector<double> v = {0.0,     -0.0,     1.0,      -1.0,    DBL_MIN, -DBL_MIN, 4.9e-324, -4.9e-324,
                             DBL_MAX, -DBL_MAX, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(), 2.5, 2.5000000000000004};
    std::mt19937_64 rng(4411);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 200; ++i) v.push_back(u(rng));
    for (double a : v) {
        for (double b : v) {
            const double lo = BoundMin(a, b), hi = BoundMax(a, b);
            EXPECT_TRUE(SameBits(lo, gLibraryFmin(a, b))) << a << " " << b;
            EXPECT_TRUE(SameBits(hi, gLibraryFmax(a, b))) << a << " " << b;
            if (std::isnan(a) && std::isnan(b)) {
                EXPECT_TRUE(std::isnan(lo) && std::isnan(hi)) << a << " " << b;
            } else if (std::isnan(a) || std::isnan(b)) {
                const double x = std::isnan(a) ? b : a;
                EXPECT_TRUE(SameBits(lo, x) && SameBits(hi, x)) << a << " " << b;
            } else if (a == b) {
                EXPECT_TRUE((SameBits(lo, a) || SameBits(lo, b)) && (SameBits(hi, a) || SameBits(hi, b))) << a << " " << b;
            } else {
                EXPECT_TRUE(SameBits(lo, a < b ? a : b) && SameBits(hi, a < b ? b : a)) << a << " " << b;
            }
        }
    }
}
