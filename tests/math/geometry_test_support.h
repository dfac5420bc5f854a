// Independent reference arithmetic for the geometry tests: plain 4x4
// homogeneous matrices, built and multiplied here without the kernel, so that
// the kernel is checked against definitions rather than against itself.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "math/frames/geometry_types.h"

namespace geotest {

// Row-major 4x4 homogeneous matrix.
struct H4 {
    // The `{}` initialiser makes a fresh H4 the zero matrix, not the identity. Functions that set
    // only some entries therefore start from Identity4().
    std::array<double, 16> a{};
    double& operator()(int i, int j) { return a[4 * i + j]; }
    double operator()(int i, int j) const { return a[4 * i + j]; }
};

inline H4 Identity4() {
    H4 h;
    for (int i = 0; i < 4; ++i) h(i, i) = 1.0;
    return h;
}

inline H4 operator*(const H4& x, const H4& y) {
    H4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The sum and each product are carried in long double, so where that type is wider
            // than double the entry is rounded to double only once, in the store below.
            long double s = 0;
            for (int k = 0; k < 4; ++k) s += (long double)x(i, k) * y(k, j);
            r(i, j) = (double)s;
        }
    return r;
}
inline H4 operator+(const H4& x, const H4& y) {
    H4 r;
    for (int k = 0; k < 16; ++k) r.a[k] = x.a[k] + y.a[k];
    return r;
}
inline H4 operator-(const H4& x, const H4& y) {
    H4 r;
    for (int k = 0; k < 16; ++k) r.a[k] = x.a[k] - y.a[k];
    return r;
}
inline H4 operator*(double s, const H4& x) {
    H4 r;
    for (int k = 0; k < 16; ++k) r.a[k] = s * x.a[k];
    return r;
}

// Elementary rotations by their textbook definition; axis 0, 1, 2 = x, y, z.
inline H4 Rot(int axis, double angle) {
    H4 h = Identity4();
    const double s = std::sin(angle), c = std::cos(angle);
    // Taking the two remaining axes in cyclic order puts the minus sign in the right place for
    // every axis. Axis 2 gives i = 0, j = 1, so -s lands at (0, 1); axis 1 gives i = 2, j = 0, so
    // -s lands at (2, 0) and +s at (0, 2).
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    h(i, i) = c;
    h(i, j) = -s;
    h(j, i) = s;
    h(j, j) = c;
    return h;
}

inline H4 Trans(double x, double y, double z) {
    H4 h = Identity4();
    h(0, 3) = x;
    h(1, 3) = y;
    h(2, 3) = z;
    return h;
}

inline H4 ToH4(const Frame3x4& f) {
    H4 h = Identity4();
    for (int i = 0; i < 3; ++i) {
        // The rotation is stored by columns while H4 is stored by rows, hence the swapped index:
        // element (0, 2) comes from m[6]. ToFrame must use the same mapping.
        for (int j = 0; j < 3; ++j) h(i, j) = f.R.m[3 * j + i];
    }
    h(0, 3) = f.t.x;
    h(1, 3) = f.t.y;
    h(2, 3) = f.t.z;
    return h;
}

inline H4 ToH4(const RotationMatrix& r) { return ToH4(Frame3x4{r, {0, 0, 0}}); }

// The bottom row is dropped, so a round trip through ToH4 is exact only for matrices whose last
// row is 0 0 0 1.
inline Frame3x4 ToFrame(const H4& h) {
    Frame3x4 f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.R.m[3 * j + i] = h(i, j);
    f.t = {h(0, 3), h(1, 3), h(2, 3)};
    return f;
}

inline RotationMatrix ToRotation(const H4& h) { return ToFrame(h).R; }

inline double MaxDiff(const H4& x, const H4& y) {
    double m = 0;
    for (int k = 0; k < 16; ++k) m = std::fmax(m, std::fabs(x.a[k] - y.a[k]));
    return m;
}
// Both sides receive the same constant bottom row from ToH4, so only the rotation and the
// translation can contribute.
inline double MaxDiff(const Frame3x4& x, const Frame3x4& y) { return MaxDiff(ToH4(x), ToH4(y)); }
inline double MaxDiff(const RotationMatrix& x, const RotationMatrix& y) { return MaxDiff(ToH4(x), ToH4(y)); }
inline double MaxDiff(const Vec3& x, const Vec3& y) {
    return std::fmax(std::fabs(x.x - y.x), std::fmax(std::fabs(x.y - y.y), std::fabs(x.z - y.z)));
}
inline double MaxDiff(const Twist& x, const Twist& y) { return std::fmax(MaxDiff(x.v, y.v), MaxDiff(x.w, y.w)); }

// Largest deviation of R^T R from the identity.
inline double OrthonormalityError(const RotationMatrix& r) {
    double m = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            // With storage by columns, m[3 * i + k] runs down column i, so this is the dot product
            // of columns i and j. The sign of the determinant plays no part: a reflection also
            // yields zero.
            for (int k = 0; k < 3; ++k) s += r.m[3 * i + k] * r.m[3 * j + k];
            m = std::fmax(m, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return m;
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bits count as
// equal.
inline bool BitwiseEqual(const RotationMatrix& x, const RotationMatrix& y) {
    for (int k = 0; k < 9; ++k)
        if (std::memcmp(&x.m[k], &y.m[k], sizeof(double)) != 0) return false;
    return true;
}

// Seeded source of random geometry.
class Rng {
public:
    explicit Rng(uint64_t seed) : gen_(seed) {}
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    // A braced list is evaluated from left to right, so the draws go to x, y and z in that order
    // for a given seed.
    Vec3 Vector(double range) { return {Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)}; }
    H4 RotationH() {
        // The middle angle stays inside ±1.5, short of pi/2 (about 1.5708), which keeps the z-y-x
        // angles away from gimbal lock; the outer two stay short of ±pi, where an angle wraps.
        return Rot(2, Uniform(-3.1, 3.1)) * Rot(1, Uniform(-1.5, 1.5)) * Rot(0, Uniform(-3.1, 3.1));
    }
    RotationMatrix Rotation() { return ToRotation(RotationH()); }
    Frame3x4 Frame(double range = 2.0) {
        Frame3x4 f = ToFrame(RotationH());
        // Rot leaves the last column at zero, so the translation has to be filled in separately.
        f.t = Vector(range);
        return f;
    }
    Twist TwistValue(double range = 1.0) { return {Vector(range), Vector(range)}; }

private:
    std::mt19937_64 gen_;
};

}  // namespace geotest
