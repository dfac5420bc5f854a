// An announced motion run backward from its hand-over state: closed forms
// inside the box, the round trip forward, a bound met on the way back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axis/planner/timeline/limit_box_advance.h"
#include "planar/motion/track/trajectory_backward.h"

namespace {

constexpr LimitBox kBox{-500.0, 500.0, -1000.0, 1000.0, -10000.0, 10000.0};

KnotSample At(double v, double a) { return {MakeExtendedPosition(0.0), v, a}; }

TEST(EvaluateTrajectoryBackward, InsideTheBoxItIsTheClosedFormAndRunsForwardBack) {
    struct Case {
        double v, a, T;
    };
    for (const Case& c : {Case{200.0, 0.0, 0.3}, Case{200.0, 500.0, 0.1}, Case{-100.0, -400.0, 0.2},
                          Case{0.0, 0.0, 1.0}, Case{300.0, 900.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.v << " " << c.a << " " << c.T);
        const BackwardState b = EvaluateTrajectoryBackward(At(c.v, c.a), c.T, kBox);
        ASSERT_TRUE(b.ok);
        EXPECT_NEAR(b.velocity, c.v - c.a * c.T, 1e-9);
        EXPECT_NEAR(b.acceleration, c.a, 1e-9);
        EXPECT_NEAR(b.position, -c.v * c.T + c.a * c.T * c.T / 2.0, 1e-9);
        const KnotAdvanceResult f =
            AdvanceKnotStateWithJerk({MakeExtendedPosition(b.position), b.velocity, b.acceleration}, c.T, 0.0, kBox);
        ASSERT_TRUE(f.ok);
        EXPECT_NEAR(f.state.position.ToDouble(), 0.0, 1e-9);
        EXPECT_NEAR(f.state.velocity, c.v, 1e-9);
    }
}

TEST(EvaluateTrajectoryBackward, ABoundMetOnTheWayBackHoldsTheMotionInsideIt) {
    // A forward-only motion at 100 accelerating at 1000: back in time it
    // slows to a stand and stays there, where a constant acceleration would
    // run backward at -900 after a second.
    const LimitBox forwardOnly{0.0, 500.0, -1000.0, 1000.0, -10000.0, 10000.0};
    const BackwardState b = EvaluateTrajectoryBackward(At(100.0, 1000.0), 1.0, forwardOnly);
    ASSERT_TRUE(b.ok);
    EXPECT_NEAR(b.velocity, 0.0, 1e-9);
    EXPECT_NEAR(b.acceleration, 0.0, 1e-9);
    // Back from the hand-over: 0.05 s at 1000 (velocity 100 to 50), then the
    // acceleration ramps to 0 at the jerk bound over 0.1 s (50 to 0):
    // 3.75 + 5/3 behind the hand-over.
    EXPECT_NEAR(b.position, -(3.75 + 5.0 / 3.0), 1e-6);
    for (double T = 0.0; T <= 0.3; T += 0.01) {
        const BackwardState s = EvaluateTrajectoryBackward(At(100.0, 1000.0), T, forwardOnly);
        ASSERT_TRUE(s.ok);
        EXPECT_GE(s.velocity, -1e-9) << T;
        EXPECT_LE(s.velocity, 100.0 + 1e-9) << T;
    }
}

TEST(EvaluateTrajectoryBackward, RefusesABadSpan) {
    for (double T : {-0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(EvaluateTrajectoryBackward(At(100.0, 0.0), T, kBox).ok) << T;
}

}  // namespace
