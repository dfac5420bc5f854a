/*
 * Checks planar arcs, Fresnel integrals and clothoids against values worked out by hand and
 * against the Gauss-Legendre quadrature Integrate. The arc builders write into a PlanarArc and
 * return an HRESULT, so the tests check the code first and read the centre, radius and angles only
 * after success. The sign of endAngle minus startAngle carries the turning sense, positive for
 * counter-clockwise. The clothoid tests rebuild the curve by integrating its heading, so they
 * don't depend on the Fresnel code tested above them.
 */
#include "coordinated/segments/planar_arcs.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/segments/blend_curve.h"
#include "coordinated/segments/segments_test_support.h"

namespace {
namespace planar_arcs_test {

using segments_test::Integrate;
using segments_test::kPi;

constexpr HRESULT kNoArc = Hr(0x98118160u);

// The start is (1, 0) on the unit circle, so a case's sweep is simply the signed angle to its end.
// A half turn has no shorter side, so kArcShort and kArcLong are refused there. When start and end
// coincide, only kArcLong makes a full turn. An end off the circle, such as (0, 2), or an unknown
// direction is refused as well.
TEST(ComputeArcAngles, SweepsOfTheFourDirections) {
    struct Case {
        Vec2 end;
        uint32_t direction;
        HRESULT result;
        double sweep;
    } cases[] = {
        {{0, 1}, kArcCounterClockwise, S_OK_, kPi / 2},
        {{0, 1}, kArcShort, S_OK_, kPi / 2},
        {{0, 1}, kArcClockwise, S_OK_, -3 * kPi / 2},
        {{0, 1}, kArcLong, S_OK_, -3 * kPi / 2},
        {{1, 0}, kArcClockwise, S_OK_, 0},
        {{1, 0}, kArcCounterClockwise, S_OK_, 0},
        {{1, 0}, kArcShort, S_OK_, 0},
        {{1, 0}, kArcLong, S_OK_, 2 * kPi},
        {{-1, 0}, kArcClockwise, S_OK_, -kPi},
        {{-1, 0}, kArcCounterClockwise, S_OK_, kPi},
        {{-1, 0}, kArcShort, kNoArc, 0},
        {{-1, 0}, kArcLong, kNoArc, 0},
        {{0, 2}, kArcCounterClockwise, kNoArc, 0},
        {{0, 1}, 0x3004, kNoArc, 0},
    };
    for (const Case& c : cases) {
        ArcAngles a;
        const HRESULT r = ComputeArcAngles({1, 0}, {0, 0}, c.end, c.direction, a);
        EXPECT_EQ(r, c.result) << c.end.x << "," << c.end.y << " " << std::hex << c.direction;
        // Angles and radius are read only on success; nothing is asserted about the output of a
        // refused call.
        if (r == S_OK_) {
            EXPECT_NEAR(a.endAngle - a.startAngle, c.sweep, 1e-15) << c.end.x << "," << c.end.y << " " << std::hex
                                                                   << c.direction;
            EXPECT_DOUBLE_EQ(a.radius, 1.0);
        }
    }
}

TEST(ArcThroughThreePoints, CircumcircleWithTheViaPointBetween) {
    PlanarArc a;
    // All three points are 1 from the origin, and the via point at kPi / 2 puts the arc on the
    // upper half, from 0 to kPi.
    ASSERT_EQ(ArcThroughThreePoints({1, 0}, {0, 1}, {-1, 0}, a), S_OK_);
    EXPECT_NEAR(a.centre.x, 0, 1e-15);
    EXPECT_NEAR(a.centre.y, 0, 1e-15);
    EXPECT_DOUBLE_EQ(a.radius, 1.0);
    EXPECT_NEAR(a.startAngle, 0, 1e-15);
    EXPECT_NEAR(a.endAngle, kPi, 1e-15);
    // The other way round: via below, clockwise.
    ASSERT_EQ(ArcThroughThreePoints({1, 0}, {0, -1}, {-1, 0}, a), S_OK_);
    // Start and end are the same as before, so the via point alone decides the sign of the sweep.
    EXPECT_NEAR(a.endAngle - a.startAngle, -kPi, 1e-14);
    // Off-centre circle: every point at the radius.
    ASSERT_EQ(ArcThroughThreePoints({3, 1}, {2, 2}, {1, 1}, a), S_OK_);
    EXPECT_NEAR(a.centre.x, 2, 1e-14);
    EXPECT_NEAR(a.centre.y, 1, 1e-14);
    // Points on one line have no circumcircle, and two equal points leave it undetermined; both
    // must be refused.
    EXPECT_EQ(ArcThroughThreePoints({0, 0}, {1, 1}, {2, 2}, a), kNoArc);
    EXPECT_EQ(ArcThroughThreePoints({0, 0}, {0, 0}, {2, 2}, a), kNoArc);
}

TEST(ArcFromChordAndRadius, CentreSidesAndTheHalfChord) {
    PlanarArc a;
    // Short clockwise: centre right of the chord from (0,0) to (2,0).
    ASSERT_EQ(ArcFromChordAndRadius({0, 0}, 2, {2, 0}, true, true, a), S_OK_);
    // Half the chord is 1 and the radius 2, so the centre lies sqrt(4 - 1) = sqrt(3) off the
    // chord's midpoint.
    EXPECT_NEAR(a.centre.x, 1, 1e-15);
    EXPECT_NEAR(a.centre.y, -std::sqrt(3.0), 1e-15);
    EXPECT_LT(a.endAngle - a.startAngle, 0);
    EXPECT_LT(std::fabs(a.endAngle - a.startAngle), kPi);
    // Clearing the first flag turns the arc counter-clockwise and moves the centre to the other
    // side of the chord.
    ASSERT_EQ(ArcFromChordAndRadius({0, 0}, 2, {2, 0}, false, true, a), S_OK_);
    EXPECT_NEAR(a.centre.y, std::sqrt(3.0), 1e-15);
    // The radius falls short of the half chord by 1e-9, which counts as rounding: the call
    // succeeds with the centre practically on the midpoint.
    ASSERT_EQ(ArcFromChordAndRadius({0, 0}, 1 - 1e-9, {2, 0}, false, false, a), S_OK_);
    EXPECT_NEAR(a.centre.x, 1, 1e-12);
    EXPECT_NEAR(a.centre.y, 0, 1e-4);
    // A radius of 0.9 can't span a chord of 2, and that gap is far beyond rounding.
    EXPECT_EQ(ArcFromChordAndRadius({0, 0}, 0.9, {2, 0}, false, false, a), kNoArc);
    // A chord of 1e-9 is treated as no chord, although radius 1 could span it.
    EXPECT_EQ(ArcFromChordAndRadius({0, 0}, 1, {0, 1e-9}, false, false, a), kNoArc);
}

TEST(OsculatingArc, CircleOfCurvature) {
    PlanarArc a;
    // The curvature is cross((1, 0), (0, 1)) / 1 = 1, so the centre sits 1 to the left of the
    // heading. Seen from there the start point is straight below, at -kPi / 2.
    ASSERT_EQ(OsculatingArc({0, 0}, {1, 0}, {0, 1}, kPi / 2, a), S_OK_);
    EXPECT_DOUBLE_EQ(a.radius, 1.0);
    EXPECT_NEAR(a.centre.x, 0, 1e-15);
    EXPECT_NEAR(a.centre.y, 1, 1e-15);
    EXPECT_NEAR(a.startAngle, -kPi / 2, 1e-15);
    EXPECT_NEAR(a.endAngle, 0, 1e-15);
    // Clockwise turn, radius from |d1|^3 / cross.
    ASSERT_EQ(OsculatingArc({1, 1}, {0, 2}, {4, 0}, 0, a), S_OK_);
    // cross((0, 2), (4, 0)) = -8 and |d1|^3 = 8, which gives curvature -1: radius 1 with the
    // centre on the right, at (2, 1).
    EXPECT_DOUBLE_EQ(a.radius, 1.0);
    EXPECT_NEAR(a.centre.x, 2, 1e-15);
    EXPECT_EQ(a.endAngle, a.startAngle);
    // A second derivative parallel to the first means zero curvature, so there is no circle to
    // return.
    EXPECT_EQ(OsculatingArc({0, 0}, {1, 0}, {2, 0}, 1, a), kNoArc);
}

// The length runs from the arc's start in its own turning sense and isn't cut off at its end
// angle: (-2, 0) lies beyond both quarter arcs. Clockwise to (0, 2) is three quarters of a turn, 2
// * 3 * kPi / 2 = 3 * kPi.
TEST(ArcLengthOnCircle, InTheArcsSense) {
    PlanarArc ccw{{0, 0}, 2, 0, kPi / 2};
    double length = 0;
    ASSERT_EQ(ArcLengthOnCircle(ccw, {-2, 0}, length), S_OK_);
    EXPECT_NEAR(length, kPi * 2, 1e-14);
    PlanarArc cw{{0, 0}, 2, 0, -kPi / 2};
    ASSERT_EQ(ArcLengthOnCircle(cw, {-2, 0}, length), S_OK_);
    EXPECT_NEAR(length, kPi * 2, 1e-14);
    ASSERT_EQ(ArcLengthOnCircle(cw, {0, 2}, length), S_OK_);
    EXPECT_NEAR(length, 3 * kPi, 1e-14);
    EXPECT_EQ(ArcLengthOnCircle(cw, {0, 3}, length), kNoArc);
}

double FresnelC(double x) {
    // The integrand oscillates faster as x grows: at x = 14 the phase reaches 98 * kPi, or 49
    // periods, hence 4000 panels instead of the default 64.
    return Integrate([](double t) { return std::cos(kPi * t * t / 2); }, 0, x, 4000);
}
double FresnelS(double x) {
    return Integrate([](double t) { return std::sin(kPi * t * t / 2); }, 0, x, 4000);
}

TEST(FresnelIntegrals, ValuesSymmetryAndContinuity) {
    const FresnelValues one = FresnelIntegrals(1.0);
    EXPECT_NEAR(one.C, 0.7798934003768228, 1e-14);
    EXPECT_NEAR(one.S, 0.4382591473903548, 1e-14);
    const FresnelValues zero = FresnelIntegrals(0.0);
    EXPECT_EQ(zero.C, 0.0);
    EXPECT_EQ(zero.S, 0.0);
    // The points fall below 2, between 2 and 10, and above 10, the two edges tested next. Odd
    // symmetry is compared exactly, so a negative argument must give the same digits with the sign
    // flipped.
    for (double x : {0.3, 1.7, 2.5, 6.0, 9.9, 10.5, 14.0}) {
        const FresnelValues v = FresnelIntegrals(x), m = FresnelIntegrals(-x);
        EXPECT_NEAR(v.C, FresnelC(x), 1e-11) << x;
        EXPECT_NEAR(v.S, FresnelS(x), 1e-11) << x;
        EXPECT_EQ(m.C, -v.C);
        EXPECT_EQ(m.S, -v.S);
    }
    // The integrands never exceed 1 in size, so the true change between these neighbouring doubles
    // is around 1e-15. A larger difference would be a jump at the edge.
    for (double edge : {2.0, 10.0}) {
        const FresnelValues below = FresnelIntegrals(std::nextafter(edge, 0.0));
        const FresnelValues above = FresnelIntegrals(std::nextafter(edge, 20.0));
        EXPECT_NEAR(below.C, above.C, 1e-12) << edge;
        EXPECT_NEAR(below.S, above.S, 1e-12) << edge;
    }
    // For a huge argument the limit 0.5 is returned exactly and converged is false, so callers can
    // tell it from a computed value.
    const FresnelValues far = FresnelIntegrals(2e9);
    EXPECT_FALSE(far.converged);
    EXPECT_EQ(far.C, 0.5);
    EXPECT_TRUE(std::isnan(FresnelIntegrals(NAN).C));
}

// The clothoid's points against the integral of its heading
// theta(s) = theta0 + k0 s + c s^2 / 2 from the start.
void ExpectAlongHeading(const Clothoid2D& k, const Vec2& P, double theta0, double k0, double c, double L) {
    for (double s : {0.0, 0.3 * L, L}) {
        double p[2], d1[2];
        k.Evaluate(s, p, d1, nullptr, nullptr);
        auto heading = [&](double x) { return theta0 + k0 * x + c * x * x / 2; };
        EXPECT_NEAR(p[0], P.x + Integrate([&](double x) { return std::cos(heading(x)); }, 0, s), 1e-12) << s;
        EXPECT_NEAR(p[1], P.y + Integrate([&](double x) { return std::sin(heading(x)); }, 0, s), 1e-12) << s;
        // atan2 stays within one turn, so the expected heading is folded the same way. For the
        // straight start, kPi / 2 + 0.8 * 2^2 / 2 = 3.171 becomes -3.112.
        EXPECT_NEAR(std::atan2(d1[1], d1[0]), std::remainder(heading(s), 2 * kPi), 1e-12) << s;
    }
}

TEST(ClothoidSegment2D, SetupFollowsTheStartStateAndTheSharpness) {
    // Straight start: the inflection point, direction T.
    const Clothoid2D straight = ClothoidSegment2D::Setup({1, 2}, {0, 3}, {0, 0}, 0.8);
    EXPECT_EQ(straight.offset, 0.0);
    // The start derivative has length 3, yet the points must follow a unit-speed integral, so only
    // its direction counts.
    ExpectAlongHeading(straight, {1, 2}, kPi / 2, 0, 0.8, 2.0);
    // Negative sharpness: the mirror image, turning clockwise.
    const Clothoid2D mirrored = ClothoidSegment2D::Setup({1, 2}, {0, 3}, {0, 0}, -0.8);
    ExpectAlongHeading(mirrored, {1, 2}, kPi / 2, 0, -0.8, 2.0);
    // From a curved state (curvature 0.5 = cross(T, A) / |T|^3).
    const Clothoid2D curved = ClothoidSegment2D::Setup({0, 0}, {2, 0}, {0, 2}, 1.5);
    ExpectAlongHeading(curved, {0, 0}, 0, 0.5, 1.5, 1.5);
    const Clothoid2D curvedDown = ClothoidSegment2D::Setup({0, 0}, {2, 0}, {0, 2}, -1.5);
    // The curvature 0.5 - 1.5 s passes through zero at s = 1/3, so the samples at 0.45 and 1.5 lie
    // beyond the inflection.
    ExpectAlongHeading(curvedDown, {0, 0}, 0, 0.5, -1.5, 1.5);
}

TEST(ClothoidSegment2D, SegmentScalesByItsLength) {
    ClothoidSegment2D seg(ClothoidSegment2D::Setup({0, 0}, {1, 0}, {0, 0}, 2.0), 0.75);
    double p[2], v[2], a[2], j[2];
    seg.Evaluate(0.0, p, v, a, j);
    EXPECT_NEAR(a[0], 0, 1e-15);
    EXPECT_NEAR(a[1], 0, 1e-15);
    // Curvature at the end: sharpness L.
    seg.Evaluate(1.0, p, v, a, j);
    const double speed = std::hypot(v[0], v[1]);
    // The parameter u covers the length 0.75 in one unit, so the first derivative has size 0.75;
    // curvature doesn't depend on that scale and stays 2 * 0.75 = 1.5.
    EXPECT_NEAR(speed, 0.75, 1e-14);
    EXPECT_NEAR((v[0] * a[1] - v[1] * a[0]) / (speed * speed * speed), 2.0 * 0.75, 1e-12);
    // Derivatives against central differences of the next order.
    const double h = 1e-5;
    double pp[2], pm[2], vp[2], vm[2], ap[2], am[2];
    seg.Evaluate(0.5 + h, pp, vp, ap, nullptr);
    seg.Evaluate(0.5 - h, pm, vm, am, nullptr);
    seg.Evaluate(0.5, p, v, a, j);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR((pp[i] - pm[i]) / (2 * h), v[i], 1e-9);
        EXPECT_NEAR((vp[i] - vm[i]) / (2 * h), a[i], 1e-9);
        EXPECT_NEAR((ap[i] - am[i]) / (2 * h), j[i], 1e-8);
    }
}

}  // namespace planar_arcs_test
}  // namespace
