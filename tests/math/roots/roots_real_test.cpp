// Real roots of effective degree up to four: the closed forms, the flags,
// trimming, zero roots and the refusal of higher degrees.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "math/nearly_equal.h"
#include "math/roots/roots.h"
#include "ortelia/ortelia.h"
#include "roots_test_support.h"

namespace {

using roots_test::ExpectAscending;
using roots_test::ExpectRealRootsMatch;
using roots_test::FromRoots;
using roots_test::KnownRoot;

std::vector<double> Quadratic(std::vector<double> c, bool unique, bool sorted, double tol = 1e-12) {
    double r[2];
    uint32_t n = 99;
    EXPECT_EQ(SolveQuadraticRealRoots(c.data(), tol, unique, sorted, r, &n), kRootsOk);
    return {r, r + n};
}

std::vector<double> Cubic(std::vector<double> c, bool unique, bool sorted, double tol = 1e-12) {
    double r[3];
    uint32_t n = 99;
    EXPECT_EQ(SolveCubicRealRoots(c.data(), tol, unique, sorted, r, &n), kRootsOk);
    return {r, r + n};
}

std::vector<double> Quartic(std::vector<double> c, double tol = 1e-12) {
    double r[4];
    uint32_t n = 99;
    EXPECT_EQ(SolveQuarticRealRoots(c.data(), tol, r, &n), kRootsOk);
    return {r, r + n};
}

// Any of the fixed-storage real finders, by coefficient count.
std::vector<double> RealRoots(const std::vector<double>& c, int32_t* status = nullptr) {
    double r[7];
    uint32_t n = 0;
    int32_t st = kRootsOk;
    switch (c.size()) {
        case 3: st = SolveQuadraticRealRoots(c.data(), 1e-12, true, true, r, &n); break;
        case 4: st = SolveCubicRealRoots(c.data(), 1e-12, true, true, r, &n); break;
        case 5: st = SolveQuarticRealRoots(c.data(), 1e-12, r, &n); break;
        case 6: st = SolveQuinticRealRoots(c.data(), r, &n); break;
        case 7: st = SolveSexticRealRoots(c.data(), 1e-12, r, &n); break;
        case 8: st = SolveSepticRealRoots(c.data(), r, &n); break;
        default: ADD_FAILURE() << "no finder for " << c.size(); break;
    }
    if (status) *status = st;
    if (st != kRootsOk) return {};
    return {r, r + n};
}

TEST(QuadraticRealRoots, OrderFlagsAndDoubleRoots) {
    EXPECT_EQ(Quadratic({6, -5, 1}, false, true), (std::vector<double>{2, 3}));
    EXPECT_EQ(Quadratic({6, -5, 1}, false, false), (std::vector<double>{3, 2}));
    EXPECT_EQ(Quadratic({1, -2, 1}, true, false), (std::vector<double>{1}));
    EXPECT_EQ(Quadratic({1, -2, 1}, false, false), (std::vector<double>{1, 1}));
    EXPECT_EQ(Quadratic({0, 0, 5}, true, false), (std::vector<double>{0}));
    EXPECT_EQ(Quadratic({0, 0, 5}, false, false), (std::vector<double>{0, 0}));
    EXPECT_TRUE(Quadratic({1, 0, 1}, false, false).empty());
    EXPECT_TRUE(Quadratic({0, 0, 0}, true, true).empty());  // no zero root for nothing
    EXPECT_EQ(Quadratic({4, 2, 0}, false, false), (std::vector<double>{-2}));  // degree 1
    EXPECT_EQ(Quadratic({0, 3, 0}, false, false), (std::vector<double>{0}));   // j = 1, degree 0
}

TEST(QuadraticRealRoots, CancellationIsPolishedAndARoundedDoubleRootKept) {
    // Roots -1e-9 and about -1: the small one loses its digits in d + s.
    const std::vector<double> r = Quadratic({1e-9, 1, 1}, false, false);
    ASSERT_EQ(r.size(), 2u);
    const double small = r[0];
    EXPECT_NEAR(small, -1.000000001e-9, 1e-23);
    EXPECT_NEAR(r[1], -0.999999999, 1e-15);
    // (x - 0.1)^2 rounds to a slightly negative discriminant: still a double root.
    const double c[3] = {0.1 * 0.1, -0.2, 1};
    double roots[2];
    uint32_t n = 0;
    ASSERT_EQ(SolveQuadraticRealRoots(c, 1e-12, false, false, roots, &n), kRootsOk);
    ASSERT_EQ(n, 2u);
    EXPECT_NEAR(roots[0], 0.1, 1e-8);
    EXPECT_EQ(roots[0], roots[1]);
}

TEST(CubicRealRoots, ClosedFormOrderAndPaths) {
    // Trigonometric form: 3, 2, 1 in this order.
    std::vector<double> r = Cubic({-6, 11, -6, 1}, false, false);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 3, 1e-15);
    EXPECT_NEAR(r[1], 2, 1e-15);
    EXPECT_NEAR(r[2], 1, 1e-15);
    // Triple root.
    EXPECT_EQ(Cubic({-1, 3, -3, 1}, false, false), (std::vector<double>{1, 1, 1}));
    // (x - 1)^2 (x - 2): the simple root first, then the double one twice.
    r = Cubic({-2, 5, -4, 1}, false, false);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 2, 1e-14);
    EXPECT_NEAR(r[1], 1, 1e-14);
    EXPECT_EQ(r[1], r[2]);
    EXPECT_EQ(Cubic({-2, 5, -4, 1}, true, false).size(), 2u);
    // x^3 - 1: the pair is dropped.
    EXPECT_EQ(Cubic({-1, 0, 0, 1}, false, false), (std::vector<double>{1}));
    // x^3 + x: zero only.
    r = Cubic({0, 1, 0, 1}, false, false);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], 0);
    // Zero roots come last, j of them without `unique`.
    EXPECT_EQ(Cubic({0, 0, -2, 1}, false, false), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(Cubic({0, 0, -2, 1}, true, false), (std::vector<double>{0, 2}));
}

TEST(Polishing, NeverRaisesTheResidual) {
    // From x = 0 the Newton step of x^3 - x + 10 lands at 10, where |P| = 1000.
    const double c[4] = {10, -1, 0, 1};
    double x = 0;
    PolishRealRoot({c, 4}, x, 1);
    EXPECT_EQ(x, 0);
    Complex z{0, 0};
    PolishComplexRoot({c, 4}, z);
    EXPECT_EQ(z.re, 0);
    // From near a root it converges to the rounding floor.
    const double q[3] = {-2, 0, 1};
    x = 1.5;
    PolishRealRoot({q, 3}, x, 1);
    EXPECT_NEAR(x, std::sqrt(2.0), 4e-16);
    // A double root needs the multiplicity to converge quickly.
    const double d[3] = {1, -2, 1};
    double x1 = 1.25, x2 = 1.25;
    PolishRealRoot({d, 3}, x1, 1);
    PolishRealRoot({d, 3}, x2, 2);
    EXPECT_LT(std::fabs(x2 - 1), 1e-7);
    EXPECT_LT(std::fabs(x2 - 1), std::fabs(x1 - 1));
    // Complex: x^2 + 1 from 0.1 + 1.1i reaches i.
    const double p[3] = {1, 0, 1};
    z = {0.1, 1.1};
    PolishComplexRoot({p, 3}, z);
    EXPECT_NEAR(z.re, 0, 1e-15);
    EXPECT_NEAR(z.im, 1, 1e-15);
}

TEST(EvaluateComplex, ValueAndDerivativesByHorner) {
    // P = 2 - 3x + x^3 at z = 1 + 2i: P = -9 - 4i... checked against expansion.
    const double c[4] = {2, -3, 0, 1};
    const Complex z{1, 2};
    Complex f, g, h;
    EvaluateComplex({c, 4}, z, &f, &g, &h);
    const std::complex<double> zz(1, 2);
    const std::complex<double> ef = 2.0 - 3.0 * zz + zz * zz * zz, eg = -3.0 + 3.0 * zz * zz, eh = 6.0 * zz;
    EXPECT_EQ(f.re, ef.real());
    EXPECT_EQ(f.im, ef.imag());
    EXPECT_EQ(g.re, eg.real());
    EXPECT_EQ(g.im, eg.imag());
    EXPECT_EQ(h.re, eh.real());
    EXPECT_EQ(h.im, eh.imag());
    const double one[1] = {4};
    EvaluateComplex({one, 1}, z, &f, &g, &h);
    EXPECT_EQ(f.re, 4);
    EXPECT_EQ(g.re, 0);
    EXPECT_EQ(h.re, 0);
}

TEST(QuarticRealRoots, EdgeCases) {
    EXPECT_EQ(Quartic({-1, 0, 0, 0, 1}), (std::vector<double>{-1, 1}));
    EXPECT_EQ(Quartic({4, 0, -5, 0, 1}), (std::vector<double>{-2, -1, 1, 2}));
    EXPECT_TRUE(Quartic({1, 0, 2, 0, 1}).empty());  // (x^2 + 1)^2
    EXPECT_TRUE(Quartic({1, 1, 0, 0, 1}).empty());  // x^4 + x + 1
    const std::vector<double> r = Quartic(FromRoots({{1, 0, 2}, {2, 0, 1}, {3, 0, 1}}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 1, 1e-7);
    EXPECT_NEAR(r[1], 2, 1e-12);
    EXPECT_NEAR(r[2], 3, 1e-12);
    EXPECT_EQ(Quartic({1, -4, 6, -4, 1}), (std::vector<double>{1}));
}

TEST(RealRootFinders, TrimmingAndZeroRoots) {
    // x^5 - x: j = 1, effective degree 4.
    EXPECT_EQ(RealRoots({0, -1, 0, 0, 0, 1}), (std::vector<double>{-1, 0, 1}));
    // A negligible constant is a zero root.
    double r[5];
    uint32_t n = 0;
    const double c[3] = {1e-13, 1, 1};
    ASSERT_EQ(FindPolynomialRealRoots({c, 3}, r, &n), kRootsOk);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[1], 0);
    // Trimming stops at the ends: a tiny middle coefficient stays.
    const double mid[5] = {-1, 1e-14, 0, 0, 1};
    ASSERT_EQ(FindPolynomialRealRoots({mid, 5}, r, &n), kRootsOk);
    EXPECT_EQ(n, 2u);
    // tol = 0 trims only exact zeros.
    const double sext[7] = {1e-300, -1, 0, 0, 0, 0, 0};
    ASSERT_EQ(SolveSexticRealRoots(sext, 0, r, &n), kRootsOk);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0], 1e-300);
    // With tol = 1e-12 the constant is trimmed: -x leaves the zero root only.
    ASSERT_EQ(SolveSexticRealRoots(sext, 1e-12, r, &n), kRootsOk);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0], 0);
}

TEST(RealRootFinders, MergingWithTheTolerance) {
    // Roots a and b of (x - a)(x - b), merged when within tol absolutely or
    // tol/2 |a + b| relatively.
    struct Case {
        double a, b, tol;
        uint32_t count;
    } cases[] = {
        {1, 1.0001, 1e-3, 1},      // absolute
        {1, 1.01, 1e-3, 2},        //
        {1000, 1000.5, 1e-3, 1},   // relative: 0.5 <= 2000.5 * 5e-4
        {1000, 1001.5, 1e-3, 2},   //
        {-3, 0x1p-30, 1e-12, 2},   // a tiny root is no zero root
    };
    for (const Case& t : cases) {
        const double c[3] = {t.a * t.b, -(t.a + t.b), 1};
        double r[2];
        uint32_t n = 0;
        ASSERT_EQ(SolveQuadraticRealRoots(c, t.tol, true, true, r, &n), kRootsOk);
        EXPECT_EQ(n, t.count) << t.a << " " << t.b;
        EXPECT_NEAR(r[0], t.a, 1e-9 * std::max(1.0, std::fabs(t.a)));
    }
}

TEST(RealRootFinders, HigherDegreesAreRefusedAndNothingIsWritten) {
    const double sentinel = 12345.0;
    struct Case {
        std::vector<double> c;
    } cases[] = {
        {{1, 0, 0, 0, 0, 1}},
        {{-1, 2, 0, 0, 0, 0, 1}},
        {{0, 1, 0, 0, 0, 0, 1}},  // j = 1, i = 6: degree 5
        {{1, 0, 0, 0, 0, 0, 0, 2}},
    };
    for (const Case& t : cases) {
        double r[7];
        for (double& x : r) x = sentinel;
        uint32_t n = 77;
        int32_t st = 0;
        switch (t.c.size()) {
            case 6: st = SolveQuinticRealRoots(t.c.data(), r, &n); break;
            case 7: st = SolveSexticRealRoots(t.c.data(), 1e-12, r, &n); break;
            case 8: st = SolveSepticRealRoots(t.c.data(), r, &n); break;
        }
        EXPECT_EQ(st, kRootsDegreeAboveFour);
        EXPECT_EQ(n, 77u);
        for (double x : r) EXPECT_EQ(x, sentinel);
    }
    double r[5];
    uint32_t n = 77;
    const double c[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(FindPolynomialRealRoots({c, 6}, r, &n), kRootsDegreeAboveFour);
    EXPECT_EQ(n, 77u);
}

TEST(RealRootFinders, DegenerateNumbersDoNotFail) {
    double r[5];
    uint32_t n = 0;
    const double withNaN[5] = {1, NAN, 0, 0, 1};
    EXPECT_EQ(SolveQuarticRealRoots(withNaN, 1e-12, r, &n), kRootsOk);
    const double empty[1] = {0};
    EXPECT_EQ(FindPolynomialRealRoots({empty, 0}, r, &n), kRootsOk);
    EXPECT_EQ(n, 0u);
    const double constant[1] = {3};
    EXPECT_EQ(FindPolynomialRealRoots({constant, 1}, r, &n), kRootsOk);
    EXPECT_EQ(n, 0u);
}

TEST(RealRootFinders, NoAllocation) {
    const std::vector<double> c = FromRoots({{-2, 0, 1}, {0.5, 0, 1}, {3, 0, 1}, {0, 1, 1}});
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int i = 0; i < 100; ++i) RealRoots(c);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

// ---- known roots, degrees 2 to 4 (and 5 to 7 storages trimmed to them) ------
struct KnownCase {
    const char* name;
    std::vector<KnownRoot> roots;
    double lead;
    int zeros;    // extra zero roots: x^zeros times the polynomial
    int storage;  // coefficient count of the finder
};

class KnownRealRoots : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownRealRoots, RecoveredSortedAndMerged) {
    const KnownCase& k = GetParam();
    std::vector<KnownRoot> truth = k.roots;
    if (k.zeros) truth.push_back({0, 0, k.zeros});
    std::vector<double> c = FromRoots(truth, k.lead);
    c.resize(k.storage, 0.0);
    const std::vector<double> r = RealRoots(c);
    ExpectRealRootsMatch(r, truth, true, k.name);
    ExpectAscending(r, k.name);
    for (size_t i = 1; i < r.size(); ++i) EXPECT_FALSE(IsNearlyEqual(r[i - 1], r[i], 1e-12, 1e-12)) << k.name;
}

const KnownCase kKnownReal[] = {
    {"deg2 simple", {{-3, 0, 1}, {0.25, 0, 1}}, 1, 0, 3},
    {"deg2 double", {{1.5, 0, 2}}, 1, 0, 3},
    {"deg2 pair", {{1, 2, 1}}, 1, 0, 3},
    {"deg2 scaled", {{0x1p-20, 0, 1}, {0x1p20, 0, 1}}, 0x1p-10, 0, 3},
    {"deg2 zero", {{-5, 0, 1}}, 2, 1, 3},
    {"deg3 simple", {{-2, 0, 1}, {0.5, 0, 1}, {7, 0, 1}}, 1, 0, 4},
    {"deg3 double", {{-1, 0, 2}, {3, 0, 1}}, 1, 0, 4},
    {"deg3 triple", {{2.5, 0, 3}}, 1, 0, 4},
    {"deg3 pair", {{4, 0, 1}, {-1, 3, 1}}, 1, 0, 4},
    {"deg3 scaled", {{-0x1p-12, 0, 1}, {1, 0, 1}, {0x1p12, 0, 1}}, 0x1p8, 0, 4},
    {"deg3 close", {{1, 0, 1}, {1 + 0x1p-12, 0, 1}, {-4, 0, 1}}, 1, 0, 4},
    {"deg4 simple", {{-3, 0, 1}, {-0.5, 0, 1}, {1, 0, 1}, {6, 0, 1}}, 1, 0, 5},
    {"deg4 double", {{-1, 0, 2}, {2, 0, 1}, {5, 0, 1}}, 1, 0, 5},
    {"deg4 two doubles", {{-2, 0, 2}, {3, 0, 2}}, 1, 0, 5},
    {"deg4 triple", {{1, 0, 3}, {-2, 0, 1}}, 1, 0, 5},
    {"deg4 quadruple", {{-1.5, 0, 4}}, 1, 0, 5},
    {"deg4 pair", {{2, 0, 1}, {-3, 0, 1}, {0.5, 1.5, 1}}, 1, 0, 5},
    {"deg4 two pairs", {{1, 1, 1}, {-2, 0.5, 1}}, 1, 0, 5},
    {"deg4 double pair", {{0, 1, 2}}, 1, 0, 5},
    {"deg4 scaled", {{-0x1p10, 0, 1}, {0x1p-8, 0, 1}, {1, 0, 1}, {0x1p8, 0, 1}}, 0x1p-6, 0, 5},
    {"deg4 biquadratic", {{-2, 0, 1}, {2, 0, 1}, {-0.5, 0, 1}, {0.5, 0, 1}}, 1, 0, 5},
    {"deg5 storage, quartic + zero", {{-1, 0, 1}, {2, 0, 1}, {1, 1, 1}}, 1, 1, 6},
    {"deg5 storage, cubic + zeros", {{-1, 0, 1}, {2, 0, 1}, {4, 0, 1}}, 1, 2, 6},
    {"deg6 storage, quartic + zeros", {{-3, 0, 1}, {-1, 0, 1}, {1, 0, 2}}, 1, 2, 7},
    {"deg7 storage, quadratic + zeros", {{-2, 0, 1}, {5, 0, 1}}, 1, 5, 8},
};

std::string CaseName(const ::testing::TestParamInfo<KnownCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Degrees2To4, KnownRealRoots, ::testing::ValuesIn(kKnownReal), CaseName);

}  // namespace

namespace {

// Exact (dyadic) multiple roots: rounding inside the closed forms must not
// turn them into complex pairs the real filter drops, nor let polishing at
// a vanishing derivative walk off to another root.
TEST(RealRootFinders, ExactMultipleRootsAreNeverLost) {
    std::mt19937_64 rng(31);
    std::uniform_int_distribution<int> pick(-64, 64);
    auto found = [](const double* r, uint32_t n, double a) {
        for (uint32_t i = 0; i < n; ++i)
            if (std::fabs(r[i] - a) <= 1e-6 * std::max(1.0, std::fabs(a))) return true;
        return false;
    };
    for (int t = 0; t < 3000; ++t) {
        const double a = pick(rng) / 8.0, b = pick(rng) / 8.0, e = pick(rng) / 8.0;
        if (a == b || a == e) continue;
        double r[4];
        uint32_t n = 0;
        const std::vector<double> cubic = FromRoots({{a, 0, 2}, {b, 0, 1}});
        ASSERT_EQ(SolveCubicRealRoots(cubic.data(), 1e-12, true, true, r, &n), kRootsOk);
        ASSERT_TRUE(found(r, n, a)) << "(x - " << a << ")^2 (x - " << b << ")";
        ASSERT_TRUE(found(r, n, b));
        const std::vector<KnownRoot> quartics[] = {
            {{a, 0, 2}, {b, 0, 1}, {e, 0, 1}}, {{a, 0, 3}, {b, 0, 1}}, {{a, 0, 2}, {b, 0, 2}}, {{a, 0, 4}}};
        for (const std::vector<KnownRoot>& q : quartics) {
            const std::vector<double> c = FromRoots(q);
            ASSERT_EQ(SolveQuarticRealRoots(c.data(), 1e-12, r, &n), kRootsOk);
            for (const KnownRoot& k : q) ASSERT_TRUE(found(r, n, k.re)) << a << " " << b << " " << e;
        }
    }
}

// A genuine pair close to the real axis stays a pair: x^4 - 1e-6 x^2 ... the
// pair +-1e-4 i next to two real roots is not taken for a double root.
TEST(RealRootFinders, CloseGenuinePairsStayComplex) {
    const std::vector<double> c = FromRoots({{3, 0, 1}, {-2, 0, 1}, {1, 0x1p-14, 1}});
    double r[4];
    uint32_t n = 0;
    ASSERT_EQ(SolveQuarticRealRoots(c.data(), 1e-12, r, &n), kRootsOk);
    EXPECT_EQ(n, 2u);
    Complex z[4];
    ASSERT_EQ(FindQuarticComplexRoots(c.data(), 1e-12, false, z, &n), kRootsOk);
    int pairs = 0;
    for (const Complex& v : z) pairs += v.im != 0;
    EXPECT_EQ(pairs, 2);
}

}  // namespace

namespace {

// How far rounding of the coefficients (in units of eps times the sum of
// the magnitudes of the terms at x) can move a root x of multiplicity m of
// lead * prod (x - s) * (x - x)^m: (eps S(x) / |lead prod (x - s)|)^(1/m).
double RoundingReach(const std::vector<double>& c, double x, int m, double lead, const std::vector<double>& others) {
    double size = 0;
    for (size_t k = c.size(); k > 0; --k) size = size * std::fabs(x) + std::fabs(c[k - 1]);
    double l = std::fabs(lead);
    for (double s : others) l *= std::fabs(x - s);
    return std::pow(std::numeric_limits<double>::epsilon() * size / l, 1.0 / m);
}

// Quadruple roots that are no dyadic numbers: the rounded coefficients
// leave them a cluster of the size the conditioning allows, and the
// finders must answer within a small multiple of that, not the ratio of
// two rounding-level values.
TEST(MultipleRoots, AQuadrupleRootComesOutAsWellAsItsConditioningAllows) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> root(-5, 5), lead(0.5, 3);
    // first a few that the closed form's triple-root branch scattered by 1e-2
    const double listed[] = {1.3037608636923812, -3.5971068518774407, 4.0350403241232815, -147.9688158966878};
    for (int t = 0; t < 4000; ++t) {
        double r = t < 4 ? listed[t] : root(rng) * (t % 3 == 1 ? 30 : 1);
        if (std::fabs(r) < 0.05) r += 0.1;  // c[0] ~ r^4 would be trimmed
        const double a = lead(rng);
        const std::vector<double> c = FromRoots({{r, 0, 4}}, a, false);
        const double reach = RoundingReach(c, r, 4, a, {});
        SCOPED_TRACE(::testing::Message() << "(x - " << r << ")^4 times " << a);
        double x[4];
        uint32_t n = 0;
        ASSERT_EQ(SolveQuarticRealRoots(c.data(), 1e-12, x, &n), kRootsOk);
        ASSERT_GE(n, 1u);
        for (uint32_t i = 0; i < n; ++i) ASSERT_LE(std::fabs(x[i] - r), 4 * reach) << x[i];
        Complex z[4];
        ASSERT_EQ(FindQuarticComplexRoots(c.data(), 1e-12, false, z, &n), kRootsOk);
        ASSERT_EQ(n, 4u);
        for (const Complex& v : z) ASSERT_LE(std::hypot(v.re - r, v.im), 4 * reach) << v.re << " " << v.im;
    }
}

TEST(MultipleRoots, ASexticWithAQuadrupleRootHasNoStrayRoot) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> root(-5, 5), lead(0.5, 3);
    int solved = 0;
    for (int t = 0; t < 6000; ++t) {
        const double r = root(rng), s1 = root(rng), s2 = root(rng), a = lead(rng);
        // separated roots, and a quadruple root whose c[0] is not trimmed
        if (std::fabs(r - s1) < 1 || std::fabs(r - s2) < 1 || std::fabs(s1 - s2) < 1 || std::fabs(r) < 0.05) continue;
        ++solved;
        const std::vector<double> c = FromRoots({{r, 0, 4}, {s1, 0, 1}, {s2, 0, 1}}, a, false);
        SCOPED_TRACE(::testing::Message() << "(x - " << r << ")^4 (x - " << s1 << ") (x - " << s2 << ") times " << a);
        const double reach = RoundingReach(c, r, 4, a, {s1, s2});
        double x[6];
        uint32_t n = 0;
        ASSERT_EQ(IterativeSexticRealRoots(c.data(), x, &n), kRootsOk);
        bool found1 = false, found2 = false;
        for (uint32_t i = 0; i < n; ++i) {
            const bool near1 = std::fabs(x[i] - s1) <= 1e-8 * std::max(1.0, std::fabs(s1));
            const bool near2 = std::fabs(x[i] - s2) <= 1e-8 * std::max(1.0, std::fabs(s2));
            found1 |= near1;
            found2 |= near2;
            if (!near1 && !near2) {
                ASSERT_LE(std::fabs(x[i] - r), 4 * reach) << x[i];
            }
        }
        EXPECT_TRUE(found1 && found2);
    }
    EXPECT_GT(solved, 1000);
}

}  // namespace
