/*
 * Exercises the arc segment factories: planar arcs, spatial arcs built four ways, and the stack
 * and rigid transform segments. A test hands a factory a KeepingSink, which keeps the new segment
 * and counts calls, then evaluates that segment at parameters u from 0 to 1 against a circle
 * worked out separately. Refusals are checked through the result code and the sink's call count,
 * ownership through LiveBlocks counts taken before and after. The random arcs come from fixed
 * seeds, so adding or reordering a draw changes the arcs that follow it.
 */
#include "motion/segments/arc_segments.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "motion/segments/segment_test_support.h"

namespace {
namespace arc_segments_test {

using segment_test::KeepingSink;
using segment_test::LiveBlocks;

constexpr double kPiArc = 3.14159265358979323846;

// The segment must have three position components: p starts uninitialised and all three entries
// are read back. The velocity buffer is passed on only when the caller asks for it, so other calls
// also exercise Evaluate with a null rate output.
Vec3 PointAt(ISegment& s, double u, Vec3* velocity = nullptr) {
    double p[3], v[3];
    s.Evaluate(u, p, velocity ? v : nullptr, nullptr, nullptr);
    if (velocity) *velocity = {v[0], v[1], v[2]};
    return {p[0], p[1], p[2]};
}

void ExpectVecNear(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(ArcSegmentFactory, RefusesNonPositiveRadiusWithoutCallingTheSink) {
    const double c[2] = {0, 0};
    KeepingSink sink;
    HRESULT r = 1;
    EXPECT_EQ(CreateArcSegment(r, sink, c, 0, 0, 1), kHrSegmentBadCircle);
    EXPECT_EQ(CreateArcSegment(r, sink, c, -1, 0, 1), kHrSegmentBadCircle);
    EXPECT_EQ(sink.calls, 0);
    // A NaN radius is not refused like 0 or -1. The factory succeeds, the segment reaches the
    // sink, and the bad number shows only in IsValid.
    ASSERT_EQ(CreateArcSegment(r, sink, c, std::nan(""), 0, 1), S_OK_);
    EXPECT_FALSE(sink.Last().IsValid());
}

TEST(ArcSegment2D, FollowsItsCircleWithConsistentDerivatives) {
    const double c[2] = {1.5, -2};
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateArcSegment(r, sink, c, 2.5, 0.3, -1.9), S_OK_);
    ISegment& arc = sink.Last();
    EXPECT_TRUE(arc.IsValid());
    EXPECT_FALSE(arc.IsLinear());
    for (double u : {0.0, 0.4, 1.0}) {
        double p[2];
        arc.Evaluate(u, p, nullptr, nullptr, nullptr);
        // The sweep is -1.9 - 0.3 = -2.2, so the arc runs clockwise; at u = 0.4 the angle is 0.3 -
        // 0.88 = -0.58.
        const double phi = 0.3 + u * (-2.2);
        EXPECT_NEAR(p[0], 1.5 + 2.5 * std::cos(phi), 1e-14);
        EXPECT_NEAR(p[1], -2 + 2.5 * std::sin(phi), 1e-14);
        segment_test::ExpectDerivativesMatchDifferences(arc, u);
    }
}

// Seeded arcs of every size and turn, at angles near the quarter turns and
// far out (many turns, and past the reduction's range): each value within a
// few parts in 1e16 of the circle's closed form from the library's sine and
// cosine, relative to the radius times its rate factor.
TEST(ArcSegment2D, SeededArcsMatchTheLibrarysCircle) {
    std::mt19937_64 rng(20261230);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double c[2] = {50.0 * unit(rng), 50.0 * unit(rng)};
        const double radius = std::pow(10.0, 3.0 * unit(rng));
        // The test for ten comes first, so trial 30 gets 2e6 and not 400. An angle of 400 is about
        // 64 turns, one of 2e6 about 318000.
        const double scale = trial % 10 == 0 ? 2e6 : trial % 3 == 0 ? 400.0 : 8.0;
        double start = scale * unit(rng);
        // Now and then the start on a quarter turn, to the last bits.
        if (trial % 7 == 0) start = std::round(start / (kPiArc / 2)) * (kPiArc / 2) + 1e-12 * unit(rng);
        // The drawn sweep reaches 7 either way, a little more than the 6.28 of a full turn, so
        // some arcs overlap themselves.
        const double end = start + 7.0 * unit(rng);
        // The sweep as the segment keeps it.
        const double sweep = end - start;
        KeepingSink sink;
        HRESULT r = 1;
        ASSERT_EQ(CreateArcSegment(r, sink, c, radius, start, end), S_OK_);
        ISegment& arc = sink.Last();
        for (double u : {0.0, 0.5 + 0.5 * unit(rng), 1.0}) {
            double p[2], v[2], a[2], j[2];
            arc.Evaluate(u, p, v, a, j);
            // For far starts the rounding of this sum alone outweighs the tolerance, so the
            // comparison holds only while the segment arrives at the same rounded angle.
            // Regrouping the expression here or in the segment would break it.
            const double phi = u * sweep + start;
            const double sn = std::sin(phi), cs = std::cos(phi);
            // By the chain rule each derivative with respect to u brings one more factor of the
            // sweep: radius 3 and sweep 2 give rate factors 6, 12 and 24.
            const double r1 = sweep * radius, r2 = sweep * r1, r3 = sweep * r2;
            // Slightly less than two machine epsilons of 2.2e-16. The position checks scale it by
            // centre plus radius, because adding the centre rounds at that size.
            const double tol = 4e-16;
            EXPECT_NEAR(p[0], c[0] + radius * cs, tol * (std::fabs(c[0]) + radius)) << trial;
            EXPECT_NEAR(p[1], c[1] + radius * sn, tol * (std::fabs(c[1]) + radius)) << trial;
            EXPECT_NEAR(v[0], -r1 * sn, tol * std::fabs(r1)) << trial;
            EXPECT_NEAR(v[1], r1 * cs, tol * std::fabs(r1)) << trial;
            EXPECT_NEAR(a[0], -r2 * cs, tol * std::fabs(r2)) << trial;
            EXPECT_NEAR(a[1], -r2 * sn, tol * std::fabs(r2)) << trial;
            EXPECT_NEAR(j[0], r3 * sn, tol * std::fabs(r3)) << trial;
            EXPECT_NEAR(j[1], -r3 * cs, tol * std::fabs(r3)) << trial;
            ++checked;
        }
    }
    // 3000 trials with three parameters each; the count shows that no trial was skipped.
    EXPECT_EQ(checked, 9000);
}

TEST(StackedSegment, HoldsThreePartsAndIsValidOnlyWithThreeRates) {
    const double c[2] = {0, 0};
    const int64_t before = LiveBlocks();
    {
        // The stack is itself the sink that the factories below deliver to. It lives in an inner
        // block so that its destructor has run before the last count of live blocks.
        StackedSegment stack;
        // Starts at 1 so that the S_OK_ read below must have been written by the factory, whose
        // return value is ignored here.
        HRESULT r = 1;
        CreateArcSegment(r, stack, c, 1, 0, 1);
        EXPECT_EQ(r, S_OK_);
        EXPECT_FALSE(stack.IsValid());  // the arc alone has two rates
        EXPECT_FALSE(stack.IsLinear());
        CreateConstantSegment1D(r, stack, 4.0);
        EXPECT_TRUE(stack.IsValid());
        // Two dimensions from the arc and one from the constant. The parts' outputs are laid end
        // to end in the order of adding, so p[0] and p[1] belong to the arc and p[2] to the
        // constant.
        EXPECT_EQ(stack.GetPositionDimension(), 3u);
        double p[3], v[3];
        stack.Evaluate(0.25, p, v, nullptr, nullptr);
        EXPECT_NEAR(p[0], std::cos(0.25), 1e-15);
        EXPECT_EQ(p[2], 4.0);
        EXPECT_EQ(v[2], 0.0);
        CreateLinearSegment1D(r, stack, 0, 1);
        EXPECT_EQ(stack.PartCount(), 3u);
        EXPECT_FALSE(stack.IsValid());  // four rates
        // A full stack answers a fourth part with S_OK_ and disposes of it, so the result code
        // does not tell a caller that the part was dropped; PartCount does.
        CreateConstantSegment1D(r, stack, 1.0);
        EXPECT_EQ(r, S_OK_);
        EXPECT_EQ(stack.PartCount(), 3u);
        EXPECT_EQ(LiveBlocks(), before + 3);  // the fourth was deleted
    }
    EXPECT_EQ(LiveBlocks(), before);
    StackedSegment linear;
    HRESULT r = 1;
    // With no parts nothing contradicts linearity, so an empty stack counts as linear. The arc
    // above turned the answer to false, while the three straight or constant parts below keep it
    // true.
    EXPECT_TRUE(linear.IsLinear());
    CreateLinearSegment1D(r, linear, 0, 1);
    CreateConstantSegment1D(r, linear, 2);
    CreateLinearSegment1D(r, linear, 3, 1);
    EXPECT_TRUE(linear.IsLinear());
    EXPECT_TRUE(linear.IsValid());
}

TEST(TransformedSegment, MapsPositionsRigidlyAndRatesByTheRotation) {
    const double a[3] = {1, 2, 3}, b[3] = {-1, 0, 5};
    KeepingSink inner;
    HRESULT r = 1;
    CreateLinearSegment(r, inner, a, b, 3);
    ISegment* seg = inner.kept.back();
    // The segment leaves the sink's list before the transform takes it, so that it has one holder.
    // The transform's constructor takes the pointer by reference and nulls it, which the check on
    // seg confirms.
    inner.kept.pop_back();
    Frame3x4 f;
    RotationAboutZ(f.R, 0.7);
    f.t = {10, 20, 30};
    TransformedSegment t(seg, f);
    EXPECT_EQ(seg, nullptr);
    EXPECT_TRUE(t.IsValid());
    EXPECT_TRUE(t.IsLinear());
    Vec3 v;
    const Vec3 p = PointAt(t, 0.5, &v);
    // Halfway between a and b: ((1 - 1) / 2, (2 + 0) / 2, (3 + 5) / 2) = (0, 1, 4). TransformPoint
    // then maps it in place.
    Vec3 want = {0, 1, 4};
    TransformPoint(f, want);
    ExpectVecNear(p, want, 1e-13);
    // The inner rate is b - a = (-2, -2, 2). It is rotated but not shifted, since the constant
    // offset f.t drops out on differentiation.
    ExpectVecNear(v, Rotate(f.R, {-2, -2, 2}), 1e-13);

    // A null inner segment is accepted by the constructor and reported through IsValid.
    ISegment* none = nullptr;
    TransformedSegment empty(none, f);
    EXPECT_FALSE(empty.IsValid());
    // An inner segment of other dimensions is refused and never evaluated.
    CreateLinearSegment(r, inner, a, b, 2);
    ISegment* wrong = inner.kept.back();
    inner.kept.pop_back();
    TransformedSegment misfit(wrong, f);
    EXPECT_FALSE(misfit.IsValid());
    // The 7s are markers: finding one unchanged after Evaluate shows that the misfit wrote nothing
    // there.
    double out[3] = {7, 7, 7};
    misfit.Evaluate(0.5, out, nullptr, nullptr, nullptr);
    EXPECT_EQ(out[0], 7.0);
}

// The one segment a spatial arc factory hands over.
ISegment& OnlySegment(KeepingSink& sink) {
    // A spatial arc is assembled from several smaller segments, so a count of one also shows that
    // the inner pieces did not reach the caller's sink.
    EXPECT_EQ(sink.kept.size(), 1u);
    return sink.Last();
}

TEST(ArcThroughPoints, PassesTheMiddlePointInItsOrder) {
    const double p0[3] = {1, 0, 0}, p2[3] = {-1, 0, 0};
    const double up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    {
        KeepingSink sink;
        HRESULT r = 1;
        ASSERT_EQ(CreateArcThroughPoints(r, sink, p0, up, p2), S_OK_);
        ISegment& s = OnlySegment(sink);
        EXPECT_TRUE(s.IsValid());
        Vec3 v;
        ExpectVecNear(PointAt(s, 0, &v), {1, 0, 0}, 1e-14);
        // The half circle of radius 1 is run through while u goes from 0 to 1, so the speed is pi
        // times 1. It points along +y because the arc heads for the middle point; with the point
        // down it must turn the other way.
        ExpectVecNear(v, {0, kPiArc, 0}, 1e-13);
        ExpectVecNear(PointAt(s, 0.5), {0, 1, 0}, 1e-14);
        ExpectVecNear(PointAt(s, 1), {-1, 0, 0}, 1e-14);
    }
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateArcThroughPoints(r, sink, p0, down, p2), S_OK_);
    ExpectVecNear(PointAt(OnlySegment(sink), 0.5), {0, -1, 0}, 1e-14);
}

TEST(SpatialArcFactories, RefuseDegenerateGeometry) {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, mx[3] = {-1, 0, 0};
    // The end points far and near bracket the tolerance on unequal radii: against a start radius
    // of 1, a difference of 0.001 is refused and one of 0.00004 is accepted.
    const double x2[3] = {2, 0, 0}, tilted[3] = {1, 0, 0.1}, far[3] = {0, 1.001, 0}, near[3] = {0, 1.00004, 0};
    KeepingSink sink;
    HRESULT r = 1;
    EXPECT_EQ(CreateArcSegment3D(r, sink, x, o, o, 1.0), kHrSegmentBadCircle);       // zero normal
    EXPECT_EQ(CreateArcSegment3D(r, sink, o, o, z, 1.0), kHrSegmentBadCircle);       // start at the centre
    EXPECT_EQ(CreateArcSegment3D(r, sink, tilted, o, z, 1.0), kHrSegmentBadCircle);  // off the plane
    // Start, centre and end lie on one line, so their cross product is zero and no plane is
    // determined.
    EXPECT_EQ(CreateArcFromCentre(r, sink, x, o, mx, true), kHrSegmentBadCircle);    // half circle
    EXPECT_EQ(CreateArcFromCentre(r, sink, x, o, x, true), kHrSegmentBadCircle);     // no sweep
    EXPECT_EQ(CreateArcFromCentre(r, sink, x, o, o, true), kHrSegmentBadCircle);     // end at the centre
    EXPECT_EQ(CreateArcFromCentre(r, sink, x, o, far, true), kHrSegmentBadCircle);   // radii differ
    EXPECT_EQ(CreateArcThroughPoints(r, sink, o, x, x2), kHrSegmentBadCircle);       // collinear
    EXPECT_EQ(CreateArcThroughPoints(r, sink, o, x, x), kHrSegmentBadCircle);        // coincident
    // The length of n is the radius, and a successful call rescales it in place, hence a separate
    // writable array for each case. For n3 the chord (1, 0, 0) has the product 0.3 with n, so it
    // does not lie in the plane across n.
    double n0[3] = {0, 0, 0}, n1[3] = {0, 0, 1}, n2[3] = {0, 0, 1}, n3[3] = {0.3, 0, 1};
    EXPECT_EQ(CreateArcFromRadiusVector(r, sink, o, n0, x, true), kHrSegmentBadCircle);   // zero radius
    EXPECT_EQ(CreateArcFromRadiusVector(r, sink, mx, n1, x2, true), kHrSegmentBadCircle); // chord 3 > 2R
    EXPECT_EQ(CreateArcFromRadiusVector(r, sink, x, n2, x, true), kHrSegmentBadCircle);   // no chord
    EXPECT_EQ(CreateArcFromRadiusVector(r, sink, o, n3, x, true), kHrSegmentBadCircle);   // chord along n
    EXPECT_EQ(sink.calls, 0);
    ASSERT_EQ(CreateArcFromCentre(r, sink, y, o, x, false), S_OK_);
    (void)near;
    ASSERT_EQ(CreateArcFromCentre(r, sink, x, o, near, true), S_OK_);  // within the relative tolerance
}

// Seeded arcs: (centre, unit normal, radius, sweep) and a start in the plane.
struct SeededArc {
    Vec3 centre, normal, start, end, middle;
    // The sweep is signed, in radians about normal by the right-hand rule.
    double radius, sweep;
};

// Builds the circle without using the code under test. e is a unit vector across the normal and f
// = normal x e completes a right-handed frame, so growing phi turns counter-clockwise about the
// normal. The radius lies between 0.2 and 2.2 and the sweep within 3 either way, short of pi, so
// the short way round from start to end is the seeded arc itself.
SeededArc MakeSeededArc(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> d(-1, 1);
    SeededArc a;
    a.centre = {3 * d(rng), 3 * d(rng), 3 * d(rng)};
    a.normal = {d(rng), d(rng), d(rng)};
    NormalizeVec3(a.normal);
    Vec3 e = Cross(a.normal, {d(rng), d(rng), d(rng)});
    NormalizeVec3(e);
    a.radius = 0.2 + 2 * std::fabs(d(rng));
    a.sweep = 3 * d(rng);
    const Vec3 f = Cross(a.normal, e);
    auto at = [&](double phi) { return a.centre + (a.radius * std::cos(phi)) * e + (a.radius * std::sin(phi)) * f; };
    a.start = at(0), a.end = at(a.sweep), a.middle = at(0.5 * a.sweep);
    return a;
}

TEST(SpatialArcs, SeededArcsLieOnTheirCircleAtTheirSpeed) {
    std::mt19937_64 rng(153);
    for (int trial = 0; trial < 40; ++trial) {
        const SeededArc a = MakeSeededArc(rng);
        const double p0[3] = {a.start.x, a.start.y, a.start.z}, c[3] = {a.centre.x, a.centre.y, a.centre.z},
                     n[3] = {a.normal.x, a.normal.y, a.normal.z};
        KeepingSink sink;
        HRESULT r = 1;
        ASSERT_EQ(CreateArcSegment3D(r, sink, p0, c, n, a.sweep), S_OK_);
        ISegment& s = OnlySegment(sink);
        ASSERT_TRUE(s.IsValid());
        EXPECT_EQ(s.GetPositionDimension(), 3u);
        ExpectVecNear(PointAt(s, 0), a.start, 1e-12);
        ExpectVecNear(PointAt(s, 1), a.end, 1e-12);
        for (double u : {0.0, 0.21, 0.5, 0.93, 1.0}) {
            Vec3 v;
            const Vec3 rel = PointAt(s, u, &v) - a.centre;
            EXPECT_NEAR(std::sqrt(Dot(rel, rel)), a.radius, 1e-12);
            EXPECT_NEAR(Dot(rel, a.normal), 0, 1e-12);
            // Speed is constant along the arc: radius 2 and sweep -1.5 give 3 at any u.
            EXPECT_NEAR(std::sqrt(Dot(v, v)), a.radius * std::fabs(a.sweep), 1e-12);
            // Counter-clockwise about n for a positive sweep.
            EXPECT_GT(a.sweep * Dot(Cross(rel, v), a.normal), 0);
            segment_test::ExpectDerivativesMatchDifferences(s, u);
        }
    }
}

TEST(SpatialArcs, TheThreeConstructionsJoinTheirPoints) {
    std::mt19937_64 rng(154);
    for (int trial = 0; trial < 40; ++trial) {
        SeededArc a = MakeSeededArc(rng);
        // Short arcs make the three points nearly collinear. At a sweep of 0.05 the middle stands
        // only about 0.0003 radii off the chord, so rounding would dominate the circle recovered
        // from them.
        if (std::fabs(a.sweep) < 0.05) continue;
        const double p0[3] = {a.start.x, a.start.y, a.start.z}, p1[3] = {a.middle.x, a.middle.y, a.middle.z},
                     p2[3] = {a.end.x, a.end.y, a.end.z}, c[3] = {a.centre.x, a.centre.y, a.centre.z};
        KeepingSink sink;
        HRESULT r = 1;
        ASSERT_EQ(CreateArcThroughPoints(r, sink, p0, p1, p2), S_OK_);
        ExpectVecNear(PointAt(sink.Last(), 0.5), a.middle, 1e-9);
        // Short and long way about the centre, and by the radius vector.
        ASSERT_EQ(CreateArcFromCentre(r, sink, p0, c, p2, true), S_OK_);
        ASSERT_EQ(CreateArcFromCentre(r, sink, p0, c, p2, false), S_OK_);
        const double sign = a.sweep > 0 ? 1 : -1;
        const bool shortWay = std::fabs(a.sweep) < kPiArc;
        // This factory turns counter-clockwise about n, so a negative sweep is expressed by
        // flipping the normal: -1.5 about the normal is 1.5 about its opposite. The length carries
        // the radius, and the call leaves n at unit length.
        double n[3] = {sign * a.normal.x * a.radius, sign * a.normal.y * a.radius, sign * a.normal.z * a.radius};
        ASSERT_EQ(CreateArcFromRadiusVector(r, sink, p0, n, p2, shortWay), S_OK_);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-14);
        // Four arcs are kept: through the points, the short way, the long way and by radius
        // vector. The long one passes elsewhere, so the loop checks just the ends and the radius,
        // which they share.
        for (ISegment* s : sink.kept) {
            ASSERT_TRUE(s->IsValid());
            ExpectVecNear(PointAt(*s, 0), a.start, 1e-9);
            ExpectVecNear(PointAt(*s, 1), a.end, 1e-9);
            const Vec3 rel = PointAt(*s, 0.37) - a.centre;
            EXPECT_NEAR(std::sqrt(Dot(rel, rel)), a.radius, 1e-9);
        }
        // The radius vector's arc is the seeded one: it passes the middle.
        ExpectVecNear(PointAt(sink.Last(), 0.5), a.middle, 1e-9);
    }
}

TEST(ArcFromCentre, LongWayOfAQuarterTurnsThreeQuartersAboutTheReversedNormal) {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateArcFromCentre(r, sink, x, o, y, false), S_OK_);
    const double h = std::sqrt(0.5);
    // The long way from x to y is 270 degrees clockwise. A third of it is 90 degrees, reaching (0,
    // -1, 0), and a sixth is 45 degrees, reaching (h, -h, 0).
    ExpectVecNear(PointAt(sink.Last(), 1.0 / 3), {0, -1, 0}, 1e-12);
    ExpectVecNear(PointAt(sink.Last(), 1.0 / 6), {h, -h, 0}, 1e-12);
    ExpectVecNear(PointAt(sink.Last(), 1), {0, 1, 0}, 1e-12);
}

TEST(ArcFromRadiusVector, ChordOfTheDiameterGivesTheHalfCircle) {
    const double p0[3] = {1, 0, 0}, p2[3] = {-1, 0, 0};
    // Exactly the diameter, and a little beyond it where the centre's offset
    // would be the root of a negative number.
    for (double stretch : {1.0, 1.00000004}) {
        for (bool shortWay : {true, false}) {
            // 2 * sqrt(0.25) is 1, so the radius is 1 / stretch. At the larger stretch the
            // diameter is about 1.99999992, just under the chord of 2, and must still be accepted.
            double n[3] = {0, 0, 2 * std::sqrt(0.25) / stretch};
            KeepingSink sink;
            HRESULT r = 1;
            ASSERT_EQ(CreateArcFromRadiusVector(r, sink, p0, n, p2, shortWay), S_OK_) << stretch;
            EXPECT_EQ(n[2], 1.0);
            ISegment& s = OnlySegment(sink);
            ASSERT_TRUE(s.IsValid());
            Vec3 v;
            // Both values of shortWay must give the same arc, since either way sweeps pi; the
            // direction of n alone picks the side through (0, 1, 0).
            ExpectVecNear(PointAt(s, 0.5, &v), {0, 1, 0}, 1e-7);
            ExpectVecNear(PointAt(s, 1), {-1, 0, 0}, 1e-7);
            EXPECT_NEAR(std::sqrt(Dot(v, v)), kPiArc / stretch, 1e-6);  // sweep pi, radius R
        }
    }
}

TEST(SpatialArcFactories, AllocationFailureRaisesAndLeaksNothing) {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, c[2] = {0, 0};
    KeepingSink sink;
    const int64_t before = LiveBlocks();
    // The stack, the arc, the constant and the frame: four allocations.
    for (int64_t skip = 0; skip < 4; ++skip)
        EXPECT_TRUE(segment_test::RaisesOnAllocation(skip, [&] {
            HRESULT r;
            CreateArcSegment3D(r, sink, x, o, z, 1.0);
        })) << skip;
    // With skip 0 the first allocation fails, so each remaining factory is checked once for
    // raising before it reaches the sink.
    EXPECT_TRUE(segment_test::RaisesOnAllocation(0, [&] {
        HRESULT r;
        CreateArcFromCentre(r, sink, x, o, y, true);
    }));
    for (int which = 0; which < 3; ++which)
        EXPECT_TRUE(segment_test::RaisesOnAllocation(0, [&] {
            HRESULT r;
            if (which == 0) CreateArcSegment(r, sink, c, 1, 0, 1);
            if (which == 1) CreateConstantSegment1D(r, sink, 1);
            if (which == 2) CreateLinearSegment1D(r, sink, 0, 1);
        })) << which;
    // The sink is reached after the last allocation, so a failed build never delivers a partial
    // arc, and the pieces already made are released.
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(LiveBlocks(), before);
    // A refusing sink: the whole arc is gone.
    sink.refuseWith = kHrSegmentDoesNotFit;
    HRESULT r = 0;
    // The three points are not collinear, so the geometry passes and the error returned is the
    // sink's own.
    EXPECT_EQ(CreateArcThroughPoints(r, sink, x, y, o), kHrSegmentDoesNotFit);
    EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace arc_segments_test
}  // namespace
