#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "linalg_test_util.h"
#include "math/linalg/svd.h"

using namespace linalg_test;

namespace {

constexpr double kNegativeTolerance = -1.0;  // selects 2^-46
constexpr double kCallerTolerance = 1e-8;    // what the spectrum routine passes

// Checks the factors against their definition: U S V = A, U and V orthonormal,
// S diagonal with non-negative values in non-increasing order.
template <int N>
void ExpectDecomposes(const FixedMatrix<N>& input, double tolerance, double reconstructionTolerance,
                      const std::string& what) {
    SCOPED_TRACE(what);
    FixedMatrix<N> s = input, u, v;
    int32_t status = -1;
    Svd<N>(status, u, s, v, tolerance);
    ASSERT_EQ(status, 0);
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) {
            if (r != c) {
                EXPECT_EQ(s(r, c), 0.0) << "off-diagonal (" << r << ", " << c << ")";
            }
        }
        EXPECT_GE(s(r, r), 0.0) << "value " << r;
        if (r > 0) {
            EXPECT_LE(s(r, r), s(r - 1, r - 1)) << "value " << r;
        }
    }
    const double norm = FrobeniusNorm(input);
    EXPECT_LE(MaxAbsDifference(Multiply(Multiply(u, s), v), input), reconstructionTolerance * norm);
    const FixedMatrix<N> identity = FixedMatrix<N>::Identity();
    EXPECT_LE(MaxAbsDifference(Multiply(Transpose(u), u), identity), 1e-13 * N);
    EXPECT_LE(MaxAbsDifference(Multiply(v, Transpose(v)), identity), 1e-13 * N);
}

// Families of inputs that reach the different paths: dense, badly scaled,
// rank-deficient (zero diagonal chase), few distinct small integers (exact
// cancellations and ties), repeated singular values.
template <int N>
FixedMatrix<N> MakeInput(int family, std::mt19937_64& rng) {
    switch (family) {
        case 0:
            return RandomMatrix<N>(rng);
        case 1:
            return RandomMatrix<N>(rng, 1e-120);
        case 2:
            return RandomMatrix<N>(rng, 1e120);
        case 3: {
            // Rank N/2 as a product of N x k and k x N factors.
            FixedMatrix<N> b = RandomMatrix<N>(rng), c = RandomMatrix<N>(rng);
            const int rank = N / 2;
            for (int r = 0; r < N; ++r)
                for (int k = rank; k < N; ++k) b(r, k) = 0.0;
            return Multiply(b, c);
        }
        case 4: {
            std::uniform_int_distribution<int> digit(-1, 1);
            FixedMatrix<N> m;
            for (double& e : m.elements) e = digit(rng);
            return m;
        }
        case 5: {
            // Columns of widely different size.
            FixedMatrix<N> m = RandomMatrix<N>(rng);
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) m(r, c) *= std::pow(10.0, -3.0 * c);
            return m;
        }
        case 6: {
            // Nearly diagonal, as J J^T of a nearly orthogonal J: each column is
            // almost its own axis already.
            FixedMatrix<N> m = RandomMatrix<N>(rng, 1e-7);
            for (int i = 0; i < N; ++i) m(i, i) += 1.0 + i;
            return m;
        }
        case 7: {
            // Off-diagonal noise whose squares are no normal doubles.
            FixedMatrix<N> m = RandomMatrix<N>(rng, 1e-160);
            for (int i = 0; i < N; ++i) m(i, i) += (i % 2 ? -1.0 : 1.0) * (N - i);
            return m;
        }
        default: {
            // 3 times an orthogonal matrix: every singular value is 3.
            FixedMatrix<N> q = RandomMatrix<N>(rng), u, v;
            int32_t status = 0;
            Svd<N>(status, u, q, v, kNegativeTolerance);
            for (double& e : u.elements) e *= 3.0;
            return u;
        }
    }
}

constexpr int kFamilies = 9;
constexpr int kCasesPerFamily = 60;

}  // namespace

template <class T>
class SvdBySize : public ::testing::Test {};
TYPED_TEST_SUITE(SvdBySize, Sizes);

TYPED_TEST(SvdBySize, RandomMatricesDecompose) {
    constexpr int N = TypeParam::value;
    for (int family = 0; family < kFamilies; ++family) {
        std::mt19937_64 rng(1000 * N + family);
        for (int i = 0; i < kCasesPerFamily; ++i) {
            const FixedMatrix<N> a = MakeInput<N>(family, rng);
            ExpectDecomposes(a, kNegativeTolerance, 1e-12,
                             "family " + std::to_string(family) + " case " + std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TYPED_TEST(SvdBySize, CallerToleranceDecomposesToItsAccuracy) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(77 + N);
    for (int i = 0; i < kCasesPerFamily; ++i) {
        ExpectDecomposes(RandomMatrix<N>(rng), kCallerTolerance, 1e-7, "case " + std::to_string(i));
        if (::testing::Test::HasFailure()) return;
    }
}

TYPED_TEST(SvdBySize, IdentityNeedsNoSweep) {
    constexpr int N = TypeParam::value;
    FixedMatrix<N> s = FixedMatrix<N>::Identity(), u, v;
    int32_t status = -1;
    Svd<N>(status, u, s, v, kCallerTolerance);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MaxAbsDifference(s, FixedMatrix<N>::Identity()), 0.0);
    EXPECT_EQ(MaxAbsDifference(u, FixedMatrix<N>::Identity()), 0.0);
    EXPECT_EQ(MaxAbsDifference(v, FixedMatrix<N>::Identity()), 0.0);
}

// Distinct positive entries on the diagonal: U and V only order them.
TYPED_TEST(SvdBySize, DiagonalIsSortedByPermutations) {
    constexpr int N = TypeParam::value;
    const double values[7] = {2.0, 7.0, 0.5, 5.0, 1.0, 6.0, 3.0};
    FixedMatrix<N> s, u, v;
    for (int i = 0; i < N; ++i) s(i, i) = values[i];
    const FixedMatrix<N> input = s;
    int32_t status = -1;
    Svd<N>(status, u, s, v, kCallerTolerance);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < N; ++i) {
        // Value i sits at column j of U and row j of V where input(j, j) equals it.
        int j = 0;
        while (input(j, j) != s(i, i)) ASSERT_LT(++j, N);
        for (int r = 0; r < N; ++r) {
            EXPECT_EQ(std::fabs(u(r, i)), r == j ? 1.0 : 0.0);
            EXPECT_EQ(std::fabs(v(i, r)), r == j ? 1.0 : 0.0);
        }
        if (i > 0) {
            EXPECT_LT(s(i, i), s(i - 1, i - 1));
        }
    }
}

// For a symmetric positive semi-definite M = J J^T the singular values are the
// eigenvalues and the columns of U eigenvectors: M u_i = s_i u_i.
TYPED_TEST(SvdBySize, GramMatrixGivesEigenpairs) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(4242 + N);
    for (int i = 0; i < 20; ++i) {
        const FixedMatrix<N> j = RandomMatrix<N>(rng);
        const FixedMatrix<N> m = Multiply(j, Transpose(j));
        FixedMatrix<N> s = m, u, v;
        int32_t status = -1;
        Svd<N>(status, u, s, v, kNegativeTolerance);
        ASSERT_EQ(status, 0);
        const FixedMatrix<N> mu = Multiply(m, u);
        for (int c = 0; c < N; ++c)
            for (int r = 0; r < N; ++r) EXPECT_NEAR(mu(r, c), s(c, c) * u(r, c), 1e-12 * FrobeniusNorm(m));
    }
}

TYPED_TEST(SvdBySize, NegativeToleranceIsTwoToTheMinus46) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(99 + N);
    const FixedMatrix<N> a = RandomMatrix<N>(rng);
    FixedMatrix<N> s1 = a, u1, v1, s2 = a, u2, v2;
    int32_t st1 = -1, st2 = -1;
    Svd<N>(st1, u1, s1, v1, -5.0);
    Svd<N>(st2, u2, s2, v2, 0x1p-46);
    EXPECT_EQ(st1, st2);
    EXPECT_EQ(std::memcmp(&s1, &s2, sizeof s1), 0);
    EXPECT_EQ(std::memcmp(&u1, &u2, sizeof u1), 0);
    EXPECT_EQ(std::memcmp(&v1, &v2, sizeof v1), 0);
}

// Scaling A by 2^k scales S by 2^k and leaves U and V as they are, also where
// the squares of the elements would leave the range of doubles.
TYPED_TEST(SvdBySize, PowerOfTwoScaleCommutes) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(321 + N);
    const FixedMatrix<N> a = RandomMatrix<N>(rng);
    FixedMatrix<N> s = a, u, v;
    int32_t status = -1;
    Svd<N>(status, u, s, v, kCallerTolerance);
    ASSERT_EQ(status, 0);
    for (int k : {-1000, -600, -100, 100, 600, 1000}) {
        FixedMatrix<N> sk = a, uk, vk;
        for (double& e : sk.elements) e = std::ldexp(e, k);
        int32_t statusK = -1;
        Svd<N>(statusK, uk, sk, vk, kCallerTolerance);
        ASSERT_EQ(statusK, 0) << "2^" << k;
        EXPECT_EQ(std::memcmp(&u, &uk, sizeof u), 0) << "2^" << k;
        EXPECT_EQ(std::memcmp(&v, &vk, sizeof v), 0) << "2^" << k;
        for (int i = 0; i < N; ++i) EXPECT_EQ(sk(i, i), std::ldexp(s(i, i), k)) << "2^" << k << " value " << i;
    }
}

// A NaN element never lets the superdiagonal deflate: the sweep bound ends the
// call with a status instead of a hang. An infinite element ends as well, and
// never with a finite decomposition reported as success.
TYPED_TEST(SvdBySize, NonFiniteInputEndsInBoundedTime) {
    constexpr int N = TypeParam::value;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 rng(5 + N);
    for (double bad : {nan, inf, -inf}) {
        for (int where : {0, N * N - 1, (N + 1) % (N * N)}) {
            FixedMatrix<N> s = RandomMatrix<N>(rng), u, v;
            s.elements[where] = bad;
            int32_t status = 0;
            Svd<N>(status, u, s, v, kCallerTolerance);
            bool allFinite = true;
            for (int i = 0; i < N; ++i) allFinite = allFinite && std::isfinite(s(i, i));
            if (std::isnan(bad) && N > 1) {
                EXPECT_EQ(status, kSvdNotConverged) << "NaN at " << where;
            }
            EXPECT_TRUE(status != 0 || !allFinite) << bad << " at " << where;
        }
    }
}

TEST(Svd, ZeroMatrixStaysAsItIs) {
    FixedMatrix<2> s, u, v;
    int32_t status = -1;
    DecomposeSvd2x2(status, u, s, v, kCallerTolerance);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MaxAbsDifference(s, FixedMatrix<2>()), 0.0);
    EXPECT_EQ(MaxAbsDifference(u, FixedMatrix<2>::Identity()), 0.0);
    EXPECT_EQ(MaxAbsDifference(v, FixedMatrix<2>::Identity()), 0.0);
}

TEST(Svd, NegativeScalarIsReflectedIntoU) {
    FixedMatrix<1> s{{-3.0}}, u, v;
    int32_t status = -1;
    DecomposeSvd1x1(status, u, s, v);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s(0, 0), 3.0);
    EXPECT_EQ(u(0, 0), -1.0);
    EXPECT_EQ(v(0, 0), 1.0);
}

TEST(Svd, RotationsMapThePairOntoTheFirstAxis) {
    FixedMatrix<3> m{{3.0, 1.0, 2.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0}};
    RotateRows(m, 0, 1, 3.0, 4.0);
    EXPECT_NEAR(m(0, 0), 5.0, 1e-15);
    EXPECT_NEAR(m(1, 0), 0.0, 1e-15);
    // Row lengths of each column pair are kept.
    EXPECT_NEAR(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1), 26.0, 1e-13);
    EXPECT_EQ(m(2, 2), 9.0);

    FixedMatrix<3> n{{3.0, 4.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    RotateColumns(n, 0, 1, 3.0, 4.0);
    EXPECT_NEAR(n(0, 0), 5.0, 1e-15);
    EXPECT_NEAR(n(0, 1), 0.0, 1e-15);

    FixedMatrix<3> same = m;
    RotateRows(m, 0, 2, 0.0, 0.0);
    EXPECT_EQ(std::memcmp(&same, &m, sizeof m), 0);
}
