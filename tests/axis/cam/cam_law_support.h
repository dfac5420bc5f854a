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
        const Sample s = At(f, x0 + (x1 - x0) * i / samples);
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

}  // namespace cam_test
