// Starting a switch search: the shape by which the motion leaves the last
// phase of the trajectory, the kind it fixes, and the search state that the
// later steps continue.
#pragma once

#include <optional>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/search/switch_search.h"

// The shape for the jerk of the trajectory's last phase under the class,
// with its description; nothing for a negative or NaN jerk. The trajectory
// must hold at least two knots.
std::optional<SwitchShapeDescription> DescribeSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                                                           const KnotTrajectory& trajectory);

// The search of the described shape over the candidates the caller has
// built into the roles' low (from K) and high (from L) slots; no plan when
// no shape applies.
PlannerVariant StartSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                                 const KnotTrajectory& trajectory, const StopSlotRoles& roles);

// Under the higher limits, on a zero-jerk last phase: whether holding K's
// acceleration and then ramping it to 0 with the higher jerk comes to rest
// short of the target.
bool ReversalViaAccelerationStopsShort(const ExtendedPosition& target, const LimitsWithHigherDecelerationAndJerk& limits,
                                       const KnotTrajectory& trajectory);

struct ReversalViaJerkFlags {
    bool low = false;   // the rest point lies short of the target
    bool high = false;  // the switch acceleration is not below K's
};

// Under the higher limits, on a last phase of jerk `lastPhaseJerk`: whether
// the rise to the switch acceleration and the fall to rest with the higher
// jerk comes to rest short of the target. The velocity of the limits is not
// read.
ReversalViaJerkFlags ReversalViaJerkStopsShort(const ExtendedPosition& target,
                                               const LimitsWithHigherDecelerationAndJerk& limits,
                                               const KnotTrajectory& trajectory, double lastPhaseJerk);
