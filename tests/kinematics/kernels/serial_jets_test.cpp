/*
 * Checks the jet kernels for serial arms, where a jet is a value with its first three time
 * derivatives. Fixed poses pin return codes, elbow choice, angle wrap and what happens to the
 * outputs on failure. Seeded joint motions are pushed through a forward chain in DJet arithmetic,
 * and the inverse kernels have to return the joints they started from. The kernel of highest order
 * is compared with that truth first, and the lower orders are then compared with its result.
 * Tables of function pointers let one loop drive the four orders of a solver.
 */
#include "kinematics/kernels/serial_jets.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace scara_test_detail {

using ScaraFn = HRESULT (*)(double, double, double, bool, const CoordinateJet&, const CoordinateJet&,
                            const CoordinateJet&, CoordinateJet&, CoordinateJet&, CoordinateJet&);
// The index is the highest derivative order the solver delivers, from 0 for position to 3 for
// jerk. The motion test relies on this order when it compares slots 0 to order, so keep the
// entries sorted.
constexpr ScaraFn kScaraSolvers[4] = {&SolveScaraInversePos, &SolveScaraInversePosVel, &SolveScaraInversePosVelAcc,
                                      &SolveScaraInversePosToJerk};

// A jet at rest, for tests that look at positions and return codes.
CoordinateJet Value(double v) { return CoordinateJet{v, 0, 0, 0}; }

}  // namespace scara_test_detail
}  // namespace

TEST(SerialJetHelpers, LegOfRightTriangle) {
    CoordinateJet out{5, 6, 7, 8};
    // With r = 1 and x = 1 the leg is 0, and its derivatives would divide by that zero. The helper
    // then writes pos alone, so the 6, 7 and 8 set above must survive.
    SqrtRSquaredMinusJetSquared(out, 1.0, CoordinateJet{1.0, 0.3, 0.2, 0.1});
    EXPECT_EQ(out.pos, 0.0);
    EXPECT_EQ(out.vel, 6.0);
    EXPECT_EQ(out.acc, 7.0);
    EXPECT_EQ(out.jerk, 8.0);

    // Against sqrt(r^2 - x^2) of a known motion.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 10; ++trial) {
        const kin_test::DJet x = kin_test::RandomQuartic(rng, 0.3, 0.4).At(0.5);
        // The constant 4 is the square of the radius 2.0 passed to the helpers below.
        const kin_test::DJet truth = kin_test::Sqrt(kin_test::DJet::Constant(4.0) - x * x);
        // Since truth is sqrt(4 - x^2), this sum is the constant 4 and its derivatives cancel to
        // rounding. A wrong cross term in the sum of squares would show up as a derivative that
        // does not vanish.
        const kin_test::DJet sq = x * x + truth * truth;
        CoordinateJet full{}, two{9, 9, 9, 9}, sum{};
        SqrtRSquaredMinusJetSquared(full, 2.0, x.AsCoordinate());
        SqrtRSquaredMinusJetSquared2(two, 2.0, x.AsCoordinate());
        SumOfSquaresOfCoordinateJets(sum, x.AsCoordinate(), truth.AsCoordinate());
        // Indexing from pos relies on pos, vel, acc and jerk being consecutive doubles in that
        // order. Slot k is then the k-th derivative, matching d[k].
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(kin_test::CloseRel((&full.pos)[k], truth.d[k], 1e-12)) << k;
            // The variant ending in 2 stops at the second derivative, so its jerk slot has to keep
            // the 9 it was given.
            EXPECT_TRUE(kin_test::CloseRel((&two.pos)[k], k < 3 ? truth.d[k] : 9.0, 1e-12)) << k;
            EXPECT_TRUE(kin_test::CloseRel((&sum.pos)[k], sq.d[k], 1e-12)) << k;
        }
    }
}

TEST(ScaraInverseValues, StretchElbowsAndWrap) {
    using namespace scara_test_detail;
    const double pi = std::numbers::pi;
    for (ScaraFn solve : kScaraSolvers) {
        CoordinateJet q[3] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
        // Unit links reach 2 at most, so x = 2 is the straight arm and x = 0 below is the fully
        // folded one. Both are refused even by the position solver, although a position exists
        // there.
        EXPECT_EQ(solve(1, 1, 0, false, Value(2), Value(0), Value(0), q[0], q[1], q[2]), kHrScaraOutOfReach);
        EXPECT_EQ(solve(1, 1, 0, false, Value(0), Value(0), Value(0), q[0], q[1], q[2]), kHrScaraOutOfReach);
        for (const CoordinateJet& j : q) EXPECT_EQ(std::memcmp(&j, q, sizeof j), 0);

        // Unit links to (1, 1) with the flag false put the elbow at (1, 0): q1 = 0, q2 = pi/2, and
        // q3 = c - q1 - q2 = -pi/2.
        ASSERT_EQ(solve(1, 1, 0, false, Value(1), Value(1), Value(0), q[0], q[1], q[2]), 0);
        EXPECT_NEAR(q[0].pos, 0.0, 1e-12);
        EXPECT_NEAR(q[1].pos, pi / 2, 1e-12);
        EXPECT_NEAR(q[2].pos, -pi / 2, 1e-12);
        // The flag selects the mirrored elbow at (0, 1), where q2 is negative: q1 = pi/2, q2 =
        // -pi/2 and q3 = 0.
        ASSERT_EQ(solve(1, 1, 0, true, Value(1), Value(1), Value(0), q[0], q[1], q[2]), 0);
        EXPECT_NEAR(q[0].pos, pi / 2, 1e-12);
        EXPECT_NEAR(q[1].pos, -pi / 2, 1e-12);
        EXPECT_NEAR(q[2].pos, 0.0, 1e-12);
        // c - C1 - C2 = pi exactly: C1 = 0, C2 = pi/2, so c = 3 pi / 2 ... wrapped to -pi.
        ASSERT_EQ(solve(1, 1, 0, false, Value(1), Value(1), Value(0.0 + pi / 2 + pi), q[0], q[1], q[2]), 0);
        // This fixes which end of the range belongs to the wrap: a result of +pi would be the same
        // direction but fails here by 2 pi.
        EXPECT_NEAR(q[2].pos, -pi, 1e-12);
    }
}

// Joint motions along seeded quartics, the flange from the forward chain;
// each kernel must give the joints back with their derivatives.
TEST(ScaraInverseMotion, ReturnsTheJointMotionOnBothElbows) {
    using namespace scara_test_detail;
    using kin_test::DJet;
    std::mt19937 rng(1709);
    const double l1 = 0.35, l2 = 0.3, l3 = 0.08;
    for (int trial = 0; trial < 40; ++trial) {
        const bool negative = trial % 2 == 1;
        const double t = 0.2;
        const DJet q1 = kin_test::RandomQuartic(rng, 0.4, 0.3).At(t);
        // The sign of q2 has to agree with the flag, because the flag selects the elbow by that
        // sign. Otherwise the solver would correctly return the other elbow and the comparison
        // with q2 would fail.
        const DJet q2 = kin_test::RandomQuartic(rng, negative ? -1.4 : 1.4, 0.3).At(t);
        const DJet q3 = kin_test::RandomQuartic(rng, -0.3, 0.3).At(t);
        // The tool angle c is the sum of the three joints. The l3 offset below turns with it, so
        // the inverse must remove a moving offset, derivatives included, before it can treat the
        // rest as two links.
        const DJet a12 = q1 + q2, c = a12 + q3;
        const DJet x = l1 * kin_test::Cos(q1) + l2 * kin_test::Cos(a12) + l3 * kin_test::Cos(c);
        const DJet y = l1 * kin_test::Sin(q1) + l2 * kin_test::Sin(a12) + l3 * kin_test::Sin(c);
        const DJet* truth[3] = {&q1, &q2, &q3};
        CoordinateJet full[3];
        ASSERT_EQ(SolveScaraInversePosToJerk(l1, l2, l3, negative, x.AsCoordinate(), y.AsCoordinate(), c.AsCoordinate(),
                                             full[0], full[1], full[2]),
                  0);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(kin_test::CloseRel((&full[i].pos)[k], truth[i]->d[k], 1e-9))
                    << trial << " joint " << i << " order " << k;
        // Lower orders are held to the jerk solver at 1e-12, far tighter than the 1e-9 against the
        // truth, so the variants must agree almost to rounding. Slots above the order are not
        // compared here.
        for (int order = 0; order < 3; ++order) {
            CoordinateJet lower[3];
            ASSERT_EQ(kScaraSolvers[order](l1, l2, l3, negative, x.AsCoordinate(), y.AsCoordinate(), c.AsCoordinate(),
                                           lower[0], lower[1], lower[2]),
                      0);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k <= order; ++k)
                    EXPECT_TRUE(kin_test::CloseRel((&lower[i].pos)[k], (&full[i].pos)[k], 1e-12)) << order;
        }
    }
}

namespace {
namespace two_link_test_detail {

using TwoLinkFn = HRESULT (*)(double, double, bool, const CoordinateJet*, CoordinateJet*);
constexpr TwoLinkFn kTwoLinkSolvers[4] = {&SolveTwoLinkPlanarIkPos, &SolveTwoLinkPlanarIkVel, &SolveTwoLinkPlanarIkAcc,
                                          &SolveTwoLinkPlanarIkJerk};
using OffsetFn = HRESULT (*)(double, const CoordinateJet&, const CoordinateJet&, CoordinateJet&);
constexpr OffsetFn kOffsetAngles[4] = {&OffsetAngleJetPos, &OffsetAngleJetPosVel, &OffsetAngleJetPosVelAcc,
                                       &OffsetAngleJetPosToJerk};

}  // namespace two_link_test_detail
}  // namespace

TEST(TwoLinkPlanarValues, ReachBoundAndLengths) {
    using namespace two_link_test_detail;
    struct Case {
        const char* name;
        double l1, l2, x, y;
        HRESULT expected;
    };
    // The band applies to the cosine of the elbow angle, (x^2 + y^2 - l1^2 - l2^2) / (2 l1 l2).
    // For x = 2 - 2e-13 it is about 1 - 4e-13, within 1e-12 of the limit, while x = 2 - 1e-11
    // gives 1 - 2e-11 and passes. In the last row both the length and the reach are bad, which
    // pins that lengths are checked first.
    const Case cases[] = {
        {"stretched", 1, 1, 2, 0, kHrScaraOutOfReach},
        {"folded", 1, 1, 0, 0, kHrScaraOutOfReach},
        {"inside the 1e-12 band", 1, 1, 2 - 2e-13, 0, kHrScaraOutOfReach},
        {"just outside the band", 1, 1, 2 - 1e-11, 0, 0},
        {"l1 zero", 0, 1, 0.5, 0, kHrTwoLinkInvalidLength},
        {"l2 negative, out of reach", 1, -1, 9, 0, kHrTwoLinkInvalidLength},
    };
    for (const Case& k : cases)
        for (TwoLinkFn solve : kTwoLinkSolvers) {
            const CoordinateJet xy[2] = {{k.x, 0, 0, 0}, {k.y, 0, 0, 0}};
            CoordinateJet q[2] = {{3, 3, 3, 3}, {3, 3, 3, 3}};
            EXPECT_EQ(solve(k.l1, k.l2, false, xy, q), k.expected) << k.name;
            if (k.expected != 0) {
                // Three slots still holding 3 add up to 9, so a refused call has left them as they
                // were.
                EXPECT_EQ(q[0].pos + q[1].pos + q[0].jerk, 9.0) << k.name;
            }
        }
}

// Joint motions through the forward arm, back through each level.
TEST(TwoLinkPlanarMotion, ReturnsTheJointMotionOnBothElbows) {
    using namespace two_link_test_detail;
    using kin_test::DJet;
    std::mt19937 rng(1720);
    const double l1 = 0.4, l2 = 0.25;
    for (int trial = 0; trial < 40; ++trial) {
        const bool negative = trial % 2 == 0;
        const DJet q1 = kin_test::RandomQuartic(rng, -0.5, 0.3).At(0.1);
        const DJet q2 = kin_test::RandomQuartic(rng, negative ? -1.2 : 1.2, 0.4).At(0.1);
        const DJet a = q1 + q2;
        // The solver takes x and y packed in one array, x first.
        const CoordinateJet xy[2] = {(l1 * kin_test::Cos(q1) + l2 * kin_test::Cos(a)).AsCoordinate(),
                                     (l1 * kin_test::Sin(q1) + l2 * kin_test::Sin(a)).AsCoordinate()};
        CoordinateJet full[2];
        ASSERT_EQ(SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, full), 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(kin_test::CloseRel((&full[0].pos)[k], q1.d[k], 1e-9)) << trial << " q1 order " << k;
            EXPECT_TRUE(kin_test::CloseRel((&full[1].pos)[k], q2.d[k], 1e-9)) << trial << " q2 order " << k;
        }
        for (int order = 0; order < 3; ++order) {
            // Slots above the requested order must come back as 0, not as the 7 placed here. The
            // kernels write whole jets, so a caller cannot keep older derivatives in them.
            CoordinateJet q[2] = {{7, 7, 7, 7}, {7, 7, 7, 7}};
            ASSERT_EQ(kTwoLinkSolvers[order](l1, l2, negative, xy, q), 0);
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(kin_test::CloseRel((&q[j].pos)[k], k <= order ? (&full[j].pos)[k] : 0.0, 1e-12))
                        << order;
        }
    }
}

TEST(OffsetAngleJets, GuardsAndMotion) {
    using namespace two_link_test_detail;
    using kin_test::DJet;
    for (OffsetFn f : kOffsetAngles) {
        CoordinateJet out{5, 5, 5, 5};
        // An offset of 1e-13 at radius 5 has an angle of about 2e-14, yet exactly 0 is expected: a
        // tiny offset is taken as none.
        EXPECT_EQ(f(1e-13, CoordinateJet{3, 1, 1, 1}, CoordinateJet{4, 1, 1, 1}, out), 0);
        EXPECT_EQ(out.pos, 0.0);
        out = CoordinateJet{5, 5, 5, 5};
        // The point lies closer to the origin than the offset 0.5, so no angle has the sine d / r.
        EXPECT_EQ(f(0.5, CoordinateJet{1e-7, 1, 0, 0}, CoordinateJet{0, 0, 0, 0}, out), kHrScaraOutOfReach);
        // Here r = 5 equals d, so the sine is 1. The slope of asin is unbounded there, and the
        // position variant refuses it as well.
        EXPECT_EQ(f(5.0, CoordinateJet{3, 1, 0, 0}, CoordinateJet{4, 0, 0, 0}, out), kHrScaraOutOfReach);
        EXPECT_EQ(out.pos + out.vel + out.acc + out.jerk, 20.0);
    }
    // A point at radius r and bearing b: asin(d / r) from the motion itself.
    std::mt19937 rng(1203);
    const double d = 0.15;
    for (int trial = 0; trial < 20; ++trial) {
        const DJet r = kin_test::RandomQuartic(rng, 0.8, 0.2).At(0.3);
        const DJet b = kin_test::RandomQuartic(rng, 0.0, 1.0).At(0.3);
        // The bearing moves x and y but not the radius, so it must drop out of the angle and of
        // its derivatives.
        const DJet x = r * kin_test::Cos(b), y = r * kin_test::Sin(b);
        // delta with sin(delta) = d / r, so d = r sin(delta): check the returned jet by it.
        CoordinateJet full{};
        ASSERT_EQ(OffsetAngleJetPosToJerk(d, x.AsCoordinate(), y.AsCoordinate(), full), 0);
        const DJet delta{{full.pos, full.vel, full.acc, full.jerk}};
        const DJet back = r * kin_test::Sin(delta);
        // The offset d is constant, so r sin(delta) must give d in slot 0 and zero in the
        // derivatives.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(kin_test::CloseRel(back.d[k], k == 0 ? d : 0.0, 1e-9)) << trial << k;
        for (int order = 0; order < 3; ++order) {
            CoordinateJet lower{9, 9, 9, 9};
            ASSERT_EQ(kOffsetAngles[order](d, x.AsCoordinate(), y.AsCoordinate(), lower), 0);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(kin_test::CloseRel((&lower.pos)[k], k <= order ? (&full.pos)[k] : 0.0, 1e-12)) << order;
        }
    }
}

TEST(SerialJetHelpers, DifferenceOfSquares) {
    std::mt19937 rng(9);
    const kin_test::DJet a = kin_test::RandomQuartic(rng, 1.0, 1.0).At(0.2);
    const kin_test::DJet b = kin_test::RandomQuartic(rng, -1.0, 1.0).At(0.2);
    const kin_test::DJet truth = a * a - b * b;
    CoordinateJet out{};
    // By the product rule the first derivative, for example, is 2 a a' - 2 b b'. The truth gets
    // the same terms from jet multiplication.
    DifferenceOfSquaresOfCoordinateJets(out, a.AsCoordinate(), b.AsCoordinate());
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(kin_test::CloseRel((&out.pos)[k], truth.d[k], 1e-12));
}

TEST(SerialJetHelpers, InPlaceSubtractions) {
    double a[3] = {5, 7, 9};
    const double b[3] = {1, 2, 3};
    // The helper returns its first argument, so calls can be chained.
    EXPECT_EQ(SubtractVec3InPlace(a, b), a);
    EXPECT_EQ(a[0], 4.0);
    EXPECT_EQ(a[1], 5.0);
    EXPECT_EQ(a[2], 6.0);
    // The two-element version takes {1, 2} off {4, 5} and must leave the third element at 6.
    EXPECT_EQ(SubtractVec2InPlace(a, b), a);
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(a[1], 3.0);
    EXPECT_EQ(a[2], 6.0);
}
