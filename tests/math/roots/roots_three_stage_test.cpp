// The three-stage finder for degrees five to seven: entry points, their
// output order, scaling, and the stages on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "math/roots/roots.h"
#include "math/roots/roots_three_stage.h"
#include "ortelia/ortelia.h"
#include "roots_test_support.h"

namespace {

using roots_test::ExpectRealRootsMatch;
using roots_test::FromRoots;
using roots_test::KnownRoot;
using namespace roots_detail;

std::vector<double> Iterative(const std::vector<double>& c, int32_t* status = nullptr) {
    double r[7];
    uint32_t n = 0;
    int32_t st = kRootsOk;
    switch (c.size()) {
        case 6: st = IterativeQuinticRealRoots(c.data(), r, &n); break;
        case 7: st = IterativeSexticRealRoots(c.data(), r, &n); break;
        case 8: st = IterativeSepticRealRoots(c.data(), r, &n); break;
        default: ADD_FAILURE() << "no finder for " << c.size(); break;
    }
    if (status) *status = st;
    EXPECT_LE(n, c.size() - 1);
    if (st != kRootsOk) return {};
    return {r, r + n};
}

TEST(IterativeRealRoots, PartEdgeCases) {
    // x^5 - 1: the real root only.
    std::vector<double> r = Iterative({-1, 0, 0, 0, 0, 1});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0], 1, 1e-14);
    // x^6: six zero roots from the first stage.
    EXPECT_EQ(Iterative({0, 0, 0, 0, 0, 0, 1}), std::vector<double>(6, 0.0));
    // x^7 - x^2: two zero roots, then 1.
    r = Iterative({0, 0, -1, 0, 0, 0, 0, 1});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_NEAR(r[2], 1, 1e-14);
    // (z - 2)(z^2 + 1)(z^2 + 4): the single real root 2.
    r = Iterative(FromRoots({{2, 0, 1}, {0, 1, 1}, {0, 2, 1}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0], 2, 1e-13);
}

TEST(IterativeRealRoots, StageRootsFirstThenTheClosedForm) {
    // 1..5: B = 30 scales by w = 3; one stage root, then four from the
    // quartic. Inspect the state to see which is which.
    const std::vector<double> c = FromRoots({{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}});
    ThreeStageSolverState<6> st;
    EXPECT_TRUE(ThreeStage<6>::Solve(st, c.data(), 1e-10, 1e-16, true));
    EXPECT_EQ(st.status, kRootsOk);
    EXPECT_EQ(st.realCount + st.complexCount, 5u);
    EXPECT_EQ(st.realCount, 1u);
    const std::vector<double> r = Iterative(c);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_NEAR(r[0], st.realRoots[0], 1e-12);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i + 1], st.complexRoots[i].re, 1e-12);
    ExpectRealRootsMatch(r, {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}}, true, "1..5");
    // Seven roots: three from the stages, ascending, then four.
    const std::vector<double> c7 =
        FromRoots({{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}});
    const std::vector<double> r7 = Iterative(c7);
    ASSERT_EQ(r7.size(), 7u);
    EXPECT_TRUE(std::is_sorted(r7.begin(), r7.begin() + 3));
}

TEST(IterativeRealRoots, LargeRootsAreScaledAndComeBack) {
    const std::vector<KnownRoot> truth = {{100, 0, 1}, {200, 0, 1}, {300, 0, 1}, {400, 0, 1}, {500, 0, 1}};
    const std::vector<double> c = FromRoots(truth);
    ThreeStageSolverState<6> st;
    EXPECT_TRUE(ThreeStage<6>::Solve(st, c.data(), 1e-10, 1e-16, true));
    ExpectRealRootsMatch(Iterative(c), truth, true, "100..500");
}

double BackwardError(const double* c, int degree, double x) {
    double f = 0, size = 0;
    for (int k = degree; k >= 0; --k) {
        f = f * x + c[k];
        size = size * std::fabs(x) + std::fabs(c[k]);
    }
    return std::fabs(f) / size;
}

TEST(IterativeRealRoots, OneHugeRootDoesNotSqueezeTheOthersAway) {
    // One real root near 15360 and two pairs of modulus about 1. The root
    // bound is dominated by the large root; scaled by it, the pairs shrink
    // until the closed form's trimming takes two roots for zero roots (P(0)
    // is 0.75) and makes up real ones. The solve is repeated unscaled.
    const double c[6] = {0.75, 0.375, -0.625, 0.25, 0.9375, -0x1p-14};
    ThreeStageSolverState<6> st;
    ASSERT_TRUE(ThreeStage<6>::Solve(st, c, 1e-10, 1e-16, true));
    bool zeroReported = false;
    for (uint32_t i = 0; i < st.complexCount; ++i) zeroReported |= st.complexRoots[i] == Complex{0, 0};
    EXPECT_TRUE(zeroReported) << "this polynomial no longer shows the scaling fault";

    double r[5];
    uint32_t n = 0;
    ASSERT_EQ(IterativeQuinticRealRoots(c, r, &n), kRootsOk);
    ASSERT_EQ(n, 1u);
    EXPECT_NEAR(r[0], 15360.266618638376, 1e-10);
    EXPECT_LE(BackwardError(c, 5, r[0]), 1e-15);
}

TEST(IterativeRealRoots, AgreesWithTheClosedFormsWhenBothApply) {
    // x (x - 1)(x + 2)(x - 3)(x^2 + 1): zero root, then degree five.
    const std::vector<double> c = FromRoots({{0, 0, 1}, {1, 0, 1}, {-2, 0, 1}, {3, 0, 1}, {0, 1, 1}});
    std::vector<double> r = Iterative(c);
    std::sort(r.begin(), r.end());
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], 0);
    EXPECT_NEAR(r[0], -2, 1e-12);
    EXPECT_NEAR(r[2], 1, 1e-12);
    EXPECT_NEAR(r[3], 3, 1e-12);
}

TEST(IterativeRealRoots, NoAllocationAndNoConvergenceLeavesOutputs) {
    const std::vector<double> c = FromRoots({{1, 0, 1}, {-2, 0, 1}, {0.5, 0, 1}, {1, 1, 1}, {-1, 3, 1}});
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int i = 0; i < 50; ++i) Iterative(c);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    // NaN coefficients never converge: 4096 and nothing written.
    const double bad[8] = {1, NAN, 0, 0, 0, 0, 0, 1};
    double r[7];
    for (double& x : r) x = 42;
    uint32_t n = 9;
    EXPECT_EQ(IterativeSepticRealRoots(bad, r, &n), kRootsNotConverged);
    EXPECT_EQ(n, 9u);
    for (double x : r) EXPECT_EQ(x, 42);
}

// ---- the stages on their own ---------------------------------------------------
TEST(ThreeStagePieces, DivisionsRemainderAndMonic) {
    // (z - 2)(z^2 + 1) + 3 = z^3 - 2 z^2 + z + 1 divided by z - 2.
    const double c[6] = {1, 1, -2, 1, 0, 0};
    double q[6], rem;
    DivideByLinear(c, 6, -2, 1, q, &rem);
    EXPECT_EQ(rem, 3);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 1);
    EXPECT_EQ(q[3], 0);
    double r3[3];
    const double f[3] = {1, 0, 1};
    DivideByQuadratic(c, 6, f, q, r3);
    EXPECT_EQ(q[0], -2);
    EXPECT_EQ(q[1], 1);
    EXPECT_EQ(r3[0], 3);  // remainder 3 + 0 z
    EXPECT_EQ(r3[1], 0);
    double m[6] = {2, 4, 0, 2, 1e-13, 0};
    MakeMonic(m, 6);  // 1e-13 is below the degree threshold
    EXPECT_EQ(m[3], 1);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[4], 1e-13);
    double s[6] = {1, 2, 3, 0, 0, 0};
    ShiftCoefficients(s, 6, 2);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[2], 1);
    EXPECT_EQ(s[4], 3);
    ShiftCoefficients(s, 6, -2);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[5], 0);
}

TEST(ThreeStagePieces, HalvingAndStallTests) {
    RootHistory h{};
    EXPECT_FALSE(HalvingTest(h, {4, 0}));
    EXPECT_FALSE(HalvingTest(h, {3, 0}));
    EXPECT_TRUE(HalvingTest(h, {2.5, 0}));  // steps 1 <= 2 and 0.5 <= 1.5
    ScalarHistory sh{};
    HalvingTest(sh, 10);
    HalvingTest(sh, 1);
    EXPECT_FALSE(HalvingTest(sh, 0.9));  // 9 > 0.5 * 10
    RootHistory s{};
    StallTest(s, {1, 0});
    StallTest(s, {1 + 1e-6, 0});
    EXPECT_TRUE(StallTest(s, {1 + 3e-6, 0}));  // no smaller step, small relative to 1
    EXPECT_FALSE(StallTest(s, {1 + 3.5e-6, 0}));  // the step shrank
    RootHistory z{};
    StallTest(z, {1e-5, 0});
    StallTest(z, {2e-5, 0});
    EXPECT_FALSE(StallTest(z, {4e-5, 0}));  // |z1| < 1e-4 needs a step below 1e-7
}

// A state ready for a variable stage on P, with K from the start shifts.
template <uint32_t N>
ThreeStageSolverState<N> StateFor(const std::vector<double>& p) {
    ThreeStageSolverState<N> st{};
    for (uint32_t k = 0; k < N; ++k) st.P[k] = k < p.size() ? p[k] : 0;
    st.budget = kStageBudget;
    MakeMonic(st.P, N);
    ThreeStage<N>::StartShiftPolynomial(st);
    return st;
}

// As a factor search runs them: the fixed shift at s, then its variable stage.
template <uint32_t N>
void RunStages(ThreeStageSolverState<N>& st, Complex s) {
    st.s = s;
    ASSERT_EQ(ThreeStage<N>::FixedShiftStage(st, 20), kRootsOk);
    st.used = 0;
    st.crossChecked = 0;
    if (st.kind == kStageLinearConvergence)
        ThreeStage<N>::LinearShiftStage(st);
    else
        ThreeStage<N>::QuadraticShiftStage(st);
}

TEST(ThreeStageStages, ARealRootNearTheShift) {
    const std::vector<double> p = FromRoots({{1, 0, 1}, {2, 0, 1}, {4, 0, 1}, {0, 3, 1}, {-3, 0, 1}});
    auto st = StateFor<8>(p);
    RunStages(st, {0.9, 0.05});
    EXPECT_EQ(st.kind, kStageRealRoot);
    EXPECT_NEAR(st.s.re, 1, 1e-12);
    EXPECT_EQ(st.s.im, 0);
}

TEST(ThreeStageStages, APairNearTheShift) {
    const std::vector<double> p = FromRoots({{3, 0, 1}, {0.5, 0.75, 1}, {-2, 0, 1}, {2, 0, 1}});
    auto st = StateFor<6>(p);
    RunStages(st, {0.4, 0.7});
    EXPECT_EQ(st.kind, kStageComplexPair);
    EXPECT_NEAR(st.s.re, 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(st.s.im), 0.75, 1e-12);
}

TEST(ThreeStageStages, ExhaustedBudgetFails) {
    const std::vector<double> p = FromRoots({{3, 0, 1}, {0.5, 2, 1}, {-1, 0, 1}, {2, 0, 1}});
    auto st = StateFor<6>(p);
    st.s = {0.45, 1.9};
    st.used = st.budget;
    EXPECT_EQ(ThreeStage<6>::QuadraticShiftStage(st), kRootsNotConverged);
    EXPECT_EQ(st.kind, kStageFailed);
    auto lin = StateFor<6>(p);
    lin.s = {2.9, 0};
    lin.used = lin.budget;
    EXPECT_EQ(ThreeStage<6>::LinearShiftStage(lin), kRootsNotConverged);
    EXPECT_EQ(lin.kind, kStageFailed);
}

TEST(ThreeStageStages, CauchyBoundIsALowerBoundOfTheModuli) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int t = 0; t < 200; ++t) {
        std::vector<KnownRoot> roots = {{u(rng) * 3, 0, 1}, {u(rng) * 3, 0, 1}, {u(rng), u(rng) + 1.5, 1},
                                        {u(rng) * 2, 0, 1}};
        const std::vector<double> p = FromRoots(roots, 1.0, false);
        double P[7] = {};
        for (size_t k = 0; k < p.size(); ++k) P[k] = p[k];
        const double bound = ThreeStage<7>::CauchyLowerBound(P);
        double smallest = INFINITY;
        for (const KnownRoot& r : roots) smallest = std::min(smallest, std::hypot(r.re, r.im));
        EXPECT_LE(bound, smallest * (1 + 1e-9));
        EXPECT_GT(bound, 0);
    }
}

// ---- known roots, degrees 5 to 7 ------------------------------------------------
struct KnownCase {
    const char* name;
    std::vector<KnownRoot> roots;
    double lead;
};

class KnownIterativeRoots : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownIterativeRoots, RealRootsRecovered) {
    const KnownCase& k = GetParam();
    const std::vector<double> c = FromRoots(k.roots, k.lead);
    int32_t st = -1;
    const std::vector<double> r = Iterative(c, &st);
    ASSERT_EQ(st, kRootsOk) << k.name;
    // A root of even multiplicity may come back as a pair split by rounding;
    // every reported value is a true root, every odd one is reported.
    ExpectRealRootsMatch(r, k.roots, false, k.name);
}

const KnownCase kKnownIterative[] = {
    {"deg5 simple", {{-2, 0, 1}, {-0.5, 0, 1}, {1, 0, 1}, {3, 0, 1}, {4.5, 0, 1}}, 1},
    {"deg5 pairs", {{1, 0, 1}, {0.5, 1, 1}, {-2, 0.25, 1}}, 1},
    {"deg5 double", {{1, 0, 2}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}}, 1},
    {"deg5 triple", {{-1, 0, 3}, {2, 0, 1}, {5, 0, 1}}, 1},
    {"deg5 scaled", {{-0x1p6, 0, 1}, {0x1p-4, 0, 1}, {1, 0, 1}, {0x1p4, 2, 1}}, 0x1p-8},
    {"deg6 simple", {{-3, 0, 1}, {-1, 0, 1}, {0.25, 0, 1}, {1, 0, 1}, {2, 0, 1}, {6, 0, 1}}, 1},
    {"deg6 pairs", {{0, 1, 1}, {1, 2, 1}, {-1, 0.5, 1}}, 1},
    {"deg6 double pair", {{0.5, 1, 2}, {-2, 0, 1}, {3, 0, 1}}, 1},
    {"deg6 triple", {{2, 0, 3}, {-1, 0, 1}, {0, 1, 1}}, 1},
    {"deg6 quadruple", {{1, 0, 4}, {-3, 0, 1}, {4, 0, 1}}, 1},
    {"deg6 scaled", {{0x1p-6, 0, 1}, {0x1p-3, 0, 1}, {1, 0, 1}, {0x1p3, 0, 1}, {0x1p6, 0, 1}, {-4, 0, 1}}, 2},
    {"deg7 simple", {{-3, 0, 1}, {-2, 0, 1}, {-1, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, 1},
    {"deg7 pairs", {{2, 0, 1}, {0, 1, 1}, {1, 1, 1}, {-1, 2, 1}}, 1},
    {"deg7 double", {{1, 0, 2}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {-5, 0, 2}}, 1},
    {"deg7 triple", {{0.5, 0, 3}, {-1, 0, 1}, {2, 0, 1}, {1, 1, 1}}, 1},
    {"deg7 quadruple", {{1, 0, 4}, {-2, 0, 1}, {3, 0, 1}, {4, 0, 1}}, 1},
    {"deg7 scaled",
     {{0x1p-3, 0, 1}, {0x1p-2, 0, 1}, {0x1p-1, 0, 1}, {1, 0, 1}, {0x1p1, 0, 1}, {0x1p2, 0, 1}, {0x1p3, 0, 1}},
     1},
    {"deg7 huge lead", {{-1, 0, 1}, {2, 0, 1}, {0.5, 1, 1}, {3, 0, 1}, {-4, 0, 1}, {5, 0, 1}}, 0x1p20},
};

std::string CaseName(const ::testing::TestParamInfo<KnownCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Degrees5To7, KnownIterativeRoots, ::testing::ValuesIn(kKnownIterative), CaseName);

}  // namespace
