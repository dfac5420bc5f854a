#include "axis/planner/transitions/axis_velocity_transition.h"

#include <cmath>
#include <limits>

#include "axis/planner/transitions/braking_standstill.h"
#include "axis/planner/transitions/peak_acceleration.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner/transitions/velocity_approach.h"
#include "runtime/services/fatal.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A jerk found by intersecting two parabolas may lie this much above the
// higher jerk when no intersection exists.
constexpr double kHigherJerkExcess = 1.0000001;

TransitionLimits NormalLimits(const TransitionLimitsWithHigherDecelerationAndJerk& l) {
    return TransitionLimits{l.acceleration, l.deceleration, l.jerk};
}

// fit(s0 to s1, limit) in the (velocity, acceleration) plane.
ConstantRateFit Fit(double v0, double a0, double v1, double a1, double limit) {
    return FitConstantRate({v0, a0}, {v1, a1}, limit, kConstantRateFitTolerance);
}

// approach(V; lower, upper; j): the window-form continuation to (V, 0).
bool Approach(double targetVelocity, double lower, double upper, double jerk, const KnotTrajectory& t) {
    return AppendVelocityApproach(ApproachLimits{targetVelocity, lower, upper, jerk}, t);
}

// approach(V; lower, upper; j) on the mirror, mirrored back: its knots are
// turned back as they are made where the knots before mirror back exactly.
bool ApproachOnMirror(double targetVelocity, double lower, double upper, double jerk, const KnotTrajectory& t) {
    const ApproachLimits window{targetVelocity, lower, upper, jerk};
    if (AppendVelocityApproachOnMirror(window, t)) return true;
    t.Mirror();
    if (!AppendVelocityApproach(window, t)) return false;
    t.Mirror();
    return true;
}

bool HoldAndApproach(double targetVelocity, double lower, double upper, double jerk, const KnotTrajectory& t) {
    return AppendHoldAndApproach(ApproachLimits{targetVelocity, lower, upper, jerk}, t);
}

// final-ramp(V; j): one phase whose jerk joins the last knot to (V, 0).
bool FinalRamp(double targetVelocity, double jerk, const KnotTrajectory& t) {
    if (t.IsFull()) {
        const TrajectoryKnot& L = t.Last();
        if (L.velocity != targetVelocity || L.acceleration != 0) return false;
    }
    AppendJerkPhaseToState(t, targetVelocity, 0.0, -jerk, PhaseTag::ApproachMaxVelocity);
    return true;
}

// One phase of jerk j over d from the last knot, ending exactly at
// (velocity, acceleration); the position is integrated. False when full.
bool AppendExactPhase(const KnotTrajectory& t, double duration, double jerk, double velocity, double acceleration,
                      PhaseTag tag) {
    const TrajectoryKnot& L = t.Last();
    TrajectoryKnot k;
    static_cast<KnotSample&>(k) = AdvancePositionWithJerk(L, duration, jerk, velocity, acceleration);
    k.time = L.time + duration;
    k.jerk = jerk;
    k.tag = tag;
    return t.Push(k);
}

// Mirrors the trajectory, runs f and mirrors back on success; on failure the
// trajectory stays mirrored. Mostly from a plan's start, a single knot,
// whose mirror is made inline.
template <class F>
bool OnMirror(const KnotTrajectory& t, F&& f) {
    if (t.Count() == 1) {
        MirrorKnotState(t.First());
    } else {
        t.Mirror();
    }
    if (!f()) return false;
    t.Mirror();
    return true;
}

// The single phase of a fit that lands on (V, 0): jerk j over -a / j.
bool AppendFittedFinalPhase(const KnotTrajectory& t, double targetVelocity, double jerk) {
    const double duration = -t.Last().acceleration / jerk;
    if (duration < 0) return false;
    return AppendExactPhase(t, duration, jerk, targetVelocity, 0.0, PhaseTag::ApproachMaxVelocity);
}

// The undershoot step, shared by all classes: `limit` is the jerk the fit
// may use, {lower, upper} the window of the approach that follows.
bool Undershoot(double V, double limit, double lower, double upper, double jerk, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const ConstantRateFit f = Fit(L.velocity, L.acceleration, V, 0.0, limit);
    if (f.accepted) return AppendFittedFinalPhase(t, V, f.value);
    const JerkRampResult r = AppendJerkRampWithinVelocities(t, f.value, 0.0, PhaseTag::Free, VelocityRange{0.0, V});
    if (!r.appended) return false;
    if (r.clamped && r.side == kClampedAtUpper) return true;
    return Approach(V, lower, upper, jerk, t);
}

// The overshoot step of classes 0 to 2; `decelerate` is the class's step.
template <class Decelerate>
bool Overshoot(double V, double jerk, const KnotTrajectory& t, Decelerate&& decelerate) {
    const TrajectoryKnot& L = t.Last();
    if (L.velocity > V) return decelerate();
    const ConstantRateFit f = Fit(-L.velocity, -L.acceleration, -V, -0.0, jerk);
    if (f.accepted) return AppendFittedFinalPhase(t, V, -f.value);
    if (f.value == jerk) return decelerate();
    const JerkRampResult r =
        AppendJerkRampWithinVelocities(t, -f.value, 0.0, PhaseTag::Free, VelocityRange{V, kInfinity});
    if (!r.appended) return false;
    if (r.clamped) return true;
    return decelerate();
}

// The first part of a reversal from a negative acceleration: the ramp of the
// acceleration to 0; answers whether it ended clamped at standstill.
struct ReversalRamp {
    bool appended;
    bool atStandstill;
};

ReversalRamp RampOutOfReversal(double jerk, const KnotTrajectory& t) {
    const JerkRampResult r = AppendJerkRampWithinVelocities(t, jerk, 0.0, PhaseTag::Start, VelocityRange{-kInfinity, 0.0});
    return {r.appended, r.appended && r.clamped};
}

}  // namespace

// --- Entry and classes -----------------------------------------------------------

namespace {

// Finite and positive as two comparisons (a NaN passes neither).
bool IsUsableMagnitude(double x) { return x > 0 && x <= std::numeric_limits<double>::max(); }

// Limits that are not positive finite numbers would make the continuations
// run on NaN; such input is refused before anything is appended. The
// position is finite exactly where its remainder is: the millions' part is
// below 1e25, too small to carry a finite remainder past the largest double.
bool TransitionInputUsable(const TransitionLimits& l, const HigherLimits& h, const KnotTrajectory& t) {
    if (t.Count() == 0) return false;
    const TrajectoryKnot& L = t.Last();
    return IsUsableMagnitude(l.acceleration) && IsUsableMagnitude(l.deceleration) && IsUsableMagnitude(l.jerk) &&
           IsUsableMagnitude(h.deceleration) && IsUsableMagnitude(h.jerk) && std::isfinite(L.velocity) &&
           std::isfinite(L.acceleration) && std::isfinite(L.position.remainder);
}

// The class's transition, its class told by ClassifyTransitionLimits's
// tests in place: the class limits are made where they are passed, not
// stored in a variant and read back. A rise from rest or a cruise to a
// higher target is every class's Accelerate case, the approach that
// AppendVelocityTransition takes at once.
bool TransitionToPositive(double V, const TransitionLimits& limits, const HigherLimits& higher,
                          const KnotTrajectory& t) {
    const double A = limits.acceleration;
    const double D = limits.deceleration;
    const double J = limits.jerk;
    if (!(J >= higher.jerk)) {
        return AppendTransitionHigherLimits(
            V, TransitionLimitsWithHigherDecelerationAndJerk{A, D, J, higher.deceleration, higher.jerk}, t);
    }
    if (!(D >= higher.deceleration))
        return AppendTransitionHigherDeceleration(
            V, TransitionLimitsWithHigherDeceleration{A, D, J, higher.deceleration}, t);
    if (D == A) return AppendTransitionSymmetric(V, SymmetricTransitionLimits{A, J}, t);
    return AppendTransitionAsymmetric(V, AsymmetricTransitionLimits{A, D, J}, t);
}

// Classes 1 and 2 share every step but the reversal.
template <class Reversal>
bool TransitionWithDeceleration(double V, const TransitionLimits& l, const KnotTrajectory& t, Reversal&& reversal) {
    const TrajectoryKnot& L = t.Last();
    switch (ClassifyTransitionCase(L.velocity, L.acceleration, V, l)) {
        case TransitionCase::Accelerate: return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
        case TransitionCase::ReduceExcessAcceleration: return StepReduceExcessAcceleration(V, l, t);
        case TransitionCase::Overshoot: return StepOvershoot(V, l, t);
        case TransitionCase::Decelerate: return StepDecelerate(V, l, t);
        case TransitionCase::ReduceExcessDeceleration: return StepReduceExcessDeceleration(V, l, t);
        case TransitionCase::Undershoot: return StepUndershoot(V, l, t);
        case TransitionCase::Reversal: return reversal();
    }
    TrapUnreachable();
}

}  // namespace

// One body with its steps: every plan beyond the stop that does not start
// with a plain approach takes it, and the calls between its small steps
// cost as much as the steps.
[[gnu::flatten, gnu::noinline]] bool AppendVelocityTransitionBody(double targetVelocity,
                                                                  const TransitionLimits& limits,
                                                                  const HigherLimits& higher,
                                                                  const KnotTrajectory& trajectory) {
    if (!TransitionInputUsable(limits, higher, trajectory)) return false;
    // a positive finite target, the common one, is the class's transition
    if (IsUsableMagnitude(targetVelocity)) return TransitionToPositive(targetVelocity, limits, higher, trajectory);
    if (std::isinf(targetVelocity)) return false;
    double V = targetVelocity;
    if (std::isnan(V)) V = std::numeric_limits<double>::denorm_min();
    if (V == 0) return AppendVelocityStop(limits, higher, trajectory);
    if (V < 0) return OnMirror(trajectory, [&] { return TransitionToPositive(-V, limits, higher, trajectory); });
    return TransitionToPositive(V, limits, higher, trajectory);
}

// The rise from rest or from a cruise to a higher target is the approach
// alone (every class's Accelerate case): taken here, outside the large
// frame of the body, which everything else enters at once.
bool AppendVelocityTransition(double targetVelocity, const TransitionLimits& limits, const HigherLimits& higher,
                              const KnotTrajectory& trajectory) {
    if (trajectory.Count() != 0) {
        if (IsRiseToTarget(trajectory.Last(), targetVelocity)) {
            if (!TransitionInputUsable(limits, higher, trajectory)) return false;
            return Approach(targetVelocity, -limits.deceleration, limits.acceleration, limits.jerk, trajectory);
        }
    }
    return AppendVelocityTransitionBody(targetVelocity, limits, higher, trajectory);
}

bool AppendTransitionSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    switch (ClassifyTransitionCaseSymmetric(L.velocity, L.acceleration, V, l)) {
        case TransitionCase::Accelerate: return Approach(V, -l.acceleration, l.acceleration, l.jerk, t);
        case TransitionCase::ReduceExcessAcceleration: return StepReduceExcessAccelerationSymmetric(V, l, t);
        case TransitionCase::Overshoot: return StepOvershootSymmetric(V, l, t);
        case TransitionCase::Decelerate: return StepDecelerateSymmetric(V, l, t);
        case TransitionCase::ReduceExcessDeceleration: return StepReduceExcessDecelerationSymmetric(V, l, t);
        case TransitionCase::Undershoot: return StepUndershootSymmetric(V, l, t);
        case TransitionCase::Reversal: return StepReversalSymmetric(V, l, t);
    }
    TrapUnreachable();
}

bool AppendTransitionHigherDeceleration(double V, const TransitionLimitsWithHigherDeceleration& l,
                                        const KnotTrajectory& t) {
    const TransitionLimits normal{l.acceleration, l.deceleration, l.jerk};
    return TransitionWithDeceleration(V, normal, t, [&] { return StepReversalHigherDeceleration(V, l, t); });
}

bool AppendTransitionAsymmetric(double V, const AsymmetricTransitionLimits& l, const KnotTrajectory& t) {
    return TransitionWithDeceleration(V, l, t, [&] { return StepReversal(V, l, t); });
}

bool AppendTransitionHigherLimits(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                  const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const TransitionLimits normal = NormalLimits(l);
    using Case = TransitionCaseHigherLimits;
    switch (ClassifyTransitionCaseHigherLimits(L.velocity, L.acceleration, V, l)) {
        case Case::Accelerate: return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
        case Case::CrossZeroAtHigherDeceleration: return StepCrossZeroAtHigherDeceleration(V, l, t);
        case Case::CrossZeroAtAcceleration: return StepCrossZeroAtAcceleration(V, l, t);
        case Case::ReduceExcessAcceleration: return StepReduceExcessAcceleration(V, normal, t);
        case Case::OvershootWithinHigherJerk: return StepOvershootWithinHigherJerk(V, l, t);
        case Case::Overshoot: return StepOvershootHigherLimits(V, l, t);
        case Case::Decelerate: return StepDecelerate(V, normal, t);
        case Case::ReduceExcessDeceleration: return StepReduceExcessDeceleration(V, normal, t);
        case Case::UndershootWithinHigherJerk: return StepUndershootWithinHigherJerk(V, l, t);
        case Case::Undershoot: return StepUndershootHigherLimits(V, l, t);
        case Case::Reversal: return StepReversalHigherLimits(V, l, t);
    }
    TrapUnreachable();
}

bool AppendTransitionToVelocityHigherLimits(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                            const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    if (L.acceleration == 0 && L.velocity >= 0 && V >= L.velocity)
        return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
    return AppendTransitionHigherLimits(V, l, t);
}

// --- Steps of the symmetric class ------------------------------------------------

bool StepDecelerateSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    return ApproachOnMirror(-V, -l.acceleration, l.acceleration, l.jerk, t);
}

bool StepReduceExcessDecelerationSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    const double duration = (-l.acceleration - t.Last().acceleration) / l.jerk;
    if (duration < 0) RaiseEmptyValue();
    if (!t.AppendPhase(duration, l.jerk, -l.acceleration, PhaseTag::Start)) return false;
    return OnMirror(t, [&] { return HoldAndApproach(-V, -l.acceleration, l.acceleration, l.jerk, t); });
}

bool StepReduceExcessAccelerationSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    if (!AppendJerkRampNonNegative(t, -l.jerk, l.acceleration, PhaseTag::Start)) return false;
    return HoldAndApproach(V, -l.acceleration, l.acceleration, l.jerk, t);
}

bool StepUndershootSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    return Undershoot(V, l.jerk, -l.acceleration, l.acceleration, l.jerk, t);
}

bool StepOvershootSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    return Overshoot(V, l.jerk, t, [&] { return StepDecelerateSymmetric(V, l, t); });
}

bool StepReversalSymmetric(double V, const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    if (t.Last().acceleration >= 0) return ContinueSymmetricApproach(SymmetricApproachLimits{V, l.acceleration, l.jerk}, t);
    const ReversalRamp r = RampOutOfReversal(l.jerk, t);
    if (!r.appended) return false;
    if (r.atStandstill) return Approach(V, -l.acceleration, l.acceleration, l.jerk, t);
    return AppendVelocityApproach(SymmetricApproachLimits{V, l.acceleration, l.jerk}, t);
}

// --- Steps of the classes with a separate deceleration ---------------------------

bool StepReduceExcessDeceleration(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    const double duration = (-l.deceleration - t.Last().acceleration) / l.jerk;
    if (duration < 0) RaiseEmptyValue();
    if (!t.AppendPhase(duration, l.jerk, -l.deceleration, PhaseTag::Start)) return false;
    return OnMirror(t, [&] { return HoldAndApproach(-V, -l.acceleration, l.deceleration, l.jerk, t); });
}

bool StepReduceExcessAcceleration(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    if (!AppendJerkRampNonNegative(t, -l.jerk, l.acceleration, PhaseTag::Start)) return false;
    return HoldAndApproach(V, -l.deceleration, l.acceleration, l.jerk, t);
}

bool StepUndershoot(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    return Undershoot(V, l.jerk, -l.deceleration, l.acceleration, l.jerk, t);
}

bool StepOvershootBelowTarget(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    return Overshoot(V, l.jerk, t, [&] { return StepDecelerate(V, l, t); });
}

namespace {

// The reversal of classes 1 and 2 with the braking bound B.
bool ReversalWithBrakingBound(double V, double A, double B, double J, const KnotTrajectory& t) {
    const ApproachLimits braking{V, A, B, J};
    if (t.Last().acceleration >= 0) {
        if (B == A) return ContinueApproach(ApproachLimits{V, -A, A, J}, t);
        return ContinueBrakingApproach(braking, t);
    }
    const ReversalRamp r = RampOutOfReversal(J, t);
    if (!r.appended) return false;
    if (r.atStandstill || B == A) return Approach(V, -A, A, J, t);
    return AppendBrakingVelocityApproach(braking, t);
}

}  // namespace

bool StepReversal(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    if (L.acceleration >= 0) return ContinueBrakingApproach(ApproachLimits{V, l.acceleration, l.deceleration, l.jerk}, t);
    const ReversalRamp r = RampOutOfReversal(l.jerk, t);
    if (!r.appended) return false;
    if (r.atStandstill) return Approach(V, -l.acceleration, l.acceleration, l.jerk, t);
    return AppendBrakingVelocityApproach(ApproachLimits{V, l.acceleration, l.deceleration, l.jerk}, t);
}

bool StepReversalHigherDeceleration(double V, const TransitionLimitsWithHigherDeceleration& l,
                                    const KnotTrajectory& t) {
    return ReversalWithBrakingBound(V, l.acceleration, l.higherDeceleration, l.jerk, t);
}

// --- Steps of the class with higher deceleration and jerk ------------------------

bool StepUndershootHigherLimits(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                const KnotTrajectory& t) {
    return Undershoot(V, l.higherJerk, -l.deceleration, l.acceleration, l.jerk, t);
}

bool StepOvershootHigherLimits(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                               const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    double jerk = -l.higherJerk;
    if (!(L.velocity > V)) {
        const ConstantRateFit f = Fit(-L.velocity, -L.acceleration, -V, -0.0, l.higherJerk);
        if (f.accepted) return AppendFittedFinalPhase(t, V, -f.value);
        jerk = -f.value;
    }
    const JerkRampResult r = AppendJerkRampWithinVelocities(t, jerk, 0.0, PhaseTag::Free, VelocityRange{V, kInfinity});
    if (!r.appended) return false;
    if (r.clamped && r.side == kClampedAtLower) return true;
    return StepDecelerate(V, NormalLimits(l), t);
}

std::optional<OvershootSwitchPoint> FindOvershootSwitchPoint(double V,
                                                             const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                                             double v, double a) {
    const PhasePlaneState target{V, 0.0, -l.jerk};
    const PhasePlanePointList first = IntersectAccelerationParabolas({v, a, -l.higherJerk}, target);
    if (first.count == 0) return std::nullopt;
    const PhasePlanePoint& p = first.points[first.count - 1];
    const OvershootSwitchPoint onHigherJerk{std::fmax(p.value, 0.0), p.rate, -l.higherJerk};
    if (onHigherJerk.velocity == 0 || v >= 0) return onHigherJerk;
    // Moving backwards: the switch must not come before standstill, where
    // the final ramp has acceleration l.
    const RootList atRest = VelocitiesAtPosition(target, 0.0);
    double l0 = 0.0;
    for (uint32_t i = 0; i < atRest.count; ++i) {
        if (atRest.roots[i] >= 0) {
            l0 = atRest.roots[i];
            break;
        }
    }
    if (!(a > l0)) return onHigherJerk;
    const ConstantRateFit f = Fit(-v, -a, -0.0, -l0, l.higherJerk);
    const double u = -f.value;
    if (f.accepted) return OvershootSwitchPoint{0.0, l0, u};
    if (u < -l.higherJerk) {
        const PhasePlanePointList second = IntersectAccelerationParabolas({v, a, u}, target);
        if (second.count == 0) return onHigherJerk;
        const PhasePlanePoint& q = second.points[second.count - 1];
        return OvershootSwitchPoint{std::fmax(q.value, 0.0), q.rate, u};
    }
    return onHigherJerk;
}

bool StepOvershootWithinHigherJerk(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                   const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const std::optional<OvershootSwitchPoint> s = FindOvershootSwitchPoint(V, l, L.velocity, L.acceleration);
    if (s) {
        double duration = (s->acceleration - L.acceleration) / s->jerk;
        if (duration < 0) duration = 0;
        if (!AppendExactPhase(t, duration, s->jerk, s->velocity, s->acceleration, PhaseTag::Start)) return false;
    }
    return FinalRamp(V, l.jerk, t);
}

bool StepUndershootWithinHigherJerk(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                    const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const double v = L.velocity;
    const double a = L.acceleration;
    const PhasePlanePointList p = IntersectAccelerationParabolas({v, a, l.higherJerk}, {V, 0.0, l.jerk});
    if (p.count > 0) {
        const double as = p.points[0].rate;
        const double jerk = as - a > 0 ? l.higherJerk : -l.higherJerk;
        const double duration = as == a ? 0.0 : (as - a) / jerk;
        if (!t.AppendPhase(duration, jerk, as, PhaseTag::Start)) return false;
        return AppendExactPhase(t, std::fmax(0.0, -as / l.jerk), l.jerk, V, 0.0, PhaseTag::Start);
    }
    const double f = v == V ? l.higherJerk : std::fmin(kHigherJerkExcess * l.higherJerk, a * a / (2 * (v - V)));
    return AppendExactPhase(t, std::fmax(0.0, -a / f), f, V, 0.0, PhaseTag::Start);
}

bool StepCrossZeroAtAcceleration(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                 const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const ConstantRateFit f = Fit(-L.velocity, -L.acceleration, -0.0, -l.acceleration, l.higherJerk);
    if (!f.accepted) return StepCrossZeroAtHigherDeceleration(V, l, t);
    const double g = -f.value;
    const double duration = (l.acceleration - L.acceleration) / g;
    if (!(duration > 0)) RaiseEmptyValue();
    if (!AppendExactPhase(t, duration, g, 0.0, l.acceleration, PhaseTag::Free)) return false;
    return HoldAndApproach(V, -l.deceleration, l.acceleration, l.jerk, t);
}

bool StepCrossZeroAtHigherDeceleration(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                                       const KnotTrajectory& t) {
    if (!t.AppendJerkPhaseToVelocity(0.0, l.higherJerk, kJerkNegative, PhaseTag::Free).ok) return false;
    const double a1 = t.Last().acceleration;
    const double X = a1 > 0 ? V - a1 * a1 / (2 * l.jerk) : V;
    if (X < 0) {
        if (t.Count() > 1) *t.count -= 1;
        return StepOvershootWithinHigherJerk(V, l, t);
    }
    if (l.acceleration >= a1) return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
    return StepReduceExcessAcceleration(V, NormalLimits(l), t);
}

bool StepReversalHigherLimits(double V, const TransitionLimitsWithHigherDecelerationAndJerk& l,
                              const KnotTrajectory& t) {
    const PeakAcceleration peak =
        SelectPeakAcceleration(VelocityChangeLimits{V, l.acceleration, l.deceleration, l.jerk}, l.higherDeceleration);
    // Straight onto the trajectory: the braking is built from a fresh start
    // of the last knot's state and appended only whole, so a scratch copy
    // between (its times offset by its start's 0) gives the same knots.
    if (!AppendBrakeToStandstill(BrakingLimits{peak.peak, l.higherDeceleration, l.higherJerk}, t)) return false;
    if (peak.peak > t.Last().acceleration) return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
    switch (peak.source) {
        case PeakSource::AccelerationLimit:
            return AppendNormalHoldAndApproach(ApproachLimits{V, l.acceleration, l.deceleration, l.jerk}, t);
        case PeakSource::HigherDeceleration: return Approach(V, -l.deceleration, l.acceleration, l.jerk, t);
        case PeakSource::Ramp: return FinalRamp(V, l.jerk, t);
    }
    TrapUnreachable();
}
