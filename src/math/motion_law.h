// Polynomial motion laws: Hermite coefficients of the quintic and the septic
// that meet given boundary values and re-expansion about a shifted origin.
// The motion-function objects that hold the coefficients live with the
// other laws in axis/cam/laws.
#pragma once

#include <cstdint>


// The quintic, ascending in the absolute abscissa, with P = S, P' = V and
// P'' = A at X0 and at X1 (X1 != X0). Returns 0.
int32_t BuildQuinticHermite(double c[6], double X0, double S0, double V0, double A0, double X1, double S1,
                            double V1, double A1);
// The septic that also meets the jerk J at both ends. Returns 0.
int32_t BuildSepticHermite(double c[8], double X0, double S0, double V0, double A0, double J0, double X1,
                           double S1, double V1, double A1, double J1);
// Replaces the coefficients of P(x) by those of P(x + s), in place. Return 0.
int32_t TaylorShiftQuintic(double c[6], double s);
int32_t TaylorShiftSeptic(double c[8], double s);

