// A view of a matrix of any shape over caller-owned doubles, stored by rows.
#pragma once

#include <cstdint>

#include "math/fixed_matrix.h"

// Element (r, c) at index r * cols + c. The view owns nothing.
struct DenseMatrix {
    double* elements = nullptr;
    uint64_t rows = 0;
    uint64_t cols = 0;

    double& operator()(uint64_t r, uint64_t c) { return elements[r * cols + c]; }
    const double& operator()(uint64_t r, uint64_t c) const { return elements[r * cols + c]; }
};

// Pivots at or below this magnitude make the determinant 0.
inline constexpr double kDeterminantPivotTolerance = 1e-12;

// Status 0 and the determinant, or status 6144 (determinant not written) when
// the matrix is not square or has elements but no storage. Sizes up to 3 use
// closed forms; larger matrices are eliminated in place, so their elements are
// destroyed.
void MatrixDeterminant(DenseMatrix& m, int32_t& status, double& determinant);
