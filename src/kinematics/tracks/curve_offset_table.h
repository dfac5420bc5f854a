// The offset table of the standard curve in its stored orientation (y
// negated, turning left): the arc-length grid, the unit normal to the left
// of travel per sample, and the mover-line arc length that a track fills.
// Stencils as the tables were always built: stride 5 for the tangents
// (middle two samples behind), stride 10 for their derivatives (middle five
// behind).
#pragma once

#include <cstdint>

#include "kinematics/tracks/standard_curve_data.h"

struct RukCurveTable {
    double sampleParameter[kStandardCurveSamples];   // track-line arc length, 0.1 a sample
    double offsetArcLength[kStandardCurveSamples];   // mover-line arc length
    double tangentNegSin[kStandardCurveSamples];     // normal x
    double tangentCos[kStandardCurveSamples];        // normal y
    int32_t mode;                                    // -1 built, 1 once offsetArcLength is filled
    double curveOffset;                              // lateral offset of offsetArcLength
    double spare;
};

// The stored orientation of the standard curve's samples.
double StoredCurveX(uint32_t j);
double StoredCurveY(uint32_t j);

RukCurveTable& BuildRukCurveTable(RukCurveTable& table);
// Nine samples at i - (9h)/2 + k h; clamped to the end values, or else
// continued as 0.1 j before the start and along the last step past the end.
void GatherCurveStencil(double* out, const double* samples, int32_t i, int32_t h, bool clamp);
// The interval i (0..4999) with T[i] <= d < T[i + 1] of the grid
// (useParameter) or of the mover-line table; d below 0 or NaN counts as 0, d
// at or past the table's end gives 4999. Bounded for any table.
uint32_t FindCurveSampleIndex(const RukCurveTable& table, const double& d, bool useParameter);
// First and second derivatives of the normal per unit of track-line length.
void CurveTangentDerivatives(const RukCurveTable& table, uint32_t index, double& dNegSin, double& dCos,
                             double& d2NegSin, double& d2Cos);
