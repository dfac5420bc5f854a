// Singular value decomposition of square matrices of size 1 to 7:
// A = U * S * V with U and V orthogonal and S diagonal, values descending.
// Householder bidiagonalisation, then implicitly shifted QR sweeps with plane
// rotations, then a selection sort.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/linalg/fixed_matrix.h"

// The sweeps gave up: the matrix holds values (NaN, infinity) that never let
// the superdiagonal deflate. U, A and V are then unspecified.
inline constexpr int32_t kSvdNotConverged = 4096;
// Sweeps allowed per row before giving up; finite input converges in far fewer.
inline constexpr int kSvdSweepsPerRow = 75;
// A negative tolerance stands for this one (2^-46).
inline constexpr double kSvdDefaultTolerance = 0x1p-46;

// Operands of every size: U (out) left factor, column i belongs to singular
// value i; A (in/out) the matrix, on return S with the singular values on the
// diagonal and every other element exactly 0; V (out) right factor, row i the
// right singular vector of value i, so that A = U * S * V. Status 0, or
// kSvdNotConverged when the sweep bound is reached. `tolerance` is the
// relative threshold of the negligibility tests.
void DecomposeSvd1x1(int32_t& status, FixedMatrix<1>& u, FixedMatrix<1>& a, FixedMatrix<1>& v);
void DecomposeSvd2x2(int32_t& status, FixedMatrix<2>& u, FixedMatrix<2>& a, FixedMatrix<2>& v, double tolerance);
void DecomposeSvd3x3(int32_t& status, FixedMatrix<3>& u, FixedMatrix<3>& a, FixedMatrix<3>& v, double tolerance);
void DecomposeSvd4x4(int32_t& status, FixedMatrix<4>& u, FixedMatrix<4>& a, FixedMatrix<4>& v, double tolerance);
void DecomposeSvd5x5(int32_t& status, FixedMatrix<5>& u, FixedMatrix<5>& a, FixedMatrix<5>& v, double tolerance);
void DecomposeSvd6x6(int32_t& status, FixedMatrix<6>& u, FixedMatrix<6>& a, FixedMatrix<6>& v, double tolerance);
void DecomposeSvd7x7(int32_t& status, FixedMatrix<7>& u, FixedMatrix<7>& a, FixedMatrix<7>& v, double tolerance);

namespace detail {

// The rotation that maps (x, y) to (r, 0): c = x / r, s = -y / r, applied in
// the form p' = p + ((c - 1) p - s q), q' = q + (s p + (c - 1) q).
struct PlaneRotation {
    double s = 0.0;
    double cm1 = 0.0;  // c - 1
    bool active = false;
};

inline PlaneRotation MakePlaneRotation(double x, double y) {
    double r2 = x * x + y * y;
    if (r2 < std::numeric_limits<double>::min() || r2 > std::numeric_limits<double>::max()) {
        if (x == 0.0 && y == 0.0) return {};
        // The squares left the normal range: scale the pair by a power of two
        // first; c and s depend only on x/r and y/r.
        const double k = r2 < 1.0 ? 0x1p600 : 0x1p-600;
        x *= k;
        y *= k;
        r2 = x * x + y * y;
    }
    const double r = std::sqrt(r2);
    if (r == 0.0) return {};
    return {-y / r, x / r - 1.0, true};
}

// Rows a and b, columns [from, to).
template <int N>
inline void ApplyRotationToRows(FixedMatrix<N>& m, const PlaneRotation& g, int a, int b, int from = 0, int to = N) {
    double* pa = m.elements + a * N;
    double* pb = m.elements + b * N;
    for (int k = from; k < to; ++k) {
        const double p = pa[k];
        const double q = pb[k];
        pa[k] = p + (g.cm1 * p - g.s * q);
        pb[k] = q + (g.s * p + g.cm1 * q);
    }
}

// Columns a and b, rows [from, to).
template <int N>
inline void ApplyRotationToColumns(FixedMatrix<N>& m, const PlaneRotation& g, int a, int b, int from = 0, int to = N) {
    for (int k = from; k < to; ++k) {
        double& pr = m.elements[k * N + a];
        double& qr = m.elements[k * N + b];
        const double p = pr;
        const double q = qr;
        pr = p + (g.cm1 * p - g.s * q);
        qr = q + (g.s * p + g.cm1 * q);
    }
}

}  // namespace detail

// Plane rotation given the pair (x, y) and two indices a < b: with
// r = sqrt(x^2 + y^2), c = x / r and s = -y / r, every pair (p, q) becomes
// (c p - s q, s p + c q); a pair equal to (x, y) becomes (r, 0). Nothing when
// r is exactly 0.
template <int N>
inline void RotateRows(FixedMatrix<N>& m, int a, int b, double x, double y) {
    const detail::PlaneRotation g = detail::MakePlaneRotation(x, y);
    if (g.active) detail::ApplyRotationToRows(m, g, a, b);
}

template <int N>
inline void RotateColumns(FixedMatrix<N>& m, int a, int b, double x, double y) {
    const detail::PlaneRotation g = detail::MakePlaneRotation(x, y);
    if (g.active) detail::ApplyRotationToColumns(m, g, a, b);
}

// Selection sort of the diagonal of S into descending order (signed values;
// ties keep the lower index), carrying the columns of U and the rows of V.
template <int N>
inline void SortSingularValues(FixedMatrix<N>& u, FixedMatrix<N>& s, FixedMatrix<N>& v) {
    for (int i = 0; i < N - 1; ++i) {
        int best = i;
        for (int j = i + 1; j < N; ++j) {
            if (s(j, j) > s(best, best)) best = j;
        }
        if (best == i) continue;
        const double t = s(i, i);
        s(i, i) = s(best, best);
        s(best, best) = t;
        for (int k = 0; k < N; ++k) {
            const double w = u(k, i);
            u(k, i) = u(k, best);
            u(k, best) = w;
        }
        SwapRowsFrom(v, i, best, 0);
    }
}
