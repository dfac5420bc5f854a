// XYZcBcC: the arm angle on both branches, its clamp and its failures, the
// branch from a frame, the base and tool frames, round trips of every range
// and finite differences of both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/classes/five_axis_checks.h"
#include "charts/classes/pivot_arm_chart.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {
namespace pivot_arm_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kPi;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeName;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

constexpr double kTol = 1e-12;

// Sets the branch and leaves the other fields as MakeMcsConfiguration made them.
McsConfiguration ArmBranch(int32_t b) {
    McsConfiguration c = MakeMcsConfiguration();
    c.branch = b;
    return c;
}

// The chart as a kinematic model fills it: offset, pivot and (optionally)
// both frames.
RtSharedPtr<CMcsChart> ArmChart(double offset, bool frames) {
    // The cast below relies on the factory making a CMcsPivotArmChart for this type. The raw
    // pointer owns nothing; c keeps the chart alive. The pivot is at (0.5, -1), which the tests
    // below repeat as plain numbers, so a change here has to be made there too.
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcBcC);
    auto* a = static_cast<CMcsPivotArmChart*>(c.Get());
    a->parameters[0] = offset;
    a->parameters[1] = 0.5;
    a->parameters[2] = -1.0;
    if (frames) {
        a->left = {{Product(Elementary(2, 0.4), Elementary(0, 0.1), Elementary(1, 0.0)), {10, -3, 2}}, 1};
        a->right = {{Product(Elementary(1, 0.2), Elementary(2, -0.3), Elementary(0, 0.0)), {0.5, 0, -1}}, 1};
    }
    return c;
}

// The parameters are left as the factory sets them, and the expected angle is then the plain
// azimuth of (X, Y).
TEST(ChartXYZcBcC, ArmAngleWithoutOffsetOnBothBranches) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZcBcC);
    ASSERT_TRUE(chart.Get());
    EXPECT_EQ(chart->GetDofCount(), 5u);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double p[5] = {1, 2, 3, 0.5, 0.25};
    for (const int32_t branch : {2, 1}) {
        const McsConfiguration b = ArmBranch(branch);
        // For (1, 2) the arm angle is about 1.107 on branch 2 and half a turn more, about 4.249,
        // on branch 1. The last rotation is the arm angle plus the fifth coordinate, so on branch
        // 2 it is 1.107 + 0.25 = 1.357: that coordinate counts from the arm, not from the base.
        const double arm = std::atan2(2.0, 1.0) + (branch == 1 ? kPi : 0.0);
        Frame3x4 f;
        EXPECT_EQ(chart->ConvertToPose(&pos, p, &b, &f), 0);
        EXPECT_TRUE(NearRotation(f.R, Product(Elementary(2, arm), Elementary(1, 0.5), Elementary(2, arm + 0.25)), kTol))
            << branch;
        EXPECT_EQ(f.t.z, 3.0);
    }
    // A vertical tool axis reads as branch 1; only the branch code is set.
    McsConfiguration out = MakeMcsConfiguration();
    // A mark that the next call must leave alone.
    out.turns[2] = 4;
    // A rotation about the third axis alone leaves the tool axis vertical. It then has no
    // horizontal direction from which a branch could be told, so a fixed choice is needed.
    const Frame3x4 vertical = {Elementary(2, 0.7), {1, 2, 3}};
    EXPECT_EQ(chart->GetConfigurationFromPose(&vertical, &out), 0);
    EXPECT_EQ(out.branch, 1);
    EXPECT_EQ(out.kind, 0);
    EXPECT_EQ(out.turns[2], 4);
    // The configuration from positions is reset.
    out.turns[5] = 3;
    // The branch drops from the 1 just read to 0: this call does not work out a branch from the
    // coordinates.
    EXPECT_EQ(chart->GetConfigurationFromPositions(p, &out), 0);
    EXPECT_EQ(out.turns[5], 0);
    EXPECT_EQ(out.branch, 0);
}

TEST(ChartXYZcBcC, ArmAngleOnTheRimAndInsideTheCircle) {
    // On the rim (1e-13 outside) the arcsine's argument is clamped: only the
    // azimuth about the pivot moves.
    CoordinateJet c;
    // The point lies at azimuth 0 and moves at speed 1 at right angles to the radius. The arcsine
    // of about 1 adds pi / 2, and the azimuth turns at 1 / 0.3. The distance has no velocity here
    // but an acceleration of 1 / 0.3, which an unclamped arcsine would magnify to the order of ten
    // million; the check of c.acc guards against that.
    const CoordinateJet x = {0.3 + 1e-13, 0, 0, 0}, y = {0, 1, 0, 0};
    EXPECT_EQ(PivotArmAngleJet(x, y, 3, 2, 0.3, 0.0, 0.0, c), 0);
    EXPECT_NEAR(c.pos, kPi / 2, 1e-6);
    EXPECT_NEAR(c.vel, 1 / 0.3, 1e-9);
    EXPECT_NEAR(c.acc, 0.0, 1e-9);
    // Inside by 2e-12, or at the pivot: undefined, c untouched.
    c = {7, 7, 7, 7};
    EXPECT_EQ(PivotArmAngleJet({0.3 - 2e-12, 0, 0, 0}, y, 3, 2, 0.3, 0.0, 0.0, c), HRESULT(0x98118159u));
    // With offset 0 there is no circle to be inside of, so this call fails on the distance to the
    // pivot, 1e-7, alone.
    EXPECT_EQ(PivotArmAngleJet({1e-7, 0, 0, 0}, {0, 0, 0, 0}, 0, 2, 0.0, 0.0, 0.0, c), HRESULT(0x98118159u));
    EXPECT_EQ(c.pos, 7.0);

    // The conversions to a frame write nothing there; from a frame X, Y, Z are written.
    RtSharedPtr<CMcsChart> chart = ArmChart(0.3, false);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double p[5] = {0.5, -1.0, 3, 0.5, 0.25};    // at the pivot
    // The sevens show whether the failing call wrote to the frame.
    Frame3x4 f = {Elementary(0, 0.3), {7, 7, 7}};
    EXPECT_EQ(chart->ConvertToPose(&pos, p, nullptr, &f), HRESULT(0x98118159u));
    EXPECT_EQ(f.t.x, 7.0);
    const Frame3x4 at = {Elementary(1, 0.4), {0.5, -1.0, 3}};
    double v[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(chart->ConvertFromPose(&pos, &at, nullptr, v), HRESULT(0x98118159u));
    // After a failure the output is a mix: the position is new, while the angle still has the
    // caller's 9. Callers must look at the result before they use any of it.
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(v[3], 9.0);
}

TEST(ChartXYZcBcC, BaseAndToolFramesAroundTheChartFrame) {
    // Two charts with the same offset and pivot, so the frames are the one difference between
    // them.
    RtSharedPtr<CMcsChart> framed = ArmChart(0.4, true), bare = ArmChart(0.4, false);
    const auto* a = static_cast<CMcsPivotArmChart*>(framed.Get());
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double p[5] = {2, 1, 3, 0.6, -0.4};
    const McsConfiguration b = ArmBranch(1);
    Frame3x4 f, g;
    EXPECT_EQ(framed->ConvertToPose(&pos, p, &b, &f), 0);
    EXPECT_EQ(bare->ConvertToPose(&pos, p, &b, &g), 0);
    // The chart's own frame stands between the two: left * chart * right. The two steps may change
    // places, since matrix products are associative, but the sides may not.
    PreMultiplyFrame(g, a->left.frame);
    PostMultiplyFrame(g, a->right.frame);
    EXPECT_TRUE(NearRotation(f.R, g.R, kTol));
    EXPECT_NEAR(f.t.y, g.t.y, kTol);
    McsConfiguration got = MakeMcsConfiguration();
    EXPECT_EQ(framed->GetConfigurationFromPose(&f, &got), 0);
    EXPECT_EQ(got.branch, 1);
    double v[5];
    // No configuration is passed, so the branch has to be found from the frame. To get p back the
    // chart must first take off both outer frames, as the arm angle is measured in its own frame.
    EXPECT_EQ(framed->ConvertFromPose(&pos, &f, nullptr, v), 0);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], p[i], 1e-12) << i;
    // No commit.
    EXPECT_EQ(framed->Reference()->valid, 0);
}

// The parameter is the number of an arm set-up, which ArmOfParam turns into a chart.
class PivotArmCharts : public ::testing::TestWithParam<int> {};

// 0: offset 0.4 with both frames; 1: negative offset, no frames.
RtSharedPtr<CMcsChart> ArmOfParam(int p) { return p == 0 ? ArmChart(0.4, true) : ArmChart(-0.7, false); }

TEST_P(PivotArmCharts, PositionsComeBackOnTheirBranchInEveryRange) {
    RtSharedPtr<CMcsChart> chart = ArmOfParam(GetParam());
    geotest::Rng rng(503 + GetParam());
    for (int trial = 0; trial < 12; ++trial) {
        // The distance from the pivot is at least 1.5, well beyond both offsets (0.4 and 0.7 in
        // size), so the arm angle exists in each trial.
        const double phi = rng.Uniform(-3.1, 3.1), rho = rng.Uniform(1.5, 3.0);
        // The sign changes with each trial and the branch with each second one. Trials 0 to 3 thus
        // give (+, 1), (-, 1), (+, 2) and (-, 2), and twelve trials go through the four pairs
        // three times. The fourth coordinate keeps 0.3 away from 0 and pi, where the tool axis is
        // vertical and the branch cannot be read.
        const double side = trial % 2 ? -1.0 : 1.0;
        const double centre[5] = {0.5 + rho * std::cos(phi), -1.0 + rho * std::sin(phi), rng.Uniform(-2, 2),
                                  side * rng.Uniform(0.3, kPi - 0.3), rng.Uniform(-3.0, 3.0)};
        CoordinateJet truth[5];
        for (int i = 0; i < 5; ++i) truth[i] = {centre[i], rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        const McsConfiguration b = ArmBranch(trial % 4 < 2 ? 1 : 2);
        McsChartRequest full = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
        FrameState built = {};
        // The full state is the reference for the rest of the trial: the inverse must give truth
        // back from it, and the partial forward conversions must agree with it.
        ASSERT_EQ(chart->ConvertToFrameState(&full, truth, &b, &built), 0);
        McsConfiguration got = MakeMcsConfiguration();
        EXPECT_EQ(chart->GetConfigurationFromPose(&built.pose, &got), 0);
        EXPECT_EQ(got.branch, b.branch) << trial;
        Frame3x4 pose;
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
        // The position form and the pose inside the full state must give the same rotation.
        ASSERT_EQ(chart->ConvertToPose(&pos, centre, &b, &pose), 0);
        EXPECT_TRUE(NearRotation(pose.R, built.pose.R, 1e-12));
        for (int range = 0; range < kRangeCount; ++range) {
            // Every order up to the highest is written, whatever the lowest.
            CoordinateJet out[5];
            for (CoordinateJet& o : out) o = {chart_test::kUntouched, chart_test::kUntouched, chart_test::kUntouched,
                                              chart_test::kUntouched};
            McsChartRequest r = RequestOfRange(range, kMcsModeZero);
            ASSERT_EQ(chart->ConvertFromFrameState(&r, &built, nullptr, out), 0);
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k) {
                    // Orders above the highest requested must still hold the mark. Those from 0 up
                    // to it are compared with truth, including the ones below the range's lowest.
                    if (k > kRangeHigh[range])
                        EXPECT_EQ(JetOrder(out[i], k), chart_test::kUntouched);
                    else
                        EXPECT_TRUE(chart_test::Near(JetOrder(out[i], k), JetOrder(truth[i], k), 1e-9))
                            << kRangeName[range] << " trial " << trial << " coordinate " << i << " order " << k;
                }
            // Starting from a copy means that orders outside the range match already. The
            // comparison of bytes then asks that the orders in the range come out bit for bit as
            // in the full conversion, with no tolerance.
            FrameState part = built;
            ASSERT_EQ(chart->ConvertToFrameState(&r, truth, &b, &part), 0);
            EXPECT_EQ(0, std::memcmp(&part, &built, sizeof part)) << kRangeName[range];
        }
    }
}

TEST_P(PivotArmCharts, JetsAreFiniteDifferencesOfThePositionForms) {
    RtSharedPtr<CMcsChart> chart = ArmOfParam(GetParam());
    geotest::Rng rng(601 + GetParam());
    for (int trial = 0; trial < 6; ++trial) {
        const double phi = rng.Uniform(-3.1, 3.1);
        // The centre is at distance 2 from the pivot, outside both offset circles, and the fourth
        // coordinate starts between 0.4 and 2.7, clear of 0 and pi.
        const double centre[5] = {0.5 + 2 * std::cos(phi), -1.0 + 2 * std::sin(phi), 1.0, rng.Uniform(0.4, 2.7),
                                  rng.Uniform(-3.0, 3.0)};
        const five_axis_checks::CoordinateTrajectory q(rng, centre, 5, 0.5);
        // The forward direction takes the branch as input, so the same trajectory is run on both.
        // The inverse below gets no configuration and runs once per trial.
        for (const int32_t branch : {1, 2}) {
            const McsConfiguration b = ArmBranch(branch);
            EXPECT_TRUE(five_axis_checks::ForwardMatchesDifferences(*chart, q, 5, &b)) << trial << " " << branch;
        }
        const five_axis_checks::FrameTrajectory frames(rng);
        EXPECT_TRUE(five_axis_checks::InverseMatchesDifferences(*chart, frames, 5, nullptr)) << trial;
    }
}

// These values must agree with ArmOfParam. It maps anything but 0 to the arm with negative offset,
// so a third set-up needs a case there as well as a value here.
INSTANTIATE_TEST_SUITE_P(PivotArm, PivotArmCharts, ::testing::Values(0, 1));

TEST(ChartXYZcBcC, ConversionsAllocateNothing) {
    RtSharedPtr<CMcsChart> chart = ArmChart(0.4, true);
    // X and Y lie 2.5 from the pivot (1.5 across, 2 up), beyond the offset of 0.4, so the arm
    // angle is defined.
    const CoordinateJet jets[5] = {{2, 0.1, 0, 0}, {1, 0.2, 0.1, 0}, {3, 0, 0, 0}, {0.6, 0.1, 0, 0}, {-0.4, 0, 0, 0.1}};
    const McsConfiguration b = ArmBranch(2);
    FrameState s = {};
    CoordinateJet back[5];
    // The chart and the buffers exist by now. The count of allocations is compared, not that of
    // live blocks, so a temporary block that is freed again within a conversion would also fail
    // the test.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 100; ++n) {
        McsChartRequest r = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
        chart->ConvertToFrameState(&r, jets, &b, &s);
        chart->ConvertFromFrameState(&r, &s, nullptr, back);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace pivot_arm_test
}  // namespace
