// Time-optimal change of velocity and acceleration inside a limit box,
// regardless of distance: at most three phases (an acceleration correction
// merges with a following phase of the same jerk). Positions start at 0 at
// the start of the transition unless an entry adds the start position.
#pragma once

#include "profiles/limits.h"
#include "profiles/profile.h"

inline constexpr uint32_t kVelocityTransitionPhases = 3;

// Only the velocity and acceleration of `target` are read.
bool PlanVelocityTransition(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                            const LimitBox& limits, bool checkFirstPhase);
// PlanVelocityTransition(buffer, start at position 0, target, limits, false)
// to a cruise (velocity `cruise`, acceleration +0), and from that cruise to
// rest (+0, +0; -0, -0 for a mirrored move's target).
bool PlanChangeToCruise(const PhaseBuffer& buffer, const MotionState1D& start, double cruise, const LimitBox& limits);
bool PlanStopFromCruise(const PhaseBuffer& buffer, double cruise, const LimitBox& limits, bool negativeZeros);
// What PlanVelocityTransition(a three-phase buffer, start at position 0,
// target, limits, false) answers, and of its plan the end position minus the
// start's, the phase count and the first phase's jerk (0 for none), without
// the records.
struct VelocityTransitionEnd {
    double distance;
    uint32_t phases;
    double firstJerk;
};
bool PlanVelocityTransitionEnd(const MotionState1D& start, const MotionState1D& target, const LimitBox& limits,
                               VelocityTransitionEnd& end);
// To rest (velocity and acceleration +0).
bool PlanStopEnd(const MotionState1D& start, const LimitBox& limits, VelocityTransitionEnd& end);
// The same for a box known to be ordered (vmin <= vmax, amin <= amax,
// jmin < 0 < jmax) and a finite start (and, for the first two, finite
// targets inside the box and a buffer of capacity >= 3): the plans, without
// those tests.
bool PlanChangeToCruiseInOrderedBox(const PhaseBuffer& buffer, const MotionState1D& start, double cruise,
                                    const LimitBox& limits);
bool PlanStopFromCruiseInOrderedBox(const PhaseBuffer& buffer, double cruise, const LimitBox& limits,
                                    bool negativeZeros);
// PlanStopEnd's distance alone, for a box with amin <= 0 <= amax too.
bool PlanStopDistanceInOrderedBox(const MotionState1D& start, const LimitBox& limits, double& distance);
// Needs capacity >= 3; positions from the start position.
bool PlanVelocityTransitionAt(const MotionState1D& start, const MotionState1D& target, const LimitBox& limits,
                              PhaseBuffer buffer);
bool PlanVelocityTransitionIntoProfile(const MotionState1D& start, const MotionState1D& target,
                                       const LimitBox& limits, ProfileWriter& writer);
bool PlanStopIntoProfile(const MotionState1D& start, const LimitBox& limits, ProfileWriter& writer);

bool PlanVelocityTransitionCore(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                double amin, double amax, double jmin, double jmax);
bool PlanTwoPhaseAccelerationChange(const PhaseBuffer& buffer, double vc, double ac, double v1, double a1,
                                    double firstJerk, double secondJerk);
