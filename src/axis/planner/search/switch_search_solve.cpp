/*
 * Runs a switch search to its end in one call and puts the chosen candidate onto the trajectory.
 * The last phase is first described as an interval of switch values, the loop then narrows that
 * interval, and one bracket entry is copied into the solution together with its join time. The
 * stops from K and L must already stand in the low and high slots, because only the later
 * candidates are built during the search. Applying the solution is a separate call that must get
 * the same trajectory, since the switch time lies on its time axis.
 */
#include "axis/planner/search/switch_search_solve.h"

#include <cmath>

#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/search/switch_search_start.h"
#include "math/nearly_equal.h"

SearchResult IterateSwitchSearch(const SwitchShapeDescription& shape, const ItpSettings& settings,
                                 const StopSlotRoles& roles, const ExtendedPosition& target) {
    SwitchSearch s;
    InitSearchBracket(s.bracket, shape.x0, shape.x1, roles, target);
    s.shape = shape;
    s.target = target;
    s.radius = InitProjectionRadius(shape.x0, shape.x1, settings);
    s.iterations = 0;
    const SearchBracket& b = s.bracket;

    // Zero residuals are tested before the sign bits, because a zero carries a sign bit too and
    // would otherwise count as lying on one side of the target.
    if (b.Low().residual == 0) return SearchResult{b.Low(), {}, SearchStatus::ExactEntry};
    if (b.High().residual == 0) return SearchResult{b.High(), {}, SearchStatus::ExactEntry};
    if (std::signbit(b.Low().residual) == std::signbit(b.High().residual))
        return SearchResult{b.Low(), b.High(), SearchStatus::NoSignChange};

    while (true) {
        const int32_t end = SwitchSearchStep(settings, s);
        // Each step replaces just one end, so this is the only residual that can have become 0; b
        // refers to the live bracket and shows the step's result.
        const BracketEntry& fresh = end == kUpperEnd ? b.High() : b.Low();
        if (fresh.residual == 0) return SearchResult{fresh, {}, SearchStatus::ExactEntry};
        // Tested before the iteration limit, so a bracket that closes on the last allowed step
        // still reports convergence.
        if (IsNearlyEqual(b.Low().x, b.High().x, settings.relativeTolerance, settings.absoluteTolerance))
            return SearchResult{b.Low(), b.High(), SearchStatus::BracketConverged};
        if (s.iterations >= settings.maxIterations) return SearchResult{b.Low(), b.High(), SearchStatus::IterationLimit};
    }
}

const BracketEntry& PickNearSideEnd(const BracketEntry& first, const BracketEntry& second) {
    if (first.stop == nullptr) RaiseAbsentValue();
    const KnotBuffer11& stop = EngagedStop(*first.stop);
    if (stop.count < 2) RaiseAbsentValue();
    // The velocity with which the stop runs into its final phase.
    const double v = stop.knots[stop.count - 2].velocity;
    return std::signbit(first.residual) == std::signbit(v) ? first : second;
}

SwitchSolution SolveSwitchSearch(const SwitchShapeDescription& shape, const ExtendedPosition& target,
                                 const KnotTrajectory& trajectory, const StopSlotRoles& roles) {
    const SearchResult r = IterateSwitchSearch(shape, RelativeItpSettings(), roles, target);
    // Only a closed bracket offers a choice of ends. An exact entry leaves `second` unset, and a
    // residual of +0 with a negative velocity would select it. Without a sign change the low end
    // is used, and the solution still counts as solved.
    const bool closed = r.status == SearchStatus::IterationLimit || r.status == SearchStatus::BracketConverged;
    const BracketEntry& chosen = closed ? PickNearSideEnd(r.first, r.second) : r.first;
    if (chosen.stop == nullptr) RaiseAbsentValue();
    SwitchSolution solution;
    solution.solved = true;
    solution.switchTime = CandidateJoinTime(*chosen.stop, trajectory);
    solution.stop = *chosen.stop;
    return solution;
}

SwitchSolution RunSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                               const KnotTrajectory& trajectory, const StopSlotRoles& roles) {
    const std::optional<SwitchShapeDescription> shape = DescribeSwitchSearch(target, limits, trajectory);
    if (!shape) return SwitchSolution{};
    return SolveSwitchSearch(*shape, target, trajectory, roles);
}

bool ApplySwitchSolution(const ClassLimits& limits, const KnotTrajectory& trajectory, const ExtendedPosition& target,
                         uint32_t startIndex, const SwitchSolution& solution) {
    if (!solution.solved) return false;
    // The order matters: the cut makes the switch instant the last knot, which then takes the
    // stop's own first state. The stop thus continues from exactly the values it was built from,
    // while the knot's time remains that of the cut.
    trajectory.TruncateAt(solution.switchTime);
    StopSlot stop = solution.stop;
    KnotBuffer11& s = EngagedStop(stop);
    TrajectoryKnot& last = trajectory.Last();
    last.position = s.knots[0].position;
    last.velocity = s.knots[0].velocity;
    last.acceleration = s.knots[0].acceleration;
    // By now the trajectory is already cut and its last knot overwritten, so false here, unlike
    // the early return above, does not mean an unchanged trajectory.
    if (!trajectory.Append(s.View())) return false;
    FinishAtTarget(limits, stop, trajectory, trajectory, target, startIndex);
    return true;
}
