// Containment in the spatial shapes: the point tests, the vertex tests of
// triangles and rectangles, the containment of segments, circles and discs,
// the cylinder-sphere meeting test and the copy of a shared result into a
// value. Every routine takes (A, B, P) or (B, P) with P the pose of A (the
// point) in B's frame; the point is P's origin, P's rotation is not read.
// Tolerances: 1e-12 absolute for heights off a plane, AtMost or
// InRangeWithTolerance(.., 1e-12, 1e-12) elsewhere; squares where radii are
// compared. A NaN makes every test false.
#pragma once

#include "geometry/3d/primitives_3d.h"

// ---- point tests

bool PointOnSegment3D(const CSegment3D& segment, const Frame3x4& P);
// False for a degenerate triangle (doubled area at most 1e-12).
bool PointInTriangle3D(const CTriangle3D& triangle, const Frame3x4& P);
bool PointInDisc3D(const CDisc3D& disc, const Frame3x4& P);
bool PointInRectangle3D(const CRectangle3D& rectangle, const Frame3x4& P);
bool PointInBox3D(const CBox3D& box, const Frame3x4& P);
bool PointInCylinder3D(const CCylinder3D& cylinder, const Frame3x4& P);
bool PointInSphere3D(const CSphere3D& sphere, const Frame3x4& P);
// The point's containment answer for any container: the bounding-sphere
// reject, then the test of the container's type (point, line, circle and
// plane included); a type without a test answers true.
bool PointIsContainedIn3D(const CGeometry3D& container, const Frame3x4& P);

// The vertex tests are CTriangle3D::VerticesInside and
// CRectangle3D::CornersInside (primitives_3d.h).

// ---- segments

bool SegmentInsideSegment(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P);
bool SegmentInsideTriangle(const CSegment3D& a, const CTriangle3D& b, const Frame3x4& P);
bool SegmentInsideDisc(const CSegment3D& a, const CDisc3D& b, const Frame3x4& P);
bool SegmentInsideRectangle(const CSegment3D& a, const CRectangle3D& b, const Frame3x4& P);
bool SegmentInsideBox(const CSegment3D& a, const CBox3D& b, const Frame3x4& P);
bool SegmentInsideCylinder(const CSegment3D& a, const CCylinder3D& b, const Frame3x4& P);
bool SegmentInsideSphere(const CSegment3D& a, const CSphere3D& b, const Frame3x4& P);

// ---- circles and discs (A of radius r, centre t, normal the z column)

// The two circles coincide.
bool CircleInsideCircle(const CCircle3D& a, const CCircle3D& b, const Frame3x4& P);
bool CircleInsideTriangle(const CCircle3D& a, const CTriangle3D& b, const Frame3x4& P);
bool CircleInsideRectangle(const CCircle3D& a, const CRectangle3D& b, const Frame3x4& P);
bool CircleInsideBox(const CCircle3D& a, const CBox3D& b, const Frame3x4& P);
// A disc or a circle of radius r in the disc b.
bool DiscInsideDisc(double r, const CDisc3D& b, const Frame3x4& P);
// A disc lies in a convex shape exactly when its rim does.
bool DiscInsideTriangle(const CDisc3D& a, const CTriangle3D& b, const Frame3x4& P);
bool DiscInsideRectangle(const CDisc3D& a, const CRectangle3D& b, const Frame3x4& P);
bool DiscInsideBox(const CDisc3D& a, const CBox3D& b, const Frame3x4& P);
// The rim of a disc (or a circle) of radius r in a cylinder or sphere,
// evaluated from the rim's exact extremes; false for any other container.
bool DiscInsideRoundSolid(double r, const CPrimitive3D& solid, const Frame3x4& P);

// The cylinder (posed by P in the sphere's frame) meets the sphere.
bool CylinderIntersectsSphere(const CCylinder3D& cylinder, const CSphere3D& sphere, const Frame3x4& P);

// out := the shared segment reversed (which reverses it in place too); an
// empty handle gives the no-result segment of infinite length.
void SegmentValueFromResult(CSegment3D& out, const RtSharedPtr<CSegment3D>& result);

// ---- the rim extremes that the clearance and the round containers share

// The point of the circle (radius b, posed by N in a solid's frame) farthest
// from the solid's origin: its squared distance and the point.
double FarthestCirclePointFromOrigin(double b, const Frame3x4& N, Vec3& point);
// The point of the circle farthest from the solid's z axis: its squared
// distance from the axis and the point.
double FarthestCirclePointFromZAxis(double b, const Frame3x4& N, Vec3& point);
// The offset o from the centre to the circle's point of largest coordinate
// k (0 x, 1 y, 2 z), sampled at theta = atan(v_k / u_k) (pi/2 when
// |u_k| <= 1e-12) and turned so that o_k > 0 unless it is 0.
Vec3 CircleAxisExtremeOffset(double b, const Frame3x4& N, int k);
