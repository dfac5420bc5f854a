/*
 * Produces the setpoint for the current cycle from a planned profile or, when none can be planned,
 * from a stepwise approach. GetSetpoint first calls Prepare, which keeps or replans the profile
 * and ties its time zero to the command's start stamp; it then samples the profile at the time
 * elapsed since that origin. A finished move may pass through Reanchor, which restarts or drops
 * the profile. The free function samples a profile with a known start, and the cache ties stored
 * results to the commanded state.
 */
#include "profiles/setpoints/setpoint_sources.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

bool SameState(const MotionState1D& a, const MotionState1D& b) {
    return IsNearlyEqual(a.position, b.position, kSourceStateTolerance, kSourceStateTolerance) &&
           IsNearlyEqual(a.velocity, b.velocity, kSourceStateTolerance, kSourceStateTolerance) &&
           IsNearlyEqual(a.acceleration, b.acceleration, kSourceStateTolerance, kSourceStateTolerance);
}

MotionState1D StateOf(const StampedMotionState1D& s) { return {s.velocity, s.acceleration, s.position}; }

// Exact: any change of the command's start is a new start.
bool SameStamped(const StampedMotionState1D& a, const StampedMotionState1D& b) {
    return a.velocity == b.velocity && a.acceleration == b.acceleration && a.position == b.position &&
           a.timestamp == b.timestamp && a.offset == b.offset;
}

}  // namespace

LimitBox OverrideMoveSource::CommandBox() const {
    // The block must hold at least eleven doubles, as indices 5 to 10 are read here.
    const double* b = command_->parameters + kCommandLimitBoxIndex;
    return {b[0], b[1], b[2], b[3], b[4], b[5]};
}

HRESULT OverrideMoveSource::Prepare(const MotionState1D& x) {
    // A profile ending at the target is kept without looking at the command, so a new override or
    // new limits alone do not cause a replan.
    if (profile_.IsValid() && SameState(profile_.GetEndState(), x)) return 0;
    if (command_ == nullptr || command_->parameters == nullptr) return kHrOverrideMoveCannotPlan;
    const StampedMotionState1D& s = command_->start;
    originTimestamp_ = s.timestamp;
    originOffset_ = s.offset;
    const double velocity = command_->parameters[kCommandVelocityIndex] * command_->velocityOverride;
    // The commanded velocity serves only this test; the planned speed is bounded by the box.
    halted_ = std::fabs(velocity) <= kHaltVelocity ? 1 : 0;
    LimitBox box = CommandBox();
    bool planned;
    if (halted_) {
        box.vmin = -kOpenVelocityBound;
        box.vmax = kOpenVelocityBound;
        planned = PlanStopIntoProfile(StateOf(s), box, profile_);
    } else {
        // The override scales the velocity bounds but not acceleration or jerk: an override of 0.4
        // turns a bound of 1 into 0.4.
        box.vmin *= command_->velocityOverride;
        box.vmax *= command_->velocityOverride;
        // Beginning a write gives up the old profile, so a failed plan leaves none to sample until
        // a later one is committed.
        const PhaseBuffer buf = profile_.BeginWrite();
        planned = buf.capacity >= kPointToPointPhases && PlanPointToPointMove(buf, StateOf(s), x, box);
        if (planned) profile_.Commit();
    }
    if (!planned) return kHrOverrideMoveCannotPlan;
    approaching_ = 0;  // the profile takes over
    return 0;
}

ApproachSetpoint OverrideMoveSource::GetSetpoint(int64_t now, const MotionState1D& x, bool keepFinishedProfile) {
    const ApproachSetpoint failed{false, kHrOverrideMoveCannotPlan, {}};
    StampedMotionState1D state;
    bool done;
    if (Prepare(x) < 0) {
        // A halted move must not fall back to the approach, which would drive on towards the
        // target.
        if (halted_ || command_ == nullptr || command_->parameters == nullptr) return failed;
        // No profile: approach per cycle. Each cycle goes on from the state
        // of the cycle before; always from the command's start, the final
        // transition would be planned from there and the setpoint would
        // fall back to it once that transition has to begin.
        if (!approaching_ || !SameStamped(approachSeed_, command_->start)) {
            approachSeed_ = command_->start;
            approach_ = command_->start;
        }
        const ApproachSetpoint a = GetApproachSetpoint(now, approach_, x, CommandBox());
        if (!a.ok) return failed;
        approach_ = a.state;
        approaching_ = 1;
        state = a.state;
        done = SameState(StateOf(state), x);
    } else {
        const double tau = SecondsBetween(originTimestamp_, now) - originOffset_;
        const double e = profile_.GetEndTime();
        if (tau >= e) {
            const MotionState1D end = profile_.GetEndState();
            // The negative offset dates the end state back to when it was reached. With an end at
            // 2 s and tau = 2.5 the offset is -0.5, so later elapsed times count from the true
            // end.
            state = {end.velocity, end.acceleration, end.position, now, -(tau - e)};
            done = true;
        } else {
            double p, v, a, j;
            // Before the origin (a start stamped after now) nothing is known yet.
            if (!profile_.EvaluateAtTime(tau, p, v, a, j)) return failed;
            state = {v, a, p, now, 0.0};
            done = false;
        }
    }
    if (done && (!keepFinishedProfile || halted_)) {
        state.timestamp = now;
        state.offset = 0.0;
        Reanchor(state);
    }
    return {true, 0, state};
}

// Restarting makes sense only if the profile begins in the given state. Otherwise the write begun
// without a commit drops it, and the next Prepare has to plan.
void OverrideMoveSource::Reanchor(const StampedMotionState1D& r) {
    if (profile_.IsValid() && SameState(profile_.GetStartState(), StateOf(r))) {
        originTimestamp_ = r.timestamp;
        originOffset_ = r.offset;
        return;
    }
    profile_.BeginWrite();
    originTimestamp_ = kUnsetTimestamp;
    originOffset_ = 0.0;
}

ProfileSample SampleProfileAtTime(const Profile& profile, int64_t start, int64_t now) {
    const double e = profile.GetEndTime();
    const double tau = SecondsBetween(start, now);
    if (tau >= e) {
        const MotionState1D end = profile.GetEndState();
        // Stamped with the start and an offset of e, unlike GetSetpoint, which uses now and a
        // negative offset. For a start at 0, an end at 2 s and now at 2.5 s, both name the moment
        // 2 s.
        return {true, 0, {end.velocity, end.acceleration, end.position, start, e}, 0};
    }
    double p, v, a, j;
    if (!profile.EvaluateAtTime(tau, p, v, a, j)) return {false, kHrProfileNotSampled, {}, 0};
    return {true, 0, {v, a, p, now, 0.0}, 1};
}

void CommandedStateCache::SetState(int64_t t, const MotionState1D& s) {
    for (CachedResultKey& c : cached) {
        // Exact comparison: a NaN counts as different.
        const bool same = c.key.velocity == s.velocity && c.key.acceleration == s.acceleration &&
                          c.key.position == s.position;
        // A key vouches for one call only: it is cleared below even when it matches. Unless it is
        // set again, the next call invalidates the result although the state is the same.
        if (!c.keyPresent || !same) c.valid = 0;
        c.keyPresent = 0;
    }
    state = s;
    time = t;
}
