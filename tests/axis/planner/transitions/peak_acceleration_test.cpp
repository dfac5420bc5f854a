/*
 * Checks the choice of the peak acceleration for a velocity change: the smallest of the ramp peak
 * sqrt(2 * jerk * span), the acceleration limit and the higher deceleration, reported with its
 * source. A table pins the choice and its ties, and random cases integrate the ramp back to
 * velocity as an independent check. The last tests cover a jerk that is not positive, which is
 * accepted, and other unusable values, which raise.
 */
#include "axis/planner/transitions/peak_acceleration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Velocity used up by ramping the acceleration from `peak` to 0 with jerk
// magnitude j, integrated along the phase.
double VelocityOfRampDown(double peak, double j) {
    // The result equals peak * peak / (2 * j): a peak of 2 with jerk 1 takes 2 seconds and uses up
    // a velocity of 2.
    JerkState s;
    s.acceleration = peak;
    s.Advance(peak / j, -j);
    return s.velocity;
}

TEST(SelectPeakAcceleration, TheSmallestBoundWinsAndTiesKeepTheEarlierOne) {
    struct Case {
        const char* name;
        VelocityChangeLimits limits;
        double higherDeceleration;
        PeakSource source;
        double peak;
    };
    // The limits list the span, acceleration, deceleration and jerk. Span 8 with jerk 1 gives a
    // ramp peak of sqrt(16) = 4, so a limit of 3 wins. These roots are exact, which permits
    // comparing without tolerance.
    const Case cases[] = {
        {"ramp below both limits", {2, 5, 1, 1}, 3, PeakSource::Ramp, 2},
        {"acceleration limit below the ramp", {8, 3, 1, 1}, 5, PeakSource::AccelerationLimit, 3},
        {"higher deceleration below both", {8, 3, 1, 1}, 2.5, PeakSource::HigherDeceleration, 2.5},
        {"limit and higher deceleration tie: the limit", {4, 3, 1, 2}, 3, PeakSource::AccelerationLimit, 3},
        {"ramp and limit tie: the ramp", {2, 2, 1, 1}, 3, PeakSource::Ramp, 2},
        {"ramp and higher deceleration tie: the ramp", {2, 5, 1, 1}, 2, PeakSource::Ramp, 2},
        {"all three tie: the ramp", {2, 2, 1, 1}, 2, PeakSource::Ramp, 2},
        {"the deceleration is not read", {2, 5, kNaN, 1}, 3, PeakSource::Ramp, 2},
    };
    for (const Case& c : cases) {
        const PeakAcceleration p = SelectPeakAcceleration(c.limits, c.higherDeceleration);
        EXPECT_EQ(p.source, c.source) << c.name;
        EXPECT_EQ(p.peak, c.peak) << c.name;
    }
}

TEST(SelectPeakAcceleration, TheRampPeakUsesUpExactlyTheSpan) {
    std::mt19937_64 rng(0x5eed117);
    std::uniform_real_distribution<double> logSpan(-6, 4), logJerk(-2, 4), u(0.1, 3.0);
    for (int i = 0; i < 2000; ++i) {
        const double span = std::pow(10.0, logSpan(rng));
        const double jerk = std::pow(10.0, logJerk(rng));
        const double ramp = std::sqrt(2 * jerk * span);
        // Limits around the ramp peak, so every source occurs.
        const double A = ramp * u(rng);
        // Factors from 0.1 to 3 put each bound below the ramp peak in some cases and above it in
        // others.
        const double HD = ramp * u(rng);
        const PeakAcceleration p = SelectPeakAcceleration({span, A, 1.0, jerk}, HD);
        ASSERT_LE(p.peak, A) << "case " << i;
        ASSERT_LE(p.peak, HD) << "case " << i;
        if (p.source == PeakSource::Ramp) {
            // Ramping from the peak down to 0 uses up the whole span.
            EXPECT_NEAR(VelocityOfRampDown(p.peak, jerk), span, 1e-12 * span) << "case " << i;
        } else {
            // The velocity used grows with the square of the peak, so a bound at half the ramp
            // peak uses only a quarter of the span.
            EXPECT_EQ(p.peak, p.source == PeakSource::AccelerationLimit ? A : HD) << "case " << i;
            // A bound below the ramp peak leaves part of the span unused.
            EXPECT_LT(VelocityOfRampDown(p.peak, jerk), span * (1 + 1e-12)) << "case " << i;
        }
    }
}

TEST(SelectPeakAcceleration, AJerkThatIsNotPositiveRampsAtTheSmallestRate) {
    const double jerks[] = {0.0, -1.0, -1e300, kNaN};
    for (double jerk : jerks) {
        const PeakAcceleration p = SelectPeakAcceleration({2, 5, 1, jerk}, 3);
        EXPECT_EQ(p.source, PeakSource::Ramp) << jerk;
        EXPECT_GT(p.peak, 0.0) << jerk;
        // The smallest positive double, about 5e-324, as jerk gives sqrt(2 * 5e-324 * 2), about
        // 4.4e-162. The smallest normal double would give about 3e-154 and fail here.
        EXPECT_LT(p.peak, 1e-160) << jerk;
    }
}

TEST(SelectPeakAcceleration, BrokenPreconditionsRaise) {
    struct Case {
        const char* name;
        VelocityChangeLimits limits;
        double higherDeceleration;
    };
    // Span and both bounds must be above zero, and NaN has to fail that test too. The jerk has no
    // row because it is not refused.
    const Case cases[] = {
        {"span 0", {0, 5, 1, 1}, 3},
        {"negative span", {-1, 5, 1, 1}, 3},
        {"NaN span", {kNaN, 5, 1, 1}, 3},
        {"acceleration limit 0", {2, 0, 1, 1}, 3},
        {"negative acceleration limit", {2, -1, 1, 1}, 3},
        {"NaN acceleration limit", {2, kNaN, 1, 1}, 3},
        {"higher deceleration 0", {2, 5, 1, 1}, 0},
        {"NaN higher deceleration", {2, 5, 1, 1}, kNaN},
    };
    for (const Case& c : cases) {
        // Without this flag a call that returns normally would skip the handler and pass
        // unnoticed.
        bool raised = false;
        try {
            (void)SelectPeakAcceleration(c.limits, c.higherDeceleration);
        } catch (const KyRaised& r) {
            raised = true;
            EXPECT_EQ(r.code, kRaiseEmptyValue) << c.name;
            EXPECT_EQ(r.flags, kRaiseNonContinuable) << c.name;
            EXPECT_EQ(r.argCount, 0u) << c.name;
        }
        EXPECT_TRUE(raised) << c.name;
    }
}

}  // namespace
