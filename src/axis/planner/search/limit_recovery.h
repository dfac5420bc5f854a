// When a command takes over a motion with lower dynamics, the planned
// trajectory may first use more than the command allows (the higher jerk,
// accelerations outside the command's window) while it brings the state
// back inside. The recovery time is the instant from the trajectory's start
// after which it respects the command's own limits.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/foundation/phase_plane.h"

// A jerk counts as excess above this factor of the command's jerk.
inline constexpr double kExcessJerkFactor = 1.0000001;

struct RecoverySearchResult {
    double time = 0.0;
    bool found = false;
};

// Seconds from the trajectory's start, within [0, duration]; 0 for fewer
// than two knots. `otherJerk` is the jerk of the second limit record that
// the plan was made with.
double FindLimitRecoveryTime(const KnotTrajectory& trajectory, const TransitionLimits& limits, double otherJerk);

// Index of the knot ending the last phase whose |jerk| exceeds the
// threshold; 0 when none.
uint64_t FindLastExcessJerkKnot(const KnotTrajectory& trajectory, double threshold);

// The last instant, scanning backwards down to the phase that starts at
// `start`, at which the acceleration lies outside the window of the
// velocity's direction. The trajectory's last phase is not examined.
RecoverySearchResult FindLastAccelerationExcess(const KnotTrajectory& trajectory, const TransitionLimits& limits,
                                                uint64_t start);

// Within one phase of jerk j > 0 from (v0, a0) to (v1, a1) (value =
// velocity, rate = acceleration): the offset at which a negative velocity
// carried by an acceleration above D reaches 0.
RecoverySearchResult FindVelocityZeroInRisingPhase(const PhasePlanePoint& start, const PhasePlanePoint& end,
                                                   double jerk, const TransitionLimits& limits);
// The mirror image for j < 0.
RecoverySearchResult FindVelocityZeroInFallingPhase(const PhasePlanePoint& start, const PhasePlanePoint& end,
                                                    double jerk, const TransitionLimits& limits);

// A time that ends a phase of zero duration is moved to the next
// representable time, so that evaluating there lies after that phase.
double StepPastZeroDurationPhase(double t, const KnotTrajectory& trajectory);
