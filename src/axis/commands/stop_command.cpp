/*
 * Plans one jerk-limited stop when the command starts and plays it back cycle by cycle. OnStart
 * stores a plan only if it ends at rest and returns success even without one; Evaluate then
 * reports the failure. Evaluate limits the time to the plan's span, marks the command done at rest
 * and finishes when the completion predicate agrees. On the way it drops the command's own limits,
 * which changes what GetDynamicLimits answers.
 */
#include "axis/commands/stop_command.h"

#include <cmath>

#include "axis/planner/search/limit_recovery.h"
#include "axis/planner/transitions/stops.h"
#include "runtime/services/fatal.h"

StopCommand::StopCommand(StatusRef status, std::optional<DynamicLimits> commandLimits,
                         const DynamicLimits& transitionLimits, RtCallable<bool()> completion,
                         std::optional<RtCallable<bool()>> blocking)
    : AxisCommandBase(std::move(status)),
      commandLimits_(commandLimits),
      transitionLimits_(transitionLimits),
      completion_(std::move(completion)),
      blocking_(std::move(blocking)) {}

HRESULT StopCommand::OnStart(const AxisState5& state) {
    started_ = true;
    // Cleared first, so that an early return below leaves no plan from a previous start.
    plan_.reset();
    hold_.reset();
    KnotSample start;
    start.position.remainder = state.position;
    start.position.Normalize();
    start.velocity = state.velocity;
    start.acceleration = state.acceleration;
    // Planned under the larger of each transition and command limit; the
    // command's limits are in force for as long as the stop needs them.
    const DynamicLimits& t = transitionLimits_;
    TransitionLimits limits{t.acceleration, t.deceleration, t.jerk};
    if (commandLimits_) {
        // Each value is chosen on its own: deceleration 5 and jerk 100 against 8 and 50 give 8 and
        // 100.
        limits = {std::fmax(t.acceleration, commandLimits_->acceleration),
                  std::fmax(t.deceleration, commandLimits_->deceleration), std::fmax(t.jerk, commandLimits_->jerk)};
    }
    // The negated comparisons also turn away NaN, as do those on the last knot below.
    if (!(limits.acceleration > 0.0) || !(limits.deceleration > 0.0) || !(limits.jerk > 0.0)) return S_OK_;
    KnotBuffer11 plan;
    plan.Reset(start);
    if (!AppendVelocityStop(limits, HigherLimits{limits.deceleration, limits.jerk}, plan.View())) return S_OK_;
    const TrajectoryKnot& last = plan.View().Last();
    if (!(std::fabs(last.velocity) <= kRestTolerance) || !(std::fabs(last.acceleration) <= kRestTolerance))
        return S_OK_;
    if (commandLimits_) {
        const TransitionLimits command{commandLimits_->acceleration, commandLimits_->deceleration,
                                       commandLimits_->jerk};
        hold_ = FindLimitRecoveryTime(plan.View(), command, t.jerk);
    }
    plan_.emplace();
    plan_->Assign(plan);
    return S_OK_;
}

AxisSetpointResult StopCommand::Evaluate(int64_t timeNs) {
    // Evaluating before the start is a fatal error, unlike a start that produced no plan.
    if (!started_) RaiseFatal(kRaiseEmptyValue);
    // A state the stop cannot be planned from (not finite) ends the cycle
    // with an error instead of the system.
    if (!plan_) return AxisSetpointResult::Failed(kHrStopNotPlanned);
    KnotTrajectory view = plan_->View();
    const AxisState5& s = StartState();
    // Seconds into the plan: 1.5e9 ns after the start with an offset of 0.5 gives 1.0. Times past
    // the end are held at the last knot, so the axis stays at the stop position while completion
    // is awaited.
    double t = double(timeNs - s.time) / 1e9 - s.offset;
    const double end = view.Last().time;
    if (!(t > 0.0)) t = 0.0;
    if (t > end) t = end;
    const std::optional<KnotSample> sample = view.Evaluate(t);
    if (!sample) return AxisSetpointResult::Failed(kHrStopNotPlanned);
    // Outside the hold the command's own limits no longer govern.
    if (!(hold_ && t < *hold_)) commandLimits_.reset();
    double v = sample->velocity;
    double a = sample->acceleration;
    bool finished = false;
    if (std::fabs(v) <= kRestTolerance && std::fabs(a) <= kRestTolerance) {
        // Done is set on every cycle at rest, even while the predicate still keeps the command
        // running. An empty predicate ends it at once.
        SetStatusState(kCommandDone, 0);
        finished = completion_ ? completion_() : true;
    }
    return AxisSetpointResult::Of(AxisSetpoint::Motion(v, a, sample->position.ToDouble(), timeNs, 0.0), finished);
}

HRESULT StopCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    // The plan is never adapted to a changed set-point, so any modification is refused.
    return modified ? kHrStopNotModifiable : S_OK_;
}

int32_t StopCommand::GetKind() const {
    // The predicate is asked on each call, so the kind can change while the command runs.
    if (!blocking_) return kKindMotion;
    return (*blocking_)() ? kKindStopActive : kKindStopNotBlocking;
}

std::optional<double> StopCommand::GetTargetPosition() const {
    if (!plan_) return std::nullopt;
    return plan_->knots[plan_->count - 1].position.ToDouble();
}

DynamicLimits StopCommand::GetDynamicLimits() const { return commandLimits_ ? *commandLimits_ : transitionLimits_; }

RtSharedPtr<AxisCommand> MakeFollowUpHalt(CommandPool& pool, const DynamicLimits& dynamics, StatusRef status,
                                          RtCallable<bool()> completion) {
    // Zero transition limits leave `dynamics` as the larger value in each comparison of OnStart,
    // so they alone shape the stop.
    return MakePooled<StopCommand>(pool, std::move(status), dynamics, DynamicLimits{0.0, 0.0, 0.0, 0.0},
                                   std::move(completion), std::nullopt);
}
