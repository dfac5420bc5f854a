// Closest points of lines and segments: the common perpendicular against its
// closed form, segment pairs against brute force over dense samples, the
// parallel and crossing cases, and segments against a plane.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
