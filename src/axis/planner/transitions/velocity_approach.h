// Continuations that bring the last knot of a trajectory to a target
// velocity with acceleration 0, ending with a jerk phase that reaches (v*, 0)
// exactly. Three limit forms: symmetric {v*, a, j}, window {v*, A1, A2, j}
// with the admissible acceleration window [A1, A2], and braking {v*, A1, A2,
// j} with the normal bound A1 and a higher bound A2 allowed only while the
// velocity is still negative. All run in the positive direction: the target
// lies above the velocity or the motion brakes toward it.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/timeline_limits.h"

// Entries: bring the acceleration into the form's bounds, pull the velocity
// into the admissible band and continue by the regime. False when the state
// cannot be continued under the limits.
bool ContinueSymmetricApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory);
bool ContinueApproach(const ApproachLimits& window, const KnotTrajectory& trajectory);
bool ContinueBrakingApproach(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory);

// Phases until the last knot is at (v*, 0), from an acceleration inside the
// form's bounds.
bool AppendVelocityApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory);
bool AppendVelocityApproach(const ApproachLimits& window, const KnotTrajectory& trajectory);
bool AppendBrakingVelocityApproach(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory);
// The window form's approach on the mirror of the trajectory: what mirroring
// it, AppendVelocityApproach and mirroring it back leave, bit for bit, without
// the two passes over the knots, when every knot before mirrors back exactly
// (MirrorsBackExactly); false, with nothing appended, when one does not.
bool AppendVelocityApproachOnMirror(const ApproachLimits& window, const KnotTrajectory& trajectory);

// Velocities admissible together with the acceleration x; empty outside
// the form's acceleration bounds.
Band ApproachVelocityBand(const SymmetricApproachLimits& limits, double x);
Band ApproachVelocityBand(const ApproachLimits& window, double x);
Band BrakingApproachVelocityBand(const ApproachLimits& brakingForm, double x);

// The steps. The final approach reaches (v*, 0) in one jerk phase (tag
// ApproachMaxVelocity); a hold keeps the last acceleration until the final
// approach must begin (tag HoldMaxAcceleration, HoldAccelerationPositive for
// the normal bound of the braking form). They answer true.
bool AppendFinalApproach(double targetVelocity, double jerk, const KnotTrajectory& trajectory);
bool AppendHoldAndApproach(const SymmetricApproachLimits& limits, const KnotTrajectory& trajectory);
bool AppendHoldAndApproach(const ApproachLimits& window, const KnotTrajectory& trajectory);
bool AppendNormalHoldAndApproach(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory);
// Braking form: from the braking bound down to the normal bound at
// standstill (tag ReduceToStandstillPositive), then the normal hold and the
// final approach.
bool AppendReduceToStandstill(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory);
// Braking form: holds the braking bound (tag HoldBrakingPositive) and
// finishes; false when the hold reaches standstill and the state must be
// classified again.
bool AppendBrakingHold(const ApproachLimits& brakingForm, const KnotTrajectory& trajectory);

// Where the hold at the braking bound ends and what follows it.
inline constexpr uint32_t kHoldThenFinal = 0;
inline constexpr uint32_t kHoldThenReduce = 1;
inline constexpr uint32_t kHoldThenClassify = 2;

struct BrakingHoldEnd {
    double velocity = 0.0;
    double acceleration = 0.0;
    uint32_t next = kHoldThenFinal;
};
BrakingHoldEnd BrakingHoldTarget(const ApproachLimits& brakingForm);
