/*
 * Advances a planner's pending switch search by a few steps per call and, once the search has an
 * answer, turns it into a finished trajectory. A paused call leaves the bracket in the planner's
 * plan, so a later call goes on from there. On an answer the trajectory is copied, joined with the
 * chosen candidate and finished at the target, in that order and still in the mirrored frame if
 * the planner is mirrored. The frame is turned back after a successful join only.
 */
#include "axis/planner/moves/spread_search.h"

#include <optional>

#include "axis/planner/moves/axis_planner.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/search/switch_search.h"
#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

namespace {

// The bracket counts as closed when its two ends agree in x within these tolerances; one end is
// then chosen instead of stepping on.
constexpr double kSpreadBracketRelative = 1e-15;
constexpr double kSpreadBracketAbsolute = 1e-12;

const StopSlot& SpreadCandidateOf(const SwitchSearch& search, int32_t end) {
    return *(end != kLowerEnd ? search.bracket.High() : search.bracket.Low()).stop;
}

// The switch lies after the lower end's join time: while that is still
// ahead, nothing is due yet.
bool SwitchNotYetDue(const SwitchSearch& search, const KnotTrajectory& trajectory, double elapsed) {
    return CandidateJoinTime(SpreadCandidateOf(search, kLowerEnd), trajectory) >= elapsed;
}

SpreadSearchResult SpreadSearchAndJoin(bool resume, double elapsed, const AxisPlanner& planner, SwitchSearch& search,
                                 const LimitRecord& limits, const LimitRecord& second, const KnotTrajectory& trajectory) {
    if (!resume && SwitchNotYetDue(search, trajectory, elapsed)) return SpreadSearchResult::Paused;
    int32_t end = kLowerEnd;
    for (;;) {
        const ItpSettings settings{};
        const int32_t written = SwitchSearchStep(settings, search);
        if ((written == kUpperEnd ? search.bracket.High() : search.bracket.Low()).residual == 0) {
            end = written;
            break;
        }
        // Both end tests come before the pause test, so a search that has just finished is joined
        // in this call even when its switch is still ahead.
        if (IsNearlyEqual(search.bracket.Low().x, search.bracket.High().x, kSpreadBracketRelative,
                          kSpreadBracketAbsolute)) {
            end = ChooseClosedBracketEnd(search);
            break;
        }
        if (search.iterations >= settings.maxIterations) break;  // gives up with the lower end
        if (SwitchNotYetDue(search, trajectory, elapsed)) return SpreadSearchResult::Paused;
    }
    const StopSlot& candidate = SpreadCandidateOf(search, end);
    const JoinDecision decision{end, CandidateJoinTime(candidate, trajectory)};
    // The copy has to be taken before the join, which may cut the trajectory: the finish reads it
    // as its reference.
    std::optional<KnotBuffer11> snapshot = SnapshotTrajectory(trajectory);
    if (!snapshot) return SpreadSearchResult::JoinFailed;
    DropElapsedFromSnapshot(snapshot, elapsed);
    if (!snapshot) RaiseAbsentValue();  // the snapshot now starts at the current instant
    if (!JoinCandidateAt(decision, search, trajectory)) return SpreadSearchResult::JoinFailed;
    // The knots are still mirrored here, so the target must be negated to match: a plan target of
    // 5 is approached as -5.
    const ExtendedPosition endTarget =
        planner.mirrored ? ExtendedPosition::Negate(planner.planTarget) : planner.planTarget;
    // the class limits only for the finish: most cycles of a search pause
    const ClassLimits classLimits = ClassifyLimits(limits, MakeHigherLimits(limits, second));
    FinishAtTarget(classLimits, candidate, snapshot->View(), trajectory, endTarget, 0);
    return SpreadSearchResult::Joined;
}

}  // namespace

SpreadSearchResult DriveSpreadSearch(bool resume, double elapsed, AxisPlanner& planner, const LimitRecord& limits,
                                     const LimitRecord& second, const KnotTrajectory& trajectory) {
    if (!planner.plan) RaiseAbsentValue();
    PlannerVariant& plan = *planner.plan;
    if (plan.index == kNoPlanIndex || plan.index == kCompletePlanIndex) return SpreadSearchResult::Paused;
    if (!plan.IsSearch()) TrapUnreachable();
    const SpreadSearchResult r = SpreadSearchAndJoin(resume, elapsed, planner, plan.search, limits, second, trajectory);
    if (r != SpreadSearchResult::Joined) return r;
    // A pause or a failed join has returned above with the flag unchanged, so a later call goes on
    // in the same frame. Flag and knots have to change together.
    if (planner.mirrored) {
        planner.mirrored = false;
        trajectory.Mirror();
    }
    // This follows the mirroring because planTarget is held in the unmirrored frame.
    trajectory.Last().position = planner.planTarget;
    return r;
}

bool LazySearchAndJoin(double elapsed, AxisPlanner& planner, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory) {
    return DriveSpreadSearch(false, elapsed, planner, limits, second, trajectory) == SpreadSearchResult::Joined;
}

bool ResumeSearchAndJoin(double elapsed, AxisPlanner& planner, const LimitRecord& limits, const LimitRecord& second,
                         const KnotTrajectory& trajectory) {
    return DriveSpreadSearch(true, elapsed, planner, limits, second, trajectory) == SpreadSearchResult::Joined;
}
