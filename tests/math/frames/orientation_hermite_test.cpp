/*
 * Builds an interpolated rotation from two end states and checks its orientation, angular velocity
 * and angular acceleration over x from 0 to 1. Each interpolation test fills two FrameStates,
 * passes them to BuildOrientationHermite and samples the result with EvaluateOrientationHermite.
 * The samples are compared with a closed-form law, with finite differences or with the end states
 * themselves. The last test is separate: it reduces a pose with twist to heading and height and
 * reads the angle back.
 */
#include "math/frames/orientation_hermite.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"

namespace {
namespace orientation_hermite_test {

using geotest::H4;
using geotest::MaxDiff;
using geotest::Rng;

RotationMatrix Rz(double a) {
    RotationMatrix r;
    RotationAboutZ(r, a);
    return r;
}

TEST(OrientationHermite, RestToRestTurnFollowsTheQuinticLaw) {
    Rng rng(41);
    const RotationMatrix r0 = rng.Rotation();
    const double theta = 1.2;
    FrameState start = {}, end = {};
    start.pose.R = r0;
    // The turn is multiplied on the left of r0, so it is about the fixed z axis whatever r0 is.
    // That is why omega and alpha are expected along z alone.
    end.pose.R = Rz(theta);
    PostMultiplyRotation(end.pose.R, r0);
    const OrientationHermite h = BuildOrientationHermite(start, end);
    for (const double x : {0.0, 0.2, 0.5, 0.77, 1.0}) {
        RotationMatrix r;
        Vec3 omega, alpha;
        EvaluateOrientationHermite(h, x, r, &omega, &alpha);
        // The law runs from 0 to 1 with zero first and second derivatives at both ends. At x = 0.5
        // it gives 1.25 - 0.9375 + 0.1875 = 0.5, so the angle is 0.6; the rate is 1.875 and the
        // acceleration 0.
        const double law = 10 * x * x * x - 15 * x * x * x * x + 6 * x * x * x * x * x;
        const double rate = 30 * x * x - 60 * x * x * x + 30 * x * x * x * x;
        const double acc = 60 * x - 180 * x * x + 120 * x * x * x;
        RotationMatrix want = Rz(theta * law);
        PostMultiplyRotation(want, r0);
        EXPECT_LT(MaxDiff(r, want), 1e-14) << x;
        EXPECT_LT(MaxDiff(omega, Vec3{0, 0, theta * rate}), 1e-13) << x;
        EXPECT_LT(MaxDiff(alpha, Vec3{0, 0, theta * acc}), 1e-12) << x;
    }
    // The same orientation at both ends and no rates: it stays.
    const OrientationHermite still = BuildOrientationHermite(start, start);
    RotationMatrix r;
    Vec3 omega, alpha;
    EvaluateOrientationHermite(still, 0.4, r, &omega, &alpha);
    EXPECT_LT(MaxDiff(r, r0), 1e-15);
    EXPECT_EQ(MaxDiff(omega, Vec3{0, 0, 0}), 0.0);
    EXPECT_EQ(MaxDiff(alpha, Vec3{0, 0, 0}), 0.0);
}

// omega^ = R' R^T and alpha = omega' by finite differences in x, the ends
// matched, R orthonormal throughout.
TEST(OrientationHermite, RatesAgreeWithFiniteDifferences) {
    Rng rng(42);
    for (int trial = 0; trial < 20; ++trial) {
        // The two indices run through (0, 2), (1, 0) and (2, 1), so they never coincide.
        const geotest::Motion m = geotest::Motion::Random(rng, trial % 3, (trial + 2) % 3);
        const FrameState start = geotest::StateOf(m.At(0.0));
        // The rates at 0.6 are handed over unscaled and are met again at x = 1, so they count per
        // unit of x. Only the ends have to agree with m, not the path between them.
        const FrameState end = geotest::StateOf(m.At(0.6));
        const OrientationHermite h = BuildOrientationHermite(start, end);
        auto at = [&](double x) {
            RotationMatrix r;
            EvaluateOrientationHermite(h, x, r, nullptr, nullptr);
            return geotest::ToH4(r);
        };
        auto omegaAt = [&](double x) {
            RotationMatrix r;
            Vec3 w;
            EvaluateOrientationHermite(h, x, r, &w, nullptr);
            // The difference helper is also used on matrices, so the vector travels in the first
            // column and is read back from there.
            H4 out;
            out(0, 0) = w.x, out(1, 0) = w.y, out(2, 0) = w.z;
            return out;
        };
        for (const double x : {0.15, 0.5, 0.85}) {
            RotationMatrix r;
            Vec3 omega, alpha;
            EvaluateOrientationHermite(h, x, r, &omega, &alpha);
            EXPECT_LT(geotest::OrthonormalityError(r), 1e-13);
            const geotest::H4Jet fd = geotest::FiniteDifferenceJet(at, x, 1e-3);
            // For a rotation the inverse is the transpose, so w is the skew matrix of omega. Its
            // entries (2, 1), (0, 2) and (1, 0) are the x, y and z components.
            const H4 w = fd.d[1] * geotest::RigidInverse(fd.d[0]);
            EXPECT_LT(MaxDiff(omega, Vec3{w(2, 1), w(0, 2), w(1, 0)}), 1e-8) << x;
            const geotest::H4Jet fw = geotest::FiniteDifferenceJet(omegaAt, x, 1e-3);
            EXPECT_LT(MaxDiff(alpha, Vec3{fw.d[1](0, 0), fw.d[1](1, 0), fw.d[1](2, 0)}), 1e-7) << x;
        }
        RotationMatrix r;
        Vec3 omega, alpha;
        EvaluateOrientationHermite(h, 0.0, r, &omega, &alpha);
        EXPECT_LT(MaxDiff(r, start.pose.R), 1e-15);
        EXPECT_LT(MaxDiff(omega, start.vel.w), 1e-15);
        EXPECT_LT(MaxDiff(alpha, start.acc.w), 1e-15);
        EvaluateOrientationHermite(h, 1.0, r, &omega, &alpha);
        EXPECT_LT(MaxDiff(r, end.pose.R), 1e-12);
        EXPECT_LT(MaxDiff(omega, end.vel.w), 1e-12);
        EXPECT_LT(MaxDiff(alpha, end.acc.w), 1e-11);
        // alpha is only computed together with omega.
        Vec3 untouched = {7, 7, 7};
        EvaluateOrientationHermite(h, 0.5, r, nullptr, &untouched);
        EXPECT_EQ(untouched.x, 7.0);
    }
}

TEST(OrientationHermite, AStateAtRestKeepsNoAngularAcceleration) {
    FrameState start = {}, end = {};
    start.pose.R = kIdentityRotation;
    // A start with zero angular velocity has this acceleration dropped: alpha0 becomes zero. The
    // end state turns at 0.5 about z, so its acceleration survives in alpha1.
    start.acc.w = {1, 2, 3};
    end.pose.R = Rz(0.3);
    end.vel.w = {0, 0, 0.5};
    end.acc.w = {0, 1, 0};
    const OrientationHermite h = BuildOrientationHermite(start, end);
    EXPECT_EQ(MaxDiff(h.alpha0, Vec3{0, 0, 0}), 0.0);
    EXPECT_EQ(h.alpha1.y, 1.0);
    EXPECT_NEAR(h.phi.z, 0.3, 1e-15);
    RotationMatrix r;
    Vec3 omega, alpha;
    EvaluateOrientationHermite(h, 0.0, r, &omega, &alpha);
    EXPECT_EQ(MaxDiff(alpha, Vec3{0, 0, 0}), 0.0);
}

TEST(OrientationHermite, HeadingAndHeight) {
    PoseWithTwist p;
    InitPoseWithTwist(p);
    EXPECT_EQ(MaxDiff(p.pose, kIdentityFrame), 0.0);
    EXPECT_EQ(p.twist.w.z, 0.0);
    p.pose.R = Rz(0.7);
    p.pose.t = {1, 2, 3};
    // The linear part comes first, the angular part second. The nines mark the x and y components,
    // which must not reach the heading state.
    p.twist = {{9, 9, 0.5}, {9, 9, 0.25}};
    const HeadingZState h = HeadingZStateOfPoseWithTwist(p);
    EXPECT_NEAR(h.s, std::sin(0.7), 1e-15);
    EXPECT_NEAR(h.c, std::cos(0.7), 1e-15);
    EXPECT_EQ(h.z, 3.0);
    EXPECT_EQ(h.vz, 0.5);
    EXPECT_EQ(h.wz, 0.25);
    double back[4];
    // The array is filled in the order angle, height, vertical velocity, angular velocity about z.
    AngleFromHeadingZState(h, back);
    EXPECT_NEAR(back[0], 0.7, 1e-15);
    EXPECT_EQ(back[1], 3.0);
    EXPECT_EQ(back[2], 0.5);
    EXPECT_EQ(back[3], 0.25);
}

}  // namespace orientation_hermite_test
}  // namespace
