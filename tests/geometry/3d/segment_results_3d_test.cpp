// Closest points of lines and segments: the common perpendicular against its
// closed form, segment pairs against brute force over dense samples, the
// parallel and crossing cases, and segments against a plane.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

Frame3x4 SegmentPose3D(const Vec3& axis, double angle, const Vec3& t) { return Frame3x4{AxisAngle(axis, angle), t}; }

double PointOnSegmentOffset3D(const Vec3& q, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double l2 = Dot(d, d);
    double u = l2 > 0 ? Dot(q - a, d) / l2 : 0.0;
    u = std::fmin(1.0, std::fmax(0.0, u));
    return Len3(q - (a + u * d));
}

TEST(LineResults3D, CommonPerpendicularOfSkewAndParallelLines) {
    std::mt19937_64 rng(3820);
    for (int i = 0; i < 100; ++i) {
        const Frame3x4 P = RandomFrame(rng, 3.0);
        const Vec3 d = Column(P.R, 0);
        const Vec3 n = Cross(d, Vec3{1, 0, 0});
        const CSegment3D r = LineLineDistanceResult(P);
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.length, std::fabs(Dot(n, P.t)) / Len3(n), 1e-9);
        // Start on A's line, end on the x axis, the joint perpendicular to both.
        const Vec3 s = r.GetStart(), e = r.GetEnd();
        EXPECT_NEAR(Len3(Cross(s - P.t, d)), 0.0, 1e-9);
        EXPECT_NEAR(std::hypot(e.y, e.z), 0.0, 1e-9);
        if (r.length > 1e-6) {
            EXPECT_NEAR(Dot(e - s, d), 0.0, 1e-9);
            EXPECT_NEAR(e.x - s.x, 0.0, 1e-9);
        }
    }
    // Parallel lines: the foot from A's origin.
    const CSegment3D par = LineLineDistanceResult(Frame3x4{kIdentityRotation, {5, 0, 2}});
    EXPECT_LT(Len3(par.GetEnd() - Vec3{5, 0, 0}), 1e-12);
    EXPECT_NEAR(par.length, 2.0, 1e-15);
}

TEST(SegmentResults3D, SegmentPairsAgreeWithSampledTruth) {
    std::mt19937_64 rng(3821);
    std::uniform_real_distribution<double> len(0.2, 3.0);
    constexpr int kSamples = 400;
    for (int i = 0; i < 80; ++i) {
        const CSegment3D a(Vec3{0, 0, 0}, Vec3{len(rng), 0, 0}), b(Vec3{0, 0, 0}, Vec3{len(rng), 0, 0});
        Frame3x4 P = RandomFrame(rng, 1.5);
        if (i % 4 == 0) P.R = AxisAngle({0, 0, 1}, (i % 8 == 0) ? 0.0 : M_PI);    // parallel carriers
        const Vec3 x = Column(P.R, 0);
        const Vec3 a1 = P.t - (a.length / 2) * x, a2 = P.t + (a.length / 2) * x;
        const Vec3 b1{-b.length / 2, 0, 0}, b2{b.length / 2, 0, 0};
        double sampled = INFINITY;
        for (int k = 0; k <= kSamples; ++k) {
            const Vec3 q = a1 + (static_cast<double>(k) / kSamples) * (a2 - a1);
            sampled = std::fmin(sampled, PointOnSegmentOffset3D(q, b1, b2));
        }
        const CSegment3D r = SegmentSegmentDistanceResult(a, b, P);
        SCOPED_TRACE(i);
        EXPECT_LE(r.length, sampled + 1e-9);
        EXPECT_GE(r.length, sampled - a.length / kSamples);
        EXPECT_LE(PointOnSegmentOffset3D(r.GetStart(), a1, a2), 1e-9);
        EXPECT_LE(PointOnSegmentOffset3D(r.GetEnd(), b1, b2), 1e-9);
        // The mirrored pair gives the same length.
        Frame3x4 Q = P;
        InvertFrame(Q);
        EXPECT_NEAR(SegmentSegmentDistanceResult(b, a, Q).length, r.length, 1e-9);
    }
}

TEST(SegmentResults3D, ParallelCrossingAndPlaneCases) {
    const CSegment3D b(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    const CSegment3D a(Vec3{-0.5, 0, 0}, Vec3{0.5, 0, 0});
    // Overlapping parallel segments 0.5 apart: from A's end A2.
    CSegment3D r = SegmentSegmentDistanceResult(a, b, Frame3x4{kIdentityRotation, {0, 0.5, 0}});
    EXPECT_NEAR(r.length, 0.5, 1e-15);
    EXPECT_LT(Len3(r.GetStart() - Vec3{0.5, 0.5, 0}), 1e-12);
    // Crossing: zero length at the crossing point.
    r = SegmentSegmentDistanceResult(a, b, SegmentPose3D({0, 0, 1}, M_PI / 2, {0.3, 0, 0}));
    EXPECT_LT(r.length, 1e-12);
    EXPECT_LT(Len3(r.GetStart() - Vec3{0.3, 0, 0}), 1e-12);
    // A tiny segment is its centre.
    const CSegment3D tiny(Vec3{0, 0, 0}, Vec3{1e-13, 0, 0});
    r = SegmentSegmentDistanceResult(tiny, b, Frame3x4{kIdentityRotation, {3, 4, 0}});
    EXPECT_NEAR(r.length, std::hypot(2.0, 4.0), 1e-12);
    r = SegmentPointDistanceResult(b, Frame3x4{kIdentityRotation, {-3, 0, 4}});
    EXPECT_NEAR(r.length, std::hypot(2.0, 4.0), 1e-12);
    EXPECT_LT(Len3(r.GetStart() - Vec3{-2, 0, 4}), 1e-12);

    // Against a plane: both ends at height 1 are measured from S2; a crossing
    // gives the crossing point, also when nearly parallel.
    r = SegmentPlaneDistanceResult(b, Frame3x4{kIdentityRotation, {0, 0, 1}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{1, 0, 1}), 1e-12);
    EXPECT_NEAR(r.length, 1.0, 1e-15);
    r = SegmentPlaneDistanceResult(b, SegmentPose3D({0, 1, 0}, -M_PI / 4, {0, 0, 0.2}));
    EXPECT_LT(r.length, 1e-12);
    EXPECT_NEAR(r.GetStart().z, 0.0, 1e-12);
    const CSegment3D longOne(Vec3{-1e7, 0, 0}, Vec3{1e7, 0, 0});
    r = SegmentPlaneDistanceResult(longOne, SegmentPose3D({0, 1, 0}, -5e-13, {5, 0, 1e-7}));
    EXPECT_LT(r.length, 1e-12);
    EXPECT_NEAR(r.GetStart().z, 0.0, 1e-9);
    EXPECT_GT(std::fabs(r.GetStart().x - 5), 1e3);    // on the segment, not at the plane's origin
}

// Distance of a point to the solid box by the clamped excesses.
double PointBoxReference3D(const Vec3& q, const CBox3D& b) {
    const double ex = std::fmax(std::fabs(q.x) - b.sizeX / 2, 0.0), ey = std::fmax(std::fabs(q.y) - b.sizeY / 2, 0.0),
                 ez = std::fmax(std::fabs(q.z) - b.sizeZ / 2, 0.0);
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

TEST(LineResults3D, SegmentsPlanesAndBoxesAgreeWithSampledTruth) {
    std::mt19937_64 rng(3822);
    std::uniform_real_distribution<double> size(0.3, 3.0);
    constexpr double kStep = 0.002;
    for (int i = 0; i < 60; ++i) {
        const Frame3x4 P = RandomFrame(rng, 2.5);
        const Vec3 d = Column(P.R, 0);
        const CSegment3D seg(Vec3{0, 0, 0}, Vec3{size(rng), 0, 0});
        const CBox3D box(size(rng), size(rng), size(rng));
        double toSegment = INFINITY, toBox = INFINITY;
        for (double s = -20; s <= 20; s += kStep) {
            const Vec3 q = P.t + s * d;
            toSegment = std::fmin(toSegment, PointOnSegmentOffset3D(q, {-seg.length / 2, 0, 0}, {seg.length / 2, 0, 0}));
            toBox = std::fmin(toBox, PointBoxReference3D(q, box));
        }
        SCOPED_TRACE(i);
        const CSegment3D rs = LineSegmentDistanceResult(seg, P);
        EXPECT_LE(rs.length, toSegment + 1e-9);
        EXPECT_GE(rs.length, toSegment - kStep);
        EXPECT_LE(PointOnSegmentOffset3D(rs.GetEnd(), {-seg.length / 2, 0, 0}, {seg.length / 2, 0, 0}), 1e-9);
        EXPECT_NEAR(Len3(Cross(rs.GetStart() - P.t, d)), 0.0, 1e-9);
        const CSegment3D rb = LineBoxDistanceResult(box, P);
        EXPECT_LE(rb.length, toBox + 1e-9);
        EXPECT_GE(rb.length, toBox - kStep);
        EXPECT_LE(PointBoxReference3D(rb.GetEnd(), box), 1e-9);
        EXPECT_NEAR(Len3(Cross(rb.GetStart() - P.t, d)), 0.0, 1e-9);
        const CSegment3D rp = LinePlaneDistanceResult(P);
        EXPECT_NEAR(rp.length, std::fabs(d.z) > 1e-12 ? 0.0 : std::fabs(P.t.z), 1e-12);
        EXPECT_NEAR(rp.GetEnd().z, 0.0, 1e-9);
    }
}

// The line-box scan measures an edge its centre's bound lets through across
// the line first and leaves it out where that gap, less its roundings, stays
// above the first edge's distance: the ends are the bits of the scan
// without it, where edges tie at a corner (quarter turns on a grid, lines
// through corners, along edges) and at sizes and offsets from 1e-6 to 1e6.
TEST(LineResults3D, BoxEdgesMeasuredAcrossTheLineKeepTheScansBits) {
    std::mt19937_64 rng(3823);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.3, 3.0);
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const double scale : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        for (int i = 0; i < 3000; ++i) {
            const CBox3D box(scale * size(rng), scale * size(rng), scale * size(rng));
            Frame3x4 P = RandomFrame(rng, 2.5 * scale);
            switch (i % 4) {
                case 0: break;
                case 1:
                    // Quarter turns, the line on a grid of the box's half sizes.
                    P.R = AxisAngle(axes[rng() % 3], static_cast<double>(rng() % 4) * M_PI / 2.0);
                    P.t = {0.5 * box.sizeX * static_cast<double>(static_cast<int>(rng() % 7) - 3),
                           0.5 * box.sizeY * static_cast<double>(static_cast<int>(rng() % 7) - 3),
                           0.5 * box.sizeZ * static_cast<double>(static_cast<int>(rng() % 7) - 3)};
                    break;
                case 2: {
                    // Through a corner, or near one, its origin far along it.
                    Vec3 c[8];
                    box.GetLocalCorners(c);
                    const double along = scale * 1e3 * u(rng);
                    P.t = c[rng() % 8] + along * Column(P.R, 0) + (rng() % 2 ? 0.0 : 1e-9 * scale) * Column(P.R, 1);
                    break;
                }
                default:
                    // Along an axis, beside the box.
                    P.R = AxisAngle(axes[rng() % 3], M_PI / 2.0 * static_cast<double>(rng() % 4));
                    P.t = {0.5 * box.sizeX * (rng() % 2 ? 1.0 : 1.5), 0.5 * box.sizeY * (rng() % 2 ? 1.0 : -1.5),
                           scale * u(rng)};
                    break;
            }
            Vec3 F, C;
            LineBoxPointsByCentreBounds(box, P, F, C);
            // Both segments built from their ends alike.
            const CSegment3D r = LineBoxDistanceResult(box, P), plain(F, C);
            const Vec3 s = r.GetStart(), e = r.GetEnd(), ps = plain.GetStart(), pe = plain.GetEnd();
            SCOPED_TRACE(testing::Message() << "scale " << scale << " case " << i);
            ASSERT_TRUE(s.x == ps.x && s.y == ps.y && s.z == ps.z && r.length == plain.length);
            ASSERT_TRUE(e.x == pe.x && e.y == pe.y && e.z == pe.z);
        }
    }
}

// A segment whose box lies wholly beyond one of its ends along it clamps to
// that end whatever the line's search gives, which it then skips: the ends
// are the bits of the search on every pose, with the box's span ending
// within a few roundings to far beyond the margin from either end, through
// the box, touching a corner, along axes on a grid (chords clipped in a
// face, edges tied at corners), at short lengths and sizes from 1e-6 to 1e6.
TEST(SegmentResults3D, BoxBeyondAnEndKeepsTheSearchsBits) {
    std::mt19937_64 rng(3831);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.3, 3.0);
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double gaps[] = {0.0, 1e-15, 1e-12, 1e-10, 1e-9, 2e-9, 1e-8, 1e-6, 1e-3, 0.5};
    for (const double scale : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        for (int i = 0; i < 4000; ++i) {
            const CBox3D box(scale * size(rng), scale * size(rng), scale * size(rng));
            Frame3x4 P = RandomFrame(rng, 2.5 * scale);
            double L = scale * size(rng);
            const Vec3 d = Column(P.R, 0), side = Column(P.R, 1);
            const double w = 0.5 * (box.sizeX * std::fabs(d.x) + box.sizeY * std::fabs(d.y) + box.sizeZ * std::fabs(d.z));
            switch (i % 5) {
                case 0: break;
                case 1: {
                    // The box's span starting at a gap (either sign) from an
                    // end, the segment beside or across the box.
                    const double gap = gaps[rng() % 10] * (rng() % 2 ? 1.0 : -1.0) * scale;
                    const double at = (L / 2.0 + w + gap) * (rng() % 2 ? 1.0 : -1.0);
                    P.t = -at * d + (0.5 * scale * u(rng)) * side;
                    break;
                }
                case 2: {
                    // Quarter turns on a grid of the half sizes, lengths of
                    // half sizes: ends on face planes, in faces and at edges.
                    P.R = AxisAngle(axes[rng() % 3], static_cast<double>(rng() % 4) * M_PI / 2.0);
                    P.t = {0.5 * box.sizeX * static_cast<double>(static_cast<int>(rng() % 7) - 3),
                           0.5 * box.sizeY * static_cast<double>(static_cast<int>(rng() % 7) - 3),
                           0.5 * box.sizeZ * static_cast<double>(static_cast<int>(rng() % 7) - 3)};
                    L = 0.5 * box.sizeX * static_cast<double>(1 + rng() % 4);
                    break;
                }
                case 3: {
                    // An end at a corner, or a rounding from it.
                    Vec3 c[8];
                    box.GetLocalCorners(c);
                    P.t = c[rng() % 8] + (rng() % 2 ? 0.5 : -0.5) * L * d + (rng() % 2 ? 0.0 : 1e-12 * scale) * side;
                    break;
                }
                default:
                    // Short segments about the length where the skip stops.
                    L = std::ldexp(1.0, -static_cast<int>(rng() % 50)) * scale;
                    P.t = -(L / 2.0 + w + scale * 1e-3 * std::fabs(u(rng))) * d;
                    break;
            }
            Vec3 from, to, searchFrom, searchTo;
            SegmentBoxPoints3D(L, box, P, from, to);
            SegmentBoxPoints3DBySearch(L, box, P, searchFrom, searchTo);
            SCOPED_TRACE(testing::Message() << "scale " << scale << " case " << i);
            ASSERT_TRUE(from.x == searchFrom.x && from.y == searchFrom.y && from.z == searchFrom.z);
            ASSERT_TRUE(to.x == searchTo.x && to.y == searchTo.y && to.z == searchTo.z);
        }
    }
}

// A point's nearest point in a box keeps each coordinate that lies beyond
// its face by no more than the tolerances (1e-12 absolute, 1e-12 of the two
// values' mean relative), and takes the face otherwise; values that are not
// finite clamp to a face (a NaN to the upper one) and a -0 inside stays -0.
TEST(SegmentResults3D, PointClampsIntoTheBoxWithinTheTolerances) {
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Row {
        double halfX, v, expected;
    } rows[] = {
        {10.0, 10.0 + 5e-13, 10.0 + 5e-13},     // within the absolute tolerance
        {10.0, 10.0 + 5e-12, 10.0 + 5e-12},     // within the relative one only
        {10.0, 10.0 + 2e-11, 10.0},             // beyond both
        {10.0, -10.0 - 5e-12, -10.0 - 5e-12},
        {10.0, -10.0 - 2e-11, -10.0},
        {10.0, -0.0, -0.0},
        {10.0, 3.5, 3.5},
        {10.0, 1e300, 10.0},
        {10.0, -inf, -10.0},
        {10.0, inf, 10.0},
        {10.0, nan, 10.0},
        {0.0, 5e-13, 5e-13},                    // a flat box's face
        {0.0, -2e-12, -0.0},
        {inf, 1e300, 1e300},
    };
    for (const Row& r : rows) {
        // Each row in every coordinate, the others well inside.
        for (int axis = 0; axis < 3; ++axis) {
            const auto size = [&](int k) { return k == axis ? 2.0 * r.halfX : 4.0; };
            const CBox3D box(size(0), size(1), size(2));
            Vec3 p{0.25, -0.5, 1.0};
            (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = r.v;
            Vec3 from, to;
            SegmentBoxPoints3D(0.0, box, Frame3x4{kIdentityRotation, p}, from, to);
            SCOPED_TRACE(testing::Message() << "half " << r.halfX << " v " << r.v << " axis " << axis);
            const double inside[3] = {0.25, -0.5, 1.0}, ends[3] = {to.x, to.y, to.z};
            for (int k = 0; k < 3; ++k) {
                const double expected = k == axis ? r.expected : inside[k];
                EXPECT_EQ(std::bit_cast<uint64_t>(ends[k]), std::bit_cast<uint64_t>(expected)) << k << ": " << ends[k];
            }
        }
    }
}

TEST(LineResults3D, BoxClipAndWorkedCases) {
    const CBox3D box(2, 4, 6);
    CSegment3D r = LineBoxDistanceResult(box, kIdentityFrame);
    EXPECT_EQ(r.length, 0.0);
    EXPECT_LT(Len3(r.GetStart() - Vec3{-1, 0, 0}), 1e-12);
    CSegment3D chord;
    ASSERT_TRUE(box.ClipLine(kIdentityFrame, chord));
    EXPECT_NEAR(chord.length, 2.0, 1e-12);
    // A line in the top face, along y: clipped in 2D.
    ASSERT_TRUE(box.ClipLine(Frame3x4{AxisAngle({0, 0, 1}, M_PI / 2), {0.5, 0, 3}}, chord));
    EXPECT_NEAR(chord.length, 4.0, 1e-12);
    EXPECT_FALSE(box.ClipLine(Frame3x4{kIdentityRotation, {0, 5, 0}}, chord));
    // The x faces span hz along z: a crossing at (1, 0, 2.5) counts.
    ASSERT_TRUE(box.ClipLine(Frame3x4{AxisAngle({0, 0, 1}, 0.3), {0, 0, 2.5}}, chord));
    // Passing outside along a diagonal: the nearest edge.
    r = LineBoxDistanceResult(CBox3D(2, 2, 2), Frame3x4{AxisAngle({0, 0, 1}, 3 * M_PI / 4), {2, 2, 0}});
    EXPECT_NEAR(r.length, std::sqrt(8.0) - std::sqrt(2.0), 1e-12);
    // A perpendicular skew line: from (0, 0, 3) straight down.
    r = LineLineDistanceResult(Frame3x4{AxisAngle({0, 0, 1}, M_PI / 2), {0, 0, 3}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{0, 0, 3}), 1e-12);
    EXPECT_LT(Len3(r.GetEnd()), 1e-12);
    // Parallel to a segment's carrier beyond its end: from the nearest end.
    const CSegment3D seg(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    r = LineSegmentDistanceResult(seg, Frame3x4{kIdentityRotation, {5, 0, 2}});
    EXPECT_NEAR(r.length, 2.0, 1e-12);
    r = LinePointDistanceResult(Frame3x4{AxisAngle({0, 0, 1}, M_PI / 2), {3, 0, 0}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{3, 0, 0}), 1e-12);
    EXPECT_NEAR(r.length, 3.0, 1e-12);
}

TEST(LineResults3D, CirclesAndDiscsAgreeWithSampledTruth) {
    std::mt19937_64 rng(3823);
    std::uniform_real_distribution<double> size(0.3, 2.0);
    constexpr int kRing = 20000;
    for (int i = 0; i < 80; ++i) {
        Frame3x4 P = RandomFrame(rng, 2.0);
        if (i % 10 == 0) P.R = AxisAngle({0, 0, 1}, 0.4 * i);    // parallel to the plane
        const Vec3 d = Column(P.R, 0);
        const double r = size(rng);
        const CCircle3D circle(r);
        const CDisc3D disc(r);
        auto toLine = [&](const Vec3& q) { return Len3(Cross(q - P.t, d)); };
        double toCircle = INFINITY, toDisc = INFINITY;
        for (int k = 0; k < kRing; ++k) {
            const double a = 2 * M_PI * k / kRing;
            const double rr = r * ((k % 11) / 10.0);
            toCircle = std::fmin(toCircle, toLine({r * std::cos(a), r * std::sin(a), 0}));
            toDisc = std::fmin(toDisc, toLine({rr * std::cos(a), rr * std::sin(a), 0}));
        }
        toDisc = std::fmin(toDisc, toCircle);
        // A line piercing the disc meets it.
        if (std::fabs(d.z) > 1e-9) {
            const Vec3 q = P.t - (P.t.z / d.z) * d;
            if (std::hypot(q.x, q.y) <= r) toDisc = 0.0;
        }
        SCOPED_TRACE(i);
        const double bound = 2 * M_PI * r / kRing + r / 10;
        const CSegment3D rc = LineCircleDistanceResult(circle, P);
        EXPECT_LE(rc.length, toCircle + 1e-9);
        EXPECT_GE(rc.length, toCircle - 2 * M_PI * r / kRing);
        EXPECT_NEAR(std::hypot(rc.GetEnd().z, std::hypot(rc.GetEnd().x, rc.GetEnd().y) - r), 0.0, 1e-9);
        EXPECT_NEAR(toLine(rc.GetStart()), 0.0, 1e-9);
        const CSegment3D rd = LineDiscDistanceResult(disc, P);
        EXPECT_LE(rd.length, toDisc + 1e-9);
        EXPECT_GE(rd.length, toDisc - bound);
        EXPECT_NEAR(rd.GetEnd().z, 0.0, 1e-9);
        EXPECT_LE(std::hypot(rd.GetEnd().x, rd.GetEnd().y), r + 1e-9);
    }
    // Parallel at height 1 through the centre: length 1.
    EXPECT_NEAR(LineCircleDistanceResult(CCircle3D(1), Frame3x4{kIdentityRotation, {0, 0, 1}}).length, 1.0, 1e-12);
    // Piercing a disc at its centre; just outside the rim measured to it.
    const Frame3x4 down{AxisAngle({0, 1, 0}, M_PI / 2), {0, 0, 0}};
    CSegment3D r = LineDiscDistanceResult(CDisc3D(1), down);
    EXPECT_EQ(r.length, 0.0);
    Frame3x4 outside = down;
    outside.t = {1 + 1e-6, 0, 0};
    r = LineDiscDistanceResult(CDisc3D(1), outside);
    EXPECT_NEAR(r.length, 1e-6, 1e-12);
    // On the axis: the circle point (r, 0, 0).
    r = LineCircleDistanceResult(CCircle3D(2), down);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{2, 0, 0}), 1e-12);
}

TEST(SegmentResults3D, CirclesDiscsAndBoxesAgreeWithSampledTruth) {
    std::mt19937_64 rng(3824);
    std::uniform_real_distribution<double> size(0.3, 2.5);
    constexpr int kSamples = 2000;
    for (int i = 0; i < 120; ++i) {
        Frame3x4 P = RandomFrame(rng, 1.5);
        if (i % 10 == 0) P.R = AxisAngle({0, 0, 1}, 0.3 * i);    // parallel to the plane
        const CSegment3D seg(Vec3{0, 0, 0}, Vec3{2 * size(rng), 0, 0});
        const double r = size(rng);
        const CCircle3D circle(r);
        const CDisc3D disc(r);
        const CBox3D box(size(rng), size(rng), size(rng));
        const Vec3 x = Column(P.R, 0);
        const Vec3 s1 = P.t - (seg.length / 2) * x, s2 = P.t + (seg.length / 2) * x;
        auto toCircle = [&](const Vec3& q) { return std::hypot(q.z, std::hypot(q.x, q.y) - r); };
        auto toDisc = [&](const Vec3& q) { return std::hypot(q.z, std::fmax(0.0, std::hypot(q.x, q.y) - r)); };
        double dc = INFINITY, dd = INFINITY, db = INFINITY;
        for (int k = 0; k <= kSamples; ++k) {
            const Vec3 q = s1 + (static_cast<double>(k) / kSamples) * (s2 - s1);
            dc = std::fmin(dc, toCircle(q));
            dd = std::fmin(dd, toDisc(q));
            db = std::fmin(db, PointBoxReference3D(q, box));
        }
        const double bound = seg.length / kSamples;
        SCOPED_TRACE(i);
        const CSegment3D rc = SegmentCircleDistanceResult(seg, circle, P);
        EXPECT_LE(rc.length, dc + 1e-9);
        EXPECT_GE(rc.length, dc - bound);
        EXPECT_LE(toCircle(rc.GetEnd()), 1e-9);
        EXPECT_LE(PointOnSegmentOffset3D(rc.GetStart(), s1, s2), 1e-9);
        const CSegment3D rd = SegmentDiscDistanceResult(seg, disc, P);
        EXPECT_LE(rd.length, dd + 1e-9);
        EXPECT_GE(rd.length, dd - bound);
        EXPECT_LE(toDisc(rd.GetEnd()), 1e-9);
        EXPECT_LE(PointOnSegmentOffset3D(rd.GetStart(), s1, s2), 1e-9);
        const CSegment3D rb = SegmentBoxDistanceResult(seg, box, P);
        EXPECT_LE(rb.length, db + 1e-9);
        EXPECT_GE(rb.length, db - bound);
        EXPECT_LE(PointBoxReference3D(rb.GetEnd(), box), 1e-9);
        EXPECT_LE(PointOnSegmentOffset3D(rb.GetStart(), s1, s2), 1e-9);
    }
    // Parallel to the circle's plane at height 0.5 across the rim: straight down.
    const CSegment3D seg(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    const CSegment3D down = SegmentCircleDistanceResult(seg, CCircle3D(1), Frame3x4{kIdentityRotation, {1, 0, 0.5}});
    EXPECT_NEAR(down.length, 0.5, 1e-12);
    // Crossing a disc's plane inside it, ends far from the rim.
    const CSegment3D cross = SegmentDiscDistanceResult(seg, CDisc3D(5), Frame3x4{AxisAngle({0, 1, 0}, M_PI / 2), {0.3, 0, 0}});
    EXPECT_EQ(cross.length, 0.0);
    EXPECT_LT(Len3(cross.GetStart() - Vec3{0.3, 0, 0}), 1e-12);
}

}  // namespace
