// The construction of a planar blend curve between two planar states.
#pragma once

#include "coordinated/segments/blend_curve.h"

// D and DD: first and second derivatives by any parameter. The curve is
// invalid when no blend was built (coincident ends, a reversal on one line,
// a non-finite state, or every attempt failed). Callers pass 0 for both
// initial values.
PlanarBlendCurve BuildPlanarBlendCurve(const Vec2& P0, const Vec2& D0, const Vec2& DD0, const Vec2& P1,
                                       const Vec2& D1, const Vec2& DD1, double initialSharpness,
                                       double initialCurvatureLimit);
