#include "geometry/3d/round_distances_3d.h"

#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <new>
#include <utility>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"

namespace {
namespace round_distances_3d_detail {

// The interior answer a circle's search gives for a flat piece in the
// plane where coordinate a equals `level` (the circle of radius r posed by
// P in the piece's frame; `over(p)` tells whether p's foot on the plane
// lies on the piece): 0 for a section point on the piece, else the gap of
// the rim point nearest the plane when it stands over the piece, else
// infinite; `from`, `to` get the rim point and its foot on the plane.
template <class Over>
double RimOverPlaneLength(double r, const Frame3x4& P, int a, double level, Over over, Vec3& from, Vec3& to) {
    const auto height = [&](const Vec3& p) { return (a == 0 ? p.x : a == 1 ? p.y : p.z) - level; };
    // The rim point p and its foot on the plane.
    const auto ends = [&](const Vec3& p) {
        from = to = p;
        (a == 0 ? to.x : a == 1 ? to.y : to.z) = level;
    };
    const Vec3 U = Column(P.R, 0), V = Column(P.R, 1);
    if (std::fabs(std::fabs(P.R(a, 2)) - 1.0) <= 1e-12) {
        const Vec3 p0 = P.t + r * U;
        if (!over(p0)) return HUGE_VAL;
        const double z = std::fabs(height(p0));
        ends(p0);
        return z <= 1e-12 ? 0.0 : z;
    }
    // In the circle's plane: w climbs steepest across the face's plane, t
    // runs level with it.
    const double ua = P.R(a, 0), va = P.R(a, 1), k = std::sqrt(ua * ua + va * va);
    const Vec3 w = (ua / k) * U + (va / k) * V, t = (va / k) * U - (ua / k) * V;
    const double e = height(P.t);
    if (AtMost(std::fabs(e) / k, r)) {
        const double along = -e / k, q = r * r - along * along, half = q <= 1e-12 ? 0.0 : std::sqrt(q);
        for (const double side : {half, -half}) {
            const Vec3 x = P.t + along * w + side * t;
            if (over(x)) {
                from = to = x;
                return 0.0;
            }
        }
        return HUGE_VAL;
    }
    const Vec3 p = P.t - (e > 0.0 ? r : -r) * w;
    const double z = std::fabs(height(p));
    ends(p);
    return z > 0.0 && over(p) ? z : HUGE_VAL;
}

// The same for the box's face of axis a and side s.
double FaceInteriorLength(double r, const Frame3x4& P, const double* h, int a, double s, Vec3& from, Vec3& to) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    return RimOverPlaneLength(
        r, P, a, s * h[a],
        [&](const Vec3& p) {
            const double q[3] = {p.x, p.y, p.z};
            return AtMost(std::fabs(q[b]), h[b]) && AtMost(std::fabs(q[c]), h[c]);
        },
        from, to);
}

// Whether every point the face interiors' rim tests take (the centre's
// coordinate v along a box axis moved by at most the radius r times the
// disc's spread s there, with reach = r s) lies beyond the tolerant bounds
// |v| <= h of the face test along that axis. Those points lie within
// r (1 + 2e-12) + 2e-12 of the centre in the disc's plane, so along the
// axis within reach + 2e-12 (1 + r) s, with roundings of a few ulps of
// |v| + (1 + r)(1 + s); the tolerant test passes only up to
// |h| + 1e-12 + 1e-12 |v|. The margin of 1e-9 covers both many times over;
// NaN and infinite sizes never pass.
bool DiscBesideSlab(double v, double s, double reach, double r, double h) {
    const double margin = 1e-9 * (1.0 + std::fabs(v) + (1.0 + r) * (1.0 + s));
    return std::fabs(v) - reach - margin > std::fabs(h) * (1.0 + 1e-9) + 1e-9;
}

bool FiniteFrame(const Frame3x4& P) {
    double sum = P.t.x + P.t.y + P.t.z;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += P.R(r, c);
    return std::isfinite(sum);
}

// A lower bound of the distance of the edge from p to q (in the disc's
// frame) from the disc of radius r about the origin in the xy-plane, on the
// gaps a0, a1 of its ends from their disc points. For any unit n the
// distance of x from the disc is at least n.x - r |n_xy| (the disc's
// support): a line along the edge. With n the gaps' directions the line of
// the first end falls along the edge and the other's climbs; at any s the
// lower of the two is at most their crossing's value, so at most the least
// over the edge of the larger. Lowered by what the edge's search may come
// below the true distance (a crossing or a foot within the tolerance of the
// disc: up to 1e-6 beyond its rim, 1e-12 off its plane) and by roundings of
// a few ulps of |p| + |q| + r. -inf where it tells nothing (NaN, no crossing).
double EdgeTangentBound(double r, const Vec3& p, const Vec3& q, const Vec3& a0, const Vec3& a1) {
    const double f0 = std::sqrt(Dot(a0, a0)), f1 = std::sqrt(Dot(a1, a1));
    if (!(f0 > 0.0 && f1 > 0.0)) return -HUGE_VAL;
    const Vec3 n0 = (1.0 / f0) * a0, n1 = (1.0 / f1) * a1, e = q - p;
    const double A0 = Dot(n0, p) - r * std::sqrt(n0.x * n0.x + n0.y * n0.y), B0 = Dot(n0, e);
    const double A1 = Dot(n1, p) - r * std::sqrt(n1.x * n1.x + n1.y * n1.y), B1 = Dot(n1, e);
    if (!(B0 < 0.0 && B1 > 0.0)) return -HUGE_VAL;
    // |B0 s| and |B1 s| stay below |A1 - A0|: the roundings stay small.
    const double s = (A1 - A0) / (B0 - B1), l0 = A0 + B0 * s, l1 = A1 + B1 * s;
    const double size = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z);
    return (l0 < l1 ? l0 : l1) - (2e-6 + 1e-11 * (1.0 + r + size));
}

// The nearest point of the disc of radius r about the origin in the xy-plane.
[[gnu::always_inline]] inline Vec3 OnDiscOf(double r, const Vec3& p) {
    const double k = p.x * p.x + p.y * p.y, rr = r * r;
    // Clearly beyond the tolerances (1e-12 absolute, 1e-12 relative) the
    // tolerant test fails: asked first, it spares that test for most points.
    if (!(k > rr * (1.0 + 2e-12) + 2e-12) && AtMost(k, rr)) return {p.x, p.y, 0.0};
    const double rho = std::sqrt(k);
    return {r * p.x / rho, r * p.y / rho, 0.0};
}

// The cylinder's rule on the nearest points a (on A) and c (on the axis) of
// A and the axis segment: a contact, the cap's answer when c is a cap
// centre (`cap(centre)`), a contact within the radius, else the lateral gap.
// `from`, `to` get the pair's ends.
template <class Cap>
double CylinderRule(const CCylinder3D& cylinder, const Frame3x4& P, const Vec3& a, const Vec3& c, Cap cap, Vec3& from,
                    Vec3& to) {
    const double hh = 0.5 * cylinder.height;
    const Vec3 g = c - a;
    const double L = std::sqrt(Dot(g, g));
    from = a, to = c;
    if (!(std::fabs(L) > 1e-12)) return L;
    const CylinderCapTest atCap(P, hh, L);
    for (const Vec3& centre : {Vec3{0.0, 0.0, hh}, Vec3{0.0, 0.0, -hh}}) {
        const Vec3 off = c - centre;
        if (atCap(off)) return cap(centre);
    }
    if (AtMost(L, cylinder.radius)) {
        to = a;
        return 0.0;
    }
    to = c - (cylinder.radius / L) * g;
    const Vec3 e = to - a;
    return std::sqrt(Dot(e, e));
}

// The cylinder's axis segment from top to bottom, posed in the frame where
// the cylinder is posed by Q.
Frame3x4 AxisSeenFrom(const CCylinder3D& cylinder, const Frame3x4& Q, double& length) {
    const double hh = 0.5 * cylinder.height;
    const Vec3 top{0.0, 0.0, hh}, bottom{0.0, 0.0, -hh}, down = bottom - top;
    length = std::sqrt(Dot(down, down));
    // Every direction straight down takes the same angles.
    static const RotationMatrix kDown = RotationAlongDirection({0.0, 0.0, -1.0});
    const Frame3x4 own{down.z < 0.0 ? kDown : RotationAlongDirection(down), 0.5 * top + 0.5 * bottom};
    Frame3x4 axis;
    PreComposeFrames(Q, own, axis);
    return axis;
}

// Whether the rim search of the segment from a to b (in the disc's frame)
// keeps clear of the rim point nearest its end e, which lies beyond the rim
// (rho from the axis) at the distance w from it, the disc's distance
// climbing away from e at the slope s: the search's candidates are the rim
// points whose cosines are roots of its quartic, and none lies near e's
// (the quartic's value there over its steepest slope on [-1, 1], less the
// roots' own error), so each stands clearly farther from the segment than e
// and the search answers e.
bool RimSearchMissesEnd(double r, const Vec3& a, const Vec3& b, const Vec3& e, double rho, double w, double s) {
    // A rim point whose cosine differs by eta lies at least r * eta from e's
    // rim point, so at least sqrt(w^2 + rho * r * eta^2) from e; the
    // segment's points nearer to it climb off the disc at s.
    const auto clear = [&](double eta) {
        const double apart = std::sqrt(w * w + rho * r * eta * eta) - w;
        return s * apart / (1.0 + s) > 1e-10 * (1.0 + w);
    };
    // Every step of `clear` rounds monotonically, so an eta that clears
    // clears every larger one too: asked first, beside the quartic, for the
    // eta most ends exceed, it leaves the division, the minimum and the root
    // off the chain that follows the quartic.
    constexpr double kEta = 1e-3, kShare = kEta + 2e-6;
    const bool clears = clear(kEta);
    const Vec3 d = b - a, m = 0.5 * a + 0.5 * b;
    const double L = std::sqrt(Dot(d, d));
    if (!(L > 1e-12)) return false;
    const Vec3 u = (1.0 / L) * d, q = m - Dot(m, u) * u;
    const double k = u.x * u.x + u.y * u.y;
    double c[5];
    RimLineQuartic(r, q, u, c);
    const double X = e.x / rho;
    const double value = c[0] + X * (c[1] + X * (c[2] + X * (c[3] + X * c[4])));
    const double steep = std::fabs(c[1]) + 2.0 * std::fabs(c[2]) + 3.0 * std::fabs(c[3]) + 4.0 * std::fabs(c[4]);
    if (!(k > 1e-6) || !(steep > 0.0)) return false;
    // |value| / steep and 1 - X at least kShare give an eta of at least kEta
    // below (the product's margin covers its rounding, a normal steep keeps
    // the product normal).
    if (clears && steep > 1e-300 && std::fabs(value) >= kShare * steep * (1.0 + 1e-9) && 1.0 - X >= kShare)
        return true;
    // Without a usable root the search answers the angle 0.
    const double eta = std::fmin(std::fabs(value) / steep, 1.0 - X) - 1e-6;
    if (!(eta > 0.0)) return false;
    return clear(eta);
}

// Whether the disc search of the segment from a to b (in the disc's frame)
// answers its end e (a when `first`), at the disc's distance w > 0 with
// g = e - its disc point, where the distance climbs away from e: the rim
// stays clearly farther (the disc's distance climbs at least at its slope s
// from e, being convex, the rim's falls at most at rate 1 from its distance
// at e), or the rim's search keeps clear of e's rim point.
bool EndAnswersDiscSearch(double r, const Vec3& a, const Vec3& b, bool first, double w, const Vec3& g) {
    const Vec3& e = first ? a : b;
    const Vec3 ab = b - a;
    const double rho = std::sqrt(e.x * e.x + e.y * e.y), tolerance = w + 1e-12 * (1.0 + w);
    const double L = std::sqrt(Dot(ab, ab)), slope = (first ? Dot(g, ab) : -Dot(g, ab)) / (w * L);
    // Beyond the rim e's disc point is its rim point: the slope bound adds nothing.
    if (rho > r) return (slope > 0.0 && RimSearchMissesEnd(r, a, b, e, rho, w, slope)) || RoundEdgeBound(false, r, a, b) > tolerance;
    const double rim = std::sqrt(e.z * e.z + (rho - r) * (rho - r));
    if (slope > 0.0 && rim > w && w + slope * (rim - w) / (1.0 + slope) > tolerance) return true;
    return RoundEdgeBound(false, r, a, b) > tolerance;
}

// The segment of length L (posed by P) against the disc of radius r: where
// the distance from the disc, convex along the segment, climbs away from an
// end that is clear of the disc, that end and its nearest disc point (the
// first end on a tie, as the full search takes them); else the full search.
// A caller that wants the search's own points gets the end only where the
// rim stays clearly farther, so that the search would not keep its rim pair.
double SegmentDiscFast(double L, double r, const Frame3x4& P, bool points, Vec3& from, Vec3& to) {
    if (r >= 0.0) {
        const Vec3 x = Column(P.R, 0);
        const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x, d = s2 - s1;
        const Vec3 q1 = OnDiscOf(r, s1), q2 = OnDiscOf(r, s2), g1 = s1 - q1, g2 = s2 - q2;
        const double d1 = std::sqrt(Dot(g1, g1)), d2 = std::sqrt(Dot(g2, g2));
        if ((d1 > 1e-12 && Dot(g1, d) >= 0.0) || (d2 > 1e-12 && Dot(g2, d) <= 0.0)) {
            const bool first = !(d1 > d2);
            const double w = first ? d1 : d2;
            if (!points || EndAnswersDiscSearch(r, s1, s2, first, w, first ? g1 : g2)) {
                from = first ? s1 : s2, to = first ? q1 : q2;
                return w;
            }
        }
    }
    return SegmentDiscPoints(L, r, P, from, to);
}

// CylinderDistanceResult for a segment of length L posed by P in the
// cylinder's frame: `from` on the segment, `to` on the cylinder (the result's
// own with `points`, else at the same distance).
double SegmentCylinderPoints(double L, const CCylinder3D& cylinder, const Frame3x4& P, bool points, Vec3& from,
                             Vec3& to) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onSegment;
    SegmentSegmentPoints3D(axisLength, L, axis, onAxis, onSegment);
    TransformPoint(P, onAxis);
    TransformPoint(P, onSegment);
    return CylinderRule(
        cylinder, P, onSegment, onAxis,
        [&](const Vec3& centre) {
            // The segment seen from the cap, as the result's mirrored steps pose it.
            Frame3x4 local{kIdentityRotation, centre};
            PreMultiplyFrame(local, Q);
            InvertFrame(local);
            const double w = SegmentDiscFast(L, std::fmax(cylinder.radius, 0.0), local, points, from, to);
            from = from + centre, to = to + centre;
            return std::isinf(w) ? w : std::sqrt(Dot(to - from, to - from));
        },
        from, to);
}

// DiscDiscDistanceResult's length. Where one disc lies wholly on one side of
// the other's plane and its point nearest that plane stands over the other
// disc, that height is the distance (every pair of points is at least as far
// apart) and the rims' search is not needed; overlapping chords are a
// contact; else the rims' search without its segment. Parallel discs and
// radii up to 1e-12 by the result itself.
double DiscDiscLength(double a, double b, const Frame3x4& P) {
    const double r13 = P.R(0, 2), r23 = P.R(1, 2), r33 = P.R(2, 2);
    if (!(a > 1e-12 && b > 1e-12 && std::fabs(std::fabs(r33) - 1.0) > 1e-12 && r13 * r13 + r23 * r23 > 1e-24))
        return DiscDiscPosed(a, b, P).length;
    // The line where the planes meet, through o along v (in B's plane).
    const double l = r13 * r13 + r23 * r23;
    const Vec3 t = P.t, o{t.x + r13 * r33 * t.z / l, t.y + r23 * r33 * t.z / l, 0.0}, v{r23, -r13, 0.0};
    const auto foot = [&](const Vec3& p) { return o + (Dot(p - o, v) / Dot(v, v)) * v; };
    const Vec3 FA = foot(t), FB = foot({0.0, 0.0, 0.0});
    const double vA = std::sqrt(Dot(t - FA, t - FA)), vB = std::sqrt(Dot(FB, FB));
    if (a >= vA && b >= vB) {
        const Vec3 u = (1.0 / std::sqrt(Dot(v, v))) * v;
        const double sA = Dot(FA - o, u), hA = std::sqrt(std::fmax(a * a - vA * vA, 0.0));
        const double sB = Dot(FB - o, u), hB = std::sqrt(std::fmax(b * b - vB * vB, 0.0));
        if (AtMost(std::fmax(sA - hA, sB - hB), std::fmin(sA + hA, sB + hB))) return 0.0;
    } else {
        double best = HUGE_VAL;
        if (a < vA) {
            const Vec3 E = t - (a / vA) * (t - FA);
            if (b * b > E.x * E.x + E.y * E.y) best = std::fabs(E.z);
        }
        if (b < vB) {
            const Vec3 G = (b / vB) * FB;
            Frame3x4 Q = P;
            InvertFrame(Q);
            Vec3 g = G;
            TransformPoint(Q, g);
            Vec3 H{g.x, g.y, 0.0};
            TransformPoint(P, H);
            if (a * a > Dot(H - t, H - t)) best = std::fmin(best, std::sqrt(Dot(G - H, G - H)));
        }
        if (best < HUGE_VAL) return best;
    }
    return CircleCircleSearchDistance(a, b, P);
}

// CylinderDistanceResult for a disc of radius r posed by P in the cylinder's
// frame: its length, and with `points` its ends (from on the disc, to on the
// cylinder).
double DiscCylinderPoints(double r, const CCylinder3D& cylinder, const Frame3x4& P, bool points, Vec3& from, Vec3& to) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onDisc;
    if (std::isinf(SegmentDiscFast(axisLength, r, axis, points, onAxis, onDisc))) return HUGE_VAL;
    TransformPoint(P, onAxis);
    TransformPoint(P, onDisc);
    return CylinderRule(
        cylinder, P, onDisc, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            // The radii as CDisc3D clamps them.
            const double top = cylinder.radius > 0.0 ? cylinder.radius : 0.0, own = r > 0.0 ? r : 0.0;
            if (!points) return DiscDiscLength(top, own, cap);
            // The cap's result against the disc, in the disc's frame; its ends
            // as the segment gives them back.
            const segment_state::Posed c = DiscDiscPosed(top, own, cap);
            if (std::isinf(c.length)) return c.length;
            Vec3 onCap, onThis;
            segment_state::EndsOfPose(c.length, c.pose, onCap, onThis);
            TransformPoint(P, onCap);
            TransformPoint(P, onThis);
            from = onThis, to = onCap;
            return std::sqrt(Dot(to - from, to - from));
        },
        from, to);
}

// CylinderDistanceResult for the cylinder A posed by P in B's frame: its
// length, and with `points` its ends (from on A, to on B).
double CylinderCylinderPoints(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P, bool points, Vec3& from,
                              Vec3& to) {
    if (!FiniteFrame(P) || !std::isfinite(A.height + A.radius + B.height + B.radius)) return -1.0;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(B, Q, axisLength);
    Vec3 onAxis, onA;
    if (std::isinf(SegmentCylinderPoints(axisLength, A, axis, points, onAxis, onA))) return -1.0;
    TransformPoint(P, onAxis);
    TransformPoint(P, onA);
    const double w = CylinderRule(
        B, P, onA, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            // The cap's result against A, in A's frame.
            Vec3 onCap, onThis;
            const double d = DiscCylinderPoints(std::fmax(B.radius, 0.0), A, cap, points, onCap, onThis);
            if (points) {
                TransformPoint(P, onCap);
                TransformPoint(P, onThis);
                from = onThis, to = onCap;
            }
            return d;
        },
        from, to);
    return std::isinf(w) ? -1.0 : w;
}

// A frame whose x axis runs along the unit u, at c (the other axes any
// right-handed completion: the segment routines measure in it).
Frame3x4 FrameAlong(const Vec3& u, const Vec3& c) {
    const double sign = std::copysign(1.0, u.z), k = -1.0 / (sign + u.z), m = u.x * u.y * k;
    const Vec3 y{1.0 + sign * u.x * u.x * k, sign * m, -sign * u.x}, z{m, sign + u.y * u.y * k, -u.y};
    return Frame3x4{RotationMatrix{{u.x, u.y, u.z, y.x, y.y, y.z, z.x, z.y, z.z}}, c};
}

// The distance of the segment from a to b (in the disc's frame) from the
// disc of radius r about the origin in the xy-plane: an end where the
// distance, convex along the segment, climbs away from it, else the full
// search.
double EdgeDiscLength(double r, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a, qa = OnDiscOf(r, a), qb = OnDiscOf(r, b), ga = a - qa, gb = b - qb;
    const double da = std::sqrt(Dot(ga, ga)), db = std::sqrt(Dot(gb, gb));
    if ((da > 1e-12 && Dot(ga, d) >= 0.0) || (db > 1e-12 && Dot(gb, d) <= 0.0)) return std::fmin(da, db);
    const double L = std::sqrt(Dot(d, d));
    if (!(L > 1e-12)) return da;
    Vec3 from, to;
    return SegmentDiscPoints(L, r, FrameAlong((1.0 / L) * d, 0.5 * a + 0.5 * b), from, to);
}

// The squared distance of p from the triangle of the vertices v flattened
// onto z = 0 (p's height kept), and its nearest point there.
double FlatTriangleGap2(const Vec3* v, const Vec3& p, Vec3& on) {
    const double abx = v[1].x - v[0].x, aby = v[1].y - v[0].y, acx = v[2].x - v[0].x, acy = v[2].y - v[0].y;
    const auto gap = [&](double x, double y) {
        on = {x, y, 0.0};
        const double dx = p.x - x, dy = p.y - y;
        return dx * dx + dy * dy + p.z * p.z;
    };
    const double apx = p.x - v[0].x, apy = p.y - v[0].y;
    const double d1 = abx * apx + aby * apy, d2 = acx * apx + acy * apy;
    if (d1 <= 0.0 && d2 <= 0.0) return gap(v[0].x, v[0].y);
    const double bpx = p.x - v[1].x, bpy = p.y - v[1].y;
    const double d3 = abx * bpx + aby * bpy, d4 = acx * bpx + acy * bpy;
    if (d3 >= 0.0 && d4 <= d3) return gap(v[1].x, v[1].y);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        const double u = d1 / (d1 - d3);
        return gap(v[0].x + u * abx, v[0].y + u * aby);
    }
    const double cpx = p.x - v[2].x, cpy = p.y - v[2].y;
    const double d5 = abx * cpx + aby * cpy, d6 = acx * cpx + acy * cpy;
    if (d6 >= 0.0 && d5 <= d6) return gap(v[2].x, v[2].y);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double u = d2 / (d2 - d6);
        return gap(v[0].x + u * acx, v[0].y + u * acy);
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        const double u = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return gap(v[1].x + u * (v[2].x - v[1].x), v[1].y + u * (v[2].y - v[1].y));
    }
    on = {p.x, p.y, 0.0};
    return p.z * p.z;
}

// The least distance between the segment t + s x (x a unit, |s| <= h) and
// the segment from p to q, and the s and the edge's share `on` of a nearest
// pair. Nearly parallel
// pieces (the sine of their angle squared up to 1e-12) and an edge up to
// 1e-12 long are measured from the ends, as the segment pair's result does.
double AxisEdgeLength(const Vec3& t, const Vec3& x, double h, const Vec3& p, const Vec3& q, double& s, double& on) {
    const Vec3 e = q - p, w = t - p;
    const double E = Dot(e, e), b = Dot(x, e), a = Dot(x, x), c = Dot(x, w), f = Dot(e, w);
    const auto onAxis = [&](const Vec3& y) { return std::fmin(std::fmax(Dot(y - t, x) / a, -h), h); };
    const auto gap = [&](double sa, double u) {
        const Vec3 g = w + sa * x - u * e;
        return std::sqrt(Dot(g, g));
    };
    const Vec3 n = Cross(x, e);
    if (!(E > 1e-24) || Dot(n, n) <= 1e-12 * E) {
        // The ends of each against the other.
        const auto onEdge = [&](double sa) {
            return E > 0.0 ? std::fmin(std::fmax((f + sa * b) / E, 0.0), 1.0) : 0.0;
        };
        double best = HUGE_VAL;
        for (const double sa : {-h, h}) {
            const double u = onEdge(sa), g = gap(sa, u);
            if (g < best) best = g, s = sa, on = u;
        }
        for (const Vec3& y : {p, q}) {
            const double sa = onAxis(y), u = &y == &p ? 0.0 : 1.0, g = gap(sa, u);
            if (g < best) best = g, s = sa, on = u;
        }
        return best;
    }
    const double denom = a * E - b * b;
    double sa = std::fmin(std::fmax((b * f - c * E) / denom, -h), h), u = (b * sa + f) / E;
    if (u < 0.0) {
        u = 0.0, sa = std::fmin(std::fmax(-c / a, -h), h);
    } else if (u > 1.0) {
        u = 1.0, sa = std::fmin(std::fmax((b - c) / a, -h), h);
    }
    s = sa, on = u;
    return gap(sa, u);
}

// A candidate nearest pair: its distance and ends (`on` the triangle).
struct Candidate {
    double d;
    Vec3 on, other;
    double rim = HUGE_VAL;    // an edge's distance from the disc's rim, where its search ran
};

// Whether two pairs of ends are the same, up to rounding (inline: asked of
// every candidate within the slack).
[[gnu::always_inline]] inline bool SameEnds(const Vec3& on, const Vec3& other, const Vec3& on2, const Vec3& other2) {
    const Vec3 e = on - on2, f = other - other2;
    return Dot(e, e) <= 1e-26 && Dot(f, f) <= 1e-26;
}

// Whether two candidates share their ends, up to rounding.
bool SameEnds(const Candidate& a, const Candidate& b) { return SameEnds(a.on, a.other, b.on, b.other); }

// The slack within which the searches' order could prefer another
// candidate to the least (their tolerances are 1e-12).
double TieSlack(double d) { return 1e-9 * (1.0 + std::fabs(d)); }

// The lengths among the n (at most 32) within the slack of d, as bits
// (NaN counts as within).
inline unsigned WithinSlack(const double* length, int n, double d) {
    const double limit = d + TieSlack(d);
    unsigned near = 0;
    for (int i = 0; i < n; ++i) near |= static_cast<unsigned>(!(length[i] > limit)) << i;
    return near;
}

// The least of the n candidates where it answers alone: every other within
// the slack of it has its ends; else -1 (the searches' order decides).
int SoleNearest(const Candidate* c, int n) {
    int best = 0;
    double least = c[0].d;
    for (int i = 1; i < n; ++i) {
        const bool less = c[i].d < least;
        best = less ? i : best;
        least = less ? c[i].d : least;
    }
    if (!(least < HUGE_VAL)) return -1;
    const double limit = least + TieSlack(least);
    unsigned near = 0;
    for (int i = 0; i < n; ++i) near |= static_cast<unsigned>(!(c[i].d > limit)) << i;
    for (near &= ~(1u << best); near != 0; near &= near - 1)
        if (!SameEnds(c[std::countr_zero(near)], c[best])) return -1;
    return best;
}

// The disc's result against the triangle's edge from p to q (in the
// triangle's frame; a, b the same ends in the disc's frame, which is the
// cylinder's moved to the cap centre c; `disc()` the disc's pose in the
// triangle's frame), in the cylinder's frame (P the triangle's pose there): an end the
// disc's search answers, else that search's steps in the edge's own frame.
template <class Pose>
Candidate EdgeDiscCandidate(double r, const Vec3& a, const Vec3& b, const Vec3& c, Pose disc, const Frame3x4& P,
                            const Vec3& p, const Vec3& q) {
    const Vec3 qa = OnDiscOf(r, a), qb = OnDiscOf(r, b), ga = a - qa, gb = b - qb, ab = b - a;
    const double da = std::sqrt(Dot(ga, ga)), db = std::sqrt(Dot(gb, gb));
    // Every test formed, one branch on them all.
    const bool aAhead = Dot(ga, ab) >= 0.0, bBehind = Dot(gb, ab) <= 0.0;
    if (((da > 1e-12) & aAhead) | ((db > 1e-12) & bBehind)) {
        const bool first = !(da > db);
        const double w = first ? da : db;
        if (EndAnswersDiscSearch(r, a, b, first, w, first ? ga : gb))
            return first ? Candidate{w, a + c, qa + c} : Candidate{w, b + c, qb + c};
    }
    const Vec3 d = q - p;
    const Frame3x4& D = disc();
    Frame3x4 inverse = D;
    InvertFrame(inverse);
    Frame3x4 pose{RotationAlongDirection(d), 0.5 * p + 0.5 * q};
    PreMultiplyFrame(pose, inverse);
    Vec3 onEdge, onDisc;
    const double L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), rim = SegmentCirclePoints(L, r, pose, onEdge, onDisc);
    if (std::isinf(rim) || std::isinf(SegmentDiscPointsAfterRim(L, r, pose, rim, onEdge, onDisc)))
        return {HUGE_VAL, {}, {}};
    for (Vec3* e : {&onEdge, &onDisc}) {
        TransformPoint(D, *e);
        TransformPoint(P, *e);
    }
    return {std::sqrt(Dot(onEdge - onDisc, onEdge - onDisc)), onEdge, onDisc, rim};
}

// Where edges of the triangle cross the disc (cap[1 + i] for edge i, cap[0]
// the rim over the interior): the disc's edge search stops at its first
// contact in edge order, when no edge touches the rim (the rim's own search
// would answer first) and every other candidate is clearly apart; else -1.
int FirstContactEdge(const Candidate* cap) {
    int k = -1;
    for (int i = 0; i < 4; ++i) {
        if (cap[i].d > TieSlack(0.0)) continue;
        if (!(cap[i].d <= 1e-12) || i == 0 || !(cap[i].rim > TieSlack(0.0))) return -1;
        if (k < 0) k = i;
    }
    return k;
}

// The disc's distance from the box (P the disc's pose in the box's frame),
// DiscBoxDistanceResult's length within 1e-12: the least of the candidates
// the faces' search visits face by face (the centre inside, each face's
// interior answer, the disc against each box edge), each edge once rather
// than once per face and taken in the order of the bounds until the next
// bound exceeds the best. The distance from the disc is convex along an
// edge: an edge that climbs away from one of its corners has that corner,
// a candidate already, as its nearest point.
// Negative where the result decides (a radius or pose not finite).
// `seen(length, from, to, turned, edge)` gets every candidate evaluated past
// the corners (the ends in the box's frame, from the disc to the box, with
// kPoints only; `turned`: an edge nearly level with the disc or a face
// nearly parallel to it, where the searches' own ties lie; `edge`: the
// edge's index in kDiscBoxEdges where the pair is the rim search's own,
// else -1); candidates are taken while their bound is within `margin` of
// the best. The corners, candidates before all of them, go to a
// CornerRecord.
constexpr int kDiscBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                     {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The corners as kPoints searches see them: each one's place in the disc's
// frame and the box's, its gap from the disc (its disc point OnDiscOf its
// place in the disc's frame, worked out again where it is needed), the
// least gap that is a number (else infinity), and the edges (bit k for
// kDiscBoxEdges[k]) that climb away from a corner, which is then their
// nearest point.
struct CornerRecord {
    Vec3 inDisc[8], inBox[8];
    double gap[8], least;
    unsigned cornerNearest;
};

// The three edges of kDiscBoxEdges at each corner, in edge order.
struct CornerEdges {
    int at[8][3];
};
constexpr CornerEdges kEdgesAtCorner = [] {
    CornerEdges t{};
    int n[8] = {};
    for (int k = 0; k < 12; ++k)
        for (const int i : kDiscBoxEdges[k]) t.at[i][n[i]++] = k;
    return t;
}();

// Whether corner i is an end of an edge the corner is nearest on and that
// lies level with the disc (as near along a stretch as at the corner): a
// turned candidate then.
[[gnu::always_inline]] inline bool LevelCornerEdge(const CornerRecord& c, int i) {
    for (const int k : kEdgesAtCorner.at[i]) {
        if (!(c.cornerNearest >> k & 1u)) continue;
        const Vec3 d = c.inDisc[kDiscBoxEdges[k][1]] - c.inDisc[kDiscBoxEdges[k][0]];
        if (!(std::fabs(d.z) > 1e-6 * std::sqrt(Dot(d, d)))) return true;
    }
    return false;
}

// A box face as the faces' search poses it: its frame in the box's, the
// disc's pose in its frame (its inverse read in place), its corners.
struct FaceFrames {
    Frame3x4 F, inFace;
    Vec3 c[4], inBox[4];
};

// The six faces as they are posed (bit f of `made` for face f).
struct FaceSet {
    unsigned made = 0;
    FaceFrames face[6];
};

// TransformPoint's steps, inline and by lanes (the face's points are moved a
// few at a time).
inline Vec3 Moved(const Frame3x4& F, const Vec3& p) { return MovedByLanes(F, p); }

// The rims of a face rectangle in FaceEdgeHit's order, by corner.
constexpr int kRim[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

// `rimsByTable`: FaceEdgeHit takes the rims from kRimAtEdge, and the
// corners' places in the box's frame are not needed.
const FaceFrames& FaceOf(const CBox3D& box, const Frame3x4& at, int f, FaceSet& faces, bool rimsByTable = false) {
    FaceFrames& x = faces.face[f];
    if (faces.made >> f & 1u) return x;
    // CBox3D::MakeFace's pose and corners without the entity.
    const int a = f / 2;
    const double s = (f % 2 == 0) ? -1.0 : 1.0;
    x.F.R = kBoxFaceTurns[a];
    x.F.t = {a == 0 ? s * box.sizeX / 2.0 : 0.0, a == 1 ? s * box.sizeY / 2.0 : 0.0, a == 2 ? s * box.sizeZ / 2.0 : 0.0};
    const double width = a == 0 ? box.sizeZ : box.sizeX, height = a == 1 ? box.sizeZ : box.sizeY;
    const double hw = width / 2.0, hh = height / 2.0;
    x.c[0] = {-hw, -hh, 0.0}, x.c[1] = {hw, -hh, 0.0}, x.c[2] = {-hw, hh, 0.0}, x.c[3] = {hw, hh, 0.0};
    if (!rimsByTable)
        for (int i = 0; i < 4; ++i) x.inBox[i] = Moved(x.F, x.c[i]);
    // F's inverse by InvertFrame's steps, without the copy.
    ComposeInverseFramesByLanes(x.F, at, x.inFace);
    faces.made |= 1u << f;
    return x;
}

// Two numbers for each box edge of kDiscBoxEdges.
struct PerEdge {
    int at[12][2];
};

// The faces at each box edge (from corner i to corner j): across its axis,
// on its side, in face order.
constexpr PerEdge kFacesAtEdge = [] {
    PerEdge t{};
    for (int k = 0; k < 12; ++k) {
        const int i = kDiscBoxEdges[k][0], j = kDiscBoxEdges[k][1];
        for (int f = 0, n = 0; f < 6; ++f) {
            const int bit = 1 << (f / 2);
            if (bit != (i ^ j) && ((i & bit) != 0) == (f % 2 == 1)) t.at[k][n++] = f;
        }
    }
    return t;
}();

// The box corner (GetLocalCorners' index) that corner c of face f stands
// for: FacePose turns x faces by a quarter about y (face x along box -z,
// face y along box y), y faces about x (face y along box z), z faces not.
constexpr int FaceCornerInBox(int f, int c) {
    const int a = f / 2, side = f % 2, u = c & 1, v = (c >> 1) & 1;
    const int x = a == 0 ? side : u, y = a == 1 ? side : v, z = a == 0 ? 1 - u : (a == 1 ? v : side);
    return x | y << 1 | z << 2;
}

// The rim (kRim) of each face at box edge k (kFacesAtEdge's order) that
// runs between the edge's corners.
constexpr PerEdge kRimAtEdge = [] {
    PerEdge t{};
    for (int k = 0; k < 12; ++k) {
        const int i = kDiscBoxEdges[k][0], j = kDiscBoxEdges[k][1];
        for (int n = 0; n < 2; ++n) {
            t.at[k][n] = -1;
            for (int m = 0; m < 4; ++m) {
                const int A = FaceCornerInBox(kFacesAtEdge.at[k][n], kRim[m][0]);
                const int B = FaceCornerInBox(kFacesAtEdge.at[k][n], kRim[m][1]);
                if ((A == i && B == j) || (A == j && B == i)) t.at[k][n] = m;
            }
        }
    }
    return t;
}();
static_assert([] {
    for (const auto& rims : kRimAtEdge.at)
        for (const int m : rims)
            if (m < 0) return false;
    return true;
}());

// Whether a face's rim along a box edge may come from kRimAtEdge rather than
// from matching the rims' corners, moved into the box's frame, with the
// edge's to 1e-9. The face turns' entries are 0, 1 or within 6.2e-17 of 0,
// so each moved corner lies within 4e-16 h of the box corner it stands for
// (h the largest half size: one tiny product and one rounding per
// coordinate), and any two box corners lie at least twice the least half
// size apart. With every half size in [1e-6, 1e8] a moved corner stays
// within 1e-7 of its own corner and 1.9e-6 from any other: only the edge's
// own rim can match, the one the table names. (At half sizes above 2e6 even
// that one may miss by rounding, the edge then left out: the table keeps
// it. Below the range other rims may match first, and the matching stays.)
bool RimsByTable(const CBox3D& box) {
    const double x = box.sizeX / 2.0, y = box.sizeY / 2.0, z = box.sizeZ / 2.0;
    // Every test at once, no branch per half size.
    return (x >= 1e-6) & (x <= 1e8) & (y >= 1e-6) & (y <= 1e8) & (z >= 1e-6) & (z <= 1e8);
}

// The turns of a face rectangle's edges in FaceEdgeHit's order (along +x,
// +y, -x, -y): an edge's direction has zeros (+0, as differences of equal
// values) off its axis, so its ratios are exactly the unit direction's
// wherever its own length test passes.
const RotationMatrix kRimTurns[4] = {
    RotationAlongDirection({1.0, 0.0, 0.0}), RotationAlongDirection({0.0, 1.0, 0.0}),
    RotationAlongDirection({-1.0, 0.0, 0.0}), RotationAlongDirection({0.0, -1.0, 0.0})};

// The disc's hit on the box edge p-q (the box's frame) as the faces' search
// works it out from face f: in the face's frame, the rim's search and then
// the disc's, on the rectangle edge that is p-q (the rim `rim` where it is
// known, else the first whose corners match p and q). Its length as the
// search compares it, its ends in the box's frame; infinite without a hit.
// `searched`: the pair is the rim search's own (not an end of the edge nor
// a point of the disc's face), whose place its frame's rounding moves.
// kInFace: the ends left in the face's frame (Moved by face.F gives them in
// the box's), for a caller that may not need them.
template <bool kInFace = false>
double FaceEdgeHit(const FaceFrames& face, double r, const Vec3& p, const Vec3& q, Vec3& onDisc, Vec3& onEdge,
                   bool& searched, int rim = -1) {
    for (int m = rim < 0 ? 0 : rim; m < 4; ++m) {
        const Vec3 &a = face.c[kRim[m][0]], &b = face.c[kRim[m][1]];
        if (rim < 0) {
            const Vec3 &A = face.inBox[kRim[m][0]], &B = face.inBox[kRim[m][1]];
            const auto same = [](const Vec3& x, const Vec3& y) { return Dot(x - y, x - y) <= 1e-18; };
            if (!((same(A, p) && same(B, q)) || (same(A, q) && same(B, p)))) continue;
        }
        const Vec3 d = b - a;
        const double dd = Dot(d, d);
        // The rim's turn read in place from the table.
        RotationMatrix own;
        const bool byTable = dd > 1e-300 && std::isfinite(dd);
        if (!byTable) own = RotationAlongDirection(d);
        const double L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        Frame3x4 pose;
        PreComposeInverseFramesByLanes(face.inFace, byTable ? kRimTurns[m] : own, 0.5 * a + 0.5 * b, pose);
        Vec3 e, o;
        double w = SegmentCirclePoints(L, r, pose, e, o);
        if (std::isinf(w)) return w;
        const Vec3 x = Column(pose.R, 0), s1 = pose.t - (L / 2.0) * x, s2 = pose.t + (L / 2.0) * x;
        const auto equal = [](const Vec3& u, const Vec3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
        const double onRim = w;
        searched = !equal(e, s1) && !equal(e, s2);
        w = SegmentDiscPointsAfterRim(L, r, pose, w, e, o);
        searched = searched && w == onRim;
        e = Moved(face.inFace, e), o = Moved(face.inFace, o);
        const Vec3 g = e - o;
        if constexpr (kInFace)
            onDisc = o, onEdge = e;
        else
            onDisc = Moved(face.F, o), onEdge = Moved(face.F, e);
        return std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    }
    return HUGE_VAL;
}

// What a search for points (kPoints) shares with its caller: the faces it
// posed (none made at the start; with kFaceFrames) and the corners it
// recorded; whether the caller found the disc's centre outside the box, and
// whether the faces' rims come from kRimAtEdge (RimsByTable).
struct PointsSearch {
    FaceSet* faces;
    CornerRecord corners;
    bool centreOutside, rimsByTable;
};

// The disc's answer for the box edge from p to q (in the disc's frame), as
// the disc-box search measures it for the length alone.
double BoxEdgeDiscLength(double r, const Vec3& p, const Vec3& q) {
    const Vec3 d = q - p;
    const double L = std::sqrt(Dot(d, d));
    const Frame3x4 pose{RotationAlongDirection(d), 0.5 * p + 0.5 * q};
    Vec3 onEdge, onDisc;
    const double w = SegmentCirclePoints(L, r, pose, onEdge, onDisc);
    return std::isinf(w) ? w : SegmentDiscPointsAfterRim(L, r, pose, w, onEdge, onDisc);
}

// Whether a box edge (of kDiscBoxEdges, corners in the disc's frame) that
// the search takes (bit k of `open`, its bound 0) crosses the disc's plane
// clearly inside the rim: both ends at least 1e-5 of the size s (which
// bounds the edge's length) off the plane, on either side (the product of
// their heights far beyond the 1e-12 the disc's crossing test asks, the
// edge far from the segment search's flat case: its slope at least 1e-5,
// so the crossing lies within 1e-10 s in any frame), and the crossing
// inside by 1e-9 s. The disc's search then answers the crossing, 0, in the
// disc's frame or in a face's (rims from the table): the search's best
// reaches 1e-12 at the latest there, as it takes the bounds of 0 first.
bool CrossingEdge(double r, const Vec3* corner, const double* bound, unsigned open) {
    for (unsigned left = open & 0xfffu; left != 0; left &= left - 1) {
        const int k = std::countr_zero(left);
        if (!(bound[k] <= 0.0)) continue;
        const Vec3 &p = corner[kDiscBoxEdges[k][0]], &q = corner[kDiscBoxEdges[k][1]];
        const double size = 1.0 + r + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(q.x) +
                            std::fabs(q.y) + std::fabs(q.z);
        if (!(p.z * q.z < 0.0 && std::fabs(p.z) > 1e-5 * size && std::fabs(q.z) > 1e-5 * size)) continue;
        const double s = p.z / (p.z - q.z), x = p.x + s * (q.x - p.x), y = p.y + s * (q.y - p.y);
        if (std::sqrt(x * x + y * y) < r - 1e-9 * size) return true;
    }
    return false;
}

// (kCrossingFirst: with kPoints, a contact at a crossing edge answers
// before the search.)
template <bool kPoints, class Seen, bool kFaceFrames = true, bool kTangents = true, bool kFacesFirst = true,
          bool kCrossingFirst = true>
double DiscBoxSearch(double r, const CBox3D& box, const Frame3x4& P, double margin, Seen seen,
                     PointsSearch* points = nullptr) {
    if (!(r >= 0.0) || !std::isfinite(r) || !FiniteFrame(P)) return -1.0;
    Frame3x4 at = kIdentityFrame;
    at.t = P.t;
    if (!(kPoints && points->centreOutside) && PointInBox3D(box, at)) return 0.0;
    CornerRecord* corners = kPoints ? &points->corners : nullptr;
    // The points' search inverts inline (measured: fewer steps there); the
    // length's keeps InvertFrame's call.
    Frame3x4 inverse;
    if constexpr (kPoints) {
        InvertFrameInto(P, inverse);
    } else {
        inverse = P;
        InvertFrame(inverse);
    }
    // With kPoints the box's corners are kept, turned into `corner`.
    Vec3 ownCorner[8], away[8];
    Vec3(&corner)[8] = kPoints ? corners->inDisc : ownCorner;
    Vec3(&boxCorner)[8] = kPoints ? corners->inBox : ownCorner;
    box.GetLocalCorners(kPoints ? boxCorner : corner);
    double best = HUGE_VAL;
    // (Unrolled scans here and below, on constant indices.)
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        corner[i] = Rotate(inverse.R, kPoints ? boxCorner[i] : corner[i]) + inverse.t;
        const Vec3 onDisc = OnDiscOf(r, corner[i]);
        away[i] = corner[i] - onDisc;
        // w is never -0 and best never NaN: the answer fmin gives.
        const double w = std::sqrt(Dot(away[i], away[i]));
        best = w < best ? w : best;
        // (The caller works out again, and moves, the few disc points it needs.)
        if constexpr (kPoints) corners->gap[i] = w;
    }
    if constexpr (kPoints) corners->least = best;
    const auto& kEdges = kDiscBoxEdges;
    // Candidates 0-11 the edges, 12-17 the faces' interiors: an interior
    // answer lies on the face's plane, no nearer than the rim's reach along
    // the face's normal.
    // Bit i of `open`: candidate i has a bound of its own, the others' are
    // infinite (a NaN bound counts as -inf).
    double bound[18];
    unsigned open = 0;
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k) {
        const Vec3 &p = corner[kEdges[k][0]], &q = corner[kEdges[k][1]];
        const bool cornerNearest = Dot(away[kEdges[k][0]], q - p) >= 0.0 || Dot(away[kEdges[k][1]], p - q) >= 0.0;
        if (cornerNearest) {
            bound[k] = HUGE_VAL;
        } else {
            const double b = RoundEdgeBound(true, r, p, q);
            bound[k] = std::isnan(b) ? -HUGE_VAL : b;
            open |= 1u << k;
        }
    }
    if constexpr (kPoints) corners->cornerNearest = ~open & 0xfffu;
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0}, c[3] = {P.t.x, P.t.y, P.t.z};
    // The disc's spread along each box axis per unit of radius, and its reach.
    double spread[3], reach[3];
    for (int a = 0; a < 3; ++a) {
        spread[a] = std::sqrt(P.R(a, 0) * P.R(a, 0) + P.R(a, 1) * P.R(a, 1));
        reach[a] = r * spread[a];
    }
    bool beside[3];
    for (int a = 0; a < 3; ++a) beside[a] = DiscBesideSlab(c[a], spread[a], reach[a], r, h[a]);
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        const int a = i / 2;
        const double e = c[a] - (i % 2 == 0 ? -h[a] : h[a]);
        // No rim point stands over a face the disc lies wholly beside: its
        // interior answers nothing.
        if (beside[(a + 1) % 3] || beside[(a + 2) % 3]) {
            bound[12 + i] = HUGE_VAL;
        } else {
            // fmax(|e| - reach, 0): above 0 itself, else +0 (a NaN too).
            bound[12 + i] = _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(std::fabs(e) - reach[a]), _mm_setzero_pd()));
            open |= 1u << (12 + i);
        }
    }
    // The candidates that can still beat the corners, in the order of their
    // bounds (the earlier on a tie): where an infinite bound is beyond the
    // margin of the best, the open ones alone.
    const auto above = [&](double b) { return b > best + margin * (1.0 + best); };
    // (For the length alone the faces' interiors come first, each kind in
    // that order: see below.)
    constexpr bool kCheapFirst = !kPoints && kFacesFirst;
    const auto after = [&](int x, int i) {
        if (kCheapFirst && (x < 12) != (i < 12)) return x < 12;
        return bound[x] > bound[i];
    };
    int order[18], n = 0, faces = 0;
    for (unsigned left = above(HUGE_VAL) ? open : 0x3ffffu; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        if (above(bound[i])) continue;
        faces += i >= 12;
        int j = n++;
        for (; j > 0 && after(order[j - 1], i); --j) order[j] = order[j - 1];
        order[j] = i;
    }
    // Candidate k's answer (the ends in the box's frame with kPoints).
    const auto measure = [&](int k, Vec3& from, Vec3& to, bool& turned, bool& searched) {
        double w;
        if (k < 12) {
            const Vec3 &p = corner[kEdges[k][0]], &q = corner[kEdges[k][1]], d = q - p;
            const double L = std::sqrt(Dot(d, d));
            if constexpr (kPoints && kFaceFrames) {
                // As the faces' search works it out from the first face at
                // the edge (the winner's second face comes later).
                const bool byTable = points->rimsByTable;
                w = FaceEdgeHit(FaceOf(box, P, kFacesAtEdge.at[k][0], *points->faces, byTable), r,
                                boxCorner[kEdges[k][0]], boxCorner[kEdges[k][1]], from, to, searched,
                                byTable ? kRimAtEdge.at[k][0] : -1);
                turned = !(std::fabs(d.z) > 1e-6 * L);
            } else if constexpr (kPoints) {
                const Frame3x4 pose{RotationAlongDirection(d), 0.5 * p + 0.5 * q};
                Vec3 onEdge, onDisc;
                w = SegmentCirclePoints(L, r, pose, onEdge, onDisc);
                if (!std::isinf(w)) w = SegmentDiscPointsAfterRim(L, r, pose, w, onEdge, onDisc);
                // In the disc's frame, moved to the box's.
                TransformPoint(P, onDisc);
                TransformPoint(P, onEdge);
                from = onDisc, to = onEdge;
                turned = !(std::fabs(d.z) > 1e-6 * L);
            } else {
                w = BoxEdgeDiscLength(r, p, q);
            }
        } else {
            const int a = (k - 12) / 2;
            w = FaceInteriorLength(r, P, h, a, k % 2 == 0 ? -1.0 : 1.0, from, to);
            turned = !(std::fabs(std::fabs(P.R(a, 2)) - 1.0) > 1e-9);
        }
        return w;
    };
    // An edge whose tighter bound cannot come within the margin of the best
    // neither lowers it nor stands beside it.
    const auto tangentAbove = [&](int k) {
        if (!kTangents || k >= 12) return false;
        const int i = kEdges[k][0], j = kEdges[k][1];
        return above(EdgeTangentBound(r, corner[i], corner[j], away[i], away[j]));
    };
    if constexpr (kCheapFirst) {
        // For the length alone the order of the candidates does not matter
        // while none comes within 1e-12 (where the search in order stops at
        // the first that does): a candidate is left out only where its bound
        // shows it above the best so far, so above the least of them all,
        // and every order finds that least. The faces' interiors, cheap, go
        // first: their answers often leave out an edge's search.
        if (!(best > 1e-12) || n == 0) return std::isinf(best) ? -1.0 : best;
        const auto length = [&](int k) {
            Vec3 from, to;
            return k < 12 ? BoxEdgeDiscLength(r, corner[kEdges[k][0]], corner[kEdges[k][1]])
                          : FaceInteriorLength(r, P, h, (k - 12) / 2, k % 2 == 0 ? -1.0 : 1.0, from, to);
        };
        double answer[18];
        unsigned known = 0;
        int touch = -1;
        for (int m = 0; m < n; ++m) {
            const int k = order[m];
            if (above(bound[k]) || tangentAbove(k)) continue;
            answer[k] = length(k);
            known |= 1u << k;
            if (answer[k] < best) best = answer[k];
            if (!(best > 1e-12)) {
                touch = k;
                break;
            }
        }
        if (touch < 0) return std::isinf(best) ? -1.0 : best;
        // A contact: the search in the bounds' order (the two runs merged, an
        // edge, the lower index, first on a tie) answers the first candidate
        // within 1e-12 (every one before it that it measures stays above
        // that, and one it leaves out is above its best); the bounds leave
        // out those above 1e-12.
        best = 1e-12;
        for (int f = 0, e = faces; f < faces || e < n;) {
            const int k = e < n && (f == faces || !(bound[order[e]] > bound[order[f]])) ? order[e++] : order[f++];
            if (k == touch) break;
            if (!(known >> k & 1u)) {
                if (above(bound[k]) || tangentAbove(k)) continue;
                answer[k] = length(k);
            }
            if (answer[k] <= 1e-12) return answer[k];
        }
        return answer[touch];
    }
    if constexpr (kPoints) {
        // A contact the search would find, where it would search: its
        // caller leaves a contact's ends to the faces' search.
        if (kCrossingFirst && best > 1e-12 && (!kFaceFrames || points->rimsByTable) &&
            CrossingEdge(r, corner, bound, open))
            return 0.0;
    }
    for (int m = 0; m < n && best > 1e-12; ++m) {
        const int k = order[m];
        if (above(bound[k])) break;
        if (tangentAbove(k)) continue;
        Vec3 from, to;
        bool turned = false, searched = false;
        const double w = measure(k, from, to, turned, searched);
        if (w < best) best = w;
        if constexpr (kPoints) {
            if (!std::isinf(w)) seen(w, from, to, turned, k < 12 && (searched || !kFaceFrames) ? k : -1);
        }
    }
    return std::isinf(best) ? -1.0 : best;
}

// DiscBoxDistance for the disc of radius r (no entity needed).
double DiscBoxLength(double r, const CBox3D& box, const Frame3x4& P) {
    return DiscBoxSearch<false>(r, box, P, 1e-12, [](double, const Vec3&, const Vec3&, bool, int) {});
}

}  // namespace round_distances_3d_detail
}  // namespace

namespace rd3d = round_distances_3d_detail;

const RotationMatrix& BoxFaceTurn(int axis) { return kBoxFaceTurns[axis]; }

using rd3d::FaceInteriorLength;
using rd3d::FiniteFrame;
using rd3d::OnDiscOf;
using rd3d::RimOverPlaneLength;

bool FiniteFrame3D(const Frame3x4& P) { return FiniteFrame(P); }

double DiscDiscDistance(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) {
    return rd3d::DiscDiscLength(A.radius, B.radius, P);
}

double DiscBoxDistance(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P) {
    return rd3d::DiscBoxLength(disc.radius, box, P);
}

double DiscBoxDistanceByCornerBounds(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P) {
    const auto none = [](double, const Vec3&, const Vec3&, bool, int) {};
    return rd3d::DiscBoxSearch<false, decltype(none), true, false>(disc.radius, box, P, 1e-12, none);
}

double DiscBoxDistanceInBoundOrder(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P) {
    const auto none = [](double, const Vec3&, const Vec3&, bool, int) {};
    return rd3d::DiscBoxSearch<false, decltype(none), true, true, false>(disc.radius, box, P, 1e-12, none);
}

namespace {
namespace round_distances_3d_detail {

// The least slope of an edge against the disc's plane (|cos| of its angle to
// the normal) whose rim pair is taken from the disc's frame: on a flatter
// edge a frame's rounding moves the pair far more (by up to 1e-9 within
// 1e-3 of level), so it is worked out in the faces' frames.
constexpr double kSteepEdge = 0.1;

// DiscBoxNearest, the edges searched in the faces' frames or the disc's.
// `centreOutside`: the caller found the disc's centre outside the box;
// `rimsByTable`: RimsByTable(box) where it may stand; kCrossingFirst:
// DiscBoxSearch's.
template <bool kFaceFrames, bool kCrossingFirst = true>
double NearestPair(double radius, const CBox3D& box, const Frame3x4& P, bool& unique, Vec3& from, Vec3& to,
                   bool centreOutside = false, bool rimsByTable = false) {
    // Every candidate within 1e-9 of the best is taken; any of them with
    // other ends, or a turned one among them, leaves the ends to the search.
    // (The search evaluates each of its 18 at most once: all are kept.)
    struct Seen {
        double length;
        Vec3 from, to;
        bool turned;
        int edge;
    } seen[18];
    int n = 0;
    const auto take = [&](double w, const Vec3& a, const Vec3& b, bool turned, int edge) {
        if (n < 18) seen[n++] = {w, a, b, turned, edge};
    };
    // The faces the search posed serve the winner's second face too.
    FaceSet faces;
    PointsSearch search;
    search.faces = &faces, search.centreOutside = centreOutside, search.rimsByTable = rimsByTable;
    const double d =
        DiscBoxSearch<true, decltype(take), kFaceFrames, true, true, kCrossingFirst>(radius, box, P, 1e-9, take, &search);
    const CornerRecord& corners = search.corners;
    unique = false;
    if (!(d > 1e-9) || !std::isfinite(d)) return d;
    const double near = d + 1e-9 * (1.0 + d);
    // The first candidate at d answers, the corners coming first. The
    // corners within the slack: any such corner's gap is at least their
    // least one.
    unsigned nearD = 0;
    int atCorner = -1, best = -1;
    if (corners.least <= near) atCorner = FirstCornerAt(corners.gap, d, near, nearD);
    for (int i = 0; i < n && atCorner < 0 && best < 0; ++i)
        if (seen[i].length == d) best = i;
    if (atCorner < 0 && best < 0) return d;
    if (atCorner >= 0) {
        from = OnDiscOf(radius, corners.inDisc[atCorner]), to = corners.inBox[atCorner];
        TransformPoint(P, from);
    } else {
        from = seen[best].from, to = seen[best].to;
    }
    for (; nearD != 0; nearD &= nearD - 1) {
        const int i = std::countr_zero(nearD);
        if (LevelCornerEdge(corners, i)) return d;
        // (The answering corner's own ends are moved already.)
        Vec3 onDisc = from;
        if (i != atCorner) onDisc = OnDiscOf(radius, corners.inDisc[i]), TransformPoint(P, onDisc);
        if (!SameEnds(onDisc, corners.inBox[i], from, to)) return d;
    }
    for (int i = 0; i < n; ++i) {
        if (!(seen[i].length <= near)) continue;
        if (seen[i].turned || !SameEnds(seen[i].from, seen[i].to, from, to)) return d;
    }
    const int k = atCorner >= 0 ? -1 : seen[best].edge;
    if (k >= 0) {
        // The rim search's pair is only as exact as its frame: the faces'
        // search works it out in each face at the edge, in face order, a
        // later one equal or nearer taking over (from the disc's frame, on
        // an edge nearly level with it: the first face's, then the second's
        // where the pair is the rim's own).
        const Vec3* corner = corners.inBox;
        const int i = kDiscBoxEdges[k][0], j = kDiscBoxEdges[k][1];
        const int* at = kFacesAtEdge.at[k];
        const double r = MaxWithZero(radius);
        double first = seen[best].length;
        bool searched = true;
        if constexpr (!kFaceFrames) {
            const Vec3 e = corner[j] - corner[i];
            if (std::fabs(Dot(Column(P.R, 2), e)) >= kSteepEdge * std::sqrt(Dot(e, e))) {
                unique = true;
                return d;
            }
            first = FaceEdgeHit(FaceOf(box, P, at[0], faces, rimsByTable), r, corner[i], corner[j], from, to, searched,
                                rimsByTable ? kRimAtEdge.at[k][0] : -1);
            if (std::isinf(first)) return d;
        }
        if (searched) {
            Vec3 a, b;
            // (Its ends moved to the box's frame only where it takes over.)
            const FaceFrames& second = FaceOf(box, P, at[1], faces, rimsByTable);
            const double length = FaceEdgeHit<true>(second, r, corner[i], corner[j], a, b, searched,
                                                    rimsByTable ? kRimAtEdge.at[k][1] : -1);
            if (std::isinf(length)) return d;
            if (!(length > first)) from = Moved(second.F, a), to = Moved(second.F, b);
        }
    }
    unique = true;
    return d;
}

}  // namespace round_distances_3d_detail
}  // namespace

double DiscBoxNearest(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P, bool& unique, Vec3& from, Vec3& to,
                      bool faceFrames, bool rimsByTable, bool crossingFirst, bool centreOutside) {
    const bool table = rimsByTable && rd3d::RimsByTable(box);
    const double r = disc.radius;
    if (!crossingFirst)
        return faceFrames ? rd3d::NearestPair<true, false>(r, box, P, unique, from, to, centreOutside, table)
                          : rd3d::NearestPair<false, false>(r, box, P, unique, from, to, centreOutside, table);
    return faceFrames ? rd3d::NearestPair<true>(r, box, P, unique, from, to, centreOutside, table)
                      : rd3d::NearestPair<false>(r, box, P, unique, from, to, centreOutside, table);
}

// The box's distance from the solid cylinder (P the box's pose in the
// cylinder's frame), CylinderDistanceResult's length within 1e-12 on raw
// points: the axis segment's nearest points, then the cap disc's distance
// or the lateral gap. Negative where the result decides.
namespace {
namespace round_distances_3d_detail {

template <bool kBounded>
double BoxCylinderLength(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, double cut) {
    if (!FiniteFrame(P) || !std::isfinite(cylinder.height) || !std::isfinite(cylinder.radius)) return -1.0;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = rd3d::AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onBox, from, to;
    SegmentBoxPoints3D(axisLength, box, axis, onAxis, onBox);
    TransformPoint(P, onAxis);
    TransformPoint(P, onBox);
    return rd3d::CylinderRule(
        cylinder, P, onBox, onAxis,
        [&](const Vec3& centre) {
            if constexpr (kBounded) {
                // The cap lies within its radius of the centre, whose
                // distance from the box the axis' search found.
                const Vec3 g = onAxis - onBox;
                const double below = std::sqrt(Dot(g, g)) - cylinder.radius;
                if (below > cut) return below;
            }
            Frame3x4 cap;
            PreComposeFrames(Q, Frame3x4{kIdentityRotation, centre}, cap);
            // (A finite radius: fmax(radius, 0) is this.)
            return DiscBoxLength(cylinder.radius > 0.0 ? cylinder.radius : 0.0, box, cap);
        },
        from, to);
}

}  // namespace round_distances_3d_detail
}  // namespace

double BoxCylinderDistance(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P) {
    return rd3d::BoxCylinderLength<false>(box, cylinder, P, HUGE_VAL);
}

double BoxCylinderDistanceBelow(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, double cut) {
    return rd3d::BoxCylinderLength<true>(box, cylinder, P, cut);
}

bool BoxCylinderPoints(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, Vec3& from, Vec3& to) {
    if (!FiniteFrame(P) || !std::isfinite(cylinder.height) || !std::isfinite(cylinder.radius) ||
        !std::isfinite(box.sizeX + box.sizeY + box.sizeZ + box.boundingRadius))
        return false;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = rd3d::AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onBox;
    SegmentBoxPoints3D(axisLength, box, axis, onAxis, onBox);
    onAxis = rd3d::Moved(P, onAxis);
    onBox = rd3d::Moved(P, onBox);
    const double w = rd3d::CylinderRule(
        cylinder, P, onBox, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap;
            PreComposeFrames(Q, Frame3x4{kIdentityRotation, centre}, cap);
            // The cap disc's result in the box's frame, from the disc to the box.
            Vec3 onDisc = cap.t, onFace = cap.t;
            Frame3x4 inner = kIdentityFrame;
            inner.t = cap.t;
            double d = 0.0;
            if (!PointInBox3D(box, inner)) {
                // As the disc-box result: the edges searched in the disc's
                // frame, a faces' frame only for an edge nearly level with
                // the disc (elsewhere they move a firm pair by their
                // rounding alone). The disc as an entity only for the faces'
                // search.
                const double r = MaxWithZero(cylinder.radius);
                bool unique;
                d = rd3d::NearestPair<false>(r, box, cap, unique, onDisc, onFace, true, rd3d::RimsByTable(box));
                if (!unique) {
                    const CDisc3D disc(r);
                    // Several pairs (or a contact): the faces' search and its
                    // order, left short only of what cannot come below d.
                    const double beat = d >= 0.0 && std::isfinite(d) ? edge_search::SkipAbove(d) : HUGE_VAL;
                    if (!DiscBoxFacesEnds(disc, box, cap, beat, onDisc, onFace, d)) return HUGE_VAL;
                }
            }
            onDisc = rd3d::Moved(P, onDisc);
            onFace = rd3d::Moved(P, onFace);
            from = onFace, to = onDisc;
            return d;
        },
        from, to);
    return std::isfinite(w);
}

double CylinderCylinderDistance(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P) {
    Vec3 from, to;
    return rd3d::CylinderCylinderPoints(A, B, P, false, from, to);
}

bool CylinderCylinderResult(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    return rd3d::CylinderCylinderPoints(A, B, P, true, from, to) >= 0.0;
}

// The triangle's distance from the solid cylinder (P the triangle's pose in
// the cylinder's frame), CylinderDistanceResult's length within 1e-12 on raw
// points: the axis segment's distance from the triangle (a crossing of its
// interior, its edges, the axis ends), then the cap disc's distance from the
// triangle where the axis point is a cap centre (the rim over the interior,
// the edges in the order of their lower bounds), else the lateral gap.
// Where the nearest pairs tie along the axis the cap and the side agree.
// Negative where the result decides.
double TriangleCylinderDistance(const CTriangle3D& triangle, const CCylinder3D& cylinder, const Frame3x4& P) {
    const double h = 0.5 * cylinder.height, r = cylinder.radius;
    if (!FiniteFrame(P) || !std::isfinite(h) || !std::isfinite(r) || !(h >= 0.0)) return -1.0;
    const Vec3* v = triangle.vertices;
    const double area = (v[2].x - v[1].x) * (v[0].y - v[2].y) + (v[1].y - v[2].y) * (v[0].x - v[2].x);
    if (!(std::fabs(area) > 1e-12) || !std::isfinite(Dot(v[0], v[0]) + Dot(v[1], v[1]) + Dot(v[2], v[2])))
        return -1.0;
    const auto inTriangle = [&](double x, double y) {
        return PointInTriangle3D(triangle, Frame3x4{kIdentityRotation, Vec3{x, y, 0.0}});
    };
    // The axis in the triangle's frame, from the top down.
    Frame3x4 Q = P;
    InvertFrame(Q);
    const Vec3 t = Q.t, x = -1.0 * Column(Q.R, 2);
    if (std::fabs(x.z) > 1e-12) {
        const double s = -t.z / x.z;
        const Vec3 q = t + s * x;
        if (std::fabs(s) <= h && inTriangle(q.x, q.y)) return 0.0;
    }
    double L = HUGE_VAL, along = 0.0;
    for (int i = 0; i < 3; ++i) {
        double s = 0.0, on;
        const double g = rd3d::AxisEdgeLength(t, x, h, v[i], v[(i + 1) % 3], s, on);
        if (g < L) L = g, along = s;
    }
    for (const double s : {-h, h}) {
        Vec3 on;
        const double g = std::sqrt(rd3d::FlatTriangleGap2(v, t + s * x, on));
        if (g < L) L = g, along = s;
    }
    if (!(L > 1e-12)) return L;
    const bool top = std::fabs(along + h) <= 1e-12, bottom = std::fabs(along - h) <= 1e-12;
    if (!top && !bottom) return AtMost(L, r) ? 0.0 : L - r;
    // The cap disc (radius r at the centre c, in the cylinder's frame).
    const double radius = std::fmax(r, 0.0);
    const Vec3 c{0.0, 0.0, top ? h : -h};
    Vec3 cap = c;
    TransformPoint(Q, cap);
    Vec3 rimFrom, rimTo;
    double best = RimOverPlaneLength(
        radius, Frame3x4{Q.R, cap}, 2, 0.0, [&](const Vec3& p) { return inTriangle(p.x, p.y); }, rimFrom, rimTo);
    if (!(best > 1e-12)) return best;
    Vec3 w[3];
    double bound[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = v[i];
        TransformPoint(P, w[i]);
        w[i] = w[i] - c;
    }
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) bound[i] = RoundEdgeBound(true, radius, w[i], w[(i + 1) % 3]);
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && bound[order[j - 1]] > bound[order[j]]; --j) std::swap(order[j], order[j - 1]);
    for (const int i : order) {
        if (bound[i] > best + 1e-12 * (1.0 + best)) break;
        best = std::fmin(best, rd3d::EdgeDiscLength(radius, w[i], w[(i + 1) % 3]));
        if (!(best > 1e-12)) break;
    }
    return std::isinf(best) ? -1.0 : best;
}

bool TriangleCylinderResult(const CTriangle3D& triangle, const CCylinder3D& cylinder, const Frame3x4& P, Vec3& from,
                            Vec3& to) {
    const double h = 0.5 * cylinder.height, r = cylinder.radius;
    if (!FiniteFrame(P) || !std::isfinite(h) || !std::isfinite(r) || !(h >= 0.0)) return false;
    const Vec3* v = triangle.vertices;
    const double area = (v[2].x - v[1].x) * (v[0].y - v[2].y) + (v[1].y - v[2].y) * (v[0].x - v[2].x);
    if (!(std::fabs(area) > 1e-12) || !std::isfinite(Dot(v[0], v[0]) + Dot(v[1], v[1]) + Dot(v[2], v[2])))
        return false;
    const auto inTriangle = [&](const Vec3& p) { return PointInTriangle3D(triangle, Frame3x4{kIdentityRotation, p}); };
    const auto contact = [&](Vec3 q) {
        TransformPoint(P, q);
        from = to = q;
        return true;
    };
    Frame3x4 Q = P;
    InvertFrame(Q);
    const Vec3 t = Q.t, x = -1.0 * Column(Q.R, 2);
    if (std::fabs(x.z) > 1e-12) {
        const double s = -t.z / x.z;
        Vec3 q = t + s * x;
        q.z = 0.0;
        if (std::fabs(s) <= h && inTriangle(q)) return contact(q);
    }
    // The axis segment's nearest pair: the edges, then the ends.
    // (Each edge's ends are formed only where they are asked for.)
    double gap[5], along[3], share[3];
    Vec3 onEnd[2];
    for (int i = 0; i < 3; ++i) gap[i] = rd3d::AxisEdgeLength(t, x, h, v[i], v[(i + 1) % 3], along[i], share[i]);
    for (int k = 0; k < 2; ++k) gap[3 + k] = std::sqrt(rd3d::FlatTriangleGap2(v, t + (k == 0 ? -h : h) * x, onEnd[k]));
    // Candidate i's ends: on the triangle, on the axis.
    const auto axisPair = [&](int i, Vec3& on, Vec3& other) {
        if (i >= 3) {
            on = onEnd[i - 3], other = t + (i == 3 ? -h : h) * x;
        } else {
            const Vec3 &p = v[i], &q = v[(i + 1) % 3];
            on = p + share[i] * (q - p), other = t + along[i] * x;
        }
    };
    int nearest = 0;
    double least = gap[0];
    for (int i = 1; i < 5; ++i) {
        const bool less = gap[i] < least;
        nearest = less ? i : nearest;
        least = less ? gap[i] : least;
    }
    if (!(least < HUGE_VAL)) return false;
    Vec3 a, c;
    axisPair(nearest, a, c);
    // The others within the slack as one mask (mostly none: one test that
    // the predictor gets right, rather than one per candidate).
    for (unsigned near = rd3d::WithinSlack(gap, 5, least) & ~(1u << nearest); near != 0; near &= near - 1) {
        const int i = std::countr_zero(near);
        Vec3 on, other;
        axisPair(i, on, other);
        if (!rd3d::SameEnds(on, other, a, c)) return false;
    }
    TransformPoint(P, a);
    TransformPoint(P, c);
    const double L = std::sqrt(Dot(c - a, c - a));
    from = a, to = c;
    if (!(std::fabs(L) > 1e-12)) return true;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    // An axis point clamped to an end is that cap's centre, whatever a
    // rotation's drift makes of its image (the axis runs down the triangle
    // frame's -z of the cylinder, so -h is the top).
    const double s = nearest >= 3 ? (nearest == 3 ? -h : h) : along[nearest];
    const Vec3* centre = s == -h ? &top : s == h ? &bottom : nullptr;
    for (const Vec3* e : {&top, &bottom})
        if (!centre && Dot(c - *e, c - *e) <= 1e-24) centre = e;
    if (!centre) {
        to = AtMost(L, r) ? a : c - (r / L) * (c - a);
        return true;
    }
    // The cap disc against the triangle, in the triangle's frame: the rim
    // over the interior, then the edges.
    const double radius = std::fmax(r, 0.0);
    // The disc's pose in the triangle's frame; the routines that answer
    // near ties get the pose as the result's steps form it.
    Frame3x4 D{Q.R, *centre};
    TransformPoint(Q, D.t);
    Frame3x4 exact;
    bool formed = false;
    const auto asFormed = [&]() -> const Frame3x4& {
        if (!formed) exact = {kIdentityRotation, *centre}, PreMultiplyFrame(exact, Q), formed = true;
        return exact;
    };
    rd3d::Candidate cap[4];
    cap[0] = {HUGE_VAL, {}, {}};
    if (std::fabs(std::fabs(D.R(2, 2)) - 1.0) <= 1e-12) {
        Vec3 p0{radius, 0.0, 0.0};
        TransformPoint(D, p0);
        const Vec3 foot{p0.x, p0.y, 0.0};
        if (inTriangle(foot)) {
            if (std::fabs(p0.z) <= 1e-12) return contact(foot);
            cap[0] = {std::sqrt(Dot(p0 - foot, p0 - foot)), foot, p0};
            TransformPoint(P, cap[0].on);
            TransformPoint(P, cap[0].other);
        }
    } else {
        // A rim clearly short of the plane has no section points; its point
        // nearest the plane lies down the steepest line of its own plane.
        const double ua = D.R(2, 0), va = D.R(2, 1), k = std::sqrt(ua * ua + va * va), e = D.t.z;
        const bool clear = std::fabs(e) > k * (radius + 1e-9 * (1.0 + radius));
        const bool crossing = std::fabs(e) < k * (radius - 1e-9 * (1.0 + radius));
        Vec3 q[2];
        if (crossing) {
            // The section points along the level line of the rim's plane,
            // the one farther along the planes' meeting line first (as the
            // section routine gives them).
            const Vec3 U = Column(D.R, 0), V = Column(D.R, 1);
            const Vec3 down = (1.0 / k) * (ua * U + va * V), level = (1.0 / k) * (va * U - ua * V);
            const double along = -e / k, half = std::sqrt(std::fmax(radius * radius - along * along, 0.0));
            const double first = level.x * D.R(1, 2) - level.y * D.R(0, 2) > 0.0 ? half : -half;
            for (const double side : {first, -first}) {
                const Vec3 y = D.t + along * down + side * level;
                if (inTriangle(y)) return contact(y);
            }
        } else if (!clear && CircleXYPlaneIntersectionPoints(radius, asFormed(), q[0], q[1])) {
            for (const Vec3& y : q)
                if (inTriangle(y)) return contact(y);
        } else {
            // The rim point nearest the plane, as the circle's plane result forms it.
            Vec3 p0;
            Frame3x4 line;
            if (clear) {
                p0 = D.t - ((e > 0.0 ? radius : -radius) / k) * (ua * Column(D.R, 0) + va * Column(D.R, 1));
            } else if (FrameXYPlaneIntersectionPose(asFormed(), line)) {
                const Vec3 u = Column(line.R, 0);
                Vec3 w = line.t - D.t;
                w = w - Dot(w, u) * u;
                NormalizeVec3(w);
                p0 = D.t + radius * w;
            } else {
                p0 = {radius, 0.0, 0.0};
                TransformPoint(D, p0);
            }
            const Vec3 foot{p0.x, p0.y, 0.0};
            const double z = std::sqrt(Dot(p0 - foot, p0 - foot));
            if (z > 0.0 && inTriangle(foot)) {
                cap[0] = {z, foot, p0};
                TransformPoint(P, cap[0].on);
                TransformPoint(P, cap[0].other);
            }
        }
    }
    Vec3 w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = v[i];
        TransformPoint(P, w[i]);
        w[i] = w[i] - *centre;
    }
    double best = cap[0].d;
    double bound[3];
    for (int i = 0; i < 3; ++i) {
        bound[i] = RoundEdgeBound(true, radius, w[i], w[(i + 1) % 3]);
        cap[1 + i] = {HUGE_VAL, {}, {}};
    }
    // Every edge that may come within the slack of the least, by the result's
    // own steps, the most promising first.
    // (An edge searched again gives the same candidate: the other two follow
    // in their order.)
    const int promising = bound[1] < bound[0] ? (bound[2] < bound[1] ? 2 : 1) : (bound[2] < bound[0] ? 2 : 0);
    for (const int i : {promising, promising == 0 ? 1 : 0, promising == 2 ? 1 : 2}) {
        if (bound[i] > best + rd3d::TieSlack(best)) continue;
        cap[1 + i] = rd3d::EdgeDiscCandidate(radius, w[i], w[(i + 1) % 3], *centre, asFormed, P, v[i], v[(i + 1) % 3]);
        best = std::fmin(best, cap[1 + i].d);
    }
    int k = rd3d::SoleNearest(cap, 4);
    if (k < 0) k = rd3d::FirstContactEdge(cap);
    if (k < 0) return false;
    from = cap[k].on, to = cap[k].other;
    return true;
}
