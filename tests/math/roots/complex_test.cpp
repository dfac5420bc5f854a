/*
 * Checks the complex square root, in-place division, real power and quartic discriminant of
 * math/roots/complex.h. Fixed cases pin signed zeros, infinities and NaN, where a tolerance says
 * nothing; seeded random sweeps then compare results with long double references or with an
 * identity such as cubing a cube root. Error bounds scale with the magnitude of the whole result,
 * or of the terms summed, so a small component beside a large one is not held to its own relative
 * precision. The seeds are constants, so each run starts its generators from the same state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "math/roots/complex.h"

namespace {

// Equality that also tells 0.0 from -0.0, which == does not, and lets NaN match NaN, which ==
// never does. The sign and payload of a NaN are ignored.
bool SameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

TEST(ComplexSqrt, PrincipalBranchOnTheAxes) {
    const Complex a = ComplexSqrt({-4, 0});
    EXPECT_NEAR(a.re, 0, 1e-15);
    EXPECT_NEAR(a.im, 2, 1e-15);
    // The sign of a zero imaginary part picks the side of the branch cut along the negative real
    // axis: -4 + 0i gives +2i, -4 - 0i gives -2i.
    const Complex b = ComplexSqrt({-4, -0.0});
    EXPECT_NEAR(b.re, 0, 1e-15);
    EXPECT_NEAR(b.im, -2, 1e-15);
    EXPECT_TRUE(std::signbit(b.im));
    const Complex c = ComplexSqrt({9, 0});
    EXPECT_EQ(c.re, 3);
    EXPECT_EQ(c.im, 0);
    const Complex z = ComplexSqrt({0, -0.0});
    EXPECT_EQ(z.re, 0);
    EXPECT_TRUE(std::signbit(z.im));
}

TEST(ComplexSqrt, SquaresBackAcrossTheRange) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-1020, 1020);
    for (int i = 0; i < 20000; ++i) {
        // Real and imaginary parts draw separate exponents, so one may exceed the other by
        // hundreds of binary orders and squaring either directly could overflow or underflow.
        const Complex z{std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))};
        const Complex r = ComplexSqrt(z);
        ASSERT_GE(r.re, 0);
        // The root takes the sign of z's imaginary part. Zero is left out here because the axis
        // cases above cover it.
        if (z.im != 0) {
            ASSERT_EQ(std::signbit(r.im), std::signbit(z.im));
        }
        // Against the library's principal root, to a few ulps of |sqrt z|.
        const std::complex<long double> ref = std::sqrt(std::complex<long double>(z.re, z.im));
        const long double scale = std::abs(ref);
        ASSERT_LE(std::fabs(r.re - ref.real()), 4e-16L * scale) << z.re << " " << z.im;
        ASSERT_LE(std::fabs(r.im - ref.imag()), 4e-16L * scale) << z.re << " " << z.im;
    }
}

TEST(ComplexSqrt, InfinitiesAndNaNFollowTheCLibrary) {
    const double inf = INFINITY, nan = NAN;
    struct Case {
        Complex z, expected;
    } cases[] = {
        {{1, inf}, {inf, inf}},     {{nan, -inf}, {inf, -inf}}, {{-inf, 2}, {0, inf}},
        {{-inf, -2}, {0, -inf}},    {{inf, 2}, {inf, 0}},       {{inf, -2}, {inf, -0.0}},
        {{inf, nan}, {inf, nan}},   {{-inf, nan}, {nan, inf}},  {{nan, 1}, {nan, nan}},
        {{1, nan}, {nan, nan}},
    };
    for (const Case& c : cases) {
        const Complex r = ComplexSqrt(c.z);
        // The imaginary part is compared by magnitude first and by sign second, and the sign is
        // skipped where NaN is expected. For {-inf, nan} the expected part is +inf, so there the
        // sign does count.
        EXPECT_TRUE(SameDouble(r.re, c.expected.re) && SameDouble(std::fabs(r.im), std::fabs(c.expected.im)) &&
                    (std::isnan(c.expected.im) || std::signbit(r.im) == std::signbit(c.expected.im)))
            << "(" << c.z.re << ", " << c.z.im << ") gave (" << r.re << ", " << r.im << ")";
    }
}

// The quartic takes the root of a conjugate pair's second member as the
// first's conjugate: the same bits as its own root, across the range (both
// scalings included), next to the axes and at subnormal parts.
TEST(ComplexSqrt, ConjugateGivesTheConjugateRootBitForBit) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-1074, 1023);
    // Takes the root of the conjugate and the conjugate of the root; both parts must agree, down
    // to the sign of a zero.
    const auto check = [](Complex z) {
        const Complex a = ComplexSqrt(Conjugate(z)), b = Conjugate(ComplexSqrt(z));
        return SameDouble(a.re, b.re) && SameDouble(a.im, b.im);
    };
    for (int i = 0; i < 200000; ++i) {
        const double re = i % 7 == 0 ? 0.0 : std::ldexp(mantissa(rng), exponent(rng));
        // Dividing the exponent by 40 narrows it to -26..25, so every fifth sample pairs a
        // moderate imaginary part with a real part from anywhere in the range.
        const double im = std::ldexp(mantissa(rng), i % 5 == 0 ? exponent(rng) / 40 : exponent(rng));
        // Small draws can round to zero: a mantissa of 0.3 at exponent -1074 is below half the
        // smallest subnormal. A number on the real axis has no distinct conjugate partner, so it
        // is passed over.
        if (im == 0) continue;
        ASSERT_TRUE(check({re, im})) << re << " " << im;
        ASSERT_TRUE(check({-re, im})) << re << " " << im;
    }
    for (const double re : {0.0, -0.0, 1.0, -1.0, 4.9e-324, -1e308, 0x1p1021, 0x1p-1001})
        for (const double im : {4.9e-324, 1e-300, 0.5, 1.0, 1e300, 0x1p1021, -0x1p-1001})
            ASSERT_TRUE(check({re, im})) << re << " " << im;
}

TEST(ComplexDivide, SmithQuotientsAndInvalidDivisors) {
    Complex a{1, 2};
    // The quotient replaces the first argument, which is why a is set again before each case. A
    // zero divisor yields NaN in both parts, not an infinity.
    ComplexDivide(a, {0, 0});
    EXPECT_TRUE(std::isnan(a.re) && std::isnan(a.im));
    a = {1, 2};
    ComplexDivide(a, {NAN, 1});
    EXPECT_TRUE(std::isnan(a.re) && std::isnan(a.im));
    a = {3, 4};
    ComplexDivide(a, {INFINITY, 1});
    EXPECT_EQ(a.re, 0);
    EXPECT_EQ(a.im, 0);
    a = {1, 0};
    // Smith's method starts from the ratio of the divisor's parts, and inf / inf is NaN. With one
    // infinite part, as in the case before, that ratio is 0 and the quotient vanishes.
    ComplexDivide(a, {INFINITY, INFINITY});
    EXPECT_TRUE(std::isnan(a.re));

    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> e(-300, 300);
    for (int i = 0; i < 20000; ++i) {
        const Complex n{std::ldexp(u(rng), e(rng)), std::ldexp(u(rng), e(rng))};
        const Complex d{std::ldexp(u(rng), e(rng)), std::ldexp(u(rng), e(rng))};
        Complex q = n;
        ComplexDivide(q, d);
        const std::complex<long double> ref =
            std::complex<long double>(n.re, n.im) / std::complex<long double>(d.re, d.im);
        const long double scale = std::abs(ref);
        // Leaves out references that do not fit a finite double, and those so small that 1e-15 of
        // them comes close to the subnormal range.
        if (!std::isfinite(static_cast<double>(scale)) || scale < 1e-290L) continue;
        ASSERT_LE(std::fabs(q.re - ref.real()), 1e-15L * scale);
        ASSERT_LE(std::fabs(q.im - ref.imag()), 1e-15L * scale);
    }
}

TEST(ComplexPow, CubeRootsAndSpecialCases) {
    const Complex a = ComplexPow({8, 0}, 1.0 / 3.0);
    EXPECT_EQ(a.re, 2);
    EXPECT_EQ(a.im, 0);
    // The principal cube root of -8 is 1 + i sqrt(3), not the real root -2: its argument is a
    // third of pi.
    const Complex b = ComplexPow({-8, 0}, 1.0 / 3.0);
    EXPECT_NEAR(b.re, 1, 1e-15);
    EXPECT_NEAR(b.im, 1.7320508075688772, 1e-15);
    const Complex one = ComplexPow({-3, 5}, 0);
    EXPECT_EQ(one.re, 1);
    EXPECT_EQ(one.im, 0);
    // The zero's sign is the product of the signs of im z and w.
    EXPECT_TRUE(std::signbit(ComplexPow({8, -0.0}, 1.0 / 3.0).im));
    // A positive zero times a negative exponent gives a negative zero; in the next case two
    // negatives give a positive one.
    EXPECT_TRUE(std::signbit(ComplexPow({8, 0.0}, -1.0 / 3.0).im));
    EXPECT_FALSE(std::signbit(ComplexPow({8, -0.0}, -1.0 / 3.0).im));
    const Complex zero = ComplexPow({0, 0}, 1.0 / 3.0);
    EXPECT_EQ(zero.re, 0);
    EXPECT_EQ(zero.im, 0);

    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 5000; ++i) {
        const Complex z{u(rng), u(rng)};
        const Complex c = ComplexPow(z, 1.0 / 3.0);
        // Cubing back accepts any of the three cube roots, so the argument check at the end of the
        // loop is what singles out the principal one.
        const Complex cube = c * c * c;
        const double scale = Magnitude(z);
        ASSERT_NEAR(cube.re, z.re, 1e-14 * scale);
        ASSERT_NEAR(cube.im, z.im, 1e-14 * scale);
        // Principal: the argument is a third of arg z.
        ASSERT_NEAR(std::atan2(c.im, c.re), std::atan2(z.im, z.re) / 3, 1e-14);
    }
}

// D1^2 - 4 D0^3 from the quartic's roots: -27 prod_{i<j} (r_i - r_j)^2.
long double DiscriminantFromRoots(const long double r[4]) {
    // Roots 0, 1, 2, 3 have squared differences 1, 4, 9, 1, 4, 1 with product 144, giving -3888. A
    // repeated root makes one factor, and so the result, zero.
    long double p = 1;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) p *= (r[i] - r[j]) * (r[i] - r[j]);
    return -27 * p;
}

TEST(QuarticDiscriminant, MatchesTheRootProductAndTheD0D1Form) {
    // The arguments are a, b, c, d of x^4 + a x^3 + b x^2 + c x + d. For x^4 - 1, D0 = 12 * -1 =
    // -12 and D1 = 0, so the value is -4 * (-1728) = 6912.
    EXPECT_EQ(QuarticDiscriminant(0, 0, 0, -1), 6912);
    // (x - 1)^3 (x - 2): a triple root gives exactly zero.
    EXPECT_EQ(QuarticDiscriminant(-5, 9, -7, 2), 0);

    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> root(-8, 8);
    for (int i = 0; i < 2000; ++i) {
        const long double r[4] = {root(rng) / 4.0L, root(rng) / 4.0L, root(rng) / 4.0L, root(rng) / 4.0L};
        // Vieta's formulas for a monic quartic. The roots are quarters in [-2, 2], so the
        // coefficients are multiples of 1/4, 1/16, 1/64 and 1/256 and convert to double without
        // rounding.
        const long double a = -(r[0] + r[1] + r[2] + r[3]);
        const long double b = r[0] * r[1] + r[0] * r[2] + r[0] * r[3] + r[1] * r[2] + r[1] * r[3] + r[2] * r[3];
        const long double c = -(r[0] * r[1] * r[2] + r[0] * r[1] * r[3] + r[0] * r[2] * r[3] + r[1] * r[2] * r[3]);
        const long double d = r[0] * r[1] * r[2] * r[3];
        const long double expected = DiscriminantFromRoots(r);
        const double got = QuarticDiscriminant(static_cast<double>(a), static_cast<double>(b),
                                               static_cast<double>(c), static_cast<double>(d));
        // Dyadic roots: every monomial is exact, so the sum is too.
        ASSERT_EQ(static_cast<long double>(got), expected) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 2000; ++i) {
        const double a = u(rng), b = u(rng), c = u(rng), d = u(rng);
        const long double D0 = (long double)b * b - 3.0L * a * c + 12.0L * d;
        const long double D1 = 2.0L * b * b * b - 9.0L * a * b * c + 27.0L * a * a * d + 27.0L * c * c - 72.0L * b * d;
        // Both terms contain 4 b^6, which cancels here but is absent from the expanded monomials
        // below. Long double leaves spare digits for that cancellation.
        const long double expected = D1 * D1 - 4 * D0 * D0 * D0;
        // Rounding is relative to the sum of the magnitudes of the monomials.
        const long double A = std::fabs(a), B = std::fabs(b), C = std::fabs(c), D = std::fabs(d);
        const long double scale = 729 * A * A * A * A * D * D + 108 * A * A * A * C * C * C + 486 * A * A * A * B * C * D +
                                  108 * A * A * B * B * B * D + 27 * A * A * B * B * C * C + 162 * A * A * C * C * D +
                                  3888 * A * A * B * D * D + 2160 * A * B * B * C * D + 486 * A * B * C * C * C +
                                  5184 * A * C * D * D + 432 * B * B * B * B * D + 108 * B * B * B * C * C +
                                  3888 * B * C * C * D + 3456 * B * B * D * D + 729 * C * C * C * C + 6912 * D * D * D;
        ASSERT_NEAR(QuarticDiscriminant(a, b, c, d), expected, 1e-15L * scale);
    }
}

}  // namespace
