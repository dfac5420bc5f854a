// The distances of the box pair and of box and triangle (corners, edge
// pairs and separating axes) against the scans that build their result
// segments, over seeded poses of every kind that stresses the features:
// free, overlapping, touching along the result, parallel faces, parallel
// and nearly parallel edges, flat and point boxes, degenerate triangles.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {

enum Kind { kFree, kOverlapping, kTouching, kQuarterTurns, kSharedAxis, kNearlySharedAxis, kFlat, kCount };

struct Case {
    CBox3D a, b;
    Frame3x4 P;    // A's pose in B's frame
};

Case MakeCase(Kind kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 2.0);
    Case c{CBox3D(size(rng), size(rng), size(rng)), CBox3D(size(rng), size(rng), size(rng)), {}};
    const Vec3 w{2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)};
    const double spread = kind == kOverlapping ? 0.5 : 2.5;
    c.P = Frame3x4{RotationFromRotationVector(w), {spread * u(rng), spread * u(rng), spread * u(rng)}};
    switch (kind) {
        case kQuarterTurns: {
            // Face normals exactly parallel; some turn keeps the diagonal off 1.
            const int k = 1 + static_cast<int>(rng() % 3);
            const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
            c.P.R = RotationFromRotationVector((k * M_PI / 2.0) * axes[rng() % 3]);
            if (rng() % 2) PostMultiplyRotation(c.P.R, RotationFromRotationVector(M_PI * axes[rng() % 3]));
            break;
        }
        case kSharedAxis: c.P.R = RotationFromRotationVector({0.0, 0.0, 3.0 * u(rng)}); break;
        case kNearlySharedAxis: c.P.R = RotationFromRotationVector({1e-9 * u(rng), 1e-7 * u(rng), 3.0 * u(rng)}); break;
        case kFlat: {
            const double s[3] = {rng() % 2 ? 0.0 : size(rng), rng() % 3 ? size(rng) : 0.0, rng() % 4 ? size(rng) : 0.0};
            c.a = CBox3D(s[0], s[1], s[2]);
            if (rng() % 2) c.b = CBox3D(0.0, rng() % 2 ? 0.0 : size(rng), size(rng));
            break;
        }
        default: break;
    }
    if (kind == kTouching) {
        // Moved along the result until the nearest points meet.
        const CSegment3D r = BoxBoxDistanceResult(c.a, c.b, c.P);
        c.P.t = c.P.t + (r.GetEnd() - r.GetStart());
    }
    return c;
}

TEST(BoxPairDistance3D, FeaturesMatchTheEdgeScanOnEveryKindOfPose) {
    std::mt19937_64 rng(20261219);
    constexpr int kPerKind = 100000 / kCount + 1;
    for (int kind = 0; kind < kCount; ++kind) {
        int zero = 0, apart = 0;
        double worst = 0.0;
        for (int n = 0; n < kPerKind; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), rng);
            const double scan = BoxBoxDistanceResult(c.a, c.b, c.P).length;
            const double fast = BoxBoxDistance(c.a, c.b, c.P);
            worst = std::fmax(worst, std::fabs(fast - scan));
            ASSERT_NEAR(fast, scan, 1e-12) << "kind " << kind << " case " << n;
            (scan <= 1e-12 ? zero : apart)++;
        }
        // Each kind reaches both sides of contact (touching ones only the near side).
        EXPECT_GT(zero, 0) << "kind " << kind;
        if (kind != kTouching) {
            EXPECT_GT(apart, 0) << "kind " << kind;
        }
        RecordProperty("worst_" + std::to_string(kind), std::to_string(worst));
    }
}

// Closed forms: a turned cube's edge facing a face, and a quarter-turned
// cube's edge beside an edge, parallel.
TEST(BoxPairDistance3D, EdgesAtClosedFormDistances) {
    const CBox3D a(2.0, 2.0, 2.0), b(2.0, 2.0, 2.0);
    const double s2 = std::sqrt(2.0);
    const struct {
        Vec3 w, t;
        double d;
    } rows[] = {
        {{0.0, 0.0, M_PI / 4.0}, {3.0, 0.0, 0.0}, 2.0 - s2},
        {{M_PI / 4.0, 0.0, 0.0}, {0.3, 0.2, 3.5}, 2.5 - s2},
        {{0.0, 0.0, M_PI / 2.0}, {2.5, 2.5, 0.4}, s2 * 0.5},
        {{0.0, 0.0, M_PI / 2.0}, {2.0, 2.0, 0.0}, 0.0},
    };
    for (const auto& r : rows) {
        const Frame3x4 P{RotationFromRotationVector(r.w), r.t};
        EXPECT_NEAR(BoxBoxDistance(a, b, P), r.d, 1e-12);
        EXPECT_NEAR(BoxBoxDistanceResult(a, b, P).length, r.d, 1e-12);
    }
}

// Box and triangle both ways round through the entities, against the
// length of their result.
TEST(BoxPairDistance3D, BoxTriangleMatchesTheResultOnEveryKindOfPose) {
    std::mt19937_64 rng(1219);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 2.0);
    constexpr int kPerKind = 100000 / kCount + 1;
    for (int kind = 0; kind < kCount; ++kind) {
        int zero = 0, apart = 0;
        for (int n = 0; n < kPerKind; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), rng);
            // The triangle in A's place: its vertices on A's corners or faces,
            // so parallel and flat kinds give parallel faces and edges.
            Vec3 corner[8];
            c.a.GetLocalCorners(corner);
            Vec3 v[3] = {corner[rng() % 8], corner[rng() % 8], {u(rng), u(rng), u(rng)}};
            // Slivers: nearly a point or a segment (triangles without area
            // answer by the result's own scan, which turns with the pose).
            if (kind == kFlat) v[2] = (rng() % 2 ? v[0] : 0.5 * v[0] + 0.5 * v[1]) + Vec3{1e-4, -2e-4, 1e-4};
            if (kind == kQuarterTurns || kind == kSharedAxis) v[2].z = v[0].z = v[1].z;
            for (Vec3& q : v) TransformPoint(c.P, q);
            CBox3D box = c.b;
            box.SetLocalPose(Frame3x4{RotationFromRotationVector({u(rng), u(rng), u(rng)}), {u(rng), u(rng), u(rng)}});
            for (Vec3& q : v) TransformPoint(box.GetLocalPose(), q);
            CTriangle3D tri(v[0], v[1], v[2]);
            if (kind == kTouching) {
                const RtSharedPtr<CSegment3D> r = box.DistanceResult(tri);
                ASSERT_TRUE(r);
                for (Vec3& q : v) q = q + (r->GetStart() - r->GetEnd());
                tri = CTriangle3D(v[0], v[1], v[2]);
            }
            const RtSharedPtr<CSegment3D> r = box.DistanceResult(tri), back = tri.DistanceResult(box);
            ASSERT_TRUE(r && back);
            // Within 1e-12 beyond the results' own disagreement between the two
            // orders (a sliver's rounding reaches 1e-12 in both methods).
            const double tolerance = 1e-12 + 2.0 * std::fabs(r->length - back->length);
            ASSERT_NEAR(box.Distance(tri), r->length, tolerance) << "kind " << kind << " case " << n;
            ASSERT_NEAR(tri.Distance(box), back->length, tolerance) << "kind " << kind << " case " << n;
            if (kind != kFlat) {
                ASSERT_NEAR(box.Distance(tri), r->length, 1e-12) << "kind " << kind << " case " << n;
            }
            (r->length <= 1e-12 ? zero : apart)++;
        }
        EXPECT_GT(zero, 0) << "kind " << kind;
        if (kind != kTouching) {
            EXPECT_GT(apart, 0) << "kind " << kind;
        }
    }
}

// The box-triangle result's ends, both orders, lie on the pieces and as far
// apart as the pieces' distance by separating axes (the triangle's nearest
// point by its barycentric regions, the box's by clamping).
TEST(BoxPairDistance3D, BoxTriangleEndsLieOnThePieces) {
    std::mt19937_64 rng(1482);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 3000; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), rng);
            Vec3 corner[8];
            c.a.GetLocalCorners(corner);
            Vec3 v[3] = {corner[rng() % 8], corner[rng() % 8], {u(rng), u(rng), u(rng)}};
            if (kind == kQuarterTurns || kind == kSharedAxis) v[2].z = v[0].z = v[1].z;
            for (Vec3& q : v) TransformPoint(c.P, q);
            const CTriangle3D triangle(v[0], v[1], v[2]);
            const Vec3 normal = Cross(v[1] - v[0], v[2] - v[0]);
            if (!(Dot(normal, normal) > 1e-12)) continue;
            const RtSharedPtr<CSegment3D> r = c.b.DistanceResult(triangle), back = triangle.DistanceResult(c.b);
            ASSERT_TRUE(r && back);
            const double d = BoxTriangleDistance(c.b, triangle, triangle.GetLocalPose());
            for (const auto& [onBox, onTriangle, length] :
                 {std::tuple{r->GetStart(), r->GetEnd(), r->length}, std::tuple{back->GetEnd(), back->GetStart(), back->length}}) {
                if (d >= 0.0) {
                    ASSERT_NEAR(length, d, 1e-12) << "kind " << kind << " case " << n;
                }
                const Vec3 q{std::fmin(std::fmax(onBox.x, -c.b.sizeX / 2.0), c.b.sizeX / 2.0),
                             std::fmin(std::fmax(onBox.y, -c.b.sizeY / 2.0), c.b.sizeY / 2.0),
                             std::fmin(std::fmax(onBox.z, -c.b.sizeZ / 2.0), c.b.sizeZ / 2.0)};
                ASSERT_LE(std::sqrt(Dot(onBox - q, onBox - q)), 1e-12) << "kind " << kind << " case " << n;
                // On the triangle: its plane, and inside its edges.
                const Vec3 unit = (1.0 / std::sqrt(Dot(normal, normal))) * normal;
                ASSERT_LE(std::fabs(Dot(onTriangle - v[0], unit)), 1e-12) << "kind " << kind << " case " << n;
                for (int i = 0; i < 3; ++i) {
                    const Vec3 e = v[(i + 1) % 3] - v[i];
                    ASSERT_GE(Dot(Cross(e, onTriangle - v[i]), unit), -1e-12 * std::sqrt(Dot(e, e)))
                        << "kind " << kind << " case " << n;
                }
            }
        }
    }
}

// A triangle without area (its vertices on one line, or one point) is the
// segment they span: its distance from the box and its result's ends against
// the least point-box distance along that segment (convex along it, found by
// a ternary search), both orders.
TEST(BoxPairDistance3D, TriangleWithoutAreaIsItsSegment) {
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const CBox3D reference(1.4, 0.8, 1.1);
    const auto gap = [&](const CBox3D& box, const Vec3& p) {
        const Frame3x4 g = box.GetGlobalPose();
        const Vec3 q = RotateTransposed(g.R, p - g.t);
        const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0}, v[3] = {q.x, q.y, q.z};
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double w = std::fmax(std::fabs(v[k]) - h[k], 0.0);
            s += w * w;
        }
        return std::sqrt(s);
    };
    for (int n = 0; n < 3000; ++n) {
        const Vec3 a{2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}, b{2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)};
        // The third vertex between, beyond or on the others.
        const double s = n % 3 == 0 ? 0.5 * u(rng) + 0.5 : (n % 3 == 1 ? 1.0 + u(rng) * u(rng) : 0.0);
        const bool point = n % 10 == 0;
        const Vec3 v[3] = {a, point ? a : b, point ? a : a + s * (b - a)};
        const CTriangle3D triangle(v[0], v[1], v[2]);
        CBox3D box = reference;
        box.SetLocalPose({RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}), {u(rng), u(rng), u(rng)}});
        // The segment the vertices span.
        Vec3 lo = v[0], hi = v[0];
        const Vec3 d = v[1] - v[0];
        for (const Vec3& w : v) {
            if (Dot(w - lo, d) < 0.0) lo = w;
            if (Dot(w - hi, d) > 0.0) hi = w;
        }
        double x = 0.0, y = 1.0;
        for (int k = 0; k < 200; ++k) {
            const double m1 = x + (y - x) / 3.0, m2 = y - (y - x) / 3.0;
            if (gap(box, lo + m1 * (hi - lo)) <= gap(box, lo + m2 * (hi - lo))) {
                y = m2;
            } else {
                x = m1;
            }
        }
        const double truth = gap(box, lo + (0.5 * (x + y)) * (hi - lo));
        const RtSharedPtr<CSegment3D> r = box.DistanceResult(triangle), back = triangle.DistanceResult(box);
        ASSERT_TRUE(r && back) << "case " << n;
        EXPECT_NEAR(box.Distance(triangle), truth, 1e-12) << "case " << n;
        EXPECT_NEAR(triangle.Distance(box), truth, 1e-12) << "case " << n;
        EXPECT_NEAR(r->length, truth, 1e-12) << "case " << n;
        EXPECT_NEAR(back->length, truth, 1e-12) << "case " << n;
        // The ends on the pieces: on the box, and on the segment.
        EXPECT_LE(gap(box, r->GetStart()), 1e-12) << "case " << n;
        const Vec3 e = r->GetEnd(), t = hi - lo;
        const double along = Dot(t, t) > 0.0 ? std::fmin(std::fmax(Dot(e - lo, t) / Dot(t, t), 0.0), 1.0) : 0.0;
        const Vec3 off = e - (lo + along * t);
        EXPECT_LE(std::sqrt(Dot(off, off)), 1e-12) << "case " << n;
    }
}

// A pose that is not finite, or a distance beyond the doubles, answers in
// both orders as the result does (its length, or no value where it is
// infinite), never a contact.
TEST(BoxPairDistance3D, BoxTriangleNotFiniteAnswersAsTheResult) {
    const CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    CBox3D box(1.4, 0.8, 1.1);
    for (const double bad : {double(NAN), double(INFINITY), 1e300}) {
        box.SetLocalPose({kIdentityRotation, {bad, 0.0, 0.0}});
        for (const bool boxFirst : {true, false}) {
            const CPrimitive3D& a = boxFirst ? static_cast<const CPrimitive3D&>(box) : triangle;
            const CPrimitive3D& b = boxFirst ? static_cast<const CPrimitive3D&>(triangle) : box;
            Frame3x4 P;
            RelativePose3D(a, P, &b);
            const double length = PairDistanceResult(a, b, P).length, distance = a.Distance(b);
            const double result = std::isinf(length) ? kNoValueMarker : length;
            EXPECT_EQ(std::bit_cast<uint64_t>(distance), std::bit_cast<uint64_t>(result)) << bad << " " << boxFirst;
            EXPECT_FALSE(distance == 0.0) << bad << " " << boxFirst;
        }
    }
}

}  // namespace
