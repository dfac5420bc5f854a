// The catch-up kind: a point-to-point move that catches the coupled target as
// early as the limits allow.
#include <algorithm>
#include <cmath>

#include "axis/sync/sync_detail.h"
#include "axis/sync/sync_generator.h"
#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/util/no_value.h"

using sync_detail::ExceedsBeyond;
using sync_detail::IsSet;

// Fits the plan's box around the target y, so that the planner is not given a target lying outside
// it. The answer becomes clampOutput: true makes ComputeSetpoint hold the output to the ordinary
// limits, because the plan itself may leave them. The tiny velocity nudge alone does not count as
// widening.
bool CatchUpSyncGenerator::FitBoxToTarget(LimitBox& box, const MotionState1D& y) const {
    if (IsNearlyEqual(y.velocity, box.vmax, 1e-12, 1e-12)) box.vmax += std::fabs(box.vmax) * 1e-13 + 1e-13;
    if (IsNearlyEqual(y.velocity, box.vmin, 1e-12, 1e-12)) box.vmin -= std::fabs(box.vmin) * 1e-13 + 1e-13;
    bool widened = false;
    if (y.acceleration > box.amax) {
        box.amax = y.acceleration;
        widened = true;
    }
    if (y.acceleration < box.amin) {
        box.amin = y.acceleration;
        widened = true;
    }
    // Where the target's velocity goes while its acceleration is brought to 0.
    const double a = y.acceleration;
    // With a negative jmin both branches give a positive tau. For velocity 9, acceleration 2 and
    // jmax 4, tau is 0.5 and the velocity swings by 0.5, so vUp is 9.5 and vDown 8.5; a vmax of
    // 9.2 then counts as exceeded and is opened unless direction is negative.
    double tau = 0.0;
    if (ExceedsBeyond(a, 0.0, 1e-12, 5e-13))
        tau = a / limits.jmax;
    else if (ExceedsBeyond(0.0, a, 1e-12, 5e-13))
        tau = a / limits.jmin;
    const double vUp = y.velocity + 0.5 * a * tau;
    const double vDown = y.velocity - 0.5 * a * tau;
    const bool above = vUp > limits.vmax || vDown > limits.vmax;
    const bool below = vUp < limits.vmin || vDown < limits.vmin;
    if (above && direction >= 0) box.vmax = 1e30;
    if (below && direction <= 0) box.vmin = -1e30;
    return widened || above || below;
}

int32_t CatchUpSyncGenerator::Plan(int32_t& result) {
    // This kind runs on the clock until Configure brings a new setup.
    setup.progressScaled = 0;
    state = kSyncApproaching;
    result = PlanWaitForStartDistance();
    // A positive deadline postpones the catch-up: CheckLeaderDeviation replans once t - origin has
    // passed it.
    if ((IsSet(replanDeadline) && replanDeadline > 0.0) || result < 0) {
        state = kSyncApproaching;
        return result;
    }
    const double ratio = setup.ratio;
    // The coupled target at the start of the plan. With sync positions 100 (follower) and 50
    // (leader), leader reference 40 and ratio 2, it lies at 100 - 10 * 2 = 80.
    const MotionState1D y{std::min(std::max(ratio * leaderVelocity, limits.vmin), limits.vmax),
                          std::min(std::max(ratio * leaderAcceleration, limits.amin), limits.amax),
                          setup.followerSyncPosition - (setup.leaderSyncPosition - leaderReference) * ratio};
    if (state == kSyncSynchronised) return result;

    LimitBox box = FirstPlanBox();
    clampOutput = FitBoxToTarget(box, y);
    if (!PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), followerStart, y, box, y.velocity)) {
        // Fitting edits the box, so the second box is fitted afresh and clampOutput is decided
        // again for it.
        box = SecondPlanBox();
        clampOutput = FitBoxToTarget(box, y);
        if (!PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), followerStart, y, box, y.velocity))
            return result = kHrNoSyncPlan;
    }
    profile.Commit();
    if (clampOutput) sync_detail::AppendHold(profile.Buffer(), 10.0 * CycleSeconds());
    const int32_t r = CheckPositionBound(y);
    syncTime = profile.GetEndTime();
    // A coupled motion the box does not admit has no sync time: replan each cycle.
    if (!InRangeWithTolerance(box.vmin, ratio * leaderVelocity, box.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(box.amin, ratio * leaderAcceleration, box.amax, 1e-12, 1e-12))
        syncTime = kNoValueMarker;
    // Makes UpdateState report the final approach from the start, and stops CheckLeaderDeviation
    // from testing the start distance.
    approachStart = 0.0;
    state = kSyncFinalApproach;
    return result = r;
}

int32_t CatchUpSyncGenerator::CheckRestart(int32_t& result, double t, const MotionState1D& L,
                                           const MotionState1D& S, double dt) {
    // Tested ahead of the base rules, which keep a valid profile as long as the follower sits on
    // the output.
    if (state == kSyncFinalApproach && !IsSet(syncTime)) return Replan(result, t, L, S, dt);
    return SyncProfileGenerator::CheckRestart(result, t, L, S, dt);
}

bool CatchUpSyncGenerator::TryReplan(double t, const MotionState1D& L, const MotionState1D& S, double dt) {
    leaderAtPlan = L;
    return ReplanOnCopy(*this, t, L, S, dt);
}

// Joins two legs into one profile: a stop at the lower bound, then a forward run onto the target.
int32_t CatchUpSyncGenerator::PlanAroundPositionBound(int32_t& result, const MotionState1D& y) {
    const double b = setup.lowerPositionBound;
    const LimitBox b1 = FirstPlanBox();
    const MotionState1D parked{0.0, 0.0, b};
    SevenPhaseProfile q;
    PlanMoveIntoProfile(followerStart, parked, b1, q);
    if (!q.IsValid()) return result = kHrNoSyncPlan;
    const TimedMotionState1D low = q.FindStandstill(0.0, 0.0, 1e306);
    // Rejects a stop that dips below the bound: with b = 10, a standstill at 9.5 fails while one
    // at 10 - 1e-9 is within tolerance.
    if (ExceedsBeyond(low.time, 0.0, 1e-8, 5e-9) && ExceedsBeyond(b, low.position, 1e-8, 5e-9))
        return result = kHrNoSyncPlan;
    // Stored now because q is reused for the second leg.
    profile.BeginWrite().CopyFrom(q);
    profile.Commit();
    // Catch, forward only, the coupled target that moved on during the park.
    const double e = profile.GetEndTime();
    const double ratio = setup.ratio;
    // The target moves on while the first leg lasts: e = 2, leader velocity 3 and ratio 2 shift it
    // by 12.
    const MotionState1D target{
        y.velocity, y.acceleration,
        setup.followerSyncPosition - (setup.leaderSyncPosition - leaderReference) * ratio + e * leaderVelocity * ratio};
    LimitBox b2 = b1;
    // Without this floor the second leg could run back under the bound.
    b2.vmin = 0.0;
    PlanMoveInTargetFrameIntoProfile(parked, target, b2, q);
    if (!q.IsValid()) return result = kHrNoSyncPlan;
    const PhaseBuffer buf = profile.BeginWrite();
    if (!buf.AssignConcatenation(buf, q)) return result = kHrSyncProfileDoesNotFit;
    profile.Commit();
    syncTime = profile.GetEndTime();
    return result = 0;
}
