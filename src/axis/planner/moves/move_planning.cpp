#include "axis/planner/moves/move_planning.h"

#include <utility>

#include "axis/planner/moves/beyond_stop.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"

namespace {

enum class StopSide { StopFailed, AtStop, Behind, Ahead };

// Builds in slot 2 the stop from the trajectory's last knot and tells on
// which side of its end the target lies; slot 2 becomes the low slot.
StopSide LocateTarget(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                      const KnotTrajectory& trajectory, StopSlotRoles& roles) {
    StopSlot& slot = roles.cache->slots[2];
    slot.reset();
    KnotBuffer11& stop = slot.emplace();
    stop.Reset(trajectory.Last());
    if (!AppendStopForLimits(limits, higher, stop.View())) {
        slot.reset();
        return StopSide::StopFailed;
    }
    const double d = StopResidual(target, slot);
    roles.low = 2;
    roles.high = 1;
    roles.spare = 0;
    if (d == 0) return StopSide::AtStop;
    if (d < 0) return StopSide::Behind;
    return StopSide::Ahead;  // also a residual that is not a number
}

// The target is the stop's own end: the stop is the move.
bool AppendStopAsMove(const ExtendedPosition& target, const KnotTrajectory& trajectory, StopSlot& slot) {
    if (!trajectory.Append(EngagedStop(slot).View())) return false;
    SpreadEndError(trajectory, target);
    return true;
}

void MirrorProblem(const KnotTrajectory& trajectory, StopSlot& slot) {
    trajectory.Mirror();
    EngagedStop(slot).View().Mirror();
}

}  // namespace

PlannedMove PlanMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                               const KnotTrajectory& trajectory, StopSlotCache& cache) {
    StopSlotRoles roles{&cache, 0, 1, 2};
    PlannedMove move;
    switch (LocateTarget(target, limits, higher, trajectory, roles)) {
        case StopSide::StopFailed: move.plan = PlannerVariant::NoPlan(); break;
        case StopSide::AtStop:
            move.plan = AppendStopAsMove(target, trajectory, roles.Low()) ? PlannerVariant::CompletePlan()
                                                                           : PlannerVariant::NoPlan();
            break;
        case StopSide::Behind:
            MirrorProblem(trajectory, roles.Low());
            move.mirrored = true;
            move.plan = PlanBeyondStop(ExtendedPosition::Negate(target), limits, higher, trajectory, roles);
            break;
        case StopSide::Ahead: move.plan = PlanBeyondStop(target, limits, higher, trajectory, roles); break;
    }
    return move;
}

bool BuildMoveToPosition(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                         const KnotTrajectory& trajectory, StopSlotCache& cache) {
    StopSlotRoles roles{&cache, 0, 1, 2};
    switch (LocateTarget(target, limits, higher, trajectory, roles)) {
        case StopSide::StopFailed: return false;
        case StopSide::AtStop:
            if (!AppendStopAsMove(target, trajectory, roles.Low())) return false;
            break;
        case StopSide::Behind:
            MirrorProblem(trajectory, roles.Low());
            if (!BuildBeyondStop(ExtendedPosition::Negate(target), limits, higher, trajectory, roles)) return false;
            trajectory.Mirror();
            break;
        case StopSide::Ahead:
            if (!BuildBeyondStop(target, limits, higher, trajectory, roles)) return false;
            break;
    }
    // exactly at the target, whatever error the construction left
    trajectory.Last().position = target;
    return true;
}

bool BuildMoveToTarget(const ExtendedPosition& target, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory) {
    StopSlotCache cache{};
    return BuildMoveToPosition(target, limits, MakeHigherLimits(limits, second), trajectory, cache);
}
