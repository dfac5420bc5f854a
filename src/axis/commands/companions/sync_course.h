// The steps of a synchronising slave, kept once for every profile that runs
// them: the gear-in profiles of the coupling commands and the planar sync
// profile each keep the state under their own names and hand these steps a
// view of it. The slave moves on a planned profile onto the geared image of
// a master assumed to keep its velocity (re-planned whenever it does not),
// then follows it; the tracking form watches the coupled motion and catches
// up under a box of its own when the slave falls out. Nothing here
// allocates.
#pragma once

#include <cmath>
#include <cstdint>

#include "axis/sync/planner_context.h"
#include "axis/sync/sync_detail.h"
#include "math/nearly_equal.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/util/no_value.h"

inline constexpr HRESULT kHrGearSyncImpossible = Hr(0x9811813Fu);
inline constexpr HRESULT kHrGearProfileOutside = Hr(0x98118F5Du);

enum GearSyncState : int32_t {
    kGearSynchronising = 0,
    kGearInSync = 1,
    kGearCatchingUp = 2,
};

// Direction codes of the plans (and of WidenBox): 1 only positive slave
// velocity, 2 only negative, others both.
inline constexpr uint16_t kSyncOnlyPositive = 1;
inline constexpr uint16_t kSyncOnlyNegative = 2;

// Opens the box where the target sits on it or its motion runs out of it
// while its acceleration is brought to 0; true when it had to be opened.
bool WidenBox(LimitBox& box, const MotionState1D& target, uint16_t directionMode);

inline constexpr uint32_t kSyncCoursePhases = 8;  // a seven-phase move and the hold behind it
using SyncCourseProfile = FixedProfile<kSyncCoursePhases>;
using CatchUpProfile = FixedProfile<7>;

// The synchronising course: the plan's start, the master prediction, the
// profile and the slave it gives. Built for one call from the owner's fields.
struct SyncCourseSteps {
    MotionState1D& slaveAtPlan;
    double& masterVelocityAtPlan;
    double& masterAccelerationAtPlan;
    double& masterOrigin;  // the master at the profile's start
    // The coupling: slave = slaveSyncPosition + ratio x (master - masterSyncPosition).
    const double& ratio;
    const double& masterSyncPosition;
    const double& slaveSyncPosition;
    const int64_t& cycleTime;  // ns
    const LimitBox& box;
    int32_t& state;
    SyncCourseProfile& profile;
    bool& filterActive;  // evaluations pass through the box's step limit
    double& syncDuration;
    bool& boxWidened;
    MotionState1D& masterAtLastPlan;
    MotionState1D& slave;
    double& origin;  // command time of the profile's start

    double CycleSeconds() const { return static_cast<double>(cycleTime) / 1e9; }
    // The geared master of the prediction at the plan's start, clamped into the box.
    MotionState1D Target() const;
    MotionState1D Coupled(const MotionState1D& master) const;
    // In state 0 with the sync duration elapsed at x.
    bool SyncDue(double x) const;
    // Then state 1, `reached` handed the overshoot first.
    template <class ReachedFn>
    void ReachSyncByTime(double x, ReachedFn reached) {
        if (!SyncDue(x)) return;
        reached(x - origin - syncDuration);
        state = kGearInSync;
    }
    // Whether the master still runs on the course the plan assumed.
    bool MasterOnPrediction(double x, const MotionState1D& master) const;
    // State 1 left for 2 when the axis changed the setpoint it was given.
    void LeaveSyncOnChange(const MotionState1D& s);
    // In state 0: re-plans without a profile, when the slave left it, and
    // (with `whileUnset`) while the profile cannot end in sync by time.
    template <class PlanFn>
    HRESULT CheckCourse(const MotionState1D& s, bool whileUnset, bool& replanned, PlanFn replan);
    // The cycle after the check step: the sync test `reached`, the master
    // prediction (no second plan in a cycle that has planned), then the
    // profile in state 0 or `follow` once in sync.
    template <class PlanFn, class ReachFn, class FollowFn>
    HRESULT Advance(double x, const MotionState1D& m, const MotionState1D& s, double dt, bool replanned,
                    PlanFn replan, ReachFn reached, FollowFn follow);

    // Records the starts and calls `plan`; on success the profile starts at
    // x - dt from s.
    template <class PlanFn>
    HRESULT Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt, PlanFn plan);
    // The moving-target plan with its direction-adjusted box, then the
    // relaxed bound: 1 planned, 0 both failed, -1 the target lies outside
    // the direction (only when `earlyFallback`).
    int32_t PlanOntoTarget(int32_t code, bool earlyFallback, LimitBox& used);
    // The first attempt's box: the direction's velocity bound at 0.
    LimitBox DirectionBox(int32_t code) const;
    // The second attempt's: a slave just short of zero velocity may need a
    // cycle's jerk to turn, so the direction's bound gives that much and a
    // margin; the box as it is for either direction.
    LimitBox RelaxedBox(int32_t code) const;
    // After a plan: the hold phase behind a widened plan, the sync duration.
    void FinishPlan(const LimitBox& used);
    void AppendHold(double duration);
    // The profile at x - origin into `slave`, passed through the box's step
    // limit from s over dt when the plan widened its box.
    HRESULT EvaluateProfile(double x, const MotionState1D& s, double dt);
};

// The tracking form: in sync the tracker follows the geared master inside
// the catch-up box; a deviation counter and the tolerance send it to
// catching up, which plans onto the geared master in seven phases.
struct CoupledFollowerSteps : SyncCourseSteps {
    static constexpr int32_t kDeviationLimit = 7;

    int32_t& deviation;
    const LimitBox& catchUpBox;
    PlannerContext& tracker;
    CatchUpProfile& catchUpProfile;
    const double& toleranceDistance;

    // A plan starts the tracker and the deviation count afresh at the next
    // following cycle.
    template <class PlanFn>
    HRESULT Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt, PlanFn plan) {
        tracker.time = kNoValueMarker;
        deviation = 0;
        return SyncCourseSteps::Replan(x, m, s, dt, plan);
    }
    // States 1 and 2.
    HRESULT FollowCoupled(double x, const MotionState1D& m, const MotionState1D& s, double dt);
    // State 1: the deviation counter and the tests that leave state 1.
    void CheckDeviation(const MotionState1D& coupled);
    void Rebase(const MotionState1D& s, double t);
};

// Inline: an owner builds its view for each of these calls, and inlined
// the view costs nothing.
inline MotionState1D SyncCourseSteps::Coupled(const MotionState1D& m) const {
    const double r = ratio;
    return {r * m.velocity, r * m.acceleration, (m.position - masterSyncPosition) * r + slaveSyncPosition};
}

inline bool SyncCourseSteps::SyncDue(double x) const {
    return state == kGearSynchronising && IsFiniteValue(syncDuration) && syncDuration <= x - origin;
}

inline bool SyncCourseSteps::MasterOnPrediction(double x, const MotionState1D& m) const {
    if (std::fabs(m.acceleration) > 1e-7) return false;
    if (!IsNearlyEqual(m.velocity, masterVelocityAtPlan, 1e-7, 1e-12)) return false;
    return IsNearlyEqual(m.position, masterOrigin + (x - origin) * masterVelocityAtPlan, 1e-7, 1e-12);
}

inline void SyncCourseSteps::LeaveSyncOnChange(const MotionState1D& s) {
    if (state == kGearInSync && !sync_detail::StatesNearlyEqual(slave, s, 1e-12, 1e-12)) state = kGearCatchingUp;
}

template <class PlanFn>
HRESULT SyncCourseSteps::CheckCourse(const MotionState1D& s, bool whileUnset, bool& replanned, PlanFn replan) {
    if (state != kGearSynchronising) return S_OK_;
    const bool unset = whileUnset && !IsFiniteValue(syncDuration);
    if (!unset && profile.IsValid() && sync_detail::StatesNearlyEqual(slave, s, 1e-12, 1e-12)) return S_OK_;
    const HRESULT r = replan();
    if (r < 0) return r;
    replanned = true;
    return S_OK_;
}

template <class PlanFn, class ReachFn, class FollowFn>
HRESULT SyncCourseSteps::Advance(double x, const MotionState1D& m, const MotionState1D& s, double dt,
                                 bool replanned, PlanFn replan, ReachFn reached, FollowFn follow) {
    reached();
    if (state == kGearSynchronising) {
        if (!replanned && !MasterOnPrediction(x, m)) {
            const HRESULT r = replan();
            if (r < 0) return r;
        }
        reached();
    }
    if (state == kGearSynchronising) return EvaluateProfile(x, s, dt);
    return follow();
}

template <class PlanFn>
HRESULT SyncCourseSteps::Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt, PlanFn plan) {
    origin = kNoValueMarker;
    syncDuration = kNoValueMarker;
    masterVelocityAtPlan = m.velocity;
    masterAccelerationAtPlan = m.acceleration;
    masterOrigin = m.position - dt * m.velocity;
    slaveAtPlan = s;
    masterAtLastPlan = m;
    const HRESULT r = plan();
    if (r < 0) {
        syncDuration = kNoValueMarker;
        return r;
    }
    origin = x - dt;
    slave = s;
    return S_OK_;
}
