// The waiting kind: go to the waiting velocity, hold it, and end with a final
// approach planned backwards from the sync state, so that it ends when the
// leader arrives; a direct catch-up is taken when it would arrive just then.
#include <algorithm>
#include <cmath>

#include "axis/sync/sync_detail.h"
#include "axis/sync/sync_generator.h"
#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {
namespace waiting_sync_detail {

// A profile of the time-reversed problem turned into forward time.
void ReverseInTime(const PhaseBuffer& src, const PhaseBuffer& dst) {
    const uint32_t n = src.Count();
    const double T = src.EndTime();
    *dst.count = n;
    for (uint32_t i = 0; i <= n; ++i) {
        const PhaseRecord& o = src.records[n - i];
        PhaseRecord& r = dst.records[i];
        r.velocity = -o.velocity;
        r.acceleration = o.acceleration;
        r.position = o.position;
        r.time = T - o.time;
        r.jerk = i < n ? -src.records[n - 1 - i].jerk : 0.0;
    }
    dst.records[0].time = 0.0;
}

}  // namespace waiting_sync_detail
}  // namespace

namespace wsd = waiting_sync_detail;
using sync_detail::IsSet;

int32_t WaitingSyncGenerator::Plan(int32_t& result) {
    state = kSyncApproaching;
    result = PlanWaitForApproachingLeader();
    if (result < 0 || IsSet(replanDeadline)) return result;
    result = PlanWaitForStartDistance();
    if (result < 0 || IsSet(replanDeadline) || state == kSyncSynchronised) return result;

    const double c = CycleSeconds();
    const double D = setup.leaderSyncPosition - leaderReference;
    syncTime = D / leaderVelocity;
    result = TryDirectCatch(0.0, c, c);
    if (result < 0) return result;
    if (state == kSyncFinalApproach || state == kSyncUnderLimits) return result = 0;

    const MotionState1D y{setup.ratio * leaderVelocity, 0.0, setup.followerSyncPosition};
    const MotionState1D waitTarget = WaitingVelocityTarget();
    ThreePhaseProfile w;
    LimitBox box = FirstPlanBox();
    if (!PlanVelocityTransitionIntoProfile(followerStart, waitTarget, box, w)) {
        box = SecondPlanBox();
        if (!PlanVelocityTransitionIntoProfile(followerStart, waitTarget, box, w)) return result = kHrNoSyncPlan;
    }
    const MotionState1D wEnd = w.GetEndState();
    const double tW = w.GetEndTime();

    // The final approach, planned from the sync state backwards in time to
    // the point that holds the waiting velocity.
    SevenPhaseProfile reversed;
    const MotionState1D rStart{-y.velocity, 0.0, setup.followerSyncPosition};
    const MotionState1D rTarget{-wEnd.velocity, wEnd.acceleration, wEnd.position + (syncTime - tW) * wEnd.velocity};
    if (!PlanPointToPointMoveInMovingFrame(reversed.BeginWrite(), rStart, rTarget, ReverseLimitBoxInTime(box),
                                           -wEnd.velocity))
        return result = kHrNoSyncPlan;
    SevenPhaseProfile f;
    wsd::ReverseInTime(reversed.Buffer(), f.BeginWrite());
    f.Commit();

    const double slack = syncTime - (f.GetEndTime() + tW);
    const PhaseBuffer buf = profile.BeginWrite();
    buf.CopyFrom(w);
    if (slack >= 0.0) {
        if (slack > 0.0) sync_detail::AppendHold(buf, slack);
        approachStart = buf.EndTime();
        if (!buf.AssignConcatenation(buf, f)) return result = kHrSyncProfileDoesNotFit;
        profile.Commit();
        syncTime = profile.GetEndTime();
        return result = CheckPositionBound(y);
    }
    // The leader arrives before waiting and approach could be done.
    sync_detail::AppendHold(buf, 10.0 * c);
    profile.Commit();
    return result = CheckPositionBound(y);
}

int32_t WaitingSyncGenerator::PlanAroundPositionBound(int32_t& result, const MotionState1D&) {
    return result = kHrNoSyncPlan;
}

bool WaitingSyncGenerator::TryReplan(double t, const MotionState1D& L, const MotionState1D& S, double dt) {
    if (state == kSyncFinalApproach || state == kSyncUnderLimits) return false;
    return ReplanOnCopy(*this, t, L, S, dt);
}

int32_t WaitingSyncGenerator::TryDirectCatch(double t, double extra, double tol) {
    CatchUpSyncGenerator k(setup);
    const LimitBox b1 = FirstPlanBox();
    k.limits = b1;
    MotionState1D leader{leaderVelocity, leaderAcceleration, leaderReference};
    MotionState1D follower = followerStart;
    double d = 0.0, remaining = syncTime;
    const bool running = IsSet(origin);
    if (running) {
        d = t - origin;
        remaining = syncTime + origin - t;
        double p, v, a, j;
        if (!profile.EvaluateAtTime(d, p, v, a, j)) return kHrNoSyncPlan;
        follower = {v, a, p};
        leader.position += d * leaderVelocity;
    }
    const double ratio = setup.ratio;
    if (!InRangeWithTolerance(b1.vmin, ratio * leaderVelocity, b1.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(b1.amin, ratio * leaderAcceleration, b1.amax, 1e-12, 1e-12))
        return kHrNoSyncPlan;
    int32_t r = 0;
    if (k.Update(r, 0.0, leader, follower, 0.0) < 0) return kHrNoSyncPlan;
    MotionState1D ignored;
    k.GetSetpoint(r, 0.0, ignored);
    if (sync_detail::ExceedsBeyond(k.syncTime, remaining + extra, 1e-12, 5e-13)) return kHrNoSyncPlan;
    if (!InRangeWithTolerance(remaining - tol, k.syncTime, remaining + extra, 1e-12, 1e-12)) return 0;

    const bool wasValid = profile.IsValid();
    const PhaseBuffer buf = profile.BeginWrite();
    if (k.state == kSyncSynchronised) {
        // Coupled already: the profile only holds where the follower is.
        buf.Reset(follower);
    } else if (running && wasValid) {
        // Cut where the catch begins; the setpoint goes on from there.
        buf.TruncateAt(d);
        if (!buf.AssignConcatenation(buf, k.profile)) return kHrSyncProfileDoesNotFit;
    } else {
        // A plan from scratch: nothing of the old profile stays.
        buf.CopyFrom(k.profile);
    }
    approachStart = d;
    profile.Commit();
    syncTime = profile.GetEndTime();
    state = kSyncFinalApproach;
    return 0;
}

int32_t WaitingSyncGenerator::Update(int32_t& result, double t, const MotionState1D& L, const MotionState1D& S,
                                     double dt) {
    if (SyncProfileGenerator::Update(result, t, L, S, dt) < 0) return result;
    if (state == kSyncSynchronised || state == kSyncUnderLimits) return result = 0;
    const double c = CycleSeconds();
    if (IsSet(syncTime) && profile.IsValid() && IsNearlyEqual(profile.GetEndTime(), syncTime, 0.5 * c, 1e-12))
        return result = 0;
    if (IsSet(replanDeadline) && replanDeadline > 0.0) return result = 0;
    // origin stays: the catch starts at the profile time it was cut at.
    if (TryDirectCatch(t, c, c) < 0) {
        result = TryDirectCatch(t - dt, std::max(c, dt), 1e30);
        if (result < 0) return result;
    }
    UpdateState(t);
    ComputeSetpoint(t, L, S, dt);
    return result = 0;
}
