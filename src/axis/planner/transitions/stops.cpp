#include "axis/planner/transitions/stops.h"

#include <cmath>
#include <limits>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/transitions/velocity_approach.h"
#include "runtime/services/fatal.h"

namespace {

// Velocity at which bringing the acceleration to 0 with jerk magnitude j
// ends; a stop that would end below 0 is planned on the mirror.
double RampEndVelocity(double v, double a, double j) { return v + a * std::fabs(a) / (2 * j); }

bool AtRest(const TrajectoryKnot& k) { return k.velocity == 0 && k.acceleration == 0; }

// Mostly from a stop's start, a single knot, whose mirror is made inline.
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

// The stop step's deceleration to 0 (StepDecelerate, StepDecelerateSymmetric
// with D = A): the approach on the mirror, or where it refused (having
// appended nothing) the trajectory mirrored. Also the overshoot step's for
// a state moving forwards, which already lies above the target 0.
bool DecelerateToRest(double A, double D, double J, const KnotTrajectory& t) {
    const ApproachLimits window{-0.0, -A, D, J};
    if (AppendVelocityApproachOnMirror(window, t)) return true;
    return stops_detail::DecelerateOnTheMirror(window, t);
}

// Runs the stop step on the trajectory, or on its mirror when the ramp of
// the acceleration with `jerk` would end moving backwards.
template <class Step>
bool StopForwards(const KnotTrajectory& t, double jerk, Step&& step) {
    const TrajectoryKnot& L = t.Last();
    if (AtRest(L)) return true;
    if (RampEndVelocity(L.velocity, L.acceleration, jerk) >= 0) return step();
    return OnMirror(t, step);
}

// Finite and positive as two comparisons (a NaN passes neither).
bool IsUsableMagnitude(double x) { return x > 0 && x <= std::numeric_limits<double>::max(); }

bool UsableState(const KnotTrajectory& t) {
    if (t.Count() == 0) return false;
    const TrajectoryKnot& L = t.Last();
    return std::isfinite(L.velocity) && std::isfinite(L.acceleration) && std::isfinite(L.position.ToDouble());
}

bool UsableLimits(const TransitionLimits& l) {
    return IsUsableMagnitude(l.acceleration) && IsUsableMagnitude(l.deceleration) && IsUsableMagnitude(l.jerk);
}

TransitionLimitsWithHigherDecelerationAndJerk WithoutVelocity(const LimitsWithHigherDecelerationAndJerk& l) {
    return {l.acceleration, l.deceleration, l.jerk, l.higherDeceleration, l.higherJerk};
}

// Rest beyond the velocity limit: the higher jerk does the most it can.
bool StopBeyondVelocityLimit(const TransitionLimitsWithHigherDecelerationAndJerk& l, const KnotTrajectory& t) {
    return StopForwards(t, l.higherJerk, [&] { return StopStepHigherLimits(l, t); });
}

// Up to the velocity limit with acceleration 0, then down to rest.
bool StopViaVelocityLimit(const LimitsWithHigherDecelerationAndJerk& l, const KnotTrajectory& t) {
    if (!AppendTransitionToVelocityHigherLimits(l.velocity, WithoutVelocity(l), t)) return false;
    return OnMirror(t, [&] {
        return AppendVelocityApproach(ApproachLimits{-0.0, -l.acceleration, l.deceleration, l.jerk}, t);
    });
}

// A positive last acceleration under the velocity limit V.
bool StopFromAcceleration(const LimitsWithHigherDecelerationAndJerk& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const double v = L.velocity;
    const double a = L.acceleration;
    const TransitionLimits normal{l.acceleration, l.deceleration, l.jerk};
    if (v > l.velocity - a * a / (2 * l.higherJerk)) return StopBeyondVelocityLimit(WithoutVelocity(l), t);
    if (v >= 0) {
        if (v > l.velocity - a * a / (2 * l.jerk)) return StopViaVelocityLimit(l, t);
        return AppendStop(normal, t);
    }
    if (v + a * a / (2 * l.higherJerk) < 0) return StopBeyondVelocityLimit(WithoutVelocity(l), t);
    // Moving backwards: w is the acceleration left at standstill after the
    // ramp down with the higher jerk.
    const RootList roots = VelocitiesAtPosition({v, a, -l.higherJerk}, 0.0);
    double w = NAN;
    for (uint32_t i = 0; i < roots.count; ++i) {
        if (roots.roots[i] >= 0) {
            w = roots.roots[i];
            break;
        }
    }
    if (std::isnan(w)) return AppendRampToRest(l.higherJerk, t);
    if (w * w / (2 * l.jerk) > l.velocity) return StopViaVelocityLimit(l, t);
    if (!t.AppendJerkPhaseToVelocity(0.0, l.higherJerk, kJerkNegative, PhaseTag::Free).ok)
        return AppendRampToRest(l.higherJerk, t);
    return AppendStop(normal, t);
}

}  // namespace

bool StopStepSymmetric(const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const double a = L.acceleration;
    if (a > 0 && !(L.velocity > 0)) return StepOvershootSymmetric(0.0, l, t);
    if (a < -l.acceleration) return StepReduceExcessDecelerationSymmetric(0.0, l, t);
    return DecelerateToRest(l.acceleration, l.acceleration, l.jerk, t);
}

bool StopStep(const TransitionLimits& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const double a = L.acceleration;
    if (a > 0 && !(L.velocity > 0)) return StepOvershoot(0.0, l, t);
    if (a < -l.deceleration) return StepReduceExcessDeceleration(0.0, l, t);
    return DecelerateToRest(l.acceleration, l.deceleration, l.jerk, t);
}

bool StopStepHigherLimits(const TransitionLimitsWithHigherDecelerationAndJerk& l, const KnotTrajectory& t) {
    const TrajectoryKnot& L = t.Last();
    const double a = L.acceleration;
    const TransitionLimits normal{l.acceleration, l.deceleration, l.jerk};
    if (a > 0) return StepOvershootHigherLimits(0.0, l, t);
    if (a < 0 && a * a / (2 * l.jerk) > L.velocity) return StepUndershootWithinHigherJerk(0.0, l, t);
    if (a < -l.deceleration) return StepReduceExcessDeceleration(0.0, normal, t);
    return DecelerateToRest(l.acceleration, l.deceleration, l.jerk, t);
}

bool AppendVelocityStop(const TransitionLimits& limits, const HigherLimits& higher, const KnotTrajectory& t) {
    if (!UsableState(t) || !UsableLimits(limits) || !IsUsableMagnitude(higher.deceleration) ||
        !IsUsableMagnitude(higher.jerk))
        return false;
    // The jerk the class's steps end with: the higher one only in class 3.
    const double jerk = std::fmax(limits.jerk, higher.jerk);
    const TransitionLimitClass c = ClassifyTransitionLimits(limits, higher);
    return StopForwards(t, jerk, [&] {
        switch (c.index()) {
            case 0: return StopStepSymmetric(std::get<0>(c), t);
            case 1: {
                const TransitionLimitsWithHigherDeceleration& l = std::get<1>(c);
                return StopStep(TransitionLimits{l.acceleration, l.deceleration, l.jerk}, t);
            }
            case 2: return StopStep(std::get<2>(c), t);
            case 3: return StopStepHigherLimits(std::get<3>(c), t);
            default: TrapUnreachable();
        }
    });
}

std::optional<KnotBuffer11> PlanStopFromState(const KnotSample& state, const TransitionLimits& first,
                                              const TransitionLimits& second) {
    std::optional<KnotBuffer11> result{std::in_place};
    result->Reset(state);
    const HigherLimits higher{std::fmax(first.deceleration, second.deceleration), std::fmax(first.jerk, second.jerk)};
    if (!AppendVelocityStop(first, higher, result->View())) result.reset();
    return result;
}

namespace {

// Positive and finite; NaN is neither.
bool PositiveFinite(double x) { return x > 0 && x <= std::numeric_limits<double>::max(); }

// A stop from speed u whose braking b < 0 the ramp with the jerk cannot take
// away before standstill turns back there. No jerk of its phases exceeds
// the larger of the two jerks (a fitted one by 2e-7 at most; 1e-3 is
// spared), so until standstill its speed stays below w = u + b t + Jm t^2 / 2,
// and where w reaches 0 (b^2 >= 2 Jm u) the stop travels forwards at most
// w's integral up to there, which is largest, 2 u^2 / (3 |b|), where w only
// touches 0 (0.7 is used); once turned back it does not come forwards again.
// Points beyond that, by the margin, it stops short of.
StopReach TurningStopReach(double u, double b, double along, double jerk, double higherJerk) {
    const double Jm = 1.001 * (jerk > higherJerk ? jerk : higherJerk);
    const double margin = kStopBoundMarginUnits + kStopBoundMarginRelative * std::fabs(along);
    if (b < 0 && b * b >= 2 * Jm * u && (along - margin) * -b > 0.7 * u * u) return StopReach::StopsShort;
    return StopReach::Unknown;
}

// BoundStopReach, and with kTurning where its ramp turns the state back,
// TurningStopReach.
// kUsable: the limits passed AllLimitsUsable, so their tests are left out.
template <bool kTurning, bool kUsable = false>
StopReach BoundReach(const KnotSample& s, double along, const LimitRecord& l, const HigherLimits& higher) {
    // Along the velocity: speed u, acceleration b.
    const double u = std::fabs(s.velocity);
    if (!(u > 0)) return StopReach::Unknown;
    const double b = s.velocity > 0 ? s.acceleration : -s.acceleration;
    // what the class stops refuse, and the command's own limits
    const double J = l.jerk;
    if constexpr (!kUsable) {
        if (!PositiveFinite(l.velocity) || !PositiveFinite(l.acceleration) || !PositiveFinite(l.deceleration) ||
            !PositiveFinite(J) || !PositiveFinite(higher.deceleration) || !PositiveFinite(higher.jerk))
            return StopReach::Unknown;
    }
    if (!std::isfinite(s.position.ToDouble())) return StopReach::Unknown;
    // The ramp of b to 0 with the lowest jerk ends at speed w (here 2 J w,
    // free of a division), the least (b < 0) or the peak (b > 0) speed before
    // the braking. Both limits are numbers: compared, not fmin/fmax.
    const double rampEnd = 2 * J * u + b * std::fabs(b);
    const bool decelerationLower = l.deceleration < l.acceleration;
    const double brakeMin = decelerationLower ? l.deceleration : l.acceleration;
    const double brakeMax = decelerationLower ? l.acceleration : l.deceleration;
    if (!(std::fabs(b) <= brakeMax && rampEnd > 0)) {
        if constexpr (kTurning) return TurningStopReach(u, b, along, J, higher.jerk);
        return StopReach::Unknown;
    }
    // The symmetric class's stop (ClassifyLimits's tests) never reads the
    // velocity limit: its bounds hold beyond it too. The others keep to it.
    const bool symmetricClass =
        J >= higher.jerk && l.deceleration >= higher.deceleration && l.deceleration == l.acceleration;
    if (!symmetricClass && !(u <= l.velocity && rampEnd <= 2 * J * l.velocity)) return StopReach::Unknown;
    const double margin = kStopBoundMarginUnits + kStopBoundMarginRelative * std::fabs(along);
    // Nearest end: the stop never turns back.
    if (along + margin < 0) return StopReach::Passes;
    // Farthest end: the peak speed p times the ramps' duration bound, the
    // ramps of the acceleration to the braking bound and back, plus the
    // holds, which brake at least brakeMin while they take at most the peak
    // speed away and so travel at most p^2 / (2 brakeMin):
    // p (|b| + 2 brakeMax) / J + p^2 / (2 brakeMin), here times 2 J^2 brakeMin
    // with 2 J p for p. The bound is sharp (a stop with steep ramps that
    // holds brakeMin from the peak speed nearly reaches it); the margin
    // covers the rounding of both sides.
    const double peak = rampEnd > 2 * J * u ? rampEnd : 2 * J * u;
    const double far = along - margin;
    if (far * (2 * J * J * brakeMin) > peak * (brakeMin * (std::fabs(b) + 2 * brakeMax) + 0.25 * peak))
        return StopReach::StopsShort;
    // Nearest end, beyond the start's margin: the speed falls at most by the
    // largest braking any class's stop may take, so the stop travels at least
    // u^2 / (2 brakeMost).
    const double brakeMost = brakeMax > higher.deceleration ? brakeMax : higher.deceleration;
    if (along > margin && (along + margin) * (2 * brakeMost) < u * u) return StopReach::Passes;
    return StopReach::Unknown;
}

}  // namespace

StopReach BoundStopReach(const KnotSample& s, double along, const LimitRecord& l, const HigherLimits& higher) {
    return BoundReach<false>(s, along, l, higher);
}

StopReach BoundEntryStopReach(const KnotSample& s, double along, const LimitRecord& l, const HigherLimits& higher) {
    return BoundReach<true>(s, along, l, higher);
}

StopReach BoundEntryStopReachOfUsable(const KnotSample& s, double along, const LimitRecord& l,
                                      const HigherLimits& higher) {
    return BoundReach<true, true>(s, along, l, higher);
}

namespace {

}  // namespace

bool stops_detail::DecelerateOnTheMirror(const ApproachLimits& window, const KnotTrajectory& t) {
    t.Mirror();
    if (!AppendVelocityApproach(window, t)) return false;
    t.Mirror();
    return true;
}

bool AppendStopForLimits(const LimitRecord& record, const HigherLimits& higher, const KnotTrajectory& t) {
    return stops_detail::StopForLimits(record, higher, t);
}

bool stops_detail::StopOfClass(const LimitRecord& record, const HigherLimits& higher, const KnotTrajectory& t) {
    return AppendStopOfClass(ClassifyLimits(record, higher), t);
}

bool AppendClassStop(const SymmetricLimits& l, const KnotTrajectory& t) {
    return AppendStopSymmetric({l.acceleration, l.jerk}, t);
}
bool AppendClassStop(const LimitsWithHigherDeceleration& l, const KnotTrajectory& t) {
    return AppendStopWithHigherDeceleration({l.acceleration, l.deceleration, l.jerk, l.higherDeceleration}, t);
}
bool AppendClassStop(const AsymmetricLimits& l, const KnotTrajectory& t) {
    return AppendStop({l.acceleration, l.deceleration, l.jerk}, t);
}
bool AppendClassStop(const LimitsWithHigherDecelerationAndJerk& l, const KnotTrajectory& t) {
    return AppendStopWithHigherLimits(l, t);
}
bool AppendStopOfClass(const ClassLimits& limits, const KnotTrajectory& t) {
    return std::visit([&](const auto& l) { return AppendClassStop(l, t); }, limits);
}

// The stops are compiled as one body each with their steps: a plan builds
// two or more of them.
[[gnu::flatten]] bool AppendStopSymmetric(const SymmetricTransitionLimits& l, const KnotTrajectory& t) {
    if (!UsableState(t) || !IsUsableMagnitude(l.acceleration) || !IsUsableMagnitude(l.jerk)) return false;
    // Forwards without a negative acceleration the ramp ends moving
    // forwards, and StopStepSymmetric decelerates at once (acceleration 0)
    // or through the overshoot step, which decelerates above the target
    // velocity 0: the deceleration on the mirror, taken at once.
    const TrajectoryKnot& L = t.Last();
    if (L.velocity > 0 && L.acceleration >= 0) return DecelerateToRest(l.acceleration, l.acceleration, l.jerk, t);
    return StopForwards(t, l.jerk, [&] { return StopStepSymmetric(l, t); });
}

bool AppendStopWithHigherDeceleration(const TransitionLimitsWithHigherDeceleration& l, const KnotTrajectory& t) {
    return AppendStop(TransitionLimits{l.acceleration, l.deceleration, l.jerk}, t);
}

[[gnu::flatten]] bool AppendStop(const TransitionLimits& l, const KnotTrajectory& t) {
    if (!UsableState(t) || !UsableLimits(l)) return false;
    return StopForwards(t, l.jerk, [&] { return StopStep(l, t); });
}

[[gnu::flatten]] bool AppendStopWithHigherLimits(const LimitsWithHigherDecelerationAndJerk& l,
                                                 const KnotTrajectory& t) {
    if (!UsableState(t) || !IsUsableMagnitude(l.velocity) || !UsableLimits({l.acceleration, l.deceleration, l.jerk}) ||
        !IsUsableMagnitude(l.higherDeceleration) || !IsUsableMagnitude(l.higherJerk))
        return false;
    const double a = t.Last().acceleration;
    if (a == 0) return AppendStop({l.acceleration, l.deceleration, l.jerk}, t);
    if (a > 0) return StopFromAcceleration(l, t);
    return OnMirror(t, [&] { return StopFromAcceleration(l, t); });
}
