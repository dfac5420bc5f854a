// The circle, the disc and the cylinder against a plane (the plane z = 0 of
// B's frame, or A's where the plane comes first) on plain numbers: each
// result the entities' chain builds (a rim's section point or the rim point
// nearest the plane, moved and reversed by the mirrored-pair rule) kept as
// the ends a CSegment3D would be built from, in the same order.
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"

// CirclePlaneDistanceResult of a circle of radius r (as CCircle3D holds it)
// posed by P against the plane.
segment_state::Ends CirclePlaneEnds(double r, const Frame3x4& P);
// The plane posed by P against that circle: the circle-plane ends for the
// inverse pose, moved back and reversed (PlaneDiscDistanceResult's chain for
// a disc's rim).
segment_state::Ends PlaneCircleEnds(double r, const Frame3x4& P);
// DiscPlaneDistanceResult: the plane-disc ends for the inverse pose, moved
// back and reversed.
segment_state::Ends DiscPlaneEnds(double radius, const Frame3x4& P);
// CylinderPlaneDistanceResult of a cylinder of this radius and height.
segment_state::Ends CylinderPlaneEnds(double radius, double height, const Frame3x4& P);
// The plane against the cylinder: the cylinder-plane ends for the inverse
// pose, moved back and reversed.
segment_state::Ends PlaneCylinderEnds(double radius, double height, const Frame3x4& P);

// The pairs above in either order.
constexpr bool PlaneRoundPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    const auto round = [](uint32_t t) { return t == gt::kCircle3D || t == gt::kDisc3D || t == gt::kCylinder3D; };
    return (b == gt::kPlane3D && round(a)) || (a == gt::kPlane3D && round(b));
}

// The pair's result (P the pose of A in B's frame; in B's frame, from A to
// B) as the segment from `from` to `to`; the other plane pairs by
// PlaneChainEnds (plane_chain_3d.h), false for the rest.
bool PlaneRoundChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
