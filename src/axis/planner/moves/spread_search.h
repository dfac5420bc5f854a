// The switch search of a plan run lazily over the execution cycles: each
// cycle makes only as many steps as are needed to be sure that the switch is
// not yet due, and joins the chosen candidate as soon as the search ends.
#pragma once

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"

struct AxisPlanner;

enum class SpreadSearchResult {
    Paused,      // the switch is not yet due, or there is no search
    Joined,      // the trajectory holds the whole move
    JoinFailed,  // the search ended but its candidate did not fit; the trajectory may be cut
};

// Drives the planner's pending search; `resume` makes at least one step
// before the first pause test. A joined trajectory is mirrored back and its
// last knot set exactly to the plan target.
SpreadSearchResult DriveSpreadSearch(bool resume, double elapsed, AxisPlanner& planner, const LimitRecord& limits,
                                     const LimitRecord& second, const KnotTrajectory& trajectory);

// True when the search has ended and the trajectory holds the whole move;
// false when the switch is not yet due or the join failed.
bool LazySearchAndJoin(double elapsed, AxisPlanner& planner, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory);
// The same, with at least one step before the first pause test.
bool ResumeSearchAndJoin(double elapsed, AxisPlanner& planner, const LimitRecord& limits, const LimitRecord& second,
                         const KnotTrajectory& trajectory);
