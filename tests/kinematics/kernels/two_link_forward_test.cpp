/*
 * Checks the forward kernels of the planar two-link arm, which turn two joint jets into the jets
 * of the arm end. Seeded joint motions are compared with the same formula evaluated in DJet
 * arithmetic, then sent back through the inverse jerk solver to recover the joints. Fixed poses
 * and bad lengths pin the plain values, the error code and the untouched outputs.
 */
#include "kinematics/kernels/serial_jets.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace two_link_forward_test_detail {

using ForwardFn = HRESULT (*)(double, double, const CoordinateJet&, const CoordinateJet&, CoordinateJet&,
                              CoordinateJet&);
constexpr ForwardFn kForwards[4] = {&TwoLinkPlanarFkPos, &TwoLinkPlanarFkVel, &TwoLinkPlanarFkAcc,
                                    &TwoLinkPlanarFkJerk};

double At(const CoordinateJet& j, int k) { return (&j.pos)[k]; }

}  // namespace two_link_forward_test_detail
}  // namespace

// Each order's kernel against the arm end moved along seeded joint
// quartics, derivatives carried by the chain rule; orders above the
// kernel's keep what the outputs held, and nothing above it is read.
TEST(TwoLinkPlanarForward, FollowsTheArmEndAndKeepsHigherOrders) {
    using namespace two_link_forward_test_detail;
    using kin_test::DJet;
    std::mt19937 rng(16103);
    const double l1 = 300.0, l2 = 180.0;
    for (int trial = 0; trial < 30; ++trial) {
        const DJet q1 = kin_test::RandomQuartic(rng, 0.3, 1.0).At(0.4);
        const DJet q2 = kin_test::RandomQuartic(rng, -0.7, 1.0).At(0.4);
        const DJet s = q1 + q2;
        const DJet x = l1 * kin_test::Cos(q1) + l2 * kin_test::Cos(s);
        const DJet y = l1 * kin_test::Sin(q1) + l2 * kin_test::Sin(s);
        for (int order = 0; order < 4; ++order) {
            CoordinateJet in1 = q1.AsCoordinate(), in2 = q2.AsCoordinate();
            // A kernel that read an input above its own order would carry the NaN into its outputs
            // and fail the comparison.
            for (int k = order + 1; k < 4; ++k) (&in1.pos)[k] = (&in2.pos)[k] = std::nan("");
            CoordinateJet ox{5, 5, 5, 5}, oy{5, 5, 5, 5};
            ASSERT_EQ(kForwards[order](l1, l2, in1, in2, ox, oy), 0);
            for (int k = 0; k < 4; ++k) {
                // Unlike the two-link inverse, which zeroes the higher slots, the forward kernels
                // leave them alone, so the 5 must remain.
                EXPECT_TRUE(kin_test::CloseRel(At(ox, k), k <= order ? x.d[k] : 5.0, 1e-12)) << order << " x" << k;
                EXPECT_TRUE(kin_test::CloseRel(At(oy, k), k <= order ? y.d[k] : 5.0, 1e-12)) << order << " y" << k;
            }
        }
        // And back through the inverse on the branch of q2's sign.
        CoordinateJet xy[2], q[2];
        ASSERT_EQ(TwoLinkPlanarFkJerk(l1, l2, q1.AsCoordinate(), q2.AsCoordinate(), xy[0], xy[1]), 0);
        // Brings q2 into the range from -pi to pi, so that its sign picks the elbow and its value
        // can be compared with the solver's angle directly.
        const double w2 = std::remainder(q2.d[0], 2 * std::numbers::pi);
        // Near a straight or folded arm sin(q2) approaches zero, and the inverse derivatives
        // divide by it. Such trials end here, after their forward checks.
        if (std::fabs(std::sin(w2)) < 0.05) continue;
        ASSERT_EQ(SolveTwoLinkPlanarIkJerk(l1, l2, w2 < 0, xy, q), 0);
        // q1 may come back a whole turn away from the seeded value, so the difference is taken
        // modulo 2 pi.
        EXPECT_NEAR(std::remainder(q[0].pos - q1.d[0], 2 * std::numbers::pi), 0.0, 1e-9);
        EXPECT_NEAR(q[1].pos, w2, 1e-9);
        for (int k = 1; k < 4; ++k) {
            EXPECT_TRUE(kin_test::CloseRel(At(q[0], k), q1.d[k], 1e-8)) << trial << " q1 " << k;
            EXPECT_TRUE(kin_test::CloseRel(At(q[1], k), q2.d[k], 1e-8)) << trial << " q2 " << k;
        }
    }
}

TEST(TwoLinkPlanarForward, WorkedPosesAndLengthChecks) {
    using namespace two_link_forward_test_detail;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double l1, l2, q1, q2;
        HRESULT code;
        double x, y;
    };
    // In the third pose the first link ends at (0, 100) and the angles add up to 0, so the second
    // link adds 50 along x: (50, 100). Straight and folded arms are valid here because the forward
    // direction divides by nothing. The rows with bad lengths expect the 9s to stay, and the NaN
    // row needs a check that fails unless the length is greater than 0.
    const Case cases[] = {
        {"stretched along x", 100, 50, 0, 0, 0, 150, 0},
        {"folded", 100, 50, 0, std::numbers::pi, 0, 50, 0},
        {"quarter turns", 100, 50, std::numbers::pi / 2, -std::numbers::pi / 2, 0, 50, 100},
        {"l1 zero", 0, 50, 0, 0, kHrTwoLinkInvalidLength, 9, 9},
        {"l2 negative", 100, -1, 0, 0, kHrTwoLinkInvalidLength, 9, 9},
        {"l1 NaN", nan, 50, 0, 0, kHrTwoLinkInvalidLength, 9, 9},
    };
    for (const Case& c : cases)
        for (ForwardFn forward : kForwards) {
            CoordinateJet x{9, 9, 9, 9}, y{9, 9, 9, 9};
            EXPECT_EQ(forward(c.l1, c.l2, {c.q1, 0, 0, 0}, {c.q2, 0, 0, 0}, x, y), c.code) << c.name;
            EXPECT_NEAR(x.pos, c.x, 1e-12) << c.name;
            EXPECT_NEAR(y.pos, c.y, 1e-12) << c.name;
        }
}
