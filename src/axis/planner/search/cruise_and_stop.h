// A move that has reached its cruise velocity and whose stop from there ends
// short of the target: cruise at that velocity, then the same stop shifted
// forward so that it ends exactly at the target.
#pragma once

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"

struct CruiseAndStopResult {
    bool ok = false;       // false: a trajectory was full (the plan is given up)
    bool reached = false;  // the destination now ends at rest on the target
};

// The stop from the source's last knot is built into the slot (engaged when
// built). When it ends beyond the target nothing else changes ({true,
// false}); otherwise the cruise knot and the shifted stop are appended to
// the destination.
CruiseAndStopResult ApproachTargetAfterStop(const ExtendedPosition& target, const LimitRecord& limits,
                                            const HigherLimits& higher, const KnotTrajectory& source,
                                            const KnotTrajectory& destination, StopSlot& slot);

// The same for a source that is the destination, the stop built in the
// destination's own storage after its last knot (a whole stop's room there,
// else ApproachTargetAfterStop itself): a stop that reaches the target is
// moved where it lies instead of copied, and leaves the slot empty; one that
// ends beyond it is copied into the slot. The destination ends as
// ApproachTargetAfterStop leaves it, bit for bit.
CruiseAndStopResult ApproachTargetAfterStopInPlace(const ExtendedPosition& target, const LimitRecord& limits,
                                                   const HigherLimits& higher, const KnotTrajectory& trajectory,
                                                   StopSlot& slot);
