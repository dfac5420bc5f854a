/*
 * Turns the records of motion requests into axis commands. A maker tests its inputs in
 * ValidateInputs, builds a pooled command in CreateCommand and can do further work in Apply.
 * Several makers keep resolved limits from the first step for the second, so validation must have
 * succeeded before creation. They draw on the logger, provider, executor and, for some, the
 * services of one shared context. The table at the end ties the command types to their makers and
 * is what the rest of the program gets.
 */
#include "axis/requests/motion_requests.h"

#include <cmath>
#include <limits>

#include "axis/commands/holding/dwell_time_command.h"
#include "axis/commands/holding/reversing_sequence_command.h"
#include "axis/commands/holding/wait_stable_command.h"
#include "axis/commands/homing/homing_command.h"
#include "axis/commands/moves/command_creation.h"
#include "axis/commands/moves/position_move_command.h"
#include "axis/commands/moves/velocity_command.h"
#include "axis/commands/stop_command.h"
#include "axis/requests/input_checks.h"
#include "math/nearly_equal.h"
#include "runtime/util/time_units.h"

namespace {
namespace motion_requests_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A maximum comes in two spellings, the marker's bit pattern and the PLC's number; both helpers
// accept either.
bool IsMaximum(double x) { return HasBits(x, kMaximumBits) || x == kPlcMaximum; }
bool IsMaximumNegative(double x) { return HasBits(x, kMaximumNegativeBits) || x == -kPlcMaximum; }

// Unknown end dynamics count as not at rest, so callers refuse when the end of the queue cannot be
// told.
bool AtRest(const std::optional<EndDynamics>& e) {
    return e && std::fabs(e->velocity) <= kRestTolerance && std::fabs(e->acceleration) <= kRestTolerance;
}

// The target of the command queued last, or the no-value marker.
double QueueEndPosition(const AxisCommandExecutor& executor) {
    // Relies on the executor having a tail command; the pointer is used untested.
    const std::optional<double> p = executor.TailCommand()->GetTargetPosition();
    return p ? *p : kNoValueMarker;
}

// Replaces a missing bound by infinity, so range comparisons need no special case. Each bound is
// opened by itself: a valid -100 below and a NaN above give -100 to +infinity.
PositionLimits OpenLimits(AxisParameterProvider& provider) {
    PositionLimits l = provider.GetPositionLimits();
    if (!l.valid || !std::isfinite(l.lower)) l.lower = -kInf;
    if (!l.valid || !std::isfinite(l.upper)) l.upper = kInf;
    return l;
}

// Takes the logger and provider from the context, which must both be set, and passes on to the
// global function of the same name.
DynamicsCheck ResolveCommandDynamics(AxisCommandContext& c, const DynamicLimits& input, const char* name) {
    return ::ResolveCommandDynamics(*c.logger, *c.provider, input, name);
}

// The base every request class here shares: the context and the record.
template <class Record>
class RequestBase : public CommandMaker {
public:
    // The downcast is unchecked: the maker table must pair a command type with the maker for its
    // record. Context and request are held by reference and must outlive the maker.
    RequestBase(AxisCommandContext& c, AxisCommandRequest& r) : context_(c), request_(static_cast<Record&>(r)) {}
    // The default for makers with nothing left to do after creation.
    HRESULT Apply() override { return S_OK_; }

protected:
    McLogger& Logger() { return *context_.logger; }
    AxisParameterProvider& Provider() { return *context_.provider; }
    AxisCommandExecutor& Executor() { return *context_.executor; }
    DynamicsCheck Resolve(const DynamicLimits& input, const char* name) {
        return ResolveCommandDynamics(context_, input, name);
    }
    // The answer depends on the buffer mode and the state of the executor, and it needs limits
    // that are already resolved.
    std::optional<DynamicLimits> Transition(const DynamicLimits& resolved, uint16_t mode) {
        return ComputeTransitionLimits(resolved, mode, Executor(), Logger(), Provider());
    }

    AxisCommandContext& context_;
    Record& request_;
    // All zero until ValidateInputs has resolved the inputs.
    DynamicLimits resolved_{};
};

// Type 0.
class PositionMoveMaker final : public RequestBase<PositionMoveRequest> {
public:
    // Translates the request's target into the move specification once, so the check and the
    // command work from the same data. Limits and modulo settings are read from the axis here.
    PositionMoveMaker(AxisCommandContext& c, AxisCommandRequest& r) : RequestBase(c, r) {
        const PositionLimits l = OpenLimits(Provider());
        spec_.lowerLimit = l.lower;
        spec_.upperLimit = l.upper;
        spec_.moduloPeriod = Provider().GetModuloPeriod();
        spec_.moduloTolerance = Provider().GetModuloTolerance();
        PositionTarget& t = request_.target;
        spec_.kind = t.Which();
        switch (t.Which()) {
            case PositionTarget::kFunction:
                // An empty function leaves `compute` unset.
                if (t.Function()) {
                    // Wraps the requester's function in the signature that the move expects; the
                    // start state and limits are ignored and the result is reported as success.
                    // TakeFunction takes the callable out of the request, so it belongs to the
                    // specification from here on.
                    spec_.compute = MoveTargetFunction(
                        [f = t.TakeFunction()](const AxisState5&, const DynamicLimits&,
                                               const std::optional<DynamicLimits>&) mutable {
                            return MoveTargetResult{S_OK_, f()};
                        });
                }
                break;
            case PositionTarget::kModulo:
                spec_.value = t.Modulo().position;
                spec_.turns = uint32_t(t.Modulo().additionalTurns);
                spec_.directionMode = int16_t(t.Modulo().direction);
                break;
            default:
                spec_.value = t.Value();
                break;
        }
    }

    HRESULT ValidateInputs() override {
        const char* name = request_.blockName;
        const DynamicsCheck d = Resolve(request_.dynLimit, name);
        if (d.result < 0) return d.result;
        // The shared check lets a velocity of 0 through, its lower bound being 0.0; a position
        // move refuses it here.
        if (request_.dynLimit.velocity == 0.0) return kHrInvalidVelocity;
        resolved_ = d.limits;
        // Kept for CreateCommand, which uses these same limits.
        transition_ = Transition(resolved_, request_.bufferMode);
        // A computed target has no number to test at this point.
        if (spec_.kind != kMoveTargetComputed) {
            const HRESULT hr = CheckFiniteInput(Logger(), spec_.value,
                                                spec_.kind == kMoveTargetDistance ? "Distance" : "Position", name);
            if (hr < 0) return hr;
        }
        AxisState5 start;
        // The direction and the limits are judged from where the move will start. An aborting move
        // starts from the pinned setpoint, any other mode from the end of the last queued command.
        if (request_.bufferMode == kBufferAborting) {
            const AxisSetpoint& p = Executor().Pinned();
            // Without a usable setpoint there is no start to compare with, so the request is
            // accepted without the target and feed enable checks.
            if (p.tag != 1 || p.time == kNoSetpointTime) return S_OK_;
            start = AxisState5{p.values[0], p.values[1], p.values[2], p.time, p.offset};
        } else {
            const std::optional<double> position = Executor().TailCommand()->GetTargetPosition();
            const std::optional<EndDynamics> end = Executor().LastEndDynamics();
            // The same holds for a queue whose end position or end dynamics are unknown.
            if (!position || !end) return S_OK_;
            // Same field order as above: velocity, acceleration, position. Time and offset are
            // zero because this start lies in the future.
            start = AxisState5{end->velocity, end->acceleration, *position, 0, 0.0};
        }
        const MoveTargetResult t = ComputeMoveTarget(start, spec_, resolved_, transition_);
        if (t.result < 0) return t.result;
        // The start widens the allowed range, so an axis already outside its limits can move back.
        // With an upper limit of 100 and a start of 120, a target of 110 passes and 130 is
        // refused.
        if (t.target > std::fmax(start.position, spec_.upperLimit) ||
            t.target < std::fmin(start.position, spec_.lowerLimit))
            return kHrMoveTargetOutsideLimits;
        // A target equal to the start sets neither direction and needs no feed enable.
        return CheckFeedEnable(Logger(), Provider(), t.target < start.position, t.target > start.position, name);
    }

    // The specification is moved into the command, so this can be called once per maker.
    CreateResult CreateCommand() override {
        std::optional<double> expected;
        // A move that waits in the queue is told the position at which its predecessor should end;
        // an aborting move gets none.
        if (request_.bufferMode != kBufferAborting) expected = Executor().TailCommand()->GetTargetPosition();
        // The transition limits as checked: nothing runs between the check
        // and the creation that could change the answering command.
        RtSharedPtr<AxisCommand> c = MakePooled<PositionMoveCommand>(Executor().Pool(), request_.status, resolved_,
                                                                     transition_, std::move(spec_), expected);
        return CreateResult::Queue(CommandEntry{c, request_.bufferMode, request_.blockName, false});
    }

private:
    MoveTargetSpec spec_;
    std::optional<DynamicLimits> transition_;
};

// Types 1 and 36: the velocity command, plain or in jog form.
template <class Record>
class VelocityMaker : public RequestBase<Record> {
public:
    using Base = RequestBase<Record>;
    // Keeps the pointer, so `name` must outlive the maker and the queued entry; both derived
    // makers pass string literals.
    VelocityMaker(AxisCommandContext& c, AxisCommandRequest& r, const char* name) : Base(c, r), name_(name) {}

protected:
    // Runs feed enable, dynamics, jog timeout and velocity range in that order, and the first
    // failure is the answer. `timeout` matters for a jog alone.
    HRESULT CheckVelocity(bool jog, double timeout) {
        const double v = this->request_.targetVelocity;
        // Gives the direction for the feed enable check. A target of 0 sets neither flag, so no
        // enable is needed for it.
        const bool positive = IsMaximum(v) || (std::isfinite(v) && v > 0.0);
        const bool negative = IsMaximumNegative(v) || (std::isfinite(v) && v < 0.0);
        HRESULT hr = CheckFeedEnable(this->Logger(), this->Provider(), negative, positive, name_);
        if (hr < 0) return hr;
        const DynamicsCheck d = this->Resolve(this->request_.dynLimit, name_);
        if (d.result < 0) return d.result;
        this->resolved_ = d.limits;
        // Written as a negation, so NaN is refused along with zero, negative and infinite times.
        if (jog && !(std::isfinite(timeout) && timeout > 0.0)) {
            this->Logger().Log(kLogTypeWarning,
                               "%s: Invalid 'TimeoutDuration' (actual: %f, reason: value must be positive and "
                               "finite, error ID: 0x%08x)",
                               name_, timeout, uint32_t(kHrInvalidInput));
            return kHrInvalidInput;
        }
        // A maximum in either direction needs no range test, because Setup replaces it by the
        // axis's own maximum.
        if (IsMaximum(v) || IsMaximumNegative(v)) return S_OK_;
        const double vmax = this->Provider().GetMaxDynamics().velocity;
        // The tolerance accepts a value that misses the limit by rounding alone. With a maximum of
        // 100, both 100 and -100 pass and 100.5 is refused.
        const bool inside = std::isfinite(v) && (v <= vmax || IsNearlyEqual(v, vmax, 1e-12, 1e-12)) &&
                            (v >= -vmax || IsNearlyEqual(v, -vmax, 1e-12, 1e-12));
        if (inside) return S_OK_;
        this->Logger().Log(jog ? kLogTypeWarning : kLogTypeError,
                           "%s: Invalid 'TargetVelocity' (expected_min: %f, expected_max: %f, actual: %f, reason: "
                           "value must be valid command value, error ID: 0x%08x)",
                           name_, -vmax, vmax, v, uint32_t(kHrInvalidVelocity));
        return kHrInvalidVelocity;
    }

    // Needs the limits that CheckVelocity resolved. With a maximum velocity of 250, a target of
    // -1e303 becomes -250.
    VelocityCommandSetup Setup() {
        const double vmax = this->Provider().GetMaxDynamics().velocity;
        double v = this->request_.targetVelocity;
        if (IsMaximum(v)) v = vmax;
        if (IsMaximumNegative(v)) v = -vmax;
        return VelocityCommandSetup{v, this->resolved_, this->Transition(this->resolved_, this->request_.bufferMode),
                                    OpenLimits(this->Provider()), 0.0};
    }

    const char* name_;
};

class MoveVelocityMaker final : public VelocityMaker<MoveVelocityRequest> {
public:
    MoveVelocityMaker(AxisCommandContext& c, AxisCommandRequest& r) : VelocityMaker(c, r, "MC_MoveVelocity") {}
    HRESULT ValidateInputs() override { return CheckVelocity(false, 0.0); }
    CreateResult CreateCommand() override {
        RtSharedPtr<AxisCommand> c = MakePooled<VelocityMoveCommand>(Executor().Pool(), request_.status, Setup());
        return CreateResult::Queue(CommandEntry{c, request_.bufferMode, name_, false});
    }
};

// The follow-up halt's status: its end and its error go on to the
// requester's; its Ready and Active do not, the jog being the requester's
// running command until then.
class ForwardingStatus final : public CommandStatus {
public:
    explicit ForwardingStatus(StatusRef target) : CommandStatus(&slot_, true), target_(std::move(target)) {}
    // There is one slot, at index 0; other indices get null.
    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }
    void OnStatusChanged() override {
        CommandStatus* t = target_.status.Get();
        if (!t) return;
        // A non-zero error id is passed on in whatever state it comes. The requester's own slot
        // index is used, as the local slot is always 0.
        if (slot_.state == kCommandDone || slot_.state == kCommandAborted || slot_.errorId != 0)
            t->SetState(slot_.state, slot_.errorId, target_.slot);
    }

private:
    StatusSlot slot_{kCommandInit, 0};
    StatusRef target_;
};

// Queues the jog as a velocity command in CreateCommand and a halt behind it in Apply. The halt
// reports through a forwarding status, so the requester sees one command that ends when the axis
// has been braked.
class MoveJogMaker final : public VelocityMaker<MoveJogRequest> {
public:
    MoveJogMaker(AxisCommandContext& c, AxisCommandRequest& r) : VelocityMaker(c, r, "MC_MoveJog") {}
    HRESULT ValidateInputs() override { return CheckVelocity(true, request_.timeoutDuration); }
    CreateResult CreateCommand() override {
        VelocityCommandSetup setup = Setup();
        setup.jogTimeout = request_.timeoutDuration;
        RtSharedPtr<AxisCommand> c;
        // With a live signal the command polls the jog word while it runs. Without one it is built
        // as a velocity command without a word source.
        if (request_.jogSignal && !request_.jogSignal->Expired()) {
            const AxisSetpoint& p = Executor().Pinned();
            // The setpoint time is in nanoseconds and its offset in seconds. A time of 2000000000
            // with an offset of 0.0005 gives 2000500000.
            const int64_t now = p.time + static_cast<int64_t>(std::llround(p.offset * 1e9));
            c = MakePooled<VelocityMoveCommand>(
                Executor().Pool(), request_.status, setup, request_.initialJogWord,
                JogWordSource([signal = request_.jogSignal] { return signal->ReadWord(); }), now);
        } else {
            c = MakePooled<VelocityMoveCommand>(Executor().Pool(), request_.status, setup);
        }
        // Must be set before Apply runs, as the halt is created with it.
        followUp_.status = MakeShared<ForwardingStatus>(request_.status);
        return CreateResult::Queue(CommandEntry{c, request_.bufferMode, name_, false});
    }
    // The halt that brakes the axis once the jog has ended.
    HRESULT Apply() override {
        // Brakes with the limits resolved for the jog. The callable answers true at once, so the
        // halt does not wait for a release.
        RtSharedPtr<AxisCommand> halt =
            MakeFollowUpHalt(Executor().Pool(), resolved_, followUp_, RtCallable<bool()>([] { return true; }));
        return Executor().EnqueueCommand(halt, kBufferBuffered);
    }

private:
    StatusRef followUp_;
};

// The answer of MC_Stop's signal: the requester's channel when it has
// written (a first byte of 0: released); a requester that never writes
// holds the stop until it is done.
bool StopStillRequested(SharedUpdateReader* signal, const StatusRef& status) {
    // The last value read is kept in the reader, because a poll may bring nothing new. A first
    // byte of 1 followed by an empty poll still means requested; a later 0 means released.
    if (signal && signal->reader) {
        const RtOptional<Raw8> fresh = signal->reader();
        if (fresh.Engaged()) signal->value = fresh;
    }
    if (signal && signal->value.Engaged()) return signal->value.Value().bytes[0] != 0;
    CommandStatus* s = status.status.Get();
    const StatusSlot* slot = s ? s->GetStatusSlot(status.slot) : nullptr;
    // Without a written value the stop lasts until its status is done or aborted. A missing status
    // or slot reads as released, so a stop cannot be held by a requester that has gone.
    return slot && LoadState(*slot) != kCommandDone && LoadState(*slot) != kCommandAborted;
}

// Types 2 and 3.
template <bool IsStop>
class HaltStopMaker final : public CommandMaker {
public:
    // Serves both halt and stop. The `if constexpr` branches choose the record type, so the cast
    // always fits the kind of request the template is built for.
    HaltStopMaker(AxisCommandContext& c, AxisCommandRequest& r) : context_(c), request_(r) {}
    HRESULT ValidateInputs() override {
        const DynamicsCheck d = ResolveCommandDynamics(context_, Dynamics(), Name());
        // Stored before the result is known; after a refusal the limits are zero and the negative
        // result must keep CreateCommand from running.
        resolved_ = d.limits;
        return d.result;
    }
    CreateResult CreateCommand() override {
        AxisCommandExecutor& e = *context_.executor;
        RtSharedPtr<AxisCommand> c;
        if constexpr (IsStop) {
            auto& r = static_cast<StopRequest&>(request_);
            // Dereferenced without a test, so this relies on the aborting mode yielding limits.
            const DynamicLimits dynamics =
                *ComputeTransitionLimits(resolved_, kBufferAborting, e, *context_.logger, *context_.provider);
            // The two callables are opposites over the same state: the first tells that the stop
            // was released, the second that it is still requested. Both hold copies of the update
            // reader and the status, so they can be asked after the request is gone.
            c = MakePooled<StopCommand>(
                e.Pool(), r.status, std::nullopt, dynamics,
                RtCallable<bool()>([s = r.update, st = r.status] { return !StopStillRequested(s.Get(), st); }),
                RtCallable<bool()>([s = r.update, st = r.status] { return StopStillRequested(s.Get(), st); }));
            // A stop takes effect by aborting, whatever is queued. Its entry is the one in these
            // makers with the last flag set to true.
            return CreateResult::Queue(CommandEntry{c, kBufferAborting, Name(), true});
        } else {
            auto& r = static_cast<HaltRequest&>(request_);
            const std::optional<DynamicLimits> t =
                ComputeTransitionLimits(resolved_, r.bufferMode, e, *context_.logger, *context_.provider);
            // A halt has no requester to wait for, so its release condition is true from the start
            // and the second callable is left out. Missing transition limits are passed as zeros.
            c = MakePooled<StopCommand>(e.Pool(), r.status, resolved_, t ? *t : DynamicLimits{0.0, 0.0, 0.0, 0.0},
                                        RtCallable<bool()>([] { return true; }), std::nullopt);
            return CreateResult::Queue(CommandEntry{c, r.bufferMode, Name(), false});
        }
    }
    HRESULT Apply() override { return S_OK_; }

private:
    static const char* Name() { return IsStop ? "MC_Stop" : "MC_Halt"; }
    DynamicLimits Dynamics() const {
        if constexpr (IsStop) {
            return static_cast<StopRequest&>(request_).dynLimit;
        } else {
            return static_cast<HaltRequest&>(request_).dynLimit;
        }
    }
    AxisCommandContext& context_;
    AxisCommandRequest& request_;
    DynamicLimits resolved_{};
};

// Type 28.
class ReversingMaker final : public RequestBase<ReversingSequenceRequest> {
public:
    ReversingMaker(AxisCommandContext& c, AxisCommandRequest& r) : RequestBase(c, r) {}
    // Checks both positions, then both idle times, then the dynamics of the work leg and the base
    // leg. Each leg has limits of its own, so both sets must resolve before a command is built.
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "ReversingSequence";
        const ReversingSequenceRequest& r = request_;
        if (!std::isfinite(r.workTargetPosition) || !std::isfinite(r.baseTargetPosition)) {
            Logger().Log(kLogTypeWarning, "%s: Invalid target position (error ID: 0x%08x)", kName,
                         uint32_t(kHrInvalidInput));
            return kHrInvalidInput;
        }
        // An idle time of 0 is allowed; NaN, infinity and negative times are not.
        if (!(std::isfinite(r.idleTimeInWork) && r.idleTimeInWork >= 0.0) ||
            !(std::isfinite(r.idleTimeInBase) && r.idleTimeInBase >= 0.0)) {
            Logger().Log(kLogTypeWarning, "%s: Invalid dwell time (error ID: 0x%08x)", kName,
                         uint32_t(kHrInvalidInput));
            return kHrInvalidInput;
        }
        const DynamicsCheck a = Resolve(r.workDynLimit, kName);
        if (a.result < 0) return a.result;
        resolved_ = a.limits;
        const DynamicsCheck b = Resolve(r.baseDynLimit, kName);
        if (b.result < 0) return b.result;
        resolvedB_ = b.limits;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        const ReversingSequenceRequest& r = request_;
        // Idle times arrive in seconds and are stored in nanoseconds: 0.25 becomes 250000000. The
        // transition limits below come from this leg's dynamics.
        const ReversingLeg a{r.workTargetPosition, resolved_, DurationSecondsToNs(r.idleTimeInWork)};
        const ReversingLeg b{r.baseTargetPosition, resolvedB_, DurationSecondsToNs(r.idleTimeInBase)};
        RtSharedPtr<AxisCommand> c = MakePooled<ReversingSequenceCommand>(Executor().Pool(), r.status, a, b,
                                                                          Transition(resolved_, kBufferAborting));
        return CreateResult::Queue(CommandEntry{c, kBufferAborting, "ReversingSequence", false});
    }

private:
    DynamicLimits resolvedB_{};
};

// Type 29.
class DwellTimeMaker final : public RequestBase<DwellTimeRequest> {
public:
    DwellTimeMaker(AxisCommandContext& c, AxisCommandRequest& r) : RequestBase(c, r) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "MC_DwellTime";
        // A dwell waits its turn in the queue, so modes other than buffered are refused.
        if (request_.u8 != kBufferBuffered) {
            Logger().Log(kLogTypeWarning, "%s: 'BufferMode' must have value 'Buffered' (error ID: 0x%08x)", kName,
                         uint32_t(kHrInvalidBufferMode));
            return kHrInvalidBufferMode;
        }
        const double dwell = request_.f0;
        if (!(std::isfinite(dwell) && dwell >= 0.0)) {
            Logger().Log(kLogTypeWarning, "%s: Invalid 'DwellTime' (expected: >=0, actual: %f, error ID: 0x%08x)",
                         kName, dwell, uint32_t(kHrInvalidInput));
            return kHrInvalidInput;
        }
        // A dwell holds a position, so the command before it must end with velocity and
        // acceleration within the rest tolerance.
        if (!AtRest(Executor().LastEndDynamics())) return kHrCommandRefusedNow;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        // The position to hold is the target of the command queued last, or the no-value marker if
        // that has none.
        RtSharedPtr<AxisCommand> c = MakePooled<DwellTimeCommand>(
            Executor().Pool(), request_.status, DurationSecondsToNs(request_.f0), QueueEndPosition(Executor()));
        return CreateResult::Queue(CommandEntry{c, request_.u8, "MC_DwellTime", false});
    }
};

// Type 30.
class WaitStableMaker final : public RequestBase<WaitStableRequest> {
public:
    WaitStableMaker(AxisCommandContext& c, AxisCommandRequest& r) : RequestBase(c, r) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "MC_WaitForStableActualPosition";
        // Tested before the parameters, so a request made while the queue ends in motion gets this
        // answer even if its values are bad too.
        if (!AtRest(Executor().LastEndDynamics())) return kHrCommandRefusedNow;
        const double tolerance = request_.values[0];
        const double wait = request_.values[1];
        const double timeout = request_.values[2];
        // A tolerance of 0 is accepted, and so is a wait of 0 below.
        if (!IsRegularNumber(tolerance) || tolerance < 0.0) {
            Logger().Log(kLogTypeWarning,
                         "%s: Invalid 'PositionTolerance' (expected_min: 0.0, actual: %f, reason: value must be "
                         "valid command value and non-negative, error ID: 0x%08x)",
                         kName, tolerance, uint32_t(kHrInvalidFiniteInput));
            return kHrInvalidFiniteInput;
        }
        if (!IsRegularNumber(wait) || wait < 0.0) {
            Logger().Log(kLogTypeWarning,
                         "%s: Invalid 'WaitDuration' (expected_min: 0.0, actual: %f, reason: value must be valid "
                         "command value and non-negative, error ID: 0x%08x)",
                         kName, wait, uint32_t(kHrInvalidWaitDuration));
            return kHrInvalidWaitDuration;
        }
        // Either spelling of "ignore" switches the timeout off. Otherwise it must be longer than
        // the wait: with a wait of 2.0, a timeout of 2.0 is refused and 2.5 passes.
        const bool ignore = HasBits(timeout, kIgnoreBits) || timeout == kPlcIgnore;
        if (!ignore && !(IsRegularNumber(timeout) && timeout > wait)) {
            Logger().Log(kLogTypeWarning,
                         "%s: Invalid 'TimeoutDuration' (expected_min: %f, actual: %f, reason: value must be valid "
                         "command value greater than 'WaitDuration' or 'Ignore', error ID: 0x%08x)",
                         kName, wait, timeout, uint32_t(kHrInvalidWaitDuration));
            return kHrInvalidWaitDuration;
        }
        // The actual position comes from the axis; without it nothing can be watched.
        if (!context_.services || !context_.services->actualPosition) return kHrCommandRefusedNow;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        double timeout = request_.values[2];
        // Maps the PLC spelling to the marker, so the command has one form to recognise.
        if (timeout == kPlcIgnore) timeout = kIgnoreMarker;
        const WaitStableSetup setup{request_.values[0], request_.values[1], timeout};
        // The position source is dereferenced here on the strength of the test in ValidateInputs.
        RtSharedPtr<AxisCommand> c = MakePooled<WaitStableCommand>(Executor().Pool(), request_.status, setup,
                                                                   *context_.services->actualPosition,
                                                                   QueueEndPosition(Executor()));
        return CreateResult::Queue(CommandEntry{c, kBufferBuffered, "MC_WaitForStableActualPosition", false});
    }
};

// Type 26.
class HomeMaker final : public RequestBase<HomeRequest> {
public:
    HomeMaker(AxisCommandContext& c, AxisCommandRequest& r) : RequestBase(c, r) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "MC_Home";
        // Homing is accepted from standstill alone; the test comes first, so in other states the
        // position is not examined.
        if (Executor().StateCode() != kKindStandstill) {
            Logger().Log(kLogTypeWarning, "%s: Command not allowed in current axis state (error ID: 0x%08x)", kName,
                         uint32_t(kHrCommandRefusedNow));
            return kHrCommandRefusedNow;
        }
        const HRESULT hr = CheckFiniteInput(Logger(), request_.position, "Position", kName);
        if (hr < 0) return hr;
        // The homing drive is supplied by the axis; CreateCommand dereferences it, so a request
        // without one has to end here.
        if (!context_.services || !context_.services->homing) return kHrCommandRefusedNow;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        // Works on a copy, so the request's settings stay as they were. The home position in them
        // is replaced by the position input.
        HomingParameters p = request_.settings;
        p.homePosition = request_.position;
        DynamicLimits d = Provider().GetDefaultDynamics("MC_Home", kInvalidDynamics);
        // The default velocity gives way to the faster of the two search moves: 20 to the cam and
        // 5 to the sync position give 20. Acceleration, deceleration and jerk stay at the axis's
        // defaults.
        d.velocity = std::fmax(p.moveToCam.velocity, p.moveToSync.velocity);
        RtSharedPtr<AxisCommand> c =
            MakePooled<HomingCommand>(Executor().Pool(), request_.status, Logger(), d, p, *context_.services->homing);
        return CreateResult::Queue(CommandEntry{c, kBufferBuffered, "MC_Home", false});
    }
};

// A new maker is added by one row here. The type code must belong to the record that the maker
// casts to, as nothing checks the pair at run time.
constexpr MakerTableEntry kMotionMakers[] = {
    {kAxisCommandPositionMove, &BuildMaker<PositionMoveMaker>},
    {kAxisCommandMoveVelocity, &BuildMaker<MoveVelocityMaker>},
    {kAxisCommandHalt, &BuildMaker<HaltStopMaker<false>>},
    {kAxisCommandStop, &BuildMaker<HaltStopMaker<true>>},
    {kAxisCommandHome, &BuildMaker<HomeMaker>},
    {kAxisCommandReversingSequence, &BuildMaker<ReversingMaker>},
    {kAxisCommandDwellTime, &BuildMaker<DwellTimeMaker>},
    {kAxisCommandWaitStable, &BuildMaker<WaitStableMaker>},
    {kAxisCommandMoveJog, &BuildMaker<MoveJogMaker>},
};

}  // namespace motion_requests_detail
}  // namespace

// Points into the static table, so the result stays valid for the whole run; the length follows
// from the array size.
MakerTable MotionCommandMakers() {
    using motion_requests_detail::kMotionMakers;
    return MakerTable{kMotionMakers, sizeof kMotionMakers / sizeof kMotionMakers[0]};
}
