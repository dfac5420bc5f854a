// XYZcB and XYZcB_Param: the derived angle and its branch, the failures
// where it is undefined, round trips through both decompositions, finite
// differences of the angle jets and the frame states of every range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/classes/derived_angle_charts.h"
#include "charts/six_dof/six_dof_cases.h"
#include "ortelia/ortelia.h"

namespace {
namespace derived_angle_charts_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kPi;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

// Allowance for results taken from a single conversion; the pose round trips and the finite
// differences use wider bounds, written where they apply.
constexpr double kTol = 1e-12;

// Writable counterpart of JetOrder, used to fill the lower orders of a jet before a call. A k
// other than 0, 1 or 2 lands on the jerk, so callers have to keep k within 0 to 3.
double& OrderRef(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

// Just the branch departs from what MakeMcsConfiguration sets up. The forward conversions take the
// branch from such a record, because the four coordinates x, y, z and B cannot express it.
McsConfiguration BranchRecord(int32_t b) {
    McsConfiguration c = MakeMcsConfiguration();
    c.branch = b;
    return c;
}

// XYZcB with an offset, a pivot and both frames, as its owner fills it.
RtSharedPtr<CMcsChart> GeometryChart() {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcB);
    // static_cast checks nothing at run time: it relies on the type requested above being one
    // whose class is CMcsDerivedAngleChart. Asking for another type here would make the writes
    // below undefined.
    auto* g = static_cast<CMcsDerivedAngleChart*>(c.Get());
    // Offset 5 about the pivot (1, -2). FrameStatesRoundTripInEveryRange repeats these three
    // numbers as d, cx and cy to keep its path off the circle, so they have to change together.
    g->parameters[0] = 5.0;
    g->parameters[1] = 1.0;
    g->parameters[2] = -2.0;
    // The zero-angle factors here and in the right frame are identities that fill the third
    // argument of Product.
    g->left = {{Product(Elementary(2, 0.4), Elementary(0, 0.1), Elementary(1, 0.0)), {10, -3, 2}}, 1};
    g->right = {{Product(Elementary(1, 0.2), Elementary(2, -0.3), Elementary(0, 0.0)), {0.5, 0, -1}}, 1};
    return c;
}

// This chart has the offset 30.4 about the origin. One point well outside that circle is converted
// with three branch codes, then a point on the circle has to fail in both forward conversions
// without touching their outputs.
TEST(ChartXYZcBParam, DerivedAngleOnBothBranchesAndTheUndefinedCircle) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcBParam);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 4u);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // 60.8 is twice the offset 30.4, so offset over radius is 0.5. Its arcsine is pi/6 and the
    // second solution is pi - pi/6 = 5 pi/6, the two angles expected below.
    const double p[4] = {60.8, 0, 0, 0};
    // The code 7 is neither 1 nor 2 and is expected to give the same angle as 2.
    const struct {
        int32_t branch;
        double angle;
    } cases[] = {{2, kPi / 6}, {1, 5 * kPi / 6}, {7, kPi / 6}};
    for (const auto& k : cases) {
        const McsConfiguration b = BranchRecord(k.branch);
        Frame3x4 f;
        EXPECT_EQ(c->ConvertToPose(&pos, p, &b, &f), 0);
        // Besides the derived angle the rotation carries a fixed quarter turn about the same axis.
        // With B = 0 the last factor is the identity.
        EXPECT_TRUE(NearRotation(f.R, Product(Elementary(2, k.angle), Elementary(2, kPi / 2), Elementary(0, 0)), kTol))
            << k.branch;
        EXPECT_EQ(f.t.x, 60.8);
    }
    // On the circle r = 30.4 the angle is undefined: nothing written.
    const double on[4] = {30.4, 0, 0, 0};
    const CoordinateJet jets[4] = {{30.4, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // At r = 30.4 the ratio is 1, and pi/2 and pi - pi/2 are the same angle: the two branches meet
    // there, so the failure may not depend on which one is asked for.
    for (int32_t branch : {1, 2}) {
        const McsConfiguration b = BranchRecord(branch);
        // The sevens mark the output, so a translation written before the failure is reported
        // would show up.
        Frame3x4 f = {Elementary(0, 0.3), {7, 7, 7}};
        EXPECT_EQ(c->ConvertToPose(&pos, on, &b, &f), HRESULT(0x98118159u));
        EXPECT_EQ(f.t.x, 7.0);
        FrameState s = {};
        // The 9 marks the velocity and the zero translation marks the pose: a position written
        // before the failure would leave 30.4 in pose.t.x.
        s.vel.w.x = 9.0;
        McsChartRequest all = RequestOfRange(chart_test::kPosToJerk);
        EXPECT_EQ(c->ConvertToFrameState(&all, jets, &b, &s), HRESULT(0x98118159u));
        EXPECT_EQ(s.vel.w.x, 9.0);
        EXPECT_EQ(s.pose.t.x, 0.0);
    }
    // Its configuration is reset whatever the positions.
    McsConfiguration config;
    // With the bytes preset to 0x5A, a field that the call skips cannot pass for a reset one.
    std::memset(&config, 0x5A, sizeof(config));
    EXPECT_EQ(c->GetConfigurationFromPositions(p, &config), 0);
    EXPECT_EQ(config.branch, 0);
    EXPECT_EQ(config.kind, 5);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(config.turns[i], 0);
        EXPECT_EQ(config.half[i], 0);
    }
}

// With no parameters set, the chart acts as if it had a zero offset and its pivot at the origin.
// Branch 2 then gives the polar angle of x and y, which is 0 at (1, 0), and branch 1 gives the
// angle half a turn away.
TEST(ChartXYZcB, AsMadeThePolarAngleAndTheTiltSplit) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcB);
    ASSERT_TRUE(c.Get());
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double p[4] = {1, 0, 0, 0};
    const McsConfiguration two = BranchRecord(2), one = BranchRecord(1);
    Frame3x4 f;
    EXPECT_EQ(c->ConvertToPose(&pos, p, &two, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, kIdentityRotation, kTol));
    EXPECT_EQ(f.t.x, 1.0);
    EXPECT_EQ(c->ConvertToPose(&pos, p, &one, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, Elementary(2, kPi), kTol));
    // At the pivot itself there is no failure without an offset.
    const double pivot[4] = {0, 0, 0, 0.2};
    EXPECT_EQ(c->ConvertToPose(&pos, pivot, &two, &f), 0);
    // The frame read here is the one just built at the pivot. Starting from 1 proves that the 2 is
    // written by the call and not left over.
    McsConfiguration branch = BranchRecord(1);
    EXPECT_EQ(c->GetConfigurationFromPose(&f, &branch), 0);
    EXPECT_EQ(branch.branch, 2);

    // The split of B: the half code tells the far half; apply restores.
    for (const double b : {2.0, 1.0, 2.0 + 2 * kPi}) {
        const double in[4] = {1, 2, 3, b};
        double out[4], back[4];
        McsConfiguration config = MakeMcsConfiguration();
        EXPECT_EQ(c->SplitTurnsFromPositions(in, out, &config), 0);
        // 2.0 is past a quarter turn (1.571) and gets 1, while 1.0 is below it and gets 2. For 2.0
        // + 2 pi = 8.283 the whole turn goes to turns[3], and the half code is again that of 2.0.
        EXPECT_EQ(config.half[3], b == 1.0 ? 2 : 1) << b;
        EXPECT_EQ(config.turns[3], b > 4 ? 1 : 0) << b;
        EXPECT_EQ(c->ApplyTurnsToPositions(out, &config, back), 0);
        EXPECT_NEAR(back[3], b, kTol);
    }
}

// B in both decompositions (170 degrees by C-B-A with the correction,
// -100 by C-B-C, 200 back as -160) and the branch from the frame.
TEST(ChartXYZcB, PoseRoundTripsKeepBranchAndTilt) {
    const double deg = kPi / 180;
    // b goes in and back is expected out. Without a configuration the inverse answers B within
    // half a turn, so 200 degrees returns as 200 - 360 = -160 and the other tilts return
    // unchanged.
    const struct {
        double b, back;
    } tilts[] = {{170 * deg, 170 * deg}, {-100 * deg, -100 * deg}, {200 * deg, -160 * deg}, {0.3, 0.3},
                 {30 * deg, 30 * deg}};
    RtSharedPtr<CMcsChart> charts[2] = {GeometryChart(), CreateMcsChart(kMcsChartXYZcBParam)};
    // Both points are outside the circles of both charts: they lie 47.2 and 75 from the origin,
    // against 30.4, and 47.4 and 73 from the pivot (1, -2), against 5.
    const double points[2][3] = {{40, 25, 3}, {60, -45, 7}};
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    for (int n = 0; n < 2; ++n)
        for (const auto& t : tilts)
            for (int32_t branch : {1, 2}) {
                const double p[4] = {points[n][0], points[n][1], points[n][2], t.b};
                const McsConfiguration b = BranchRecord(branch);
                Frame3x4 f;
                ASSERT_EQ(charts[n]->ConvertToPose(&pos, p, &b, &f), 0);
                // Zero is neither branch, so a call that leaves the record alone cannot pass.
                McsConfiguration got = BranchRecord(0);
                EXPECT_EQ(charts[n]->GetConfigurationFromPose(&f, &got), 0);
                EXPECT_EQ(got.branch, branch) << n << " " << t.b;
                double back[4];
                // The inverse gets no configuration: x, y, z and B follow from the frame alone,
                // and the branch is recovered separately by the call above.
                EXPECT_EQ(charts[n]->ConvertFromPose(&pos, &f, nullptr, back), 0);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-10) << n;
                EXPECT_NEAR(back[3], t.back, 1e-10) << n << " " << t.b << " " << branch;
            }
}

// A seeded planar path that stays outside the offset circle about the pivot.
struct DerivedAnglePath {
    geotest::Poly4 x, y;
    DerivedAnglePath(geotest::Rng& rng, double cx, double cy, double radius) {
        for (geotest::Poly4* p : {&x, &y})
            for (double& c : p->c) c = rng.Uniform(-1.0, 1.0);
        const double heading = rng.Uniform(-kPi, kPi);
        // c[0] is the constant term, so adding to it moves the point and leaves its derivatives
        // alone. It already holds a random shift of up to 1 per axis, so at t = 0 the point is at
        // least radius - 1.42 from the pivot. With radius = |d| + 3 that leaves 1.58 to the
        // circle.
        x.c[0] += cx + radius * std::cos(heading);
        y.c[0] += cy + radius * std::sin(heading);
    }
    void At(double t, CoordinateJet& jx, CoordinateJet& jy) const {
        // Poly4::At writes four doubles from the address it is given, so the jet has to hold pos,
        // vel, acc and jerk next to each other in this order.
        x.At(t, &jx.pos);
        y.At(t, &jy.pos);
    }
};

// Five angles around t = 0, each computed with highest order 0, are differenced and compared with
// the rates from one call with highest order 3. The position form thus serves as the reference for
// the derivative formulas.
TEST(ChartXYZcB, AngleJetsAreFiniteDifferencesOfThePositionForm) {
    // A positive offset, the 30.4 about the origin that XYZcB_Param uses, no offset and a negative
    // one. The negative one is why the radius below takes fabs.
    const struct {
        double d, x0, y0;
    } geometries[] = {{5.0, 1.0, -2.0}, {30.4, 0, 0}, {0.0, 3.0, 1.0}, {-2.5, -1.0, 0.5}};
    geotest::Rng rng(271);
    // A compromise between two errors: a larger step adds truncation error, a smaller one
    // magnifies rounding. The third difference divides by 2 h^3 = 2.5e-10, so a rounding error of
    // 1e-16 already becomes 4e-7.
    constexpr double h = 5e-4;
    for (const auto& g : geometries)
        for (int trial = 0; trial < 6; ++trial) {
            const DerivedAnglePath path(rng, g.x0, g.y0, std::fabs(g.d) + 3.0);
            for (int32_t branch : {1, 2}) {
                double c[5];
                // The index s + 2 puts t = 0 at c[2]. The five angles have to lie on the same
                // turn, since a jump of 2 pi between neighbours would show up as a huge false
                // rate.
                for (int s = -2; s <= 2; ++s) {
                    CoordinateJet x, y, angle;
                    path.At(s * h, x, y);
                    ASSERT_EQ(DerivedAngleJet(x, y, 0, branch, g.d, g.x0, g.y0, angle), 0);
                    c[s + 2] = angle.pos;
                }
                CoordinateJet x, y, angle;
                path.At(0, x, y);
                ASSERT_EQ(DerivedAngleJet(x, y, 3, branch, g.d, g.x0, g.y0, angle), 0);
                // Central formulas: the first two derivatives have an error of order h^4, the
                // third one of order h^2. Together with the division by growing powers of h this
                // is why the bounds below widen from 1e-8 to 1e-3.
                const double d1 = (c[0] - 8 * c[1] + 8 * c[3] - c[4]) / (12 * h);
                const double d2 = (-c[0] + 16 * c[1] - 30 * c[2] + 16 * c[3] - c[4]) / (12 * h * h);
                const double d3 = (-c[0] + 2 * c[1] - 2 * c[3] + c[4]) / (2 * h * h * h);
                EXPECT_NEAR(angle.pos, c[2], kTol);
                EXPECT_NEAR(angle.vel, d1, 1e-8 * (1 + std::fabs(d1)));
                EXPECT_NEAR(angle.acc, d2, 1e-6 * (1 + std::fabs(d2)));
                EXPECT_NEAR(angle.jerk, d3, 1e-3 * (1 + std::fabs(d3)));
                // Lower highest orders give the same leading entries and zeros above.
                for (int n = 0; n < 3; ++n) {
                    CoordinateJet low;
                    ASSERT_EQ(DerivedAngleJet(x, y, n, branch, g.d, g.x0, g.y0, low), 0);
                    // With n = 1, for example, pos and vel have to equal those of the full jet,
                    // and acc and jerk have to be 0.
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(JetOrder(low, k), k <= n ? JetOrder(angle, k) : 0.0, 1e-12 * (1 + std::fabs(JetOrder(angle, k))));
                }
            }
        }
}

// Runs the same tests on two charts: parameter 0 is XYZcB with offset, pivot and frames, parameter
// 1 is XYZcB_Param. SetUp makes a new chart for each test, so a cache or reference left by one
// cannot influence the next.
class DerivedAngleCharts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { handle_ = GetParam() == 0 ? GeometryChart() : CreateMcsChart(kMcsChartXYZcBParam); }
    RtSharedPtr<CMcsChart> handle_;
};

// The full conversion, built, is the yardstick: every range has to reproduce its own orders from
// the same jets, and converting built back has to return the coordinates of that range.
TEST_P(DerivedAngleCharts, FrameStatesRoundTripInEveryRange) {
    geotest::Rng rng(301 + GetParam());
    for (int trial = 0; trial < 6; ++trial) {
        // These mirror the geometry held by the chart under test. If they differed from it, the
        // path could touch the circle where the angle is undefined.
        const double cx = GetParam() == 0 ? 1.0 : 0.0, cy = GetParam() == 0 ? -2.0 : 0.0;
        const double d = GetParam() == 0 ? 5.0 : 30.4;
        const DerivedAnglePath path(rng, cx, cy, d + 4.0);
        CoordinateJet jets[4];
        path.At(0, jets[0], jets[1]);
        jets[2] = {rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        // Away from the decompositions' switch at |sin B| = 0.5.
        jets[3] = {rng.Uniform(-0.4, 0.4) + (trial % 2 ? 1.2 : 0.0), rng.Uniform(-1, 1), rng.Uniform(-1, 1),
                   rng.Uniform(-1, 1)};
        for (int32_t branch : {1, 2}) {
            const McsConfiguration b = BranchRecord(branch);
            McsChartRequest full = RequestOfRange(chart_test::kPosToJerk);
            FrameState built = {};
            ASSERT_EQ(handle_->ConvertToFrameState(&full, jets, &b, &built), 0);
            if (GetParam() == 1) {
                // The angular velocity about z is the derived angle's rate.
                CoordinateJet c;
                ASSERT_EQ(DerivedAngleJet(jets[0], jets[1], 3, branch, 30.4, 0, 0, c), 0);
                EXPECT_NEAR(built.vel.w.z, c.vel, 1e-12);
            }
            for (int range = 0; range < kRangeCount; ++range) {
                McsChartRequest r = RequestOfRange(range);
                FrameState again = built;
                // Orders below the range stay as built, since they are input to it; the orders
                // from its start upwards are cleared so that the call has to write them. A range
                // starting at the acceleration keeps the velocity and loses acc and jerk. A range
                // starting at the position clears nothing.
                if (kRangeLow[range] > 0) again.vel = again.acc = again.jerk = {};
                if (kRangeLow[range] > 1) again.vel = built.vel;
                if (kRangeLow[range] > 2) again.acc = built.acc;
                ASSERT_EQ(handle_->ConvertToFrameState(&r, jets, &b, &again), 0);
                EXPECT_TRUE(NearRotation(again.pose.R, built.pose.R, 1e-12)) << range;
                const Twist* tw[3][2] = {{&again.vel, &built.vel}, {&again.acc, &built.acc}, {&again.jerk, &built.jerk}};
                // The pose has been compared above, so the loop starts at order 1 at the earliest;
                // tw[k - 1] holds the twists of order k.
                for (int k = kRangeLow[range] < 1 ? 1 : kRangeLow[range]; k <= kRangeHigh[range]; ++k) {
                    const Twist& a = *tw[k - 1][0];
                    const Twist& e = *tw[k - 1][1];
                    EXPECT_NEAR(a.w.z, e.w.z, 1e-9 * (1 + std::fabs(e.w.z))) << range << k;
                    EXPECT_NEAR(a.w.x, e.w.x, 1e-9 * (1 + std::fabs(e.w.x))) << range << k;
                    EXPECT_NEAR(a.v.x, e.v.x, 1e-9 * (1 + std::fabs(e.v.x))) << range << k;
                }
                // Back from the frame state: the coordinates of the range.
                CoordinateJet back[4] = {};
                // The inverse of a range that starts above the position finds the lower orders in
                // the output jets, so they are filled in before the call.
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < kRangeLow[range]; ++k) OrderRef(back[i], k) = JetOrder(jets[i], k);
                ASSERT_EQ(handle_->ConvertFromFrameState(&r, &built, nullptr, back), 0);
                for (int i = 0; i < 4; ++i)
                    for (int k = kRangeLow[range]; k <= kRangeHigh[range]; ++k)
                        EXPECT_NEAR(JetOrder(back[i], k), JetOrder(jets[i], k),
                                    1e-9 * (1 + std::fabs(JetOrder(jets[i], k))))
                            << range << " " << i << " " << k;
            }
        }
    }
}

// Shows that a velocity request reads and writes just the velocity, in both directions, and that
// the conversions hold on to no memory.
TEST_P(DerivedAngleCharts, VelocityAloneLeavesThePositionsAndAllocatesNothing) {
    const double deg = kPi / 180;
    // 170 degrees: the C-B-A decomposition with its correction.
    const CoordinateJet jets[4] = {{70, 0.5, 0, 0}, {40, -0.25, 0, 0}, {3, 0.1, 0, 0}, {170 * deg, 0.3, 0, 0}};
    const McsConfiguration b = BranchRecord(2);
    McsChartRequest all = RequestOfRange(chart_test::kPosToJerk);
    FrameState f = {};
    // Taken once the chart exists, so its own blocks are in both counts.
    const OrteliaMemStats start = OrteliaGetMemStats();
    ASSERT_EQ(handle_->ConvertToFrameState(&all, jets, &b, &f), 0);
    McsChartRequest vel = RequestOfRange(chart_test::kVel);
    CoordinateJet out[4];
    // The nines mark the orders that a velocity request has to leave alone; pos and acc are
    // checked for them below.
    for (CoordinateJet& o : out) o = {9, 9, 9, 9};
    ASSERT_EQ(handle_->ConvertFromFrameState(&vel, &f, nullptr, out), 0);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double p[4];
    ASSERT_EQ(handle_->ConvertFromPose(&pos, &f.pose, nullptr, p), 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].pos, 9.0) << i;
        EXPECT_EQ(out[i].acc, 9.0) << i;
        EXPECT_NEAR(out[i].vel, jets[i].vel, 1e-9) << i;
    }
    EXPECT_NEAR(p[3], 170 * deg, 1e-10);
    // The velocity alone to a frame leaves the pose as the caller left it.
    FrameState v = {};
    // This pose has nothing to do with the jets. The velocity still has to agree with the full
    // conversion, so it must be worked out from the coordinates and not from the pose found in the
    // frame.
    v.pose = {Elementary(0, 1.0), {5, 5, 5}};
    ASSERT_EQ(handle_->ConvertToFrameState(&vel, jets, &b, &v), 0);
    EXPECT_EQ(v.pose.t.x, 5.0);
    EXPECT_NEAR(v.vel.w.z, f.vel.w.z, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Types, DerivedAngleCharts, ::testing::Values(0, 1));

}  // namespace derived_angle_charts_test
}  // namespace
