/*
 * Produces a trajectory ending at a target position, either as a plan that may leave a switch
 * search to be run later, or built outright. Both ways compare the target with the end of the stop
 * from the last knot and mirror the problem when it lies behind, so the planning beyond the stop
 * only ever works forwards. When an attempt from a moving start yields nothing, the entry state is
 * put back, the stop itself is appended and a second attempt starts from rest. The planning way
 * reports the mirroring to its caller, while the direct build undoes it before returning success.
 */
#include "axis/planner/moves/move_planning.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "axis/planner/moves/beyond_stop.h"
#include "axis/planner/moves/move_planning_entry.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"

namespace move_planning_detail {

bool AppendStopAsMove(const ExtendedPosition& target, const KnotTrajectory& trajectory, StopSlot& slot) {
    if (!trajectory.Append(EngagedStop(slot).View())) return false;
    SpreadEndError(trajectory, target);
    return true;
}

void MirrorProblem(const KnotTrajectory& trajectory, const StopSlotRoles& roles) {
    // mostly a plan's start, a single knot, mirrored inline
    if (trajectory.Count() == 1) {
        MirrorKnotState(trajectory.First());
    } else {
        trajectory.Mirror();
    }
    // An owed stop has not been built, so its slot is empty and there is nothing to mirror. The
    // flag records that the start copied before the mirroring still has the old direction.
    if (roles.owed != nullptr) {
        roles.owed->mirrored = true;
        return;
    }
    EngagedStop(roles.Low()).View().Mirror();
}

// The end of a stop is known to the rounding of its own sums, in units of
// the magnitudes that enter them.
constexpr double kStopEndRoundingUnits = 64 * std::numeric_limits<double>::epsilon();

AfterStop AppendStopBeforeMove(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                               const KnotTrajectory& trajectory, const EntryTrajectory& entry, bool mirrored,
                               StopSlotCache& cache) {
    // The count is cut back before mirroring, so only the entry's own knots are turned. With 3
    // knots at entry and 9 left mirrored by the failed attempt, the count returns to 3, those 3
    // are mirrored back, and the last is overwritten with its saved copy.
    entry.Restore(trajectory, mirrored);
    cache.Clear();
    // built in a slot first: the stop builders cannot be refused for room
    KnotBuffer11& stop = cache.slots[2].emplace();
    stop.Reset(trajectory.Last());
    const bool built = AppendStopForLimits(limits, higher, stop.View()) && trajectory.Append(stop.View());
    cache.slots[2].reset();
    if (!built) return AfterStop::Failed;
    // The knot the stop starts from. The index is valid because only an entry with at least one
    // knot can be moving.
    const ExtendedPosition from = trajectory.knots[entry.count - 1].position;
    const ExtendedPosition& end = trajectory.Last().position;
    const double length = std::fabs(ExtendedPosition::Subtract(end, from).ToDouble());
    const double miss = std::fabs(ExtendedPosition::Subtract(target, end).ToDouble());
    // The tolerance grows with the distances involved: a length of 100 and remainders of 0 and 100
    // allow a miss of about 200 * 1.4e-14 = 2.8e-12. A miss that is not a number fails the
    // comparison and leads to a move from rest.
    if (miss <= kStopEndRoundingUnits * (length + std::fabs(from.remainder) + std::fabs(end.remainder))) {
        SpreadEndError(trajectory, target);
        trajectory.Last().position = target;
        return AfterStop::AtTarget;
    }
    return AfterStop::MoveFromRest;
}

[[gnu::noinline]] bool PlanMoveOnceOutOfLine(const ExtendedPosition& target, const LimitRecord& limits,
                                             const HigherLimits& higher, const KnotTrajectory& trajectory,
                                             StopSlotCache& cache, PlannerVariant& plan) {
    return PlanMoveOnce(target, limits, higher, trajectory, cache, plan);
}

}  // namespace move_planning_detail

using namespace move_planning_detail;

namespace {

bool BuildMoveOnce(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                   const KnotTrajectory& trajectory, StopSlotCache& cache, bool& mirrored) {
    StopSlotRoles roles = EntryRoles(cache);
    // An owed stop is constructed inside this storage and roles points to it, so it has to live as
    // long as roles is used.
    OwedStopPlace owed;
    switch (LocateTarget(target, limits, higher, trajectory, roles, owed, AllLimitsUsable(limits, higher))) {
        case StopSide::StopFailed: return false;
        case StopSide::AtStop:
            if (!AppendStopAsMove(target, trajectory, roles.Low())) return false;
            break;
        case StopSide::Behind:
            MirrorProblem(trajectory, roles);
            // Set only while the trajectory is turned round. If the build below fails, the flag
            // stays true and tells the caller's restore to mirror the entry knots back.
            mirrored = true;
            if (!BuildBeyondStop(ExtendedPosition::Negate(target), limits, higher, trajectory, roles)) return false;
            trajectory.Mirror();
            mirrored = false;
            break;
        case StopSide::Ahead:
            if (!BuildBeyondStop(target, limits, higher, trajectory, roles)) return false;
            break;
    }
    // exactly at the target, whatever error the construction left
    trajectory.Last().position = target;
    return true;
}

}  // namespace

bool PlanMoveToPositionIn(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                          const KnotTrajectory& trajectory, StopSlotCache& cache, PlannerVariant& plan) {
    return PlanMoveToPositionInline(target, limits, higher, trajectory, cache, plan);
}

PlannedMove PlanMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                               const KnotTrajectory& trajectory, StopSlotCache& cache) {
    // one object returned, built in the caller's place
    PlannedMove move;
    move.mirrored = PlanMoveToPositionIn(target, limits, higher, trajectory, cache, move.plan);
    return move;
}

bool BuildMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                         const KnotTrajectory& trajectory, StopSlotCache& cache) {
    // Captured before the first attempt, which may overwrite the last knot.
    const EntryTrajectory entry(trajectory);
    bool mirrored = false;
    if (BuildMoveOnce(target, limits, higher, trajectory, cache, mirrored)) return true;
    if (!entry.Moving()) return false;
    switch (AppendStopBeforeMove(target, limits, higher, trajectory, entry, mirrored, cache)) {
        case AfterStop::Failed: return false;
        case AfterStop::AtTarget: return true;
        case AfterStop::MoveFromRest: break;
    }
    // The restore already returned the trajectory to its original direction, so the second attempt
    // starts unmirrored. Its failure is final, as there is no further stop to take.
    mirrored = false;
    return BuildMoveOnce(target, limits, higher, trajectory, cache, mirrored);
}

bool BuildMoveToTarget(const ExtendedPosition& target, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory) {
    StopSlotCache cache{};
    return BuildMoveToPosition(target, limits, MakeHigherLimits(limits, second), trajectory, cache);
}
