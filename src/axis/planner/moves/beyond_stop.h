// Planning a move whose target lies beyond the point where the axis would
// come to rest: reach the command velocity, then either cruise and stop at
// the target, or find the phase inside which braking must begin and bracket
// the switch instant by two cached stops.
#pragma once

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner/search/switch_search.h"

// Walks the phases of a trajectory that braking may start in: every phase
// except those with negative jerk, or jerk 0 after an acceleration not above
// 0 (at exactly 0 the join time would divide by that acceleration).
// The pair (prev, cur) names the phase that ends at cur; cur at the range's
// end means there is no such phase.
struct CandidatePhaseIterator {
    KnotRange range;
    TrajectoryKnot* prev = nullptr;
    TrajectoryKnot* cur = nullptr;

    bool AtEnd() const { return cur == range.end; }
    // A NaN jerk or acceleration does not exclude a phase.
    bool IsCandidate() const { return !(cur->jerk < 0) && !(cur->jerk == 0 && prev->acceleration <= 0); }
    // To the next candidate phase; never beyond the end.
    void Advance();
};

// The planned road: the plan state (NoPlan, CompletePlan or a switch search
// to be run later). The target lies beyond the end of the low slot's stop,
// which is the stop from the trajectory's last knot.
PlannerVariant PlanBeyondStop(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                              const KnotTrajectory& trajectory, StopSlotRoles& roles);

// The direct road: the same, with the switch search run to its end and the
// stop joined at once. True when the trajectory holds the whole move.
bool BuildBeyondStop(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                     const KnotTrajectory& trajectory, StopSlotRoles& roles);

// True when the stop from a knot moving forwards at acceleration 0, `along`
// units short of the target, certainly ends beyond it. Every class brakes
// from there with the record's deceleration and jerk, time-optimally, over
// a closed-form length; within the stop bounds' margins of it on both sides
// nothing is decided. For a knot a velocity transition under the record has
// just ended: that transition checked the other limits the stop asks for.
// A finite `along` has both positions finite.
bool CruiseStopPassesTarget(const KnotSample& cruise, double along, const LimitRecord& limits);

// The phase inside which braking must begin: the last candidate phase whose
// start knot still stops short of the target. Leaves in the low slot the stop
// from that start knot (when it moved past the first candidate) and in the
// high slot the first stop found that reaches the target. A stop that cannot
// be built ends the search with an iterator at the end.
CandidatePhaseIterator FindSwitchPhase(KnotRange range, const ExtendedPosition& target, const ClassLimits& limits,
                                       StopSlotRoles& roles);
