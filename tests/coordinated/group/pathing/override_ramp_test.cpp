// The override ramp against its closed forms: from rest to a new rate dv
// the ramp lasts h = min(dv, 1) rampTime, the rate follows dv (3 x^2 - 2 x^3)
// with x = s / h and the path time its integral; a target changed mid-ramp keeps rate and rate change continuous.
#include <gtest/gtest.h>

#include <cmath>

#include "coordinated/group/pathing/override_ramp.h"

namespace {

// Settled at rate 0 at time 0, aiming at `target`.
OverrideRamp FromRest(double rampTime, double target) {
    OverrideRamp r;
    r.rampTime = rampTime;
    r.currentRate = 0;
    r.targetRate = 0;
    r.Evaluate(0);
    r.targetRate = target;
    return r;
}

TEST(OverrideRamp, FromRestFollowsTheSmoothStepAndItsIntegral) {
    struct Case {
        double rampTime, target, h;
    };
    for (const Case c : {Case{1.0, 1.0, 1.0}, Case{2.0, 0.5, 1.0}, Case{0.5, 0.8, 0.4}}) {
        OverrideRamp r = FromRest(c.rampTime, c.target);
        const OverrideRampSample first = r.Evaluate(0);
        EXPECT_EQ(first.rate, 0.0);
        EXPECT_NEAR(r.endTime - r.startTime, c.h, 1e-12) << c.rampTime;
        for (double s = 0.05; s < 2.5 * c.h; s += 0.05) {
            const OverrideRampSample x = r.Evaluate(s);
            const double u = std::min(s / c.h, 1.0);
            const double rate = c.target * (3 * u * u - 2 * u * u * u);
            // Integral of the smooth step, then linear at the target.
            const double p = s < c.h ? c.target * c.h * (u * u * u - 0.5 * u * u * u * u)
                                     : c.target * c.h * 0.5 + (s - c.h) * c.target;
            EXPECT_NEAR(x.rate, rate, 1e-12) << s;
            EXPECT_NEAR(x.position, p, 1e-12) << s;
            EXPECT_NEAR(x.rateChange, s < c.h ? c.target * 6 * (u - u * u) / c.h : 0.0, 1e-9) << s;
        }
    }
    // The figures one can check by hand.
    OverrideRamp one = FromRest(1.0, 1.0);
    one.Evaluate(0);
    EXPECT_NEAR(one.Evaluate(0.5).rate, 0.5, 1e-15);
    EXPECT_NEAR(one.Evaluate(1.0).position, 0.5, 1e-15);
    const OverrideRampSample two = one.Evaluate(2.0);
    EXPECT_NEAR(two.position, 1.5, 1e-15);
    EXPECT_EQ(two.rate, 1.0);
    EXPECT_EQ(two.rateChange, 0.0);
    EXPECT_EQ(two.rateJerk, 0.0);
    OverrideRamp half = FromRest(2.0, 0.5);
    half.Evaluate(0);
    EXPECT_NEAR(half.Evaluate(0.5).rate, 0.25, 1e-15);
    EXPECT_NEAR(half.Evaluate(1.0).position, 0.25, 1e-15);
}

TEST(OverrideRamp, ANewTargetMidRampKeepsRateAndRateChangeContinuous) {
    OverrideRamp r = FromRest(1.0, 1.0);
    r.Evaluate(0);
    const double dt = 1e-4;
    OverrideRampSample before = r.Evaluate(0.3);
    r.targetRate = 0.2;
    const OverrideRampSample at = r.Evaluate(0.3);
    EXPECT_NEAR(at.rate, before.rate, 1e-15);
    EXPECT_NEAR(at.rateChange, before.rateChange, 1e-12);
    EXPECT_NEAR(at.position, before.position, 1e-15);
    // Finite differences agree with the returned derivatives along the new
    // ramp, and it settles at the new target with zero change.
    OverrideRampSample prev = at;
    for (double t = 0.3 + dt; t < 2.0; t += dt) {
        const bool straddles = t > r.endTime && t - dt < r.endTime;
        const OverrideRampSample x = r.Evaluate(t);
        if (straddles) {
            prev = x;
            continue;
        }
        EXPECT_NEAR((x.position - prev.position) / dt, 0.5 * (x.rate + prev.rate), 1e-6) << t;
        EXPECT_NEAR((x.rate - prev.rate) / dt, 0.5 * (x.rateChange + prev.rateChange), 1e-4) << t;
        prev = x;
    }
    EXPECT_EQ(prev.rate, 0.2);
    EXPECT_EQ(prev.rateChange, 0.0);
}

TEST(OverrideRamp, SettleTakesTheTargetWithoutARamp) {
    OverrideRamp r = FromRest(1.0, 0.4);
    r.Evaluate(3.0);
    r.targetRate = 0.7;
    r.Settle();
    const OverrideRampSample x = r.Evaluate(4.0);
    EXPECT_EQ(x.rate, 0.7);
    EXPECT_NEAR(x.position, r.lastPosition, 0);
}

}  // namespace
