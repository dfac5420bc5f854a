// The sphere's ends against a line (B's x axis), a plane (z = 0) and a
// partner's nearest point, from its centre c in B's frame, and the nearest
// points of the partners whose sphere results have their own function.
// Inline so that a result builds its segment from them in registers.
#pragma once

#include <cfloat>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/closest_points_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace sphere_ends_3d {

// Each answers whether the ends lie apart (the direction given, its squared
// length positive), else they meet.

// The foot of c on the line; a centre farther than the radius moves its start
// onto the surface towards it.
[[gnu::always_inline]] inline bool OnLine(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const Vec3 F{c.x, 0.0, 0.0};
    Vec3 v = F - c;
    const double vv = Dot(v, v), l = std::sqrt(vv);
    to = from = F;
    if (!(l > radius)) return false;
    // l > radius >= 0: the inverse is finite.
    const double n = 1.0 / l;
    if (along) *along = {v, vv, n};
    if (l > 1e-12) v = n * v;
    from = c + radius * v;
    return true;
}

// The foot of c on the plane; a centre clearly off it by more than the
// radius moves its start onto the surface, straight towards the plane.
// kAtMost: AtMost or a test with its answers.
template <bool (*kAtMost)(double, double) = AtMost>
[[gnu::always_inline]] inline bool OnPlane(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const double a = c.z;
    to = from = {c.x, c.y, 0.0};
    if (kAtMost(std::fabs(a), radius)) return false;
    const double s = a > 0.0 ? 1.0 : -1.0;
    from.z = a - s * radius;
    if (along) *along = {{0.0, 0.0, -s}, 1.0, 1.0};
    return true;
}

// The ends towards `to`, holding the partner's point nearest to c on entry
// (SpherePoints3D's rule): the zero-length segment there once c is within
// the radius of it, else from the surface point towards it.
[[gnu::always_inline]] inline bool ToNearest(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const Vec3 g = to - c;
    const double gg = g.x * g.x + g.y * g.y + g.z * g.z, L = std::sqrt(gg);
    if (!(L > radius)) {
        from = to;
        return false;
    }
    const double n = 1.0 / L;
    from = c + radius * (n * g);
    if (along) *along = {g, gg, n};
    return true;
}

// The nearest points to p of the partners with a sphere result of their own
// (in the partner's frame), shared with the point's rule.

// v itself within tolerance of [-half, half], else the nearer bound.
inline double ClampWithTolerance(double v, double half) {
    if (AtMost(std::fabs(v), half)) return v;
    return v < 0.0 ? -half : half;
}

// std::fmin(std::fmax(u, 0.0), 1.0)'s bits without the library's two calls
// (and the registers saved around them), for a u that arithmetic made: so
// never a signalling NaN, the one input the library answers otherwise. A
// NaN and either zero give +0. The compiler would branch on the
// comparisons; the SSE2 max and min are them without a branch.
[[gnu::always_inline]] inline double ClampToUnit(double u) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(u), _mm_setzero_pd()), _mm_set_sd(1.0)));
#else
    const double v = u > 0.0 ? u : 0.0;
    return v < 1.0 ? v : 1.0;
#endif
}

// ClosestPointOnSegment3D(p, L, S).
inline Vec3 OnSegmentPosed(const Vec3& p, double L, const Frame3x4& S) {
    const Vec3 x = Column(S.R, 0);
    const Vec3 s = S.t - (L / 2.0) * x, e = S.t + (L / 2.0) * x;
    const Vec3 d = e - s;
    const double H = Dot(d, d);
    double u = std::fabs(H) <= 1e-12 ? 0.0 : Dot(p - s, d) / H;
    u = ClampToUnit(u);
    return s + u * d;
}

// A segment of length L along its x axis: its start where it has none.
inline Vec3 OnSegment(double L, const Vec3& p) {
    if (std::fabs(L) <= 1e-12) return {-L / 2.0, 0.0, 0.0};
    return OnSegmentPosed(p, L, kIdentityFrame);
}

inline Vec3 OnCircleOfRadius(double radius, const Vec3& p) {
    const double rho = std::sqrt(p.x * p.x + p.y * p.y);
    const Vec3 u = rho <= 1e-12 ? Vec3{1.0, 0.0, 0.0} : Vec3{p.x / rho, p.y / rho, 0.0};
    return radius * u;
}

inline Vec3 OnDiscOfRadius(double radius, const Vec3& p) {
    const double k = p.x * p.x + p.y * p.y;
    if (AtMost(k, radius * radius)) {
        if (std::fabs(p.z) <= 1e-12) return p;
        return {p.x, p.y, 0.0};
    }
    const double rho = std::sqrt(k);
    return {radius * p.x / rho, radius * p.y / rho, 0.0};
}

inline Vec3 OnRectangle(const CRectangle3D& rectangle, const Vec3& p) {
    return {ClampWithTolerance(p.x, rectangle.width / 2.0), ClampWithTolerance(p.y, rectangle.height / 2.0),
            std::fabs(p.z) <= 1e-12 ? p.z : 0.0};
}

inline Vec3 OnBox(const CBox3D& box, const Vec3& p) {
    return {ClampWithTolerance(p.x, box.sizeX / 2.0), ClampWithTolerance(p.y, box.sizeY / 2.0),
            ClampWithTolerance(p.z, box.sizeZ / 2.0)};
}

// Against the triangle flattened onto its plane z = 0: the nearest point a
// planar triangle entity on its vertices gives, worked on its numbers. That
// entity is a root at the vertices' centroid c, unturned; its global pose
// (identity times local) is c itself but for the zeros' signs, its vertices
// are kept relative to it and given back from it (so not exactly as
// given), and a point its tolerant test finds inside (within its bounding
// radius first) is its own nearest.
inline Vec3 OnTriangle(const CTriangle3D& triangle, const Vec3& p) {
    const Vec3* vertex = triangle.vertices;
    const double gs = 0.0 * 1.0 + 1.0 * 0.0, gc = 1.0 * 1.0 - 0.0 * 0.0;
    const double cx = (vertex[0].x + vertex[1].x + vertex[2].x) / 3.0;
    const double cy = (vertex[0].y + vertex[1].y + vertex[2].y) / 3.0;
    const double gx = 0.0 + (1.0 * cx - 0.0 * cy), gy = 0.0 + (0.0 * cx + 1.0 * cy);
    Vec2 local[3];
    for (int i = 0; i < 3; ++i) {
        const double dx = vertex[i].x - gx, dy = vertex[i].y - gy;
        local[i] = {gc * dx + gs * dy, -gs * dx + gc * dy};
    }
    // The bounding radius about the local vertices' own centroid.
    const double mx = (local[0].x + local[1].x + local[2].x) / 3.0, my = (local[0].y + local[1].y + local[2].y) / 3.0;
    double r2 = DBL_MIN;
    for (const Vec2& v : local) {
        const double d2 = (v.x - mx) * (v.x - mx) + (v.y - my) * (v.y - my);
        if (d2 > r2) r2 = d2;
    }
    const double radius = std::sqrt(r2);
    // The point in the entity's frame, by the inverse pose.
    const double is = -gs, ic = gc, ix = -(gc * gx + gs * gy), iy = gs * gx - gc * gy;
    const Vec2 q{ic * p.x - is * p.y + ix, is * p.x + ic * p.y + iy};
    if (AtMost(std::sqrt(q.x * q.x + q.y * q.y), radius)) {
        bool left = true, right = true, inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
            const Vec2 a = local[i], b = local[(i + 1) % 3];
            const double k = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
            if (!AtMost(0.0, k)) left = false;
            if (!AtMost(k, 0.0)) right = false;
            inside = left || right;
        }
        if (inside) return {p.x, p.y, 0.0};
    }
    Vec2 v[3];
    for (int i = 0; i < 3; ++i) v[i] = {gc * local[i].x - gs * local[i].y + gx, gs * local[i].x + gc * local[i].y + gy};
    double best = DBL_MAX;
    Vec2 nearest{p.x, p.y};
    for (int i = 0; i < 3; ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % 3];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double l2 = ex * ex + ey * ey;
        double s = l2 > 0.0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / l2 : 0.0;
        // The library's fmax(0, fmin(1, s)) by selections where they agree:
        // a zero's sign and a NaN take the library's own.
        s = s >= 1.0 ? 1.0 : s > 0.0 ? s : s < 0.0 ? 0.0 : std::fmax(0.0, std::fmin(1.0, s));
        const Vec2 e{a.x + s * ex, a.y + s * ey};
        double d = std::sqrt((e.x - p.x) * (e.x - p.x) + (e.y - p.y) * (e.y - p.y));
        // A square past the doubles' range: the root without it, so that a
        // far point still takes its nearest edge point.
        if (d > DBL_MAX) d = std::hypot(e.x - p.x, e.y - p.y);
        if (d < best) {
            best = d;
            nearest = e;
            if (std::fabs(d) <= 1e-12) break;
        }
    }
    return {nearest.x, nearest.y, 0.0};
}

inline Vec3 OnCylinder(const CCylinder3D& cylinder, const Vec3& p) {
    const double r = cylinder.radius, half = cylinder.height / 2.0;
    const double rho = std::sqrt(p.x * p.x + p.y * p.y);
    Vec3 q{p.x, p.y, p.z};
    if (!AtMost(rho, r)) {
        const double phi = rho == 0.0 ? 0.0 : std::atan2(p.y, p.x);
        q.x = r * std::cos(phi);
        q.y = r * std::sin(phi);
    }
    if (half < std::fabs(p.z)) q.z = p.z < 0.0 ? -half : half;
    return q;
}

// A sphere's point (radius R, at the origin) nearest to p: p itself within it.
[[gnu::always_inline]] inline Vec3 OnSphere(double R, const Vec3& p) {
    const double d = std::sqrt(Dot(p, p));
    if (AtMost(d, R)) return p;
    return (R / d) * p;
}

}  // namespace sphere_ends_3d
