// A view of a matrix of any shape over caller-owned doubles, stored by rows.
#pragma once

#include <cstdint>

#include "math/linalg/fixed_matrix.h"
#include "runtime/containers/rt_vector.h"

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

// The double arrays that hold such matrices and their results.
// InitDoubleArray: the array's old buffer is released; n > 0 gives a new
// buffer of n zeroed doubles (count = capacity = n), n = 0 the empty array.
// Raises 0xE8910102 when the allocator fails.
void InitDoubleArray(RtVector<double>& array, uint64_t n);
// Self-assignment does nothing; otherwise the target's buffer is freed and the
// source's buffer, count and capacity taken over, leaving the source empty.
void MoveAssignDoubleArray(RtVector<double>& target, RtVector<double>& source);
