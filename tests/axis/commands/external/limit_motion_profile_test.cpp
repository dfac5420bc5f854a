#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "axis/commands/external/limit_motion_profile.h"
#include "axis/commands/motion_services.h"

namespace {
namespace limit_profile_test_detail {

constexpr DynamicLimits kLimits{50.0, 500.0, 400.0, 5000.0};
constexpr int64_t kStart = 1000000;

struct Window {
    double lower;
    double upper;
};
constexpr Window kWindows[] = {{-10.0, 10.0}, {-INFINITY, 10.0}, {-10.0, INFINITY}};

// Where a plan of the mode must come to rest, from the state's velocity.
double ExpectedTarget(const Window& w, int32_t mode, double velocity, double position) {
    if (!std::isfinite(w.upper)) return w.lower;
    if (mode == kLimitModeUpper || !std::isfinite(w.lower)) return w.upper;
    if (mode == kLimitModeLower) return w.lower;
    if (velocity > 0.0) return w.upper;
    if (velocity < 0.0) return w.lower;
    return position;
}

// The time-optimal jerk-limited stop of a state moving forward (v > 0)
// whose braking never reverses (v >= a^2 / 2J when a < 0), integrated in
// closed form: jerk -J to the peak deceleration, hold, jerk +J to rest.
double StopPosition(double p, double v, double a, double D, double J) {
    double peak = std::sqrt(J * v + a * a / 2.0);
    double hold = 0.0;
    if (peak > D) {
        peak = D;
        hold = (v + (a * a - 2.0 * D * D) / (2.0 * J)) / D;
    }
    const double t1 = (a + peak) / J;
    const double p1 = p + v * t1 + a * t1 * t1 / 2.0 - J * t1 * t1 * t1 / 6.0;
    const double v1 = v + a * t1 - J * t1 * t1 / 2.0;
    const double p2 = p1 + v1 * hold - peak * hold * hold / 2.0;
    const double v2 = v1 - peak * hold;
    const double t3 = peak / J;
    return p2 + v2 * t3 - peak * t3 * t3 / 2.0 + J * t3 * t3 * t3 / 6.0;
}

struct SampledMotion {
    double lowest = INFINITY;
    double highest = -INFINITY;
    double largestPositionStepError = 0.0;
    double largestVelocityStep = 0.0;
    double largestAcceleration = 0.0;
    LimiterState first{};
    LimiterState last{};
};

// Samples the evaluated motion every 100 us up to a second past the end of
// its profiles; a position step that the trapezoid of its velocities misses
// by more than its accelerations allow is a jump.
SampledMotion Sample(LimitMotionProfile& profile) {
    SampledMotion s;
    const double end = profile.Approach().GetEndTime() +
                       (profile.WideEntryValid() ? profile.WideEntry().GetEndTime() : 0.0) + 1.0;
    const int64_t step = 100000;
    LimiterState previous = profile.Evaluate(kStart);
    s.first = previous;
    for (int64_t t = kStart + step; t <= kStart + static_cast<int64_t>(end * 1e9); t += step) {
        const LimiterState x = profile.Evaluate(t);
        const double dt = 1e-4;
        const double trapezoid = (previous.velocity + x.velocity) / 2.0 * dt;
        s.largestPositionStepError =
            std::max(s.largestPositionStepError, std::fabs(x.position - previous.position - trapezoid));
        s.largestVelocityStep = std::max(s.largestVelocityStep, std::fabs(x.velocity - previous.velocity));
        s.largestAcceleration = std::max(s.largestAcceleration, std::fabs(x.acceleration));
        s.lowest = std::min(s.lowest, x.position);
        s.highest = std::max(s.highest, x.position);
        previous = x;
    }
    s.last = previous;
    return s;
}

LimiterState RandomState(std::mt19937& rng) {
    std::uniform_real_distribution<double> position(-10.0, 10.0);
    std::uniform_real_distribution<double> velocity(-kLimits.velocity, kLimits.velocity);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double v = velocity(rng);
    const Band band = AccelerationRangeAt(LimitSet{kLimits.velocity, kLimits.acceleration, kLimits.deceleration,
                                                   kLimits.jerk},
                                          v);
    const double u = unit(rng);
    const double a = u >= 0.0 ? u * band.hi : -u * band.lo;
    return {v, a, position(rng), kStart};
}

}  // namespace limit_profile_test_detail
}  // namespace

TEST(LimitMotionProfilePlan, SeededStatesComeToRestAtTheModesTargetInsideTheWindow) {
    using namespace limit_profile_test_detail;
    std::mt19937 rng(20240615);
    int direct = 0;
    for (const Window& w : kWindows) {
        for (int i = 0; i < 60; ++i) {
            const LimiterState s = RandomState(rng);
            for (int32_t mode = 0; mode <= 2; ++mode) {
                SCOPED_TRACE(testing::Message() << "window [" << w.lower << ", " << w.upper << "] mode " << mode
                                                << " state v " << s.velocity << " a " << s.acceleration << " p "
                                                << s.position);
                LimitMotionProfile profile(w.lower, w.upper, kLimits);
                const LimiterEngageResult r = profile.StartLimitMotion(s, kLimitMotionTolerance, mode);
                ASSERT_TRUE(r.ok);
                const SampledMotion m = Sample(profile);
                // The motion starts at the state and never jumps.
                EXPECT_NEAR(m.first.position, s.position, 1e-9);
                EXPECT_LE(m.largestPositionStepError, m.largestAcceleration * 1e-8 / 2.0 + 1e-9);
                // The window holds, also between the samples.
                EXPECT_GE(m.lowest, w.lower - 1e-9);
                EXPECT_LE(m.highest, w.upper + 1e-9);
                const ValueRange range = profile.Approach().GetPositionRange();
                EXPECT_GE(range.lowest, w.lower - 1e-9);
                EXPECT_LE(range.highest, w.upper + 1e-9);
                // At rest in the end.
                EXPECT_NEAR(m.last.velocity, 0.0, 1e-9);
                EXPECT_NEAR(m.last.acceleration, 0.0, 1e-9);
                const bool brakesInside = profile.ClassifyBraking(s, kLimitMotionTolerance) == kBrakingInside;
                if (brakesInside) {
                    // One of the planned attempts, not the last resort.
                    EXPECT_LE(profile.Attempt(), 3);
                    EXPECT_NEAR(m.last.position, ExpectedTarget(w, mode, s.velocity, s.position), 1e-9);
                }
                if (profile.Attempt() <= 2) {
                    // Under the limits' acceleration: no velocity jumps either.
                    direct += profile.Attempt() == 1;
                    EXPECT_NEAR(m.first.velocity, s.velocity, 1e-9);
                    EXPECT_LE(m.largestVelocityStep,
                              std::max(kLimits.acceleration, kLimits.deceleration) * 1e-4 + 1e-9);
                }
            }
        }
    }
    // The table reaches the direct plans, not only the fallbacks.
    EXPECT_GT(direct, 150);
}

TEST(LimitMotionProfilePlan, StateAtRestPlansAZeroLengthApproachToItself) {
    LimitMotionProfile profile(-10.0, 10.0, limit_profile_test_detail::kLimits);
    ASSERT_TRUE(profile.StartLimitMotion({0.0, 0.0, 3.5, 500}, kLimitMotionTolerance, kLimitModeByVelocity).ok);
    ASSERT_TRUE(profile.ApproachValid());
    EXPECT_EQ(profile.Approach().GetEndTime(), 0.0);
    EXPECT_EQ(profile.Approach().GetEndPosition(), 3.5);
    const LimiterState later = profile.Evaluate(500 + 1000000000);
    EXPECT_EQ(later.position, 3.5);
    EXPECT_EQ(later.velocity, 0.0);
    EXPECT_EQ(later.time, 500 + 1000000000);
}

TEST(LimitMotionProfilePlan, RefusedStatesAndEvaluationsWithoutAPlan) {
    using limit_profile_test_detail::kLimits;
    LimitMotionProfile profile(-10.0, 10.0, kLimits);
    // Before any plan.
    LimiterState none = profile.Evaluate(123);
    EXPECT_TRUE(std::isnan(none.position));
    EXPECT_EQ(none.time, kLimitMotionNoTime);
    struct Case {
        LimiterState state;
        int32_t reason;
    };
    const Case cases[] = {
        {{0.0, 0.0, 1.0, kLimitMotionNoTime}, kLimiterStateInvalid},
        {{NAN, 0.0, 1.0, 100}, kLimiterStateInvalid},
        {{0.0, INFINITY, 1.0, 100}, kLimiterStateInvalid},
        {{0.0, 0.0, 10.5, 100}, kLimiterOutsideWindow},
        {{0.0, 0.0, -10.5, 100}, kLimiterOutsideWindow},
    };
    for (const Case& c : cases) {
        const LimiterEngageResult r = profile.StartLimitMotion(c.state, kLimitMotionTolerance, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.reason);
    }
    // On the limit within the tolerance is inside.
    EXPECT_TRUE(profile.StartLimitMotion({0.0, 0.0, 10.0 + 1e-13, 100}, kLimitMotionTolerance, 0).ok);
    // Before the plan's start: no state.
    none = profile.Evaluate(99);
    EXPECT_TRUE(std::isnan(none.velocity));
    EXPECT_EQ(none.time, kLimitMotionNoTime);
}

TEST(LimitMotionProfilePlan, TooFastTowardsTheUpperLimitStillStopsThere) {
    using limit_profile_test_detail::kLimits;
    LimitMotionProfile profile(-10.0, 10.0, kLimits);
    const LimiterState s{kLimits.velocity, 0.0, 9.9, 0};
    EXPECT_EQ(profile.ClassifyBraking(s, kLimitMotionTolerance), kBrakingAbove);
    ASSERT_TRUE(profile.StartLimitMotion(s, kLimitMotionTolerance, kLimitModeByVelocity).ok);
    EXPECT_GE(profile.Attempt(), 3);
    const limit_profile_test_detail::SampledMotion m = limit_profile_test_detail::Sample(profile);
    EXPECT_NEAR(m.last.position, 10.0, 1e-9);
    EXPECT_NEAR(m.last.velocity, 0.0, 1e-9);
    EXPECT_LE(m.highest, 10.0 + 1e-9);
}

TEST(LimitMotionProfilePlan, LastResortStopsAtConstantDecelerationOnTheLimit) {
    // A jerk too small for any jerk-limited plan to stop in the window.
    LimitMotionProfile profile(-10.0, 10.0, {50.0, 500.0, 400.0, 1e-3});
    const LimiterState s{20.0, 0.0, 9.0, 0};
    ASSERT_TRUE(profile.StartLimitMotion(s, kLimitMotionTolerance, kLimitModeByVelocity).ok);
    ASSERT_EQ(profile.Attempt(), 4);
    // F = 2D / |v| = 0.1 s, deceleration v / F.
    EXPECT_DOUBLE_EQ(profile.Approach().GetEndTime(), 0.1);
    EXPECT_DOUBLE_EQ(profile.Approach().GetStartState().acceleration, -200.0);
    EXPECT_DOUBLE_EQ(profile.Approach().GetEndPosition(), 10.0);
    const LimiterState half = profile.Evaluate(50000000);
    EXPECT_NEAR(half.position, 9.0 + 20.0 * 0.05 - 100.0 * 0.05 * 0.05, 1e-12);
    EXPECT_NEAR(half.velocity, 10.0, 1e-12);
}

TEST(LimitMotionProfileBraking, ClassificationAgreesWithTheClosedFormStoppingDistance) {
    using namespace limit_profile_test_detail;
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Window w{-10.0, 10.0};
    LimitMotionProfile profile(w.lower, w.upper, kLimits);
    int checked = 0, outside = 0;
    for (int i = 0; i < 400; ++i) {
        const double v = 0.5 + unit(rng) * (kLimits.velocity - 0.5);
        // Accelerations from the deceleration bound up, kept where braking
        // does not reverse.
        double a = -kLimits.deceleration + unit(rng) * (kLimits.acceleration + kLimits.deceleration);
        if (a < 0.0 && v < a * a / (2.0 * kLimits.jerk) + 1e-6) continue;
        if (AccelerationRangeAt({kLimits.velocity, kLimits.acceleration, kLimits.deceleration, kLimits.jerk}, v).hi <
            a)
            continue;
        const double p = w.lower + unit(rng) * (w.upper - w.lower);
        const double stop = StopPosition(p, v, a, kLimits.deceleration, kLimits.jerk);
        if (std::fabs(stop - w.upper) < 1e-6) continue;
        const int32_t expected = stop > w.upper ? kBrakingAbove : kBrakingInside;
        outside += expected == kBrakingAbove;
        ++checked;
        SCOPED_TRACE(testing::Message() << "v " << v << " a " << a << " p " << p << " stop " << stop);
        EXPECT_EQ(profile.ClassifyBraking({v, a, p, 0}, kLimitMotionTolerance), expected);
        // The mirrored state brakes below.
        const int32_t mirrored = expected == kBrakingAbove ? kBrakingBelow : kBrakingInside;
        EXPECT_EQ(profile.ClassifyBraking({-v, -a, -p, 0}, kLimitMotionTolerance), mirrored);
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(outside, 20);
    EXPECT_LT(outside, checked - 20);
    // Beyond the velocity limit, and an invalid state.
    EXPECT_EQ(profile.ClassifyBraking({kLimits.velocity * 1.01, 0.0, 0.0, 0}, 1e-12), kBrakingAbove);
    EXPECT_EQ(profile.ClassifyBraking({-kLimits.velocity * 1.01, 0.0, 0.0, 0}, 1e-12), kBrakingBelow);
    EXPECT_EQ(profile.ClassifyBraking({NAN, 0.0, 0.0, 0}, 1e-12), kBrakingInside);
    // A window narrower than a reversing stop: both sides.
    LimitMotionProfile narrow(-0.01, 0.01, kLimits);
    EXPECT_EQ(narrow.ClassifyBraking({-5.0, 400.0, 0.0, 0}, 1e-12), kBrakingBoth);
}
