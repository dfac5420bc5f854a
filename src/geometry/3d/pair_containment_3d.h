// The containment half of the spatial double dispatch: whether X (posed by
// P in C's frame) lies in C. Contains and IsInside of the entities both end
// here, so Contains (A, B) is B's IsInside (A).
#pragma once

#include "geometry/3d/primitives_3d.h"

// False when the bounding spheres are clearly apart (a NaN passes); then by
// the container's and X's types: points, segments, polygons and boxes by
// their points, solids by a clearance above 1e-12, coplanar pieces in a
// plane; lines and planes lie in no bounded shape, circles and discs in no
// cylinder or sphere (the safe answer); true for a pair no test knows (two
// triangles). X and C are the caller's entities (a solid X is measured from
// their global poses).
bool PairInside(const CPrimitive3D& X, const CGeometry3D& C, const Frame3x4& P);

// Slot 9 of the sphere and the cylinder under its own name (self lies in
// other): a solid in a solid by a clearance above 1e-12, in nothing flat or
// curved.
bool SolidIsInside(const CPrimitive3D& self, const CGeometry3D& other);

// Every global corner of the inner box passes the outer solid's point test
// (no bounding-sphere reject: the callers have made it).
bool BoxCornersInsideBox(const CBox3D& inner, const CBox3D& outer);
bool BoxCornersInsideCylinder(const CBox3D& inner, const CCylinder3D& outer);
bool BoxCornersInsideSphere(const CBox3D& inner, const CSphere3D& outer);
