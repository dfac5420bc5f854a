// Axis-aligned boxes of the collision geometry, planar and spatial, as the
// composite bodies, mesh indexes and pair algorithms compare them. A 2D box
// is {min x, min y, max x, max y}, a 3D box {min x, y, z, max x, y, z}.
#pragma once

#include <cmath>

#include "geometry/bounds_min_max.h"
#include "math/frames/geometry_types.h"

struct Box2D {
    double minX, minY, maxX, maxY;
};
struct Box3D {
    double minX, minY, minZ, maxX, maxY, maxZ;
};

namespace box_axis {

// A's upper side does not fall short of B's lower side.
inline bool UpperSideFine(double aMax, double bMin, double relTol, double absTol) {
    if (aMax >= bMin - absTol) return true;
    if (bMin == INFINITY || aMax == -INFINITY) return false;
    return !(bMin - std::fabs(aMax * 0.5 + bMin * 0.5) * relTol > aMax);
}

inline bool LowerSideFine(double aMin, double bMax, double relTol, double absTol) {
    if (bMax + absTol >= aMin) return true;
    if (aMin == INFINITY || bMax == -INFINITY) return false;
    return !(aMin > bMax + std::fabs(aMin * 0.5 + bMax * 0.5) * relTol);
}

// A comparison with a NaN never separates: both tests fall through to a
// false strict comparison.
[[gnu::always_inline]] inline bool Overlaps(double aMin, double aMax, double bMin, double bMax, double relTol,
                                            double absTol) {
    const bool upper = std::isnan(aMax) || std::isnan(bMin) || UpperSideFine(aMax, bMin, relTol, absTol);
    const bool lower = std::isnan(aMin) || std::isnan(bMax) || LowerSideFine(aMin, bMax, relTol, absTol);
    return upper && lower;
}

[[gnu::always_inline]] inline double GapSquared(double aMin, double aMax, double bMin, double bMax) {
    if (Overlaps(aMin, aMax, bMin, bMax, 1e-12, 1e-12)) return 0.0;
    const double g = BoundMin(std::fabs(aMin - bMax), std::fabs(aMax - bMin));
    return g * g;
}

}  // namespace box_axis

// False when the boxes are apart on some axis beyond the tolerances; a
// comparison with a NaN never separates. Inline: the box trees ask them at
// every node pair.
inline bool Box2DOverlap(const Box2D& a, const Box2D& b, double relTol, double absTol) {
    return box_axis::Overlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_axis::Overlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol);
}
inline bool Box3DOverlap(const Box3D& a, const Box3D& b, double relTol, double absTol) {
    return box_axis::Overlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_axis::Overlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol) &&
           box_axis::Overlaps(a.minZ, a.maxZ, b.minZ, b.maxZ, relTol, absTol);
}
// Squared gap of the boxes; axes overlapping within 1e-12 (absolute and
// relative) add nothing.
inline double Box2DSquaredDistance(const Box2D& a, const Box2D& b) {
    return box_axis::GapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_axis::GapSquared(a.minY, a.maxY, b.minY, b.maxY);
}
inline double Box3DSquaredDistance(const Box3D& a, const Box3D& b) {
    return box_axis::GapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_axis::GapSquared(a.minY, a.maxY, b.minY, b.maxY) +
           box_axis::GapSquared(a.minZ, a.maxZ, b.minZ, b.maxZ);
}
// The closest values a in [aMin, aMax] and b in [bMin, bMax]; equal when the
// intervals overlap.
void IntervalClosestPoints(double& a, double& b, double aMax, double aMin, double bMax, double bMin);
// The two ranges hold the same points in any order (each coordinate by
// IsNearlyEqual with relTol and absTol).
bool PointSetsEqual2D(const Vec2* first1, const Vec2* last1, const Vec2* first2, const Vec2* last2, double relTol,
                      double absTol);
