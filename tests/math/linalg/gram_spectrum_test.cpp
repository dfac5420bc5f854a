/*
 * Checks a routine that reads one ignored element followed by an n x n matrix J and returns n
 * groups, each a value and its unit vector, for J J^T or for the inverse of that product. An empty
 * result signals refusal. InputOf and Spectrum convert between std::vector and RtVector so that
 * results can be compared as a whole. Exact cases worked by hand come first, then refused sizes,
 * memory accounting, the overload that reads a borrowed buffer, and an injected allocation
 * failure. The typed suite at the end repeats the checks for sizes 1 to 7 against the definition
 * of an eigenpair.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linalg_test_util.h"
#include "math/linalg/gram_spectrum.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

using namespace linalg_test;

namespace {

// Element 0 is a marker that must have no influence; J follows by rows.
RtVector<double> InputOf(const std::vector<double>& j, double marker = 12345.0) {
    RtVector<double> v;
    v.PushBack(marker);
    for (double e : j) v.PushBack(e);
    return v;
}

std::vector<double> Spectrum(const std::vector<double>& j, uint32_t n, bool useGram, double marker = 12345.0) {
    RtVector<double> result;
    // The temporary input is handed over to the call. The result is then copied out, so that two
    // spectra can be compared with ==.
    ComputeSmallMatrixSpectrum(result, InputOf(j, marker), n, useGram);
    return std::vector<double>(result.begin(), result.end());
}

template <int N>
std::vector<double> Elements(const FixedMatrix<N>& m) {
    return std::vector<double>(m.elements, m.elements + N * N);
}

}  // namespace

TEST(GramSpectrum, CasesWorkedByHand) {
    using V = std::vector<double>;
    struct Case {
        V j;
        uint32_t n;
        bool useGram;
        V expected;
    };
    // For n = 2 the expected list reads value, vector, value, vector. J = diag(1, 3) gives J J^T =
    // diag(1, 9), so the larger value 9 comes first with vector (0, 1), then 1 with (1, 0). For
    // the inverse the values are 1 and 1/9 and the order of the vectors flips. The sign of J is
    // lost in squaring, so -2 gives the same as 2.
    const Case cases[] = {
        {{2.0}, 1, true, {4.0, 1.0}},
        {{2.0}, 1, false, {0.25, 1.0}},
        {{-2.0}, 1, true, {4.0, 1.0}},
        {{0.0}, 1, false, {}},
        {{1, 0, 0, 1}, 2, true, {1, 1, 0, 1, 0, 1}},
        // No reflection, no sweep: the sort exchanges the values and U's columns.
        {{1, 0, 0, 3}, 2, true, {9, 0, 1, 1, 1, 0}},
        {{1, 0, 0, 3}, 2, false, {1, 1, 0, 1.0 / 9.0, 0, 1}},
        // Rank one: J J^T is singular, so its inverse is refused.
        {{1, 2, 2, 4}, 2, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Spectrum(c.j, c.n, c.useGram), c.expected) << "n " << c.n << " useGram " << c.useGram;
    }
}

TEST(GramSpectrum, UnsupportedSizesAndShortInputGiveNothing) {
    EXPECT_TRUE(Spectrum({}, 0, true).empty());
    // Sixty-four values do fill an 8x8 matrix, so it is the size that gets refused, not the
    // length.
    EXPECT_TRUE(Spectrum(std::vector<double>(64, 1.0), 8, true).empty());
    // Three values cannot hold a 2x2 J.
    EXPECT_TRUE(Spectrum({1, 0, 0}, 2, true).empty());
}

TEST(GramSpectrum, InputIsFreedAndOldResultReplaced) {
    // Taken before the inner scope, whose end destroys `result`; only then must the number of live
    // blocks be back at this level.
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        RtVector<double> result;
        // This stale value must disappear for the refused sizes 0 and 8 too, not only when a new
        // result is written.
        result.PushBack(99.0);
        for (uint32_t n : {0u, 2u, 8u}) {
            RtVector<double> input = InputOf({1, 0, 0, 1});
            ComputeSmallMatrixSpectrum(result, std::move(input), n, true);
            // Size 2 yields two groups of three numbers, hence 6.
            EXPECT_EQ(result.Count(), n == 2 ? 6u : 0u) << n;
        }
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(GramSpectrum, BufferFormGivesTheSameResultsInPlace) {
    std::mt19937_64 rng(61);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    RtVector<double> result;
    // The largest result, for n = 7, has 7 groups of 8 numbers. Reserving that once lets every
    // later call reuse the storage, which the allocation count below depends on.
    result.Reserve(7 * 8);
    for (uint32_t n = 1; n <= 7; ++n) {
        std::vector<double> j(n * n);
        for (double& e : j) e = u(rng);
        for (bool useGram : {true, false}) {
            const RtVector<double> input = InputOf(j);
            // The snapshot follows the building of the input and is compared before Spectrum runs,
            // since both of those allocate for themselves.
            const OrteliaMemStats before = OrteliaGetMemStats();
            ComputeSmallMatrixSpectrum(result, &input[0], input.Count(), n, useGram);
            EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations) << n;
            EXPECT_EQ(std::vector<double>(result.begin(), result.end()), Spectrum(j, n, useGram)) << n << useGram;
            // Short of one value, and a size without a kernel: nothing.
            ComputeSmallMatrixSpectrum(result, &input[0], input.Count() - 1, n, useGram);
            // The vector still held the n * (n + 1) numbers of the successful call, so a refusal
            // has to clear it.
            EXPECT_EQ(result.Count(), 0u);
            ComputeSmallMatrixSpectrum(result, &input[0], input.Count(), 8, useGram);
            EXPECT_EQ(result.Count(), 0u);
        }
    }
    // A count of 5 would suffice for n = 2, so only the null pointer can be the reason for the
    // empty result.
    ComputeSmallMatrixSpectrum(result, nullptr, 5, 2, true);
    EXPECT_EQ(result.Count(), 0u);
}

TEST(GramSpectrum, AllocationFailureRaisesWithoutLeaking) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        RtVector<double> result;
        RtVector<double> input = InputOf({1, 2, 3, 4});
        // Armed only after the input exists, so that building it cannot use up the injected
        // failure.
        OrteliaInjectAllocFailure(1, 1);
        try {
            ComputeSmallMatrixSpectrum(result, std::move(input), 2, true);
            ADD_FAILURE() << "no raise";
        } catch (const KyRaised& r) {
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
        }
        // Stands after the try block so that it runs whether or not the call raised.
        OrteliaInjectAllocFailure(0, 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

template <class T>
class GramSpectrumBySize : public ::testing::Test {};
TYPED_TEST_SUITE(GramSpectrumBySize, Sizes);

// Against the definition: each value s with its unit vector u satisfies
// M u = s u for M = J J^T, or M u = u / s when the inverse was asked for;
// the values descend and the vectors are orthonormal.
TYPED_TEST(GramSpectrumBySize, ValuesAndVectorsAreEigenpairs) {
    constexpr int N = TypeParam::value;
    // Adding N gives each size its own sequence, which stays the same from run to run.
    std::mt19937_64 rng(808 + N);
    for (int i = 0; i < 20; ++i) {
        FixedMatrix<N> j = RandomMatrix<N>(rng);
        for (int k = 0; k < N; ++k) j(k, k) += 1.5;  // keeps J J^T well away from singular
        const FixedMatrix<N> m = Multiply(j, Transpose(j));
        const double scale = FrobeniusNorm(m);
        for (bool useGram : {true, false}) {
            // The case number is passed as the marker, so the ignored leading element varies while
            // the eigenpairs must still hold.
            const std::vector<double> r = Spectrum(Elements(j), N, useGram, i);
            ASSERT_EQ(r.size(), static_cast<size_t>(N * (N + 1)));
            FixedMatrix<N> u;
            for (int c = 0; c < N; ++c) {
                // Each group is N + 1 numbers long: for N = 3 the values sit at 0, 4 and 8, and
                // the vector of the second group at 5 to 7.
                const double s = r[c * (N + 1)];
                if (c > 0) {
                    EXPECT_LE(s, r[(c - 1) * (N + 1)]);
                }
                for (int row = 0; row < N; ++row) u(row, c) = r[c * (N + 1) + 1 + row];
                for (int row = 0; row < N; ++row) {
                    double mu = 0.0;
                    for (int k = 0; k < N; ++k) mu += m(row, k) * u(k, c);
                    // With the inverse requested, s belongs to M^-1: from M^-1 u = s u follows M u
                    // = u / s. Both modes can thus be checked against the same M without inverting
                    // anything in the test.
                    const double expected = useGram ? s * u(row, c) : u(row, c) / s;
                    // The decomposition stops at a relative 1e-8.
                    EXPECT_NEAR(mu, expected, 1e-7 * scale) << "case " << i << " value " << c;
                }
            }
            EXPECT_LE(MaxAbsDifference(Multiply(Transpose(u), u), FixedMatrix<N>::Identity()), 1e-12);
        }
    }
}

TYPED_TEST(GramSpectrumBySize, NonFiniteInputGivesNothing) {
    constexpr int N = TypeParam::value;
    std::vector<double> j(N * N, 0.0);
    for (int k = 0; k < N; ++k) j[k * N + k] = 1.0;
    // The rest of the matrix is the identity, so this last diagonal element is the only source of
    // trouble; for N = 1 it is the whole matrix.
    j[N * N - 1] = std::nan("");
    if (N == 1) {
        // One value has nothing to converge: NaN squared is passed on.
        const std::vector<double> r = Spectrum(j, N, true);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(std::isnan(r[0]));
    } else {
        // From size 2 on, the decomposition has to converge, which it cannot do with a NaN, so the
        // result is empty.
        EXPECT_TRUE(Spectrum(j, N, true).empty());
    }
    EXPECT_TRUE(Spectrum(j, N, false).empty()) << "a NaN pivot is refused";
}
