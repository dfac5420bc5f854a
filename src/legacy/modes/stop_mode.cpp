/*
 * Each cycle samples one of two profiles: a velocity transition to rest, or a point-to-point move
 * used when the collision runtime shifts the predicted rest position. The sample passes the
 * setpoint guard and then the output stage, and the guarded state becomes the start of the next
 * plan. OnActivate has to run first, since it sets the braking box, state and time that both plans
 * build on. A profile carries over to the next cycle only if its sample was still running and came
 * back from the guard unchanged.
 */
#include "legacy/modes/stop_mode.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/setpoints/setpoint_sources.h"

namespace {

constexpr double kSmallestVelocity = 1e-14;
constexpr double kStopRestTolerance = 1e-12;
constexpr double kAboveAbsolute = 1e-7;
constexpr double kAboveRelative = 5e-13;

// The negated comparison also catches NaN, so a NaN velocity and a velocity of 0 both become
// 1e-14.
DynamicsLimits WithValidVelocity(DynamicsLimits l) {
    if (!(l.velocity >= kSmallestVelocity)) l.velocity = kSmallestVelocity;
    return l;
}

}  // namespace

bool PositionAboveUpper(const CaFreeLimitsSlot* slot) {
    if (!slot || !slot->engaged) return false;
    const double u = slot->limits.upper;
    const double p = slot->limits.position;
    if (p == INFINITY || u == -INFINITY) return true;
    // Both margins must be exceeded. With u and p near 100000 the relative margin is 5e-13 *
    // 200000 = 1e-7, equal to the absolute one; for larger positions it is the stricter of the
    // two.
    return p - u > kAboveAbsolute && p - u > kAboveRelative * std::fabs(u + p);
}

StopMode::StopMode(RtSharedPtr<CommandStatus> st, int32_t index, const DynamicsLimits& l, const CaMemberSettings& s,
                   RtSharedPtr<AxisRefProxy> p, StopConditions c)
    : AxisMotionMode(static_cast<RtSharedPtr<CommandStatus>&&>(st), index),
      settings(s),
      proxy(static_cast<RtSharedPtr<AxisRefProxy>&&>(p)),
      limits(WithValidVelocity(l)),
      brakingBox{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker, 0},
      conditions(static_cast<StopConditions&&>(c)) {}

// The hold condition is asked again at each call, so the reported kind can change while the mode
// runs.
uint32_t StopMode::GetKind() const {
    if (!conditions.hold.Engaged() || !conditions.hold.Value()) return kModeDiscrete;
    RtCallable<bool()>& hold = const_cast<RtCallable<bool()>&>(conditions.hold.Value());
    return hold() ? kModeStopping : kModeStopping2;
}

HRESULT StopMode::OnActivate(const ModeStartRecord& r) {
    if (!proxy) return E_POINTER_;
    TaggedState s = StateOf(r.setpoint);
    const HRESULT hr = CheckLimits(*proxy, limits, s);
    if (Failed(hr)) return hr;
    brakingBox = BoxFromLimits(limits, r.setpoint.velocity < 0.0);
    if (const RtSharedPtr<CaMember> m = proxy->LockMember()) PublishMemberLimits(*m, brakingBox);
    lastState = MotionOf(r.setpoint);
    lastTime = StartInstant();
    stop.Forget(lastState);
    moveTo.Forget(lastState);
    return proxy->SelectSpace(limits.spaceId);
}

bool StopMode::PlanStop() {
    if (!PlanVelocityTransitionIntoProfile(lastState, {0.0, 0.0, 0.0}, brakingBox.Box(), stop.profile)) return false;
    // The plan starts at the instant lastState belongs to, not at the cycle being computed, so the
    // sample at t has already advanced along it.
    stop.start = lastTime;
    return true;
}

ModeEvaluation StopMode::ComputeSetpoint(int64_t t) {
    HRESULT hr = proxy->JoinCollisionMember(settings, limits.spaceId);
    if (Failed(hr)) return ModeEvaluation::Failed(hr);
    if (!stop.profile.IsValid() && !PlanStop()) return ModeEvaluation::Failed(kHrModeNotPlanned);

    // The end of the unaided stop is the rest point proposed to the collision runtime, so a stop
    // plan is needed even in cycles that then follow moveTo.
    TaggedState H{0.0, 0.0, stop.profile.GetEndPosition(), limits.spaceId};
    const TaggedState from{lastState.velocity, lastState.acceleration, lastState.position, limits.spaceId};
    const bool changed = proxy->ComputeGuardedSetpoint(from, H, nullptr, kCaDirectionNone);

    ProfileSample S{false, kHrModeNotPlanned, {}, 0};
    if (changed) {
        const bool keep = moveTo.profile.IsValid() &&
                          IsNearlyEqual(moveTo.profile.GetEndPosition(), H.position, kStopRestTolerance, kStopRestTolerance);
        bool planned = keep;
        if (!keep && PlanMoveIntoProfile(lastState, {0.0, 0.0, H.position}, brakingBox.Box(), moveTo.profile)) {
            moveTo.start = lastTime;
            planned = true;
        }
        if (planned) S = SampleProfileAtTime(moveTo.profile, moveTo.start, t);
        // A finished profile is not remembered, so Forget drops it and the next cycle plans again
        // from the state reached.
        if (S.ok && S.running) {
            moveTo.sample = {S.state.velocity, S.state.acceleration, S.state.position};
            moveTo.remembered = true;
        }
    } else {
        if (stop.profile.IsValid() || PlanStop()) S = SampleProfileAtTime(stop.profile, stop.start, t);
        if (S.ok && S.running) {
            stop.sample = {S.state.velocity, S.state.acceleration, S.state.position};
            stop.remembered = true;
        }
    }
    if (!S.ok) return ModeEvaluation::Failed(S.code);

    const TimedAxisState candidate{S.state.velocity, S.state.acceleration, S.state.position, limits.spaceId, t};
    const GuardedSetpoint g = GuardSetpoint(*proxy, candidate, t);
    const RtSharedPtr<CaMember> member = proxy->LockMember();
    const bool constrained =
        member && (firstCycle || PositionAboveUpper(proxy->filter ? proxy->filter->freeLimitsSlot.Get() : nullptr));

    bool done = false;
    // Done is set again in each cycle that gets here, and release is asked only then. Without a
    // release condition the mode keeps running.
    if (!(S.running || changed || g.limited || constrained)) {
        if (status) status->SetState(kCommandDone, 0, static_cast<uint32_t>(commandIndex));
        done = conditions.release && conditions.release();
    }
    firstCycle = false;
    const MotionState1D followed = MotionOf(g.setpoint);
    // The profile not sampled in this cycle is dropped as well, so at most one plan carries over.
    // The comparison uses the state before OutputStage, so changes made there do not force a new
    // plan.
    stop.Forget(followed);
    moveTo.Forget(followed);
    lastState = followed;
    lastTime = t;

    TimedAxisState out = g.setpoint;
    hr = OutputStage(*proxy, out);
    if (Failed(hr)) return ModeEvaluation::Failed(hr);
    return done ? ModeEvaluation::Ended(out, 0.0) : ModeEvaluation::Running(out);
}
