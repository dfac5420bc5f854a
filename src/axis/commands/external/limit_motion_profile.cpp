/*
 * Plans and evaluates a motion that brings the axis to rest inside a position window.
 * PlanLimitMotion clamps the state, picks a target and goes through up to four attempts, each
 * giving up more of the limits than the direct approach does; the validity flags it leaves tell
 * Evaluate which stored profile to run. The start time must belong to the same state as the plan,
 * so StartLimitMotion and TakeOverState set both together. ClassifyBraking answers its question on
 * a profile of its own and leaves the stored motion alone.
 */
#include "axis/commands/external/limit_motion_profile.h"

#include <algorithm>
#include <cmath>

#include "axis/commands/motion_services.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/util/no_value.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace limit_profile_detail {

constexpr MotionState1D kRest = {0.0, 0.0, 0.0};
constexpr double kStopTimeTolerance = 1e-12;
constexpr double kWindowAbsoluteTolerance = 1e-12;

LimiterState NoState() { return {kNoValueMarker, kNoValueMarker, kNoValueMarker, kLimitMotionNoTime}; }

bool IsFiniteState(const LimiterState& s) {
    return IsMotionStateFinite(MotionState1D{s.velocity, s.acceleration, s.position});
}

// The state at x seconds into a profile, its end state past its end. A
// profile ending at rest holds there: the constant-deceleration stop's end
// record keeps its deceleration.
MotionState1D StateOf(const Profile& profile, double x) {
    if (x >= profile.GetEndTime()) {
        MotionState1D end = profile.GetEndState();
        if (end.velocity == 0.0) end.acceleration = 0.0;
        return end;
    }
    double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
    // A failed evaluation falls back to the end state; infinity takes the branch above, so the
    // recursion is one level deep.
    if (!profile.EvaluateAtTime(x, p, v, a, j)) return StateOf(profile, INFINITY);
    return {v, a, p};
}

}  // namespace limit_profile_detail
}  // namespace

LimitMotionProfile::LimitMotionProfile(double lower, double upper, const DynamicLimits& d)
    : PositionLimiter(lower, upper), acceleration_(d.acceleration), deceleration_(d.deceleration), jerk_(d.jerk) {
    velocityLimit = d.velocity;
}

RtSharedPtr<PositionLimiter> MakeLimitMotionProfile(double lower, double upper, const DynamicLimits& dynamics) {
    return RtSharedPtr<PositionLimiter>(MakeShared<LimitMotionProfile>(lower, upper, dynamics));
}

MotionState1D LimitMotionProfile::ClampStateToLimits(const LimiterState& s) const {
    const Band velocities = VelocityRangeAtRest({velocityLimit, acceleration_, deceleration_});
    const double v = std::clamp(s.velocity, velocities.lo, velocities.hi);
    const Band accelerations = AccelerationRangeAt(Limits(), v);
    // An empty band has no valid bounds for std::clamp, so the acceleration then stays as it came.
    const double a = accelerations.IsEmpty() ? s.acceleration : std::clamp(s.acceleration, accelerations.lo,
                                                                            accelerations.hi);
    return {v, a, s.position};
}

bool LimitMotionProfile::ProfileWithinLimits(const Profile& profile, double tolerance) const {
    using limit_profile_detail::kWindowAbsoluteTolerance;
    // The range spans the whole motion, so an overshoot that later returns into the window is
    // caught too.
    const ValueRange r = profile.GetPositionRange();
    return InRangeWithTolerance(lower, r.lowest, upper, tolerance, kWindowAbsoluteTolerance) &&
           InRangeWithTolerance(lower, r.highest, upper, tolerance, kWindowAbsoluteTolerance);
}

LimiterEngageResult LimitMotionProfile::StartLimitMotion(const LimiterState& s, double tolerance, int32_t mode) {
    if (s.time == kLimitMotionNoTime || !limit_profile_detail::IsFiniteState(s)) return {false, kLimiterStateInvalid};
    if (!InRangeWithTolerance(lower, s.position, upper, 0.0, tolerance)) return {false, kLimiterOutsideWindow};
    // Set only after the checks: a state refused above leaves the running motion and its start
    // time untouched.
    startTime_ = s.time;
    if (!PlanLimitMotion(s, tolerance, mode)) return {false, kLimiterNotAccepted};
    return {true, 0};
}

bool LimitMotionProfile::TakeOverState(const LimiterState& s) {
    startTime_ = s.time;
    return PlanLimitMotion(s, kLimitMotionTolerance, kLimitModeByVelocity);
}

// With a window of 0 to 100 and the mode by velocity, 5 gives 100, -5 gives 0, and standing at 40
// gives 40. A window with one finite limit gives that limit whatever the mode or direction.
double LimitMotionProfile::SelectTarget(const MotionState1D& c, int32_t mode) const {
    const bool hasUpper = std::isfinite(upper);
    const bool hasLower = std::isfinite(lower);
    if (!hasUpper && !hasLower) return NAN;  // no limit: where braking ends
    if (!hasUpper) return lower;
    if (mode == kLimitModeUpper || !hasLower) return upper;
    if (mode == kLimitModeLower) return lower;
    if (c.velocity > 0.0) return upper;
    if (c.velocity < 0.0) return lower;
    return c.position;
}

bool LimitMotionProfile::PlanEntry(const MotionState1D& c, const LimitSet& limits) {
    // The zero position in kRest is not a target: the stop ends where braking leads, and
    // PlanLimitMotion reads that place from the profile.
    entryValid_ = PlanMoveWithLimitSet(entry_.BeginWrite(), c, limit_profile_detail::kRest, limits);
    if (entryValid_) entry_.Commit();
    return entryValid_;
}

bool LimitMotionProfile::PlanLimitMotion(const LimiterState& s, double tolerance, int32_t mode) {
    // Evaluate chooses by these flags, so none may survive from an earlier plan.
    approachValid_ = false;
    entryValid_ = false;
    wideEntryValid_ = false;
    attempt_ = 0;
    const MotionState1D c = ClampStateToLimits(s);
    double target = SelectTarget(c, mode);
    const LimitSet limits = Limits();

    // The braking the state requires; when it stays inside, the direct
    // approach.
    attempt_ = 1;
    if (PlanEntry(c, limits) && ProfileWithinLimits(entry_, tolerance)) {
        if (std::isnan(target)) target = entry_.GetEndPosition();
        if (PlanMoveIntoProfile11(c, {0.0, 0.0, target}, limits, approach_)) {
            approachValid_ = true;
            return true;
        }
    }

    // Braking without the velocity bound, or through a transition to the
    // velocity limit first.
    attempt_ = 2;
    const LimitSet wide = {kLimitMotionUnbounded, acceleration_, deceleration_, jerk_};
    // The one way to fail: without a braking plan all three flags stay clear and Evaluate has no
    // state to give.
    if (!PlanEntry(c, wide)) return false;
    if (std::isnan(target)) target = entry_.GetEndPosition();
    const double towards = c.velocity > velocityLimit ? velocityLimit : -velocityLimit;
    // Two profiles in series: the first brings the velocity to the limit, the second starts from
    // its end state under the full limits. Both must stay in the window before either flag is set.
    if (PlanMoveWithLimitSet(wideEntry_.BeginWrite(), c, {towards, 0.0, 0.0}, wide)) {
        wideEntry_.Commit();
        if (PlanMoveIntoProfile11(wideEntry_.GetEndState(), {0.0, 0.0, target}, limits, approach_) &&
            ProfileWithinLimits(wideEntry_, tolerance) && ProfileWithinLimits(approach_, tolerance)) {
            wideEntryValid_ = true;
            approachValid_ = true;
            return true;
        }
    }

    attempt_ = 3;
    // entry_ now holds the braking without the velocity bound. If even that leaves the window, the
    // acceleration limits cannot hold either and the search drops them.
    if (TryElevenPhaseSearch(c, target, tolerance, !ProfileWithinLimits(entry_, tolerance))) return true;

    attempt_ = 4;
    PlanLastResortStop(c);
    return true;
}

bool LimitMotionProfile::TryElevenPhaseSearch(const MotionState1D& c, double target, double tolerance,
                                              bool wideAcceleration) {
    const double a = wideAcceleration ? kLimitMotionUnbounded : acceleration_;
    const double d = wideAcceleration ? kLimitMotionUnbounded : deceleration_;
    double j = jerk_;
    // Seven tries at 1 to 64 times the jerk limit, smallest first, so the gentlest jerk that stays
    // in the window wins. Only an accepted try is committed.
    for (int i = 0; i <= kLimitMotionJerkDoublings; ++i, j *= 2.0) {
        const DirectionalLimitBox box = DirectionalBoxFromLimitSet({kLimitMotionUnbounded, a, d, j});
        if (PlanMoveElevenPhase(approach_.BeginWrite(), c, {0.0, 0.0, target}, box) &&
            ProfileWithinLimits(approach_, tolerance)) {
            approach_.Commit();
            approachValid_ = true;
            return true;
        }
    }
    return false;
}

// Stops at constant deceleration over the distance left, whatever the deceleration and jerk limits
// say. At 95 with velocity 10 and the limit at 100, the distance is 5, the time 2 * 5 / 10 = 1 s
// and the acceleration -10.
void LimitMotionProfile::PlanLastResortStop(const MotionState1D& c) {
    using limit_profile_detail::kStopTimeTolerance;
    const double v = c.velocity;
    const PhaseBuffer buffer = approach_.BeginWrite();
    if (v == 0.0) {
        // Already at rest: a stop there, not a jump to a limit.
        buffer.Reset({0.0, 0.0, c.position});
        approach_.Commit();
        approachValid_ = true;
        return;
    }
    const double limit = v > 0.0 ? upper : lower;
    double distance = v > 0.0 ? upper - c.position : c.position - lower;
    // No limit on that side: the stop at the deceleration limit.
    if (!std::isfinite(distance)) distance = v * v / (2.0 * deceleration_);
    // Past the limit within the tolerance: stopped there.
    distance = std::max(distance, 0.0);
    const double end = v > 0.0 ? c.position + distance : c.position - distance;
    const double f = 2.0 * distance / std::fabs(v);
    // Next to no time left: dividing by f would give a huge or infinite deceleration, so the
    // profile is a standstill at the limit.
    if (std::fabs(f) <= kStopTimeTolerance) {
        buffer.Reset({0.0, 0.0, std::isfinite(limit) ? limit : c.position});
    } else {
        const double a = -v / f;
        buffer.Reset({v, a, c.position});
        buffer.AppendPhase(f, 0.0, a, 0.0, end, false);
    }
    approach_.Commit();
    approachValid_ = true;
}

LimiterState LimitMotionProfile::Evaluate(int64_t t) {
    using limit_profile_detail::StateOf;
    if (startTime_ == kLimitMotionNoTime || t < startTime_) return limit_profile_detail::NoState();
    const double x = static_cast<double>(t - startTime_) / 1e9;
    MotionState1D m;
    if (wideEntryValid_) {
        const double wideEnd = wideEntry_.GetEndTime();
        // The approach counts its time from zero: with a first part of 0.3 s, x = 0.5 reads it at
        // 0.2.
        m = x <= wideEnd || !approachValid_ ? StateOf(wideEntry_, x) : StateOf(approach_, x - wideEnd);
    } else if (approachValid_) {
        m = StateOf(approach_, x);
    } else if (entryValid_) {
        m = StateOf(entry_, x);
    } else {
        return limit_profile_detail::NoState();
    }
    return {m.velocity, m.acceleration, m.position, t};
}

int32_t LimitMotionProfile::ClassifyBraking(const LimiterState& s, double e) const {
    if (!limit_profile_detail::IsFiniteState(s)) return kBrakingInside;
    // Too fast towards a finite limit is answered without planning; with no limit on that side the
    // braking range decides.
    if (s.velocity > velocityLimit && std::isfinite(upper)) return kBrakingAbove;
    if (s.velocity < -velocityLimit && std::isfinite(lower)) return kBrakingBelow;
    FivePhaseProfile braking;
    const LimitSet wide = {kLimitMotionUnbounded, acceleration_, deceleration_, jerk_};
    if (!PlanMoveWithLimitSet(braking.Buffer(), ClampStateToLimits(s), limit_profile_detail::kRest, wide))
        return kBrakingBoth;
    const ValueRange r = braking.GetPositionRange();
    if (r.lowest < lower - e && r.highest > upper + e) return kBrakingBoth;
    // Must come before the next test, which only asks whether the low end is in the window. For 0
    // to 100, a range of 104 to 110 would fail there and count as below; 60 to 104 passes both and
    // ends as above.
    if (upper < r.lowest - e) return kBrakingAbove;
    if (lower > r.highest + e || !InRangeWithTolerance(lower, r.lowest, upper, 0.0, e)) return kBrakingBelow;
    if (InRangeWithTolerance(lower, r.highest, upper, 0.0, e)) return kBrakingInside;
    return kBrakingAbove;
}
