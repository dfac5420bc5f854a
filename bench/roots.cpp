// areas: math
// Polynomial roots: each closed form and the three-stage finder, ns per call,
// beside GSL on the same inputs (random coefficients in [-1, 1]).
#include <benchmark/benchmark.h>

#include <gsl/gsl_poly.h>

#include <random>
#include <vector>

#include "math/roots/roots.h"

namespace {

constexpr int kPool = 1024;

// kPool polynomials of the degree, N = degree + 1 coefficients each.
const std::vector<double>& Pool(int degree) {
    static std::vector<double> pools[8];
    std::vector<double>& p = pools[degree];
    if (p.empty()) {
        std::mt19937_64 rng(99 + degree);
        std::uniform_real_distribution<double> u(-1, 1);
        p.resize(static_cast<size_t>(kPool) * (degree + 1));
        for (double& x : p) x = u(rng);
    }
    return p;
}

template <int Degree, class Solve>
void Run(benchmark::State& state, Solve solve) {
    const std::vector<double>& pool = Pool(Degree);
    int i = 0;
    for (auto _ : state) {
        solve(&pool[static_cast<size_t>(i) * (Degree + 1)]);
        i = (i + 1) & (kPool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QuadraticRealRoots(benchmark::State& s) {
    Run<2>(s, [](const double* c) {
        double r[2];
        uint32_t n;
        benchmark::DoNotOptimize(SolveQuadraticRealRoots(c, 1e-12, true, true, r, &n));
        benchmark::DoNotOptimize(r);
    });
}
void BM_Gsl_SolveQuadratic(benchmark::State& s) {
    Run<2>(s, [](const double* c) {
        double x0, x1;
        benchmark::DoNotOptimize(gsl_poly_solve_quadratic(c[2], c[1], c[0], &x0, &x1));
        benchmark::DoNotOptimize(x0);
    });
}

void BM_CubicRealRoots(benchmark::State& s) {
    Run<3>(s, [](const double* c) {
        double r[3];
        uint32_t n;
        benchmark::DoNotOptimize(SolveCubicRealRoots(c, 1e-12, true, true, r, &n));
        benchmark::DoNotOptimize(r);
    });
}
void BM_CubicComplexRoots(benchmark::State& s) {
    Run<3>(s, [](const double* c) {
        Complex r[3];
        uint32_t n;
        benchmark::DoNotOptimize(FindCubicComplexRoots(c, 1e-12, false, r, &n));
        benchmark::DoNotOptimize(r);
    });
}
void BM_Gsl_SolveCubic(benchmark::State& s) {
    // GSL's cubic is monic: the division is part of the work.
    Run<3>(s, [](const double* c) {
        double x0, x1, x2;
        benchmark::DoNotOptimize(gsl_poly_solve_cubic(c[2] / c[3], c[1] / c[3], c[0] / c[3], &x0, &x1, &x2));
        benchmark::DoNotOptimize(x0);
    });
}

void BM_QuarticRealRoots(benchmark::State& s) {
    Run<4>(s, [](const double* c) {
        double r[4];
        uint32_t n;
        benchmark::DoNotOptimize(SolveQuarticRealRoots(c, 1e-12, r, &n));
        benchmark::DoNotOptimize(r);
    });
}
void BM_QuarticComplexRoots(benchmark::State& s) {
    Run<4>(s, [](const double* c) {
        Complex r[4];
        uint32_t n;
        benchmark::DoNotOptimize(FindQuarticComplexRoots(c, 1e-12, false, r, &n));
        benchmark::DoNotOptimize(r);
    });
}

void BM_IterativeQuinticRealRoots(benchmark::State& s) {
    Run<5>(s, [](const double* c) {
        double r[5];
        uint32_t n;
        benchmark::DoNotOptimize(IterativeQuinticRealRoots(c, r, &n));
        benchmark::DoNotOptimize(r);
    });
}
void BM_IterativeSepticRealRoots(benchmark::State& s) {
    Run<7>(s, [](const double* c) {
        double r[7];
        uint32_t n;
        benchmark::DoNotOptimize(IterativeSepticRealRoots(c, r, &n));
        benchmark::DoNotOptimize(r);
    });
}

// GSL's companion-matrix solver for degrees 4, 5 and 7.
template <int Degree>
void BM_Gsl_ComplexSolve(benchmark::State& s) {
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(Degree + 1);
    double z[2 * Degree];
    Run<Degree>(s, [&](const double* c) {
        benchmark::DoNotOptimize(gsl_poly_complex_solve(c, Degree + 1, w, z));
        benchmark::DoNotOptimize(z);
    });
    gsl_poly_complex_workspace_free(w);
}

}  // namespace

BENCHMARK(BM_QuadraticRealRoots);
BENCHMARK(BM_Gsl_SolveQuadratic);
BENCHMARK(BM_CubicRealRoots);
BENCHMARK(BM_CubicComplexRoots);
BENCHMARK(BM_Gsl_SolveCubic);
BENCHMARK(BM_QuarticRealRoots);
BENCHMARK(BM_QuarticComplexRoots);
BENCHMARK(BM_Gsl_ComplexSolve<4>);
BENCHMARK(BM_IterativeQuinticRealRoots);
BENCHMARK(BM_Gsl_ComplexSolve<5>);
BENCHMARK(BM_IterativeSepticRealRoots);
BENCHMARK(BM_Gsl_ComplexSolve<7>);
