#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "coordinated/segments/blend_curve_builder.h"
#include "coordinated/segments/blend_test_support.h"

namespace {
namespace blend_solvers_test {

using namespace blend_test;

BlendProblem Straight(Vec2 P0, Vec2 T0, Vec2 P1, Vec2 T1) { return {P0, T0, {0, 0}, P1, T1, {0, 0}, 0, 0}; }
Vec2 Bend(const Vec2& d, double k) { return {-k * d.y, k * d.x}; }

TEST(BlendTwoSided, HeadingsAlongTheChordGiveOneLine) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {5, 0}, {1, 0}), 1, 1, true);
    ASSERT_TRUE(b.curve.IsValid());
    ASSERT_EQ(b.curve.pieces.Count(), 1u);
    EXPECT_NEAR(At(b.curve, 1).p.x, 5, 1e-15);
}

TEST(BlendTwoSided, LargerStartTurnIsReversed) {
    // The start must turn 90 degrees towards the chord, the end not at all.
    BlendCurveBuilder b(Straight({0, 0}, {0, 1}, {5, 0}, {1, 0}), 1, 1, true);
    EXPECT_TRUE(b.curve.reversed);
    if (b.curve.IsValid()) {
        const Jet s = At(b.curve, 0), e = At(b.curve, 1);
        EXPECT_NEAR(s.p.x, 0, 1e-9);
        EXPECT_NEAR(e.p.x, 5, 1e-9);
        EXPECT_LT(AngleBetween(s.v, {0, 1}), 1e-9);
        EXPECT_LT(AngleBetween(e.v, {1, 0}), 1e-9);
    }
}

TEST(BlendTwoSided, MiddleConnectionOfTheEnds) {
    BlendCurveBuilder free(Straight({0, 0}, {1, 0}, {3, 1}, {1, 0}), 1, 1, false);
    Vec2 Q0, Q1;
    ASSERT_TRUE(free.FindMiddleConnection(Q0, Q1));
    EXPECT_EQ(Q0.x, 0);
    EXPECT_EQ(Q1.x, 3);
    // The end at the limit with P0 inside its circle (radius 1 about (3, 2)).
    BlendProblem p{{3, 2.5}, {1, 0}, {0, 0}, {3, 1}, {1, 0}, Bend({1, 0}, 1), 0, 1};
    BlendCurveBuilder inside(p, 1, 1, false);
    EXPECT_FALSE(inside.FindMiddleConnection(Q0, Q1));
    // From outside: Q1 is where the tangent from P0 touches the circle.
    p.P0 = {0, 2};
    BlendCurveBuilder outside(p, 1, 1, false);
    ASSERT_TRUE(outside.FindMiddleConnection(Q0, Q1));
    EXPECT_NEAR(std::hypot(Q1.x - 3, Q1.y - 2), 1, 1e-12);
    EXPECT_NEAR((Q1.x - 3) * (Q1.x - Q0.x) + (Q1.y - 2) * (Q1.y - Q0.y), 0, 1e-12);
}

TEST(BlendTwoSided, CrossTangentNeedsRoomForTheTransitions) {
    // Opposite circles of radius 1: the transition clothoid to curvature 1 has
    // its centre about 1 to the side, so centres 1.5 apart leave no room.
    for (double d : {1.5, 6.0}) {
        BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 1), {d, 2}, {1, 0}, Bend({1, 0}, -1), 1, -1};
        BlendCurveBuilder b(p, 1, 2, false);
        Vec2 Q0, Q1;
        const bool ok = b.CrossTangentWithTransitions(Q0, Q1);
        EXPECT_EQ(ok, d > 2) << d;
        if (ok) {
            // Symmetric about the middle of the centres (d/2, 1).
            EXPECT_NEAR(Q0.x + Q1.x, d, 1e-12);
            EXPECT_NEAR(Q0.y + Q1.y, 2, 1e-12);
        }
    }
}

TEST(BlendTwoSided, OppositeTurnOnTheStartLineOrTooTight) {
    BlendCurveBuilder line(Straight({0, 0}, {1, 0}, {3, 0}, {1, 0}), 1, 1, false);
    line.ConnectOppositeTurn();
    EXPECT_TRUE(line.curve.IsValid());
    EXPECT_EQ(line.curve.pieces.Count(), 1u);
    // The arc through the chord's midpoint (0.5, 0.5) has radius 0.5, below
    // 1.1 / 2: nothing is added.
    BlendCurveBuilder tight(Straight({0, 0}, {1, 0}, {1, 1}, {1, 0}), 2, 1, false);
    tight.ConnectOppositeTurn();
    EXPECT_FALSE(tight.curve.IsValid());
    EXPECT_EQ(tight.curve.pieces.Count(), 0u);
}

// ---- sub-solvers -------------------------------------------------------------

TEST(BlendSubSolvers, BracketIsEmptyOnTheTangentArc) {
    // (0, 0) heading +x with curvature 1 already on the circle through (1, 1).
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 1), {1, 1}, {0, 1}, Bend({0, 1}, 1), 1, 1};
    BlendCurveBuilder b(p, 1, 1, false);
    double s1 = 7, s2 = 7, lo = 7, hi = 7;
    b.ClothoidToEndBracket(s1, s2, lo, hi);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    BlendCurveBuilder c(p, 1, 1, false);
    c.SolveClothoidToEnd();
    ASSERT_TRUE(c.curve.IsValid());
    ASSERT_EQ(c.curve.pieces.Count(), 1u);
    EXPECT_NEAR(c.curve.totalLength, kPi / 2, 1e-12);
}

TEST(BlendSubSolvers, BisectionOfTheCentreResidual) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {3, 2}, {0, 1}), 1, 1, false);
    double s1 = 0, s2 = 0, lo = 0, hi = 0;
    b.ClothoidToEndBracket(s1, s2, lo, hi);
    ASSERT_NE(s1, 0);
    // The same clothoid, independently set up, for the residual.
    const Clothoid2D K = ClothoidSegment2D::Setup(b.P0, b.T0, b.A0, s1);
    auto r = [&](double s) { return ClothoidCentreResidual(K, b.P0, b.P1, b.k0, s, s1, 1); };
    // Find a sign change and a stretch without one.
    double a = -1, c = -1;
    for (int i = 1; i < 400 && a < 0; ++i)
        if (r(hi * (i - 1) / 400 + 1e-9) * r(hi * i / 400) < 0) a = hi * (i - 1) / 400 + 1e-9, c = hi * i / 400;
    ASSERT_GT(a, 0);
    double root = -1;
    ASSERT_TRUE(b.BisectResidual(a, c, root, 1e-12, 1e-12, 0));
    // At the root the osculating centre is as far from P0 as from P1.
    double q[2], d[2];
    K.Evaluate(root, q, d, nullptr, nullptr);
    const double k = s1 * root, R = 1 / k;
    const Vec2 centre = {q[0] - R * d[1], q[1] + R * d[0]};
    EXPECT_NEAR(std::hypot(centre.x - b.P0.x, centre.y - b.P0.y), std::hypot(centre.x - b.P1.x, centre.y - b.P1.y),
                1e-9);
    // An end within the residual tolerance is the root itself.
    ASSERT_TRUE(b.BisectResidual(root, c, root, 1e-12, 1e-12, std::fabs(r(root)) * 2 + 1e-15));
    // No sign change, no root: the stretch just past the bracketing step.
    const double x = c + 1e-9, y = c + 1e-3 * (hi - c);
    ASSERT_GT(r(x) * r(y), 0);
    EXPECT_FALSE(b.BisectResidual(x, y, root, 1e-12, 1e-12, 0));
}

TEST(BlendSubSolvers, BiarcNormalsForSAndC) {
    Vec2 N0, N1;
    // S: the arcs turn opposite ways, both normals stay.
    BlendCurveBuilder s(Straight({0, 0}, {1, 0}, {2, 1}, {1, 0}), 1, 1, false);
    EXPECT_FALSE(s.BiarcNormals(N0, N1));
    EXPECT_EQ(N0.y, 1);
    EXPECT_EQ(N1.y, -1);
    // C: the end heads back; the start is the better aligned with the chord
    // (1, 2), so its normal is negated.
    BlendCurveBuilder c(Straight({0, 0}, {1, 0}, {1, 2}, {-1, 0}), 1, 1, false);
    EXPECT_TRUE(c.BiarcNormals(N0, N1));
    EXPECT_EQ(N0.y, -1);
    EXPECT_EQ(N1.y, -1);
    // Mirrored alignment: the end's normal is negated instead.
    BlendCurveBuilder m(Straight({0, 0}, {-1, 0}, {1, 2}, {1, 0}), 1, 1, false);
    EXPECT_TRUE(m.BiarcNormals(N0, N1));
    EXPECT_EQ(N0.y, 1);
    EXPECT_EQ(N1.y, 1);
}

TEST(BlendSubSolvers, CornerSplitBetweenAFifthAndFourFifths) {
    EXPECT_TRUE(CornerSplitAccepted(0.8, 0.2));
    EXPECT_TRUE(CornerSplitAccepted(0.2, 0.8));
    EXPECT_TRUE(CornerSplitAccepted(1, 1));
    EXPECT_FALSE(CornerSplitAccepted(0.81, 0.19));
    EXPECT_FALSE(CornerSplitAccepted(0.19, 0.81));
    EXPECT_FALSE(CornerSplitAccepted(NAN, 1));
}

TEST(BlendSubSolvers, CurvatureRetriesGrowByPowersOfElevenTenths) {
    // Whatever level is accepted, both ends reach kappa 1.1^level exactly.
    const BlendProblem cases[] = {
        Straight({0, 0}, {1, 0}, {4, 4}, {0, 1}),
        Straight({0, 0}, {1, 0}, {4, 1}, {0, 1}),
        Straight({0, 0}, {1, 0}, {1, 4}, {-1, 0}),
        {{0, 0}, {1, 0}, Bend({1, 0}, 0.2), {3, 3}, {0, 1}, Bend({0, 1}, 0.4), 0.2, 0.4},
    };
    int retried = 0;
    for (const BlendProblem& p : cases) {
        BlendCurveBuilder b(p, 1, 1, false);
        const double kappa = 0.5;
        b.SolveCurvature(kappa, std::hypot(p.P1.x - p.P0.x, p.P1.y - p.P0.y), 0);
        const double level = std::log(b.k0 / kappa) / std::log(1.1);
        EXPECT_NEAR(level, std::round(level), 1e-9);
        EXPECT_GE(std::round(level), 0);
        EXPECT_LE(std::round(level), 10);
        EXPECT_NEAR(b.k1, b.k0, 1e-9 * b.k0);
        if (std::round(level) > 0) ++retried;
    }
    EXPECT_GT(retried, 0);
}

}  // namespace blend_solvers_test
}  // namespace
