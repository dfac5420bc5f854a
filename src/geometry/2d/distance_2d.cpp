/*
 * Computes the shortest distance between two planar primitives, 0 when they touch or overlap. The
 * class methods choose a pair routine by the other's type; a routine takes the pose of its first
 * shape in the second one's frame, so P is inverted when the roles are swapped. Polygon pairs are
 * broken down into edges against a shape, and edges into ends and corners against spans.
 * Triangles, rectangles and discs are filled, whereas a circle is an outline that can have a
 * positive distance to something inside it. Types without a branch answer the no-value marker.
 */
#include "geometry/2d/distance_2d.h"

#include <cfloat>
#include <cmath>

#include "geometry/2d/intersection_2d.h"
#include "math/tolerant_compare.h"
#include "runtime/util/no_value.h"

namespace {
namespace distance_2d_detail {

namespace gt = geometry_type;

constexpr double kTol = 1e-12;

Vec2 Origin(const Pose2D& P) { return {P.x, P.y}; }
double Norm(double x, double y) { return std::sqrt(x * x + y * y); }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
// Inline minimum and maximum (the library's fmin and fmax are calls); a NaN
// candidate b leaves a.
inline double Min(double a, double b) { return b < a ? b : a; }
inline double Max(double a, double b) { return b > a ? b : a; }
double Clamp(double v, double lo, double hi) { return Max(lo, Min(v, hi)); }

// What lies beyond a radius: the gap, or 0 when within it.
double Beyond(double d, double radius) { return Exceeds(d, radius) ? d - radius : 0.0; }

// Distance from q to the segment from p along the unit (or raw) direction u
// over the parameter [0, length].
double PointToSpan(Vec2 p, Vec2 u, double length, Vec2 q) {
    // The nearest point is p - tau * u, so tau runs from 0 at p to -length at the far end. For p =
    // (0, 0), u = (1, 0), length 4 and q = (6, 3) the product is -6, clamped to -4, which leaves
    // (-2, -3) and a distance of sqrt(13).
    const Vec2 a = Sub(p, q);
    const double tau = Clamp(Dot(u, a), -length, 0.0);
    return Norm(a.x - tau * u.x, a.y - tau * u.y);
}

// Polygon vertices' heights over a line (its x axis, P the polygon in the
// line's frame): 0 when they lie on both sides, else the smallest height.
double PolygonLineDistance(const Vec2* v, int n, const Pose2D& P) {
    bool above = true, below = true;
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const double h = P.y + P.s * v[i].x + P.c * v[i].y;
        // A vertex on the line clears both flags, so touching gives 0 just as crossing does.
        if (!Exceeds(h, 0.0)) above = false;
        if (!Exceeds(0.0, h)) below = false;
        if (!above && !below) return 0.0;
        best = Min(best, std::fabs(h));
    }
    return best;
}

// The other's origin in this entity's frame.
Vec2 OtherOrigin(const Pose2D& P) { return Origin(InversePose2D(P)); }

// P places a shape in the triangle's frame; its inverse carries the edge from there into the
// shape's frame, which is the pose the edge's own DistanceTo expects.
Pose2D EdgeIn(const Pose2D& P, const CSegment2D& edge) { return ComposePose2D(InversePose2D(P), edge.localPose); }

double SegmentOfLengthToRectangle(double length, double hw, double hh, const Pose2D& P);

}  // namespace distance_2d_detail
}  // namespace

namespace dsd = distance_2d_detail;

// Folds the point onto one half by symmetry and splits the gap into the part beyond the end and
// the height. For length 4 and q = (-5, 4), e is 3 and the distance 5.
double SegmentDistanceToPoint2D(const CSegment2D& segment, Vec2 q) {
    double e = std::fabs(q.x) - segment.length / 2.0;
    if (!Exceeds(e, 0.0)) e = 0.0;
    return std::sqrt(e * e + q.y * q.y);
}

// Takes the nearest of the three edges and in the same pass checks whether q is on one side of all
// of them. Either winding of the vertices is accepted, hence the two flags; q on an edge line
// gives k near 0 and clears neither.
double TriangleDistanceToPoint2D(const CTriangle2D& triangle, Vec2 q) {
    bool left = true, right = true;
    double best = DBL_MAX;
    for (int i = 0; i < 3; ++i) {
        const Vec2 v = triangle.vertices[i];
        Vec2 d = dsd::Sub(triangle.vertices[(i + 1) % 3], v);
        const double l = dsd::Norm(d.x, d.y);
        if (Exceeds(l, 0.0)) d = {d.x / l, d.y / l};
        const Vec2 a = dsd::Sub(v, q);
        double tau = dsd::Dot(d, a);
        if (Exceeds(tau, 0.0)) {
            tau = 0.0;
        } else if (Exceeds(-l, tau)) {
            tau = -l;
        }
        best = dsd::Min(best, dsd::Norm(a.x - tau * d.x, a.y - tau * d.y));
        const double k = dsd::Cross(d, a);
        if (!AtMost(0.0, k)) left = false;
        if (!AtMost(k, 0.0)) right = false;
    }
    return (left || right) ? 0.0 : best;
}

// Only the overshoot past a side counts, so both parts stay 0 inside. For a 4 by 2 rectangle and q
// = (5, -5), dx is 3, dy is -4 and the distance 5; the signs vanish in the squares.
double RectangleDistanceToPoint2D(const CRectangle2D& rectangle, Vec2 q) {
    const double hw = rectangle.width / 2.0, hh = rectangle.height / 2.0;
    double dx = 0.0, dy = 0.0;
    if (Exceeds(q.x, hw)) dx = q.x - hw;
    if (Exceeds(-hw, q.x)) dx = q.x + hw;
    if (Exceeds(q.y, hh)) dy = q.y - hh;
    if (Exceeds(-hh, q.y)) dy = q.y + hh;
    return std::sqrt(dx * dx + dy * dy);
}

double DiscDistanceToPoint2D(const CDisc2D& disc, Vec2 q) { return dsd::Beyond(dsd::Norm(q.x, q.y), disc.radius); }

double SegmentSegmentDistance2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P) {
    // A has no direction of its own: its midpoint stands for it.
    if (std::fabs(a.length) <= dsd::kTol) return SegmentDistanceToPoint2D(b, dsd::Origin(P));
    const double ha = a.length / 2.0, hb = b.length / 2.0;
    const Vec2 pm{P.x - ha * P.c, P.y - ha * P.s};
    const Vec2 pp{P.x + ha * P.c, P.y + ha * P.s};
    const Vec2 u{(pp.x - pm.x) / a.length, (pp.y - pm.y) / a.length};
    const Vec2 qm{-hb, 0.0}, qp{hb, 0.0};
    // km and kp tell on which side of A's line the two ends of B lie; together with the heights of
    // pm and pp they prove a crossing when both pairs have opposite signs. Mere touching gives a
    // product of 0 and is left to the end distances below.
    const double km = u.x * (qm.y - pm.y) - u.y * (qm.x - pm.x);
    const double kp = u.x * (qp.y - pm.y) - u.y * (qp.x - pm.x);
    if (Exceeds(0.0, pm.y * pp.y) && Exceeds(0.0, km * kp)) return 0.0;
    // Segments that do not cross are nearest at an end of one of them. An end of A that projects
    // outside B needs no test of its own, since the nearest point of B is then qm or qp, which the
    // spans below cover.
    double m = DBL_MAX;
    if (InRangeWithTolerance(-hb, pm.x, hb, dsd::kTol, dsd::kTol)) m = std::fabs(pm.y);
    if (InRangeWithTolerance(-hb, pp.x, hb, dsd::kTol, dsd::kTol)) m = dsd::Min(m, std::fabs(pp.y));
    if (std::fabs(m) <= dsd::kTol) return m;
    m = dsd::Min(m, dsd::PointToSpan(pm, u, a.length, qm));
    m = dsd::Min(m, dsd::PointToSpan(pm, u, a.length, qp));
    return m;
}

double SegmentLineDistance2D(const CSegment2D& segment, const Pose2D& P) {
    const double h = segment.length / 2.0;
    const double y1 = P.y - P.s * h, y2 = P.y + P.s * h;
    // Opposite signs, or an end on the line, mean contact. A segment 4 long, upright at P.y = 3,
    // has its ends at heights 1 and 5, so the answer is 1.
    return Exceeds(y1 * y2, 0.0) ? dsd::Min(std::fabs(y1), std::fabs(y2)) : 0.0;
}

double SegmentTriangleDistance2D(const CSegment2D& segment, const CTriangle2D& triangle, const Pose2D& P) {
    const double h = segment.length / 2.0;
    const Vec2 e1{P.x - h * P.c, P.y - h * P.s};
    const Vec2 e2{P.x + h * P.c, P.y + h * P.s};
    const Vec2* v = triangle.vertices;
    // Carries the winding of the vertices, so that its product with the cross term below is
    // negative for an end outside an edge, whichever way the triangle turns.
    const double o = dsd::Cross(dsd::Sub(v[1], v[0]), dsd::Sub(v[0], v[2]));
    double best = DBL_MAX;
    bool separated = false;
    // Every edge is examined: next to an obtuse vertex the nearest point may
    // lie on an edge after the first separating one.
    for (int i = 0; i < 3 && std::fabs(best) > dsd::kTol; ++i) {
        Vec2 d = dsd::Sub(v[(i + 1) % 3], v[i]);
        const double l = dsd::Norm(d.x, d.y);
        if (l > dsd::kTol) d = {d.x / l, d.y / l};
        bool outside = true;
        for (const Vec2& e : {e1, e2}) {
            const Vec2 a = dsd::Sub(v[i], e);
            const double tau = dsd::Clamp(dsd::Dot(a, d), -l, 0.0);
            best = dsd::Min(best, dsd::Norm(a.x - tau * d.x, a.y - tau * d.y));
            if (!Exceeds(0.0, dsd::Cross(d, a) * o)) outside = false;
        }
        if (outside) separated = true;
    }
    Vec2 D = dsd::Sub(e2, e1);
    const double dl = dsd::Norm(D.x, D.y);
    if (dl > dsd::kTol) D = {D.x / dl, D.y / dl};
    // The segment's own line is the last candidate for a separation, and the vertex distances
    // cover a corner pointing at its middle. When best is already near 0 the loop is skipped, both
    // flags stay true and best itself is returned. A segment of no length clears both flags in the
    // loop, leaving the decision to the edges.
    bool above = true, below = true;
    for (int i = 0; i < 3 && std::fabs(best) > dsd::kTol; ++i) {
        const Vec2 a = dsd::Sub(e1, v[i]);
        const double tau = dsd::Clamp(dsd::Dot(D, a), -segment.length, 0.0);
        best = dsd::Min(best, dsd::Norm(a.x - tau * D.x, a.y - tau * D.y));
        const double k = dsd::Cross(D, a);
        if (!Exceeds(k, 0.0)) above = false;
        if (!Exceeds(0.0, k)) below = false;
    }
    // Without a separating line the shapes overlap, yet best can still hold a positive distance to
    // the outline, for instance when the segment is deep inside the triangle.
    return (separated || above || below) ? best : 0.0;
}

double SegmentRectangleDistance2D(const CSegment2D& segment, const CRectangle2D& rectangle, const Pose2D& P) {
    return dsd::SegmentOfLengthToRectangle(segment.length, rectangle.width / 2.0, rectangle.height / 2.0, P);
}

namespace {
namespace distance_2d_detail {

double SegmentOfLengthToRectangle(double length, double hw, double hh, const Pose2D& P) {
    const double h = length / 2.0;
    const Vec2 e1{P.x - h * P.c, P.y - h * P.s};
    const Vec2 e2{P.x + h * P.c, P.y + h * P.s};
    // For a segment along an axis the gaps in x and y are independent, so the distance is the norm
    // of their positive parts. Taking both directions out first also keeps the divisor of the
    // slope below away from 0.
    if (std::fabs(e2.x - e1.x) <= kTol) {
        const double ey = e1.y * e2.y < 0.0 ? 0.0 : Min(std::fabs(e1.y), std::fabs(e2.y)) - hh;
        const double ex = std::fabs(e1.x) - hw;
        return Norm(Max(ex, 0.0), Max(ey, 0.0));
    }
    if (std::fabs(e2.y - e1.y) <= kTol) {
        const double ex = e1.x * e2.x < 0.0 ? 0.0 : Min(std::fabs(e1.x), std::fabs(e2.x)) - hw;
        const double ey = std::fabs(e1.y) - hh;
        return Norm(Max(ex, 0.0), Max(ey, 0.0));
    }
    double m = DBL_MAX;
    // With both ends past the same side, the nearer end is a candidate; a carrier that misses the
    // rectangle adds two corners further down.
    if ((e1.x > hw && e2.x > hw) || (e1.x < -hw && e2.x < -hw) || (e1.y > hh && e2.y > hh) ||
        (e1.y < -hh && e2.y < -hh)) {
        auto beyond = [&](Vec2 e) {
            const double bx = Max(std::fabs(e.x) - hw, 0.0), by = Max(std::fabs(e.y) - hh, 0.0);
            return bx * bx + by * by;
        };
        m = std::sqrt(Min(beyond(e1), beyond(e2)));
    }
    const double slope = (e2.x - e1.x) / (e2.y - e1.y);
    // xl and xu are where the carrier line meets the heights -hh and hh. A slanted line that
    // misses the rectangle passes it on the same side at both heights. With half sizes 1 and ends
    // (0, 3) and (3, 0), slope is -1, xl is 4, xu is 2, and the corner (1, 1) gives about 0.707.
    const double xl = e1.x - (e1.y + hh) * slope;
    const double xu = e1.x - (e1.y - hh) * slope;
    // Its own flag, so that a rectangle narrower than the tolerance still
    // counts a carrier passing beside it.
    bool beside = false;
    double side = 0.0;
    if (xl > hw && xu > hw) {
        beside = true;
        side = hw;
    } else if (xl < -hw && xu < -hw) {
        beside = true;
        side = -hw;
    }
    if (beside) {
        const Vec2 u{(e2.x - e1.x) / length, (e2.y - e1.y) / length};
        m = Min(m, PointToSpan(e1, u, length, Vec2{side, -hh}));
        m = Min(m, PointToSpan(e1, u, length, Vec2{side, hh}));
    }
    // m keeps its start value only when the ends are not beyond a common side and the carrier
    // meets the rectangle; no separating direction is left, so the segment touches it.
    return m == DBL_MAX ? 0.0 : m;
}

}  // namespace distance_2d_detail
}  // namespace

double CircleSegmentDistance2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P) {
    const double R = circle.radius, h = segment.length / 2.0;
    double e = std::fabs(P.x) - h;
    if (!Exceeds(e, 0.0)) e = 0.0;
    const double g = std::sqrt(e * e + P.y * P.y) - R;
    if (Exceeds(g, 0.0)) return g;
    // From here on the segment reaches the circle or its inside. If both ends are strictly inside,
    // so is the whole segment, and the end farther from the centre is nearest to the outline: with
    // R = 5 and ends 2 and 0 from the centre, gm is -3, gp is -5 and the answer 3. Otherwise it
    // meets the outline.
    const double gm = dsd::Norm(-h - P.x, -P.y) - R;
    const double gp = dsd::Norm(h - P.x, -P.y) - R;
    if (Exceeds(0.0, gm) && Exceeds(0.0, gp)) return Exceeds(gp, gm) ? -gp : -gm;
    return 0.0;
}

double CircleLineDistance2D(const CCircle2D& circle, const Pose2D& P) {
    return dsd::Beyond(std::fabs(P.y), circle.radius);
}

double CircleTriangleDistance2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P) {
    const double R = circle.radius;
    const Vec2 t = dsd::Origin(P);
    const double delta = TriangleDistanceToPoint2D(triangle, t) - R;
    if (!Exceeds(0.0, delta)) return delta;
    // From here on the circle's disc overlaps the triangle. A vertex at or beyond R then means
    // contact, which includes a circle lying wholly inside the filled triangle; with all three
    // vertices inside, the farthest one is nearest to the outline.
    double m = DBL_MAX;
    for (int i = 0; i < 3 && std::fabs(m) > dsd::kTol; ++i) {
        const Vec2 a = dsd::Sub(triangle.vertices[i], t);
        const double rho = dsd::Norm(a.x, a.y);
        if (AtMost(R, rho)) m = 0.0;
        const double g = std::fabs(rho - R);
        if (Exceeds(m, g)) m = g;
    }
    return m;
}

double CircleRectangleDistance2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P) {
    const double R = circle.radius;
    const Vec2 t = dsd::Origin(P);
    const double delta = RectangleDistanceToPoint2D(rectangle, t) - R;
    if (!Exceeds(0.0, delta)) return delta;
    const double hw = rectangle.width / 2.0, hh = rectangle.height / 2.0;
    const Vec2 corners[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    double m = DBL_MAX;
    for (const Vec2& c : corners) {
        // g is how far a corner stays inside the outline, and the smallest one counts; a corner
        // outside makes it negative and the answer 0. A 6 by 8 rectangle centred in a circle of R
        // = 10 has its corners 5 out and gives 5.
        double g = R - dsd::Norm(c.x - t.x, c.y - t.y);
        if (!Exceeds(m, g)) continue;
        if (Exceeds(0.0, g)) g = 0.0;
        if (std::fabs(g) <= dsd::kTol) return g;
        m = g;
    }
    return m;
}

double DiscSegmentDistance2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P) {
    return dsd::Beyond(SegmentDistanceToPoint2D(segment, dsd::Origin(P)), disc.radius);
}

// The absolute value measures the disc centre's gap to the outline from either side: 2 away from
// the centre of a circle of radius 5 leaves 3, and a disc of radius 1 brings that to 2.
double DiscCircleDistance2D(const CDisc2D& disc, const CCircle2D& circle, const Pose2D& P) {
    return dsd::Beyond(std::fabs(dsd::Norm(P.x, P.y) - circle.radius), disc.radius);
}

double DiscLineDistance2D(const CDisc2D& disc, const Pose2D& P) { return dsd::Beyond(std::fabs(P.y), disc.radius); }

double RectangleLineDistance2D(const CRectangle2D& rectangle, const Pose2D& P) {
    const double hw = rectangle.width / 2.0, hh = rectangle.height / 2.0;
    const Vec2 corners[4] = {{-hw, hh}, {-hw, -hh}, {hw, -hh}, {hw, hh}};
    return dsd::PolygonLineDistance(corners, 4, P);
}

double RectangleDiscDistance2D(const CRectangle2D& rectangle, const CDisc2D& disc, const Pose2D& P) {
    return dsd::Beyond(RectangleDistanceToPoint2D(rectangle, dsd::OtherOrigin(P)), disc.radius);
}

double TriangleLineDistance2D(const CTriangle2D& triangle, const Pose2D& P) {
    return dsd::PolygonLineDistance(triangle.vertices, 3, P);
}

double TriangleRectangleDistance2D(const CTriangle2D& triangle, const CRectangle2D& rectangle, const Pose2D& P) {
    const Pose2D Q = InversePose2D(P);
    // The edges give 0 for contact and also for a triangle inside the rectangle, as the rectangle
    // is filled. They miss a rectangle enclosed by the triangle without touching it; its centre
    // then lies in the triangle, which the next line asks.
    const double d = EntityTriangleEdgesDistance2D(rectangle, triangle, Q);
    return PointInTriangle2D(dsd::Origin(Q), triangle) ? 0.0 : d;
}

double TriangleDiscDistance2D(const CTriangle2D& triangle, const CDisc2D& disc, const Pose2D& P) {
    return dsd::Beyond(TriangleDistanceToPoint2D(triangle, dsd::OtherOrigin(P)), disc.radius);
}

double EntityTriangleEdgesDistance2D(const CGeometry2D& x, const CTriangle2D& triangle, const Pose2D& P) {
    CSegment2D edges[3];
    triangle.GetLocalEdges(edges);
    double m = DBL_MAX;
    for (const CSegment2D& e : edges) {
        m = dsd::Min(m, e.DistanceTo(x, dsd::EdgeIn(P, e)));
        if (std::fabs(m) <= dsd::kTol) break;
    }
    return m;
}

// The class dispatchers: by the other's type, with P when this entity is the
// routine's first one and P^-1 when it is the second.

double CPoint2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    const Vec2 t = dsd::Origin(P);
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return dsd::Norm(t.x, t.y);
        case dsd::gt::kLine2D: return std::fabs(t.y);
        case dsd::gt::kSegment2D: return SegmentDistanceToPoint2D(static_cast<const CSegment2D&>(other), t);
        case dsd::gt::kCircle2D:
            return std::fabs(dsd::Norm(t.x, t.y) - static_cast<const CCircle2D&>(other).radius);
        case dsd::gt::kTriangle2D: return TriangleDistanceToPoint2D(static_cast<const CTriangle2D&>(other), t);
        case dsd::gt::kRectangle2D: return RectangleDistanceToPoint2D(static_cast<const CRectangle2D&>(other), t);
        case dsd::gt::kDisc2D: return DiscDistanceToPoint2D(static_cast<const CDisc2D&>(other), t);
        default: return kNoValueMarker;
    }
}

double CLine2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return std::fabs(Q.y);
        // Lines that are not parallel meet somewhere, so only the parallel case has a gap to
        // measure.
        case dsd::gt::kLine2D: return std::fabs(std::fabs(P.c) - 1.0) <= dsd::kTol ? std::fabs(P.y) : 0.0;
        case dsd::gt::kSegment2D: return SegmentLineDistance2D(static_cast<const CSegment2D&>(other), Q);
        case dsd::gt::kCircle2D: return dsd::Beyond(std::fabs(Q.y), static_cast<const CCircle2D&>(other).radius);
        case dsd::gt::kTriangle2D: return TriangleLineDistance2D(static_cast<const CTriangle2D&>(other), Q);
        case dsd::gt::kRectangle2D: return RectangleLineDistance2D(static_cast<const CRectangle2D&>(other), Q);
        case dsd::gt::kDisc2D: return dsd::Beyond(std::fabs(Q.y), static_cast<const CDisc2D&>(other).radius);
        default: return kNoValueMarker;
    }
}

double CSegment2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return SegmentDistanceToPoint2D(*this, dsd::OtherOrigin(P));
        case dsd::gt::kLine2D: return SegmentLineDistance2D(*this, P);
        case dsd::gt::kSegment2D: return SegmentSegmentDistance2D(*this, static_cast<const CSegment2D&>(other), P);
        case dsd::gt::kCircle2D:
            return CircleSegmentDistance2D(static_cast<const CCircle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kTriangle2D:
            return SegmentTriangleDistance2D(*this, static_cast<const CTriangle2D&>(other), P);
        case dsd::gt::kRectangle2D:
            return SegmentRectangleDistance2D(*this, static_cast<const CRectangle2D&>(other), P);
        case dsd::gt::kDisc2D:
            return DiscSegmentDistance2D(static_cast<const CDisc2D&>(other), *this, InversePose2D(P));
        default: return kNoValueMarker;
    }
}

double CCircle2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return std::fabs(dsd::Norm(P.x, P.y) - radius);
        case dsd::gt::kLine2D: return CircleLineDistance2D(*this, P);
        case dsd::gt::kSegment2D: return CircleSegmentDistance2D(*this, static_cast<const CSegment2D&>(other), P);
        case dsd::gt::kCircle2D: {
            const double r1 = radius, r2 = static_cast<const CCircle2D&>(other).radius;
            const double d = dsd::Norm(P.x, P.y);
            // The circles are apart, or one is nested in the other with either being the larger;
            // what remains is a crossing or a touch. Radii 10 and 3 with centres 2 apart give 10 -
            // 5 = 5.
            if (Exceeds(d, r1 + r2)) return d - (r1 + r2);
            if (Exceeds(r1, r2 + d)) return r1 - (r2 + d);
            if (Exceeds(r2, r1 + d)) return r2 - (r1 + d);
            return 0.0;
        }
        case dsd::gt::kTriangle2D:
            return CircleTriangleDistance2D(*this, static_cast<const CTriangle2D&>(other), P);
        case dsd::gt::kRectangle2D:
            return CircleRectangleDistance2D(*this, static_cast<const CRectangle2D&>(other), P);
        case dsd::gt::kDisc2D:
            return DiscCircleDistance2D(static_cast<const CDisc2D&>(other), *this, InversePose2D(P));
        default: return kNoValueMarker;
    }
}

double CDisc2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return dsd::Beyond(dsd::Norm(P.x, P.y), radius);
        case dsd::gt::kLine2D: return DiscLineDistance2D(*this, P);
        case dsd::gt::kSegment2D: return DiscSegmentDistance2D(*this, static_cast<const CSegment2D&>(other), P);
        case dsd::gt::kCircle2D: return DiscCircleDistance2D(*this, static_cast<const CCircle2D&>(other), P);
        case dsd::gt::kTriangle2D:
            return TriangleDiscDistance2D(static_cast<const CTriangle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kRectangle2D:
            return RectangleDiscDistance2D(static_cast<const CRectangle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kDisc2D: {
            // From the global positions, as the pose tree gives them.
            const Vec2 a = GetGlobalPosition(), b = other.GetGlobalPosition();
            return dsd::Beyond(dsd::Norm(a.x - b.x, a.y - b.y), radius + static_cast<const CDisc2D&>(other).radius);
        }
        default: return kNoValueMarker;
    }
}

double CTriangle2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return TriangleDistanceToPoint2D(*this, dsd::OtherOrigin(P));
        case dsd::gt::kLine2D: return TriangleLineDistance2D(*this, P);
        case dsd::gt::kSegment2D:
            return SegmentTriangleDistance2D(static_cast<const CSegment2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kCircle2D:
            return CircleTriangleDistance2D(static_cast<const CCircle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kTriangle2D: {
            const CTriangle2D& o = static_cast<const CTriangle2D&>(other);
            // Catches this triangle enclosed by the other, where the edge distances alone would
            // report a gap. Both origin tests rest on each triangle's local origin lying within
            // its own outline.
            if (PointInTriangle2D(dsd::Origin(P), o)) return 0.0;
            if (PointInTriangle2D(dsd::OtherOrigin(P), *this)) return 0.0;
            return EntityTriangleEdgesDistance2D(*this, o, P);
        }
        case dsd::gt::kRectangle2D:
            return TriangleRectangleDistance2D(*this, static_cast<const CRectangle2D&>(other), P);
        case dsd::gt::kDisc2D: return TriangleDiscDistance2D(*this, static_cast<const CDisc2D&>(other), P);
        default: return kNoValueMarker;
    }
}

double CRectangle2D::DistanceTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case dsd::gt::kPoint2D: return RectangleDistanceToPoint2D(*this, dsd::OtherOrigin(P));
        case dsd::gt::kLine2D: return RectangleLineDistance2D(*this, P);
        case dsd::gt::kSegment2D:
            return SegmentRectangleDistance2D(static_cast<const CSegment2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kCircle2D:
            return CircleRectangleDistance2D(static_cast<const CCircle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kTriangle2D:
            return TriangleRectangleDistance2D(static_cast<const CTriangle2D&>(other), *this, InversePose2D(P));
        case dsd::gt::kRectangle2D: {
            // The other's edges (bottom, right, top, left) as GetLocalEdges
            // places them, taken straight into this frame.
            const CRectangle2D& o = static_cast<const CRectangle2D&>(other);
            const double w = o.width, h = o.height;
            const Pose2D edges[4] = {{0.0, 1.0, 0.0, -h / 2.0}, {1.0, 0.0, w / 2.0, 0.0}, {0.0, -1.0, 0.0, h / 2.0},
                                     {-1.0, 0.0, -w / 2.0, 0.0}};
            const double lengths[4] = {w, h, w, h};
            const Pose2D Q = InversePose2D(P);
            double m = DBL_MAX;
            for (int i = 0; i < 4; ++i) {
                m = dsd::Min(m, dsd::SegmentOfLengthToRectangle(lengths[i], width / 2.0, height / 2.0,
                                                                 ComposePose2D(Q, edges[i])));
                if (std::fabs(m) <= dsd::kTol) break;
            }
            // The other's edges show no contact when this rectangle lies wholly inside it, so this
            // centre is tested as well; the reverse nesting already gives 0 from the loop.
            return PointInRectangle2D(dsd::Origin(P), o) ? 0.0 : m;
        }
        case dsd::gt::kDisc2D: return RectangleDiscDistance2D(*this, static_cast<const CDisc2D&>(other), P);
        default: return kNoValueMarker;
    }
}
