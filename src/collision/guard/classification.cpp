/*
 * Sorts a new setpoint by how it lies against the braking prediction of the member's last state,
 * and derives the gap to keep towards a neighbour. ClassifySetpoint first compares the two at the
 * setpoint's instant and compares whole braking trajectories only when that is mixed;
 * GuardStateOfClass then maps the class to a guard state. That state selects the free limit
 * AdjustRequiredGap uses to enlarge the required gap. Doubtful comparisons end as mixed, and
 * unknown gaps as NaN.
 */
#include "collision/guard/classification.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kClassTolerance = 1e-7;
constexpr double kSetpointRelative = 5e-8;
constexpr double kOverlapTolerance = 1e-12;
constexpr double kUnbounded = std::numeric_limits<double>::max();

// x beyond y by the tolerance and, both finite, by the relative margin.
bool Above(double x, double y) {
    // Written as a negated comparison so that a NaN on either side answers false.
    if (!(x > y + kClassTolerance)) return false;
    // Infinite values are settled here, because the relative margin below would itself be infinite
    // and the comparison false.
    if (x == INFINITY || y == -INFINITY) return true;
    // For 100.000005 against 100 the difference of 5e-6 passes the absolute tolerance but not the
    // margin of about 200 * 5e-8 = 1e-5, so the answer is false.
    return x > y + std::fabs(x + y) * kSetpointRelative;
}

}  // namespace

int32_t CompareWithBraking(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s) {
    CaEvaluation e;
    {
        // Braking is looked up in the setpoint's space, so the positions compared below share one
        // coordinate.
        const CaPredictionHandle p = own.Lookup(l, s.state.spaceId);
        e = p->EvaluateAt(StampOf(s));
    }
    // An instant braking cannot answer: both directions are checked.
    if (!e.valid) return kCaClassMixed;
    const MotionState1D x{s.state.velocity, s.state.acceleration, s.state.position};
    const MotionState1D b{e.state.state.velocity, e.state.state.acceleration, e.state.state.position};
    const bool greater = x.position > b.position + kClassTolerance || Above(x.velocity, b.velocity) ||
                         Above(x.acceleration, b.acceleration);
    // Negating both operands turns the "above" test into "below". A setpoint that is faster but
    // further back than braking sets both flags and is mixed.
    const bool less = x.position < b.position - kClassTolerance || Above(-x.velocity, -b.velocity) ||
                      Above(-x.acceleration, -b.acceleration);
    if (greater && less) return kCaClassMixed;
    if (greater) return kCaClassForward;
    if (less) return kCaClassBackward;
    return kCaClassBraking;
}

EightPhaseProfile DifferenceOfPredictions(CaCachedPrediction x, CaCachedPrediction y) {
    if (!x.IsValid() || !y.IsValid() || x.GetSpaceId() != y.GetSpaceId() ||
        StampDifference(x.GetReferenceTime(), y.GetReferenceTime()) != 0.0)
        return EightPhaseProfile();
    // Both arguments are copies, so stretching them does not touch the caller's predictions. Each
    // is extended over the other because the difference needs a common span.
    x.ExtendToCover(y);
    y.ExtendToCover(x);
    return x.DifferenceTo(y);
}

int32_t CompareBrakingTrajectories(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s) {
    CaCachedPrediction a, b;
    {
        const CaPredictionHandle h = own.Lookup(l, s.state.spaceId);
        a = *h;
    }
    {
        const CaPredictionHandle h = own.Lookup(s, s.state.spaceId);
        b = *h;
    }
    const double endGap = StampDifference(a.GetEndTime(), b.GetEndTime());
    // If a ends at 2 and b at 3, the difference is -1 and a is extended by 1. The later start is
    // then taken for both, since DifferenceOfPredictions answers empty unless the reference times
    // match exactly.
    if (endGap < 0.0) a.ExtendBy(-endGap);
    if (endGap > 0.0) b.ExtendBy(endGap);
    const double startGap = StampDifference(a.GetReferenceTime(), b.GetReferenceTime());
    if (startGap < 0.0) a.AdvanceTo(b.GetReferenceTime());
    if (startGap > 0.0) b.AdvanceTo(a.GetReferenceTime());
    // The setpoint's braking minus the last state's, so positive values mean the setpoint leads
    // further forward.
    const EightPhaseProfile d = DifferenceOfPredictions(b, a);
    if (!d.IsValid()) return kCaClassMixed;
    const ValueRange r = d.GetPositionRange();
    // The order of the tests matters. A range of 0..0.3 is forward, -0.2..0 backward and -0.2..0.3
    // mixed; a range within the tolerance on both sides is braking and must be caught first.
    if (r.lowest >= -kClassTolerance && r.highest <= kClassTolerance) return kCaClassBraking;
    if (r.lowest > -kClassTolerance) return kCaClassForward;
    if (r.highest >= kClassTolerance) return kCaClassMixed;
    return kCaClassBackward;
}

int32_t ClassifySetpoint(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s,
                         int32_t stateCode) {
    int32_t r = CompareWithBraking(own, l, s);
    if (r == kCaClassMixed) r = CompareBrakingTrajectories(own, l, s);
    switch (stateCode) {
        case 2:
            return r;
        case 3:
            // With one guarded direction, mixed counts as that direction, while a setpoint on the
            // braking trajectory becomes unwatched.
            return r == kCaClassForward || r == kCaClassMixed ? kCaClassForward : kCaClassUnwatched;
        case 4:
            return r == kCaClassBackward || r == kCaClassMixed ? kCaClassBackward : kCaClassUnwatched;
        default:
            return 0;
    }
}

int32_t GuardStateOfClass(int32_t c) {
    switch (c) {
        case kCaClassForward:
        // Mixed shares the forward guard state; the two cannot be told apart after this mapping.
        case kCaClassMixed:
            return kGuardForward;
        case kCaClassUnwatched:
            return kGuardUnwatched;
        case kCaClassBackward:
            return kGuardBackward;
        case kCaClassBraking:
            return kGuardBraking;
        default:
            return kGuardNone;
    }
}

CaGapResult RequiredGapOfView(int32_t side, int32_t ownType, double ownGap, int32_t neighbourType,
                              double neighbourGap, int32_t space) {
    const bool nbAxis = neighbourType == 1, nbMover = neighbourType == 2;
    const bool ownKnown = ownType == 1 || ownType == 2;
    double v, w;
    if (side == 0) {
        // Between two axes the gap of the one behind counts. With own gap 5 and neighbour gap 3,
        // side 0 gives max(5, 0) = 5 and side 1 gives max(0, 3) = 3; two movers get 5 on both
        // sides. An unknown type yields the largest finite double.
        v = nbAxis ? 0.0 : nbMover ? neighbourGap : kUnbounded;
        w = ownKnown ? ownGap : kUnbounded;
    } else if (side == 1) {
        v = nbAxis || nbMover ? neighbourGap : kUnbounded;
        w = ownType == 1 ? 0.0 : ownType == 2 ? ownGap : kUnbounded;
    } else {
        return {kNoValueMarker, kNoSpaceId};
    }
    // NaN-propagating: an unknown gap must not be hidden by the other.
    if (std::isnan(v) || std::isnan(w)) return {std::isnan(v) ? v : w, space};
    return {std::fmax(w, v), space};
}

CaGapResult AdjustRequiredGap(const CaGapResult& required, int32_t guardState, const CaFreeLimitsSlot* limits,
                              const CaSpaceConverter& converter) {
    if (!limits) return required;
    double overlap;
    // Standing at 12 with an upper limit of 10 while guarding forward is an overlap of 2, which
    // turns a required gap of 5 into 7 when both share one space. Limits that are not engaged add
    // nothing, but a guard state other than forward or backward still answers NaN.
    const CaFreeLimits& f = limits->limits;
    if (guardState == kGuardForward)
        overlap = limits->engaged ? std::fmax(f.position - f.upper, 0.0) : 0.0;
    else if (guardState == kGuardBackward)
        overlap = limits->engaged ? std::fmax(f.lower - f.position, 0.0) : 0.0;
    else
        return {kNoValueMarker, kNoSpaceId};
    if (std::fabs(overlap) <= kOverlapTolerance) return required;
    const int32_t space = static_cast<int32_t>(f.spaceId);
    const RtOptional<TaggedValue> d =
        converter.ConvertDisplacement({overlap, space}, {f.position, space}, required.spaceId);
    // An overlap that cannot be expressed in the required gap's space makes the result unknown
    // rather than dropping the overlap.
    if (!d.Engaged() || d.Value().spaceId != required.spaceId) return {kNoValueMarker, kNoSpaceId};
    return {required.gap + d.Value().value, required.spaceId};
}
