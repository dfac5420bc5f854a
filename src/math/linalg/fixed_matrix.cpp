/*
 * Inverts square matrices of size 1 to 7 through one elimination template and multiplies a 5 x 5
 * matrix by the transpose of another. The public inverses only choose the size and the pivot
 * threshold. A and X must be different objects, because X is set to the identity before A is first
 * read.
 */
#include "math/linalg/fixed_matrix.h"

#include <cmath>

namespace {

// One instance per size keeps every loop bound a constant.
template <int N>
void GaussJordanInvert(FixedMatrix<N>& a, int32_t& status, FixedMatrix<N>& x, double tolerance) {
    x = FixedMatrix<N>::Identity();
    for (int i = 0; i < N; ++i) {
        // The last row has no rows beneath it to choose from, so its pivot is taken as it stands.
        if (i < N - 1) {
            int best = i;
            for (int r = i + 1; r < N; ++r) {
                if (std::fabs(a(r, i)) > std::fabs(a(best, i))) best = r;
            }
            if (best != i) {
                // Left of column i both rows are already zero.
                SwapRowsFrom(a, i, best, i);
                SwapRowsFrom(x, i, best, 0);
            }
        }
        const double pivot = a(i, i);
        // Written so that a NaN pivot fails as well.
        if (!(std::fabs(pivot) > tolerance)) {
            status = kMatrixSingular;
            return;
        }
        const double scale = 1.0 / pivot;
        // X fills in on both sides of the diagonal and needs whole rows, while A is done left of
        // column i. For A = [2 1; 1 1] the pivots are 2 and 0.5, and X ends as [1 -1; -1 2].
        for (int k = 0; k < N; ++k) x(i, k) *= scale;
        for (int k = i; k < N; ++k) a(i, k) *= scale;
        for (int j = 0; j < N; ++j) {
            if (j == i) continue;
            const double m = a(j, i);
            for (int k = 0; k < N; ++k) x(j, k) -= m * x(i, k);
            SubtractScaledRow(a, j, i, m, i);
        }
    }
    status = kMatrixOk;
}

}  // namespace

void InvertMatrix1x1(FixedMatrix<1>& a, int32_t& status, FixedMatrix<1>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}
void InvertMatrix2x2(FixedMatrix<2>& a, int32_t& status, FixedMatrix<2>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}
void InvertMatrix3x3(FixedMatrix<3>& a, int32_t& status, FixedMatrix<3>& x, double tolerance) {
    GaussJordanInvert(a, status, x, tolerance);
}
void InvertMatrix4x4(FixedMatrix<4>& a, int32_t& status, FixedMatrix<4>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}
void InvertMatrix5x5(FixedMatrix<5>& a, int32_t& status, FixedMatrix<5>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}
void InvertMatrix6x6(FixedMatrix<6>& a, int32_t& status, FixedMatrix<6>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}
void InvertMatrix7x7(FixedMatrix<7>& a, int32_t& status, FixedMatrix<7>& x) {
    GaussJordanInvert(a, status, x, kFixedInversePivotTolerance);
}

void MultiplyByTranspose5x5(int32_t& status, const FixedMatrix<5>& a, const FixedMatrix<5>& b, FixedMatrix<5>& p) {
    // Collected apart from p, since writing p directly would change rows still to be read when p
    // is also a or b.
    FixedMatrix<5> product;
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 5; ++k) {
            double s = 0.0;
            for (int m = 0; m < 5; ++m) s += a(r, m) * b(k, m);
            product(r, k) = s;
        }
    }
    p = product;
    status = kMatrixOk;
}
