// The intersection half of the spatial double dispatch and the tests that
// re-enter it: against a box's faces and against a cylinder by its axis;
// with the box and sphere pairs, and the planes' crossing tests. A is posed
// by P in B's frame; boxes and spheres are closed solids.
#pragma once

#include "geometry/3d/primitives_3d.h"

// Whether A and B have a point in common: false when the bounding spheres
// are clearly apart (a NaN passes), else the pair's test, the reversed
// pair's on P^-1, or true for a pair no test knows.
bool PairIntersects(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P);

// A meets one of B's six faces (in the face order, the first that does
// ends the search).
bool IntersectsBoxFaces3D(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P);
// The flat pieces (posed by P in the box's frame) against a box: a face
// met, or a point of the piece inside (the circle's rim point on its x
// axis, the disc's and rectangle's centre).
bool CircleIntersectsBox3D(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
bool DiscIntersectsBox3D(const CDisc3D& A, const CBox3D& B, const Frame3x4& P);
bool RectangleIntersectsBox3D(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P);
// A touches the axis, or within the radius of an inner axis point, or meets
// the cap whose centre is the axis point nearest A. Exact for convex A; a
// circle is measured instead (it may come nearest elsewhere).
bool IntersectsCylinder3D(const CPrimitive3D& A, const CCylinder3D& B, const Frame3x4& P);

// Aligned boxes by their intervals, turned ones by separating axes.
bool BoxesIntersect(const CBox3D& A, const CBox3D& B, const Frame3x4& P);
// Corner heights (the box posed by F in the plane's frame) not all clearly
// on one side.
bool BoxCrossesPlane(const CBox3D& box, const Frame3x4& F);
bool RectangleCrossesPlane(const CRectangle3D& rectangle, const Frame3x4& F);
// The distance between a plane and a disc (F the plane's pose in the disc's
// frame): the centre's height less the disc's reach towards the plane.
double PlaneDiscDistance(const CDisc3D& disc, const Frame3x4& F);
// The solid sphere against a box, line, segment, circle or plane: F the
// pose of the box in the sphere's frame, else of the sphere in the
// partner's frame.
bool BoxIntersectsSphere(const CBox3D& box, const CSphere3D& sphere, const Frame3x4& F);
bool SphereIntersectsLine(const CSphere3D& sphere, const Frame3x4& F);
bool SphereIntersectsSegment(const CSphere3D& sphere, const CSegment3D& segment, const Frame3x4& F);
bool SphereIntersectsCircle(const CSphere3D& sphere, const CCircle3D& circle, const Frame3x4& F);
bool SphereIntersectsPlane(const CSphere3D& sphere, const Frame3x4& F);
// The flat piece A (posed by P in the sphere's frame) against the solid
// sphere B.
bool RectangleIntersectsSphere3D(const CRectangle3D& A, const CSphere3D& B, const Frame3x4& P);
bool DiscIntersectsSphere3D(const CDisc3D& A, const CSphere3D& B, const Frame3x4& P);
double TriangleSphereDistance3D(const CTriangle3D& A, const CSphere3D& B, const Frame3x4& P);
