// The entry of every jerk-limited single-axis move to a target position:
// builds the stop from the trajectory's last knot, learns on which side of
// the stopping point the target lies, mirrors the problem when it lies
// behind, and hands the rest to the planning beyond the stopping point.
#pragma once

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/search/switch_search.h"

struct PlannedMove {
    // The plan was made for the mirrored problem: the trajectory is mirrored
    // in place and whoever realises the plan mirrors the result back.
    bool mirrored = false;
    PlannerVariant plan;
};

// The cache's slots must be empty; a switch-search plan refers to them and
// to the trajectory's knots, so both must outlive the plan unmoved.
PlannedMove PlanMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                               const KnotTrajectory& trajectory, StopSlotCache& cache);
// The same, the plan made in place in a variant that holds no search (a
// search record is large); answers whether it was made for the mirrored
// problem.
bool PlanMoveToPositionIn(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                          const KnotTrajectory& trajectory, StopSlotCache& cache, PlannerVariant& plan);

// True when the trajectory now ends with the whole move and its last knot
// lies exactly at the target. After false the trajectory is unusable.
bool BuildMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                         const KnotTrajectory& trajectory, StopSlotCache& cache);

// For callers that hold two limit records and no cache of their own.
bool BuildMoveToTarget(const ExtendedPosition& target, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory);
