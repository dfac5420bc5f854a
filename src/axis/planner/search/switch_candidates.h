// The candidate of a switch value x: the state at which the motion leaves
// its last phase, then the stop of the limit class. One builder per switch
// shape, overloaded on the class limits, so that each of the sixteen search
// kinds has its member. The candidate is written into one stop slot, which
// is engaged only when the whole candidate could be built.
#pragma once

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"

// Exit shapes: x is a velocity on a last phase of jerk 0 and positive
// acceleration, or an acceleration on a last phase of positive jerk. A
// value outside the phase is fatal.
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase, const SymmetricLimits& limits,
                                         StopSlot& slot);
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase,
                                         const LimitsWithHigherDeceleration& limits, StopSlot& slot);
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase, const AsymmetricLimits& limits,
                                         StopSlot& slot);
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase,
                                         const LimitsWithHigherDecelerationAndJerk& limits, StopSlot& slot);

void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const SymmetricLimits& limits,
                                 StopSlot& slot);
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const LimitsWithHigherDeceleration& limits,
                                 StopSlot& slot);
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const AsymmetricLimits& limits,
                                 StopSlot& slot);
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase,
                                 const LimitsWithHigherDecelerationAndJerk& limits, StopSlot& slot);

// Reversal shapes: x is the acceleration at which the motion crosses
// velocity 0. From the start knot P of the last phase either its constant
// acceleration is held up to the switch velocity, or a jerk phase rises to
// the peak acceleration; then the jerk phase to the zero crossing. The
// result is whether the stop succeeded (also shown by the slot's flag).
bool BuildReverseViaAccelerationCandidate(double x, const SymmetricLimits& limits, const KnotSample& start,
                                          StopSlot& slot);
bool BuildReverseViaAccelerationCandidate(double x, const LimitsWithHigherDeceleration& limits,
                                          const KnotSample& start, StopSlot& slot);
bool BuildReverseViaAccelerationCandidate(double x, const AsymmetricLimits& limits, const KnotSample& start,
                                          StopSlot& slot);
bool BuildReverseViaAccelerationCandidate(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                                          const KnotSample& start, StopSlot& slot);

bool BuildReverseViaJerkCandidate(double x, const SymmetricLimits& limits, const KnotSample& start, StopSlot& slot);
bool BuildReverseViaJerkCandidate(double x, const LimitsWithHigherDeceleration& limits, const KnotSample& start,
                                  StopSlot& slot);
bool BuildReverseViaJerkCandidate(double x, const AsymmetricLimits& limits, const KnotSample& start,
                                  StopSlot& slot);
bool BuildReverseViaJerkCandidate(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                                  const KnotSample& start, StopSlot& slot);

// From the switch state (the trajectory's last knot), the jerk phase of the
// class's reversal jerk to acceleration x, reached exactly at velocity 0,
// then the class's stop after a zero crossing. A full trajectory at the
// crossing is fatal; the result is the stop's.
bool AppendZeroCrossing(double x, const SymmetricLimits& limits, const KnotTrajectory& trajectory);
bool AppendZeroCrossing(double x, const LimitsWithHigherDeceleration& limits, const KnotTrajectory& trajectory);
bool AppendZeroCrossing(double x, const AsymmetricLimits& limits, const KnotTrajectory& trajectory);
bool AppendZeroCrossing(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                        const KnotTrajectory& trajectory);
