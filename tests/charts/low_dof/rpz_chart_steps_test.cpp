// Chart RPZ step by step: the radius entries an inverse writes or takes as
// given, the azimuth from atan2 of signed zeros, the turn split of the
// azimuth, the planar forms' Z and the cached orientation by request mode.
// Truth: closed forms of cylindrical coordinates and finite differences.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/polar_charts.h"
#include "charts/low_dof/polar_bodies.h"
#include "math/frames/frame_state.h"

namespace {
namespace rpz_chart_steps_test {

constexpr double kPi = 3.14159265358979323846;

RtSharedPtr<CMcsChart> MakeRpz() { return CreateMcsChart(kMcsChartRPZ); }

TEST(ChartRPZSteps, AzimuthOfSignedZerosAndTheAxis) {
    RtSharedPtr<CMcsChart> rpz = MakeRpz();
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[3] = {};
    const Vec3 plus = {-2, +0.0, 1};
    ASSERT_EQ(rpz->ConvertFromPoint(&pos, &plus, nullptr, v), 0);
    EXPECT_EQ(v[1], kPi);
    EXPECT_EQ(v[0], 2.0);
    const Vec3 minus = {-2, -0.0, 1};
    ASSERT_EQ(rpz->ConvertFromPoint(&pos, &minus, nullptr, v), 0);
    EXPECT_EQ(v[1], -kPi);
    // On the axis: r written, neither azimuth nor Z.
    const Frame3x4 onAxis = {kIdentityRotation, {0, 0, 5}};
    double w[3] = {7, 7, 7};
    EXPECT_EQ(rpz->ConvertFromPose(&pos, &onAxis, nullptr, w), kHrMcsPolarSingularity);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[1], 7.0);
    EXPECT_EQ(w[2], 7.0);
}

// Ranges above position take the radius in the output as given.
TEST(ChartRPZSteps, RangesAbovePositionTakeTheRadiusGiven) {
    RtSharedPtr<CMcsChart> rpz = MakeRpz();
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    // The origin at (3, 4, 1) moving with (1, 2, 0.5), no rotation.
    const FrameState s = {{kIdentityRotation, {3, 4, 1}}, {{1, 2, 0.5}, {0, 0, 0}}, {}, {}};
    // Radius 0 in the output: the singularity, r' not written.
    CoordinateJet zero[3] = {{0, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(rpz->ConvertFromFrameState(&vel, &s, nullptr, zero), kHrMcsPolarSingularity);
    EXPECT_EQ(zero[0].vel, 9.0);
    // The true radius 5: r' = (x x' + y y') / r = 11 / 5, phi' = (x y' - y x') / r^2 = 2 / 25.
    CoordinateJet given[3] = {{5, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(rpz->ConvertFromFrameState(&vel, &s, nullptr, given), 0);
    EXPECT_EQ(given[0].pos, 5.0);
    EXPECT_NEAR(given[0].vel, 11.0 / 5.0, 1e-15);
    EXPECT_NEAR(given[1].vel, 2.0 / 25.0, 1e-15);
    EXPECT_NEAR(given[1].pos, std::atan2(4.0, 3.0), 1e-15);
    EXPECT_EQ(given[2].vel, 0.5);
    EXPECT_EQ(given[2].pos, 9.0);
    // A negative radius: no radius derivative, azimuth and Z written.
    CoordinateJet negative[3] = {{-5, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(rpz->ConvertFromFrameState(&vel, &s, nullptr, negative), 0);
    EXPECT_EQ(negative[0].vel, 9.0);
    EXPECT_NEAR(negative[1].vel, 2.0 / 25.0, 1e-15);
    EXPECT_EQ(negative[2].vel, 0.5);
}

// The radius jet of a point on a helix-like path against finite differences.
TEST(ChartRPZSteps, RadiusJetIsTheDerivativeOfTheRadius) {
    RtSharedPtr<CMcsChart> rpz = MakeRpz();
    const auto at = [](double t) {
        return Vec3{1.5 + 0.3 * t + 0.2 * t * t, -0.7 + 0.9 * t - 0.1 * t * t * t, 0.4 * t};
    };
    const auto radius = [&](double t) {
        const Vec3 p = at(t);
        return std::hypot(p.x, p.y);
    };
    const double t = 0.37, h = 1e-3;
    // The frame state of the path at t (no rotation): its twists are the
    // point's derivatives.
    const FrameState s = {{kIdentityRotation, at(t)},
                          {{0.3 + 0.4 * t, 0.9 - 0.3 * t * t, 0.4}, {0, 0, 0}},
                          {{0.4, -0.6 * t, 0}, {0, 0, 0}},
                          {{0, -0.6, 0}, {0, 0, 0}}};
    McsChartRequest all = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    CoordinateJet jets[3] = {};
    ASSERT_EQ(rpz->ConvertFromFrameState(&all, &s, nullptr, jets), 0);
    const double d1 = (radius(t + h) - radius(t - h)) / (2 * h);
    const double d2 = (radius(t + h) - 2 * radius(t) + radius(t - h)) / (h * h);
    const double d3 = (radius(t + 2 * h) - 2 * radius(t + h) + 2 * radius(t - h) - radius(t - 2 * h)) / (2 * h * h * h);
    EXPECT_NEAR(jets[0].pos, radius(t), 1e-14);
    EXPECT_NEAR(jets[0].vel, d1, 1e-6);
    EXPECT_NEAR(jets[0].acc, d2, 1e-5);
    EXPECT_NEAR(jets[0].jerk, d3, 1e-4);
}

TEST(ChartRPZSteps, TheAzimuthSplitsIntoTurnsAndHalfFlags) {
    RtSharedPtr<CMcsChart> rpz = MakeRpz();
    struct Case {
        double azimuth;
        int32_t turns;
        double reduced;
        int32_t code;
    };
    const Case cases[] = {{kPi, 1, -kPi, 1}, {-kPi, 0, -kPi, 1}, {1.5 * kPi, 1, -0.5 * kPi, 1},
                          {0.25 * kPi, 0, 0.25 * kPi, 2}};
    for (const Case& c : cases) {
        const double in[3] = {2, c.azimuth, 3};
        double out[3] = {};
        McsConfiguration config{};
        ASSERT_EQ(rpz->SplitTurnsFromPositions(in, out, &config), 0) << c.azimuth;
        EXPECT_EQ(config.turns[1], c.turns) << c.azimuth;
        EXPECT_NEAR(out[1], c.reduced, 1e-15) << c.azimuth;
        EXPECT_EQ(config.half[1], c.code) << c.azimuth;
        EXPECT_EQ(config.turns[0], 0);
        EXPECT_EQ(config.half[0], 2);
        EXPECT_EQ(config.half[2], 2);
        EXPECT_EQ(out[0], 2.0);
        EXPECT_EQ(out[2], 3.0);
        double back[3] = {};
        ASSERT_EQ(rpz->ApplyTurnsToPositions(out, &config, back), 0);
        EXPECT_NEAR(back[1], c.azimuth, 1e-14) << c.azimuth;
    }
    double out[3];
    McsConfiguration config{};
    EXPECT_EQ(rpz->SplitTurnsFromPositions(nullptr, out, &config), 1);
    // The jets: only the positions of the output are written.
    const CoordinateJet jin[3] = {{2, 1, 1, 1}, {1.5 * kPi, 1, 1, 1}, {3, 1, 1, 1}};
    CoordinateJet jout[3] = {{0, 8, 8, 8}, {0, 8, 8, 8}, {0, 8, 8, 8}};
    ASSERT_EQ(rpz->SplitTurnsFromJets(jin, jout, &config), 0);
    EXPECT_NEAR(jout[1].pos, -0.5 * kPi, 1e-15);
    EXPECT_EQ(jout[1].vel, 8.0);
    EXPECT_EQ(jout[0].acc, 8.0);
}

TEST(ChartRPZSteps, PlanarFormsAndTheCachedOrientationByMode) {
    RtSharedPtr<CMcsChart> rpz = MakeRpz();
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[3] = {7, 7, 7};
    const Vec2 p2 = {0, 2};
    ASSERT_EQ(rpz->ConvertFromPoint2D(&pos, &p2, nullptr, v), 0);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_EQ(v[1], kPi / 2);
    EXPECT_EQ(v[2], 7.0);
    const Pose2D pose = {0.5, std::sqrt(0.75), 0, 2};
    ASSERT_EQ(rpz->ConvertFromPose2D(&pos, &pose, nullptr, v), 0);
    EXPECT_EQ(v[2], 0.0);
    // A planar frame state: the Z entries of the range are 0, the others stay.
    McsChartRequest posVel = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosVel);
    FrameState2D planar{};
    planar.s = 0.6;
    planar.c = 0.8;
    planar.x = 3;
    planar.y = 4;
    planar.vx = 1;
    planar.vy = 2;
    planar.wz = 0.5;
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(rpz->ConvertFromFrameState2D(&posVel, &planar, nullptr, jets), 0);
    EXPECT_EQ(jets[0].pos, 5.0);
    EXPECT_NEAR(jets[0].vel, 11.0 / 5.0, 1e-15);
    EXPECT_NEAR(jets[1].vel, 2.0 / 25.0, 1e-15);
    EXPECT_EQ(jets[2].pos, 0.0);
    EXPECT_EQ(jets[2].vel, 0.0);
    EXPECT_EQ(jets[2].acc, 9.0);
    // A rotated frame committed: its orientation comes back in modes 1 and 2,
    // the identity in mode 0.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Frame3x4 turned = {{c, s, 0, -s, c, 0, 0, 0, 1}, {1, 1, 2}};
    double q[3] = {};
    ASSERT_EQ(rpz->ConvertFromPose(&commit, &turned, nullptr, q), 0);
    Frame3x4 back{};
    ASSERT_EQ(rpz->ConvertToPose(&pos, q, nullptr, &back), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.R.m[i], turned.R.m[i], 1e-15) << i;
    EXPECT_NEAR(back.t.x, 1.0, 1e-15);
    EXPECT_NEAR(back.t.y, 1.0, 1e-15);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    ASSERT_EQ(rpz->ConvertToPose(&zero, q, nullptr, &back), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back.R.m[i], kIdentityRotation.m[i]) << i;
}

}  // namespace rpz_chart_steps_test
}  // namespace
