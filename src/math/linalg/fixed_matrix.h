// Small fixed-size matrices stored by rows, and their Gauss-Jordan inverses.
// (The geometric 3x3 rotations are stored by columns; these are not.)
#pragma once

#include <cstdint>

// Status of the matrix routines.
inline constexpr int32_t kMatrixOk = 0;
// A pivot at or below the threshold, or a matrix that is not square.
inline constexpr int32_t kMatrixSingular = 6144;

// Pivot threshold of the fixed-size inverses (all but the 3x3 form, which
// takes its caller's tolerance).
inline constexpr double kFixedInversePivotTolerance = 1e-12;

// Rows x Cols doubles by rows: element (r, c) at index r * Cols + c.
// A plain value; copying copies the elements.
template <int Rows, int Cols = Rows>
struct FixedMatrix {
    static_assert(Rows > 0 && Cols > 0, "a matrix has at least one row and one column");
    static constexpr int kRows = Rows;
    static constexpr int kCols = Cols;

    double elements[Rows * Cols] = {};

    double& operator()(int r, int c) { return elements[r * Cols + c]; }
    const double& operator()(int r, int c) const { return elements[r * Cols + c]; }

    static constexpr FixedMatrix Identity()
        requires(Rows == Cols)
    {
        FixedMatrix m;
        for (int i = 0; i < Rows; ++i) m.elements[i * Cols + i] = 1.0;
        return m;
    }
};

// Exchanges elements (a, c..n-1) with (b, c..n-1). Nothing when a = b,
// c >= n or a row index is outside the matrix.
template <int N>
inline void SwapRowsFrom(FixedMatrix<N>& m, uint32_t a, uint32_t b, uint32_t c) {
    constexpr uint32_t n = N;
    if (a == b || c >= n || a >= n || b >= n) return;
    double* ra = m.elements + a * n;
    double* rb = m.elements + b * n;
    for (uint32_t k = c; k < n; ++k) {
        const double t = ra[k];
        ra[k] = rb[k];
        rb[k] = t;
    }
}

// Element (a, k) -= x * element (b, k) for k = c..n-1. Nothing when c >= n or
// a row index is outside the matrix.
template <int N>
inline void SubtractScaledRow(FixedMatrix<N>& m, uint32_t a, uint32_t b, double x, uint32_t c) {
    constexpr uint32_t n = N;
    if (c >= n || a >= n || b >= n) return;
    double* ra = m.elements + a * n;
    const double* rb = m.elements + b * n;
    for (uint32_t k = c; k < n; ++k) ra[k] -= x * rb[k];
}

// X := A^-1 by Gauss-Jordan elimination with partial pivoting. On success A is
// reduced to the identity and status is 0; a pivot whose magnitude is not above
// the threshold (NaN included) gives status 6144 at once and leaves A and X
// partly reduced.
void InvertMatrix1x1(FixedMatrix<1>& a, int32_t& status, FixedMatrix<1>& x);
void InvertMatrix2x2(FixedMatrix<2>& a, int32_t& status, FixedMatrix<2>& x);
// The 3x3 form fails when tolerance >= |pivot|.
void InvertMatrix3x3(FixedMatrix<3>& a, int32_t& status, FixedMatrix<3>& x, double tolerance);
void InvertMatrix4x4(FixedMatrix<4>& a, int32_t& status, FixedMatrix<4>& x);
void InvertMatrix5x5(FixedMatrix<5>& a, int32_t& status, FixedMatrix<5>& x);
void InvertMatrix6x6(FixedMatrix<6>& a, int32_t& status, FixedMatrix<6>& x);
void InvertMatrix7x7(FixedMatrix<7>& a, int32_t& status, FixedMatrix<7>& x);

// P := A * B^T, P(r, k) = sum over m of A(r, m) * B(k, m). P may be A or B.
// Status is always 0.
void MultiplyByTranspose5x5(int32_t& status, const FixedMatrix<5>& a, const FixedMatrix<5>& b, FixedMatrix<5>& p);
