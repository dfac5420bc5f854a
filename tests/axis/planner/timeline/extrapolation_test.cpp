/*
 * Checks evaluation of a three-phase jerk profile within its time span, past its end and at its
 * start. The tests share one profile builder and one limit box. Past the end, the expected state
 * is the end state advanced with jerk 0 under the box's limits, while times before the start are
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axis/planner/timeline/limit_box_advance.h"
#include "profiles/profile.h"

namespace {

const LimitBox kBox{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};

// v: 0 -> 2 with jerk 1 for 2 s, then a = 2 held for 1 s: ends at v = 4.
ThreePhaseProfile RisingProfile() {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    // The 5.0 is the position; velocity and acceleration start at 0.
    b.Reset(MotionState1D{0.0, 0.0, 5.0});
    b.AppendPhaseByJerk(2.0, 1.0, false);
    b.AppendPhaseByJerk(1.0, 0.0, false);
    p.Commit();
    return p;
}

TEST(EvaluateWithExtrapolation, InsideTheProfileIsItsOwnEvaluation) {
    const ThreePhaseProfile p = RisingProfile();
    // 2.0 is the joint between the phases and 3.0 the end, which still counts as inside.
    for (double t : {0.0, 0.7, 2.0, 2.5, 3.0}) {
        ProfileState s{};
        ASSERT_TRUE(EvaluateWithExtrapolation(p, t, s, kBox));
        double x, v, a, j;
        ASSERT_TRUE(p.EvaluateAtTime(t, x, v, a, j));
        EXPECT_EQ(s.position, x);
        EXPECT_EQ(s.velocity, v);
        EXPECT_EQ(s.acceleration, a);
    }
}

TEST(EvaluateWithExtrapolation, BeyondTheEndContinuesWithJerkZeroInsideTheBox) {
    const ThreePhaseProfile p = RisingProfile();
    ProfileState end{};
    ASSERT_TRUE(EvaluateWithExtrapolation(p, 3.0, end, kBox));
    EXPECT_DOUBLE_EQ(end.velocity, 4.0);
    // Shortly after the end the held acceleration simply goes on.
    ProfileState s{};
    ASSERT_TRUE(EvaluateWithExtrapolation(p, 3.5, s, kBox));
    EXPECT_DOUBLE_EQ(s.acceleration, 2.0);
    EXPECT_DOUBLE_EQ(s.velocity, 5.0);
    EXPECT_DOUBLE_EQ(s.position, end.position + 4.0 * 0.5 + 0.25);
    // Long after it, the acceleration has been taken back to cruise at vmax.
    ASSERT_TRUE(EvaluateWithExtrapolation(p, 60.0, s, kBox));
    // From v = 4, a = 2 holds for 2 s until v = 8, then jerk -1 takes 2 s to reach (10, 0) at t =
    // 7.
    EXPECT_EQ(s.velocity, kBox.vmax);
    EXPECT_EQ(s.acceleration, 0.0);
    const ProfileState direct = AdvanceStateWithJerk(end, 57.0, 0.0, kBox);
    EXPECT_EQ(s.position, direct.position);
}

TEST(EvaluateWithExtrapolation, UnevaluableTimeIsRefused) {
    const ThreePhaseProfile p = RisingProfile();
    ProfileState s{};
    EXPECT_FALSE(EvaluateWithExtrapolation(p, -1.0, s, kBox));
    // NaN compares false with everything, so a plain range test could let it through.
    EXPECT_FALSE(EvaluateWithExtrapolation(p, std::numeric_limits<double>::quiet_NaN(), s, kBox));
}

TEST(EvaluateStartState, IsTheStateAtTimeZero) {
    const ThreePhaseProfile p = RisingProfile();
    const ProfileState s = EvaluateStartState(p);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_EQ(s.acceleration, 0.0);
    EXPECT_EQ(s.position, 5.0);
}

}  // namespace
