#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/commands/companions/value_ramp.h"

namespace {
namespace value_ramp_test_detail {

constexpr int64_t kRampT0 = 5'000'000'000;

int64_t At(double s) { return kRampT0 + std::llround(s * 1e9); }

}  // namespace value_ramp_test_detail
}  // namespace

using value_ramp_test_detail::At;
using value_ramp_test_detail::kRampT0;

TEST(ValueRampLinear, RisesAtTheRateThenHolds) {
    ValueRamp ramp;
    ramp.target = 10.0;
    ramp.rateLimit = -2.0;  // the sign is ignored
    ASSERT_EQ(ramp.StartRamp({0.0, 0.0, kRampT0}), S_OK_);
    EXPECT_TRUE(ramp.LinearPlan());
    for (const double s : {0.0, 1.0, 2.5, 4.9}) {
        const RampState r = ramp.EvaluateRamp(At(s));
        EXPECT_NEAR(r.value, 2.0 * s, 1e-12);
        EXPECT_EQ(r.rate, 2.0);
        EXPECT_EQ(r.time, At(s));
    }
    for (const double s : {5.0, 6.0, 100.0}) {
        const RampState r = ramp.EvaluateRamp(At(s));
        EXPECT_EQ(r.value, 10.0);
        EXPECT_EQ(r.rate, 0.0);
    }
    // Falling.
    ramp.target = -4.0;
    ASSERT_EQ(ramp.StartRamp({0.0, 0.0, kRampT0}), S_OK_);
    EXPECT_NEAR(ramp.EvaluateRamp(At(1.0)).value, -2.0, 1e-12);
    EXPECT_EQ(ramp.EvaluateRamp(At(1.0)).rate, -2.0);
}

TEST(ValueRampStart, Refusals) {
    ValueRamp ramp;
    ramp.target = 10.0;
    ramp.rateLimit = 2.0;
    EXPECT_EQ(ramp.StartRamp({0.0, 0.0, kNoStateTime}), kHrRampStateInvalid);
    EXPECT_EQ(ramp.StartRamp({NAN, 0.0, 0}), kHrRampStateInvalid);
    EXPECT_EQ(ramp.StartRamp({0.0, INFINITY, 0}), kHrRampStateInvalid);
    ramp.rateLimit = 0.0;
    EXPECT_EQ(ramp.StartRamp({0.0, 0.0, 0}), kHrRampNoPlan);
    EXPECT_FALSE(ramp.LinearPlan());
    EXPECT_EQ(ramp.StartRamp({10.0, 0.0, 0}), S_OK_);  // nothing to go
    EXPECT_EQ(ramp.EvaluateRamp(0).value, 10.0);
    ramp.rateLimit = NAN;
    EXPECT_EQ(ramp.StartRamp({0.0, 0.0, 0}), kHrRampNoPlan);
    ramp.rateLimit = 2.0;
    ramp.target = INFINITY;
    EXPECT_EQ(ramp.StartRamp({0.0, 0.0, 0}), kHrRampNoPlan);
    ramp.target = 10.0;
    ramp.rateChangeLimit.Emplace(NAN);
    EXPECT_EQ(ramp.StartRamp({0.0, 0.0, 0}), kHrRampNoPlan);
    EXPECT_TRUE(std::isnan(ramp.EvaluateRamp(0).value));  // no plan in force
}

TEST(ValueRampLimited, SeededCasesKeepTheBoundsAndEnd) {
    std::mt19937_64 rng(115);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        ValueRamp ramp;
        const double x = -50.0 + 100.0 * unit(rng);
        ramp.target = -50.0 + 100.0 * unit(rng);
        ramp.rateLimit = 0.5 + 10.0 * unit(rng);
        const double j = 0.5 + 20.0 * unit(rng);
        ramp.rateChangeLimit.Emplace(j);
        const double sign = ramp.target >= x ? 1.0 : -1.0;
        const double r0 = sign * ramp.rateLimit * unit(rng);  // towards the target
        ASSERT_EQ(ramp.StartRamp({x, r0, kRampT0}), S_OK_) << i;
        EXPECT_FALSE(ramp.LinearPlan());
        const double lo = std::fmin(x, ramp.target), hi = std::fmax(x, ramp.target);
        const double jmax = std::fmax(j, std::fabs(ramp.RequiredRateChange({x, r0, kRampT0})));
        double previousRate = r0;
        const double step = 0.01;
        bool ended = false;
        for (int k = 0; k < 100000 && !ended; ++k) {
            const RampState s = ramp.EvaluateRamp(At(k * step));
            ASSERT_GE(s.value, lo - 1e-7) << i;
            ASSERT_LE(s.value, hi + 1e-7) << i;
            ASSERT_LE(std::fabs(s.rate), ramp.rateLimit * (1 + 1e-9) + 1e-9) << i;
            ASSERT_LE(std::fabs(s.rate - previousRate), jmax * step * (1 + 1e-7) + 1e-9) << i;
            previousRate = s.rate;
            ended = s.value == ramp.target && s.rate == 0.0;
        }
        EXPECT_TRUE(ended) << i;
    }
}

TEST(ValueRampRestart, Decisions) {
    ValueRamp ramp;
    ramp.target = 10.0;
    ramp.rateLimit = 2.0;
    ASSERT_EQ(ramp.StartRamp({0.0, 0.0, 0}), S_OK_);
    EXPECT_TRUE(ramp.MustRestartRamp({10.5, 0.0, 0}));   // beyond the target
    EXPECT_TRUE(ramp.MustRestartRamp({5.0, 2.5, 0}));    // faster than the limit
    EXPECT_FALSE(ramp.MustRestartRamp({5.0, 2.0, 0}));
    EXPECT_FALSE(ramp.MustRestartRamp({10.0, 0.0, 0}));  // arrived
    EXPECT_FALSE(ramp.MustRestartRamp({10.0, 1.0, 0}));
    EXPECT_FALSE(ramp.MustRestartRamp({5.0, -1.0, 0}));  // no rate-change limit
    ramp.rateChangeLimit.Emplace(1.0);
    // Rate 2 one unit short of the target needs a rate change of 2 > 1.
    EXPECT_TRUE(ramp.MustRestartRamp({9.0, 2.0, 0}));
    EXPECT_FALSE(ramp.MustRestartRamp({5.0, 2.0, 0}));
    EXPECT_NEAR(ramp.RequiredRateChange({9.0, 2.0, 0}), -2.0, 1e-15);
    EXPECT_EQ(ramp.RequiredRateChange({5.0, 2.0, 0}), 1.0);
    // Falling ramp.
    ramp.target = -10.0;
    ASSERT_EQ(ramp.StartRamp({0.0, 0.0, 0}), S_OK_);
    EXPECT_TRUE(ramp.MustRestartRamp({-10.5, 0.0, 0}));
    EXPECT_TRUE(ramp.MustRestartRamp({-5.0, -2.5, 0}));
    EXPECT_FALSE(ramp.MustRestartRamp({-5.0, -2.0, 0}));
}

TEST(ValueRampLimited, StartNextToTheTargetPlansNothing) {
    ValueRamp ramp;
    ramp.target = 1.0;
    ramp.rateLimit = 2.0;
    ramp.rateChangeLimit.Emplace(3.0);
    ASSERT_EQ(ramp.StartRamp({1.0 - 1e-9, 0.0, 0}), S_OK_);
    EXPECT_TRUE(ramp.LinearPlan());
    EXPECT_EQ(ramp.EvaluateRamp(1'000'000).value, 1.0);
}
