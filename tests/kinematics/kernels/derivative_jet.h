// A jet of a scalar function of time at one instant: value and first three
// derivatives, carried exactly through arithmetic and smooth functions. Used
// to build kernel inputs from known motions, so that a kernel's answer can be
// checked against the motion's own derivatives.
#pragma once

#include <cmath>
#include <random>

#include "math/frames/geometry_types.h"

namespace kin_test {

struct DJet {
    double d[4] = {0, 0, 0, 0};

    static DJet Constant(double v) { return DJet{{v, 0, 0, 0}}; }
    CoordinateJet AsCoordinate() const { return CoordinateJet{d[0], d[1], d[2], d[3]}; }
};

inline DJet operator+(const DJet& a, const DJet& b) {
    return DJet{{a.d[0] + b.d[0], a.d[1] + b.d[1], a.d[2] + b.d[2], a.d[3] + b.d[3]}};
}
inline DJet operator-(const DJet& a, const DJet& b) {
    return DJet{{a.d[0] - b.d[0], a.d[1] - b.d[1], a.d[2] - b.d[2], a.d[3] - b.d[3]}};
}
inline DJet operator*(double s, const DJet& a) { return DJet{{s * a.d[0], s * a.d[1], s * a.d[2], s * a.d[3]}}; }
inline DJet operator*(const DJet& a, const DJet& b) {
    return DJet{{a.d[0] * b.d[0], a.d[1] * b.d[0] + a.d[0] * b.d[1],
                 a.d[2] * b.d[0] + 2 * a.d[1] * b.d[1] + a.d[0] * b.d[2],
                 a.d[3] * b.d[0] + 3 * a.d[2] * b.d[1] + 3 * a.d[1] * b.d[2] + a.d[0] * b.d[3]}};
}

// f(g) from the derivatives f0..f3 of f at g's value (Faa di Bruno).
inline DJet Compose(double f0, double f1, double f2, double f3, const DJet& g) {
    const double g1 = g.d[1], g2 = g.d[2], g3 = g.d[3];
    return DJet{{f0, f1 * g1, f2 * g1 * g1 + f1 * g2, f3 * g1 * g1 * g1 + 3 * f2 * g1 * g2 + f1 * g3}};
}
inline DJet Sin(const DJet& g) {
    const double s = std::sin(g.d[0]), c = std::cos(g.d[0]);
    return Compose(s, c, -s, -c, g);
}
inline DJet Cos(const DJet& g) {
    const double s = std::sin(g.d[0]), c = std::cos(g.d[0]);
    return Compose(c, -s, -c, s, g);
}
inline DJet Sqrt(const DJet& g) {
    const double r = std::sqrt(g.d[0]);
    return Compose(r, 0.5 / r, -0.25 / (r * g.d[0]), 0.375 / (r * g.d[0] * g.d[0]), g);
}

// A quartic a0 + a1 t + ... + a4 t^4 with seeded coefficients around a
// centre value, its jet at t.
struct Quartic {
    double a[5];
    DJet At(double t) const {
        DJet j;
        j.d[0] = a[0] + t * (a[1] + t * (a[2] + t * (a[3] + t * a[4])));
        j.d[1] = a[1] + t * (2 * a[2] + t * (3 * a[3] + t * 4 * a[4]));
        j.d[2] = 2 * a[2] + t * (6 * a[3] + t * 12 * a[4]);
        j.d[3] = 6 * a[3] + t * 24 * a[4];
        return j;
    }
};

inline Quartic RandomQuartic(std::mt19937& rng, double centre, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Quartic q{{centre + spread * u(rng), spread * u(rng), spread * u(rng), spread * u(rng), spread * u(rng)}};
    return q;
}

// |a - b| within rel * max(1, |b|).
inline bool CloseRel(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::fmax(1.0, std::fabs(b)); }

}  // namespace kin_test
