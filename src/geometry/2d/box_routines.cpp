#include "geometry/2d/box_routines.h"

#include <cmath>

#include "geometry/bounds_min_max.h"
#include "math/nearly_equal.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace box_routines_detail {

// A's upper side does not fall short of B's lower side.
bool UpperSideFine(double aMax, double bMin, double relTol, double absTol) {
    if (aMax >= bMin - absTol) return true;
    if (bMin == INFINITY || aMax == -INFINITY) return false;
    return !(bMin - std::fabs(aMax * 0.5 + bMin * 0.5) * relTol > aMax);
}

bool LowerSideFine(double aMin, double bMax, double relTol, double absTol) {
    if (bMax + absTol >= aMin) return true;
    if (aMin == INFINITY || bMax == -INFINITY) return false;
    return !(aMin > bMax + std::fabs(aMin * 0.5 + bMax * 0.5) * relTol);
}

// A comparison with a NaN never separates: both tests fall through to a
// false strict comparison. Inline: the box trees ask it thrice a box pair.
[[gnu::always_inline]] inline bool AxisOverlaps(double aMin, double aMax, double bMin, double bMax, double relTol,
                                                double absTol) {
    const bool upper = std::isnan(aMax) || std::isnan(bMin) || UpperSideFine(aMax, bMin, relTol, absTol);
    const bool lower = std::isnan(aMin) || std::isnan(bMax) || LowerSideFine(aMin, bMax, relTol, absTol);
    return upper && lower;
}

double AxisGapSquared(double aMin, double aMax, double bMin, double bMax) {
    if (box_routines_detail::AxisOverlaps(aMin, aMax, bMin, bMax, 1e-12, 1e-12)) return 0.0;
    const double g = BoundMin(std::fabs(aMin - bMax), std::fabs(aMax - bMin));
    return g * g;
}

bool HasMatch(const Vec2& p, const Vec2* first, const Vec2* last, double relTol, double absTol) {
    for (const Vec2* q = first; q != last; ++q) {
        if (IsNearlyEqual(p.x, q->x, relTol, absTol) && IsNearlyEqual(p.y, q->y, relTol, absTol)) return true;
    }
    return false;
}

}  // namespace box_routines_detail
}  // namespace

bool Box2DOverlap(const Box2D& a, const Box2D& b, double relTol, double absTol) {
    return box_routines_detail::AxisOverlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_routines_detail::AxisOverlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol);
}

bool Box3DOverlap(const Box3D& a, const Box3D& b, double relTol, double absTol) {
    return box_routines_detail::AxisOverlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_routines_detail::AxisOverlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol) &&
           box_routines_detail::AxisOverlaps(a.minZ, a.maxZ, b.minZ, b.maxZ, relTol, absTol);
}

double Box2DSquaredDistance(const Box2D& a, const Box2D& b) {
    return box_routines_detail::AxisGapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_routines_detail::AxisGapSquared(a.minY, a.maxY, b.minY, b.maxY);
}

double Box3DSquaredDistance(const Box3D& a, const Box3D& b) {
    return box_routines_detail::AxisGapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_routines_detail::AxisGapSquared(a.minY, a.maxY, b.minY, b.maxY) +
           box_routines_detail::AxisGapSquared(a.minZ, a.maxZ, b.minZ, b.maxZ);
}

void IntervalClosestPoints(double& a, double& b, double aMax, double aMin, double bMax, double bMin) {
    if (detail::UpperHalfHolds(aMax, bMin, 1e-12, 1e-12)) {
        a = aMax;
        b = bMin;
        return;
    }
    if (detail::LowerHalfHolds(bMax, aMin, 1e-12, 1e-12)) {
        a = aMin;
        b = bMax;
        return;
    }
    double v;
    if (bMin < aMax && aMax < bMax) {
        v = aMax;
    } else if (aMin > bMin) {
        v = aMin < bMax ? aMin : bMin;
    } else {
        v = (aMin < bMax && bMax < aMax) ? bMax : bMin;
    }
    a = b = v;
}

bool PointSetsEqual2D(const Vec2* first1, const Vec2* last1, const Vec2* first2, const Vec2* last2, double relTol,
                      double absTol) {
    if (last1 - first1 != last2 - first2) return false;
    for (const Vec2* p = first1; p != last1; ++p) {
        if (!box_routines_detail::HasMatch(*p, first2, last2, relTol, absTol)) return false;
    }
    for (const Vec2* p = first2; p != last2; ++p) {
        if (!box_routines_detail::HasMatch(*p, first1, last1, relTol, absTol)) return false;
    }
    return true;
}
