// Triangles and rectangles against each other, flat pieces against a
// polygon's edges, and the pairs answered by the mirrored-pair rule, on
// plain numbers: every answer a closest pair against sampled truth, and the
// routes to it (chain ends, the pair's dispatch, the entity routine) the
// same numbers bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }




// A polygon's edges in the order the edge routines walk them.
std::vector<CSegment3D> EdgesOf(const CGeometry3D& polygon) {
    std::vector<CSegment3D> edges;
    if (polygon.typeId == gt::kTriangle3D) {
        const Vec3* v = static_cast<const CTriangle3D&>(polygon).vertices;
        for (int i = 0; i < 3; ++i) edges.emplace_back(v[i], v[(i + 1) % 3]);
    } else {
        Vec3 c[4];
        static_cast<const CRectangle3D&>(polygon).GetLocalCorners(c);
        const int walk[5] = {0, 1, 3, 2, 0};
        for (int i = 0; i < 4; ++i) edges.emplace_back(c[walk[i]], c[walk[i + 1]]);
    }
    return edges;
}

// The distance of A (posed by P in the polygon's frame) to the polygon's
// edges, the least over the edges of the sampled truth.
double EdgesTruth(const CPrimitive3D& A, const CGeometry3D& polygon, const Frame3x4& P) {
    double best = INFINITY;
    for (const CSegment3D& e : EdgesOf(polygon))
        best = std::fmin(best, truth3d::Distance(A, e, truth3d::Times(truth3d::Inverse(e.localPose), P)));
    return best;
}

// The ends (in the polygon's frame) run from a point of A to a point of an
// edge, the edges' distance apart.
void ExpectClosestToEdges(const CPrimitive3D& A, const CGeometry3D& polygon, const Frame3x4& P, const Vec3& onA,
                          const Vec3& onEdge, double length) {
    const double tol = 1e-8 * (1.0 + truth3d::Norm(P.t));
    double off = INFINITY;
    for (const CSegment3D& e : EdgesOf(polygon))
        off = std::fmin(off, truth3d::PointDistance(e, truth3d::ApplyInverse(e.localPose, onEdge)));
    EXPECT_LE(truth3d::PointDistance(A, truth3d::ApplyInverse(P, onA)), tol) << "start off A";
    EXPECT_LE(off, tol) << "end off the edges";
    EXPECT_NEAR(truth3d::Norm(onEdge - onA), length, tol);
    EXPECT_NEAR(length, EdgesTruth(A, polygon, P), tol);
}

struct Pieces {
    std::vector<CTriangle3D> triangles;
    std::vector<CRectangle3D> rectangles;
};

Pieces FlatPieces() {
    Pieces p;
    p.triangles.emplace_back(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    p.triangles.emplace_back(Vec3{0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0});
    // Degenerate: collinear vertices, and all three at one point.
    p.triangles.emplace_back(Vec3{-0.5, 0.0, 0.0}, Vec3{0.0, 0.0, 0.0}, Vec3{0.5, 0.0, 0.0});
    p.triangles.emplace_back(Vec3{0.2, 0.1, 0.0}, Vec3{0.2, 0.1, 0.0}, Vec3{0.2, 0.1, 0.0});
    p.rectangles.emplace_back(1.2, 0.7);
    p.rectangles.emplace_back(0.25, 2.0);
    p.rectangles.emplace_back(0.0, 0.5);
    p.rectangles.emplace_back(0.0, 0.0);
    return p;
}

TEST(FlatEdgesChain3D, FlatPairsAreClosestPairsOnEveryRoute) {
    std::mt19937_64 rng(907);
    const Pieces pieces = FlatPieces();
    std::vector<const CPrimitive3D*> flat;
    for (const CTriangle3D& t : pieces.triangles) flat.push_back(&t);
    for (const CRectangle3D& r : pieces.rectangles) flat.push_back(&r);
    int served = 0;
    for (const CPrimitive3D* a : flat) {
        for (const CPrimitive3D* b : flat) {
            if (!HasChainEnds(a->typeId, b->typeId)) {
                // Two triangles have no routine of their own.
                EXPECT_TRUE(a->typeId == gt::kTriangle3D && b->typeId == gt::kTriangle3D);
                continue;
            }
            ++served;
            for (int i = 0; i < 400; ++i) {
                const Frame3x4 P = ChainCasePose(rng, i);
                SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(*a, *b, P, from, to));
                const CSegment3D want(from, to);
                truth3d::ExpectClosestPair(*a, *b, P, from, to, want.length);
                EXPECT_EQ(Bits(PairDistance(*a, *b, P)), Bits(want.length));
                ExpectSameSegmentBits(PairDistanceResult(*a, *b, P), want);
                if (a->typeId == gt::kTriangle3D)
                    ExpectSameSegmentBits(TriangleRectangleDistanceResult(static_cast<const CTriangle3D&>(*a),
                                                                      static_cast<const CRectangle3D&>(*b), P),
                                      want);
                else if (b->typeId == gt::kRectangle3D)
                    ExpectSameSegmentBits(RectangleRectangleDistanceResult(static_cast<const CRectangle3D&>(*a),
                                                                       static_cast<const CRectangle3D&>(*b), P),
                                      want);
            }
        }
    }
    EXPECT_EQ(served, 8 * 8 - 4 * 4);
}

// A line, a box, a triangle or a rectangle against a polygon's edges, the
// search the other pair routines share.
TEST(FlatEdgesChain3D, EdgeSearchOfEveryPieceFindsTheNearestEdgePoint) {
    std::mt19937_64 rng(911);
    const Pieces pieces = FlatPieces();
    const CBox3D boxes[] = {CBox3D(1.0, 0.5, 1.5), CBox3D(0.2, 0.2, 3.0), CBox3D(0.0, 0.0, 0.0)};
    std::vector<const CPrimitive3D*> pieceList, polygons;
    const CLine3D line;
    pieceList.push_back(&line);
    for (const CBox3D& b : boxes) pieceList.push_back(&b);
    for (const CTriangle3D& t : pieces.triangles) pieceList.push_back(&t), polygons.push_back(&t);
    for (const CRectangle3D& r : pieces.rectangles) pieceList.push_back(&r), polygons.push_back(&r);
    for (const CPrimitive3D* a : pieceList) {
        for (const CPrimitive3D* polygon : polygons) {
            for (int i = 0; i < 300; ++i) {
                const Frame3x4 P = ChainCasePose(rng, i);
                SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << polygon->typeId << std::dec
                                                << " case " << i);
                segment_state::Ends e;
                ASSERT_TRUE(FlatEdgesEnds(*a, *polygon, P, e));
                const CSegment3D want(e.start, e.end);
                ExpectClosestToEdges(*a, *polygon, P, e.start, e.end, e.length);
                EXPECT_EQ(Bits(e.length), Bits(want.length));
                const CSegment3D entity =
                    polygon->typeId == gt::kTriangle3D
                        ? TriangleEdgesDistanceResult(*a, static_cast<const CTriangle3D&>(*polygon), P)
                        : RectangleEdgesDistanceResult(*a, static_cast<const CRectangle3D&>(*polygon), P);
                ExpectSameSegmentBits(entity, want);
            }
        }
    }
}

TEST(FlatEdgesChain3D, LineAgainstPolygonsIsAClosestPairEitherWay) {
    std::mt19937_64 rng(923);
    const Pieces pieces = FlatPieces();
    const CLine3D line;
    std::vector<const CPrimitive3D*> polygons;
    for (const CTriangle3D& t : pieces.triangles) polygons.push_back(&t);
    for (const CRectangle3D& r : pieces.rectangles) polygons.push_back(&r);
    for (const CPrimitive3D* polygon : polygons) {
        ASSERT_TRUE(HasChainEnds(gt::kLine3D, polygon->typeId) && MirroredChainPairs(polygon->typeId, gt::kLine3D));
        for (int i = 0; i < 400; ++i) {
            const Frame3x4 P = ChainCasePose(rng, i);
            SCOPED_TRACE(testing::Message() << std::hex << polygon->typeId << std::dec << " case " << i);
            Vec3 from, to;
            ASSERT_TRUE(ChainEnds(line, *polygon, P, from, to));
            const CSegment3D want(from, to);
            truth3d::ExpectClosestPair(line, *polygon, P, from, to, want.length);
            EXPECT_EQ(Bits(PairDistance(line, *polygon, P)), Bits(want.length));
            ExpectSameSegmentBits(polygon->typeId == gt::kTriangle3D
                                  ? LineTriangleDistanceResult(line, static_cast<const CTriangle3D&>(*polygon), P)
                                  : LineRectangleDistanceResult(line, static_cast<const CRectangle3D&>(*polygon), P),
                              want);
            // The polygon against the line: a closest pair of the same length.
            const Frame3x4 Q = InverseOf(P);
            ASSERT_TRUE(ChainEnds(*polygon, line, Q, from, to));
            const CSegment3D mirrored(from, to);
            truth3d::ExpectClosestPair(*polygon, line, Q, from, to, mirrored.length);
            EXPECT_EQ(Bits(PairDistance(*polygon, line, Q)), Bits(mirrored.length));
            EXPECT_NEAR(mirrored.length, want.length, 1e-8 * (1.0 + want.length));
        }
    }
}

// A piece whose numbers are not finite leaves the search to the entities.
TEST(FlatEdgesChain3D, PiecesOutOfRangeAreLeftToTheEntities) {
    const CRectangle3D rectangle(1.0, 0.5), wide(INFINITY, 0.5);
    const CTriangle3D nan(Vec3{NAN, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0});
    Frame3x4 P = kIdentityFrame;
    P.t = {0.3, 0.2, 0.5};
    segment_state::Ends e;
    Vec3 from, to;
    EXPECT_FALSE(FlatEdgesEnds(wide, rectangle, P, e));
    EXPECT_FALSE(FlatEdgesEnds(nan, rectangle, P, e));
    EXPECT_FALSE(ChainEnds(nan, rectangle, P, from, to));
    EXPECT_FALSE(ChainEnds(rectangle, nan, P, from, to));
    // The entities' answer stands for them: no distance from a vertex that
    // is not a number, and the distance query and the result agree.
    const CSegment3D got = PairDistanceResult(nan, rectangle, P);
    EXPECT_TRUE(std::isnan(got.length) || std::isinf(got.length)) << got.length;
    const double d = PairDistance(nan, rectangle, P);
    EXPECT_TRUE(std::isnan(d) ? std::isnan(got.length) : Bits(d) == Bits(got.length)) << d << " " << got.length;

}

// A box against a rectangle, segment or circle, a triangle or rectangle
// against a segment, circle or disc: the served pair's result for the
// inverse pose, moved back and reversed, and a closest pair.
TEST(FlatEdgesChain3D, MirroredPairsAreTheServedPairsResultMirrored) {
    std::mt19937_64 rng(913);
    const CBox3D box(1.0, 0.5, 1.5), flatBox(0.8, 0.8, 0.0);
    const CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    const CRectangle3D rectangle(1.2, 0.7), line(0.0, 0.9);
    const CSegment3D segment(Vec3{-0.6, 0.1, 0.0}, Vec3{0.7, -0.2, 0.3}), point(Vec3{0.1, 0.2, 0.3}, Vec3{0.1, 0.2, 0.3});
    // A circle round the box, its rim inside the box, and none.
    const CCircle3D circle(0.45), dot(0.0), bigCircle(2.5);
    const CDisc3D disc(0.6);
    const std::pair<const CPrimitive3D*, const CPrimitive3D*> pairs[] = {
        {&box, &rectangle}, {&flatBox, &line},     {&box, &segment},       {&box, &point},
        {&triangle, &segment}, {&triangle, &circle}, {&triangle, &disc},   {&rectangle, &segment},
        {&rectangle, &circle}, {&rectangle, &disc},  {&rectangle, &triangle}, {&line, &dot},
        {&rectangle, &point},  {&box, &circle},      {&flatBox, &dot},       {&box, &bigCircle}};
    for (const auto& pair : pairs) {
        const auto& a = pair.first;
        const auto& b = pair.second;
        // (The circle-box result is not a chain's: its pose serves.)
        const bool circleBox = b->typeId == gt::kCircle3D && a->typeId == gt::kBox3D;
        ASSERT_TRUE(MirroredChainPairs(a->typeId, b->typeId) && (circleBox || HasChainEnds(b->typeId, a->typeId)));
        for (int i = 0; i < 500; ++i) {
            const Frame3x4 P = ChainCasePose(rng, i);
            SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
            const CSegment3D want =
                MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PairDistanceResult(*b, *a, Q); });
            Vec3 from, to;
            if (!ChainEnds(*a, *b, P, from, to)) {
                // Only where the faces give no result.
                EXPECT_TRUE(circleBox && std::isinf(want.length));
                continue;
            }
            ExpectSameSegmentBits(CSegment3D(from, to), want);
            EXPECT_EQ(Bits(PairDistance(*a, *b, P)), Bits(want.length));
            ExpectSameSegmentBits(PairDistanceResult(*a, *b, P), want);
            truth3d::ExpectClosestPair(*a, *b, P, from, to, want.length);
        }
    }
    // Pairs with routines of their own are not among them.
    for (const auto& [a, b] : {std::pair{gt::kSegment3D, gt::kBox3D}, {gt::kBox3D, gt::kBox3D}, {gt::kBox3D, gt::kDisc3D},
                               {gt::kTriangle3D, gt::kRectangle3D}, {gt::kLine3D, gt::kRectangle3D},
                               {gt::kBox3D, gt::kTriangle3D}, {gt::kBox3D, gt::kCylinder3D}, {gt::kPlane3D, gt::kSegment3D}})
        EXPECT_FALSE(MirroredChainPairs(a, b)) << std::hex << a << " " << b;
}

// A circle crossing a triangle or a rectangle, its pose's rotation 1e-10
// to 1e-9 off orthonormal (within the repair tolerance): its section points
// come back some 1e-10 off the polygon's plane, and the polygon's point test
// must not drop them; the distance is the crossing's, not the edges' 0.028.
TEST(FlatEdgesChain3D, CircleCrossingAPolygonUnderADriftedRotation) {
    const CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    const CRectangle3D rectangle(1.2, 0.7);
    const CCircle3D circle(0.45);
    Frame3x4 P{AxisAngle({0.1, 0.98, 0.05}, 0.36), {-0.230885963361114, 0.013345785358655937, -0.08589917837426192}};
    const double m[9] = {0.93842036592470435,  -0.067925048538650057, -0.3387527216108619,
                         0.030093455134910015, 0.99282691808001877,   -0.11571126346978944,
                         0.3441825134660203,   0.098391566288752119,  0.93373309832492235};
    for (int k = 0; k < 9; ++k) P.R.m[k] = m[k] / (1.0 + 0.9e-9);
    for (const double drift : {0.0, 1e-10, 3e-10, 0.9e-9, 1.1e-9}) {
        Frame3x4 D = P;
        for (double& x : D.R.m) x *= 1.0 + drift;
        SCOPED_TRACE(testing::Message() << "drift " << drift);
        for (const CPrimitive3D* polygon : {static_cast<const CPrimitive3D*>(&triangle), static_cast<const CPrimitive3D*>(&rectangle)}) {
            const double truth = truth3d::Distance(*polygon, circle, D);
            EXPECT_LT(truth, 1e-9);
            EXPECT_NEAR(PairDistance(*polygon, circle, D), truth, 1e-8);
            EXPECT_NEAR(PairDistance(circle, *polygon, InverseOf(D)), truth, 1e-8);
        }
    }
}

// The public queries of roots and of linked pieces (to one parent, to two):
// the result in the world a closest pair, its length the distance either way.
TEST(FlatEdgesChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(919);
    const RtSharedPtr<CTriangle3D> triangle =
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(1.2, 0.7), other = MakeSharedRectangle3D(0.5, 1.5);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.0, 0.5, 1.5);
    const RtSharedPtr<CSegment3D> segment = MakeSharedSegment3D(-0.6, 0.1, 0.0, 0.7, -0.2, 0.3);
    const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(0.6);
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {triangle, rectangle}, {rectangle, triangle}, {other, rectangle}, {box, rectangle},
        {box, segment},        {triangle, segment},   {rectangle, disc},  {box, circle}};
    for (int i = 0; i < 300; ++i)
        for (const auto& [a, b] : pairs) truth3d::ExpectQueriesOnRandomPoses(rng, a, b, i);
}

}  // namespace
