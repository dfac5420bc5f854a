/*
 * Checks the axis and circle crossings and the planar frame fit against closed-form answers and
 * seeded random shapes. Output arguments are loaded with marker values such as 9 or 7 before calls
 * that must answer false, so a refusal that still wrote its output would show. The fit is handed
 * distances measured from a known frame and a start near that frame. Its result is judged by the
 * distances it meets, measured again here, and not by comparing frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "geometry/2d/crossings_2d.h"
#include "geometry/2d/planar_frame_fit.h"
#include "geometry/2d/shapes_2d_support.h"

namespace {

using namespace geo2dtest;

TEST(Crossings2D, LineWithTheXAxis) {
    Vec2 x{9, 9};
    ASSERT_TRUE(IntersectLineWithXAxis2D(PoseOfAngle(M_PI / 4, 1, 1), x));
    EXPECT_NEAR(x.x, 0.0, 1e-15);
    EXPECT_EQ(x.y, 0.0);
    // Almost horizontal: the same crossing formed without dividing by s.
    const double a = 1e-13 * 0.5;
    ASSERT_TRUE(IntersectLineWithXAxis2D(Pose2D{std::sin(1e-5), std::cos(1e-5), 2, 1e-5}, x));
    // The line passes (2, 1e-5) at an angle of 1e-5, so it reaches the axis about 1 to the left,
    // near x = 1. Its cosine is about 5e-11 short of 1, which still counts as crossing.
    EXPECT_NEAR(x.x, 2 - 1e-5 / std::tan(1e-5), 1e-9);
    x = {9, 9};
    // A cosine 1e-13 short of 1 counts as parallel to the axis: the answer is false and x keeps
    // its 9.
    EXPECT_FALSE(IntersectLineWithXAxis2D(Pose2D{std::sqrt(2 * a), 1 - 1e-13, 0, 1}, x));
    EXPECT_EQ(x.x, 9);
}

TEST(Crossings2D, CircleWithTheXAxis) {
    Vec2 p1{9, 9}, p2{9, 9};
    ASSERT_TRUE(CircleXAxisCrossings2D(2, Pose2D{0, 1, 3, 1}, p1, p2));
    // The centre is 1 above the axis, so half the chord is sqrt(4 - 1). The crossing with the
    // larger x comes first.
    EXPECT_DOUBLE_EQ(p1.x, 3 + std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(p2.x, 3 - std::sqrt(3.0));
    // At 2 + 1e-13 the term under the root is about -4e-13. It must count as tangency, with both
    // points at the centre's x, and neither fail nor give NaN.
    for (double h : {2.0, 2.0 + 1e-13}) {
        ASSERT_TRUE(CircleXAxisCrossings2D(2, Pose2D{0, 1, 3, h}, p1, p2)) << h;
        EXPECT_EQ(p1.x, 3);
        EXPECT_EQ(p2.x, 3);
    }
    p1 = {9, 9};
    EXPECT_FALSE(CircleXAxisCrossings2D(2, Pose2D{0, 1, 3, 2.001}, p1, p2));
    EXPECT_EQ(p1.x, 9);
}

TEST(Crossings2D, TwoCircles) {
    Vec2 p1, p2;
    ASSERT_TRUE(CircleCircleCrossings2D(1, 1, Pose2D{0, 1, 1, 0}, p1, p2));
    EXPECT_NEAR(p1.x, 0.5, 1e-15);
    EXPECT_NEAR(p1.y, std::sqrt(0.75), 1e-15);
    EXPECT_NEAR(p2.y, -std::sqrt(0.75), 1e-15);
    // Coinciding circles still answer true and hand out points on the circle, while concentric
    // circles of different radii answer false.
    ASSERT_TRUE(CircleCircleCrossings2D(2, 2, Pose2D{0, 1, 0, 0}, p1, p2));
    EXPECT_EQ(p1.x, 2);
    EXPECT_EQ(p2.y, 0);
    EXPECT_FALSE(CircleCircleCrossings2D(1, 2, Pose2D{0, 1, 0, 0}, p1, p2));
    // Random crossing circles: both points lie on both circles.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-2, 2), r(0.5, 2);
    for (int i = 0; i < 200; ++i) {
        const double ra = r(rng), rb = r(rng), x = u(rng), y = u(rng);
        const double d = std::hypot(x, y);
        // Pairs that are apart, nested or within 1e-3 of touching are skipped: close to tangency
        // the root magnifies rounding beyond the 1e-9 asked for below.
        if (d > ra + rb - 1e-3 || d < std::fabs(ra - rb) + 1e-3) continue;
        ASSERT_TRUE(CircleCircleCrossings2D(ra, rb, Pose2D{0, 1, x, y}, p1, p2));
        for (const Vec2& p : {p1, p2}) {
            // The second radius belongs to the circle at the origin and the first to the one
            // placed by the pose; swapping them breaks both checks.
            EXPECT_NEAR(std::hypot(p.x, p.y), rb, 1e-9);
            EXPECT_NEAR(std::hypot(p.x - x, p.y - y), ra, 1e-9);
        }
    }
}

TEST(Crossings2D, RectangleChord) {
    CSegment2D chord;
    ASSERT_TRUE(CRectangle2D::ChordOnXAxis(CRectangle2D(4, 2), Pose2D{0, 1, 0, 0}, chord));
    EXPECT_NEAR(chord.GetStart().x, 2, 1e-15);
    EXPECT_NEAR(chord.GetEnd().x, -2, 1e-15);
    // A corner on the axis: a chord of length 0 there.
    ASSERT_TRUE(CRectangle2D::ChordOnXAxis(CRectangle2D(2, 2), PoseOfAngle(M_PI / 4, 0, std::sqrt(2.0)), chord));
    // Half the square's diagonal is sqrt(2), exactly the height it is raised by, so its lowest
    // corner lands on the origin.
    EXPECT_NEAR(chord.length, 0, 1e-12);
    EXPECT_NEAR(chord.GetStart().x, 0, 1e-12);
    // Resting on the axis: the two upright edges' ends.
    ASSERT_TRUE(CRectangle2D::ChordOnXAxis(CRectangle2D(4, 2), Pose2D{0, 1, 0, 1}, chord));
    EXPECT_NEAR(chord.length, 4, 1e-15);
    const CSegment2D untouched(7, 7, 8, 8);
    chord = untouched;
    // With a half height of 1 and the centre at 1.5, the lower side stays 0.5 above the axis.
    EXPECT_FALSE(CRectangle2D::ChordOnXAxis(CRectangle2D(4, 2), Pose2D{0, 1, 0, 1.5}, chord));
    EXPECT_EQ(chord.GetStart().x, 7);
}

Frame3x4 PlanarTestFrame(double a, double x, double y) {
    Frame3x4 f{};
    f.R(0, 0) = std::cos(a);
    f.R(1, 0) = std::sin(a);
    f.R(0, 1) = -std::sin(a);
    f.R(1, 1) = std::cos(a);
    f.R(2, 2) = 1;
    f.t = {x, y, 0};
    return f;
}

// Sums the squared differences between each wanted length and the distance from the fixed point
// f[k] to the body point m[k] carried by T. It is 0 exactly when T meets the three lengths.
double FitResidual2(const Vec2 f[3], const Vec2 m[3], const double l[3], const Frame3x4& T) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double qx = T.R(0, 0) * m[k].x + T.R(0, 1) * m[k].y + T.t.x;
        const double qy = T.R(1, 0) * m[k].x + T.R(1, 1) * m[k].y + T.t.y;
        const double e = l[k] - std::hypot(f[k].x - qx, f[k].y - qy);
        sum += e * e;
    }
    return sum;
}

TEST(PlanarFrameFit, MeetsDistancesMadeFromAKnownFrame) {
    // A three-rod platform at machine scale (millimetres): body points on a
    // triangle of radius 50, each rod leaving it across the radius (the unit
    // steps of the Jacobian need the rotation to act in first order).
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 100; ++i) {
        Vec2 f[3], m[3];
        for (int k = 0; k < 3; ++k) {
            const double b = 2 * M_PI * k / 3 + 0.1 * u(rng);
            m[k] = {50 * std::cos(b), 50 * std::sin(b)};
            const double across = b + M_PI / 2 + 0.2 * u(rng);
            f[k] = {m[k].x + 150 * std::cos(across), m[k].y + 150 * std::sin(across)};
        }
        const Frame3x4 truth = PlanarTestFrame(0.1 * u(rng), 10 * u(rng), 10 * u(rng));
        double l[3];
        for (int k = 0; k < 3; ++k) {
            const double qx = truth.R(0, 0) * m[k].x + truth.R(0, 1) * m[k].y + truth.t.x;
            const double qy = truth.R(1, 0) * m[k].x + truth.R(1, 1) * m[k].y + truth.t.y;
            l[k] = std::hypot(f[k].x - qx, f[k].y - qy);
        }
        // The start is off by up to 0.01 rad and 2 units along each axis, so the fit has to move.
        // Three distances can be met by more than one frame, hence the check on the residual.
        Frame3x4 T = PlanarTestFrame(std::atan2(truth.R(1, 0), truth.R(0, 0)) + 0.01 * u(rng), truth.t.x + 2 * u(rng),
                                 truth.t.y + 2 * u(rng));
        ASSERT_EQ(FitFrameToThreeDistances(f[0], f[1], f[2], m[0], m[1], m[2], l[0], l[1], l[2], T), 0) << i;
        EXPECT_LT(FitResidual2(f, m, l, T), 1e-6);
    }
}

TEST(PlanarFrameFit, AStartOnTheSolutionIsKept) {
    const Vec2 f[3] = {{0, 0}, {4, 0}, {2, 3}}, m[3] = {{-0.5, 0}, {0.5, 0}, {0, 0.5}};
    const Frame3x4 truth = PlanarTestFrame(0.1, 1.5, 1);
    double l[3];
    for (int k = 0; k < 3; ++k) {
        const double qx = truth.R(0, 0) * m[k].x + truth.R(0, 1) * m[k].y + truth.t.x;
        const double qy = truth.R(1, 0) * m[k].x + truth.R(1, 1) * m[k].y + truth.t.y;
        l[k] = std::hypot(f[k].x - qx, f[k].y - qy);
    }
    Frame3x4 T = truth;
    EXPECT_EQ(FitFrameToThreeDistances(f[0], f[1], f[2], m[0], m[1], m[2], l[0], l[1], l[2], T), 0);
    // Equality to the bit means that not even a tiny correction step may be applied when the start
    // already fits.
    EXPECT_EQ(std::memcmp(&T, &truth, sizeof T), 0);
}

TEST(PlanarFrameFit, ParallelRodsAndUnreachableTargetsFailWithAFiniteFrame) {
    // Three parallel rods: the x and y columns of the Jacobian coincide.
    const Vec2 f[3] = {{0, 0}, {1, 0}, {2, 0}}, m[3] = {{0, 0}, {1, 0}, {2, 0}};
    const double one = 1.0;
    Frame3x4 T = PlanarTestFrame(0.0, 0.3, 0.7);
    // The start shifts the three body points by the same (0.3, 0.7), so the rods share one
    // direction and their lengths cannot tell x from y. The fit reports 1.
    EXPECT_EQ(FitFrameToThreeDistances(f[0], f[1], f[2], m[0], m[1], m[2], one, one, one, T), 1);
    for (double v : T.R.m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(T.t.x) && std::isfinite(T.t.y) && std::isfinite(T.t.z));
    // Rods far too short for the spread of the fixed points.
    const Vec2 g[3] = {{0, 0}, {10, 0}, {5, 8}}, n[3] = {{-0.5, 0}, {0.5, 0}, {0, 0.5}};
    const double tiny = 0.1;
    Frame3x4 U = PlanarTestFrame(0.0, 5, 3);
    // The body points span 1 and the rods add 0.1 at each end, which cannot bridge fixed points 10
    // apart.
    EXPECT_EQ(FitFrameToThreeDistances(g[0], g[1], g[2], n[0], n[1], n[2], tiny, tiny, tiny, U), 1);
    EXPECT_TRUE(std::isfinite(U.t.x));
}

}  // namespace
