// Setpoints recomputed every cycle from a state stamped with the moment at
// which it held: a jerk-limited velocity transition sampled now, and a
// simple approach to a target position built on it. Stateless; each call
// plans into local three-phase profiles.
#pragma once

#include <cmath>
#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/interfaces/result_codes.h"

// Holds at timestamp/1e9 + offset seconds of the caller's task time.
struct StampedMotionState1D {
    double velocity;
    double acceleration;
    double position;
    int64_t timestamp;
    double offset;
};

inline constexpr HRESULT kHrNoTimedTransition = Hr(0x98118FE9u);
// Below this the transition alone reaches the target position.
inline constexpr double kApproachPositionTolerance = 1e-7;
// Velocity bounds that the transitions do not apply.
inline constexpr double kOpenVelocityBound = 1e30;

struct TransitionSample {
    bool ok;
    HRESULT code;       // when not ok
    double toGo;        // target position minus the transition's end position
    StampedMotionState1D state;
};

struct ApproachSetpoint {
    bool ok;
    HRESULT code;  // when not ok
    StampedMotionState1D state;
};

// Seconds from `from` to `to`; a difference beyond the i64 range gives an
// infinite span rather than wrapping.
inline double SecondsBetween(int64_t from, int64_t to) {
    int64_t d;
    if (__builtin_sub_overflow(to, from, &d)) return to > from ? INFINITY : -INFINITY;
    return static_cast<double>(d) / 1e9;
}

// Seconds from the stamped moment to now.
inline double ElapsedSince(int64_t now, const StampedMotionState1D& s) {
    return SecondsBetween(s.timestamp, now) + (0.0 - s.offset);
}

// Transition from `start` to the target's velocity and acceleration under
// the acceleration and jerk limits of `limits`, sampled at now. A start that
// lies after now answers kHrNoTimedTransition.
TransitionSample EvaluateVelocityTransitionAt(int64_t now, const StampedMotionState1D& start,
                                              const MotionState1D& target, const LimitBox& limits);
// Runs at a velocity bound until the transition to the target has to begin.
ApproachSetpoint GetApproachSetpoint(int64_t now, const StampedMotionState1D& start, const MotionState1D& target,
                                     const LimitBox& limits);
