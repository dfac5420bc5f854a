// The entry envelope of a blending chain: extended backwards over each
// command's distance, evaluated for the state with which a command may
// arrive at its successor's start.
#include <cmath>

#include "axis/commands/axis_command.h"
#include "profiles/directional/directional_transition.h"
#include "runtime/services/fatal.h"

namespace {
namespace entry_envelope_detail {

// The span of a planned move from the point to the state fits into D.
bool FitsInto(const MotionState1D& point, const EndDynamics& state, const DirectionalLimitBox& box, double d) {
    FivePhaseProfile plan;
    if (!PlanDirectionalVelocityTransitionIntoProfile(point, {state.velocity, state.acceleration, point.position}, box,
                                                      plan))
        return false;
    const ValueRange range = plan.GetPositionRange();
    const double span = std::fabs(range.highest - range.lowest);
    if (span <= d + 1e-12) return true;
    return span != INFINITY && d != -INFINITY && span <= d + std::fabs(d + span) * 5e-13;
}

}  // namespace entry_envelope_detail
}  // namespace

void EntryEnvelope::Extend(double x, const DirectionalLimitBox& box) {
    bool newDirection = direction;
    if (reference.Engaged()) {
        newDirection = x < reference.Value();
    } else {
        reference.Emplace(x);
    }
    if (newDirection != direction) envelope.Reset();
    // The envelope lies in the frame of travel, as Evaluate reads it: for
    // negative travel the mirrored box (braking with the deceleration).
    const DirectionalLimitBox travel = newDirection ? box : MirrorDirectionalLimitBox(box);
    const LimitBox section{0.0, travel.vmax, travel.aminForward, travel.amaxForward, travel.jmin, travel.jmax};
    envelope.AppendSection(std::fabs(x - reference.Value()), section);
    direction = newDirection;
    reference.Emplace(x);
    admissible.Reset();
}

EndDynamics EntryEnvelope::Evaluate(const MotionState1D& p, DirectionalLimitBox& box) {
    using entry_envelope_detail::FitsInto;
    if (envelope.IsAtRest()) return {0.0, 0.0};
    if (!reference.Engaged()) return {envelope.CornerVelocity(), 0.0};
    const double r = reference.Value();
    const bool towardsPositive = r >= p.position;
    const double d = std::fabs(p.position - r);
    if ((p.velocity > 0.0 && !towardsPositive) || (p.velocity < 0.0 && towardsPositive)) return {0.0, 0.0};
    if (admissible.Engaged() && FitsInto(p, admissible.Value(), box, d)) return admissible.Value();
    if (towardsPositive == direction) {
        if (!towardsPositive) box = MirrorDirectionalLimitBox(box);
        const LimitBox envelopeBox{0.0, box.vmax, box.aminForward, box.amaxForward, box.jmin, box.jmax};
        // The envelope is measured in the direction of travel.
        const MotionState1D seen = towardsPositive ? p : MotionState1D{-p.velocity, -p.acceleration, -p.position};
        const EnvelopeState s = envelope.GetAdmissibleState(d, envelopeBox, seen);
        const EndDynamics result = towardsPositive ? EndDynamics{s.velocity, s.acceleration}
                                                   : EndDynamics{-s.velocity, -s.acceleration};
        admissible.Emplace(result);
        return result;
    }
    // Approaching against the envelope's direction: arrive at rest, with the
    // acceleration found by a short bisection.
    double lo = towardsPositive ? std::fmax(envelope.lower.begin, box.aminForward)
                                : std::fmin(-envelope.lower.begin, box.amaxBackward);
    double hi = 0.0;
    double c = lo;
    for (int step = 0; step < 5; ++step) {
        const bool fits = FitsInto(p, {0.0, c}, box, d);
        if (fits && c == lo) {
            admissible.Emplace(EndDynamics{0.0, c});
            return {0.0, c};
        }
        if (fits) {
            hi = c;
        } else {
            lo = c;
        }
        c = (lo + hi) * 0.5;
    }
    admissible.Emplace(EndDynamics{0.0, hi});
    return {0.0, hi};
}
