/*
 * Turns a flat input into J, forms M = J J^T, inverts M on request, and lists the singular values
 * of M, each followed by its column of U. The size given at run time selects a template instance,
 * so all matrices are fixed-size locals and only the result vector grows. There is no status to
 * return: an empty result is the one sign of failure, which is why the result is cleared before
 * the steps that can fail.
 */
#include "math/linalg/gram_spectrum.h"

#include <utility>

#include "math/linalg/fixed_matrix.h"
#include "math/linalg/svd.h"

namespace {

void Append(RtVector<double>& v, double value) { v.Resize(v.Count() + 1, value); }

template <int N>
void Spectrum(RtVector<double>& result, const RtVector<double>& input, bool useGram);

template <int N>
void InvertBySize(FixedMatrix<N>& a, int32_t& status, FixedMatrix<N>& x) {
    // Each inverse accepts only its own matrix size, so the branches for other sizes must be
    // discarded at compile time for an instance to compile. Only the 3 x 3 form takes a tolerance
    // here.
    if constexpr (N == 1) InvertMatrix1x1(a, status, x);
    if constexpr (N == 2) InvertMatrix2x2(a, status, x);
    if constexpr (N == 3) InvertMatrix3x3(a, status, x, kSpectrumInverseTolerance);
    if constexpr (N == 4) InvertMatrix4x4(a, status, x);
    if constexpr (N == 5) InvertMatrix5x5(a, status, x);
    if constexpr (N == 6) InvertMatrix6x6(a, status, x);
    if constexpr (N == 7) InvertMatrix7x7(a, status, x);
}

template <int N>
void DecomposeBySize(int32_t& status, FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v) {
    // Afterwards the diagonal of a holds the singular values, so the caller's matrix is used up.
    // The 1 x 1 form has no tolerance parameter.
    if constexpr (N == 1) DecomposeSvd1x1(status, u, a, v);
    if constexpr (N == 2) DecomposeSvd2x2(status, u, a, v, kSpectrumSvdTolerance);
    if constexpr (N == 3) DecomposeSvd3x3(status, u, a, v, kSpectrumSvdTolerance);
    if constexpr (N == 4) DecomposeSvd4x4(status, u, a, v, kSpectrumSvdTolerance);
    if constexpr (N == 5) DecomposeSvd5x5(status, u, a, v, kSpectrumSvdTolerance);
    if constexpr (N == 6) DecomposeSvd6x6(status, u, a, v, kSpectrumSvdTolerance);
    if constexpr (N == 7) DecomposeSvd7x7(status, u, a, v, kSpectrumSvdTolerance);
}

// J is read before the result is touched; appending to a result with room
// allocates nothing.
template <int N>
void Spectrum(RtVector<double>& result, const double* input, uint64_t count, bool useGram) {
    // J would be read past the input's end.
    if (input == nullptr || count < 1 + static_cast<uint64_t>(N * N)) {
        result.Clear();
        return;
    }
    FixedMatrix<N> j;
    for (int i = 0; i < N * N; ++i) j.elements[i] = input[1 + i];
    result.Clear();

    FixedMatrix<N> m;
    if constexpr (N == 5) {
        int32_t status = 0;
        MultiplyByTranspose5x5(status, j, j, m);
    } else {
        for (int r = 0; r < N; ++r) {
            for (int k = 0; k < N; ++k) {
                double s = 0.0;
                for (int c = 0; c < N; ++c) s += j(r, c) * j(k, c);
                m(r, k) = s;
            }
        }
    }
    // Inverting M keeps its directions but turns each value into its reciprocal, which reverses
    // the order. J = diag(2, 1) gives M = diag(4, 1) and values 4, 1; the inverse gives 1, 0.25,
    // with the second axis now first.
    if (!useGram) {
        FixedMatrix<N> inverse;
        int32_t status = 0;
        InvertBySize(m, status, inverse);
        // The result was cleared above, so leaving here hands back an empty one.
        if (status != kMatrixOk) return;
        m = inverse;
    }
    FixedMatrix<N> u, v;
    int32_t status = 0;
    DecomposeBySize(status, u, m, v);
    if (status != 0) return;
    // Group i starts at index i * (N + 1). For N = 3 the values stand at 0, 4 and 8, each followed
    // by three components, 12 numbers in all.
    for (int i = 0; i < N; ++i) {
        Append(result, m(i, i));
        for (int r = 0; r < N; ++r) Append(result, u(r, i));
    }
}

template <int N>
void Spectrum(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    // The address of element 0 is taken only when there is one; an empty input goes on as null and
    // ends in a cleared result.
    Spectrum<N>(result, input.Count() != 0 ? &input[0] : nullptr, input.Count(), useGram);
}

}  // namespace

void ComputeMatrixSpectrum2x2(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<2>(result, input, useGram);
}
void ComputeMatrixSpectrum3x3(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<3>(result, input, useGram);
}
void ComputeMatrixSpectrum4x4(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<4>(result, input, useGram);
}
void ComputeMatrixSpectrum5x5(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<5>(result, input, useGram);
}
void ComputeMatrixSpectrum6x6(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<6>(result, input, useGram);
}
void ComputeMatrixSpectrum7x7(RtVector<double>& result, const RtVector<double>& input, bool useGram) {
    Spectrum<7>(result, input, useGram);
}

void ComputeSmallMatrixSpectrum(RtVector<double>& result, RtVector<double> input, uint32_t n, bool useGram) {
    // Built in a local vector, so the caller's result keeps its old contents until the move at the
    // end.
    RtVector<double> spectrum;
    ComputeSmallMatrixSpectrum(spectrum, input.Count() != 0 ? &input[0] : nullptr, input.Count(), n, useGram);
    input.Destroy();
    result = std::move(spectrum);
}

void ComputeSmallMatrixSpectrum(RtVector<double>& result, const double* input, uint64_t count, uint32_t n,
                                bool useGram) {
    // Maps the run-time size to a compile-time one. A size of 0 or above 7 gives the same empty
    // result as a failed decomposition.
    switch (n) {
        case 1:
            Spectrum<1>(result, input, count, useGram);
            break;
        case 2:
            Spectrum<2>(result, input, count, useGram);
            break;
        case 3:
            Spectrum<3>(result, input, count, useGram);
            break;
        case 4:
            Spectrum<4>(result, input, count, useGram);
            break;
        case 5:
            Spectrum<5>(result, input, count, useGram);
            break;
        case 6:
            Spectrum<6>(result, input, count, useGram);
            break;
        case 7:
            Spectrum<7>(result, input, count, useGram);
            break;
        default:
            result.Clear();
            break;
    }
}
