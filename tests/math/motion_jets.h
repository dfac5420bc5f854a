// Analytic truth for moving frames: a homogeneous matrix together with its
// first three time derivatives, combined by the Leibniz rule, and the spatial
// twists read off them by definition (V^ = T' T^-1 and its derivatives).
#pragma once

#include <functional>

#include "math/geometry_test_support.h"

namespace geotest {

struct H4Jet {
    H4 d[4];    // T, T', T'', T'''
};

inline H4Jet operator*(const H4Jet& a, const H4Jet& b) {
    H4Jet r;
    r.d[0] = a.d[0] * b.d[0];
    r.d[1] = a.d[1] * b.d[0] + a.d[0] * b.d[1];
    r.d[2] = a.d[2] * b.d[0] + 2.0 * (a.d[1] * b.d[1]) + a.d[0] * b.d[2];
    r.d[3] = a.d[3] * b.d[0] + 3.0 * (a.d[2] * b.d[1]) + 3.0 * (a.d[1] * b.d[2]) + a.d[0] * b.d[3];
    return r;
}

// A scalar polynomial c0 + c1 t + ... + c4 t^4 with its derivatives at t.
struct Poly4 {
    double c[5];
    void At(double t, double out[4]) const {
        out[0] = c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * c[4])));
        out[1] = c[1] + t * (2 * c[2] + t * (3 * c[3] + t * 4 * c[4]));
        out[2] = 2 * c[2] + t * (6 * c[3] + t * 12 * c[4]);
        out[3] = 6 * c[3] + t * 24 * c[4];
    }
};

// Rotation about a coordinate axis by a moving angle: with K the generator,
// R' = q' K R, R'' = (q'' K + q'^2 K^2) R, R''' = (q''' K + 3 q' q'' K^2 + q'^3 K^3) R.
inline H4Jet RotJet(int axis, const double q[4]) {
    H4 k;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    k(j, i) = 1.0;
    k(i, j) = -1.0;
    const H4 k2 = k * k, k3 = k2 * k;
    const H4 r = Rot(axis, q[0]);
    H4Jet out;
    out.d[0] = r;
    out.d[1] = q[1] * (k * r);
    out.d[2] = (q[2] * k + (q[1] * q[1]) * k2) * r;
    out.d[3] = (q[3] * k + (3 * q[1] * q[2]) * k2 + (q[1] * q[1] * q[1]) * k3) * r;
    return out;
}

inline H4Jet TransJet(const double x[4], const double y[4], const double z[4]) {
    H4Jet out;
    out.d[0] = Trans(x[0], y[0], z[0]);
    for (int n = 1; n < 4; ++n) {
        out.d[n](0, 3) = x[n];
        out.d[n](1, 3) = y[n];
        out.d[n](2, 3) = z[n];
    }
    return out;
}

inline Twist Vee(const H4& h) { return {{h(0, 3), h(1, 3), h(2, 3)}, {h(2, 1), h(0, 2), h(1, 0)}}; }

inline H4 RigidInverse(const H4& h) {
    H4 r = Identity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = h(j, i);
    for (int i = 0; i < 3; ++i) r(i, 3) = -(h(0, i) * h(0, 3) + h(1, i) * h(1, 3) + h(2, i) * h(2, 3));
    return r;
}

// The frame state of a moving frame from T and its derivatives:
// W = T' T^-1, W' = (T'' - W T') T^-1, W'' = (T''' - 2 W' T' - W T'') T^-1.
inline FrameState StateOf(const H4Jet& j) {
    const H4 ti = RigidInverse(j.d[0]);
    const H4 w = j.d[1] * ti;
    const H4 w1 = (j.d[2] - w * j.d[1]) * ti;
    const H4 w2 = (j.d[3] - 2.0 * (w1 * j.d[1]) - w * j.d[2]) * ti;
    return {ToFrame(j.d[0]), Vee(w), Vee(w1), Vee(w2)};
}

// A smooth motion: T(t) = Trans(p(t)) R_a(q(t)) R_b(r(t)) with quartic
// polynomials, seeded.
struct Motion {
    Poly4 px, py, pz, q, r;
    int axisA, axisB;

    static Motion Random(Rng& rng, int axisA, int axisB, double range = 1.0) {
        Motion m;
        for (Poly4* p : {&m.px, &m.py, &m.pz, &m.q, &m.r})
            for (double& c : p->c) c = rng.Uniform(-range, range);
        m.axisA = axisA;
        m.axisB = axisB;
        return m;
    }

    H4Jet At(double t) const {
        double x[4], y[4], z[4], a[4], b[4];
        px.At(t, x), py.At(t, y), pz.At(t, z), q.At(t, a), r.At(t, b);
        return TransJet(x, y, z) * RotJet(axisA, a) * RotJet(axisB, b);
    }
};

// Central differences of order 6 (first, second) and 4 (third derivative) of
// a matrix-valued function of time.
inline H4Jet FiniteDifferenceJet(const std::function<H4(double)>& f, double t, double h) {
    H4 s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    H4Jet j;
    j.d[0] = s[3];
    j.d[1] = (1.0 / (60 * h)) * ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2]));
    j.d[2] = (1.0 / (180 * h * h)) *
             (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]);
    j.d[3] = (1.0 / (8 * h * h * h)) * (-1.0 * (s[6] - s[0]) + 8.0 * (s[5] - s[1]) - 13.0 * (s[4] - s[2]));
    return j;
}

}  // namespace geotest
