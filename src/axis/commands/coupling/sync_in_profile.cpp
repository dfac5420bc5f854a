/*
 * Plans the slave's way into sync with the geared master and steps along it each cycle. Update
 * first checks the running course against the slave's actual state, then advances it; either step
 * may call for a new plan through the same replan callback. A plan ends in a hold or carries a
 * sync duration, against which the sync check measures the elapsed time. Once in sync, the two
 * gear-in profiles compute the slave rigidly from the master, while the follower keeps tracking it
 * within its catch-up box.
 */
#include "axis/commands/coupling/sync_in_profile.h"

#include <algorithm>
#include <cmath>

#include "axis/commands/motion_services.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"

namespace {
namespace gear_sync_detail {

double Clamp(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }

}  // namespace gear_sync_detail
}  // namespace

// Duration and origin start as no-value markers, since nothing has been planned yet.
GearSyncCourse::GearSyncCourse(const LimitBox& b, const GearSyncParameters& p)
    : parameters(p), box(b), syncDuration(kNoValueMarker), origin(kNoValueMarker) {}

// SyncInProfile

HRESULT SyncInProfile::Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    return Course().Replan(x, m, s, dt, [this] { return Plan(); });
}

// The overshoot is the time by which this cycle has passed the sync instant; OnSyncReached uses it
// to extrapolate beyond the end of the plan.
void SyncInProfile::CheckSyncReached(double x, const MotionState1D& m) {
    Course().ReachSyncByTime(x, [&](double overshoot) { OnSyncReached(m, overshoot); });
}

HRESULT SyncInProfile::Update(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    SyncCourseSteps c = Course();
    auto replan = [&] { return Replan(x, m, s, dt); };
    // A plan from these very inputs would come out the same: one per cycle.
    bool replanned = false;
    const HRESULT r = c.CheckCourse(s, true, replanned, replan);
    if (r < 0) return r;
    // Once in sync, in sync for good: the rigid coupling.
    return c.Advance(x, m, s, dt, replanned, replan, [&] { CheckSyncReached(x, m); }, [&] {
        // The planned profile no longer plays a part here: the slave's state follows from the
        // master's state alone.
        slave = c.Coupled(m);
        filterActive = false;
        return S_OK_;
    });
}

// GearInPosSyncProfile

HRESULT GearInPosSyncProfile::Plan() {
    filterActive = false;
    const int32_t code = parameters.direction + 1;
    LimitBox B;
    SyncCourseSteps c = Course();
    const int32_t planned = c.PlanOntoTarget(code, true, B);
    if (planned == 1) {
        c.FinishPlan(B);
        return S_OK_;
    }
    // Outcome 1 is a finished plan. Outcome -1 falls back for every direction, any other outcome
    // only for directions 0 and 1; with direction 2 it ends in the error below.
    if (planned == -1 || parameters.direction == 0 || parameters.direction == 1) return Fallback(c, B);
    return kHrGearSyncImpossible;
}

// Gives up the sync position for now and plans a change of velocity only, inside the box
// PlanOntoTarget left in B.
HRESULT GearInPosSyncProfile::Fallback(SyncCourseSteps& c, const LimitBox& B) {
    using gear_sync_detail::Clamp;
    // Into the direction's box: the geared velocity where it lies inside,
    // else the nearest bound at rest in acceleration.
    const MotionState1D T = c.Target();
    const double v = Clamp(T.velocity, B.vmin, B.vmax);
    // The exact comparison is sound because Clamp returns an inside value unchanged. With velocity
    // bounds [0, 50], a geared 80 becomes 50 with acceleration 0, while a geared 30 keeps its own
    // acceleration, clamped to the box.
    const double a = v == T.velocity ? Clamp(T.acceleration, B.amin, B.amax) : 0.0;
    if (!PlanVelocityTransitionAt(slaveAtPlan, {v, a, 0.0}, B, profile.BeginWrite())) return kHrGearSyncImpossible;
    profile.Commit();
    // The hold lasts ten cycles, 10 ms at a 1 ms cycle. No sync duration is set, because this plan
    // does not lead onto the sync position.
    c.AppendHold(10.0 * c.CycleSeconds());
    syncDuration = kNoValueMarker;
    boxWidened = false;
    filterActive = false;
    return S_OK_;
}

// GearInSyncProfile

HRESULT GearInSyncProfile::Plan() {
    using gear_sync_detail::Clamp;
    filterActive = false;
    SyncCourseSteps c = Course();
    const int32_t code = parameters.direction + 1;
    const bool oneDirection = code == kSyncOnlyPositive || code == kSyncOnlyNegative;
    const MotionState1D T = c.Target();
    LimitBox B = c.DirectionBox(code);
    // Only the bound against the permitted direction counts here. With positive only and vmin 0, a
    // geared -10 goes straight to the clamped plan below, whereas a geared velocity above vmax
    // still gets both attempts.
    const bool outside =
        (code == kSyncOnlyPositive && T.velocity < B.vmin) || (code == kSyncOnlyNegative && T.velocity > B.vmax);
    if (!outside) {
        // The direction's box, then its relaxed bound.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Reached only when the first transition could not be planned. The box is taken
            // afresh, so the first attempt's widening does not carry over.
            if (attempt == 1) B = c.RelaxedBox(code);
            boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
            if (PlanVelocityTransitionAt(slaveAtPlan, T, B, profile.BeginWrite())) {
                const bool held = boxWidened;
                // The hold behind a widened plan, the sync duration.
                c.FinishPlan(B);
                // A coupled motion outside the box: held at least that long.
                if (!IsFiniteValue(syncDuration) && !held) c.AppendHold(10.0 * c.CycleSeconds());
                return S_OK_;
            }
        }
        // Either direction has nothing to fall back to.
        if (!oneDirection) return kHrGearSyncImpossible;
        // The attempts leave B relaxed and perhaps widened; the clamp below needs the direction's
        // own bounds again.
        B = c.DirectionBox(code);
    }
    const double v = Clamp(T.velocity, B.vmin, B.vmax);
    const double a = v == T.velocity ? Clamp(T.acceleration, B.amin, B.amax) : 0.0;
    if (!PlanVelocityTransitionAt(slaveAtPlan, {v, a, 0.0}, B, profile.BeginWrite())) return kHrGearSyncImpossible;
    profile.Commit();
    // Held for good: the slave keeps the velocity it can have.
    c.AppendHold(1e30);
    // Without a sync duration this plan does not count as an approach to sync: the slave merely
    // runs at the nearest velocity its direction permits.
    syncDuration = kNoValueMarker;
    boxWidened = false;
    return S_OK_;
}

// Makes the positions at this moment the sync pair, since a velocity coupling has none given
// beforehand. The slave's is extrapolated from the plan's end: position 100, velocity 20,
// acceleration 0 and an overshoot of 0.001 s give 100.02.
void GearInSyncProfile::OnSyncReached(const MotionState1D& m, double e) {
    const MotionState1D end = profile.GetEndState();
    parameters.masterSyncPosition = m.position;
    parameters.slaveSyncPosition = end.position + end.velocity * e + end.acceleration * e * e / 2.0;
}

// CoupledFollower

CoupledFollower::CoupledFollower(const LimitBox& b, const GearSyncParameters& p, const LimitBox& catchUp)
    : GearSyncCourse(b, p), catchUpBox(catchUp) {
    // The tracker is prepared with the catch-up box, not the approach box, as it works after sync
    // is reached.
    ResetPlannerContext(tracker, {0.0, 0.0, 0.0}, kNoValueMarker, Course().CycleSeconds(), catchUp);
    SetCatchUpBox(catchUp);
}

HRESULT CoupledFollower::Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    return Follower().Replan(x, m, s, dt, [this] { return Plan(); });
}

HRESULT CoupledFollower::Plan() {
    filterActive = false;
    LimitBox B;
    SyncCourseSteps c = Course();
    // The direction goes in as it stands, without the + 1 of the other profiles. There is no
    // fallback either: any outcome but 1 is an error.
    if (c.PlanOntoTarget(parameters.direction, false, B) != 1) return kHrGearSyncImpossible;
    c.FinishPlan(B);
    return S_OK_;
}

void CoupledFollower::CheckSyncReached(double x, const MotionState1D& m) {
    Course().ReachSyncByTime(x, [&](double overshoot) { OnSyncReached(m, overshoot); });
}

HRESULT CoupledFollower::Update(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    CoupledFollowerSteps f = Follower();
    auto replan = [&] { return Replan(x, m, s, dt); };
    // The axis changed what it was given: out of sync.
    f.LeaveSyncOnChange(s);
    bool replanned = false;
    const HRESULT r = f.CheckCourse(s, true, replanned, replan);
    if (r < 0) return r;
    // Unlike the rigid coupling, the coupled step also takes the slave's last setpoint and dt, so
    // it works from the slave's own motion and not just the master's.
    return f.Advance(x, m, s, dt, replanned, replan, [&] { CheckSyncReached(x, m); },
                     [&] { return f.FollowCoupled(x, m, s, dt); });
}
