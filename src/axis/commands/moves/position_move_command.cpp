/*
 * Drives the axis to one target position and gives a set-point for each cycle. OnStart fixes the
 * target and engages the planner or the follower; Evaluate asks the engaged one and copies its
 * output into the velocity, acceleration, position and time members. A switch between the two, or
 * a new plan, begins from those members. BlendInto can attach a successor's envelope, which
 * changes the end state aimed at and the test for being done. Evaluate raises a fatal error unless
 * OnStart succeeded before.
 */
#include "axis/commands/moves/position_move_command.h"

#include <cmath>
#include <utility>

#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

namespace {
namespace position_move_detail {

ExtendedPosition MakeExtended(double x) {
    ExtendedPosition p;
    p.remainder = x;
    p.Normalize();
    return p;
}

bool AllPositive(const LimitRecord& l) {
    return l.velocity > 0.0 && l.acceleration > 0.0 && l.deceleration > 0.0 && l.jerk > 0.0;
}

}  // namespace position_move_detail
}  // namespace

PositionMoveCommand::PositionMoveCommand(StatusRef status, const DynamicLimits& limits,
                                         std::optional<DynamicLimits> transitionLimits, MoveTargetSpec spec,
                                         std::optional<double> expectedStart)
    : AxisCommandBase(std::move(status)),
      transitionLimits_(transitionLimits),
      limits_(limits),
      expectedStart_(expectedStart),
      spec_(std::move(spec)) {
    // A target known this early lets BlendInto and GetTargetPosition answer before the start:
    // expected start 5 and distance 3 give 8.
    if (spec_.kind == kMoveTargetAbsolute) target_ = spec_.value;
    if (spec_.kind == kMoveTargetDistance && expectedStart_) target_ = *expectedStart_ + spec_.value;
}

// In the order std::optional members went: the last declared first.
PositionMoveCommand::~PositionMoveCommand() {
    ResetBlending();
    ResetFollower();
    ResetPlanner();
}

void PositionMoveCommand::ResetPlanner() {
    // The slot cannot tell whether it holds a value; the flag prevents destroying raw bytes or
    // destroying twice.
    if (!hasPlanner_) return;
    hasPlanner_ = false;
    planner_.Destroy();
}

void PositionMoveCommand::ResetFollower() {
    if (!hasFollower_) return;
    hasFollower_ = false;
    follower_.Destroy();
}

void PositionMoveCommand::ResetBlending() {
    if (!hasBlending_) return;
    hasBlending_ = false;
    blending_.Destroy();
}

std::optional<double> PositionMoveCommand::GetTargetPosition() const {
    if (!target_) return std::nullopt;
    return *target_;
}

LimitRecord PositionMoveCommand::OwnLimits() const {
    return {limits_.velocity * override_, limits_.acceleration, limits_.deceleration, limits_.jerk};
}

// The override does not scale the transition limits: velocity limit 10, override 0.5 and
// transition velocity 8 give max(5, 8) = 8.
LimitRecord PositionMoveCommand::LimitsInForce() const {
    LimitRecord l = OwnLimits();
    if (transitionLimits_) {
        const DynamicLimits& t = *transitionLimits_;
        l = {std::fmax(l.velocity, t.velocity), std::fmax(l.acceleration, t.acceleration),
             std::fmax(l.deceleration, t.deceleration), std::fmax(l.jerk, t.jerk)};
    }
    return l;
}

void PositionMoveCommand::EmplacePlanner() {
    using position_move_detail::MakeExtended;
    const LimitRecord force = LimitsInForce();
    if (!position_move_detail::AllPositive(force)) RaiseFatal(kRaiseEmptyValue);
    ResetFollower();
    ResetPlanner();
    planner_.Make(KnotSample{MakeExtended(position_), velocity_, acceleration_}, PlannerTime{timeNs_, timeOffset_},
                  MakeExtended(*target_), OwnLimits(), force);
    hasPlanner_ = true;
}

std::optional<EntryEnvelope> BlendingEnvelope::Plan(const EntryEnvelope& successor, double target,
                                                    const DirectionalLimitBox& box) {
    // Stored before the early return below, since GetEndState and the done test read the entry
    // even when no expected start is known.
    entry = successor;
    if (!entry.reference.Engaged()) {
        entry.reference.Emplace(target);
        entry.admissible.Reset();
    }
    // Blending needs the successor to start exactly where this move ends.
    if (!IsNearlyEqual(entry.reference.Value(), target, 1e-12, 1e-12)) entry = EntryEnvelope::MakeStandstill(target);
    if (!expectedStart) return std::nullopt;
    EntryEnvelope back = entry;
    back.Extend(*expectedStart, box);
    return back;
}

// The first acceleration pair holds for forward motion, the second for backward, where speeding up
// is negative: acceleration 4 and deceleration 6 give -6..4 and -4..6.
DirectionalLimitBox PositionMoveCommand::OwnBox() const {
    const double v = limits_.velocity * override_;
    return DirectionalLimitBox{-v, v, -limits_.deceleration, limits_.acceleration, -limits_.acceleration,
                               limits_.deceleration, -limits_.jerk, limits_.jerk};
}

std::optional<EntryEnvelope> PositionMoveCommand::BlendInto(const EntryEnvelope& successor) {
    // Made once; later calls replace the entry inside it. From then on GetEndDynamics returns
    // nothing. A distance move without a known start has no target yet and gets nullopt.
    if (target_ && !hasBlending_) {
        BlendingEnvelope& b = blending_.Make();
        hasBlending_ = true;
        b.expectedStart = expectedStart_;
        b.entry = EntryEnvelope::MakeStandstill(*target_);
    }
    if (!hasBlending_) return std::nullopt;
    if (!target_) RaiseFatal(kRaiseEmptyValue);
    const LimitRecord own = OwnLimits();
    if (!position_move_detail::AllPositive(own)) RaiseFatal(kRaiseEmptyValue);
    return blending_.Get().Plan(successor, *target_, OwnBox());
}

FollowerEndState PositionMoveCommand::GetEndState() {
    if (!target_) RaiseFatal(kRaiseEmptyValue);
    // Without a successor the move ends at rest. With one, velocity and acceleration depend on the
    // present state and can differ from cycle to cycle; the position stays the target.
    if (!hasBlending_) return {0.0, 0.0, *target_};
    // A fresh box each time: a negative direction mirrors it.
    DirectionalLimitBox box = OwnBox();
    const EndDynamics e = blending_.Get().entry.Evaluate(MotionState1D{velocity_, acceleration_, position_}, box);
    return {e.velocity, e.acceleration, *target_};
}

FollowerState PositionMoveCommand::CurrentState() const {
    return FollowerState{position_move_detail::MakeExtended(position_), velocity_, acceleration_, timeNs_, timeOffset_};
}

void PositionMoveCommand::EmplaceFollower() {
    ResetPlanner();
    ResetFollower();
    // The follower gets pointers to both limit members, so this command must stay at its address
    // while the follower exists.
    follower_.Make(MovingTargetFollowerInit{&limits_, &transitionLimits_, CurrentState(), override_});
    hasFollower_ = true;
}

// Plans again in place: the planner's target stays, its start state is overwritten from the
// members, and the cleared flags drop the old plan. SetOverride writes the new limits before
// calling this.
void PositionMoveCommand::RestartPlanner() {
    using position_move_detail::MakeExtended;
    AxisPlanner& p = planner_.Get();
    p.lastPosition = MakeExtended(position_);
    p.lastVelocity = velocity_;
    p.lastAcceleration = acceleration_;
    p.lastTime = PlannerTime{timeNs_, timeOffset_};
    p.planned = false;
    p.complete = false;
}

HRESULT PositionMoveCommand::OnStart(const AxisState5& s) {
    // Compared exactly: a relative target and the envelope handed to a predecessor were computed
    // from the expected start and do not hold for another one.
    if (expectedStart_ && s.position != *expectedStart_) return kHrMoveStartMismatch;
    expectedStart_ = s.position;
    velocity_ = s.velocity;
    acceleration_ = s.acceleration;
    position_ = s.position;
    timeNs_ = s.time;
    timeOffset_ = s.offset;
    const MoveTargetResult t = ComputeMoveTarget(s, spec_, limits_, transitionLimits_);
    if (t.result != S_OK_) return t.result;
    // Standing beyond a limit the axis may move back or stay, never further out.
    const double hi = std::fmax(spec_.upperLimit, s.position);
    const double lo = std::fmin(spec_.lowerLimit, s.position);
    // With an upper limit of 100 and the axis at 105, hi is 105: target 103 is accepted, 106
    // refused.
    if (t.target > hi || t.target < lo) return kHrMoveTargetOutsideLimits;
    target_ = t.target;
    // Under override 0 the follower brakes and holds until the override rises.
    if (limits_.velocity * override_ == 0.0) {
        EmplaceFollower();
        return S_OK_;
    }
    if (!position_move_detail::AllPositive(OwnLimits())) return kHrMoveLimitsNotPositive;
    EmplacePlanner();
    return S_OK_;
}

AxisSetpointResult PositionMoveCommand::Evaluate(int64_t t) {
    if ((!hasPlanner_ && !hasFollower_) || !target_) RaiseFatal(kRaiseEmptyValue);
    const FollowerEndState end = GetEndState();
    // A moving end state hands the move to the follower, starting from the last set-point.
    // Evaluate does not switch back; SetOverride can.
    if ((end.velocity != 0.0 || end.acceleration != 0.0) && !hasFollower_) EmplaceFollower();
    if (hasFollower_) {
        const FollowerOutput f = follower_.Get().Evaluate(t, end);
        if (f.result != S_OK_) return AxisSetpointResult::Failed(f.result);
        if (!f.inside) ranOut_ = true;
        velocity_ = f.state.velocity;
        acceleration_ = f.state.acceleration;
        position_ = f.state.position.ToDouble();
        timeNs_ = f.state.timeNs;
        timeOffset_ = f.state.timeOffset;
    } else {
        EvaluatePlanner(t);
    }
    bool done = false;
    if (!hasBlending_ || blending_.Get().entry.envelope.IsAtRest()) {
        done = velocity_ == 0.0 && acceleration_ == 0.0;
    } else {
        const BlendingEnvelope& b = blending_.Get();
        // The envelope is tested as for forward motion, so a backward entry is mirrored: velocity
        // -3 is checked as 3.
        const double sign = b.entry.direction ? 1.0 : -1.0;
        done = b.entry.envelope.ContainsState(EnvelopeState{sign * velocity_, sign * acceleration_}, 1e-10,
                                                       1e-10);
    }
    done = done && IsNearlyEqual(position_, *target_, 1e-10, 1e-9);
    return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity_, acceleration_, position_, timeNs_, timeOffset_),
                                  done);
}

void PositionMoveCommand::EvaluatePlanner(int64_t t) {
    const PlannerOutput out = planner_.Get().Evaluate(t);
    // The first alternative is the plan's end, which can lie between cycles and so carries an
    // offset; the second is a whole time. The set-point's time can therefore differ from t.
    if (out.time.index() == 0) {
        ranOut_ = true;
        const PlannerTime end = std::get<0>(out.time);
        timeNs_ = end.base;
        timeOffset_ = end.offset;
    } else {
        timeNs_ = std::get<1>(out.time);
        timeOffset_ = 0.0;
    }
    velocity_ = out.state.velocity;
    acceleration_ = out.state.acceleration;
    position_ = out.state.position.ToDouble();
}

HRESULT PositionMoveCommand::OnSetpointModified(const std::optional<AxisState5>& m) {
    if (m) {
        // A modified state leads to a new plan, so the transition limits stay until that one has
        // run out too.
        ranOut_ = false;
        if (!target_) return kHrMoveNotModifiable;
        velocity_ = m->velocity;
        acceleration_ = m->acceleration;
        position_ = m->position;
        timeNs_ = m->time;
        timeOffset_ = m->offset;
        if (hasPlanner_) RestartPlanner();
        if (hasFollower_) follower_.Get().TakeState(CurrentState());
        return S_OK_;
    }
    // The planner keeps the limits in its own field and needs the write; the follower was given a
    // pointer to the optional.
    if (ranOut_ && transitionLimits_) {
        transitionLimits_.reset();
        if (hasPlanner_) planner_.Get().secondLimits = OwnLimits();
    }
    return S_OK_;
}

void PositionMoveCommand::SetOverride(double k) {
    if (k == override_) return;
    // Stored before GetEndState and OwnLimits, which both compute with it. Before the start
    // nothing else is needed, as OnStart reads it.
    override_ = k;
    if (!hasPlanner_ && !hasFollower_) return;
    const FollowerEndState end = GetEndState();
    if (k == 0.0 || end.velocity != 0.0 || end.acceleration != 0.0) {
        if (hasFollower_)
            follower_.Get().SetOverride(k);
        else
            EmplaceFollower();
        return;
    }
    const LimitRecord own = OwnLimits();
    if (!position_move_detail::AllPositive(own)) RaiseFatal(kRaiseEmptyValue);
    // For an end at rest: from 0.5 to 0 the follower replaces the planner; back at 0.5 a new
    // planner is made here; from 0.5 to 0.8 the planner stays and gets new limits.
    if (hasFollower_) {
        EmplacePlanner();
        return;
    }
    planner_.Get().commandLimits = own;
    planner_.Get().secondLimits = LimitsInForce();
    RestartPlanner();
}
