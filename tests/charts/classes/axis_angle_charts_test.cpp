// XYZC, XYZA and XYZB: worked cases, the cached tilt, round trips of every
// range and finite differences along seeded frame trajectories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/classes/axis_angle_charts.h"
#include "charts/kernels/axis_turns.h"
#include "charts/six_dof/six_dof_cases.h"
#include "ortelia/ortelia.h"

namespace {
namespace axis_angle_charts_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::kRangeName;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

constexpr double kTol = 1e-12;
// The order is C, A, B, not axis order. The parameterized suite and the allocation test index this
// table, so reordering it changes which chart a parameter names.
constexpr McsChartType kTypes[3] = {kMcsChartXYZC, kMcsChartXYZA, kMcsChartXYZB};

TEST(ChartXYZC, TurnsOfTheConfigurationAndTheCachedTilt) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZC);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 4u);
    const Frame3x4 frame = {Elementary(2, 0.5), {1, 2, 3}};
    McsConfiguration turns = MakeMcsConfiguration();
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[4];
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.0);
    EXPECT_NEAR(v[3], 0.5, kTol);
    // This conversion takes its turns from entry 0, not from the entry numbered like the
    // coordinate. One turn back gives 0.5 - 6.283 = -5.783. Splitting positions, by contrast,
    // records the turns of the angle in entry 3.
    turns.turns[0] = -1;
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
    EXPECT_NEAR(v[3], 0.5 - 2 * chart_test::kPi, kTol);
    // No configuration reads as no turns.
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
    EXPECT_NEAR(v[3], 0.5, kTol);

    // Tilted in mode 2: C read, B cached; mode 1 rebuilds the tilt, mode 0 not.
    const FrameState tilted = {{Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.0)), {1, 2, 3}},
                               {}, {}, {}};
    // Commit mode makes the conversion keep the decomposed angles in the jet cache, which is what
    // lets the cached request below rebuild a tilt that the four coordinates cannot carry.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    CoordinateJet jets[4];
    EXPECT_EQ(c->ConvertFromFrameState(&commit, &tilted, nullptr, jets), 0);
    EXPECT_NEAR(jets[3].pos, 0.3, kTol);
    // The cache holds the origin in slots 0 to 2 and the angles after it in the order of the
    // chart's rotation sequence, so here B sits in slot 4, behind C.
    EXPECT_NEAR(c->JetCache()->sets[0][4].pos, 0.2, kTol);
    const double p[4] = {1, 2, 3, 0.3};
    Frame3x4 built;
    // The four coordinates hold just C = 0.3. The product Rz(0.3) Ry(0.2) can come back only
    // because the earlier commit left 0.2 in the cache, so the commit has to run before this call.
    EXPECT_EQ(c->ConvertToPose(&pos, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, tilted.pose.R, kTol));
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    EXPECT_EQ(c->ConvertToPose(&zero, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, Elementary(2, 0.3), kTol));
}

TEST(ChartXYZC, PointsAreCopiesAndTheAngleStays) {
    for (McsChartType type : kTypes) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(type);
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        const Vec3 point = {1, 2, 3};
        // The 9s are markers. A point has no orientation, so the angle slot must keep its 9 while
        // X, Y and Z are overwritten.
        double v[4] = {9, 9, 9, 9};
        EXPECT_EQ(c->ConvertFromPoint(&pos, &point, nullptr, v), 0);
        EXPECT_EQ(v[0], 1.0);
        EXPECT_EQ(v[2], 3.0);
        EXPECT_EQ(v[3], 9.0);
        Vec3 back;
        EXPECT_EQ(c->ConvertToPoint(&pos, v, nullptr, &back), 0);
        EXPECT_EQ(back.y, 2.0);
    }
}

TEST(ChartXYZA, AnglesAboutTheirAxesAndNoTurns) {
    const int axis[2] = {0, 1};
    const McsChartType types[2] = {kMcsChartXYZA, kMcsChartXYZB};
    for (int n = 0; n < 2; ++n) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(types[n]);
        const Frame3x4 frame = {Elementary(axis[n], 0.7), {1, 2, 3}};
        McsConfiguration turns = MakeMcsConfiguration();
        // Unlike XYZC, these two charts do not apply entry 0. If they did, the angle would read
        // 0.7 + 6 pi, about 19.55, instead of 0.7.
        turns.turns[0] = 3;
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
        double v[4];
        EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
        EXPECT_NEAR(v[3], 0.7, kTol) << n;
        Frame3x4 built;
        // Mode zero is enough for an exact rebuild because the frame is turned about the chart's
        // own axis and has no other tilt to lose.
        EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &built), 0);
        EXPECT_TRUE(NearRotation(built.R, frame.R, kTol)) << n;
    }
}

TEST(ChartXYZC, PlanarStateGivesTheOriginVelocity) {
    // The state has heading 0, origin (1, 0), zero linear velocity and a turn rate of 2. Its
    // linear part is the velocity of the body point passing through the world origin, so the
    // frame's own origin moves with v + w x p = (0, 2) and accelerates with -w * w * x = -4.
    const FrameState2D in = {0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    CoordinateJet c[4] = {}, a[4] = {};
    EXPECT_EQ(CreateMcsChart(kMcsChartXYZC)->ConvertFromFrameState2D(&r, &in, nullptr, c), 0);
    EXPECT_EQ(c[0].vel, 0.0);
    EXPECT_EQ(c[1].vel, 2.0);
    EXPECT_EQ(c[3].vel, 2.0);
    EXPECT_EQ(c[0].acc, -4.0);    // the centripetal acceleration of the origin
    // The tilt chart adds no w x p term, so the same state leaves its Y velocity at 0 where XYZC
    // reports 2.
    EXPECT_EQ(CreateMcsChart(kMcsChartXYZA)->ConvertFromFrameState2D(&r, &in, nullptr, a), 0);
    EXPECT_EQ(a[0].vel, 0.0);
    EXPECT_EQ(a[1].vel, 0.0);
    EXPECT_EQ(a[0].pos, 1.0);

    // Back: the planar state of the coordinates, Z and tilt from the cache.
    RtSharedPtr<CMcsChart> xyzc = CreateMcsChart(kMcsChartXYZC);
    // These jets put C at 0.4 turning at 1.5 with the origin at (1, 2). The term w x p is then
    // (-3, 1.5), so the X part of the planar velocity is 0.5 + 3 = 3.5.
    const CoordinateJet jets[4] = {{1, 0.5, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.4, 1.5, 0.25, 0.125}};
    FrameState2D out;
    EXPECT_EQ(xyzc->ConvertToFrameState2D(&r, jets, nullptr, &out), 0);
    EXPECT_NEAR(out.s, std::sin(0.4), kTol);
    EXPECT_NEAR(out.wz, 1.5, kTol);
    EXPECT_NEAR(out.zetaz, 0.125, kTol);
    // The spatial velocity of the point at the origin: v - w x p.
    EXPECT_NEAR(out.vx, 0.5 + 1.5 * 2, kTol);
    CoordinateJet again[4] = {};
    EXPECT_EQ(xyzc->ConvertFromFrameState2D(&r, &out, nullptr, again), 0);
    // Coordinate 2 is left out because a planar state carries no Z, so the 3 of the input cannot
    // return.
    for (int i : {0, 1, 3})
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(JetOrder(again[i], k), JetOrder(jets[i], k), 1e-12) << i << k;
}

TEST(ChartXYZA, RotationStatesAboutTheChartAxis) {
    // Here the order is A, B, C, so the loop index is also the number of the rotation axis. That
    // is why this test does not use kTypes.
    const McsChartType types[3] = {kMcsChartXYZA, kMcsChartXYZB, kMcsChartXYZC};
    // The 9s in the linear coordinates are decoys: a rotation state depends on the angle alone,
    // and any leak of a linear jet would show in the exact comparisons below.
    const CoordinateJet jets[4] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {0.7, 0.3, -0.2, 0.1}};
    for (int n = 0; n < 3; ++n) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(types[n]);
        McsChartRequest r = RequestOfRange(chart_test::kPosToJerk);
        RotationState s;
        EXPECT_EQ(c->ConvertToRotationJets(&r, jets, nullptr, &s), 0);
        EXPECT_TRUE(NearRotation(s.R, Elementary(n, 0.7), kTol)) << n;
        const double w[3] = {s.w.x, s.w.y, s.w.z}, al[3] = {s.alpha.x, s.alpha.y, s.alpha.z},
                     z[3] = {s.zeta.x, s.zeta.y, s.zeta.z};
        for (int a = 0; a < 3; ++a) {
            // For a turn about a fixed axis the angular velocity, acceleration and jerk are the
            // derivatives of the angle along that axis, with no cross terms. The other components
            // are therefore compared with exact zero rather than with a tolerance.
            EXPECT_EQ(w[a], a == n ? 0.3 : 0.0);
            EXPECT_EQ(al[a], a == n ? -0.2 : 0.0);
            EXPECT_EQ(z[a], a == n ? 0.1 : 0.0);
        }
        // Without jerk in the range the jerk stays zero.
        McsChartRequest acc = RequestOfRange(chart_test::kPosVelAcc);
        // The state is reused and still holds the jerk of 0.1 from the first call. A zero
        // afterwards shows that the conversion clears orders above the range instead of leaving
        // them.
        EXPECT_EQ(c->ConvertToRotationJets(&acc, jets, nullptr, &s), 0);
        EXPECT_EQ(s.zeta.x + s.zeta.y + s.zeta.z, 0.0);
        RotationMatrix m;
        const double p[4] = {0, 0, 0, 0.7};
        EXPECT_EQ(c->ConvertToRotation(&r, p, nullptr, &m), 0);
        EXPECT_TRUE(NearRotation(m, Elementary(n, 0.7), kTol)) << n;
    }
    // Only XYZC reads an angle from a rotation; the tilt axes zero their planar angle.
    double p[4] = {5, 5, 5, 5};
    const RotationMatrix rz = Elementary(2, 0.6);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // The three calls share one array, so their order matters. XYZA returns success but leaves the
    // marker 5, XYZB then sets the angle to 0 from the planar rotation, and XYZC finally writes
    // 0.6.
    EXPECT_EQ(CreateMcsChart(kMcsChartXYZA)->ConvertFromRotation(&pos, &rz, nullptr, p), 0);
    EXPECT_EQ(p[3], 5.0);
    const Rotation2D r2 = {std::sin(0.6), std::cos(0.6)};
    EXPECT_EQ(CreateMcsChart(kMcsChartXYZB)->ConvertFromRotation2D(&pos, &r2, nullptr, p), 0);
    EXPECT_EQ(p[3], 0.0);
    EXPECT_EQ(CreateMcsChart(kMcsChartXYZC)->ConvertFromRotation(&pos, &rz, nullptr, p), 0);
    EXPECT_NEAR(p[3], 0.6, kTol);
}

TEST(ChartXYZC, TurnsSplitAndApplied) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZC);
    const double in[4] = {1, 2, 3, 3.5};
    double reduced[4], back[4];
    McsConfiguration config = MakeMcsConfiguration();
    EXPECT_EQ(c->SplitTurnsFromPositions(in, reduced, &config), 0);
    // 3.5 lies beyond pi, so one turn is taken off and -2.783 remains. The half code is
    // nevertheless 2 in this chart, while XYZabC reports 1 for a reduced angle more than a quarter
    // turn from zero.
    EXPECT_EQ(config.turns[3], 1);
    EXPECT_NEAR(reduced[3], 3.5 - 2 * chart_test::kPi, kTol);
    EXPECT_EQ(config.half[3], 2);
    EXPECT_EQ(c->ApplyTurnsToPositions(reduced, &config, back), 0);
    EXPECT_NEAR(back[3], 3.5, kTol);
    EXPECT_EQ(back[0], 1.0);
}

TEST(ChartXYZCB, TurnsTheCachedAAndNoTurnSplit) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZCB);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 5u);
    const FrameState in = {{Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.1)), {1, 2, 3}},
                           {}, {}, {}};
    McsConfiguration turns = MakeMcsConfiguration();
    // Entry 0 again belongs to C, so 0.3 becomes 0.3 + 2 pi = 6.583. The extra turn does not alter
    // the rotation, which is why the rebuilt frame below still matches the input.
    turns.turns[0] = 1;
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    CoordinateJet jets[5];
    EXPECT_EQ(c->ConvertFromFrameState(&commit, &in, &turns, jets), 0);
    EXPECT_EQ(jets[0].pos, 1.0);
    EXPECT_EQ(jets[2].pos, 3.0);
    EXPECT_NEAR(jets[3].pos, 6.583185307179586, kTol);
    EXPECT_NEAR(jets[4].pos, 0.2, kTol);
    const double p[5] = {jets[0].pos, jets[1].pos, jets[2].pos, jets[3].pos, jets[4].pos};
    Frame3x4 built;
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    EXPECT_EQ(c->ConvertToPose(&cached, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, in.pose.R, 1e-12));
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    EXPECT_EQ(c->ConvertToPose(&zero, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.0)), 1e-12));

    // The five-coordinate turn operations answer 1: split writes nothing, apply copies.
    double reduced[5] = {7, 7, 7, 7, 7}, back[5] = {};
    McsConfiguration config = MakeMcsConfiguration();
    // The 4 shows two things at once: the split must not overwrite it, and apply must not add four
    // turns to C, which would move it by 8 pi.
    config.turns[3] = 4;
    EXPECT_EQ(c->SplitTurnsFromPositions(p, reduced, &config), 1);
    EXPECT_EQ(reduced[3], 7.0);
    EXPECT_EQ(config.turns[3], 4);
    EXPECT_EQ(c->ApplyTurnsToPositions(p, &config, back), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], p[i]);
}

TEST(ChartXYZCA, CThenAWithBCachedAndNoClassForTheReversedTool) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZCA);
    ASSERT_TRUE(c.Get());
    // The frame is composed in the chart's own sequence C, A, B with B = 0, so the decomposition
    // returns 0.5 and 0.25 with nothing left over for the third angle.
    const Frame3x4 frame = {Product(Elementary(2, 0.5), Elementary(0, 0.25), Elementary(1, 0.0)), {1, 2, 3}};
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[5];
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[2], 3.0);
    EXPECT_NEAR(v[3], 0.5, kTol);
    EXPECT_NEAR(v[4], 0.25, kTol);
    // For a type code without a class the factory returns an empty pointer, so a caller must test
    // Get() before using the chart.
    EXPECT_FALSE(CreateMcsChart(1289).Get());
}

// A frame trajectory: quartic C-B-A angles and origin around t = 0.25.
struct AxisAngleTrajectory {
    // The angles are stored in the sequence C, B, A, and the constructor draws the coefficients in
    // that order before those of the origin. Changing the order of the draws changes the
    // trajectory that a given seed produces.
    geotest::Poly4 angle[3], origin[3];
    explicit AxisAngleTrajectory(geotest::Rng& rng) {
        for (geotest::Poly4* p : {&angle[0], &angle[1], &angle[2], &origin[0], &origin[1], &origin[2]})
            for (double& c : p->c) c = rng.Uniform(-1.0, 1.0);
    }
    // Each polynomial yields its value and three derivatives. They are transposed into arrays
    // indexed by order first and component second, the layout in which TruthOf takes them, and
    // TruthOf composes the frame with its twists.
    FrameState At(double t) const {
        double a[4][3], o[4][3], jet[4];
        for (int i = 0; i < 3; ++i) {
            angle[i].At(t, jet);
            for (int k = 0; k < 4; ++k) a[k][i] = jet[k];
            origin[i].At(t, jet);
            for (int k = 0; k < 4; ++k) o[k][i] = jet[k];
        }
        return chart_test::TruthOf(chart_test::kChartSequences[0], a, o).frame;
    }
};

class AxisAngleCharts : public ::testing::TestWithParam<int> {
protected:
    // Parameters 0 to 2 select from kTypes and 3 to 5 from the local table, so 5 is XYZabC. The
    // googletest fixture is built anew for each test, so no cache passes from one test to another.
    void SetUp() override {
        const McsChartType more[3] = {kMcsChartXYZCB, kMcsChartXYZCA, kMcsChartXYZabC};
        handle_ = CreateMcsChart(GetParam() < 3 ? kTypes[GetParam()] : more[GetParam() - 3]);
        n_ = int(handle_->GetDofCount());
    }
    RtSharedPtr<CMcsChart> handle_;
    // Either four or five. The jet arrays below have room for five, and the loops use this count
    // to tell real coordinates from spare slots.
    int n_ = 0;
};

TEST_P(AxisAngleCharts, InverseJetsAreFiniteDifferencesOfTheInverse) {
    geotest::Rng rng(131 + GetParam());
    // The step balances two errors: truncation shrinks with h, while rounding in the samples is
    // divided by h, h squared and h cubed for the three derivatives. Changing it means choosing
    // the tolerances below anew.
    constexpr double h = 5e-4;
    for (int n = 0; n < 6; ++n) {
        const AxisAngleTrajectory traj(rng);
        double p[5][5];
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        // Five samples around t = 0.25 go to rows 0 to 4, with the centre in row 2. No angle may
        // jump by a whole turn between them, or the differences would see the jump as motion.
        for (int s = -2; s <= 2; ++s) {
            const FrameState f = traj.At(0.25 + s * h);
            ASSERT_EQ(handle_->ConvertFromPose(&pos, &f.pose, nullptr, p[s + 2]), 0);
        }
        McsChartRequest all = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
        CoordinateJet jets[5];
        const FrameState f = traj.At(0.25);
        ASSERT_EQ(handle_->ConvertFromFrameState(&all, &f, nullptr, jets), 0);
        for (int i = 0; i < n_; ++i) {
            const double d1 = (p[0][i] - 8 * p[1][i] + 8 * p[3][i] - p[4][i]) / (12 * h);
            const double d2 = (-p[0][i] + 16 * p[1][i] - 30 * p[2][i] + 16 * p[3][i] - p[4][i]) / (12 * h * h);
            // This stencil is accurate to second order, the two above to fourth. A rounding error
            // of 1e-16 in a sample, divided by 2 h^3 = 2.5e-10, already gives 4e-7, hence the much
            // wider bound for the jerk.
            const double d3 = (-p[0][i] + 2 * p[1][i] - 2 * p[3][i] + p[4][i]) / (2 * h * h * h);
            EXPECT_NEAR(jets[i].pos, p[2][i], kTol);
            EXPECT_NEAR(jets[i].vel, d1, 1e-8 * (1 + std::fabs(d1)));
            EXPECT_NEAR(jets[i].acc, d2, 1e-6 * (1 + std::fabs(d2)));
            EXPECT_NEAR(jets[i].jerk, d3, 1e-3 * (1 + std::fabs(d3)));
        }
    }
}

TEST_P(AxisAngleCharts, CommittedFrameComesBackInEveryRange) {
    geotest::Rng rng(151 + GetParam());
    for (int n = 0; n < 6; ++n) {
        const AxisAngleTrajectory traj(rng);
        const FrameState f = traj.At(0.25);
        // The commit caches the two angles that are no coordinates.
        McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
        CoordinateJet jets[5];
        ASSERT_EQ(handle_->ConvertFromFrameState(&commit, &f, nullptr, jets), 0);
        // A request made without an explicit mode must use the cached angles here: the tilts of
        // the trajectory are not zero, so the rotation could not match the input if they were
        // dropped.
        McsChartRequest full = RequestOfRange(chart_test::kPosToJerk);
        FrameState built = {};
        ASSERT_EQ(handle_->ConvertToFrameState(&full, jets, nullptr, &built), 0);
        EXPECT_TRUE(NearRotation(built.pose.R, f.pose.R, 1e-12));
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range);
            // Starting from a copy of the full result, a partial range must reproduce it byte for
            // byte. This checks both that the orders outside the range are kept and that those
            // inside are computed identically, with no tolerance to hide a different path.
            FrameState again = built;
            ASSERT_EQ(handle_->ConvertToFrameState(&r, jets, nullptr, &again), 0);
            EXPECT_EQ(0, std::memcmp(&again, &built, sizeof again)) << kRangeName[range];
            // All five jets are filled with the marker, so the comparison below can tell an order
            // that was written from one that was left alone.
            CoordinateJet back[5];
            for (int i = 0; i < 5; ++i) {
                double* b[4] = {&back[i].pos, &back[i].vel, &back[i].acc, &back[i].jerk};
                for (int k = 0; k < 4; ++k) *b[k] = chart_test::kUntouched;
            }
            ASSERT_EQ(handle_->ConvertFromFrameState(&r, &built, nullptr, back), 0);
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k) {
                    // With a four-coordinate chart the fifth jet lies past its last coordinate and
                    // must stay untouched in every order.
                    if (i >= n_) {
                        EXPECT_EQ(JetOrder(back[i], k), chart_test::kUntouched);
                        continue;
                    }
                    if (k >= kRangeLow[range] && k <= kRangeHigh[range])
                        EXPECT_TRUE(chart_test::Near(JetOrder(back[i], k), JetOrder(jets[i], k), 1e-11))
                            << kRangeName[range] << " " << i << " " << k;
                    else
                        EXPECT_EQ(JetOrder(back[i], k), chart_test::kUntouched);
                }
        }
    }
}

// 0 XYZC, 1 XYZA, 2 XYZB, 3 XYZCB, 4 XYZCA.
INSTANTIATE_TEST_SUITE_P(FourCoordinateCharts, AxisAngleCharts, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST(ChartXYZC, ConversionsAllocateNothing) {
    RtSharedPtr<CMcsChart> charts[3] = {CreateMcsChart(kTypes[0]), CreateMcsChart(kTypes[1]),
                                        CreateMcsChart(kTypes[2])};
    FrameState s = {{Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.1)), {1, 2, 3}},
                    {{0.1, 0.2, 0.3}, {0.3, -0.1, 0.2}}, {}, {}};
    CoordinateJet jets[4];
    // The snapshot follows the creation of the charts and the buffers, so just the 1200
    // conversions of the loops are measured. Both directions run with commit and wrapping
    // requested, so those paths are covered too.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 200; ++n)
        for (RtSharedPtr<CMcsChart>& c : charts) {
            McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
            FrameState out = s;
            c->ConvertFromFrameState(&r, &s, nullptr, jets);
            c->ConvertToFrameState(&r, jets, nullptr, &out);
        }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace axis_angle_charts_test
}  // namespace

namespace {
namespace reversed_five_axis_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

// Gives write access to one order of a jet, which the tests use to prefill results. Any k other
// than 0, 1 or 2 selects the jerk.
double& OrderRefOf(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

TEST(ChartXYZCBi, TurnedToolTakesTheSolutionWithoutThirdAngle) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZCBi);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 5u);
    // B = 2.0 lies beyond a quarter turn. The same rotation can also be written with B = pi - 2.0
    // = 1.142, C half a turn away and a third angle of pi. The chart has to pick the form whose
    // third angle is zero, since it has no coordinate for that angle.
    Frame3x4 frame = {Product(Elementary(2, 0.5), Elementary(1, 2.0), Elementary(0, 0.0)), {1, 2, 3}};
    // The turn by pi about the first axis puts the frame into the reversed-tool convention. The
    // chart undoes it when reading and applies it again when building, so the rebuilt rotation is
    // compared with the turned frame.
    RotateAxesAboutFirstByPi(frame.R);
    McsConfiguration turns = MakeMcsConfiguration();
    turns.turns[0] = -2;    // ignored by the reversed chart
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    double v[5];
    EXPECT_EQ(c->ConvertFromPose(&zero, &frame, &turns, v), 0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_NEAR(v[3], 0.5, 1e-12);
    EXPECT_NEAR(v[4], 2.0, 1e-12);
    Frame3x4 built;
    EXPECT_EQ(c->ConvertToPose(&zero, v, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, frame.R, 1e-12));
    EXPECT_EQ(built.t.z, 3.0);

    // The switch is above 1e-9 of the third angle (the turn by the double
    // pi moves A by about 2.4e-16, so the margin here is wider than that).
    for (const double a : {0.999e-9, 1.001e-9}) {
        Frame3x4 f = {kIdentityRotation, {0, 0, 0}};
        RotationAboutX(f.R, a);
        RotateAxesAboutFirstByPi(f.R);
        EXPECT_EQ(c->ConvertFromPose(&zero, &f, nullptr, v), 0);
        const bool switched = a > 1e-9;
        // Below the limit the plain solution C = 0, B = 0 stays. Above it the other solution puts
        // C half a turn away, where either sign is the same direction, and B at -pi.
        EXPECT_NEAR(std::fabs(v[3]), switched ? chart_test::kPi : 0.0, 1e-12) << a;
        EXPECT_NEAR(v[4], switched ? -chart_test::kPi : 0.0, 1e-12) << a;
    }

    // Velocity alone with the switch: only B's rate changes sign.
    FrameState state = {frame, {{0.1, 0.2, 0.3}, {0.0, 0.0, 0.4}}, {}, {}};
    CoordinateJet out[5];
    // The 9s mark the orders that a velocity request must not write. The pose is still needed to
    // resolve the velocity, but the positions derived from it stay out of the result.
    for (CoordinateJet& o : out) o = {9, 0, 9, 9};
    McsChartRequest vel = RequestOfRange(chart_test::kVel);
    EXPECT_EQ(c->ConvertFromFrameState(&vel, &state, nullptr, out), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i].pos, 9.0) << i;
    EXPECT_NEAR(out[3].vel, 0.4, 1e-12);
    EXPECT_NEAR(out[4].vel, 0.0, 1e-12);
    // To a frame state for velocity alone the pose stays as the caller left it.
    FrameState to = {};
    // This pose is unrelated to the jets below. The comparison with zero tolerance shows that the
    // rotation was not recomputed from them.
    to.pose = {Elementary(1, 0.3), {4, 4, 4}};
    const CoordinateJet jets[5] = {{1, 0.1, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.5, 0.2, 0, 0}, {2.0, 0.3, 0, 0}};
    EXPECT_EQ(c->ConvertToFrameState(&vel, jets, nullptr, &to), 0);
    EXPECT_TRUE(NearRotation(to.pose.R, Elementary(1, 0.3), 0.0));
}

TEST(ChartXYZabC, TurnsOfCAndTheCachedTilts) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZabC);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCode(3), 0x63u);
    // Index 4 is past the last of the four coordinates, and the answer is 0 instead of a failure.
    EXPECT_EQ(c->GetDofCode(4), 0u);
    const Frame3x4 frame = {Elementary(2, 0.4), {1, 2, 3}};
    McsConfiguration turns = MakeMcsConfiguration();
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[4];
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[2], 3.0);
    EXPECT_NEAR(v[3], 0.4, 1e-12);
    turns.turns[0] = 1;
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
    EXPECT_NEAR(v[3], 0.4 + 2 * chart_test::kPi, 1e-12);
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
    EXPECT_NEAR(v[3], 0.4, 1e-12);

    // Rx(0.2) Rz(0.4) committed: C read, a cached; mode 1 rebuilds, mode 0 not.
    const FrameState tilted = {{Product(Elementary(0, 0.2), Elementary(1, 0.0), Elementary(2, 0.4)), {1, 2, 3}},
                               {}, {}, {}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    CoordinateJet jets[4];
    EXPECT_EQ(c->ConvertFromFrameState(&commit, &tilted, nullptr, jets), 0);
    EXPECT_NEAR(jets[3].pos, 0.4, 1e-12);
    // In this chart the tilts come before C in the rotation sequence, so they occupy slots 3 and
    // 4, whereas in XYZC slot 4 holds the tilt that follows C.
    EXPECT_NEAR(c->JetCache()->sets[0][3].pos, 0.2, 1e-12);
    EXPECT_NEAR(c->JetCache()->sets[0][4].pos, 0.0, 1e-12);
    const double p[4] = {1, 2, 3, 0.4};
    Frame3x4 built;
    EXPECT_EQ(c->ConvertToPose(&pos, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, tilted.pose.R, 1e-12));
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    EXPECT_EQ(c->ConvertToPose(&zero, p, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, Elementary(2, 0.4), 1e-12));
    RotationMatrix m;
    EXPECT_EQ(c->ConvertToRotation(&zero, p, nullptr, &m), 0);
    EXPECT_TRUE(NearRotation(m, Elementary(2, 0.4), 1e-12));
    Pose2D pose;
    EXPECT_EQ(c->ConvertToPose2D(&zero, p, nullptr, &pose), 0);
    EXPECT_NEAR(std::atan2(pose.s, pose.c), 0.4, 1e-12);

    // The split of C with its half code; apply restores.
    const struct {
        // The code follows the reduced angle, not the input: 4.0 becomes -2.283 with one turn and,
        // being more than a quarter turn from zero, gets 1, while -1.0 stays as it is and gets 2.
        double c, reduced;
        int32_t turns, half;
    } splits[] = {{2.0, 2.0, 0, 1}, {-1.0, -1.0, 0, 2}, {4.0, 4.0 - 2 * chart_test::kPi, 1, 1}};
    for (const auto& k : splits) {
        const double in[4] = {1, 2, 3, k.c};
        double out[4], back[4];
        McsConfiguration config = MakeMcsConfiguration();
        EXPECT_EQ(c->SplitTurnsFromPositions(in, out, &config), 0);
        EXPECT_EQ(config.turns[3], k.turns) << k.c;
        EXPECT_EQ(config.half[3], k.half) << k.c;
        EXPECT_NEAR(out[3], k.reduced, 1e-12);
        EXPECT_EQ(c->ApplyTurnsToPositions(out, &config, back), 0);
        EXPECT_NEAR(back[3], k.c, 1e-12);
    }
}

TEST(ChartXYZCBi, FrameStatesRoundTripInEveryRange) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZCBi);
    geotest::Rng rng(401);
    for (int trial = 0; trial < 8; ++trial) {
        // The positions stay within two radians, so C needs no wrapping to compare equal. B takes
        // the values 0.4, 2.2, -0.4 and -2.2 in turn, which exercises both solutions with both
        // signs.
        CoordinateJet jets[5];
        for (CoordinateJet& j : jets) j = {rng.Uniform(-2, 2), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        // B on both sides of a quarter turn, away from the singular one.
        jets[4].pos = (trial % 2 ? 2.2 : 0.4) * (trial % 4 < 2 ? 1 : -1);
        McsChartRequest full = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
        FrameState built = {};
        ASSERT_EQ(c->ConvertToFrameState(&full, jets, nullptr, &built), 0);
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range, kMcsModeZero);
            // Orders below the range are filled with the true values before the call, so a range
            // that starts at the velocity or above finds consistent lower orders in the array.
            // Just the orders of the range are compared afterwards.
            CoordinateJet back[5] = {};
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < kRangeLow[range]; ++k) OrderRefOf(back[i], k) = JetOrder(jets[i], k);
            ASSERT_EQ(c->ConvertFromFrameState(&r, &built, nullptr, back), 0);
            for (int i = 0; i < 5; ++i)
                for (int k = kRangeLow[range]; k <= kRangeHigh[range]; ++k)
                    EXPECT_NEAR(JetOrder(back[i], k), JetOrder(jets[i], k), 1e-9 * (1 + std::fabs(JetOrder(jets[i], k))))
                        << trial << " range " << range << " coordinate " << i << " order " << k;
        }
    }
}

}  // namespace reversed_five_axis_test
}  // namespace
