#include "math/frames/exp_map.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

namespace {

// Below this rotation angle the coefficients are their series, which the
// terms left out (theta^6 and beyond) no longer change in double.
constexpr double kSeriesAngle = 1e-2;

// 3x4 matrix stored like a frame: 3x3 block by columns, then the fourth column.
struct Block34 {
    double m[12];
    double& operator()(int i, int j) { return m[3 * j + i]; }
    double operator()(int i, int j) const { return m[3 * j + i]; }
};

// The 3x4 part of a twist matrix.
Block34 TwistBlock(const Twist& xi) {
    const Vec3& w = xi.w;
    return {{0, w.z, -w.y, -w.z, 0, w.x, w.y, -w.x, 0, xi.v.x, xi.v.y, xi.v.z}};
}

// (3x4 part of) a * x-hat, where x-hat has a zero last row: no translation
// term of a enters.
Block34 TimesTwist(const Block34& a, const Block34& x) {
    Block34 r;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) r(i, j) = a(i, 0) * x(0, j) + a(i, 1) * x(1, j) + a(i, 2) * x(2, j);
    return r;
}

using Matrix6 = double[6][6];

}  // namespace

Frame3x4 FrameFromTwistExponential(const Twist& xi) {
    const double t2 = Dot(xi.w, xi.w);
    if (t2 == 0.0) return {kIdentityRotation, xi.v};
    const double theta = std::sqrt(t2);
    double g, f;
    if (theta > kSeriesAngle) {
        // 1 - cos(theta) as 2 sin^2(theta/2): no cancellation at small angles
        const double s = std::sin(theta / 2.0);
        g = 2.0 * s * s / t2;
        f = (theta - std::sin(theta)) / (t2 * theta);
    } else {
        g = 0.5 - (1.0 - t2 / 30.0) * t2 / 24.0;
        f = 1.0 / 6.0 - (1.0 - t2 / 42.0) * t2 / 120.0;
    }
    const Block34 x1 = TwistBlock(xi);
    const Block34 x2 = TimesTwist(x1, x1);
    const Block34 x3 = TimesTwist(x2, x1);
    Block34 e = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    for (int k = 0; k < 12; ++k) e.m[k] += x1.m[k];
    for (int k = 0; k < 12; ++k) e.m[k] += g * x2.m[k];
    for (int k = 0; k < 12; ++k) e.m[k] += f * x3.m[k];
    Frame3x4 out;
    for (int k = 0; k < 9; ++k) out.R.m[k] = e.m[k];
    out.t = {e.m[9], e.m[10], e.m[11]};
    return out;
}

Twist LogOfFrame(const Frame3x4& frame) {
    const Vec3 w = LogOfRotation(frame.R);
    const RotationMatrix& r = frame.R;
    double c = (r(0, 0) + r(1, 1) + r(2, 2) + 1.0) / 2.0 - 1.0;
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
    const double theta = std::acos(c);
    double beta;
    if (std::fabs(theta) > kSeriesAngle) {
        const double s = std::sin(theta / 2.0);
        beta = (1.0 - theta * std::sin(theta) / (4.0 * s * s)) / (theta * theta);
    } else {
        // 1/12 + theta^2/720 + theta^4/30240
        const double t2 = theta * theta;
        beta = (t2 / 42.0 + 1.0) * (t2 / 720.0) + 0.08333333333333333;
    }
    // v = (I - [w]x / 2 + beta [w]x^2) t
    const Vec3& t = frame.t;
    const Vec3 wt = Cross(w, t);
    const Vec3 wwt = Cross(w, wt);
    return {t - 0.5 * wt + beta * wwt, w};
}

Twist MultiplySpatialInertiaTwist(const SpatialInertia& in, const Twist& twist) {
    const Vec3 h = {in.hx, in.hy, in.hz};
    const Vec3& w = twist.w;
    const Vec3 iw = {in.Ixx * w.x + in.Ixy * w.y + in.Ixz * w.z, in.Ixy * w.x + in.Iyy * w.y + in.Iyz * w.z,
                     in.Ixz * w.x + in.Iyz * w.y + in.Izz * w.z};
    return {in.m * twist.v - Cross(h, w), iw + Cross(h, twist.v)};
}

void TransformSpatialInertia(SpatialInertia& in, const Frame3x4& frame) {
    // M acts on (w, v): [[I, [h]x], [-[h]x, m 1]].
    Matrix6 m = {};
    m[0][0] = in.Ixx, m[1][1] = in.Iyy, m[2][2] = in.Izz;
    m[0][1] = m[1][0] = in.Ixy;
    m[1][2] = m[2][1] = in.Iyz;
    m[0][2] = m[2][0] = in.Ixz;
    const double hx = in.hx, hy = in.hy, hz = in.hz;
    const double hs[3][3] = {{0, -hz, hy}, {hz, 0, -hx}, {-hy, hx, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][3 + j] = hs[i][j];
            m[3 + i][j] = -hs[i][j];
        }
    for (int i = 0; i < 3; ++i) m[3 + i][3 + i] = in.m;

    // X = [[R, 0], [[t]x R, R]], the adjoint of F on (w, v).
    const RotationMatrix& r = frame.R;
    const Vec3& t = frame.t;
    const double ts[3][3] = {{0, -t.z, t.y}, {t.z, 0, -t.x}, {-t.y, t.x, 0}};
    Matrix6 x = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            x[i][j] = x[3 + i][3 + j] = r(i, j);
            x[3 + i][j] = ts[i][0] * r(0, j) + ts[i][1] * r(1, j) + ts[i][2] * r(2, j);
        }

    // Z = (X^T M) X
    Matrix6 xm, z;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double s = 0.0;
            for (int k = 0; k < 6; ++k) s += x[k][i] * m[k][j];
            xm[i][j] = s;
        }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double s = 0.0;
            for (int k = 0; k < 6; ++k) s += xm[i][k] * x[k][j];
            z[i][j] = s;
        }
    in = {z[0][0], z[1][1], z[2][2], z[0][1], z[1][2], z[0][2], z[2][4], z[0][5], z[1][3], z[3][3]};
}

void TransformPlanarInertia(PlanarInertia& in, const Pose2D& pose) {
    const double s = pose.s, c = pose.c;
    // q = -R^T p, the translation of the inverse pose.
    const double qx = -(c * pose.x + s * pose.y);
    const double qy = -(-s * pose.x + c * pose.y);
    const double i2 = in.I + in.m * (qx * qx + qy * qy) - 2.0 * (qx * in.hx + qy * in.hy);
    const double ux = in.hx - in.m * qx, uy = in.hy - in.m * qy;
    in = {i2, c * ux - s * uy, s * ux + c * uy, in.m};
}
