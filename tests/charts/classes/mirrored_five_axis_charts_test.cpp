// XiYZiCA and XiYiZiCA: the reversed axes in every order, both ways, the
// commit and the preset of the chart's values.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/mirrored_five_axis_charts.h"
#include "charts/six_dof/six_dof_cases.h"
#include "ortelia/ortelia.h"

namespace {
namespace mirrored_five_axis_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

// Gives a writable reference to derivative order k of a jet: 0 is position, 1 velocity, 2
// acceleration, and any other k falls through to jerk, so k has to stay within 0 to 3. The range
// test uses it to fill in single orders.
double& MirroredOrderRef(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

// Signs of the X, Y and Z coordinates against the frame's translation. The charts differ in Y
// alone, so the tests read sign[1] and write the minus of X and Z out: y = 2 gives 2 for the first
// chart and -2 for the second.
const struct {
    McsChartType type;
    double sign[3];
} kMirrored[] = {{kMcsChartXiYZiCA, {-1, 1, -1}}, {kMcsChartXiYiZiCA, {-1, -1, -1}}};

TEST(ChartXiYZiCA, ReversedAxesFromAFrameAndAPoint) {
    // The third factor has angle 0 and is the identity, which leaves 0.5 and 0.25 as the two
    // angles expected in v[3] and v[4].
    const Frame3x4 frame = {Product(Elementary(2, 0.5), Elementary(0, 0.25), Elementary(1, 0.0)), {1, 2, 3}};
    for (const auto& m : kMirrored) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(m.type);
        ASSERT_TRUE(c.Get()) << m.type;
        EXPECT_EQ(c->GetDofCount(), 5u);
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        double v[5];
        EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
        // The translation is compared exactly because a change of sign does not round. The angles
        // pass through sines and cosines and get a tolerance.
        EXPECT_EQ(v[0], -1.0);
        EXPECT_EQ(v[1], 2.0 * m.sign[1]);
        EXPECT_EQ(v[2], -3.0);
        EXPECT_NEAR(v[3], 0.5, 1e-12);
        EXPECT_NEAR(v[4], 0.25, 1e-12);
        Frame3x4 back;
        EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &back), 0);
        EXPECT_TRUE(NearRotation(back.R, frame.R, 1e-12));
        EXPECT_EQ(back.t.x, 1.0);
        EXPECT_EQ(back.t.y, 2.0);
        EXPECT_EQ(back.t.z, 3.0);

        const Vec3 point = {1, 2, 3};
        // A point has no orientation, so the conversion has nothing to put into the angles; the 9
        // in p[3] must survive.
        double p[5] = {9, 9, 9, 9, 9};
        EXPECT_EQ(c->ConvertFromPoint(&pos, &point, nullptr, p), 0);
        EXPECT_EQ(p[0], -1.0);
        EXPECT_EQ(p[1], 2.0 * m.sign[1]);
        EXPECT_EQ(p[2], -3.0);
        EXPECT_EQ(p[3], 9.0);
        Vec3 again;
        // The angle slots of p still hold 9 here, and the exact point must come back all the same.
        EXPECT_EQ(c->ConvertToPoint(&pos, p, nullptr, &again), 0);
        EXPECT_EQ(again.x, 1.0);
        EXPECT_EQ(again.y, 2.0);
        EXPECT_EQ(again.z, 3.0);
        // Point jets: every order of a reversed axis changes sign.
        const PointJet jet = {{1, 2, 3}, {0.1, 0.2, 0.3}, {4, 5, 6}, {7, 8, 9}};
        McsChartRequest all = RequestOfRange(chart_test::kPosToJerk);
        // Each check below takes another axis and another order. Y's jerk of 8, for example,
        // becomes 8 for the first chart and -8 for the second.
        CoordinateJet cj[5] = {};
        EXPECT_EQ(c->ConvertFromPointJets(&all, &jet, nullptr, cj), 0);
        EXPECT_EQ(cj[0].vel, -0.1);
        EXPECT_EQ(cj[1].jerk, 8.0 * m.sign[1]);
        EXPECT_EQ(cj[2].acc, -6.0);
        PointJet jb = {};
        EXPECT_EQ(c->ConvertToPointJets(&all, cj, nullptr, &jb), 0);
        EXPECT_EQ(jb.j.x, 7.0);
        EXPECT_EQ(jb.v.y, 0.2);
        const Vec2 plane = {1, 2};
        double q[5] = {};
        EXPECT_EQ(c->ConvertFromPoint2D(&pos, &plane, nullptr, q), 0);
        EXPECT_EQ(q[0], -1.0);
        EXPECT_EQ(q[1], 2.0 * m.sign[1]);
    }
}

// The preset holds the chart's values: a conversion without input in mode 3
// gives the preset frame back.
TEST(ChartXiYZiCA, PresetComesBackWithoutInput) {
    // Here the third factor is a real rotation of 0.3, unlike the frame of the first test. The
    // whole rotation must still come back from the preset.
    const Frame3x4 frame = {Product(Elementary(2, -0.7), Elementary(0, 0.4), Elementary(1, 0.3)), {1, -2, 5}};
    for (const auto& m : kMirrored) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(m.type);
        // This has to come before the conversion below, which gets null coordinates and can take
        // its values from nowhere but the chart.
        c->SetPresetFromPose(&frame);
        McsChartRequest preset = MakeMcsChartRequest(kMcsModePreset, 0, kMcsOrdersPos);
        Frame3x4 back;
        EXPECT_EQ(c->ConvertToPose(&preset, nullptr, nullptr, &back), 0);
        EXPECT_TRUE(NearRotation(back.R, frame.R, 1e-12)) << m.type;
        EXPECT_NEAR(back.t.x, 1.0, 1e-12);
        EXPECT_NEAR(back.t.y, -2.0, 1e-12);
        EXPECT_NEAR(back.t.z, 5.0, 1e-12);
    }
}

TEST(ChartXiYZiCA, FrameStatesRoundTripInEveryRange) {
    // One generator runs through both charts, so the second is tested with other numbers than the
    // first.
    geotest::Rng rng(433);
    for (const auto& m : kMirrored) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(m.type);
        for (int trial = 0; trial < 6; ++trial) {
            CoordinateJet jets[5];
            // The last two coordinates are angles; drawing them from -1 to 1 keeps them short of a
            // quarter turn (about 1.57).
            for (CoordinateJet& j : jets) j = {rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
            McsChartRequest full = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
            FrameState built = {};
            // Taken after the chart exists, so its own blocks are not counted against the
            // conversions. Comparing live blocks at the end of the trial finds memory that is
            // kept, not memory that is taken and given back.
            const OrteliaMemStats start = OrteliaGetMemStats();
            ASSERT_EQ(c->ConvertToFrameState(&full, jets, nullptr, &built), 0);
            EXPECT_EQ(built.pose.t.x, -jets[0].pos);
            EXPECT_EQ(built.pose.t.y, m.sign[1] * jets[1].pos);
            for (int range = 0; range < kRangeCount; ++range) {
                McsChartRequest r = RequestOfRange(range, kMcsModeZero);
                // Orders below the range's lowest are filled with the true values before the call,
                // and the comparison afterwards starts at the lowest order. A range from
                // acceleration up, for instance, gets position and velocity from here.
                CoordinateJet back[5] = {};
                for (int i = 0; i < 5; ++i)
                    for (int k = 0; k < kRangeLow[range]; ++k) MirroredOrderRef(back[i], k) = JetOrder(jets[i], k);
                ASSERT_EQ(c->ConvertFromFrameState(&r, &built, nullptr, back), 0);
                for (int i = 0; i < 5; ++i)
                    for (int k = kRangeLow[range]; k <= kRangeHigh[range]; ++k)
                        EXPECT_NEAR(JetOrder(back[i], k), JetOrder(jets[i], k), 1e-9 * (1 + std::fabs(JetOrder(jets[i], k))))
                            << m.type << " range " << range << " coordinate " << i << " order " << k;
            }
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks);
        }
    }
}

}  // namespace mirrored_five_axis_test
}  // namespace
