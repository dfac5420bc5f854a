/*
 * Checks quotients and squared norms of jets against the product rule of DJet. A quotient is
 * tested backwards: the numerator is built as a * b, so dividing by b must return a up to the
 * order the form carries and zero above it.
 */
#include "kinematics/kernels/jet_arithmetic.h"

#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

TEST(KinematicsJetArithmetic, QuotientOfTheWorkedExample) {
    CoordinateJet q{};
    // With a = 2, a' = 0, b = 1, b' = 1 the rate is (a' b - a b') / b^2 = -2. The nines sit above
    // the order of this form and must not leak into the result.
    QuotientJetPosVel(q, CoordinateJet{2, 0, 9, 9}, CoordinateJet{1, 1, 9, 9});
    EXPECT_EQ(q.pos, 2.0);
    EXPECT_EQ(q.vel, -2.0);
    EXPECT_EQ(q.acc, 0.0);
    EXPECT_EQ(q.jerk, 0.0);
}

// q = a / b checked through q b = a on the orders each form carries.
TEST(KinematicsJetArithmetic, QuotientAndSquaredNormMatchProducts) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 20; ++trial) {
        const kin_test::DJet a = kin_test::RandomQuartic(rng, 3.0, 2.0).At(0.4);
        // At t = 0.4 the powers of t sum to 1.6496, so b stays between about 3.35 and 6.65 and the
        // division never comes near zero.
        const kin_test::DJet b = kin_test::RandomQuartic(rng, 5.0, 1.0).At(0.4);
        const kin_test::DJet full = a * b;
        CoordinateJet q[3];
        QuotientJetPos(q[0], full.AsCoordinate(), b.AsCoordinate());
        QuotientJetPosVel(q[1], full.AsCoordinate(), b.AsCoordinate());
        QuotientJetPosVelAcc(q[2], full.AsCoordinate(), b.AsCoordinate());
        for (int order = 0; order < 3; ++order)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(kin_test::CloseRel((&q[order].pos)[k], k <= order ? a.d[k] : 0.0, 1e-12));

        kin_test::DJet c[3];
        PointJet p{};
        for (int axis = 0; axis < 3; ++axis) c[axis] = kin_test::RandomQuartic(rng, 1.0, 2.0).At(0.4);
        p.p = {c[0].d[0], c[1].d[0], c[2].d[0]};
        p.v = {c[0].d[1], c[1].d[1], c[2].d[1]};
        p.a = {c[0].d[2], c[1].d[2], c[2].d[2]};
        p.j = {c[0].d[3], c[1].d[3], c[2].d[3]};
        const kin_test::DJet sq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        CoordinateJet s3{}, s2{};
        SquaredNormJetPosToJerk(s3, p);
        SquaredNormJetPosVelAcc(s2, p);
        // Both forms share one truth. The shorter one has to show zero at k = 3, where the full
        // one carries the third derivative.
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(kin_test::CloseRel((&s3.pos)[k], sq.d[k], 1e-12));
            EXPECT_TRUE(kin_test::CloseRel((&s2.pos)[k], k < 3 ? sq.d[k] : 0.0, 1e-12));
        }
    }
}
