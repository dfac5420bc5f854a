// The spherical forms of chart RTP: radius r, polar angle theta from +z and
// azimuth phi; x = r sin(theta) cos(phi), y = r sin(theta) sin(phi),
// z = r cos(theta), and back. The inverse needs |r| above 1e-8
// (0x98118159 otherwise, the angles then unwritten); on the polar axis
// (1 - u^2 <= 1e-8, u = z / r) the polar angle's derivatives are not
// written. Ranges without the position read the lower orders of r and theta
// from the output jets. Nothing here allocates.
#pragma once

#include "charts/low_dof/polar_bodies.h"

// Orders 0 .. hi of x, y and z (arrays of four).
void SphericalToCartesianJets(const CoordinateJet* rtp, int hi, double* x, double* y, double* z);
// Orders lo .. hi of r and theta into rtp[0], rtp[1], then the whole azimuth jet into rtp[2].
HRESULT CartesianToSphericalJets(const double* x, const double* y, const double* z, int lo, int hi,
                                 CoordinateJet* rtp);
HRESULT CartesianToSpherical(double x, double y, double z, double* rtp);
