// Chart RZCB step by step: a frame on the axis writes R = 0 and commits
// nothing, the second turns entry adds whole turns to B (the others are not
// read), and the planar point inverse puts the origin at height 0 leaving B.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/azimuth_euler_charts.h"
#include "math/frames/frame_state.h"

namespace {
namespace rzcb_chart_steps_test {

constexpr double kTwoPi = 6.283185307179586;

// Rz(a) Ry(b) by columns.
RotationMatrix ZY(double a, double b) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    return {{ca * cb, sa * cb, -sb, -sa, ca, 0, ca * sb, sa * sb, cb}};
}

TEST(ChartRZCBSteps, OnTheAxisTurnsOfBAndThePlanarPoint) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartRZCB);
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    McsConfiguration none = MakeMcsConfiguration();
    double v[4] = {9, 9, 9, 9};
    const Frame3x4 onAxis = {ZY(0.4, 0.3), {0, 0, 5}};
    EXPECT_EQ(c->ConvertFromPose(&commit, &onAxis, &none, v), HRESULT(0x98118159u));
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 9.0);
    EXPECT_EQ(v[3], 9.0);
    EXPECT_EQ(c->Reference()->valid, 0);
    EXPECT_EQ(c->JetCache()->sets[0][2].pos, 0.0);

    // The origin's azimuth 0.4 is the first angle: C = 0.4, B = 0.3 + 2 pi.
    McsConfiguration turns = MakeMcsConfiguration();
    turns.turns[1] = 1;
    turns.turns[2] = 5;
    turns.turns[3] = -3;
    const Frame3x4 frame = {ZY(0.4, 0.3), {2 * std::cos(0.4), 2 * std::sin(0.4), 1}};
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    ASSERT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
    EXPECT_NEAR(v[0], 2.0, 1e-14);
    EXPECT_NEAR(v[1], 1.0, 1e-14);
    EXPECT_NEAR(v[2], 0.4, 1e-14);
    EXPECT_NEAR(v[3], 0.3 + kTwoPi, 1e-14);

    double w[4] = {9, 9, 9, 0.7};
    const Vec2 p = {0, -3};
    ASSERT_EQ(c->ConvertFromPoint2D(&pos, &p, nullptr, w), 0);
    EXPECT_EQ(w[0], 3.0);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_EQ(w[2], std::atan2(-3.0, 0.0));
    EXPECT_EQ(w[3], 0.7);
}

}  // namespace rzcb_chart_steps_test
}  // namespace
