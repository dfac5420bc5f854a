/*
 * Computes, for a pair of planar shapes, the segment joining their closest points. It starts on
 * the first shape, ends on the second and is expressed in the second's frame, where P is the pose
 * of the first; zero length means contact. Shapes sit in their own frames: a line is the x axis, a
 * segment is centred on the origin along x, circles and discs are centred on the origin. The
 * ClosestPointsTo overrides pick a routine by type id, and where it exists only for the opposite
 * order they call it with the inverse pose and pass the result through MovedReversed.
 * GlobalClosestPoints wraps this for shapes given by global poses.
 */
#include "geometry/2d/closest_points_2d.h"

#include <cfloat>
#include <cmath>

#include "geometry/2d/crossings_2d.h"
#include "geometry/2d/intersection_2d.h"
#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"

namespace {
namespace closest_points_2d_detail {

namespace gt = geometry_type;

constexpr double kTol = 1e-12;

double Norm(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Scale(double k, Vec2 v) { return {k * v.x, k * v.y}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 Origin(const Pose2D& P) { return {P.x, P.y}; }

CSegment2D Zero(Vec2 p) { return CSegment2D(p, p); }

double Sign(double v) {
    if (v > 0.0) return 1.0;
    if (v == 0.0) return 0.0;
    return -1.0;    // also for NaN
}

// A result S in this entity's frame, running from the other to this, put
// into the other's frame (P this entity's pose there) and turned round.
CSegment2D MovedReversed(CSegment2D S, const Pose2D& P) {
    // Composing must come before the reversal, as S is still expressed in this entity's frame. A
    // rigid motion leaves the length as it is.
    S.localPose = ComposePose2D(P, S.localPose);
    S.Reverse();
    return S;
}

// The direction of a segment's pose, start to end.
Vec2 Direction(const CSegment2D& s) { return {s.localPose.c, s.localPose.s}; }

// Measures X against the N boundary edges and builds the closest points for the best edge alone.
// It sees the boundary only: callers add their own test for X lying inside the polygon. N must
// match the number of edges GetLocalEdges writes.
template <class Polygon, int N>
CSegment2D PolygonEdgesClosest(const CGeometry2D& x, const Polygon& polygon, const Pose2D& P) {
    CSegment2D edges[N];
    polygon.GetLocalEdges(edges);
    const Pose2D Q = InversePose2D(P);
    double best = DBL_MAX;
    int chosen = -1;
    Pose2D chosenPose = kIdentityPose2D;
    for (int i = 0; i < N; ++i) {
        // Q is the polygon's pose in X's frame, so this is the edge's pose there, the form
        // DistanceTo and ClosestPointsTo take.
        const Pose2D inX = ComposePose2D(Q, edges[i].localPose);
        const double h = edges[i].DistanceTo(x, inX);
        // An edge has to be nearer beyond the tolerance to replace the chosen one, so on a tie the
        // earlier edge stays.
        if (!Exceeds(best, h)) continue;
        best = h;
        chosen = i;
        chosenPose = inX;
        // Contact cannot be improved on, so the remaining edges are skipped.
        if (std::fabs(h) <= kTol) break;
    }
    if (chosen < 0) return CSegment2D();
    // From the edge to X in X's frame, then into the polygon's frame and
    // turned round: from X to the polygon.
    return MovedReversed(edges[chosen].ClosestPointsTo(x, chosenPose), P);
}

// The circle of a radius about t against the x axis (a line B).
CSegment2D CircleOfRadiusLineClosest(double R, const Pose2D& P) {
    Vec2 p1, p2;
    // The first crossing serves as the contact. If none is found although the centre is within R,
    // the perpendicular pair below still answers.
    if (AtMost(std::fabs(P.y), R) && CircleXAxisCrossings2D(R, P, p1, p2)) return Zero(p1);
    // The circle point straight towards the line and its foot: a centre at y = 5 with R = 2 gives
    // (x, 3) to (x, 0), one at y = -5 gives (x, -3) to (x, 0).
    return CSegment2D(Vec2{P.x, P.y - Sign(P.y) * R}, Vec2{P.x, 0.0});
}

}  // namespace closest_points_2d_detail
}  // namespace

namespace cpd = closest_points_2d_detail;

CSegment2D PointSegmentClosest2D(const CSegment2D& segment, Vec2 q) {
    // Clamps q.x to the segment's extent. For length 4 and q = (3, 1), h is 2 and the result runs
    // from (3, 1) to (2, 0).
    const double h = segment.length / 2.0;
    double xi;
    if (AtMost(q.x, -h)) {
        xi = -h;
    } else if (Exceeds(h, q.x)) {
        xi = q.x;
    } else {
        xi = h;
    }
    return CSegment2D(q, Vec2{xi, 0.0});
}

CSegment2D PointCircleClosest2D(const CCircle2D& circle, Vec2 q) {
    const double rho = cpd::Norm(q);
    // At the centre every direction is equally near and 1 / rho would blow up, so the x axis is
    // taken. A point inside is still sent out to the rim: radius 2 and q = (1, 0) end at (2, 0).
    const Vec2 u = std::fabs(rho) <= cpd::kTol ? Vec2{1.0, 0.0} : cpd::Scale(1.0 / rho, q);
    return CSegment2D(q, cpd::Scale(circle.radius, u));
}

CSegment2D PointDiscClosest2D(const CDisc2D& disc, Vec2 q) {
    const double rho = cpd::Norm(q);
    // Unlike the circle, the disc is filled: a point within it is its own closest point.
    if (AtMost(rho, disc.radius)) return cpd::Zero(q);
    const Vec2 u = std::fabs(rho) <= cpd::kTol ? Vec2{1.0, 0.0} : cpd::Scale(1.0 / rho, q);
    return CSegment2D(q, cpd::Scale(disc.radius, u));
}

CSegment2D PointRectangleClosest2D(const CRectangle2D& rectangle, Vec2 q) {
    const double hw = rectangle.width / 2.0, hh = rectangle.height / 2.0;
    Vec2 p = q;
    // The coordinates are clamped independently, which gives a side or a corner as needed and
    // leaves an inner point in place. For a 4 by 2 rectangle, q = (3, 0.5) goes to (2, 0.5) and q
    // = (3, 5) to (2, 1).
    if (Exceeds(std::fabs(q.x), hw)) p.x = q.x < 0.0 ? -hw : hw;
    if (Exceeds(std::fabs(q.y), hh)) p.y = q.y < 0.0 ? -hh : hh;
    return CSegment2D(q, p);
}

CSegment2D PointTriangleClosest2D(const CTriangle2D& triangle, Vec2 q) {
    CSegment2D out;
    double best = DBL_MAX;
    bool left = true, right = true;
    for (int i = 0; i < 3; ++i) {
        const Vec2 v = triangle.vertices[i];
        Vec2 d = cpd::Sub(triangle.vertices[(i + 1) % 3], v);
        const double l = cpd::Norm(d);
        // An edge of almost no length keeps its unscaled direction, which avoids the division; the
        // clamp on tau then keeps the result at the vertex.
        if (l > cpd::kTol) d = cpd::Scale(1.0 / l, d);
        const Vec2 a = cpd::Sub(v, q);
        // a points from q to the vertex, so tau is minus the distance along the edge and is
        // clamped to [-l, 0]. With the edge (0, 0) to (4, 0) and q = (1, -2), a is (-1, 2), tau is
        // -1, onEdge is (1, 0) and delta is 2.
        double tau = cpd::Dot(a, d);
        tau = tau > 0.0 ? 0.0 : (tau < -l ? -l : tau);
        const Vec2 onEdge = cpd::Sub(v, cpd::Scale(tau, d));
        const double delta = cpd::Norm(cpd::Sub(a, cpd::Scale(tau, d)));
        if (Exceeds(best, delta)) {
            out = CSegment2D(q, onEdge);
            best = delta;
        }
        // The sign of k tells on which side of the edge q lies. If it never changes over the
        // edges, q is inside; keeping a flag for each sign makes this work for either winding of
        // the vertices.
        const double k = d.x * a.y - d.y * a.x;
        if (!AtMost(0.0, k)) left = false;
        if (!AtMost(k, 0.0)) right = false;
        // Leaving early may keep a flag that later edges would have cleared, but q is then on an
        // edge within the tolerance and both returns mean contact.
        if (std::fabs(best) <= cpd::kTol) break;
    }
    if (left || right) return cpd::Zero(q);
    return out;
}

CSegment2D SegmentSegmentClosest2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P) {
    const double ha = a.length / 2.0, f = b.length / 2.0;
    const Vec2 e1{P.x - ha * P.c, P.y - ha * P.s};
    const Vec2 e2{P.x + ha * P.c, P.y + ha * P.s};
    const Vec2 D = cpd::Sub(e2, e1);
    // C is a squared length, so the test below treats A as a point up to a length of about 1e-6.
    // It also guards the divisions by C.
    const double C = cpd::Dot(D, D);
    // A has no direction of its own: its midpoint stands for it.
    if (std::fabs(C) <= cpd::kTol) return PointSegmentClosest2D(b, cpd::Origin(P));
    Vec2 X;
    if (IntersectLineWithXAxis2D(P, X)) {
        // Position of the crossing along A, 0 at e1 and 1 at e2. Outside that range the nearer end
        // of A takes its place.
        const double lambda = cpd::Dot(cpd::Sub(X, e1), D) / C;
        Vec2 onA = X;
        if (Exceeds(0.0, lambda)) {
            onA = e1;
        } else if (Exceeds(lambda, 1.0)) {
            onA = e2;
        }
        const double g = onA.x;
        double tau = g;
        if (Exceeds(-f, g)) {
            tau = -f;
        } else if (Exceeds(g, f)) {
            tau = f;
        }
        // If tau was clamped, B's end is the candidate and has to be projected back onto A. With A
        // from (2, -2) to (6, 2) and f = 1, the crossing is (4, 0), tau becomes 1, kappa is 4 / 32
        // = 0.125 and onA moves to (2.5, -1.5).
        if (!IsNearlyEqual(tau, g, cpd::kTol, cpd::kTol)) {
            double kappa = cpd::Dot(cpd::Sub(Vec2{tau, 0.0}, e1), D) / C;
            if (Exceeds(0.0, kappa)) {
                kappa = 0.0;
            } else if (Exceeds(kappa, 1.0)) {
                kappa = 1.0;
            }
            onA = cpd::Add(e1, cpd::Scale(kappa, D));
        }
        return CSegment2D(onA, Vec2{tau, 0.0});
    }
    // No crossing, so A runs parallel to B and yA stands for its whole height. The tests try A
    // beyond either end of B first, then take the left end of the overlap if A begins inside B.
    // With f = 2 and A over x = 1 to 5 at height 3, the result is (1, 3) to (1, 0).
    const double a0 = std::fmin(e1.x, e2.x), a1 = std::fmax(e1.x, e2.x), yA = e1.y;
    if (Exceeds(a0, f)) return CSegment2D(Vec2{a0, yA}, Vec2{f, 0.0});
    if (Exceeds(-f, a1)) return CSegment2D(Vec2{a1, yA}, Vec2{-f, 0.0});
    if (Exceeds(a0, -f)) return CSegment2D(Vec2{a0, yA}, Vec2{a0, 0.0});
    if (Exceeds(f, a1)) return CSegment2D(Vec2{a1, yA}, Vec2{a1, 0.0});
    // A covers B at both ends, so B's own left end is used.
    return CSegment2D(Vec2{-f, yA}, Vec2{-f, 0.0});
}

CSegment2D SegmentCircleClosest2D(const CSegment2D& segment, const CCircle2D& circle, const Pose2D& P) {
    return cpd::MovedReversed(CircleSegmentClosest2D(circle, segment, InversePose2D(P)), P);
}

CSegment2D SegmentLineClosest2D(const CSegment2D& segment, const Pose2D& P) {
    const double h = segment.length / 2.0;
    const Vec2 e1{P.x - h * P.c, P.y - h * P.s};
    const Vec2 e2{P.x + h * P.c, P.y + h * P.s};
    // A positive product means both ends lie on one side of the line, and the lower of them is
    // nearest. Otherwise the segment meets the line.
    if (Exceeds(e1.y * e2.y, 0.0)) {
        if (AtMost(std::fabs(e1.y), std::fabs(e2.y))) return CSegment2D(e1, Vec2{e1.x, 0.0});
        return CSegment2D(e2, Vec2{e2.x, 0.0});
    }
    Vec2 X;
    if (IntersectLineWithXAxis2D(P, X)) return cpd::Zero(X);
    // Reached when the segment runs along the line and has no single crossing; its midpoint is
    // dropped onto the axis.
    return CSegment2D(Vec2{P.x, P.y}, Vec2{P.x, 0.0});
}

CSegment2D CircleSegmentClosest2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P) {
    const double R = circle.radius, f = segment.length / 2.0;
    const Vec2 t = cpd::Origin(P);
    auto within = [f](double x) { return AtMost(-f, x) && AtMost(x, f); };
    Vec2 p1, p2;
    // Contact needs a crossing on the segment itself, not just on its line. The foot of the centre
    // is tried only when the circle misses the line: for a circle that cuts it, the foot lies deep
    // inside and is not the nearest place.
    if (CircleXAxisCrossings2D(R, P, p1, p2)) {
        if (within(p1.x)) return cpd::Zero(p1);
        if (within(p2.x)) return cpd::Zero(p2);
    } else if (within(t.x)) {
        return CSegment2D(Vec2{t.x, t.y - cpd::Sign(t.y) * R}, Vec2{t.x, 0.0});
    }
    // The circle point nearest to each end of the segment; the nearer pair.
    auto nearest = [&](Vec2 e) {
        const Vec2 d = cpd::Sub(e, t);
        const double l = cpd::Norm(d);
        // An end lying at the centre gives no direction, so the circle's own x axis is used.
        const Vec2 u = l <= cpd::kTol ? Vec2{P.c, P.s} : cpd::Scale(1.0 / l, d);
        return cpd::Add(t, cpd::Scale(R, u));
    };
    const Vec2 em{-f, 0.0}, ep{f, 0.0};
    const Vec2 cm = nearest(em), cp = nearest(ep);
    const Vec2 dm = cpd::Sub(cm, em), dp = cpd::Sub(cp, ep);
    // Also covers a segment wholly inside the circle. R = 5 about the origin with f = 1 gives gaps
    // of 4 at both ends, and the tie goes to the left one: (-5, 0) to (-1, 0).
    if (AtMost(cpd::Dot(dm, dm), cpd::Dot(dp, dp))) return CSegment2D(cm, em);
    return CSegment2D(cp, ep);
}

CSegment2D CircleCircleClosest2D(const CCircle2D& a, const CCircle2D& b, const Pose2D& P) {
    const double ra = a.radius, rb = b.radius;
    const Vec2 t = cpd::Origin(P);
    const double d = cpd::Norm(t);
    // With a common centre the rims are equally far apart in every direction; the x axis is
    // picked, which also avoids dividing by d.
    if (std::fabs(d) <= cpd::kTol) return CSegment2D(Vec2{ra, 0.0}, Vec2{rb, 0.0});
    const Vec2 m = cpd::Scale(1.0 / d, t);
    bool nested = false;
    if (AtMost(d, ra + rb)) {
        // One circle lies inside the other when its far side, centre distance plus radius, still
        // falls short of the other's radius.
        nested = Exceeds(ra, d + rb) || Exceeds(rb, d + ra);
        if (!nested) {
            Vec2 p1, p2;
            if (CircleCircleCrossings2D(ra, rb, P, p1, p2)) return cpd::Zero(p1);
            // Judged crossing but no point found: the nearer of the touching
            // configurations gives a contact on both circles.
            nested = std::fabs(d - std::fabs(ra - rb)) < std::fabs(d - (ra + rb));
            if (!nested) return CSegment2D(cpd::Sub(t, cpd::Scale(ra, m)), cpd::Scale(rb, m));
        }
    }
    if (nested) {
        // The gap is narrowest on the side where the inner circle is shifted. For ra = 1, rb = 5
        // and t = (2, 0) the result is (3, 0) to (5, 0); with the radii exchanged it is (-3, 0) to
        // (-1, 0).
        const double eps = rb > ra ? 1.0 : -1.0;
        return CSegment2D(cpd::Add(t, cpd::Scale(eps * ra, m)), cpd::Scale(eps * rb, m));
    }
    return CSegment2D(cpd::Sub(t, cpd::Scale(ra, m)), cpd::Scale(rb, m));
}

CSegment2D CircleLineClosest2D(const CCircle2D& circle, const Pose2D& P) {
    return cpd::CircleOfRadiusLineClosest(circle.radius, P);
}

CSegment2D CircleTriangleClosest2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P) {
    const CSegment2D s = EntityTriangleEdgesClosest2D(circle, triangle, P);
    const Vec2 right{P.x + circle.radius, P.y};
    // The edges alone would report a gap for a circle wholly inside. In that case all its points
    // are inside, so testing one is enough.
    if (PointInTriangle2D(right, triangle)) return cpd::Zero(right);
    return s;
}

CSegment2D CircleRectangleClosest2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P) {
    const CSegment2D s = EntityRectangleEdgesClosest2D(circle, rectangle, P);
    const Vec2 right{P.x + circle.radius, P.y};
    // The same single-point test as for the triangle, written out against the half sides.
    if (AtMost(std::fabs(right.x), rectangle.width / 2.0) && AtMost(std::fabs(right.y), rectangle.height / 2.0)) {
        return cpd::Zero(right);
    }
    return s;
}

CSegment2D CircleDiscClosest2D(const CCircle2D& circle, const CDisc2D& disc, const Pose2D& P) {
    const Vec2 t = cpd::Origin(P);
    const double lt = cpd::Norm(t);
    // Points from the circle's centre to the disc's, which leads to the rim point nearest the
    // disc's centre even when the circle surrounds the disc. With radius 5 at t = (2, 0), p is
    // (-3, 0); a disc of radius 1 then gives (-3, 0) to (-1, 0).
    const Vec2 u = lt <= cpd::kTol ? Vec2{1.0, 0.0} : cpd::Scale(-1.0 / lt, t);
    const Vec2 p = cpd::Add(t, cpd::Scale(circle.radius, u));
    const double lp = cpd::Norm(p);
    if (Exceeds(lp * lp, disc.radius * disc.radius)) {
        return CSegment2D(p, lp <= cpd::kTol ? p : cpd::Scale(disc.radius / lp, p));
    }
    return cpd::Zero(p);
}

CSegment2D LineCircleClosest2D(const CCircle2D& circle, const Pose2D& P) {
    return cpd::MovedReversed(CircleLineClosest2D(circle, InversePose2D(P)), P);
}

CSegment2D LineLineClosest2D(const Pose2D& P) {
    Vec2 X;
    if (IntersectLineWithXAxis2D(P, X)) return cpd::Zero(X);
    // Parallel lines are equally far apart everywhere, so the first line's own origin is used.
    return CSegment2D(Vec2{P.x, P.y}, Vec2{P.x, 0.0});
}

CSegment2D LineDiscClosest2D(const CDisc2D& disc, const Pose2D& P) {
    // The disc can be handled as its rim: a line has no ends and cannot stay inside, so one that
    // enters the disc also crosses the circle. A negative radius counts as zero.
    return cpd::MovedReversed(cpd::CircleOfRadiusLineClosest(std::fmax(disc.radius, 0.0), InversePose2D(P)), P);
}

CSegment2D TriangleTriangleClosest2D(const CTriangle2D& a, const CTriangle2D& b, const Pose2D& P) {
    // The frame origins are tried before the edges, because the edges alone would show a gap when
    // one triangle lies inside the other.
    const CSegment2D first = PointTriangleClosest2D(b, cpd::Origin(P));
    if (std::fabs(first.length) <= cpd::kTol) return first;
    const CSegment2D second = cpd::MovedReversed(PointTriangleClosest2D(a, cpd::Origin(InversePose2D(P))), P);
    if (std::fabs(second.length) <= cpd::kTol) return second;
    return EntityTriangleEdgesClosest2D(a, b, P);
}

CSegment2D DiscSegmentClosest2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P) {
    CSegment2D s = PointSegmentClosest2D(segment, cpd::Origin(P));
    const Vec2 end = s.GetEnd();
    // s starts at the disc's centre. If its length is within the radius, the disc reaches the
    // segment and the end point is the contact.
    if (AtMost(s.length, disc.radius)) return cpd::Zero(end);
    // Otherwise the start moves from the centre to the rim, along s. A centre at (0, 5) with
    // radius 2 over the segment starts at (0, 3).
    return CSegment2D(cpd::Add(cpd::Origin(P), cpd::Scale(disc.radius, cpd::Direction(s))), end);
}

CSegment2D DiscTriangleClosest2D(const CDisc2D& disc, const CTriangle2D& triangle, const Pose2D& P) {
    CSegment2D s = PointTriangleClosest2D(triangle, cpd::Origin(P));
    const Vec2 end = s.GetEnd();
    // A centre inside the triangle gives a zero length here and ends as contact as well.
    if (AtMost(s.length, disc.radius)) return cpd::Zero(end);
    return CSegment2D(cpd::Add(cpd::Origin(P), cpd::Scale(disc.radius, cpd::Direction(s))), end);
}

CSegment2D DiscRectangleClosest2D(const CDisc2D& disc, const CRectangle2D& rectangle, const Pose2D& P) {
    const CSegment2D s = PointRectangleClosest2D(rectangle, cpd::Origin(P));
    const Vec2 start = s.GetStart(), end = s.GetEnd();
    // An exact comparison, without the tolerance of the two routines above. Its negated form sends
    // a NaN length to the contact branch.
    if (!(disc.radius < s.length)) return cpd::Zero(end);
    Vec2 d = cpd::Sub(end, start);
    if (s.length > cpd::kTol) d = cpd::Scale(1.0 / s.length, d);
    return CSegment2D(cpd::Add(start, cpd::Scale(disc.radius, d)), end);
}

CSegment2D DiscDiscClosest2D(const CDisc2D& a, const CDisc2D& b, const Pose2D& P) {
    const Vec2 t = cpd::Origin(P);
    const double delta = cpd::Norm(t);
    // Nearly equal centres leave u close to zero instead of dividing by delta; pa then stays near
    // a's centre.
    const Vec2 u = delta <= cpd::kTol ? cpd::Scale(-1.0, t) : cpd::Scale(-1.0 / delta, t);
    const Vec2 pa = cpd::Add(t, cpd::Scale(a.radius, u));
    const Vec2 pb = cpd::Scale(-b.radius, u);
    if (delta > a.radius + b.radius) return CSegment2D(pa, pb);
    // Overlapping discs: the smaller one's point facing the other centre lies in both, since its
    // distance from that centre, |delta - small radius|, is at most the larger radius. With radii
    // 1 and 3 at delta 3.5 it is 2.5.
    return cpd::Zero(b.radius > a.radius ? pa : pb);
}

CSegment2D EntityRectangleEdgesClosest2D(const CGeometry2D& x, const CRectangle2D& rectangle, const Pose2D& P) {
    return cpd::PolygonEdgesClosest<CRectangle2D, 4>(x, rectangle, P);
}

CSegment2D EntityTriangleEdgesClosest2D(const CGeometry2D& x, const CTriangle2D& triangle, const Pose2D& P) {
    return cpd::PolygonEdgesClosest<CTriangle2D, 3>(x, triangle, P);
}

CSegment2D ReversedResultCopy2D(const RtSharedPtr<CSegment2D>& result) {
    if (!result) {
        // (0, 0) -> (DBL_MAX, 0), set directly: the squared length would
        // overflow to an infinite one, which stands for no handle at all.
        CSegment2D none;
        none.length = DBL_MAX;
        // The pose sits at the midpoint, so half of DBL_MAX along x puts the start at the origin.
        none.SetLocalPose({0.0, 1.0, DBL_MAX / 2.0, 0.0});
        none.UpdateExtents();
        return none;
    }
    // Turns the shared segment itself round before copying it, so other holders of the handle see
    // the new direction too.
    result->Reverse();
    return *result;
}

// ---- the entity operations and the class dispatchers

CSegment2D CGeometry2D::GlobalClosestPoints(const CEntity2D& other) const {
    // A shape that is not elementary works out the query itself. Its result runs from other to
    // this entity and is therefore reversed.
    if (!other.IsElementary()) return ReversedResultCopy2D(other.DistanceResult(*this));
    const CGeometry2D& o = AsPosed(other);
    const Pose2D go = o.GetGlobalPose();
    // The relative pose puts this entity into o's frame, as ClosestPointsTo expects; the line
    // after it carries the answer back to the global frame.
    CSegment2D s = ClosestPointsTo(o, ComposePose2D(InversePose2D(go), GetGlobalPose()));
    s.localPose = ComposePose2D(go, s.localPose);
    return s;
}

RtSharedPtr<CSegment2D> CGeometry2D::DistanceResult(const CEntity2D& other) const {
    return CSegment2D::CloneShared(GlobalClosestPoints(other));
}

CSegment2D CPoint2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Vec2 t = cpd::Origin(P);
    // The casts rely on the type id naming the actual class. A point has no extent, so of P only
    // the position matters. Ids without a case yield a default segment, here and in the other
    // dispatchers.
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return CSegment2D(t, Vec2{0.0, 0.0});
        case cpd::gt::kLine2D: return CSegment2D(t, Vec2{t.x, 0.0});
        case cpd::gt::kSegment2D: return PointSegmentClosest2D(static_cast<const CSegment2D&>(other), t);
        case cpd::gt::kCircle2D: return PointCircleClosest2D(static_cast<const CCircle2D&>(other), t);
        case cpd::gt::kTriangle2D: return PointTriangleClosest2D(static_cast<const CTriangle2D&>(other), t);
        case cpd::gt::kRectangle2D: return PointRectangleClosest2D(static_cast<const CRectangle2D&>(other), t);
        case cpd::gt::kDisc2D: return PointDiscClosest2D(static_cast<const CDisc2D&>(other), t);
        default: return CSegment2D();
    }
}

CSegment2D CSegment2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    const Vec2 t = cpd::Origin(P);
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return cpd::MovedReversed(PointSegmentClosest2D(*this, cpd::Origin(Q)), P);
        case cpd::gt::kLine2D: return SegmentLineClosest2D(*this, P);
        case cpd::gt::kSegment2D: return SegmentSegmentClosest2D(*this, static_cast<const CSegment2D&>(other), P);
        case cpd::gt::kCircle2D: return SegmentCircleClosest2D(*this, static_cast<const CCircle2D&>(other), P);
        case cpd::gt::kTriangle2D: {
            const CTriangle2D& o = static_cast<const CTriangle2D&>(other);
            const CSegment2D s = EntityTriangleEdgesClosest2D(*this, o, P);
            // The midpoint decides whether the segment lies inside the triangle: one wholly inside
            // touches no edge, yet has its midpoint there.
            return PointInTriangle2D(t, o) ? cpd::Zero(t) : s;
        }
        case cpd::gt::kRectangle2D: {
            const CRectangle2D& o = static_cast<const CRectangle2D&>(other);
            const CSegment2D s = EntityRectangleEdgesClosest2D(*this, o, P);
            // An edge contact already found is kept; the midpoint is asked only when the edges
            // left a gap.
            return (std::fabs(s.length) > cpd::kTol && PointInRectangle2D(t, o)) ? cpd::Zero(t) : s;
        }
        case cpd::gt::kDisc2D:
            return cpd::MovedReversed(DiscSegmentClosest2D(static_cast<const CDisc2D&>(other), *this, Q), P);
        default: return CSegment2D();
    }
}

CSegment2D CLine2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        // Q is the point's pose in the line's frame, so its foot on the line is (Q.x, 0).
        case cpd::gt::kPoint2D: return cpd::MovedReversed(CSegment2D(Vec2{Q.x, Q.y}, Vec2{Q.x, 0.0}), P);
        case cpd::gt::kLine2D: return LineLineClosest2D(P);
        case cpd::gt::kSegment2D:
            return cpd::MovedReversed(SegmentLineClosest2D(static_cast<const CSegment2D&>(other), Q), P);
        case cpd::gt::kCircle2D: return LineCircleClosest2D(static_cast<const CCircle2D&>(other), P);
        case cpd::gt::kTriangle2D: return EntityTriangleEdgesClosest2D(*this, static_cast<const CTriangle2D&>(other), P);
        case cpd::gt::kRectangle2D:
            return EntityRectangleEdgesClosest2D(*this, static_cast<const CRectangle2D&>(other), P);
        case cpd::gt::kDisc2D: return LineDiscClosest2D(static_cast<const CDisc2D&>(other), P);
        default: return CSegment2D();
    }
}

CSegment2D CCircle2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return cpd::MovedReversed(PointCircleClosest2D(*this, cpd::Origin(InversePose2D(P))), P);
        case cpd::gt::kLine2D: return CircleLineClosest2D(*this, P);
        case cpd::gt::kSegment2D: return CircleSegmentClosest2D(*this, static_cast<const CSegment2D&>(other), P);
        case cpd::gt::kCircle2D: return CircleCircleClosest2D(*this, static_cast<const CCircle2D&>(other), P);
        case cpd::gt::kTriangle2D: return CircleTriangleClosest2D(*this, static_cast<const CTriangle2D&>(other), P);
        case cpd::gt::kRectangle2D:
            return CircleRectangleClosest2D(*this, static_cast<const CRectangle2D&>(other), P);
        case cpd::gt::kDisc2D: return CircleDiscClosest2D(*this, static_cast<const CDisc2D&>(other), P);
        default: return CSegment2D();
    }
}

CSegment2D CDisc2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return cpd::MovedReversed(PointDiscClosest2D(*this, cpd::Origin(Q)), P);
        case cpd::gt::kLine2D: return cpd::MovedReversed(LineDiscClosest2D(*this, Q), P);
        case cpd::gt::kSegment2D: return DiscSegmentClosest2D(*this, static_cast<const CSegment2D&>(other), P);
        case cpd::gt::kCircle2D:
            return cpd::MovedReversed(CircleDiscClosest2D(static_cast<const CCircle2D&>(other), *this, Q), P);
        case cpd::gt::kTriangle2D: return DiscTriangleClosest2D(*this, static_cast<const CTriangle2D&>(other), P);
        case cpd::gt::kRectangle2D: return DiscRectangleClosest2D(*this, static_cast<const CRectangle2D&>(other), P);
        case cpd::gt::kDisc2D: return DiscDiscClosest2D(*this, static_cast<const CDisc2D&>(other), P);
        default: return CSegment2D();
    }
}

CSegment2D CTriangle2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    const Vec2 t = cpd::Origin(P), q = cpd::Origin(Q);
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return cpd::MovedReversed(PointTriangleClosest2D(*this, q), P);
        // No inside test is needed, since a line cannot be contained in a triangle.
        case cpd::gt::kLine2D: return cpd::MovedReversed(EntityTriangleEdgesClosest2D(other, *this, Q), P);
        case cpd::gt::kSegment2D: {
            const CSegment2D s = EntityTriangleEdgesClosest2D(other, *this, Q);
            // q is the segment's midpoint in this triangle's frame. Zero(q) is in that frame too,
            // so the choice is made before the move to the other's.
            return cpd::MovedReversed(PointInTriangle2D(q, *this) ? cpd::Zero(q) : s, P);
        }
        case cpd::gt::kCircle2D:
            return cpd::MovedReversed(CircleTriangleClosest2D(static_cast<const CCircle2D&>(other), *this, Q), P);
        case cpd::gt::kTriangle2D: return TriangleTriangleClosest2D(*this, static_cast<const CTriangle2D&>(other), P);
        case cpd::gt::kRectangle2D: {
            const CRectangle2D& o = static_cast<const CRectangle2D&>(other);
            const CSegment2D s = EntityRectangleEdgesClosest2D(*this, o, P);
            // Covers the triangle lying inside the rectangle, where the rectangle's edges may all
            // be at a distance.
            return PointInRectangle2D(t, o) ? cpd::Zero(t) : s;
        }
        case cpd::gt::kDisc2D:
            return cpd::MovedReversed(DiscTriangleClosest2D(static_cast<const CDisc2D&>(other), *this, Q), P);
        default: return CSegment2D();
    }
}

CSegment2D CRectangle2D::ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const {
    const Pose2D Q = InversePose2D(P);
    const Vec2 t = cpd::Origin(P), q = cpd::Origin(Q);
    switch (other.GetTypeId()) {
        case cpd::gt::kPoint2D: return cpd::MovedReversed(PointRectangleClosest2D(*this, q), P);
        case cpd::gt::kLine2D: return cpd::MovedReversed(EntityRectangleEdgesClosest2D(other, *this, Q), P);
        case cpd::gt::kSegment2D: {
            const CSegment2D s = EntityRectangleEdgesClosest2D(other, *this, Q);
            // The mirror of the segment's own rectangle case: the same length check comes first,
            // with q as the segment's midpoint.
            const bool inside = std::fabs(s.length) > cpd::kTol && PointInRectangle2D(q, *this);
            return cpd::MovedReversed(inside ? cpd::Zero(q) : s, P);
        }
        case cpd::gt::kCircle2D:
            return cpd::MovedReversed(CircleRectangleClosest2D(static_cast<const CCircle2D&>(other), *this, Q), P);
        case cpd::gt::kTriangle2D: {
            const CSegment2D s = EntityRectangleEdgesClosest2D(other, *this, Q);
            return cpd::MovedReversed(PointInRectangle2D(q, *this) ? cpd::Zero(q) : s, P);
        }
        case cpd::gt::kRectangle2D: {
            const CRectangle2D& o = static_cast<const CRectangle2D&>(other);
            const CSegment2D s = EntityRectangleEdgesClosest2D(*this, o, P);
            // Tests this rectangle's centre against the other's half sides, for the case that it
            // lies inside without reaching an edge.
            const bool inside = AtMost(std::fabs(t.x), o.width / 2.0) && AtMost(std::fabs(t.y), o.height / 2.0);
            return inside ? cpd::Zero(t) : s;
        }
        case cpd::gt::kDisc2D:
            return cpd::MovedReversed(DiscRectangleClosest2D(static_cast<const CDisc2D&>(other), *this, Q), P);
        default: return CSegment2D();
    }
}
