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

using stops_detail::BoundReach;

StopReach BoundStopReach(const KnotSample& s, double along, const LimitRecord& l, const HigherLimits& higher) {
    return BoundReach<false>(s, along, l, higher);
}

StopReach BoundEntryStopReach(const KnotSample& s, double along, const LimitRecord& l, const HigherLimits& higher) {
    return BoundReach<true>(s, along, l, higher);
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
