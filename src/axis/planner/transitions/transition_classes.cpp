#include "axis/planner/transitions/transition_classes.h"

#include "axis/planner/transitions/peak_acceleration.h"
#include "axis/planner/foundation/planner_fatal.h"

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


bool AppendJerkRampNonNegative(const KnotTrajectory& trajectory, double jerk, double targetAcceleration,
                               PhaseTag tag) {
    TrajectoryKnot k = transition_detail::RampKnot(trajectory.Last(), jerk, targetAcceleration, tag);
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
