/*
 * Runs the axis at a commanded velocity, or up to the position limit ahead of it, by planning a
 * list of segments and reading it at each cycle's time. Starting, a modified set-point and a new
 * override only clear planned_; the next Evaluate then plans from the stored state, which is the
 * last set-point or the modified one. Evaluate also decides when the command is done, with
 * separate rules for jogging. The in-velocity feedback is sent from OnSetpointModified, after the
 * state is final for the cycle.
 */
#include "axis/commands/moves/velocity_command.h"

#include <cmath>
#include <utility>

#include "axis/planner/moves/plan_realisation.h"
#include "axis/planner/search/limit_recovery.h"
#include "axis/planner/transitions/axis_velocity_transition.h"
#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

namespace {
namespace velocity_command_detail {

KnotSample SampleOf(double velocity, double acceleration, double position) {
    KnotSample s;
    s.position.remainder = position;
    s.position.Normalize();
    s.velocity = velocity;
    s.acceleration = acceleration;
    return s;
}

// The sign of the command picks the side: with limits -100 and 200, a command of -5 gives -100. A
// zero command or an infinite limit gives none.
std::optional<double> LimitAhead(double commanded, const PositionLimits& limits) {
    if (!limits.valid) return std::nullopt;
    if (commanded > 0.0 && std::isfinite(limits.upper)) return limits.upper;
    if (commanded < 0.0 && std::isfinite(limits.lower)) return limits.lower;
    return std::nullopt;
}

}  // namespace velocity_command_detail
}  // namespace

VelocityMoveCommand::VelocityMoveCommand(StatusRef status, const VelocityCommandSetup& setup)
    : AxisCommandBase(std::move(status)),
      commandedVelocity_(setup.commandedVelocity),
      positionLimit_(velocity_command_detail::LimitAhead(setup.commandedVelocity, setup.positionLimits)),
      transitionLimits_(setup.transitionLimits),
      limits_(setup.limits),
      jogTimeout_(setup.jogTimeout) {
    CommandStatus* s = Status();
    // The class flag guards the downcast; with another status feedback_ is not set here and the
    // feedback methods return early.
    if (s && s->ClassFlag() == kStatusClassVelocity) feedback_ = static_cast<VelocityStatus*>(s);
}

VelocityMoveCommand::VelocityMoveCommand(StatusRef status, const VelocityCommandSetup& setup, uint16_t initialWord,
                                         JogWordSource source, int64_t creationTime)
    : VelocityMoveCommand(std::move(status), setup) {
    jog_.emplace();
    jog_->word = initialWord;
    jog_->source = std::move(source);
    // The timeout counts from creation until a word with a non-zero high byte arrives.
    jog_->aliveTime = creationTime;
}

double VelocityMoveCommand::TargetVelocity() const {
    // Scaled first, then clamped: 100 at override 1.5 is 150, and a limit of 120 makes it 120.
    const double v = commandedVelocity_ * override_;
    return std::fmin(std::fmax(v, -limits_.velocity), limits_.velocity);
}

bool VelocityMoveCommand::InVelocity() const {
    return std::fabs(velocity_ - TargetVelocity()) <= 1e-12 && std::fabs(acceleration_) <= 1e-12;
}

bool VelocityMoveCommand::AtPositionLimit() const {
    return positionLimit_ && velocity_ == 0.0 && acceleration_ == 0.0 &&
           IsNearlyEqual(position_, *positionLimit_, 1e-12, 1e-12);
}

void VelocityMoveCommand::PushInVelocity() {
    if (!feedback_) return;
    const uint32_t value = InVelocity() ? 1u : 0u;
    // Notifies on a change of the flag, not in every cycle.
    if (feedback_->RecordData().output == value) return;
    feedback_->RecordData().output = value;
    feedback_->OnInfoChanged();
}

HRESULT VelocityMoveCommand::OnStart(const AxisState5& s) {
    velocity_ = s.velocity;
    acceleration_ = s.acceleration;
    position_ = s.position;
    timeNs_ = s.time;
    timeOffset_ = s.offset;
    planned_ = false;
    return S_OK_;
}

HRESULT VelocityMoveCommand::Plan(double vT) {
    using velocity_command_detail::SampleOf;
    transitionEnd_.reset();
    const DynamicLimits& outer = transitionLimits_ ? *transitionLimits_ : limits_;
    const double a = limits_.acceleration, d = limits_.deceleration, j = limits_.jerk;
    const double hd = std::fmax(d, outer.deceleration), hj = std::fmax(j, outer.jerk);
    segments_.Reset(SampleOf(velocity_, acceleration_, position_));
    bool ok = false;
    // Multiplying by vT makes one test serve both directions. With vT -5, limit -100 and position
    // -40, 500 >= 200 holds and the move ends at the limit; at position -120, 500 >= 600 fails and
    // a plain velocity transition is planned.
    if (vT != 0.0 && positionLimit_ && vT * *positionLimit_ >= vT * position_) {
        const LimitRecord inner{std::fabs(vT), a, d, j};
        const LimitRecord second{std::fmax(inner.velocity, outer.velocity), std::fmax(a, outer.acceleration), hd, hj};
        ExtendedPosition target;
        target.remainder = *positionLimit_;
        target.Normalize();
        ok = inner.velocity > 0.0 && a > 0.0 && d > 0.0 && j > 0.0 &&
             AppendPlannedMove(target, inner, second, segments_.View());
    } else {
        ok = a > 0.0 && d > 0.0 && j > 0.0 &&
             AppendVelocityTransition(vT, TransitionLimits{a, d, j}, HigherLimits{hd, hj}, segments_.View());
    }
    // planned_ is still false here, so the next Evaluate tries again.
    if (!ok) return kHrVelocityNotPlanned;
    planned_ = true;
    // The segments' time zero is the instant of the state planned from, not the cycle that asked
    // for the plan.
    listStartNs_ = timeNs_;
    listStartOffset_ = timeOffset_;
    if (!(a > 0.0) || !(d > 0.0) || !(j > 0.0)) RaiseFatal(kRaiseEmptyValue);
    transitionEnd_ = FindLimitRecoveryTime(segments_.View(), TransitionLimits{a, d, j}, hj);
    return S_OK_;
}

void VelocityMoveCommand::EvaluateAt(int64_t t) {
    const KnotTrajectory view = segments_.View();
    const double elapsed = Elapsed(t);
    const TrajectoryKnot& last = view.Last();
    const double duration = std::fmax(last.time, 0.0);
    // Past the last knot the axis runs on at constant velocity: an end at 2 s, position 10 and
    // velocity 3 give 11.5 at 2.5 s. After a stop at the limit the velocity is 0 and the position
    // holds.
    if (elapsed >= duration) {
        velocity_ = last.velocity;
        acceleration_ = 0.0;
        position_ = last.position.ToDouble() + (elapsed - duration) * last.velocity;
    } else {
        const std::optional<KnotSample> s = view.Evaluate(elapsed < 0.0 ? 0.0 : elapsed);
        if (!s) RaiseFatalError(9);
        velocity_ = s->velocity;
        acceleration_ = s->acceleration;
        position_ = s->position.ToDouble();
    }
    timeNs_ = t;
    timeOffset_ = 0.0;
}

AxisSetpointResult VelocityMoveCommand::Evaluate(int64_t t) {
    if (!planned_) {
        const HRESULT r = Plan(TargetVelocity());
        if (r != S_OK_) return AxisSetpointResult::Failed(r);
    }
    // Tested after planning, so the recovery time belongs to the current segments. These run on
    // unchanged; later plans and GetDynamicLimits use the own limits.
    if (transitionLimits_ && transitionEnd_ && Elapsed(t) >= *transitionEnd_) transitionLimits_.reset();
    EvaluateAt(t);
    bool done = (successorBuffered_ && InVelocity()) || AtPositionLimit();
    if (jog_) {
        if (jog_->source) {
            jog_->word = jog_->source();
            // A non-zero high byte keeps the jog alive; a zero low byte beside it means release,
            // which is latched. So 0x0100 releases, while 0x0000 just lets the timeout run: with
            // 0.5 s, it is done once 0.6 s have passed.
            if ((jog_->word >> 8) != 0) {
                jog_->aliveTime = t;
                if ((jog_->word & 0xFF) == 0) jog_->released = true;
            }
        }
        done = jog_->released || double(t - jog_->aliveTime) / 1e9 > jogTimeout_;
    }
    return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity_, acceleration_, position_, t, 0.0), done);
}

HRESULT VelocityMoveCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    if (modified) {
        velocity_ = modified->velocity;
        acceleration_ = modified->acceleration;
        position_ = modified->position;
        timeNs_ = modified->time;
        timeOffset_ = modified->offset;
        planned_ = false;
    }
    PushInVelocity();
    return S_OK_;
}

void VelocityMoveCommand::Finish() {
    // Standing on the limit it ran towards: the velocity was never reached.
    if (AtPositionLimit()) {
        SetStatusState(kCommandAborted, 0);
    } else {
        SetStatusState(kCommandDone, 0);
    }
}

void VelocityMoveCommand::SetOverride(double factor) {
    if (factor == override_) return;
    override_ = factor;
    planned_ = false;
}

void VelocityMoveCommand::OnSuccessorBuffered() {
    // A jog ends by release or timeout, not because a successor waits.
    if (!jog_) successorBuffered_ = true;
}

DynamicLimits VelocityMoveCommand::GetDynamicLimits() const {
    return transitionLimits_ ? *transitionLimits_ : limits_;
}

void VelocityMoveCommand::OnAbort(int32_t) {
    if (!feedback_ || feedback_->RecordData().output == 0) return;
    feedback_->RecordData().output = 0;
    feedback_->OnInfoChanged();
}

std::optional<EntryEnvelope> VelocityMoveCommand::BlendInto(const EntryEnvelope&) {
    const double v = std::fmin(std::fabs(TargetVelocity()), limits_.velocity);
    const bool forward = commandedVelocity_ >= 0.0;
    const LimitBox box = forward ? LimitBox{-v, v, -limits_.deceleration, limits_.acceleration, -limits_.jerk, limits_.jerk}
                                 : LimitBox{-v, v, -limits_.acceleration, limits_.deceleration, -limits_.jerk, limits_.jerk};
    // No reference position is set, as this command can start anywhere; a position move before it
    // fills in its own target. A zero command counts as forward.
    EntryEnvelope e;
    e.envelope = MakeEnvelopeFromLimitBox(box);
    e.direction = forward;
    return e;
}
