/*
 * Solves the boundary conditions in closed form in a local abscissa that starts at 0, where the
 * start conditions give the low coefficients and the end conditions fix the rest, then moves the
 * polynomial to the absolute abscissa. Both builders end in the same in-place shift that the two
 * public shift functions wrap. No state is kept between calls.
 */
#include "math/motion_law.h"

#include <bit>

namespace {

// binomial(i, k) for i <= 7.
constexpr double kBinomial[8][8] = {
    {1},
    {1, 1},
    {1, 2, 1},
    {1, 3, 3, 1},
    {1, 4, 6, 4, 1},
    {1, 5, 10, 10, 5, 1},
    {1, 6, 15, 20, 15, 6, 1},
    {1, 7, 21, 35, 35, 21, 7, 1},
};

// c'_k = sum over i >= k of binomial(i, k) c_i s^(i - k). Ascending k only
// reads coefficients that are still unchanged, so it works in place.
void TaylorShift(double* c, int degree, double s) {
    // With s = -2, {0, 0, 1} becomes {4, -4, 1}, which is (x - 2)^2. The binomial table limits
    // degree to 7.
    for (int k = 0; k <= degree; ++k) {
        double sum = c[k], power = 1;
        for (int i = k + 1; i <= degree; ++i) {
            power *= s;
            sum += kBinomial[i][k] * c[i] * power;
        }
        c[k] = sum;
    }
}

}  // namespace

int32_t BuildQuinticHermite(double c[6], double X0, double S0, double V0, double A0, double X1, double S1,
                            double V1, double A1) {
    // In the local abscissa t = x - X0, then moved to the absolute one.
    const double T = X1 - X0, T2 = T * T, T3 = T2 * T;
    const double dS = S1 - S0;
    c[0] = S0;
    c[1] = V0;
    c[2] = A0 / 2;
    // T divides here, so it must not be 0; it may be negative. At rest on both ends with dS = 1
    // and T = 1, the three coefficients are 10, -15 and 6.
    c[3] = (20 * dS - (8 * V1 + 12 * V0) * T - (3 * A0 - A1) * T2) / (2 * T3);
    c[4] = (-30 * dS + (14 * V1 + 16 * V0) * T + (3 * A0 - 2 * A1) * T2) / (2 * T3 * T);
    c[5] = (12 * dS - 6 * (V1 + V0) * T - (A0 - A1) * T2) / (2 * T3 * T2);
    if (X0 != 0) TaylorShiftQuintic(c, -X0);
    return 0;
}

int32_t BuildSepticHermite(double c[8], double X0, double S0, double V0, double A0, double J0, double X1,
                           double S1, double V1, double A1, double J1) {
    const double T = X1 - X0, T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double dS = S1 - S0;
    c[0] = S0;
    c[1] = V0;
    c[2] = A0 / 2;
    // P'''(0) is 6 c[3].
    c[3] = J0 / 6;
    // The same unit move gives 35, -84, 70 and -20, which sum to dS.
    c[4] = (210 * dS - T * (120 * V0 + 90 * V1) - T2 * (30 * A0 - 15 * A1) - T3 * (4 * J0 + J1)) / (6 * T4);
    c[5] = (T * (90 * V0 + 78 * V1) + T2 * (20 * A0 - 14 * A1) + T3 * (2 * J0 + J1) - 168 * dS) / (2 * T4 * T);
    c[6] = (420 * dS - T * (216 * V0 + 204 * V1) - T2 * (45 * A0 - 39 * A1) - T3 * (4 * J0 + 3 * J1)) /
           (6 * T4 * T2);
    c[7] = (T * (60 * V0 + 60 * V1) + T2 * (12 * A0 - 12 * A1) + T3 * (J0 + J1) - 120 * dS) / (6 * T4 * T3);
    if (X0 != 0) TaylorShiftSeptic(c, -X0);
    return 0;
}

int32_t TaylorShiftQuintic(double c[6], double s) {
    TaylorShift(c, 5, s);
    return 0;
}

int32_t TaylorShiftSeptic(double c[8], double s) {
    TaylorShift(c, 7, s);
    return 0;
}

