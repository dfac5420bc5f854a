/*
 * Plans a slave's move onto the geared image of its master, evaluates that move at a requested
 * time and, once coupled, tracks the master under a second box. State is reached through
 * references to the owner's fields, so a change made here outlasts the short-lived view.
 * PlanOntoTarget must succeed before FinishPlan, which commits the profile and needs the box and
 * widened flag of that attempt. FollowCoupled then serves states 1 and 2 and switches between
 * them.
 */
#include "axis/commands/companions/sync_course.h"

#include <algorithm>
#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace sync_course_detail {

double Clamp(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }

}  // namespace sync_course_detail
}  // namespace

// The tiny velocity nudges only take the target off the edge and do not count as widening. The
// result is also true when the mode keeps a velocity bound closed that the ramp overruns.
bool WidenBox(LimitBox& b, const MotionState1D& t, uint16_t mode) {
    if (IsNearlyEqual(t.velocity, b.vmax, 1e-12, 1e-12)) b.vmax += std::fabs(b.vmax) * 1e-13 + 1e-13;
    if (IsNearlyEqual(t.velocity, b.vmin, 1e-12, 1e-12)) b.vmin -= std::fabs(b.vmin) * 1e-13 + 1e-13;
    bool widened = false;
    if (t.acceleration > b.amax) {
        b.amax = t.acceleration;
        widened = true;
    }
    if (t.acceleration < b.amin) {
        b.amin = t.acceleration;
        widened = true;
    }
    // Acceleration 2 at jerk 4 gives r = 0.5 and a velocity change of 2 * 0.5 / 2 = 0.5, so a
    // target at velocity 1 spans 0.5 to 1.5 and overruns a vmax of 1.2.
    double r = 0.0;
    if (std::isfinite(t.acceleration) && std::fabs(t.acceleration) > 1e-12)
        r = t.acceleration > 0.0 ? t.acceleration / b.jmax : t.acceleration / b.jmin;
    const double after = t.velocity + t.acceleration * r / 2.0;
    const double before = t.velocity - t.acceleration * r / 2.0;
    const bool over = after > b.vmax || before > b.vmax;
    const bool under = after < b.vmin || before < b.vmin;
    if (over && mode != kSyncOnlyNegative) b.vmax = 1e30;
    if (under && mode != kSyncOnlyPositive) b.vmin = -1e30;
    return widened || over || under;
}

// SyncCourseSteps

MotionState1D SyncCourseSteps::Target() const {
    using sync_course_detail::Clamp;
    // With ratio 2, sync positions 10 (master) and 5 (slave) and the master starting at 4, the
    // position is 5 - (10 - 4) * 2 = -7. It is not clamped, so it stays on the coupling.
    const double r = ratio;
    MotionState1D t{r * masterVelocityAtPlan, r * masterAccelerationAtPlan,
                    slaveSyncPosition - (masterSyncPosition - masterOrigin) * r};
    t.velocity = Clamp(t.velocity, box.vmin, box.vmax);
    t.acceleration = Clamp(t.acceleration, box.amin, box.amax);
    return t;
}

LimitBox SyncCourseSteps::DirectionBox(int32_t code) const {
    LimitBox B = box;
    if (code == kSyncOnlyPositive) B.vmin = std::max(0.0, B.vmin);
    if (code == kSyncOnlyNegative) B.vmax = std::min(0.0, B.vmax);
    return B;
}

LimitBox SyncCourseSteps::RelaxedBox(int32_t code) const {
    const double margin = std::max(1e-14, std::fabs(masterVelocityAtPlan) * 1e-14);
    const double c = CycleSeconds();
    LimitBox B = box;
    if (code == kSyncOnlyPositive) B.vmin = std::max(0.0, box.vmin) - c * c * box.jmax / 2.0 - margin;
    if (code == kSyncOnlyNegative) B.vmax = std::min(0.0, box.vmax) + c * c * std::fabs(box.jmin) / 2.0 + margin;
    return B;
}

// The second attempt overwrites B and boxWidened, so both describe the last plan tried. A result
// of -1 leaves the profile buffer and the flag untouched.
int32_t SyncCourseSteps::PlanOntoTarget(int32_t code, bool earlyFallback, LimitBox& B) {
    const MotionState1D T = Target();
    B = DirectionBox(code);
    if (earlyFallback && ((code == kSyncOnlyPositive && T.velocity < B.vmin) ||
                          (code == kSyncOnlyNegative && T.velocity > B.vmax)))
        return -1;
    boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
    if (PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), slaveAtPlan, T, B, T.velocity)) return 1;
    B = RelaxedBox(code);
    boxWidened = WidenBox(B, T, static_cast<uint16_t>(code));
    return PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), slaveAtPlan, T, B, T.velocity) ? 1 : 0;
}

void SyncCourseSteps::AppendHold(double duration) { profile.Buffer().AppendPhaseByJerk(duration, 0.0, true); }

void SyncCourseSteps::FinishPlan(const LimitBox& B) {
    profile.Commit();
    if (boxWidened) {
        AppendHold(10.0 * CycleSeconds());
        filterActive = true;
    }
    // Read after the hold is appended. The test below uses the unclamped geared velocity: 12
    // against a B.vmax of 10 was planned onto at most 10, so the marker is set and SyncDue stays
    // false.
    syncDuration = profile.GetEndTime();
    const double r = ratio;
    // A coupled motion outside the box is never reached: no sync by time.
    if (!InRangeWithTolerance(B.vmin, r * masterVelocityAtPlan, B.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(B.amin, r * masterAccelerationAtPlan, B.amax, 1e-12, 1e-12))
        syncDuration = kNoValueMarker;
}

HRESULT SyncCourseSteps::EvaluateProfile(double x, const MotionState1D& s, double dt) {
    if (!profile.IsValid()) return kHrGearProfileOutside;
    double p, v, a, j;
    if (!profile.EvaluateAtTime(x - origin, p, v, a, j)) return kHrGearProfileOutside;
    slave = {v, a, p};
    // A widened plan may run outside the box, so the step limit works against the box itself and
    // not the widened copy.
    if (filterActive) LimitStateToBox(s, slave, dt, box);
    return S_OK_;
}

// CoupledFollowerSteps

void CoupledFollowerSteps::Rebase(const MotionState1D& s, double t) {
    tracker.state = s;
    tracker.time = t;
}

// When s differs from the slave state given last, a started tracker is put back to s at x - dt, so
// tracking goes on from where the slave is.
HRESULT CoupledFollowerSteps::FollowCoupled(double x, const MotionState1D& m, const MotionState1D& s, double dt) {
    using sync_detail::StatesNearlyEqual;
    // A tracker not started yet starts from s below.
    if (IsFiniteValue(tracker.time) && !StatesNearlyEqual(s, slave, 1e-12, 1e-12)) Rebase(s, x - dt);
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
    const bool inBox = IsStateAdmissibleInLimitBox(catchUpBox, C, 1e-10, 1e-10);
    if (state == kGearInSync) {
        if (inBox) {
            MotionState1D out;
            const int32_t r = tracker.LimitTarget(C, x, out);
            if (r < 0) return r;
            slave = out;
            CheckDeviation(C);
            // PlanTracking takes over from the tracker in the next cycle, so the tracker is put on
            // the slave state just given.
            if (state == kGearCatchingUp) Rebase(slave, x);
            return S_OK_;
        }
        // The coupled motion has left the catch-up box, so the plan below runs in this same cycle.
        state = kGearCatchingUp;
    }
    MotionState1D out;
    const int32_t r = tracker.PlanTracking(C, x, out, catchUpProfile.BeginWrite());
    if (r < 0) return r;
    slave = out;
    filterActive = true;
    origin = x - dt;
    if (inBox && StatesNearlyEqual(slave, C, 1e-10, 1e-12)) {
        state = kGearInSync;
        deviation = 0;
    }
    return S_OK_;
}

// Position and velocity must both lie on the same side to count, so a slave that lags but is
// closing the gap resets the count. From 0, the eighth such cycle in a row leaves state 1; the
// distance test acts at once.
void CoupledFollowerSteps::CheckDeviation(const MotionState1D& C) {
    using sync_detail::ExceedsBeyond;
    const bool behind =
        ExceedsBeyond(C.position, slave.position, 1e-12, 5e-13) && ExceedsBeyond(C.velocity, slave.velocity, 1e-12, 5e-13);
    const bool ahead =
        ExceedsBeyond(slave.position, C.position, 1e-12, 5e-13) && ExceedsBeyond(slave.velocity, C.velocity, 1e-12, 5e-13);
    if (behind) {
        --deviation;
    } else if (ahead) {
        ++deviation;
    } else {
        deviation = 0;
    }
    const LimitBox& b = catchUpBox;
    if (std::fabs(C.position - slave.position) > toleranceDistance ||
        !InRangeWithTolerance(b.vmin, C.velocity, b.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(b.amin, C.acceleration, b.amax, 1e-12, 1e-12) || deviation < -kDeviationLimit ||
        deviation > kDeviationLimit)
        state = kGearCatchingUp;
}
