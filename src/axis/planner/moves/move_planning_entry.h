// The entry of a move's planning, inline where the axis planner plans:
// every plan runs it once, and most end within it. PlanMoveToPositionIn is
// PlanMoveToPositionInline out of line.
#pragma once

#include <new>
#include <optional>
#include <type_traits>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/moves/beyond_stop.h"
#include "axis/planner/moves/move_planning.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/transitions/stops.h"
#include "runtime/services/fatal.h"

namespace move_planning_detail {

enum class StopSide { StopFailed, AtStop, Behind, Ahead };

// Where the entry's owed stop is made, only when the entry owes it: an
// entry that builds its stop never reads it, so it is not written first.
struct OwedStopPlace {
    alignas(OwedStop) unsigned char bytes[sizeof(OwedStop)];

    OwedStop* Owe(uint32_t slot, const KnotSample& from) {
        OwedStop* owed = new (bytes) OwedStop;
        owed->slot = slot;
        CopyKnotState(owed->from, from);
        owed->mirrored = false;
        return owed;
    }
};
static_assert(std::is_trivially_destructible_v<OwedStop>);

// The side of the target when bounds of the stop from a moving start tell
// it without the stop; a stop from rest is its start and costs nothing.
// `usable`: AllLimitsUsable of the limits; the bound tells nothing without.
[[gnu::always_inline]] inline std::optional<StopSide> SideWithoutStop(const ExtendedPosition& target,
                                                                     const LimitRecord& limits,
                                                                     const HigherLimits& higher,
                                                                     const KnotSample& start, bool usable) {
    if (start.velocity == 0 || !usable) return std::nullopt;
    const bool forwards = start.velocity > 0;
    switch (BoundEntryStopReachToTarget(start, target, limits, higher)) {
        case StopReach::Unknown: return std::nullopt;
        case StopReach::Passes: return forwards ? StopSide::Behind : StopSide::Ahead;
        case StopReach::StopsShort: return forwards ? StopSide::Ahead : StopSide::Behind;
    }
    TrapUnreachable();
}

// The roles at a move's entry: the low slot, 2, holds or is owed the stop
// from the trajectory's last knot.
inline StopSlotRoles EntryRoles(StopSlotCache& cache) { return StopSlotRoles{&cache, 2, 1, 0}; }

// Tells on which side of the end of the stop from the trajectory's last knot
// the target lies; slot 2, the low slot, holds that stop, or is owed it when
// its bound told the side. The roles come as EntryRoles makes them;
// `usable` is AllLimitsUsable of the limits.
[[gnu::always_inline]] inline StopSide LocateTarget(const ExtendedPosition& target, const LimitRecord& limits,
                                                   const HigherLimits& higher, const KnotTrajectory& trajectory,
                                                   StopSlotRoles& roles, OwedStopPlace& owed, bool usable) {
    StopSlot& slot = roles.cache->slots[2];
    slot.reset();
    const KnotSample& start = trajectory.Last();
    if (const std::optional<StopSide> side = SideWithoutStop(target, limits, higher, start, usable)) {
        roles.owed = owed.Owe(2, start);
        return *side;
    }
    // From rest the stop is the start itself: its end is known without it,
    // and it is owed until a search asks for it. A target exactly there
    // takes the stop as the move, below.
    if (start.velocity == 0 && start.acceleration == 0 && StopFromRestBuilds(limits, higher, start, usable)) {
        const double d = ExtendedPosition::Subtract(target, start.position).ToDouble();
        if (d != 0) {
            roles.owed = owed.Owe(2, start);
            return d < 0 ? StopSide::Behind : StopSide::Ahead;  // a residual that is not a number is ahead
        }
    }
    KnotBuffer11& stop = slot.emplace();
    stop.Reset(start);
    if (!AppendStopForLimits(limits, higher, stop.View())) {
        slot.reset();
        return StopSide::StopFailed;
    }
    const double d = StopResidual(target, slot);
    if (d == 0) return StopSide::AtStop;
    if (d < 0) return StopSide::Behind;
    return StopSide::Ahead;  // also a residual that is not a number
}

// The target is the stop's own end: the stop is the move.
bool AppendStopAsMove(const ExtendedPosition& target, const KnotTrajectory& trajectory, StopSlot& slot);

// The problem seen from the other side: the trajectory and the low slot's
// stop (or the owed one's start) mirrored.
void MirrorProblem(const KnotTrajectory& trajectory, const StopSlotRoles& roles);

// The trajectory as it came, before a failed attempt appended, cut or
// mirrored it: the knots before its last one are never written. Only a
// moving one is ever restored, so only its last knot is kept.
struct EntryTrajectory {
    uint64_t count;
    bool moving;
    union Kept {
        Kept() : none(0) {}
        char none;
        TrajectoryKnot knot;  // made only for a moving entry
    } last;

    explicit EntryTrajectory(const KnotTrajectory& t) : count(t.Count()), moving(false) {
        if (!count) return;
        const TrajectoryKnot& k = t.Last();
        moving = k.velocity != 0 || k.acceleration != 0;
        if (!moving) return;
        new (&last.knot) TrajectoryKnot;
        CopyKnot(last.knot, k);
    }
    void Restore(const KnotTrajectory& t, bool mirrored) const {
        if (!moving) TrapUnreachable();
        *t.count = count;
        if (mirrored) t.Mirror();
        t.Last() = last.knot;
    }
    bool Moving() const { return moving; }
};

// From a moving state every target must be reached: when planning beyond
// the stop found no phase to brake in (a target within rounding of the
// stop's end can do that), the trajectory takes the stop itself. A target
// within the stop's rounding is then its end; any other is a move from the
// stop's end, which is at rest. False when the stop cannot be built.
enum class AfterStop { Failed, AtTarget, MoveFromRest };
AfterStop AppendStopBeforeMove(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                               const KnotTrajectory& trajectory, const EntryTrajectory& entry, bool mirrored,
                               StopSlotCache& cache);

// Each plan is made in place in `plan`, which holds no search yet (its
// record is trivially destructible, so a plan is made over it): a plan with
// a search is large. Answers whether it was made for the mirrored problem.
// Inline in the entry: every plan runs it once.
static_assert(std::is_trivially_destructible_v<PlannerVariant>);
[[gnu::always_inline]] inline bool PlanMoveOnce(const ExtendedPosition& target, const LimitRecord& limits,
                                                const HigherLimits& higher, const KnotTrajectory& trajectory,
                                                StopSlotCache& cache, PlannerVariant& plan) {
    StopSlotRoles roles = EntryRoles(cache);
    OwedStopPlace owed;
    ExtendedPosition goal;
    bool mirrored = false;
    // the limits' tests once for the bound and the stops of the entry
    const bool usable = AllLimitsUsable(limits, higher);
    switch (LocateTarget(target, limits, higher, trajectory, roles, owed, usable)) {
        case StopSide::StopFailed: plan.index = kNoPlanIndex; return false;
        case StopSide::AtStop:
            plan.index = AppendStopAsMove(target, trajectory, roles.Low()) ? kCompletePlanIndex : kNoPlanIndex;
            return false;
        case StopSide::Behind:
            MirrorProblem(trajectory, roles);
            goal = ExtendedPosition::Negate(target);
            mirrored = true;
            break;
        case StopSide::Ahead: goal = target; break;
        default: TrapUnreachable();
    }
    // one road for both sides: it is inline
    new (&plan) PlannerVariant(PlanBeyondStop(goal, limits, higher, trajectory, roles, usable));
    return mirrored;
}

// The second try, after a stop, is rare: only the first is inline.
bool PlanMoveOnceOutOfLine(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                           const KnotTrajectory& trajectory, StopSlotCache& cache, PlannerVariant& plan);

// PlanMoveToPositionIn itself.
[[gnu::always_inline]] inline bool PlanMoveToPositionInline(const ExtendedPosition& target, const LimitRecord& limits,
                                                            const HigherLimits& higher,
                                                            const KnotTrajectory& trajectory, StopSlotCache& cache,
                                                            PlannerVariant& plan) {
    const EntryTrajectory entry(trajectory);
    plan.index = kNoPlanIndex;
    bool mirrored = PlanMoveOnce(target, limits, higher, trajectory, cache, plan);
    if (plan.index != kNoPlanIndex || !entry.Moving()) return mirrored;
    switch (AppendStopBeforeMove(target, limits, higher, trajectory, entry, mirrored, cache)) {
        case AfterStop::Failed: plan.index = kNoPlanIndex; return false;
        case AfterStop::AtTarget: plan.index = kCompletePlanIndex; return false;
        case AfterStop::MoveFromRest: break;
    }
    plan.index = kNoPlanIndex;
    return PlanMoveOnceOutOfLine(target, limits, higher, trajectory, cache, plan);
}

}  // namespace move_planning_detail
