// Planning a move whose target lies beyond the point where the axis would
// come to rest: reach the command velocity, then either cruise and stop at
// the target, or find the phase inside which braking must begin and bracket
// the switch instant by two cached stops.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/search/cruise_and_stop.h"
#include "axis/planner/search/switch_search.h"
#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/transitions/velocity_approach.h"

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
    // To the next candidate phase; never beyond the end. Inline: the
    // search keeps its iterators in registers.
    void Advance() {
        if (AtEnd()) return;
        do {
            ++prev;
            ++cur;
        } while (!AtEnd() && !IsCandidate());
    }
};

// The direct road: the same, with the switch search run to its end and the
// stop joined at once. True when the trajectory holds the whole move.
bool BuildBeyondStop(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                     const KnotTrajectory& trajectory, StopSlotRoles& roles);

// The record and higher limits a class was made from, for the stop bounds.
struct StopBoundLimits {
    const LimitRecord& record;
    const HigherLimits& higher;
};

// The phase inside which braking must begin: the last candidate phase whose
// start knot still stops short of the target. Leaves in the low slot the stop
// from that start knot (when it moved past the first candidate) and in the
// high slot the first stop found that reaches the target. A stop that cannot
// be built ends the search with an iterator at the end. Given the limits the
// class was made from, a stop whose side BoundStopReach tells is not built
// unless it ends as a bracket end whatever its side (from the knot ending the
// current phase, with no candidate after): its slot is left empty, the owed
// stop no longer owed there, as the build would have left it.
CandidatePhaseIterator FindSwitchPhase(KnotRange range, const ExtendedPosition& target, const ClassLimits& limits,
                                       StopSlotRoles& roles, const StopBoundLimits* bounds = nullptr);

namespace beyond_stop_detail {

// CruiseStopPassesTarget, inline in the entry: every plan asks it once.
// `usable` for limits AllLimitsUsable passed: the velocity limit's test left out.
[[gnu::always_inline]] inline bool StopPassesTarget(const KnotSample& cruise, double along, const LimitRecord& l,
                                                    bool usable = false) {
    const double u = cruise.velocity;
    const bool cruising = IsPositiveFinite(u), finiteAlong = std::fabs(along) <= std::numeric_limits<double>::max();
    if (!((cruise.acceleration == 0) & cruising & finiteAlong && (usable || IsPositiveFinite(l.velocity))))
        return false;
    const double reach = along + kStopBoundMarginUnits + kStopBoundMarginRelative * std::fabs(along);
    if (!(reach > 0)) return true;
    const double shorter = reach * (1 + kStopBoundMarginRelative);
    const double D = l.deceleration;
    const double J = l.jerk;
    // Length u^2 / (2 D) + u D / (2 J) once the ramp reaches D (u J >= D^2),
    // else u sqrt(u / J); compared without a division or a root.
    if (u * J >= D * D) return shorter * (2 * D * J) < u * (u * J + D * D);
    return shorter * shorter * J < u * u * u;
}

enum class EntryOutcome { Failed, Complete, Search };

// AppendVelocityTransition for limits AllLimitsUsable passed, bit for bit:
// its rise from rest or from a cruise to a higher target is the approach
// alone, taken here without the call into the transition and without its
// tests of the limits again. Of the state's tests only the position's is
// left: an acceleration 0 is finite, and so is a velocity in [0, target].
// Every other case goes to the transition's body, its own test of the case
// not asked twice.
[[gnu::always_inline]] inline bool TransitionWithUsableLimits(double targetVelocity, const LimitRecord& limits,
                                                              const HigherLimits& higher,
                                                              const KnotTrajectory& trajectory) {
    if (trajectory.Count() != 0) {
        const TrajectoryKnot& L = trajectory.Last();
        if (IsRiseToTarget(L, targetVelocity)) {
            if (!std::isfinite(L.position.remainder)) return false;
            return AppendVelocityApproach(
                ApproachLimits{targetVelocity, -limits.deceleration, limits.acceleration, limits.jerk}, trajectory);
        }
    }
    return AppendVelocityTransitionBody(targetVelocity,
                                        TransitionLimits{limits.acceleration, limits.deceleration, limits.jerk},
                                        higher, trajectory);
}

// The steps both roads share up to the cruise: the velocity phase and the
// cruise-and-stop attempt. On Search the switch phase is still to be found.
// `usable` as for StopForLimits.
[[gnu::always_inline]] inline EntryOutcome PrepareCruise(const ExtendedPosition& target, const LimitRecord& limits,
                                                         const HigherLimits& higher, const KnotTrajectory& trajectory,
                                                         StopSlotRoles& roles, bool usable = false) {
    // field by field: a mirrored start was just written so
    const KnotSample first = KnotState(trajectory.First());
    const bool transition =
        usable ? TransitionWithUsableLimits(limits.velocity, limits, higher, trajectory)
               : AppendVelocityTransition(limits.velocity,
                                          TransitionLimits{limits.acceleration, limits.deceleration, limits.jerk},
                                          higher, trajectory);
    if (!transition) return EntryOutcome::Failed;
    // the current state stays bit for bit what it was
    TrajectoryKnot& head = trajectory.First();
    head.position = first.position;
    head.velocity = first.velocity;
    head.acceleration = first.acceleration;

    // A stop from the cruise that surely passes the target is not built:
    // the search below builds the stops it needs, this one only where its
    // start is the switch phase's end.
    const TrajectoryKnot& cruiseStart = trajectory.Last();
    if (cruiseStart.acceleration == 0 &&
        StopPassesTarget(cruiseStart, ExtendedPosition::Subtract(target, cruiseStart.position).ToDouble(), limits,
                         usable)) {
        roles.Spare().reset();
    } else {
        // a stop that reaches the target is the plan's end: its slot is not read again
        const CruiseAndStopResult cruise =
            ApproachTargetAfterStopInPlace(target, limits, higher, trajectory, roles.Spare(), usable);
        if (!cruise.ok) return EntryOutcome::Failed;
        if (cruise.reached) return EntryOutcome::Complete;
    }
    std::swap(roles.high, roles.spare);
    return EntryOutcome::Search;
}

}  // namespace beyond_stop_detail

// True when the stop from a knot moving forwards at acceleration 0, `along`
// units short of the target, certainly ends beyond it. Every class brakes
// from there with the record's deceleration and jerk, time-optimally, over
// a closed-form length; within the stop bounds' margins of it on both sides
// nothing is decided. For a knot a velocity transition under the record has
// just ended: that transition checked the other limits the stop asks for.
// A finite `along` has both positions finite.
inline bool CruiseStopPassesTarget(const KnotSample& cruise, double along, const LimitRecord& limits) {
    return beyond_stop_detail::StopPassesTarget(cruise, along, limits);
}

// PlanBeyondStop after the cruise: the switch phase, its bracketing stops
// and the search, out of line (a few moves search).
PlannerVariant PlanSwitchBeyondStop(const ExtendedPosition& target, const LimitRecord& limits,
                                    const HigherLimits& higher, const KnotTrajectory& trajectory,
                                    StopSlotRoles& roles);

// The planned road: the plan state (NoPlan, CompletePlan or a switch search
// to be run later). The target lies beyond the end of the low slot's stop,
// which is the stop from the trajectory's last knot. Inline: the entry of
// every move runs it, and most end with the cruise.
// `usable` as for StopForLimits.
[[gnu::always_inline]] inline PlannerVariant PlanBeyondStop(const ExtendedPosition& target, const LimitRecord& limits,
                                                            const HigherLimits& higher,
                                                            const KnotTrajectory& trajectory, StopSlotRoles& roles,
                                                            bool usable = false) {
    using namespace beyond_stop_detail;
    switch (PrepareCruise(target, limits, higher, trajectory, roles, usable)) {
        case EntryOutcome::Failed: return PlannerVariant::NoPlan();
        case EntryOutcome::Complete: return PlannerVariant::CompletePlan();
        case EntryOutcome::Search: break;
    }
    return PlanSwitchBeyondStop(target, limits, higher, trajectory, roles);
}
