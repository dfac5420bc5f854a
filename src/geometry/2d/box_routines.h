// Axis-aligned boxes of the collision geometry, planar and spatial, as the
// composite bodies, mesh indexes and pair algorithms compare them. A 2D box
// is {min x, min y, max x, max y}, a 3D box {min x, y, z, max x, y, z}.
#pragma once

#include "math/frames/geometry_types.h"

struct Box2D {
    double minX, minY, maxX, maxY;
};
struct Box3D {
    double minX, minY, minZ, maxX, maxY, maxZ;
};

// False when the boxes are apart on some axis beyond the tolerances; a
// comparison with a NaN never separates.
bool Box2DOverlap(const Box2D& a, const Box2D& b, double relTol, double absTol);
bool Box3DOverlap(const Box3D& a, const Box3D& b, double relTol, double absTol);
// Squared gap of the boxes; axes overlapping within 1e-12 (absolute and
// relative) add nothing.
double Box2DSquaredDistance(const Box2D& a, const Box2D& b);
double Box3DSquaredDistance(const Box3D& a, const Box3D& b);
// The closest values a in [aMin, aMax] and b in [bMin, bMax]; equal when the
// intervals overlap.
void IntervalClosestPoints(double& a, double& b, double aMax, double aMin, double bMax, double bMin);
// The two ranges hold the same points in any order (each coordinate by
// IsNearlyEqual with relTol and absTol).
bool PointSetsEqual2D(const Vec2* first1, const Vec2* last1, const Vec2* first2, const Vec2* last2, double relTol,
                      double absTol);
