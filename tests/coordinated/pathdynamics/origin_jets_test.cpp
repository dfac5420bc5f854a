#include "coordinated/pathdynamics/origin_jets.h"

#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {
namespace origin_jets_test {

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Frames of a translating chart (angular rates +0) and next to one (-0,
// tiny rates), with values of every kind in every linear slot: the short
// route gives OriginVelAccJerkOfFrameState's answer to the bit.
TEST(OriginJetsOfStillFrame, MatchesTheGeneralRouteToTheBit) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 1.5, -2.25, 1e-300, -5e-324, 1e308, -1e308, inf, -inf, nan, -nan};
    constexpr int kValues = int(sizeof(values) / sizeof(values[0]));
    const double rates[] = {0.0, 0.0, 0.0, -0.0, 1e-300, 0.5};
    constexpr int kRates = int(sizeof(rates) / sizeof(rates[0]));
    std::mt19937_64 gen(4711);
    std::uniform_int_distribution<int> pick(0, 3 * kValues - 1), pickRate(0, 3 * kRates - 1);
    std::uniform_real_distribution<double> plain(-3.0, 3.0);
    auto value = [&] {
        const int i = pick(gen);
        return i < kValues ? values[i] : plain(gen);
    };
    // Mostly +0, so that most frames take the short route.
    auto rate = [&] {
        const int i = pickRate(gen);
        return i < kRates ? rates[i] : 0.0;
    };
    int still = 0;
    for (int n = 0; n < 20000; ++n) {
        FrameState f{};
        f.pose.t = {value(), value(), n % 2 ? 0.0 : value()};
        f.vel.v = {value(), value(), n % 3 ? 0.0 : -0.0};
        f.acc.v = {value(), value(), value()};
        f.jerk.v = {value(), value(), value()};
        for (Vec3* w : {&f.vel.w, &f.acc.w, &f.jerk.w}) *w = {rate(), rate(), rate()};
        Vec3 v0, a0, j0, v1, a1, j1;
        OriginVelAccJerkOfFrameState(f, v0, a0, j0);
        OriginVelAccJerkOfFrameStateStill(f, v1, a1, j1);
        EXPECT_TRUE(SameBits(v0, v1) && SameBits(a0, a1) && SameBits(j0, j1)) << "case " << n;
        const Vec3 zero = {0.0, 0.0, 0.0};
        still += SameBits(f.vel.w, zero) && SameBits(f.acc.w, zero) && SameBits(f.jerk.w, zero);
    }
    // The short route was walked, not only the fallback.
    EXPECT_GT(still, 2000);
}

}  // namespace origin_jets_test
}  // namespace
