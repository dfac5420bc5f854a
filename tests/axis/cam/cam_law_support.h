// Shared helpers of the cam tests: laws made on seeded segments and the
// independent checks (finite differences, scans) they are held against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "axis/cam/motion_function.h"

namespace cam_test {

struct Sample {
    double p, v, a, j;
};

inline Sample At(MotionFunction& f, double x) {
    Sample s{NAN, NAN, NAN, NAN};
    EXPECT_EQ(f.Evaluate(x, &s.p, &s.v, &s.a, &s.j), kMfOk) << "x " << x;
    return s;
}

// Owns a motion function made by CreateMotionFunction.
struct LawHolder {
    MotionFunction* f = nullptr;
    LawHolder() = default;
    explicit LawHolder(MotionFunction* fn) : f(fn) {}
    LawHolder(LawHolder&& o) noexcept : f(o.f) { o.f = nullptr; }
    LawHolder& operator=(LawHolder&& o) noexcept {
        std::swap(f, o.f);
        return *this;
    }
    ~LawHolder() { DestroyMotionFunction(f, kDestroyFreesMemory); }
    MotionFunction* operator->() const { return f; }
    MotionFunction& operator*() const { return *f; }
};

inline LawHolder MakeLaw(MotionFunctionType type, double x0, double y0, double x1, double y1) {
    MotionFunction* f = nullptr;
    EXPECT_EQ(CreateMotionFunction(type, &f), S_OK_);
    f->x0 = x0;
    f->y0 = y0;
    f->x1 = x1;
    f->y1 = y1;
    f->dx = x1 - x0;
    f->dy = y1 - y0;
    return LawHolder(f);
}

// The largest magnitude of each order over a dense scan (the scale of the
// tolerances).
inline void Magnitudes(MotionFunction& f, double out[4], int samples = 4000) {
    for (int k = 0; k < 4; ++k) out[k] = 0;
    double x0, x1;
    f.GetRange(&x0, &x1);
    for (int i = 0; i <= samples; ++i) {
        const Sample s = At(f, i == samples ? x1 : x0 + (x1 - x0) * i / samples);
        const double v[4] = {s.p, s.v, s.a, s.j};
        for (int k = 0; k < 4; ++k) out[k] = std::fmax(out[k], std::fabs(v[k]));
    }
}

inline double OrderValue(const Sample& s, int order) {
    return order == 0 ? s.p : order == 1 ? s.v : order == 2 ? s.a : s.j;
}

// Minimum and maximum of one order by a dense scan, refined around the best
// sample on a finer grid.
inline void ScanExtrema(MotionFunction& f, int order, int samples, double* lo, double* hi) {
    double x0, x1;
    f.GetRange(&x0, &x1);
    const double h = (x1 - x0) / samples;
    double bestLo = INFINITY, bestHi = -INFINITY, xLo = x0, xHi = x0;
    for (int i = 0; i <= samples; ++i) {
        const double x = i == samples ? x1 : x0 + i * h;
        const double v = OrderValue(At(f, x), order);
        if (v < bestLo) bestLo = v, xLo = x;
        if (v > bestHi) bestHi = v, xHi = x;
    }
    for (int i = -1000; i <= 1000; ++i) {
        const double a = std::fmin(x1, std::fmax(x0, xLo + i * h / 1000));
        const double b = std::fmin(x1, std::fmax(x0, xHi + i * h / 1000));
        bestLo = std::fmin(bestLo, OrderValue(At(f, a), order));
        bestHi = std::fmax(bestHi, OrderValue(At(f, b), order));
    }
    *lo = bestLo;
    *hi = bestHi;
}

inline double ScaleOf(double value) { return 1 + std::fabs(value); }

// Extrema, master positions and characteristic values of every law
// (plain and warped) against dense scans.
inline void CheckSearches(const char* name, MotionFunction& f) {
    SCOPED_TRACE(name);
    double rx0, rx1;
    f.GetRange(&rx0, &rx1);
    const double rdx = rx1 - rx0;
    double mags[4];
    Magnitudes(f, mags);
    MotionExtremum lo[4], hi[4];
    ASSERT_EQ(f.GetExtrema(lo, hi, 3), kMfOk);
    for (int k = 0; k < 4; ++k) {
        double sLo, sHi;
        ScanExtrema(f, k, 100000, &sLo, &sHi);
        const double tol = 1e-6 * ScaleOf(mags[k]);
        EXPECT_NEAR(lo[k].value, sLo, tol) << "order " << k;
        EXPECT_NEAR(hi[k].value, sHi, tol) << "order " << k;
        EXPECT_GE(lo[k].master, rx0 - 1e-9);
        EXPECT_LE(hi[k].master, rx1 + 1e-9);
        if (k < 3) {
            EXPECT_NEAR(OrderValue(At(f, lo[k].master), k), lo[k].value, tol) << "order " << k;
            EXPECT_NEAR(OrderValue(At(f, hi[k].master), k), hi[k].value, tol) << "order " << k;
        }
    }
    // Master positions: every crossing of a dense scan is found, and every
    // position found evaluates to the slave value.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    const int n = 100000;
    std::vector<double> ps(n + 1);
    for (int i = 0; i <= n; ++i) ps[i] = At(f, i == n ? rx1 : rx0 + rdx * i / n).p;
    for (int trial = 0; trial < 5; ++trial) {
        const double s = lo[0].value + (hi[0].value - lo[0].value) * u(rng);
        RtVector<double> found;
        ASSERT_EQ(f.FindMasterPositions(s, found, 1e-10), kMfOk);
        for (double x : found) EXPECT_NEAR(At(f, x).p, s, 1e-8 * ScaleOf(mags[0])) << "at " << x;
        for (uint64_t i = 1; i < found.Count(); ++i) EXPECT_LT(found[i - 1], found[i]);
        for (int i = 0; i < n; ++i) {
            if ((ps[i] - s) * (ps[i + 1] - s) >= 0) continue;
            const double a = rx0 + rdx * i / n, b = rx0 + rdx * (i + 1) / n;
            bool hit = false;
            for (double x : found) hit = hit || (x >= a - 1e-9 && x <= b + 1e-9);
            EXPECT_TRUE(hit) << "crossing of " << s << " in [" << a << ", " << b << "] missed";
        }
    }
    // Characteristic values against a midpoint Riemann sum.
    double mean = 0, rms = 0;
    ASSERT_EQ(f.GetCharacteristics(&mean, &rms, 100000), kMfOk);
    double sumV = 0, sumA = 0;
    const int m = 200000;
    for (int i = 0; i < m; ++i) {
        const Sample sm = At(f, rx0 + rdx * (i + 0.5) / m);
        sumV += std::fabs(sm.v);
        sumA += sm.a * sm.a;
    }
    EXPECT_NEAR(mean, sumV / m, 1e-4 * ScaleOf(mags[1]));
    EXPECT_NEAR(rms, std::sqrt(sumA / m), 1e-4 * ScaleOf(mags[2]));
}

}  // namespace cam_test
