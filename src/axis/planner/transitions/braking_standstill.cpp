/*
 * Builds a braking motion phase by phase and, for AppendBrakeToStandstill, cuts it where the
 * velocity first reaches 0. Brake lets StepBrakingRegime bring a state above the braking curve
 * back first, then continues by the regime that step reports. FromState, HoldBrakingBound,
 * ReduceAndHold and HoldEndAcceleration each start from the last knot and pass on what is left of
 * the time budget. The kToStandstill parameter only decides whether this chain stops early; the
 * phases themselves are the same.
 */
#include "axis/planner/transitions/braking_standstill.h"

#include <cmath>
#include <limits>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/transitions/braking_step.h"
#include "axis/planner/transitions/continuation_candidates.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {

// A budget that lets a braking construction run until it ends by itself.
constexpr double kUnboundedBudget = 1e30;

// NaN fails the comparison too and gives 0, so a duration or span that went through here can be
// subtracted from a budget.
double NonNegative(double x) { return x > 0 ? x : 0.0; }

// The braking is built phase by phase. Built for AppendBrakeToStandstill
// (kToStandstill), it ends with the first phase that ends at or past
// standstill with a positive acceleration: the crossing is found in or
// before that phase, and everything after it is cut off again. Its knots
// are a prefix of the whole braking's, so the cut leaves the same bits.
template <bool kToStandstill>
[[gnu::always_inline]] inline bool Stopped(const KnotTrajectory& trajectory) {
    // In the timed use the test is constantly false, so phases beyond standstill are kept until
    // the budget ends them.
    if constexpr (!kToStandstill) {
        return false;
    } else {
        const TrajectoryKnot& L = trajectory.Last();
        // FindStandstillCrossing's test of an interval's end; the start knot ends none
        return trajectory.Count() > 1 && !(L.velocity < 0) && L.acceleration > 0;
    }
}

// Declared ahead because HoldBrakingBound and FromState call each other.
template <bool kToStandstill>
void FromState(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory);

// The endless hold of the positive acceleration, tag HoldAccelerationPositive.
void HoldEndAcceleration(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    // With an infinite velocity target no velocity ends this phase; the budget is the only bound
    // it gets.
    AppendPhaseToVelocityAndAcceleration(trajectory, std::numeric_limits<double>::infinity(),
                                         limits.endAcceleration, budget, 0.0, PhaseTag::HoldAccelerationPositive);
}

// From the braking bound down to A exactly at standstill, then A held.
template <bool kToStandstill>
void ReduceAndHold(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    // With B = 4, A = 2 and J = 2 the acceleration falls for 1 s and the velocity gains 3, so the
    // phase must start at velocity -3 to arrive at 0 with A.
    const auto r = AppendPhaseToVelocityAndAcceleration(trajectory, 0.0, limits.endAcceleration, budget,
                                                        -limits.jerk, PhaseTag::ReduceToStandstillPositive);
    if (Stopped<kToStandstill>(trajectory)) return;
    const double used = NonNegative(r.duration);
    if (used < budget) HoldEndAcceleration(budget - used, limits, trajectory);
}

template <bool kToStandstill>
void HoldBrakingBound(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    // Only a bound above A has to be given up before standstill. A bound at or below A may be held
    // up to velocity 0, and FromState then picks the next phase from the state reached.
    const bool reduce = limits.brakingBound > limits.endAcceleration;
    const double until = reduce ? StandstillReductionVelocity(limits).value : 0.0;
    const auto r = AppendPhaseToVelocityAndAcceleration(trajectory, until, limits.brakingBound, budget, 0.0,
                                                        PhaseTag::HoldBrakingPositive);
    if (Stopped<kToStandstill>(trajectory)) return;
    const double used = NonNegative(r.duration);
    if (!(used < budget)) return;
    if (reduce) {
        ReduceAndHold<kToStandstill>(budget - used, limits, trajectory);
    } else {
        FromState<kToStandstill>(budget - used, limits, trajectory);
    }
}

template <bool kToStandstill>
void FromState(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    const TrajectoryKnot L = trajectory.Last();
    const PhaseCandidate c = NextBrakingCandidate(PhasePlanePoint{L.velocity, L.acceleration}, limits);
    const PhaseStepResult r = AppendTimedJerkPhase(trajectory, budget, limits.jerk, L, c);
    const double rest = budget - r.duration;
    // Nothing may follow a phase that did not complete: the next one would start from a state its
    // regime does not expect.
    if (!r.completed || !(rest > 0) || Stopped<kToStandstill>(trajectory)) return;
    switch (r.nextRegime) {
        case kBrakingNextHoldEnd: HoldEndAcceleration(rest, limits, trajectory); break;
        case kBrakingNextHoldBound: HoldBrakingBound<kToStandstill>(rest, limits, trajectory); break;
        case kBrakingNextReduce: ReduceAndHold<kToStandstill>(rest, limits, trajectory); break;
        default: TrapUnreachable();
    }
}

// The regimes Brake continues from; it refuses the others.
bool Continued(PhaseTag regime) {
    // Must list the same tags as the switch in Brake. The early return there relies on it to keep
    // refusing a regime that the switch would refuse.
    return regime == PhaseTag::Free || regime == PhaseTag::Start || regime == PhaseTag::HoldBrakingPositive ||
           regime == PhaseTag::HoldAccelerationPositive || regime == PhaseTag::ReduceToStandstillPositive;
}

template <bool kToStandstill>
bool Brake(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    PhaseTag regime = PhaseTag::Start;
    {
        const TrajectoryKnot& L = trajectory.Last();
        if (IsAboveBrakingCurve(L.velocity, L.acceleration, limits)) {
            const RegimeResult r = StepBrakingRegime(limits, trajectory);
            if (!r.success) return false;
            regime = r.regime;
        }
    }
    // Measured from the first knot, so the budget of Brake covers the whole trajectory, including
    // knots that were there before the corrective step.
    const double spanned = NonNegative(trajectory.Last().time - trajectory.First().time);
    if (budget <= spanned) {
        // The corrective step alone may overrun the budget; it is then cut back, and a negative
        // budget cuts to time 0.
        trajectory.TruncateAt(NonNegative(budget));
        return true;
    }
    const double rest = budget - spanned;
    const bool positive = trajectory.Last().acceleration > 0;
    if (Stopped<kToStandstill>(trajectory) && Continued(regime)) return true;
    switch (regime) {
        case PhaseTag::Free:
        case PhaseTag::Start: FromState<kToStandstill>(rest, limits, trajectory); break;
        case PhaseTag::HoldBrakingPositive:
            // The hold regimes presume a positive acceleration. If the last knot has none, the
            // next phase is chosen afresh from its state.
            if (positive) {
                HoldBrakingBound<kToStandstill>(rest, limits, trajectory);
            } else {
                FromState<kToStandstill>(rest, limits, trajectory);
            }
            break;
        case PhaseTag::HoldAccelerationPositive:
            if (positive) {
                HoldEndAcceleration(rest, limits, trajectory);
            } else {
                FromState<kToStandstill>(rest, limits, trajectory);
            }
            break;
        case PhaseTag::ReduceToStandstillPositive: ReduceAndHold<kToStandstill>(rest, limits, trajectory); break;
        // The regimes of negative acceleration end up here and count as a failure.
        default: return false;
    }
    return true;
}

StandstillCrossing AtKnot(uint64_t i) { return StandstillCrossing{kCrossingAtKnot, i, 0.0}; }

// The crossing at time t of the interval that starts at knot i.
StandstillCrossing AtTime(uint64_t i, double t, const TrajectoryKnot& end) {
    // Rounding can put the computed time on or past the interval's end; the end knot is then the
    // crossing, and no cut is needed.
    if (t >= end.time) return AtKnot(i);
    return StandstillCrossing{kCrossingAtTime, i, t};
}

}  // namespace

bool AppendBrakeToStandstill(const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    KnotBuffer7 seed;
    // The braking is built in a separate buffer that starts with the last knot, so a failure on
    // the way leaves the given trajectory untouched.
    seed.Reset(trajectory.Last());
    const KnotTrajectory s = seed.View();
    if (!Brake<true>(kUnboundedBudget, limits, s)) return false;
    const StandstillCrossing c = FindStandstillCrossing(s, limits);
    if (c.kind == kCrossingNone) return false;
    if (c.kind == kCrossingAtKnot) {
        // Keeps the knots up to the end of the interval: index 1 keeps three knots, 0 to 2.
        if (c.index + 2 < seed.count) seed.count = c.index + 2;
    } else {
        s.TruncateAt(NonNegative(c.time));
    }
    // The cut may leave a small rounding residue in the velocity, while callers are promised
    // exactly 0.
    s.Last().velocity = 0.0;
    return trajectory.Append(s);
}

StandstillCrossing FindStandstillCrossing(const KnotTrajectory& braking, const BrakingLimits& limits) {
    const uint64_t n = braking.Count();
    for (uint64_t i = 0; i + 1 < n; ++i) {
        const TrajectoryKnot& k = braking.knots[i];
        const TrajectoryKnot& e = braking.knots[i + 1];
        // An interval that ends below 0, or without a positive acceleration, cannot contain the
        // crossing sought.
        if (e.velocity < 0 || !(e.acceleration > 0)) continue;
        if (e.velocity == 0 && k.acceleration > 0) return AtKnot(i);
        // Constant acceleration: from velocity -2 with acceleration 4 the crossing comes 0.5 s
        // after the knot.
        if (e.jerk == 0) return AtTime(i, k.time - k.velocity / k.acceleration, e);
        if (k.acceleration < 0) {
            // The velocity still falls until the acceleration reaches 0, so the search starts from
            // that lowest point. With velocity -1, acceleration -2 and J = 2 this takes 1 s and
            // the lowest velocity is -2.
            const double s = -k.acceleration / limits.jerk;
            const double lowest = k.velocity - k.acceleration * k.acceleration / (2 * limits.jerk);
            // A velocity that stays positive through the interval never
            // reaches standstill from below.
            if (lowest > 0) return StandstillCrossing{};
            const std::optional<double> u = TimeToReachPosition({lowest, 0.0}, 0.0, e.jerk);
            if (!u) RaiseEmptyValue();
            return AtTime(i, k.time + s + *u, e);
        }
        const std::optional<double> u = TimeToReachPosition({k.velocity, k.acceleration}, 0.0, e.jerk);
        // The end is already at or past 0, so when no time is found the end knot stands for the
        // crossing.
        if (!u) return AtKnot(i);
        return AtTime(i, k.time + *u, e);
    }
    return StandstillCrossing{};
}

bool ContinueBraking(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    return Brake<false>(budget, limits, trajectory);
}

// Skips the curve test and corrective step of Brake. The budget here counts from the last knot,
// not from the first as in ContinueBraking.
bool ContinueBrakingFromState(double budget, const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    FromState<false>(budget, limits, trajectory);
    return true;
}
