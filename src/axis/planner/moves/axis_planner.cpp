/*
 * Plans a one-axis move to a target and samples it cycle by cycle. Plan either completes the
 * trajectory at once or leaves a switch search that AdvancePlanning drives further in later calls.
 * `planned` says that the plan record may be resumed, `complete` that the trajectory has been
 * joined through to its end. A failed join clears `planned`, and the next planning starts afresh
 * from the state and time returned last. Sampling caches one knot interval, which must be
 * invalidated before the knots change.
 */
#include "axis/planner/moves/axis_planner.h"

#include <utility>

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/search/limit_recovery.h"
#include "axis/planner/moves/move_planning.h"
#include "axis/planner/moves/move_planning_entry.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/moves/spread_search.h"
#include "runtime/services/fatal.h"

namespace {

double Duration(const KnotTrajectory& t) { return PlannedDuration(t); }

TransitionLimits TransitionLimitsOf(const LimitRecord& r) {
    return TransitionLimits{r.acceleration, r.deceleration, r.jerk};
}

const StopSlot& CandidateOf(const SwitchSearch& search, int32_t end) {
    return *(end != kLowerEnd ? search.bracket.High() : search.bracket.Low()).stop;
}

}  // namespace

namespace {

// Field by field: a caller mostly writes the start, the target and the
// limits one field at a time just before, and a copy in wider pieces waits
// until those stores have left the store buffer.
ExtendedPosition CopyPosition(const ExtendedPosition& p) {
    ExtendedPosition c;
    c.millions = p.millions;
    c.remainder = p.remainder;
    return c;
}

LimitRecord CopyLimits(const LimitRecord& l) {
    LimitRecord c;
    c.velocity = l.velocity;
    c.acceleration = l.acceleration;
    c.deceleration = l.deceleration;
    c.jerk = l.jerk;
    return c;
}

}  // namespace

// The last-returned state is seeded with the start, so a first planning and a later replanning
// both begin from the same fields.
AxisPlanner::AxisPlanner(const KnotSample& start, PlannerTime startTime, const ExtendedPosition& moveTarget,
                         const LimitRecord& limits, const LimitRecord& second)
    : commandLimits(CopyLimits(limits)),
      secondLimits(CopyLimits(second)),
      target(CopyPosition(moveTarget)),
      lastPosition(CopyPosition(start.position)),
      lastVelocity(start.velocity),
      lastAcceleration(start.acceleration),
      lastTime(startTime) {}

void AxisPlanner::SetRecoveryFromTrajectory() {
    // The time counts from the plan's start, because EvaluateCycleAnew compares it with the
    // elapsed time.
    limitRecoveryTime = FindLimitRecoveryTime(trajectory.View(), TransitionLimitsOf(commandLimits), secondLimits.jerk);
}

void AxisPlanner::EstimateRecoveryFromSearch() {
    StopSlot& upper = *plan->search.bracket.High().stop;
    const double r =
        FindLimitRecoveryTime(EngagedStop(upper).View(), TransitionLimitsOf(commandLimits), secondLimits.jerk);
    if (!trajectory.engaged) RaiseAbsentValue();
    // While the search is open, the upper candidate's stop is taken to follow the trajectory: a
    // duration of 3 and a recovery of 0.5 within the stop give 3.5. A sum of 0 is replaced by a
    // measurement on the trajectory itself.
    limitRecoveryTime = Duration(trajectory.View()) + r;
    if (*limitRecoveryTime == 0) SetRecoveryFromTrajectory();
}

// Answers true when the trajectory is complete. On false, `planned` tells the rest: still true
// means a search to resume, false means that the join failed.
inline bool AxisPlanner::Plan(const ExtendedPosition& moveTarget, PlannerTime startTime, int64_t now) {
    planned = false;
    stopSlots.Clear();
    mirrored = false;
    plan.reset();
    planTarget = CopyPosition(moveTarget);
    planStart = startTime;
    planned = true;
    // The larger value wins separately for each limit: deceleration 2 and jerk 10 against 3 and 5
    // give 3 and 10.
    const HigherLimits higher = MakeHigherLimits(commandLimits, secondLimits);
    // the plan made where it is kept: a search record is large
    mirrored = move_planning_detail::PlanMoveToPositionInline(moveTarget, commandLimits, higher, trajectory.View(),
                                                              stopSlots, plan.emplace());
    trajectory.engaged = true;
    // These two outcomes carry no search, so the knots already made stand as they are.
    if (plan->index == kNoPlanIndex || plan->index == kCompletePlanIndex) return true;
    if (!plan->IsSearch()) TrapUnreachable();
    return RealiseSearch(ClassifyLimits(commandLimits, higher), now);
}

bool AxisPlanner::RealiseSearch(const ClassLimits& limits, int64_t now) {
    const SwitchProgress progress = plan->search.progress;
    switch (progress.state) {
        case SwitchProgressState::Searching: {
            const SpreadSearchResult r =
                DriveSpreadSearch(false, Elapsed(now), *this, commandLimits, secondLimits, trajectory.View());
            // Only a failed join discards the plan; a search that is merely unfinished keeps
            // `planned` and is resumed by AdvancePlanning.
            if (r == SpreadSearchResult::JoinFailed) planned = false;
            return r == SpreadSearchResult::Joined;
        }
        case SwitchProgressState::Found:
            if (JoinFoundSwitch(progress.end)) return true;
            planned = false;
            return false;
        case SwitchProgressState::NotBracketed:
            if (JoinAtTrajectoryEnd(limits)) return true;
            planned = false;
            return false;
    }
    TrapUnreachable();
}

bool AxisPlanner::JoinFoundSwitch(int32_t end) {
    const KnotTrajectory t = trajectory.View();
    const StopSlot& candidate = CandidateOf(plan->search, end);
    // The join works in the mirrored frame if there is one, so turning back has to wait until it
    // has succeeded.
    if (!JoinCandidateAt(JoinDecision{end, CandidateJoinTime(candidate, t)}, plan->search, t)) return false;
    if (mirrored) {
        mirrored = false;
        t.Mirror();
    }
    // The target is kept unmirrored, so it is written after turning back; it replaces the
    // integrated end position and its rounding.
    t.Last().position = target;
    return true;
}

bool AxisPlanner::JoinAtTrajectoryEnd(const ClassLimits& limits) {
    const KnotTrajectory t = trajectory.View();
    const KnotSample first = t.First();
    int32_t end = kUpperEnd;
    // A negative residual of the lower candidate selects that candidate and drops the last knot,
    // but never the only one. The duration below is taken after this cut, so the join falls on the
    // new end.
    if (plan->search.bracket.Low().residual < 0) {
        if (t.Count() >= 2) *t.count -= 1;
        end = kLowerEnd;
    }
    const double d = Duration(t);
    // Taken before the join changes the knots, since FinishAtTarget needs the trajectory from
    // before it as well.
    std::optional<KnotBuffer11> snapshot = SnapshotTrajectory(t);
    if (!snapshot) return false;
    if (!JoinCandidateAt(JoinDecision{end, d}, plan->search, t)) return false;
    // The knots are still mirrored here, so the target has to be negated to match them.
    const ExtendedPosition endTarget = mirrored ? ExtendedPosition::Negate(target) : target;
    FinishAtTarget(limits, CandidateOf(plan->search, end), snapshot->View(), t, endTarget, 0);
    // Puts back the start state saved on entry, leaving the knot's time alone. It was saved in the
    // mirrored frame, so this must come before Mirror.
    TrajectoryKnot& head = t.First();
    head.position = first.position;
    head.velocity = first.velocity;
    head.acceleration = first.acceleration;
    if (mirrored) {
        mirrored = false;
        t.Mirror();
    }
    t.Last().position = target;
    return true;
}

[[gnu::always_inline]] inline bool AxisPlanner::FindCycleInterval(double elapsed) {
    if (!trajectory.engaged) RaiseAbsentValue();
    const KnotTrajectory t = trajectory.View();
    const uint64_t n = t.Count();
    // Past the last knot there is no interval to cache. This test also ends the scan below, as the
    // last knot's time is known to reach elapsed.
    if (n < 2 || !(elapsed <= t.knots[n - 1].time)) return false;
    // EvaluateKnotsFrom's search
    uint64_t i = 1;
    // The hint serves only if it lies in 1..n-1 and its interval starts before elapsed. A hint of
    // 0 wraps to a huge unsigned value and fails the test, so the scan starts at 1.
    if (evaluationHint - 1 < n - 1 && !(t.knots[evaluationHint - 1].time >= elapsed)) i = evaluationHint;
    while (!(t.knots[i].time >= elapsed)) ++i;
    evaluationHint = i;
    MakeIntervalShortcut(cycleInterval, t, i);
    cycleSpans = CycleSpansOf(cycleInterval, planStart.offset);
    // The interval excludes its start: an elapsed time equal to `from`, such as that of the first
    // knot, goes to the general evaluation.
    return elapsed > cycleInterval.from && elapsed <= cycleInterval.to;
}

std::optional<KnotSample> AxisPlanner::EvaluateNewInterval(double elapsed) {
    return EvaluateKnotsFrom(trajectory.View(), elapsed, evaluationHint);
}

void AxisPlanner::EvaluateCycleAnew(int64_t now, PlannerOutput& out, double given) {
    // Elapsed's own quotient, when the caller made it; else Elapsed
    const double elapsed = given >= 0 ? given : Elapsed(now);
    const bool pending = limitRecoveryTime && *limitRecoveryTime > elapsed;
    std::optional<KnotSample> s;
    // The cached interval is tried first, then rebuilt for this time; only when both fail does the
    // general evaluation run.
    if ((elapsed > cycleInterval.from && elapsed <= cycleInterval.to) || FindCycleInterval(elapsed))
        s = SampleShortcut(cycleInterval, elapsed);
    else
        s = EvaluateNewInterval(elapsed);
    if (!s) {
        FinishAtTrajectoryEnd(out, pending);
        return;
    }
    out.time = now;
    lastTime = PlannerTime{now, 0.0};
    FinishCycle(out, *s, pending);
}

void AxisPlanner::FinishAtTrajectoryEnd(PlannerOutput& out, bool pending) {
    const KnotTrajectory t = trajectory.View();
    const TrajectoryKnot& last = t.Last();
    // The time reported is that of the trajectory's end, not the cycle's: offset 0.25 and duration
    // 2 give 2.25. A later replanning starts from that instant too.
    const PlannerTime end{planStart.base, planStart.offset + PlannedDuration(t)};
    out.time = end;
    lastTime = end;
    FinishCycle(out, KnotSample{last.position, last.velocity, last.acceleration}, pending);
}

inline void AxisPlanner::AdvancePlanning(int64_t now) {
    // No elapsed time exceeds infinity, so samples of the old knots cannot be reused once planning
    // changes them.
    cycleInterval.from = INFINITY;
    cycleSpans = CycleSpans{};
    if (planned && !complete) {
        trajectory.engaged = false;
        const SpreadSearchResult r =
            DriveSpreadSearch(true, Elapsed(now), *this, commandLimits, secondLimits, trajectory.View());
        trajectory.engaged = true;
        complete = r == SpreadSearchResult::Joined;
        if (complete) SetRecoveryFromTrajectory();
        // the search's knots may have been cut: plan afresh from the state
        // returned last instead of resuming on altered data
        if (r == SpreadSearchResult::JoinFailed) planned = false;
    }
    // Not an else branch: a join that failed just above is replanned in the same call.
    if (!planned) {
        trajectory.engaged = false;
        // The buffer must be cut to the single start knot before Plan, which builds on it, and the
        // plan's time starts at lastTime to match that state.
        trajectory.buffer.Reset(KnotSample{lastPosition, lastVelocity, lastAcceleration});
        complete = Plan(target, lastTime, now);
        // A failed plan is measured on its trajectory like a complete one; only an open search has
        // the candidate stop that the estimate reads.
        if (complete || !planned) {
            SetRecoveryFromTrajectory();
        } else {
            EstimateRecoveryFromSearch();
        }
    }
}

void AxisPlanner::EvaluatePlanning(int64_t now, PlannerOutput& out) {
    // Planning comes first because the evaluation reads the trajectory and the cached interval
    // that it renews.
    AdvancePlanning(now);
    EvaluateTrajectory<true>(now, out);
}

// Replaces whatever the slot holds by a profile move built in place. An old profile move with a
// state above 1 traps before anything is overwritten.
void EmplaceProfileMove(MoveMotionSlot& slot, const ProfileMoveStart& start) {
    if (slot) {
        // neither alternative holds anything that needs releasing
        if (slot->index() == 1 && std::get<1>(*slot).state > 1) TrapUnreachable();
        slot.reset();
    }
    slot.emplace(std::in_place_index<1>, start);
}
