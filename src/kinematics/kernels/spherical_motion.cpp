/*
 * Splits a point's position, velocity and acceleration into spherical rates, then builds the
 * second derivative of the radial unit vector from them. The distance and its rates come first
 * because both angle branches use them. Either branch then fills the azimuth and the angle rates,
 * from which the basis, erdd and the tangential terms follow.
 */
#include "kinematics/kernels/spherical_motion.h"

#include <cmath>
#include <cstring>

bool DecomposeSphericalMotion(SphericalMotion& s, const Vec3& p, const Vec3& v, const Vec3& a, double length) {
    // Cleared before p, v and a are read, so none of them may lie inside s.
    std::memset(&s, 0, sizeof s);
    const double r = std::sqrt(p.y * p.y + p.x * p.x + p.z * p.z);
    if (!(r > 1e-12) || !std::isfinite(r)) return false;
    const double rd = ((p.x * v.x + v.y * p.y) + p.z * v.z) / r;
    const double pa = p.x * a.x + p.y * a.y + p.z * a.z;
    const double vv = v.x * v.x + v.y * v.y + v.z * v.z;
    const double rdd = (pa + vv - rd * rd) / r;
    s.r = r, s.rd = rd, s.rdd = rdd;
    s.cosTheta = p.z / r;
    s.sinTheta = std::sqrt(std::fmax(0.0, 1.0 - s.cosTheta * s.cosTheta));

    // The angle rates divide by rho, which shrinks to 0 on the axis; at this limit it is still
    // about 0.0014 r.
    if (std::fabs(s.cosTheta) < 0.999999) {
        const double rho = std::sqrt(r * r - p.z * p.z);
        const double w = rd * p.z - v.z * r;
        const double rr = rho * r;
        s.thetad = w / rr;
        const double rrd = (2.0 * r * r * rd - p.z * r * v.z - p.z * p.z * rd) / rho;
        s.thetadd = ((p.z * rdd - a.z * r) * rr - rrd * w) / (rr * rr);
        const double m = 1.0 / (p.y * p.y + p.x * p.x);
        s.phid = (p.x * v.y - v.x * p.y) * m;
        s.phidd = ((p.x * a.y - a.x * p.y) - 2.0 * (p.y * v.y + p.x * v.x) * s.phid) * m;
        s.cosPhi = p.x * std::sqrt(m);
        s.sinPhi = p.y * std::sqrt(m);
    } else {
        const double h = std::sqrt(v.x * v.x + v.y * v.y);
        // h' is (a . v) / h over x and y; nearly at rest that quotient is unusable, so the
        // horizontal acceleration's length is taken.
        const double hd = std::fabs(h) > 1e-6 ? (a.x * v.x + a.y * v.y) / h : std::sqrt(a.y * a.y + a.x * a.x);
        s.cosPhi = 1.0, s.sinPhi = 0.0;
        s.phid = 0.0, s.phidd = 0.0;
        s.thetad = h / r;
        s.thetadd = (hd * r - h * rd) / (r * r);
    }

    const double ct = s.cosTheta, st = s.sinTheta, cp = s.cosPhi, sp = s.sinPhi;
    const Vec3 er = {cp * st, sp * st, ct};
    const Vec3 et = {cp * ct, sp * ct, -st};
    const Vec3 ep = {-sp, cp, 0.0};
    const Vec3 cols[3] = {er, et, ep};
    for (int j = 0; j < 3; ++j) {
        s.basis.m[3 * j] = cols[j].x;
        s.basis.m[3 * j + 1] = cols[j].y;
        s.basis.m[3 * j + 2] = cols[j].z;
    }
    // For p = (3, 0, 4), v = (0, 5, 0) and a = 0, phi' = 5/3 and theta'' = 4/3, so e = -1, d = 0,
    // i = 0 and erdd = -e_r.
    const double e = -s.thetad * s.thetad - (st * s.phid) * (st * s.phid);
    const double d = s.thetadd - st * ct * s.phid * s.phid;
    const double i = 2.0 * s.thetad * s.phid * ct + s.phidd * st;
    s.erdd = {e * er.x + d * et.x + i * ep.x, e * er.y + d * et.y + i * ep.y, e * er.z + d * et.z + i * ep.z};
    s.tangential[0] = -length * i;
    s.tangential[1] = length * d;
    return true;
}
