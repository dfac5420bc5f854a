// The planning steps every sync generator kind shares: its planning boxes,
// the waiting velocity, the waiting plans and the lower position bound.
#include <algorithm>
#include <cmath>

#include "axis/sync/sync_detail.h"
#include "axis/sync/sync_generator.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"

namespace {
namespace sync_steps_detail {

// Zero counts as positive, so a leader exactly at the sync position (remaining distance 0) still
// matches a positive velocity.
double SignOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

}  // namespace sync_steps_detail
}  // namespace

using sync_detail::IsSet;

// The margin m scales with the leader velocity but never falls below e: at velocity 50 and e =
// 1e-14 it is 5e-13. The jerk margin h is the velocity change that jmax or jmin builds up from
// zero acceleration in one cycle: with c = 0.001 s and jmax = 1000, h is 0.0005. It only acts when
// a direction is set.
LimitBox SyncProfileGenerator::BuildPlanBox(bool jerkMargin, double e) const {
    LimitBox b = limits;
    const double m = std::max(e, e * std::fabs(leaderVelocity));
    const double c = CycleSeconds();
    if (!setup.allowAboveLeaderVelocity) b.vmax = std::min(limits.vmax, leaderVelocity) + m;
    if (!setup.allowBelowLeaderVelocity) b.vmin = std::max(limits.vmin, leaderVelocity) - m;
    if (direction > 0) {
        const double h = jerkMargin ? 0.5 * c * c * limits.jmax : 0.0;
        b.vmin = std::max(0.0, limits.vmin) - h - m;
    } else if (direction < 0) {
        const double h = jerkMargin ? -0.5 * c * c * limits.jmin : 0.0;
        b.vmax = std::min(0.0, limits.vmax) + h + m;
    }
    return b;
}

// Picks the velocity nearest to standstill that the band allows, with e = 0 so that no margin
// leaks into the target. A band of 20 to 100 gives 20, and one that spans 0 gives 0.
MotionState1D SyncProfileGenerator::WaitingVelocityTarget() const {
    const LimitBox band = BuildPlanBox(false, 0.0);
    return {std::min(band.vmax, std::max(band.vmin, 0.0)), 0.0, 0.0};
}

// Answers 0 for three outcomes, so callers must look at replanDeadline and state: an unset
// deadline means plan on, kSyncSynchronised means no approach is needed, and a set deadline means
// a waiting profile is in place.
int32_t SyncProfileGenerator::PlanWaitForApproachingLeader() {
    const double remaining = setup.leaderSyncPosition - leaderReference;
    if (std::fabs(leaderVelocity) > 1e-7 &&
        IsNearlyEqual(sync_steps_detail::SignOf(leaderVelocity), sync_steps_detail::SignOf(remaining), 1e-12, 1e-12)) {
        replanDeadline = kNoValueMarker;
        return 0;
    }
    if (IsNearlyEqual(leaderReference, setup.leaderSyncPosition, 1e-12, 1e-7)) {
        state = kSyncSynchronised;
        approachStart = 0.0;
        return 0;
    }
    // The leader stands or moves away: wait at the waiting velocity until it comes.
    const MotionState1D target = WaitingVelocityTarget();
    ThreePhaseProfile w;
    if (!PlanVelocityTransitionIntoProfile(followerStart, target, FirstPlanBox(), w) &&
        !PlanVelocityTransitionIntoProfile(followerStart, target, SecondPlanBox(), w))
        return kHrNoSyncPlan;
    const PhaseBuffer buf = profile.BeginWrite();
    buf.CopyFrom(w);
    // The hold is finite, and its end becomes the replan deadline below. With a 1 ms cycle, 1000
    // cycles are only 1 s, so the 100 s apply.
    sync_detail::AppendHold(buf, std::max(1000.0 * CycleSeconds(), 100.0));
    profile.Commit();
    syncTime = kNoValueMarker;
    replanDeadline = profile.GetEndTime();
    return 0;
}

int32_t SyncProfileGenerator::PlanWaitForStartDistance() {
    const double s = setup.leaderStartDistance;
    const double lsp = setup.leaderSyncPosition;
    // The distance is signed. With a sync position of 100 and s = 30 the start point is 70,
    // reached from 70 upwards; a negative s puts it beyond the sync position, reached from above.
    // Clearing the field latches this, so later plans don't wait again.
    if (!IsSet(s) || s == 0.0 || (s > 0.0 && leaderReference >= lsp - s) || (s < 0.0 && leaderReference <= lsp - s)) {
        setup.leaderStartDistance = kNoValueMarker;
        return 0;
    }
    PlanWaitForApproachingLeader();
    // A set deadline means the call above already planned a wait for a leader that stands or moves
    // away.
    if (IsSet(replanDeadline) && std::fabs(replanDeadline) > 1e-9) return 0;
    // Time the leader needs at its velocity to its start point.
    const double d = (lsp - leaderReference - s) / leaderVelocity;
    if (!(d > 0.0)) return 0;
    const MotionState1D target = WaitingVelocityTarget();
    ThreePhaseProfile w;
    if (!PlanVelocityTransition(w.BeginWrite(), followerStart, target, FirstPlanBox(), false) &&
        !PlanVelocityTransition(w.BeginWrite(), followerStart, target, SecondPlanBox(), false))
        return kHrNoSyncPlan;
    w.Commit();
    const PhaseBuffer buf = profile.BeginWrite();
    buf.CopyFrom(w);
    // The hold outlasts the leader's predicted travel, so the profile doesn't run out first. With
    // d = 3 s, a 0.5 s transition and a 1 ms cycle it is 3.75 s, and the profile ends at 4.25 s.
    const double hold = 1.1 * (d - w.GetEndTime()) + 1000.0 * CycleSeconds();
    if (hold >= 0.0) sync_detail::AppendHold(buf, hold);
    // The loop includes index Count(), because the end state is a record of its own behind the
    // last phase.
    for (uint32_t k = 0; k <= buf.Count(); ++k) buf.records[k].position += followerStart.position;
    profile.Commit();
    approachStart = kNoValueMarker;
    replanDeadline = profile.GetEndTime();
    return 0;
}

// Needs a committed profile, and may replace it through PlanAroundPositionBound, whose answer
// depends on the kind: the waiting kind always refuses.
int32_t SyncProfileGenerator::CheckPositionBound(const MotionState1D& y) {
    const double b = setup.lowerPositionBound;
    if (!IsSet(b)) return 0;
    int32_t r = 0;
    const double pS = followerStart.position, vS = followerStart.velocity, aS = followerStart.acceleration;
    if (b > pS) {
        // Below the bound already: it may only come up towards it.
        if (vS < -1e-7) return kHrNoSyncPlan;
        if (aS < 0.0) {
            // tau is the time jmax needs to bring the acceleration back to 0. With aS = -2, jmax =
            // 10, vS = 0.5 and pS = 0, tau is 0.2 s and the position is then about 0.073, so a
            // bound of 0.05 passes and one of 0.1 is refused.
            const double tau = -aS / limits.jmax;
            if (pS + vS * tau + 0.5 * aS * tau * tau + limits.jmax * tau * tau * tau / 6.0 < b) return kHrNoSyncPlan;
        }
        const TimedMotionState1D low = profile.FindStandstill(0.0, 1e-12, 1e306);
        if (low.position >= b - 1e-8 || std::fabs(low.position - b) <= 5e-9 * std::fabs(b + low.position)) return 0;
        if (low.time > 1e-8) return PlanAroundPositionBound(r, y);
        return 0;
    }
    const double lowest = profile.GetPositionRange().lowest;
    const bool finite = IsFiniteValue(b) && IsFiniteValue(lowest);
    if (finite && (lowest >= b - 1e-12 || std::fabs(b - lowest) <= 5e-8 * std::fabs(b + lowest))) return 0;
    return PlanAroundPositionBound(r, y);
}
