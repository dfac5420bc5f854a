// Complex doubles for the root finders: a plain (re, im) pair with the few
// operations the closed forms need. Special cases follow the C library's
// complex functions, because the solvers let NaN and infinite parts run into
// their real-root filters, which drop them.
#pragma once

#include <cmath>

struct Complex {
    double re;
    double im;
};

// Plain arithmetic without the C library's NaN recovery: the solvers rely on
// the textbook formulas and on NaN propagating.
inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator-(Complex a) { return {-a.re, -a.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex operator*(double s, Complex a) { return {s * a.re, s * a.im}; }
inline Complex operator*(Complex a, double s) { return {a.re * s, a.im * s}; }
inline bool operator==(Complex a, Complex b) { return a.re == b.re && a.im == b.im; }
inline bool operator!=(Complex a, Complex b) { return !(a == b); }
inline Complex Conjugate(Complex a) { return {a.re, -a.im}; }
// |a|^2, the measure the polishing compares.
inline double Norm2(Complex a) { return a.re * a.re + a.im * a.im; }
inline double Magnitude(Complex a) { return std::hypot(a.re, a.im); }

// Principal square root: re >= 0, im with the sign of z's im.
inline Complex ComplexSqrt(Complex z) {
    const double x = z.re, y = z.im;
    if (std::isinf(y)) return {INFINITY, y};
    if (std::isinf(x)) {
        if (std::isnan(y)) return x > 0 ? Complex{x, y} : Complex{NAN, INFINITY};
        return x > 0 ? Complex{x, std::copysign(0.0, y)} : Complex{0.0, std::copysign(INFINITY, y)};
    }
    if (std::isnan(x) || std::isnan(y)) return {NAN, NAN};
    if (x == 0 && y == 0) return {0.0, y};
    // sqrt((|x| + |z|) / 2) without the cancellation of the polar form. Values
    // at either end of the range are scaled by an even power of two first, so
    // that |x| + |z| neither overflows nor underflows.
    constexpr double kScaleAbove = 0x1p1020, kScaleBelow = 0x1p-1000;
    double scale = 1.0, sx = x, sy = y;
    if (std::fabs(x) > kScaleAbove || std::fabs(y) > kScaleAbove) {
        sx = x * 0x1p-4;
        sy = y * 0x1p-4;
        scale = 0x1p2;
    } else if (std::fabs(x) < kScaleBelow && std::fabs(y) < kScaleBelow) {
        sx = x * 0x1p100;
        sy = y * 0x1p100;
        scale = 0x1p-50;
    }
    const double t = std::sqrt((std::fabs(sx) + std::hypot(sx, sy)) * 0.5);
    const double other = std::fabs(sy) / (2.0 * t);
    if (sx >= 0) return {scale * t, scale * std::copysign(other, sy)};
    return {scale * other, scale * std::copysign(t, sy)};
}

// a := a / b by Smith's method. A NaN part in b, a zero b and a zero or NaN
// denominator all give (NaN, NaN).
inline void ComplexDivide(Complex& a, Complex b) {
    const Complex nan{NAN, NAN};
    if (std::isnan(b.re) || std::isnan(b.im)) {
        a = nan;
        return;
    }
    if (std::fabs(b.re) > std::fabs(b.im)) {
        const double r = b.im / b.re;
        const double den = b.re + r * b.im;
        if (den == 0 || std::isnan(den)) {
            a = nan;
            return;
        }
        a = {(a.re + r * a.im) / den, (a.im - r * a.re) / den};
    } else if (b.im != 0) {
        const double r = b.re / b.im;
        const double den = b.im + r * b.re;
        if (den == 0 || std::isnan(den)) {
            a = nan;
            return;
        }
        a = {(r * a.re + a.im) / den, (r * a.im - a.re) / den};
    } else {
        a = nan;
    }
}

inline Complex Quotient(Complex a, Complex b) {
    ComplexDivide(a, b);
    return a;
}

// Principal power z^w for real w (the solvers take w = 1/3).
inline Complex ComplexPow(Complex z, double w) {
    if (std::isfinite(z.re) && std::isfinite(z.im) && std::isfinite(w)) {
        if (w == 0) return {1.0, 0.0};
        if (z.im == 0 && z.re > 0) {
            const bool negative = std::signbit(z.im) != std::signbit(w);
            return {std::pow(z.re, w), negative ? -0.0 : 0.0};
        }
    }
    const double rho = w * std::log(std::hypot(z.re, z.im));
    const double theta = w * std::atan2(z.im, z.re);
    const double e = std::exp(rho);
    if (theta == 0) return {e, theta};
    return {e * std::cos(theta), e * std::sin(theta)};
}

// D1^2 - 4 D0^3 of the monic quartic x^4 + a x^3 + b x^2 + c x + d (-27 times
// its discriminant), summed from the expanded monomials so that a triple root
// gives an exact zero where D0 and D1 would each carry rounding.
inline double QuarticDiscriminant(double a, double b, double c, double d) {
    const double a2 = a * a, b2 = b * b, c2 = c * c, d2 = d * d;
    const double a3 = a2 * a, b3 = b2 * b, c3 = c2 * c;
    double sum = 729 * (a2 * a2) * d2 + 108 * a3 * c3 - 486 * a3 * b * c * d + 108 * a2 * b3 * d -
                 27 * a2 * b2 * c2 + 162 * a2 * c2 * d - 3888 * a2 * b * d2 + 2160 * a * b2 * c * d -
                 486 * a * b * c3 + 5184 * a * c * d2;
    // For b in this band the b^4 d term lies far below the rounding of the
    // others and is left out of the sum.
    constexpr double kDropBelow = -4.5e-58, kDropUpTo = 7.5e-37;
    if (!(b > kDropBelow && b <= kDropUpTo)) sum = sum - 432 * (b2 * b2) * d;
    return sum + 108 * b3 * c2 - 3888 * b * c2 * d + 3456 * b2 * d2 + 729 * (c2 * c2) - 6912 * (d2 * d);
}
