// In-place turns of a rotation about one of its own axes, and a small layout
// helper. The columns u, v, w of R are the images of the x, y and z axes.
#pragma once

#include "math/frames/geometry_types.h"

// R := R Rx(pi) as computed in floating point (sin pi is about 1.2e-16), not
// an exact sign change of v and w.
void RotateAxesAboutFirstByPi(RotationMatrix& rotation);
// R := R Ry(*angle): u' = c u - s w, w' = s u + c w.
void RotateAxesAboutSecond(RotationMatrix& rotation, const double* angle);
// R := R Rz(*angle): u' = c u + s v, v' = -s u + c v.
void RotateAxesAboutThird(RotationMatrix& rotation, const double* angle);
// out = (p.x, q.x, p.y, q.y, p.z, q.z)
void InterleaveVec3Pair(double* out, const Vec3& p, const Vec3& q);
