/*
 * Gives the closest values of two intervals and compares two point ranges regardless of order.
 */
#include "geometry/2d/box_routines.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace box_routines_detail {

bool HasMatch(const Vec2& p, const Vec2* first, const Vec2* last, double relTol, double absTol) {
    for (const Vec2* q = first; q != last; ++q) {
        if (IsNearlyEqual(p.x, q->x, relTol, absTol) && IsNearlyEqual(p.y, q->y, relTol, absTol)) return true;
    }
    return false;
}

}  // namespace box_routines_detail
}  // namespace

void IntervalClosestPoints(double& a, double& b, double aMax, double aMin, double bMax, double bMin) {
    // The parameters take each maximum before its minimum. Here A lies below B, so the facing ends
    // are aMax and bMin.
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
    // Overlap: one shared value serves both. A = [0, 5] and B = [3, 8] give 5; A = [0, 10] and B =
    // [2, 4] give 4.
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
    // The second direction is needed: {p, p} against {p, q} passes the first.
    for (const Vec2* p = first2; p != last2; ++p) {
        if (!box_routines_detail::HasMatch(*p, first1, last1, relTol, absTol)) return false;
    }
    return true;
}
