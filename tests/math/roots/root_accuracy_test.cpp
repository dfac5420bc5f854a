// Accuracy of the real-root finders on random polynomials against the
// general complex solver of GSL: the worst backward error of our roots, the
// worst distance to GSL's real roots, and how often the real-root counts
// differ. Prints the table; with KV_ROOT_ACCURACY_OUT set it also writes it
// there as Markdown (docs/root_accuracy.md is made that way).
#include <gtest/gtest.h>

#ifdef KV_HAVE_GSL

#include <gsl/gsl_poly.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "math/roots/roots.h"

namespace {

constexpr int kPolynomials = 10000;
// GSL's roots with |im| up to this share of max(1, |re|) count as real.
constexpr double kGslRealRatio = 1e-7;

double BackwardError(const std::vector<double>& c, double x) {
    double f = 0, size = 0;
    for (size_t k = c.size(); k > 0; --k) {
        f = f * x + c[k - 1];
        size = size * std::fabs(x) + std::fabs(c[k - 1]);
    }
    return size > 0 ? std::fabs(f) / size : std::fabs(f);
}

std::vector<double> OurRealRoots(const std::vector<double>& c) {
    double r[7];
    uint32_t n = 0;
    int32_t st = kRootsOk;
    switch (c.size() - 1) {
        case 3: st = SolveCubicRealRoots(c.data(), 1e-12, true, true, r, &n); break;
        case 4: st = SolveQuarticRealRoots(c.data(), 1e-12, r, &n); break;
        case 5: st = IterativeQuinticRealRoots(c.data(), r, &n); break;
        case 6: st = IterativeSexticRealRoots(c.data(), r, &n); break;
        case 7: st = IterativeSepticRealRoots(c.data(), r, &n); break;
    }
    EXPECT_EQ(st, kRootsOk);
    std::vector<double> v(r, r + n);
    std::sort(v.begin(), v.end());
    return v;
}

struct Row {
    int degree;
    const char* finder;
    double worstBackward = 0;     // ours
    double worstGslBackward = 0;  // GSL's real roots, for scale
    double worstError = 0;        // |ours - GSL| / max(1, |GSL|), matched roots
    int countDiffers = 0;
    int failures = 0;
};

Row Measure(int degree, const char* finder) {
    Row row{degree, finder};
    std::mt19937_64 rng(20240 + degree);
    std::uniform_real_distribution<double> u(-1, 1);
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(degree + 1);
    std::vector<double> z(2 * degree);
    for (int t = 0; t < kPolynomials; ++t) {
        std::vector<double> c(degree + 1);
        for (double& x : c) x = u(rng);
        if (gsl_poly_complex_solve(c.data(), degree + 1, w, z.data()) != 0) continue;
        std::vector<double> ref;
        for (int i = 0; i < degree; ++i)
            if (std::fabs(z[2 * i + 1]) <= kGslRealRatio * std::max(1.0, std::fabs(z[2 * i]))) ref.push_back(z[2 * i]);
        std::sort(ref.begin(), ref.end());
        for (double x : ref) row.worstGslBackward = std::max(row.worstGslBackward, BackwardError(c, x));
        const std::vector<double> ours = OurRealRoots(c);
        for (double x : ours) row.worstBackward = std::max(row.worstBackward, BackwardError(c, x));
        if (ours.size() != ref.size()) {
            ++row.countDiffers;
            continue;
        }
        for (size_t i = 0; i < ours.size(); ++i)
            row.worstError = std::max(row.worstError, std::fabs(ours[i] - ref[i]) / std::max(1.0, std::fabs(ref[i])));
    }
    gsl_poly_complex_workspace_free(w);
    return row;
}

TEST(RootAccuracy, RandomPolynomialsAgainstGsl) {
    const Row rows[] = {Measure(3, "SolveCubicRealRoots"), Measure(4, "SolveQuarticRealRoots"),
                        Measure(5, "IterativeQuinticRealRoots"), Measure(7, "IterativeSepticRealRoots")};
    std::string table =
        "| degree | finder | worst backward error | GSL's worst backward error | worst root error vs GSL | "
        "real-root count differs |\n|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        char line[256];
        std::snprintf(line, sizeof line, "| %d | `%s` | %.2e | %.2e | %.2e | %d of %d |\n", r.degree, r.finder,
                      r.worstBackward, r.worstGslBackward, r.worstError, r.countDiffers, kPolynomials);
        table += line;
        // Sound roots: tiny backward error; close to GSL wherever the roots
        // are well conditioned; counts agree but for near-double roots.
        EXPECT_LE(r.worstBackward, 1e-9) << r.finder;
        EXPECT_LE(r.worstError, 1e-6) << r.finder;
        EXPECT_LE(r.countDiffers, kPolynomials / 1000) << r.finder;
    }
    std::printf("\n%s\n", table.c_str());
    if (const char* out = std::getenv("KV_ROOT_ACCURACY_OUT")) {
        if (FILE* f = std::fopen(out, "w")) {
            std::fprintf(f,
                         "# Accuracy of the real-root finders\n\n"
                         "%d random polynomials per degree, coefficients uniform in [-1, 1] (fixed seeds), solved by\n"
                         "the finder named and by GSL's `gsl_poly_complex_solve` (its roots with |im| <= 1e-7 max(1, "
                         "|re|)\ncount as real). The backward error of a root x is |P(x)| / sum |c_k| |x|^k; the root "
                         "error is\n|ours - GSL| / max(1, |GSL|) over polynomials whose real-root counts agree.\n"
                         "Produced by `RootAccuracy.RandomPolynomialsAgainstGsl` "
                         "(tests/math/roots/root_accuracy_test.cpp) with\n"
                         "`KV_ROOT_ACCURACY_OUT=docs/root_accuracy.md`.\n\n%s",
                         kPolynomials, table.c_str());
            std::fclose(f);
        }
    }
}

}  // namespace

#endif  // KV_HAVE_GSL
