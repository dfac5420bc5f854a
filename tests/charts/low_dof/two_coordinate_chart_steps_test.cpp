// The two-coordinate charts step by step: the half flags of their angle,
// the DOF codes past the end, ZC's point jets, XY's projection, and a
// request with a gap in its orders taken as velocity to jerk.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/low_dof_charts.h"
#include "charts/classes/polar_charts.h"
#include "math/frames/frame_state.h"

namespace {
namespace two_coordinate_chart_steps_test {

constexpr double kPi = 3.14159265358979323846;

TEST(TwoCoordinateChartSteps, HalfFlagsOfTheAngle) {
    struct Case {
        McsChartType type;
        int angle;  // index of the angle coordinate
        int32_t flagOf2, flagOf1;
    };
    for (const Case& c : {Case{kMcsChartRP, 1, 1, 2}, Case{kMcsChartCX, 0, 2, 2}, Case{kMcsChartZC, 1, 2, 2}}) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(c.type);
        for (const double a : {2.0, 1.0}) {
            double in[2] = {0.5, 0.5};
            in[c.angle] = a;
            double out[2] = {};
            McsConfiguration config{};
            ASSERT_EQ(chart->SplitTurnsFromPositions(in, out, &config), 0) << c.type;
            EXPECT_EQ(config.half[c.angle], a == 2.0 ? c.flagOf2 : c.flagOf1) << c.type << " " << a;
            EXPECT_EQ(config.turns[c.angle], 0);
            EXPECT_EQ(out[c.angle], a);
        }
        EXPECT_EQ(chart->GetDofCode(2), 0u) << c.type;
    }
    RtSharedPtr<CMcsChart> xy = CreateMcsChart(kMcsChartXY);
    EXPECT_EQ(xy->GetDofCode(2), 0u);
}

TEST(TwoCoordinateChartSteps, PointJetsProjectionAndAGappedRequest) {
    RtSharedPtr<CMcsChart> zc = CreateMcsChart(kMcsChartZC);
    McsChartRequest all = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    PositionState point{};
    point.p = {1, 2, 4};
    point.v = {3, 3, 1};
    CoordinateJet jets[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(zc->ConvertFromPointJets(&all, &point, nullptr, jets), 0);
    EXPECT_EQ(jets[0].pos, 4.0);
    EXPECT_EQ(jets[0].vel, 1.0);
    EXPECT_EQ(jets[0].acc, 0.0);
    EXPECT_EQ(jets[1].pos, 0.0);
    EXPECT_EQ(jets[1].vel, 0.0);
    EXPECT_EQ(jets[1].jerk, 0.0);

    RtSharedPtr<CMcsChart> xy = CreateMcsChart(kMcsChartXY);
    const double c = std::cos(0.4), s = std::sin(0.4);
    FrameState turned = {{{1, 0, 0, 0, c, s, 0, -s, c}, {1, 2, 3}}, {}, {}, {}};
    ASSERT_EQ(xy->ProjectFrameState(&turned), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(turned.pose.R.m[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-15) << i;
    EXPECT_EQ(turned.pose.t.x, 1.0);
    EXPECT_EQ(turned.pose.t.z, 0.0);

    // Velocity and jerk flags only: velocity to jerk, RP of a point moving
    // along y at (1, 0): R' = 0, P' = 1 with R = 1 given.
    RtSharedPtr<CMcsChart> rp = CreateMcsChart(kMcsChartRP);
    McsChartRequest gap = MakeMcsChartRequest(kMcsModeCached, 0, 0x01000100);
    const FrameState moving = {{kIdentityRotation, {1, 0, 0}}, {{0, 1, 0}, {0, 0, 0}}, {}, {}};
    CoordinateJet polar[2] = {{1, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(rp->ConvertFromFrameState(&gap, &moving, nullptr, polar), 0);
    EXPECT_NEAR(polar[0].vel, 0.0, 1e-15);
    EXPECT_NEAR(polar[1].pos, 0.0, 1e-15);
    EXPECT_NEAR(polar[1].vel, 1.0, 1e-15);
    // Along y at speed 1 from (1, 0): r = sqrt(1 + t^2), so r'' = 1 and r''' = 0;
    // phi = atan(t): phi'' = 0, phi''' = -2.
    EXPECT_NEAR(polar[0].acc, 1.0, 1e-15);
    EXPECT_NEAR(polar[0].jerk, 0.0, 1e-15);
    EXPECT_NEAR(polar[1].acc, 0.0, 1e-15);
    EXPECT_NEAR(polar[1].jerk, -2.0, 1e-15);
    (void)kPi;
}

}  // namespace two_coordinate_chart_steps_test
}  // namespace
