/*
 * Checks the planar two-link solvers at one worked target, at the limits of their input and on
 * whole motions. For the motions the angles and the reach are chosen first and the target is
 * computed from them, so the solver must return the chosen angles with their derivatives. The
 * lower orders are then held against the jerk form.
 */
#include "kinematics/kernels/planar_two_link.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace planar_link_test_detail {

using PlanarFn = HRESULT (*)(double, const CoordinateJet&, const CoordinateJet&, const CoordinateJet&, CoordinateJet&,
                             CoordinateJet&);
// The index is the highest derivative the solver carries, which the motion test uses to pick both
// the solver and the number of values to compare.
constexpr PlanarFn kPlanarSolvers[4] = {&SolvePlanarTwoLinkPos, &SolvePlanarTwoLinkVel, &SolvePlanarTwoLinkAcc,
                                        &SolvePlanarTwoLinkJerk};

CoordinateJet Value(double v) { return CoordinateJet{v, 0, 0, 0}; }

}  // namespace planar_link_test_detail
}  // namespace

TEST(PlanarTwoLinkValues, WorkedTarget) {
    using namespace planar_link_test_detail;
    for (PlanarFn solve : kPlanarSolvers) {
        CoordinateJet theta{}, phi{};
        ASSERT_EQ(solve(200.0, Value(500.0), Value(300.0), Value(450.0), theta, phi), 0);
        // The target lies at angle 0.98279 and distance 540.83. The first arm is acos(82500 /
        // 216333) = 1.17953 away from that direction, and the difference is -0.19674.
        EXPECT_NEAR(theta.pos, -0.19673948111295425, 1e-14);
        // phi from the law of cosines, independently.
        EXPECT_NEAR(phi.pos, std::acos((300.0 * 300 + 450.0 * 450 - 200.0 * 200 - 500.0 * 500) / (2 * 200.0 * 500)),
                    1e-14);
    }
}

TEST(PlanarTwoLinkValues, ReachAndLengthChecks) {
    using namespace planar_link_test_detail;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double l1, r, dx, dz;
        HRESULT expected;
    };
    // The limit itself is refused: 200 + 500 = 700 is out of reach, 700 - 1e-6 is not. Lengths are
    // judged before the target, so a zero length with an unreachable or NaN target reports the
    // length.
    const Case cases[] = {
        {"just inside the reach", 200, 500, 700 - 1e-6, 0, 0},
        {"fully stretched", 200, 500, 700, 0, kHrPlanarLinkOutOfReach},
        {"beyond the reach", 200, 500, 0, 800, kHrPlanarLinkOutOfReach},
        {"NaN target", 200, 500, nan, 100, kHrPlanarLinkOutOfReach},
        {"r zero, target unreachable", 200, 0, 5000, 0, kHrPlanarLinkInvalidLength},
        {"L1 zero, target NaN", 0, 500, nan, 0, kHrPlanarLinkInvalidLength},
        {"negative r", 200, -500, 300, 450, kHrPlanarLinkInvalidLength},
    };
    for (const Case& k : cases)
        for (PlanarFn solve : kPlanarSolvers) {
            CoordinateJet theta{}, phi{};
            EXPECT_EQ(solve(k.l1, Value(k.r), Value(k.dx), Value(k.dz), theta, phi), k.expected) << k.name;
        }
}

// Drive angle theta, elbow angle beta in (0, pi) and reach r move along
// seeded quartics; the target is the arm's end point. The solver must give
// theta and beta back with their derivatives.
TEST(PlanarTwoLinkMotion, ReturnsTheArmMotion) {
    using namespace planar_link_test_detail;
    using kin_test::DJet;
    std::mt19937 rng(1071);
    const double l1 = 200.0;
    for (int trial = 0; trial < 40; ++trial) {
        const double t = 0.25;
        const DJet theta = kin_test::RandomQuartic(rng, 0.0, 0.6).At(t);
        // At t = 0.25 the powers of t sum to 1.332, so beta stays within 0.83 and 2.17, clear of
        // the stretched and folded arm. Theta stays within 0.8 either way, so theta + beta remains
        // below pi and no angle wraps round.
        const DJet beta = kin_test::RandomQuartic(rng, 1.5, 0.5).At(t);
        const DJet r = kin_test::RandomQuartic(rng, 450.0, 40.0).At(t);
        // The second arm's direction is the sum of both angles, since beta is measured from the
        // first arm.
        const DJet outer = theta + beta;
        const DJet dx = l1 * kin_test::Cos(theta) + r * kin_test::Cos(outer);
        const DJet dz = l1 * kin_test::Sin(theta) + r * kin_test::Sin(outer);
        CoordinateJet full[2];
        ASSERT_EQ(SolvePlanarTwoLinkJerk(l1, r.AsCoordinate(), dx.AsCoordinate(), dz.AsCoordinate(), full[0], full[1]),
                  0);
        for (int k = 0; k < 4; ++k) {
            // The tolerance against the motion is wider than the 1e-12 between solver forms below,
            // which start from the same inputs.
            EXPECT_TRUE(kin_test::CloseRel((&full[0].pos)[k], theta.d[k], 1e-9)) << trial << " theta order " << k;
            EXPECT_TRUE(kin_test::CloseRel((&full[1].pos)[k], beta.d[k], 1e-9)) << trial << " phi order " << k;
        }
        for (int order = 0; order < 3; ++order) {
            CoordinateJet th{}, ph{};
            ASSERT_EQ(kPlanarSolvers[order](l1, r.AsCoordinate(), dx.AsCoordinate(), dz.AsCoordinate(), th, ph), 0);
            // Only the orders the form carries are compared; what it leaves in the higher fields
            // is not tested here.
            for (int k = 0; k <= order; ++k) {
                EXPECT_TRUE(kin_test::CloseRel((&th.pos)[k], (&full[0].pos)[k], 1e-12)) << order;
                EXPECT_TRUE(kin_test::CloseRel((&ph.pos)[k], (&full[1].pos)[k], 1e-12)) << order;
            }
        }
    }
}
