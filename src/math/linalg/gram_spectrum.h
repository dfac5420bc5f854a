// Principal values and directions of J J^T, or of its inverse, for a square J
// of size 1 to 7.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"

// Relative tolerance of the decomposition behind the spectrum.
inline constexpr double kSpectrumSvdTolerance = 1e-8;
// Pivot tolerance of the 3x3 inverse (the other sizes use the same fixed one).
inline constexpr double kSpectrumInverseTolerance = 1e-12;

// Input: element 0 is not read, elements 1 .. n^2 hold J by rows. Result:
// for i = 0 .. n-1 the i-th singular value of M (J J^T, or its inverse when
// useGram is false), then column i of U; values descending. For a symmetric
// positive semi-definite M these are its eigenvalues and unit eigenvectors.
// Empty when the inverse finds M singular, when the decomposition fails, for
// an unsupported size, or when the input holds fewer than n^2 + 1 values. The
// input is taken by value: its buffer is freed before the call returns.
// Growing the result may raise 0xE8910102.
void ComputeSmallMatrixSpectrum(RtVector<double>& result, RtVector<double> input, uint32_t n, bool useGram);
// The same over `count` values of a caller's buffer (which must not be the
// result's). The result is cleared and refilled in place, so a reused one
// with room for n (n + 1) values allocates nothing.
void ComputeSmallMatrixSpectrum(RtVector<double>& result, const double* input, uint64_t count, uint32_t n,
                                bool useGram);

// The per-size kernels behind it, same input and result (any previous result
// contents are cleared).
void ComputeMatrixSpectrum2x2(RtVector<double>& result, const RtVector<double>& input, bool useGram);
void ComputeMatrixSpectrum3x3(RtVector<double>& result, const RtVector<double>& input, bool useGram);
void ComputeMatrixSpectrum4x4(RtVector<double>& result, const RtVector<double>& input, bool useGram);
void ComputeMatrixSpectrum5x5(RtVector<double>& result, const RtVector<double>& input, bool useGram);
void ComputeMatrixSpectrum6x6(RtVector<double>& result, const RtVector<double>& input, bool useGram);
void ComputeMatrixSpectrum7x7(RtVector<double>& result, const RtVector<double>& input, bool useGram);
