/*
 * Checks inversion, row operations, a 5x5 product, the determinant and double-array helpers
 * against results known in closed form, exactly where no rounding can occur and within a bound
 * elsewhere. Typed suites run one body per entry of Sizes and read the dimension N from the type.
 * Inversion and determinant reduce their argument in place, so a test that needs the input
 * afterwards keeps a copy. The array tests compare allocator counters taken before and after an
 * inner scope, which shows whether buffers are released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "linalg_test_util.h"
#include "math/linalg/dense_matrix.h"
#include "math/linalg/fixed_matrix.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

using namespace linalg_test;

// The fixture holds no state; it exists so that the typed tests below can take N from
// TypeParam::value.
template <class T>
class InverseBySize : public ::testing::Test {};
TYPED_TEST_SUITE(InverseBySize, Sizes);

// Well-conditioned random matrices (a dominant diagonal of random sign) and
// their inverses multiply to the identity from both sides; A ends as I.
TYPED_TEST(InverseBySize, RandomMatricesInvert) {
    constexpr int N = TypeParam::value;
    // The seed depends on N alone, so the case number in a failure message points to the same
    // matrix on the next run.
    std::mt19937_64 rng(17 + N);
    for (int i = 0; i < 50; ++i) {
        FixedMatrix<N> a = RandomMatrix<N>(rng);
        // The shift alternates in sign along the diagonal: for N = 3 it adds 3, -3 and 3.
        for (int k = 0; k < N; ++k) a(k, k) += (k % 2 ? -1.0 : 1.0) * N;
        // Invert reduces work to the identity, so a has to stay untouched for the two products
        // below.
        FixedMatrix<N> work = a, x;
        int32_t status = -1;
        Invert<N>(work, status, x);
        ASSERT_EQ(status, kMatrixOk) << "case " << i;
        EXPECT_LE(MaxAbsDifference(Multiply(a, x), FixedMatrix<N>::Identity()), 1e-14 * N) << "case " << i;
        EXPECT_LE(MaxAbsDifference(Multiply(x, a), FixedMatrix<N>::Identity()), 1e-14 * N) << "case " << i;
        EXPECT_LE(MaxAbsDifference(work, FixedMatrix<N>::Identity()), 1e-14 * N) << "case " << i;
    }
}

// A permutation matrix is inverted exactly by its transpose, whatever the
// pivot search has to exchange.
TYPED_TEST(InverseBySize, PermutationsInvertToTheirTranspose) {
    constexpr int N = TypeParam::value;
    int perm[N];
    // next_permutation visits all N! orders only when it starts from the ascending one.
    for (int i = 0; i < N; ++i) perm[i] = i;
    int count = 0;
    do {
        // Runs 1, 8, 15 and so on are tested; for N = 4 that is 1, 8, 15 and 22 of 24. In a
        // do-while loop, continue jumps to the condition, so next_permutation still advances for
        // the skipped ones.
        if (++count % 7 != 1) continue;  // a spread of the N! permutations
        const FixedMatrix<N> p = PermutationMatrix(perm);
        FixedMatrix<N> work = p, x;
        int32_t status = -1;
        Invert<N>(work, status, x);
        ASSERT_EQ(status, kMatrixOk);
        // Exact equality is fair here: the entries are 0 and 1, so every pivot is 1 and no step
        // rounds.
        EXPECT_EQ(MaxAbsDifference(x, Transpose(p)), 0.0);
    } while (std::next_permutation(perm, perm + N));
}

// Two equal rows (or a zero row for size 1): no usable pivot.
TYPED_TEST(InverseBySize, SingularMatricesGiveStatus6144) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(23 + N);
    FixedMatrix<N> a = RandomMatrix<N>(rng), x;
    // Size 1 has no second row to duplicate; the copy in the other branch would only write the
    // element onto itself.
    if (N == 1) {
        a(0, 0) = 0.0;
    } else {
        for (int c = 0; c < N; ++c) a(N - 1, c) = a(0, c);
    }
    int32_t status = 0;
    Invert<N>(a, status, x);
    EXPECT_EQ(status, kMatrixSingular);

    // The NaN sits in the last diagonal place, so the earlier pivots are all 1 and only the final
    // one is bad. Comparisons with NaN are false, so a check that rejects on "magnitude <=
    // tolerance" would let it through.
    FixedMatrix<N> nan = FixedMatrix<N>::Identity();
    nan(N - 1, N - 1) = std::numeric_limits<double>::quiet_NaN();
    status = 0;
    Invert<N>(nan, status, x);
    EXPECT_EQ(status, kMatrixSingular) << "a NaN pivot is no usable pivot";
}

TEST(Inverse, PivotSearchSwapsRows) {
    // The zero at (0, 0) makes a row exchange necessary. The matrix is its own inverse, hence the
    // same numbers in the expectation.
    FixedMatrix<2> a{{0.0, 1.0, 1.0, 0.0}}, x;
    int32_t status = -1;
    InvertMatrix2x2(a, status, x);
    EXPECT_EQ(status, kMatrixOk);
    EXPECT_EQ(MaxAbsDifference(x, FixedMatrix<2>{{0.0, 1.0, 1.0, 0.0}}), 0.0);
}

TEST(Inverse, FailureLeavesThePartlyReducedRows) {
    // Rows exchanged, row 0 scaled by 1/2, row 0 subtracted from row 1; then the
    // second pivot is 0.
    FixedMatrix<2> a{{1.0, 2.0, 2.0, 4.0}}, x;
    int32_t status = 0;
    InvertMatrix2x2(a, status, x);
    EXPECT_EQ(status, kMatrixSingular);
    // X starts as the identity and takes the same steps as A: the exchange gives (0, 1) and (1,
    // 0), the scaling turns row 0 into (0, 1/2), and the subtraction turns row 1 into (1, -1/2).
    EXPECT_EQ(MaxAbsDifference(x, FixedMatrix<2>{{0.0, 0.5, 1.0, -0.5}}), 0.0);
    EXPECT_EQ(MaxAbsDifference(a, FixedMatrix<2>{{1.0, 2.0, 0.0, 0.0}}), 0.0);
}

TEST(Inverse, PivotThresholds) {
    struct Case {
        double value;
        int32_t status;
    };
    // The limit is strict and applies to the magnitude: a pivot of exactly 1e-12 is refused with
    // either sign, and one slightly above it is accepted.
    for (Case c : {Case{1e-12, kMatrixSingular}, Case{-1e-12, kMatrixSingular}, Case{1.0000001e-12, kMatrixOk}}) {
        FixedMatrix<1> a{{c.value}}, x;
        int32_t status = -1;
        InvertMatrix1x1(a, status, x);
        EXPECT_EQ(status, c.status) << c.value;
        if (status == kMatrixOk) {
            EXPECT_EQ(x(0, 0), 1.0 / c.value);
        }
    }

    // The 3x3 form uses its caller's tolerance: pivots here are 1, then 0.5, 0.25.
    const FixedMatrix<3> lower{{1.0, 0.0, 0.0, 0.5, 0.5, 0.0, 0.25, 0.25, 0.25}};
    struct Tol {
        double tolerance;
        int32_t status;
    };
    for (Tol t : {Tol{0.0, kMatrixOk}, Tol{0.2, kMatrixOk}, Tol{0.25, kMatrixSingular}, Tol{1.0, kMatrixSingular}}) {
        FixedMatrix<3> a = lower, x;
        int32_t status = -1;
        InvertMatrix3x3(a, status, x, t.tolerance);
        EXPECT_EQ(status, t.status) << "tolerance " << t.tolerance;
    }
    // Tolerance 0 inverts even tiny pivots.
    FixedMatrix<3> tiny = FixedMatrix<3>::Identity(), x;
    // Each pivot is judged alone: the product of the three, 1e-600, would underflow to 0, yet the
    // inverse 1e200 is representable.
    for (double& e : tiny.elements) e *= 1e-200;
    int32_t status = -1;
    InvertMatrix3x3(tiny, status, x, 0.0);
    EXPECT_EQ(status, kMatrixOk);
    EXPECT_EQ(x(2, 2), 1e200);
}

TEST(Inverse, EqualPivotCandidatesKeepTheUpperRow) {
    // Column 0 holds 2 in rows 1 and 2: row 1 must become the first pivot
    // row, which shows in the reduced row that failure leaves behind.
    FixedMatrix<3> a{{0.0, 1.0, 1.0, 2.0, 4.0, 2.0, -2.0, -4.0, -2.0}}, x;
    // Rows 1 and 2 are negatives of each other, so the first step clears row 2 completely. The
    // failure therefore comes only at the third pivot, after columns 0 and 1 are finished.
    int32_t status = 0;
    InvertMatrix3x3(a, status, x, 1e-12);
    EXPECT_EQ(status, kMatrixSingular);
    // Row 0 became (2, 4, 2) / 2 with X row (0, 1/2, 0); the second column's
    // elimination then took 2 times the old row 0 (X row (1, 0, 0)) from it.
    // Taking row 2 first would have given X row 0 = (0, 0, -1/2) instead.
    EXPECT_EQ(MaxAbsDifference(a, FixedMatrix<3>{{1, 0, -1, 0, 1, 1, 0, 0, 0}}), 0.0);
    EXPECT_EQ(x(0, 0), -2.0);
    EXPECT_EQ(x(0, 1), 0.5);
    EXPECT_EQ(x(0, 2), 0.0);
}

TEST(FixedRowOperations, SwapAndSubtractFromAColumnOn) {
    FixedMatrix<3> m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const FixedMatrix<3> original = m;
    // Only columns 1 and 2 of rows 0 and 2 change places; 1 and 7 in column 0 stay. During
    // elimination the columns left of the pivot need no exchange.
    SwapRowsFrom(m, 0, 2, 1);
    EXPECT_EQ(MaxAbsDifference(m, FixedMatrix<3>{{1, 8, 9, 4, 5, 6, 7, 2, 3}}), 0.0);
    m = original;
    SwapRowsFrom(m, 1, 1, 0);  // same row
    SwapRowsFrom(m, 0, 1, 3);  // past the last column
    // A row index equal to the size must leave the matrix alone, as must the two calls before it;
    // the single comparison below covers all three.
    SwapRowsFrom(m, 0, 3, 0);  // no such row
    EXPECT_EQ(MaxAbsDifference(m, original), 0.0);

    FixedMatrix<2> s{{1, 2, 3, 4}};
    // Row 1 loses twice row 0 from column 1 on: 4 - 2 * 2 = 0, while the 3 in column 0 is kept.
    SubtractScaledRow(s, 1, 0, 2.0, 1);
    EXPECT_EQ(MaxAbsDifference(s, FixedMatrix<2>{{1, 2, 3, 0}}), 0.0);
    // Start column 2 lies past the end of a 2x2 row, so nothing is subtracted.
    SubtractScaledRow(s, 1, 0, 2.0, 2);
    EXPECT_EQ(MaxAbsDifference(s, FixedMatrix<2>{{1, 2, 3, 0}}), 0.0);
}

TEST(FixedProducts, MultiplyByTransposeOfFiveByFive) {
    std::mt19937_64 rng(5);
    const FixedMatrix<5> a = RandomMatrix<5>(rng), b = RandomMatrix<5>(rng);
    FixedMatrix<5> p;
    int32_t status = -1;
    MultiplyByTranspose5x5(status, a, b, p);
    EXPECT_EQ(status, kMatrixOk);
    EXPECT_LE(MaxAbsDifference(p, Multiply(a, Transpose(b))), 1e-15);

    // With B = I the product is A; the output may be one of the inputs.
    FixedMatrix<5> alias = a;
    MultiplyByTranspose5x5(status, alias, FixedMatrix<5>::Identity(), alias);
    EXPECT_EQ(MaxAbsDifference(alias, a), 0.0);
}

// ---- determinant ------------------------------------------------------

namespace {

// Takes the elements by value because the elimination overwrites the storage that m points into.
// The odd starting values of det and status make a result that was never written stand out in the
// caller's check.
double Determinant(std::vector<double> elements, uint64_t rows, uint64_t cols, int32_t& status) {
    DenseMatrix m{elements.data(), rows, cols};
    double det = -12345.0;
    status = -1;
    MatrixDeterminant(m, status, det);
    return det;
}

// Copies the elements in storage order. Reading them by rows or by columns gives the same
// determinant, since a matrix and its transpose share it.
template <int N>
std::vector<double> Elements(const FixedMatrix<N>& m) {
    return std::vector<double>(m.elements, m.elements + N * N);
}

}  // namespace

template <class T>
class DeterminantBySize : public ::testing::Test {};
TYPED_TEST_SUITE(DeterminantBySize, Sizes);

TYPED_TEST(DeterminantBySize, PermutationsGiveTheirSign) {
    constexpr int N = TypeParam::value;
    int perm[N];
    for (int i = 0; i < N; ++i) perm[i] = i;
    do {
        int32_t status = -1;
        const double det = Determinant(Elements(PermutationMatrix(perm)), N, N, status);
        EXPECT_EQ(status, kMatrixOk);
        // The entries are 0 and 1, so the result must be exactly 1 or -1.
        EXPECT_EQ(det, PermutationSign(perm));
    } while (std::next_permutation(perm, perm + N));
}

// det(P L U) = sign(P) * prod(diag U) for unit lower L and upper U.
TYPED_TEST(DeterminantBySize, FactoredMatricesGiveTheProductOfTheirPivots) {
    constexpr int N = TypeParam::value;
    std::mt19937_64 rng(31 + N);
    std::uniform_real_distribution<double> pivot(0.5, 2.0);
    int perm[N];
    // Rotates the order by two places: N = 5 gives 2, 3, 4, 0, 1, and N = 1 or 2 gives the
    // identity.
    for (int i = 0; i < N; ++i) perm[i] = (i + 2) % N;
    for (int i = 0; i < 20; ++i) {
        FixedMatrix<N> l = FixedMatrix<N>::Identity(), u = RandomMatrix<N>(rng);
        const FixedMatrix<N> lr = RandomMatrix<N>(rng);
        double expected = PermutationSign(perm);
        for (int r = 0; r < N; ++r) {
            for (int c = 0; c < r; ++c) {
                l(r, c) = 0.5 * lr(r, c);
                u(r, c) = 0.0;
            }
            // Magnitudes between 0.5 and 2 keep the determinant away from zero: for N = 4 it lies
            // between 1/16 and 16, so the relative bound below is meaningful.
            u(r, r) = (r % 2 ? -1.0 : 1.0) * pivot(rng);
            expected *= u(r, r);
        }
        int32_t status = -1;
        const double det = Determinant(Elements(Multiply(PermutationMatrix(perm), Multiply(l, u))), N, N, status);
        EXPECT_EQ(status, kMatrixOk);
        EXPECT_NEAR(det, expected, 1e-13 * std::fabs(expected) * N) << "case " << i;
    }
}

TEST(Determinant, ShapesAndSingularMatrices) {
    int32_t status = 0;
    std::vector<double> twoByThree = {1, 2, 3, 4, 5, 6};
    DenseMatrix m{twoByThree.data(), 2, 3};
    // A non-square shape is refused before det is touched, so -7 must survive the call.
    double det = -7.0;
    MatrixDeterminant(m, status, det);
    EXPECT_EQ(status, kMatrixSingular);
    EXPECT_EQ(det, -7.0) << "not written";

    DenseMatrix noStorage{nullptr, 4, 4};
    status = 0;
    MatrixDeterminant(noStorage, status, det);
    EXPECT_EQ(status, kMatrixSingular);

    // The determinant of a 0x0 matrix is the empty product, 1, and counts as success.
    EXPECT_EQ(Determinant({}, 0, 0, status), 1.0);
    EXPECT_EQ(status, kMatrixOk);

    // 4x4 with a zero column, and one whose last pivot is below 1e-12.
    EXPECT_EQ(Determinant({1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 1, 1}, 4, 4, status), 0.0);
    EXPECT_EQ(status, kMatrixOk);
    // A last pivot of exactly 1e-12 already counts as zero, so the result is 0 and not 1e-12;
    // 2e-12 is kept.
    EXPECT_EQ(Determinant({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-12}, 4, 4, status), 0.0);
    EXPECT_EQ(Determinant({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2e-12}, 4, 4, status), 2e-12);
}

TEST(Determinant, EliminationWorksInPlace) {
    std::vector<double> e = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 1, 0, 0, 4, 5};
    DenseMatrix m{e.data(), 4, 4};
    int32_t status = -1;
    double det = 0.0;
    MatrixDeterminant(m, status, det);
    // Row 3 loses row 2 once, so its last element becomes 5 - 1 = 4. The pivots are then 2, 3, 4
    // and 4, with product 96.
    EXPECT_EQ(det, 2.0 * 3.0 * (4.0 * 5.0 - 4.0));
    EXPECT_EQ(e[15], 4.0) << "the last row is reduced";
}

// ---- double arrays -------------------------------------------------------

TEST(DoubleArray, InitGivesZeroedExactBuffers) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        RtVector<double> a;
        // Gives the array a buffer with a non-zero element, so that InitDoubleArray has something
        // to release and to clear.
        a.PushBack(4.0);
        InitDoubleArray(a, 5);
        EXPECT_EQ(a.Count(), 5u);
        EXPECT_EQ(a.Capacity(), 5u);
        for (double e : a) EXPECT_EQ(e, 0.0);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks + 1) << "the old buffer is gone";

        // Counts allocations rather than live blocks, because a block allocated and freed again
        // would leave the live count unchanged.
        const int64_t allocations = OrteliaGetMemStats().allocations;
        InitDoubleArray(a, 0);
        EXPECT_EQ(a.Data(), nullptr);
        EXPECT_EQ(a.Capacity(), 0u);
        EXPECT_EQ(OrteliaGetMemStats().allocations, allocations) << "n = 0 allocates nothing";

        OrteliaInjectAllocFailure(0, 1);
        try {
            InitDoubleArray(a, 3);
            ADD_FAILURE() << "no raise";
        } catch (const KyRaised& r) {
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
        }
        // Reached after the catch, so the injection arguments are back at zero before other tests
        // allocate.
        OrteliaInjectAllocFailure(0, 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(DoubleArray, MoveAssignTakesTheBuffer) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        RtVector<double> target, source;
        InitDoubleArray(target, 2);
        InitDoubleArray(source, 3);
        source[1] = 7.0;
        // The address is noted before the move: finding it in target afterwards proves that the
        // buffer changed hands and was not copied.
        const double* buffer = source.Data();
        MoveAssignDoubleArray(target, source);
        EXPECT_EQ(target.Data(), buffer);
        EXPECT_EQ(target.Count(), 3u);
        EXPECT_EQ(target[1], 7.0);
        EXPECT_EQ(source.Data(), nullptr);
        EXPECT_EQ(source.Count(), 0u);
        EXPECT_EQ(source.Capacity(), 0u);
        // Releasing the old buffer before taking the new one would destroy the contents here, as
        // both are the same.
        MoveAssignDoubleArray(target, target);
        EXPECT_EQ(target.Data(), buffer) << "self-assignment does nothing";
        // Two buffers were allocated; one live block means that the target's former one was freed.
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks + 1);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}
