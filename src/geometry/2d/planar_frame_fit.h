// Placing a rigid body in the plane so that three of its points lie at given
// distances from three fixed points (a platform hanging on three rods): a
// Newton fit in x, y and the rotation about z of a spatial frame.
#pragma once

#include "math/frames/geometry_types.h"

// out_k = R in_k + t.
void TransformThreePoints(Vec3 out[3], const Vec3 in[3], const Frame3x4& T);

// Fits T (read as the start, updated in place) so that |F_k - T M_k| = l_k,
// at most 50 iterations. 0 when the squared residual fell below 1e-6, else 1;
// a singular step ends the fit at once with 1 and T at its last finite value.
int FitFrameToThreeDistances(Vec2 f0, Vec2 f1, Vec2 f2, Vec2 m0, Vec2 m1, Vec2 m2, const double& l0, const double& l1,
                             const double& l2, Frame3x4& T);
