/*
 * Solves, inverts and multiplies small dense matrices with row operations on storage the caller
 * owns. Elimination overwrites its inputs: the right-hand side receives the same row operations as
 * the coefficients, so it ends up as the answer or ready for back substitution. The DenseMatrix
 * routines check shape, storage and overlap before their first write, while the pointer-based
 * solvers take only a size and rely on the caller for long enough arrays. Both pseudo-inverses end
 * in one 3 x 3 inversion by InvertMatrixN, the right one by way of the left one.
 */
#include "math/linalg/dense_solvers.h"

#include <cmath>

namespace {

constexpr int kSixColumns = 6;
constexpr int kSixRows = 6;

// A null pointer is accepted for a matrix without elements, because no loop then indexes it.
bool HasStorage(const DenseMatrix& m) { return m.elements != nullptr || m.rows == 0 || m.cols == 0; }

bool SharesStorage(const DenseMatrix& a, const DenseMatrix& b) {
    const uint64_t na = a.rows * a.cols;
    const uint64_t nb = b.rows * b.cols;
    // An empty matrix overlaps nothing, and leaving here keeps its possibly null pointer out of
    // the comparison below.
    if (na == 0 || nb == 0) return false;
    // Two half-open ranges meet when each starts before the other ends. Neighbours in one buffer
    // pass as separate: with 9 elements each at offsets 0 and 9, the second test is 9 < 9.
    return a.elements < b.elements + nb && b.elements < a.elements + na;
}

void SwapRows(double* m, int cols, int a, int b) {
    double* ra = m + a * cols;
    double* rb = m + b * cols;
    for (int k = 0; k < cols; ++k) {
        const double t = ra[k];
        ra[k] = rb[k];
        rb[k] = t;
    }
}

// row a += f * row b over all columns.
void AddScaledRow(double* m, int cols, int a, int b, double f) {
    double* ra = m + a * cols;
    const double* rb = m + b * cols;
    for (int k = 0; k < cols; ++k) ra[k] += f * rb[k];
}

}  // namespace

int32_t InvertMatrixN(DenseMatrix& a, DenseMatrix& b, double tolerance) {
    const uint64_t n = a.rows;
    if (a.cols != n || b.rows != n || b.cols != n) return kMatrixSingular;
    if (!HasStorage(a) || !HasStorage(b) || SharesStorage(a, b)) return kMatrixSingular;
    // B starts as the identity and takes every row operation done on A, so it is the inverse once
    // A is reduced. For A = [0 2; 4 0] the rows swap, the pivots are 4 and 2, and B ends as [0
    // 0.25; 0.5 0]. With n = 0 no loop runs and the result is kMatrixOk.
    for (uint64_t k = 0; k < n * n; ++k) b.elements[k] = 0.0;
    for (uint64_t k = 0; k < n; ++k) b(k, k) = 1.0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t e = i;
        for (uint64_t r = i + 1; r < n; ++r) {
            if (std::fabs(a(r, i)) > std::fabs(a(e, i))) e = r;
        }
        if (e != i) {
            // Columns left of i are finished and not read again, so A's rows are swapped from i
            // on. B has no such finished part and needs whole rows.
            for (uint64_t k = i; k < n; ++k) {
                const double t = a(i, k);
                a(i, k) = a(e, k);
                a(e, k) = t;
            }
            for (uint64_t k = 0; k < n; ++k) {
                const double t = b(i, k);
                b(i, k) = b(e, k);
                b(e, k) = t;
            }
        }
        const double p = a(i, i);
        // tolerance >= |p| fails; written so that a NaN pivot fails too.
        if (!(std::fabs(p) > tolerance)) return kMatrixSingular;
        const double inv = 1.0 / p;
        for (uint64_t k = 0; k < n; ++k) b(i, k) *= inv;
        for (uint64_t k = i; k < n; ++k) a(i, k) *= inv;
        for (uint64_t j = 0; j < n; ++j) {
            if (j == i) continue;
            // Copied first, because the A update below overwrites a(j, i) at its first step, k =
            // i, while later columns still need the factor.
            const double g = a(j, i);
            for (uint64_t k = 0; k < n; ++k) b(j, k) -= g * b(i, k);
            for (uint64_t k = i; k < n; ++k) a(j, k) -= g * a(i, k);
        }
    }
    return kMatrixOk;
}

int32_t MultiplyMatrixN(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c) {
    if (b.rows != a.cols || c.rows != a.rows || c.cols != b.cols) return kMatrixSingular;
    if (!HasStorage(a) || !HasStorage(b) || !HasStorage(c)) return kMatrixSingular;
    // Written in place the product would read its own output.
    if (SharesStorage(c, a) || SharesStorage(c, b)) return kMatrixSingular;
    for (uint64_t r = 0; r < a.rows; ++r) {
        for (uint64_t k = 0; k < b.cols; ++k) {
            // When A has no columns the sum stays empty and C is filled with zeros.
            double s = 0.0;
            for (uint64_t m = 0; m < a.cols; ++m) s += a(r, m) * b(m, k);
            c(r, k) = s;
        }
    }
    return kMatrixOk;
}

FixedMatrix<3> MultiplyFixedMatrix3(const FixedMatrix<3>& a, const FixedMatrix<3>& b) {
    FixedMatrix<3> out;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) out(r, k) = a(r, 0) * b(0, k) + a(r, 1) * b(1, k) + a(r, 2) * b(2, k);
    }
    return out;
}

bool GaussJordanSolveSixColumns(double* a, double* b, int32_t n) {
    if (n < 1) return true;
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < n; ++i) {
        int p = -1;
        // Starting from 0 with a strict comparison leaves p at -1 for a column of zeros or NaNs,
        // which the test after the loop turns into a failure.
        double best = 0.0;
        for (int r = i; r < n; ++r) {
            const double v = std::fabs(a[r * n + i]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p < 0 || best <= kSolverZeroTolerance) return false;
        const double inv = 1.0 / a[p * n + i];
        // The pivot row is scaled where it stands, in row p, and only then moved to row i, so the
        // elimination below always subtracts multiples of a row with a unit pivot.
        for (int k = 0; k < n; ++k) a[p * n + k] *= inv;
        for (int k = 0; k < kSixColumns; ++k) b[p * kSixColumns + k] *= inv;
        if (p != i) {
            SwapRows(a, n, p, i);
            SwapRows(b, kSixColumns, p, i);
        }
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double m = a[j * n + i];
            // A tiny entry is left standing in A.
            if (!(std::fabs(m) > kSolverZeroTolerance)) continue;
            AddScaledRow(a, n, j, i, -m);
            AddScaledRow(b, kSixColumns, j, i, -m);
        }
    }
    return true;
}

uint32_t CountNonzeroRows(const double* a, uint32_t rows, uint32_t cols) {
    if (a == nullptr) return 0;
    uint32_t count = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            // The index is widened to 64 bits so that r * cols cannot wrap. The first entry that
            // is large enough settles the row, so a row counts once however many such entries it
            // has.
            if (std::fabs(a[static_cast<uint64_t>(r) * cols + c]) >= kSolverZeroTolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

bool SolveSixRowSystem(double* a, double* b, double* x, int32_t n) {
    // More unknowns than rows would leave the back substitution solving for
    // the wrong coefficient of each row.
    if (n < 0 || n > kSixRows) return false;
    if (n == 0) return true;
    if (a == nullptr || b == nullptr || x == nullptr) return false;

    // Row i waits for the next pivot while j walks the columns. A column without a usable pivot
    // advances j alone, so the same row is tried again with the next column.
    int i = 0;
    for (int j = 0; i < kSixRows && j < n; ++j) {
        int p = -1;
        double best = 0.0;
        for (int r = i; r < kSixRows; ++r) {
            const double v = std::fabs(a[r * n + j]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p < 0 || best <= kSolverZeroTolerance) continue;
        if (p != i) {
            SwapRows(a, n, p, i);
            const double t = b[p];
            b[p] = b[i];
            b[i] = t;
        }
        for (int r = i + 1; r < kSixRows; ++r) {
            // The pivot is the largest entry from row i down, so |c| is at most 1. The threshold
            // applies to this ratio, not to the entry: 1e-6 under a pivot of 1e4 gives 1e-10 and
            // the row is left alone.
            const double c = -a[r * n + j] / a[i * n + j];
            if (!(std::fabs(c) > kSolverZeroTolerance)) continue;
            AddScaledRow(a, n, r, i, c);
            b[r] += c * b[i];
        }
        ++i;
    }

    const uint32_t needed = static_cast<uint32_t>(n < kSixRows ? n : kSixRows);
    if (CountNonzeroRows(a, kSixRows, static_cast<uint32_t>(n)) < needed) return false;

    // Unknown l is solved from the lowest row that still has coefficients; a skipped row uses up
    // no unknown. With n = 2 and full rank, rows 5 to 2 are zero after elimination, row 1 gives
    // x[1] and row 0 then gives x[0].
    int l = n - 1;
    for (int row = kSixRows - 1; row >= 0 && l >= 0; --row) {
        const double* ar = a + row * n;
        double squares = 0.0;
        for (int c = 0; c < n; ++c) squares += ar[c] * ar[c];
        if (squares <= kSolverZeroTolerance) continue;
        double s = 0.0;
        for (int c = l + 1; c < n; ++c) s += ar[c] * x[c];
        if (std::fabs(ar[l]) <= kSolverZeroTolerance) return false;
        x[l] = (b[row] - s) / ar[l];
        --l;
    }
    return true;
}

int32_t LeftPseudoInverse4x3(const FixedMatrix<4, 3>& j, FixedMatrix<3, 4>& out, double tolerance) {
    // Holds J^T J, summed onto the zeros a FixedMatrix starts with. Its entries are products of
    // two entries of J, so the tolerance acts on a squared scale: J made 1000 times smaller makes
    // the pivots a million times smaller.
    FixedMatrix<3> gram;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k) gram(r, c) += j(k, r) * j(k, c);
    FixedMatrix<3> inverse;
    // These wrap the local arrays, so InvertMatrixN reduces gram itself and writes straight into
    // inverse.
    DenseMatrix g{gram.elements, 3, 3};
    DenseMatrix gi{inverse.elements, 3, 3};
    const int32_t status = InvertMatrixN(g, gi, tolerance);
    if (status != kMatrixOk) return status;
    FixedMatrix<3, 4> result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) result(r, c) += inverse(r, k) * j(c, k);
    out = result;
    return kMatrixOk;
}

// A^T (A A^T)^-1 is the transpose of the left inverse of A^T.
int32_t RightPseudoInverse3x4(const FixedMatrix<3, 4>& a, FixedMatrix<4, 3>& out, double tolerance) {
    // With J = A^T the product J^T J is A A^T, so the tolerance is tested against the pivots of A
    // A^T.
    FixedMatrix<4, 3> transposed;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) transposed(c, r) = a(r, c);
    FixedMatrix<3, 4> left;
    const int32_t status = LeftPseudoInverse4x3(transposed, left, tolerance);
    if (status != kMatrixOk) return status;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out(c, r) = left(r, c);
    return kMatrixOk;
}
