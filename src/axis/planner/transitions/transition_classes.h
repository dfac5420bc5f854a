// The decisions of a velocity transition: the class of its limits, the case
// that the last knot's velocity and acceleration fall into, and the small
// constant-jerk ramps that the transition steps share. Written for a
// positive target velocity; negative targets are solved by mirroring.
#pragma once

#include <cstdint>
#include <variant>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"

// The class alternatives of the transition limits (no velocity limit); the
// variant index is the same class number as ClassifyLimits gives.
struct SymmetricTransitionLimits {
    double acceleration;  // also the deceleration
    double jerk;
};

struct TransitionLimitsWithHigherDeceleration {
    double acceleration;
    double deceleration;
    double jerk;
    double higherDeceleration;
};

using AsymmetricTransitionLimits = TransitionLimits;

struct TransitionLimitsWithHigherDecelerationAndJerk {
    double acceleration;
    double deceleration;
    double jerk;
    double higherDeceleration;
    double higherJerk;
};

using TransitionLimitClass = std::variant<SymmetricTransitionLimits, TransitionLimitsWithHigherDeceleration,
                                          AsymmetricTransitionLimits, TransitionLimitsWithHigherDecelerationAndJerk>;

// The cases of classes 0 to 2.
enum class TransitionCase : uint64_t {
    Accelerate = 0,
    ReduceExcessAcceleration = 1,
    Overshoot = 2,
    Decelerate = 3,
    ReduceExcessDeceleration = 4,
    Undershoot = 5,
    Reversal = 6,
};

// The cases of class 3 (higher deceleration and jerk).
enum class TransitionCaseHigherLimits : uint64_t {
    Accelerate = 0,
    CrossZeroAtHigherDeceleration = 1,  // v < 0 < a, the higher deceleration bounds the peak
    CrossZeroAtAcceleration = 2,        // v < 0 < a, the acceleration limit bounds the peak
    ReduceExcessAcceleration = 3,
    OvershootWithinHigherJerk = 4,  // overshoots with J, not with HJ
    Overshoot = 5,
    Decelerate = 6,
    ReduceExcessDeceleration = 7,
    UndershootWithinHigherJerk = 8,  // undershoots with J, not with HJ
    Undershoot = 9,
    Reversal = 10,
};

// Class 3 when the higher jerk exceeds J (or either is NaN), else class 1
// when the higher deceleration exceeds D, else class 0 when D equals A,
// else class 2.
TransitionLimitClass ClassifyTransitionLimits(const TransitionLimits& limits, const HigherLimits& higher);

// The case of the last knot's (v, a) for the target V > 0. Comparisons are
// exact, without tolerance.
TransitionCaseHigherLimits ClassifyTransitionCaseHigherLimits(
    double v, double a, double V, const TransitionLimitsWithHigherDecelerationAndJerk& limits);
// Classes 1 and 2: only A, D and J are read.
TransitionCase ClassifyTransitionCase(double v, double a, double V, const TransitionLimits& limits);
inline TransitionCase ClassifyTransitionCase(double v, double a, double V,
                                             const TransitionLimitsWithHigherDeceleration& limits) {
    return ClassifyTransitionCase(v, a, V, TransitionLimits{limits.acceleration, limits.deceleration, limits.jerk});
}
// Class 0: D is A.
TransitionCase ClassifyTransitionCaseSymmetric(double v, double a, double V, const SymmetricTransitionLimits& limits);

// Side of a clamped end velocity.
inline constexpr int32_t kClampedAtLower = 0;
inline constexpr int32_t kClampedAtUpper = 1;

struct JerkRampResult {
    bool appended = false;
    int32_t side = kClampedAtLower;  // meaningful only when clamped
    bool clamped = false;
};

// One phase of jerk j from the last knot's acceleration to a1, its end
// velocity clamped into the bounds (upper tested first). The position is
// that of the unclamped ramp. A full trajectory appends nothing; a jerk
// whose sign does not lead to a1 is fatal.
JerkRampResult AppendJerkRampWithinVelocities(const KnotTrajectory& trajectory, double jerk,
                                              double targetAcceleration, PhaseTag tag, const VelocityRange& bounds);
// The same ramp with its end velocity kept >= 0; false when full.
bool AppendJerkRampNonNegative(const KnotTrajectory& trajectory, double jerk, double targetAcceleration,
                               PhaseTag tag);
// A last knot at rest after the ramp of the acceleration to 0 with jerk j
// (zero duration when j does not lead there); tag Start. False when full.
bool AppendRampToRest(double jerk, const KnotTrajectory& trajectory);
