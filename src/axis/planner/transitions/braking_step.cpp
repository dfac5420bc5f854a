/*
 * Appends the one corrective phase that a state outside the braking curves needs, and reports the
 * regime from which the caller goes on. AppendBrakingPhase solves a positive acceleration on the
 * mirrored trajectory, so the case formulas are written for an acceleration of at most 0. From
 * there either AppendBrakingReversal or ClassifyBrakingState settles where the phase ends, and
 * PushPhase adds the knot. End velocity, end acceleration, duration and jerk are worked out
 * separately and must belong together.
 */
#include "axis/planner/transitions/braking_step.h"

#include <algorithm>
#include <optional>

#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {

RegimeResult Failure() { return RegimeResult{false, PhaseTag::Start}; }
// Success without a new knot; it differs from Failure only in the flag, so callers must test that
// before the regime.
RegimeResult NothingToDo() { return RegimeResult{true, PhaseTag::Start}; }

// Braking cases of a candidate, turned into regimes by RegimeTagOfCase6.
constexpr uint64_t kCaseReduceNegative = 0;
// These numbers travel in PhaseCandidate::nextRegime and are the input of RegimeTagOfCase6, so
// they cannot be renumbered here alone.
constexpr uint64_t kCaseReducePositive = 1;
constexpr uint64_t kCaseHoldEndNegative = 2;
constexpr uint64_t kCaseHoldBrakingNegative = 4;

// Velocity reached when the acceleration goes from a to a1 under jerk J.
double VelocityAt(const PhasePlanePoint& s, double a1, double J) {
    // The velocity gains (a1² - a²) / (2J): from velocity 3 and acceleration -4 to -2 with J = 2
    // it changes by -3 and ends at 0. With positive J, the point lies ahead in time only if a1 is
    // not below a.
    return (a1 - s.rate) * (a1 + s.rate) / (2 * J) + s.value;
}

bool IsFlagged(const PhasePlanePoint& s, const BrakingLimits& limits) {
    return OutsideBrakingCurves(s.value, s.rate, limits);
}

// Appends a phase of duration max(d, 0) with jerk j from the last knot,
// ending exactly at (velocity, acceleration).
bool PushPhase(const KnotTrajectory& trajectory, double d, double j, double velocity, double acceleration,
               PhaseTag tag) {
    // The end velocity and acceleration are stored as given, not integrated, so bounds and
    // standstill are met exactly. Only the position is integrated. A negative or NaN duration
    // becomes 0, and a knot is still pushed.
    const TrajectoryKnot& L = trajectory.Last();
    const double g = d > 0 ? d : 0.0;
    TrajectoryKnot k;
    k.position = L.position;
    k.position.AddDouble(((j / 6 * g + L.acceleration / 2) * g + L.velocity) * g);
    k.velocity = velocity;
    k.acceleration = acceleration;
    k.time = L.time + g;
    k.jerk = j;
    k.tag = tag;
    return trajectory.Push(k);
}

PhaseCandidate Case(uint64_t brakingCase, double duration, double velocity, double acceleration) {
    return PhaseCandidate{brakingCase, duration, velocity, acceleration};
}

}  // namespace

RegimeResult StepBrakingRegimeOutsideCurves(const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    RegimeResult r = AppendBrakingPhase(limits, JerkPair{-limits.jerk, limits.jerk}, trajectory);
    // Without a higher braking bound there is no reduction to wait for.
    if (r.success && limits.brakingBound < limits.endAcceleration &&
        (r.regime == PhaseTag::ReduceToStandstillPositive || r.regime == PhaseTag::ReduceToStandstillNegative)) {
        // In Brake, Start leads to FromState, whereas the reduction tag would lead to
        // ReduceAndHold.
        r.regime = PhaseTag::Start;
    }
    return r;
}

RegimeResult AppendBrakingPhase(const BrakingLimits& limits, const JerkPair& jerks,
                                const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    const PhasePlanePoint s{L.velocity, L.acceleration};
    if (!IsFlagged(s, limits)) return NothingToDo();
    if (s.rate > 0) {
        // Mirrored back also on failure, so that a refused step leaves the
        // trajectory as it was given.
        trajectory.Mirror();
        // Mirroring turns the signs round, so the two jerks are negated and also change places.
        // The mirrored acceleration is negative, hence the recursion goes one level deep.
        RegimeResult r = AppendBrakingPhase(limits, JerkPair{-jerks.hi, -jerks.lo}, trajectory);
        trajectory.Mirror();
        if (r.success) r.regime = MirrorPhaseTag(r.regime);
        return r;
    }
    // AppendBrakingReversal works with limits.jerk alone, so it is taken only when that is exactly
    // the upper jerk of the pair.
    if (limits.brakingBound > limits.endAcceleration && limits.jerk == jerks.hi) {
        return AppendBrakingReversal(limits, trajectory);
    }
    const BrakingClassification c = ClassifyBrakingState(s, limits);
    if (c.status == kBrakingNotNeeded) return NothingToDo();
    if (c.status == kBrakingCandidate) return AppendPhaseCandidate(c.candidate, jerks.hi, trajectory);
    return Failure();
}

// Here B bounds the deceleration while the velocity is positive and A bounds it from standstill
// on. The case depends on which comes first as the acceleration rises with J: the bound or
// velocity 0.
BrakingClassification ClassifyBrakingState(const PhasePlanePoint& s, const BrakingLimits& limits) {
    const double v = s.value;
    const double a = s.rate;
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double J = limits.jerk;
    auto x = [&](double a1) { return VelocityAt(s, a1, J); };
    // Earliest time at which the velocity reaches 0 under J; 0 when never.
    auto timeToStandstill = [&]() { return TimeToReachPosition(s, 0.0, J).value_or(0.0); };
    auto found = [](const PhaseCandidate& c) { return BrakingClassification{c, kBrakingCandidate}; };

    if (IsBelowLowerBrakingCurve(v, a, limits)) {
        if (B > A) {
            if (a < -B && x(-B) >= BrakingMargin(limits).lo) {
                return found(Case(kCaseHoldBrakingNegative, (-B - a) / J, x(-B), -B));
            }
            // The end velocity is capped at 0 because -A is the bound that holds from standstill
            // on.
            return found(Case(kCaseHoldEndNegative, (-A - a) / J, std::min(x(-A), 0.0), -A));
        }
        if (B < A) {
            if (a < -A && x(-A) <= 0) return found(Case(kCaseHoldEndNegative, (-A - a) / J, x(-A), -A));
            if (x(-B) >= 0) return found(Case(kCaseHoldBrakingNegative, (-B - a) / J, x(-B), -B));
            const double t0 = timeToStandstill();
            // Standstill comes while the acceleration is between -A and -B, so the phase ends
            // there. With A = 4, B = 2, J = 2, velocity 1 and acceleration -3, velocity 0 is
            // reached after about 0.38 s at about -2.24. The clamp keeps rounding from leaving the
            // range.
            const double end = std::clamp(std::min(a + J * t0, -B), -A, -B);
            return found(Case(kCaseReduceNegative, t0, 0.0, end));
        }
        // With B equal to A both cases end in the same state; only the regime differs, by the side
        // of standstill on which the bound is reached.
        const uint64_t c = x(-B) >= 0 ? kCaseHoldBrakingNegative : kCaseHoldEndNegative;
        return found(Case(c, (-B - a) / J, x(-B), -B));
    }
    if (!IsAboveBrakingCurve(v, a, limits)) return BrakingClassification{PhaseCandidate{}, kBrakingNotNeeded};
    // Going on needs a velocity below 0 that reaches 0 no later than the acceleration reaches A.
    if (A <= B || v >= 0 || x(A) < 0) return BrakingClassification{};
    const double t0 = timeToStandstill();
    // With A = 4, B = 2, J = 2, velocity -2.25 and acceleration 0, standstill comes after 1.5 s
    // with acceleration 3, inside [B, A].
    const double end = std::clamp(std::min(a + J * t0, A), B, A);
    return found(Case(kCaseReducePositive, t0, 0.0, end));
}

RegimeResult AppendBrakingReversal(const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    const PhasePlanePoint s{L.velocity, L.acceleration};
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double J = limits.jerk;
    if (!IsFlagged(s, limits)) return NothingToDo();
    // At or past standstill the larger bound B no longer applies, so the acceleration goes
    // straight back to -A.
    if (s.value <= 0) return AppendRiseToEndAcceleration(VelocityAt(s, -A, J), J, limits, trajectory);
    if (s.rate < -B && VelocityAt(s, -B, J) >= BrakingMargin(limits).lo) {
        return AppendRiseToBrakingAcceleration(VelocityAt(s, -B, J), J, limits, trajectory);
    }
    // The jerk that reaches standstill together with -A.
    const ConstantRateFit k = FitConstantRate(s, PhasePlanePoint{0.0, -A}, J, kConstantRateFitTolerance);
    if (k.accepted) {
        // For velocity 3, acceleration -4 and A = 2 the fitting jerk is (16 - 4) / 6 = 2, and the
        // phase lasts 1 s.
        const double t = (-A - s.rate) / k.value;
        if (t < 0) RaiseEmptyValue();
        if (!PushPhase(trajectory, t, k.value, 0.0, -A, PhaseTag::ReduceToStandstillNegative)) return Failure();
        // The phase is tagged as the reduction, but it ends with -A already reached, so the caller
        // goes on with the hold.
        return RegimeResult{true, PhaseTag::HoldAccelerationNegative};
    }
    // Without an accepted fit its jerk is still used: this is the velocity at which -A is reached
    // under it, capped at 0 below.
    const double xk = (-A - s.rate) * (-A + s.rate) / (2 * k.value) + s.value;
    return AppendRiseToEndAcceleration(std::min(xk, 0.0), k.value, limits, trajectory);
}

RegimeResult AppendPhaseCandidate(const PhaseCandidate& candidate, double jerk, const KnotTrajectory& trajectory) {
    if (!PushPhase(trajectory, candidate.duration, jerk, candidate.endVelocity, candidate.endAcceleration,
                   PhaseTag::Free)) {
        // A refused push is the only way to fail here; the candidate itself is taken as it is.
        return Failure();
    }
    return RegimeResult{true, RegimeTagOfCase6(candidate.nextRegime)};
}

// The end velocity must have been computed for this same jerk, since nothing here checks it. From
// acceleration -6 to -A = -2 with jerk 2 the phase lasts 2 s.
RegimeResult AppendRiseToEndAcceleration(double endVelocity, double jerk, const BrakingLimits& limits,
                                         const KnotTrajectory& trajectory) {
    const double a = trajectory.Last().acceleration;
    const double A = limits.endAcceleration;
    if (!PushPhase(trajectory, (-A - a) / jerk, jerk, endVelocity, -A, PhaseTag::Free)) return Failure();
    return RegimeResult{true, PhaseTag::HoldAccelerationNegative};
}

// The counterpart for the bound B, for a velocity that is still high enough to reduce from -B to
// -A before standstill.
RegimeResult AppendRiseToBrakingAcceleration(double endVelocity, double jerk, const BrakingLimits& limits,
                                             const KnotTrajectory& trajectory) {
    const double a = trajectory.Last().acceleration;
    const double B = limits.brakingBound;
    if (!PushPhase(trajectory, (-B - a) / jerk, jerk, endVelocity, -B, PhaseTag::Free)) return Failure();
    return RegimeResult{true, PhaseTag::HoldBrakingNegative};
}
