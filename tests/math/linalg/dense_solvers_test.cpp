/*
 * Exercises matrix inversion, products, two linear solvers, a row counter and pseudo-inverses on
 * row-major buffers. Random inputs come from fixed seeds, and most results are judged by
 * multiplying back with the local long double Product instead of comparing with stored answers.
 * Small hand-made inputs pin down the refusals: singular matrices, mismatched shapes, aliased
 * outputs and null data. Several outputs are filled with 7.0 beforehand, so that a write on a
 * refused call would show. Inputs needed for a later check are copied before the call, because the
 * routines receive writable buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/linalg/dense_solvers.h"

namespace {

std::vector<double> RandomValues(std::mt19937_64& rng, size_t n) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v) e = dist(rng);
    return v;
}

// Product of an r x k and a k x c matrix by rows, in long double.
std::vector<double> Product(const std::vector<double>& a, const std::vector<double>& b, size_t r, size_t k,
                            size_t c) {
    std::vector<double> p(r * c);
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j) {
            long double s = 0.0L;
            for (size_t m = 0; m < k; ++m) s += static_cast<long double>(a[i * k + m]) * b[m * c + j];
            p[i * c + j] = static_cast<double>(s);
        }
    return p;
}

// The first argument sets the length, so `b` must hold at least as many values as `a`.
double MaxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
    return m;
}

std::vector<double> Identity(size_t n) {
    std::vector<double> v(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    return v;
}

}  // namespace

TEST(InvertMatrixN, RandomMatricesOfManySizes) {
    std::mt19937_64 rng(3);
    for (size_t n = 1; n <= 10; ++n) {
        std::vector<double> a = RandomValues(rng, n * n);
        // Makes the matrix diagonally dominant and so well conditioned: the other entries of a row
        // add up to at most n - 1 in magnitude, while the diagonal is at least n - 1. The
        // alternating sign produces large negative pivots as well as positive ones.
        for (size_t i = 0; i < n; ++i) a[i * n + i] += (i % 2 ? -1.0 : 1.0) * n;
        // The routine is given the copy `work`, so `a` is still intact for the check. The 7.0 fill
        // makes an entry that was never written spoil the product.
        std::vector<double> work = a, inv(n * n, 7.0);
        DenseMatrix da{work.data(), n, n}, db{inv.data(), n, n};
        ASSERT_EQ(InvertMatrixN(da, db, 1e-12), kMatrixOk) << n;
        // The bound grows with the size, from 1e-14 for n = 1 to 1e-13 for n = 10, since each
        // entry of the product sums n rounded terms.
        EXPECT_LE(MaxAbsDiff(Product(a, inv, n, n, n), Identity(n)), 1e-14 * n) << n;
    }
}

TEST(InvertMatrixN, SwapSingularAndShapes) {
    // The zero in the top left corner cannot serve as a pivot, so this matrix is invertible only
    // with a row exchange. It is its own inverse and involves no rounding, which permits the exact
    // comparison.
    std::vector<double> swap = {0, 1, 1, 0}, inv(4);
    DenseMatrix a{swap.data(), 2, 2}, b{inv.data(), 2, 2};
    EXPECT_EQ(InvertMatrixN(a, b, 1e-12), kMatrixOk);
    EXPECT_EQ(inv, (std::vector<double>{0, 1, 1, 0}));

    // The second row is twice the first, so elimination leaves an exact zero as the second pivot:
    // 4 - 2 * 2 = 0.
    std::vector<double> singular = {1, 2, 2, 4};
    DenseMatrix s{singular.data(), 2, 2};
    EXPECT_EQ(InvertMatrixN(s, b, 1e-12), kMatrixSingular);

    // A shape fault touches neither matrix.
    std::vector<double> wide = {1, 2, 3, 4, 5, 6}, out(4, 7.0);
    DenseMatrix w{wide.data(), 2, 3}, o{out.data(), 2, 2};
    EXPECT_EQ(InvertMatrixN(w, o, 1e-12), kMatrixSingular);
    EXPECT_EQ(out, std::vector<double>(4, 7.0));
    // The input is square here; the refusal must come from the 1x1 output, which cannot hold a 2x2
    // inverse.
    DenseMatrix square{swap.data(), 2, 2}, tooSmall{out.data(), 1, 1};
    EXPECT_EQ(InvertMatrixN(square, tooSmall, 1e-12), kMatrixSingular);
    // A separate descriptor over the same buffer: aliasing has to be recognised by the data
    // pointer, not by the address of the DenseMatrix.
    DenseMatrix self{swap.data(), 2, 2};
    EXPECT_EQ(InvertMatrixN(square, self, 1e-12), kMatrixSingular) << "in place";
    DenseMatrix missing{nullptr, 2, 2};
    EXPECT_EQ(InvertMatrixN(missing, o, 1e-12), kMatrixSingular);

    // The tolerance: pivot 0.5 fails at 0.5, passes below.
    std::vector<double> half = {0.5};
    std::vector<double> one(1);
    DenseMatrix h{half.data(), 1, 1}, x{one.data(), 1, 1};
    EXPECT_EQ(InvertMatrixN(h, x, 0.5), kMatrixSingular);
    // This call reuses `h`, so it depends on the refused call above having left the 0.5 in place.
    // The reciprocal 2.0 is exact, so no tolerance is needed below.
    EXPECT_EQ(InvertMatrixN(h, x, 0.49), kMatrixOk);
    EXPECT_EQ(one[0], 2.0);
}

TEST(MultiplyMatrixN, ProductsAndShapes) {
    std::mt19937_64 rng(4);
    const std::vector<double> a = RandomValues(rng, 2 * 3), b = RandomValues(rng, 3 * 4), d = RandomValues(rng, 4 * 2);
    std::vector<double> ab(2 * 4), abd(2 * 2), bd(3 * 2), a_bd(2 * 2);
    // DenseMatrix holds a writable pointer, so const operands need the cast. That relies on
    // MultiplyMatrixN only reading its first two arguments.
    DenseMatrix A{const_cast<double*>(a.data()), 2, 3}, B{const_cast<double*>(b.data()), 3, 4},
        D{const_cast<double*>(d.data()), 4, 2};
    DenseMatrix AB{ab.data(), 2, 4}, ABD{abd.data(), 2, 2}, BD{bd.data(), 3, 2}, A_BD{a_bd.data(), 2, 2};
    ASSERT_EQ(MultiplyMatrixN(A, B, AB), kMatrixOk);
    // Order matters: AB is an operand here and must already be filled, just as BD must be before
    // A_BD. Floating-point products associate only up to rounding, hence the small bound in the
    // comparison.
    ASSERT_EQ(MultiplyMatrixN(AB, D, ABD), kMatrixOk);
    ASSERT_EQ(MultiplyMatrixN(B, D, BD), kMatrixOk);
    ASSERT_EQ(MultiplyMatrixN(A, BD, A_BD), kMatrixOk);
    EXPECT_LE(MaxAbsDiff(abd, a_bd), 1e-15) << "(A B) D = A (B D)";
    EXPECT_LE(MaxAbsDiff(ab, Product(a, b, 2, 3, 4)), 1e-15);

    // Shape faults write nothing.
    std::vector<double> out(8, 7.0);
    DenseMatrix wrongInner{out.data(), 2, 4};
    // The inner sizes disagree, 3 columns against 4 rows, although the output descriptor fits its
    // buffer.
    EXPECT_EQ(MultiplyMatrixN(A, D, wrongInner), kMatrixSingular);
    DenseMatrix wrongOut{out.data(), 4, 2};
    // A B is 2x4. The 4x2 view has the same eight elements, so comparing element counts alone
    // would not catch this.
    EXPECT_EQ(MultiplyMatrixN(A, B, wrongOut), kMatrixSingular);
    EXPECT_EQ(out, std::vector<double>(8, 7.0));
    // The output may not be an operand.
    std::vector<double> sq = {1, 2, 3, 4};
    DenseMatrix S{sq.data(), 2, 2};
    // All three shapes agree, which leaves the shared buffer as the only ground for refusal.
    EXPECT_EQ(MultiplyMatrixN(S, S, S), kMatrixSingular);

    // An empty product succeeds and writes nothing.
    DenseMatrix empty{nullptr, 0, 3}, cEmpty{nullptr, 0, 4};
    // 0x3 times 3x4 gives 0x4. Null data is accepted here because there are no elements, unlike
    // the null 2x2 matrix that InvertMatrixN must refuse.
    EXPECT_EQ(MultiplyMatrixN(empty, B, cEmpty), kMatrixOk);
}

TEST(MultiplyFixedMatrix3, SmallProduct) {
    // The operands do not commute, so the test also fixes their order. The first entry is 1 * 1 +
    // 2 * 3 = 7; with the factors exchanged it would be 1.
    const FixedMatrix<3> a{{1, 2, 0, 0, 1, 0, 0, 0, 2}}, b{{1, 0, 0, 3, 1, 0, 0, 0, 1}};
    const FixedMatrix<3> p = MultiplyFixedMatrix3(a, b);
    const double expected[9] = {7, 2, 0, 3, 1, 0, 0, 0, 2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.elements[i], expected[i]) << i;
}

TEST(GaussJordanSolveSixColumns, SolvesRandomSystems) {
    std::mt19937_64 rng(6);
    for (int n = 1; n <= 7; ++n) {
        std::vector<double> a = RandomValues(rng, n * n), b = RandomValues(rng, n * 6);
        // The solution replaces the right-hand side in `b`, so both originals are kept to verify A
        // X = B afterwards.
        const std::vector<double> a0 = a, b0 = b;
        ASSERT_TRUE(GaussJordanSolveSixColumns(a.data(), b.data(), n)) << n;
        // The bound is looser than in the inversion test because these matrices are plain random
        // values with no strengthened diagonal, so their conditioning varies.
        EXPECT_LE(MaxAbsDiff(Product(a0, b, n, n, 6), b0), 1e-12) << n;
    }
}

TEST(GaussJordanSolveSixColumns, IdentitySingularAndEmpty) {
    std::vector<double> a = Identity(3), b(18);
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.1 * i;
    const std::vector<double> b0 = b;
    EXPECT_TRUE(GaussJordanSolveSixColumns(a.data(), b.data(), 3));
    // Eliminating with the identity only divides by one and subtracts zeros, so the right-hand
    // side must come back exactly.
    EXPECT_EQ(b, b0);

    std::vector<double> singular = {1, 2, 2, 4}, rhs(12, 1.0);
    EXPECT_FALSE(GaussJordanSolveSixColumns(singular.data(), rhs.data(), 2));
    std::vector<double> tiny = {1e-9}, one(6, 1.0);
    // A nonzero pivot can still be too small: 1e-9 is treated as singular, so the threshold is not
    // a mere test for zero.
    EXPECT_FALSE(GaussJordanSolveSixColumns(tiny.data(), one.data(), 1));

    EXPECT_TRUE(GaussJordanSolveSixColumns(nullptr, nullptr, 0));
    // Zero or negative sizes count as nothing to solve and succeed without touching the null
    // pointers. SolveSixRowSystem differs: it refuses a negative size.
    EXPECT_TRUE(GaussJordanSolveSixColumns(nullptr, nullptr, -3));
}

TEST(SolveSixRowSystem, SolvesSystemsOfFullColumnRank) {
    std::mt19937_64 rng(8);
    for (int n = 1; n <= 6; ++n) {
        std::vector<double> a = RandomValues(rng, 6 * n), x0 = RandomValues(rng, n);
        const std::vector<double> a0 = a;
        // Building the right-hand side from a known x0 makes the six equations consistent even
        // when n is below 6. With full column rank the solution is unique, so x can be compared
        // with x0 directly.
        std::vector<double> b = Product(a, x0, 6, n, 1), x(n, 0.0);
        ASSERT_TRUE(SolveSixRowSystem(a.data(), b.data(), x.data(), n)) << n;
        EXPECT_LE(MaxAbsDiff(x, x0), 1e-12) << n;
    }
}

TEST(SolveSixRowSystem, RankAndSizeFaults) {
    // Two equal columns.
    std::vector<double> a = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, b = {1, 2, 3, 4, 5, 6}, x(2, 0.0);
    EXPECT_FALSE(SolveSixRowSystem(a.data(), b.data(), x.data(), 2));
    // More unknowns than rows.
    std::vector<double> wide(42, 1.0), x7(7, 0.0);
    EXPECT_FALSE(SolveSixRowSystem(wide.data(), b.data(), x7.data(), 7));
    EXPECT_FALSE(SolveSixRowSystem(wide.data(), b.data(), x7.data(), -1));
    EXPECT_TRUE(SolveSixRowSystem(nullptr, nullptr, nullptr, 0));
}

TEST(CountNonzeroRows, ThresholdIsInclusive) {
    // Read as four rows of two. The second row counts because 1e-9 meets the threshold, and the
    // fourth because -2 is taken by magnitude. The third does not: its entries are judged singly,
    // although their magnitudes add up to 1.98e-9.
    const double a[] = {0, 0, 1e-9, 0, 9.9e-10, -9.9e-10, 0, -2};
    EXPECT_EQ(CountNonzeroRows(a, 4, 2), 2u);
    EXPECT_EQ(CountNonzeroRows(a, 0, 2), 0u);
}

// The Penrose identities on random full-rank matrices, then rank-deficient
// ones: the Gram matrix is singular and `out` stays as it was.
TEST(PseudoInverse, PenroseIdentitiesAndRankDeficientMatrices) {
    std::mt19937_64 rng(4321);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<double> v = RandomValues(rng, 12);
        // One draw serves both routines: `j` is filled as the transpose of `a`, which later lets
        // the two pseudo-inverses be compared with each other.
        FixedMatrix<3, 4> a;
        FixedMatrix<4, 3> j;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) a(r, c) = j(c, r) = v[r * 4 + c];
        FixedMatrix<4, 3> ap;
        FixedMatrix<3, 4> jp;
        ASSERT_EQ(RightPseudoInverse3x4(a, ap, 1e-9), 0) << trial;
        ASSERT_EQ(LeftPseudoInverse4x3(j, jp, 1e-9), 0) << trial;
        // FixedMatrix keeps its elements by rows, the layout Product expects, so plain copies are
        // enough.
        const std::vector<double> av(a.elements, a.elements + 12), apv(ap.elements, ap.elements + 12);
        const std::vector<double> jv(j.elements, j.elements + 12), jpv(jp.elements, jp.elements + 12);
        // A A+ = I, J+ J = I; A+ A and J J+ are symmetric projections.
        EXPECT_LT(MaxAbsDiff(Product(av, apv, 3, 4, 3), Identity(3)), 1e-10) << trial;
        EXPECT_LT(MaxAbsDiff(Product(jpv, jv, 3, 4, 3), Identity(3)), 1e-10) << trial;
        // These 4x4 products have rank 3 and cannot be the identity, so they are tested for
        // symmetry instead.
        const std::vector<double> pa = Product(apv, av, 4, 3, 4), pj = Product(jv, jpv, 4, 3, 4);
        for (size_t r = 0; r < 4; ++r)
            for (size_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(pa[r * 4 + c], pa[c * 4 + r], 1e-10);
                EXPECT_NEAR(pj[r * 4 + c], pj[c * 4 + r], 1e-10);
            }
        // Since pa is A+ A, this is the identity A+ A A+ = A+.
        EXPECT_LT(MaxAbsDiff(Product(pa, apv, 4, 4, 3), apv), 1e-10) << trial;
        // The right inverse of A is the transpose of the left inverse of A^T.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(ap(c, r), jp(r, c), 1e-12);
    }
    FixedMatrix<3, 4> flat;  // third row zero: A A^T singular
    FixedMatrix<4, 3> twin;  // two equal columns
    for (int c = 0; c < 4; ++c) {
        // Rows 1 2 3 4 and 0 1 4 9 are independent, so the untouched third row alone lowers the
        // rank. It is zero only because a default FixedMatrix starts out zeroed.
        flat(0, c) = 1.0 + c, flat(1, c) = c * c;
        // The columns are 2 1 0 -1 twice, then ones. The Gram matrix has rows 6 6 2, 6 6 2 and 2 2
        // 4: small integers, so the two equal rows cancel exactly.
        twin(c, 0) = twin(c, 1) = 2.0 - c, twin(c, 2) = 1.0;
    }
    FixedMatrix<4, 3> kept;
    FixedMatrix<3, 4> keptLeft;
    // Markers in the outputs, to show that a refused call writes nothing.
    kept(2, 1) = 7.0;
    keptLeft(1, 2) = 7.0;
    EXPECT_EQ(RightPseudoInverse3x4(flat, kept, 1e-9), kMatrixSingular);
    EXPECT_EQ(LeftPseudoInverse4x3(twin, keptLeft, 1e-9), kMatrixSingular);
    EXPECT_EQ(kept(2, 1), 7.0);
    EXPECT_EQ(keptLeft(1, 2), 7.0);
}
