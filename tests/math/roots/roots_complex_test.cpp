// Complex roots of effective degree up to four: the closed forms' own order,
// the unique ordering, zero roots and the refusal of higher degrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "math/roots/roots.h"
#include "math/roots/roots_core.h"
#include "roots_test_support.h"

namespace {

using roots_test::ExpectComplexRootsMatch;
using roots_test::FromRoots;
using roots_test::KnownRoot;

std::vector<Complex> ComplexRoots(const std::vector<double>& c, bool unique = false, double tol = 1e-12,
                                  int32_t* status = nullptr) {
    Complex r[7] = {};
    uint32_t n = 0;
    int32_t st = kRootsOk;
    switch (c.size()) {
        case 3: st = FindQuadraticComplexRoots(c.data(), tol, unique, r, &n); break;
        case 4: st = FindCubicComplexRoots(c.data(), tol, unique, r, &n); break;
        case 5: st = FindQuarticComplexRoots(c.data(), tol, unique, r, &n); break;
        case 6: st = FindQuinticComplexRoots(c.data(), tol, r, &n); break;
        case 7: st = FindSexticComplexRoots(c.data(), tol, r, &n); break;
        case 8: st = FindSepticComplexRoots(c.data(), tol, r, &n); break;
        default: ADD_FAILURE() << "no finder for " << c.size(); break;
    }
    if (status) *status = st;
    if (st != kRootsOk) return {};
    return {r, r + n};
}

void ExpectSequence(const std::vector<Complex>& got, const std::vector<Complex>& expected, double tol,
                    const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].re, expected[i].re, tol) << what << " root " << i;
        EXPECT_NEAR(got[i].im, expected[i].im, tol) << what << " root " << i;
    }
}

TEST(QuadraticComplexRoots, OrderAndUnique) {
    ExpectSequence(ComplexRoots({1, 0, 1}), {{0, 1}, {0, -1}}, 0, "x^2+1");
    ExpectSequence(ComplexRoots({1, 0, 1}, true), {{0, -1}, {0, 1}}, 0, "x^2+1 unique");
    ExpectSequence(ComplexRoots({6, -5, 1}), {{3, 0}, {2, 0}}, 0, "(x-2)(x-3)");
    ExpectSequence(ComplexRoots({6, -5, 1}, true), {{2, 0}, {3, 0}}, 0, "(x-2)(x-3) unique");
    ExpectSequence(ComplexRoots({1, -2, 1}), {{1, 0}, {1, 0}}, 0, "(x-1)^2");
    ExpectSequence(ComplexRoots({1, -2, 1}, true), {{1, 0}}, 0, "(x-1)^2 unique");
    ExpectSequence(ComplexRoots({0, 0, 5}, true), {{0, 0}}, 0, "5x^2 unique");
    ExpectSequence(ComplexRoots({0, 0, 5}), {{0, 0}, {0, 0}}, 0, "5x^2");
    EXPECT_TRUE(ComplexRoots({0, 0, 0}).empty());
    // The small root suffers cancellation and is polished.
    const std::vector<Complex> r = ComplexRoots({1e-9, 1, 1});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].re, -1.000000001e-9, 1e-23);
    EXPECT_NEAR(r[1].re, -0.999999999, 1e-15);
}

TEST(QuadraticComplexRoots, UniqueLeavesADoubleRootInBothSlots) {
    Complex r[2] = {};
    uint32_t n = 0;
    const double c[3] = {4, -4, 1};
    ASSERT_EQ(FindQuadraticComplexRoots(c, 1e-12, true, r, &n), kRootsOk);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(r[0].re, 2);
    EXPECT_EQ(r[1].re, 2);  // the walk keeps the first; the slot keeps its copy
}

TEST(CubicComplexRoots, ClosedFormOrder) {
    ExpectSequence(ComplexRoots({-6, 11, -6, 1}), {{3, 0}, {2, 0}, {1, 0}}, 1e-15, "1 2 3");
    ExpectSequence(ComplexRoots({-1, 3, -3, 1}), {{1, 0}, {1, 0}, {1, 0}}, 0, "(x-1)^3");
    ExpectSequence(ComplexRoots({-2, 5, -4, 1}), {{2, 0}, {1, 0}, {1, 0}}, 1e-14, "(x-1)^2(x-2)");
    ExpectSequence(ComplexRoots({-1, 0, 0, 1}), {{1, 0}, {-0.5, 0.866025403784439}, {-0.5, -0.866025403784439}},
                   1e-15, "x^3-1");
    const std::vector<Complex> r = ComplexRoots({-1, 0, 0, 1});
    EXPECT_EQ(r[1].re, r[2].re);
    EXPECT_EQ(r[1].im, -r[2].im);
    ExpectSequence(ComplexRoots({0, 1, 0, 1}), {{0, 1}, {0, -1}, {0, 0}}, 1e-15, "x^3+x");
}

TEST(QuarticComplexRoots, ClosedFormOrder) {
    ExpectSequence(ComplexRoots({4, 0, -5, 0, 1}), {{2, 0}, {1, 0}, {-2, 0}, {-1, 0}}, 1e-15, "biquadratic");
    ExpectSequence(ComplexRoots({24, -50, 35, -10, 1}), {{4, 0}, {3, 0}, {1, 0}, {2, 0}}, 1e-14, "1 2 3 4");
    ExpectSequence(ComplexRoots({1, -4, 6, -4, 1}), {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 0, "(x-1)^4");
    ExpectSequence(ComplexRoots(FromRoots({{1, 0, 2}, {2, 0, 1}, {3, 0, 1}})), {{1, 0}, {1, 0}, {2, 0}, {3, 0}},
                   1e-8, "(x-1)^2(x-2)(x-3)");
    ExpectComplexRootsMatch(ComplexRoots({-1, 0, 0, 0, 1}), {{1, 0, 1}, {-1, 0, 1}, {0, 1, 1}}, "x^4-1");
    ExpectComplexRootsMatch(ComplexRoots({1, 0, 2, 0, 1}), {{0, 1, 2}}, "(x^2+1)^2");
    // Main path: two conjugate pairs, each root a root.
    const std::vector<Complex> r = ComplexRoots({1, 1, 0, 0, 1});
    ASSERT_EQ(r.size(), 4u);
    for (const Complex& z : r) {
        const Complex z2 = z * z;
        const Complex p = z2 * z2 + z + Complex{1, 0};
        EXPECT_LT(Magnitude(p), 1e-15);
        EXPECT_NE(z.im, 0);
    }
}

TEST(QuarticComplexRoots, NearDoublePairComesFirst) {
    // (x - 1)(x - 2)(x - 5)(x - 5.0000001): the pair from the expansion at
    // its centre first, then 1 and 2. The rounded coefficients put the pair
    // within about 1e-7 of 5.00000005 (a double root to rounding).
    const std::vector<double> c = {50.000001, -95.0000017, 57.0000008, -13.0000001, 1};
    const std::vector<Complex> r = ComplexRoots(c);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0].re, 5.00000005, 1e-7);
    EXPECT_NEAR(r[1].re, 5.00000005, 1e-7);
    EXPECT_NEAR(r[2].re, 1, 1e-12);
    EXPECT_NEAR(r[3].re, 2, 1e-12);
}

TEST(ComplexFrontEnds, ZeroRootsAndTrimming) {
    // x^6 - x^2: the four roots of x^4 - 1, then two zero roots.
    const std::vector<Complex> r = ComplexRoots({0, 0, -1, 0, 0, 0, 1});
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[4].re, 0);
    EXPECT_EQ(r[4].im, 0);
    EXPECT_EQ(r[5].re, 0);
    ExpectComplexRootsMatch({r.begin(), r.begin() + 4}, {{1, 0, 1}, {-1, 0, 1}, {0, 1, 1}}, "x^4-1 part");
    // The trimming tolerance is the caller's.
    EXPECT_EQ(ComplexRoots({1e-11, 1, 1}, false, 1e-12).size(), 2u);
    EXPECT_EQ(ComplexRoots({1e-11, 1, 1}, false, 1e-10).size(), 2u);  // -1 and the zero root
    EXPECT_EQ(ComplexRoots({1e-11, 1, 1}, false, 1e-10)[1].re, 0);
}

TEST(ComplexFrontEnds, HigherDegreesAreRefusedAndNothingIsWritten) {
    for (const std::vector<double>& c : std::vector<std::vector<double>>{
             {1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1}}) {
        Complex r[7];
        for (Complex& z : r) z = {7, 7};
        uint32_t n = 55;
        int32_t st = 0;
        switch (c.size()) {
            case 6: st = FindQuinticComplexRoots(c.data(), 1e-12, r, &n); break;
            case 7: st = FindSexticComplexRoots(c.data(), 1e-12, r, &n); break;
            case 8: st = FindSepticComplexRoots(c.data(), 1e-12, r, &n); break;
        }
        EXPECT_EQ(st, kRootsDegreeAboveFour);
        EXPECT_EQ(n, 55u);
        for (const Complex& z : r) EXPECT_TRUE(z.re == 7 && z.im == 7);
    }
}

TEST(ComplexFrontEnds, NaNCoefficientsGiveNaNRootsNotFailures) {
    int32_t st = -1;
    const std::vector<Complex> r = ComplexRoots({1, NAN, 0, 1}, false, 1e-12, &st);
    EXPECT_EQ(st, kRootsOk);
    EXPECT_EQ(r.size(), 3u);
}

// ---- known roots, degrees 2 to 4 ------------------------------------------------
struct KnownCase {
    const char* name;
    std::vector<KnownRoot> roots;
    double lead;
};

class KnownComplexRoots : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownComplexRoots, AllRootsWithMultiplicity) {
    const KnownCase& k = GetParam();
    const std::vector<double> c = FromRoots(k.roots, k.lead);
    ExpectComplexRootsMatch(ComplexRoots(c), k.roots, k.name);
    // With `unique` the roots are sorted by (re, im).
    const std::vector<Complex> u = ComplexRoots(c, true);
    for (size_t i = 1; i < u.size(); ++i)
        EXPECT_TRUE(u[i - 1].re < u[i].re || (u[i - 1].re == u[i].re && u[i - 1].im <= u[i].im)) << k.name;
}

const KnownCase kKnownComplex[] = {
    {"deg2 pair", {{-1, 2, 1}}, 1},
    {"deg2 double", {{0.75, 0, 2}}, 1},
    {"deg2 scaled", {{-0x1p12, 0, 1}, {0x1p-12, 0, 1}}, 0x1p6},
    {"deg3 pair", {{2, 0, 1}, {0.5, 0.25, 1}}, 1},
    {"deg3 double", {{-3, 0, 2}, {1, 0, 1}}, 1},
    {"deg3 triple", {{-0.5, 0, 3}}, 4},
    {"deg3 scaled", {{0x1p-10, 0, 1}, {0x1p10, 1, 1}}, 1},
    {"deg4 two pairs", {{1, 1, 1}, {-1, 3, 1}}, 1},
    {"deg4 double pair", {{2, 1, 2}}, 1},
    {"deg4 pair and double", {{0.5, 2, 1}, {3, 0, 2}}, 1},
    {"deg4 triple", {{-2, 0, 3}, {5, 0, 1}}, 1},
    {"deg4 quadruple", {{3, 0, 4}}, 0.5},
    {"deg4 two doubles", {{1, 0, 2}, {-4, 0, 2}}, 1},
    {"deg4 scaled", {{-0x1p8, 0, 1}, {0x1p-8, 0, 1}, {4, 2, 1}}, 0x1p-4},
};

std::string CaseName(const ::testing::TestParamInfo<KnownCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Degrees2To4, KnownComplexRoots, ::testing::ValuesIn(kKnownComplex), CaseName);

// The polishing's derivative test, mostly decided without the magnitudes,
// answers as the magnitudes do: derivatives spread around the floor itself
// (where an overestimate of |g| or an underestimate of |z| would answer
// wrongly), over wide scales of z and the coefficients, and parts of zero,
// infinity and NaN.
TEST(PolishDerivativeFloor, AnswersAsTheMagnitudes) {
    using roots_detail::DerivativeAboveFloor;
    using roots_detail::DerivativeRoundingFloor;
    using roots_detail::FixedCoefficients;
    auto definition = [](const auto& p, Complex g, Complex z) {
        return Magnitude(g) > DerivativeRoundingFloor(p, Magnitude(z));
    };
    std::mt19937_64 rng(149);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), exponent(-60.0, 60.0), spread(0.3, 3.0);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    int disagreements = 0, above = 0, below = 0;
    for (int i = 0; i < 200000; ++i) {
        double c[5];
        for (double& v : c) v = unit(rng) * std::exp2(exponent(rng) / 4.0);
        const FixedCoefficients<5> p{c};
        const double r = std::exp2(exponent(rng) / 2.0);
        const double t = angle(rng);
        const Complex z{r * std::cos(t), r * std::sin(t)};
        const double floor = DerivativeRoundingFloor(p, Magnitude(z));
        // Near the floor, and at times exactly a bound's worth off it.
        const double s = i % 4 == 0 ? 1.0 + unit(rng) * 1e-9 : spread(rng);
        const double u = i % 8 == 1 ? 0.0 : i % 8 == 2 ? 0.78539816339744828 : angle(rng);
        const Complex g{floor * s * std::cos(u), floor * s * std::sin(u)};
        const bool expected = definition(p, g, z);
        (expected ? above : below) += 1;
        if (DerivativeAboveFloor(p, g, z) != expected) ++disagreements;
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(above, 50000);
    EXPECT_GT(below, 50000);

    const double c[5] = {1.0, -2.0, 0.5, 3.0, -1.0};
    const FixedCoefficients<5> p{c};
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = {0.0, -0.0, 1e-310, 1e-3, 1.0, 1e150, 1e300, inf, -inf, nan};
    for (double gr : edges)
        for (double gi : edges)
            for (double zr : edges)
                for (double zi : {0.0, 1.0, inf, nan}) {
                    const Complex g{gr, gi}, z{zr, zi};
                    EXPECT_EQ(DerivativeAboveFloor(p, g, z), definition(p, g, z))
                        << gr << " " << gi << " " << zr << " " << zi;
                }
}

}  // namespace

namespace {

// lead * prod (x - r) over four roots given as complex values (pairs listed
// once each), expanded in long double.
std::vector<double> QuarticFrom(const std::vector<std::complex<long double>>& roots, long double lead) {
    std::vector<std::complex<long double>> c{lead};
    for (const auto& r : roots) {
        std::vector<std::complex<long double>> n(c.size() + 1, 0.0L);
        for (size_t i = 0; i < c.size(); ++i) {
            n[i] -= r * c[i];
            n[i + 1] += c[i];
        }
        c = n;
    }
    std::vector<double> out;
    for (const auto& v : c) out.push_back(static_cast<double>(v.real()));
    return out;
}

// The same double: equal and of the same sign (no NaN comes up here).
bool Same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool InWindow(Complex z, double shift) { return z.re + shift >= 0.0 && std::fabs(z.im) <= 1e-3 * (z.re + shift); }

}  // namespace

// Clusters, near-double roots, pairs just off the real axis, far pairs and
// negative roots, at scales from 1e-3 to 1e3 and with shifts on both sides:
// the windowed finders keep every root the full ones give inside the window,
// bit for bit and in the same order, and those roots are the true ones.
TEST(QuarticRootsInWindow, KeepEveryUsableRootBitForBit) {
    std::mt19937_64 rng(0x9a47);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    long usable = 0, dropped = 0, realUsable = 0;
    for (int i = 0; i < 60000; ++i) {
        const double scale = std::pow(10.0, 3.0 * u(rng));
        auto x = [&] { return scale * u(rng); };
        std::vector<std::complex<long double>> r;
        const double a = x(), b = x();
        const double near = std::pow(10.0, -2.0 - 8.0 * (u(rng) + 1.0) / 2.0);  // 1e-10 .. 1e-2
        switch (i % 6) {
            case 0: r = {a, b, x(), x()}; break;
            case 1: r = {a, b, {x(), x()}, {0.0, 0.0}}; r[3] = std::conj(r[2]); break;
            case 2: r = {{a, x()}, {0.0, 0.0}, {b, x()}, {0.0, 0.0}}; r[1] = std::conj(r[0]); r[3] = std::conj(r[2]); break;
            case 3: r = {a, a * (1.0 + near), b, x()}; break;
            case 4: r = {{a, a * near}, {a, -a * near}, b, x()}; break;
            default: r = {a, a * (1.0 + near), a * (1.0 - near), i % 12 == 5 ? a * (1.0 + 2.0 * near) : x()}; break;
        }
        const double shift = i % 3 == 0 ? 0.0 : x();
        const std::vector<double> c = QuarticFrom(r, 1.0 + 0.5 * u(rng));

        Complex full[4], win[4];
        uint32_t nf = 0, nw = 0;
        ASSERT_EQ(FindQuarticComplexRoots(c.data(), 0.0, true, full, &nf), kRootsOk);
        ASSERT_EQ(FindQuarticComplexRootsInWindow(c.data(), 0.0, shift, win, &nw), kRootsOk);
        std::vector<Complex> a1, a2;
        for (uint32_t k = 0; k < nf; ++k)
            if (InWindow(full[k], shift)) a1.push_back(full[k]);
        for (uint32_t k = 0; k < nw; ++k)
            if (InWindow(win[k], shift)) a2.push_back(win[k]);
        ASSERT_EQ(a1.size(), a2.size()) << "case " << i;
        for (size_t k = 0; k < a1.size(); ++k) {
            ASSERT_TRUE(Same(a1[k].re, a2[k].re) && Same(a1[k].im, a2[k].im)) << "case " << i << " root " << k;
            // Against the roots the quartic was made of.
            double best = INFINITY;
            for (const auto& t : r)
                best = std::fmin(best, std::hypot(a1[k].re - static_cast<double>(t.real()),
                                                  a1[k].im - static_cast<double>(t.imag())));
            EXPECT_LE(best, 1e-3 * scale) << "case " << i;
        }
        usable += static_cast<long>(a1.size());
        dropped += nf - nw;

        double fr[4], wr[4];
        ASSERT_EQ(SolveQuarticRealRoots(c.data(), 0.0, fr, &nf), kRootsOk);
        ASSERT_EQ(SolveQuarticRealRootsInWindow(c.data(), 0.0, shift, wr, &nw), kRootsOk);
        std::vector<double> b1, b2;
        for (uint32_t k = 0; k < nf; ++k)
            if (fr[k] + shift >= 0.0) b1.push_back(fr[k]);
        for (uint32_t k = 0; k < nw; ++k)
            if (wr[k] + shift >= 0.0) b2.push_back(wr[k]);
        ASSERT_EQ(b1.size(), b2.size()) << "case " << i;
        for (size_t k = 0; k < b1.size(); ++k)
            ASSERT_TRUE(Same(b1[k], b2[k])) << "case " << i << " real root " << k;
        realUsable += static_cast<long>(b1.size());
    }
    // The cases reach both sides: roots kept and roots left out.
    EXPECT_GT(usable, 30000);
    EXPECT_GT(realUsable, 60000);
    EXPECT_GT(dropped, 30000);
}

namespace {

using LComplex = std::complex<long double>;

// The quartic's roots by an independent method: Aberth's simultaneous
// iteration in long double from four points on a circle of the roots'
// size, until no correction moves a root by a few units in the last place.
std::vector<LComplex> AberthQuarticRoots(const std::vector<double>& c) {
    const long double a[5] = {c[0], c[1], c[2], c[3], c[4]};
    auto value = [&](LComplex z, LComplex& d) {
        LComplex p = a[4];
        d = 0;
        for (int i = 3; i >= 0; --i) {
            d = d * z + p;
            p = p * z + a[i];
        }
        return p;
    };
    // Cauchy's bound for the radius.
    long double radius = 0;
    for (int i = 0; i < 4; ++i) radius = std::fmax(radius, std::fabs(a[i] / a[4]));
    radius = std::fmin(1 + radius, 1e12L);
    std::vector<LComplex> z(4);
    for (int k = 0; k < 4; ++k) z[k] = std::polar(radius * 0.5L, 0.4L + 2.0L * 3.14159265358979323846L * k / 4);
    for (int iteration = 0; iteration < 500; ++iteration) {
        long double moved = 0, size = 0;
        for (int k = 0; k < 4; ++k) {
            LComplex d;
            const LComplex p = value(z[k], d);
            if (p == LComplex(0)) continue;
            const LComplex ratio = p / d;
            LComplex repulsion = 0;
            for (int m = 0; m < 4; ++m)
                if (m != k) repulsion += 1.0L / (z[k] - z[m]);
            const LComplex step = ratio / (1.0L - ratio * repulsion);
            z[k] -= step;
            moved = std::fmax(moved, std::abs(step));
            size = std::fmax(size, std::abs(z[k]));
        }
        if (moved <= 1e-17L * std::fmax(size, 1e-300L)) break;
    }
    return z;
}

// The largest distance between the roots and the reference's, paired one
// to one as closely as they can be (every order of the four).
double PairedDistance(const Complex got[4], const std::vector<LComplex>& reference, double* furthest) {
    int order[4] = {0, 1, 2, 3};
    double best = INFINITY;
    do {
        double worst = 0;
        for (int k = 0; k < 4; ++k)
            worst = std::fmax(worst, static_cast<double>(std::abs(LComplex(got[k].re, got[k].im) - reference[order[k]])));
        best = std::fmin(best, worst);
    } while (std::next_permutation(order, order + 4));
    *furthest = 0;
    for (const LComplex& r : reference) *furthest = std::fmax(*furthest, static_cast<double>(std::abs(r)));
    return best;
}

}  // namespace

// The quartic's roots against an independent solver (Aberth's iteration in
// long double) over quartics made of known roots (clusters, pairs near the
// axis, far pairs), random coefficients across scales and the rim-line
// quartics of the segment searches: every root found, each as close as its
// conditioning allows (apart roots to 1e-10 of the roots' size, a cluster
// of two or three to about the cube root of the double's precision, with
// room for their conditioning); the roots' conjugates are roots as well.
TEST(QuarticComplexRoots, RootsMatchAnIndependentSolver) {
    std::mt19937_64 rng(0x51d3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double worstApart = 0, worstCluster = 0;
    const auto compare = [&](const std::vector<double>& c, int i, bool cluster) {
        const roots_detail::FixedCoefficients<5> p{c.data()};
        Complex got[4] = {};
        ASSERT_EQ(roots_detail::SolveQuarticComplexRoots(p, 0, got), 4u) << "case " << i;
        const std::vector<LComplex> reference = AberthQuarticRoots(c);
        double size = 0;
        const double distance = PairedDistance(got, reference, &size) / std::fmax(size, 1e-300);
        // A random quartic may hold a cluster too: then it is held to the
        // cluster's bound, known by the reference's own spacing.
        double spacing = INFINITY;
        for (int k = 0; k < 4; ++k)
            for (int m = k + 1; m < 4; ++m) spacing = std::fmin(spacing, static_cast<double>(std::abs(reference[k] - reference[m])));
        const bool apart = !cluster && spacing > 1e-3 * size;
        (apart ? worstApart : worstCluster) = std::fmax(apart ? worstApart : worstCluster, distance);
        const double bound = apart ? 1e-10 : 1e-3;
        EXPECT_LE(distance, bound) << "case " << i;
        // The coefficients are real: the roots' conjugates are roots as well.
        Complex conjugated[4];
        for (int k = 0; k < 4; ++k) conjugated[k] = {got[k].re, -got[k].im};
        double unused = 0;
        EXPECT_LE(PairedDistance(conjugated, reference, &unused) / std::fmax(size, 1e-300), bound) << "case " << i;
    };
    for (int i = 0; i < 6000; ++i) {
        const double scale = std::pow(10.0, 3.0 * u(rng));
        auto x = [&] { return scale * u(rng); };
        std::vector<std::complex<long double>> r;
        const double a = x(), b = x(), near = std::pow(10.0, -2.0 - 4.0 * (u(rng) + 1.0));
        switch (i % 5) {
            case 0: r = {a, b, x(), x()}; break;
            case 1: r = {a, b, {x(), x()}, {0.0, 0.0}}; r[3] = std::conj(r[2]); break;
            case 2: r = {{a, x()}, {0.0, 0.0}, {b, x()}, {0.0, 0.0}}; r[1] = std::conj(r[0]); r[3] = std::conj(r[2]); break;
            case 3: r = {{a, a * near}, {a, -a * near}, b, x()}; break;
            default: r = {a, a * (1.0 + near), a * (1.0 - near), x()}; break;
        }
        compare(QuarticFrom(r, 1.0 + 0.5 * u(rng)), i, i % 5 >= 3);
        std::vector<double> c(5);
        for (double& v : c) v = x();
        compare(c, i, false);
        // The segment searches' rim-line quartic: a circle of radius rr about
        // the origin in the xy-plane, the line's point q nearest it and its
        // unit direction (ux, uy, .).
        const double rr = 0.05 + std::fabs(u(rng)), ux = u(rng), uy = u(rng) * std::sqrt(1.0 - ux * ux);
        const double qx = u(rng), qy = u(rng), s2 = ux * ux + uy * uy;
        c = {ux * ux * uy * uy * rr * rr - qx * qx, 2.0 * rr * ((uy * uy - ux * ux) * qx - ux * uy * qy),
             qx * qx + qy * qy - s2 * s2 * rr * rr, 2.0 * rr * (2.0 * ux * uy * qy + (ux * ux - uy * uy) * qx),
             s2 * s2 * rr * rr};
        compare(c, i, false);
    }
    // Both bounds are reached for: the cases hold apart roots and clusters.
    EXPECT_GT(worstApart, 0.0);
    EXPECT_GT(worstCluster, 1e-8);
}

// Two small real roots (1e-6) beside two roots 1e11 larger, in a quartic of
// leading coefficient 1e-11: the rim-line quartics of lines that run nearly
// along a circle's axis. Every finder answers the small two as real roots,
// to 1e-9 of their size: the quartics' own roots (a 50-digit evaluation of
// the rim quartics) and the roots a quartic was made of.
TEST(QuarticRealRoots, SmallRealPairBesideFarRootsStaysReal) {
    struct Case {
        std::vector<double> c;
        double tol, small[2];
    };
    std::vector<Case> cases = {
        {{-0x1.c25c94b55af7fp-39, -0x1.01b214fa3006p-19, 0x1.70a315c44e01bp-2, 0x1.01b214fa3006p-18,
          0x1.6848bc8e56d47p-37},
         1e-12,
         {-1.3333475556956163036e-6, 6.6666737775898931526e-6}},
        {{0x1.9552a1fd2e765p-39, -0x1.21e8dc9880535p-19, 0x1.70a3a6b8872dp-2, 0x1.21e8dc9880535p-18,
          0x1.c7fcfdb5a6efp-37},
         1e-12,
         {1.9999983331715621176e-6, 3.9999996667034827067e-6}},
    };
    const std::vector<std::vector<std::complex<long double>>> made = {
        {2e-6L, 4e-6L, {-1.6e5L, 0.17L}, {-1.6e5L, -0.17L}},
        {-1.3e-6L, 6.7e-6L, {-1.9e5L, 0.75L}, {-1.9e5L, -0.75L}},
        {1e-6L, 3e-6L, -2e5L, -1.5e5L},
    };
    for (const auto& r : made)
        cases.push_back({QuarticFrom(r, 1.3e-11L), 0.0,
                         {static_cast<double>(r[0].real()), static_cast<double>(r[1].real())}});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const Case& k = cases[i];
        const auto holds = [&](const double* roots, uint32_t n) {
            for (const double want : k.small) {
                double best = INFINITY;
                for (uint32_t m = 0; m < n; ++m) best = std::fmin(best, std::fabs(roots[m] - want));
                EXPECT_LE(best, 1e-9 * std::fabs(want)) << "root " << want;
            }
        };
        double roots[4];
        uint32_t n = 0;
        ASSERT_EQ(SolveQuarticRealRoots(k.c.data(), k.tol, roots, &n), kRootsOk);
        holds(roots, n);
        ASSERT_EQ(SolveQuarticRealRootsInWindow(k.c.data(), k.tol, 2.0, roots, &n), kRootsOk);
        holds(roots, n);
        Complex z[4];
        ASSERT_EQ(FindQuarticComplexRoots(k.c.data(), k.tol, true, z, &n), kRootsOk);
        double real[4];
        uint32_t m = 0;
        for (uint32_t j = 0; j < n; ++j)
            if (z[j].im == 0.0) real[m++] = z[j].re;
        holds(real, m);
    }
}
