#include "axis/commands/coupling/sync_in_profile.h"

#include <algorithm>
#include <cmath>

#include "axis/commands/companions/sync_profile.h"
#include "axis/commands/motion_services.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace gear_sync_detail {

bool SameState(const MotionState1D& a, const MotionState1D& b, double relative, double absolute) {
    return IsNearlyEqual(a.position, b.position, relative, absolute) &&
           IsNearlyEqual(a.velocity, b.velocity, relative, absolute) &&
           IsNearlyEqual(a.acceleration, b.acceleration, relative, absolute);
}

// a - b beyond 1e-12 and beyond |a + b| * 5e-13.
bool Beyond(double a, double b) { return a - b > 1e-12 && a - b > std::fabs(a + b) * 5e-13; }

double Clamp(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }

}  // namespace gear_sync_detail
}  // namespace

GearSyncCourse::GearSyncCourse(const LimitBox& b, const GearSyncParameters& p)
    : parameters(p), box(b), syncDuration(kNoValueMarker), origin(kNoValueMarker) {}

MotionState1D GearSyncCourse::Target() const {
    const double r = parameters.ratio;
    MotionState1D t{r * masterVelocityAtPlan, r * masterAccelerationAtPlan,
                    parameters.slaveSyncPosition - (parameters.masterSyncPosition - masterOrigin) * r};
    t.velocity = gear_sync_detail::Clamp(t.velocity, box.vmin, box.vmax);
    t.acceleration = gear_sync_detail::Clamp(t.acceleration, box.amin, box.amax);
    return t;
}

MotionState1D GearSyncCourse::Coupled(const MotionState1D& m) const {
    const double r = parameters.ratio;
    return {r * m.velocity, r * m.acceleration,
            (m.position - parameters.masterSyncPosition) * r + parameters.slaveSyncPosition};
}

bool GearSyncCourse::HasFiniteSyncDuration() const { return IsFiniteValue(syncDuration); }

bool GearSyncCourse::SyncDue(double x) const {
    return state == kGearSynchronising && HasFiniteSyncDuration() && syncDuration <= x - origin;
}

bool GearSyncCourse::MasterOnPrediction(double x, const MotionState1D& m) const {
    if (std::fabs(m.acceleration) > 1e-7) return false;
    if (!IsNearlyEqual(m.velocity, masterVelocityAtPlan, 1e-7, 1e-12)) return false;
    return IsNearlyEqual(m.position, masterOrigin + (x - origin) * masterVelocityAtPlan, 1e-7, 1e-12);
}

template <class PlanFn>
HRESULT GearSyncCourse::ReplanWith(double x, const MotionState1D& m, const MotionState1D& s, double dt,
                                   PlanFn plan) {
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

int32_t GearSyncCourse::PlanOntoTarget(int32_t code, bool earlyFallback, LimitBox& B) {
    const MotionState1D T = Target();
    B = box;
    if (code == kSyncOnlyPositive) {
        B.vmin = std::max(0.0, B.vmin);
        if (earlyFallback && T.velocity < B.vmin) return -1;
    } else if (code == kSyncOnlyNegative) {
        B.vmax = std::min(0.0, B.vmax);
        if (earlyFallback && T.velocity > B.vmax) return -1;
    }
    boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
    if (PlanMoveToMovingTarget(profile.BeginWrite(), slaveAtPlan, T, B, T.velocity)) return 1;
    // A slave just short of zero velocity may need a cycle's jerk to turn.
    const double margin = std::max(1e-14, std::fabs(masterVelocityAtPlan) * 1e-14);
    const double c = CycleSeconds();
    B = box;
    if (code == kSyncOnlyPositive) B.vmin = std::max(0.0, box.vmin) - c * c * box.jmax / 2.0 - margin;
    if (code == kSyncOnlyNegative) B.vmax = std::min(0.0, box.vmax) + c * c * std::fabs(box.jmin) / 2.0 + margin;
    boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
    return PlanMoveToMovingTarget(profile.BeginWrite(), slaveAtPlan, T, B, T.velocity) ? 1 : 0;
}

void GearSyncCourse::AppendHold(double duration) { profile.Buffer().AppendPhaseByJerk(duration, 0.0, true); }

void GearSyncCourse::FinishPlan(const LimitBox& B) {
    profile.Commit();
    if (boxWidened) {
        AppendHold(10.0 * CycleSeconds());
        filterActive = true;
    }
    syncDuration = profile.GetEndTime();
    const double r = parameters.ratio;
    // A coupled motion outside the box is never reached: no sync by time.
    if (!InRangeWithTolerance(B.vmin, r * masterVelocityAtPlan, B.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(B.amin, r * masterAccelerationAtPlan, B.amax, 1e-12, 1e-12))
        syncDuration = kNoValueMarker;
}

HRESULT GearSyncCourse::EvaluateProfile(double x, const MotionState1D& s, double dt) {
    if (!profile.IsValid()) return kHrGearProfileOutside;
    double p, v, a, j;
    if (!profile.EvaluateAtTime(x - origin, p, v, a, j)) return kHrGearProfileOutside;
    slave = {v, a, p};
    if (filterActive) LimitStateStep(s, slave, dt, box);
    return S_OK_;
}

// SyncInProfile

HRESULT SyncInProfile::Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    return ReplanWith(x, m, s, dt, [this] { return Plan(); });
}

void SyncInProfile::CheckSyncReached(double x, const MotionState1D& m) {
    if (!SyncDue(x)) return;
    OnSyncReached(m, x - origin - syncDuration);
    state = kGearInSync;
}

HRESULT SyncInProfile::Update(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    using gear_sync_detail::SameState;
    // A plan from these very inputs would come out the same: one per cycle.
    bool replanned = false;
    if (state == kGearSynchronising &&
        (!HasFiniteSyncDuration() || !profile.IsValid() || !SameState(slave, s, 1e-12, 1e-12))) {
        const HRESULT r = Replan(x, m, s, dt);
        if (r < 0) return r;
        replanned = true;
    }
    CheckSyncReached(x, m);
    if (state != kGearInSync && state != kGearCatchingUp) {
        if (!replanned && !MasterOnPrediction(x, m)) {
            const HRESULT r = Replan(x, m, s, dt);
            if (r < 0) return r;
        }
        CheckSyncReached(x, m);
    }
    if (state == kGearInSync || state == kGearCatchingUp) {
        slave = Coupled(m);
        filterActive = false;
        return S_OK_;
    }
    return EvaluateProfile(x, s, dt);
}

// GearInPosSyncProfile

HRESULT GearInPosSyncProfile::Plan() {
    filterActive = false;
    const int32_t code = parameters.direction + 1;
    LimitBox B;
    const int32_t planned = PlanOntoTarget(code, true, B);
    if (planned == 1) {
        FinishPlan(B);
        return S_OK_;
    }
    if (planned == -1 || parameters.direction == 0 || parameters.direction == 1) return Fallback(B);
    return kHrGearSyncImpossible;
}

HRESULT GearInPosSyncProfile::Fallback(const LimitBox& B) {
    using gear_sync_detail::Clamp;
    // Into the direction's box: the geared velocity where it lies inside,
    // else the nearest bound at rest in acceleration.
    const MotionState1D T = Target();
    const double v = Clamp(T.velocity, B.vmin, B.vmax);
    const double a = v == T.velocity ? Clamp(T.acceleration, B.amin, B.amax) : 0.0;
    if (!PlanVelocityTransitionAt(slaveAtPlan, {v, a, 0.0}, B, profile.BeginWrite())) return kHrGearSyncImpossible;
    profile.Commit();
    AppendHold(10.0 * CycleSeconds());
    syncDuration = kNoValueMarker;
    boxWidened = false;
    filterActive = false;
    return S_OK_;
}

// GearInSyncProfile

HRESULT GearInSyncProfile::Plan() {
    using gear_sync_detail::Clamp;
    filterActive = false;
    const int32_t code = parameters.direction + 1;
    const MotionState1D T = Target();
    LimitBox B = box;
    bool fallback = false;
    if (code == kSyncOnlyPositive) {
        B.vmin = std::max(0.0, B.vmin);
        fallback = T.velocity < B.vmin;
    } else if (code == kSyncOnlyNegative) {
        B.vmax = std::min(0.0, B.vmax);
        fallback = T.velocity > B.vmax;
    }
    if (!fallback) {
        boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
        if (PlanVelocityTransitionAt(slaveAtPlan, T, B, profile.BeginWrite())) {
            profile.Commit();
            bool held = false;
            if (boxWidened) {
                AppendHold(10.0 * CycleSeconds());
                filterActive = true;
                held = true;
            }
            syncDuration = profile.GetEndTime();
            const double r = parameters.ratio;
            if (!InRangeWithTolerance(B.vmin, r * masterVelocityAtPlan, B.vmax, 1e-12, 1e-12) ||
                !InRangeWithTolerance(B.amin, r * masterAccelerationAtPlan, B.amax, 1e-12, 1e-12)) {
                syncDuration = kNoValueMarker;
                if (!held) AppendHold(10.0 * CycleSeconds());
            }
            return S_OK_;
        }
        B = box;
        if (code == kSyncOnlyPositive) B.vmin = std::max(0.0, B.vmin);
        if (code == kSyncOnlyNegative) B.vmax = std::min(0.0, B.vmax);
    }
    const double v = Clamp(T.velocity, B.vmin, B.vmax);
    const double a = v == T.velocity ? Clamp(T.acceleration, B.amin, B.amax) : 0.0;
    if (!PlanVelocityTransitionAt(slaveAtPlan, {v, a, 0.0}, B, profile.BeginWrite())) return kHrGearSyncImpossible;
    profile.Commit();
    // Held for good: the slave keeps the velocity it can have.
    AppendHold(1e30);
    syncDuration = kNoValueMarker;
    boxWidened = false;
    return S_OK_;
}

void GearInSyncProfile::OnSyncReached(const MotionState1D& m, double e) {
    const MotionState1D end = profile.GetEndState();
    parameters.masterSyncPosition = m.position;
    parameters.slaveSyncPosition = end.position + end.velocity * e + end.acceleration * e * e / 2.0;
}

// CoupledFollower

CoupledFollower::CoupledFollower(const LimitBox& b, const GearSyncParameters& p, const LimitBox& catchUp)
    : GearSyncCourse(b, p), catchUpBox(catchUp) {
    ResetPlannerContext(tracker, {0.0, 0.0, 0.0}, kNoValueMarker, CycleSeconds(), catchUp);
    SetCatchUpBox(catchUp);
}

HRESULT CoupledFollower::Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    return ReplanWith(x, m, s, dt, [this] { return Plan(); });
}

HRESULT CoupledFollower::Plan() {
    filterActive = false;
    LimitBox B;
    if (PlanOntoTarget(parameters.direction, false, B) != 1) return kHrGearSyncImpossible;
    FinishPlan(B);
    return S_OK_;
}

void CoupledFollower::CheckSyncReached(double x, const MotionState1D& m) {
    if (!SyncDue(x)) return;
    OnSyncReached(m, x - origin - syncDuration);
    state = kGearInSync;
}

void CoupledFollower::Rebase(const MotionState1D& s, double t) {
    tracker.state = s;
    tracker.time = t;
}

HRESULT CoupledFollower::Update(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    using gear_sync_detail::SameState;
    // The axis changed what it was given: out of sync.
    if (state == kGearInSync && !SameState(slave, s, 1e-12, 1e-12)) state = kGearCatchingUp;
    bool replanned = false;
    if (state == kGearSynchronising &&
        (!HasFiniteSyncDuration() || !profile.IsValid() || !SameState(slave, s, 1e-12, 1e-12))) {
        const HRESULT r = Replan(x, m, s, dt);
        if (r < 0) return r;
        replanned = true;
    }
    CheckSyncReached(x, m);
    if (state == kGearSynchronising) {
        if (!replanned && !MasterOnPrediction(x, m)) {
            const HRESULT r = Replan(x, m, s, dt);
            if (r < 0) return r;
        }
        CheckSyncReached(x, m);
    }
    if (state == kGearSynchronising) return EvaluateProfile(x, s, dt);
    return FollowCoupled(x, m, s, dt);
}

HRESULT CoupledFollower::FollowCoupled(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    using gear_sync_detail::SameState;
    if (!SameState(s, slave, 1e-12, 1e-12)) Rebase(s, x - dt);
    const MotionState1D C = Coupled(m);
    if (catchUpBox.jmin == 0.0 && catchUpBox.jmax == 0.0) {
        // No catch-up configured: in sync the coupled state, else the slave
        // runs on as it was.
        if (state == kGearInSync) {
            slave = C;
        } else {
            slave = {s.velocity + s.acceleration * dt, s.acceleration,
                     s.position + s.velocity * dt + s.acceleration * dt * dt / 2.0};
        }
        return S_OK_;
    }
    tracker.limits = catchUpBox;
    if (!IsFiniteValue(tracker.time)) ResetPlannerContext(tracker, s, x - dt, CycleSeconds(), catchUpBox);
    const bool inBox = IsStateInsideBox(catchUpBox, C, 1e-10, 1e-10);
    if (state == kGearInSync) {
        if (inBox) {
            MotionState1D out;
            const int32_t r = tracker.LimitTarget(C, x, out);
            if (r < 0) return r;
            slave = out;
            CheckDeviation(C);
            if (state == kGearCatchingUp) Rebase(slave, x);
            return S_OK_;
        }
        state = kGearCatchingUp;
    }
    MotionState1D out;
    const int32_t r = tracker.PlanTracking(C, x, out, catchUpProfile.BeginWrite());
    if (r < 0) return r;
    slave = out;
    filterActive = true;
    origin = x - dt;
    if (inBox && SameState(slave, C, 1e-10, 1e-12)) {
        state = kGearInSync;
        deviation = 0;
    }
    return S_OK_;
}

void CoupledFollower::CheckDeviation(const MotionState1D& C) {
    using gear_sync_detail::Beyond;
    const bool behind = Beyond(C.position, slave.position) && Beyond(C.velocity, slave.velocity);
    const bool ahead = Beyond(slave.position, C.position) && Beyond(slave.velocity, C.velocity);
    if (behind) {
        --deviation;
    } else if (ahead) {
        ++deviation;
    } else {
        deviation = 0;
    }
    const LimitBox& b = catchUpBox;
    if (std::fabs(C.position - slave.position) > parameters.toleranceDistance ||
        !InRangeWithTolerance(b.vmin, C.velocity, b.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(b.amin, C.acceleration, b.amax, 1e-12, 1e-12) || deviation < -kDeviationLimit ||
        deviation > kDeviationLimit)
        state = kGearCatchingUp;
}
