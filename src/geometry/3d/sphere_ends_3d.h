// The sphere's ends against a line (B's x axis), a plane (z = 0) and a
// partner's nearest point, from its centre c in B's frame. Inline so that a
// result builds its segment from them in registers.
#pragma once

#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace sphere_ends_3d {

// The foot of c on the line; a centre farther than the radius moves its start
// onto the surface towards it.
[[gnu::always_inline]] inline void OnLine(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const Vec3 F{c.x, 0.0, 0.0};
    Vec3 v = F - c;
    const double vv = Dot(v, v), l = std::sqrt(vv);
    to = from = F;
    if (!(l > radius)) return;
    // l > radius >= 0: the inverse is finite.
    const double n = 1.0 / l;
    if (along) *along = {v, vv, n};
    if (l > 1e-12) v = n * v;
    from = c + radius * v;
}

// The foot of c on the plane; a centre clearly off it by more than the
// radius moves its start onto the surface, straight towards the plane.
[[gnu::always_inline]] inline void OnPlane(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const double a = c.z;
    to = from = {c.x, c.y, 0.0};
    if (AtMost(std::fabs(a), radius)) return;
    const double s = a > 0.0 ? 1.0 : -1.0;
    from.z = a - s * radius;
    if (along) *along = {{0.0, 0.0, -s}, 1.0, 1.0};
}

// The ends towards `to`, holding the partner's point nearest to c on entry
// (SpherePoints3D's rule): the zero-length segment there once c is within
// the radius of it, else from the surface point towards it.
[[gnu::always_inline]] inline void ToNearest(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along) {
    const Vec3 g = to - c;
    const double gg = g.x * g.x + g.y * g.y + g.z * g.z, L = std::sqrt(gg);
    if (!(L > radius)) {
        from = to;
        return;
    }
    const double n = 1.0 / L;
    from = c + radius * (n * g);
    if (along) *along = {g, gg, n};
}

// A sphere's point (radius R, at the origin) nearest to p: p itself within it.
[[gnu::always_inline]] inline Vec3 OnSphere(double R, const Vec3& p) {
    const double d = std::sqrt(Dot(p, p));
    if (AtMost(d, R)) return p;
    return (R / d) * p;
}

}  // namespace sphere_ends_3d
