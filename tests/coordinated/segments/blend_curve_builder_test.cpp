#include "coordinated/segments/blend_curve_builder.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/segments/blend_test_support.h"

namespace {
namespace blend_curve_builder_test {

using namespace blend_test;

BlendProblem Straight(Vec2 P0, Vec2 T0, Vec2 P1, Vec2 T1) { return {P0, T0, {0, 0}, P1, T1, {0, 0}, 0, 0}; }

Vec2 Bend(const Vec2& d, double k) { return {-k * d.y, k * d.x}; }

// The point of the Euler spiral with heading k0 s + sigma s^2 / 2 from the
// origin along +x, by Simpson's rule over 20000 steps.
Vec2 SpiralPoint(double k0, double sigma, double L) {
    const int n = 20000;
    double x = 0, y = 0;
    for (int i = 0; i <= n; ++i) {
        const double s = L * i / n, th = k0 * s + sigma * s * s / 2;
        const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        x += w * std::cos(th), y += w * std::sin(th);
    }
    return {x * L / (3 * n), y * L / (3 * n)};
}

// ---- primitives ---------------------------------------------------------------

TEST(BlendBuilderPrimitives, ClothoidFromAStraightStart) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {9, 9}, {0, 1}), 0, 0, false);
    b.AppendClothoid(0.8, 1.5);
    ASSERT_EQ(b.curve.pieces.Count(), 1u);
    EXPECT_NEAR(b.k0, 0.8 * 1.5, 1e-12);
    EXPECT_NEAR(std::hypot(b.T0.x, b.T0.y), 1, 1e-12);
    EXPECT_NEAR(Curvature(b.T0, b.A0), 1.2, 1e-9);
    const Vec2 q = SpiralPoint(0, 0.8, 1.5);
    EXPECT_NEAR(b.P0.x, q.x, 1e-9);
    EXPECT_NEAR(b.P0.y, q.y, 1e-9);
    // Heading sigma L^2 / 2.
    EXPECT_NEAR(std::atan2(b.T0.y, b.T0.x), 0.8 * 1.5 * 1.5 / 2, 1e-9);
}

TEST(BlendBuilderPrimitives, NegligibleClothoidOnlyMovesTheCurvature) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {9, 9}, {0, 1}), 0, 0, false);
    b.AppendClothoid(5, 1e-13);  // sigma L = 5e-13: nothing at all
    EXPECT_EQ(b.curve.pieces.Count(), 0u);
    EXPECT_EQ(b.k0, 0);
    b.AppendClothoid(1e6, 1e-13);  // sigma L = 1e-7: the curvature jumps
    EXPECT_EQ(b.curve.pieces.Count(), 0u);
    EXPECT_NEAR(b.k0, 1e-7, 1e-20);
    EXPECT_NEAR(Curvature(b.T0, b.A0), 1e-7, 1e-20);
    EXPECT_EQ(b.P0.x, 0);
}

TEST(BlendBuilderPrimitives, ArcsMoveTheEndsAlongTheirCircles) {
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 0.5), {4, 4}, {0, 1}, Bend({0, 1}, 0.25), 0.5, 0.25};
    BlendCurveBuilder b(p, 0, 0, false);
    b.AppendArc(1.0);
    // Circle of radius 2 about (0, 2): heading 0.5 after length 1.
    EXPECT_NEAR(std::hypot(b.P0.x, b.P0.y - 2), 2, 1e-12);
    EXPECT_NEAR(std::atan2(b.T0.y, b.T0.x), 0.5, 1e-12);
    EXPECT_NEAR(Curvature(b.T0, b.A0), 0.5, 1e-12);
    b.PrependArc(2.0);
    // The end went back along its circle of radius 4 (centre (0, 4)): heading pi/2 - 0.5.
    EXPECT_NEAR(std::hypot(b.P1.x, b.P1.y - 4), 4, 1e-12);
    EXPECT_NEAR(std::atan2(b.T1.y, b.T1.x), kPi / 2 - 0.5, 1e-12);
    EXPECT_NEAR(Curvature(b.T1, b.A1), 0.25, 1e-12);
    // Too little turning for an arc: a quintic whose end state is still on the
    // circle to fifth order.
    b.PrependArc(1e-5);
    EXPECT_TRUE(dynamic_cast<QuinticSegment2D*>(b.curve.pieces[1].segment.Get()) != nullptr);
    EXPECT_NEAR(std::hypot(b.T1.x, b.T1.y), 1, 1e-15);
    EXPECT_NEAR(std::hypot(b.P1.x, b.P1.y - 4), 4, 1e-12);
    EXPECT_NEAR(std::atan2(b.T1.y, b.T1.x), kPi / 2 - 0.5 - 0.25e-5, 1e-12);
}

TEST(BlendBuilderPrimitives, PieceOrderOfBothSides) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {10, 0}, {1, 0}), 0, 0, false);
    b.PrependLine(1);
    b.PrependLine(2);
    b.AppendLine(3);
    ASSERT_EQ(b.curve.pieces.Count(), 3u);
    EXPECT_EQ(b.tailCount, 2u);
    EXPECT_EQ(b.curve.pieces[0].length, 3);
    EXPECT_EQ(b.curve.pieces[1].length, 2);
    EXPECT_EQ(b.curve.pieces[2].length, 1);
    EXPECT_NEAR(b.P0.x, 3, 1e-15);
    EXPECT_NEAR(b.P1.x, 7, 1e-15);
}

TEST(BlendBuilderPrimitives, ReverseTwiceRestoresTheProblem) {
    const BlendProblem p{{1, 2}, {0.6, 0.8}, {-0.4, 0.3}, {5, 1}, {1, 0}, {0, -2}, 0.5, -2};
    BlendCurveBuilder b(p, 0, 0, false);
    b.Reverse();
    EXPECT_EQ(b.P0.x, 5);
    EXPECT_EQ(b.T0.x, -1);
    EXPECT_EQ(b.k0, 2);
    EXPECT_EQ(b.k1, -0.5);
    b.Reverse();
    EXPECT_TRUE(b.curve.reversed);
    const double a[] = {b.P0.x, b.P0.y, b.T0.x, b.T0.y, b.A0.x, b.A0.y, b.P1.x, b.P1.y, b.T1.x, b.T1.y, b.A1.x, b.A1.y, b.k0, b.k1};
    const double e[] = {1, 2, 0.6, 0.8, -0.4, 0.3, 5, 1, 1, 0, 0, -2, 0.5, -2};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(a[i], e[i]) << i;
}

TEST(BlendBuilderPrimitives, BalancingEqualDistancesAddsNothing) {
    // Corner (2, 0), both 2 away.
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {2, 2}, {0, 1}), 0, 0, false);
    b.BalanceCornerDistances(false, false);
    EXPECT_EQ(b.curve.pieces.Count(), 0u);
    // Start 3 away, end 1: the start advances by 2 unless kept.
    BlendCurveBuilder c(Straight({-1, 0}, {1, 0}, {2, -1}, {0, 1}), 0, 0, false);
    c.BalanceCornerDistances(false, true);
    EXPECT_EQ(c.curve.pieces.Count(), 0u);
    c.BalanceCornerDistances(false, false);
    ASSERT_EQ(c.curve.pieces.Count(), 1u);
    EXPECT_NEAR(c.P0.x, 1, 1e-15);
}

TEST(BlendBuilderPrimitives, ConnectToEndStraightAheadIsAQuintic) {
    BlendCurveBuilder b(Straight({0, 0}, {2, 0}, {3, 0}, {1, 0}), 0, 0, false);
    b.ConnectToEnd();
    ASSERT_EQ(b.curve.pieces.Count(), 1u);
    EXPECT_TRUE(dynamic_cast<QuinticSegment2D*>(b.curve.pieces[0].segment.Get()) != nullptr);
    EXPECT_EQ(b.curve.pieces[0].length, 3);
    // Off the tangent: the arc through P1, of length r |sweep|.
    BlendCurveBuilder c(Straight({0, 0}, {1, 0}, {1, 1}, {0, 1}), 0, 0, false);
    c.ConnectToEnd();
    ASSERT_EQ(c.curve.pieces.Count(), 1u);
    EXPECT_NEAR(c.curve.pieces[0].length, kPi / 2, 1e-12);
    const Jet e = PieceAt(*c.curve.pieces[0].segment, 1);
    EXPECT_NEAR(e.p.x, 1, 1e-12);
    EXPECT_NEAR(e.p.y, 1, 1e-12);
}

TEST(BlendBuilderPrimitives, CurvatureProfileTurnsTheHeading) {
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 0.3), {9, 9}, {0, 1}, {0, 0}, 0.3, 0};
    BlendCurveBuilder b(p, 0, 0, false);
    ASSERT_TRUE(b.AppendCurvatureProfile(1.2, 2, 1, false, false));
    EXPECT_NEAR(std::atan2(b.T0.y, b.T0.x), 1.2, 1e-9);
    EXPECT_NEAR(b.k0, 0, 1e-9);
    // dropLast stops on the plateau, single reaches it in one clothoid.
    BlendCurveBuilder c(p, 0, 0, false), d(p, 0, 0, false);
    ASSERT_TRUE(c.AppendCurvatureProfile(1.2, 2, 1, false, true));
    ASSERT_TRUE(d.AppendCurvatureProfile(1.2, 2, 1, true, false));
    EXPECT_NEAR(c.k0, 1, 1e-9);
    EXPECT_NEAR(d.k0, 1, 1e-9);
    EXPECT_EQ(d.curve.pieces.Count(), 1u);
    // A turn the limits cannot plan: nothing changes.
    BlendCurveBuilder e(p, 0, 0, false);
    EXPECT_FALSE(e.AppendCurvatureProfile(1.2, 0, 1, false, false));
    EXPECT_EQ(e.curve.pieces.Count(), 0u);
}

TEST(BlendBuilderPrimitives, ReversedResultIsAppendedBackwards) {
    BlendCurveBuilder inner(Straight({0, 0}, {1, 0}, {3, 0}, {1, 0}), 0, 0, false);
    inner.Reverse();
    inner.AppendLine(1);  // from (3, 0) towards -x
    inner.AppendLine(2);
    BlendCurveBuilder outer(Straight({0, 0}, {1, 0}, {3, 0}, {1, 0}), 0, 0, false);
    outer.AppendResult(inner.curve);
    outer.curve.Finish();
    ASSERT_EQ(outer.curve.pieces.Count(), 2u);
    EXPECT_TRUE(outer.curve.pieces[0].reversed);
    const Jet a = At(outer.curve, 0), m = At(outer.curve, 1.0 / 3), e = At(outer.curve, 1);
    EXPECT_NEAR(a.p.x, 0, 1e-15);
    EXPECT_NEAR(m.p.x, 1, 1e-15);
    EXPECT_NEAR(e.p.x, 3, 1e-15);
    EXPECT_GT(a.v.x, 0);
}

// ---- geometry -------------------------------------------------------------------

TEST(BlendGeometry, StraightEndsAtARightAngle) {
    BlendCurveBuilder b(Straight({0, 0}, {1, 0}, {4, 3}, {0, 1}), 0, 0, false);
    EXPECT_NEAR(b.geometry.Corner().x, 4, 1e-15);
    EXPECT_NEAR(b.geometry.Corner().y, 0, 1e-15);
    EXPECT_NEAR(b.geometry.StartDistance(), 4, 1e-15);
    EXPECT_NEAR(b.geometry.EndDistance(), 3, 1e-15);
    EXPECT_TRUE(std::isnan(b.geometry.RearStartDistance()));
    EXPECT_TRUE(std::isnan(b.geometry.RearEndDistance()));
    // Moving the start along its line shifts the cached distance.
    b.AppendLine(1);
    EXPECT_NEAR(b.geometry.StartDistance(), 3, 1e-15);
}

TEST(BlendGeometry, ParallelStraightEnds) {
    BlendCurveBuilder b(Straight({0, 0}, {2, 0}, {5, 1}, {1, 0}), 0, 0, false);
    EXPECT_TRUE(std::isnan(b.geometry.Corner().x));
    EXPECT_NEAR(b.geometry.StartDistance(), 5, 1e-15);
    EXPECT_EQ(b.geometry.EndDistance(), 0);
    EXPECT_TRUE(std::isnan(b.geometry.RearStartDistance()));
}

TEST(BlendGeometry, StartLineTangentToTheEndCircle) {
    // End circle of radius 1 about (3, 1): the x axis touches it at (3, 0).
    for (double x0 : {0.0, 5.0}) {
        BlendProblem p{{x0, 0}, {1, 0}, {0, 0}, {4, 1}, {0, 1}, Bend({0, 1}, 1), 0, 1};
        BlendCurveBuilder b(p, 0, 0, false);
        const Vec2 c = b.geometry.Corner(), r = b.geometry.RearCorner();
        if (x0 < 3) {
            EXPECT_NEAR(c.x, 3, 1e-6);
            EXPECT_TRUE(std::isnan(r.x));
        } else {
            EXPECT_TRUE(std::isnan(c.x));
            EXPECT_NEAR(r.x, 3, 1e-6);
        }
    }
}

TEST(BlendGeometry, CurvedEndsWhoseCirclesDoNotMeet) {
    // Start circle radius 1 about (0, 1), end circle radius 1 about (5, 1);
    // they face each other at (1, 1) and (4, 1).
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 1), {5, 0}, {-1, 0}, Bend({-1, 0}, -1), 1, -1};
    BlendCurveBuilder b(p, 0, 0, false);
    EXPECT_TRUE(std::isnan(b.geometry.Corner().x));
    // From (0, 0) counter-clockwise to (1, 1): a quarter turn.
    EXPECT_NEAR(b.geometry.StartDistance(), kPi / 2, 1e-9);
    // From (5, 0) backwards along the end's path (heading +x, counter-clockwise)
    // round (6, 1) and (5, 2) to (4, 1): three quarters.
    EXPECT_NEAR(b.geometry.EndDistance(), 3 * kPi / 2, 1e-9);
}

TEST(BlendGeometry, TinyCurvatureHasACircleButCountsAsStraight) {
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 1e-13), {4, 3}, {0, 1}, {0, 0}, 1e-13, 0};
    BlendCurveBuilder b(p, 0, 0, false);
    EXPECT_TRUE(HasCircle(b.geometry.StartCircle()));
    EXPECT_NEAR(b.geometry.StartCircle().radius, 1e13, 1e3);
    EXPECT_NEAR(b.geometry.Corner().x, 4, 1e-12);
    EXPECT_TRUE(b.geometry.SameTurningSense());
}

}  // namespace blend_curve_builder_test
}  // namespace
