/*
 * Holds the axis at its last setpoint, or brings it to rest if it was still moving. SyncSetpoint
 * stores the state to hold, and each cycle refreshes the limits, joins the collision member, lets
 * the proxy shift the hold position and plans again when the plan no longer ends there. The
 * setpoint put out is stored as the next target, so each cycle builds on the one before.
 */
#include "legacy/modes/standstill_mode.h"

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr double kPlanEndTolerance = 1e-12;

}  // namespace

// Standstill belongs to no command, hence the empty status.
StandstillMode::StandstillMode(RtSharedPtr<AxisRefProxy> p, ICaGroupStatusSource* m, IAxisDynamicsProvider* d)
    : AxisMotionMode(RtSharedPtr<CommandStatus>(), 0),
      membership(m),
      proxy(static_cast<RtSharedPtr<AxisRefProxy>&&>(p)),
      dynamics(d) {}

CaGroupStatus StandstillMode::GroupStatus() const {
    if (membership) return membership->GetGroupStatus();
    CaGroupStatus none{};
    none.gapControl = 1;
    return none;
}

void StandstillMode::RefreshLimits() {
    const CaGroupStatus g = GroupStatus();
    LimitSet l{};
    // The group's dynamics count only while it also controls the gap in standby. Without group
    // values and without a provider all limits stay zero.
    if (g.engaged && g.standbyGapControl)
        l = {g.velocity, g.acceleration, g.deceleration, g.jerk};
    else if (dynamics)
        l = dynamics->GetMaximumDynamics();
    limits = BoxFromLimits({l.velocity, l.acceleration, l.deceleration, l.jerk, proxy ? proxy->selectedSpace : 0});
}

// Keeps the state twice: in space 0 for comparing and in the selected space for planning. Both are
// preset with the raw state, which remains where a conversion fails.
HRESULT StandstillMode::StoreTarget(const TimedAxisState& s) {
    target0 = s;
    targetAxis = s;
    if (!proxy) return S_OK_;
    const CaSpaceConversion c0 = proxy->ConvertToSpace(StateOf(s), 0);
    if (Failed(c0.result)) return c0.result;
    target0 = WithState(c0.state, s.time);
    const CaSpaceConversion ca = proxy->ConvertToSpace(StateOf(s), proxy->selectedSpace);
    if (Failed(ca.result)) return ca.result;
    targetAxis = WithState(ca.state, s.time);
    return S_OK_;
}

bool StandstillMode::IsSameTarget(const TimedAxisState& c) const {
    const TimedAxisState& t = target0;
    if (t.time == kNoTimeNs || !IsMotionStateFinite(MotionOf(t)) || t.spaceId == kNoSpace) return false;
    // Exact comparison on purpose, the time included: the manager hands back the very setpoint
    // this mode put out, while any other state has to cause a new plan.
    return c.velocity == t.velocity && c.acceleration == t.acceleration && c.position == t.position &&
           c.spaceId == t.spaceId && c.time == t.time;
}

HRESULT StandstillMode::SyncSetpoint(const TimedAxisState& s) {
    if (IsSameTarget(s)) return S_OK_;
    replan = true;
    return StoreTarget(s);
}

HRESULT StandstillMode::OnActivate(const ModeStartRecord& r) {
    RefreshLimits();
    TimedAxisState c = r.setpoint;
    c.time = StartInstantNs(r.setpoint.time, r.offset);
    return SyncSetpoint(c);
}

ModeEvaluation StandstillMode::ComputeSetpoint(int64_t t) {
    TimedAxisState T = targetAxis;
    const int32_t space = proxy ? proxy->selectedSpace : 0;
    // The selected space may have changed since the target was stored. If the conversion fails,
    // the cycle goes on in the old space.
    if (proxy && T.spaceId != space) {
        const CaSpaceConversion c = proxy->ConvertToSpace(StateOf(T), space);
        if (!Failed(c.result)) T = WithState(c.state, T.time);
    }
    RefreshLimits();

    const CaGroupStatus g = GroupStatus();
    CaMemberSettings settings;
    settings.hasActive = true;
    if (g.engaged && g.standbyGapControl) {
        settings.gapModeRequest = g.gapControl;
        settings.hasGapModeRequest = true;
        settings.stateRequest = g.secondFlag;
        settings.hasStateRequest = true;
        settings.activeValue = true;
    }
    const HRESULT j = proxy ? proxy->JoinCollisionMember(settings, limits.spaceId) : S_OK_;

    // The wish is rest at the current position; the proxy may replace it with another state.
    TaggedState H{0.0, 0.0, T.position, T.spaceId};
    if (proxy && proxy->ComputeGuardedSetpoint(StateOf(T), H, &limits, kCaDirectionNone)) replan = true;
    // Stays true without a valid plan. A braking axis also differs: from position 10 at velocity
    // 100 the stop ends beyond 10, so it is planned again from the latest setpoint.
    bool differs = true;
    if (profile.IsValid()) {
        const MotionState1D e = profile.GetEndState();
        differs = !(IsNearlyEqual(e.position, H.position, kPlanEndTolerance, kPlanEndTolerance) &&
                    IsNearlyEqual(e.velocity, H.velocity, kPlanEndTolerance, kPlanEndTolerance) &&
                    IsNearlyEqual(e.acceleration, H.acceleration, kPlanEndTolerance, kPlanEndTolerance));
    }
    if (differs) replan = true;

    HRESULT r = j;
    // After a failed join the request stays set, and planning waits for a cycle in which the join
    // succeeds.
    if (replan && !Failed(j)) {
        replan = false;
        // The plan starts at the stamp of the state it starts from, not at t, so the time between
        // the two is already travelled in this cycle.
        profileStart = T.time;
        profileOffset = 0.0;
        // With active gap control the axis may travel to the shifted position; otherwise it just
        // brakes, wherever that ends.
        const bool planned = settings.activeValue
                                 ? PlanMoveIntoProfile(MotionOf(T), {H.velocity, H.acceleration, H.position},
                                                       limits.Box(), profile)
                                 : PlanStopIntoProfile(MotionOf(T), limits.Box(), profile);
        r = planned ? S_OK_ : kHrModeNotPlanned;
    }

    TimedAxisState S = kNoAxisSetpoint;
    if (!Failed(r)) {
        const double tau = StampDifferenceSeconds(t, 0.0, profileStart, profileOffset);
        MotionState1D m{};
        double p, v, a, jk;
        if (!profile.IsValid()) {
            m = {0.0, 0.0, T.position};
        } else if (tau >= profile.GetEndTime()) {
            // Past its end the plan holds its end state.
            m = profile.GetEndState();
        } else if (profile.EvaluateAtTime(tau, p, v, a, jk)) {
            m = {v, a, p};
        } else {
            m = {0.0, 0.0, profile.GetEndPosition()};
        }
        S = {m.velocity, m.acceleration, m.position, T.spaceId, t};
    }
    if (proxy) S = GuardSetpoint(*proxy, S, t).setpoint;
    // The guarded setpoint becomes the target, stamped with this cycle. Without this the manager's
    // next sync would look like a new state and force a new plan in every cycle.
    if (!Failed(r)) r = StoreTarget(S);
    if (!Failed(r) && proxy) r = OutputStage(*proxy, S);
    if (Failed(r)) return ModeEvaluation::Failed(r);
    return ModeEvaluation::Running(S);
}
