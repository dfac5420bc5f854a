#include "geometry/3d/closest_points_3d.h"

#include "geometry/relative_pose.h"

#include <cfloat>
#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/2d/box_routines.h"
#include "geometry/2d/closest_points_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"
#include "math/roots/roots.h"
#include "runtime/util/no_value.h"

namespace {
namespace closest_points_3d_detail {

constexpr double kTol = 1e-12;

using sphere_ends_3d::ClampWithTolerance;

CSegment3D From(const Vec3& p, const Vec3& q) { return CSegment3D(p, q); }

}  // namespace closest_points_3d_detail
}  // namespace

namespace cp3d = closest_points_3d_detail;

namespace gt3 = geometry_type;

Vec3 ClosestPointOnSegment3D(const Vec3& p, double L, const Frame3x4& S) {
    return sphere_ends_3d::OnSegmentPosed(p, L, S);
}

namespace {
namespace closest_points_3d_point_detail {

// The nearest point of each partner to P's origin (in the partner's frame).

Vec3 OnSegment(const CSegment3D& segment, const Vec3& p) { return sphere_ends_3d::OnSegment(segment.length, p); }

using sphere_ends_3d::OnCircleOfRadius;

Vec3 OnCircle(const CCircle3D& circle, const Vec3& p) { return OnCircleOfRadius(circle.radius, p); }

// Out of line, as the two largest: inlined into Nearest they cost its other
// cases registers.
[[gnu::noinline]] Vec3 OnTriangle(const CTriangle3D& triangle, const Vec3& p) {
    return sphere_ends_3d::OnTriangle(triangle, p);
}

using sphere_ends_3d::OnDiscOfRadius;

Vec3 OnDisc(const CDisc3D& disc, const Vec3& p) { return OnDiscOfRadius(disc.radius, p); }

using sphere_ends_3d::OnBox;
using sphere_ends_3d::OnRectangle;

[[gnu::noinline]] Vec3 OnCylinder(const CCylinder3D& cylinder, const Vec3& p) {
    return sphere_ends_3d::OnCylinder(cylinder, p);
}

Vec3 OnSphere(const CSphere3D& sphere, const Vec3& p) { return sphere_ends_3d::OnSphere(sphere.radius, p); }

// The partner's point nearest to p; false for a partner the point does not
// know (its result is the zero-length segment at the origin).
bool Nearest(const CGeometry3D& partner, uint32_t type, const Vec3& p, Vec3& q) {
    switch (type) {
        case gt3::kPoint3D: q = {0.0, 0.0, 0.0}; return true;
        case gt3::kLine3D: q = {p.x, 0.0, 0.0}; return true;
        case gt3::kSegment3D: q = OnSegment(static_cast<const CSegment3D&>(partner), p); return true;
        case gt3::kCircle3D: q = OnCircle(static_cast<const CCircle3D&>(partner), p); return true;
        case gt3::kPlane3D: q = {p.x, p.y, 0.0}; return true;
        case gt3::kTriangle3D: q = OnTriangle(static_cast<const CTriangle3D&>(partner), p); return true;
        case gt3::kDisc3D: q = OnDisc(static_cast<const CDisc3D&>(partner), p); return true;
        case gt3::kRectangle3D: q = OnRectangle(static_cast<const CRectangle3D&>(partner), p); return true;
        case gt3::kBox3D: q = OnBox(static_cast<const CBox3D&>(partner), p); return true;
        case gt3::kCylinder3D: q = OnCylinder(static_cast<const CCylinder3D&>(partner), p); return true;
        case gt3::kSphere3D: q = OnSphere(static_cast<const CSphere3D&>(partner), p); return true;
        default: return false;
    }
}

}  // namespace closest_points_3d_point_detail
}  // namespace

namespace cpp3d = closest_points_3d_point_detail;

CSegment3D PointLineDistanceResult(const Frame3x4& P) { return cp3d::From(P.t, {P.t.x, 0.0, 0.0}); }
CSegment3D PointSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnSegment(segment, P.t));
}
CSegment3D PointCircleDistanceResult(const CCircle3D& circle, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnCircle(circle, P.t));
}
CSegment3D PointPlaneDistanceResult(const Frame3x4& P) { return cp3d::From(P.t, {P.t.x, P.t.y, 0.0}); }
CSegment3D PointTriangleDistanceResult(const CTriangle3D& triangle, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnTriangle(triangle, P.t));
}
Vec3 PointTrianglePoint3D(const CTriangle3D& triangle, const Vec3& p) { return cpp3d::OnTriangle(triangle, p); }
CSegment3D PointDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P) { return cp3d::From(P.t, cpp3d::OnDisc(disc, P.t)); }
CSegment3D PointRectangleDistanceResult(const CRectangle3D& rectangle, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnRectangle(rectangle, P.t));
}
Vec3 PointRectanglePoint3D(const CRectangle3D& rectangle, const Vec3& p) { return cpp3d::OnRectangle(rectangle, p); }
CSegment3D PointBoxDistanceResult(const CBox3D& box, const Frame3x4& P) { return cp3d::From(P.t, cpp3d::OnBox(box, P.t)); }
CSegment3D PointCylinderDistanceResult(const CCylinder3D& cylinder, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnCylinder(cylinder, P.t));
}
Vec3 PointCylinderPoint3D(const CCylinder3D& cylinder, const Vec3& p) { return cpp3d::OnCylinder(cylinder, p); }
Vec3 PointCirclePoint3D(double radius, const Vec3& p) { return cpp3d::OnCircleOfRadius(radius, p); }
CSegment3D PointSphereDistanceResult(const CSphere3D& sphere, const Frame3x4& P) {
    return cp3d::From(P.t, cpp3d::OnSphere(sphere, P.t));
}

double CPoint3D::PairDistance(const CGeometry3D& partner, const Frame3x4& P) {
    const Vec3& p = P.t;
    switch (partner.GetTypeId()) {
        case gt3::kPoint3D: return std::sqrt(Dot(p, p));
        case gt3::kLine3D: return std::sqrt(p.y * p.y + p.z * p.z);
        case gt3::kSegment3D: return PointSegmentDistance3D(static_cast<const CSegment3D&>(partner), P);
        case gt3::kCircle3D: {
            const double e = std::sqrt(p.x * p.x + p.y * p.y) - static_cast<const CCircle3D&>(partner).radius;
            return std::sqrt(p.z * p.z + e * e);
        }
        case gt3::kPlane3D: return std::fabs(p.z);
        case gt3::kTriangle3D: return PointTriangleDistance3D(static_cast<const CTriangle3D&>(partner), P);
        case gt3::kDisc3D: return PointDiscDistance3D(static_cast<const CDisc3D&>(partner), P);
        case gt3::kRectangle3D: return PointRectangleDistance3D(static_cast<const CRectangle3D&>(partner), P);
        case gt3::kBox3D: return PointBoxDistance3D(static_cast<const CBox3D&>(partner), P);
        case gt3::kCylinder3D: return PointCylinderDistance3D(static_cast<const CCylinder3D&>(partner), P);
        case gt3::kSphere3D: {
            const double d = std::sqrt(Dot(p, p)), R = static_cast<const CSphere3D&>(partner).radius;
            return AtMost(d, R) ? 0.0 : d - R;
        }
        default: return kNoValueMarker;
    }
}

CSegment3D CPoint3D::PairDistanceResult(const CGeometry3D& partner, const Frame3x4& P) {
    Vec3 q;
    if (!cpp3d::Nearest(partner, partner.GetTypeId(), P.t, q)) return CSegment3D();
    return cp3d::From(P.t, q);
}

double CSphere3D::DistanceTo(const CSphere3D& sphere, const CGeometry3D& other, const Frame3x4& P) {
    const double d = CPoint3D::PairDistance(other, P);
    return AtMost(d, sphere.radius) ? 0.0 : d - sphere.radius;
}

bool SpherePoints3D(const CSphere3D& sphere, const CGeometry3D& B, uint32_t type, const Vec3& c, Vec3& from, Vec3& to,
                    SphereAlong3D* along) {
    if (!cpp3d::Nearest(B, type, c, to)) {
        from = to = {0.0, 0.0, 0.0};
        return false;
    }
    sphere_ends_3d::ToNearest(sphere.radius, c, from, to, along);
    return true;
}

CSegment3D SphereDistanceResult(const CSphere3D& sphere, const CGeometry3D& B, const Frame3x4& P) {
    Vec3 from, to;
    SpherePoints3D(sphere, B, B.GetTypeId(), P.t, from, to);
    return cp3d::From(from, to);
}

namespace {
namespace closest_points_3d_lines_detail {

constexpr double kLineTol = 1e-12;

// The closest points of line A (through t along the unit d) and line B
// (through o along the unit e): p1 on A, p2 on B. Each is where its line
// crosses the plane through the other line and the common perpendicular n;
// parallel lines (|d x e|^2 <= 1e-12) give A's origin and its foot on B.
void LineLinePoints(const Vec3& t, const Vec3& d, const Vec3& o, const Vec3& e, Vec3& p1, Vec3& p2) {
    Vec3 n = Cross(d, e);
    const double nn = Dot(n, n);
    if (nn <= kLineTol) {
        p1 = t;
        p2 = o + Dot(t - o, e) * e;
        return;
    }
    n = (1.0 / std::sqrt(nn)) * n;
    const Vec3 mA = Cross(d, n), mB = Cross(e, n);
    p1 = t + (Dot(mB, o - t) / Dot(mB, d)) * d;
    p2 = o + (Dot(mA, t - o) / Dot(mA, e)) * e;
}

// The closest points of line A (t, unit d) and the segment from a to b: C on
// the segment (the carrier's point nearest to A clamped; the start for a
// segment up to 1e-12 long), F the foot of C on A. The distance from the
// segment's points to a line is convex along it, so the clamp is exact.
void LineSegmentPoints(const Vec3& t, const Vec3& d, const Vec3& a, const Vec3& b, Vec3& F, Vec3& C) {
    const Vec3 ab = b - a;
    const double L = std::sqrt(Dot(ab, ab));
    if (std::fabs(L) <= kLineTol) {
        C = a;
    } else {
        const Vec3 e = (1.0 / L) * ab;
        Vec3 onA, Z;
        LineLinePoints(t, d, 0.5 * a + 0.5 * b, e, onA, Z);
        const double H = Dot(ab, ab);
        const double u = sphere_ends_3d::ClampToUnit(std::fabs(H) <= kLineTol ? 0.0 : Dot(Z - a, ab) / H);
        C = a + u * ab;
    }
    F = t + Dot(C - t, d) * d;
}

}  // namespace closest_points_3d_lines_detail
}  // namespace

namespace cpl3d = closest_points_3d_lines_detail;

namespace {
namespace closest_points_3d_box_detail {

constexpr double kBoxTol = 1e-12;

// The point of the line (t, unit d, both in the box's frame) where
// CBox3D::ClipLine's chord starts: the first face in the order -x +x -y +y
// -z +z that the line crosses within the face's tolerant bounds, when a
// second one follows. A line parallel to a face plane goes the general way
// (frame), as do the box's own in-face chords.
template <class MakeFrame>
bool ChordStart(const CBox3D& box, const Vec3& t, const Vec3& d, MakeFrame frame, Vec3& start) {
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
    const double tv[3] = {t.x, t.y, t.z}, dv[3] = {d.x, d.y, d.z};
    if (!(std::fabs(dv[0]) > kBoxTol && std::fabs(dv[1]) > kBoxTol && std::fabs(dv[2]) > kBoxTol)) {
        CSegment3D chord;
        if (!box.ClipLine(frame(), chord)) return false;
        start = chord.GetStart();
        return true;
    }
    int found = 0;
    // Unrolled, so that each face's axes are constants.
#pragma GCC unroll 6
    for (int face = 0; face < 6; ++face) {
        const int a = face / 2, b = (a + 1) % 3, c = (a + 2) % 3;
        const double s = (face % 2 == 0) ? -1.0 : 1.0;
        const double k = (tv[a] - s * h[a]) / dv[a];
        const double pb = tv[b] - dv[b] * k, pc = tv[c] - dv[c] * k;
        if (!(AtMost(std::fabs(pb), h[b]) && AtMost(std::fabs(pc), h[c]))) continue;
        if (found++ == 0) {
            double q[3];
            q[a] = s * h[a], q[b] = pb, q[c] = pc;
            start = {q[0], q[1], q[2]};
        } else {
            return true;
        }
    }
    return false;
}

// The least distance of the line through t along d from the segment from a
// to b, as the length across d (v - (v.d) d, linear in v) of the segment's
// nearest point. Within roundings of a few ulps of |t| + |a| + |b| (times
// 1 + d.d) of the distance LineSegmentPoints measures.
double LineEdgeGap(const Vec3& t, const Vec3& d, const Vec3& a, const Vec3& b) {
    const Vec3 u = a - t, e = b - a;
    const Vec3 pa = u - Dot(u, d) * d, pe = e - Dot(e, d) * d;
    const double ee = Dot(pe, pe);
    double s = ee > 0.0 ? -Dot(pa, pe) / ee : 0.0;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    const Vec3 g = pa + s * pe;
    return std::sqrt(Dot(g, g));
}

// LineBoxDistanceResult's start: the chord's start, else the line's point
// of the nearest of the twelve edges (the earlier on a tie). C gets the
// edge's point.
template <class MakeFrame, bool kGaps = true>
bool LineBoxPoints(const CBox3D& box, const Vec3& t, const Vec3& d, MakeFrame frame, Vec3& F, Vec3& C) {
    if (ChordStart(box, t, d, frame, F)) {
        C = F;
        return true;
    }
    Vec3 c[8];
    box.GetLocalCorners(c);
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                          {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // An edge's distance from the line is at least its centre's less half
    // its length: the scan (the first nearest edge answers) skips the edges
    // whose bound exceeds the distance of the most promising one.
    double lb[12];
    int first = 0;
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k) {
        const Vec3 &p = c[kEdges[k][0]], &q = c[kEdges[k][1]];
        const Vec3 m = 0.5 * p + 0.5 * q - t;
        const Vec3 off = m - Dot(m, d) * d;
        // Edges 0-7 run along x and y in turn, 8-11 along z.
        const double half = k >= 8 ? 0.5 * std::fabs(box.sizeZ) : 0.5 * std::fabs(k % 2 == 0 ? box.sizeX : box.sizeY);
        lb[k] = std::sqrt(Dot(off, off)) - half;
        if (lb[k] < lb[first]) first = k;
    }
    Vec3 fs[12], es[12];
    double ls[12];
    const auto exact = [&](int k) {
        cpl3d::LineSegmentPoints(t, d, c[kEdges[k][0]], c[kEdges[k][1]], fs[k], es[k]);
        const Vec3 g = es[k] - fs[k];
        ls[k] = std::sqrt(Dot(g, g));
    };
    exact(first);
    const double cap = ls[first] + 1e-9 * (1.0 + ls[first]);
    // An edge the bound lets through is measured across the line first: where
    // even that gap, less its roundings' reach, stays above the first edge's
    // distance, the edge's own is above it too, and neither wins nor ties.
    const double reach = 1e-13 * (1.0 + std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z) + std::fabs(box.sizeX) +
                                  std::fabs(box.sizeY) + std::fabs(box.sizeZ)) * (1.0 + Dot(d, d));
    const double clear = ls[first] + reach;
    double best = 0.0;
    bool any = false;
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k) {
        if (k != first) {
            if (!(lb[k] <= cap) || (kGaps && LineEdgeGap(t, d, c[kEdges[k][0]], c[kEdges[k][1]]) > clear)) continue;
            exact(k);
        }
        if (!any || ls[k] < best) {
            any = true;
            best = ls[k];
            F = fs[k];
            C = es[k];
        }
    }
    return false;
}

#if defined(__SSE2__)
// Two coordinates v of ClampIntoBox against their halves at once, without a
// branch: the clamp's sides are as hard to predict as the points are random.
// AtMost's steps as masks (a NaN fails each comparison as it fails AtMost),
// -half as the negation forms it.
inline __m128d ClampLanes(__m128d v, __m128d half) {
    const __m128d sign = _mm_set1_pd(-0.0), a = _mm_andnot_pd(sign, v), point5 = _mm_set1_pd(0.5);
    const __m128d plain = _mm_cmpge_pd(half, _mm_sub_pd(a, _mm_set1_pd(kGeometryAbsTolerance)));
    const __m128d bounded =
        _mm_and_pd(_mm_cmpneq_pd(a, _mm_set1_pd(INFINITY)), _mm_cmpneq_pd(half, _mm_set1_pd(-INFINITY)));
    const __m128d mean = _mm_add_pd(_mm_mul_pd(a, point5), _mm_mul_pd(half, point5));
    const __m128d slack = _mm_andnot_pd(sign, _mm_mul_pd(mean, _mm_set1_pd(kGeometryRelTolerance)));
    const __m128d relative = _mm_and_pd(bounded, _mm_cmpge_pd(half, _mm_sub_pd(a, slack)));
    const __m128d within = _mm_or_pd(plain, relative);
    const __m128d side = _mm_xor_pd(half, _mm_and_pd(sign, _mm_cmplt_pd(v, _mm_setzero_pd())));
    return _mm_or_pd(_mm_and_pd(within, v), _mm_andnot_pd(within, side));
}
#endif

Vec3 ClampIntoBox(const CBox3D& box, const Vec3& p) {
#if defined(__SSE2__)
    const __m128d xy = ClampLanes(_mm_set_pd(p.y, p.x), _mm_set_pd(box.sizeY / 2.0, box.sizeX / 2.0));
    const __m128d z = ClampLanes(_mm_set_sd(p.z), _mm_set_sd(box.sizeZ / 2.0));
    Vec3 q;
    _mm_storeu_pd(&q.x, xy);
    _mm_store_sd(&q.z, z);
    return q;
#else
    const auto clamp = [](double v, double half) { return AtMost(std::fabs(v), half) ? v : (v < 0.0 ? -half : half); };
    return {clamp(p.x, box.sizeX / 2.0), clamp(p.y, box.sizeY / 2.0), clamp(p.z, box.sizeZ / 2.0)};
#endif
}

// Which end of the segment (length L > 0 through t along the unit d) the
// line's point F of LineBoxPoints clamps to whatever it is, or 0: +1 where
// the box lies wholly beyond the far end along d, -1 wholly before the near
// one. F is a box point (a chord start, within the faces' tolerances) or the
// foot on the line of one, so its parameter along d lies in the box's span
// [tc - w, tc + w]; the margin of 1e-9 of the pieces' sizes lies far above
// the roundings of F and of its parameter u (a few ulps of those sizes over
// L, and their square over L^2 by the rounding of e - s, small while L is
// at least 1e-4 of them) and the tolerances; |d| = 1 to 1e-12 moves u by
// less than L 1e-12. NaN and infinite pieces give 0.
int SegmentEndBeyondBox(const CBox3D& box, double L, const Vec3& t, const Vec3& d) {
    const double hx = std::fabs(box.sizeX / 2.0), hy = std::fabs(box.sizeY / 2.0), hz = std::fabs(box.sizeZ / 2.0);
    const double size = std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z) + hx + hy + hz + L;
    const double tc = -Dot(t, d), w = hx * std::fabs(d.x) + hy * std::fabs(d.y) + hz * std::fabs(d.z);
    const double reach = L / 2.0 + 1e-9 * (1.0 + size);
    if (!(L >= 1e-4 * size) || !(std::fabs(Dot(d, d) - 1.0) <= 1e-12)) return 0;
    return tc - w > reach ? 1 : tc + w < -reach ? -1 : 0;
}

// SegmentBoxDistanceResult on raw data: the segment of length L through its
// centre t along the unit d (in the box's frame); c on the segment, q in
// the box. With kSpare a box wholly beyond an end spares the line's search
// (for callers where that is common: it costs a few dozen instructions).
template <class MakeFrame, bool kSpare = false>
void SegmentBoxPoints(const CBox3D& box, double L, const Vec3& t, const Vec3& d, MakeFrame frame, Vec3& c, Vec3& q) {
    if (std::fabs(L) <= kBoxTol) {
        c = t;
    } else {
        const Vec3 s = t - (L / 2.0) * d, e = t + (L / 2.0) * d, sd = e - s;
        const double H = Dot(sd, sd);
        // Where u clamps to an end whatever F is, the line's search is spared.
        const int end = !kSpare ? 0 : std::fabs(H) <= kBoxTol ? -1 : SegmentEndBeyondBox(box, L, t, d);
        double u = end > 0 ? 1.0 : 0.0;
        if (end == 0) {
            Vec3 F{0.0, 0.0, 0.0}, C{0.0, 0.0, 0.0};
            LineBoxPoints(box, t, d, frame, F, C);
            u = sphere_ends_3d::ClampToUnit(std::fabs(H) <= kBoxTol ? 0.0 : Dot(F - s, sd) / H);
        }
        c = s + u * sd;
    }
    q = ClampIntoBox(box, c);
}

}  // namespace closest_points_3d_box_detail
}  // namespace

namespace cpb3d = closest_points_3d_box_detail;

CSegment3D LineLineDistanceResult(const Frame3x4& P) {
    Vec3 p1, p2;
    LineLinePoints3D(P, p1, p2);
    return cp3d::From(p1, p2);
}

void LineLinePoints3D(const Frame3x4& P, Vec3& onA, Vec3& onB) {
    cpl3d::LineLinePoints(P.t, Column(P.R, 0), {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, onA, onB);
}

CSegment3D SegmentPointDistanceResult(const CSegment3D& segment, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PointSegmentDistanceResult(segment, Q); });
}

CSegment3D SegmentSegmentDistanceResult(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P) {
    if (std::fabs(a.length) <= cp3d::kTol) return PointSegmentDistanceResult(b, P);
    if (std::fabs(b.length) <= cp3d::kTol) return SegmentPointDistanceResult(a, P);
    const Vec3 x = Column(P.R, 0);
    const Vec3 a1 = P.t - (a.length / 2.0) * x, a2 = P.t + (a.length / 2.0) * x;
    const Vec3 n{0.0, x.z, -x.y};
    if (Dot(n, n) <= cp3d::kTol) {
        const CSegment3D rA1 = PointSegmentDistanceResult(b, Frame3x4{kIdentityRotation, a1});
        const CSegment3D rA2 = PointSegmentDistanceResult(b, Frame3x4{kIdentityRotation, a2});
        const CSegment3D& RA = rA2.length > rA1.length ? rA1 : rA2;
        CSegment3D rB[2];
        for (int i = 0; i < 2; ++i) {
            // A against a point at B's end: A's pose in a frame at that end,
            // the result moved back by the end's position.
            const Vec3 end{(i == 0 ? -0.5 : 0.5) * b.length, 0.0, 0.0};
            Frame3x4 local = P;
            local.t = P.t - end;
            rB[i] = SegmentPointDistanceResult(a, local);
            Frame3x4 pose = rB[i].localPose;
            pose.t = pose.t + end;
            rB[i].SetLocalPose(pose);
        }
        const CSegment3D& RB = rB[1].length > rB[0].length ? rB[0] : rB[1];
        return RB.length < RA.length ? RB : RA;
    }
    Vec3 onA, J;
    cpl3d::LineLinePoints(P.t, x, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, onA, J);
    Vec3 K = ClosestPointOnSegment3D(J, a.length, P);
    const Vec3 Z = ClosestPointOnSegment3D(K, b.length, kIdentityFrame);
    K = ClosestPointOnSegment3D(Z, a.length, P);
    return cp3d::From(K, Z);
}

void SegmentSegmentPoints3D(double La, double Lb, const Frame3x4& P, Vec3& onA, Vec3& onB) {
    const Vec3 x = Column(P.R, 0);
    const Vec3 n{0.0, x.z, -x.y};
    if (std::fabs(La) <= cp3d::kTol || std::fabs(Lb) <= cp3d::kTol || Dot(n, n) <= cp3d::kTol) {
        // A point or parallel pieces: the result's own cases.
        CSegment3D a, b;
        a.length = La, b.length = Lb;
        const CSegment3D r = SegmentSegmentDistanceResult(a, b, P);
        r.GetEndpoints(onA, onB);
        return;
    }
    Vec3 J;
    cpl3d::LineLinePoints(P.t, x, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, onA, J);
    Vec3 K = ClosestPointOnSegment3D(J, La, P);
    onB = ClosestPointOnSegment3D(K, Lb, kIdentityFrame);
    onA = ClosestPointOnSegment3D(onB, La, P);
}

CSegment3D SegmentPlaneDistanceResult(const CSegment3D& segment, const Frame3x4& P) {
    const Vec3 x = Column(P.R, 0);
    const Vec3 s1 = P.t - (segment.length / 2.0) * x, s2 = P.t + (segment.length / 2.0) * x;
    if (s1.z * s2.z >= -cp3d::kTol) {
        const Vec3& e = Exceeds(std::fabs(s2.z), std::fabs(s1.z)) ? s1 : s2;
        return cp3d::From(e, {e.x, e.y, 0.0});
    }
    if (std::fabs(x.z) > cp3d::kTol) {
        const Vec3 c = P.t - (P.t.z / x.z) * x;
        return cp3d::From(c, c);
    }
    // A nearly parallel crossing: the point at the height ratio between the
    // ends (the plane's origin is no point of the segment).
    const Vec3 c = s1 + (s1.z / (s1.z - s2.z)) * (s2 - s1);
    return cp3d::From(c, c);
}

CSegment3D LinePointDistanceResult(const Frame3x4& P) {
    return MirroredDistanceResult(P, [](const Frame3x4& Q) { return PointLineDistanceResult(Q); });
}

CSegment3D LineSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P) {
    Vec3 F, C;
    LineSegmentPoints3D(segment.length, P, F, C);
    return cp3d::From(F, C);
}

void LineSegmentPoints3D(double L, const Frame3x4& P, Vec3& onLine, Vec3& onSegment) {
    const double h = L / 2.0;
    cpl3d::LineSegmentPoints(P.t, Column(P.R, 0), {-h, 0.0, 0.0}, {h, 0.0, 0.0}, onLine, onSegment);
}

CSegment3D LinePlaneDistanceResult(const Frame3x4& P) {
    const Vec3 d = Column(P.R, 0);
    if (std::fabs(d.z) > cp3d::kTol) {
        const Vec3 q = P.t - (P.t.z / d.z) * d;
        return cp3d::From(q, q);
    }
    return PointPlaneDistanceResult(P);
}

bool CBox3D::ClipLine(const Frame3x4& P, CSegment3D& chord) const {
    const double hx = sizeX / 2.0, hy = sizeY / 2.0, hz = sizeZ / 2.0;
    Vec3 points[2];
    int found = 0;
    for (int face = 0; face < 6 && found < 2; ++face) {
        const double s = (face % 2 == 0) ? -1.0 : 1.0;
        Frame3x4 F = kIdentityFrame;
        double ex = hx, ey = hy;
        if (face < 2) {
            RotationAboutY(F.R, M_PI / 2.0);
            F.t = {s * hx, 0.0, 0.0};
            ex = hz;
        } else if (face < 4) {
            RotationAboutX(F.R, M_PI / 2.0);
            F.t = {0.0, s * hy, 0.0};
            ey = hz;
        } else {
            F.t = {0.0, 0.0, s * hz};
        }
        Frame3x4 local = P;
        PreMultiplyFrameInverse(local, F);
        const Vec3 t = local.t, d = Column(local.R, 0);
        if (std::fabs(d.z) > cp3d::kTol) {
            const double k = t.z / d.z;
            const double x = t.x - d.x * k, y = t.y - d.y * k;
            if (AtMost(std::fabs(x), ex) && AtMost(std::fabs(y), ey)) {
                Vec3 q{x, y, t.z - d.z * k};
                TransformPoint(F, q);
                points[found++] = q;
            }
        } else if (std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= cp3d::kTol && std::fabs(t.z) <= cp3d::kTol) {
            // The line lies in the face: its chord in 2D.
            const double phi = std::atan2(d.y, d.x);
            const double sp = std::sin(phi), cp = std::cos(phi);
            const Pose2D inverse{-sp, cp, -(cp * t.x + sp * t.y), sp * t.x - cp * t.y};
            CSegment2D cut;
            if (!CRectangle2D::ChordOnXAxis(CRectangle2D(2.0 * ex, 2.0 * ey), inverse, cut)) continue;
            const Pose2D g = cut.GetGlobalPose();
            for (int i = 0; i < 2; ++i) {
                const double sign = i == 0 ? -1.0 : 1.0;
                const double cx = g.x + sign * cut.length / 2.0 * g.c, cy = g.y + sign * cut.length / 2.0 * g.s;
                Vec3 q{cp * cx - sp * cy + t.x, sp * cx + cp * cy + t.y, 0.0};
                TransformPoint(F, q);
                points[i] = q;
            }
            found = 2;
        }
    }
    if (found != 2) return false;
    chord.SetEndpoints(points[0], points[1]);
    return true;
}

CSegment3D LineBoxDistanceResult(const CBox3D& box, const Frame3x4& P) {
    Vec3 F, C;
    LineBoxPoints3D(box, P, F, C);
    return cp3d::From(F, C);
}

void LineBoxPoints3D(const CBox3D& box, const Frame3x4& P, Vec3& onLine, Vec3& onBox) {
    onLine = onBox = Vec3{0.0, 0.0, 0.0};
    cpb3d::LineBoxPoints(box, P.t, Column(P.R, 0), [&] { return P; }, onLine, onBox);
}

void LineBoxPointsByCentreBounds(const CBox3D& box, const Frame3x4& P, Vec3& F, Vec3& C) {
    const auto frame = [&] { return P; };
    cpb3d::LineBoxPoints<decltype(frame), false>(box, P.t, Column(P.R, 0), frame, F, C);
}

namespace {
namespace closest_points_3d_round_detail {

// ClosestPointOnCircleToLine with the candidates measured by `distance`
// (a point in E's frame to E).
template <class Distance>
Vec3 NearestRimPointToLine(double r, Distance distance, const Frame3x4& ePose, const Vec3& p, const Vec3& u) {
    const Vec3 q = p - Dot(p, u) * u;
    const double t = cp3d::kTol;
    if (std::fabs(q.x) <= t && std::fabs(q.y) <= t && std::fabs(q.z) <= t && std::fabs(u.x) <= t && std::fabs(u.y) <= t) {
        return {r, 0.0, 0.0};
    }
    double c[5];
    RimLineQuartic(r, q, u, c);
    double roots[4];
    uint32_t count = 0;
    // Only real roots in [-1, 1] serve (cosines): the window about -2 holds
    // every one of them as the full finder gives it, in the same order.
    if (SolveQuarticRealRootsInWindow(c, 1e-12, 2.0, roots, &count) != kRootsOk) count = 0;
    // Without a usable root the angle 0 stands (a point of the circle, not
    // its centre).
    // The chosen angle's cosine and sine (angle 0 without a candidate); the
    // pair of angles +-theta shares one cosine and opposite sines (the
    // library's cos is even and its sin odd, bit for bit).
    double best = DBL_MAX, chosenCos = 1.0, chosenSin = 0.0;
    Frame3x4 eInverse = ePose;
    if (count > 0) InvertFrame(eInverse);
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        double x = roots[i];
        if (!IsLessOrNearlyEqual(std::fabs(x), 1.0)) continue;
        // fmin(1, fmax(-1, x)) for an x that is a number: -1 > x ? -1 : x,
        // then 1 < that ? 1 : that.
        x = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_set_sd(-1.0), _mm_set_sd(x))));
        const double theta = std::acos(x), cs = std::cos(theta), sn = std::sin(theta);
        for (const double sine : {sn, -sn}) {
            Vec3 point{r * cs, r * sine, 0.0};
            TransformPoint(eInverse, point);
            const double d = distance(point);
            if (IsClearlyLess(d, best)) {
                best = d;
                chosenCos = cs, chosenSin = sine;
            }
        }
    }
    return {r * chosenCos, r * chosenSin, 0.0};
}

double Gap(const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The distance of p (in the segment's frame) from the segment of half
// length h along x, as the segment's rim search measures its candidates.
inline double SegmentGap(double h, const Vec3& p) {
    const double c = std::fabs(p.x) - h, side = p.y * p.y + p.z * p.z;
    return AtMost(c, 0.0) ? std::sqrt(side) : std::sqrt(side + c * c);
}

// The candidate that the rim search's choice in order (IsClearlyLess against
// the best so far, candidate 2k the root k's angle, 2k + 1 its negation)
// takes among the n roots' angles, judged without the angles: each
// candidate's length from the cosine itself and sqrt((1 - x)(1 + x)) for the
// sine, within `err` of the length the angles give (the rim points move by
// at most 2e-15 r: the sine and cosine of acos(x) lie within 6e-16 of
// sqrt((1 - x)(1 + x)) and x, the library's acos, cos and sin within an ulp
// and the angle at most pi, with a margin of three; the transform by its
// rows' sums, both roundings of
// the move and of the length are added). -1 where a choice falls within
// those errors, or where a candidate lies so near the segment's end plane
// that the end test could go either way.
int ClearRimChoice(double r, double h, const Frame3x4& E, const double* xs, int n) {
    const double* m = E.R.m;
    const auto larger = [](double a, double b) { return a > b ? a : b; };
    const double spread = larger(std::fabs(m[0]) + std::fabs(m[3]),
                                 larger(std::fabs(m[1]) + std::fabs(m[4]), std::fabs(m[2]) + std::fabs(m[5])));
    // A coordinate's error: 2e-15 r and the products' rounding through
    // the rows, every rounding of both evaluations, with a margin of three.
    const double e = 1e-14 * (spread * r + std::fabs(E.t.x) + std::fabs(E.t.y) + std::fabs(E.t.z));
    const double reach = e + 4e-16 * std::fabs(h);
    double length[8];
    for (int k = 0; k < n; ++k) {
        const double x = xs[k], ss = (1.0 - x) * (1.0 + x), px = r * x, py = r * std::sqrt(ss > 0.0 ? ss : 0.0);
        const Vec3 base{m[0] * px + E.t.x, m[1] * px + E.t.y, m[2] * px + E.t.z}, off{m[3] * py, m[4] * py, m[5] * py};
        for (int side = 0; side < 2; ++side) {
            const Vec3 q = side == 0 ? base + off : base - off;
            const double c = std::fabs(q.x) - h;
            // The end test's threshold (AtMost(c, 0): c up to 1e-12) within reach.
            if (!(std::fabs(c - 1e-12) > reach + 4e-16 * std::fabs(q.x))) return -1;
            length[2 * k + side] = SegmentGap(h, q);
        }
    }
    // The first candidate beats DBL_MAX; a later one takes over where it is
    // clearly less for every length within the errors (2e + 2e-15 of it),
    // and stays out where it is not for any.
    const auto low = [&](int i) {
        const double v = length[i] - (2.0 * e + 2e-15 * length[i]);
        return v > 0.0 ? v : 0.0;
    };
    const auto high = [&](int i) { return length[i] + (2.0 * e + 2e-15 * length[i]); };
    if (!(length[0] < 1e300)) return -1;
    int record = 0;
    for (int i = 1; i < 2 * n; ++i) {
        if (!(length[i] < 1e300)) return -1;
        if (IsClearlyLess(high(i), low(record)))
            record = i;
        else if (IsClearlyLess(low(i), high(record)))
            return -1;
    }
    return record;
}

// NearestRimPointToLine for the segment of half length h (E: the circle's
// frame seen from the segment's, p and u the segment's line in the
// circle's frame). Where the choice among two or more roots is clear, only
// the chosen root's angle is worked out.
Vec3 NearestRimPointToSegment(double r, double h, const Frame3x4& E, const Vec3& p, const Vec3& u) {
    const Vec3 q = p - Dot(p, u) * u;
    const double t = cp3d::kTol;
    if (std::fabs(q.x) <= t && std::fabs(q.y) <= t && std::fabs(q.z) <= t && std::fabs(u.x) <= t && std::fabs(u.y) <= t) {
        return {r, 0.0, 0.0};
    }
    double c[5];
    RimLineQuartic(r, q, u, c);
    double roots[4];
    uint32_t count = 0;
    if (SolveQuarticRealRootsInWindow(c, 1e-12, 2.0, roots, &count) != kRootsOk) count = 0;
    // The cosines that serve, clamped as NearestRimPointToLine takes them.
    double xs[4];
    int n = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        const double x = roots[i];
        if (!IsLessOrNearlyEqual(std::fabs(x), 1.0)) continue;
        xs[n++] = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_set_sd(-1.0), _mm_set_sd(x))));
    }
    const int chosen = n >= 2 ? ClearRimChoice(r, h, E, xs, n) : -1;
    if (chosen >= 0) {
        const double theta = std::acos(xs[chosen / 2]), cs = std::cos(theta), sn = std::sin(theta);
        return {r * cs, r * (chosen % 2 == 0 ? sn : -sn), 0.0};
    }
    // Every candidate in order, as NearestRimPointToLine chooses.
    double best = DBL_MAX, chosenCos = 1.0, chosenSin = 0.0;
    for (int i = 0; i < n; ++i) {
        const double theta = std::acos(xs[i]), cs = std::cos(theta), sn = std::sin(theta);
        for (const double sine : {sn, -sn}) {
            const Vec3 point{r * cs, r * sine, 0.0};
            // TransformPoint's steps, inline.
            const double d = SegmentGap(h, Rotate(E.R, point) + E.t);
            if (IsClearlyLess(d, best)) {
                best = d;
                chosenCos = cs, chosenSin = sine;
            }
        }
    }
    return {r * chosenCos, r * chosenSin, 0.0};
}

}  // namespace closest_points_3d_round_detail
}  // namespace

namespace cpr3d = closest_points_3d_round_detail;

void RimLineQuartic(double r, const Vec3& q, const Vec3& u, double* c) {
    const double a = u.x * u.x + u.y * u.y;
    c[0] = u.x * u.x * u.y * u.y * r * r - q.x * q.x;
    c[1] = 2.0 * r * ((u.y * u.y - u.x * u.x) * q.x - u.x * u.y * q.y);
    c[2] = q.x * q.x + q.y * q.y - a * a * r * r;
    c[3] = 2.0 * r * (2.0 * u.x * u.y * q.y + (u.x * u.x - u.y * u.y) * q.x);
    c[4] = a * a * r * r;
}

Vec3 ClosestPointOnCircleToLine(double r, const CGeometry3D& E, const Frame3x4& ePose, const Vec3& p, const Vec3& u) {
    return cpr3d::NearestRimPointToLine(
        r, [&](const Vec3& point) { return CPoint3D::PairDistance(E, Frame3x4{ePose.R, point}); }, ePose, p, u);
}

CSegment3D LineCircleDistanceResult(const CCircle3D& circle, const Frame3x4& P) {
    const double rho = circle.radius > 0.0 ? circle.radius : 0.0;
    const Vec3 d = Column(P.R, 0);
    if (std::fabs(d.z) <= cp3d::kTol) {
        const CLine2D line(P.t.x, P.t.y, d.x, d.y);
        const CCircle2D flat(rho);
        const CSegment2D r = line.GlobalClosestPoints(flat);
        if (std::isinf(r.length)) return MakeNoResultSegment3D();
        const Vec2 q1 = r.GetStart(), q2 = r.GetEnd();
        return cp3d::From({q1.x, q1.y, P.t.z}, {q2.x, q2.y, 0.0});
    }
    const CLine3D lineEntity;
    const Vec3 c = ClosestPointOnCircleToLine(rho, lineEntity, P, P.t, d);
    Frame3x4 shifted = P;
    shifted.t = P.t - c;
    CSegment3D r = LinePointDistanceResult(shifted);
    Frame3x4 pose = r.localPose;
    pose.t = pose.t + c;
    r.SetLocalPose(pose);
    return r;
}

CSegment3D LineDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P) {
    const CSegment3D S = LineCircleDistanceResult(CCircle3D(disc.radius), P);
    if (std::fabs(S.length) <= cp3d::kTol) return S;
    const Vec3 d = Column(P.R, 0);
    if (std::fabs(d.z) <= cp3d::kTol) return S;
    const Vec3 q = P.t - (P.t.z / d.z) * d;
    if (std::fabs(q.z) <= cp3d::kTol && AtMost(q.x * q.x + q.y * q.y, disc.radius * disc.radius)) {
        return cp3d::From(q, q);
    }
    return S;
}

double SegmentCirclePoints(double L, double radius, const Frame3x4& P, Vec3& from, Vec3& to) {
    const double r = radius > 0.0 ? radius : 0.0;
    const Vec3 x = Column(P.R, 0);
    const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x;
    if (std::fabs(x.z) <= cp3d::kTol) {
        const CSegment2D flat(s1.x, s1.y, s2.x, s2.y);
        const CSegment2D r2 = SegmentCircleClosest2D(flat, CCircle2D(r), flat.GetGlobalPose());
        if (std::isinf(r2.length)) return HUGE_VAL;
        const Vec2 a = r2.GetStart(), b = r2.GetEnd();
        from = {a.x, a.y, s1.z}, to = {b.x, b.y, 0.0};
        return cpr3d::Gap(from, to);
    }
    const double h = L / 2.0;
    Frame3x4 inverse = P;
    InvertFrame(inverse);
    const Vec3 c0 = cpr3d::NearestRimPointToSegment(r, h, inverse, P.t, x);
    // The segment's point nearest c0, found in the segment's frame.
    Vec3 local = c0;
    TransformPoint(inverse, local);
    Vec3 on = std::fabs(L) <= cp3d::kTol ? Vec3{-L / 2.0, 0.0, 0.0} : ClosestPointOnSegment3D(local, L, kIdentityFrame);
    TransformPoint(P, on);
    from = on, to = c0;
    double w = cpr3d::Gap(from, to);
    const Vec3* taken = nullptr;
    for (const Vec3* e : {&s1, &s2}) {
        const double rho = std::sqrt(e->x * e->x + e->y * e->y);
        const double d = std::sqrt(e->z * e->z + (rho - r) * (rho - r));
        if (w > d) {
            w = d;
            taken = e;
        }
    }
    if (!taken) return w;
    from = *taken, to = cpp3d::OnCircleOfRadius(r, *taken);
    return cpr3d::Gap(from, to);
}

double SegmentDiscPoints(double L, double radius, const Frame3x4& P, Vec3& from, Vec3& to) {
    return SegmentDiscPointsAfterRim(L, radius, P, SegmentCirclePoints(L, radius, P, from, to), from, to);
}

double SegmentDiscPointsAfterRim(double L, double radius, const Frame3x4& P, double w, Vec3& from, Vec3& to) {
    if (std::fabs(w) <= cp3d::kTol) return w;
    const Vec3 x = Column(P.R, 0);
    for (double sign : {-1.0, 1.0}) {
        const Vec3 e = P.t + (sign * L / 2.0) * x, q = cpp3d::OnDiscOfRadius(radius, e);
        const double d = cpr3d::Gap(e, q);
        if (w > d) from = e, to = q, w = d;
    }
    // The segment's point on the disc's plane (its end within the tolerance
    // of it, else the crossing), when it lies in the disc.
    const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x;
    Vec3 a, b;
    if (s1.z * s2.z >= -cp3d::kTol) {
        const Vec3& e = Exceeds(std::fabs(s2.z), std::fabs(s1.z)) ? s1 : s2;
        if (!(std::fabs(e.z) <= cp3d::kTol)) return w;
        a = e, b = {e.x, e.y, 0.0};
    } else {
        a = b = std::fabs(x.z) > cp3d::kTol ? P.t - (P.t.z / x.z) * x : s1 + (s1.z / (s1.z - s2.z)) * (s2 - s1);
    }
    const Vec3 c = 0.5 * a + 0.5 * b;
    if (AtMost(c.x * c.x + c.y * c.y, radius * radius)) from = a, to = b, w = cpr3d::Gap(a, b);
    return w;
}

CSegment3D SegmentCircleDistanceResult(const CSegment3D& segment, const CCircle3D& circle, const Frame3x4& P) {
    Vec3 from, to;
    const double w = SegmentCirclePoints(segment.length, circle.radius, P, from, to);
    return std::isinf(w) ? MakeNoResultSegment3D() : cp3d::From(from, to);
}

CSegment3D SegmentDiscDistanceResult(const CSegment3D& segment, const CDisc3D& disc, const Frame3x4& P) {
    Vec3 from, to;
    const double w = SegmentDiscPoints(segment.length, disc.radius, P, from, to);
    return std::isinf(w) ? MakeNoResultSegment3D() : cp3d::From(from, to);
}

CSegment3D SegmentBoxDistanceResult(const CSegment3D& segment, const CBox3D& box, const Frame3x4& P) {
    Vec3 c, q;
    const auto frame = [&] { return P; };
    cpb3d::SegmentBoxPoints<decltype(frame), true>(box, segment.length, P.t, Column(P.R, 0), frame, c, q);
    return cp3d::From(c, q);
}

void SegmentBoxPoints3D(double L, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to) {
    const auto frame = [&] { return P; };
    cpb3d::SegmentBoxPoints<decltype(frame), true>(box, L, P.t, Column(P.R, 0), frame, from, to);
}

void SegmentBoxPoints3DBySearch(double L, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to) {
    const auto frame = [&] { return P; };
    cpb3d::SegmentBoxPoints<decltype(frame), false>(box, L, P.t, Column(P.R, 0), frame, from, to);
}

CSegment3D PlanePointDistanceResult(const Frame3x4& P) {
    return MirroredDistanceResult(P, [](const Frame3x4& Q) { return PointPlaneDistanceResult(Q); });
}

CSegment3D PlaneSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return SegmentPlaneDistanceResult(segment, Q); });
}

CSegment3D PlaneBoxDistanceResult(const CBox3D& box, const Frame3x4& P) {
    Vec3 c[8];
    box.GetLocalCorners(c);
    const Vec3 n = Column(P.R, 2);
    double d = DBL_MAX;
    int best = 0, stop = -1;
    bool above = true, below = true;
    for (int i = 0; i < 8; ++i) {
        const double f = Dot(c[i] - P.t, n);
        if (Exceeds(d, std::fabs(f))) {
            d = std::fabs(f);
            best = i;
        }
        above = above && !AtMost(f, 0.0);
        below = below && !AtMost(0.0, f);
        if (!above && !below) {
            stop = i;
            break;
        }
    }
    // The plane posed in a frame at X, the result moved back by X.
    auto inFrameAt = [&](const Frame3x4& X, auto routine) {
        Frame3x4 local = P;
        PreMultiplyFrameInverse(local, X);
        CSegment3D r = routine(local);
        Frame3x4 pose = r.localPose;
        PreMultiplyFrame(pose, X);
        r.SetLocalPose(pose);
        return r;
    };
    if (above || below || std::fabs(d) <= cp3d::kTol) {
        const Vec3& corner = c[stop >= 0 && !(above || below) ? stop : best];
        return inFrameAt(Frame3x4{kIdentityRotation, corner},
                         [](const Frame3x4& local) { return PlanePointDistanceResult(local); });
    }
    const CSegment3D edge(c[stop], c[stop - 1]);
    return inFrameAt(edge.localPose, [&](const Frame3x4& local) { return PlaneSegmentDistanceResult(edge, local); });
}

namespace {
namespace closest_points_3d_box_box_detail {

// The least squared distance of the segment p-q's bounding box from the box
// of halves h (both in the box's frame).
// An axis' gap of the segment p-q from the box's slab [-h, h]. The
// selections run without branches where the machine has double lanes (the
// bound decides at random); the scalar min, max and masks answer exactly
// the comparisons spelled beside them.
inline double AxisGap(double p, double q, double h) {
    // Plain comparisons (a NaN gap counts as 0: such an edge is kept).
#if defined(__SSE2__)
    const __m128d vp = _mm_set_sd(p), vq = _mm_set_sd(q);
    const double lo = _mm_cvtsd_f64(_mm_min_sd(vp, vq));    // p < q ? p : q
    const double hi = _mm_cvtsd_f64(_mm_max_sd(vq, vp));    // q > p ? q : p
    const __m128d above = _mm_set_sd(lo - h);
    const __m128d rest = _mm_max_sd(_mm_set_sd(-h - hi), _mm_setzero_pd());    // below > 0 ? below : 0
    const __m128d up = _mm_cmpgt_sd(above, _mm_setzero_pd());                  // above > 0
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(up, above), _mm_andnot_pd(up, rest)));
#else
    const double lo = p < q ? p : q, hi = p < q ? q : p;
    const double above = lo - h, below = -h - hi;
    return above > 0.0 ? above : (below > 0.0 ? below : 0.0);
#endif
}

[[gnu::always_inline]] inline double EdgeBoxBound2(const double* h, const Vec3& p, const Vec3& q) {
#if defined(__SSE2__)
    // x and y in the two lanes, each lane's operations AxisGap's.
    const __m128d vp = _mm_loadu_pd(&p.x), vq = _mm_loadu_pd(&q.x), vh = _mm_loadu_pd(h), zero = _mm_setzero_pd();
    const __m128d lo = _mm_min_pd(vp, vq), hi = _mm_max_pd(vq, vp);
    const __m128d above = _mm_sub_pd(lo, vh);
    const __m128d rest = _mm_max_pd(_mm_sub_pd(_mm_xor_pd(vh, _mm_set1_pd(-0.0)), hi), zero);
    const __m128d up = _mm_cmpgt_pd(above, zero);
    const __m128d xy = _mm_or_pd(_mm_and_pd(up, above), _mm_andnot_pd(up, rest)), sq = _mm_mul_pd(xy, xy);
    const double z = AxisGap(p.z, q.z, h[2]);
    return ((0.0 + _mm_cvtsd_f64(sq)) + _mm_cvtsd_f64(_mm_unpackhi_pd(sq, sq))) + z * z;
#else
    const double x = AxisGap(p.x, q.x, h[0]), y = AxisGap(p.y, q.y, h[1]), z = AxisGap(p.z, q.z, h[2]);
    return ((0.0 + x * x) + y * y) + z * z;
#endif
}

// An edge p0-p1 of `box`'s partner (corners in the partner's frame, X the
// partner's pose in `box`'s frame) against `box`: the edge's frame as the
// segment entity would pose it, its raw data for the usual path; c on the
// edge, q in the box (both in `box`'s frame) and their distance.
double EdgeAgainstBox(const CBox3D& box, const Vec3& p0, const Vec3& p1, const Frame3x4& X, Vec3& c, Vec3& q) {
    const Vec3 dir = p1 - p0;
    const double L = std::sqrt(Dot(dir, dir));
    const Vec3 mid = 0.5 * p0 + 0.5 * p1;
    const Vec3 t = Rotate(X.R, mid) + X.t;
    const Vec3 d = L > 0.0 ? Rotate(X.R, (1.0 / L) * dir) : Column(X.R, 0);
    const auto frame = [&] {
        Frame3x4 pose{RotationAlongDirection(dir), mid};
        PreMultiplyFrame(pose, X);
        return pose;
    };
    cpb3d::SegmentBoxPoints(box, L, t, d, frame, c, q);
    const Vec3 g = q - c;
    return std::sqrt(Dot(g, g));
}

// For each corner c, the nine box edges (i, i ^ bit, i < i ^ bit) that do
// not touch it, in the order of i, then bit.
struct EdgesAvoiding {
    int from[8][9], to[8][9];
};
inline constexpr EdgesAvoiding kEdgesAvoiding = [] {
    EdgesAvoiding e{};
    for (int c = 0; c < 8; ++c) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (i < (i ^ bit) && i != c && (i ^ bit) != c) e.from[c][n] = i, e.to[c][n] = i ^ bit, ++n;
    }
    return e;
}();

// The ordered edge scan's order over the 24 edges, each entry (box side: 0
// for A's edges against B, 1 for B's against A; corners i, j): A's edges at
// its corner of the nearest corner pair (ca: A's corners in B's frame, the
// first of equal pairs), B's at its, then every other edge of A, then of B.
int EdgeScanOrder(const Vec3* ca, const Vec3* cb, int (*order)[3]) {
    // The first nearest pair, without a branch on the distances: new least
    // values come at random places.
    int best = 0;
    double nearest = DBL_MAX;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const Vec3 d = ca[i] - cb[j];
            const double dd = Dot(d, d);
            // (A NaN is passed over: no pair of it is nearer.)
            best = dd < nearest ? 8 * i + j : best;
            nearest = dd < nearest ? dd : nearest;
        }
    }
    const int ni = best >> 3, nj = best & 7;
    int n = 0;
    for (int bit = 1; bit < 8; bit <<= 1) order[n][0] = 0, order[n][1] = ni, order[n][2] = ni ^ bit, ++n;
    for (int bit = 1; bit < 8; bit <<= 1) order[n][0] = 1, order[n][1] = nj, order[n][2] = nj ^ bit, ++n;
    for (int side = 0; side < 2; ++side) {
        const int c = side == 0 ? ni : nj;
        for (int k = 0; k < 9; ++k)
            order[n][0] = side, order[n][1] = kEdgesAvoiding.from[c][k], order[n][2] = kEdgesAvoiding.to[c][k], ++n;
    }
    return n;
}

// The box pair's nearest points (start on A, end on B, in B's frame) and
// their distance; the segment is built by the caller when it wants one.
double BoxBoxPoints(const CBox3D& a, const CBox3D& b, const Frame3x4& P, Vec3& from, Vec3& to) {
    Vec3 ca[8], cb[8];
    a.GetLocalCorners(ca);
    b.GetLocalCorners(cb);
    for (Vec3& q : ca) TransformPoint(P, q);
    const auto unit = [](double v) { return v >= 1.0 - 1e-12 && v <= 1.000000000001; };
    if (unit(P.R(0, 0)) && unit(P.R(1, 1)) && unit(P.R(2, 2))) {
        const double hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
        double pa[3], pb[3];
        for (int k = 0; k < 3; ++k) {
            double lo = DBL_MAX, hi = -DBL_MAX;
            for (const Vec3& q : ca) {
                const double v = k == 0 ? q.x : (k == 1 ? q.y : q.z);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            const double bl = -hb[k] < hb[k] ? -hb[k] : hb[k], bh = -hb[k] < hb[k] ? hb[k] : -hb[k];
            IntervalClosestPoints(pa[k], pb[k], hi, lo, bh, bl);
        }
        from = {pa[0], pa[1], pa[2]};
        to = {pb[0], pb[1], pb[2]};
        const Vec3 g = to - from;
        return std::sqrt(Dot(g, g));
    }
    Vec3 la[8];
    a.GetLocalCorners(la);
    Frame3x4 Q = P;
    InvertFrame(Q);
    double best = HUGE_VAL;
    // Each edge's distance is at least that of its bounding box in the
    // other box's frame from that box: an edge whose bound exceeds the
    // distance of some edge cannot be the first nearest one, so the ordered
    // scan below skips it (the first nearest edge answers, as before).
    const auto bound = [](const CBox3D& box, const Vec3& p, const Vec3& q) {
        const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
        return std::sqrt(EdgeBoxBound2(h, p, q));
    };
    Vec3 qb[8];    // B's corners in A's frame
    for (int i = 0; i < 8; ++i) {
        qb[i] = cb[i];
        TransformPoint(Q, qb[i]);
    }
    int order[24][3];
    const int n = EdgeScanOrder(ca, cb, order);
    double lb[24];
    int first = 0;
    for (int k = 0; k < n; ++k) {
        const int i = order[k][1], j = order[k][2];
        lb[k] = order[k][0] == 0 ? bound(b, ca[i], ca[j]) : bound(a, qb[i], qb[j]);
        if (lb[k] < lb[first]) first = k;
    }
    Vec3 cs[24], qs[24];
    double ls[24];
    const auto exact = [&](int k) {
        const int i = order[k][1], j = order[k][2];
        ls[k] = order[k][0] == 0 ? EdgeAgainstBox(b, la[i], la[j], P, cs[k], qs[k])
                                 : EdgeAgainstBox(a, cb[i], cb[j], Q, cs[k], qs[k]);
    };
    exact(first);
    const double cap = ls[first] + 1e-9 * (1.0 + ls[first]);
    // The direction of that edge's result bounds every other edge too: no
    // point of an edge of A comes nearer to B than B's support along it less
    // the edge's, and the same for B's edges against A.
    Vec3 dir = order[first][0] == 0 ? qs[first] - cs[first] : Rotate(P.R, cs[first] - qs[first]);
    const double dl = std::sqrt(Dot(dir, dir));
    if (dl > 0.0) {
        dir = (1.0 / dl) * dir;
        double na[8], nb[8], supportA = -HUGE_VAL, supportB = HUGE_VAL;
        for (int i = 0; i < 8; ++i) {
            na[i] = Dot(dir, ca[i]), nb[i] = Dot(dir, cb[i]);
            supportA = na[i] > supportA ? na[i] : supportA;
            supportB = nb[i] < supportB ? nb[i] : supportB;
        }
        for (int k = 0; k < n; ++k) {
            const int i = order[k][1], j = order[k][2];
            const double sep = order[k][0] == 0 ? supportB - (na[i] > na[j] ? na[i] : na[j])
                                                : (nb[i] < nb[j] ? nb[i] : nb[j]) - supportA;
            if (sep > lb[k]) lb[k] = sep;
        }
    }
    for (int k = 0; k < n; ++k) {
        if (k != first) {
            if (!(lb[k] <= cap)) continue;
            exact(k);
        }
        if (best > ls[k]) {
            best = ls[k];
            if (order[k][0] == 0) {
                from = cs[k], to = qs[k];
            } else {
                // An edge of B against A, moved into B's frame and reversed.
                from = qs[k], to = cs[k];
                TransformPoint(P, from);
                TransformPoint(P, to);
            }
            // Touching: no later edge comes nearer than zero.
            if (best == 0.0) break;
        }
    }
    return best;
}

}  // namespace closest_points_3d_box_box_detail
}  // namespace

void SphereLinePoints3D(const CSphere3D& sphere, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    sphere_ends_3d::OnLine(sphere.radius, c, from, to, along);
}

void SpherePlanePoints3D(const CSphere3D& sphere, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    sphere_ends_3d::OnPlane(sphere.radius, c, from, to, along);
}

CSegment3D SphereLineDistanceResult(const CSphere3D& sphere, const Frame3x4& P) {
    Vec3 from, to;
    SphereLinePoints3D(sphere, P.t, from, to);
    return cp3d::From(from, to);
}

CSegment3D SpherePlaneDistanceResult(const CSphere3D& sphere, const Frame3x4& P) {
    Vec3 from, to;
    SpherePlanePoints3D(sphere, P.t, from, to);
    return cp3d::From(from, to);
}

CSegment3D CirclePointDistanceResult(const CCircle3D& circle, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PointCircleDistanceResult(circle, Q); });
}

CSegment3D CirclePlaneDistanceResult(const CCircle3D& circle, const Frame3x4& P) {
    const double a = circle.radius;
    Vec3 q1, q2;
    if (CircleXYPlaneIntersectionPoints(a, P, q1, q2)) return cp3d::From(q2, q2);
    return CircleMissingPlaneDistanceResult(circle, P);
}

CSegment3D CircleMissingPlaneDistanceResult(const CCircle3D& circle, const Frame3x4& P) {
    Frame3x4 L;
    Vec3 from, to;
    CircleMissingPlanePoints3D(circle.radius, P, FrameXYPlaneIntersectionPose(P, L) ? &L : nullptr, from, to);
    return cp3d::From(from, to);
}

void CircleMissingPlanePoints3D(double a, const Frame3x4& P, const Frame3x4* line, Vec3& from, Vec3& to) {
    if (line) {
        const Vec3 u = Column(line->R, 0);
        Vec3 w = line->t - P.t;
        w = w - Dot(w, u) * u;
        NormalizeVec3(w);
        from = P.t + a * w;
        to = {from.x, from.y, 0.0};
        return;
    }
    Vec3 c{a, 0.0, 0.0};
    TransformPoint(P, c);
    from = c;
    to = std::fabs(P.t.z) <= cp3d::kTol ? c : Vec3{c.x, c.y, 0.0};
}

CSegment3D PlaneDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P) {
    const CCircle3D rim(disc.radius);
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return CirclePlaneDistanceResult(rim, Q); });
}

CSegment3D DiscPlaneDistanceResult(const CDisc3D& disc, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PlaneDiscDistanceResult(disc, Q); });
}

double PlaneBoxDistance(const CPlane3D& plane, const CBox3D& box) {
    Frame3x4 P;
    RelativePose3D(plane, P, &box);
    return PlaneBoxDistanceResult(box, P).length;
}

namespace {
namespace closest_points_3d_box_box_detail {

// The squared distance of segments p1-q1 and p2-q2 and its points' shares s
// and t of the way along them: the line parameters clamped, the second
// refit to the first and the first refit once more where the second was
// clamped (near-parallel segments: any s is nearly optimal).
double SegmentSegmentGap2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, double& s, double& t) {
    const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    // v < 0 ? 0 : (v > 1 ? 1 : v), a NaN kept: the SSE2 max then min are those
    // comparisons without a branch (the clamps decide at random).
    const auto unit = [](double v) {
#if defined(__SSE2__)
        return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_setzero_pd(), _mm_set_sd(v))));
#else
        return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
#endif
    };
    s = 0.0, t = 0.0;
    if (a <= 1e-300 && e <= 1e-300) return Dot(r, r);
    if (a <= 1e-300) {
        t = unit(f / e);
    } else {
        const double c = Dot(d1, r);
        if (e <= 1e-300) {
            s = unit(-c / a);
        } else {
            const double b = Dot(d1, d2), denom = a * e - b * b;
            s = denom > 0.0 ? unit((b * f - c * e) / denom) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0, s = unit(-c / a);
            } else if (t > 1.0) {
                t = 1.0, s = unit((b - c) / a);
            }
        }
    }
    const Vec3 g = (p1 + s * d1) - (p2 + t * d2);
    return Dot(g, g);
}

double SegmentSegmentGap2(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    double s, t;
    return SegmentSegmentGap2(p1, q1, p2, q2, s, t);
}

double Gap2(const Vec3& p, const Vec3& q) { return Dot(p - q, p - q); }

// The squared distance of p from the box of halves h (plain clamps: the
// exact distance, without the edge scan's tolerance).
double PointBoxGap2(const double* h, const Vec3& p) {
#if defined(__SSE2__)
    // x and y in the two lanes, each lane's operations the scalar ones:
    // |p| - h, g > 0 ? g : 0 without branches, then (x x + y y) + z z.
    const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
    const __m128d gxy = _mm_sub_pd(_mm_andnot_pd(sign, _mm_loadu_pd(&p.x)), _mm_loadu_pd(h));
    const __m128d gz = _mm_sub_sd(_mm_andnot_pd(sign, _mm_load_sd(&p.z)), _mm_load_sd(h + 2));
    const __m128d xy = _mm_max_pd(gxy, zero), z = _mm_max_sd(gz, zero);
    const __m128d sq = _mm_mul_pd(xy, xy);
    return _mm_cvtsd_f64(_mm_add_sd(_mm_add_sd(sq, _mm_unpackhi_pd(sq, sq)), _mm_mul_sd(z, z)));
#else
    const double gx = std::fabs(p.x) - h[0], gy = std::fabs(p.y) - h[1], gz = std::fabs(p.z) - h[2];
    const double x = gx > 0.0 ? gx : 0.0, y = gy > 0.0 ? gy : 0.0, z = gz > 0.0 ? gz : 0.0;
    return x * x + y * y + z * z;
#endif
}

// A box's edges (corners i < j) in the order of i, then of the bit set in j.
constexpr int kBoxEdgesByCorner[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                          {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};

// A box posed by P in the other box's frame, as BoxPieceDistance reads a
// convex piece: its corners there, its face normals and edge directions, its
// extent along an axis, the squared distance of a point and a bound of a
// segment (the other box's corners i, j) from it.
struct BoxPiece {
    BoxPiece(const CBox3D& a, const CBox3D& b, const Frame3x4& P)
        : h{a.sizeX / 2.0, a.sizeY / 2.0, a.sizeZ / 2.0}, t(P.t),
          dirs{Column(P.R, 0), Column(P.R, 1), Column(P.R, 2)} {
        // Each corner's coordinate is one of two halves, so the products of
        // TransformPoint and of RotateTransposed(R, corner - t) take two
        // values each: worked out once and summed in those functions' order
        // (x and y in the two lanes, each lane's operations the scalar ones).
        const double* m = P.R.m;
        const double ha[3] = {h[0], h[1], h[2]}, hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
        const double tv[3] = {P.t.x, P.t.y, P.t.z};
#if defined(__SSE2__)
        __m128d pa[3][2], pb[3][2];    // [column][half's sign]: rows x, y of R's and R^T's products
        double qa[3][2], qb[3][2];     // row z
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const double lo = -ha[c], hi = ha[c], blo = -hb[c] - tv[c], bhi = hb[c] - tv[c];
            const __m128d col = _mm_loadu_pd(m + 3 * c), row = _mm_set_pd(m[3 + c], m[c]);
            pa[c][0] = _mm_mul_pd(col, _mm_set1_pd(lo)), pa[c][1] = _mm_mul_pd(col, _mm_set1_pd(hi));
            pb[c][0] = _mm_mul_pd(row, _mm_set1_pd(blo)), pb[c][1] = _mm_mul_pd(row, _mm_set1_pd(bhi));
            qa[c][0] = m[3 * c + 2] * lo, qa[c][1] = m[3 * c + 2] * hi;
            qb[c][0] = m[6 + c] * blo, qb[c][1] = m[6 + c] * bhi;
        }
        const __m128d txy = _mm_loadu_pd(&P.t.x);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const int x = i & 1, y = (i >> 1) & 1, z = (i >> 2) & 1;
            _mm_storeu_pd(&v[i].x, _mm_add_pd(_mm_add_pd(_mm_add_pd(pa[0][x], pa[1][y]), pa[2][z]), txy));
            v[i].z = ((qa[0][x] + qa[1][y]) + qa[2][z]) + tv[2];
            _mm_storeu_pd(&inOwn[i].x, _mm_add_pd(_mm_add_pd(pb[0][x], pb[1][y]), pb[2][z]));
            inOwn[i].z = (qb[0][x] + qb[1][y]) + qb[2][z];
        }
#else
        double pa[3][3][2], pb[3][3][2];    // [row][column][half's sign]
        for (int c = 0; c < 3; ++c) {
            const double lo = -ha[c], hi = ha[c], blo = -hb[c] - tv[c], bhi = hb[c] - tv[c];
            for (int r = 0; r < 3; ++r) {
                pa[r][c][0] = m[3 * c + r] * lo, pa[r][c][1] = m[3 * c + r] * hi;
                pb[r][c][0] = m[3 * r + c] * blo, pb[r][c][1] = m[3 * r + c] * bhi;
            }
        }
        for (int i = 0; i < 8; ++i) {
            const int x = i & 1, y = (i >> 1) & 1, z = (i >> 2) & 1;
            v[i] = {((pa[0][0][x] + pa[0][1][y]) + pa[0][2][z]) + tv[0], ((pa[1][0][x] + pa[1][1][y]) + pa[1][2][z]) + tv[1],
                    ((pa[2][0][x] + pa[2][1][y]) + pa[2][2][z]) + tv[2]};
            inOwn[i] = {(pb[0][0][x] + pb[0][1][y]) + pb[0][2][z], (pb[1][0][x] + pb[1][1][y]) + pb[1][2][z],
                        (pb[2][0][x] + pb[2][1][y]) + pb[2][2][z]};
        }
#endif
    }
    static constexpr int kVertices = 8, kNormals = 3, kDirections = 3, kEdges = 12;
    void Extent(const Vec3& L, double& lo, double& hi) const {
        const double c = Dot(t, L), r = h[0] * std::fabs(Dot(dirs[0], L)) + h[1] * std::fabs(Dot(dirs[1], L)) +
                                        h[2] * std::fabs(Dot(dirs[2], L));
        lo = c - r, hi = c + r;
    }
    double CornerGap2(int j) const { return PointBoxGap2(h, inOwn[j]); }
    double EdgeBound2(int i, int j) const { return EdgeBoxBound2(h, inOwn[i], inOwn[j]); }
    static constexpr int kEdgeEnds[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                             {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const double h[3];
    const Vec3 t;
    const Vec3 dirs[3];
    const Vec3* normals = dirs;
    Vec3 v[8], inOwn[8];    // own corners in the box's frame, the box's in own
};

// The squared distance of p from the triangle a b c: the nearest point by
// the vertex, edge and face regions of p.
double PointTriangleGap2(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return Gap2(p, a);
    const Vec3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return Gap2(p, b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return Gap2(p, a + (d1 / (d1 - d3)) * ab);
    const Vec3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return Gap2(p, c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return Gap2(p, a + (d2 / (d2 - d6)) * ac);
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return Gap2(p, b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b));
    const double sum = va + vb + vc;
    if (!(sum > 0.0)) {
        // A degenerate triangle: its nearest edge.
        double g = SegmentSegmentGap2(p, p, a, b);
        g = std::fmin(g, SegmentSegmentGap2(p, p, b, c));
        return std::fmin(g, SegmentSegmentGap2(p, p, c, a));
    }
    return Gap2(p, a + (vb / sum) * ab + (vc / sum) * ac);
}

// A triangle posed by P in a box's frame, read as BoxPiece reads a box.
struct TrianglePiece {
    TrianglePiece(const CTriangle3D& tri, const CBox3D& b, const Frame3x4& P) {
        for (int i = 0; i < 3; ++i) {
            v[i] = tri.vertices[i];
            TransformPoint(P, v[i]);
        }
        dirs[0] = v[1] - v[0], dirs[1] = v[2] - v[1], dirs[2] = v[0] - v[2];
        normals[0] = Cross(dirs[0], v[2] - v[0]);
        b.GetLocalCorners(corners);
        lo = hi = v[0];
        for (int i = 1; i < 3; ++i) {
            lo = {std::fmin(lo.x, v[i].x), std::fmin(lo.y, v[i].y), std::fmin(lo.z, v[i].z)};
            hi = {std::fmax(hi.x, v[i].x), std::fmax(hi.y, v[i].y), std::fmax(hi.z, v[i].z)};
        }
    }
    static constexpr int kVertices = 3, kNormals = 1, kDirections = 3, kEdges = 3;
    static constexpr int kEdgeEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    void Extent(const Vec3& L, double& from, double& to) const {
        const double a = Dot(v[0], L), b = Dot(v[1], L), c = Dot(v[2], L);
        from = std::fmin(a, std::fmin(b, c)), to = std::fmax(a, std::fmax(b, c));
    }
    double CornerGap2(int j) const { return PointTriangleGap2(corners[j], v[0], v[1], v[2]); }
    // The box's edge i-j against the triangle's bounding box, squared.
    double EdgeBound2(int i, int j) const {
        const Vec3 &p = corners[i], &q = corners[j];
        const double pv[3] = {p.x, p.y, p.z}, qv[3] = {q.x, q.y, q.z};
        const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        double g = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double a = pv[k] < qv[k] ? pv[k] : qv[k], z = pv[k] < qv[k] ? qv[k] : pv[k];
            const double gap = a > h[k] ? a - h[k] : (l[k] > z ? l[k] - z : 0.0);
            g += gap * gap;
        }
        return g;
    }
    Vec3 v[3], dirs[3], normals[1], corners[8], lo, hi;
};

// The triangle's axes alone, with plain selections (the caller's values
// are finite).
struct TriangleAxes {
    explicit TriangleAxes(const Vec3* p) : v{p[0], p[1], p[2]} {
        dirs[0] = v[1] - v[0], dirs[1] = v[2] - v[1], dirs[2] = v[0] - v[2];
        normals[0] = Cross(dirs[0], v[2] - v[0]);
    }
    static constexpr int kNormals = 1, kDirections = 3;
    void Extent(const Vec3& L, double& from, double& to) const {
        const double a = Dot(v[0], L), b = Dot(v[1], L), c = Dot(v[2], L);
        const double lo = b < c ? b : c, hi = b > c ? b : c;
        from = a < lo ? a : lo, to = a > hi ? a : hi;
    }
    Vec3 v[3], dirs[3], normals[1];
};

// The best separating axis of the piece A and the box of halves hb among
// the box's and the piece's face normals and the cross products of their
// edge directions: its separation (0 where none separates) and, then, its
// unit normal n from A towards the box; `untested` where parallel edge
// directions left an axis out.
template <class Piece>
double BestSeparation(const double* hb, const Piece& A, Vec3& n, bool& untested) {
    const Vec3 e[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    double sep = 0.0;
    const auto axis = [&](const Vec3& L) {
        double lo, hi;
        A.Extent(L, lo, hi);
        const double rB = hb[0] * std::fabs(L.x) + hb[1] * std::fabs(L.y) + hb[2] * std::fabs(L.z);
        const double below = -rB - hi, above = lo - rB;
        const double gap = below > above ? below : above;
        if (!(gap > 0.0)) return;
        const double l = std::sqrt(Dot(L, L));
        if (gap > sep * l) sep = gap / l, n = (below > above ? 1.0 / l : -1.0 / l) * L;
    };
    for (int k = 0; k < 3; ++k) axis(e[k]);
    for (int k = 0; k < Piece::kNormals; ++k) {
        if (Dot(A.normals[k], A.normals[k]) > 1e-20) {
            axis(A.normals[k]);
        } else {
            untested = true;
        }
    }
    for (int i = 0; i < Piece::kDirections; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Vec3 L = Cross(A.dirs[i], e[j]);
            if (Dot(L, L) > 1e-20) {
                axis(L);
            } else {
                untested = true;
            }
        }
    }
    return sep;
}

// BestSeparation for a box, in the same order and with the same roundings:
// the unit axes' zero components only add finite products by zero (a
// zero's sign, which no comparison and no support reads) and are left out,
// so each cross axis reads two components of a direction, and its products
// with the other directions are 2x2 minors shared by the axes of one unit
// axis (a minor's two orders differ by the sign alone). A non-finite input
// takes the general path.
double BestSeparation(const double* hb, const BoxPiece& A, Vec3& n, bool& untested) {
    const double* h = A.h;
    const Vec3& t = A.t;
    const Vec3* d = A.dirs;
    const double all = ((h[0] + h[1] + h[2]) + (hb[0] + hb[1] + hb[2])) + (t.x + t.y + t.z) +
                       ((d[0].x + d[0].y + d[0].z) + (d[1].x + d[1].y + d[1].z) + (d[2].x + d[2].y + d[2].z));
    if (!(all - all == 0.0)) return BestSeparation<BoxPiece>(hb, A, n, untested);
    double sep = 0.0;
    // An axis by its centre and radius for A, B's radius and its squared
    // length; `normal` builds it as the general path does.
    const auto axis = [&](double c, double r, double rB, double LL, auto normal) {
        const double lo = c - r, hi = c + r;
        const double below = -rB - hi, above = lo - rB;
#if defined(__SSE2__)
        // MAXSD is that selection without a branch (it decides at random).
        const double gap = _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(below), _mm_set_sd(above)));
#else
        const double gap = below > above ? below : above;
#endif
        // No gap > 0 test of its own: sep * l is >= 0, so beating it is one.
        const double l = std::sqrt(LL);
        if (gap > sep * l) sep = gap / l, n = (below > above ? 1.0 / l : -1.0 / l) * normal();
    };
    const Vec3 e[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const double tv[3] = {t.x, t.y, t.z};
    const double dv[3][3] = {{d[0].x, d[0].y, d[0].z}, {d[1].x, d[1].y, d[1].z}, {d[2].x, d[2].y, d[2].z}};
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        axis(tv[k], h[0] * std::fabs(dv[0][k]) + h[1] * std::fabs(dv[1][k]) + h[2] * std::fabs(dv[2][k]), hb[k],
             1.0, [&] { return e[k]; });
    // The directions' products (symmetric: each product commutes).
    const double d01 = std::fabs(Dot(d[0], d[1])), d02 = std::fabs(Dot(d[0], d[2])), d12 = std::fabs(Dot(d[1], d[2]));
    const double dd[3] = {Dot(d[0], d[0]), Dot(d[1], d[1]), Dot(d[2], d[2])};
    const double rn[3] = {h[0] * std::fabs(dd[0]) + h[1] * d01 + h[2] * d02,
                          h[0] * d01 + h[1] * std::fabs(dd[1]) + h[2] * d12,
                          h[0] * d02 + h[1] * d12 + h[2] * std::fabs(dd[2])};
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        if (dd[k] > 1e-20) {
            axis(Dot(t, d[k]), rn[k],
                 hb[0] * std::fabs(dv[k][0]) + hb[1] * std::fabs(dv[k][1]) + hb[2] * std::fabs(dv[k][2]), dd[k],
                 [&] { return d[k]; });
        } else {
            untested = true;
        }
    }
    // Unit axis j keeps components p, q of a direction (L = (.., v_p, -v_q)
    // in cyclic order): x and y for z, z and x for y, y and z for x.
    const int P[3] = {1, 2, 0}, Q[3] = {2, 0, 1};
    double m[3][3];    // |minor| of directions (0,1), (0,2), (1,2) for each unit axis
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const int p = P[j], q = Q[j];
        m[j][0] = std::fabs(dv[0][p] * dv[1][q] - dv[0][q] * dv[1][p]);
        m[j][1] = std::fabs(dv[0][p] * dv[2][q] - dv[0][q] * dv[2][p]);
        m[j][2] = std::fabs(dv[1][p] * dv[2][q] - dv[1][q] * dv[2][p]);
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const int p = P[j], q = Q[j];
            const double* a = dv[i];
            const double LL = j == 2 ? a[1] * a[1] + a[0] * a[0] : a[2] * a[2] + a[j == 0 ? 1 : 0] * a[j == 0 ? 1 : 0];
            if (!(LL > 1e-20)) {
                untested = true;
                continue;
            }
            const double c = tv[p] * a[q] - tv[q] * a[p];
            const double r = i == 0 ? h[1] * m[j][0] + h[2] * m[j][1]
                                    : (i == 1 ? h[0] * m[j][0] + h[2] * m[j][2] : h[0] * m[j][1] + h[1] * m[j][2]);
            const double rB = j == 0 ? hb[1] * std::fabs(a[2]) + hb[2] * std::fabs(a[1])
                                     : (j == 1 ? hb[0] * std::fabs(a[2]) + hb[2] * std::fabs(a[0])
                                               : hb[0] * std::fabs(a[1]) + hb[1] * std::fabs(a[0]));
            axis(c, r, rB, LL, [&] { return Cross(d[i], e[j]); });
        }
    }
    return sep;
}

// A convex piece against the box b (the piece in b's frame): zero when none
// of the axes (b's and the piece's face normals and the cross products of
// their edge directions) separates them, else the least of the corner
// distances (each corner against the other solid) and of the edge pairs
// that can still beat them: the nearest points of two disjoint convex
// polytopes always include a corner or lie on two edges. Edges are bounded
// by their bounding boxes against the other solid and by the supports along
// the best separating axis. A negative answer: parallel edge directions left
// an axis untested and nothing else separates, the caller decides. Bounded,
// a separation above `cut` is the answer.
template <class Piece, bool kBounded = false>
double BoxPieceDistance(const CBox3D& b, const Piece& A, double cut = HUGE_VAL) {
    const double hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    Vec3 n{0.0, 0.0, 0.0};    // unit, from A towards b, along the best separating axis
    bool untested = false;
    const double sep = BestSeparation(hb, A, n, untested);
    if (!(sep > 0.0)) return untested ? -1.0 : 0.0;
    if constexpr (kBounded) {
        if (sep > cut) return sep;
    }
    Vec3 cb[8];
    b.GetLocalCorners(cb);
    double nearest = HUGE_VAL;
    for (int i = 0; i < Piece::kVertices; ++i) {
        const double d = PointBoxGap2(hb, A.v[i]);
        nearest = d < nearest ? d : nearest;
    }
    for (int j = 0; j < 8; ++j) {
        const double d = A.CornerGap2(j);
        nearest = d < nearest ? d : nearest;
    }
    const double best = std::sqrt(nearest);
    // The distance is at least the separation: a corner that meets it answers.
    if (best - sep <= 1e-13) return best;
    double na[8], nb[8], supportA = -HUGE_VAL, supportB = HUGE_VAL;
    for (int i = 0; i < Piece::kVertices; ++i) {
        na[i] = Dot(n, A.v[i]);
        supportA = na[i] > supportA ? na[i] : supportA;
    }
    // b's corners take one of two halves on each axis: Dot's products with
    // them worked out once, summed in its order.
    const double px[2] = {n.x * -hb[0], n.x * hb[0]}, py[2] = {n.y * -hb[1], n.y * hb[1]},
                 pz[2] = {n.z * -hb[2], n.z * hb[2]};
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        nb[i] = (px[i & 1] + py[(i >> 1) & 1]) + pz[i >> 2];
        supportB = nb[i] < supportB ? nb[i] : supportB;
    }
    // The edges of each side that can come nearer than the best corner.
    struct Edge {
        int i, j;
        double lb;
    };
    Edge ea[Piece::kEdges], eb[12];
    int countA = 0, countB = 0;
    // The support bound first, the bounding box's only for what it keeps.
    const auto keep = [&](double support, auto box2, Edge* out, int& count, int i, int j) {
        if (!(support < best)) return;
        const double g2 = box2();
        if (!(g2 < nearest)) return;
        const double g = std::sqrt(g2);
        out[count++] = {i, j, support > g ? support : g};
    };
#pragma GCC unroll 12
    for (int k = 0; k < Piece::kEdges; ++k) {
        const int i = Piece::kEdgeEnds[k][0], j = Piece::kEdgeEnds[k][1];
        keep(supportB - (na[i] > na[j] ? na[i] : na[j]), [&] { return EdgeBoxBound2(hb, A.v[i], A.v[j]); }, ea,
             countA, i, j);
    }
#pragma GCC unroll 12
    for (const auto& e : kBoxEdgesByCorner) {
        const int i = e[0], j = e[1];
        keep((nb[i] < nb[j] ? nb[i] : nb[j]) - supportA, [&] { return A.EdgeBound2(i, j); }, eb, countB, i, j);
    }
    double best2 = nearest;
    for (int x = 0; x < countA; ++x) {
        for (int y = 0; y < countB; ++y) {
            const double lb = ea[x].lb > eb[y].lb ? ea[x].lb : eb[y].lb;
            if (!(lb * lb < best2)) continue;
            const double d = SegmentSegmentGap2(A.v[ea[x].i], A.v[ea[x].j], cb[eb[y].i], cb[eb[y].j]);
            best2 = d < best2 ? d : best2;
        }
    }
    return std::sqrt(best2);
}

// Whether the edge p-q comes within m of the box of halves h: the edge
// clipped against the box's slabs widened by m (a box holding every point
// within m of it); a NaN keeps the edge.
bool EdgeNearBox(const double* h, const Vec3& p, const Vec3& q, double m) {
    const double pv[3] = {p.x, p.y, p.z}, dv[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double H = h[k] + m;
        if (dv[k] == 0.0) {
            if (std::fabs(pv[k]) > H) return false;
            continue;
        }
        double u = (-H - pv[k]) / dv[k], w = (H - pv[k]) / dv[k];
        if (u > w) std::swap(u, w);
        lo = u > lo ? u : lo;
        hi = w < hi ? w : hi;
        if (lo > hi) return false;
    }
    return true;
}

// Touching boxes (no axis separates them): the ordered scan's answer, its
// first touching edge, with only the edges within 1e-9 of the other box
// measured (a touching edge lies within the tolerance); false when none
// touches.
bool BoxBoxTouchingPoints(const CBox3D& a, const CBox3D& b, const Frame3x4& P, const BoxPiece& A, Vec3& from,
                          Vec3& to) {
    Vec3 cb[8], la[8];
    b.GetLocalCorners(cb);
    a.GetLocalCorners(la);
    const double hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    int order[24][3];
    const int n = EdgeScanOrder(A.v, cb, order);
    Frame3x4 Q = P;
    InvertFrame(Q);
    for (int k = 0; k < n; ++k) {
        const int i = order[k][1], j = order[k][2];
        Vec3 c, q;
        if (order[k][0] == 0) {
            if (!EdgeNearBox(hb, A.v[i], A.v[j], 1e-9) || EdgeAgainstBox(b, la[i], la[j], P, c, q) != 0.0) continue;
            from = c, to = q;
        } else {
            if (!EdgeNearBox(A.h, A.inOwn[i], A.inOwn[j], 1e-9) || EdgeAgainstBox(a, cb[i], cb[j], Q, c, q) != 0.0)
                continue;
            from = q, to = c;
            TransformPoint(P, from);
            TransformPoint(P, to);
        }
        return true;
    }
    return false;
}

// Whether every edge of the box of halves h passes within 1e-13 of q (a
// point of the box) or farther than the square root of r2 from it.
bool EdgesClearOf(const double* h, const Vec3& q, double r2) {
    const double v[3] = {q.x, q.y, q.z};
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        for (double si : {-1.0, 1.0}) {
            for (double sj : {-1.0, 1.0}) {
                const double x = v[i] - si * h[i], y = v[j] - sj * h[j], g2 = x * x + y * y;
                if (!(g2 <= 1e-26) && !(g2 > r2)) return false;
            }
        }
    }
    return true;
}

// Whether the corner p of a box (its neighbours along its edges of the
// given lengths) and its nearest point q of the other box (of halves h, in
// whose frame all lie) are the pair's nearest points, and every edge that
// comes within a hair (1e-11, relative above 1) of their distance passes
// through p or q. The direction u from p to q must lead its box's support:
// every neighbour falls short of p along u by more than the hair, so p and
// q are nearest (the other box lies beyond q along u, q being nearest to p)
// and every other edge of p's box falls further short. A pair of points
// within the hair then has its point of p's box within delta of p (the
// hair over the least fall per length), its other point within eta of q,
// so an edge of the other box that keeps clear of q by eta has none.
bool CornerPairHolds(const Vec3& p, const Vec3* next, const double* sizes, const double* h, const Vec3& q) {
    const Vec3 v = q - p;
    const double d = std::sqrt(Dot(v, v)), hair = 1e-11 * (1.0 + d);
    if (!(d > 1e-10)) return false;
    const Vec3 u = (1.0 / d) * v;
    double rate = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        const double fall = Dot(u, p - next[k]);
        if (!(fall > hair)) return false;
        rate = fall / sizes[k] < rate ? fall / sizes[k] : rate;
    }
    const double out = d + hair + hair / rate;
    return EdgesClearOf(h, q, out * out - d * d);
}

// Boxes apart: the scan's answer where the distance's own features name it
// outright, first a nearest corner that passes CornerPairHolds, else the
// corners and edge pairs within a hair (1e-11, relative above 1) of the
// distance when they all name one pair of points: the edges through those
// points are then the only ones that near, and each of them the scan can
// answer with gives that pair within rounding (a corner and its nearest
// point of the other box, or the ends of two edges' common perpendicular).
// False where the scan decides: features within the hair naming different
// pairs (a tie its roundings decide), boxes within 1e-10 of touching
// (either edge's contact point may answer), an edge turned within 1e-5 of a
// face's plane (its parallel branches) or nearest edges crossing at a sine
// below 0.1 (their feet move by rounding over the sine squared).
bool BoxBoxApartPoints(const CBox3D& a, const CBox3D& b, const Frame3x4& P, const BoxPiece& A, const Vec3& n,
                       Vec3& from, Vec3& to) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(P.R(r, c)) > 1e-5)) return false;
    const double hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    Vec3 cb[8];
    b.GetLocalCorners(cb);
    // The corners' squared distances from the other box.
    double ga[8], gb[8], best2 = HUGE_VAL;
    int ia = 0, ib = 0;
    double la = HUGE_VAL, lb = HUGE_VAL;    // ga[ia], gb[ib] once i passed 0
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        ga[i] = PointBoxGap2(hb, A.v[i]), gb[i] = A.CornerGap2(i);
        if (i == 0 || ga[i] < la) ia = i, la = ga[i];
        if (i == 0 || gb[i] < lb) ib = i, lb = gb[i];
    }
    best2 = la < lb ? la : lb;
    if (!(best2 > 1e-20)) return false;
    const auto reach = [](double g2) {
        const double d = std::sqrt(g2);
        return d + 1e-11 * (1.0 + d);
    };
    // The nearest corner and its nearest point of the other box, where they
    // are the pair's nearest points outright.
    const bool own = ga[ia] <= gb[ib];
    const int c = own ? ia : ib;
    const Vec3* corners = own ? A.v : A.inOwn;
    const Vec3 q = own ? cpb3d::ClampIntoBox(b, A.v[c]) : cpb3d::ClampIntoBox(a, A.inOwn[c]);
    const Vec3 next[3] = {corners[c ^ 1], corners[c ^ 2], corners[c ^ 4]};
    const double sizes[3] = {own ? a.sizeX : b.sizeX, own ? a.sizeY : b.sizeY, own ? a.sizeZ : b.sizeZ};
    if (CornerPairHolds(corners[c], next, sizes, own ? hb : A.h, q)) {
        if (own) {
            from = A.v[c], to = q;
        } else {
            from = q, to = cb[c];
            TransformPoint(P, from);
        }
        return true;
    }
    double na[8], nb[8], supportA = -HUGE_VAL, supportB = HUGE_VAL;
    // Dot's products with b's corners, two values each (as BoxPieceDistance).
    const double px[2] = {n.x * -hb[0], n.x * hb[0]}, py[2] = {n.y * -hb[1], n.y * hb[1]},
                 pz[2] = {n.z * -hb[2], n.z * hb[2]};
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        na[i] = Dot(n, A.v[i]), nb[i] = (px[i & 1] + py[(i >> 1) & 1]) + pz[i >> 2];
        supportA = na[i] > supportA ? na[i] : supportA;
        supportB = nb[i] < supportB ? nb[i] : supportB;
    }
    bool any = false, interior = false;
    const auto name = [&](const Vec3& p, const Vec3& q) {
        if (!any) {
            from = p, to = q, any = true;
            return true;
        }
        const Vec3 u = p - from, w = q - to;
        return std::fabs(u.x) <= 1e-13 && std::fabs(u.y) <= 1e-13 && std::fabs(u.z) <= 1e-13 &&
               std::fabs(w.x) <= 1e-13 && std::fabs(w.y) <= 1e-13 && std::fabs(w.z) <= 1e-13 && !interior;
    };
    const auto nameCorners = [&](double within2) {
        for (int i = 0; i < 8; ++i)
            if (ga[i] <= within2 && !name(A.v[i], cpb3d::ClampIntoBox(b, A.v[i]))) return false;
        for (int j = 0; j < 8; ++j) {
            if (!(gb[j] <= within2)) continue;
            Vec3 p = cpb3d::ClampIntoBox(a, A.inOwn[j]);
            TransformPoint(P, p);
            if (!name(p, cb[j])) return false;
        }
        return true;
    };
    const double within = reach(best2);
    // The edges that can come within reach of the nearest corner.
    struct Edge {
        int i, j;
        double lb;
    };
    Edge ea[12], eb[12];
    int countA = 0, countB = 0;
    const auto keep = [&](double support, auto bound2, Edge* out, int& count, int i, int j) {
        if (!(support <= within)) return;
        const double box2 = bound2();
        if (!(box2 <= within * within)) return;
        const double g = std::sqrt(box2);
        out[count++] = {i, j, support > g ? support : g};
    };
#pragma GCC unroll 12
    for (const auto& e : BoxPiece::kEdgeEnds) {
        const int i = e[0], j = e[1];
        keep(supportB - (na[i] > na[j] ? na[i] : na[j]), [&] { return EdgeBoxBound2(hb, A.v[i], A.v[j]); }, ea, countA,
             i, j);
    }
#pragma GCC unroll 12
    for (const auto& e : kBoxEdgesByCorner) {
        const int i = e[0], j = e[1];
        keep((nb[i] < nb[j] ? nb[i] : nb[j]) - supportA, [&] { return A.EdgeBound2(i, j); }, eb, countB, i, j);
    }
    // The edge pairs measured: their squared distances and points' shares.
    struct Pair {
        int x, y;
        double g2, s, t;
    };
    Pair pairs[144];
    int count = 0;
    double limit = within;
    for (int x = 0; x < countA; ++x) {
        for (int y = 0; y < countB; ++y) {
            const double lb = ea[x].lb > eb[y].lb ? ea[x].lb : eb[y].lb;
            if (!(lb <= limit)) continue;
            Pair& m = pairs[count++];
            m.x = x, m.y = y;
            m.g2 = SegmentSegmentGap2(A.v[ea[x].i], A.v[ea[x].j], cb[eb[y].i], cb[eb[y].j], m.s, m.t);
            if (m.g2 < best2) best2 = m.g2, limit = reach(best2);
        }
    }
    if (!(best2 > 1e-20)) return false;
    // Every feature within reach and the pair of points it names.
    const double limit2 = limit * limit;
    if (!nameCorners(limit2)) return false;
    for (int k = 0; k < count; ++k) {
        const Pair& m = pairs[k];
        if (!(m.g2 <= limit2)) continue;
        const Vec3 &p0 = A.v[ea[m.x].i], &p1 = A.v[ea[m.x].j], &q0 = cb[eb[m.y].i], &q1 = cb[eb[m.y].j];
        if (m.s > 0.0 && m.s < 1.0 && m.t > 0.0 && m.t < 1.0) {
            // Inside both edges: the common perpendicular's ends, alone.
            const Vec3 u = p1 - p0, w = q1 - q0, c = Cross(u, w);
            if (any || !(Dot(c, c) >= 1e-2 * Dot(u, u) * Dot(w, w))) return false;
            Vec3 onA, onB;
            cpl3d::LineLinePoints(0.5 * p0 + 0.5 * p1, (1.0 / std::sqrt(Dot(u, u))) * u, 0.5 * q0 + 0.5 * q1,
                                  (1.0 / std::sqrt(Dot(w, w))) * w, onA, onB);
            name(onA, cpb3d::ClampIntoBox(b, onA));
            interior = true;
        } else if (!name(p0 + m.s * (p1 - p0), q0 + m.t * (q1 - q0))) {
            return false;
        }
    }
    return any;
}

// Whether no coordinate of p lies beyond the box of halves h by up to 1e-9.
bool ClearOfTheTolerance(const double* h, const Vec3& p) {
    const double e[3] = {std::fabs(p.x) - h[0], std::fabs(p.y) - h[1], std::fabs(p.z) - h[2]};
    // One branch on the three tests: each alone is a coin toss.
    bool beyond = false;
    for (double g : e) beyond |= (g > 0.0) & (g <= 1e-9);
    return !beyond;
}

// BoxBoxPoints' answer by the two shortcuts above where they hold.
bool BoxBoxQuickPoints(const CBox3D& a, const CBox3D& b, const Frame3x4& P, Vec3& from, Vec3& to) {
    const auto unit = [](double v) { return v >= 1.0 - 1e-12 && v <= 1.000000000001; };
    if (unit(P.R(0, 0)) && unit(P.R(1, 1)) && unit(P.R(2, 2))) return false;
    const BoxPiece A(a, b, P);
    const double hb[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    Vec3 n{0.0, 0.0, 0.0};
    bool untested = false;
    if (!(BestSeparation(hb, A, n, untested) > 0.0)) return BoxBoxTouchingPoints(a, b, P, A, from, to);
    if (!BoxBoxApartPoints(a, b, P, A, n, from, to)) return false;
    // The scan clamps each point into the other box with the tolerance: a
    // point just beyond a face keeps its coordinate there, the exact nearest
    // point does not.
    const bool fromClear = ClearOfTheTolerance(hb, from);
    const bool toClear = ClearOfTheTolerance(A.h, RotateTransposed(P.R, to - P.t));
    return fromClear & toClear;
}

}  // namespace closest_points_3d_box_box_detail
}  // namespace

namespace {
namespace closest_points_3d_box_box_detail {

template <bool kBounded>
double BoxBoxLength(const CBox3D& a, const CBox3D& b, const Frame3x4& P, double cut) {
    const auto unit = [](double v) { return v >= 1.0 - 1e-12 && v <= 1.000000000001; };
    if (unit(P.R(0, 0)) && unit(P.R(1, 1)) && unit(P.R(2, 2))) {
        Vec3 from, to;
        return BoxBoxPoints(a, b, P, from, to);
    }
    const double d = BoxPieceDistance<BoxPiece, kBounded>(b, BoxPiece(a, b, P), cut);
    if (d >= 0.0) return d;
    Vec3 from, to;
    return BoxBoxPoints(a, b, P, from, to);
}

}  // namespace closest_points_3d_box_box_detail
}  // namespace

double BoxBoxDistance(const CBox3D& a, const CBox3D& b, const Frame3x4& P) {
    return closest_points_3d_box_box_detail::BoxBoxLength<false>(a, b, P, HUGE_VAL);
}

double BoxBoxDistanceBelow(const CBox3D& a, const CBox3D& b, const Frame3x4& P, double cut) {
    return closest_points_3d_box_box_detail::BoxBoxLength<true>(a, b, P, cut);
}

bool BoxBoxPoints3D(const CBox3D& a, const CBox3D& b, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace bb = closest_points_3d_box_box_detail;
    return bb::BoxBoxQuickPoints(a, b, P, from, to) || !std::isinf(bb::BoxBoxPoints(a, b, P, from, to));
}

CSegment3D BoxBoxDistanceResult(const CBox3D& a, const CBox3D& b, const Frame3x4& P) {
    Vec3 from, to;
    return BoxBoxPoints3D(a, b, P, from, to) ? cp3d::From(from, to) : MakeNoResultSegment3D();
}

double TriangleBoxSeparation(const double* hb, const Vec3* v, Vec3& n, bool& untested) {
    namespace bb = closest_points_3d_box_box_detail;
    return bb::BestSeparation(hb, bb::TriangleAxes(v), n, untested);
}

double BoxTriangleDistance(const CBox3D& box, const CTriangle3D& triangle, const Frame3x4& P) {
    namespace bb = closest_points_3d_box_box_detail;
    const bb::TrianglePiece piece(triangle, box, P);
    const Vec3 &n = piece.normals[0], &e = piece.dirs[0], &f = piece.dirs[2];
    return Dot(n, n) > 1e-24 * Dot(e, e) * Dot(f, f) ? bb::BoxPieceDistance(box, piece) : -1.0;
}
