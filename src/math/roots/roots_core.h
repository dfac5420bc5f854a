// Internal: the closed-form root machinery shared by every coefficient
// storage. Each public finder instantiates it for its own storage (3 to 8
// fixed coefficients or a run-time count); polishing always works on the
// caller's whole storage, negligible end coefficients included.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "math/roots/complex.h"
#include "math/nearly_equal.h"
#include "math/roots/poly.h"
#include "math/roots/poly_sort_short.h"
#include "math/roots/roots.h"

namespace roots_detail {

template <uint32_t N>
struct FixedCoefficients {
    const double* c;
    static constexpr uint32_t size() { return N; }
    double operator[](uint32_t k) const { return c[k]; }
};

struct DynamicCoefficients {
    const double* c;
    uint32_t n;
    uint32_t size() const { return n; }
    double operator[](uint32_t k) const { return c[k]; }
};

// ---- tolerances and limits ----------------------------------------------------
// Newton polishing: at most this many accepted steps per root, and it stops
// once a step no longer moves x at the resolution of doubles.
inline constexpr int kPolishMaxSteps = 20;
inline constexpr double kPolishStepResolution = 1e15;
// Horner's rounding error at x is below this many units of the sum of the
// magnitudes of the terms, per coefficient.
inline constexpr double kHornerRoundingUnits = 2 * 0x1p-52;
// The rounding of a closed-form expression of a few products and sums, as a
// share of the sum of the magnitudes of its terms.
inline constexpr double kClosedFormRoundingUnits = 16 * 0x1p-52;
// Quadratic: |d| and sqrt(disc) this close means one root suffers cancellation.
inline constexpr double kQuadraticCancellation = 1e-5;
// Quadratic: a negative disc this small against d^2 is a disturbed double root.
inline constexpr double kQuadraticDoubleRoot = 2.5e-13;
// Quartic roots with |im| <= this times |re| count as real.
inline constexpr double kQuarticRealRatio = 1e-8;
// Quartic: the squared distance, as a share of |s2|^2, within which the
// second-order pair must lie around its centre.
inline constexpr double kNearPairReach = 1e-6;

// ---- evaluation -----------------------------------------------------------------
template <class S>
double EvaluateReal(const S& p, double x) {
    const uint32_t n = p.size();
    if (n == 0) return 0.0;
    double f = p[n - 1];
    for (uint32_t k = n - 1; k > 0; --k) f = f * x + p[k - 1];
    return f;
}

template <class S>
double EvaluateRealDerivative(const S& p, double x) {
    const uint32_t n = p.size();
    if (n < 2) return 0.0;
    double g = static_cast<double>(n - 1) * p[n - 1];
    for (uint32_t k = n - 2; k > 0; --k) g = g * x + static_cast<double>(k) * p[k];
    return g;
}

// P(z), P'(z) and, when asked, P''(z) by Horner's scheme from the top down.
template <class S>
void EvaluateComplexAt(const S& p, Complex z, Complex* f, Complex* df, Complex* ddf) {
    const uint32_t n = p.size();
    Complex v{n ? p[n - 1] : 0.0, 0.0};
    for (uint32_t k = n > 1 ? n - 1 : 0; k > 0; --k) v = v * z + Complex{p[k - 1], 0.0};
    if (f) *f = v;
    if (df) {
        Complex g{0.0, 0.0};
        if (n >= 2) {
            g = {static_cast<double>(n - 1) * p[n - 1], 0.0};
            for (uint32_t k = n - 2; k > 0; --k) g = g * z + Complex{static_cast<double>(k) * p[k], 0.0};
        }
        *df = g;
    }
    if (ddf) {
        Complex h{0.0, 0.0};
        if (n >= 3) {
            h = {static_cast<double>((n - 1) * (n - 2)) * p[n - 1], 0.0};
            for (uint32_t k = n - 2; k > 1; --k) h = h * z + Complex{static_cast<double>(k * (k - 1)) * p[k], 0.0};
        }
        *ddf = h;
    }
}

// Bounds of the rounding error of P and of P' evaluated at a point of
// magnitude r: the sums of the magnitudes of their terms, scaled.
template <class S>
double RoundingFloor(const S& p, double r) {
    double sum = 0;
    for (uint32_t k = p.size(); k > 0; --k) sum = sum * r + std::fabs(p[k - 1]);
    return kHornerRoundingUnits * p.size() * sum;
}

template <class S>
double DerivativeRoundingFloor(const S& p, double r) {
    double sum = 0;
    for (uint32_t k = p.size(); k > 1; --k) sum = sum * r + static_cast<double>(k - 1) * std::fabs(p[k - 1]);
    return kHornerRoundingUnits * p.size() * sum;
}

// Whether |g| lies above the derivative's rounding floor at |z|. Mostly
// decided without the two hypot calls: max(|g.re|, |g.im|) is at most |g|,
// and |z| at most |z.re| + |z.im|; the floor grows with the radius (each
// rounded step is monotonic), and the margins of 1e-12 lie far beyond the
// rounding of these bounds and of hypot. Where they do not decide (and for
// NaN or infinite parts), the two magnitudes as written.
template <class S>
bool DerivativeAboveFloor(const S& p, Complex g, Complex z) {
    const double gr = std::fabs(g.re), gi = std::fabs(g.im);
    const double least = gr > gi ? gr : gi;  // a NaN part is caught by the sum
    const double radius = (std::fabs(z.re) + std::fabs(z.im)) * (1.0 + 1e-12);
    if (!std::isnan(gr + gi) && least > DerivativeRoundingFloor(p, radius) * (1.0 + 1e-12)) return true;
    return Magnitude(g) > DerivativeRoundingFloor(p, Magnitude(z));
}

// ---- polishing ------------------------------------------------------------------
// Newton steps on the whole polynomial for a root of the given multiplicity.
// A step is taken only when it lowers |P|; a NaN residual is never "lower",
// so polishing can never turn a finite estimate into a NaN.
template <class S>
void PolishReal(const S& p, double& x, uint32_t multiplicity) {
    double f = EvaluateReal(p, x);
    int accepted = 0;
    while (f != 0) {
        const double g = EvaluateRealDerivative(p, x);
        if (g == 0) break;
        // A derivative lost in its own rounding (at a multiple root) gives a
        // step of noise over noise, which may land on another root.
        if (!(std::fabs(g) > DerivativeRoundingFloor(p, std::fabs(x)))) break;
        const double step = -static_cast<double>(multiplicity) * f / g;
        const double next = x + step;
        const double fNext = EvaluateReal(p, next);
        if (!(std::fabs(fNext) < std::fabs(f))) break;
        x = next;
        ++accepted;
        if (std::fabs(next) > kPolishStepResolution * std::fabs(step) || accepted == kPolishMaxSteps) break;
        f = fNext;
    }
}

template <class S>
void PolishComplex(const S& p, Complex& z) {
    if (z.im == 0) {
        PolishReal(p, z.re, 1);
        return;
    }
    Complex f, g;
    EvaluateComplexAt(p, z, &f, nullptr, nullptr);
    for (int accepted = 0; accepted < kPolishMaxSteps;) {
        if (f.re == 0 && f.im == 0) break;
        EvaluateComplexAt(p, z, nullptr, &g, nullptr);
        if (g.re == 0 && g.im == 0) break;
        if (!DerivativeAboveFloor(p, g, z)) break;
        const Complex step = Quotient(-f, g);
        const Complex next = z + step;
        Complex fNext;
        EvaluateComplexAt(p, next, &fNext, nullptr, nullptr);
        if (!(Norm2(fNext) < Norm2(f))) break;
        z = next;
        ++accepted;
        if (Norm2(next) > kPolishStepResolution * Norm2(step)) break;
        f = fNext;
    }
}

// Square root with the real special case of the closed forms: a value whose
// imaginary part is exactly zero gets the real (or purely imaginary) root.
inline Complex SqrtRealSpecial(Complex v) {
    if (v.im == 0) return v.re < 0 ? Complex{0.0, std::sqrt(-v.re)} : Complex{std::sqrt(v.re), 0.0};
    return ComplexSqrt(v);
}

// Whether b is a's conjugate to the bit, a finite and off the real axis.
inline bool ExactConjugatePair(Complex a, Complex b) {
    return a.im != 0 && std::isfinite(a.re) && std::isfinite(a.im) &&
           std::bit_cast<uint64_t>(b.re) == std::bit_cast<uint64_t>(a.re) &&
           std::bit_cast<uint64_t>(b.im) == std::bit_cast<uint64_t>(-a.im);
}

// How far (in units of the rounding of P) a pair split off a double root by
// rounding may lie from the real axis.
inline constexpr double kSplitPairReach = 16;

// A conjugate pair x +- iy that rounding split off a real double root: y is
// within the reach of rounding (y^2 |P''(x)| / 2 no larger than a few times
// the rounding of P at x), and x, polished as a double root without leaving
// the pair's reach, is a root to within that rounding (or at least as good a
// root as the pair). Then the pair is reported as that double root. A
// genuine pair lies farther out, however small its imaginary part.
template <class S>
void SnapDoubleRoot(const S& p, Complex& z1, Complex& z2) {
    const double reach = std::fabs(z1.im);
    if (reach == 0 || !(std::signbit(z1.im) != std::signbit(z2.im)) ||
        !(std::fabs(z1.re - z2.re) <= 1e-3 * reach) || !(std::fabs(z1.im + z2.im) <= 1e-3 * reach))
        return;
    const double centre = 0.5 * (z1.re + z2.re);
    Complex ddf;
    EvaluateComplexAt(p, {centre, 0.0}, nullptr, nullptr, &ddf);
    const double floor = RoundingFloor(p, std::fabs(centre));
    if (!(reach * reach * std::fabs(ddf.re) / 2 <= kSplitPairReach * floor)) return;
    Complex f1, f2;
    EvaluateComplexAt(p, z1, &f1, nullptr, nullptr);
    EvaluateComplexAt(p, z2, &f2, nullptr, nullptr);
    double x = centre;
    PolishReal(p, x, 2);
    if (!(std::fabs(x - centre) <= reach)) x = centre;
    const double fx = std::fabs(EvaluateReal(p, x));
    if (!(fx <= std::max(std::min(Magnitude(f1), Magnitude(f2)), floor))) return;
    z1 = z2 = {x, 0.0};
}

template <class S>
void SnapDoubleRoots(const S& p, Complex* v, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) SnapDoubleRoot(p, v[i], v[j]);
}

// ---- cubic ----------------------------------------------------------------------
// sqrt(3)/2 as the Cardano pair uses it, and sqrt(3) of the trigonometric form.
inline constexpr double kHalfSqrt3Pair = 0.8660254037844385;
inline constexpr double kSqrt3 = 1.732050807568877;

template <class S>
void CubicDoubleRoot(const S& p, Complex out[3], double P, double Q, double t) {
    double xd = -Q / P + t;
    double xs = 2 * Q / P + t;
    PolishReal(p, xd, 2);
    PolishReal(p, xs, 1);
    out[0] = {xs, 0.0};
    out[1] = {xd, 0.0};
    out[2] = {xd, 0.0};
}

// Cardano: one real root and a conjugate pair.
template <class S>
void CubicOneReal(const S& p, Complex out[3], double D, double P3, double Q, double t) {
    const double sd = std::sqrt(D);
    double A = sd - Q;
    if (A == 0 && Q > 0) A = P3 / (2 * Q);  // the value cancellation took away
    double B = -Q - sd;
    if (B == 0 && Q < 0) B = P3 / (2 * Q);
    const double u = std::cbrt(A), v = std::cbrt(B);
    double x = u + v + t;
    PolishReal(p, x, 1);
    out[0] = {x, 0.0};
    Complex z{t - (u + v) / 2, (u - v) * kHalfSqrt3Pair};
    PolishComplex(p, z);
    out[1] = z;
    out[2] = Conjugate(z);
    SnapDoubleRoot(p, out[1], out[2]);
}

// Three real roots from the angle whose cosine is lambda. Near a double root
// acos loses half the digits, so there the angle's cosine and sine come from
// series in the distance to the double root. Declines (false) for P = 0 and
// for a cosine outside [-1, 1].
template <class S>
bool CubicTrigonometric(const S& p, Complex out[3], double a2, double a1, double a0, double P, double Q, double h,
                        double t) {
    if (P == 0) return false;
    const double r = std::sqrt(std::fabs(P));
    const double r3 = r * r * r;
    const double lambda = -Q / r3;
    double cosPhi, sinPhi;
    if (std::fabs(lambda * lambda - 1) < 1e-10 && 1e-5 * std::fabs(Q) > std::fabs(a0 * h) && a2 != 0) {
        const double b = a1 / (a2 * a2 * h);
        double rho = 0;
        if (std::fabs(b) <= 0.01) {
            rho = ((((-0.984375 - 1.1279296875 * b) * b - 0.8203125) * b - 0.625) * b - 0.375) * (b * b);
        } else if (const double s = b - 0.75; std::fabs(s) <= 0.01) {
            rho = ((((10332 * s + 2310) * s + 500) * s + 102) * s + 18) * s;
        } else if (const double s2 = b - 3.8145118671977505; std::fabs(s2) <= 0.01) {
            rho = ((0.06739132249298078 - 0.02292201966782873 * s2) * s2 - 0.2152744673371267) * s2;
        }
        const double t2 = -1.5 * a0 * h / r3;
        if (lambda > 0) {
            const double u = std::sqrt(std::max(0.0, -(rho + t2)));
            const double u2 = u * u;
            cosPhi = 1 + u2 * (-0.1111111111111111 - 0.01646090534979424 * u2);
            sinPhi = u * (0.4714045207910317 + u2 * (0.02182428336995517 + 0.004667971720795967 * u2));
        } else {
            const double u = std::sqrt(std::max(0.0, t2 - rho));
            cosPhi = 0.5 + u * (0.408248290463863 +
                                u * (-0.05555555555555555 + u * (0.018900383817771437 - 0.00823045267489712 * u)));
            sinPhi = 0.8660254037844386 +
                     u * (-0.23570226039551584 +
                          u * (-0.09622504486493763 + u * (0.010912141684977585 - 0.014255562202212982 * u)));
        }
    } else {
        if (!(lambda >= -1 && lambda <= 1)) return false;  // also declines a NaN
        const double phi = std::acos(lambda) / 3;
        cosPhi = std::cos(phi);
        sinPhi = std::sin(phi);
    }
    double x0 = 2 * r * cosPhi + t;
    PolishReal(p, x0, 1);
    out[0] = {x0, 0.0};
    if (sinPhi != 0) {
        const double s3 = kSqrt3 * sinPhi;
        double x1 = -r * (cosPhi - s3) + t;
        double x2 = -r * (cosPhi + s3) + t;
        PolishReal(p, x1, 1);
        PolishReal(p, x2, 1);
        out[1] = {x1, 0.0};
        out[2] = {x2, 0.0};
    } else {
        double x1 = -r * cosPhi + t;
        PolishReal(p, x1, 2);
        out[1] = {x1, 0.0};
        out[2] = {x1, 0.0};
    }
    return true;
}

template <class S>
void CubicThreeReal(const S& p, Complex out[3], double a2, double a1, double a0, double D, double P, double Q,
                    double h, double t) {
    if (CubicTrigonometric(p, out, a2, a1, a0, P, Q, h, t)) return;
    if (D <= 0)
        CubicDoubleRoot(p, out, P, Q, t);
    else
        CubicOneReal(p, out, D, P * P * P, Q, t);
}

// The three roots of c[j] + c[j+1] x + c[j+2] x^2 + c[j+3] x^3, each polished
// on the whole storage. Returns 3.
template <class S>
uint32_t SolveCubicComplexRoots(const S& p, uint32_t j, Complex out[3]) {
    const double a0 = p[j], a1 = p[j + 1], a2 = p[j + 2], a3 = p[j + 3];
    const double h = 1 / (3 * a3);
    const double a22h = a2 * a2 * h;
    const double P = (a1 - a22h) * h;                             // a third of the depressed linear term
    const double Q = ((a22h - 1.5 * a1) * a2 * h + 1.5 * a0) * h;  // half the depressed constant
    const double t = -a2 * h;                                      // x = y + t

    // Expanded discriminant over h^2; its five terms also measure its noise.
    double T[5];
    auto expanded = [&] {
        T[0] = 2.25 * a0 * a0;
        T[1] = a1 * a1 * a1 * h;
        T[2] = -4.5 * a2 * a1 * a0 * h;
        T[3] = -0.75 * a2 * a2 * a1 * a1 * h * h;
        T[4] = 3 * a2 * a2 * a2 * a0 * h * h;
        return h * h * (T[0] + T[1] + T[2] + T[3] + T[4]);
    };
    double D;
    if (std::fabs(P) < 1e-6 * std::fabs(h * a1) || std::fabs(Q) < 1e-6 * std::fabs(1.5 * a0 * h))
        D = Q * Q + P * P * P;
    else
        D = expanded();

    // A D far below Q^2 may be nothing but rounding: when any of its own terms
    // exceeds it by more than the precision of doubles, trust the angle form.
    if (Q * Q > 1e10 * std::fabs(D)) {
        D = expanded();
        const double E = std::fabs(D) * 2e16 / (h * h);
        if (E != 0) {
            for (double term : T) {
                if (std::fabs(term) > E) {
                    CubicThreeReal(p, out, a2, a1, a0, D, P, Q, h, t);
                    return 3;
                }
            }
        } else {
            D = 0;
        }
    }

    if (std::fabs(P) < 1e-16 * std::fabs(h * a1) &&
        std::fabs(Q) < 1e-16 * std::max(std::fabs(a1 * a2 * h * h), std::fabs(h * a0))) {
        double x = t;
        PolishReal(p, x, 3);
        out[0] = out[1] = out[2] = {x, 0.0};
        return 3;
    }
    if (D == 0)
        CubicDoubleRoot(p, out, P, Q, t);
    else if (D > 0)
        CubicOneReal(p, out, D, P * P * P, Q, t);
    else
        CubicThreeReal(p, out, a2, a1, a0, D, P, Q, h, t);
    return 3;
}

// ---- quartic --------------------------------------------------------------------
template <class S>
void PolishAll(const S& p, Complex* v, int n) {
    for (int i = 0; i < n; ++i) PolishComplex(p, v[i]);
}

// Two roots far smaller (or larger) than the other two, 1e4 apart and more,
// can come out of the closed forms as a conjugate pair on the bisector of
// their true pair, where polishing cannot leave it. A conjugate pair so far
// from the others that is no root to within rounding is recomputed from the
// quadratic factor the other two leave, divided out from the pair's end
// (the low end for a small pair); that factor's roots replace the pair only
// when they are real and each a better root than the pair.
inline constexpr double kStrandedPairRatio = 1e8;  // of the squared magnitudes

template <class S>
void MendStrandedPair(const S& poly, uint32_t j, Complex out[4]) {
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            const double size = Magnitude(out[a]);
            if (!(std::fabs(out[a].im) > kQuarticRealRatio * std::fabs(out[a].re)) ||
                !(std::fabs(out[a].re - out[b].re) <= 1e-6 * size && std::fabs(out[a].im + out[b].im) <= 1e-6 * size))
                continue;
            int k[2], m = 0;
            for (int i = 0; i < 4; ++i)
                if (i != a && i != b) k[m++] = i;
            const Complex u = out[k[0]], v = out[k[1]];
            const double n = Norm2(out[a]);
            const bool small = kStrandedPairRatio * n < std::min(Norm2(u), Norm2(v));
            if (!small && !(n > kStrandedPairRatio * std::max(Norm2(u), Norm2(v)))) continue;
            Complex f;
            EvaluateComplexAt(poly, out[a], &f, nullptr, nullptr);
            const double residual = Magnitude(f);
            if (!(residual > kSplitPairReach * RoundingFloor(poly, size))) continue;
            // (x - u)(x - v) = x^2 + l1 x + l0, real for real or conjugate u, v.
            const double l1 = -(u.re + v.re), l0 = (u * v).re;
            if (!(l0 != 0) || !std::isfinite(l0) || !std::isfinite(l1)) continue;
            double s0, s1, s2;
            if (small) {
                s0 = poly[j] / l0;
                s1 = (poly[j + 1] - l1 * s0) / l0;
                s2 = (poly[j + 2] - l1 * s1 - s0) / l0;
            } else {
                s2 = poly[j + 4];
                s1 = poly[j + 3] - l1 * s2;
                s0 = poly[j + 2] - l1 * s1 - l0 * s2;
            }
            const double disc = s1 * s1 - 4 * s0 * s2;
            if (!(disc >= 0) || !(s2 != 0)) continue;
            const double h = -0.5 * (s1 + std::copysign(std::sqrt(disc), s1));
            if (!(h != 0)) continue;
            double r1 = h / s2, r2 = s0 / h;
            PolishReal(poly, r1, 1);
            PolishReal(poly, r2, 1);
            if (!(std::fabs(EvaluateReal(poly, r1)) < residual) || !(std::fabs(EvaluateReal(poly, r2)) < residual))
                continue;
            out[a] = {r1, 0.0}, out[b] = {r2, 0.0};
            return;
        }
}

// y^4 + p y^2 + r = 0 (no odd term), x = y - k.
template <class S>
void SolveBiquadratic(const S& poly, Complex out[4], double r, double p, double k) {
    double d = p * p / 4 - r;
    if (-1e-14 * std::fabs(r) < d && d < 0) d = 0;
    const Complex e = SqrtRealSpecial({d, 0.0});
    const Complex w1 = ComplexSqrt(Complex{-p / 2, 0.0} + e);
    const Complex w2 = ComplexSqrt(Complex{-p / 2, 0.0} - e);
    out[0] = {w1.re - k, w1.im};
    out[1] = {w2.re - k, w2.im};
    out[2] = {-w1.re - k, -w1.im};
    out[3] = {-w2.re - k, -w2.im};
    PolishAll(poly, out, 4);
    SnapDoubleRoots(poly, out, 4);
}

// A quartic with a root of multiplicity three or more (D0 = D1 = 0), where
// the general form divides 0 by 0. With the depressed coefficients p and q
// of y = x + A3/4 such a quartic is (y - yt)^3 (y + 3 yt), so p = -6 yt^2,
// q = 8 yt^3 and yt = -3q / (4p). Where p or q lies within the rounding of
// its own terms, the ratio is noise over noise (a quadruple root scattered
// by 1e-2): the roots are then one quadruple root y = 0 as far as doubles
// can tell.
template <class S>
void SolveQuarticTripleRoot(const S& poly, Complex out[4], double A2, double A1, double A3, double pd, double qd) {
    const double noiseP = kClosedFormRoundingUnits * (std::fabs(A2) + 0.375 * A3 * A3);
    const double noiseQ =
        kClosedFormRoundingUnits * (std::fabs(A3 * A3 * A3) + std::fabs(4 * A3 * A2) + std::fabs(8 * A1)) / 8;
    const bool quadruple = !(std::fabs(pd) > noiseP) || !(std::fabs(qd) > noiseQ);
    const double yt = quadruple ? 0.0 : -3 * qd / (4 * pd);
    const double shift = -A3 / 4;
    out[0] = out[1] = out[2] = {yt + shift, 0.0};
    out[3] = {-3 * yt + shift, 0.0};
    PolishAll(poly, out, 4);
}

// The general closed form of the quartic, used whenever the resolvent route
// loses accuracy.
template <class S>
void SolveQuarticAlternative(const S& poly, uint32_t j, Complex out[4]) {
    const double a4 = poly[j + 4];
    const double A3 = poly[j + 3] / a4, A2 = poly[j + 2] / a4, A1 = poly[j + 1] / a4, A0 = poly[j] / a4;
    const double qd = (A3 * A3 * A3 - 4 * A3 * A2 + 8 * A1) / 8;
    const double pd = A2 - 0.375 * A3 * A3;
    const double D0 = A2 * A2 - 3 * A3 * A1 + 12 * A0;
    const double D1 = 2 * A2 * A2 * A2 - 9 * A3 * A2 * A1 + 27 * A3 * A3 * A0 + 27 * A1 * A1 - 72 * A2 * A0;
    const double disc = QuarticDiscriminant(A3, A2, A1, A0);
    const double sigma = D1 >= 0 ? 1.0 : -1.0;
    const Complex w = disc >= 0 ? Complex{(D1 + sigma * std::sqrt(disc)) / 2, 0.0}
                                : Complex{D1 / 2, sigma * std::sqrt(-disc) / 2};
    // D0 = D1 = 0 marks a root of multiplicity three or more, where C below
    // is 0 and D0 / C undefined. D0 and D1 within the rounding of their own
    // terms are that case too: the general form would scatter the triple
    // root into a triangle of three complex values that no real polynomial
    // has, and the real-root filter would drop all three.
    const double noise0 = kClosedFormRoundingUnits * (A2 * A2 + std::fabs(3 * A3 * A1) + std::fabs(12 * A0));
    const double noise1 = kClosedFormRoundingUnits *
                          (std::fabs(2 * A2 * A2 * A2) + std::fabs(9 * A3 * A2 * A1) + std::fabs(27 * A3 * A3 * A0) +
                           27 * A1 * A1 + std::fabs(72 * A2 * A0));
    if ((w.re == 0 && w.im == 0) || (std::fabs(D0) <= noise0 && std::fabs(D1) <= noise1)) {
        SolveQuarticTripleRoot(poly, out, A2, A1, A3, pd, qd);
        return;
    }
    const Complex C = ComplexPow(w, 1.0 / 3.0);
    const Complex omega{-0.5, kHalfSqrt3Pair};
    Complex Ci = C, z{0.0, 0.0};
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) Ci = Ci * omega;
        const Complex sum = Ci + Quotient({D0, 0.0}, Ci);
        const Complex zi{sum.re / 3 - 2 * pd / 3, sum.im / 3};
        const double n = Norm2(zi);
        if (i == 0 || n > best) {
            z = zi;
            best = n;
        }
    }
    const Complex Sh = 0.5 * SqrtRealSpecial(z);
    const Complex Sh2 = Sh * Sh;
    const Complex K{-4 * Sh2.re - 2 * pd, -4 * Sh2.im};
    const Complex Qs = Quotient({qd, 0.0}, Sh);
    const Complex u = SqrtRealSpecial(K + Qs), v = SqrtRealSpecial(K - Qs);
    const Complex base{-A3 / 4, 0.0};
    out[0] = base - Sh + 0.5 * u;
    out[1] = base - Sh - 0.5 * u;
    out[2] = base + Sh + 0.5 * v;
    out[3] = base + Sh - 0.5 * v;
    for (int i = 0; i < 4; ++i) {
        PolishComplex(poly, out[i]);
        if (std::fabs(out[i].re) > 1e16 * std::fabs(out[i].im)) out[i].im = 0;
    }
    SnapDoubleRoots(poly, out, 4);
    MendStrandedPair(poly, j, out);
}

// Whether a closed-form estimate lies so far from the roots z with re +
// shift >= 0 and |im| <= 1e-3 (re + shift) that its polished value is none
// of them: left of -shift or off the real axis by more than 1e-2 of the
// largest estimate (with |shift|). The estimates are far more accurate than
// that even in clusters (a quadruple root scatters by ~1e-4), and polishing
// moves a root by the estimate's error.
inline constexpr double kOutsideWindowShare = 1e-2;

inline uint32_t KeepInsideWindow(Complex* v, uint32_t n, double shift) {
    double scale = std::fabs(shift);
    for (uint32_t i = 0; i < n; ++i) scale = std::max(scale, std::max(std::fabs(v[i].re), std::fabs(v[i].im)));
    const double reach = kOutsideWindowShare * scale;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!(v[i].re + shift < -reach || std::fabs(v[i].im) > reach)) v[kept++] = v[i];
    return kept;
}

// The four roots of c[j..j+4] by Ferrari's resolvent cubic, each polished on
// the whole storage. With a window (`shift` not null) the estimates outside
// it (KeepInsideWindow) are left out before polishing. Answers the number of
// roots written.
template <class S>
uint32_t SolveQuarticComplexRoots(const S& poly, uint32_t j, Complex out[4], const double* shift = nullptr) {
    const double a4 = poly[j + 4];
    const double k = poly[j + 3] / (4 * a4);
    const double A2 = poly[j + 2] / a4, A1 = poly[j + 1] / a4, A0 = poly[j] / a4;
    const double p = A2 - 6 * k * k;
    const double q = 8 * k * k * k - 2 * k * A2 + A1;
    const double r = k * k * A2 - 3 * k * k * k * k - k * A1 + A0;
    if (q == 0) {
        SolveBiquadratic(poly, out, r, p, k);
        return 4;
    }

    // Resolvent z^3 - 2p z^2 + (p^2 - 4r) z + q^2, polished on itself.
    const double resolvent[4] = {q * q, p * p - 4 * r, -2 * p, 1};
    Complex z[3];
    SolveCubicComplexRoots(FixedCoefficients<4>{resolvent}, 0, z);
    if (IsNearlyEqual(z[0].re, z[1].re, 1e-6, 0) && IsNearlyEqual(z[1].re, z[2].re, 1e-6, 0)) {
        SolveQuarticAlternative(poly, j, out);  // nearly triple resolvent root
        return 4;
    }
    const bool realPair = z[1].im == 0 && z[2].im == 0;
    Complex s0 = SqrtRealSpecial(-z[0]), s1 = SqrtRealSpecial(-z[1]);
    // The cubic leaves its complex pair as exact conjugates: off the real
    // axis and finite, the root of the conjugate is the conjugate root, bit
    // for bit (hypot ignores the signs, copysign takes the other).
    Complex s2 = ExactConjugatePair(z[1], z[2]) ? Conjugate(s1) : SqrtRealSpecial(-z[2]);
    if (realPair) {
        const double d12 = Norm2(s1 - s2), d01 = Norm2(s0 - s1), d02 = Norm2(s0 - s2);
        if (d12 > d01) {
            const Complex tmp = s0;
            s0 = s2;
            s2 = tmp;
        }
        if (d12 > d02) {
            const Complex tmp = s0;
            s0 = s1;
            s1 = tmp;
        }
    }
    if ((s0 * s1 * s2).re * q > 0) s0 = -s0;

    // Two roots that nearly coincide lose half their digits in the sums
    // below; recompute them from the second-order Taylor polynomial at their
    // centre.
    bool A = false, B = false;
    const double n0 = Norm2(s0), n1 = Norm2(s1), n2 = Norm2(s2);
    if (n1 > 1e-16 * n0 && n2 > 1e-16 * n0) {
        A = n2 > 1e7 * Norm2(s1 - s2);
        B = n2 > 1e7 * Norm2(s1 + s2);
    }
    bool pairMade = false;
    Complex pair[2];
    if (A || B) {
        const Complex m = A ? Complex{-s0.re / 2 - k, -s0.im / 2} : Complex{s0.re / 2 - k, s0.im / 2};
        Complex f, df, ddf;
        EvaluateComplexAt(poly, m, &f, &df, &ddf);
        if ((f.re != 0 || f.im != 0) && (ddf.re != 0 || ddf.im != 0)) {
            const Complex a = Quotient(df, ddf);
            const Complex b = Quotient(2.0 * f, ddf);
            const Complex d = ComplexSqrt(a * a - b);
            pair[0] = m - a + d;
            pair[1] = m - a - d;
            // The pair lies within |s1 -+ s2| / 2 of its centre, far inside
            // 1e-3 |s2|. A third root close by (a triple root) leaves P''(m)
            // near 0 and throws one of the pair far out: then the pair is
            // not made and the sums below stand.
            const double reach = kNearPairReach * n2;
            if (Norm2(pair[0] - m) <= reach && Norm2(pair[1] - m) <= reach) pairMade = true;
        }
    }

    int filled = 0;
    if (pairMade) {
        out[0] = pair[0];
        out[1] = pair[1];
        filled = 2;
    }
    // A main root much smaller than the combination it came from was hit by
    // cancellation: then the whole quartic is solved by the general form.
    auto place = [&](Complex y, Complex V, bool minusHalf) {
        const Complex Vr = y.im == 0 ? Complex{V.re, 0.0} : V;
        const Complex ref = minusHalf ? Complex{-Vr.re / 2 - k, -Vr.im / 2} : Complex{Vr.re / 2 - k, Vr.im / 2};
        if (Norm2(y) < 1e-10 * Norm2(ref)) return false;
        out[filled++] = y;
        return true;
    };
    // Polished once every estimate is in place: each polish is on its own.
    auto alternative = [&]() {
        SolveQuarticAlternative(poly, j, out);
        return 4u;
    };
    const bool pairFromA = pairMade && A;
    const bool pairFromB = pairMade && B && !A;
    if (!pairFromA) {
        const Complex D = s1 - s2;
        const Complex y1{-(s0.re + D.re) / 2 - k, -(s0.im + D.im) / 2};
        if (!place(y1, D, true)) return alternative();
        const Complex y2{-(s0.re - D.re) / 2 - k, -(s0.im - D.im) / 2};
        if (!place(y2, D, false)) return alternative();
    }
    if (!pairFromB) {
        const Complex Sm = s1 + s2;
        const Complex y3{-(Sm.re - s0.re) / 2 - k, -(Sm.im - s0.im) / 2};
        if (!place(y3, Sm, true)) return alternative();
        const Complex y4{(s0.re + Sm.re) / 2 - k, (s0.im + Sm.im) / 2};
        if (!place(y4, Sm, false)) return alternative();
    }
    MendStrandedPair(poly, j, out);
    const uint32_t n = shift ? KeepInsideWindow(out, 4, *shift) : 4;
    PolishAll(poly, out, static_cast<int>(n));
    SnapDoubleRoots(poly, out, static_cast<int>(n));
    return n;
}

// ---- front ends -------------------------------------------------------------------
// The effective span [j, i] of a storage: negligible coefficients trimmed at
// both ends (never between them). A NaN is never negligible.
template <class S>
void EffectiveSpan(const S& p, double tol, uint32_t& i, uint32_t& j) {
    i = p.size() - 1;
    while (i > 0 && std::fabs(p[i]) <= tol) --i;
    j = 0;
    while (j < i && std::fabs(p[j]) <= tol) ++j;
}

// Real roots of an effective degree up to four, written in place into
// `roots`, which holds size() - 1 values (five for a run-time storage).
template <class S>
int32_t FindRealRoots(const S& p, double tol, bool unique, bool sorted, double* roots, uint32_t* count,
                      const double* shift = nullptr) {
    if (p.size() == 0) {
        *count = 0;
        return kRootsOk;
    }
    uint32_t i, j;
    EffectiveSpan(p, tol, i, j);
    if (i - j >= 5) return kRootsDegreeAboveFour;
    uint32_t n = 0;
    switch (i - j) {
        case 1:
            roots[n++] = -p[j] / p[j + 1];
            break;
        case 2: {
            const double be = p[j + 1] / p[j + 2];
            const double d = -0.5 * be;
            const double disc = 0.25 * (be * be) - p[j] / p[j + 2];
            if (disc >= 0) {
                const double s = std::sqrt(disc);
                double r0 = d + s, r1 = d - s;
                if (IsNearlyEqual(std::fabs(d), s, kQuadraticCancellation, 0)) PolishReal(p, d < 0 ? r0 : r1, 1);
                roots[n++] = r0;
                roots[n++] = r1;
            } else if (d * d * kQuadraticDoubleRoot >= -disc) {
                double x = d;
                PolishReal(p, x, 2);
                roots[n++] = x;
                roots[n++] = x;
            }
            break;
        }
        case 3: {
            if (p.size() < 4) break;  // unreachable; keeps fixed storages in bounds
            Complex z[3] = {};
            SolveCubicComplexRoots(p, j, z);
            for (const Complex& v : z)
                if (std::fabs(v.im) <= tol) roots[n++] = v.re;
            break;
        }
        case 4: {
            if (p.size() < 5) break;
            Complex z[4] = {};
            const uint32_t m = SolveQuarticComplexRoots(p, j, z, shift);
            for (uint32_t k = 0; k < m; ++k)
                if (std::fabs(z[k].im) <= kQuarticRealRatio * std::fabs(z[k].re)) roots[n++] = z[k].re;
            break;
        }
        default:
            break;
    }
    if (j > 0) {
        const uint32_t zeros = unique ? 1 : j;
        for (uint32_t z = 0; z < zeros; ++z) roots[n++] = 0.0;
    }
    // Few roots: the short sort of SortDoubles, inline.
    if ((sorted || unique) && n < poly_sort_detail::kInsertionRange)
        poly_sort_detail::SortShortRange<double, poly_sort_detail::DoubleOrder>(roots, n);
    else if (sorted || unique)
        SortDoubles(roots, roots + n);
    if (unique && n > 1) {
        uint32_t kept = 1;
        for (uint32_t r = 1; r < n; ++r)
            if (!IsNearlyEqual(roots[r], roots[kept - 1], tol, tol)) roots[kept++] = roots[r];
        n = kept;
    }
    *count = n;
    return kRootsOk;
}

// All roots, complex, of an effective degree up to four, written in place
// into `roots` (size() - 1 slots). With `unique` the roots are sorted and
// exact duplicates dropped; the slots past the count keep what the walk left.
template <class S>
int32_t FindComplexRoots(const S& p, double tol, bool unique, Complex* roots, uint32_t* count,
                         const double* shift = nullptr) {
    uint32_t i, j;
    EffectiveSpan(p, tol, i, j);
    if (i - j > 4) return kRootsDegreeAboveFour;
    uint32_t n = 0;
    switch (i - j) {
        case 1:
            roots[n++] = {-p[j] / p[j + 1], 0.0};
            break;
        case 2: {
            const double g = p[j + 1] / p[j + 2];
            const double disc = 0.25 * g * g - p[j] / p[j + 2];
            const double m = -0.5 * g;
            if (disc >= 0) {
                const double s = std::sqrt(disc);
                roots[0] = {m + s, 0.0};
                roots[1] = {m - s, 0.0};
                if (IsNearlyEqual(std::fabs(m), s, kQuadraticCancellation, 0)) PolishComplex(p, roots[m < 0 ? 0 : 1]);
            } else {
                const double h = std::sqrt(-disc);
                roots[0] = {m, h};
                roots[1] = {m, -h};
            }
            n = 2;
            break;
        }
        case 3:
            if (p.size() >= 4) n = SolveCubicComplexRoots(p, j, roots);
            break;
        case 4:
            if (p.size() < 5) break;  // unreachable; keeps fixed storages in bounds
            n = SolveQuarticComplexRoots(p, j, roots, shift);
            break;
        default:
            break;
    }
    if (j > 0) {
        const uint32_t zeros = unique ? 1 : j;
        for (uint32_t z = 0; z < zeros; ++z) roots[n++] = {0.0, 0.0};
    }
    if (unique && n != 0) {
        if (n < poly_sort_detail::kInsertionRange)
            poly_sort_detail::SortShortRange<Complex, poly_sort_detail::ComplexOrder>(roots, n);  // OrderComplexPairs
        else
            OrderComplexPairs(roots, roots + n);
        uint32_t kept = 1;
        for (uint32_t r = 1; r < n; ++r)
            if (roots[r].re != roots[kept - 1].re || roots[r].im != roots[kept - 1].im) roots[kept++] = roots[r];
        n = kept;
    }
    *count = n;
    return kRootsOk;
}

}  // namespace roots_detail
