/*
 * Samples jerk-limited velocity transitions at the current time and builds an approach to a
 * position from them. The approach plans up to three transitions per call: one straight to the
 * target, one to a velocity bound, and one checking whether the target can still be met after
 * following the second.
 */
#include "profiles/setpoints/timed_setpoints.h"

#include <cmath>

#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/services/fatal.h"

namespace {

TransitionSample Failure() { return {false, kHrNoTimedTransition, 0.0, {}}; }

StampedMotionState1D Stamp(double v, double a, double p, int64_t now, double offset) {
    return {v, a, p, now, offset};
}

}  // namespace

TransitionSample EvaluateVelocityTransitionAt(int64_t now, const StampedMotionState1D& s, const MotionState1D& x,
                                              const LimitBox& l) {
    const double t = ElapsedSince(now, s);
    // A start after now, or a stamp that gives no time, has nothing to sample.
    if (!(t >= 0.0) || !std::isfinite(t)) return Failure();
    ThreePhaseProfile profile;
    const PhaseBuffer buf = profile.BeginWrite();
    const LimitBox open = {-kOpenVelocityBound, kOpenVelocityBound, l.amin, l.amax, l.jmin, l.jmax};
    if (!PlanVelocityTransitionAt({s.velocity, s.acceleration, s.position}, x, open, buf)) return Failure();
    profile.Commit();
    // The transition fixes velocity and acceleration only; toGo is the position error it leaves.
    TransitionSample r{true, 0, x.position - profile.GetEndPosition(), {}};
    const double te = profile.GetEndTime();
    if (t <= te) {
        double p, v, a, j;
        // t lies between 0 and the end here, so a sample must exist.
        if (!profile.EvaluateAtTime(t, p, v, a, j)) RaiseFatal(kRaiseEmptyValue);
        r.state = Stamp(v, a, p, now, 0.0);
    } else {
        const MotionState1D e = profile.GetEndState();
        r.state = Stamp(e.velocity, e.acceleration, e.position, now, -(t - te));
    }
    return r;
}

ApproachSetpoint GetApproachSetpoint(int64_t now, const StampedMotionState1D& s, const MotionState1D& x,
                                     const LimitBox& l) {
    const ApproachSetpoint failed{false, kHrNoTimedTransition, {}};
    if (ElapsedSince(now, s) < 0.0) return failed;
    const TransitionSample r1 = EvaluateVelocityTransitionAt(now, s, x, l);
    if (!r1.ok) return failed;
    const double b = r1.toGo;
    if (std::fabs(b) < kApproachPositionTolerance) return {true, 0, r1.state};
    // The sign of the remaining distance picks the bound that leads towards the target.
    const double vb = b > 0.0 ? l.vmax : l.vmin;
    const TransitionSample r2 = EvaluateVelocityTransitionAt(now, s, {vb, 0.0, 0.0}, l);
    const StampedMotionState1D& from = r2.ok ? r2.state : r1.state;
    // Carried to now at constant acceleration (after a finished transition
    // to vb it cruises at vb).
    const double dt = ElapsedSince(now, from);
    const StampedMotionState1D c =
        Stamp(from.velocity + from.acceleration * dt, from.acceleration,
              from.position + from.velocity * dt + from.acceleration * dt * dt / 2.0, now, 0.0);
    const TransitionSample r3 = EvaluateVelocityTransitionAt(now, c, x, l);
    // A sign change means that stopping from c would overshoot. With b = 0.4, a remaining 0.1 lets
    // the move run on, while -0.02 starts the final transition now.
    if (!r3.ok || r3.toGo * b < 0.0) return {true, 0, r1.state};
    return {true, 0, c};
}
