// The origin's velocity, acceleration and jerk of a frame state, as
// OriginVelAccJerkOfFrameState gives them, with a short route for the frame
// of a chart that only translates, which every path sample converts.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

namespace origin_jets_detail {

inline bool IsPositiveZero(const Vec3& v) {
    return (std::bit_cast<uint64_t>(v.x) | std::bit_cast<uint64_t>(v.y) | std::bit_cast<uint64_t>(v.z)) == 0;
}
inline bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Component k of w x b, as Cross gives it.
inline double CrossAt(const Vec3& w, const Vec3& b, int k) {
    if (k == 0) return w.y * b.z - w.z * b.y;
    if (k == 1) return w.z * b.x - w.x * b.z;
    return w.x * b.y - w.y * b.x;
}
inline double At(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
inline double& At(Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace origin_jets_detail

// With every angular rate +0 and t and the origin's velocity and
// acceleration finite, each cross product is a zero of either sign, and
// adding a zero to a value neither zero nor NaN leaves it to the bit: such a
// value is the frame's own. Zeros and NaN get the general sums.
inline void OriginVelAccJerkOfFrameStateStill(const FrameState& state, Vec3& velocity, Vec3& acceleration,
                                              Vec3& jerk) {
    using namespace origin_jets_detail;
    const Vec3& t = state.pose.t;
    const Vec3 &w = state.vel.w, &alpha = state.acc.w, &zeta = state.jerk.w;
    if (!IsPositiveZero(w) || !IsPositiveZero(alpha) || !IsPositiveZero(zeta) || !IsFinite(t)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    Vec3 vo, ao, jo;
    for (int k = 0; k < 3; ++k) {
        const double x = At(state.vel.v, k);
        At(vo, k) = std::fabs(x) > 0.0 ? x : x + CrossAt(w, t, k);
    }
    if (!IsFinite(vo)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double x = At(state.acc.v, k);
        At(ao, k) = std::fabs(x) > 0.0 ? x : x + CrossAt(alpha, t, k) + CrossAt(w, vo, k);
    }
    if (!IsFinite(ao)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double x = At(state.jerk.v, k);
        At(jo, k) = std::fabs(x) > 0.0 ? x
                                       : x + CrossAt(zeta, t, k) + 2.0 * CrossAt(alpha, vo, k) + CrossAt(w, ao, k);
    }
    velocity = vo;
    acceleration = ao;
    jerk = jo;
}
