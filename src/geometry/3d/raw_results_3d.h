// Pair results whose chains of intermediate segment results run on raw
// state: each intermediate result is what a CSegment3D keeps (its local pose
// and length), built, moved and reversed with the entity's own arithmetic,
// so every length compared, and so every tie, comes out as the entities'
// chain gives it; no pose node and no result entity until the end.
#pragma once

#include <array>
#include <cstdint>

#include "geometry/3d/circle_box_3d.h"
#include "geometry/3d/cylinder_chain_3d.h"
#include "geometry/3d/line_round_chain_3d.h"
#include "geometry/3d/plane_chain_3d.h"
#include "geometry/3d/plane_round_chain_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/round_polygon_chain_3d.h"

// The triangle (posed by P in the box's frame) against the box:
// TriangleBoxDistanceResult as the segment from `from` to `to`. False where
// the entities' chain decides (sizes, vertices or pose not finite).
bool TriangleBoxEnds(const CTriangle3D& triangle, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to);

// The pairs above and the box and cylinder (BoxCylinderPoints) in either order (P the pose of A in B's frame): the pair
// result (in B's frame, from A to B) as the segment from `from` to `to`;
// false for other pairs and where the entities' chain decides.
bool RawPairEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// The pairs of type codes RawPairEnds serves.
inline bool HasRawPairEnds(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a == gt::kBox3D && (b == gt::kTriangle3D || b == gt::kCylinder3D)) ||
           (b == gt::kBox3D && (a == gt::kTriangle3D || a == gt::kCylinder3D));
}

// The segment of length L posed by P in the triangle's or rectangle's frame
// against it: LinearPolygonResult (SegmentTriangleDistanceResult,
// SegmentRectangleDistanceResult) as the segment from `from` to `to`, on
// plain numbers; `radius` the segment's bounding radius (L / 2 unless its
// length was written without its bounds). False where the entities' chain
// decides (a size or the pose not finite, no finite result).
bool SegmentTriangleEnds(double L, double radius, const CTriangle3D& triangle, const Frame3x4& P, Vec3& from,
                         Vec3& to);
bool SegmentRectangleEnds(double L, double radius, const CRectangle3D& rectangle, const Frame3x4& P, Vec3& from,
                          Vec3& to);
// The segment against a triangle, a rectangle or a box. (The segment first
// only: a test more for every pair that asks would cost more than the other
// order, through the mirrored dispatch, saves.)
constexpr bool SegmentFlatPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    static_assert((gt::kTriangle3D | 2u) == gt::kRectangle3D);
    return a == gt::kSegment3D && ((b | 2u) == gt::kRectangle3D || b == gt::kBox3D);
}

// The segment of length L (bounding radius `radius`) posed by P against the
// triangle, rectangle or box B (the segment-first pair): its result's ends;
// false where the entities' chain decides.
bool SegmentFlatEnds(double L, double radius, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// SegmentFlatEnds, and for a line B the segment-line pair's ends (the
// line's result for the inverse pose, moved back and reversed).
bool SegmentPieceEnds(double L, double radius, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// TriangleEdgesDistanceResult or RectangleEdgesDistanceResult (by B's type;
// no beat, no memo) of a triangle, rectangle, box or line A, every edge's result
// on plain numbers: the ends of the segment it returns and its length.
// False where the entities' chain decides.
bool FlatEdgesEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, segment_state::Ends& out);

// The pairs whose entities' chain ends in CSegment3D(from, to), worked out
// on plain numbers with the entities' own steps (P the pose of A in B's
// frame; the ends in B's frame, from A to B): the value route's segment
// without building it, or any segment on the way. False for other pairs
// and where the entities' chain decides.
bool ChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// A triangle or rectangle against a rectangle (two triangles take the
// edge search itself).
constexpr bool FlatFlatPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a | 2u) == gt::kRectangle3D && b == gt::kRectangle3D;
}
// The segment against a segment, circle or disc, the line against a
// segment, line, triangle, rectangle or box, the triangle or rectangle
// against a plane: results built from two ends.
constexpr bool LinearPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    if (b == gt::kSegment3D) return a == gt::kSegment3D || a == gt::kLine3D;
    if (a == gt::kSegment3D) return b == gt::kCircle3D || b == gt::kDisc3D;
    if (a == gt::kLine3D) return b == gt::kLine3D || b == gt::kBox3D || (b | 2u) == gt::kRectangle3D;
    return (a | 2u) == gt::kRectangle3D && b == gt::kPlane3D;
}
// The triangle or rectangle A (posed by P in the plane's frame) against the
// plane z = 0: a vertex on the plane or an edge whose ends lie on opposite
// sides gives the zero-length segment there; else from the nearest vertex
// to its foot.
void PolygonPlaneEnds(const CPrimitive3D& A, const Frame3x4& P, Vec3& from, Vec3& to);

// The pairs whose dispatch has no routine of their own and answers by the
// mirrored-pair rule from a served pair: that pair's ends for the inverse
// pose, moved back and reversed (from its posed result where it has one):
// a box against a rectangle, segment, circle or line; a segment against a
// line; a plane against a triangle or rectangle; a circle against a
// segment or line, a disc against a segment, line or circle; a triangle
// or rectangle against a segment, circle, disc or line; a rectangle against
// a triangle. (The cylinder against a circle, answered the same way, is
// asked apart: CylinderCirclePairs.)
constexpr bool MirroredChainPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    if (a == gt::kBox3D) return b == gt::kRectangle3D || b == gt::kSegment3D || b == gt::kCircle3D || b == gt::kLine3D;
    if (a == gt::kSegment3D) return b == gt::kLine3D;
    if (a == gt::kPlane3D) return (b | 2u) == gt::kRectangle3D;
    if (a == gt::kCircle3D) return b == gt::kSegment3D || b == gt::kLine3D;
    if (a == gt::kDisc3D) return b == gt::kSegment3D || b == gt::kLine3D || b == gt::kCircle3D;
    return (a | 2u) == gt::kRectangle3D &&
           (b == gt::kSegment3D || b == gt::kCircle3D || b == gt::kDisc3D || b == gt::kLine3D ||
            (a == gt::kRectangle3D && b == gt::kTriangle3D));
}
// The cylinder against a circle: the circle-cylinder pair's ends for the
// inverse pose, moved back and reversed.
constexpr bool CylinderCirclePairs(uint32_t a, uint32_t b) {
    return a == geometry_type::kCylinder3D && b == geometry_type::kCircle3D;
}
// FlatFlatPairs, MirroredChainPairs, CylinderCirclePairs, LinearPairs,
// LineCylinderPairs, PlaneRoundPairs or PlaneChainPairs, from a table: the
// spatial codes 0x30NM (N and M in 0..3) as places 4N + M, one row of bits
// for each posed entity's code, so that every pair asking this far pays
// the same few instructions.
constexpr bool MoreChainPairs(uint32_t a, uint32_t b) {
    return FlatFlatPairs(a, b) || MirroredChainPairs(a, b) || CylinderCirclePairs(a, b) || LinearPairs(a, b) ||
           LineCylinderPairs(a, b) || PlaneRoundPairs(a, b) || PlaneChainPairs(a, b);
}
constexpr bool HasChainSlot(uint32_t c) { return (c & 0xFFFFF0FCu) == 0x3000u; }
constexpr unsigned ChainSlot(uint32_t c) { return ((c >> 6) & 0x3Cu) | (c & 3u); }
inline constexpr std::array<uint16_t, 16> kMoreChainRows = [] {
    std::array<uint16_t, 16> rows{};
    const auto code = [](unsigned slot) { return 0x3000u | (slot >> 2) << 8 | (slot & 3u); };
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned j = 0; j < 16; ++j)
            if (MoreChainPairs(code(i), code(j))) rows[i] = static_cast<uint16_t>(rows[i] | 1u << j);
    return rows;
}();
inline bool HasMoreChainEnds(uint32_t a, uint32_t b) {
    return HasChainSlot(a) && HasChainSlot(b) && ((kMoreChainRows[ChainSlot(a)] >> ChainSlot(b)) & 1u) != 0;
}
// The pairs whose result is a posed segment (its pose set, not built from
// two ends): the circle against a box, circle or disc, the plane against a
// box, the line against a circle or disc. PairPosed gives that result's
// length and pose (false where it has none or the entities' chain
// decides); PairPosedLength its length alone.
constexpr bool PosedPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    if (a == gt::kCircle3D) return b == gt::kBox3D || b == gt::kCircle3D || b == gt::kDisc3D;
    return (b == gt::kBox3D && a == gt::kPlane3D) || LineRoundPairs(a, b);
}
bool PairPosed(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, segment_state::Posed& out);
inline bool PairPosedLength(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, double& length) {
    // The plane-box pair's length comes without its last pose.
    if (A.typeId == geometry_type::kPlane3D) return PlaneBoxLength(static_cast<const CBox3D&>(B), P, length);
    segment_state::Posed r;
    if (!PairPosed(A, B, P, r)) return false;
    length = r.length;
    return true;
}

// The pairs of type codes ChainEnds serves.
inline bool HasChainEnds(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a == gt::kRectangle3D && b == gt::kBox3D)
        || SegmentFlatPairs(a, b)
        || RoundPolygonPairs(a, b)
        || HasCylinderChainEnds(a, b)
        || HasRectangleCylinderChainEnds(a, b)
        || HasMoreChainEnds(a, b);
}

// The box B's corners, its twelve edges (corner from[k] to corner to[k], in
// order) and the lower bounds of their distances from the triangle or
// rectangle A (posed by P in B's frame): its bounding sphere, the bounding
// box of its corners and its plane; returns the edge of the least bound
// (the earlier on a tie).
int BoxEdgeBounds(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, Vec3* corner, int* from, int* to,
                  double* bound);
