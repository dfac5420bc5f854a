// Velocity transitions: the phases that carry the last knot of a trajectory
// from its velocity and acceleration to a target velocity with acceleration
// 0, jerk-limited. The class of the limits and the case of the last knot
// choose one step; the steps append constant-jerk phases themselves and hand
// the regular part of the motion to the velocity approach continuations.
// Everything is written for a positive target; a negative one is solved on
// the mirrored trajectory and a target of 0 is a stop.
#pragma once

#include <optional>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/transitions/transition_classes.h"
#include "axis/planner/transitions/velocity_approach.h"

// Appends the transition to `targetVelocity` under {A, D, J}, using the
// higher limits {HD, HJ} only where the normal ones cannot reduce an excess
// or avoid an overshoot, an undershoot or a reversal. False when the
// trajectory became full; its contents are then undefined (it may be left
// mirrored).
bool AppendVelocityTransition(double targetVelocity, const TransitionLimits& limits, const HigherLimits& higher,
                              const KnotTrajectory& trajectory);
// AppendVelocityTransition past its rise from rest or from a cruise to a
// higher target (acceleration 0, velocity in [0, target], target positive
// and finite), for a caller that has told that case itself.
bool AppendVelocityTransitionBody(double targetVelocity, const TransitionLimits& limits, const HigherLimits& higher,
                                  const KnotTrajectory& trajectory);

// Classification and step of one class; the target is > 0.
bool AppendTransitionSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                               const KnotTrajectory& trajectory);
bool AppendTransitionHigherDeceleration(double targetVelocity, const TransitionLimitsWithHigherDeceleration& limits,
                                        const KnotTrajectory& trajectory);
bool AppendTransitionAsymmetric(double targetVelocity, const AsymmetricTransitionLimits& limits,
                                const KnotTrajectory& trajectory);
bool AppendTransitionHigherLimits(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                  const KnotTrajectory& trajectory);
// The class-3 transition without the sign handling of the entry: the
// shortcut approach from a resting acceleration, else case and step.
bool AppendTransitionToVelocityHigherLimits(double targetVelocity,
                                            const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                            const KnotTrajectory& trajectory);

// The steps of the cases. The target is 0 when a stop runs them. Each
// returns false as soon as an append finds the trajectory full.

// Symmetric class (D reads A).
bool StepDecelerateSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                             const KnotTrajectory& trajectory);
bool StepReduceExcessDecelerationSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                                           const KnotTrajectory& trajectory);
bool StepReduceExcessAccelerationSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                                           const KnotTrajectory& trajectory);
bool StepUndershootSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                             const KnotTrajectory& trajectory);
bool StepOvershootSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                            const KnotTrajectory& trajectory);
bool StepReversalSymmetric(double targetVelocity, const SymmetricTransitionLimits& limits,
                           const KnotTrajectory& trajectory);

// Shared by the classes with a separate deceleration; only A, D and J are read.
// The deceleration inline: most stops end with it, and from their bodies it
// is the approach on the mirror alone.
inline bool StepDecelerate(double targetVelocity, const TransitionLimits& limits, const KnotTrajectory& trajectory);
bool StepReduceExcessDeceleration(double targetVelocity, const TransitionLimits& limits,
                                  const KnotTrajectory& trajectory);
bool StepReduceExcessAcceleration(double targetVelocity, const TransitionLimits& limits,
                                  const KnotTrajectory& trajectory);
bool StepUndershoot(double targetVelocity, const TransitionLimits& limits, const KnotTrajectory& trajectory);
// The overshoot inline up to its first test: a last knot above the target
// decelerates at once (the stops' way from a rising acceleration), the
// others take StepOvershootBelowTarget.
inline bool StepOvershoot(double targetVelocity, const TransitionLimits& limits, const KnotTrajectory& trajectory);
bool StepOvershootBelowTarget(double targetVelocity, const TransitionLimits& limits,
                              const KnotTrajectory& trajectory);
bool StepReversal(double targetVelocity, const TransitionLimits& limits, const KnotTrajectory& trajectory);
bool StepReversalHigherDeceleration(double targetVelocity, const TransitionLimitsWithHigherDeceleration& limits,
                                    const KnotTrajectory& trajectory);

// Class 3: higher deceleration and jerk.
bool StepUndershootHigherLimits(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                const KnotTrajectory& trajectory);
bool StepOvershootHigherLimits(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                               const KnotTrajectory& trajectory);
bool StepOvershootWithinHigherJerk(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                   const KnotTrajectory& trajectory);
bool StepUndershootWithinHigherJerk(double targetVelocity,
                                    const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                    const KnotTrajectory& trajectory);
bool StepCrossZeroAtAcceleration(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                 const KnotTrajectory& trajectory);
bool StepCrossZeroAtHigherDeceleration(double targetVelocity,
                                       const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                                       const KnotTrajectory& trajectory);
bool StepReversalHigherLimits(double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits,
                              const KnotTrajectory& trajectory);

// Where an overshoot that the normal jerk cannot avoid switches from the
// falling ramp of the start to the final ramp with J into (V, 0).
struct OvershootSwitchPoint {
    double velocity;
    double acceleration;
    double jerk;  // of the phase that leads to the point
};
std::optional<OvershootSwitchPoint> FindOvershootSwitchPoint(
    double targetVelocity, const TransitionLimitsWithHigherDecelerationAndJerk& limits, double velocity,
    double acceleration);

// The deceleration as approach(-V; -A, D; J) on the mirror, mirrored back:
// its knots turned back as they are made where the knots before mirror back
// exactly, else on the trajectory mirrored both ways.
inline bool StepDecelerate(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    const ApproachLimits window{-V, -l.acceleration, l.deceleration, l.jerk};
    if (AppendVelocityApproachOnMirror(window, t)) return true;
    t.Mirror();
    if (!AppendVelocityApproach(window, t)) return false;
    t.Mirror();
    return true;
}

inline bool StepOvershoot(double V, const TransitionLimits& l, const KnotTrajectory& t) {
    if (t.Last().velocity > V) return StepDecelerate(V, l, t);
    return StepOvershootBelowTarget(V, l, t);
}
