// XYZ with its base and tool frames and the two-coordinate XY: worked cases,
// round trips of every range and finite differences along seeded frame
// trajectories.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "charts/classes/axis_angle_charts.h"
#include "charts/classes/low_dof_charts.h"
#include "charts/classes/polar_charts.h"
#include "charts/classes/rtp_chart.h"
#include "charts/classes/yza_chart.h"
#include "charts/classes/zba_chart.h"
#include "charts/six_dof/six_dof_cases.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_state.h"
#include "ortelia/ortelia.h"

namespace {
namespace low_dof_charts_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::kRangeName;
using chart_test::NearRotation;
using chart_test::NearVec;
using chart_test::Product;
using chart_test::RequestOfRange;

// For results that should agree up to rounding. The finite difference checks use wider bounds of
// their own.
constexpr double kTol = 1e-12;

// The turns multiply as axis 2 by a, then axis 1 by b, then axis 0 by c, so a is the outermost
// one. The tests rely on this order when they replace a alone and expect the tilt to stay.
Frame3x4 SomeFrame(double a, double b, double c, Vec3 t) {
    return {Product(Elementary(2, a), Elementary(1, b), Elementary(0, c)), t};
}

// The handle owns the chart and the typed pointer only borrows it. The handle has to stay declared
// first, because members are initialised in declaration order and the pointer is taken from it.
struct FramedXyz {
    RtSharedPtr<CMcsChart> handle = CreateMcsChart(kMcsChartXYZ);
    CMcsChartXYZ* chart = static_cast<CMcsChartXYZ*>(handle.Get());
    // Called separately, so that a test can look at the chart without frames first.
    void SetFrames() {
        chart->left = {SomeFrame(0.4, -0.3, 0.2, {1, -2, 0.5}), 1};
        chart->right = {SomeFrame(-0.1, 0.7, 0.3, {0.2, 0.1, -0.4}), 1};
    }
};

// The pose of the framed chart is B T(q) U with a pure translation T, which is why its orientation
// cannot depend on the coordinates.
TEST(ChartXYZ, FramesRoundTripAndOrientation) {
    FramedXyz f;
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // Without frames only the translation counts.
    const Frame3x4 turned = SomeFrame(0.3, 0.2, 0.1, {4, 5, 6});
    double p[3] = {};
    EXPECT_EQ(f.chart->ConvertFromPose(&pos, &turned, nullptr, p), 0);
    EXPECT_EQ(p[0], 4.0);
    EXPECT_EQ(p[2], 6.0);

    f.SetFrames();
    const double q[3] = {0.7, -1.1, 2.3};
    Frame3x4 built;
    EXPECT_EQ(f.chart->ConvertToPose(&pos, q, nullptr, &built), 0);
    // The expected orientation is formed by hand as the product of base and tool rotation; the
    // translation of this product is not used.
    Frame3x4 bu = f.chart->left.frame;
    PostMultiplyFrame(bu, f.chart->right.frame);
    EXPECT_TRUE(NearRotation(built.R, bu.R, kTol));
    double back[3];
    // The inverse has to take off both frames again to return to q, although the pose itself has
    // neither the origin nor the axes of q.
    EXPECT_EQ(f.chart->ConvertFromPose(&pos, &built, nullptr, back), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], q[i], kTol);

    // Mode 2 stores the angles of the local frame; the frame built next still
    // has the orientation of B U.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    EXPECT_EQ(f.chart->ConvertFromPose(&commit, &turned, nullptr, p), 0);
    // B^-1 F U^-1 is the frame the chart sees between its two static frames. Its angles are
    // expected in the cache from slot 3 on, behind the three translations.
    Frame3x4 local = turned;
    PreMultiplyFrameInverse(local, f.chart->left.frame);
    PostMultiplyFrameInverse(local, f.chart->right.frame);
    Vec3 angles;
    AnglesZYXFromRotation(angles, local.R);
    EXPECT_NEAR(f.chart->JetCache()->sets[0][3].pos, angles.x, kTol);
    EXPECT_NEAR(f.chart->JetCache()->sets[0][5].pos, angles.z, kTol);
    // Keeps the next check meaningful: with zero angles in the cache, a conversion that wrongly
    // applied them would give the same orientation as one that ignored them.
    EXPECT_NE(angles.x, 0.0);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    EXPECT_EQ(f.chart->ConvertToPose(&cached, q, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, bu.R, kTol));
}

// Twists here hold the velocity of the point at the base origin, so the frame origin's own
// velocity needs the extra term w x t, and a translation has to be carried into the base frame's
// axes.
TEST(ChartXYZ, VelocityOfTheOriginAndTheBaseImageOfTwists) {
    FramedXyz f;
    // Turning with w about the base origin, origin at t: the point velocity.
    const FrameState s = {{kIdentityRotation, {1, 2, 3}}, {{0.1, 0.0, 0.0}, {0.0, 0.0, 1.0}}, {}, {}};
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(f.chart->ConvertFromFrameState(&vel, &s, nullptr, jets), 0);
    // With w along z and t = (1, 2, 3) the cross product is (-2, 1, 0), so the expected rates are
    // -1.9 in x and 1 in y.
    const Vec3 expected = Vec3{0.1, 0, 0} + Cross(s.vel.w, s.pose.t);
    EXPECT_NEAR(jets[0].vel, expected.x, kTol);
    EXPECT_NEAR(jets[1].vel, expected.y, kTol);
    EXPECT_EQ(jets[0].pos, 9.0);
    EXPECT_EQ(jets[0].acc, 9.0);

    // Range (1, 1) with a base frame: B's image of the velocity twist, the
    // pose as the caller left it.
    f.SetFrames();
    // The pose is deliberately unrelated to the coordinates: a request for the velocity alone must
    // neither rebuild nor correct it.
    FrameState out = {SomeFrame(1, 1, 1, {7, 7, 7}), {}, {}, {}};
    const Frame3x4 pose = out.pose;
    const CoordinateJet in[3] = {{1, 0.5, 0, 0}, {2, -0.25, 0, 0}, {3, 2.0, 0, 0}};
    EXPECT_EQ(f.chart->ConvertToFrameState(&vel, in, nullptr, &out), 0);
    EXPECT_EQ(0, std::memcmp(&out.pose, &pose, sizeof pose));
    // The coordinates' rates form a twist without rotation, which goes through the base frame
    // alone; the tool frame has no part in the expected value.
    const Twist image = TransformTwist(f.chart->left.frame, {{0.5, -0.25, 2.0}, {0, 0, 0}});
    EXPECT_TRUE(NearVec(out.vel.v, image.v, kTol));
    EXPECT_TRUE(NearVec(out.vel.w, image.w, kTol));

    // Planar frames give no height; the rotation forms the identity.
    const FrameState2D planar = {0.6, 0.8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The planar state's numbers differ from slot to slot, so a 3 in the x rate and a 10 in the y
    // jerk show which slots were read. The nines in z must be overwritten with zeros.
    CoordinateJet xyz[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    McsChartRequest all = RequestOfRange(chart_test::kPosToJerk);
    EXPECT_EQ(f.chart->ConvertFromFrameState2D(&all, &planar, nullptr, xyz), 0);
    EXPECT_EQ(xyz[0].vel, 3.0);
    EXPECT_EQ(xyz[1].jerk, 10.0);
    EXPECT_EQ(xyz[2].pos, 0.0);
    EXPECT_EQ(xyz[2].jerk, 0.0);
    RotationState rs = {};
    EXPECT_EQ(f.chart->ConvertToRotationJets(&vel, in, nullptr, &rs), 0);
    EXPECT_TRUE(NearRotation(rs.R, kIdentityRotation, 0.0));
}

// Follows one chart through its cache: empty at first, then filled by a commit, then read in
// cached mode and passed over in zero mode.
TEST(ChartXY, OtherComponentsComeFromTheCache) {
    RtSharedPtr<CMcsChart> xy = CreateMcsChart(kMcsChartXY);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double p[2] = {1, 2};
    Frame3x4 f;
    // Nothing has been committed yet, so the components the chart lacks are those of the identity.
    EXPECT_EQ(xy->ConvertToPose(&cached, p, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, kIdentityRotation, 0.0));
    EXPECT_EQ(f.t.z, 0.0);
    RotationMatrix rz;
    RotationAboutZ(rz, 0.5);
    const Frame3x4 frame = {rz, {5, 6, 7}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double xyOut[2];
    EXPECT_EQ(xy->ConvertFromPose(&commit, &frame, nullptr, xyOut), 0);
    EXPECT_EQ(xyOut[0], 5.0);
    EXPECT_EQ(xyOut[1], 6.0);
    // x comes from the new coordinate, 1 and not the 5 seen at the commit, while the height 7 and
    // the rotation come back from the cache.
    EXPECT_EQ(xy->ConvertToPose(&cached, p, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, rz, kTol));
    EXPECT_EQ(f.t.x, 1.0);
    EXPECT_NEAR(f.t.z, 7.0, kTol);
    // Mode 0 fills nothing from the cache.
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    EXPECT_EQ(xy->ConvertToPose(&zero, p, nullptr, &f), 0);
    EXPECT_EQ(f.t.z, 0.0);
    Vec3 point;
    // The point form gives height 0 even in cached mode and with 7 in the cache, so it does not
    // agree with the pose form there.
    EXPECT_EQ(xy->ConvertToPoint(&cached, p, nullptr, &point), 0);
    EXPECT_EQ(point.z, 0.0);
    EXPECT_EQ(point.y, 2.0);
}

// A frame trajectory: quartic C-B-A angles and origin around t = 0.25.
struct Trajectory {
    geotest::Poly4 angle[3], origin[3];
    // The coefficients come from the generator in a fixed order, angles before origin. A change of
    // that order gives other trajectories for the same seed.
    explicit Trajectory(geotest::Rng& rng) {
        for (geotest::Poly4* p : {&angle[0], &angle[1], &angle[2], &origin[0], &origin[1], &origin[2]})
            for (double& c : p->c) c = rng.Uniform(-1.0, 1.0);
    }
    // The polynomials deliver the four orders of one coordinate, whereas the reference computation
    // wants the coordinates of one order, so the loops transpose. The result does not pass through
    // a chart, which makes it an independent measure for them.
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

// Runs the same two tests over eleven chart setups, chosen by the index that the instantiation
// lists.
class CartesianCharts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() == 0 || GetParam() == 4) {
            handle_ = CreateMcsChart(GetParam() == 0 ? kMcsChartXYZ : kMcsChartXYC);
            CMcsFramedChart* framed = static_cast<CMcsFramedChart*>(handle_.Get());
            framed->left = {SomeFrame(0.4, -0.3, 0.2, {1, -2, 0.5}), 1};
            framed->right = {SomeFrame(-0.1, 0.7, 0.3, {0.2, 0.1, -0.4}), 1};
        } else {
            // Entries 0 and 4 are fillers: those indices take the branch above, where the chart
            // also gets its two static frames. The array must stay in step with the list at the
            // instantiation.
            const McsChartType types[11] = {0, kMcsChartXYZ, kMcsChartXY, kMcsChartZC, 0, kMcsChartRP, kMcsChartCX,
                                            kMcsChartRPZ, kMcsChartYZA, kMcsChartZBA, kMcsChartRTP};
            handle_ = CreateMcsChart(types[GetParam()]);
            // The polar charts write their angle whole in every range.
            if (GetParam() == 5 || GetParam() == 7) wholeAngle_ = 1;
            // In this chart the angle is the first coordinate, so the index differs from that of
            // the other polar charts.
            if (GetParam() == 6) wholeAngle_ = 0;
            if (GetParam() == 10) wholeAngle_ = 2;
        }
        n_ = handle_->GetDofCount();
    }
    RtSharedPtr<CMcsChart> handle_;
    // Two or three for the charts used here; the tests size their arrays for three and loop up to
    // this count.
    uint32_t n_ = 0;
    // Index of the coordinate that may be written above the requested range, so the check for
    // untouched entries skips it. With -1 no coordinate is skipped.
    int wholeAngle_ = -1;
};

// Converts five neighbouring poses by position alone and differentiates the results numerically,
// then compares with the derivatives of one conversion of the full state. The angles must not jump
// by a turn within the five samples, or the differences would be meaningless; that matters when a
// seed is changed.
TEST_P(CartesianCharts, InverseJetsAreFiniteDifferencesOfTheInverse) {
    geotest::Rng rng(71 + GetParam());
    constexpr double h = 5e-4;
    for (int n = 0; n < 6; ++n) {
        const Trajectory traj(rng);
        double p[5][3];
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        // p[2] belongs to the centre t = 0.25 and p[0] to p[4] reach from 2h before it to 2h after
        // it.
        for (int s = -2; s <= 2; ++s) {
            const FrameState f = traj.At(0.25 + s * h);
            ASSERT_EQ(handle_->ConvertFromPose(&pos, &f.pose, nullptr, p[s + 2]), 0);
        }
        McsChartRequest all = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
        CoordinateJet jets[3];
        const FrameState f = traj.At(0.25);
        ASSERT_EQ(handle_->ConvertFromFrameState(&all, &f, nullptr, jets), 0);
        for (uint32_t i = 0; i < n_; ++i) {
            // On f = t the first stencil gives (-2 + 8 + 8 - 2) / 12 = 1. The first two have an
            // error of order h^4, the third one of order h^2 and a division by h^3, so the
            // tolerances widen from 1e-8 to 1e-3.
            const double d1 = (p[0][i] - 8 * p[1][i] + 8 * p[3][i] - p[4][i]) / (12 * h);
            const double d2 = (-p[0][i] + 16 * p[1][i] - 30 * p[2][i] + 16 * p[3][i] - p[4][i]) / (12 * h * h);
            const double d3 = (-p[0][i] + 2 * p[1][i] - 2 * p[3][i] + p[4][i]) / (2 * h * h * h);
            EXPECT_NEAR(jets[i].pos, p[2][i], kTol);
            EXPECT_NEAR(jets[i].vel, d1, 1e-8 * (1 + std::fabs(d1)));
            EXPECT_NEAR(jets[i].acc, d2, 1e-6 * (1 + std::fabs(d2)));
            EXPECT_NEAR(jets[i].jerk, d3, 1e-3 * (1 + std::fabs(d3)));    // near the axis the fifth derivative is large
        }
    }
}

// Takes coordinates from a trajectory, builds the frame state from them and converts it back for
// each range of orders. It starts from the coordinates the chart itself found, because a chart
// with fewer than six coordinates cannot reproduce an arbitrary frame without its cache.
TEST_P(CartesianCharts, ForwardThenInverseInEveryRange) {
    geotest::Rng rng(91 + GetParam());
    for (int n = 0; n < 6; ++n) {
        const Trajectory traj(rng);
        const FrameState f = traj.At(0.25);
        // The cache of the cached charts holds the frame's other components.
        McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
        CoordinateJet jets[3];
        ASSERT_EQ(handle_->ConvertFromFrameState(&commit, &f, nullptr, jets), 0);
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range);
            FrameState built = {};
            McsChartRequest full = RequestOfRange(chart_test::kPosToJerk);
            ASSERT_EQ(handle_->ConvertToFrameState(&full, jets, nullptr, &built), 0);
            // Starting from the complete result, a conversion of a partial range must rewrite its
            // own orders with the same bits and touch none of the others, so the whole state has
            // to stay equal.
            FrameState again = built;
            ASSERT_EQ(handle_->ConvertToFrameState(&r, jets, nullptr, &again), 0);
            EXPECT_EQ(0, std::memcmp(&again, &built, sizeof again)) << kRangeName[range];
            // The orders below the range as a caller converting the position
            // first leaves them (the polar inverse reads the radius there).
            CoordinateJet back[3];
            for (uint32_t i = 0; i < 3; ++i) {
                // Pointers to the four fields let the loop address them by order. Orders below the
                // range get their true values, the others the mark.
                double* b[4] = {&back[i].pos, &back[i].vel, &back[i].acc, &back[i].jerk};
                for (int k = 0; k < 4; ++k) *b[k] = k < kRangeLow[range] ? JetOrder(jets[i], k) : chart_test::kUntouched;
            }
            ASSERT_EQ(handle_->ConvertFromFrameState(&r, &built, nullptr, back), 0);
            for (uint32_t i = 0; i < n_; ++i)
                for (int k = 0; k < 4; ++k) {
                    // Inside the range the value must come back; above it the mark must survive,
                    // except for the angle a polar chart writes whole. Orders below the range are
                    // inputs and are not checked.
                    if (k >= kRangeLow[range] && k <= kRangeHigh[range]) {
                        EXPECT_TRUE(chart_test::Near(JetOrder(back[i], k), JetOrder(jets[i], k), kTol))
                            << kRangeName[range] << " " << i << " " << k;
                    } else if (k > kRangeHigh[range] && int(i) != wholeAngle_) {
                        EXPECT_EQ(JetOrder(back[i], k), chart_test::kUntouched);
                    }
                }
        }
    }
}

// 0 framed XYZ, 1 XYZ, 2 XY, 3 ZC, 4 framed XYC, 5 RP, 6 CX, 7 RPZ, 8 YZA, 9 ZBA, 10 RTP.
INSTANTIATE_TEST_SUITE_P(LowDofCharts, CartesianCharts, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

// The heading of this chart is its second coordinate, so its turn count is entry 1 of the
// configuration.
TEST(ChartZC, TurnsHeadingAndPoints) {
    RtSharedPtr<CMcsChart> zc = CreateMcsChart(kMcsChartZC);
    RotationMatrix rz;
    RotationAboutZ(rz, 3.0);
    const Frame3x4 frame = {rz, {1, 2, 5}};
    McsConfiguration turns = MakeMcsConfiguration();
    turns.turns[1] = 2;
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double zcOut[2];
    EXPECT_EQ(zc->ConvertFromPose(&commit, &frame, &turns, zcOut), 0);
    EXPECT_EQ(zcOut[0], 5.0);
    // Two added turns make 3 + 4 pi, about 15.57. The cache must hold this full angle too, not the
    // one within a single turn.
    EXPECT_NEAR(zcOut[1], 3.0 + 4 * chart_test::kPi, kTol);
    EXPECT_NEAR(zc->JetCache()->sets[0][3].pos, 3.0 + 4 * chart_test::kPi, kTol);
    double wrapped[2];
    McsConfiguration split = MakeMcsConfiguration();
    // The way back: 15.57 splits into the angle 3 and the count 2 that was put in.
    EXPECT_EQ(zc->SplitTurnsFromPositions(zcOut, wrapped, &split), 0);
    EXPECT_NEAR(wrapped[1], 3.0, 1e-12);
    EXPECT_EQ(split.turns[1], 2);
    EXPECT_EQ(split.half[1], 2);

    // The cache gives x and y back; the heading is the angle.
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double p[2] = {7, 0.5};
    Frame3x4 f;
    // The rotation follows the new angle 0.5 and not the committed 3.0, the height follows the new
    // 7, and only x and y are left to the cache.
    EXPECT_EQ(zc->ConvertToPose(&cached, p, nullptr, &f), 0);
    EXPECT_NEAR(f.t.x, 1.0, kTol);
    EXPECT_EQ(f.t.z, 7.0);
    RotationMatrix half;
    RotationAboutZ(half, 0.5);
    EXPECT_TRUE(NearRotation(f.R, half, kTol));
    Pose2D pose2;
    // The planar form does not fill x from the cache, where the commit left 1.
    EXPECT_EQ(zc->ConvertToPose2D(&cached, p, nullptr, &pose2), 0);
    EXPECT_NEAR(pose2.s, std::sin(0.5), kTol);
    EXPECT_EQ(pose2.x, 0.0);

    const PointJet point = {{1, 2, 4}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
    CoordinateJet jets[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    McsChartRequest all = RequestOfRange(chart_test::kPosToJerk);
    // A point has no heading, so the angle is written as zero in its value and derivatives, over
    // the nines.
    EXPECT_EQ(zc->ConvertFromPointJets(&all, &point, nullptr, jets), 0);
    EXPECT_EQ(jets[0].pos, 4.0);
    EXPECT_EQ(jets[0].vel, 1.0);
    EXPECT_EQ(jets[1].pos, 0.0);
    EXPECT_EQ(jets[1].jerk, 0.0);
    const RotationState turning = {half, {0, 0, 0.25}, {0, 0, 0.5}, {0, 0, 0.75}};
    // Goes on with the jets of the call before: only the angle is written, so the height must
    // still read 4. For a turn about z alone the angle's derivatives are the z components, hence
    // 0.75 for the jerk.
    EXPECT_EQ(zc->ConvertFromRotationJets(&all, &turning, nullptr, jets), 0);
    EXPECT_NEAR(jets[1].pos, 0.5, kTol);
    EXPECT_EQ(jets[1].jerk, 0.75);
    EXPECT_EQ(jets[0].pos, 4.0);
}

TEST(ChartXYC, TurnsCachedTiltAndPoints) {
    RtSharedPtr<CMcsChart> xyc = CreateMcsChart(kMcsChartXYC);
    RotationMatrix rz;
    RotationAboutZ(rz, 3.0);
    const Frame3x4 frame = {rz, {1, 2, 5}};
    McsConfiguration turns = MakeMcsConfiguration();
    // Here the turn count is entry 0, although the angle is coordinate 2 and its reference sits in
    // descriptor 2; chart ZC takes entry 1. One turn makes 3 + 2 pi.
    turns.turns[0] = 1;
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double v[3];
    EXPECT_EQ(xyc->ConvertFromPose(&commit, &frame, &turns, v), 0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_NEAR(v[2], 3.0 + 2 * chart_test::kPi, kTol);
    // The height, which is no coordinate of this chart, goes to slot 2 of the cache.
    EXPECT_EQ(xyc->JetCache()->sets[0][2].pos, 5.0);
    EXPECT_NEAR(xyc->Reference()->descriptors[2]->reference.pos, 3.0 + 2 * chart_test::kPi, kTol);

    // A tilt read in mode 2 comes back in mode 1, at the cached height.
    const FrameState tilted = {SomeFrame(0.2, 0.1, 0.0, {1, 2, 4}), {}, {}, {}};
    McsChartRequest all = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    CoordinateJet jets[3];
    EXPECT_EQ(xyc->ConvertFromFrameState(&all, &tilted, nullptr, jets), 0);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double fresh[3] = {7, 8, -0.6};
    Frame3x4 built;
    // The new angle -0.6 takes the place of the committed 0.2, while the tilt 0.1 about the second
    // axis and the height 4 come from the cache.
    EXPECT_EQ(xyc->ConvertToPose(&cached, fresh, nullptr, &built), 0);
    EXPECT_TRUE(NearRotation(built.R, SomeFrame(-0.6, 0.1, 0.0, {}).R, kTol));
    EXPECT_NEAR(built.t.z, 4.0, kTol);
    EXPECT_EQ(built.t.x, 7.0);

    const Vec3 point = {3, 4, 9};
    double p[3] = {9, 9, 9};
    // A point gives no angle: the third value is set to 0 rather than left at 9, and the point's
    // height is dropped.
    EXPECT_EQ(xyc->ConvertFromPoint(&cached, &point, nullptr, p), 0);
    EXPECT_EQ(p[0], 3.0);
    EXPECT_EQ(p[1], 4.0);
    EXPECT_EQ(p[2], 0.0);
}

// The angle is undefined at the centre, so the chart refuses radii up to and including 1e-8. It
// still reports the radius, leaves the angle as it was and commits nothing.
TEST(ChartRP, PolarCoordinatesAndTheSingularity) {
    RtSharedPtr<CMcsChart> rp = CreateMcsChart(kMcsChartRP);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double v[2] = {9, 9};
    const Frame3x4 up = {kIdentityRotation, {0, 2, 0}};
    EXPECT_EQ(rp->ConvertFromPose(&pos, &up, nullptr, v), 0);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_NEAR(v[1], chart_test::kPi / 2, kTol);
    const Frame3x4 tiny = {kIdentityRotation, {3e-9, 0, 0}};
    v[1] = 9;
    // Cleared by hand, since the conversion before was a commit as well; if the flag is still 0
    // afterwards, the refused call did not set it.
    rp->Reference()->valid = 0;
    EXPECT_EQ(rp->ConvertFromPose(&pos, &tiny, nullptr, v), kHrMcsPolarSingularity);
    EXPECT_EQ(v[0], 3e-9);
    EXPECT_EQ(v[1], 9.0);
    EXPECT_EQ(rp->Reference()->valid, 0);
    const Frame3x4 exact = {kIdentityRotation, {1e-8, 0, 0}};
    EXPECT_EQ(rp->ConvertFromPose(&pos, &exact, nullptr, v), kHrMcsPolarSingularity);
    const Frame3x4 above = {kIdentityRotation, {std::nextafter(1e-8, 1.0), 0, 0}};
    // The next double above 1e-8 is accepted, which fixes the limit as inclusive to the last bit.
    EXPECT_EQ(rp->ConvertFromPose(&pos, &above, nullptr, v), 0);
    const Frame3x4 behind = {kIdentityRotation, {-1, 0, 0}};
    EXPECT_EQ(rp->ConvertFromPose(&pos, &behind, nullptr, v), 0);
    EXPECT_EQ(v[1], chart_test::kPi);

    // Velocity only reads R from the output.
    const FrameState moving = {{kIdentityRotation, {1, 0, 0}}, {{0, 1, 0}, {0, 0, 0}}, {}, {}};
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    // The 1 in the first entry is the radius the caller supplies. With the origin at (1, 0) moving
    // along y the radial rate is 0 and the angular rate 1 / 1. The angle's value is written too,
    // although only the velocity was asked for.
    CoordinateJet jets[2] = {{1, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(rp->ConvertFromFrameState(&vel, &moving, nullptr, jets), 0);
    EXPECT_EQ(jets[0].vel, 0.0);
    EXPECT_EQ(jets[1].pos, 0.0);
    EXPECT_EQ(jets[1].vel, 1.0);
    CoordinateJet zero[2] = {{0, 9, 9, 9}, {9, 9, 9, 9}};
    // The same moving frame, at radius 1, is refused because the radius in the output is 0: the
    // supplied value decides and not the frame.
    EXPECT_EQ(rp->ConvertFromFrameState(&vel, &moving, nullptr, zero), kHrMcsPolarSingularity);
    EXPECT_EQ(zero[1].pos, 9.0);
}

TEST(ChartCX, TurnsTheFrameButNotThePlanarHeading) {
    RtSharedPtr<CMcsChart> cx = CreateMcsChart(kMcsChartCX);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // The angle comes first in this chart, then the distance along the turned x axis, so a quarter
    // turn and 2 lead to the point (0, 2).
    const double p[2] = {chart_test::kPi / 2, 2};
    Frame3x4 f;
    EXPECT_EQ(cx->ConvertToPose(&pos, p, nullptr, &f), 0);
    EXPECT_NEAR(f.t.x, 0.0, kTol);
    EXPECT_NEAR(f.t.y, 2.0, kTol);
    RotationMatrix rz;
    RotationAboutZ(rz, chart_test::kPi / 2);
    EXPECT_TRUE(NearRotation(f.R, rz, kTol));
    double back[2];
    EXPECT_EQ(cx->ConvertFromPose(&pos, &f, nullptr, back), 0);
    EXPECT_NEAR(back[0], chart_test::kPi / 2, kTol);
    EXPECT_NEAR(back[1], 2.0, kTol);
    Pose2D planar;
    // The planar form turns the origin as the full form does but reports the heading as zero, s =
    // 0 and c = 1.
    EXPECT_EQ(cx->ConvertToPose2D(&pos, p, nullptr, &planar), 0);
    EXPECT_EQ(planar.s, 0.0);
    EXPECT_EQ(planar.c, 1.0);
    EXPECT_NEAR(planar.y, 2.0, kTol);
    double none[2] = {9, 9};
    // The planar inverse reports success without writing coordinates, so a caller cannot take the
    // result code as proof that values were delivered.
    EXPECT_EQ(cx->ConvertFromPose2D(&pos, &planar, nullptr, none), 0);
    EXPECT_EQ(none[0], 9.0);
}

TEST(ChartRPZ, TheAxisIsRefusedWithoutCommit) {
    RtSharedPtr<CMcsChart> rpz = CreateMcsChart(kMcsChartRPZ);
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    const FrameState onAxis = {{kIdentityRotation, {0, 0, 4}}, {}, {}, {}};
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    // A refused commit must leave no trace: the radius 0 is written, the angle stays 9, the
    // reference stays invalid, and the cached height is still 0 and not the 4 of this frame.
    EXPECT_EQ(rpz->ConvertFromFrameState(&commit, &onAxis, nullptr, jets), kHrMcsPolarSingularity);
    EXPECT_EQ(jets[0].pos, 0.0);
    EXPECT_EQ(jets[1].pos, 9.0);
    EXPECT_EQ(rpz->Reference()->valid, 0);
    EXPECT_EQ(rpz->JetCache()->sets[0][2].pos, 0.0);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[3];
    const Vec3 exact = {1e-8, 0, 1};
    // The same inclusive limit of 1e-8 as in chart RP, here through the point form; the height of
    // the point does not count towards the radius.
    EXPECT_EQ(rpz->ConvertFromPoint(&pos, &exact, nullptr, v), kHrMcsPolarSingularity);
    const Vec3 above = {std::nextafter(1e-8, 1.0), 0, 1};
    EXPECT_EQ(rpz->ConvertFromPoint(&pos, &above, nullptr, v), 0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 1.0);
    // Forward: the point on the cylinder, the orientation from the cache.
    const double p[3] = {2, chart_test::kPi / 2, 3};
    Vec3 point;
    // At radius 2 and a quarter turn the point is (0, 2), and the height 3 passes through
    // unchanged.
    EXPECT_EQ(rpz->ConvertToPoint(&pos, p, nullptr, &point), 0);
    EXPECT_NEAR(point.x, 0.0, kTol);
    EXPECT_NEAR(point.y, 2.0, kTol);
    EXPECT_EQ(point.z, 3.0);
}

TEST(ChartYZA, TurnedByAHalfTurnWithoutPlanarForms) {
    RtSharedPtr<CMcsChart> yza = CreateMcsChart(kMcsChartYZA);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const double p[3] = {1, 2, 0};
    Frame3x4 f;
    // The first two coordinates are y and z, with x at 0. At angle 0 the frame is already turned
    // by half a turn about z, which gives -1 in the first two diagonal entries.
    EXPECT_EQ(yza->ConvertToPose(&zero, p, nullptr, &f), 0);
    EXPECT_EQ(f.t.x, 0.0);
    EXPECT_EQ(f.t.y, 1.0);
    EXPECT_EQ(f.t.z, 2.0);
    EXPECT_NEAR(f.R(0, 0), -1.0, kTol);
    EXPECT_NEAR(f.R(1, 1), -1.0, kTol);
    RotationMatrix m;
    // The rotation form does not include that half turn, so it gives the identity for the same
    // coordinates; the two forms cannot be exchanged for each other.
    EXPECT_EQ(yza->ConvertToRotation(&zero, p, nullptr, &m), 0);
    EXPECT_TRUE(NearRotation(m, kIdentityRotation, 0.0));
    for (double a : {-3.0, -1.0, 0.0, 2.5, chart_test::kPi}) {
        const double q[3] = {1, 2, a};
        EXPECT_EQ(yza->ConvertToPose(&zero, q, nullptr, &f), 0);
        double back[3];
        EXPECT_EQ(yza->ConvertFromPose(&zero, &f, nullptr, back), 0);
        EXPECT_NEAR(back[0], 1.0, kTol);
        EXPECT_NEAR(back[1], 2.0, kTol);
        // Compared modulo a full turn, because an angle at the end of the range such as pi may
        // come back as -pi.
        EXPECT_NEAR(std::remainder(back[2] - a, 2 * chart_test::kPi), 0.0, 1e-12) << a;
    }
    const Pose2D planar = {0, 1, 1, 1};
    double values[3] = {9, 9, 9};
    // The refusal depends on the request: forms that give values fail when the position is asked
    // for, and the output here may even be null.
    EXPECT_EQ(yza->ConvertToPose2D(&zero, p, nullptr, nullptr), kHrMcsInvalidArgument);
    EXPECT_EQ(yza->ConvertFromPose2D(&zero, &planar, nullptr, values), kHrMcsInvalidArgument);
    EXPECT_EQ(values[0], 9.0);
    McsChartRequest none = MakeMcsChartRequest(kMcsModeZero, 0, 0);
    // With no order requested there is nothing to refuse, and the call succeeds without needing a
    // planar form.
    EXPECT_EQ(yza->ConvertFromPose2D(&none, &planar, nullptr, values), 0);
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeZero, 0, 0x00000100);
    // All pointers are null, so the error has to come from the request alone. The pose form below
    // succeeds for the same request, because it has no velocity to deliver.
    EXPECT_EQ(yza->ConvertToRotation2DJets(&vel, nullptr, nullptr, nullptr), kHrMcsInvalidArgument);
    EXPECT_EQ(yza->ConvertToPose2D(&vel, p, nullptr, nullptr), 0);
}

TEST(ChartZBA, HeightAndTiltWithTheRestFromTheCache) {
    RtSharedPtr<CMcsChart> zba = CreateMcsChart(kMcsChartZBA);
    // A turn of 0.3 about axis 1 followed by -0.2 about axis 0 and none about z, so the chart's
    // two angles describe this rotation completely.
    const Frame3x4 frame = {Product(Elementary(1, 0.3), Elementary(0, -0.2), kIdentityRotation), {4, 5, 6}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double v[3];
    EXPECT_EQ(zba->ConvertFromPose(&commit, &frame, nullptr, v), 0);
    EXPECT_EQ(v[0], 6.0);
    EXPECT_NEAR(v[1], 0.3, kTol);
    EXPECT_NEAR(v[2], -0.2, kTol);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    const double p[3] = {7, 0.1, 0.2};
    Frame3x4 f;
    // The coordinates supply the height 7 and both angles; x = 4 and y = 5 come from the committed
    // frame.
    EXPECT_EQ(zba->ConvertToPose(&cached, p, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, Product(Elementary(1, 0.1), Elementary(0, 0.2), kIdentityRotation), kTol));
    EXPECT_NEAR(f.t.x, 4.0, kTol);
    EXPECT_NEAR(f.t.y, 5.0, kTol);
    EXPECT_EQ(f.t.z, 7.0);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    // In zero mode the same coordinates give x = 0 although the cache still holds 4, while the
    // height is the chart's own coordinate and stays 7.
    EXPECT_EQ(zba->ConvertToPose(&zero, p, nullptr, &f), 0);
    EXPECT_EQ(f.t.x, 0.0);
    EXPECT_EQ(f.t.z, 7.0);
    double twist[6];
    // The index lies within the three coordinates and is refused all the same, so callers that
    // loop over the coordinates have to handle this result.
    EXPECT_EQ(zba->GetDofUnitTwist(2, nullptr, twist), kHrMcsIndexWithoutMeaning);
    const Vec3 point = {1, 2, 3};
    // The angles are set to 0 for a point, even in cached mode with 0.3 and -0.2 in the cache.
    EXPECT_EQ(zba->ConvertFromPoint(&cached, &point, nullptr, v), 0);
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[1], 0.0);
}

TEST(ChartRTP, OriginAndPolarAxis) {
    RtSharedPtr<CMcsChart> rtp = CreateMcsChart(kMcsChartRTP);
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double v[3] = {9, 9, 9};
    // At the origin neither angle is defined: the radius 0 is written, both angles keep their 9
    // and the reference stays invalid.
    EXPECT_EQ(rtp->ConvertFromPose(&commit, &kIdentityFrame, nullptr, v), kHrMcsPolarSingularity);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 9.0);
    EXPECT_EQ(v[2], 9.0);
    EXPECT_EQ(rtp->Reference()->valid, 0);
    // On +z: both angles 0, the polar derivatives as they were.
    const FrameState up = {{kIdentityRotation, {0, 0, 2}}, {{0.1, 0.2, 0.3}, {0, 0, 0}}, {}, {}};
    McsChartRequest all = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    // Unlike the origin, the axis is accepted. The radial rate is the velocity along the radius,
    // 0.3; the sideways parts 0.1 and 0.2 would need a direction for the polar angle's derivative,
    // which does not exist here.
    EXPECT_EQ(rtp->ConvertFromFrameState(&all, &up, nullptr, jets), 0);
    EXPECT_EQ(jets[0].pos, 2.0);
    EXPECT_NEAR(jets[0].vel, 0.3, kTol);
    EXPECT_EQ(jets[1].pos, 0.0);
    EXPECT_EQ(jets[1].vel, 9.0);
    EXPECT_EQ(jets[1].jerk, 9.0);
    EXPECT_EQ(jets[2].pos, 0.0);
    // Forward: the point of the sphere.
    const double p[3] = {2, chart_test::kPi / 2, chart_test::kPi / 2};
    Vec3 point;
    // With both angles at a quarter turn the sphere of radius 2 gives the point (0, 2, 0).
    EXPECT_EQ(rtp->ConvertToPoint(&commit, p, nullptr, &point), 0);
    EXPECT_NEAR(point.x, 0.0, kTol);
    EXPECT_NEAR(point.y, 2.0, kTol);
    EXPECT_NEAR(point.z, 0.0, kTol);
}

TEST(ChartXYZ, ConversionsAllocateNothing) {
    FramedXyz f;
    f.SetFrames();
    FrameState s = {SomeFrame(0.3, 0.2, 0.1, {1, 2, 3}), {{0.1, 0.2, 0.3}, {0.3, -0.1, 0.2}}, {}, {}};
    CoordinateJet jets[3];
    // The charts are created before the counter is read, so that their own memory does not enter
    // the comparison.
    RtSharedPtr<CMcsChart> others[9] = {CreateMcsChart(kMcsChartXY),  CreateMcsChart(kMcsChartZC),
                                        CreateMcsChart(kMcsChartXYC), CreateMcsChart(kMcsChartRP),
                                        CreateMcsChart(kMcsChartCX),  CreateMcsChart(kMcsChartRPZ),
                                        CreateMcsChart(kMcsChartYZA), CreateMcsChart(kMcsChartZBA),
                                        CreateMcsChart(kMcsChartRTP)};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 200; ++n) {
        // Committing, with wrapping and orders up to the jerk, takes the conversions through their
        // cache and reference updates as well, not just through the plain arithmetic.
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        f.chart->ConvertFromFrameState(&r, &s, nullptr, jets);
        f.chart->ConvertToFrameState(&r, jets, nullptr, &s);
        for (RtSharedPtr<CMcsChart>& c : others) {
            // A copy takes the output, so the other charts all read the same state; the framed
            // chart above writes its result back into s instead.
            FrameState out = s;
            c->ConvertFromFrameState(&r, &s, nullptr, jets);
            c->ConvertToFrameState(&r, jets, nullptr, &out);
        }
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

// The forwards convert without a chart object: in mode 0 a chart without
// static frames reads nothing of itself, so the kernel on a null chart gives
// its result bit for bit at every order (the orders above left as they
// were), also once a tilted moving frame sits in its cache, which the
// cached mode does read.
TEST(ComponentCharts, ModeZeroNeedsNoChart) {
    // Pairs a chart type with the layout that the kernel needs to convert without the chart.
    struct Case {
        McsChartType type;
        const McsComponentLayout& layout;
    };
    const Case cases[] = {{kMcsChartXY, kMcsXyLayout},   {kMcsChartZC, kMcsZcLayout},
                          {kMcsChartXYZ, kMcsXyzLayout}, {kMcsChartXYC, kMcsXycLayout},
                          {kMcsChartXYZC, kMcsXyzcLayout}};
    const uint32_t words[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc, kMcsOrdersPosToJerk};
    const FrameState tilted = {SomeFrame(0.4, -0.3, 0.2, {1, -2, 0.5}),
                               {{0.1, 0.2, 0.3}, {0.3, -0.2, 0.1}},
                               {{-0.2, 0.1, 0.4}, {0.1, 0.2, -0.3}},
                               {{0.3, 0.3, -0.1}, {-0.2, 0.1, 0.2}}};
    // Four jets serve the layout with the most coordinates, XYZC; the shorter ones use the leading
    // entries.
    const CoordinateJet jets[4] = {{0.7, -0.2, 0.3, 0.05}, {-1.1, 0.4, -0.1, 0.2}, {2.3, 0.1, 0.6, -0.3},
                                   {0.9, -0.5, 0.2, 0.1}};
    for (const Case& c : cases) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(c.type);
        ASSERT_TRUE(chart) << c.type;
        // The first pass runs with a new chart, the second after a tilted moving frame has been
        // committed; zero mode must give the same bytes in both.
        for (int committed = 0; committed < 2; ++committed) {
            if (committed == 1) {
                McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapNone, kMcsOrdersPosToJerk);
                CoordinateJet ignored[4];
                ASSERT_EQ(chart->ConvertFromFrameState(&commit, &tilted, nullptr, ignored), 0) << c.type;
            }
            for (uint32_t w : words) {
                McsChartRequest r = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, w);
                // Both outputs start from the same state, so orders that a request leaves out are
                // equal in the comparison unless one of the two routes writes them.
                FrameState viaChart = tilted, kernel = tilted;
                ASSERT_EQ(chart->ConvertToFrameState(&r, jets, nullptr, &viaChart), 0);
                ASSERT_EQ(ComponentsToFrameState(nullptr, c.layout, &r, jets, nullptr, nullptr, &kernel), 0);
                EXPECT_EQ(std::memcmp(&viaChart, &kernel, sizeof kernel), 0) << c.type << " " << w << " " << committed;
            }
        }
        // The counterpart for layouts that use the cache: cached mode must differ from zero mode,
        // which shows that the committed frame really was there to be ignored.
        if (!c.layout.cached) continue;
        McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, kMcsWrapNone, kMcsOrdersPos);
        McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
        FrameState fromCache = tilted, kernel = tilted;
        ASSERT_EQ(chart->ConvertToFrameState(&cached, jets, nullptr, &fromCache), 0);
        ASSERT_EQ(ComponentsToFrameState(nullptr, c.layout, &zero, jets, nullptr, nullptr, &kernel), 0);
        EXPECT_NE(std::memcmp(&fromCache.pose, &kernel.pose, sizeof kernel.pose), 0) << c.type;
    }
}


// A chart gives the origin speed straight from its coordinates exactly where
// the two rules the path sampling and the planar poses held before did (a
// chart laid straight into the frame without angle, finite positions and
// rates; XYC without base frame, finite x, y and c, c' = 0), and there its
// square is the bits of |v + w x t|^2 of the mode-zero frame state through
// the frame adapter's jets and split forms, and the kernel laid out without
// chart where the chart has a layout; elsewhere it says no and writes
// nothing. Only XYC lays its coordinates out for the kernel itself, and
// with frames only without base and tool frame.
TEST(ComponentCharts, OriginSpeedFromTheCoordinatesIsTheFramesToTheBit) {
    auto oldRule = [](CMcsChart& chart, const double* p, const double* v) {
        // Starting with the count keeps the loop within the six entries of a state, and a
        // component of 3 or more is an angle, which rules out this route.
        if (const McsComponentLayout* layout = chart.DirectFrameLayout()) {
            bool all = layout->count <= 6;
            for (uint32_t i = 0; all && i < layout->count; ++i)
                all = layout->component[i] < 3 && std::isfinite(p[i]) && std::isfinite(v[i]);
            if (all) return true;
        }
        // The exact type is compared, so a class derived from it would not pass. Comparing v[2]
        // with 0.0 admits -0.0 and turns away NaN. The rates in x and y are not tested, so an
        // infinite x rate still answers here but not under the rule above.
        return typeid(chart) == typeid(CMcsChartXYC) && !static_cast<CMcsChartXYC&>(chart).left.present &&
               std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && v[2] == 0.0;
    };
    struct ChartCase {
        McsChartType type;
        // May be set only for charts with static frames, since the loop casts to the framed class
        // on the strength of these flags.
        bool base, tool;
    };
    const ChartCase charts[] = {{kMcsChartXY, false, false},   {kMcsChartXYC, false, false},
                                {kMcsChartXYC, false, true},   {kMcsChartXYC, true, false},
                                {kMcsChartXYC, true, true},    {kMcsChartXYZ, false, false},
                                {kMcsChartXYZ, true, true},    {kMcsChartZC, false, false},
                                {kMcsChartCX, false, false},   {kMcsChartRP, false, false},
                                {kMcsChartYZA, false, false},  {kMcsChartZBA, false, false},
                                {kMcsChartXYZC, false, false}, {kMcsChartXYZCA, false, false}};
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Six entries regardless of the chart. A shorter chart must ignore the rest, which the state
    // with NaN in its fourth position tests for XY and XYC.
    struct StateCase {
        double p[6], v[6];
    };
    const StateCase states[] = {
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, -0.0, -0.0, 0.0, -0.0}},
        {{-0.0, 0.0, -0.0, 0.0, -0.0, 0.0}, {-0.0, 0.0, 0.0, -0.0, 0.0, 0.0}},
        {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {0.0, -0.0, 0.0, 0.0, 0.0, 0.0}},
        {{1e6, -3e5, 2.5, 0.0, 0.0, 0.0}, {1e-310, -4.0, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, 0.3, 0.1, -0.2, 0.4}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, -1e-300, 0.0, 0.0, 0.0}},
        {{inf, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, nan, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, -inf, 0.2, -0.3, 0.1}, {1.5, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, nan, -0.3, 0.1}, {1.5, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {inf, -2.25, 0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, nan, -0.0, 0.0, 0.0, 0.0}},
        {{0.7, -1.1, 0.4, 0.2, -0.3, 0.1}, {1.5, -2.25, nan, 0.0, 0.0, 0.0}},
    };
    // Velocity of the frame origin, squared, as raw bits. Comparing doubles would treat 0.0 and
    // -0.0 as equal and two NaNs as different.
    auto squaredOf = [](const FrameState& f) {
        const Vec3 v = f.vel.v + Cross(f.vel.w, f.pose.t);
        return std::bit_cast<uint64_t>(Dot(v, v));
    };
    // Counts the cases that reach the bit comparisons, as a run in which both sides declined
    // throughout would compare nothing. Of the fourteen states, eight satisfy the XYC rule: the
    // others have a nonzero or NaN angular rate or a position that is not finite.
    int answered = 0;
    for (const ChartCase& c : charts) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(c.type);
        ASSERT_TRUE(chart) << c.type;
        if (c.base) static_cast<CMcsFramedChart*>(chart.Get())->left = {SomeFrame(0.4, -0.3, 0.2, {1, -2, 0.5}), 1};
        if (c.tool) static_cast<CMcsFramedChart*>(chart.Get())->right = {SomeFrame(-0.1, 0.7, 0.3, {0.2, 0.1, -0.4}), 1};
        const uint32_t n = chart->GetDofCount();
        ASSERT_LE(n, 6u);
        // The layout into the kernel: XYC's alone, with frames only bare.
        const bool xyc = c.type == kMcsChartXYC;
        // Asked with false, XYC offers its layout whatever its frames are; asked with true, it
        // does so only when neither frame is set.
        EXPECT_EQ(chart->ModeZeroKernelLayout(false) != nullptr, xyc) << c.type;
        const McsComponentLayout* kernel = chart->ModeZeroKernelLayout(true);
        EXPECT_EQ(kernel != nullptr, xyc && !c.base && !c.tool) << c.type;
        for (uint32_t k = 0; k < std::size(states); ++k) {
            SCOPED_TRACE(::testing::Message() << "chart " << c.type << " base " << c.base << " tool " << c.tool
                                              << " state " << k);
            const StateCase& st = states[k];
            // A square cannot be negative, so -1 surviving shows that a declined call wrote
            // nothing.
            double squared = -1.0;
            const bool answers = chart->OriginSpeedSquaredFromCoordinates(st.p, st.v, &squared);
            ASSERT_EQ(answers, oldRule(*chart, st.p, st.v));
            if (!answers) {
                EXPECT_EQ(squared, -1.0);
                continue;
            }
            ++answered;
            CoordinateJet jets[6];
            double acc[6] = {}, jerk[6] = {};
            for (uint32_t i = 0; i < n; ++i) jets[i] = {st.p[i], st.v[i], 0.0, 0.0};
            const McsConfiguration options = {};
            McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
            FrameState viaJets = {}, viaSplit = {};
            ASSERT_EQ(chart->FrameAdapter()->ToTargetJets(&request, jets, &options, &viaJets), 0);
            // The split form holds plain pointers, hence the casts. The states are constant
            // objects, so the conversion must only read through these pointers.
            const McsSplitJets split = {const_cast<double*>(st.p), const_cast<double*>(st.v), acc, jerk};
            ASSERT_EQ(chart->FrameAdapter()->ToTargetSplit(&request, &split, &options, &viaSplit), 0);
            EXPECT_EQ(std::bit_cast<uint64_t>(squared), squaredOf(viaJets)) << squared;
            EXPECT_EQ(std::bit_cast<uint64_t>(squared), squaredOf(viaSplit)) << squared;
            if (const McsComponentLayout* layout = chart->DirectFrameLayout()) {
                FrameState laid;
                // The layout supplies only its own components, so the state starts from the
                // identity. The argument 1 below limits the work to position and velocity.
                IdentityFrameState(laid);
                ComponentsToFrameStateSplit(*layout, 1, split, laid);
                EXPECT_EQ(std::bit_cast<uint64_t>(squared), squaredOf(laid)) << squared;
            }
            // Laid out for the kernel, the coordinates give the adapter's frame state.
            if (kernel) {
                FrameState laid;
                IdentityFrameState(laid);
                ComponentsToFrameStateSplit(*kernel, 1, split, laid);
                EXPECT_EQ(std::memcmp(&laid.pose, &viaSplit.pose, sizeof laid.pose), 0);
                EXPECT_EQ(std::memcmp(&laid.vel, &viaSplit.vel, sizeof laid.vel), 0);
            }
        }
    }
    // XY and XYC without base frame (bare and with a tool) over their states.
    EXPECT_GT(answered, 12);
}

}  // namespace low_dof_charts_test
}  // namespace

namespace {
namespace low_dof_charts_test {

// Up to the jerk, the layouts that lay their coordinates into x, y and z
// (XY, XYZ) convert without the kernel vector where the kernel's resting
// rotation applies: every byte of the frame state is the kernel's, through
// signed zeros in every slot (whose cross products with the resting rates
// decide the signs of zero rates), coordinates off any finite value and
// large ones, and so is the pose of the positions alone; XYC (its angle laid
// out) keeps the kernel. The origin's rates
// of such a frame, formed without it, are the frame's to the bit.
TEST(LowDofCharts, TranslatingLayoutsConvertAsTheKernel) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The last two entries are the ones that are not finite; the index drawn in the loop depends
    // on this order.
    const double values[] = {0.0, -0.0, 1.5, -2.25, 1e300, -3e-310, inf, nan};
    const McsComponentLayout* layouts[] = {&kMcsXyLayout, &kMcsXyzLayout, &kMcsXycLayout};
    // Must not be zero, because the shifts and exclusive ors below would then return zero forever.
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    int cases = 0, answers = 0;
    for (const McsComponentLayout* layout : layouts) {
        for (int k = 0; k < 4000; ++k) {
            // Mostly zeros of either sign and plain values, now and then
            // one off any finite value.
            double orders[4][3];
            for (auto& order : orders)
                for (double& x : order) {
                    const uint64_t r = next();
                    // One draw in sixteen may pick from all eight values, the others from the six
                    // finite ones. With the replacement on the next line, about one entry in
                    // eighty ends up infinite or NaN, so most cases remain finite and still take
                    // the short route.
                    x = values[(r >> 8) % (r % 16 == 0 ? 8 : 6)];
                    if (r % 5 == 0) x = double(int64_t(r >> 20) % 2001 - 1000) * 0.37;
                }
            SCOPED_TRACE(::testing::Message() << "layout " << int(layout->count) << " case " << k);
            CoordinateJet jets[3];
            // The split form stores the coordinates by order and the jets store the orders by
            // coordinate, so both routes get the same numbers in their own arrangement.
            for (int i = 0; i < 3; ++i) jets[i] = {orders[0][i], orders[1][i], orders[2][i], orders[3][i]};
            McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosToJerk);
            FrameState kernel, split;
            // The two states are filled with different bytes, so a byte that either route fails to
            // write shows up in the comparison.
            std::memset(&kernel, 0x5a, sizeof kernel);
            std::memset(&split, 0xa5, sizeof split);
            ASSERT_EQ(ComponentsToFrameState(nullptr, *layout, &request, jets, nullptr, nullptr, &kernel), 0);
            ComponentsToFrameStateSplit(*layout, 3, {orders[0], orders[1], orders[2], orders[3]}, split);
            ASSERT_EQ(std::memcmp(&kernel, &split, sizeof kernel), 0);
            // The positions alone: the kernel's pose to the bit, the rates
            // left as they were.
            McsChartRequest poseRequest = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            FrameState kernelPose, splitPose;
            // Here the fills are equal on purpose: the rates must stay untouched, and a write to
            // them by one route alone would break the equality.
            std::memset(&kernelPose, 0x5a, sizeof kernelPose);
            std::memset(&splitPose, 0x5a, sizeof splitPose);
            ASSERT_EQ(ComponentsToFrameState(nullptr, *layout, &poseRequest, jets, nullptr, nullptr, &kernelPose), 0);
            // At order 0 only the positions are read, which is why the other three pointers may be
            // null.
            ComponentsToFrameStateSplit(*layout, 0, {orders[0], nullptr, nullptr, nullptr}, splitPose);
            ASSERT_EQ(std::memcmp(&kernelPose, &splitPose, sizeof kernelPose), 0);
            // The origin's rates without the frame: the frame's own to the
            // bit where the route applies, nothing written elsewhere.
            Vec3 rates[3], general[3];
            std::memset(rates, 0x3c, sizeof rates);
            const Vec3 untouched = rates[0];
            const bool answered = TranslationOriginRates(*layout, {orders[0], orders[1], orders[2], orders[3]},
                                                         rates[0], rates[1], rates[2]);
            // Looks at position, velocity and acceleration of the layout's own coordinates. A jerk
            // that is not finite does not stop the short route, nor does a bad third entry under
            // XY.
            bool finite = true;
            for (int i = 0; i < layout->count; ++i)
                for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(orders[k][i]);
            ASSERT_EQ(answered, finite && layout != &kMcsXycLayout);
            if (answered) {
                // The general way derives the origin's rates from the kernel's frame state, cross
                // products included, and so serves as the reference for the short one.
                OriginVelAccJerkOfFrameState(kernel, general[0], general[1], general[2]);
                ASSERT_EQ(std::memcmp(rates, general, sizeof rates), 0);
                ++answers;
            } else {
                // A declined call must leave the three vectors as they were, so that the caller
                // can go on to the general way.
                for (const Vec3& r : rates) ASSERT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
            }
            ++cases;
        }
    }
    EXPECT_EQ(cases, 12000);
    // Guards against a route that hardly ever applies: at least a quarter of the 8000 cases of the
    // two translating layouts have to be answered.
    EXPECT_GT(answers, 2000);
}

}  // namespace low_dof_charts_test
}  // namespace
