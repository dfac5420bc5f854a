/*
 * Runs the commands of one axis from a ring: EnqueueCommand places a command, TakeOver takes the
 * oldest one out and starts it from a given set-point, and CyclicUpdate evaluates whichever
 * command answers. When a command finishes inside a cycle, its last set-point goes to TakeOver and
 * the successor is evaluated for the same time. CyclicUpdate only hands a set-point out; the
 * caller has to Pin it, because a start from idle, AbortWithStop and the modifiers work from the
 * pinned one. With no active command the standstill command answers.
 */
#include "axis/commands/axis_command_executor.h"

#include <bit>
#include <cmath>
#include <utility>

#include "axis/planner/timeline/bands.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace executor_detail {

constexpr double kDynamicsTolerance = 1e-6;

// The first two values are velocity and acceleration only under tag 1, so TakeOver tests the tag
// first. A NaN fails the comparison and counts as moving.
bool IsAtRest(const AxisSetpoint& s) {
    return std::fabs(s.values[0]) <= kRestTolerance && std::fabs(s.values[1]) <= kRestTolerance;
}

// Compares representations, so a NaN equals itself and an untouched non-finite value causes no
// warning in ReduceStartDynamics.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

double ReplaceMaximum(double value, double maximum) { return HasBits(value, kMaximumBits) ? maximum : value; }

}  // namespace executor_detail
}  // namespace

AxisCommandExecutor::AxisCommandExecutor(AxisParameterProvider& provider, McLogger& logger,
                                         AxisSetpointProvider& setpoints)
    : logger_(logger), provider_(provider), setpoints_(setpoints) {
    standstill_ = MakeSharedInPlace<StandstillCommand>();
    // The same object under its base type, so that TailCommand and CyclicUpdate can hand it out
    // like any other command.
    standstillHandle_ = standstill_;
    standstill_->Start(AxisState5{}, AxisStartPair{});
}

AxisCommandExecutor::~AxisCommandExecutor() {
    for (uint64_t i = 0; i < queue_.Count(); ++i) queue_[i].Reset();
    standstillHandle_.Reset();
    standstill_.Reset();
    coupling_.Reset();
    active_.Reset();
}

void AxisCommandExecutor::ResizeQueue(uint64_t size) {
    if (size < count_ || size == size_) return;
    RtVector<RtSharedPtr<AxisCommand>> fresh;
    fresh.Resize(size);
    // Unrolls the ring: with size_ 4, head_ 3 and count_ 2, slots 3 and 0 move to 0 and 1, hence
    // head_ restarts at 0. An empty ring skips the loop, so the initial size_ of 0 is never a
    // divisor.
    for (uint64_t i = 0; i < count_; ++i) fresh[i] = std::move(queue_[(head_ + i) % size_]);
    queue_ = std::move(fresh);
    size_ = size;
    head_ = 0;
}

AxisCommand& AxisCommandExecutor::Answering() const { return active_ ? *active_ : *standstillHandle_; }

RtSharedPtr<AxisCommand> AxisCommandExecutor::TailCommand() const {
    // The last used slot: with size_ 4, head_ 3 and count_ 2 it is (3 + 2 - 1) % 4 = 0.
    if (count_ > 0) return queue_[(head_ + count_ - 1) % size_];
    if (active_) return active_;
    return standstillHandle_;
}

std::optional<EndDynamics> AxisCommandExecutor::LastEndDynamics() const {
    const RtSharedPtr<AxisCommand> tail = TailCommand();
    if (tail.Get() == standstillHandle_.Get()) {
        // Behind the standstill a new command follows on from the pinned velocity and
        // acceleration; only a set-point with tag 1 carries both.
        if (pinned_.tag != 1) return std::nullopt;
        return EndDynamics{pinned_.values[0], pinned_.values[1]};
    }
    return tail->GetEndDynamics();
}

RtSharedPtr<AxisCommand> AxisCommandExecutor::GetCouplingCommand() const {
    RtSharedPtr<AxisCommand> coupling = coupling_.Lock();
    if (!coupling) return {};
    const AxisCommand* answering = &Answering();
    // A coupling command that waits in the middle of the queue gives an empty handle, just like
    // one that is gone.
    if (coupling.Get() == answering || coupling.Get() == TailCommand().Get()) return coupling;
    return {};
}

// StateCode and ActiveLimits return these cached values, so a change of the answering command has
// to be followed by this call.
void AxisCommandExecutor::UpdateState() {
    const AxisCommand& c = Answering();
    stateCode_ = c.GetKind();
    activeLimits_ = c.GetDynamicLimits();
}

// Works backwards: the new command is asked first, starting from a standstill envelope at its own
// target, and each envelope returned is passed to the command before it, ending with the active
// one. A queued command that returns none ends the walk early, and that still counts as success;
// only the new command can make blending impossible.
HRESULT AxisCommandExecutor::Blend(const RtSharedPtr<AxisCommand>& command) {
    auto requestOf = [](const AxisCommand& c) {
        const std::optional<double> target = c.GetTargetPosition();
        return target ? EntryEnvelope::MakeStandstill(*target) : EntryEnvelope::MakeStandstill();
    };
    std::optional<EntryEnvelope> state = command->BlendInto(requestOf(*command));
    if (!state) return kHrBlendingImpossible;
    // The test precedes the decrement, so a count_ of 2 visits 1 and then 0, newest first, without
    // trouble from the unsigned index.
    for (uint64_t i = count_; i-- > 0 && state;) {
        AxisCommand& c = *queue_[(head_ + i) % size_];
        c.SetOverride(override_);
        state = c.BlendInto(*state);
    }
    if (active_) {
        active_->SetOverride(override_);
        if (state) active_->BlendInto(*state);
    }
    return S_OK_;
}

HRESULT AxisCommandExecutor::EnqueueCommand(const RtSharedPtr<AxisCommand>& command, uint16_t bufferMode) {
    if (bufferMode == kBufferAborting) {
        AbortAll(0);
    } else if (bufferMode == kBufferBuffered) {
        // Must run before the new command is stored, or the tail would be the new command itself.
        TailCommand()->OnSuccessorBuffered();
    } else if (bufferMode == kBufferBlendingLow) {
        const HRESULT hr = Blend(command);
        if (hr < 0) return hr;
    }
    // An aborting request has just emptied the ring, so for it only a ring of size 0 is full. The
    // check also keeps a size_ of 0 away from the modulo below.
    if (count_ == size_) return kHrQueueFull;
    queue_[(head_ + count_) % size_] = command;
    ++count_;
    // An aborting command starts within this call, from the pinned set-point, and its caller gets
    // the result of that start.
    if (bufferMode == kBufferAborting) return TakeOver(pinned_, pinnedFromOutside_);
    return S_OK_;
}

void AxisCommandExecutor::AbortAll(int32_t reason) {
    for (uint64_t i = 0; i < count_; ++i) {
        RtSharedPtr<AxisCommand>& entry = queue_[(head_ + i) % size_];
        if (entry) entry->Abort(reason);
    }
    for (uint64_t i = 0; i < count_; ++i) queue_[(head_ + i) % size_].Reset();
    head_ = 0;
    count_ = 0;
    // Moved to a local first, so active_ is already empty while Abort runs.
    if (RtSharedPtr<AxisCommand> active = std::move(active_)) active->Abort(reason);
    coupling_.Reset();
    UpdateState();
}

AxisState5 AxisCommandExecutor::MotionOf(const AxisSetpoint& s) {
    if (s.tag == 1) return AxisState5{s.values[0], s.values[1], s.values[2], s.time, s.offset};
    // Without tag 1 the values are a position and a velocity, with no acceleration, so the motion
    // is read from the axis; time and offset still come from the set-point.
    AxisState5 current = setpoints_.CurrentMotion();
    current.time = s.time;
    current.offset = s.offset;
    return current;
}

AxisState5 AxisCommandExecutor::TakeOverState(const AxisSetpoint& p, bool fromOutside) {
    if (p.tag == 1 && !fromOutside) return MotionOf(p);
    AxisState5 actual = setpoints_.CurrentMotion();
    actual.acceleration = 0.0;
    actual.time = p.time;
    actual.offset = p.offset;
    return actual;
}

HRESULT AxisCommandExecutor::ActivateNext(const AxisSetpoint& previous) { return TakeOver(previous, false); }

HRESULT AxisCommandExecutor::TakeOver(const AxisSetpoint& previous, bool fromOutside) {
    // A copy: an abort below may move the pinned set-point that P names.
    const AxisSetpoint p = previous;
    // An idle executor with an empty ring has nothing to change, but one whose command just ended
    // must still fall back to the standstill or a stop.
    const bool wasActive = bool(active_);
    active_.Reset();
    if (!wasActive && count_ == 0) return S_OK_;
    if (count_ > 0) {
        RtSharedPtr<AxisCommand> candidate = std::move(queue_[head_]);
        head_ = (head_ + 1) % size_;
        --count_;
        candidate->SetOverride(override_);
        AxisState5 s1 = TakeOverState(p, fromOutside);
        AxisStartPair s2;
        if (p.tag == 0) {
            s2 = AxisStartPair{p.values[0], p.values[1], p.time, p.offset};
        } else {
            s2 = setpoints_.CurrentPair();
            s2.time = p.time;
            s2.offset = p.offset;
        }
        // Needs to come before Start, which plans from s1; the pair s2 is passed on unclamped.
        ReduceStartDynamics(s1);
        if (candidate->Start(s1, s2) >= 0) {
            active_ = std::move(candidate);
        } else if (p.tag == 1) {
            AbortWithStop(provider_.GetMaxDynamics(), kHrStartRefused);
            UpdateState();
            return S_OK_;
        } else {
            // The standstill would hold an old position and the next cycle
            // jump there: brake from the axis's state instead.
            StopFrom(p, fromOutside, provider_.GetMaxDynamics(), kHrStartRefused);
            return kHrNoSetpointSource;
        }
    }
    if (wasActive || active_) {
        if (!active_) {
            if (p.tag != 1 || !executor_detail::IsAtRest(p)) {
                // Dry while moving: no stale hold, a stop from the last state.
                StopFrom(p, fromOutside, provider_.GetMaxDynamics(), kHrStartRefused);
                return kHrNoSetpointSource;
            }
            // Under tag 1 the third value is the position, so the axis holds where the last
            // command ended.
            standstill_->SetHoldPosition(p.values[2]);
        }
        UpdateState();
    }
    return S_OK_;
}

void AxisCommandExecutor::AbortWithStop(const DynamicLimits& maximum, int32_t reason) {
    StopFrom(pinned_, pinnedFromOutside_, maximum, reason);
}

void AxisCommandExecutor::StopFrom(const AxisSetpoint& from, bool fromOutside, const DynamicLimits& maximum,
                                   int32_t reason) {
    const AxisSetpoint p = from;
    // Has to come before the stop becomes active_, since it would abort the stop too. It also
    // empties the ring, so nothing is left to follow the stop.
    AbortAll(reason);
    RtSharedPtr<AxisCommand> stop = MakePooled<StopCommand>(pool_, StatusRef{}, std::nullopt, maximum,
                                                            RtCallable<bool()>([] { return true; }), std::nullopt);
    stop->SetOverride(override_);
    AxisState5 s1 = TakeOverState(p, fromOutside);
    AxisStartPair s2;
    if (p.tag == 0) {
        s2 = AxisStartPair{p.values[0], p.values[1], p.time, p.offset};
    } else {
        s2 = setpoints_.CurrentPair();
        s2.time = p.time;
        s2.offset = p.offset;
    }
    ReduceStartDynamics(s1);
    // The stop itself never refuses its start.
    stop->Start(s1, s2);
    active_ = std::move(stop);
    UpdateState();
}

void AxisCommandExecutor::ReduceStartDynamics(AxisState5& state) {
    const DynamicLimits l = provider_.GetMaxDynamics();
    const double v0 = state.velocity;
    const double a0 = state.acceleration;
    using executor_detail::kDynamicsTolerance;
    using executor_detail::SameBits;
    // A value that is not finite exceeds nothing: turning it into a maximum
    // would start the command at full speed from no state at all.
    if (std::isfinite(state.velocity) &&
        !InRangeWithTolerance(-l.velocity, state.velocity, l.velocity, kDynamicsTolerance, kDynamicsTolerance))
        state.velocity = std::copysign(l.velocity, state.velocity);
    const double a = state.acceleration;
    if (a != 0.0 && std::isfinite(a) && std::isfinite(state.velocity)) {
        const double e = a > 0.0 ? -l.jerk : l.jerk;
        // The velocity reached when the acceleration is taken to zero at full jerk. With velocity
        // 9, a 4 and jerk 4, e is -4 and vEnd is 9 + 2 = 11, which breaks a velocity limit of 10
        // although 9 does not.
        const double vEnd = state.velocity - 0.5 * a * a / e;
        const bool suspicious =
            !InRangeWithTolerance(-l.velocity, vEnd, l.velocity, kDynamicsTolerance, kDynamicsTolerance) ||
            std::fabs(a) > std::fmin(l.deceleration, l.acceleration);
        if (suspicious) {
            // The band is taken at the velocity as already clamped above, so the two reductions
            // fit together. An empty band leaves the acceleration alone; otherwise a value outside
            // goes to the edge it passed.
            const Band band = AdmissibleAccelerationBand(LimitRecord{l.velocity, l.acceleration, l.deceleration, l.jerk},
                                                         state.velocity);
            if (!band.IsEmpty() && !InRangeWithTolerance(band.lo, a, band.hi, kDynamicsTolerance, kDynamicsTolerance))
                state.acceleration = a < band.lo ? band.lo : band.hi;
        }
    }
    if (!SameBits(state.velocity, v0) || !SameBits(state.acceleration, a0)) logger_.Log(kLogTypeWarning, "%s", kDynamicsReducedText);
}

bool AxisCommandExecutor::ApplyModifiers(AxisSetpoint& setpoint, bool& finished, int64_t timeNs,
                                         const AxisCommand& command) {
    if (modifiers_.Count() == 0) return false;
    const DynamicLimits m = provider_.GetMaxDynamics();
    DynamicLimits l = command.GetDynamicLimits();
    // A limit holding the maximum marker is replaced by the axis's own maximum before the
    // modifiers see it.
    l = {executor_detail::ReplaceMaximum(l.velocity, m.velocity),
         executor_detail::ReplaceMaximum(l.acceleration, m.acceleration),
         executor_detail::ReplaceMaximum(l.deceleration, m.deceleration),
         executor_detail::ReplaceMaximum(l.jerk, m.jerk)};
    const bool allZero = l.velocity == 0 && l.acceleration == 0 && l.deceleration == 0 && l.jerk == 0;
    const bool anyInfinite = std::isinf(l.velocity) || std::isinf(l.acceleration) || std::isinf(l.deceleration) ||
                             std::isinf(l.jerk);
    // All or nothing: a single infinite limit replaces all four values, while a single zero is
    // kept.
    if (allZero || anyInfinite) l = m;
    for (uint64_t i = 0; i < modifiers_.Count(); ++i) modifiers_[i]->SetLimits(l);
    AxisState5 state = MotionOf(setpoint);
    bool changed = false;
    // The |= does not short-circuit, so every modifier runs, each on the state its predecessor
    // left.
    for (uint64_t i = 0; i < modifiers_.Count(); ++i) changed |= modifiers_[i]->Modify(state, timeNs);
    if (changed) {
        setpoint.tag = 1;
        setpoint.values[0] = state.velocity;
        setpoint.values[1] = state.acceleration;
        setpoint.values[2] = state.position;
        // The output is no longer the command's own end point, so the command stays active and is
        // evaluated again next cycle.
        finished = false;
    }
    return changed;
}

HRESULT AxisCommandExecutor::CyclicUpdate(int64_t timeNs, AxisSetpoint* output, bool* written) {
    *written = false;
    outputFromOutside_ = false;
    if (!active_) {
        const HRESULT hr = TakeOver(pinned_, pinnedFromOutside_);
        if (hr < 0) return hr;
    }
    // Bounded: every pass starts a queued command or ends the cycle.
    for (uint64_t pass = 0; pass <= size_ + 1; ++pass) {
        // A handle of its own keeps the command alive after TakeOver resets active_.
        RtSharedPtr<AxisCommand> c = active_ ? active_ : standstillHandle_;
        AxisSetpointResult r = c->Evaluate(timeNs);
        if (!r.ok) return r.error;
        const bool modified = ApplyModifiers(r.setpoint, r.finished, timeNs, *c);
        std::optional<AxisState5> modifiedState;
        if (modified) modifiedState = MotionOf(r.setpoint);
        const HRESULT hr = c->OnSetpointModified(modifiedState);
        if (hr < 0) return hr;
        const bool outside = c->DrivesFromOutside();
        if (!r.finished) {
            *output = r.setpoint;
            *written = true;
            outputFromOutside_ = outside;
            return S_OK_;
        }
        c->Finish();
        // The part of the cycle left after the command ended, in seconds: timeNs 5000000, time
        // 4000000 and offset 0.0004 give 0.001 - 0.0004 = 0.0006, so the successor is evaluated
        // for the rest.
        const double remaining = double(timeNs - r.setpoint.time) / 1e9 - r.setpoint.offset;
        const HRESULT next = TakeOver(r.setpoint, outside);
        if (next < 0) return next;
        if (remaining > 0.0) continue;
        // No time left, or none at all (R < 0 or NaN): the finished set-point
        // is the output, so the owner never pins a stale one.
        *output = r.setpoint;
        *written = true;
        outputFromOutside_ = outside;
        return S_OK_;
    }
    return S_OK_;
}

void AxisCommandExecutor::Pin(const AxisSetpoint& setpoint) {
    pinned_ = setpoint;
    // Taking the flag clears it, so a later Pin without a new evaluation does not count as driven
    // from outside.
    pinnedFromOutside_ = std::exchange(outputFromOutside_, false);
    // Reads pinned_, so it must follow the assignment.
    NotifyModifiers(false);
    UpdateState();
}

void AxisCommandExecutor::NotifyModifiers(bool reset) {
    const AxisState5 state = MotionOf(pinned_);
    lastSetpoint_[0] = state.velocity;
    lastSetpoint_[1] = state.acceleration;
    lastSetpoint_[2] = state.position;
    for (uint64_t i = 0; i < modifiers_.Count(); ++i) {
        if (reset) {
            modifiers_[i]->Reset(state);
        } else {
            modifiers_[i]->Follow(state);
        }
    }
}

void AxisCommandExecutor::SetPosition(int32_t reason, double position, int64_t timeNs) {
    AbortAll(reason);
    standstill_->SetHoldPosition(position);
    // Replaces the old set-point as well, so the next start begins at rest at the new position.
    // The modifiers are reset rather than told to follow, because the position may jump.
    pinned_ = AxisSetpoint::Motion(0.0, 0.0, position, timeNs, 0.0);
    pinnedFromOutside_ = false;
    NotifyModifiers(true);
}
