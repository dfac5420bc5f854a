// The polar forms of the charts with a radius and an azimuth in the plane
// (RP, CX): x = R cos P, y = R sin P with their derivatives by the Leibniz
// rule, and back (R from the hypotenuse, P by the atan2 jets). The inverse
// needs |R| above 1e-8 (0x98118159 otherwise, the angle then unwritten);
// ranges without the position read R and the lower radius orders they need
// from the output jet. Nothing here allocates.
#pragma once

#include <cstdint>

#include "charts/base/chart_records.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrMcsPolarSingularity = Hr(0x98118159u);

// Orders 0 .. hi of x and y (arrays of four) from the jets of R and P.
void PolarToCartesianJets(const CoordinateJet& radius, const CoordinateJet& angle, int hi, double* x, double* y);
// Orders lo .. hi of R into radius (derivatives only while R > 0), then the
// whole angle jet; kHrMcsPolarSingularity without writing the angle.
HRESULT CartesianToPolarJets(const double* x, const double* y, int lo, int hi, CoordinateJet& radius,
                             CoordinateJet& angle);
// Position only: R written, P only when |R| > 1e-8.
HRESULT CartesianToPolar(double x, double y, double& radius, double& angle);
