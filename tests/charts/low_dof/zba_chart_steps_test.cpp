// Chart ZBA step by step: the turns of its two angles, the rotation and the
// point forward whatever the cache holds, and the planar inverse's orders.
// Truth: Ry(B) Rx(A) built from elementary rotations, and 2 pi turns.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/zba_chart.h"
#include "math/frames/frame_state.h"

namespace {
namespace zba_chart_steps_test {

constexpr double kTwoPi = 6.283185307179586;

TEST(ChartZBASteps, TurnsOfTheTwoAngles) {
    RtSharedPtr<CMcsChart> zba = CreateMcsChart(kMcsChartZBA);
    // Z = 2, B = 4, A = -1. Only B lies outside [-pi, pi), so one whole turn comes off it: 4 -
    // 6.283 = -2.283, with turns[1] = 1.
    const double in[3] = {2, 4, -1};
    double out[3] = {};
    McsConfiguration config{};
    ASSERT_EQ(zba->SplitTurnsFromPositions(in, out, &config), 0);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_NEAR(out[1], 4 - kTwoPi, 1e-15);
    EXPECT_EQ(out[2], -1.0);
    EXPECT_EQ(config.turns[0], 0);
    EXPECT_EQ(config.turns[1], 1);
    EXPECT_EQ(config.turns[2], 0);
    // Z is a length, so its half flag is 2 whatever its value; the reduced B of -2.283 gets 1 and
    // A = -1 gets 2.
    EXPECT_EQ(config.half[0], 2);
    EXPECT_EQ(config.half[1], 1);
    EXPECT_EQ(config.half[2], 2);
    McsConfiguration turns{};
    // A turn count on the linear Z must have no effect: back[0] stays 2, where 5 applied turns
    // would add about 31.4.
    turns.turns[0] = 5;
    turns.turns[1] = 1;
    turns.turns[2] = -1;
    const double reduced[3] = {2, 0.5, -0.25};
    double back[3] = {};
    ASSERT_EQ(zba->ApplyTurnsToPositions(reduced, &turns, back), 0);
    EXPECT_EQ(back[0], 2.0);
    EXPECT_NEAR(back[1], 0.5 + kTwoPi, 1e-15);
    EXPECT_NEAR(back[2], -0.25 - kTwoPi, 1e-15);
}

TEST(ChartZBASteps, RotationAndPointForwardIgnoreTheCache) {
    RtSharedPtr<CMcsChart> zba = CreateMcsChart(kMcsChartZBA);
    // Something in the cache first.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    const double c = std::cos(0.7), s = std::sin(0.7);
    // A turn of 0.7 about z, stored column by column, with z = 6: values that would show up in the
    // results below if the cache leaked into them.
    const Frame3x4 turned = {{c, s, 0, -s, c, 0, 0, 0, 1}, {4, 5, 6}};
    double v[3];
    ASSERT_EQ(zba->ConvertFromPose(&commit, &turned, nullptr, v), 0);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double p[3] = {1, 1.5707963267948966, 0};
    RotationMatrix r{};
    ASSERT_EQ(zba->ConvertToRotation(&cached, p, nullptr, &r), 0);
    // Ry(pi/2): x -> -z, z -> x (columns).
    const double ry[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    // Near rather than equal, because the cosine of the rounded pi/2 is about 6e-17, not 0.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.m[i], ry[i], 1e-15) << i;
    // Filled with 9 so that the zeros in x and y prove they were written. The point is (0, 0, Z)
    // whatever B and A are.
    Vec3 point{9, 9, 9};
    const double q[3] = {3, 0.4, 0.5};
    ASSERT_EQ(zba->ConvertToPoint(&cached, q, nullptr, &point), 0);
    EXPECT_EQ(point.x, 0.0);
    EXPECT_EQ(point.y, 0.0);
    EXPECT_EQ(point.z, 3.0);
}

TEST(ChartZBASteps, PlanarInverseZeroesTheRequestedOrders) {
    RtSharedPtr<CMcsChart> zba = CreateMcsChart(kMcsChartZBA);
    McsChartRequest posVel = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosVel);
    FrameState2D planar{};
    // Heading, x, vx and wz are nonzero, so the zeros expected below cannot be copied from the
    // input.
    planar.s = 0.6;
    planar.c = 0.8;
    planar.x = 3;
    planar.vx = 1;
    planar.wz = 2;
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(zba->ConvertFromFrameState2D(&posVel, &planar, nullptr, jets), 0);
    for (const CoordinateJet& j : jets) {
        EXPECT_EQ(j.pos, 0.0);
        EXPECT_EQ(j.vel, 0.0);
        // Orders that were not requested keep the caller's 9.
        EXPECT_EQ(j.acc, 9.0);
        EXPECT_EQ(j.jerk, 9.0);
    }
}

}  // namespace zba_chart_steps_test
}  // namespace
