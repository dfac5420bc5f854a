// Running a switch search to its end in one call and putting the chosen
// candidate onto the trajectory, for planning that must hand back the
// complete move at once.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/search/switch_search.h"

struct SwitchSolution {
    bool solved = false;                // false when no switch shape applies
    std::optional<KnotBuffer11> stop;   // the chosen end's candidate: switch state to rest
    double switchTime = 0.0;            // on the trajectory's time axis
};

// How a search ended.
enum class SearchStatus : uint64_t {
    IterationLimit = 0,
    BracketConverged = 2,
    ExactEntry = 3,    // `first` is the entry whose residual is exactly 0
    NoSignChange = 4,  // both ends' residuals have the same sign bit
};

struct SearchResult {
    BracketEntry first;   // the exact entry, or the low end
    BracketEntry second;  // the high end; not set for ExactEntry
    SearchStatus status = SearchStatus::IterationLimit;
};

// Picks the shape and kind for the trajectory's last phase and runs its
// search to the end over the candidates in the roles' low and high slots.
SwitchSolution RunSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                               const KnotTrajectory& trajectory, const StopSlotRoles& roles);

// The same for a given shape description (any of the sixteen kinds).
SwitchSolution SolveSwitchSearch(const SwitchShapeDescription& shape, const ExtendedPosition& target,
                                 const KnotTrajectory& trajectory, const StopSlotRoles& roles);

// The search loop over the described shape's interval.
SearchResult IterateSwitchSearch(const SwitchShapeDescription& shape, const ItpSettings& settings,
                                 const StopSlotRoles& roles, const ExtendedPosition& target);

// The low end while its stop, still moving towards the target, ends short
// of it (residual and final velocity of the same sign bit), else the high end.
const BracketEntry& PickNearSideEnd(const BracketEntry& first, const BracketEntry& second);

// Cuts the trajectory at the switch time, continues it with the solution's
// stop and finishes it at the target, keeping the knots up to `startIndex`.
// False when nothing was solved or the stop does not fit.
bool ApplySwitchSolution(const ClassLimits& limits, const KnotTrajectory& trajectory, const ExtendedPosition& target,
                         uint32_t startIndex, const SwitchSolution& solution);
