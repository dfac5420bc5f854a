#include "axis/planner/moves/beyond_stop.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "axis/planner/transitions/stops.h"
#include "axis/planner/search/switch_search_solve.h"
#include "axis/planner/search/switch_search_start.h"

namespace {


// Builds into the slot the stop from a knot's state; the slot is engaged
// only when the whole stop was built.
bool BuildStopFrom(StopSlot& slot, const KnotSample& from, const ClassLimits& limits) {
    slot.reset();
    KnotBuffer11& stop = slot.emplace();
    stop.Reset(from);
    if (AppendStopOfClass(limits, stop.View())) return true;
    slot.reset();
    return false;
}

bool SameStart(const KnotSample& s, const TrajectoryKnot& k) {
    return s.position.millions == k.position.millions && s.position.remainder == k.position.remainder &&
           s.velocity == k.velocity && s.acceleration == k.acceleration;
}

// The slot of a role must hold the stop from the knot; rebuilt when its
// start differs in any bit that compares. A slot still owed its stop is
// given it, when that is the one from the knot, as the entry would have
// built it.
bool EnsureStopFrom(const StopSlotRoles& roles, uint32_t index, const TrajectoryKnot& from, const ClassLimits& limits) {
    StopSlot& slot = roles.Slot(index);
    const OwedStop* owed = roles.owed;
    if (owed != nullptr && owed->slot == index && !slot.has_value()) {
        if (!SameStart(owed->Start(), from)) return BuildStopFrom(slot, from, limits);
        if (!BuildStopFrom(slot, owed->from, limits)) return false;
        if (owed->mirrored) slot->View().Mirror();
        return true;
    }
    // a slot left empty by a stop that a bound settled is built now
    if (slot.has_value() && SameStart(slot->knots[0], from)) return true;
    return BuildStopFrom(slot, from, limits);
}

// The switch phase and the two bracketing stops, after PrepareCruise's
// Search; the class limits are made only here, for a plan that searches.
// True when the trajectory ends with the switch phase.
[[gnu::always_inline]] inline bool PrepareSwitch(const ExtendedPosition& target, const KnotTrajectory& trajectory,
                                                 StopSlotRoles& roles, const ClassLimits& classLimits,
                                                 const StopBoundLimits& bounds) {
    const CandidatePhaseIterator phase = FindSwitchPhase(trajectory.Range(), target, classLimits, roles, &bounds);
    if (phase.AtEnd()) return false;
    const auto cut = static_cast<uint64_t>(phase.cur - trajectory.knots) + 1;
    if (cut < trajectory.Count()) *trajectory.count = cut;
    if (trajectory.Count() < 2) return false;
    const TrajectoryKnot& k = trajectory.knots[trajectory.Count() - 2];
    const TrajectoryKnot& l = trajectory.knots[trajectory.Count() - 1];
    if (!EnsureStopFrom(roles, roles.low, k, classLimits)) return false;
    return EnsureStopFrom(roles, roles.high, l, classLimits);
}

}  // namespace

namespace {

// Whether the stop from a knot ends short of the target (its residual > 0),
// where BoundStopReach tells it; nothing where it does not.
std::optional<bool> StopsShortByBound(const TrajectoryKnot& k, const ExtendedPosition& target,
                                      const StopBoundLimits& bounds) {
    const double ahead = ExtendedPosition::Subtract(target, k.position).ToDouble();
    const bool forwards = k.velocity > 0;
    switch (BoundStopReach(KnotState(k), forwards ? ahead : -ahead, bounds.record, bounds.higher)) {
        case StopReach::Unknown: return std::nullopt;
        case StopReach::Passes: return !forwards;
        case StopReach::StopsShort: return forwards;
    }
    TrapUnreachable();
}

}  // namespace

CandidatePhaseIterator FindSwitchPhase(KnotRange range, const ExtendedPosition& target, const ClassLimits& limits,
                                       StopSlotRoles& roles, const StopBoundLimits* bounds) {
    CandidatePhaseIterator current{range, range.begin, range.Size() > 1 ? range.begin + 1 : range.begin};
    if (range.Size() == 0) current.cur = range.end;
    while (!current.AtEnd() && !current.IsCandidate()) {
        ++current.prev;
        ++current.cur;
    }
    // without any candidate there is nothing to advance to
    if (current.AtEnd()) return current;
    CandidatePhaseIterator next = current;
    next.Advance();
    while (!next.AtEnd()) {
        CandidatePhaseIterator after = next;
        after.Advance();
        StopSlot& spare = roles.Spare();
        bool stopsShort;
        const std::optional<bool> bound = bounds != nullptr && !(next.prev == current.cur && after.AtEnd())
                                              ? StopsShortByBound(*next.prev, target, *bounds)
                                              : std::nullopt;
        if (bound) {
            // the slot as the build would leave it, the stop still to be made
            spare.reset();
            if (roles.owed != nullptr && roles.owed->slot == roles.spare) roles.owed = nullptr;
            stopsShort = *bound;
        } else {
            if (!BuildStopFrom(spare, *next.prev, limits)) {
                // a disengaged slot is never read: the search gives up
                current.cur = range.end;
                return current;
            }
            stopsShort = StopResidual(target, spare) > 0;
        }
        if (stopsShort) {
            std::swap(roles.low, roles.spare);
            current = next;
            next = after;
            continue;
        }
        std::swap(roles.high, roles.spare);
        break;
    }
    return current;
}

PlannerVariant PlanSwitchBeyondStop(const ExtendedPosition& target, const LimitRecord& limits,
                                    const HigherLimits& higher, const KnotTrajectory& trajectory,
                                    StopSlotRoles& roles) {
    const ClassLimits classLimits = ClassifyLimits(limits, higher);
    const StopBoundLimits bounds{limits, higher};
    if (!PrepareSwitch(target, trajectory, roles, classLimits, bounds)) return PlannerVariant::NoPlan();
    return StartSwitchSearch(target, classLimits, trajectory, roles);
}

bool BuildBeyondStop(const ExtendedPosition& target, const LimitRecord& limits, const HigherLimits& higher,
                     const KnotTrajectory& trajectory, StopSlotRoles& roles) {
    using namespace beyond_stop_detail;
    const uint32_t startIndex = trajectory.Count() == 0 ? 0u : static_cast<uint32_t>(trajectory.Count() - 1);
    switch (PrepareCruise(target, limits, higher, trajectory, roles)) {
        case EntryOutcome::Failed: return false;
        case EntryOutcome::Complete: return true;
        case EntryOutcome::Search: break;
    }
    const ClassLimits classLimits = ClassifyLimits(limits, higher);
    const StopBoundLimits bounds{limits, higher};
    if (!PrepareSwitch(target, trajectory, roles, classLimits, bounds)) return false;
    const SwitchSolution solution = RunSwitchSearch(target, classLimits, trajectory, roles);
    return ApplySwitchSolution(classLimits, trajectory, target, startIndex, solution);
}
