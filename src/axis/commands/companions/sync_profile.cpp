#include "axis/commands/companions/sync_profile.h"

#include <algorithm>
#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/util/no_value.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace sync_profile_detail {

// a >= b - 1e-12, or within |a + b| * 5e-13 when both are finite.
bool AtLeastWithAllowance(double a, double b) {
    if (a >= b - 1e-12) return true;
    return std::isfinite(a) && std::isfinite(b) && b - a <= std::fabs(a + b) * 5e-13;
}

bool SameState(const MotionState1D& a, const MotionState1D& b) {
    return IsNearlyEqual(a.position, b.position, 1e-12, 1e-12) && IsNearlyEqual(a.velocity, b.velocity, 1e-12, 1e-12) &&
           IsNearlyEqual(a.acceleration, b.acceleration, 1e-12, 1e-12);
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
    const bool atLeast = (code == 1) == (s >= 0.0);
    const bool holds = atLeast ? AtLeastWithAllowance(x, y) : AtLeastWithAllowance(y, x);
    return holds ? S_OK_ : kHrSyncDirectionViolated;
}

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

SyncProfile::SyncProfile(const SyncProfileParameters& p, const LimitBox& box)
    : parameters(p), bounds(box), syncInstant(kNoValueMarker), planStart{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, kNoValueMarker} {
    ResetPlannerContext(context, {kNoValueMarker, kNoValueMarker, kNoValueMarker}, kNoValueMarker, kNoValueMarker,
                        bounds);
}

MotionState1D SyncProfile::ClampedTarget() const {
    const double r = parameters.ratio;
    MotionState1D t{r * masterVelocity, r * masterAcceleration,
                    parameters.slaveReference + r * (masterPosition - parameters.masterReference)};
    t.velocity = std::min(std::max(t.velocity, bounds.vmin), bounds.vmax);
    t.acceleration = std::min(std::max(t.acceleration, bounds.amin), bounds.amax);
    return t;
}

HRESULT SyncProfile::PlanSync() {
    syncStatus = kSyncProfileApproaching;
    const MotionState1D target = ClampedTarget();
    const uint16_t mode = parameters.directionMode;
    LimitBox box = bounds;
    if (mode == kSyncOnlyPositive) box.vmin = std::max(0.0, bounds.vmin);
    if (mode == kSyncOnlyNegative) box.vmax = std::min(0.0, bounds.vmax);
    boundsTouched = WidenBox(box, target, mode);
    bool planned = PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), slaveStart, target, box, target.velocity);
    if (!planned) {
        // A slave just below zero velocity may need a cycle's jerk to turn.
        const double m = std::max(std::fabs(masterVelocity) * 1e-14, 1e-14);
        const double dt = CycleSeconds();
        box = bounds;
        if (mode == kSyncOnlyPositive) box.vmin = std::max(0.0, bounds.vmin) - 0.5 * dt * dt * bounds.jmax - m;
        if (mode == kSyncOnlyNegative) box.vmax = std::min(0.0, bounds.vmax) - 0.5 * dt * dt * bounds.jmin + m;
        boundsTouched = WidenBox(box, target, mode);
        planned = PlanPointToPointMoveInMovingFrame(profile.BeginWrite(), slaveStart, target, box, target.velocity);
        if (!planned) return kHrSyncNoApproach;
    }
    profile.Commit();
    if (boundsTouched) profile.Buffer().AppendPhaseByJerk(10.0 * CycleSeconds(), 0.0, true);
    syncInstant = profile.GetEndTime();
    const double r = parameters.ratio;
    // A geared motion outside the box is never reached: the slave follows at its limit.
    if (!InRangeWithTolerance(box.vmin, r * masterVelocity, box.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(box.amin, r * masterAcceleration, box.amax, 1e-12, 1e-12))
        syncInstant = kNoValueMarker;
    return S_OK_;
}

HRESULT SyncProfile::Replan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) {
    masterVelocity = master.velocity;
    masterAcceleration = master.acceleration;
    masterPosition = master.position - dt * master.velocity;
    slaveStart = slave;
    planStart.master = {master.velocity, master.acceleration, masterPosition};
    syncInstant = kNoValueMarker;
    planStart.startTime = kNoValueMarker;
    const HRESULT r = PlanSync();
    if (r != S_OK_) return r;
    planStart.startTime = t - dt;
    planStart.slave = slave;
    return S_OK_;
}

HRESULT SyncProfile::CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) {
    using sync_profile_detail::SameState;
    const bool noInstant = !IsFiniteValue(syncInstant);
    if ((syncStatus == kSyncProfileApproaching || syncStatus == kSyncProfileLost) && noInstant)
        return Replan(t, master, slave, dt);
    if (syncStatus == kSyncProfileInSync) {
        if (!SameState(slave, planStart.slave)) syncStatus = kSyncProfileLost;
        return S_OK_;
    }
    if (syncStatus == kSyncProfileApproaching) {
        if (!profile.IsValid()) {
            const HRESULT r = Replan(t, master, slave, dt);
            if (r != S_OK_) return r;
        }
        if (!SameState(slave, planStart.slave)) return Replan(t, master, slave, dt);
    }
    return S_OK_;
}
