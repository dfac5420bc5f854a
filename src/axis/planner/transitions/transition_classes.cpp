#include "axis/planner/transitions/transition_classes.h"

#include "axis/planner/transitions/peak_acceleration.h"
#include "axis/planner/foundation/planner_fatal.h"

TransitionLimitClass ClassifyTransitionLimits(const TransitionLimits& limits, const HigherLimits& higher) {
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

TransitionCaseHigherLimits ClassifyTransitionCaseHigherLimits(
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

TransitionCase ClassifyTransitionCase(double v, double a, double V, const TransitionLimits& limits) {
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

TransitionCase ClassifyTransitionCaseSymmetric(double v, double a, double V, const SymmetricTransitionLimits& limits) {
    return ClassifyTransitionCase(v, a, V, TransitionLimits{limits.acceleration, limits.acceleration, limits.jerk});
}

namespace {

// The ramp from the last knot to acceleration a1 with jerk j. A duration
// that is negative (or NaN, from NaN inputs) is a broken invariant.
TrajectoryKnot RampKnot(const TrajectoryKnot& last, double j, double a1, PhaseTag tag) {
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

}  // namespace

JerkRampResult AppendJerkRampWithinVelocities(const KnotTrajectory& trajectory, double jerk,
                                              double targetAcceleration, PhaseTag tag, const VelocityRange& bounds) {
    TrajectoryKnot k = RampKnot(trajectory.Last(), jerk, targetAcceleration, tag);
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

bool AppendJerkRampNonNegative(const KnotTrajectory& trajectory, double jerk, double targetAcceleration,
                               PhaseTag tag) {
    TrajectoryKnot k = RampKnot(trajectory.Last(), jerk, targetAcceleration, tag);
    if (k.velocity < 0) k.velocity = 0;
    return trajectory.Push(k);
}

bool AppendRampToRest(double jerk, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& last = trajectory.Last();
    double t = -last.acceleration / jerk;
    if (!(t > 0)) t = 0;  // a jerk that leads away (or a NaN) takes no time
    TrajectoryKnot k;
    k.position = last.position;
    if (t > 0) k.position.AddDouble(((jerk / 6 * t + last.acceleration / 2) * t + last.velocity) * t);
    k.velocity = 0;
    k.acceleration = 0;
    k.time = last.time + t;
    k.jerk = jerk;
    k.tag = PhaseTag::Start;
    return trajectory.Push(k);
}
