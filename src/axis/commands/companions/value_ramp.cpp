/*
 * Plans and samples a ramp of one value towards a target. StartRamp chooses between a single
 * linear phase and a plan with limited rate change, and points source_ at the one it built;
 * EvaluateRamp and Duration read through that pointer. MustRestartRamp tests a state against the
 * direction fixed by the last start, so it needs StartRamp first.
 */
#include "axis/commands/companions/value_ramp.h"

#include <cmath>

#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"

HRESULT ValueRamp::StartRamp(const RampState& s) {
    // A refused state leaves the previous plan in force, whereas the later failures leave none,
    // since source_ is cleared before them.
    if (s.time == kNoStateTime || !std::isfinite(s.value) || !std::isfinite(s.rate)) return kHrRampStateInvalid;
    start_ = s;
    linearPlan_ = false;
    source_ = nullptr;
    // NaN limits or targets would plan phases of NaN.
    if (!std::isfinite(target) || !std::isfinite(rateLimit) ||
        (rateChangeLimit.Engaged() && !std::isfinite(rateChangeLimit.Value())))
        return kHrRampNoPlan;
    const double distance = target - s.value;
    const double rate = std::fabs(rateLimit);
    // Without a rate change limit the rate jumps at once and the start's own rate is not used; a
    // distance this small is treated alike.
    if (!rateChangeLimit.Engaged() || std::fabs(distance) <= 1e-8) {
        const double signedRate = distance >= 0.0 ? rate : -rate;
        const PhaseBuffer buffer = linear_.BeginWrite();
        buffer.Reset({s.value, signedRate, 0.0});
        if (std::fabs(distance) > 1e-12) {
            if (rate <= 1e-12) return kHrRampNoPlan;
            const double d = std::fabs(distance) / rate;
            // From 10 to 4 at rate 2 the phase lasts 3 s with rate -2, and the integral is 30 - 9
            // = 21.
            buffer.AppendPhase(d, 0.0, signedRate, target, s.value * d + signedRate * d * d / 2.0, false);
        }
        linear_.Commit();
        source_ = &linear_;
        linearPlan_ = true;
        return S_OK_;
    }
    const double b = RequiredRateChange(s);
    const double j = std::fabs(rateChangeLimit.Value());
    // The box is widened to b where the limit alone could not stop the rate in time: value 0, rate
    // 4, target 10 and limit 0.5 give the range -0.8 to 0.5.
    const LimitBox box = {std::fmin(s.value, target), std::fmax(s.value, target), -rate, rate, std::fmin(b, -j),
                          std::fmax(b, j)};
    if (!PlanVelocityTransitionIntoProfile({s.value, s.rate, 0.0}, {target, 0.0, 0.0}, box, limited_))
        return kHrRampNoPlan;
    source_ = &limited_;
    return S_OK_;
}

RampState ValueRamp::EvaluateRamp(int64_t t) const {
    if (!source_ || !source_->IsValid()) return {kNoValueMarker, kNoValueMarker, t};
    const Profile& plan = source_->Get();
    const double s = static_cast<double>(t - start_.time) / 1e9;
    if (s >= plan.GetEndTime()) return {target, 0.0, t};
    double position = 0.0;
    double value = 0.0;
    double rate = 0.0;
    double change = 0.0;
    if (!plan.EvaluateAtTime(s, position, value, rate, change)) return {kNoValueMarker, kNoValueMarker, t};
    return {value, rate, t};
}

double ValueRamp::Duration() const {
    if (!source_ || !source_->IsValid()) return kNoValueMarker;
    return source_->Get().GetEndTime();
}

double ValueRamp::RequiredRateChange(const RampState& state) const {
    if (!rateChangeLimit.Engaged()) return target >= start_.value ? INFINITY : -INFINITY;
    const double j = std::fabs(rateChangeLimit.Value());
    // Constant change that takes the rate to 0 over the remaining distance, rate squared over
    // twice the distance. The callers here make sure that the distance is not 0.
    const double q = -state.rate * state.rate / (2.0 * (target - state.value));
    if (j < std::fabs(q)) return q;
    return target >= start_.value ? j : -j;
}

bool ValueRamp::MustRestartRamp(const RampState& state) const {
    const double r = std::fabs(rateLimit);
    const double c = state.value;
    const double w = state.rate;
    const bool rising = target >= start_.value;
    // Past the target, or faster towards it than the limit.
    if (rising ? (c > target || w > r) : (c < target || w < -r)) return true;
    if (std::fabs(c - target) <= 1e-8) {
        if (std::fabs(w) <= 1e-12) return false;
        return rising ? w > r : w < -r;
    }
    const double towards = target - c;
    const bool pointsTowards = (w > 0.0 && towards > 0.0) || (w < 0.0 && towards < 0.0);
    if (pointsTowards && rateChangeLimit.Engaged()) {
        return std::fabs(RequiredRateChange(state)) > std::fabs(rateChangeLimit.Value());
    }
    return false;
}
