#include "coordinated/segments/blend_curve.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {
namespace blend_curve_test {

BlendPiece Piece(RtSharedPtr<ISegment> s, double length, bool reversed = false) {
    BlendPiece p;
    p.segment = static_cast<RtSharedPtr<ISegment>&&>(s);
    p.length = length;
    p.reversed = reversed;
    return p;
}

// Line (0,0)-(1,0), a piece of no length, line (1,0)-(1,2) traversed from
// its end, and a quarter arc; lengths 1, 0, 2, pi/2.
class BlendCurve : public ::testing::Test {
protected:
    void SetUp() override {
        const Vec2 a = {0, 0}, b = {1, 0}, c = {1, 2};
        curve.pieces.PushBack(Piece(MakeLinePiece(&a, &b), 1));
        curve.pieces.PushBack(Piece(MakeLinePiece(&b, &b), 0));
        curve.pieces.PushBack(Piece(MakeLinePiece(&c, &b), 2, true));
        curve.pieces.PushBack(Piece(MakeArcPiece({0, 2}, 1, 0, 3.14159265358979323846 / 2), 1.5707963267948966));
        curve.Finish();
    }
    PlanarBlendCurve curve;
};

TEST_F(BlendCurve, FinishSharesTheFractionByLength) {
    EXPECT_TRUE(curve.IsValid());
    const double total = 3 + 1.5707963267948966;
    EXPECT_DOUBLE_EQ(curve.totalLength, total);
    EXPECT_DOUBLE_EQ(curve.pieces[0].endFraction, 1 / total);
    EXPECT_DOUBLE_EQ(curve.pieces[1].endFraction, 1 / total);
    EXPECT_DOUBLE_EQ(curve.pieces[2].endFraction, 3 / total);
    EXPECT_DOUBLE_EQ(curve.pieces[3].endFraction, 1.0);
}

TEST_F(BlendCurve, EvaluatesThePieceHoldingTheFraction) {
    const double total = curve.totalLength;
    double p[2], v[2], a[2], j[2];
    // At the first piece's end fraction: the next piece with a length (the
    // empty one is skipped), the reversed line at its start.
    curve.Evaluate(1 / total, p, v, a, j);
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[1], 0, 1e-15);
    // Its derivative by the fraction: unit direction times the total length.
    EXPECT_NEAR(v[0], 0, 1e-12);
    EXPECT_NEAR(v[1], total, 1e-12);
    curve.Evaluate(2 / total, p, v, nullptr, nullptr);
    EXPECT_NEAR(p[1], 1, 1e-14);
    curve.Evaluate(1.0, p, v, a, j);
    EXPECT_NEAR(p[0], 0, 1e-15);
    EXPECT_NEAR(p[1], 3, 1e-15);
    // On the arc: |a| = total^2 / r.
    curve.Evaluate(3.5 / total, p, v, a, j);
    EXPECT_NEAR(std::hypot(a[0], a[1]), total * total, 1e-10);
}

TEST_F(BlendCurve, ReversedCurveRunsBackwards) {
    PlanarBlendCurve back;
    for (const BlendPiece& p : curve.pieces) back.pieces.PushBack(p);
    back.Finish();
    back.reversed = true;
    for (double x : {0.1, 0.4, 0.77}) {
        double p[2], v[2], a[2], j[2], q[2], w[2], b[2], k[2];
        curve.Evaluate(1 - x, p, v, a, j);
        back.Evaluate(x, q, w, b, k);
        for (int i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(q[i], p[i]);
            EXPECT_DOUBLE_EQ(w[i], -v[i]);
            EXPECT_DOUBLE_EQ(b[i], a[i]);
            EXPECT_DOUBLE_EQ(k[i], -j[i]);
        }
    }
}

TEST(BlendPieces, ArcQuinticIsTheTaylorArc) {
    double c[2][6];
    // Straight: the line P + u L T/|T|.
    SetupArcQuintic2D(c, {1, 2}, {3, 4}, {0, 0}, 2);
    const double line[2][6] = {{1, 1.2, 0, 0, 0, 0}, {2, 1.6, 0, 0, 0, 0}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(c[i][k], line[i][k], 1e-15);
    // Unit tangent, curvature 1/rho: the Taylor series of the circle
    // (rho sin(u L / rho), rho (1 - cos(u L / rho))) up to u^5.
    const double rho = 2, L = 0.5, q = L / rho;
    SetupArcQuintic2D(c, {0, 0}, {1, 0}, {0, 1 / rho}, L);
    const double x[6] = {0, L, 0, -rho * q * q * q / 6, 0, rho * q * q * q * q * q / 120};
    const double y[6] = {0, 0, rho * q * q / 2, 0, -rho * q * q * q * q / 24, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(c[0][k], x[k], 1e-15) << k;
        EXPECT_NEAR(c[1][k], y[k], 1e-15) << k;
    }
    // The piece made from it evaluates that polynomial.
    RtSharedPtr<ISegment> piece = MakeArcQuinticPiece({0, 0}, {1, 0}, {0, 1 / rho}, L);
    double p[2];
    piece->Evaluate(1.0, p, nullptr, nullptr, nullptr);
    EXPECT_NEAR(p[0], rho * std::sin(q), 1e-6);
    EXPECT_NEAR(p[1], rho * (1 - std::cos(q)), 1e-6);
}

TEST(BlendPieces, CopiesEvaluateAsTheirOriginals) {
    ClothoidSegment2D clothoid(ClothoidSegment2D::Setup({0, 0}, {1, 0}, {0, 0.5}, 2), 1.5);
    const double centre[2] = {1, 1};
    ArcSegment2D arc(centre, 2, 1.0, 0.25);
    RtSharedPtr<ISegment> copies[2] = {MakeClothoidPiece(clothoid), MakeArcPiece(arc)};
    ISegment* originals[2] = {&clothoid, &arc};
    for (int k = 0; k < 2; ++k) {
        double p[2], q[2];
        originals[k]->Evaluate(0.6, p, nullptr, nullptr, nullptr);
        copies[k]->Evaluate(0.6, q, nullptr, nullptr, nullptr);
        EXPECT_EQ(p[0], q[0]);
        EXPECT_EQ(p[1], q[1]);
    }
    RtSharedPtr<ISegment> made = MakeClothoidPiece({0, 0}, {1, 0}, {0, 0.5}, 2, 1.5);
    double p[2], q[2];
    made->Evaluate(1.0, p, nullptr, nullptr, nullptr);
    clothoid.Evaluate(1.0, q, nullptr, nullptr, nullptr);
    EXPECT_EQ(p[0], q[0]);
    RtSharedPtr<ISegment> quintic = MakeQuinticPiece({0, 0}, {1, 0}, {0, 0}, {2, 1}, {0, 1}, {0, 0});
    quintic->Evaluate(1.0, p, q, nullptr, nullptr);
    EXPECT_NEAR(p[0], 2, 1e-15);
    EXPECT_NEAR(q[1], 1, 1e-14);
}

}  // namespace blend_curve_test
}  // namespace
