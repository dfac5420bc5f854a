/*
 * Checks the split of a point's motion into distance, polar angle and azimuth, with their rates
 * and the derivatives of the radial unit vector. Off the pole, the analytic results are compared
 * with central differences of the same quantities, sampled along seeded trajectories. The returned
 * basis is then tested for handedness and used to take apart the second derivative of e_r. Fixed
 * points cover the branch on the z axis and the points too close to the origin, for which the call
 * returns false and clears its result.
 */
#include "kinematics/kernels/spherical_motion.h"

#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace spherical_motion_test_detail {

// First and second derivatives by central differences of order 6.
void Differences(const std::function<double(double)>& f, double t, double h, double& d1, double& d2) {
    // Seven samples with f(t) in s[3]. The weights can be checked on simple functions: f = t gives
    // 6 - 36 + 90 = 60 over 60, and f = t^2 around 0 gives 36 - 216 + 540 = 360 over 180, which is
    // 2.
    double s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    d1 = ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2])) / (60 * h);
    d2 = (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]) / (180 * h * h);
}

}  // namespace spherical_motion_test_detail
}  // namespace

// Distance, polar angle, azimuth and the radial unit vector p / |p| along
// seeded point trajectories away from the pole, against their differences.
TEST(SphericalMotion, MatchesDifferencesOffThePole) {
    using namespace spherical_motion_test_detail;
    std::mt19937 rng(14142);
    for (int trial = 0; trial < 25; ++trial) {
        kin_test::Quartic q[3];
        // The large negative z and the sideways offsets put the point below the origin and off the
        // z axis, where the azimuth is defined.
        for (int i = 0; i < 3; ++i) q[i] = kin_test::RandomQuartic(rng, i == 2 ? -300.0 : 120.0, 60.0);
        auto point = [&](double t) { return Vec3{q[0].At(t).d[0], q[1].At(t).d[0], q[2].At(t).d[0]}; };
        const double t0 = 0.3;
        const Vec3 p = point(t0);
        const Vec3 v = {q[0].At(t0).d[1], q[1].At(t0).d[1], q[2].At(t0).d[1]};
        const Vec3 a = {q[0].At(t0).d[2], q[1].At(t0).d[2], q[2].At(t0).d[2]};
        SphericalMotion s;
        // The last argument is the length L that scales the tangential terms checked at the end of
        // the loop.
        ASSERT_TRUE(DecomposeSphericalMotion(s, p, v, a, 70.0));
        // Close to the axis the azimuth rates grow without bound and the differences would say
        // nothing about the kernel, so such a trajectory stops the test.
        ASSERT_LT(std::fabs(s.cosTheta), 0.999999);

        auto radius = [&](double t) {
            const Vec3 x = point(t);
            return std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
        };
        auto polar = [&](double t) { return std::acos(point(t).z / radius(t)); };
        auto azimuth = [&](double t) { return std::atan2(point(t).y, point(t).x); };
        double d1, d2;
        // Rounding in the samples is divided by h for the first derivative and by h^2 for the
        // second. This is why the second derivatives get the looser tolerances below.
        const double h = 1e-3;
        Differences(radius, t0, h, d1, d2);
        EXPECT_NEAR(s.r, radius(t0), 1e-9);
        EXPECT_NEAR(s.rd, d1, 1e-6);
        EXPECT_NEAR(s.rdd, d2, 1e-4);
        Differences(polar, t0, h, d1, d2);
        EXPECT_NEAR(std::atan2(s.sinTheta, s.cosTheta), polar(t0), 1e-12);
        EXPECT_NEAR(s.thetad, d1, 1e-8) << trial;
        EXPECT_NEAR(s.thetadd, d2, 1e-6) << trial;
        Differences(azimuth, t0, h, d1, d2);
        EXPECT_NEAR(std::atan2(s.sinPhi, s.cosPhi), azimuth(t0), 1e-12);
        EXPECT_NEAR(s.phid, d1, 1e-8) << trial;
        EXPECT_NEAR(s.phidd, d2, 1e-6) << trial;
        for (int c = 0; c < 3; ++c) {
            auto er = [&](double t) {
                const Vec3 x = point(t);
                return (&x.x)[c] / radius(t);
            };
            Differences(er, t0, h, d1, d2);
            EXPECT_NEAR((&s.erdd.x)[c], d2, 1e-7) << trial << " e_r'' " << c;
            // The first three entries of the basis are e_r, followed by e_theta and e_phi. The dot
            // products further down depend on this layout.
            EXPECT_NEAR(s.basis.m[c], er(t0), 1e-12);
        }
        // The basis is orthonormal and right-handed: e_r x e_theta = e_phi.
        const Vec3 er = {s.basis.m[0], s.basis.m[1], s.basis.m[2]};
        const Vec3 et = {s.basis.m[3], s.basis.m[4], s.basis.m[5]};
        const Vec3 ep = {s.basis.m[6], s.basis.m[7], s.basis.m[8]};
        EXPECT_NEAR(er.y * et.z - er.z * et.y, ep.x, 1e-12);
        EXPECT_NEAR(er.z * et.x - er.x * et.z, ep.y, 1e-12);
        EXPECT_NEAR(er.x * et.y - er.y * et.x, ep.z, 1e-12);
        // The tangential terms are -L I and L D of e_r'' = E e_r + D e_theta + I e_phi.
        const double dTheta = s.erdd.x * et.x + s.erdd.y * et.y + s.erdd.z * et.z;
        const double iPhi = s.erdd.x * ep.x + s.erdd.y * ep.y + s.erdd.z * ep.z;
        EXPECT_NEAR(s.tangential[0], -70.0 * iPhi, 1e-9);
        EXPECT_NEAR(s.tangential[1], 70.0 * dTheta, 1e-9);
    }
}

TEST(SphericalMotion, PoleBranchAndOrigin) {
    SphericalMotion s;
    // On the axis the azimuth is undefined. For this motion along x it is fixed at 0 with zero
    // rate, and thetad is the sideways speed over the distance, 1 / 1.
    ASSERT_TRUE(DecomposeSphericalMotion(s, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, 1.0));
    EXPECT_DOUBLE_EQ(s.thetad, 1.0);
    EXPECT_EQ(s.cosPhi, 1.0);
    EXPECT_EQ(s.sinPhi, 0.0);
    EXPECT_EQ(s.phid, 0.0);
    // Straight down with a slow sideways drift: the same branch.
    ASSERT_TRUE(DecomposeSphericalMotion(s, {0, 0, -400}, {0, 2e-7, 0}, {0, 3, 0}, 1.0));
    EXPECT_DOUBLE_EQ(s.thetad, 2e-7 / 400);
    EXPECT_DOUBLE_EQ(s.thetadd, 3.0 / 400);

    // The origin, a point 1e-13 away from it and a NaN coordinate have no usable direction. The
    // 5.0 written before each call shows that a refusal overwrites old values with zero instead of
    // leaving them.
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1e-13, 0, 0}, Vec3{std::nan(""), 1, 1}}) {
        s.r = 5.0;
        s.tangential[1] = 5.0;
        EXPECT_FALSE(DecomposeSphericalMotion(s, p, {1, 1, 1}, {1, 1, 1}, 1.0));
        EXPECT_EQ(s.r, 0.0);
        EXPECT_EQ(s.tangential[1], 0.0);
    }
}
