// Axis-aligned boxes of the collision geometry, planar and spatial, as the
// composite bodies, mesh indexes and pair algorithms compare them. A 2D box
// is {min x, min y, max x, max y}, a 3D box {min x, y, z, max x, y, z}.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Two axes at once, each lane the scalar test's answer: every step is worked
// out and the outcome chosen by masks, since how boxes lie is nothing a
// branch predictor learns. All ones where the lane's sides overlap. For
// finite tolerances not below zero. An unordered "not less" is the NaN rule
// and the absolute test in one. The relative test asks the sign of a
// difference, exact for finite sides (a difference is zero only for equal
// operands, and an overflow keeps its sign), and false wherever an infinite
// side makes it NaN or infinite, as the scalar test's ends.
[[gnu::always_inline]] inline __m128d OverlapMask(__m128d aMin, __m128d aMax, __m128d bMin, __m128d bMax,
                                                  __m128d relTol, __m128d absTol) {
    const __m128d half = _mm_set1_pd(0.5), magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)),
                  zero = _mm_setzero_pd();
    const __m128d upRel = _mm_cmple_pd(
        _mm_sub_pd(
            _mm_sub_pd(bMin, _mm_mul_pd(_mm_and_pd(_mm_add_pd(_mm_mul_pd(aMax, half), _mm_mul_pd(bMin, half)), magnitude), relTol)),
            aMax),
        zero);
    const __m128d upper = _mm_or_pd(_mm_cmpnlt_pd(aMax, _mm_sub_pd(bMin, absTol)), upRel);
    const __m128d lowRel = _mm_cmple_pd(
        _mm_sub_pd(
            aMin,
            _mm_add_pd(bMax, _mm_mul_pd(_mm_and_pd(_mm_add_pd(_mm_mul_pd(aMin, half), _mm_mul_pd(bMax, half)), magnitude), relTol))),
        zero);
    const __m128d lower = _mm_or_pd(_mm_cmpnlt_pd(_mm_add_pd(bMax, absTol), aMin), lowRel);
    return _mm_and_pd(upper, lower);
}

// GapSquared of two axes. The smaller side gap as fmin takes it: a NaN side
// gives the other one. (minpd answers its second operand where either is
// NaN: a NaN q counts as +inf. Where both are NaN the sides overlap, and the
// lane is zero whatever the gap.)
[[gnu::always_inline]] inline __m128d GapSquared2(__m128d aMin, __m128d aMax, __m128d bMin, __m128d bMax) {
    const __m128d tol = _mm_set1_pd(1e-12), magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d p = _mm_and_pd(_mm_sub_pd(aMin, bMax), magnitude), q = _mm_and_pd(_mm_sub_pd(aMax, bMin), magnitude);
    const __m128d g = _mm_min_pd(p, _mm_min_pd(q, _mm_set1_pd(INFINITY)));
    return _mm_andnot_pd(OverlapMask(aMin, aMax, bMin, bMax, tol, tol), _mm_mul_pd(g, g));
}
#endif

}  // namespace box_axis

// False when the boxes are apart on some axis beyond the tolerances; a
// comparison with a NaN never separates. Inline: the box trees ask them at
// every node pair. (Axis by axis: most pairs part on the first.)
inline bool Box2DOverlap(const Box2D& a, const Box2D& b, double relTol, double absTol) {
    return box_axis::Overlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_axis::Overlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol);
}
inline bool Box3DOverlap(const Box3D& a, const Box3D& b, double relTol, double absTol) {
    return box_axis::Overlaps(a.minX, a.maxX, b.minX, b.maxX, relTol, absTol) &&
           box_axis::Overlaps(a.minY, a.maxY, b.minY, b.maxY, relTol, absTol) &&
           box_axis::Overlaps(a.minZ, a.maxZ, b.minZ, b.maxZ, relTol, absTol);
}
#if defined(__SSE2__)
// Squared gap of the boxes; axes overlapping within 1e-12 (absolute and
// relative) add nothing. The axes' squares summed in axis order.
[[gnu::always_inline]] inline double Box2DSquaredDistance(const Box2D& a, const Box2D& b) {
    const __m128d g = box_axis::GapSquared2(_mm_loadu_pd(&a.minX), _mm_loadu_pd(&a.maxX), _mm_loadu_pd(&b.minX),
                                            _mm_loadu_pd(&b.maxX));
    return _mm_cvtsd_f64(g) + _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
}
[[gnu::always_inline]] inline double Box3DSquaredDistance(const Box3D& a, const Box3D& b) {
    const __m128d xy = box_axis::GapSquared2(_mm_loadu_pd(&a.minX), _mm_loadu_pd(&a.maxX), _mm_loadu_pd(&b.minX),
                                             _mm_loadu_pd(&b.maxX));
    const __m128d z = box_axis::GapSquared2(_mm_load_sd(&a.minZ), _mm_load_sd(&a.maxZ), _mm_load_sd(&b.minZ),
                                            _mm_load_sd(&b.maxZ));
    return (_mm_cvtsd_f64(xy) + _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy))) + _mm_cvtsd_f64(z);
}
// Box3DSquaredDistance of (a1, b1) in the low lane and of (a2, b2) in the
// high one, the same bits, each box given by its low and high corners
// (x, y, z): a tree node's two children against one box share the z lanes
// and the sums.
[[gnu::always_inline]] inline __m128d Box3DSquaredDistancePair(const double* a1Lo, const double* a1Hi, const double* b1Lo,
                                                               const double* b1Hi, const double* a2Lo, const double* a2Hi,
                                                               const double* b2Lo, const double* b2Hi) {
    const __m128d xy1 = box_axis::GapSquared2(_mm_loadu_pd(a1Lo), _mm_loadu_pd(a1Hi), _mm_loadu_pd(b1Lo), _mm_loadu_pd(b1Hi));
    const __m128d xy2 = box_axis::GapSquared2(_mm_loadu_pd(a2Lo), _mm_loadu_pd(a2Hi), _mm_loadu_pd(b2Lo), _mm_loadu_pd(b2Hi));
    const __m128d z =
        box_axis::GapSquared2(_mm_loadh_pd(_mm_load_sd(a1Lo + 2), a2Lo + 2), _mm_loadh_pd(_mm_load_sd(a1Hi + 2), a2Hi + 2),
                              _mm_loadh_pd(_mm_load_sd(b1Lo + 2), b2Lo + 2), _mm_loadh_pd(_mm_load_sd(b1Hi + 2), b2Hi + 2));
    return _mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(xy1, xy2), _mm_unpackhi_pd(xy1, xy2)), z);
}
// Box3DOverlap of (a1, b1) in bit 0 and of (a2, b2) in bit 1, corners as
// for Box3DSquaredDistancePair, for finite tolerances not below zero.
[[gnu::always_inline]] inline int Box3DOverlapPair(const double* a1Lo, const double* a1Hi, const double* b1Lo,
                                                   const double* b1Hi, const double* a2Lo, const double* a2Hi,
                                                   const double* b2Lo, const double* b2Hi, double relTol, double absTol) {
    const __m128d rel = _mm_set1_pd(relTol), abs = _mm_set1_pd(absTol);
    const __m128d xy1 =
        box_axis::OverlapMask(_mm_loadu_pd(a1Lo), _mm_loadu_pd(a1Hi), _mm_loadu_pd(b1Lo), _mm_loadu_pd(b1Hi), rel, abs);
    const __m128d xy2 =
        box_axis::OverlapMask(_mm_loadu_pd(a2Lo), _mm_loadu_pd(a2Hi), _mm_loadu_pd(b2Lo), _mm_loadu_pd(b2Hi), rel, abs);
    const __m128d z = box_axis::OverlapMask(
        _mm_loadh_pd(_mm_load_sd(a1Lo + 2), a2Lo + 2), _mm_loadh_pd(_mm_load_sd(a1Hi + 2), a2Hi + 2),
        _mm_loadh_pd(_mm_load_sd(b1Lo + 2), b2Lo + 2), _mm_loadh_pd(_mm_load_sd(b1Hi + 2), b2Hi + 2), rel, abs);
    return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(_mm_unpacklo_pd(xy1, xy2), _mm_unpackhi_pd(xy1, xy2)), z));
}
#else
inline double Box2DSquaredDistance(const Box2D& a, const Box2D& b) {
    return box_axis::GapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_axis::GapSquared(a.minY, a.maxY, b.minY, b.maxY);
}
inline double Box3DSquaredDistance(const Box3D& a, const Box3D& b) {
    return box_axis::GapSquared(a.minX, a.maxX, b.minX, b.maxX) + box_axis::GapSquared(a.minY, a.maxY, b.minY, b.maxY) +
           box_axis::GapSquared(a.minZ, a.maxZ, b.minZ, b.maxZ);
}
#endif
// The closest values a in [aMin, aMax] and b in [bMin, bMax]; equal when the
// intervals overlap.
void IntervalClosestPoints(double& a, double& b, double aMax, double aMin, double bMax, double bMin);
// The two ranges hold the same points in any order (each coordinate by
// IsNearlyEqual with relTol and absTol).
bool PointSetsEqual2D(const Vec2* first1, const Vec2* last1, const Vec2* first2, const Vec2* last2, double relTol,
                      double absTol);
