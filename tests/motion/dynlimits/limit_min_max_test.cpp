#include "motion/dynlimits/limit_min_max.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Every pair of zeros of both signs, infinities, NaNs of both signs and
// payloads, subnormals and plain values: of two ordered operands the greater
// (lesser), the second where they compare equal, to the bit; of one NaN the
// other operand; of two a NaN.
TEST(LimitMinMax, OrderedPairsOneNaNAndTwo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5, -3e-310, 4e-320, inf, -inf, nan, -nan,
                             std::bit_cast<double>(uint64_t(0x7ff8000000000123)), 1e308, -1e308};
    auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    int pairs = 0;
    for (double a : values) {
        for (double b : values) {
            const double most = LimitMax(a, b), least = LimitMin(a, b);
            if (std::isnan(a) && std::isnan(b)) {
                EXPECT_TRUE(std::isnan(most) && std::isnan(least));
            } else if (std::isnan(a) || std::isnan(b)) {
                const double other = std::isnan(a) ? b : a;
                EXPECT_EQ(bits(most), bits(other)) << a << " " << b;
                EXPECT_EQ(bits(least), bits(other)) << a << " " << b;
            } else {
                EXPECT_EQ(bits(most), bits(a > b ? a : b)) << a << " " << b;
                EXPECT_EQ(bits(least), bits(a < b ? a : b)) << a << " " << b;
                // As ordered values, the library's.
                EXPECT_EQ(most, std::fmax(a, b));
                EXPECT_EQ(least, std::fmin(a, b));
            }
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 14 * 14);
}

}  // namespace
