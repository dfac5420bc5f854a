// Truncated power series in time (Taylor coefficients c_k = f^(k) / k!, up to
// the third), with their own arithmetic: Cauchy products, recurrences for
// the square root, quotient, sine and cosine, and the inverse functions by
// integrating their derivative series. The mapping models' jets are checked
// against the closed-form geometry evaluated in this arithmetic.
#pragma once

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>

#include "kinematics/graph/acs_dof_params.h"
#include "math/frames/geometry_types.h"

namespace acs_dof_series {

struct Series {
    double c[4] = {0, 0, 0, 0};
};

inline Series Constant(double v) { return Series{{v, 0, 0, 0}}; }
inline Series FromJet(const CoordinateJet& j) { return Series{{j.pos, j.vel, j.acc / 2.0, j.jerk / 6.0}}; }
inline CoordinateJet ToJet(const Series& s) { return CoordinateJet{s.c[0], s.c[1], 2.0 * s.c[2], 6.0 * s.c[3]}; }

inline Series operator+(const Series& a, const Series& b) {
    Series r;
    for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] + b.c[k];
    return r;
}
inline Series operator-(const Series& a, const Series& b) {
    Series r;
    for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] - b.c[k];
    return r;
}
inline Series operator*(double s, const Series& a) {
    Series r;
    for (int k = 0; k < 4; ++k) r.c[k] = s * a.c[k];
    return r;
}
inline Series operator+(const Series& a, double v) { return a + Constant(v); }
inline Series operator*(const Series& a, const Series& b) {
    Series r;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j <= k; ++j) r.c[k] += a.c[j] * b.c[k - j];
    return r;
}
inline Series operator/(const Series& a, const Series& b) {
    Series q;
    for (int k = 0; k < 4; ++k) {
        double s = a.c[k];
        for (int j = 0; j < k; ++j) s -= q.c[j] * b.c[k - j];
        q.c[k] = s / b.c[0];
    }
    return q;
}
inline Series Sqrt(const Series& a) {
    Series s;
    s.c[0] = std::sqrt(a.c[0]);
    for (int k = 1; k < 4; ++k) {
        double t = a.c[k];
        for (int j = 1; j < k; ++j) t -= s.c[j] * s.c[k - j];
        s.c[k] = t / (2.0 * s.c[0]);
    }
    return s;
}
inline void SinCos(const Series& x, Series& s, Series& c) {
    s = Constant(std::sin(x.c[0]));
    c = Constant(std::cos(x.c[0]));
    for (int k = 1; k < 4; ++k) {
        double sk = 0.0, ck = 0.0;
        for (int j = 1; j <= k; ++j) {
            sk += j * x.c[j] * c.c[k - j];
            ck -= j * x.c[j] * s.c[k - j];
        }
        s.c[k] = sk / k;
        c.c[k] = ck / k;
    }
}
inline Series Sin(const Series& x) {
    Series s, c;
    SinCos(x, s, c);
    return s;
}
inline Series Cos(const Series& x) {
    Series s, c;
    SinCos(x, s, c);
    return c;
}
// d/dt, exact up to the second coefficient (the third is unknown).
inline Series Derivative(const Series& x) { return Series{{x.c[1], 2.0 * x.c[2], 3.0 * x.c[3], 0.0}}; }
inline Series Integral(const Series& g, double value) {
    return Series{{value, g.c[0], g.c[1] / 2.0, g.c[2] / 3.0}};
}
inline Series Asinh(const Series& x) { return Integral(Derivative(x) / Sqrt(x * x + 1.0), std::asinh(x.c[0])); }
inline Series Acos(const Series& x) {
    return Integral(-1.0 * Derivative(x) / Sqrt(-1.0 * (x * x) + 1.0), std::acos(x.c[0]));
}

// A seeded jet around a value: derivatives within +-spread.
inline CoordinateJet RandomJet(std::mt19937& rng, double value, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return CoordinateJet{value, spread * u(rng), spread * u(rng), spread * u(rng)};
}

// Componentwise |a - b| <= tol * max(1, |b|).
inline bool JetsClose(const CoordinateJet& a, const CoordinateJet& b, double tol) {
    const double x[4] = {a.pos, a.vel, a.acc, a.jerk}, y[4] = {b.pos, b.vel, b.acc, b.jerk};
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(x[k] - y[k]) <= tol * std::fmax(1.0, std::fabs(y[k])))) return false;
    return true;
}

// Parameter sets of each kind, p holding the model parameters in order.
inline CAcsDofParams MakeSet(int32_t kind, double k, std::initializer_list<double> p) {
    CAcsDofParams set;
    InitAcsDofParams(set, kind);
    set.ratio = k;
    int i = 0;
    for (double v : p) set.p[i++] = v;
    return set;
}
inline CAcsDofParams SpiralSet(double k, double R0, double pitch, double S) {
    return MakeSet(kAcsDofSpiral, k, {R0, pitch, S});
}
inline CAcsDofParams DrumSet(double k, double R, double W, double d, double Lr, double Lf, double L0) {
    return MakeSet(kAcsDofDrum, k, {R, W, d, Lr, Lf, L0});
}
inline CAcsDofParams HydraulicSet(double ax, double ay, double bx, double by) {
    return MakeSet(kAcsDofHydraulic, 1.0, {ax, ay, bx, by});
}
inline CAcsDofParams CrankSet(double r, double l, double e, uint8_t branch) {
    CAcsDofParams set = MakeSet(kAcsDofCrank, 1.0, {r, l, e});
    set.branch = branch;
    return set;
}

inline std::string Show(const CoordinateJet& j) {
    char text[160];
    std::snprintf(text, sizeof(text), "(%.17g, %.17g, %.17g, %.17g)", j.pos, j.vel, j.acc, j.jerk);
    return text;
}

}  // namespace acs_dof_series
