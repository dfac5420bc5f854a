// Hermite coefficients of the polynomial motion laws and the Taylor shift.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "math/motion_law.h"

namespace {

// The k-th derivative of an ascending polynomial at x, in long double, and
// the sum of the magnitudes of its terms (the scale of its rounding).
long double Derivative(const double* c, int degree, int k, long double x, long double* scale = nullptr) {
    // Evaluates by Horner's rule from the highest power down. Terms below power k vanish in the
    // k-th derivative, so the loop stops at k.
    long double sum = 0, size = 0;
    for (int i = degree; i >= k; --i) {
        long double factor = 1;
        // Builds i (i-1) ... (i-k+1), the factor that k differentiations put before x^(i-k); for i
        // = 5 and k = 2 it is 5 * 4 = 20.
        for (int j = 0; j < k; ++j) factor *= i - j;
        sum = sum * x + factor * c[i];
        // The same scheme on magnitudes cannot cancel, so it still shows how large the terms were
        // when the sum itself is near zero.
        size = size * std::fabs(x) + std::fabs(factor * c[i]);
    }
    if (scale) *scale = size;
    return sum;
}

TEST(QuinticHermite, MeetsItsBoundaryConditions) {
    double c[6];
    EXPECT_EQ(BuildQuinticHermite(c, 0, 0, 0, 0, 1, 1, 0, 0), 0);
    // From rest at 0 to rest at 1: the coefficients add up to 10 - 15 + 6 = 1, and the end slope
    // is 30 - 60 + 30 = 0.
    const double rest[6] = {0, 0, 0, 10, -15, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], rest[i]) << i;

    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int t = 0; t < 2000; ++t) {
        // X1 lies at least 0.25 to the right of X0, so the interval never shrinks towards zero
        // width.
        const double X0 = u(rng), X1 = X0 + 0.25 + std::fabs(u(rng)), S0 = u(rng), S1 = u(rng);
        const double V0 = u(rng), V1 = u(rng), A0 = u(rng), A1 = u(rng);
        BuildQuinticHermite(c, X0, S0, V0, A0, X1, S1, V1, A1);
        // Indexed by end and then by derivative order, so k selects both the derivative and the
        // value it must match.
        const double bc[2][3] = {{S0, V0, A0}, {S1, V1, A1}};
        for (int end = 0; end < 2; ++end)
            for (int k = 0; k < 3; ++k) {
                long double scale;
                const double d = static_cast<double>(Derivative(c, 5, k, end ? X1 : X0, &scale));
                // The bound grows with the size of the terms; the constant part covers values near
                // zero.
                ASSERT_NEAR(d, bc[end][k], 1e-10 * static_cast<double>(scale) + 1e-12)
                    << "end " << end << " derivative " << k;
            }
    }
}

TEST(SepticHermite, MeetsItsBoundaryConditions) {
    double c[8];
    EXPECT_EQ(BuildSepticHermite(c, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0), 0);
    // The septic counterpart also has zero third derivatives at both ends; its coefficients add up
    // to 35 - 84 + 70 - 20 = 1.
    const double rest[8] = {0, 0, 0, 0, 35, -84, 70, -20};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], rest[i]) << i;

    std::mt19937_64 rng(19);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int t = 0; t < 2000; ++t) {
        const double X0 = u(rng), X1 = X0 + 0.25 + std::fabs(u(rng)), S0 = u(rng), S1 = u(rng);
        const double V0 = u(rng), V1 = u(rng), A0 = u(rng), A1 = u(rng), J0 = u(rng), J1 = u(rng);
        BuildSepticHermite(c, X0, S0, V0, A0, J0, X1, S1, V1, A1, J1);
        const double bc[2][4] = {{S0, V0, A0, J0}, {S1, V1, A1, J1}};
        for (int end = 0; end < 2; ++end)
            for (int k = 0; k < 4; ++k) {
                long double scale;
                const double d = static_cast<double>(Derivative(c, 7, k, end ? X1 : X0, &scale));
                ASSERT_NEAR(d, bc[end][k], 1e-10 * static_cast<double>(scale) + 1e-12)
                    << "end " << end << " derivative " << k;
            }
    }
}

TEST(TaylorShift, ShiftsTheArgumentAndUndoesItself) {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int t = 0; t < 1000; ++t) {
        double c[8], orig[8];
        for (int i = 0; i < 8; ++i) orig[i] = c[i] = u(rng);
        // Shifts range from -2 to 2, so both directions occur.
        const double s = 2 * u(rng);
        TaylorShiftSeptic(c, s);
        // Q(x) = P(x + s) at a few points.
        for (double x : {-1.0, 0.0, 0.5, 1.5}) {
            long double scale;
            const long double q = Derivative(c, 7, 0, x), p = Derivative(orig, 7, 0, x + s, &scale);
            ASSERT_NEAR(static_cast<double>(q), static_cast<double>(p), 1e-12 * static_cast<double>(scale));
        }
        // Shifting back by -s must restore the coefficients up to rounding.
        TaylorShiftSeptic(c, -s);
        for (int i = 0; i < 8; ++i) ASSERT_NEAR(c[i], orig[i], 1e-11) << i;
        double q[6];
        // Copies just the first six of the eight coefficients, which form the quintic.
        std::memcpy(q, orig, sizeof q);
        TaylorShiftQuintic(q, s);
        TaylorShiftQuintic(q, -s);
        for (int i = 0; i < 6; ++i) ASSERT_NEAR(q[i], orig[i], 1e-11) << i;
    }
    double c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With shift 0 every added term is zero, so the coefficients must come back exactly.
    TaylorShiftSeptic(c, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], i + 1);
}


}  // namespace
