#include "math/linalg/svd.h"

#include <cmath>
#include <limits>

namespace {

template <int N>
double Diag(const FixedMatrix<N>& a, int j) {
    return a(j, j);
}
template <int N>
double Super(const FixedMatrix<N>& a, int j) {
    return a(j, j + 1);
}

constexpr double kMinNormal = std::numeric_limits<double>::min();
// Largest elements up to 2^200 in size are decomposed as they are.
constexpr int kSvdScaleFreeExponent = 200;

// Householder reduction to upper bidiagonal form: A := H.. A G.., U := U H,
// V := G V, so that U * A * V stays the input. Every reflection vector w has
// squared length 2, so I - w w^T is a reflection. A column or row part whose
// sum of squares is below the normal range (less than 1e-154 in size) is
// negligible and dropped: its squares no longer give its length.
template <int N>
void Bidiagonalise(FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v) {
    double work[N];
    for (int i = 0; i < N; ++i) {
        // Column step: maps A(i.., i) to (t, 0, ...), t >= 0.
        const double d = a(i, i);
        double sigma = 0.0;
        for (int r = i + 1; r < N; ++r) sigma += a(r, i) * a(r, i);
        if (sigma < kMinNormal) {
            for (int r = i + 1; r < N; ++r) a(r, i) = 0.0;
            sigma = 0.0;
        }
        if (sigma == 0.0 && d < 0.0) {
            // The reflection is I - 2 e_i e_i^T: a sign change, done exactly.
            for (int col = i; col < N; ++col) a(i, col) = -a(i, col);
            for (int row = 0; row < N; ++row) u(row, i) = -u(row, i);
        } else if (sigma > 0.0) {
            const double t = std::sqrt(d * d + sigma);
            // 1 - d/t, taken as sigma / (t (t + d)) when d > 0: the plain
            // difference cancels for a column that is nearly e_i already and
            // leaves a w whose I - w w^T is no reflection at all.
            const double oneMinus = d > 0.0 ? sigma / (t * (t + d)) : 1.0 - d / t;
            // Smaller only when the column part is negligible against t.
            if (oneMinus >= kMinNormal) {
                const double w = std::sqrt(oneMinus);
                work[i] = -w;
                for (int r = i + 1; r < N; ++r) work[r] = a(r, i) / (t * w);
                for (int col = i; col < N; ++col) {
                    double s = 0.0;
                    for (int r = i; r < N; ++r) s += work[r] * a(r, col);
                    for (int r = i; r < N; ++r) a(r, col) -= s * work[r];
                }
                for (int row = 0; row < N; ++row) {
                    double s = 0.0;
                    for (int r = i; r < N; ++r) s += u(row, r) * work[r];
                    for (int r = i; r < N; ++r) u(row, r) -= s * work[r];
                }
            }
        }
        if (i == N - 1) break;

        // Row step: maps A(i, i+1..) to (-rho, 0, ...) for t >= 0, (rho, 0, ...) else.
        const double t = a(i, i + 1);
        double rho2 = 0.0;
        for (int k = i + 1; k < N; ++k) rho2 += a(i, k) * a(i, k);
        if (!(rho2 >= kMinNormal)) continue;  // zero or negligible: no reflection
        const double lambda = 1.0 / std::sqrt(rho2);
        const double h = std::sqrt(lambda * std::fabs(t) + 1.0);
        work[i + 1] = -h;
        const double f = t < 0.0 ? lambda / h : -(lambda / h);
        for (int k = i + 2; k < N; ++k) work[k] = f * a(i, k);
        for (int row = i; row < N; ++row) {
            double s = 0.0;
            for (int k = i + 1; k < N; ++k) s += a(row, k) * work[k];
            for (int k = i + 1; k < N; ++k) a(row, k) -= s * work[k];
        }
        for (int j = 0; j < N; ++j) {
            double s = 0.0;
            for (int k = i + 1; k < N; ++k) s += v(k, j) * work[k];
            for (int k = i + 1; k < N; ++k) v(k, j) -= s * work[k];
        }
    }
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) {
            if (c != r && c != r + 1) a(r, c) = 0.0;
        }
    }
}

// Zero diagonal element d_l inside the block [.., q]: rotates e_l and the fill
// it creates along row l into the rows below until it leaves the block. Only
// the nonzero columns of A are rotated (l, j and j + 1); the rest of both rows
// is zero.
template <int N>
void ChaseZeroDiagonal(FixedMatrix<N>& u, FixedMatrix<N>& a, int l, int q) {
    for (int j = l + 1; j <= q; ++j) {
        const detail::PlaneRotation g = detail::MakePlaneRotation(a(j, j), -a(l, j));
        if (g.active) {
            detail::ApplyRotationToRows(a, g, l, j, l, l + 1);
            detail::ApplyRotationToRows(a, g, l, j, j, j + 1 < N ? j + 2 : N);
            detail::ApplyRotationToColumns(u, g, l, j);
        }
        a(l, j) = 0.0;
        a(j, l) = 0.0;
    }
}

// One implicit QR sweep with a Wilkinson shift on the block [g, q]. Each
// rotation of A touches only the band and the bulge it chases.
template <int N>
void QrSweep(FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v, int g, int q) {
    const int o = q - 1;
    double t = Diag(a, o) * Diag(a, o);
    if (o - 1 >= g) t += Super(a, o - 1) * Super(a, o - 1);
    const double w = Diag(a, q) * Diag(a, q) + Super(a, o) * Super(a, o);
    const double p = Diag(a, o) * Super(a, o);
    // Eigenvalue of the trailing 2x2 of B^T B nearest to its last diagonal element.
    const double h = -(t + w) / 2.0;
    double disc = h * h - (t * w - p * p);
    if (!(disc > 0.0)) {
        const double half = (t - w) / 2.0;
        disc = half * half + p * p;
    }
    const double root = disc > 0.0 ? std::sqrt(disc) : 0.0;
    const double mu1 = root - h;
    const double mu2 = -h - root;
    const double mu = std::fabs(mu1 - w) < std::fabs(mu2 - w) ? mu1 : mu2;

    double x = Diag(a, g) * Diag(a, g) - mu;
    double y = Diag(a, g) * Super(a, g);
    for (int lo = g; lo < q; ++lo) {
        const int hi = lo + 1;
        const detail::PlaneRotation right = detail::MakePlaneRotation(x, y);
        if (right.active) {
            detail::ApplyRotationToColumns(a, right, lo, hi, lo > g ? lo - 1 : g, hi + 1);
            detail::ApplyRotationToRows(v, right, lo, hi);
        }
        const detail::PlaneRotation left = detail::MakePlaneRotation(a(lo, lo), a(hi, lo));
        if (left.active) {
            detail::ApplyRotationToRows(a, left, lo, hi, lo, hi + 1 < N ? hi + 2 : N);
            detail::ApplyRotationToColumns(u, left, lo, hi);
        }
        if (hi < q) {
            x = a(lo, hi);
            y = a(lo, hi + 1);
        }
    }
    for (int r = g; r <= q; ++r) {
        for (int c = g; c <= q; ++c) {
            if (c != r && c != r + 1) a(r, c) = 0.0;
        }
    }
}

// Phase 2. False when the sweep bound is reached.
template <int N>
bool DiagonaliseBidiagonal(FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v, double tolerance) {
    constexpr int kMaxSteps = kSvdSweepsPerRow * N;
    int k = 0;  // converged values at the bottom
    for (int step = 0;; ++step) {
        const int last = N - 1 - k;
        for (int l = 1; l <= last; ++l) {
            if (std::fabs(Super(a, l - 1)) < (std::fabs(Diag(a, l)) + std::fabs(Diag(a, l - 1))) * tolerance) {
                a(l - 1, l) = 0.0;
            }
        }
        double norm = 0.0;
        for (int j = 0; j <= last; ++j) {
            if (std::fabs(Diag(a, j)) > norm) norm = std::fabs(Diag(a, j));
        }
        for (int j = 0; j < last; ++j) {
            if (std::fabs(Super(a, j)) > norm) norm = std::fabs(Super(a, j));
        }

        while (k < N - 1 && Super(a, N - 2 - k) == 0.0) ++k;
        if (k >= N - 1) return true;
        if (step >= kMaxSteps) return false;

        const int q = N - 1 - k;
        int g = q;
        while (g > 0 && Super(a, g - 1) != 0.0) --g;

        bool chased = false;
        for (int l = g; l < q; ++l) {
            if (std::fabs(Diag(a, l)) < norm * tolerance) {
                ChaseZeroDiagonal(u, a, l, q);
                chased = true;
                break;
            }
        }
        if (!chased) QrSweep(u, a, v, g, q);
    }
}

// Matrices whose largest element lies outside [2^-200, 2^200] are scaled by a
// power of two first, so that no square over- or underflows; scaling by 2^k is
// exact and leaves U and V as they are. Returns the exponent to scale S back by.
template <int N>
int ScaleIntoRange(FixedMatrix<N>& a) {
    double largest = 0.0;
    for (double e : a.elements) {
        if (std::fabs(e) > largest) largest = std::fabs(e);
    }
    if (largest == 0.0 || !std::isfinite(largest)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    if (exponent >= -kSvdScaleFreeExponent && exponent <= kSvdScaleFreeExponent) return 0;
    // In two factors: 2^1073 itself is no double.
    const double f1 = std::ldexp(1.0, -exponent / 2);
    const double f2 = std::ldexp(1.0, -exponent - (-exponent / 2));
    for (double& e : a.elements) e = e * f1 * f2;
    return exponent;
}

template <int N>
void Decompose(int32_t& status, FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v, double tolerance) {
    if (tolerance < 0.0) tolerance = kSvdDefaultTolerance;
    u = FixedMatrix<N>::Identity();
    v = FixedMatrix<N>::Identity();
    const int exponent = ScaleIntoRange(a);
    Bidiagonalise(u, a, v);
    if (!DiagonaliseBidiagonal(u, a, v, tolerance)) {
        status = kSvdNotConverged;
        return;
    }
    SortSingularValues(u, a, v);
    if (exponent != 0) {
        for (int i = 0; i < N; ++i) a(i, i) = std::ldexp(a(i, i), exponent);
    }
    status = 0;
}

}  // namespace

void DecomposeSvd1x1(int32_t& status, FixedMatrix<1>& u, FixedMatrix<1>& a, FixedMatrix<1>& v) {
    // The column step alone: a negative value is reflected into U.
    Decompose(status, u, a, v, kSvdDefaultTolerance);
}
void DecomposeSvd2x2(int32_t& status, FixedMatrix<2>& u, FixedMatrix<2>& a, FixedMatrix<2>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
void DecomposeSvd3x3(int32_t& status, FixedMatrix<3>& u, FixedMatrix<3>& a, FixedMatrix<3>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
void DecomposeSvd4x4(int32_t& status, FixedMatrix<4>& u, FixedMatrix<4>& a, FixedMatrix<4>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
void DecomposeSvd5x5(int32_t& status, FixedMatrix<5>& u, FixedMatrix<5>& a, FixedMatrix<5>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
void DecomposeSvd6x6(int32_t& status, FixedMatrix<6>& u, FixedMatrix<6>& a, FixedMatrix<6>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
void DecomposeSvd7x7(int32_t& status, FixedMatrix<7>& u, FixedMatrix<7>& a, FixedMatrix<7>& v, double tolerance) {
    Decompose(status, u, a, v, tolerance);
}
