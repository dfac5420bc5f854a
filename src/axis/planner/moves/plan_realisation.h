// Plans a move from the end of a knot trajectory to a target and writes the
// whole move into the trajectory at once: a pending switch search is run to
// its end, the chosen candidate joined and the end finished at the target.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/search/switch_search.h"

// What the realisation of one plan needs besides the search itself.
struct RealisationContext {
    const KnotTrajectory* trajectory = nullptr;
    const ClassLimits* limits = nullptr;
    const bool* mirrored = nullptr;
    const ExtendedPosition* target = nullptr;  // not negated
    const uint32_t* startIndex = nullptr;      // the knot the move starts from
};

// The trajectory must hold at least one knot, its last knot is the start.
// True when it now ends with the move, its last knot exactly at the target.
// Of the second record only the deceleration and the jerk are read. After
// false the trajectory is unusable.
bool AppendPlannedMove(const ExtendedPosition& target, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory);

// Realises a plan's search by its progress: runs it to its end and joins
// the chosen candidate, joins a found switch, or joins at the trajectory's
// end when the bracket holds no sign change.
bool RealiseSwitchSearch(const RealisationContext& context, SwitchSearch& search);

// Searches without pausing: the bracket end to join, 0 lower or 1 upper.
// At least one step; an exact hit wins over a closed bracket, a closed
// bracket over the step limit, after which the lower end is used.
int32_t RunSearchToEnd(SwitchSearch& search);
