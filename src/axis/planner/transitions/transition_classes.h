// The decisions of a velocity transition: the class of its limits, the case
// that the last knot's velocity and acceleration fall into, and the small
// constant-jerk ramps that the transition steps share. Written for a
// positive target velocity; negative targets are solved by mirroring.
#pragma once

#include <cstdint>
#include <variant>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/transitions/peak_acceleration.h"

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
// Inline, as the case classifications below: every transition asks them
// once, inside the flattened transition bodies.
inline TransitionLimitClass ClassifyTransitionLimits(const TransitionLimits& limits, const HigherLimits& higher) {
    const double A = limits.acceleration;
    const double D = limits.deceleration;
    const double J = limits.jerk;
    // The same split as the planner's limit classes, NaNs included, so that a
    // stop gets the same class whichever record it was planned from.
    if (!(J >= higher.jerk)) {
        return TransitionLimitsWithHigherDecelerationAndJerk{A, D, J, higher.deceleration, higher.jerk};
    }
    if (!(D >= higher.deceleration)) return TransitionLimitsWithHigherDeceleration{A, D, J, higher.deceleration};
    if (D == A) return SymmetricTransitionLimits{A, J};
    return AsymmetricTransitionLimits{A, D, J};
}

// The case of the last knot's (v, a) for the target V > 0. Comparisons are
// exact, without tolerance.
inline TransitionCaseHigherLimits ClassifyTransitionCaseHigherLimits(
    double v, double a, double V, const TransitionLimitsWithHigherDecelerationAndJerk& limits) {
    using Case = TransitionCaseHigherLimits;
    const double A = limits.acceleration;
    const double D = limits.deceleration;
    const double J = limits.jerk;
    const double HJ = limits.higherJerk;
    if (a < 0) {
        if (v < a * a / (2 * HJ)) return Case::Reversal;
        if (v < V + a * a / (2 * HJ)) return Case::Undershoot;
        if (v < V + a * a / (2 * J)) return Case::UndershootWithinHigherJerk;
        if (a < -D) return Case::ReduceExcessDeceleration;
        return Case::Decelerate;
    }
    if (a > 0) {
        if (v >= V - a * a / (2 * HJ)) return Case::Overshoot;
        if (v >= 0) {
            if (v > V - a * a / (2 * J)) return Case::OvershootWithinHigherJerk;
            if (a > A) return Case::ReduceExcessAcceleration;
            return Case::Accelerate;
        }
        const PeakAcceleration p = SelectPeakAcceleration({V, A, D, J}, limits.higherDeceleration);
        if (!(v + (a * a - p.peak * p.peak) / (2 * HJ) > 0)) return Case::Reversal;
        switch (p.source) {
            case PeakSource::Ramp: return Case::OvershootWithinHigherJerk;
            case PeakSource::HigherDeceleration: return Case::CrossZeroAtHigherDeceleration;
            case PeakSource::AccelerationLimit: return Case::CrossZeroAtAcceleration;
        }
        TrapUnreachable();
    }
    if (v < 0) return Case::Reversal;
    if (V >= v) return Case::Accelerate;
    return Case::Decelerate;
}

// Classes 1 and 2: only A, D and J are read.
inline TransitionCase ClassifyTransitionCase(double v, double a, double V, const TransitionLimits& limits) {
    const double A = limits.acceleration;
    const double D = limits.deceleration;
    const double J = limits.jerk;
    if (a < 0) {
        if (v < a * a / (2 * J)) return TransitionCase::Reversal;
        if (v < V + a * a / (2 * J)) return TransitionCase::Undershoot;
        if (a < -D) return TransitionCase::ReduceExcessDeceleration;
        return TransitionCase::Decelerate;
    }
    if (a > 0) {
        if (v >= V - a * a / (2 * J)) return TransitionCase::Overshoot;
        if (v >= 0) return a > A ? TransitionCase::ReduceExcessAcceleration : TransitionCase::Accelerate;
        // Falling back to A before the velocity turns positive is still a
        // plain excess; otherwise the motion must reverse first.
        if (v >= (A * A - a * a) / (2 * J)) return TransitionCase::ReduceExcessAcceleration;
        return TransitionCase::Reversal;
    }
    if (v < 0) return TransitionCase::Reversal;
    if (V >= v) return TransitionCase::Accelerate;
    return TransitionCase::Decelerate;
}
inline TransitionCase ClassifyTransitionCase(double v, double a, double V,
                                             const TransitionLimitsWithHigherDeceleration& limits) {
    return ClassifyTransitionCase(v, a, V, TransitionLimits{limits.acceleration, limits.deceleration, limits.jerk});
}
// Class 0: D is A.
inline TransitionCase ClassifyTransitionCaseSymmetric(double v, double a, double V,
                                                      const SymmetricTransitionLimits& limits) {
    return ClassifyTransitionCase(v, a, V, TransitionLimits{limits.acceleration, limits.acceleration, limits.jerk});
}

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
// Inline with the ramp it appends: the transitions' bodies take it often.
namespace transition_detail {

// The ramp from the last knot to acceleration a1 with jerk j. A duration
// that is negative (or NaN, from NaN inputs) is a broken invariant.
inline TrajectoryKnot RampKnot(const TrajectoryKnot& last, double j, double a1, PhaseTag tag) {
    const double a0 = last.acceleration;
    const double v0 = last.velocity;
    // No change takes no time, whatever the jerk (even 0).
    const double t = a1 == a0 ? 0.0 : (a1 - a0) / j;
    if (!(t >= 0)) RaiseEmptyValue();
    TrajectoryKnot k;
    k.position = last.position;
    if (t > 0) k.position.AddDouble(((j / 6 * t + a0 / 2) * t + v0) * t);
    k.velocity = a1 == a0 ? v0 : v0 + (a1 - a0) * (a1 + a0) / (2 * j);
    k.acceleration = a1;
    k.time = last.time + t;
    k.jerk = j;
    k.tag = tag;
    return k;
}

}  // namespace transition_detail

inline JerkRampResult AppendJerkRampWithinVelocities(const KnotTrajectory& trajectory, double jerk,
                                                     double targetAcceleration, PhaseTag tag,
                                                     const VelocityRange& bounds) {
    TrajectoryKnot k = transition_detail::RampKnot(trajectory.Last(), jerk, targetAcceleration, tag);
    JerkRampResult r;
    if (k.velocity > bounds.maximum) {
        k.velocity = bounds.maximum;
        r.side = kClampedAtUpper;
        r.clamped = true;
    } else if (k.velocity < bounds.minimum) {
        k.velocity = bounds.minimum;
        r.side = kClampedAtLower;
        r.clamped = true;
    }
    r.appended = trajectory.Push(k);
    return r;
}
// The same ramp with its end velocity kept >= 0; false when full.
bool AppendJerkRampNonNegative(const KnotTrajectory& trajectory, double jerk, double targetAcceleration,
                               PhaseTag tag);
// A last knot at rest after the ramp of the acceleration to 0 with jerk j
// (zero duration when j does not lead there); tag Start. False when full.
bool AppendRampToRest(double jerk, const KnotTrajectory& trajectory);
