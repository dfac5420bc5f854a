// The closest-point results of the pairs with a flat piece (A posed by P in
// B's frame, from A to B in B's frame) that the distance dispatch holds.
#pragma once

#include "geometry/3d/primitives_3d.h"

// A crossing of B's interior, else B's edges and the segment's ends.
CSegment3D LineTriangleDistanceResult(const CLine3D& A, const CTriangle3D& B, const Frame3x4& P);
CSegment3D LineRectangleDistanceResult(const CLine3D& A, const CRectangle3D& B, const Frame3x4& P);
CSegment3D SegmentTriangleDistanceResult(const CSegment3D& A, const CTriangle3D& B, const Frame3x4& P);
CSegment3D SegmentRectangleDistanceResult(const CSegment3D& A, const CRectangle3D& B, const Frame3x4& P);
// A section point inside B, else B's edges and A's rim point nearest B's
// plane when it stands over B.
CSegment3D CircleTriangleDistanceResult(const CCircle3D& A, const CTriangle3D& B, const Frame3x4& P);
CSegment3D CircleRectangleDistanceResult(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P);
// The rim's result, then B's edges against the disc.
CSegment3D DiscTriangleDistanceResult(const CDisc3D& A, const CTriangle3D& B, const Frame3x4& P);
CSegment3D DiscRectangleDistanceResult(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P);
// The same for a caller that needs no result longer than `beat`: a pair
// farther than that may answer another result above it, or none.
CSegment3D CircleRectangleDistanceResult(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P, double beat);
CSegment3D DiscRectangleDistanceResult(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P, double beat);
// A point of A inside (the circle's angle-0 point, the disc's centre), else
// the box's faces.
CSegment3D CircleBoxDistanceResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
// Its length, without the segment.
double CircleBoxDistance(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
CSegment3D DiscBoxDistanceResult(const CDisc3D& A, const CBox3D& B, const Frame3x4& P);
// The edges of both pieces (every edge of each against the other): two
// convex pieces that meet have an edge of one through the other.
CSegment3D TriangleTriangleDistanceResult(const CTriangle3D& A, const CTriangle3D& B, const Frame3x4& P);
CSegment3D TriangleRectangleDistanceResult(const CTriangle3D& A, const CRectangle3D& B, const Frame3x4& P);
CSegment3D TriangleBoxDistanceResult(const CTriangle3D& A, const CBox3D& B, const Frame3x4& P);
CSegment3D RectangleRectangleDistanceResult(const CRectangle3D& A, const CRectangle3D& B, const Frame3x4& P);
// The edge search of two convex pieces (a triangle or rectangle A against a
// rectangle, triangle or box) on the segment entities, which the rectangle
// and box pair replays on raw pieces.
CSegment3D ConvexEdgesDistanceResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P);
CSegment3D RectangleBoxDistanceResult(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P);
// Against the plane z = 0: a vertex on it or an edge crossing it gives the
// contact, else the nearest vertex to its foot.
CSegment3D TrianglePlaneDistanceResult(const CTriangle3D& A, const Frame3x4& P);
CSegment3D RectanglePlaneDistanceResult(const CRectangle3D& A, const Frame3x4& P);
// Parallel planes from A's origin to its foot, else a point of the line
// where they meet.
CSegment3D PlanePlaneDistanceResult(const Frame3x4& P);
// A cap rim, unless the axis crosses the plane.
CSegment3D CylinderPlaneDistanceResult(const CCylinder3D& A, const Frame3x4& P);
