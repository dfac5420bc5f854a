// Sections with the plane z = 0 of a reference frame: of a frame's xy-plane
// (a line), of a circle (two points), of a posed line (a point), of a posed
// triangle or rectangle (a chord); and a line's crossing of one face of a
// slab |x| <= |a|. A false answer leaves the outputs untouched unless noted.
#pragma once

#include "geometry/3d/primitives_3d.h"

// The line where F's xy-plane meets z = 0; false when the planes are
// parallel (||r33| - 1| <= 1e-12).
bool FrameXYPlaneIntersectionLine(const Frame3x4& F, CLine3D& out);
// The same line's global pose, as that line would report it, built without it.
bool FrameXYPlaneIntersectionPose(const Frame3x4& F, Frame3x4& out);
// The same line's local pose, as that line keeps it.
bool FrameXYPlaneIntersectionLocalPose(const Frame3x4& F, Frame3x4& out);
// The two points where the circle of radius r in F's xy-plane meets z = 0
// (equal when tangent), in F's reference frame. A plane that misses the
// circle sets both to the section line's anchor and answers false.
bool CircleXYPlaneIntersectionPoints(double r, const Frame3x4& F, Vec3& q1, Vec3& q2);
// The same on F's section line's pose (FrameXYPlaneIntersectionPose's);
// false, the points unset, where the circle misses the plane.
bool CircleSectionPoints(double r, const Frame3x4& F, const Frame3x4& line, Vec3& q1, Vec3& q2);
// Where P's x axis crosses z = 0; false when it runs parallel.
bool XAxisCrossingWithXYPlane(const Frame3x4& P, Vec3& out);
// The chord z = 0 cuts from the triangle placed by P; false for a triangle
// lying in the plane or missing it.
bool CutTriangleWithXYPlane(const CTriangle3D& triangle, const Frame3x4& P, CSegment3D& out);
bool CutRectangleWithXYPlane(const CRectangle3D& rectangle, const Frame3x4& P, CSegment3D& out);
// For the line p + s d along one axis, the parameter at which it passes the
// face: the entry when a carries the minus sign (-0 included), the exit
// otherwise. A line parallel to the faces gives (-DBL_MAX, DBL_MAX) inside
// the slab and (DBL_MAX, -DBL_MAX), an empty interval, outside. A flat slab
// (a plate) follows the same rules.
double SlabCrossingParameter(double a, double p, double d);
