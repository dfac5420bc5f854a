// The rigid-body side of the dynamics tests' own Newton-Euler: random link
// bodies about their centres of mass, their records about the link origin,
// and the small world-coordinate products the reference needs.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"

namespace rigid_body_test {

struct TestBody {
    double m;
    Vec3 c;           // centre of mass in link coordinates
    double ic[3][3];  // inertia about the centre, link coordinates
};

inline TestBody RandomBody(geotest::Rng& rng) {
    TestBody b;
    b.m = rng.Uniform(0.5, 4.0);
    b.c = rng.Vector(60);
    // A A^T + diagonal: symmetric positive definite.
    double a[3][3];
    for (auto& row : a)
        for (double& x : row) x = rng.Uniform(-30, 30);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            b.ic[i][j] = i == j ? 500.0 : 0.0;
            for (int k = 0; k < 3; ++k) b.ic[i][j] += a[i][k] * a[j][k];
        }
    return b;
}

// The record about the link origin: parallel axes, first moment m c.
inline RigidBodyRecord RecordOf(const TestBody& b) {
    const double c[3] = {b.c.x, b.c.y, b.c.z};
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    double io[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) io[i][j] = b.ic[i][j] + b.m * ((i == j ? cc : 0.0) - c[i] * c[j]);
    return {{io[0][0], io[1][1], io[2][2], io[0][1], io[1][2], io[0][2], b.m * c[0], b.m * c[1], b.m * c[2], b.m}};
}

// R I R^T w.
inline Vec3 WorldInertiaTimes(const RotationMatrix& r, const double ic[3][3], const Vec3& w) {
    const Vec3 l = RotateTransposed(r, w);
    const Vec3 il = {ic[0][0] * l.x + ic[0][1] * l.y + ic[0][2] * l.z, ic[1][0] * l.x + ic[1][1] * l.y + ic[1][2] * l.z,
                     ic[2][0] * l.x + ic[2][1] * l.y + ic[2][2] * l.z};
    return Rotate(r, il);
}

// h (p, w): a point for w = 1, a direction for w = 0.
inline Vec3 Apply(const geotest::H4& h, const Vec3& p, double w) {
    return {h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2) * p.z + w * h(0, 3),
            h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2) * p.z + w * h(1, 3),
            h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2) * p.z + w * h(2, 3)};
}

inline Frame3x4 Times(Frame3x4 a, const Frame3x4& b) {
    PostMultiplyFrame(a, b);
    return a;
}

// mm/s^2, down.
inline constexpr Vec3 kGravity = {0.0, 0.0, -9806.65};

}  // namespace rigid_body_test
