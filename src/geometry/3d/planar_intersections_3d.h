// Whether two flat pieces (A posed by P in B's frame) meet: where A's plane
// crosses B's, A's cut (a chord, or a circle's two points) is tested against
// B; coplanar pieces are decided in 2D; parallel planes apart never meet.
#pragma once

#include "geometry/3d/primitives_3d.h"

bool RectangleIntersectsRectangle3D(const CRectangle3D& A, const CRectangle3D& B, const Frame3x4& P);
bool DiscIntersectsCircle3D(const CDisc3D& A, const CCircle3D& B, const Frame3x4& P);
bool DiscIntersectsDisc3D(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P);
bool DiscIntersectsRectangle3D(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P);
bool CircleIntersectsCircle3D(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P);
bool CircleIntersectsRectangle3D(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P);
// A triangle wholly clearly on one side of B's plane is apart at once; the
// coplanar test accepts 1e-9 on the rotation.
bool TriangleIntersectsCircle3D(const CTriangle3D& A, const CCircle3D& B, const Frame3x4& P);
bool TriangleIntersectsDisc3D(const CTriangle3D& A, const CDisc3D& B, const Frame3x4& P);
bool TriangleIntersectsRectangle3D(const CTriangle3D& A, const CRectangle3D& B, const Frame3x4& P);
bool TriangleIntersectsPlane3D(const CTriangle3D& A, const Frame3x4& P);
