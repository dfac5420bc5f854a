// Polynomials with known roots for the root-finder tests. The roots and the
// leading coefficient are chosen as dyadic numbers of few bits, so that the
// expanded coefficients are exact doubles and the roots are exact truth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "math/roots/complex.h"

namespace roots_test {

// A real root (im = 0) or a conjugate pair re +- i im, with its multiplicity.
struct KnownRoot {
    double re;
    double im;
    int multiplicity;
};

// Coefficients, ascending, of lead * prod (x - r)^m, expanded in long double.
// Fails the test when a coefficient is not exactly a double (unless `exact`
// is false, for roots that only need to be close).
inline std::vector<double> FromRoots(const std::vector<KnownRoot>& roots, double lead = 1.0, bool exact = true) {
    std::vector<long double> c{static_cast<long double>(lead)};
    auto multiply = [&c](long double a0, long double a1, long double a2, bool quadratic) {
        std::vector<long double> n(c.size() + (quadratic ? 2 : 1), 0.0L);
        for (size_t i = 0; i < c.size(); ++i) {
            n[i] += a0 * c[i];
            n[i + 1] += a1 * c[i];
            if (quadratic) n[i + 2] += a2 * c[i];
        }
        c = n;
    };
    for (const KnownRoot& r : roots) {
        for (int k = 0; k < r.multiplicity; ++k) {
            if (r.im == 0)
                multiply(-static_cast<long double>(r.re), 1.0L, 0.0L, false);
            else
                multiply(static_cast<long double>(r.re) * r.re + static_cast<long double>(r.im) * r.im,
                         -2.0L * r.re, 1.0L, true);
        }
    }
    std::vector<double> out;
    for (long double v : c) {
        const double d = static_cast<double>(v);
        if (exact) {
            EXPECT_EQ(static_cast<long double>(d), v) << "coefficient not exact; choose other roots";
        }
        out.push_back(d);
    }
    return out;
}

inline int Degree(const std::vector<KnownRoot>& roots) {
    int d = 0;
    for (const KnownRoot& r : roots) d += r.multiplicity * (r.im == 0 ? 1 : 2);
    return d;
}

// How far a root of this multiplicity may lie from the truth, relative to
// max(1, |root|): the conditioning of a multiple root is eps^(1/m).
inline double RootTolerance(int multiplicity) {
    switch (multiplicity) {
        case 1:
            return 1e-11;
        case 2:
            return 1e-7;
        case 3:
            return 1e-4;
        default:
            return 1e-3;
    }
}

// Every reported real root lies near a true real root, and every true real
// root is reported at least once (`requireAll`, odd multiplicities always)
// and at most `multiplicity` times.
inline void ExpectRealRootsMatch(const std::vector<double>& reported, const std::vector<KnownRoot>& truth,
                                 bool requireAll, const std::string& what) {
    std::vector<int> hits(truth.size(), 0);
    for (double x : reported) {
        bool matched = false;
        for (size_t t = 0; t < truth.size(); ++t) {
            const KnownRoot& r = truth[t];
            if (r.im != 0) continue;
            if (std::fabs(x - r.re) <= RootTolerance(r.multiplicity) * std::max(1.0, std::fabs(r.re))) {
                ++hits[t];
                matched = true;
                break;
            }
        }
        EXPECT_TRUE(matched) << what << ": reported root " << x << " matches no true root";
    }
    for (size_t t = 0; t < truth.size(); ++t) {
        const KnownRoot& r = truth[t];
        if (r.im != 0) continue;
        EXPECT_LE(hits[t], r.multiplicity) << what << ": root " << r.re << " reported too often";
        if (requireAll || r.multiplicity % 2 == 1) {
            EXPECT_GE(hits[t], 1) << what << ": root " << r.re << " not reported";
        }
    }
}

// Each true root (real or pair member) with multiplicity m is matched by
// exactly m reported complex roots.
inline void ExpectComplexRootsMatch(const std::vector<Complex>& reported, const std::vector<KnownRoot>& truth,
                                    const std::string& what) {
    struct Target {
        std::complex<double> z;
        int multiplicity;
        int hits;
    };
    std::vector<Target> targets;
    for (const KnownRoot& r : truth) {
        targets.push_back({{r.re, r.im}, r.multiplicity, 0});
        if (r.im != 0) targets.push_back({{r.re, -r.im}, r.multiplicity, 0});
    }
    for (const Complex& z : reported) {
        Target* best = nullptr;
        double bestDist = INFINITY;
        for (Target& t : targets) {
            const double dist = std::abs(std::complex<double>(z.re, z.im) - t.z) / std::max(1.0, std::abs(t.z));
            if (t.hits < t.multiplicity && dist < bestDist) {
                best = &t;
                bestDist = dist;
            }
        }
        ASSERT_NE(best, nullptr) << what << ": more roots than the truth has";
        EXPECT_LE(bestDist, RootTolerance(best->multiplicity))
            << what << ": root (" << z.re << ", " << z.im << ") is far from (" << best->z.real() << ", "
            << best->z.imag() << ")";
        ++best->hits;
    }
    for (const Target& t : targets)
        EXPECT_EQ(t.hits, t.multiplicity) << what << ": root (" << t.z.real() << ", " << t.z.imag() << ")";
}

inline void ExpectAscending(const std::vector<double>& v, const std::string& what) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << what << ": roots not ascending";
}

}  // namespace roots_test
