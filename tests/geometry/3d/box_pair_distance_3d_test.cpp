// The distances of the box pair and of box and triangle (corners, edge
// pairs and separating axes) against the scans that build their result
// segments, over seeded poses of every kind that stresses the features:
// free, overlapping, touching along the result, parallel faces, parallel
// and nearly parallel edges, flat and point boxes, degenerate triangles.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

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

// The ordered edge scan built from the public segment routine: A's edges at
// its corner of the nearest corner pair, B's at its, then every other edge
// of A, then of B, each a segment entity posed in the other box's frame;
// B's results moved into B's frame and reversed. Every candidate in order.
struct Candidate {
    double length;
    Vec3 from, to;
};

std::vector<Candidate> EdgeScan(const CBox3D& a, const CBox3D& b, const Frame3x4& P) {
    Vec3 la[8], ca[8], cb[8];
    a.GetLocalCorners(la);
    b.GetLocalCorners(cb);
    int ni = 0, nj = 0;
    double nearest = DBL_MAX;
    for (int i = 0; i < 8; ++i) {
        ca[i] = la[i];
        TransformPoint(P, ca[i]);
        for (int j = 0; j < 8; ++j) {
            const Vec3 d = ca[i] - cb[j];
            if (Dot(d, d) < nearest) nearest = Dot(d, d), ni = i, nj = j;
        }
    }
    std::vector<std::array<int, 3>> order;
    for (int bit = 1; bit < 8; bit <<= 1) order.push_back({0, ni, ni ^ bit});
    for (int bit = 1; bit < 8; bit <<= 1) order.push_back({1, nj, nj ^ bit});
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 8; ++i)
            for (int bit = 1; bit < 8; bit <<= 1) {
                const int c = side == 0 ? ni : nj;
                if (i < (i ^ bit) && i != c && (i ^ bit) != c) order.push_back({side, i, i ^ bit});
            }
    Frame3x4 Q = P;
    InvertFrame(Q);
    std::vector<Candidate> out;
    for (const auto& [side, i, j] : order) {
        const CSegment3D edge = side == 0 ? CSegment3D(la[i], la[j]) : CSegment3D(cb[i], cb[j]);
        Frame3x4 pose = edge.GetLocalPose();
        PreMultiplyFrame(pose, side == 0 ? P : Q);
        const CSegment3D r = SegmentBoxDistanceResult(edge, side == 0 ? b : a, pose);
        Vec3 from = r.GetStart(), to = r.GetEnd();
        if (side == 1) {
            std::swap(from, to);
            TransformPoint(P, from);
            TransformPoint(P, to);
        }
        out.push_back({r.length, from, to});
    }
    return out;
}

bool InBox(const CBox3D& box, const Vec3& p) {
    return std::fabs(p.x) <= box.sizeX / 2.0 + 1e-12 && std::fabs(p.y) <= box.sizeY / 2.0 + 1e-12 &&
           std::fabs(p.z) <= box.sizeZ / 2.0 + 1e-12;
}

bool SameEnds(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, double tol) {
    const auto near = [tol](const Vec3& u, const Vec3& v) {
        return std::fabs(u.x - v.x) <= tol && std::fabs(u.y - v.y) <= tol && std::fabs(u.z - v.z) <= tol;
    };
    return near(a, c) && near(b, d);
}

// The result's ends against the scan's: where every edge within 1e-12 of
// the scan's least length names one pair of ends, the result is that pair;
// where tied edges name different pairs (parallel features, which the
// scan's own roundings settle), it is a pair of points of the boxes that
// far apart. Axis-parallel boxes take their intervals instead.
TEST(BoxPairDistance3D, ResultEndsAreTheEdgeScanOnes) {
    std::mt19937_64 rng(1912);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    constexpr int kPerKind = 20000 / (kCount + 1) + 1;
    // The kinds, then quarter turns turned on by up to 0.01 about any axis:
    // faces and edges near parallel, their features near ties.
    for (int kind = 0; kind <= kCount; ++kind) {
        int named = 0, tied = 0;
        for (int n = 0; n < kPerKind; ++n) {
            Case c = MakeCase(static_cast<Kind>(kind == kCount ? kQuarterTurns : kind), rng);
            if (kind == kCount) {
                const double angle = std::pow(10.0, -2.0 - 3.0 * (0.5 + 0.5 * u(rng)));
                PostMultiplyRotation(c.P.R, RotationFromRotationVector(angle * Vec3{u(rng), u(rng), u(rng)}));
            }
            const auto unit = [](double v) { return std::fabs(v - 1.0) <= 1e-12; };
            if (unit(c.P.R(0, 0)) && unit(c.P.R(1, 1)) && unit(c.P.R(2, 2))) continue;
            const CSegment3D r = BoxBoxDistanceResult(c.a, c.b, c.P);
            const std::vector<Candidate> scan = EdgeScan(c.a, c.b, c.P);
            double least = HUGE_VAL;
            for (const Candidate& x : scan) least = std::fmin(least, x.length);
            std::vector<const Candidate*> near;
            for (const Candidate& x : scan)
                if (x.length <= least + 1e-12) near.push_back(&x);
            ASSERT_FALSE(near.empty());
            bool one = true;
            for (const Candidate* x : near) one = one && SameEnds(x->from, x->to, near[0]->from, near[0]->to, 1e-12);
            if (one) {
                ASSERT_TRUE(SameEnds(r.GetStart(), r.GetEnd(), near[0]->from, near[0]->to, 1e-12))
                    << "kind " << kind << " case " << n;
                ++named;
                continue;
            }
            // A tie among parallel features, which the scan's own roundings
            // (and its parallel branches) settle: a nearest pair of points.
            ASSERT_NEAR(r.length, least, 1e-12) << "kind " << kind << " case " << n;
            Vec3 start = r.GetStart();
            Frame3x4 Q = c.P;
            InvertFrame(Q);
            TransformPoint(Q, start);
            const Vec3 end = r.GetEnd();
            ASSERT_TRUE(InBox(c.a, start) && InBox(c.b, end)) << "kind " << kind << " case " << n;
            ++tied;
        }
        EXPECT_GT(named, 0) << "kind " << kind;
        RecordProperty("ties_" + std::to_string(kind), std::to_string(tied));
    }
}

// The rotation taking the cube's diagonal (1, 1, 1) onto +z, then spun
// about z: corner 7 on top, corner 0 at the bottom, sqrt(3)/2 of the side
// from the centre.
RotationMatrix DiagonalUp(double spin) {
    RotationMatrix R = RotationFromRotationVector({0.0, 0.0, spin});
    const Vec3 axis = (1.0 / std::sqrt(2.0)) * Vec3{1.0, -1.0, 0.0};
    PostMultiplyRotation(R, RotationFromRotationVector(std::acos(1.0 / std::sqrt(3.0)) * axis));
    return R;
}

// Closed forms of the nearest features no axis or edge lies parallel to:
// a cube's corner over a face, beyond an edge and over a corner, and two
// cubes' horizontal edges crossing one above the other; both orders.
TEST(BoxPairDistance3D, NearestCornersAndEdgesAtClosedFormPoints) {
    const double r3 = std::sqrt(3.0) / 2.0, r2 = std::sqrt(2.0) / 2.0;
    const CBox3D cube(1.0, 1.0, 1.0), box(1.4, 0.8, 1.1);
    struct Row {
        const CBox3D *a, *b;
        Frame3x4 P;
        Vec3 from, to;
    };
    std::vector<Row> rows;
    // Corner 0 of the cube over the box's top face, and beyond its +x, +z edge.
    rows.push_back(
        {&cube, &box, {DiagonalUp(0.3), {0.2, -0.1, 0.55 + 0.4 + r3}}, {0.2, -0.1, 0.95}, {0.2, -0.1, 0.55}});
    rows.push_back({&cube, &box, {DiagonalUp(1.1), {0.8, 0.1, 0.55 + 0.5 + r3}}, {0.8, 0.1, 1.05}, {0.7, 0.1, 0.55}});
    {
        // Corner 0 of one cube over corner 7 of another, seen from the lower.
        Frame3x4 P{DiagonalUp(0.7), {0.0, 0.0, 2.0 * r3 + 0.3}};
        const Frame3x4 B{DiagonalUp(0.2), {0.0, 0.0, 0.0}};
        PreMultiplyFrameInverse(P, B);
        rows.push_back(
            {&cube, &cube, P, RotateTransposed(B.R, {0.0, 0.0, r3 + 0.3}), RotateTransposed(B.R, {0.0, 0.0, r3})});
    }
    {
        // Edges along x turned to the bottom and the top, then spun apart by
        // 30 degrees: they cross where their ground lines meet.
        const double alpha = 0.4, beta = alpha - M_PI / 6.0;
        RotationMatrix Ra = RotationFromRotationVector({0.0, 0.0, alpha});
        RotationMatrix Rb = RotationFromRotationVector({0.0, 0.0, beta});
        PostMultiplyRotation(Ra, RotationFromRotationVector({M_PI / 4.0, 0.0, 0.0}));
        PostMultiplyRotation(Rb, RotationFromRotationVector({M_PI / 4.0, 0.0, 0.0}));
        const Vec3 ta{0.1, 0.05, 2.0 * r2 + 0.25};
        // The crossing of (ta + s (cos a, sin a)) and s' (cos b, sin b) in the ground.
        const double s = (ta.y * std::cos(beta) - ta.x * std::sin(beta)) / std::sin(beta - alpha);
        const Vec3 X{ta.x + s * std::cos(alpha), ta.y + s * std::sin(alpha), 0.0};
        Frame3x4 P{Ra, ta};
        PreMultiplyFrameInverse(P, Frame3x4{Rb, {0.0, 0.0, 0.0}});
        Vec3 from{X.x, X.y, ta.z - r2}, to{X.x, X.y, r2};
        const Frame3x4 B{Rb, {0.0, 0.0, 0.0}};
        from = RotateTransposed(B.R, from), to = RotateTransposed(B.R, to);
        rows.push_back({&cube, &cube, P, from, to});
    }
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        const CSegment3D r = BoxBoxDistanceResult(*row.a, *row.b, row.P);
        EXPECT_TRUE(SameEnds(r.GetStart(), r.GetEnd(), row.from, row.to, 1e-12)) << "row " << k;
        EXPECT_NEAR(r.length, std::sqrt(Dot(row.to - row.from, row.to - row.from)), 1e-12) << "row " << k;
        // The other way round: the pair seen from B, reversed, in A's frame.
        Frame3x4 Q = row.P;
        InvertFrame(Q);
        const CSegment3D back = BoxBoxDistanceResult(*row.b, *row.a, Q);
        Vec3 from = row.to, to = row.from;
        TransformPoint(Q, from);
        TransformPoint(Q, to);
        EXPECT_TRUE(SameEnds(back.GetStart(), back.GetEnd(), from, to, 1e-12)) << "row " << k << " reversed";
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
