// Helpers shared by the matrix tests: seeded random matrices, products and
// norms written independently of the code under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "math/linalg/fixed_matrix.h"

namespace linalg_test {

// The generator is taken by reference, so successive calls continue one sequence and yield
// different matrices. Entries lie between -scale and scale.
template <int N>
FixedMatrix<N> RandomMatrix(std::mt19937_64& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    FixedMatrix<N> m;
    for (double& e : m.elements) e = scale * dist(rng);
    return m;
}

template <int N>
FixedMatrix<N> Multiply(const FixedMatrix<N>& a, const FixedMatrix<N>& b) {
    FixedMatrix<N> p;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            long double s = 0.0L;
            // The cast widens the product as well as the sum, so rounding to double is left to the
            // store below.
            for (int k = 0; k < N; ++k) s += static_cast<long double>(a(r, k)) * b(k, c);
            p(r, c) = static_cast<double>(s);
        }
    return p;
}

template <int N>
FixedMatrix<N> Transpose(const FixedMatrix<N>& a) {
    FixedMatrix<N> t;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) t(c, r) = a(r, c);
    return t;
}

// Square root of the sum of squared entries: a 2x2 matrix with rows 3 0 and 0 4 gives 5. Tests use
// it to scale a tolerance to the size of the matrix.
template <int N>
double FrobeniusNorm(const FixedMatrix<N>& a) {
    double s = 0.0;
    for (double e : a.elements) s += e * e;
    return std::sqrt(s);
}

template <int N>
double MaxAbsDifference(const FixedMatrix<N>& a, const FixedMatrix<N>& b) {
    double m = 0.0;
    for (int i = 0; i < N * N; ++i) m = std::fmax(m, std::fabs(a.elements[i] - b.elements[i]));
    return m;
}

// Permutation matrix with row r holding its 1 in column perm[r].
template <int N>
FixedMatrix<N> PermutationMatrix(const int (&perm)[N]) {
    // Only the ones are written, which relies on a default FixedMatrix being zero. For perm = {1,
    // 2, 0} they go to (0, 1), (1, 2) and (2, 0).
    FixedMatrix<N> p;
    for (int r = 0; r < N; ++r) p(r, perm[r]) = 1.0;
    return p;
}

// Sign of a permutation from its inversion count.
template <int N>
double PermutationSign(const int (&perm)[N]) {
    // Counts pairs that stand in the wrong order. {1, 2, 0} has two, 1 before 0 and 2 before 0, so
    // the sign is +1; {1, 0, 2} has one, so it is -1.
    int inversions = 0;
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j)
            if (perm[i] > perm[j]) ++inversions;
    return inversions % 2 ? -1.0 : 1.0;
}

using Sizes = ::testing::Types<std::integral_constant<int, 1>, std::integral_constant<int, 2>,
                               std::integral_constant<int, 3>, std::integral_constant<int, 4>,
                               std::integral_constant<int, 5>, std::integral_constant<int, 6>,
                               std::integral_constant<int, 7>>;

}  // namespace linalg_test

#include "math/linalg/svd.h"

namespace linalg_test {

// The named per-size routines behind one template; the 3x3 inverse gets the
// tolerance the other sizes use.
template <int N>
void Invert(FixedMatrix<N>& a, int32_t& status, FixedMatrix<N>& x, double tolerance3 = kFixedInversePivotTolerance) {
    // The discarded branches are not instantiated, so each routine only ever meets the matrix size
    // it is declared for. A size outside 1 to 7 would compile to an empty body and leave `status`
    // and `x` as they were.
    if constexpr (N == 1) InvertMatrix1x1(a, status, x);
    if constexpr (N == 2) InvertMatrix2x2(a, status, x);
    // Only this size takes a tolerance from the caller; for the others `tolerance3` has no effect.
    if constexpr (N == 3) InvertMatrix3x3(a, status, x, tolerance3);
    if constexpr (N == 4) InvertMatrix4x4(a, status, x);
    if constexpr (N == 5) InvertMatrix5x5(a, status, x);
    if constexpr (N == 6) InvertMatrix6x6(a, status, x);
    if constexpr (N == 7) InvertMatrix7x7(a, status, x);
}

template <int N>
void Svd(int32_t& status, FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v, double tolerance) {
    // The 1x1 routine takes no tolerance, so the argument is ignored for N = 1. Mind the order:
    // `status` comes first and `u` precedes the input `a`. All three matrices have the same type,
    // so the compiler accepts them exchanged.
    if constexpr (N == 1) DecomposeSvd1x1(status, u, a, v);
    if constexpr (N == 2) DecomposeSvd2x2(status, u, a, v, tolerance);
    if constexpr (N == 3) DecomposeSvd3x3(status, u, a, v, tolerance);
    if constexpr (N == 4) DecomposeSvd4x4(status, u, a, v, tolerance);
    if constexpr (N == 5) DecomposeSvd5x5(status, u, a, v, tolerance);
    if constexpr (N == 6) DecomposeSvd6x6(status, u, a, v, tolerance);
    if constexpr (N == 7) DecomposeSvd7x7(status, u, a, v, tolerance);
}

}  // namespace linalg_test
