// Segments and lines against each other, segments against circles and
// discs, lines against boxes, triangles and rectangles against a plane, and their mirrored
// orders, through the chain hook: held bit for bit to the entity routines,
// and the polygon's against the plane to its closed form (the least height,
// or a contact).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }


// The polygon's vertices posed by P (in the plane's frame), in edge order.
int PolygonVertices(const CPrimitive3D& A, const Frame3x4& P, Vec3* v) {
    if (A.typeId == gt::kTriangle3D) {
        for (int i = 0; i < 3; ++i) v[i] = Map(P, static_cast<const CTriangle3D&>(A).vertices[i]);
        return 3;
    }
    Vec3 c[4];
    static_cast<const CRectangle3D&>(A).GetLocalCorners(c);
    const int walk[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) v[i] = Map(P, c[walk[i]]);
    return 4;
}

// The polygon's result against the plane z = 0 against its truth: no
// length where the vertices touch the plane (1e-12) or lie on both sides,
// else the least height; its start on the polygon (a vertex, or a point of
// an edge, in the convex hull of the vertices), its end on the plane
// beneath it.
void ExpectPolygonPlaneTruth(const CPrimitive3D& A, const Frame3x4& P, const CSegment3D& r) {
    Vec3 v[4];
    const int n = PolygonVertices(A, P, v);
    double least = HUGE_VAL;
    bool above = false, below = false;
    for (int i = 0; i < n; ++i) {
        least = std::fmin(least, std::fabs(v[i].z));
        (v[i].z > 0.0 ? above : below) = true;
    }
    const double truth = least <= 1e-12 || (above && below) ? 0.0 : least;
    // (Heights of a few units rounded once or twice.)
    EXPECT_NEAR(r.length, truth, 1e-12);
    Vec3 from, to;
    r.GetEndpoints(from, to);
    EXPECT_NEAR(to.z, 0.0, 1e-12);
    EXPECT_NEAR(to.x, from.x, 1e-12);
    EXPECT_NEAR(to.y, from.y, 1e-12);
    // In the polygon: on its plane and on the inner side of every edge.
    const Vec3 normal = Cross(v[1] - v[0], v[2] - v[0]);
    const double size = std::sqrt(Dot(normal, normal));
    if (size > 1e-9) {
        EXPECT_NEAR(Dot(from - v[0], normal) / size, 0.0, 1e-12);
        for (int i = 0; i < n; ++i)
            EXPECT_GE(Dot(Cross(v[(i + 1) % n] - v[i], from - v[i]), normal) / size, -1e-12) << "edge " << i;
    }
}

// The entities' result of a pair the hook serves in its own order.
CSegment3D EntityResult(const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
    const auto& sb = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(B));
    switch (A.typeId) {
        case gt::kSegment3D: {
            const auto& sa = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(A));
            if (B.typeId == gt::kCircle3D) return SegmentCircleDistanceResult(sa, static_cast<const CCircle3D&>(B), P);
            if (B.typeId == gt::kDisc3D) return SegmentDiscDistanceResult(sa, static_cast<const CDisc3D&>(B), P);
            return SegmentSegmentDistanceResult(sa, sb, P);
        }
        case gt::kLine3D:
            if (B.typeId == gt::kBox3D) return LineBoxDistanceResult(static_cast<const CBox3D&>(B), P);
            return B.typeId == gt::kLine3D ? LineLineDistanceResult(P) : LineSegmentDistanceResult(sb, P);
        case gt::kTriangle3D: return TrianglePlaneDistanceResult(static_cast<const CTriangle3D&>(A), P);
        default: return RectanglePlaneDistanceResult(static_cast<const CRectangle3D&>(A), P);
    }
}

struct Shapes {
    CSegment3D segment{Vec3{-0.6, 0.1, 0.0}, Vec3{0.7, -0.2, 0.3}}, along{Vec3{-0.5, 0.0, 0.0}, Vec3{0.5, 0.0, 0.0}},
        point{Vec3{0.2, 0.1, 0.0}, Vec3{0.2, 0.1, 0.0}};
    CLine3D line;
    CTriangle3D triangle{Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.2}, Vec3{0.1, 0.8, -0.1}};
    CTriangle3D sliver{Vec3{-0.5, 0.0, 0.0}, Vec3{0.0, 0.0, 0.0}, Vec3{0.5, 0.0, 0.0}};
    CRectangle3D rectangle{1.2, 0.7}, flat{0.0, 0.7};
    CPlane3D plane;
    CCircle3D circle{0.45}, dot{0.0};
    CDisc3D disc{0.6}, spot{0.0};
    CBox3D box{1.0, 0.5, 1.5}, slab{0.8, 0.8, 0.0};
};

TEST(LinearPlaneChain3D, OwnOrderIsTheEntitiesResult) {
    std::mt19937_64 rng(931);
    const Shapes s;
    const std::pair<const CPrimitive3D*, const CPrimitive3D*> pairs[] = {
        {&s.segment, &s.segment}, {&s.segment, &s.along}, {&s.along, &s.segment}, {&s.segment, &s.point},
        {&s.point, &s.segment},   {&s.line, &s.segment},  {&s.line, &s.point},    {&s.line, &s.line},
        {&s.triangle, &s.plane},  {&s.sliver, &s.plane},  {&s.rectangle, &s.plane}, {&s.flat, &s.plane},
        {&s.segment, &s.circle},  {&s.along, &s.dot},     {&s.point, &s.circle},  {&s.segment, &s.disc},
        {&s.along, &s.spot},      {&s.point, &s.disc},    {&s.line, &s.box},      {&s.line, &s.slab}};
    for (const auto& [a, b] : pairs) {
        ASSERT_TRUE(LinearPairs(a->typeId, b->typeId) && HasChainEnds(a->typeId, b->typeId));
        int served = 0;
        for (int i = 0; i < 600; ++i) {
            const Frame3x4 P = ChainCasePose(rng, i);
            SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
            const CSegment3D want = EntityResult(*a, *b, P);
            Vec3 from, to;
            if (!ChainEnds(*a, *b, P, from, to)) {
                // Only a point or parallel segments are left to the entities.
                const Vec3 x = Column(P.R, 0);
                const auto& sa = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(*a));
                const auto& sb = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(*b));
                EXPECT_TRUE(a->typeId == gt::kSegment3D && b->typeId == gt::kSegment3D &&
                            (std::fabs(sa.length) <= 1e-12 ||
                                                            std::fabs(sb.length) <= 1e-12 ||
                                                            x.y * x.y + x.z * x.z <= 1e-12));
            } else {
                ++served;
                ExpectSameSegmentBits(CSegment3D(from, to), want);
            }
            // The dispatch's answers either way.
            EXPECT_EQ(Bits(PairDistance(*a, *b, P)), Bits(want.length));
            ExpectSameSegmentBits(PairDistanceResult(*a, *b, P), want);
            if (a->typeId != gt::kSegment3D && a->typeId != gt::kLine3D) ExpectPolygonPlaneTruth(*a, P, want);
        }
        // A point against a segment is always the entities' case.
        const bool point =
            a->typeId == gt::kSegment3D && b->typeId == gt::kSegment3D && (a == &s.point || b == &s.point);
        EXPECT_EQ(served > 0, !point);
    }
}

// A segment against a line, a plane against a triangle or rectangle, a
// circle or disc against a segment: the served order's result for the
// inverse pose, moved back and reversed.
TEST(LinearPlaneChain3D, MirroredOrdersAreTheServedOrdersMirrored) {
    std::mt19937_64 rng(937);
    const Shapes s;
    const std::pair<const CPrimitive3D*, const CPrimitive3D*> pairs[] = {
        {&s.segment, &s.line},  {&s.point, &s.line},   {&s.along, &s.line},
        {&s.plane, &s.triangle}, {&s.plane, &s.sliver}, {&s.plane, &s.rectangle}, {&s.plane, &s.flat},
        {&s.circle, &s.segment}, {&s.dot, &s.along},    {&s.disc, &s.point},     {&s.spot, &s.segment},
        {&s.box, &s.line},       {&s.slab, &s.line}};
    for (const auto& pair : pairs) {
        const auto& a = pair.first;
        const auto& b = pair.second;
        ASSERT_TRUE(MirroredChainPairs(a->typeId, b->typeId));
        for (int i = 0; i < 600; ++i) {
            const Frame3x4 P = ChainCasePose(rng, i);
            SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
            const CSegment3D want =
                MirroredDistanceResult(P, [&](const Frame3x4& Q) { return EntityResult(*b, *a, Q); });
            Vec3 from, to;
            ASSERT_TRUE(ChainEnds(*a, *b, P, from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), want);
            EXPECT_EQ(Bits(PairDistance(*a, *b, P)), Bits(want.length));
            ExpectSameSegmentBits(PairDistanceResult(*a, *b, P), want);
        }
    }
    // The pairs with routines of their own in that order are not among them.
    for (const auto& [a, b] : {std::pair{gt::kLine3D, gt::kSegment3D}, {gt::kPlane3D, gt::kSegment3D},
                               {gt::kPlane3D, gt::kPlane3D}, {gt::kPlane3D, gt::kBox3D}, {gt::kPlane3D, gt::kDisc3D}})
        EXPECT_FALSE(MirroredChainPairs(a, b)) << std::hex << a << " " << b;
}

// The public queries of roots and linked pieces: the result in the world a
// closest pair, its length the distance either way.
TEST(LinearPlaneChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(941);
    const RtSharedPtr<CSegment3D> segment = MakeSharedSegment3D(-0.6, 0.1, 0.0, 0.7, -0.2, 0.3),
                                  other = MakeSharedSegment3D(0.1, 0.1, 0.1, 0.4, 0.9, -0.3);
    const RtSharedPtr<CPlane3D> plane = MakeSharedInPlace<CPlane3D>();
    const RtSharedPtr<CLine3D> line = MakeSharedInPlace<CLine3D>();
    const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(1.2, 0.7);
    const RtSharedPtr<CTriangle3D> triangle =
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.2}, Vec3{0.1, 0.8, -0.1});
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {segment, other}, {line, segment}, {segment, line}, {rectangle, plane}, {plane, triangle}, {line, line}};
    for (int i = 0; i < 200; ++i)
        for (const auto& [a, b] : pairs) truth3d::ExpectQueriesOnRandomPoses(rng, a, b, i);
}

}  // namespace
