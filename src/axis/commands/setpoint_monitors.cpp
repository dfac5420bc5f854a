// The owner's checks of each new set-point: the software position limits
// (a set-point beyond a limit passes while its stop overshoot does not grow)
// and the direction-dependent feed enables (a set-point moving without
// permission is refused unless the stop extent of the last accepted state
// does not grow).
#include <cmath>
#include <limits>
#include <optional>

#include "axis/commands/axis_command_executor.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/profile.h"

namespace {
namespace setpoint_monitors_detail {

// Stands for a side without a limit and for a stop that could not be planned.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The position range of a jerk-limited stop from the state under L.
std::optional<ValueRange> StopRange(const AxisState5& s, const DynamicLimits& l) {
    // Deceleration bounds the acceleration in both directions, because the stop may start from
    // motion of either sign.
    const LimitBox box{-l.velocity, l.velocity, -l.deceleration, l.deceleration, -l.jerk, l.jerk};
    ThreePhaseProfile profile;
    if (!PlanStopIntoProfile(MotionState1D{s.velocity, s.acceleration, s.position}, box, profile)) return std::nullopt;
    if (!profile.IsValid()) return std::nullopt;
    return profile.GetChecked().GetPositionRange();
}

// How far a stop from the state passes the limit; none while it stays inside.
std::optional<double> Overshoot(const AxisState5& s, double limit, const DynamicLimits& l) {
    // Skips planning when the axis is at or below the limit and cannot turn towards it. Removing a
    // positive acceleration at full jerk adds a²/(2j) to the velocity: v = -2, a = 2, j = 1 ends
    // at 0 and passes, while v = -1 would end at +1 and has to be planned.
    if (s.position <= limit && s.velocity <= 0.0 &&
        (s.acceleration <= 0.0 || s.velocity + 0.5 * s.acceleration * s.acceleration / l.jerk <= 1e-12))
        return std::nullopt;
    const std::optional<ValueRange> range = StopRange(s, l);
    // A failed plan counts as an endless stop, so it exceeds a finite limit. Against an infinite
    // limit the next comparison is false and the side never reports an overshoot. The value
    // returned is the highest position itself, not the distance past the limit.
    const double highest = range ? range->highest : kInfinity;
    if (highest > limit + 1e-6) return highest;
    return std::nullopt;
}

// Lets the lower limit use the upper-limit code: position -12 against a lower limit of -10 becomes
// 12 against 10.
AxisState5 Mirrored(const AxisState5& s) { return {-s.velocity, -s.acceleration, -s.position, s.time, s.offset}; }

bool SideAccepted(const AxisState5& x, const AxisState5& previous, double limit, const DynamicLimits& l) {
    if (x.position <= limit && x.velocity <= 0.0 && x.acceleration <= 0.0) return true;
    const std::optional<double> o = Overshoot(x, limit, l);
    if (!o) return true;
    const std::optional<double> before = Overshoot(previous, limit, l);
    // Lets an axis that is already outside come back. With a limit of 100 and a previous stop
    // reaching 103, a new stop to 102.5 passes and one to 103.1 is refused. If the previous stop
    // stayed inside, any new overshoot is refused.
    return before && *o <= *before + 1e-8;
}

}  // namespace setpoint_monitors_detail
}  // namespace

HRESULT AxisCommandExecutor::CheckPositionLimits(const AxisSetpoint& setpoint) {
    using namespace setpoint_monitors_detail;
    if (Answering().GetKind() == kKindHoming) return S_OK_;
    const AxisState5 x = MotionOf(setpoint);
    const PositionLimits limits = provider_.GetPositionLimits();
    if (!limits.valid) return S_OK_;
    // A limit that is not finite leaves its side open while the other is still checked.
    const double upper = std::isfinite(limits.upper) ? limits.upper : kInfinity;
    const double lower = std::isfinite(limits.lower) ? limits.lower : -kInfinity;
    const DynamicLimits l = provider_.GetMaxDynamics();
    const AxisState5 previous{lastSetpoint_[0], lastSetpoint_[1], lastSetpoint_[2], setpoint.time, 0.0};
    const bool upperOk = SideAccepted(x, previous, upper, l);
    const bool lowerOk = SideAccepted(Mirrored(x), Mirrored(previous), -lower, l);
    return upperOk && lowerOk ? S_OK_ : kHrPositionLimitViolated;
}

// Judges the velocity left once the present acceleration is removed at full jerk, so a reversal
// already under way is noticed before the velocity changes sign.
uint32_t AxisCommandExecutor::ClassifyFeedDirection(const AxisState5& s) {
    const bool positive = provider_.IsFeedEnabledPositive();
    const bool negative = provider_.IsFeedEnabledNegative();
    const double j = provider_.GetMaxDynamics().jerk;
    const double v = s.velocity;
    const double a = s.acceleration;
    if (positive && negative) return kFeedAllowed;
    if (positive) {
        double reached = v;
        if (a < -1e-12) {
            const double t = -a / j;
            // With v = 1, a = -2 and j = 1, t is 2 and the velocity reached is -1, which needs the
            // negative enable. From v = 3 it would be 1, which is allowed.
            reached = v + t * (0.5 * j * t + a);
        }
        return reached < -1e-12 ? kFeedNegativeMissing : kFeedAllowed;
    }
    if (negative) {
        double reached = v;
        // The second condition treats a value within rounding distance of the threshold as equal
        // to it, not above it.
        if (a > 1e-12 && !(std::fabs(a - 1e-12) <= std::fabs(a + 1e-12) * 2.5e-13)) {
            const double t = a / j;
            reached = v + t * (-0.5 * j * t + a);
        }
        const bool above = reached > 1e-12 && !(std::fabs(reached - 1e-12) <= std::fabs(reached + 1e-12) * 2.5e-13);
        return above ? kFeedPositiveMissing : kFeedAllowed;
    }
    return std::fabs(v) > 1e-12 || std::fabs(a) > 1e-12 ? kFeedBothMissing : kFeedAllowed;
}

// Returns true when the motion must be refused. Without a stop range it refuses and leaves the
// stored extents as they are.
bool AxisCommandExecutor::CheckFeedExtent(uint32_t code, const AxisState5& state) {
    using namespace setpoint_monitors_detail;
    const std::optional<ValueRange> range = StopRange(state, provider_.GetMaxDynamics());
    if (!range) return true;
    bool violation = false;
    if (code == kFeedPositiveMissing || code == kFeedBothMissing) {
        const double pmax = range->highest;
        // With no extent stored since the last reset the call refuses, yet still stores one for
        // the next call to compare with.
        if (!positiveExtent_.Engaged()) {
            violation = true;
        } else {
            const double stored = positiveExtent_.Value();
            // Growth must exceed both an absolute and a relative tolerance: from 1000, an extent
            // of 1000.000005 stays within 0.00001 and passes. Infinities are tested separately
            // because the relative term would make the comparison false.
            if (pmax > stored + 1e-8 &&
                (pmax == kInfinity || stored == -kInfinity || pmax > stored + std::fabs((stored + pmax) * 5e-9)))
                violation = true;
        }
        positiveExtent_.Emplace(pmax);
    }
    if (code == kFeedNegativeMissing || code == kFeedBothMissing) {
        const double pmin = range->lowest;
        if (!negativeExtent_.Engaged()) {
            violation = true;
        } else {
            const double stored = negativeExtent_.Value();
            if (pmin < stored - 1e-8 &&
                (stored == kInfinity || pmin == -kInfinity || pmin < stored - std::fabs((stored + pmin) * 5e-9)))
                violation = true;
        }
        negativeExtent_.Emplace(pmin);
    }
    return violation;
}

HRESULT AxisCommandExecutor::RunOwnerCycle(int64_t timeNs, AxisSetpoint* output) {
    AxisSetpoint next;
    bool written = false;
    HRESULT hr = CyclicUpdate(timeNs, &next, &written);
    if (hr < 0) return hr;
    if (!written) return S_OK_;
    if (CheckPositionLimits(next) < 0) return kHrPositionLimitViolated;
    const uint32_t code = ClassifyFeedDirection(MotionOf(next));
    if (code == kFeedAllowed) {
        // Forgets the extents once the direction is allowed, so a later loss of the enable is not
        // measured against an old stop.
        positiveExtent_.Reset();
        negativeExtent_.Reset();
    } else if (CheckFeedExtent(code, MotionOf(pinned_))) {
        return kHrFeedDirectionRefused;
    }
    // Reached only after both checks; a refused set-point is neither pinned nor written to the
    // output.
    Pin(next);
    *output = next;
    return S_OK_;
}
