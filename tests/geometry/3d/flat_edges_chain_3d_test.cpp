// Triangles and rectangles against each other, flat pieces against a
// polygon's edges, and the pairs answered by the mirrored-pair rule, on
// plain numbers: held bit for bit to the entities' routines (each
// intermediate result a CSegment3D, an edge through the mirrored dispatch,
// the served pair's result moved back and reversed), and those to the
// sampled truth of the two pieces.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/sampled_truth_3d.h"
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

// The entities' routine of two flat pieces (no chain): the edges of both.
CSegment3D EntityPairResult(const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
    if (A.typeId == gt::kRectangle3D && B.typeId == gt::kTriangle3D)
        return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return ConvexEdgesDistanceResult(B, A, Q); });
    return ConvexEdgesDistanceResult(A, B, P);
}

// The truth shape of a piece posed at `pose`: a line, box, triangle or
// rectangle.
geo3dtruth::TruthShape TruthOf(const CPrimitive3D& piece, const Frame3x4& pose) {
    if (piece.typeId == gt::kTriangle3D || piece.typeId == gt::kRectangle3D) return geo3dtruth::FlatTruthShape(piece, pose);
    geo3dtruth::TruthShape s;
    s.pose = pose;
    if (piece.typeId == gt::kLine3D) {
        s.kind = geo3dtruth::kLn;
    } else {
        const CBox3D& box = static_cast<const CBox3D&>(piece);
        s.kind = geo3dtruth::kBx, s.a = box.sizeX, s.b = box.sizeY, s.c = box.sizeZ;
    }
    return s;
}

// A result of A (posed by P) against `b` (at the identity) as the sampled
// truth has it: as long as the distance of the two (within the drift of the
// cases' rotations), from a point of A to a point of b.
void ExpectTruth(const geo3dtruth::TruthShape& a, const geo3dtruth::TruthShape& b, const CSegment3D& result) {
    const double truth = geo3dtruth::TruthDistance(a, b);
    EXPECT_NEAR(result.length, truth, 1e-7 * (1.0 + truth)) << "sampled truth";
    if (std::isfinite(result.length)) {
        EXPECT_LE(geo3dtruth::ToShape(a, result.GetStart()), 1e-8) << "start off A";
        EXPECT_LE(geo3dtruth::ToShape(b, result.GetEnd()), 1e-8) << "end off B";
    }
}

// The least of the truth against each edge of the polygon (at the
// identity), and the result's end on one of them.
void ExpectEdgesTruth(const geo3dtruth::TruthShape& a, const CGeometry3D& polygon, const CSegment3D& result) {
    double truth = HUGE_VAL, onEdge = HUGE_VAL;
    for (const CSegment3D& e : EdgesOf(polygon)) {
        geo3dtruth::TruthShape edge;
        edge.kind = geo3dtruth::kSg, edge.a = e.length, edge.pose = e.localPose;
        truth = std::fmin(truth, geo3dtruth::TruthDistance(a, edge));
        if (std::isfinite(result.length)) onEdge = std::fmin(onEdge, geo3dtruth::ToShape(edge, result.GetEnd()));
    }
    EXPECT_NEAR(result.length, truth, 1e-7 * (1.0 + truth)) << "sampled truth";
    if (std::isfinite(result.length)) {
        EXPECT_LE(geo3dtruth::ToShape(a, result.GetStart()), 1e-8) << "start off A";
        EXPECT_LE(onEdge, 1e-8) << "end off the edges";
    }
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

TEST(FlatEdgesChain3D, FlatPairsAreTheEntitiesSearchBitForBit) {
    std::mt19937_64 rng(907);
    const Pieces pieces = FlatPieces();
    std::vector<const CPrimitive3D*> flat;
    for (const CTriangle3D& t : pieces.triangles) flat.push_back(&t);
    for (const CRectangle3D& r : pieces.rectangles) flat.push_back(&r);
    int served = 0;
    for (const CPrimitive3D* a : flat) {
        for (const CPrimitive3D* b : flat) {
            if (!HasChainEnds(a->typeId, b->typeId)) {
                // Two triangles take the entities' edge search alone.
                EXPECT_TRUE(a->typeId == gt::kTriangle3D && b->typeId == gt::kTriangle3D);
                continue;
            }
            ++served;
            for (int i = 0; i < 400; ++i) {
                const Frame3x4 P = ChainCasePose(rng, i);
                SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
                const CSegment3D want = EntityPairResult(*a, *b, P);
                if (i % 80 == 0) ExpectTruth(TruthOf(*a, P), TruthOf(*b, kIdentityFrame), want);
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(*a, *b, P, from, to));
                ExpectSameSegmentBits(CSegment3D(from, to), want);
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
TEST(FlatEdgesChain3D, EdgeSearchOfEveryFlatPieceIsTheEntities) {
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
                const CSegment3D want =
                    polygon->typeId == gt::kTriangle3D
                        ? TriangleEdgesDistanceResult(*a, static_cast<const CTriangle3D&>(*polygon), P)
                        : RectangleEdgesDistanceResult(*a, static_cast<const CRectangle3D&>(*polygon), P);
                if (i % 100 == 0) ExpectEdgesTruth(TruthOf(*a, P), *polygon, want);
                segment_state::Ends e;
                ASSERT_TRUE(FlatEdgesEnds(*a, *polygon, P, e));
                const CSegment3D got(e.start, e.end);
                ExpectSameSegmentBits(got, want);
                EXPECT_EQ(Bits(e.length), Bits(want.length));
            }
        }
    }
}

// The line's own routine against a polygon (its crossing inside, else the
// edges' search).
CSegment3D EntityLinePolygonResult(const CLine3D& line, const CGeometry3D& polygon, const Frame3x4& P) {
    return polygon.typeId == gt::kTriangle3D ? LineTriangleDistanceResult(line, static_cast<const CTriangle3D&>(polygon), P)
                                             : LineRectangleDistanceResult(line, static_cast<const CRectangle3D&>(polygon), P);
}

TEST(FlatEdgesChain3D, LineAgainstPolygonsIsTheEntitiesWay) {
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
            const CSegment3D want = EntityLinePolygonResult(line, *polygon, P);
            if (i % 25 == 0) ExpectTruth(TruthOf(line, P), TruthOf(*polygon, kIdentityFrame), want);
            Vec3 from, to;
            ASSERT_TRUE(ChainEnds(line, *polygon, P, from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), want);
            EXPECT_EQ(Bits(PairDistance(line, *polygon, P)), Bits(want.length));
            ExpectSameSegmentBits(PairDistanceResult(line, *polygon, P), want);
            // The polygon against the line: the line's result mirrored.
            const CSegment3D mirrored = MirroredDistanceResult(
                InverseOf(P), [&](const Frame3x4& Q) { return EntityLinePolygonResult(line, *polygon, Q); });
            ASSERT_TRUE(ChainEnds(*polygon, line, InverseOf(P), from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), mirrored);
            EXPECT_EQ(Bits(PairDistance(*polygon, line, InverseOf(P))), Bits(mirrored.length));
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
    // The entities' answer stands for them.
    const CSegment3D want = EntityPairResult(nan, rectangle, P), got = PairDistanceResult(nan, rectangle, P);
    EXPECT_EQ(std::isnan(want.length), std::isnan(got.length));
    if (!std::isnan(want.length)) {
        EXPECT_EQ(Bits(got.length), Bits(want.length));
    }
}

// A box against a rectangle, segment or circle, a triangle or rectangle
// against a segment, circle or disc: the served pair's result for the
// inverse pose, moved back and reversed.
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
        }
    }
    // Pairs with routines of their own are not among them.
    for (const auto& [a, b] : {std::pair{gt::kSegment3D, gt::kBox3D}, {gt::kBox3D, gt::kBox3D}, {gt::kBox3D, gt::kDisc3D},
                               {gt::kTriangle3D, gt::kRectangle3D}, {gt::kLine3D, gt::kRectangle3D},
                               {gt::kBox3D, gt::kTriangle3D}, {gt::kBox3D, gt::kCylinder3D}, {gt::kPlane3D, gt::kSegment3D}})
        EXPECT_FALSE(MirroredChainPairs(a, b)) << std::hex << a << " " << b;
}

// The public queries of roots and of linked pieces (to one parent, to two):
// the general way's result, its value moved by the reference's global pose.
TEST(FlatEdgesChain3D, QueriesAsTheGeneralWay) {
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
    for (int i = 0; i < 300; ++i) {
        for (const auto& pair : pairs) {
            const auto& a = pair.first;
            const auto& b = pair.second;
            const auto former = [&](const Frame3x4& P) {
                const bool flat = (a->typeId | 2u) == gt::kRectangle3D && (b->typeId | 2u) == gt::kRectangle3D;
                if (flat) return EntityPairResult(*a, *b, P);
                return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PairDistanceResult(*b, *a, Q); });
            };
            ExpectQueriesAsTheGeneralWay(rng, a, b, i, former);
        }
    }
}

}  // namespace
