/*
 * Converts offsets, limits and marker values for the modes, and turns a polled signal into change
 * events. The conversions keep no state, whereas a signal remembers its last valid reading.
 */
#include "legacy/modes/mode_records.h"

#include <cmath>

namespace {

constexpr double kFiniteMaximum = 1e303;

}  // namespace

int64_t OffsetToNs(double offset) {
    if (offset == 0.0) return 0;  // the common case of every cycle
    const double ns = std::round(offset * 1e9);  // halves away from zero
    // NaN, such as kUnsetOffset, counts as no offset.
    if (!(ns == ns)) return 0;
    // 9.2e18 lies just below the int64 limit, so the cast below stays in range.
    if (ns >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (ns <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ns);
}

CaDynamicLimits BoxFromLimits(const DynamicsLimits& l, bool negativeDirection) {
    CaDynamicLimits b;
    b.velocityMin = -l.velocity;
    b.velocityMax = l.velocity;
    // Acceleration 10 and deceleration 4 give [-4, 10] forward and [-10, 4] in the negative
    // direction.
    b.accelerationMin = negativeDirection ? -l.acceleration : -l.deceleration;
    b.accelerationMax = negativeDirection ? l.deceleration : l.acceleration;
    b.jerkMin = -l.jerk;
    b.jerkMax = l.jerk;
    b.spaceId = l.spaceId;
    return b;
}

DynamicsLimits LimitsFromBox(const CaDynamicLimits& b) {
    // Reads the box as a forward one: [-10, 4] gives acceleration 4 and deceleration 10.
    return {b.velocityMax, b.accelerationMax, -b.accelerationMin, std::fmin(-b.jerkMin, b.jerkMax), b.spaceId};
}

double ResolveMaximumMarker(double value, double axisValue) {
    if (HasBits(value, kMaximumBits)) return axisValue;
    if (HasBits(value, kMaximumNegativeBits)) return -axisValue;
    if (std::isfinite(value)) {
        if (value == kFiniteMaximum) return axisValue;
        if (value == -kFiniteMaximum) return -axisValue;
    }
    return value;
}

RtOptional<double> ValueSignal::ReadChange() {
    RtOptional<double> none;
    if (!reader.read || (reader.unchanged && reader.unchanged())) return none;
    const SignalReading r = reader.read();
    // Comparing bits makes a repeated NaN count as unchanged, which == would not.
    if (!r.valid || (valid && std::bit_cast<uint64_t>(r.value) == std::bit_cast<uint64_t>(lastValue))) return none;
    // Stored before the marker test, so a repeated marker asks the fallback only once.
    lastValue = r.value;
    valid = r.valid;
    RtOptional<double> answer;
    if (!HasBits(r.value, kDefaultBits) && (!std::isfinite(r.value) || r.value != kPlcDefault)) {
        answer.Emplace(r.value);
        return answer;
    }
    if (fallback) return fallback->Read();
    return none;
}
