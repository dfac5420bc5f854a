/*
 * Tests the planar two-link solver, which turns an end point with its velocity and acceleration
 * into link angles, rates and accelerations. Solve wraps the call and fills the outputs with a
 * marker first, so a refusal can be seen to leave them alone. TargetPath supplies smooth moving
 * targets, and Differences differentiates the solver's own angles along them to check the rates.
 * The last test compares the results with two other solvers, which report the second angle
 * relative to the first link, whereas this one gives it as an absolute direction.
 */
#include "kinematics/models/two_link_arm.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"
#include "kinematics/kernels/planar_two_link.h"
#include "kinematics/kernels/serial_jets.h"

namespace {
namespace two_link_arm_test_detail {

constexpr double kPi = std::numbers::pi;

struct Solved {
    int32_t code;
    double angles[2], rates[2], acc[2];
};

Solved Solve(double l1, double l2, const TwoLinkTarget& t) {
    // The 7s are markers: an output that still reads 7 afterwards was not written.
    Solved s{0, {7, 7}, {7, 7}, {7, 7}};
    s.code = SolveTwoLinkArm(l1, l2, t, s.angles, s.rates, s.acc);
    return s;
}

// A seeded target path inside the annulus of the arm's reach.
struct TargetPath {
    kin_test::Quartic radius, direction;
    TwoLinkTarget At(double t) const {
        // Radius and direction are multiplied out as jets, so the product and chain rules supply
        // velocity and acceleration; d[0], d[1] and d[2] are the value and its first two time
        // derivatives.
        const kin_test::DJet r = radius.At(t), a = direction.At(t);
        const kin_test::DJet x = r * kin_test::Cos(a), y = r * kin_test::Sin(a);
        return {x.d[0], y.d[0], x.d[1], y.d[1], x.d[2], y.d[2]};
    }
};

// Central seven-point stencils of sixth order for the first and second derivative. The
// second-derivative weights sum to 2 * (2 - 27 + 270) - 490 = 0, so a constant gives zero.
void Differences(const std::function<double(double)>& f, double t, double h, double& d1, double& d2) {
    double s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    d1 = ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2])) / (60 * h);
    d2 = (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]) / (180 * h * h);
}

}  // namespace two_link_arm_test_detail
}  // namespace

TEST(TwoLinkArm, WorkedTargetsAndRefusals) {
    using namespace two_link_arm_test_detail;
    // The first link lies along x to (100, 0) and the second points straight up to (100, 100),
    // hence the angles 0 and pi / 2.
    Solved s = Solve(100, 100, {100, 100, 0, 0, 0, 0});
    ASSERT_EQ(s.code, 0);
    EXPECT_NEAR(s.angles[0], 0.0, 1e-15);
    EXPECT_NEAR(s.angles[1], kPi / 2, 1e-15);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.rates[i], 0.0);
        EXPECT_EQ(s.acc[i], 0.0);
    }

    // At full reach, 100 + 100 = 200, the angles are still defined but the rates are not, so the
    // solver writes the angles and leaves rates and accelerations untouched.
    s = Solve(100, 100, {200, 0, 1, 1, 1, 1});
    EXPECT_EQ(s.code, kTwoLinkArmStretched);
    EXPECT_EQ(s.angles[0], 0.0);
    EXPECT_EQ(s.angles[1], 0.0);
    EXPECT_EQ(s.rates[0], 7.0);
    EXPECT_EQ(s.acc[1], 7.0);

    const TwoLinkTarget refused[] = {
        {201, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {5e-9, 0, 0, 0, 0, 0}, {std::nan(""), 50, 0, 0, 0, 0},
        {10, 0, 0, 0, 0, 0} /* inside |L1 - L2| for 100, 30 */};
    for (int k = 0; k < 5; ++k) {
        // The last target needs the shorter outer link: with 100 and 30 the reach starts at 70, so
        // a distance of 10 is too close.
        s = Solve(100, k == 4 ? 30 : 100, refused[k]);
        EXPECT_EQ(s.code, kTwoLinkArmUnreachable) << k;
        EXPECT_EQ(s.angles[0], 7.0) << k;
        EXPECT_EQ(s.rates[1], 7.0) << k;
    }
}

TEST(TwoLinkArm, FlipKeepsTheEndPoint) {
    double theta1 = 0.0, q2 = two_link_arm_test_detail::kPi / 2;
    // The elbow moves to the other side of the line to the end point: from the corner (100, 0) to
    // (0, 100), both leading to (100, 100). Here q2 is relative to the first link.
    EXPECT_EQ(FlipTwoLinkArm(100, 100, theta1, q2), 0);
    EXPECT_NEAR(theta1, two_link_arm_test_detail::kPi / 2, 1e-15);
    EXPECT_EQ(q2, -two_link_arm_test_detail::kPi / 2);

    std::mt19937 rng(14122);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        const double l1 = 120, l2 = 70, a = u(rng), b = u(rng);
        double t1 = a, q = b;
        FlipTwoLinkArm(l1, l2, t1, q);
        // The relative angle is simply negated, so it is compared exactly; the first angle takes
        // up the difference and the end point agrees only to rounding.
        EXPECT_EQ(q, -b);
        EXPECT_NEAR(l1 * std::cos(t1) + l2 * std::cos(t1 + q), l1 * std::cos(a) + l2 * std::cos(a + b), 1e-10);
        EXPECT_NEAR(l1 * std::sin(t1) + l2 * std::sin(t1 + q), l1 * std::sin(a) + l2 * std::sin(a + b), 1e-10);
    }
}

// Rates and accelerations against differences of the solver's own angles
// along seeded target paths.
TEST(TwoLinkArm, RatesAndAccelerationsMatchDifferences) {
    using namespace two_link_arm_test_detail;
    std::mt19937 rng(4122);
    const double l1 = 250, l2 = 180;
    for (int trial = 0; trial < 30; ++trial) {
        const TargetPath path{kin_test::RandomQuartic(rng, 300.0, 40.0), kin_test::RandomQuartic(rng, 0.5, 1.0)};
        const double t0 = 0.2;
        const Solved s = Solve(l1, l2, path.At(t0));
        ASSERT_EQ(s.code, 0) << trial;
        for (int j = 0; j < 2; ++j) {
            double d1, d2;
            // Only the angles from the solver enter here, so an error in its rates cannot cancel
            // out. The samples reach 3e-4 to either side of t0.
            Differences([&](double t) { return Solve(l1, l2, path.At(t)).angles[j]; }, t0, 1e-4, d1, d2);
            EXPECT_NEAR(s.rates[j], d1, 1e-7 * std::fmax(1.0, std::fabs(d1))) << trial << " angle " << j;
            // The tolerance is wider than for the rates because the second difference divides by h
            // * h = 1e-8, which magnifies rounding.
            EXPECT_NEAR(s.acc[j], d2, 1e-4 * std::fmax(1.0, std::fabs(d2))) << trial << " angle " << j;
        }
    }
}

// The three planar two-link solvers of the kinematics answer the same on
// targets all of them reach: this one, the joint-space jets (positive elbow)
// and the drive-angle form with a constant outer length.
TEST(TwoLinkArm, AgreesWithTheOtherTwoLinkSolvers) {
    using namespace two_link_arm_test_detail;
    std::mt19937 rng(9);
    const double l1 = 250, l2 = 180;
    for (int trial = 0; trial < 30; ++trial) {
        const TargetPath path{kin_test::RandomQuartic(rng, 300.0, 40.0), kin_test::RandomQuartic(rng, -1.0, 1.5)};
        const TwoLinkTarget t = path.At(0.7);
        const Solved s = Solve(l1, l2, t);
        ASSERT_EQ(s.code, 0);
        const CoordinateJet xy[2] = {{t.px, t.vx, t.ax, 0}, {t.py, t.vy, t.ay, 0}};
        CoordinateJet q[2];
        ASSERT_EQ(SolveTwoLinkPlanarIkAcc(l1, l2, false, xy, q), 0);
        CoordinateJet theta{}, phi{};
        // The outer length is passed as a jet with zero derivatives, which makes it a link of
        // fixed length.
        ASSERT_EQ(SolvePlanarTwoLinkAcc(l1, {l2, 0, 0, 0}, xy[0], xy[1], theta, phi), 0);
        // Subtracting the first angle turns the absolute direction of the second link into the
        // relative angle of the other solvers; the same holds for rates and accelerations.
        const double mine[3][2] = {{s.angles[0], s.angles[1] - s.angles[0]},
                                   {s.rates[0], s.rates[1] - s.rates[0]},
                                   {s.acc[0], s.acc[1] - s.acc[0]}};
        for (int k = 0; k < 3; ++k) {
            // The index k steps from pos to vel to acc, so this relies on those members following
            // one another in that order in CoordinateJet.
            const double a1 = (&q[0].pos)[k], a2 = (&q[1].pos)[k];
            const double b1 = (&theta.pos)[k], b2 = (&phi.pos)[k];
            // Solvers may differ by whole turns in the first angle, so positions are wrapped
            // before comparing; rates and accelerations have no such ambiguity.
            const double m1 = k == 0 ? std::remainder(mine[0][0], 2 * kPi) : mine[k][0];
            EXPECT_NEAR(m1, k == 0 ? std::remainder(a1, 2 * kPi) : a1, 1e-9) << trial << " order " << k;
            EXPECT_NEAR(mine[k][1], a2, 1e-9) << trial << " order " << k;
            EXPECT_NEAR(m1, k == 0 ? std::remainder(b1, 2 * kPi) : b1, 1e-9) << trial << " order " << k;
            EXPECT_NEAR(mine[k][1], b2, 1e-9) << trial << " order " << k;
        }
    }
}
