// CylinderDistanceResult for a segment, a disc or a rectangle on plain
// numbers: the axis segment's result, the cap's where it ends at a cap's
// centre, else moved out to the side, each step with the entities' own
// arithmetic, so the one segment built at the end is the entity chain's.
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"

// CylinderDistanceResult(A, B, P) as the segment from `from` (on A) to `to`
// (on B), in B's frame.
void SegmentCylinderEnds(const CSegment3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
void DiscCylinderEnds(const CDisc3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// False where the entities' chain decides (the segment-rectangle step does).
bool RectangleCylinderEnds(const CRectangle3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to);

// The segment and the disc against the cylinder in either order (P the pose
// of A in B's frame; the cylinder first is the mirrored result): the pair
// result as the segment from `from` to `to` (in B's frame, from A to B);
// false for other pairs.
bool CylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// The pairs of type codes CylinderChainEnds serves.
inline bool HasCylinderChainEnds(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    const auto shape = [](uint32_t t) { return t == gt::kSegment3D || t == gt::kDisc3D; };
    return (b == gt::kCylinder3D && shape(a)) || (a == gt::kCylinder3D && shape(b));
}

// The rectangle against the cylinder in either order, as CylinderChainEnds
// serves the segment and the disc; false for other pairs and where the
// entities' chain decides.
bool RectangleCylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from,
                                Vec3& to);
inline bool HasRectangleCylinderChainEnds(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a == gt::kRectangle3D && b == gt::kCylinder3D) || (a == gt::kCylinder3D && b == gt::kRectangle3D);
}

// The line against the cylinder in either order, as CylinderChainEnds
// serves the segment and the disc; false for other pairs and where the
// entities' chain decides (a pose not finite, a cap without a result).
bool LineCylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
constexpr bool LineCylinderPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a == gt::kLine3D && b == gt::kCylinder3D) || (a == gt::kCylinder3D && b == gt::kLine3D);
}
