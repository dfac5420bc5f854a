// Circles and discs against triangles and rectangles on plain numbers: the
// entities' chains (the section with the plane, the rim point nearest it,
// the edges' results) with each intermediate result kept as the ends a
// CSegment3D would be built from, in the same order, so every length
// compared and every tie comes out as the entities give them.
#pragma once

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"

// What a disc's rim pass and its disc pass against the same polygon at the
// same pose work out alike, formed by the first: the polygon's edges (as
// CSegment3D::SetEndpoints would pose them), the inverse pose, the edges'
// starts and (once asked) poses in the round piece's frame, and the centre's
// distance from each edge.
struct RoundEdgesShared {
    bool formed = false;
    int n = 0;
    Vec3 q[4];
    Frame3x4 pose[4], seenPose[4], inverse;
    double length[4], centre[4];
    bool seen[4];
};

// TriangleEdgesDistanceResult or RectangleEdgesDistanceResult (by B's type)
// of a circle (disc false) or disc with this radius and bounding radius (as
// its entity holds them): the ends of the segment it returns, kNoResult's
// where it has none.
segment_state::Ends RoundPolygonEdgesEnds(bool disc, double radius, double boundingRadius, const CGeometry3D& B,
                                          const Frame3x4& P, double beat = HUGE_VAL, RoundEdgeMemo* memo = nullptr,
                                          RoundEdgesShared* shared = nullptr);

// CircleTriangleDistanceResult or CircleRectangleDistanceResult of a circle
// with this radius and bounding radius, as ends.
segment_state::Ends CirclePolygonEnds(double radius, double boundingRadius, const CGeometry3D& B, const Frame3x4& P,
                                      RoundEdgeMemo* memo = nullptr, double beat = HUGE_VAL,
                                      RoundEdgesShared* shared = nullptr);
// DiscTriangleDistanceResult or DiscRectangleDistanceResult as ends.
segment_state::Ends DiscPolygonEnds(const CDisc3D& disc, const CGeometry3D& B, const Frame3x4& P,
                                    double beat = HUGE_VAL);
// The same for a disc of this radius and bounding radius (as CDisc3D holds
// them), without the entity.
segment_state::Ends DiscPolygonEnds(double radius, double boundingRadius, const CGeometry3D& B, const Frame3x4& P,
                                    double beat = HUGE_VAL);

// A circle or disc A against a triangle or rectangle B (P the pose of A in
// B's frame): the ends of the pair's result (in B's frame, from A to B);
// false where it has none.
bool RoundPolygonChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// The pairs of type codes RoundPolygonChainEnds serves.
inline bool RoundPolygonPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return (a == gt::kCircle3D || a == gt::kDisc3D) && (b == gt::kTriangle3D || b == gt::kRectangle3D);
}
