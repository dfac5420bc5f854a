// Small dense solvers on caller storage: inversion and products of dense
// matrices, a Gauss-Jordan solve with six right-hand sides and the
// elimination that finds joint rates for a twist. Nothing allocates.
#pragma once

#include <cstdint>

#include "math/linalg/dense_matrix.h"
#include "math/linalg/fixed_matrix.h"

// Entries up to this magnitude count as zero in the six-column and six-row
// solvers (pivots, multipliers, row tests).
inline constexpr double kSolverZeroTolerance = 1e-9;

// B := A^-1 by Gauss-Jordan elimination with partial pivoting; A is reduced in
// place. 6144 when A is not square, B is not of A's size, a matrix with
// elements has no storage, A and B share storage, or a pivot fails
// tolerance >= |pivot| (NaN included); A and B then stay partly reduced (a
// shape fault touches neither). Else 0.
int32_t InvertMatrixN(DenseMatrix& a, DenseMatrix& b, double tolerance);

// C := A B. 6144 (nothing written) when B's row count is not A's column
// count, C is not A's row count by B's column count, storage is missing, or
// C shares storage with A or B. Else 0.
int32_t MultiplyMatrixN(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c);

FixedMatrix<3> MultiplyFixedMatrix3(const FixedMatrix<3>& a, const FixedMatrix<3>& b);

// Least-squares inverses of the 3 x 4 and 4 x 3 matrices of the cable
// machines: A+ = A^T (A A^T)^-1 (A of full row rank) and J+ = (J^T J)^-1 J^T
// (J of full column rank), the 3 x 3 product inverted by InvertMatrixN with
// the tolerance. Its status is the result; `out` is written only on 0.
int32_t RightPseudoInverse3x4(const FixedMatrix<3, 4>& a, FixedMatrix<4, 3>& out, double tolerance);
int32_t LeftPseudoInverse4x3(const FixedMatrix<4, 3>& j, FixedMatrix<3, 4>& out, double tolerance);

// Solves A X = B in place for n x n A and n x 6 B, both by rows; B then holds
// X. False when a column has no pivot above 1e-9 in magnitude (A and B stay
// partly reduced). n < 1 is true at once.
bool GaussJordanSolveSixColumns(double* a, double* b, int32_t n);

// Finds x with A x = b for the 6 x n matrix A (by rows), n <= 6, by forward
// elimination and back substitution; A and b are reduced in place. False
// when the rank is below min(n, 6), a back-substitution pivot is too small,
// or n is outside 0..6. Rows whose coefficients are all zero are skipped, so
// any part of b outside the span of the columns is ignored. Entries of x that
// no row determines keep the caller's values.
bool SolveSixRowSystem(double* a, double* b, double* x, int32_t n);

// Rows holding an entry with |value| >= 1e-9.
uint32_t CountNonzeroRows(const double* a, uint32_t rows, uint32_t cols);
