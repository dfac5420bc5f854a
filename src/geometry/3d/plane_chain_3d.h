// The pairs with a plane whose results are pieces of segments: the
// segment, the line, the box and another plane, in either order, on plain
// numbers with the entities' own steps (see segment_state_3d.h).
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"

// The plane (posed by P in the box's frame) against the box:
// PlaneBoxDistanceResult's length and pose without its segments. False
// where the entities' chain decides (a size or the pose not finite, or a
// length or pose that is not).
bool PlaneBoxPosed(const CBox3D& box, const Frame3x4& P, double& length, Frame3x4& pose);
// Its length alone (the same bits); false where the entities' chain decides
// (a size or the pose not finite, or the length).
bool PlaneBoxLength(const CBox3D& box, const Frame3x4& P, double& length);

// The pairs PlaneChainEnds serves: the segment or line against the plane
// and back, two planes, and the box against the plane (the plane-box
// result for the inverse pose, moved back and reversed).
constexpr bool PlaneChainPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    static_assert((gt::kLine3D | 1u) == gt::kSegment3D);
    if (b == gt::kPlane3D) return (a | 1u) == gt::kSegment3D || a == gt::kPlane3D || a == gt::kBox3D;
    return a == gt::kPlane3D && (b | 1u) == gt::kSegment3D;
}

// Those pairs' results (P the pose of A in B's frame) as the segment from
// `from` to `to` in B's frame; false for other pairs and where the
// entities' chain decides (a size or the pose not finite, or an end).
bool PlaneChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
