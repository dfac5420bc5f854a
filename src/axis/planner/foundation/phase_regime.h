// Phase tags as motion regimes, and the operations that append exactly one
// tagged phase to a knot trajectory. All are written for the positive
// direction; the negative one is solved by mirroring.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/timeline_limits.h"

// Proposed next phase of a regime classification.
struct PhaseCandidate {
    uint64_t nextRegime = 0;  // selects the continuation once this phase is complete
    double duration = 0.0;
    double endVelocity = 0.0;
    double endAcceleration = 0.0;
};

// What a timed jerk phase reports.
struct PhaseStepResult {
    double duration = 0.0;  // time used; 0 when nothing was appended
    double jerk = 0.0;
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
    uint64_t nextRegime = 0;  // the candidate's when completed, else 0
    bool completed = false;
};

struct CruiseResult {
    double budget = 0.0;
    bool done = true;
};

// A jerk phase bounded by the budget T: it ends at the candidate's exact end
// state when the budget lasts, else at the state integrated from `start`.
PhaseStepResult AppendTimedJerkPhase(const KnotTrajectory& trajectory, double budget, double jerk,
                                     const KnotSample& start, const PhaseCandidate& candidate);
// The commanded jerk over T; never completes.
PhaseStepResult AppendCommandedJerkPhase(const KnotTrajectory& trajectory, double duration, double jerk);
// Appends the candidate's phase with jerk j; answers its next regime.
uint64_t ApplyPhaseCandidate(const KnotTrajectory& trajectory, const PhaseCandidate& candidate, double jerk);
// One jerk phase that reaches (vT, aT) exactly.
KnotPhaseRecord AppendJerkPhaseToState(const KnotTrajectory& trajectory, double targetVelocity,
                                   double targetAcceleration, double defaultJerk, PhaseTag tag);
// Holds the last acceleration until the target velocity.
KnotPhaseRecord AppendHoldToVelocity(const KnotTrajectory& trajectory, double targetVelocity, double targetAcceleration,
                                 double defaultJerk, PhaseTag tag);
// Constant velocity over what is left of the budget.
CruiseResult AppendCruise(const KnotTrajectory& trajectory, double budget, double used, PhaseTag tag);
// Approach to (vmax, 0) with jmin, then a cruise at vmax over the rest of T.
double AppendApproachAndCruise(const KnotTrajectory& trajectory, double budget, const UpperLimitBox& box);

// Velocity at which an acceleration a > 0 must start falling with the
// negative jerk to reach 0 exactly at the bound.
// Inline: every approach asks it for its hold.
inline double MaxVelocityThreshold(double acceleration, double velocityBound, double negativeJerk) {
    if (acceleration > 0) return velocityBound + acceleration * acceleration / (2 * negativeJerk);
    return velocityBound;
}
double MaxVelocityThreshold(double acceleration, const LimitBox& box);
double MaxVelocityThreshold(double acceleration, const UpperLimitBox& box);
inline double MaxVelocityThreshold(double acceleration, const ApproachLimits& limits) {
    return MaxVelocityThreshold(acceleration, limits.targetVelocity, -limits.jerk);
}
inline double MaxVelocityThreshold(double acceleration, const SymmetricApproachLimits& limits) {
    return MaxVelocityThreshold(acceleration, limits.targetVelocity, -limits.jerk);
}
// The mirror: velocity at which an acceleration a < 0 must start rising.
double MinVelocityThreshold(double acceleration, double velocityBound, double positiveJerk);
double MinVelocityThreshold(double acceleration, const LimitBox& box);

// Regime tag that follows the case 0..5 of a braking candidate.
PhaseTag RegimeTagOfCase6(uint64_t brakingCase);
