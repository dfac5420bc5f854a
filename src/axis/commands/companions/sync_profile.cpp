/*
 * Checks commanded sync directions and runs a slave's approach to a geared master, one cycle per
 * Update. Update lets the virtual CheckReplan plan first if the course is lost, then Advance
 * evaluates the profile or follows the master. Each step works on a fresh view of the same fields,
 * so a new status or plan shows in the next one.
 */
#include "axis/commands/companions/sync_profile.h"

#include <cmath>

#include "axis/sync/sync_detail.h"
#include "runtime/util/no_value.h"

namespace {
namespace sync_profile_detail {

// a >= b - 1e-12, or within |a + b| * 5e-13 when both are finite.
bool AtLeastWithAllowance(double a, double b) {
    if (a >= b - 1e-12) return true;
    // The finite test matters because an infinite b would make both sides infinite and pass. For
    // values around 1e6 the allowance is 2e6 * 5e-13 = 1e-6.
    return std::isfinite(a) && std::isfinite(b) && b - a <= std::fabs(a + b) * 5e-13;
}

}  // namespace sync_profile_detail
}  // namespace

HRESULT CheckSyncDirection(double a, double b, int32_t direction) {
    using sync_profile_detail::AtLeastWithAllowance;
    switch (direction) {
        case 0:
            return AtLeastWithAllowance(a, b) ? S_OK_ : kHrSyncDirectionViolated;
        case 1:
            return AtLeastWithAllowance(b, a) ? S_OK_ : kHrSyncDirectionViolated;
        case 2:
            return S_OK_;
        default:
            return kHrSyncBadDirection;
    }
}

HRESULT CheckSyncDirections(double s, double x, double y, double a, double b, int32_t code) {
    using sync_profile_detail::AtLeastWithAllowance;
    if (code < 1 || code > 3) return kHrSyncBadDirection;
    const HRESULT r = CheckSyncDirection(a, b, code - 1);
    if (r != S_OK_) return r;
    if (code == 3) return S_OK_;
    // A negative s flips the comparison: with s = -1, code 1 asks for x <= y and code 2 for x >=
    // y. An s of 0 counts as positive.
    const bool atLeast = (code == 1) == (s >= 0.0);
    const bool holds = atLeast ? AtLeastWithAllowance(x, y) : AtLeastWithAllowance(y, x);
    return holds ? S_OK_ : kHrSyncDirectionViolated;
}

// SyncProfileBase

SyncProfileBase::SyncProfileBase(const SyncProfileParameters& p, const LimitBox& box)
    : parameters(p), bounds(box), syncInstant(kNoValueMarker), planStart{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, kNoValueMarker} {
    // The no-value time marks the tracker as not started; FollowCoupled then resets it with the
    // real cycle time and the catch-up box.
    ResetPlannerContext(context, {kNoValueMarker, kNoValueMarker, kNoValueMarker}, kNoValueMarker, kNoValueMarker,
                        bounds);
}

void SyncProfileBase::Init(const LimitBox& box, const SyncProfileParameters& p) {
    bounds = box;
    parameters = p;
    syncStatus = kSyncProfileApproaching;
    planStart.startTime = kNoValueMarker;
    syncInstant = kNoValueMarker;
}

bool SyncProfileBase::FindSyncStandstill(double t, TimedMotionState1D& out) const {
    const double origin = planStart.startTime;
    if (!profile.IsValid() || !IsFiniteValue(origin)) return false;
    // The profile counts from its own start: with origin 10 and t 12 the search begins at 2, and a
    // standstill at 3 comes back as 13.
    out = profile.FindStandstill(t - origin, -1e306, 1e306);
    out.time += origin;
    return true;
}

HRESULT SyncProfileBase::Replan(double t, const MotionState1D& m, const MotionState1D& s, double dt) {
    // Set before planning and read by Update, so that Advance does not plan a second time in the
    // same cycle.
    replanned_ = true;
    return Follower().Replan(t, m, s, dt, [this] { return PlanSync(); });
}

void SyncProfileBase::CheckSyncReached(double t, const MotionState1D&) {
    Follower().ReachSyncByTime(t, [](double) {});
}

HRESULT SyncProfileBase::CheckReplan(double t, const MotionState1D& m, const MotionState1D& s, double dt) {
    CoupledFollowerSteps f = Follower();
    f.LeaveSyncOnChange(s);
    bool replanned = false;
    return f.CheckCourse(s, false, replanned, [&] { return Replan(t, m, s, dt); });
}

HRESULT SyncProfileBase::Update(double t, const MotionState1D& m, const MotionState1D& s, double dt) {
    replanned_ = false;
    const HRESULT r = CheckReplan(t, m, s, dt);
    if (r < 0) return r;
    CoupledFollowerSteps f = Follower();
    // The sync instant tested directly: nothing to hand on when it is reached.
    return f.Advance(t, m, s, dt, replanned_, [&] { return Replan(t, m, s, dt); },
                     [&] { f.ReachSyncByTime(t, [](double) {}); }, [&] { return f.FollowCoupled(t, m, s, dt); });
}

// SyncProfile

SyncProfile::SyncProfile(const SyncProfileParameters& p, const LimitBox& box) : SyncProfileBase(p, box) {}

HRESULT SyncProfile::PlanSync() {
    syncStatus = kSyncProfileApproaching;
    // Cleared before planning because FinishPlan only ever sets it, for a widened plan; a leftover
    // true would keep the step limit on.
    filterActive = false;
    CoupledFollowerSteps f = Follower();
    LimitBox used;
    if (f.PlanOntoTarget(parameters.directionMode, false, used) != 1) return kHrSyncNoApproach;
    f.FinishPlan(used);
    return S_OK_;
}

HRESULT SyncProfile::CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) {
    using sync_detail::StatesNearlyEqual;
    // While approaching or lost without a finite sync instant, each check plans anew. A lost
    // profile with a finite instant is left to FollowCoupled to catch up.
    const bool noInstant = !IsFiniteValue(syncInstant);
    if ((syncStatus == kSyncProfileApproaching || syncStatus == kSyncProfileLost) && noInstant)
        return Replan(t, master, slave, dt);
    if (syncStatus == kSyncProfileInSync) {
        Follower().LeaveSyncOnChange(slave);
        return S_OK_;
    }
    if (syncStatus == kSyncProfileApproaching) {
        if (!profile.IsValid()) {
            const HRESULT r = Replan(t, master, slave, dt);
            if (r != S_OK_) return r;
        }
        // A plan made just above has already set planStart.slave to this slave, so the test does
        // not plan twice.
        if (!StatesNearlyEqual(slave, planStart.slave, 1e-12, 1e-12)) return Replan(t, master, slave, dt);
    }
    return S_OK_;
}
