/*
 * Computes determinants, by closed formulas up to 3 x 3 and by elimination with row pivoting above
 * that, and prepares the arrays of doubles. The status tells only whether shape and storage are
 * usable: a singular matrix still gets kMatrixOk. A caller that needs its elements after a
 * determinant of size 4 or more must copy them first.
 */
#include "math/linalg/dense_matrix.h"

#include <cmath>
#include <utility>

namespace {

double EliminatedDeterminant(DenseMatrix& a) {
    const uint64_t n = a.rows;
    double det = 1.0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t best = i;
        for (uint64_t r = i + 1; r < n; ++r) {
            if (std::fabs(a(r, i)) > std::fabs(a(best, i))) best = r;
        }
        if (best != i) {
            det = -det;
            // Columns left of i play no further part, so the swap starts at i.
            for (uint64_t k = i; k < n; ++k) {
                const double t = a(i, k);
                a(i, k) = a(best, k);
                a(best, k) = t;
            }
        }
        // The limit is absolute, not relative to the size of the elements; the closed formulas do
        // not apply it.
        if (std::fabs(a(i, i)) <= kDeterminantPivotTolerance) return 0.0;
        det = det * a(i, i);
        for (uint64_t j = i + 1; j < n; ++j) {
            // Read beforehand, because the first step of the inner loop (k = i) overwrites a(j,
            // i).
            const double e = a(j, i);
            for (uint64_t k = i; k < n; ++k) a(j, k) -= 1.0 / a(i, i) * e * a(i, k);
        }
    }
    return det;
}

}  // namespace

void MatrixDeterminant(DenseMatrix& m, int32_t& status, double& determinant) {
    if (m.rows != m.cols || (m.rows != 0 && m.elements == nullptr)) {
        status = kMatrixSingular;
        return;
    }
    const double* a = m.elements;
    switch (m.rows) {
        case 0:
            determinant = 1.0;
            break;
        case 1:
            determinant = a[0];
            break;
        case 2:
            determinant = a[3] * a[0] - a[1] * a[2];
            break;
        case 3:
            determinant = (a[5] * a[6] - a[8] * a[3]) * a[1] + (a[8] * a[4] - a[5] * a[7]) * a[0] +
                          (a[3] * a[7] - a[6] * a[4]) * a[2];
            break;
        default:
            determinant = EliminatedDeterminant(m);
            break;
    }
    status = kMatrixOk;
}

void InitDoubleArray(RtVector<double>& array, uint64_t n) {
    // The old buffer goes first, so no old values survive, even if the allocation below fails.
    array.Destroy();
    if (n == 0) return;
    array.Reserve(n);
    array.Resize(n);
}

void MoveAssignDoubleArray(RtVector<double>& target, RtVector<double>& source) {
    target = std::move(source);
}
