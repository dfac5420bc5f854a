// The point conversions of the charts with reversed axes: the reversed
// coordinates negated in every order, a velocity-only inverse writing
// position and velocity with zeros above, and an acceleration-only forward
// writing nothing. Truth: the sign of each axis.
#include <gtest/gtest.h>

#include "charts/base/mcs_chart.h"
#include "charts/classes/chart_factory.h"

namespace {
namespace reversed_axis_points_test {

constexpr McsChartType kXiYZiCA = 1291;
constexpr McsChartType kXiYiZiCA = 1292;

TEST(ReversedAxisPoints, SignsInEveryOrder) {
    for (const McsChartType type : {kXiYZiCA, kXiYiZiCA}) {
        const double sy = type == kXiYZiCA ? 1.0 : -1.0;
        RtSharedPtr<CMcsChart> c = CreateMcsChart(type);
        ASSERT_TRUE(c.Get());
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
        const Vec3 p = {1, 2, 3};
        double v[5] = {9, 9, 9, 9, 9};
        ASSERT_EQ(c->ConvertFromPoint(&pos, &p, nullptr, v), 0);
        EXPECT_EQ(v[0], -1.0);
        EXPECT_EQ(v[1], 2.0 * sy);
        EXPECT_EQ(v[2], -3.0);
        EXPECT_EQ(v[3], 9.0);
        Vec3 back{};
        ASSERT_EQ(c->ConvertToPoint(&pos, v, nullptr, &back), 0);
        EXPECT_EQ(back.x, 1.0);
        EXPECT_EQ(back.y, 2.0);
        EXPECT_EQ(back.z, 3.0);

        // Velocity alone: position and velocity, zeros above.
        McsChartRequest vel = MakeMcsChartRequest(kMcsModeZero, 0, 0x00000100);
        const PositionState s = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
        CoordinateJet jets[5] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
        ASSERT_EQ(c->ConvertFromPointJets(&vel, &s, nullptr, jets), 0);
        EXPECT_EQ(jets[0].pos, -1.0);
        EXPECT_EQ(jets[0].vel, -4.0);
        EXPECT_EQ(jets[0].acc, 0.0);
        EXPECT_EQ(jets[0].jerk, 0.0);
        EXPECT_EQ(jets[1].pos, 2.0 * sy);
        EXPECT_EQ(jets[1].vel, 5.0 * sy);
        EXPECT_EQ(jets[1].acc, 0.0);
        EXPECT_EQ(jets[2].vel, -6.0);
        EXPECT_EQ(jets[3].pos, 9.0);

        // Acceleration alone to a position: nothing written.
        McsChartRequest acc = MakeMcsChartRequest(kMcsModeZero, 0, 0x00010000);
        Vec3 untouched = {9, 9, 9};
        ASSERT_EQ(c->ConvertToPoint(&acc, v, nullptr, &untouched), 0);
        EXPECT_EQ(untouched.x, 9.0);

        // The plane: X (and Y) negated.
        const Vec2 q = {1, 2};
        double w[5] = {9, 9, 9, 9, 9};
        ASSERT_EQ(c->ConvertFromPoint2D(&pos, &q, nullptr, w), 0);
        EXPECT_EQ(w[0], -1.0);
        EXPECT_EQ(w[1], 2.0 * sy);
        EXPECT_EQ(w[2], 9.0);
    }
}

}  // namespace reversed_axis_points_test
}  // namespace
