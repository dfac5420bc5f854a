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

// The ASSERT macros return from the function they stand in, so this helper has to be void. A
// failed write ends Start but not the calling test, which would go on with a core that is not
// running. The offset is written even when it is 0.
void Start(Core& core, double lower, double upper, double offset = 0.0) {
    ASSERT_EQ(core.SetCoreParameter(0x05010020, 8, &lower), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &upper), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010120, 8, &offset), 0);
    // The parameters go in before the start, and a refused set of them shows here as a nonzero
    // code.
    ASSERT_EQ(core.Start(), 0);
}

FrameState Tilted(double b, double a, double z) {
    FrameState s;
    IdentityFrameState(s);
    RotationMatrix ry, rx;
    RotationAboutY(ry, b);
    RotationAboutX(rx, a);
    s.pose.R = ry;
    // Multiplying from the right makes the order Ry(b) Rx(a): the second tilt is about the x axis
    // already turned by b. The leg rate test builds its angular velocity on this same order.
    PostMultiplyRotation(s.pose.R, rx);
    s.pose.t = {0, 0, z};
    return s;
}

// The platform normals apart: the tilts the chart commands (the turn about
// the normal follows the legs).
double NormalDiff(const RotationMatrix& a, const RotationMatrix& b) {
    double d = 0.0;
    // Elements 6 to 8 are the normal when the matrix is stored column by column. A turn about the
    // normal changes only the first two columns, so it leaves this measure alone.
    for (int k = 6; k < 9; ++k) d = std::fmax(d, std::fabs(a.m[k] - b.m[k]));
    return d;
}

// The leg lengths of the platform at height z with its normal tilted by
// Ry(b) Rx(a), its x, y and turn about the normal found by Newton steps on a
// difference Jacobian until every joint lies in its leg's plane to 1e-12.
void TrueLegLengths(const CTelescopicTripodModel& m, double z, double b, double a, double* legs) {
    RotationMatrix r0, rx;
    RotationAboutY(r0, b);
    RotationAboutX(rx, a);
    PostMultiplyRotation(r0, rx);
    auto pose = [&](const double* u, RotationMatrix& r, Vec3& d) {
        RotationMatrix turn;
        RotationAboutZ(turn, u[2]);
        r = r0;
        // The turn is applied last and from the right, so it spins the platform about its own
        // normal and leaves the commanded tilt as it is.
        PostMultiplyRotation(r, turn);
        d = {u[0], u[1], z};
    };
    auto residuals = [&](const double* u, double* out) {
        RotationMatrix r;
        Vec3 d;
        pose(u, r, d);
        for (int i = 0; i < 3; ++i) {
            const Vec3 p = m.upperPoint[i];
            const Vec3 joint = p.x * Column(r, 0) + p.y * Column(r, 1) + p.z * Column(r, 2) + d;
            // The drive direction is the normal of the leg's plane, and that plane passes through
            // the base z axis, so the dot product is the joint's distance from it. With an azimuth
            // of 90 degrees the direction is (-1, 0, 0) and the plane is x = 0.
            out[i] = Dot(m.driveDirection[i], joint);
        }
    };
    double u[3] = {0.0, 0.0, 0.0};
    for (int n = 0; n < 30; ++n) {
        double f[3], jac[3][3];
        residuals(u, f);
        // A level platform already meets the three conditions at u = 0 up to rounding, so the loop
        // ends here without a step.
        if (std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]) < 1e-12) break;
        for (int k = 0; k < 3; ++k) {
            double up[3] = {u[0], u[1], u[2]}, um[3] = {u[0], u[1], u[2]}, fp[3], fm[3];
            up[k] += 1e-6, um[k] -= 1e-6;
            residuals(up, fp);
            residuals(um, fm);
            // The two samples lie 1e-6 to either side, hence the divisor 2e-6. The central
            // difference cancels the second-order error that a one-sided one would keep.
            for (int i = 0; i < 3; ++i) jac[i][k] = (fp[i] - fm[i]) / 2e-6;
        }
        // Cramer's rule for the 3 x 3 step.
        auto det = [](double c[3][3]) {
            return c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                   c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
        };
        const double d0 = det(jac);
        for (int k = 0; k < 3; ++k) {
            double c[3][3];
            // Column k of the Jacobian is replaced by the residuals, so det(c) / d0 is component k
            // of the Newton step. Changing u inside this loop does no harm, because f and jac were
            // both taken before it.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) c[i][j] = j == k ? f[i] : jac[i][j];
            u[k] -= det(c) / d0;
        }
    }
    RotationMatrix r;
    Vec3 d;
    pose(u, r, d);
    for (int i = 0; i < 3; ++i) {
        const Vec3 p = m.upperPoint[i];
        const Vec3 leg = p.x * Column(r, 0) + p.y * Column(r, 1) + p.z * Column(r, 2) + d - m.lowerPoint[i];
        legs[i] = std::sqrt(Dot(leg, leg));
    }
}

}  // namespace telescopic_tripod_test_detail

namespace ttd3 = telescopic_tripod_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(TelescopicTripodModel, CheckInOrderAndTheDerivedPoints) {
    // NaN compares false with everything, so a check written as "radius <= 0" would let it pass.
    // These rows require it to be refused like a radius of 0.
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
        // Each row gets a new model, so nothing carries over from the row before. Rows with both
        // radii bad must report the lower one, which fixes the order of the tests.
        CTelescopicTripodModel m;
        m.lowerRadius = c.lower, m.upperRadius = c.upper;
        const char* message = nullptr;
        if (c.message == nullptr) {
            EXPECT_EQ(m.ParameterCheck(&message), 0);
            continue;
        }
        EXPECT_EQ(m.ParameterCheck(&message), static_cast<int32_t>(0x98118156u));
        // The expected text still holds its 0x%08x placeholder: the check hands back the format
        // string, not a finished message.
        EXPECT_STREQ(message, c.message);
    }
    CTelescopicTripodModel m;
    // An offset of 90 degrees moves the first joint from the x axis to the y axis, so upper point
    // 0 is (0, 100). The second sits at 210 degrees, where x is 200 cos 210 = -173.2.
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
        // Each leg spans 200 - 100 = 100 across and 300 down: sqrt(100² + 300²) = 316.228. Rising
        // at 1 shortens it by 300 / 316.228 = 0.9487.
        EXPECT_NEAR(q[i].pos, 316.22776601683796, 1e-12);
        EXPECT_NEAR(q[i].vel, -0.9486832980505138, 1e-12);
        // This is the leg's angle from the upward z axis: pi - atan(100 / 300) = 2.8198.
        EXPECT_NEAR(passive[2 * i + 1], 2.819842099193151, 1e-12);
    }
    // The legs lean inward, so each heading is its azimuth plus 180 degrees: 180, -60 and 60. At
    // 180 an arctangent may give either sign, hence the absolute value.
    EXPECT_NEAR(std::fabs(passive[0]), 3.141592653589793, 1e-12);
    EXPECT_NEAR(passive[2], -1.0471975511965976, 1e-12);
    EXPECT_NEAR(passive[4], 1.0471975511965976, 1e-12);

    s.vel.v = {0, 0, 0};
    s.vel.w = {1, 0, 0};
    ASSERT_EQ(tt::Inverse(core, s, q, {1, 1, 0, 0}), 0);
    EXPECT_NEAR(q[0].vel, 0.0, 1e-12);
    // Turning about x lifts joint 1, at y = 86.6, at 86.6 per second, and the leg changes by -86.6
    // * 0.9487 = -82.16. Joint 0 lies on the x axis and does not move.
    EXPECT_NEAR(q[1].vel, -82.158383625775, 1e-9);
    EXPECT_NEAR(q[2].vel, 82.158383625775, 1e-9);

    // Without the velocity flag the rates stay; x and y of the pose are not read.
    CoordinateJet r[3] = {{0, 5, 6, 7}, {0, 5, 6, 7}, {0, 5, 6, 7}};
    // Positions are computed although their flag is off, and the jerk stays at 7 although its flag
    // is set.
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
    // The pose commanded x = y = 0, but a tilted platform has to shift sideways to keep its joints
    // in the leg planes. The forward reports that shift.
    EXPECT_NEAR(out.pose.t.x, -0.18668, 1e-4);
    EXPECT_NEAR(out.pose.t.y, -0.24994, 1e-4);
    EXPECT_NEAR(out.pose.t.z, -300.0, 1e-4);
    EXPECT_LT(ttd3::NormalDiff(out.pose.R, tilted.pose.R), 1e-5);
    EXPECT_EQ(out.vel.v.x, 0.0);

    struct Case {
        double leg, z;
    } cases[] = {{316.22776601683796, -300.0}, {150.0, -111.80339887498948}};
    // Equal legs give a level platform: sqrt(150² - 100²) = 111.80. The mirror pose at +111.80
    // would close as well, so the sign pins the forward to the branch below the base.
    for (const Case& c : cases) {
        const CoordinateJet legs[3] = {{c.leg, 0, 0, 0}, {c.leg, 0, 0, 0}, {c.leg, 0, 0, 0}};
        ASSERT_EQ(tt::Forward(core, legs, out, {1, 0, 0, 0}), 0) << c.leg;
        EXPECT_NEAR(out.pose.t.z, c.z, 1e-6) << c.leg;
        EXPECT_NEAR(out.pose.t.x, 0.0, 1e-6);
        EXPECT_LT(ttd3::NormalDiff(out.pose.R, kIdentityRotation), 1e-6);
    }
    // A leg of 50 cannot span the 100 between the two radii of a level platform, so no height
    // closes it.
    const CoordinateJet shorter[3] = {{50, 0, 0, 0}, {50, 0, 0, 0}, {50, 0, 0, 0}};
    parallel_test::OrderContext<ttd3::Core> side(core, {1, 0, 0, 0});
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = shorter[i];
    IdentityFrameState(side.context->mechanismFrameState);
    // A marker pose: a refused forward must leave the frame state as it found it.
    side.context->mechanismFrameState.pose.t = {1, 2, 3};
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98118F83u));
    EXPECT_EQ(side.context->mechanismFrameState.pose.t.x, 1.0);
}

TEST(TelescopicTripodClass, SeededRoundTripsWithAndWithoutAJointAzimuthOffset) {
    // The generator outlives the offset loop, so the second offset is tried on new poses instead
    // of repeating the first 30. Heights run from -380 to -220.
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
            // The forward's pose carries the sideways shift and turn that the target lacked, yet
            // it must lead back to the same legs.
            ASSERT_EQ(tt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-3) << offset << " " << k;
        }
    }
}

// A platform rising and tilting (the frame state's twist spatial, as a chart
// conversion makes it): the inverse's leg rates are the time derivatives of
// the leg lengths, its x, y and turn about the normal following the legs.
TEST(TelescopicTripodClass, LegRatesAreTheDerivativesOfTheLegLengthsAlongATiltingPath) {
    for (double offset : {0.0, 30.0}) {
        ttd3::Core core;
        ttd3::Start(core, 200, 100, offset);
        CTelescopicTripodModel m;
        // This model repeats the values given to Start. If the two drift apart, the reference
        // lengths belong to another machine.
        m.lowerRadius = 200, m.upperRadius = 100, m.armOffset = offset;
        ASSERT_EQ(m.DerivedValues(), 0);
        // z, B, A linear in time with these rates.
        const double z0 = -300, b0 = 0.1, a0 = 0.05, zr = 20, br = 0.2, ar = -0.15;
        for (double t : {0.0, 0.5, -0.4}) {
            const double z = z0 + zr * t, b = b0 + br * t, a = a0 + ar * t;
            FrameState s = ttd3::Tilted(b, a, z);
            RotationMatrix ry;
            RotationAboutY(ry, b);
            // b turns about the fixed y axis, a about the x axis already turned by b, so the two
            // rates add up along those axes.
            s.vel.w = br * Vec3{0, 1, 0} + ar * Column(ry, 0);
            // A spatial twist carries the velocity of the body point passing through the base
            // origin, hence the subtraction. At t = 0 the platform's own velocity (0, 0, 20)
            // becomes about (60, 44.8, 20).
            s.vel.v = Vec3{0, 0, zr} - Cross(s.vel.w, s.pose.t);
            CoordinateJet q[3] = {};
            ASSERT_EQ(tt::Inverse(core, s, q, {1, 1, 0, 0}), 0) << offset << " " << t;
            // Lengths near 316 round to about 6e-14, which over 2h = 2e-5 leaves an error near
            // 3e-9, far inside the 1e-4 allowed for the rates.
            const double h = 1e-5;
            double up[3], down[3], at[3];
            ttd3::TrueLegLengths(m, z + zr * h, b + br * h, a + ar * h, up);
            ttd3::TrueLegLengths(m, z - zr * h, b - br * h, a - ar * h, down);
            ttd3::TrueLegLengths(m, z, b, a, at);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(q[i].pos, at[i], 1e-3) << offset << " " << t << " " << i;
                EXPECT_NEAR(q[i].vel, (up[i] - down[i]) / (2 * h), 1e-4) << offset << " " << t << " " << i;
            }
        }
    }
}
