// areas: math
// Singular value decomposition and inverse of small fixed-size matrices, with
// Eigen's JacobiSVD and inverse of the same sizes beside them for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "math/linalg/fixed_matrix.h"
#include "math/linalg/svd.h"

#if __has_include(<Eigen/Dense>)
#include <Eigen/Dense>
// The Eigen benchmarks are compiled and registered only where the header is found; the others do
// not depend on it.
#define KV_HAVE_EIGEN 1
#endif

namespace {

constexpr int kInputs = 64;

// Random matrices with a dominant diagonal: invertible, well conditioned.
template <int N>
const FixedMatrix<N>* Inputs() {
    // There is one static set for each N, filled on first use, so the benchmarks of one size all
    // work on the same matrices.
    static FixedMatrix<N> inputs[kInputs];
    static bool filled = false;
    if (!filled) {
        // The fixed seed gives the same matrices in each run, which keeps timings comparable.
        std::mt19937_64 rng(N);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (auto& m : inputs) {
            for (double& e : m.elements) e = dist(rng);
            // For N = 3 the diagonal ends up at 2 or more, while the other two entries of a row
            // add up to at most 2 in magnitude.
            for (int i = 0; i < N; ++i) m(i, i) += N;
        }
        filled = true;
    }
    return inputs;
}

// The size picks the routine at compile time, so the choice costs nothing in the timed loop. A
// size other than 3, 6 or 7 would compile to an empty body and leave the outputs untouched.
template <int N>
void Svd(int32_t& status, FixedMatrix<N>& u, FixedMatrix<N>& a, FixedMatrix<N>& v) {
    if constexpr (N == 3) DecomposeSvd3x3(status, u, a, v, 1e-8);
    if constexpr (N == 6) DecomposeSvd6x6(status, u, a, v, 1e-8);
    if constexpr (N == 7) DecomposeSvd7x7(status, u, a, v, 1e-8);
}

template <int N>
void Invert(FixedMatrix<N>& a, int32_t& status, FixedMatrix<N>& x) {
    if constexpr (N == 3) InvertMatrix3x3(a, status, x, 1e-12);
    if constexpr (N == 6) InvertMatrix6x6(a, status, x);
    if constexpr (N == 7) InvertMatrix7x7(a, status, x);
}

template <int N>
void BM_Svd(benchmark::State& state) {
    const FixedMatrix<N>* inputs = Inputs<N>();
    int i = 0;
    for (auto _ : state) {
        // The decomposition takes its matrix by non-const reference, so it works on a fresh copy
        // and the shared input stays intact. The copy is part of the measured time.
        FixedMatrix<N> a = inputs[i++ % kInputs], u, v;
        int32_t status = 0;
        Svd<N>(status, u, a, v);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(status);
    }
}

template <int N>
void BM_Inverse(benchmark::State& state) {
    const FixedMatrix<N>* inputs = Inputs<N>();
    int i = 0;
    for (auto _ : state) {
        FixedMatrix<N> a = inputs[i++ % kInputs], x;
        int32_t status = 0;
        Invert<N>(a, status, x);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(status);
    }
}

#ifdef KV_HAVE_EIGEN
template <int N>
using EigenMatrix = Eigen::Matrix<double, N, N, Eigen::RowMajor>;

template <int N>
EigenMatrix<N> ToEigen(const FixedMatrix<N>& m) {
    // Map views the elements without copying, row by row because of RowMajor; the return by value
    // then makes the copy.
    return Eigen::Map<const EigenMatrix<N>>(m.elements);
}

template <int N>
void BM_EigenJacobiSvd(benchmark::State& state) {
    EigenMatrix<N> inputs[kInputs];
    // The conversion is done before the loop, so only Eigen's own work is timed, on the same
    // values as the routines above.
    for (int k = 0; k < kInputs; ++k) inputs[k] = ToEigen(Inputs<N>()[k]);
    int i = 0;
    for (auto _ : state) {
        // Both full factors are requested because JacobiSVD otherwise computes only the singular
        // values, which would be less work than Svd does.
        Eigen::JacobiSVD<EigenMatrix<N>> svd(inputs[i++ % kInputs], Eigen::ComputeFullU | Eigen::ComputeFullV);
        benchmark::DoNotOptimize(svd.singularValues());
    }
}

template <int N>
void BM_EigenInverse(benchmark::State& state) {
    EigenMatrix<N> inputs[kInputs];
    for (int k = 0; k < kInputs; ++k) inputs[k] = ToEigen(Inputs<N>()[k]);
    int i = 0;
    for (auto _ : state) {
        // inverse() returns an unevaluated expression. Naming the matrix type forces the
        // calculation here, where auto would put it off.
        EigenMatrix<N> x = inputs[i++ % kInputs].inverse();
        benchmark::DoNotOptimize(x);
    }
}
#endif

}  // namespace

// The number after the slash is the matrix size, so Svd/6 pairs with EigenJacobiSvd/6 and
// Inverse/6 with EigenInverse/6.
BENCHMARK(BM_Svd<3>)->Name("Svd/3");
BENCHMARK(BM_Svd<6>)->Name("Svd/6");
BENCHMARK(BM_Svd<7>)->Name("Svd/7");
BENCHMARK(BM_Inverse<3>)->Name("Inverse/3");
BENCHMARK(BM_Inverse<6>)->Name("Inverse/6");
BENCHMARK(BM_Inverse<7>)->Name("Inverse/7");
#ifdef KV_HAVE_EIGEN
BENCHMARK(BM_EigenJacobiSvd<3>)->Name("EigenJacobiSvd/3");
BENCHMARK(BM_EigenJacobiSvd<6>)->Name("EigenJacobiSvd/6");
BENCHMARK(BM_EigenJacobiSvd<7>)->Name("EigenJacobiSvd/7");
BENCHMARK(BM_EigenInverse<3>)->Name("EigenInverse/3");
BENCHMARK(BM_EigenInverse<6>)->Name("EigenInverse/6");
BENCHMARK(BM_EigenInverse<7>)->Name("EigenInverse/7");
#endif
