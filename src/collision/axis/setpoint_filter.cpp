/*
 * Turns an axis's candidate setpoint into the one it may run: the correction in the status record
 * is added first, then the result is held at a free limit the member has reached.
 * FilterMemberSetpoint drives the cycle and writes the setpoint's direction into the record before
 * ApplyCorrection, which reads it from there. Both steps convert through the record's space graph,
 * so a pending graph is swapped in before them. A Fast1D member leaves early and gets at most the
 * correction.
 */
#include "collision/axis/setpoint_filter.h"

#include <cfloat>
#include <cmath>

#include "collision/guard/transition.h"
#include "math/nearly_equal.h"

namespace {

constexpr double kDirectionTolerance = 1e-12;
constexpr double kDirectionRelative = 5e-13;
constexpr double kCorrectionTolerance = 1e-12;
constexpr double kReachedRelative = 1e-12;
constexpr double kReachedAbsolute = 1e-7;
constexpr double kViolationTolerance = 1e-7;

bool Ahead(double s, double r) {
    if (!(s > r + kDirectionTolerance)) return false;
    // The relative margin grows with the values: at r = 1e6 and s = 1e6 + 5e-7 it is about 1e-6,
    // so s is not ahead although it passed the absolute test. Infinities are settled first, since
    // r + s would make the margin infinite or NaN.
    return s == INFINITY || r == -INFINITY || s > r + std::fabs(r + s) * kDirectionRelative;
}

// Free limits the Fast1D member lies within (not engaged: always).
bool WithinFreeLimits(const CaFreeLimitsSlot* slot) {
    if (!slot || !slot->engaged) return true;
    const CaFreeLimits& f = slot->limits;
    if (BeyondFreeLimit(f.position, f.upper) || BeyondFreeLimit(-f.position, -f.lower)) return false;
    return !(f.position - f.upper > kViolationTolerance) && !(f.lower - f.position > kViolationTolerance);
}

bool Reached(double position, double bound, bool above) {
    return (above ? position > bound : position < bound) ||
           IsNearlyEqual(position, bound, kReachedRelative, kReachedAbsolute);
}

void Hold(TaggedState& t) {
    t.velocity = 0.0;
    t.acceleration = 0.0;
}

}  // namespace

int32_t DirectionOf(const CaEntryStatus& status, const TaggedState& r, const TaggedState& s) {
    if (status.forcedDirection > 0) return kCaDirectionForward;
    if (status.forcedDirection < 0) return kCaDirectionBackward;
    if (Ahead(s.position, r.position)) return kCaDirectionForward;
    if (Ahead(-s.position, -r.position)) return kCaDirectionBackward;
    const double v = s.velocity;
    if (v > kDirectionTolerance && (v == INFINITY || v > std::fabs(v) * kDirectionRelative)) return kCaDirectionForward;
    if (v >= -kDirectionTolerance) return kCaDirectionNone;
    if (v == -INFINITY || v < -std::fabs(v) * kDirectionRelative) return kCaDirectionBackward;
    // Only a NaN velocity gets here, as it fails the comparisons above; it counts as not moving.
    return kCaDirectionNone;
}

TaggedState ApplyCorrection(CaEntryStatus& status, const TaggedState& s) {
    const double c = status.correction;
    // A NaN or infinite correction is ignored like one within 1e-12 of zero, and limited then
    // stays as the caller left it.
    if (status.directionCode == kCaDirectionNone || !std::isfinite(c) || !(std::fabs(c) > kCorrectionTolerance))
        return s;
    // Set before the conversion, so a correction that fails to convert still reports the setpoint
    // as limited.
    status.limited = 1;
    const RtOptional<TaggedValue> d = CaSpaceConverter(status.converter)
                                          .ConvertDisplacement({c, static_cast<int32_t>(status.correctionSpaceId)},
                                                               {s.position, s.spaceId}, s.spaceId);
    if (!d.Engaged()) return {0.0, 0.0, s.position, s.spaceId};
    TaggedState out = s;
    out.position = s.position + d.Value().value;
    return out;
}

bool LimitToFreeLimits(const CaEntryStatus& status, TaggedState& t, int32_t dir) {
    const CaFreeLimitsSlot* slot = status.freeLimitsSlot.Get();
    if (!slot || !slot->engaged) return false;
    const CaFreeLimits& f = slot->limits;
    const CaSpaceConverter converter(status.converter);
    const auto hold = [&](double limit, bool upper) {
        // A pass that met a neighbour without position: hold where it is.
        if (std::isnan(limit)) {
            Hold(t);
            return true;
        }
        double bound = limit;
        // An end of the double range is used unconverted; a finite t.position then stays as it is,
        // but the motion is still stopped.
        if (bound != (upper ? DBL_MAX : -DBL_MAX)) {
            const RtOptional<TaggedValue> c = converter.ConvertValue({limit, static_cast<int32_t>(f.spaceId)}, t.spaceId);
            if (!c.Engaged()) return false;
            bound = c.Value().value;
        }
        // With an upper bound of 10, a t of 10.2 is pulled to 10 and a t of 9.9 stays, both with
        // zero velocity and acceleration.
        t.position = upper ? std::fmin(t.position, bound) : std::fmax(t.position, bound);
        Hold(t);
        return true;
    };
    // Whether a limit is reached is judged from the position stored with the limits, not from t.
    // Direction none tries the upper limit, then the lower.
    if (dir != kCaDirectionBackward) {
        if (std::isnan(f.upper) || Reached(f.position, f.upper, true)) return hold(f.upper, true);
        if (dir == kCaDirectionForward) return false;
    }
    if (std::isnan(f.lower) || Reached(f.position, f.lower, false)) return hold(f.lower, false);
    return false;
}

TaggedState FilterMemberSetpoint(CaEntryStatus& status, const TaggedState& reference, const TaggedState& s,
                                 const CaGapCalculator& calculator, int32_t stateCode, int32_t direction) {
    // The flag is read without the lock first, so a cycle with nothing pending never spins; it is
    // read again under the lock before the graph is taken.
    if (status.pendingFlag) {
        RtSpinLockGuard hold(status.pendingLock);
        if (status.pendingFlag) {
            status.converter = status.pendingSpaceGraph;
            status.pendingFlag = 0;
        }
    }
    status.limited = 0;
    status.velocity = s.velocity;
    status.acceleration = s.acceleration;
    status.position = s.position;
    status.positionSpaceId = static_cast<uint32_t>(s.spaceId);
    int32_t dir = direction == kCaDirectionFromSetpoint ? DirectionOf(status, reference, s) : direction;
    status.directionCode = dir;

    // Fast1D members are protected by the guard's time-resolved checks.
    if (calculator.GetKind() == kGapKindFast1D)
        return WithinFreeLimits(status.freeLimitsSlot.Get()) ? ApplyCorrection(status, s) : s;

    TaggedState t = ApplyCorrection(status, s);
    const double delta = t.position - s.position;
    if ((delta >= 0.0 && stateCode == 3 && dir == kCaDirectionBackward) ||
        (delta < 0.0 && stateCode == 4 && dir == kCaDirectionForward))
        return t;
    // The correction can turn the move round: from reference 10, a setpoint of 10.5 corrected by
    // -1 becomes 9.5, so the lower limit now matters. The record's directionCode keeps the
    // direction found before the correction.
    if (status.limited && dir != kCaDirectionNone) dir = DirectionOf(status, reference, t);
    const bool clamped = LimitToFreeLimits(status, t, dir);
    if (!status.limited) status.limited = clamped ? 1 : 0;
    return t;
}
