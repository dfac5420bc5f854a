// Stand-ins for what a tracking command hands the frame sources: master
// axes that move by a closed form of time, an axis reference with a settable
// state and a tracked frame object with a fixed pose; and small frame helpers
// written apart from the frame algebra under test.
#pragma once

#include <cmath>
#include <functional>

#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "math/frames/frame_algebra.h"

namespace tracking_test {

inline constexpr double kPi = 3.14159265358979323846;

// A master axis: position, velocity and acceleration as functions of the
// time in seconds; `failWith` makes every sample invalid with that code.
class FakeAxis final : public AxisPositionSource {
public:
    std::function<double(double)> position = [](double) { return 0.0; };
    std::function<double(double)> velocity = [](double) { return 0.0; };
    std::function<double(double)> acceleration = [](double) { return 0.0; };
    HRESULT failWith = 0;
    int samples = 0;

    void SampleAxis(AxisPositionSample& out, int64_t time, uint32_t, uint64_t aux[2]) override {
        ++samples;
        EXPECT_EQ(aux[0], 0u);
        EXPECT_EQ(aux[1], 0u);
        if (failWith) {
            out = {0, failWith, 0, 0, 0};
            return;
        }
        const double t = double(time) / 1e9;
        out = {1, 0, velocity(t), acceleration(t), position(t)};
    }

    // p(t) = p0 + v0 t + a t^2 / 2.
    void MoveWith(double p0, double v0, double a) {
        position = [=](double t) { return p0 + v0 * t + a * t * t / 2; };
        velocity = [=](double t) { return v0 + a * t; };
        acceleration = [=](double) { return a; };
    }
};

class FakeAxisReference final : public TrackingAxisReference {
public:
    uint16_t state = 8;
    uint16_t GetAxisState() override { return state; }
};

class FakeTrackedObject final : public IKinObstacleGeometry {
public:
    Frame3x4 pose = kIdentityFrame;
    int refs = 1;
    int poseQueries = 0;

    uint32_t AddRef() override { return uint32_t(++refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryCurrentPose(Frame3x4* out) override {
        *out = pose;
        return S_OK_;
    }
    HRESULT GetGlobalPose(Frame3x4* out) override {
        ++poseQueries;
        *out = pose;
        return S_OK_;
    }
};

inline Frame3x4 RotationAboutZ(double angle, Vec3 t) {
    const double c = std::cos(angle), s = std::sin(angle);
    Frame3x4 f = kIdentityFrame;
    f.R.m[0] = c;
    f.R.m[1] = s;
    f.R.m[3] = -s;
    f.R.m[4] = c;
    f.t = t;
    return f;
}

// (R1 R2, R1 t2 + t1), by index sums.
inline Frame3x4 Product(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.R(i, k) * b.R(k, j);
            r.R(i, j) = s;
        }
        double s = a.t.x * (i == 0) + a.t.y * (i == 1) + a.t.z * (i == 2);
        const double bt[3] = {b.t.x, b.t.y, b.t.z};
        for (int k = 0; k < 3; ++k) s += a.R(i, k) * bt[k];
        (&r.t.x)[i] = s;
    }
    return r;
}

inline Vec3 Rot(const Frame3x4& f, const Vec3& v) {
    const double x[3] = {v.x, v.y, v.z};
    Vec3 r{};
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += f.R(i, k) * x[k];
        (&r.x)[i] = s;
    }
    return r;
}

inline void ExpectNear(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void ExpectFrameNear(const Frame3x4& a, const Frame3x4& b, double tol) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.R.m[i], b.R.m[i], tol) << "rotation entry " << i;
    ExpectNear(a.t, b.t, tol);
}

inline int64_t Ns(double seconds) { return int64_t(std::llround(seconds * 1e9)); }

}  // namespace tracking_test

namespace tracking_test {

// A frame whose origin moves as o(t) = o0 + u (v0 t + a t^2 / 2) with a
// fixed rotation; `failWith` makes every sample fail.
class LinearFrameSource final : public TrackingFrameSource {
public:
    Frame3x4 start = kIdentityFrame;
    Vec3 direction{1, 0, 0};
    double v0 = 0;
    double a = 0;
    HRESULT failWith = 0;
    bool complete = false;

    Vec3 Origin(double t) const { return start.t + (v0 * t + a * t * t / 2) * direction; }
    Vec3 Velocity(double t) const { return (v0 + a * t) * direction; }

    HRESULT Sample(int64_t time, FrameState& out) override {
        if (failWith) return failWith;
        const double t = double(time) / 1e9;
        out = FrameState{};
        out.pose = start;
        out.pose.t = Origin(t);
        out.vel.v = Velocity(t);
        out.acc.v = a * direction;
        return S_OK_;
    }
    bool IsComplete() override { return complete; }
};

}  // namespace tracking_test

namespace tracking_test {

inline double Norm3(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace tracking_test
