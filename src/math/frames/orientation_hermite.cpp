/*
 * Turns a pose with a twist into heading values, and builds and evaluates a quintic segment
 * between two orientations. Building stores the relative rotation vector and the rates at both
 * ends; evaluation multiplies five exponentials onto R0, one for each stored vector. The segment
 * holds no duration: its end rates count per unit of x, so a caller with another time scale must
 * convert them before building.
 */
#include "math/frames/orientation_hermite.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

void InitPoseWithTwist(PoseWithTwist& record) {
    record.pose = kIdentityFrame;
    record.twist = {{0, 0, 0}, {0, 0, 0}};
}

HeadingZState HeadingZStateOfPoseWithTwist(const PoseWithTwist& record) {
    const SinCos h = HeadingOfRotation(record.pose.R);
    return {h.s, h.c, record.pose.t.z, record.twist.v.z, record.twist.w.z};
}

void AngleFromHeadingZState(const HeadingZState& state, double out[4]) {
    // Only the direction of the pair matters, so (3, 4) gives the same angle as (0.6, 0.8); the
    // result lies in [-pi, pi].
    out[0] = std::atan2(state.s, state.c);
    out[1] = state.z;
    out[2] = state.vz;
    out[3] = state.wz;
}

OrientationHermite BuildOrientationHermite(const FrameState& start, const FrameState& end) {
    OrientationHermite h;
    h.R0 = start.pose.R;
    // relative = R1 R0^T, the rotation applied on the base side that carries R0 to R1.
    RotationMatrix relative = end.pose.R;
    PostMultiplyRotationTransposed(relative, start.pose.R);
    h.phi = LogOfRotation(relative);
    h.w0 = start.vel.w;
    h.alpha0 = start.acc.w;
    h.w1 = end.vel.w;
    h.alpha1 = end.acc.w;
    // Rest means a rate whose square is exactly zero; the slightest larger motion keeps its
    // acceleration.
    if (std::sqrt(2.0 * Dot(h.w0, h.w0)) == 0.0) h.alpha0 = 0.0 * h.alpha0;
    if (std::sqrt(2.0 * Dot(h.w1, h.w1)) == 0.0) h.alpha1 = 0.0 * h.alpha1;
    return h;
}

void EvaluateOrientationHermite(const OrientationHermite& record, double x, RotationMatrix& rotation, Vec3* omega,
                                Vec3* alpha) {
    // At x = 1 the phi weight is 10 - 15 + 6 = 1 and the other four value weights are 0, so the
    // product ends at exp(phi) R0.
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    // Weights b, b', b'' of w0, alpha0, phi, w1, alpha1, applied in that order.
    const double b[5][3] = {
        {x - 6 * x3 + 8 * x4 - 3 * x5, 1 - 18 * x2 + 32 * x3 - 15 * x4, -36 * x + 96 * x2 - 60 * x3},
        {0.5 * x2 - 1.5 * x3 + 1.5 * x4 - 0.5 * x5, x - 4.5 * x2 + 6 * x3 - 2.5 * x4, 1 - 9 * x + 18 * x2 - 10 * x3},
        {10 * x3 - 15 * x4 + 6 * x5, 30 * x2 - 60 * x3 + 30 * x4, 60 * x - 180 * x2 + 120 * x3},
        {-4 * x3 + 7 * x4 - 3 * x5, -12 * x2 + 28 * x3 - 15 * x4, -24 * x + 84 * x2 - 60 * x3},
        {0.5 * x3 - x4 + 0.5 * x5, 1.5 * x2 - 4 * x3 + 2.5 * x4, 3 * x - 12 * x2 + 10 * x3},
    };
    const Vec3* v[5] = {&record.w0, &record.alpha0, &record.phi, &record.w1, &record.alpha1};
    RotationMatrix r = record.R0;
    Vec3 w = {0, 0, 0}, a = {0, 0, 0};
    const bool wantAlpha = omega && alpha;
    for (int k = 0; k < 5; ++k) {
        RotationMatrix e = RotationFromRotationVector(b[k][0] * *v[k]);
        // r becomes e * before: later factors stand on the left. Rotations do not commute, so the
        // order of v and b must stay matched.
        const RotationMatrix before = r;
        r = e;
        PostMultiplyRotation(r, before);
        if (!omega) continue;
        const Vec3 rate = b[k][1] * *v[k];
        Vec3 rotated;
        RotateAxialVector(e, w, rotated);
        w = rotated + rate;
        if (wantAlpha) {
            RotateAxialVector(e, a, rotated);
            // Derivative of w = e * w_old + rate. The new w can stand in for e * w_old in the
            // cross product because rate x rate is zero.
            a = rotated + b[k][2] * *v[k] + Cross(rate, w);
        }
    }
    rotation = r;
    if (omega) *omega = w;
    if (wantAlpha) *alpha = a;
}
