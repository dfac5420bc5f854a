// The tripod of telescopic legs: its check in order and derived points, the
// level pose's legs, leg rates and leg angles, the tilted pose through both
// solvers, the forward's branch and its failure to close, seeded round
// trips with and without a joint azimuth offset.
#include "kinematics/parallel3/telescopic_tripod.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
namespace telescopic_tripod_test_detail {

using Core = CTrafoCore<KyP3D_3Ltripod>;

void Start(Core& core, double lower, double upper, double offset = 0.0) {
    ASSERT_EQ(core.SetCoreParameter(0x05010020, 8, &lower), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &upper), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010120, 8, &offset), 0);
    ASSERT_EQ(core.Start(), 0);
}

FrameState Tilted(double b, double a, double z) {
    FrameState s;
    IdentityFrameState(s);
    RotationMatrix ry, rx;
    RotationAboutY(ry, b);
    RotationAboutX(rx, a);
    s.pose.R = ry;
    PostMultiplyRotation(s.pose.R, rx);
    s.pose.t = {0, 0, z};
    return s;
}

// The platform normals apart: the tilts the chart commands (the turn about
// the normal follows the legs).
double NormalDiff(const RotationMatrix& a, const RotationMatrix& b) {
    double d = 0.0;
    for (int k = 6; k < 9; ++k) d = std::fmax(d, std::fabs(a.m[k] - b.m[k]));
    return d;
}

}  // namespace telescopic_tripod_test_detail

namespace ttd3 = telescopic_tripod_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(TelescopicTripodModel, CheckInOrderAndTheDerivedPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lower, upper;
        const char* message;
    } cases[] = {
        {0, 0, "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Lower radius must be > 0!"},
        {-1, -1, "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Lower radius must be > 0!"},
        {nan, 1, "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Lower radius must be > 0!"},
        {1, 0, "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Upper radius must be > 0!"},
        {1, nan, "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Upper radius must be > 0!"},
        {1, 1, nullptr},
    };
    for (const Case& c : cases) {
        CTelescopicTripodModel m;
        m.lowerRadius = c.lower, m.upperRadius = c.upper;
        const char* message = nullptr;
        if (c.message == nullptr) {
            EXPECT_EQ(m.ParameterCheck(&message), 0);
            continue;
        }
        EXPECT_EQ(m.ParameterCheck(&message), static_cast<int32_t>(0x98118156u));
        EXPECT_STREQ(message, c.message);
    }
    CTelescopicTripodModel m;
    m.lowerRadius = 200, m.upperRadius = 100, m.armOffset = 90;
    ASSERT_EQ(m.DerivedValues(), 0);
    EXPECT_NEAR(m.upperPoint[0].x, 0.0, 1e-13);
    EXPECT_NEAR(m.upperPoint[0].y, 100.0, 1e-13);
    EXPECT_NEAR(m.driveDirection[0].x, -1.0, 1e-15);
    EXPECT_NEAR(m.lowerPoint[1].x, -200 * 0.8660254037844386, 1e-12);
    EXPECT_DOUBLE_EQ(m.upperSide, 173.20508075688772);
}

TEST(TelescopicTripodClass, LevelPoseLegsRatesAndAngles) {
    ttd3::Core core;
    ttd3::Start(core, 200, 100);
    CoordinateJet q[3] = {};
    double passive[6];
    FrameState s = tt::At({0, 0, -300}, {0, 0, 1});
    ASSERT_EQ(tt::Inverse(core, s, q, {1, 1, 0, 0}, nullptr, passive), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(q[i].pos, 316.22776601683796, 1e-12);
        EXPECT_NEAR(q[i].vel, -0.9486832980505138, 1e-12);
        EXPECT_NEAR(passive[2 * i + 1], 2.819842099193151, 1e-12);
    }
    EXPECT_NEAR(std::fabs(passive[0]), 3.141592653589793, 1e-12);
    EXPECT_NEAR(passive[2], -1.0471975511965976, 1e-12);
    EXPECT_NEAR(passive[4], 1.0471975511965976, 1e-12);

    s.vel.v = {0, 0, 0};
    s.vel.w = {1, 0, 0};
    ASSERT_EQ(tt::Inverse(core, s, q, {1, 1, 0, 0}), 0);
    EXPECT_NEAR(q[0].vel, 0.0, 1e-12);
    EXPECT_NEAR(q[1].vel, -82.158383625775, 1e-9);
    EXPECT_NEAR(q[2].vel, 82.158383625775, 1e-9);

    // Without the velocity flag the rates stay; x and y of the pose are not read.
    CoordinateJet r[3] = {{0, 5, 6, 7}, {0, 5, 6, 7}, {0, 5, 6, 7}};
    ASSERT_EQ(tt::Inverse(core, tt::At({40, -30, -300}), r, {0, 0, 1, 1}), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r[i].pos, 316.22776601683796, 1e-12);
        EXPECT_EQ(r[i].vel, 5.0);
        EXPECT_EQ(r[i].jerk, 7.0);
    }
}

TEST(TelescopicTripodClass, TiltedPoseThroughBothSolversAndTheForwardBranch) {
    ttd3::Core core;
    ttd3::Start(core, 200, 100);
    const FrameState tilted = ttd3::Tilted(0.1, 0.05, -300);
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tilted, q, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(q[0].pos, 325.91319, 1e-5);
    EXPECT_NEAR(q[1].pos, 307.58825, 1e-5);
    EXPECT_NEAR(q[2].pos, 315.50707, 1e-5);
    FrameState out;
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, -0.18668, 1e-4);
    EXPECT_NEAR(out.pose.t.y, -0.24994, 1e-4);
    EXPECT_NEAR(out.pose.t.z, -300.0, 1e-4);
    EXPECT_LT(ttd3::NormalDiff(out.pose.R, tilted.pose.R), 1e-5);
    EXPECT_EQ(out.vel.v.x, 0.0);

    struct Case {
        double leg, z;
    } cases[] = {{316.22776601683796, -300.0}, {150.0, -111.80339887498948}};
    for (const Case& c : cases) {
        const CoordinateJet legs[3] = {{c.leg, 0, 0, 0}, {c.leg, 0, 0, 0}, {c.leg, 0, 0, 0}};
        ASSERT_EQ(tt::Forward(core, legs, out, {1, 0, 0, 0}), 0) << c.leg;
        EXPECT_NEAR(out.pose.t.z, c.z, 1e-6) << c.leg;
        EXPECT_NEAR(out.pose.t.x, 0.0, 1e-6);
        EXPECT_LT(ttd3::NormalDiff(out.pose.R, kIdentityRotation), 1e-6);
    }
    const CoordinateJet shorter[3] = {{50, 0, 0, 0}, {50, 0, 0, 0}, {50, 0, 0, 0}};
    parallel_test::OrderContext<ttd3::Core> side(core, {1, 0, 0, 0});
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = shorter[i];
    IdentityFrameState(side.context->mechanismFrameState);
    side.context->mechanismFrameState.pose.t = {1, 2, 3};
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98118F83u));
    EXPECT_EQ(side.context->mechanismFrameState.pose.t.x, 1.0);
}

TEST(TelescopicTripodClass, SeededRoundTripsWithAndWithoutAJointAzimuthOffset) {
    std::mt19937 rng(109);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double offset : {0.0, 30.0}) {
        ttd3::Core core;
        ttd3::Start(core, 200, 100, offset);
        for (int k = 0; k < 30; ++k) {
            const FrameState target = ttd3::Tilted(0.15 * u(rng), 0.15 * u(rng), -300 + 80 * u(rng));
            CoordinateJet q[3] = {};
            ASSERT_EQ(tt::Inverse(core, target, q, {1, 0, 0, 0}), 0) << k;
            FrameState out;
            ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
            // Both directions agree on the pose (x and y follow the legs).
            EXPECT_NEAR(out.pose.t.z, target.pose.t.z, 1e-3) << offset << " " << k;
            EXPECT_LT(ttd3::NormalDiff(out.pose.R, target.pose.R), 1e-5) << offset << " " << k;
            CoordinateJet back[3] = {};
            ASSERT_EQ(tt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-3) << offset << " " << k;
        }
    }
}
