/*
 * Moves an axis state cycle by cycle towards an end state, along a stored plan. The segment form
 * builds knot trajectories that end at rest; the profile form also accepts a moving end state.
 * Each Evaluate first checks that the time is not before the given state, then has EnsurePlan keep
 * or rebuild the plan, samples it and writes the result back as the next start state.
 * MovingTargetFollower owns the state and the override, selects the form, and drops plans that its
 * setters make stale.
 */
#include "axis/commands/moves/moving_target_follower.h"

#include <cmath>

#include "axis/planner/moves/move_planning.h"
#include "axis/planner/transitions/stops.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/setpoints/timed_setpoints.h"
#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

namespace {
namespace moving_follower_detail {

bool SameState(const TrajectoryKnot& k, const FollowerEndState& e) {
    return IsNearlyEqual(k.position.ToDouble(), e.position, 1e-12, 1e-12) &&
           IsNearlyEqual(k.velocity, e.velocity, 1e-12, 1e-12) &&
           IsNearlyEqual(k.acceleration, e.acceleration, 1e-12, 1e-12);
}

ExtendedPosition ExtendedOf(double x) {
    ExtendedPosition p;
    p.remainder = x;
    p.Normalize();
    return p;
}

bool SameMotion(const MotionState1D& a, const MotionState1D& b) {
    return IsNearlyEqual(a.position, b.position, 1e-12, 1e-12) && IsNearlyEqual(a.velocity, b.velocity, 1e-12, 1e-12) &&
           IsNearlyEqual(a.acceleration, b.acceleration, 1e-12, 1e-12);
}

MotionState1D MotionOf(const FollowerState& s) { return {s.velocity, s.acceleration, s.position.ToDouble()}; }

// Velocity in [-v, v]; the acceleration range of travel towards +1 or -1.
LimitBox BoxFor(double v, const DynamicLimits& l, double sign) {
    // With acceleration 10 and deceleration 20, travel towards +1 allows -20 to 10 and travel
    // towards -1 allows -10 to 20, so braking gets the deceleration either way.
    return sign >= 0.0 ? LimitBox{-v, v, -l.deceleration, l.acceleration, -l.jerk, l.jerk}
                       : LimitBox{-v, v, -l.acceleration, l.deceleration, -l.jerk, l.jerk};
}

}  // namespace moving_follower_detail
}  // namespace

// Only the end state is compared with the stored plan. A change of limits or override goes
// unnoticed here, so whoever changes them must clear valid.
bool SegmentFollower::EnsurePlan(const FollowerState& s, const DynamicLimits& l,
                                 const std::optional<DynamicLimits>& tr, double k, const FollowerEndState& end) {
    using moving_follower_detail::SameState;
    // A stop stays valid until it is dropped: it does not end in the end state.
    if (valid && (stopping || SameState(segments.View().Last(), end))) return true;
    // Cleared before planning, so that the early returns below leave no half-built plan marked as
    // usable.
    valid = false;
    segments.Reset(KnotSample{s.position, s.velocity, s.acceleration});
    startNs = s.timeNs;
    // Time zero of the plan is the exact instant of the state, which may lie between two cycles.
    startOffset = s.timeOffset;
    plannedFor = end;
    const double v = l.velocity * k;
    // An override of 0 turns the move into a stop.
    stopping = std::fabs(v) <= 1e-12;
    // The override scales both velocities but no acceleration or jerk: velocity 100, transition
    // velocity 300 and factor 0.5 give 50 for the move and 150 for the transition.
    const DynamicLimits force = tr ? DynamicLimits{std::fmax(v, tr->velocity * k), std::fmax(l.acceleration, tr->acceleration),
                                                   std::fmax(l.deceleration, tr->deceleration), std::fmax(l.jerk, tr->jerk)}
                                   : DynamicLimits{v, l.acceleration, l.deceleration, l.jerk};
    bool ok = false;
    if (stopping) {
        if (!(force.acceleration > 0.0 && force.deceleration > 0.0 && force.jerk > 0.0)) return false;
        // The stop ignores the velocity limit; it only must not be zero.
        const double cap = std::fmax(std::fmax(l.velocity, tr ? tr->velocity : 0.0), std::fabs(s.velocity));
        // The 1.0 is reached when the axis rests and all velocity limits are 0.
        const LimitRecord record{cap > 0.0 ? cap : 1.0, force.acceleration, force.deceleration, force.jerk};
        ok = AppendStopForLimits(record, HigherLimits{force.deceleration, force.jerk}, segments.View());
        ok = ok && std::fabs(segments.View().Last().velocity) <= 1e-12;
    } else {
        // Knot trajectories are built to a position at rest, so a moving end state is refused.
        if (end.velocity != 0.0 || end.acceleration != 0.0) return false;
        const LimitRecord own{v, l.acceleration, l.deceleration, l.jerk};
        const LimitRecord second{force.velocity, force.acceleration, force.deceleration, force.jerk};
        // Zero velocity has already been handled as a stop, so a value that is not positive here
        // is a broken precondition and not a planning failure.
        if (!(own.velocity > 0.0 && own.acceleration > 0.0 && own.deceleration > 0.0 && own.jerk > 0.0))
            RaiseFatal(kRaiseEmptyValue);
        ok = BuildMoveToTarget(moving_follower_detail::ExtendedOf(end.position), own, second, segments.View());
    }
    valid = ok;
    return ok;
}

FollowerOutput SegmentFollower::Evaluate(FollowerState& s, const DynamicLimits& l,
                                         const std::optional<DynamicLimits>& tr, double k, int64_t t,
                                         const FollowerEndState& end, bool stickAtEnd) {
    FollowerOutput out;
    const double dt = double(t - s.timeNs) / 1e9 - s.timeOffset;
    if (dt < 0.0) {
        // Up to 1e-10 s before the state counts as rounding and returns the state unchanged;
        // anything earlier is an error.
        if (dt < -1e-10) {
            out.result = kHrFollowerTimeBeforeState;
            return out;
        }
        out.state = s;
        return out;
    }
    if (!EnsurePlan(s, l, tr, k, end)) {
        out.result = kHrFollowerNotPlanned;
        return out;
    }
    const KnotTrajectory view = segments.View();
    const TrajectoryKnot& last = view.Last();
    const double duration = std::fmax(last.time, 0.0);
    const double elapsed = double(t - startNs) / 1e9 - startOffset;
    out.state.timeNs = t;
    if (elapsed < duration) {
        const std::optional<KnotSample> x = view.Evaluate(elapsed < 0.0 ? 0.0 : elapsed);
        if (!x) {
            out.result = kHrFollowerNotPlanned;
            return out;
        }
        out.state.position = x->position;
        out.state.velocity = x->velocity;
        out.state.acceleration = x->acceleration;
        out.inside = true;
    } else {
        out.state.position = last.position;
        out.state.velocity = last.velocity;
        out.state.acceleration = last.acceleration;
        // The state is stamped t but belongs to the end of the plan: with a duration of 0.0105 s
        // and 0.012 s elapsed, the offset is -0.0015 s. A plan started from this state then begins
        // 1.5 ms before t, and no time is lost.
        out.state.timeOffset = -(elapsed - duration);  // the exact end instant
        out.reached = true;
        // A finished stop must be dropped, since EnsurePlan would otherwise keep it whatever end
        // state is asked for. With the offset cleared, the next plan starts at t.
        if (!stickAtEnd || stopping) {
            out.state.timeOffset = 0.0;
            valid = false;
        }
    }
    // Reached only on success; the error returns above leave the caller's state as it was.
    s = out.state;
    return out;
}

bool ProfileFollower::EnsurePlan(const FollowerState& s, const DynamicLimits& l, double k,
                                 const FollowerEndState& e) {
    using namespace moving_follower_detail;
    const MotionState1D end{e.velocity, e.acceleration, e.position};
    // startNs doubles as the validity mark: kFollowerNoTime means that there is no plan.
    if (startNs != kFollowerNoTime && SameMotion(profile.GetEndState(), end)) return true;
    startNs = s.timeNs;
    startOffset = s.timeOffset;
    const double v = l.velocity * k;
    stopping = std::fabs(v) <= 1e-12;
    const MotionState1D from = MotionOf(s);
    bool ok = false;
    if (stopping) {
        // The sign of the present velocity picks the range, so that the stop brakes with the
        // deceleration; 1e30 leaves the velocity practically unlimited.
        const LimitBox box = BoxFor(1e30, l, s.velocity);
        ok = PlanStopIntoProfile(from, LimitBox{-1e30, 1e30, box.amin, box.amax, -l.jerk, l.jerk}, profile);
    } else {
        ok = PlanMoveIntoProfile(from, end, BoxFor(v, l, end.position - from.position), profile);
    }
    if (ok) profile.Commit();
    // Without a start time the next call plans again instead of evaluating a failed profile.
    if (!ok) startNs = kFollowerNoTime;
    return ok;
}

FollowerOutput ProfileFollower::Evaluate(FollowerState& s, const DynamicLimits& l, double k, int64_t t,
                                         const FollowerEndState& e, bool stickAtEnd) {
    using namespace moving_follower_detail;
    FollowerOutput out;
    const double dt = double(t - s.timeNs) / 1e9 - s.timeOffset;
    if (dt < 0.0) {
        if (dt < -1e-10) {
            out.result = kHrFollowerTimeBeforeState;
            return out;
        }
        out.state = s;
        return out;
    }
    out.state.timeNs = t;
    if (!EnsurePlan(s, l, k, e)) {
        // A direct approach inside the box, without the override.
        const MotionState1D end{e.velocity, e.acceleration, e.position};
        // EnsurePlan has just set stopping. An approach to the end state is no substitute for a
        // stop, so a failed stop is reported.
        if (stopping) {
            out.result = kHrFollowerNotPlanned;
            return out;
        }
        const MotionState1D from = MotionOf(s);
        // This yields one setpoint and stores no plan, so the next call tries to plan again from
        // the state reached here.
        const ApproachSetpoint a = GetApproachSetpoint(
            t, StampedMotionState1D{from.velocity, from.acceleration, from.position, s.timeNs, s.timeOffset}, end,
            BoxFor(l.velocity, l, end.position - from.position));
        if (!a.ok) {
            out.result = kHrFollowerNotPlanned;
            return out;
        }
        const MotionState1D got{a.state.velocity, a.state.acceleration, a.state.position};
        out.state.position = ExtendedOf(got.position);
        out.state.velocity = got.velocity;
        out.state.acceleration = got.acceleration;
        out.reached = SameMotion(got, end);
        s = out.state;
        return out;
    }
    const double elapsed = double(t - startNs) / 1e9 - startOffset;
    const double duration = profile.GetEndTime();
    MotionState1D x{};
    if (elapsed < duration) {
        double jerk = 0.0;
        if (!profile.EvaluateAtTime(elapsed < 0.0 ? 0.0 : elapsed, x.position, x.velocity, x.acceleration, jerk)) {
            out.result = kHrFollowerNotPlanned;
            return out;
        }
    } else {
        x = profile.GetEndState();
        // Marks the exact end instant, as in the segment form.
        out.state.timeOffset = -(elapsed - duration);
        out.reached = true;
        if (!stickAtEnd || stopping) {
            out.state.timeOffset = 0.0;
            Forget();
        }
    }
    out.state.position = ExtendedOf(x.position);
    out.state.velocity = x.velocity;
    out.state.acceleration = x.acceleration;
    s = out.state;
    return out;
}

// Keeps the profile if it starts in the same motion state and only shifts its time origin: planned
// for 1.000 s and taken over at 1.004 s, it runs unchanged 4 ms later. Any other state drops it.
void ProfileFollower::Reanchor(const FollowerState& s) {
    using namespace moving_follower_detail;
    if (startNs != kFollowerNoTime && SameMotion(profile.GetStartState(), MotionOf(s))) {
        startNs = s.timeNs;
        startOffset = s.timeOffset;
        return;
    }
    Forget();
}

MovingTargetFollower::MovingTargetFollower(const MovingTargetFollowerInit& init)
    : limits_(init.limits), transitionLimits_(init.transitionLimits), state_(init.state), override_(init.overrideFactor) {
    // Evaluate dereferences both without a check, so they must be present from the start.
    if (!limits_ || !transitionLimits_) RaiseFatal(kRaiseEmptyValue);
}

FollowerOutput MovingTargetFollower::Evaluate(int64_t t, const FollowerEndState& end) {
    // A moving end state needs the profile form, for good.
    if (!profileForm_ && (end.velocity != 0.0 || end.acceleration != 0.0)) {
        profileForm_ = true;
        profile_.Forget();
    }
    // Works on a copy, which becomes the state only after a successful evaluation, so a failed
    // cycle can be repeated from the same state.
    FollowerState s = state_;
    // The transition limits act in the segment form alone; the profile form plans with the move's
    // own limits.
    const FollowerOutput out = profileForm_ ? profile_.Evaluate(s, *limits_, override_, t, end, true)
                                            : segments_.Evaluate(s, *limits_, *transitionLimits_, override_, t, end, true);
    if (out.result == S_OK_) state_ = s;
    return out;
}

// Both plans were built with the old factor and neither EnsurePlan compares it, so both are
// dropped. The next plan starts from the last state evaluated.
void MovingTargetFollower::SetOverride(double k) {
    override_ = k;
    segments_.valid = false;
    profile_.Forget();
}

void MovingTargetFollower::TakeState(const FollowerState& s) {
    state_ = s;
    // The segment plan has no counterpart to Reanchor and is rebuilt from the new state.
    segments_.valid = false;
    profile_.Reanchor(s);
}
