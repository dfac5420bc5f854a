// A moving point split into distance, polar angle (from +z) and azimuth
// with their first two derivatives, the spherical basis and the second
// derivative of the radial unit vector; used by the delta's mass on the
// line from the base origin to the platform.
#pragma once

#include "math/frames/geometry_types.h"

struct SphericalMotion {
    double r, rd, rdd;
    // (e_r, e_theta, e_phi) as the columns.
    RotationMatrix basis;
    Vec3 erdd;
    double cosTheta, sinTheta;
    double cosPhi, sinPhi;
    double thetad, phid, thetadd, phidd;
    // -L (2 theta' phi' cos theta + phi'' sin theta), L (theta'' - sin theta cos theta phi'^2).
    double tangential[2];
};

// Near the pole (|cos theta| >= 0.999999) the azimuth is held at 0 and the
// polar rates come from the horizontal velocity. False with a zero record
// for r <= 1e-12 (or a point that is not finite).
bool DecomposeSphericalMotion(SphericalMotion& out, const Vec3& p, const Vec3& v, const Vec3& a, double length);
