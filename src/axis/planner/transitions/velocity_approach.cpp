/*
 * Appends jerk-limited phases to a knot trajectory until its last knot has the target velocity and
 * zero acceleration. The Continue functions bring the last acceleration into the form's bounds,
 * clamp the velocity to the band for that acceleration and let the resulting regime pick where to
 * resume. The other route classifies the last state into a candidate phase and appends what it
 * leads to. The templates taking a knots view hold these steps once, so the same code writes
 * directly or through a mirror.
 */
#include "axis/planner/transitions/velocity_approach.h"

#include <algorithm>
#include <limits>

#include "axis/planner/timeline/acceleration_band.h"
#include "axis/planner/transitions/braking_step.h"
#include "axis/planner/transitions/continuation_candidates.h"
#include "axis/planner/foundation/phase_appenders.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {

// Stands for no lower limit in the velocity bands: from however far below the target, the motion
// can still accelerate toward it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Classifications a braking approach may take: every round but a refused
// braking hold ends it, and that refusal leaves the state at standstill,
// from which the next round ends.
constexpr int kMaxApproachRounds = 4;

Band Between(double lo, double hi) { return Band{lo, hi}; }

// Pulls the last velocity into the band of its acceleration; the entry steps
// leave small overshoots of earlier phases.
template <class BandOf>
void ClampLastVelocity(const KnotTrajectory& trajectory, BandOf bandOf) {
    // The knot is changed in place, velocity only. An empty band means the acceleration itself is
    // out of bounds, so there is nothing to clamp to and the knot stays as it is.
    TrajectoryKnot& L = trajectory.Last();
    const Band b = bandOf(L.acceleration);
    if (b.IsEmpty()) return;
    if (b.lo > L.velocity) {
        L.velocity = b.lo;
    } else if (L.velocity > b.hi) {
        L.velocity = b.hi;
    }
}

PhasePlanePoint LastState(const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    return PhasePlanePoint{L.velocity, L.acceleration};
}

// Dispatch of the symmetric and the window form.
template <class Limits>
bool ContinueByRegime(PhaseTag regime, const Limits& limits, const KnotTrajectory& trajectory) {
    // The final approach runs at -jerk down to acceleration 0 and so lasts a / jerk, a forward
    // time only for a positive a. At zero or below, the hold and approach regimes go through the
    // candidate search instead.
    const bool positive = trajectory.Last().acceleration > 0;
    switch (regime) {
        case PhaseTag::Free:
        case PhaseTag::Start:
        case PhaseTag::HoldMinAcceleration: AppendVelocityApproach(limits, trajectory); return true;
        case PhaseTag::HoldMaxAcceleration:
            if (positive) {
                AppendHoldAndApproach(limits, trajectory);
            } else {
                AppendVelocityApproach(limits, trajectory);
            }
            return true;
        case PhaseTag::ApproachMaxVelocity:
            if (positive) {
                AppendFinalApproach(limits.targetVelocity, limits.jerk, trajectory);
            } else {
                AppendVelocityApproach(limits, trajectory);
            }
            return true;
        default: return false;
    }
}

// The hold's bound of a form.
double HoldBound(const SymmetricApproachLimits& limits) { return limits.acceleration; }
double HoldBound(const ApproachLimits& window) { return window.a2; }

// The final approach and the hold before it, inline with the appenders:
// into the trajectory or onto its mirror.
template <class Knots>
void FinalApproachOn(const Knots& knots, double targetVelocity, double jerk) {
    // Falling from a to 0 at -jerk gains a * a / (2 * jerk) of velocity, so the phase has to start
    // that far below the target: with a = 2 and jerk = 4 it lasts 0.5 and gains 0.5.
    phase_regime_detail::JerkPhaseToState(knots, targetVelocity, 0.0, -jerk, PhaseTag::ApproachMaxVelocity);
}

template <class Knots>
void HoldAndApproachOn(const Knots& knots, double bound, double threshold, double targetVelocity, double jerk,
                       PhaseTag tag) {
    // The hold stops at the threshold because the final approach still adds velocity of its own;
    // holding up to the target would overshoot it.
    phase_regime_detail::HoldToVelocity(knots, threshold, bound, 0.0, tag);
    FinalApproachOn(knots, targetVelocity, jerk);
}

// The braking form's steps over one view of the trajectory, which keeps its
// count through them.
template <class Knots>
void NormalHoldAndApproachOn(const Knots& knots, const ApproachLimits& brakingForm) {
    const double b = brakingForm.a1;
    HoldAndApproachOn(knots, b, MaxVelocityThreshold(b, brakingForm), brakingForm.targetVelocity, brakingForm.jerk,
                      PhaseTag::HoldAccelerationPositive);
}

template <class Knots>
void ReduceToStandstillOn(const Knots& knots, const ApproachLimits& brakingForm) {
    // Has to land on velocity 0 and acceleration a1 together, since the normal hold starts from
    // that knot. Falling from a2 = 4 to a1 = 2 at jerk 2 gains (16 - 4) / 4 = 3, so it starts at
    // velocity -3.
    phase_regime_detail::JerkPhaseToState(knots, 0.0, brakingForm.a1, -brakingForm.jerk,
                                          PhaseTag::ReduceToStandstillPositive);
    NormalHoldAndApproachOn(knots, brakingForm);
}

template <class Knots>
bool BrakingHoldOn(const Knots& knots, const ApproachLimits& brakingForm) {
    const BrakingHoldEnd end = BrakingHoldTarget(brakingForm);
    // The hold is applied before the next code is looked at, so after a false answer the caller
    // must go on from the new last state, not from the one it had before.
    phase_regime_detail::HoldToVelocity(knots, end.velocity, end.acceleration, 0.0, PhaseTag::HoldBrakingPositive);
    switch (end.next) {
        case kHoldThenFinal: FinalApproachOn(knots, brakingForm.targetVelocity, brakingForm.jerk); return true;
        case kHoldThenReduce: ReduceToStandstillOn(knots, brakingForm); return true;
        default: return false;
    }
}

// The knots an approach makes at most: its candidate phase, a hold and the
// final approach.
constexpr uint64_t kApproachKnots = 3;

// One candidate phase, then the hold or the final approach it leads to;
// `threshold` is MaxVelocityThreshold of the hold's bound, which the
// candidate was found with, where the hold ends.
template <class Limits, class Knots>
bool ApproachFrom(const Limits& limits, const Knots& knots, const PhaseCandidate& c, double threshold) {
    switch (phase_regime_detail::ApplyCandidate(knots, c, limits.jerk)) {
        case kApproachNextFinal: break;
        case kApproachNextHold:
            phase_regime_detail::HoldToVelocity(knots, threshold, HoldBound(limits), 0.0,
                                                PhaseTag::HoldMaxAcceleration);
            break;
        default: TrapUnreachable();
    }
    FinalApproachOn(knots, limits.targetVelocity, limits.jerk);
    return true;
}

}  // namespace

bool ContinueSymmetricApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory) {
    const RegimeResult r = BringAccelerationIntoSymmetricBand(SymmetricBand{limits.acceleration, limits.jerk},
                                                              JerkPair{-limits.jerk, limits.jerk}, trajectory);
    if (!r.success) return false;
    // Has to follow the band step: outside the acceleration bounds the band is empty and the clamp
    // would do nothing.
    ClampLastVelocity(trajectory, [&](double x) { return ApproachVelocityBand(limits, x); });
    return ContinueByRegime(r.regime, limits, trajectory);
}

bool ContinueApproach(const ApproachLimits& window, const KnotTrajectory& trajectory) {
    const RegimeResult r = BringAccelerationIntoApproachBand(ApproachBand{window.a1, window.a2, window.jerk},
                                                             JerkPair{-window.jerk, window.jerk}, trajectory);
    if (!r.success) return false;
    ClampLastVelocity(trajectory, [&](double x) { return ApproachVelocityBand(window, x); });
    return ContinueByRegime(r.regime, window, trajectory);
}

[[gnu::flatten]] bool ContinueBrakingApproach(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory) {
    const RegimeResult r =
        StepBrakingRegime(BrakingLimits{brakingForm.a1, brakingForm.a2, brakingForm.jerk}, trajectory);
    if (!r.success) return false;
    ClampLastVelocity(trajectory, [&](double x) { return BrakingApproachVelocityBand(brakingForm, x); });
    const bool positive = trajectory.Last().acceleration > 0;
    switch (r.regime) {
        case PhaseTag::Free:
        case PhaseTag::Start:
        case PhaseTag::HoldAccelerationNegative:
        case PhaseTag::HoldBrakingNegative:
        case PhaseTag::ReduceToStandstillNegative: AppendBrakingVelocityApproach(brakingForm, trajectory); break;
        case PhaseTag::HoldBrakingPositive:
            // The hold is tried only with a positive acceleration. When it answers false it has
            // already run to standstill, and the approach appended next classifies that new state.
            if (!positive || !AppendBrakingHold(brakingForm, trajectory)) {
                AppendBrakingVelocityApproach(brakingForm, trajectory);
            }
            break;
        case PhaseTag::HoldAccelerationPositive:
            if (positive) {
                AppendNormalHoldAndApproach(brakingForm, trajectory);
            } else {
                AppendBrakingVelocityApproach(brakingForm, trajectory);
            }
            break;
        case PhaseTag::ReduceToStandstillPositive: AppendReduceToStandstill(brakingForm, trajectory); break;
        case PhaseTag::ApproachMaxVelocity:
            if (positive) {
                AppendFinalApproach(brakingForm.targetVelocity, brakingForm.jerk, trajectory);
            } else {
                AppendBrakingVelocityApproach(brakingForm, trajectory);
            }
            break;
        default: return false;
    }
    return true;
}

// One body each with the candidates and phases they append: every stop and
// velocity change approaches through them.
[[gnu::flatten]] bool AppendVelocityApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory) {
    const double threshold = MaxVelocityThreshold(HoldBound(limits), limits);
    const PhaseCandidate c = NextSymmetricApproachCandidate(LastState(trajectory), limits, threshold);
    // Room for the whole approach is asked once, before the first append, and picks the view; the
    // steps are the same on either.
    if (phase_regime_detail::HasRoomFor(trajectory, kApproachKnots))
        return ApproachFrom(limits, phase_regime_detail::DirectKnotsWithRoom{trajectory}, c, threshold);
    return ApproachFrom(limits, phase_regime_detail::DirectKnots{trajectory}, c, threshold);
}

[[gnu::flatten]] bool AppendVelocityApproach(const ApproachLimits& window, const KnotTrajectory& trajectory) {
    const double threshold = MaxVelocityThreshold(HoldBound(window), window);
    const PhaseCandidate c = NextApproachCandidate(LastState(trajectory), window, threshold);
    if (phase_regime_detail::HasRoomFor(trajectory, kApproachKnots))
        return ApproachFrom(window, phase_regime_detail::DirectKnotsWithRoom{trajectory}, c, threshold);
    return ApproachFrom(window, phase_regime_detail::DirectKnots{trajectory}, c, threshold);
}

// One body with its appenders, the mirror of the last knot kept in
// registers: the stop from a cruise and most decelerations take this way.
[[gnu::flatten]] bool AppendVelocityApproachOnMirror(const ApproachLimits& window, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    // Needs at least one knot, as a count of 0 would wrap n to a huge value. With one knot the
    // loop is empty and the check on L decides.
    const uint64_t n = trajectory.Count() - 1;
    for (uint64_t i = 0; i < n; ++i)
        if (!MirrorsBackExactly(trajectory.knots[i])) return false;
    if (!MirrorsBackExactly(L)) return false;
    // MirrorKnotState of a knot that mirrors back exactly: plain negations
    TrajectoryKnot last;
    // Both parts of the position change sign together, while the time below is copied: the mirror
    // flips the direction of motion, not its course in time.
    last.position.millions = -L.position.millions;
    last.position.remainder = -L.position.remainder;
    last.velocity = -L.velocity;
    last.acceleration = -L.acceleration;
    last.time = L.time;
    // The window is given in mirrored terms, target included: to slow from velocity 5 to 2, the
    // mirror starts at -5 and the window's target is -2, which makes it an approach from below.
    const double threshold = MaxVelocityThreshold(HoldBound(window), window);
    const PhaseCandidate c =
        NextApproachCandidate(PhasePlanePoint{last.velocity, last.acceleration}, window, threshold);
    if (phase_regime_detail::HasRoomFor(trajectory, kApproachKnots))
        return ApproachFrom(window, phase_regime_detail::MirroredKnotsWithRoom{trajectory, last}, c, threshold);
    return ApproachFrom(window, phase_regime_detail::MirroredKnots{trajectory, last}, c, threshold);
}

// One body with its candidates and appenders: the reversals of the classes
// with a separate deceleration take it, mostly over two rounds.
[[gnu::flatten]] bool AppendBrakingVelocityApproach(const ApproachLimits& brakingForm,
                                                    const KnotTrajectory& trajectory) {
    for (int round = 0; round < kMaxApproachRounds; ++round) {
        const phase_regime_detail::DirectKnots knots{trajectory};
        const TrajectoryKnot& L = knots.Last();
        // A copy, so that s keeps the state the round began with. The candidate is chosen, limited
        // and adjusted before anything is appended.
        const PhasePlanePoint s{L.velocity, L.acceleration};
        PhaseCandidate c = braking_candidate_detail::Next(s, brakingForm);
        c = braking_candidate_detail::Limit(c, s, brakingForm);
        braking_candidate_detail::Adjust(brakingForm, c);
        switch (phase_regime_detail::ApplyCandidate(knots, c, brakingForm.jerk)) {
            case kBrakingApproachNextFinal:
                FinalApproachOn(knots, brakingForm.targetVelocity, brakingForm.jerk);
                return true;
            case kBrakingApproachNextNormalHold: NormalHoldAndApproachOn(knots, brakingForm); return true;
            case kBrakingApproachNextBrakingHold:
                // The break leaves the switch, not the loop. After a refusal the hold has ended at
                // velocity 0 with acceleration a2, and the next round searches from there.
                if (BrakingHoldOn(knots, brakingForm)) return true;
                break;
            case kBrakingApproachNextReduce: ReduceToStandstillOn(knots, brakingForm); return true;
            default: TrapUnreachable();
        }
    }
    // Reached when all four rounds end in a refused braking hold; the other cases return or trap.
    RaiseImpossibleAlternative();
}

Band ApproachVelocityBand(const SymmetricApproachLimits& limits, double x) {
    if (x < -limits.acceleration || x > limits.acceleration) return EmptyBand();
    return Between(-kInfinity, MaxVelocityThreshold(x, limits));
}

Band ApproachVelocityBand(const ApproachLimits& window, double x) {
    if (x < window.a1 || x > window.a2) return EmptyBand();
    return Between(-kInfinity, MaxVelocityThreshold(x, window));
}

Band BrakingApproachVelocityBand(const ApproachLimits& brakingForm, double x) {
    const double A1 = brakingForm.a1;
    const double A2 = brakingForm.a2;
    const double j = brakingForm.jerk;
    const double v = brakingForm.targetVelocity;
    // Either bound may be the larger. Which one applies depends on the sign of the velocity, so
    // only an acceleration beyond both is ruled out at once.
    const double m = std::max(A1, A2);
    if (x < -m || x > m) return EmptyBand();
    if (x >= 0) {
        // With a2 below a1, an acceleration above a2 is admissible only once the motion no longer
        // brakes, hence from velocity 0 up.
        const double lo = x <= A2 ? -kInfinity : 0.0;
        // Above a1 the velocity must not be positive, and the terms below tighten this. With a1 =
        // 2, a2 = 4, jerk = 2 and target 10, x = 1 gives 10 - 1/4 = 9.75, while x = 3 gives min(0,
        // 7.75, -(9 - 4) / 4) = -1.25.
        double hi = x <= A1 ? v : 0.0;
        if (x > 0) hi = std::min(hi, v - x * x / (2 * j));
        // Beyond the normal bound the acceleration must have started to
        // fall back to it so as to be there at standstill.
        if (x > A1) hi = std::min(hi, -(x * x - A1 * A1) / (2 * j));
        return Between(lo, hi);
    }
    // Below -a1 there must be enough positive velocity left for the acceleration to climb back to
    // -a1 by standstill. With a1 = 2, a2 = 4 and jerk = 2, x = -3 needs at least (9 - 4) / 4 =
    // 1.25.
    const double lo = x >= -A1 ? -kInfinity : (x * x - A1 * A1) / (2 * j);
    // Below -a2, which takes an a2 under a1, a positive velocity would mean braking beyond the
    // braking bound, so the band ends at 0.
    const double hi = x >= -A2 ? v : 0.0;
    return Between(lo, hi);
}

[[gnu::flatten]] bool AppendFinalApproach(double targetVelocity, double jerk, const KnotTrajectory& trajectory) {
    FinalApproachOn(phase_regime_detail::DirectKnots{trajectory}, targetVelocity, jerk);
    return true;
}

[[gnu::flatten]] bool AppendHoldAndApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory) {
    const double b = limits.acceleration;
    HoldAndApproachOn(phase_regime_detail::DirectKnots{trajectory}, b, MaxVelocityThreshold(b, limits),
                      limits.targetVelocity, limits.jerk, PhaseTag::HoldMaxAcceleration);
    return true;
}

[[gnu::flatten]] bool AppendHoldAndApproach(const ApproachLimits& window, const KnotTrajectory& trajectory) {
    const double b = window.a2;
    HoldAndApproachOn(phase_regime_detail::DirectKnots{trajectory}, b, MaxVelocityThreshold(b, window),
                      window.targetVelocity, window.jerk, PhaseTag::HoldMaxAcceleration);
    return true;
}

[[gnu::flatten]] bool AppendNormalHoldAndApproach(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory) {
    NormalHoldAndApproachOn(phase_regime_detail::DirectKnots{trajectory}, brakingForm);
    return true;
}

bool AppendReduceToStandstill(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory) {
    ReduceToStandstillOn(phase_regime_detail::DirectKnots{trajectory}, brakingForm);
    return true;
}

bool AppendBrakingHold(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory) {
    return BrakingHoldOn(phase_regime_detail::DirectKnots{trajectory}, brakingForm);
}

BrakingHoldEnd BrakingHoldTarget(const ApproachLimits& brakingForm) {
    const double A1 = brakingForm.a1;
    const double A2 = brakingForm.a2;
    const double j = brakingForm.jerk;
    const double v = brakingForm.targetVelocity;
    // Taken when the final approach from a1 can start at or above standstill. With a1 = 2, a2 = 4,
    // jerk = 2 and target 10, 10 - 1 = 9 passes: the hold at 4 ends at -12 / 4 = -3, the reduction
    // reaches velocity 0 at acceleration 2, the normal hold runs to 9 and the final approach to
    // 10.
    if (A2 > A1 && v - A1 * A1 / (2 * j) >= 0) return BrakingHoldEnd{(A2 * A2 - A1 * A1) / (-2 * j), A2, kHoldThenReduce};
    // The velocity from which a direct fall from a2 to 0 meets the target.
    const double c = A2 > 0 ? v - A2 * A2 / (2 * j) : v;
    // The fall then starts before standstill and crosses it: target 0.5 with a1 = 2, a2 = 4 and
    // jerk = 2 gives 0.5 - 4 = -3.5, with no hold at a1 in between.
    if (c <= 0) return BrakingHoldEnd{c, A2, kHoldThenFinal};
    // The fall would start above 0, where a1 takes over from a2, so the hold stops at standstill.
    // With a1 = 2, a2 = 1, jerk = 2 and target 10, c is 9.75 and the state is classified anew at
    // velocity 0.
    return BrakingHoldEnd{0.0, A2, kHoldThenClassify};
}
