/*
 * Turns a plan into finished knots on the trajectory. A complete plan already has them, while a
 * search plan is realised according to its progress: the search is run to its end, a switch
 * already found is joined, or, without a bracket, a stop is joined at the trajectory's end. All of
 * this happens in the planned direction, and only afterwards is a mirrored trajectory turned back
 * and its last knot set to the target.
 */
#include "axis/planner/moves/plan_realisation.h"

#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/moves/move_planning.h"
#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

namespace {

// Closed-bracket test of the drivers that keep the absolute tolerance.
constexpr double kClosedBracketRelative = 1e-15;
constexpr double kClosedBracketAbsolute = 1e-12;

const StopSlot& RealisedCandidateOf(const SwitchSearch& search, int32_t end) {
    const BracketEntry& e = end != kLowerEnd ? search.bracket.High() : search.bracket.Low();
    return *e.stop;
}

// The trajectory may still be mirrored here, so the target is brought into the same direction: a
// target of 10 becomes -10.
ExtendedPosition EndTarget(const RealisationContext& c) {
    return *c.mirrored ? ExtendedPosition::Negate(*c.target) : *c.target;
}

// Joins the chosen end's candidate at its join time on a snapshot of the
// trajectory and finishes the end at the target.
bool JoinAndFinish(const RealisationContext& c, const SwitchSearch& search, int32_t end, double joinTime) {
    const KnotTrajectory& t = *c.trajectory;
    // Taken before the join changes the trajectory, since finishing needs the knots both as they
    // were and as joined.
    std::optional<KnotBuffer11> snapshot = SnapshotTrajectory(t);
    if (!snapshot) return false;
    if (!JoinCandidateAt(JoinDecision{end, joinTime}, search, t)) return false;
    FinishAtTarget(*c.limits, RealisedCandidateOf(search, end), snapshot->View(), t, EndTarget(c), *c.startIndex);
    return true;
}

bool SearchAndJoin(const RealisationContext& c, SwitchSearch& search) {
    const int32_t end = RunSearchToEnd(search);
    return JoinAndFinish(c, search, end, CandidateJoinTime(RealisedCandidateOf(search, end), *c.trajectory));
}

// Joins without the finishing step that the other two ways run.
bool JoinFoundSwitch(const RealisationContext& c, const SwitchSearch& search, int32_t end) {
    const double t = CandidateJoinTime(RealisedCandidateOf(search, end), *c.trajectory);
    return JoinCandidateAt(JoinDecision{end, t}, search, *c.trajectory);
}

bool JoinAtTrajectoryEnd(const RealisationContext& c, const SwitchSearch& search) {
    const KnotTrajectory& t = *c.trajectory;
    const KnotSample first = t.First();
    int32_t end = kUpperEnd;
    // Dropping the last knot moves the join back to the start of the final phase, where the lower
    // candidate belongs. A lone knot is kept.
    if (search.bracket.Low().residual < 0) {
        // both candidates pass the target
        if (t.Count() >= 2) *t.count -= 1;
        end = kLowerEnd;
    }
    // Measured after the possible drop: with knots at times 0, 1.5 and 4, the upper end joins at 4
    // and the lower at 1.5. A span that is negative or not a number becomes 0.
    const double span = t.Last().time - t.First().time;
    if (!JoinAndFinish(c, search, end, span > 0 ? span : 0.0)) return false;
    // Joining and finishing may disturb the first knot, so its state is written back from the
    // copy; its time is left alone.
    TrajectoryKnot& head = t.First();
    head.position = first.position;
    head.velocity = first.velocity;
    head.acceleration = first.acceleration;
    return true;
}

}  // namespace

int32_t RunSearchToEnd(SwitchSearch& search) {
    const ItpSettings settings{};
    for (;;) {
        const int32_t end = SwitchSearchStep(settings, search);
        const BracketEntry& written = end == kUpperEnd ? search.bracket.High() : search.bracket.Low();
        // An exact hit ends the search before the bracket's width is considered.
        if (written.residual == 0) return end;
        if (IsNearlyEqual(search.bracket.Low().x, search.bracket.High().x, kClosedBracketRelative,
                          kClosedBracketAbsolute))
            return ChooseClosedBracketEnd(search);
        // At the iteration limit the lower end is taken whatever its residual.
        if (search.iterations >= settings.maxIterations) return kLowerEnd;
    }
}

bool RealiseSwitchSearch(const RealisationContext& context, SwitchSearch& search) {
    switch (search.progress.state) {
        case SwitchProgressState::Searching: return SearchAndJoin(context, search);
        case SwitchProgressState::Found: return JoinFoundSwitch(context, search, search.progress.end);
        case SwitchProgressState::NotBracketed: return JoinAtTrajectoryEnd(context, search);
    }
    TrapUnreachable();
}

bool AppendPlannedMove(const ExtendedPosition& target, const LimitRecord& limits, const LimitRecord& second,
                       const KnotTrajectory& trajectory) {
    // Index of the knot the move starts from, read before planning appends more: 5 knots give 4.
    // An empty trajectory gives 0 instead of wrapping round.
    uint32_t startIndex = trajectory.Count() == 0 ? 0u : static_cast<uint32_t>(trajectory.Count() - 1);
    StopSlotCache cache{};
    const HigherLimits higher = MakeHigherLimits(limits, second);
    PlannedMove move = PlanMoveToPosition(target, limits, higher, trajectory, cache);
    const ClassLimits classLimits = ClassifyLimits(limits, higher);
    if (move.plan.index == kNoPlanIndex) return false;
    if (move.plan.IsSearch()) {
        const RealisationContext context{&trajectory, &classLimits, &move.mirrored, &target, &startIndex};
        if (!RealiseSwitchSearch(context, move.plan.search)) return false;
    } else if (move.plan.index != kCompletePlanIndex) {
        TrapUnreachable();
    }
    // Mirroring has to come before the target is written, because the target is given in the
    // original direction and would otherwise be negated.
    if (move.mirrored) trajectory.Mirror();
    trajectory.Last().position = target;
    return true;
}
