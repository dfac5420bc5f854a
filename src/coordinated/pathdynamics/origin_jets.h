// The origin's velocity, acceleration and jerk of a frame state, as
// OriginVelAccJerkOfFrameState gives them, with a short route for the frame
// of a chart that only translates, which every path sample converts.
#pragma once

#include <cmath>

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

// With every angular rate +0 and t and the origin's velocity and
// acceleration finite, each cross product is a zero of either sign, and
// adding a zero to a value neither zero nor NaN leaves it to the bit: such a
// value is the frame's own. Zeros and NaN get the general sums.
inline void OriginVelAccJerkOfFrameStateStill(const FrameState& state, Vec3& velocity, Vec3& acceleration,
                                              Vec3& jerk) {
    const Vec3& t = state.pose.t;
    const Vec3 &w = state.vel.w, &alpha = state.acc.w, &zeta = state.jerk.w;
    if (!IsPositiveZeroVec3(w) || !IsPositiveZeroVec3(alpha) || !IsPositiveZeroVec3(zeta) || !IsFiniteVec3(t)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    Vec3 vo, ao, jo;
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(state.vel.v, k);
        VecAt(vo, k) = std::fabs(x) > 0.0 ? x : x + CrossComponent(w, t, k);
    }
    if (!IsFiniteVec3(vo)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(state.acc.v, k);
        VecAt(ao, k) = std::fabs(x) > 0.0 ? x : x + CrossComponent(alpha, t, k) + CrossComponent(w, vo, k);
    }
    if (!IsFiniteVec3(ao)) {
        OriginVelAccJerkOfFrameState(state, velocity, acceleration, jerk);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(state.jerk.v, k);
        VecAt(jo, k) = std::fabs(x) > 0.0 ? x
                                       : x + CrossComponent(zeta, t, k) + 2.0 * CrossComponent(alpha, vo, k) + CrossComponent(w, ao, k);
    }
    velocity = vo;
    acceleration = ao;
    jerk = jo;
}
