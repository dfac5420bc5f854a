/*
 * Decides contact between a straight piece and another shape by reducing the pair to signed end
 * heights, a crossing point or a 2D query. Against a flat piece, a segment's end heights reject
 * first, then the carrier's crossing with z = 0 is tested, and only a direction within 1e-12 of
 * parallel takes the in-plane branch. The helpers divide by quantities that vanish for parallel
 * directions, so callers must settle that case before calling them. The segment tests for
 * rectangle and box first run the line's test and then look only at the ends.
 */
#include "geometry/3d/linear_intersections_3d.h"

#include <cmath>

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"

namespace {
namespace linear_intersections_3d_detail {

bool NearZero(double v) { return std::fabs(v) <= 1e-12; }

// Heights a and b strictly on one side of the plane.
bool StrictlyOneSide(double a, double b) { return !NearZero(a) && !NearZero(b) && !AtMost(a * b, 0.0); }

// Looks at the product alone: heights 1e-13 and 100 give 1e-11 and fail here, while
// StrictlyOneSide takes the first as touching and does not reject them.
bool ProductTest(double a, double b) { return AtMost(a * b, 0.0); }

bool BothClearlyBelow(double a, double b) { return !AtMost(0.0, a) && !AtMost(0.0, b); }
bool BothClearlyAbove(double a, double b) { return !AtMost(a, 0.0) && !AtMost(b, 0.0); }

// Where P's x axis crosses z = 0 (|r31| > 1e-12).
Vec2 Crossing(const Frame3x4& P) {
    // P.t - k * direction has height 0: for P.t = (1, 2, 4) and direction (0, 0.6, 0.8), k is 5
    // and the crossing is (1, -1).
    const double k = P.t.z / P.R(2, 0);
    return {P.t.x - P.R(0, 0) * k, P.t.y - P.R(1, 0) * k};
}

// The vertices' z is dropped, so the 2D answers hold for a triangle lying in its local z = 0.
CTriangle2D FlatTriangle(const CTriangle3D& t) {
    const Vec3* v = t.vertices;
    return CTriangle2D(Vec2{v[0].x, v[0].y}, Vec2{v[1].x, v[1].y}, Vec2{v[2].x, v[2].y});
}

// The carriers of A (P's x axis) and B (the x axis) lie in one plane.
bool CarriersShareAPlane(const Frame3x4& P) {
    // (0, ny, nz) is perpendicular to both carriers, and the offset along it is their gap:
    // direction (0, 1, 0) with P.t = (5, 7, 3) gives n = 1 and a gap of 3. Parallel carriers make
    // n vanish, so Parallel must be asked first.
    const double ny = P.R(2, 0), nz = -P.R(1, 0), n = std::sqrt(ny * ny + nz * nz);
    return !(std::fabs((ny * P.t.y + nz * P.t.z) / n) > 1e-12);
}

// B's ends (half length e along its x axis) seen in A's frame, strictly on
// one side of A's carrier in y or in z.
bool EndsOfBOneSide(const Frame3x4& P, double e) {
    const Frame3x4 Q = InverseOf(P);
    const Vec3 x = Column(Q.R, 0), lo = Q.t - e * x, hi = Q.t + e * x;
    return StrictlyOneSide(lo.y, hi.y) || StrictlyOneSide(lo.z, hi.z);
}

// This is the squared sine of the angle between the axes, so directions up to about 1e-6 radians
// apart count as parallel.
bool Parallel(const Frame3x4& P) { return P.R(1, 0) * P.R(1, 0) + P.R(2, 0) * P.R(2, 0) <= 1e-12; }

}  // namespace linear_intersections_3d_detail
}  // namespace

namespace li3d = linear_intersections_3d_detail;

bool LineIntersectsSegment3D(const CSegment3D& segment, const Frame3x4& P) {
    // The line has no ends, so for parallel carriers it is enough that they coincide; the
    // segment's length plays no part.
    if (li3d::Parallel(P)) return li3d::NearZero(P.t.y) && li3d::NearZero(P.t.z);
    if (!li3d::CarriersShareAPlane(P)) return false;
    return !li3d::EndsOfBOneSide(P, segment.length / 2.0);
}

bool LineIntersectsCircle3D(const CCircle3D& circle, const Frame3x4& P) {
    const double r = circle.radius;
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        // Only the rim counts: for radius 5 a crossing at (3, 4) matches 25, while one at the
        // centre gives 0 and misses.
        return IsNearlyEqual(c.x * c.x + c.y * c.y, r * r, 1e-12, 1e-12);
    }
    if (!li3d::NearZero(P.t.z)) return false;
    // This is the circle's centre in the line's frame; its y and z are the offset from the line,
    // and an in-plane line no farther than r from the centre must reach the rim.
    const Vec3 u = InverseOf(P).t;
    return AtMost(u.y * u.y + u.z * u.z, r * r);
}

bool LineIntersectsTriangle3D(const CTriangle3D& triangle, const Frame3x4& P) {
    const CTriangle2D flat = li3d::FlatTriangle(triangle);
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        return li3d::NearZero(CPoint2D(c.x, c.y).Distance(flat));
    }
    if (!li3d::NearZero(P.t.z)) return false;
    return li3d::NearZero(CLine2D(P.t.x, P.t.y, P.R(0, 0), P.R(1, 0)).Distance(flat));
}

bool LineIntersectsDisc3D(const CDisc3D& disc, const Frame3x4& P) {
    const double r = disc.radius;
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        return AtMost(c.x * c.x + c.y * c.y, r * r);
    }
    if (!li3d::NearZero(P.t.z)) return false;
    const Vec3 u = InverseOf(P).t;
    return AtMost(u.y * u.y + u.z * u.z, r * r);
}

bool LineIntersectsRectangle3D(const CRectangle3D& rectangle, const Frame3x4& P) {
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        return AtMost(std::fabs(c.x), rectangle.width / 2.0) && AtMost(std::fabs(c.y), rectangle.height / 2.0);
    }
    if (!li3d::NearZero(P.t.z)) return false;
    return CLine2D(P.t.x, P.t.y, P.R(0, 0), P.R(1, 0)).Intersects(CRectangle2D(rectangle.width, rectangle.height));
}

bool LineIntersectsBox3D(const CBox3D& box, const Frame3x4& P) {
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
    const double t[3] = {P.t.x, P.t.y, P.t.z}, d[3] = {P.R(0, 0), P.R(1, 0), P.R(2, 0)};
    double a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = SlabCrossingParameter(-h[i], t[i], d[i]);
        b[i] = SlabCrossingParameter(h[i], t[i], d[i]);
    }
    if (!AtMost(a[0], b[1]) || !AtMost(a[1], b[0])) return false;
    const double lo = std::fmax(a[0], a[1]), hi = std::fmin(b[0], b[1]);
    if (!AtMost(lo, b[2])) return false;
    return AtMost(a[2], hi);
}

bool SegmentIntersectsSegment3D(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P) {
    const double eA = a.length / 2.0, eB = b.length / 2.0;
    if (li3d::Parallel(P)) {
        if (!li3d::NearZero(P.t.y) || !li3d::NearZero(P.t.z)) return false;
        const double x1 = P.t.x - eA * P.R(0, 0), x2 = P.t.x + eA * P.R(0, 0);
        // x1 and x2 may come in either order, so both are tested against each end of B. With eA =
        // 1, eB = 2 and aligned axes, P.t.x = 2.5 gives 1.5 and 3.5, which overlap B; P.t.x = 4
        // gives 3 and 5, which do not.
        if (!AtMost(-eB, x1) && !AtMost(-eB, x2)) return false;
        return AtMost(x1, eB) || AtMost(x2, eB);
    }
    if (!li3d::CarriersShareAPlane(P)) return false;
    // In a shared plane each segment must reach across the other's carrier; one check alone would
    // also accept a segment that stops short of the other.
    if (li3d::EndsOfBOneSide(P, eB)) return false;
    const double y1 = P.t.y - eA * P.R(1, 0), y2 = P.t.y + eA * P.R(1, 0);
    const double z1 = P.t.z - eA * P.R(2, 0), z2 = P.t.z + eA * P.R(2, 0);
    return !li3d::StrictlyOneSide(y1, y2) && !li3d::StrictlyOneSide(z1, z2);
}

bool SegmentIntersectsCircle3D(const CSegment3D& segment, const CCircle3D& circle, const Frame3x4& P) {
    const double e = segment.length / 2.0, r = circle.radius;
    // Past this test the carrier's crossing lies on the segment within tolerance, so the crossing
    // below needs no range check of its own.
    if (!li3d::ProductTest(P.t.z - e * P.R(2, 0), P.t.z + e * P.R(2, 0))) return false;
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        return IsNearlyEqual(c.x * c.x + c.y * c.y, r * r, 1e-10, 1e-12);
    }
    if (!li3d::NearZero(P.t.z)) return false;
    if (!AtMost(PointSegmentDistance3D(segment, InverseOf(P)), r)) return false;
    // Both ends strictly inside the circle: the segment stays within it.
    const Vec3 x = Column(P.R, 0);
    // The segment comes within r of the centre, so one end on or beyond the rim means it reaches
    // the rim. For radius 5, ends at x = -3 and 7 pass through 25 <= 49, while ends at -3 and 3
    // both fail.
    for (const double s : {-e, e}) {
        const Vec3 end = P.t + s * x;
        if (AtMost(r * r, Dot(end, end))) return true;
    }
    return false;
}

bool SegmentIntersectsPlane3D(const CSegment3D& segment, const Frame3x4& P) {
    const double e = segment.length / 2.0;
    // End heights -2 and 3 give -6 and meet the plane; 1 and 3 give 3 and do not.
    return li3d::ProductTest(P.t.z - e * P.R(2, 0), P.t.z + e * P.R(2, 0));
}

bool SegmentIntersectsTriangle3D(const CSegment3D& segment, const CTriangle3D& triangle, const Frame3x4& P) {
    const double e = segment.length / 2.0;
    if (li3d::StrictlyOneSide(P.t.z - e * P.R(2, 0), P.t.z + e * P.R(2, 0))) return false;
    const CTriangle2D flat = li3d::FlatTriangle(triangle);
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        return li3d::NearZero(CPoint2D(c.x, c.y).Distance(flat));
    }
    if (!li3d::NearZero(P.t.z)) return false;
    const CSegment2D flatSegment(P.t.x - e * P.R(0, 0), P.t.y - e * P.R(1, 0), P.t.x + e * P.R(0, 0),
                                 P.t.y + e * P.R(1, 0));
    return li3d::NearZero(flatSegment.Distance(flat));
}

bool SegmentIntersectsDisc3D(const CSegment3D& segment, const CDisc3D& disc, const Frame3x4& P) {
    const double e = segment.length / 2.0, r = disc.radius;
    if (!li3d::ProductTest(P.t.z - e * P.R(2, 0), P.t.z + e * P.R(2, 0))) return false;
    if (std::fabs(P.R(2, 0)) > 1e-12) {
        const Vec2 c = li3d::Crossing(P);
        const double k = c.x * c.x + c.y * c.y, rr = r * r;
        if (k <= rr + 1e-12) return true;
        // The slack grows with the squared sizes: for r = 100 it is about 1e-4 on 10000, or some
        // 5e-7 beyond the rim. An infinite k would make the slack infinite too and pass, hence the
        // explicit test.
        return !std::isinf(k) && k <= rr + 5e-9 * std::fabs(k + rr);
    }
    if (!li3d::NearZero(P.t.z)) return false;
    return AtMost(PointSegmentDistance3D(segment, InverseOf(P)), r);
}

bool SegmentIntersectsRectangle3D(const CSegment3D& segment, const CRectangle3D& rectangle, const Frame3x4& P) {
    if (!LineIntersectsRectangle3D(rectangle, P)) return false;
    const double e = segment.length / 2.0, w = rectangle.width / 2.0, h = rectangle.height / 2.0;
    const double x1 = P.t.x - e * P.R(0, 0), x2 = P.t.x + e * P.R(0, 0);
    const double y1 = P.t.y - e * P.R(1, 0), y2 = P.t.y + e * P.R(1, 0);
    // The carrier already meets the rectangle, so the segment can miss only by lying wholly beyond
    // one side or, below, on one side of the plane. Both ends must fail the same side: ends beyond
    // opposite sides may still span it.
    if ((!AtMost(-w, x1) && !AtMost(-w, x2)) || (!AtMost(x1, w) && !AtMost(x2, w))) return false;
    if ((!AtMost(-h, y1) && !AtMost(-h, y2)) || (!AtMost(y1, h) && !AtMost(y2, h))) return false;
    const double z1 = P.t.z - e * P.R(2, 0), z2 = P.t.z + e * P.R(2, 0);
    return !li3d::BothClearlyBelow(z1, z2) && !li3d::BothClearlyAbove(z1, z2);
}

bool SegmentIntersectsBox3D(const CSegment3D& segment, const CBox3D& box, const Frame3x4& P) {
    if (!LineIntersectsBox3D(box, P)) return false;
    const double e = segment.length / 2.0;
    const Vec3 x = Column(P.R, 0), lo = P.t - e * x, hi = P.t + e * x;
    const double a[3] = {lo.x, lo.y, lo.z}, b[3] = {hi.x, hi.y, hi.z};
    const double half[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
    for (int i = 0; i < 3; ++i) {
        // Once the carrier meets the box, only a face direction can still separate the segment
        // from it. The comparisons are strict, so with a half size of 1, ends at 1 and 3 still
        // touch.
        if (a[i] < -half[i] && b[i] < -half[i]) return false;
        if (a[i] > half[i] && b[i] > half[i]) return false;
    }
    return true;
}
