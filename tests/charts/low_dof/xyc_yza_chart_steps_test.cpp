// Charts XYC and YZA step by step: the turns of the angle coordinate (its
// half flag always 2), YZA's half turn about z with an empty cache, its
// rotation of A = 0, and its refused planar forms.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/low_dof_charts.h"
#include "charts/classes/yza_chart.h"
#include "math/frames/frame_state.h"

namespace {
namespace xyc_yza_chart_steps_test {

constexpr double kPi = 3.14159265358979323846;

TEST(ChartXYCSteps, TheAngleSplitsWithHalfFlagTwo) {
    for (const McsChartType type : {kMcsChartXYC, kMcsChartYZA}) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(type);
        struct Case {
            double angle;
            int32_t turns;
            double reduced;
        };
        for (const Case& c : {Case{1.5 * kPi, 1, -0.5 * kPi}, Case{kPi, 1, -kPi}, Case{-kPi, 0, -kPi}}) {
            const double in[3] = {1, 2, c.angle};
            double out[3] = {};
            McsConfiguration config{};
            ASSERT_EQ(chart->SplitTurnsFromPositions(in, out, &config), 0) << type;
            EXPECT_EQ(config.turns[2], c.turns) << type << " " << c.angle;
            EXPECT_NEAR(out[2], c.reduced, 1e-15) << type << " " << c.angle;
            EXPECT_EQ(config.half[2], 2) << type << " " << c.angle;
            EXPECT_EQ(config.half[0], 2);
            EXPECT_EQ(config.turns[1], 0);
        }
        McsConfiguration back{};
        back.turns[2] = -2;
        const double r[3] = {1, 2, 0.5};
        double p[3] = {};
        ASSERT_EQ(chart->ApplyTurnsToPositions(r, &back, p), 0);
        EXPECT_NEAR(p[2], 0.5 - 4 * kPi, 1e-14) << type;
        EXPECT_EQ(p[1], 2.0);
    }
}

TEST(ChartYZASteps, HalfTurnAboutZAndRefusedPlanarForms) {
    RtSharedPtr<CMcsChart> yza = CreateMcsChart(kMcsChartYZA);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double p[3] = {1, 2, 0};
    Frame3x4 f{};
    ASSERT_EQ(yza->ConvertToPose(&zero, p, nullptr, &f), 0);
    EXPECT_EQ(f.t.x, 0.0);
    EXPECT_EQ(f.t.y, 1.0);
    EXPECT_EQ(f.t.z, 2.0);
    // x and y axes (columns 0 and 1) along -x and -y.
    EXPECT_NEAR(f.R.m[0], -1.0, 1e-15);
    EXPECT_NEAR(f.R.m[4], -1.0, 1e-15);
    EXPECT_NEAR(f.R.m[8], 1.0, 1e-15);
    RotationMatrix r{};
    ASSERT_EQ(yza->ConvertToRotation(&zero, p, nullptr, &r), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.m[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-15) << i;
    // Back from the frame it built, for A in (-pi, pi].
    for (const double a : {0.3, -2.5, kPi}) {
        const double q[3] = {-1, 4, a};
        Frame3x4 g{};
        ASSERT_EQ(yza->ConvertToPose(&zero, q, nullptr, &g), 0);
        double v[3] = {};
        ASSERT_EQ(yza->ConvertFromPose(&zero, &g, nullptr, v), 0);
        EXPECT_NEAR(v[0], -1.0, 1e-12) << a;
        EXPECT_NEAR(v[1], 4.0, 1e-12) << a;
        EXPECT_NEAR(v[2], a, 1e-12) << a;
    }
    // Planar forms: refused with a position, nothing to do without orders.
    Pose2D pose{};
    EXPECT_EQ(yza->ConvertToPose2D(&zero, p, nullptr, &pose), Hr(0x80070057u));
    McsChartRequest none = MakeMcsChartRequest(kMcsModeZero, 0, 0);
    EXPECT_EQ(yza->ConvertToPose2D(&none, p, nullptr, &pose), 0);
}

}  // namespace xyc_yza_chart_steps_test
}  // namespace

namespace {
namespace xyc_yza_chart_steps_test {

// YZA's points: the whole position state written (x and the orders not
// asked 0), A not written from a point.
TEST(ChartYZASteps, PointsWriteTheWholeStateAndLeaveA) {
    RtSharedPtr<CMcsChart> yza = CreateMcsChart(kMcsChartYZA);
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeZero, 0, 0x00000100);
    const CoordinateJet jets[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0.1, 0.2, 0.3, 0.4}};
    PositionState s;
    s.p = s.v = s.a = s.j = {9, 9, 9};
    ASSERT_EQ(yza->ConvertToPointJets(&vel, jets, nullptr, &s), 0);
    EXPECT_EQ(s.p.x, 0.0);
    EXPECT_EQ(s.p.y, 0.0);
    EXPECT_EQ(s.v.x, 0.0);
    EXPECT_EQ(s.v.y, 2.0);
    EXPECT_EQ(s.v.z, 6.0);
    EXPECT_EQ(s.a.y, 0.0);
    EXPECT_EQ(s.j.z, 0.0);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double q[3] = {1, 5, 0.1};
    Vec3 p{};
    ASSERT_EQ(yza->ConvertToPoint(&pos, q, nullptr, &p), 0);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 1.0);
    EXPECT_EQ(p.z, 5.0);
    double v[3] = {9, 9, 9};
    const Vec3 point = {7, 8, 9};
    ASSERT_EQ(yza->ConvertFromPoint(&pos, &point, nullptr, v), 0);
    EXPECT_EQ(v[0], 8.0);
    EXPECT_EQ(v[1], 9.0);
    EXPECT_EQ(v[2], 9.0);
}

}  // namespace xyc_yza_chart_steps_test
}  // namespace
