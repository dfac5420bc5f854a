#include "axis/planner/transitions/continuation_candidates.h"

#include <algorithm>

#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/timeline/region_entry.h"

namespace {

[[noreturn]] void RaiseNoSwitchCandidate() { RaiseFatalError(kFatalNoSwitchCandidate); }

// Switching-point kinds of the braking curve and of the peak meeting points.
constexpr uint32_t kKindReduction = 1;
constexpr uint32_t kKindPeak = 2;
constexpr uint32_t kKindBrakingBound = 3;
constexpr uint32_t kKindEndAcceleration = 5;

uint64_t ApproachRegimeOfKind(uint32_t kind) {
    switch (kind) {
        case kKindPeak: return kApproachNextFinal;
        case kKindReduction: return kApproachNextHold;
        case 0: RaiseImpossibleAlternative();
        default: TrapUnreachable();
    }
}

uint64_t BrakingRegimeOfKind(uint32_t kind) {
    switch (kind) {
        case kKindReduction: return kBrakingNextReduce;
        case kKindBrakingBound: return kBrakingNextHoldBound;
        case kKindEndAcceleration: return kBrakingNextHoldEnd;
        default: RaiseImpossibleAlternative();
    }
}

// Whether a candidate ending at (v, a) stays at or below the velocity from
// which the final approach still ends at the target.
bool BelowOvershoot(double v, double a, double target, double j) {
    const double threshold = a > 0 ? target - a * a / (2 * j) : target;
    return threshold >= v;
}

// The peak where the ramp from the state meets the ramp-down that ends at
// (target, 0): the candidate that replaces one passing the overshoot.
template <class RegimeOfKind>
PhaseCandidate PeakCandidate(const PhasePlanePoint& s, double target, double j, uint32_t kind, RefineMember member,
                             RegimeOfKind regimeOfKind) {
    const PhasePlaneState motion{s.value, s.rate, j};
    const TargetPointList q = PeakMeetingPoint(motion, target, j, kind);
    if (q.count == 0) RaiseNoSwitchCandidate();
    const TargetPoint& p = q.points[0];
    const double t = RefineTimeToPoint(p, motion, member);
    return PhaseCandidate{regimeOfKind(p.kind), t, p.value, p.rate};
}

template <class RegimeOfKind>
PhaseCandidate LimitAgainstOvershoot(const PhaseCandidate& c, const PhasePlanePoint& s, double target, double j,
                                     uint32_t kind, RefineMember member, RegimeOfKind regimeOfKind) {
    const double a = c.endAcceleration;
    // field by field: c was just stored so, and a wider copy would wait
    if (BelowOvershoot(c.endVelocity, a, target, j)) return PhaseCandidate{c.nextRegime, c.duration, c.endVelocity, a};
    return PeakCandidate(s, target, j, kind, member, regimeOfKind);
}

static_assert(approach_candidate_detail::kReductionKind == kKindReduction);
static_assert(approach_candidate_detail::kPeakKind == kKindPeak);

}  // namespace

// One body with the refinement: most approaches of a short move or stop
// switch at their peak.
[[gnu::flatten]] PhaseCandidate approach_candidate_detail::ApproachPeak(const PhasePlanePoint& state,
                                                                        double targetVelocity, double jerk) {
    return PeakCandidate(state, targetVelocity, jerk, kKindPeak, RefineMember::Approach, ApproachRegimeOfKind);
}

PhaseCandidate LimitApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                      const ApproachLimits& window) {
    return LimitAgainstOvershoot(candidate, state, window.targetVelocity, window.jerk, kKindPeak,
                                 RefineMember::Approach, ApproachRegimeOfKind);
}

PhaseCandidate LimitApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                      const SymmetricApproachLimits& limits) {
    return LimitAgainstOvershoot(candidate, state, limits.targetVelocity, limits.jerk, kKindPeak,
                                 RefineMember::Approach, ApproachRegimeOfKind);
}

PhaseCandidate LimitBrakingBoundApproachCandidate(const PhaseCandidate& candidate, const PhasePlanePoint& state,
                                                  const ApproachLimits& brakingForm) {
    return braking_candidate_detail::Limit(candidate, state, brakingForm);
}

PhaseCandidate NextBrakingBoundApproachCandidate(const PhasePlanePoint& state, const ApproachLimits& brakingForm) {
    return braking_candidate_detail::Next(state, brakingForm);
}

void AdjustBrakingBoundRegime(const ApproachLimits& brakingForm, PhaseCandidate& candidate) {
    braking_candidate_detail::Adjust(brakingForm, candidate);
}

// One body with the switch candidates and their refinement: every braking
// to standstill asks it.
[[gnu::flatten]] PhaseCandidate NextBrakingCandidate(const PhasePlanePoint& state, const BrakingLimits& limits) {
    const TargetPointList points = bands_detail::BrakingSwitchCandidates(state, limits);
    const PhasePlaneState motion{state.value, state.rate, limits.jerk};
    for (uint32_t i = 0; i < points.count; ++i) {
        const TargetPoint& p = points.points[i];
        const double t = RefineTimeToPoint(p, motion, RefineMember::Braking);
        if (t < 0 && p.kind == kKindBrakingBound && limits.endAcceleration > limits.brakingBound &&
            limits.brakingBound < state.rate) {
            continue;
        }
        PhaseCandidate c{BrakingRegimeOfKind(p.kind), t, p.value, p.rate};
        if (t < 0) c = PhaseCandidate{c.nextRegime, 0.0, state.value, state.rate};
        if (c.nextRegime == kBrakingNextReduce) {
            const double x0 = StandstillReductionVelocity(limits).value;
            if (x0 <= 0) c.endVelocity = std::clamp(c.endVelocity, x0, 0.0);
        }
        c.endAcceleration = ClampToBrakingWindow(limits, PhasePlanePoint{c.endVelocity, c.endAcceleration}).rate;
        return c;
    }
    RaiseNoSwitchCandidate();
}
