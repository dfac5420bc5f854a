/*
 * Decides whether two planar primitives share a point, within tolerance. The IntersectsWith
 * methods at the end drop pairs whose bounding circles are apart, pick a test by the partner's
 * type code and invert P when the partner is the test's first operand. The pair tests work in the
 * second operand's frame, where a line or segment lies on the x axis, and reduce the polygon cases
 * to vertex heights, axis crossings or a distance from a centre. Circles count as bare rims, while
 * discs, triangles and rectangles include their interior. No state is kept between calls.
 */
#include "geometry/2d/intersection_2d.h"

#include <cmath>

#include "geometry/2d/distance_2d.h"
#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"

namespace {
namespace intersection_2d_detail {

namespace gt = geometry_type;

// Serves both as the band around zero for heights and as the two tolerances handed to the
// nearly-equal and range helpers. The AtMost comparisons are passed no tolerance, so changing this
// value does not change them.
constexpr double kTol = 1e-12;

Vec2 Origin(const Pose2D& P) { return {P.x, P.y}; }

bool InRange(double lo, double x, double hi) { return InRangeWithTolerance(lo, x, hi, kTol, kTol); }

// P.c is the cosine of the relative angle, so the outer fabs accepts equal and opposite directions
// alike. Near 1 the cosine falls off as half the squared angle, so angles up to about 1.4e-6 rad
// count as parallel.
bool Parallel(const Pose2D& P) { return !(std::fabs(std::fabs(P.c) - 1.0) > kTol); }

// A convex polygon (vertices in the segment's frame, closed from the last
// back to the first) against the segment (-a, 0)..(a, 0).
bool PolygonMeetsSegment(const Vec2* v, int n, double a) {
    // An edge that meets the segment settles the answer at once. Otherwise the points where the
    // outline crosses the x axis are kept, to tell after the loop whether the segment lies wholly
    // inside the polygon.
    bool result = false;
    int k = 0;
    double crossing[2] = {0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        // A convex outline crosses the axis at no more than two distinct points, so nothing is
        // left to learn after the second. The stop also keeps k within the two slots of crossing.
        if (result || k == 2) break;
        const Vec2 q = v[i];
        const Vec2 p = v[(i + 1) % n];
        // Heights of the same sign put both ends of the edge on one side of the axis, so it cannot
        // cross. A zero height passes, which lets a touching vertex count.
        if (!AtMost(q.y * p.y, 0.0)) continue;
        if (std::fabs(p.y - q.y) <= kTol) {
            // Along the carrier: an overlap in x decides, no crossing.
            result = (AtMost(q.x, a) || AtMost(p.x, a)) && (AtMost(-a, q.x) || AtMost(-a, p.x));
            continue;
        }
        // Linear interpolation to height 0; the near-level case above has kept the divisor away
        // from zero. For q = (0, -1) and p = (2, 1) this gives 0 + 1 * 2 / 2 = 1.
        const double xc = q.x - q.y * (p.x - q.x) / (p.y - q.y);
        result = InRange(-a, xc, a);
        // The carrier through a vertex crosses both its edges at one point.
        if (k == 1 && IsNearlyEqual(crossing[0], xc, kTol, kTol)) continue;
        crossing[k++] = xc;
    }
    if (result) return true;
    // Neither crossing lies on the segment here, so the segment is either wholly between them or
    // wholly outside, and testing its left end is enough. With a = 1, a square from -2 to 2 gives
    // crossings 2 and -2, which enclose -1: the segment is inside. The same square centred at x =
    // 5 gives 3 and 7, so they are apart.
    if (k == 2) return InRange(std::fmin(crossing[0], crossing[1]), -a, std::fmax(crossing[0], crossing[1]));
    return false;
}

// Vertices strictly on one side of the line (its x axis; P the polygon in
// the line's frame) keep the polygon off it.
bool PolygonMeetsLine(const Vec2* v, int n, const Pose2D& P) {
    // Both flags start true and each vertex can only clear them. Heights 3 and -1 clear below and
    // then above, which proves that the line passes between the two vertices. A vertex within kTol
    // of the line clears both by itself, so touching counts as meeting.
    bool above = true, below = true;
    for (int i = 0; i < n; ++i) {
        // Only the y row of the pose is needed, because the line is the x axis and unbounded;
        // where along it a vertex falls does not matter.
        const double h = P.s * v[i].x + P.c * v[i].y + P.y;
        if (!(h > kTol)) above = false;
        if (!(h < -kTol)) below = false;
        if (!above && !below) return true;
    }
    return false;
}

// Goes round the outline, as PolygonMeetsSegment needs: it joins consecutive vertices into edges.
// With the other corner order it would take the diagonals for sides.
void RectangleCornersRing(const CRectangle2D& r, Vec2 out[4]) {
    const double hw = r.width / 2.0, hh = r.height / 2.0;
    out[0] = {-hw, -hh};
    out[1] = {hw, -hh};
    out[2] = {hw, hh};
    out[3] = {-hw, hh};
}

// Corners in the corner order (c0, c1, c2, c3).
void RectangleCornersOrdered(const CRectangle2D& r, Vec2 out[4]) {
    const double hw = r.width / 2.0, hh = r.height / 2.0;
    out[0] = {-hw, -hh};
    out[1] = {hw, -hh};
    out[2] = {-hw, hh};
    out[3] = {hw, hh};
}

void MapAll(const Pose2D& P, const Vec2* in, Vec2* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = ApplyPose2D(P, in[i]);
}

// A circle meets an area that it reaches from outside, unless the area lies
// wholly and strictly inside it.
bool CircleRimMeetsPolygon(double gap, double r, Vec2 centre, const Vec2* v, int n) {
    // gap is the distance from the centre to the filled area, 0 when the centre is inside it.
    // Beyond r the area cannot reach the rim.
    if (!AtMost(gap, r)) return false;
    for (int i = 0; i < n; ++i) {
        const double dx = v[i].x - centre.x, dy = v[i].y - centre.y;
        // The area has a point within r, so one vertex on or beyond the rim means that the
        // connected area must cross or touch the rim. If all vertices are strictly inside,
        // convexity keeps the whole polygon inside too. Squares are compared to avoid the root.
        if (AtMost(r * r, dx * dx + dy * dy)) return true;
    }
    return false;
}

// The segment's edges of another area: its pose in the edge's frame.
Pose2D InEdgeFrame(const CSegment2D& edge, const Pose2D& P) { return ComposePose2D(InversePose2D(edge.localPose), P); }

// x of the segment's centre beyond its half length, clamped at 0.
double OverhangX(double x, double length) {
    // For length 6, x = 5 gives 2 and x = -2 gives -1, clamped to 0. Together with the height this
    // yields the squared distance from a point to the segment.
    const double dx = std::fabs(x) - length / 2.0;
    return AtMost(0.0, dx) ? dx : 0.0;
}

}  // namespace intersection_2d_detail
}  // namespace

namespace ixd = intersection_2d_detail;

bool PointOnSegment2D(Vec2 q, const CSegment2D& segment) {
    return std::fabs(q.y) <= ixd::kTol && AtMost(std::fabs(q.x), segment.length / 2.0);
}

bool PointInTriangle2D(Vec2 q, const CTriangle2D& triangle) {
    // The cross product k tells on which side of each edge q lies. Inside, all three share a sign,
    // which one depending on the winding, so both windings are accepted. A zero k clears neither
    // flag, which makes edges and vertices part of the triangle.
    bool left = true, right = true;
    for (int i = 0; i < 3; ++i) {
        const Vec2 a = triangle.vertices[i];
        const Vec2 b = triangle.vertices[(i + 1) % 3];
        const double k = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        if (!AtMost(0.0, k)) left = false;
        if (!AtMost(k, 0.0)) right = false;
        if (!left && !right) return false;
    }
    return true;
}

bool PointInRectangle2D(Vec2 q, const CRectangle2D& rectangle) {
    return AtMost(std::fabs(q.x), rectangle.width / 2.0) && AtMost(std::fabs(q.y), rectangle.height / 2.0);
}

bool PointInDisc2D(Vec2 q, const CDisc2D& disc) { return AtMost(q.x * q.x + q.y * q.y, disc.radius * disc.radius); }

bool PointOnCircle2D(Vec2 q, const CCircle2D& circle) {
    const double r = circle.radius;
    return AtMost(std::sqrt(q.x * q.x + q.y * q.y), circle.GetBoundingRadius()) &&
           IsNearlyEqual(q.x * q.x + q.y * q.y, r * r, ixd::kTol, ixd::kTol);
}

bool PointIntersects2D(Vec2 q, const CGeometry2D& other) {
    // The reject is done here rather than in CPoint2D::IntersectsWith, so direct callers get it
    // too. It needs only the partner's radius, as a point has no extent of its own.
    if (!AtMost(std::sqrt(q.x * q.x + q.y * q.y), other.GetBoundingRadius())) return false;
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: return q.x * q.x + q.y * q.y <= ixd::kTol;
        case ixd::gt::kLine2D: return std::fabs(q.y) <= ixd::kTol;
        case ixd::gt::kSegment2D: return PointOnSegment2D(q, static_cast<const CSegment2D&>(other));
        case ixd::gt::kCircle2D: return PointOnCircle2D(q, static_cast<const CCircle2D&>(other));
        case ixd::gt::kDisc2D: return PointInDisc2D(q, static_cast<const CDisc2D&>(other));
        case ixd::gt::kTriangle2D: return PointInTriangle2D(q, static_cast<const CTriangle2D&>(other));
        case ixd::gt::kRectangle2D: return PointInRectangle2D(q, static_cast<const CRectangle2D&>(other));
        // A type without a case is reported as meeting once the bounding circles allow it. A new
        // primitive type therefore needs its own case here and in each IntersectsWith switch.
        default: return true;
    }
}

bool SegmentIntersectsSegment2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P) {
    const double ha = a.length / 2.0, hb = b.length / 2.0;
    // The ends of a in b's frame: the centre minus and plus half the length along a's direction
    // (P.c, P.s).
    const double x1 = P.x - ha * P.c, y1 = P.y - ha * P.s;
    const double x2 = P.x + ha * P.c, y2 = P.y + ha * P.s;
    if (!AtMost(y1 * y2, 0.0)) return false;
    // Level with b, and with the heights not on opposite sides, so overlap in x decides. Both ends
    // of a must not lie beyond the same end of b. The order of x1 and x2 depends on a's direction,
    // hence the test of both.
    if (std::fabs(y2 - y1) <= ixd::kTol) {
        if (!AtMost(x1, hb) && !AtMost(x2, hb)) return false;
        return AtMost(-hb, x1) || AtMost(-hb, x2);
    }
    // The ends of a are on opposite sides of the axis, so the crossing is already known to lie on
    // a; only b's range remains to be checked. For ends (1, -1) and (1, 1) xc is 1, which meets b
    // when hb is 2 but not when it is 0.5.
    const double xc = x1 - y1 * (x2 - x1) / (y2 - y1);
    return AtMost(-hb, xc) && AtMost(xc, hb);
}

bool SegmentIntersectsLine2D(const CSegment2D& segment, const Pose2D& P) {
    const double h = segment.length / 2.0;
    const double y1 = P.y - h * P.s, y2 = P.y + h * P.s;
    if (y1 * y2 <= ixd::kTol) return true;
    // Catches an end on the line whose partner is far away. Heights 5e-13 and 10 have the product
    // 5e-12, above kTol, although the first end touches.
    return IsNearlyEqual(y1, 0.0, ixd::kTol, ixd::kTol) || IsNearlyEqual(y2, 0.0, ixd::kTol, ixd::kTol);
}

// An unbounded line cannot lie wholly inside the circle, so reaching the rim's radius is enough
// and no inside test is needed, unlike for a segment.
bool CircleIntersectsLine2D(const CCircle2D& circle, const Pose2D& P) { return AtMost(std::fabs(P.y), circle.radius); }

bool CircleIntersectsSegment2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P) {
    const double r2 = circle.radius * circle.radius;
    const double h = segment.length / 2.0;
    const double dx = ixd::OverhangX(P.x, segment.length);
    const bool near = AtMost(P.y * P.y + dx * dx, r2);
    // Squared distances from the circle's centre to the segment's two ends.
    const double e1 = (-h - P.x) * (-h - P.x) + P.y * P.y;
    const double e2 = (h - P.x) * (h - P.x) + P.y * P.y;
    // Two ends strictly inside keep the whole segment inside, off the rim. For r = 2 about the
    // segment's centre, length 2 gives e1 = e2 = 1 < 4 and no meeting, while length 6 gives 9 and
    // a meeting.
    const bool bothInside = !AtMost(r2, e1) && !AtMost(r2, e2);
    return near && !bothInside;
}

bool CircleIntersectsTriangle2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P) {
    const Vec2 c = ixd::Origin(P);
    return ixd::CircleRimMeetsPolygon(TriangleDistanceToPoint2D(triangle, c), circle.radius, c, triangle.vertices, 3);
}

bool CircleIntersectsRectangle2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P) {
    Vec2 corners[4];
    // The vertices are examined singly by the rim test, so this corner order serves as well as the
    // ring would.
    ixd::RectangleCornersOrdered(rectangle, corners);
    const Vec2 c = ixd::Origin(P);
    return ixd::CircleRimMeetsPolygon(RectangleDistanceToPoint2D(rectangle, c), circle.radius, c, corners, 4);
}

bool CircleIntersectsDisc2D(const CCircle2D& circle, const CDisc2D& disc, const Pose2D& P) {
    const double d = std::sqrt(P.x * P.x + P.y * P.y);
    // The second condition excludes a disc lying strictly inside the rim: radius 5 around a disc
    // of radius 1 at distance 2 fails, as 5 > 3. The reverse case needs no condition, because a
    // circle inside the disc lies in its area.
    return AtMost(d, circle.radius + disc.radius) && AtMost(circle.radius, d + disc.radius);
}

bool DiscIntersectsLine2D(const CDisc2D& disc, const Pose2D& P) { return AtMost(std::fabs(P.y), disc.radius); }

bool DiscIntersectsSegment2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P) {
    const double dx = ixd::OverhangX(P.x, segment.length);
    // Without the circle's both-ends-inside exception, since a segment within the disc shares its
    // points.
    return AtMost(P.y * P.y + dx * dx, disc.radius * disc.radius);
}

bool DiscIntersectsTriangle2D(const CDisc2D& disc, const CTriangle2D& triangle, const Pose2D& P) {
    // The distance is 0 when the disc's centre is inside the triangle, so containment in either
    // direction needs no separate test.
    return AtMost(TriangleDistanceToPoint2D(triangle, ixd::Origin(P)), disc.radius);
}

bool DiscIntersectsRectangle2D(const CDisc2D& disc, const CRectangle2D& rectangle, const Pose2D& P) {
    return AtMost(RectangleDistanceToPoint2D(rectangle, ixd::Origin(P)), disc.radius);
}

bool TriangleIntersectsLine2D(const CTriangle2D& triangle, const Pose2D& P) {
    return ixd::PolygonMeetsLine(triangle.vertices, 3, P);
}

bool TriangleIntersectsSegment2D(const CTriangle2D& triangle, const CSegment2D& segment, const Pose2D& P) {
    Vec2 v[3];
    // The crossing test needs the vertices in the segment's own frame, centred on it with the
    // segment along x.
    ixd::MapAll(P, triangle.vertices, v, 3);
    return ixd::PolygonMeetsSegment(v, 3, segment.length / 2.0);
}

bool TriangleIntersectsRectangle2D(const CTriangle2D& triangle, const CRectangle2D& rectangle, const Pose2D& P) {
    // Covers a triangle wholly inside the rectangle, which no rectangle edge touches. This relies
    // on the triangle's reference point being a point of the triangle.
    if (PointInRectangle2D(ixd::Origin(P), rectangle)) return true;
    CSegment2D edges[4];
    rectangle.GetLocalEdges(edges);
    for (const CSegment2D& e : edges) {
        // Finds crossing outlines and also a rectangle wholly inside the triangle, because the
        // segment test counts an edge within the polygon as meeting. Each edge needs its own
        // relative pose, as the test takes the segment as centred on the x axis.
        if (TriangleIntersectsSegment2D(triangle, e, ixd::InEdgeFrame(e, P))) return true;
    }
    return false;
}

bool RectangleIntersectsLine2D(const CRectangle2D& rectangle, const Pose2D& P) {
    Vec2 corners[4];
    ixd::RectangleCornersOrdered(rectangle, corners);
    return ixd::PolygonMeetsLine(corners, 4, P);
}

bool RectangleIntersectsSegment2D(const CRectangle2D& rectangle, const CSegment2D& segment, const Pose2D& P) {
    Vec2 ring[4], v[4];
    ixd::RectangleCornersRing(rectangle, ring);
    ixd::MapAll(P, ring, v, 4);
    return ixd::PolygonMeetsSegment(v, 4, segment.length / 2.0);
}

bool RectangleIntersectsRectangle2D(const CRectangle2D& a, const CRectangle2D& b, const Pose2D& P) {
    // As with the triangle, the reference point test finds a wholly inside b, and the edges of b
    // find the crossings and b inside a.
    if (PointInRectangle2D(ixd::Origin(P), b)) return true;
    CSegment2D edges[4];
    b.GetLocalEdges(edges);
    for (const CSegment2D& e : edges) {
        if (RectangleIntersectsSegment2D(a, e, ixd::InEdgeFrame(e, P))) return true;
    }
    return false;
}

// The class pair routines: the reject, then the test by the other's type,
// with P when this entity is the test's first one and P^-1 otherwise.

bool CPoint2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    // The point's position in the partner's frame is P's translation, so neither an inverse nor
    // the rotation is needed.
    return PointIntersects2D(ixd::Origin(P), other);
}

bool CLine2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    // A line holds DBL_MAX as its radius, so finite distances pass this reject and the tests below
    // decide.
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: return std::fabs(Q.y) <= ixd::kTol;
        // Lines that are not parallel always cross. For parallel ones the height of one origin
        // over the other line is their constant gap.
        case ixd::gt::kLine2D: return !ixd::Parallel(P) || std::fabs(P.y) <= ixd::kTol;
        case ixd::gt::kSegment2D: return SegmentIntersectsLine2D(static_cast<const CSegment2D&>(other), Q);
        case ixd::gt::kCircle2D: return CircleIntersectsLine2D(static_cast<const CCircle2D&>(other), Q);
        case ixd::gt::kDisc2D: return DiscIntersectsLine2D(static_cast<const CDisc2D&>(other), Q);
        case ixd::gt::kTriangle2D: return TriangleIntersectsLine2D(static_cast<const CTriangle2D&>(other), Q);
        case ixd::gt::kRectangle2D: return RectangleIntersectsLine2D(static_cast<const CRectangle2D&>(other), Q);
        default: return true;
    }
}

bool CSegment2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        // The point must be seen from the segment, so its coordinates come from the inverse pose;
        // P would give the segment's centre in the point's frame.
        case ixd::gt::kPoint2D: return PointOnSegment2D(ixd::Origin(Q), *this);
        case ixd::gt::kLine2D: return SegmentIntersectsLine2D(*this, P);
        case ixd::gt::kSegment2D: return SegmentIntersectsSegment2D(*this, static_cast<const CSegment2D&>(other), P);
        case ixd::gt::kCircle2D: return CircleIntersectsSegment2D(static_cast<const CCircle2D&>(other), *this, Q);
        case ixd::gt::kDisc2D: return DiscIntersectsSegment2D(static_cast<const CDisc2D&>(other), *this, Q);
        case ixd::gt::kTriangle2D:
            return TriangleIntersectsSegment2D(static_cast<const CTriangle2D&>(other), *this, Q);
        case ixd::gt::kRectangle2D:
            return RectangleIntersectsSegment2D(static_cast<const CRectangle2D&>(other), *this, Q);
        default: return true;
    }
}

bool CCircle2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: {
            // Inverted in this case alone, since the other tests take the circle as first operand.
            // Q's translation is the point in the circle's frame.
            const Pose2D Q = InversePose2D(P);
            return IsNearlyEqual(Q.x * Q.x + Q.y * Q.y, radius * radius, ixd::kTol, ixd::kTol);
        }
        case ixd::gt::kLine2D: return CircleIntersectsLine2D(*this, P);
        case ixd::gt::kSegment2D: return CircleIntersectsSegment2D(*this, static_cast<const CSegment2D&>(other), P);
        case ixd::gt::kCircle2D: {
            const double d = std::sqrt(P.x * P.x + P.y * P.y);
            const double r2 = static_cast<const CCircle2D&>(other).radius;
            // Two rims meet when none of d and the two radii exceeds the sum of the others. Radii
            // 5 and 1 at d = 3 fail, as 5 > 4: the small circle lies inside without touching.
            return AtMost(d, radius + r2) && AtMost(radius, r2 + d) && AtMost(r2, radius + d);
        }
        case ixd::gt::kDisc2D: return CircleIntersectsDisc2D(*this, static_cast<const CDisc2D&>(other), P);
        case ixd::gt::kTriangle2D:
            return CircleIntersectsTriangle2D(*this, static_cast<const CTriangle2D&>(other), P);
        case ixd::gt::kRectangle2D:
            return CircleIntersectsRectangle2D(*this, static_cast<const CRectangle2D&>(other), P);
        default: return true;
    }
}

bool CDisc2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: return PointInDisc2D(ixd::Origin(InversePose2D(P)), *this);
        case ixd::gt::kLine2D: return DiscIntersectsLine2D(*this, P);
        case ixd::gt::kSegment2D: return DiscIntersectsSegment2D(*this, static_cast<const CSegment2D&>(other), P);
        case ixd::gt::kCircle2D:
            // The shared test takes the circle first, so the operands swap and the pose must be
            // inverted with them.
            return CircleIntersectsDisc2D(static_cast<const CCircle2D&>(other), *this, InversePose2D(P));
        case ixd::gt::kDisc2D: {
            const double s = radius + static_cast<const CDisc2D&>(other).radius;
            // Both are filled, so one inside the other also meets and only the upper bound on the
            // distance applies.
            return AtMost(P.x * P.x + P.y * P.y, s * s);
        }
        case ixd::gt::kTriangle2D: return DiscIntersectsTriangle2D(*this, static_cast<const CTriangle2D&>(other), P);
        case ixd::gt::kRectangle2D:
            return DiscIntersectsRectangle2D(*this, static_cast<const CRectangle2D&>(other), P);
        default: return true;
    }
}

bool CTriangle2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    // Q goes with the tests that take the partner first, P with those that take this triangle
    // first. Passing the wrong one would place the shapes in the wrong frame without any type
    // error.
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: return PointInTriangle2D(ixd::Origin(Q), *this);
        case ixd::gt::kLine2D: return TriangleIntersectsLine2D(*this, P);
        case ixd::gt::kSegment2D: return TriangleIntersectsSegment2D(*this, static_cast<const CSegment2D&>(other), P);
        case ixd::gt::kCircle2D: return CircleIntersectsTriangle2D(static_cast<const CCircle2D&>(other), *this, Q);
        case ixd::gt::kDisc2D: return DiscIntersectsTriangle2D(static_cast<const CDisc2D&>(other), *this, Q);
        case ixd::gt::kTriangle2D: {
            const CTriangle2D& o = static_cast<const CTriangle2D&>(other);
            // Finds this triangle wholly inside o, where no edge of o would meet it. The loop over
            // o's edges finds the crossings and o wholly inside this one.
            if (PointInTriangle2D(ixd::Origin(P), o)) return true;
            CSegment2D edges[3];
            o.GetLocalEdges(edges);
            for (const CSegment2D& e : edges) {
                if (TriangleIntersectsSegment2D(*this, e, ixd::InEdgeFrame(e, P))) return true;
            }
            return false;
        }
        case ixd::gt::kRectangle2D:
            return TriangleIntersectsRectangle2D(*this, static_cast<const CRectangle2D&>(other), P);
        default: return true;
    }
}

bool CRectangle2D::IntersectsWith(const CGeometry2D& other, const Pose2D& P) const {
    if (!BoundingCirclesMayMeet(P, boundingRadius + other.GetBoundingRadius())) return false;
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        case ixd::gt::kPoint2D: return PointInRectangle2D(ixd::Origin(Q), *this);
        case ixd::gt::kLine2D: return RectangleIntersectsLine2D(*this, P);
        case ixd::gt::kSegment2D:
            return RectangleIntersectsSegment2D(*this, static_cast<const CSegment2D&>(other), P);
        case ixd::gt::kCircle2D: return CircleIntersectsRectangle2D(static_cast<const CCircle2D&>(other), *this, Q);
        case ixd::gt::kDisc2D: return DiscIntersectsRectangle2D(static_cast<const CDisc2D&>(other), *this, Q);
        case ixd::gt::kTriangle2D:
            // Reuses the triangle-first test, so this rectangle becomes the second operand and Q
            // gives the triangle's pose in its frame.
            return TriangleIntersectsRectangle2D(static_cast<const CTriangle2D&>(other), *this, Q);
        case ixd::gt::kRectangle2D:
            return RectangleIntersectsRectangle2D(*this, static_cast<const CRectangle2D&>(other), P);
        default: return true;
    }
}
