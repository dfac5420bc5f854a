/*
 * Finds the common points of two planar primitives by switching on both type ids and handing the
 * pair to a closed-form routine. Lines, segments and circles are solved directly; a disc is
 * replaced by its border circle, and a triangle or rectangle by its edges, so interiors add
 * nothing to a set. The work runs in global coordinates, with a local frame used briefly where it
 * turns a line into an axis. The routines for lines and segments may answer with a copy of a curve
 * where the inputs coincide, and the table filters those out. No state is kept between calls.
 */
#include "geometry/2d/intersection_sets_2d.h"

#include <cmath>
#include <utility>

#include "geometry/2d/intersection_2d.h"
#include "math/nearly_equal.h"

namespace {
namespace intersection_sets_2d_detail {

namespace gt = geometry_type;

// One absolute bound, applied to lengths, to squared lengths and to cosines, so its effect differs
// by use. On a cosine, 1e-12 corresponds to an angle of about 1.4e-6 rad; on a squared half chord,
// to a half chord of 1e-6.
constexpr double kTol = 1e-12;

using Handle = RtSharedPtr<CEntity2D>;

Handle NewPoint(Vec2 p) { return MakeSharedInPlace<CPoint2D>(p.x, p.y); }

// A point at global p meets x (the point's own pair routine).
bool PointMeets(Vec2 p, const CGeometry2D& x) {
    // The point test wants its point in the frame of x, hence the inverse of the global pose of x.
    return PointIntersects2D(ApplyPose2D(InversePose2D(x.GetGlobalPose()), p), x);
}

// The same for a circle, its type known: no dispatch on the type, whose
// other branches would read a circle made here as another primitive.
bool PointMeetsCircle(Vec2 p, const CCircle2D& c) {
    return PointOnCircle2D(ApplyPose2D(InversePose2D(c.GetGlobalPose()), p), c);
}

// Takes the handles out of part, so part holds empty handles afterwards and must not be the same
// vector as set.
void AppendAll(EntitySet2D& set, EntitySet2D&& part) {
    RtSharedVectorInsertRange(set, set.end(), part.begin(), part.end());
}

// The filter that makes the table return points: an empty handle, or the segment, line or circle
// copy that marks a coincidence, is dropped here without a trace.
void AppendPoint(EntitySet2D& set, Handle h) {
    if (h && h->IsType(gt::kPoint2D)) set.PushBack(std::move(h));
}

// The disc's border as a stack value at its global centre.
CCircle2D BorderOf(const CDisc2D& disc) {
    // The rotation is not carried over, since a circle looks the same in every direction.
    CCircle2D c(disc.radius);
    c.SetGlobalPosition(disc.GetGlobalPosition());
    return c;
}

// A line along a segment (its global midpoint and direction).
CLine2D CarrierOf(const CSegment2D& s) {
    // The segment's length is lost here, so callers must check that a crossing falls between its
    // ends.
    const Pose2D g = s.GetGlobalPose();
    return CLine2D(g.x, g.y, g.c, g.s);
}

// Only the first n entries are outline edges; for a triangle n is 3 and e[3] stays as initialised.
struct Edges {
    CSegment2D e[4];
    int n;
};

// The global outline of a rectangle (edge order) or a triangle.
Edges OutlineOf(const CGeometry2D& area) {
    // Whatever is not a rectangle is cast to a triangle, so callers must have ruled out other
    // types first.
    Edges out{};
    if (area.IsType(gt::kRectangle2D)) {
        // The edges run 0-1, 1-3, 3-2, 2-0, because corners 0 and 3 are opposite each other.
        // Joining them in plain index order would draw the diagonals 1-2 and 3-0.
        Vec2 c[4];
        static_cast<const CRectangle2D&>(area).GetCorners(c);
        out.e[0].SetEndpoints(c[0].x, c[0].y, c[1].x, c[1].y);
        out.e[1].SetEndpoints(c[1].x, c[1].y, c[3].x, c[3].y);
        out.e[2].SetEndpoints(c[3].x, c[3].y, c[2].x, c[2].y);
        out.e[3].SetEndpoints(c[2].x, c[2].y, c[0].x, c[0].y);
        out.n = 4;
    } else {
        Vec2 v[3];
        static_cast<const CTriangle2D&>(area).GetGlobalVertices(v);
        // The modulo closes the outline: i = 2 joins v[2] back to v[0].
        for (int i = 0; i < 3; ++i) out.e[i].SetEndpoints(v[i].x, v[i].y, v[(i + 1) % 3].x, v[(i + 1) % 3].y);
        out.n = 3;
    }
    return out;
}

// A point's set against another entity.
EntitySet2D PointCurve(const CPoint2D& p, const CGeometry2D& x) {
    EntitySet2D set;
    if (PointMeets(p.GetGlobalPosition(), x)) set.PushBack(p.Clone());
    return set;
}

EntitySet2D PointOutline(const CPoint2D& p, const CGeometry2D& area) {
    EntitySet2D set;
    const Edges edges = OutlineOf(area);
    // Stops at the first edge hit, so a point on a corner, which lies on two edges, is still
    // returned once. A point inside the area, away from its edges, gives an empty set.
    for (int i = 0; i < edges.n; ++i) {
        if (edges.e[i].IntersectsWith(p, RelativePose2D(edges.e[i], &p))) {
            set.PushBack(p.Clone());
            break;
        }
    }
    return set;
}

EntitySet2D PointDisc(const CPoint2D& p, const CDisc2D& d) {
    EntitySet2D set;
    // Tested against the border, so a point deep inside the disc gives an empty set.
    if (PointMeetsCircle(p.GetGlobalPosition(), BorderOf(d))) set.PushBack(p.Clone());
    return set;
}

EntitySet2D SegmentOutline(const CSegment2D& s, const CGeometry2D& area) {
    EntitySet2D set;
    const Edges edges = OutlineOf(area);
    const bool copy = area.IsType(gt::kTriangle2D);    // the triangle's points as make-shared copies
    for (int i = 0; i < edges.n; ++i) {
        // A segment running along an edge yields an overlap, which AppendPoint drops. On a unit
        // square, a segment on the bottom edge from x = 0.25 to 0.75 gives nothing, while one from
        // -1 to 2 gives the two bottom corners, found through the side edges.
        Handle h = IntersectSegments2D(edges.e[i], s);
        if (copy && h && h->IsType(gt::kPoint2D)) h = h->Clone();
        AppendPoint(set, std::move(h));
    }
    return set;
}

EntitySet2D LineOutline(const CLine2D& l, const CGeometry2D& area) {
    EntitySet2D set;
    const Edges edges = OutlineOf(area);
    // Each edge is solved by itself and results are not merged, so a line through a corner can
    // report that corner from both edges that meet there.
    for (int i = 0; i < edges.n; ++i) AppendPoint(set, IntersectLineSegment2D(l, edges.e[i]));
    return set;
}

EntitySet2D CirclesPoints(const CCircle2D& a, const CCircle2D& b) {
    EntitySet2D set;
    EntitySet2D all = IntersectCircles2D(a, b);
    // Identical circles come back as one circle copy, which the filter removes, leaving an empty
    // set.
    for (Handle& h : all) AppendPoint(set, std::move(h));
    return set;
}

// The outline of an area against a circle, edge by edge.
EntitySet2D OutlineCircle(const CGeometry2D& area, const CCircle2D& c) {
    EntitySet2D set;
    const Edges edges = OutlineOf(area);
    for (int i = 0; i < edges.n; ++i) AppendAll(set, IntersectSegmentCircle2D(edges.e[i], c));
    return set;
}

// The edges of `edgesOf` against the area `against` (rectangle or triangle).
EntitySet2D OutlineArea(const CGeometry2D& edgesOf, const CGeometry2D& against) {
    EntitySet2D set;
    const Edges edges = OutlineOf(edgesOf);
    // The outer loop runs over edgesOf, so its edge order sets the order of the points; swapping
    // the arguments reorders the result.
    for (int i = 0; i < edges.n; ++i) AppendAll(set, SegmentOutline(edges.e[i], against));
    return set;
}

// These casts check nothing. They rely on the type id having been tested in IntersectionSet2D
// before the call.
const CPoint2D& Pt(const CEntity2D& e) { return static_cast<const CPoint2D&>(e); }
const CLine2D& Ln(const CEntity2D& e) { return static_cast<const CLine2D&>(e); }
const CSegment2D& Sg(const CEntity2D& e) { return static_cast<const CSegment2D&>(e); }
const CCircle2D& Cr(const CEntity2D& e) { return static_cast<const CCircle2D&>(e); }
const CDisc2D& Dc(const CEntity2D& e) { return static_cast<const CDisc2D&>(e); }

bool IsPrimitive(uint32_t code) {
    switch (code) {
        case gt::kPoint2D:
        case gt::kLine2D:
        case gt::kSegment2D:
        case gt::kCircle2D:
        case gt::kTriangle2D:
        case gt::kRectangle2D:
        case gt::kDisc2D: return true;
        default: return false;
    }
}

bool IsPolygon(uint32_t code) { return code == gt::kTriangle2D || code == gt::kRectangle2D; }

}  // namespace intersection_sets_2d_detail
}  // namespace

namespace isd = intersection_sets_2d_detail;

RtSharedPtr<CEntity2D>* RtSharedVectorInsertRange(EntitySet2D& set, RtSharedPtr<CEntity2D>* position,
                                                  RtSharedPtr<CEntity2D>* first, RtSharedPtr<CEntity2D>* last) {
    // Kept as an index because Reserve may move the storage and leave position dangling. For the
    // same reason [first, last) must not lie inside set.
    const uint64_t at = static_cast<uint64_t>(position - set.begin());
    const uint64_t n = static_cast<uint64_t>(last - first);
    if (n == 0) return set.begin() + at;
    // Reserves once for the whole range. With 4 of 4 slots used, one new entry grows the capacity
    // to 8, and six grow it to 10.
    if (set.Capacity() < set.Count() + n) {
        const uint64_t doubled = 2 * set.Capacity();
        set.Reserve(doubled > set.Count() + n ? doubled : set.Count() + n);
    }
    const uint64_t oldCount = set.Count();
    for (RtSharedPtr<CEntity2D>* p = first; p != last; ++p) set.PushBack(std::move(*p));
    // Rotate the new tail into place.
    RtSharedPtr<CEntity2D>* data = set.begin();
    // Each new entry is swapped down past the old tail, which keeps both groups in order.
    // Inserting x, y at index 1 of A, B goes from A B x y to A x B y, then A x y B. Inserting at
    // the end needs no swaps.
    for (uint64_t k = 0; k < n; ++k) {
        for (uint64_t i = oldCount + k; i > at + k; --i) std::swap(data[i], data[i - 1]);
    }
    return set.begin() + at;
}

RtSharedPtr<CEntity2D> IntersectLines2D(const CLine2D& a, const CLine2D& b) {
    const Pose2D ga = a.GetGlobalPose(), gb = b.GetGlobalPose();
    // R is a's pose in b's frame, where b is the x axis, so the crossing is simply the place where
    // a reaches y = 0.
    const Pose2D R = ComposePose2D(InversePose2D(gb), ga);
    // The outer fabs catches parallel and opposite directions alike, and the test keeps R.s away
    // from zero for the division. With R at (3, 2) and direction (0.6, 0.8), x = 3 - 2 * 0.6 / 0.8
    // = 1.5.
    if (std::fabs(std::fabs(R.c) - 1.0) > isd::kTol) {
        const double x = R.x - R.y * R.c / R.s;
        const Vec2 p = ApplyPose2D(gb, {x, 0.0});
        return AdoptSharedPoint2D(MemNew<CPoint2D>(p.x, p.y));
    }
    // For parallel lines one point decides: if a's origin is on b, the whole of a is.
    if (isd::PointMeets({ga.x, ga.y}, b)) return a.CloneShared();
    return {};
}

RtSharedPtr<CEntity2D> IntersectLineSegment2D(const CLine2D& line, const CSegment2D& segment) {
    // A segment this short is treated as its midpoint, which also keeps the squared length below
    // from being a zero divisor.
    if (std::fabs(segment.length) <= isd::kTol) {
        const Vec2 mid = segment.GetGlobalPosition();
        return isd::PointMeets(mid, line) ? isd::NewPoint(mid) : RtSharedPtr<CEntity2D>();
    }
    RtSharedPtr<CEntity2D> x = IntersectLines2D(line, isd::CarrierOf(segment));
    if (!x) return {};
    if (x->GetDimension() == 0) {
        const Vec2 s = segment.GetStart(), e = segment.GetEnd();
        const Vec2 p = AsPosed(*x).GetGlobalPosition();
        const double ex = e.x - s.x, ey = e.y - s.y;
        // t is the position along the segment, 0 at the start and 1 at the end, both included and
        // with no tolerance added. For a segment from (0, 0) to (4, 0), a crossing at (5, 0) gives
        // t = 20 / 16 = 1.25 and is rejected.
        const double t = ((p.x - s.x) * ex + (p.y - s.y) * ey) / (ex * ex + ey * ey);
        if (t >= 0.0 && t <= 1.0) return x;
        return {};
    }
    // A result of dimension 1 is the line itself, found to coincide; the answer is narrowed to the
    // segment.
    if (x->GetDimension() == 1) return segment.CloneShared();
    return {};
}

RtSharedPtr<CEntity2D> IntersectSegments2D(const CSegment2D& a, const CSegment2D& b) {
    const Pose2D ga = a.GetGlobalPose();
    const RtSharedPtr<CLine2D> carrier = MakeSharedLine2D({ga.x, ga.y}, {ga.c, ga.s});
    // b is clipped against a's endless line first, so a resulting point is known to be within b
    // and only has to be tested against a.
    RtSharedPtr<CEntity2D> x = IntersectLineSegment2D(*carrier, b);
    if (!x) return {};
    if (x->IsType(geometry_type::kPoint2D)) return x->Intersects(a) ? x : RtSharedPtr<CEntity2D>();
    if (!x->IsType(geometry_type::kSegment2D)) return {};
    // b lies on a's carrier: the overlap, in a's frame first.
    const double l = -a.length / 2.0, h = a.length / 2.0;
    // On a common line R.c is close to 1 or -1, so b shrinks to an interval on a's x axis. Let a
    // and b both have length 4, with b centred at x = 3 and reversed: b0 = 5, b1 = 1, and the
    // overlap with [-2, 2] is [1, 2].
    const Pose2D R = ComposePose2D(InversePose2D(ga), b.GetGlobalPose());
    const double b0 = R.x - (b.length / 2.0) * R.c, b1 = R.x + (b.length / 2.0) * R.c;
    const double o = std::fmin(b0, b1), m = std::fmax(b0, b1);
    // The comparisons are strict, so segments that merely touch end to end pass and give an
    // overlap of zero length.
    if ((l > o && l > m) || (h < o && h < m)) return {};
    CSegment2D overlap(std::fmax(l, o), 0.0, std::fmin(h, m), 0.0);
    // The overlap was built in rising x; b0 > b1 means b runs the other way.
    if (b0 > b1) overlap.Reverse();
    // Until this step the overlap's local pose is expressed in a's frame; composing with ga makes
    // it global.
    overlap.SetGlobalPose(ComposePose2D(ga, overlap.localPose));
    return MakeSharedInPlace<CSegment2D>(overlap);
}

EntitySet2D IntersectLineCircle2D(const CLine2D& line, const CCircle2D& circle) {
    EntitySet2D set;
    const Pose2D gl = line.GetGlobalPose();
    const Vec2 c = circle.GetGlobalPosition();
    const double r = circle.radius;
    const double dx = gl.x - c.x, dy = gl.y - c.y;
    const double b = gl.s * gl.s + gl.c * gl.c;
    // Points of the line are its origin plus t times its direction, and the circle equation gives
    // t = -k + w or -k - w with w * w = q. For radius 5 at the origin and a line through (1, 3)
    // along x: k = 1, q = 1 - (10 - 25) = 16, w = 4, so x is 4 and -4.
    const double k = (gl.s * dy + gl.c * dx) / b;
    const double q = k * k - (dx * dx + dy * dy - r * r) / b;
    if (q < -isd::kTol) return set;
    // A q within the tolerance of zero counts as tangent, which also keeps a slightly negative q
    // out of the square root.
    const double w = std::fabs(q) <= isd::kTol ? 0.0 : std::sqrt(q);
    const Vec2 p1{gl.x + (w - k) * gl.c, gl.y + (w - k) * gl.s};
    const Vec2 p2{gl.x + (-k - w) * gl.c, gl.y + (-k - w) * gl.s};
    set.PushBack(isd::NewPoint(p1));
    if (!(IsNearlyEqual(p1.x, p2.x, isd::kTol, isd::kTol) && IsNearlyEqual(p1.y, p2.y, isd::kTol, isd::kTol))) {
        set.PushBack(isd::NewPoint(p2));
    }
    return set;
}

EntitySet2D IntersectSegmentCircle2D(const CSegment2D& segment, const CCircle2D& circle) {
    EntitySet2D set;
    if (std::fabs(segment.length) <= isd::kTol) {
        const Vec2 mid = segment.GetGlobalPosition();
        if (isd::PointMeetsCircle(mid, circle)) set.PushBack(isd::NewPoint(mid));
        return set;
    }
    // Solves for the endless line, then keeps the hits between the ends in the order found.
    EntitySet2D candidates = IntersectLineCircle2D(isd::CarrierOf(segment), circle);
    const Vec2 s = segment.GetStart(), e = segment.GetEnd();
    const double ex = e.x - s.x, ey = e.y - s.y;
    const double l2 = ex * ex + ey * ey;
    for (RtSharedPtr<CEntity2D>& h : candidates) {
        const Vec2 p = AsPosed(*h).GetGlobalPosition();
        const double t = ((p.x - s.x) * ex + (p.y - s.y) * ey) / l2;
        if (l2 <= isd::kTol || (t >= 0.0 && t <= 1.0)) set.PushBack(std::move(h));
    }
    return set;
}

int IntersectCircles2D(const CCircle2D& a, const CCircle2D& b, Vec2 out[2], bool& identical) {
    const Vec2 pa = a.GetGlobalPosition(), pb = b.GetGlobalPosition();
    const double ra = a.radius, rb = b.radius;
    const double d = pa.y - pb.y, e = pa.x - pb.x;
    // Subtracting the two circle equations leaves the line e * x + d * y = (g - f) / 2, which
    // holds every common point. It is solved as a line against circle a alone, since a point on
    // both that line and a is on b too.
    const double f = ra * ra - pa.x * pa.x - pa.y * pa.y, g = rb * rb - pb.x * pb.x - pb.y * pb.y;
    identical = false;
    int count = 0;
    bool haveLine = true;
    Vec2 through{0.0, 0.0};
    double angle = 0.0;
    // Divides by the larger of the two centre offsets, which keeps the slope at or below 1 in
    // size. For radius 5 at (0, 0) and (6, 0): e = -6, f - g = 36, the line is x = 3, and the
    // points are (3, 4) and (3, -4).
    if (std::fabs(d) > std::fabs(e) && std::fabs(d) > isd::kTol) {
        through = {0.0, (f - g) * (-0.5) / d};
        angle = std::atan2(-e / d, 1.0);
    } else if (std::fabs(e) > isd::kTol) {
        through = {(f - g) * (-0.5) / e, 0.0};
        angle = std::atan2(1.0, -d / e);
    } else {
        // Concentric circles have no such line, whatever their radii, so the count stays 0.
        haveLine = false;
    }
    if (haveLine) {
        // The radical line against circle A, as the line-circle routine does.
        const double sn = std::sin(angle), cs = std::cos(angle);
        const double dx = through.x - pa.x, dy = through.y - pa.y;
        const double bb = sn * sn + cs * cs;
        const double k = (sn * dy + cs * dx) / bb;
        const double q = k * k - (dx * dx + dy * dy - ra * ra) / bb;
        if (!(q < -isd::kTol)) {
            const double w = std::fabs(q) <= isd::kTol ? 0.0 : std::sqrt(q);
            out[count++] = {through.x + (w - k) * cs, through.y + (w - k) * sn};
            const Vec2 p2{through.x + (-k - w) * cs, through.y + (-k - w) * sn};
            if (!(IsNearlyEqual(out[0].x, p2.x, isd::kTol, isd::kTol) &&
                  IsNearlyEqual(out[0].y, p2.y, isd::kTol, isd::kTol))) {
                out[count++] = p2;
            }
        }
    }
    // The centre test here is met exactly when no line was found, so identical is never reported
    // together with points.
    if (std::fabs(e) <= isd::kTol && std::fabs(d) <= isd::kTol && IsNearlyEqual(ra, rb, isd::kTol, isd::kTol)) {
        identical = true;
    }
    return count;
}

EntitySet2D IntersectCircles2D(const CCircle2D& a, const CCircle2D& b) {
    EntitySet2D set;
    Vec2 points[2];
    bool identical = false;
    const int n = IntersectCircles2D(a, b, points, identical);
    for (int i = 0; i < n; ++i) set.PushBack(isd::NewPoint(points[i]));
    if (identical) set.PushBack(a.Clone());
    return set;
}

EntitySet2D IntersectionSet2D(const CGeometry2D& self, const CEntity2D& other) {
    const uint32_t T = self.GetTypeId(), O = other.GetTypeId();
    EntitySet2D set;
    // This guard must come before AsPosed and the casts. It also ensures that the inner defaults
    // below see just a triangle or a rectangle.
    if (!other.IsElementary() || !isd::IsPrimitive(T) || !isd::IsPrimitive(O)) return set;
    const CGeometry2D& o = AsPosed(other);
    namespace g = isd::gt;
    switch (T) {
        case g::kPoint2D: {
            const CPoint2D& p = isd::Pt(self);
            if (O == g::kDisc2D) return isd::PointDisc(p, isd::Dc(o));
            if (isd::IsPolygon(O)) return isd::PointOutline(p, o);
            return isd::PointCurve(p, o);
        }
        case g::kLine2D: {
            const CLine2D& l = isd::Ln(self);
            switch (O) {
                case g::kPoint2D: return isd::PointCurve(isd::Pt(o), l);
                // Coincident lines give a line copy, which is filtered, so the set is empty, as it
                // is for parallel lines apart.
                case g::kLine2D: isd::AppendPoint(set, IntersectLines2D(l, isd::Ln(o))); return set;
                case g::kSegment2D: isd::AppendPoint(set, IntersectLineSegment2D(l, isd::Sg(o))); return set;
                case g::kCircle2D: return IntersectLineCircle2D(l, isd::Cr(o));
                case g::kDisc2D: return IntersectLineCircle2D(l, isd::BorderOf(isd::Dc(o)));
                default: return isd::LineOutline(l, o);
            }
        }
        case g::kSegment2D: {
            const CSegment2D& s = isd::Sg(self);
            switch (O) {
                case g::kPoint2D: return isd::PointCurve(isd::Pt(o), s);
                case g::kLine2D: isd::AppendPoint(set, IntersectLineSegment2D(isd::Ln(o), s)); return set;
                case g::kSegment2D: isd::AppendPoint(set, IntersectSegments2D(s, isd::Sg(o))); return set;
                case g::kCircle2D: return IntersectSegmentCircle2D(s, isd::Cr(o));
                case g::kDisc2D: return IntersectSegmentCircle2D(s, isd::BorderOf(isd::Dc(o)));
                default: return isd::SegmentOutline(s, o);
            }
        }
        case g::kCircle2D: {
            const CCircle2D& c = isd::Cr(self);
            switch (O) {
                case g::kPoint2D: return isd::PointCurve(isd::Pt(o), c);
                case g::kLine2D: return IntersectLineCircle2D(isd::Ln(o), c);
                case g::kSegment2D: return IntersectSegmentCircle2D(isd::Sg(o), c);
                case g::kCircle2D: return isd::CirclesPoints(c, isd::Cr(o));
                case g::kDisc2D: return isd::CirclesPoints(c, isd::BorderOf(isd::Dc(o)));
                default: return isd::OutlineCircle(o, c);
            }
        }
        case g::kDisc2D: {
            const CCircle2D border = isd::BorderOf(isd::Dc(self));
            switch (O) {
                case g::kPoint2D: return isd::PointDisc(isd::Pt(o), isd::Dc(self));
                case g::kLine2D: return IntersectLineCircle2D(isd::Ln(o), border);
                case g::kSegment2D: return IntersectSegmentCircle2D(isd::Sg(o), border);
                // The circle goes first and the border second, as in the circle's own disc case,
                // so both call orders run the same computation.
                case g::kCircle2D: return isd::CirclesPoints(isd::Cr(o), border);
                case g::kDisc2D: return isd::CirclesPoints(border, isd::BorderOf(isd::Dc(o)));
                default: return isd::OutlineCircle(o, border);
            }
        }
        default: {    // triangle or rectangle
            switch (O) {
                case g::kPoint2D: return isd::PointOutline(isd::Pt(o), self);
                case g::kLine2D: return isd::LineOutline(isd::Ln(o), self);
                case g::kSegment2D: return isd::SegmentOutline(isd::Sg(o), self);
                case g::kCircle2D: return isd::OutlineCircle(self, isd::Cr(o));
                case g::kDisc2D: return isd::OutlineCircle(self, isd::BorderOf(isd::Dc(o)));
                // Borders alone are compared: an area lying strictly inside the other gives an
                // empty set.
                default:
                    // Rectangle with triangle walks the triangle's edges;
                    // same-type pairs walk the other's.
                    if (T == g::kRectangle2D && O == g::kTriangle2D) return isd::OutlineArea(o, self);
                    if (T == g::kTriangle2D && O == g::kRectangle2D) return isd::OutlineArea(self, o);
                    return isd::OutlineArea(o, self);
            }
        }
    }
}

RtVector<RtSharedPtr<CEntity2D>> CGeometry2D::Intersection(const CEntity2D& other) const {
    return IntersectionSet2D(*this, other);
}
