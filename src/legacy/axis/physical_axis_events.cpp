// When the bridge takes the NC axis over and gives it back, how NC errors,
// resets and axis errors move the life state, and the commands and group
// jobs of a legacy axis.
#include "legacy/axis/axis_error_codes.h"
#include "legacy/axis/physical_axis.h"
#include "runtime/services/runtime_services.h"

namespace {

inline bool IsNegative(int32_t code) { return code < 0; }

void EndStatus(const RtSharedPtr<CommandStatus>& status, int32_t code, uint32_t index) {
    EndCommandStatus(status, code, index);
}

// A legacy axis's own kind beside the request kinds.
constexpr int32_t kAxisCommandTriggerError = 7;

}  // namespace

// A null status makes this a no-op, so callers can pass a command's status on unchecked. Code 0
// becomes kCommandDone; any other code goes through Complete with the index of the entry it
// belongs to.
void EndCommandStatus(const RtSharedPtr<CommandStatus>& status, int32_t code, uint32_t index) {
    if (!status) return;
    if (code == 0)
        status->SetState(kCommandDone, 0, index);
    else
        status->Complete(code, index);
}

// The returned copy is made while the lock is still held, so the caller gets its own reference
// even if ExecuteCommand swaps gearInState_ right afterwards.
RtSharedPtr<CommandStatus> PhysicalAxis::GearInState() {
    RtSpinLockGuard hold(gearInLock_);
    return gearInState_;
}

int64_t PhysicalAxis::Now() {
    if (runtimeClock) return runtimeClock();
    return QueryRuntimeTimeNs(link->identity ? *link->identity : nullptr);
}

// An aborting command's mode becomes current at once; both count as queued.
bool PhysicalAxis::HoldsModes() { return modes.QueuedCount() > 0 || modes.Current(); }

// Safe to repeat: with external setpoints active and the state already kAxisInOperation it changes
// nothing and returns S_OK_. The error and reset-pending states are refused, so a reset has to
// finish before control can come back.
HRESULT PhysicalAxis::RegainControl() {
    if (fsm.state == kAxisError || fsm.state == kAxisResetPending) return kHrAxisNotReady;
    if (!link->IsNcAxisEnabled()) return kHrAxisNotReady;
    // This precedes the enable event, so when the NC refuses or is not ready yet, the life state
    // is untouched and ProcessEvents can try again next cycle.
    if (!link->IsExternalSetpointActive()) {
        const HRESULT hr = link->EnableExternalSetpoints();
        if (IsNegative(hr)) return hr;
    }
    if (fsm.state != kAxisInOperation) {
        fsm.FireEvent(kEventEnable);
        // The first setpoint is the axis's actual state, so the output starts from where the axis
        // stands and not from an old setpoint.
        TimedAxisState actual{};
        const HRESULT read = ReadActualAt(Now(), actual);
        if (Failed(read)) return read;
        const HRESULT hr = ApplySetpoint(actual);
        if (IsNegative(hr)) return hr;
    }
    return S_OK_;
}

void PhysicalAxis::ReleaseControl() {
    if (link->IsExternalSetpointActive()) link->DisableExternalSetpoints();
    fsm.FireEvent(kEventDisable);
    // The modes restart from the newest point of the axis's own history, with motion taken out: a
    // last velocity of 50 becomes 0. With an empty history the remaining fields keep their
    // no-value markers.
    TimedAxisState s{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};
    if (history.Own().Count() > 0) s = history.Own().Newest();
    s.velocity = 0.0;
    s.acceleration = 0.0;
    modes.ResetTo(0, s);
}

// Commands and group jobs are taken in before ProcessEvents, so a group joined in this cycle
// already counts when it decides whether to take the axis over.
void PhysicalAxis::CyclicCommands(int64_t t) {
    queue.DrainIncoming();
    DrainGroupJobs();
    ProcessEvents(t);
}

// The link gets the cycle's time before anything is written. ProcessEvents runs again ahead of
// OutputStep, so a loss of control since CyclicCommands is noticed first. Group jobs are not taken
// here; they wait for CyclicCommands.
void PhysicalAxis::CyclicOutput(int64_t t) {
    link->SetTimeStamp(t);
    queue.DrainIncoming();
    ProcessEvents(t);
    OutputStep(t);
}

void PhysicalAxis::DrainGroupJobs() {
    // Bounded by the ring's size: a job posted while draining waits a cycle.
    for (uint64_t n = ring.Count(); n > 0; --n) {
        RtOptional<AxisCommandRing::Entry> e = ring.Take();
        if (!e.Engaged()) break;
        AxisCommandRing::Entry& entry = e.Value();
        if (!entry.job) continue;
        // The returned code can be dropped because the job's outcome travels through its status.
        HandleGroupJob({entry.job->payload, entry.job->status, entry.index});
    }
}

void PhysicalAxis::ProcessEvents(int64_t) {
    // NC errors come first because they can change the life state that the pending command and the
    // take-over below are judged by.
    WatchNcError();
    if (pending) WatchPendingCommand();
    const bool enabled = link->IsNcAxisEnabled();
    if (fsm.state == kAxisInOperation && enabled && link->IsExternalSetpointActive()) return;
    const bool free = fsm.state != kAxisError && fsm.state != kAxisResetPending;
    // Two ways lead to a take-over: an axis free of errors that a motion group or a queued or
    // current mode needs, or a regain left pending by a collision-avoidance join or a reset. Both
    // wait for the NC to be enabled.
    if ((free && enabled && (inMotionGroup || HoldsModes())) || (regainPending && enabled)) {
        const bool wasPending = regainPending != 0;
        regainPending = 0;
        // RegainControl seeds a fresh setpoint only when the state is not kAxisInOperation. An
        // axis that lost its external setpoints while in operation must therefore leave that state
        // first.
        fsm.FireEvent(kEventDisable);
        const HRESULT hr = RegainControl();
        if (hr == kHrNcNotReady) {
            // The NC has not confirmed its external setpoints yet: try again
            // next cycle instead of failing every delayed take-over.
            regainPending = wasPending ? 1 : 0;
            return;
        }
        if (Failed(hr)) {
            ReleaseControl();
            RaiseAxisError(kHrRegainInGroupFailed, false);
            if (logger)
                logger->Log(kLogTypeWarning,
                            "%s\"%s\" (Axis ID: %u): Unsupported axis event while axis is in group (error ID: 0x%08x).",
                            "", link->GetAxisName(), link->GetAxisId(), static_cast<uint32_t>(kHrRegainInGroupFailed));
        }
        return;
    }
    // Reached in operation only when the NC is disabled or its external setpoints are gone and no
    // take-over applied, so the axis is given back.
    if (fsm.state == kAxisInOperation) ReleaseControl();
}

// lastNcErrorId turns the NC's standing error into single events. For ids 0, 17, 17, 0 over four
// cycles, the second cycle raises the error, the third does nothing and the fourth runs the reset
// events.
void PhysicalAxis::WatchNcError() {
    if (link->HasNcAxisError()) {
        const int32_t id = static_cast<int32_t>(link->GetNcAxisErrorId());
        if (id == lastNcErrorId) return;
        lastNcErrorId = id;
        if (fsm.state != kAxisError && fsm.state != kAxisResetPending) RaiseAxisError(RuntimeCodeOfNcError(id), false);
        return;
    }
    if (lastNcErrorId == 0) return;
    lastNcErrorId = 0;
    // An error cleared on the NC side brings the axis out of kAxisError without a command. In
    // kAxisResetPending nothing is fired, since WatchPendingCommand finishes that reset.
    if (fsm.state == kAxisError) {
        fsm.FireEvent(kEventReset);
        fsm.FireEvent(kEventResetDone);
    }
}

void PhysicalAxis::WatchPendingCommand() {
    auto end = [this](int32_t code) {
        EndStatus(pendingStatus, code, pendingIndex);
        pendingStatus = RtSharedPtr<CommandStatus>();
        pending = 0;
    };
    // The deadline is tested before any progress, so a reset confirmed only after it has passed
    // still ends with kHrResetTimeout.
    if (pendingDeadline < Now()) {
        end(kHrResetTimeout);
        fsm.FireEvent(kEventError);
        return;
    }
    if (fsm.state == kAxisError) {
        end(kHrResetFailed);
        return;
    }
    const bool requested = link->IsEnableRequested();
    // Keep waiting while the NC still reports an error, or while its enable is requested but not
    // yet back.
    if (link->HasNcAxisError() || (requested && !link->IsNcAxisEnabled())) return;
    // This has to come before RegainControl, which refuses an axis in kAxisResetPending.
    fsm.FireEvent(kEventResetDone);
    if (requested && InAnyGroup()) {
        const HRESULT hr = RegainControl();
        if (Failed(hr)) {
            end(hr);
            return;
        }
    }
    // A collision-avoidance member whose NC is still disabled cannot be taken over now; the flag
    // lets ProcessEvents do it once the NC is enabled.
    if (membership.IsJoined() && !link->IsNcAxisEnabled()) regainPending = 1;
    end(0);
}

// The event has no room for the flag, so it is parked in raisingFlag_ for the length of the
// RaiseEvent call. HandleQueueEvent has to run within that call to see it.
void PhysicalAxis::RaiseAxisError(int32_t code, bool flag) {
    // The queue tells its listeners and hands the event back through
    // HandleQueueEvent, which keeps the record.
    raisingFlag_ = flag ? 1 : 0;
    queue.RaiseEvent(static_cast<uint32_t>(code), static_cast<uint32_t>(code), kEventKindAxisError);
    raisingFlag_ = 0;
}

void PhysicalAxis::HandleQueueEvent(const QueueEvent& e) {
    // Only an event this axis both originated and sent carries the parked flag; one passed on from
    // a group is recorded with 0.
    const bool own = e.originId == objectId && e.senderId == objectId;
    const AxisErrorRecord r{static_cast<int32_t>(e.code), static_cast<int32_t>(e.errorId),
                            static_cast<int32_t>(e.originId), static_cast<int64_t>(e.sequence),
                            static_cast<int32_t>(e.senderId), own ? raisingFlag_ : 0};
    sequence = r.sequence;
    lastRaised = r;
    ++raisedCount;
    TriggerAxisError(r);
}

bool PhysicalAxis::TriggerAxisError(const AxisErrorRecord& r) {
    // The last written setpoint, stamped with the current time, becomes the modes' new starting
    // point once they are aborted.
    TimedAxisState s = link->GetLastWrittenSetpoint();
    s.time = Now();
    modes.AbortAll(r.code);
    modes.SetLastSetpoint(s);
    // An error that came from the NC is not raised there again. In the other direction,
    // WatchNcError later sees the id raised here but adds no second axis error while the state is
    // kAxisError.
    if (!link->HasNcAxisError()) {
        const bool own = r.queueId == static_cast<int32_t>(objectId);
        const HRESULT hr = link->RaiseNcAxisError(NcCodeOfAxisError(r.code, own));
        if (Failed(hr) && logger)
            logger->Log(kLogTypeWarning, "%s\"%s\" (Axis ID: %u): TriggerAxisError failed (error ID: 0x%08x).", "",
                        link->GetAxisName(), link->GetAxisId(), static_cast<uint32_t>(hr));
    }
    return fsm.FireEvent(kEventError);
}

void PhysicalAxis::ExecuteReset(const RtSharedPtr<CommandStatus>& status, uint32_t index, bool fromGroup) {
    auto complete = [&](int32_t code) { EndStatus(status, code, index); };
    // A lone reset is refused while the axis is in a group, where the reset must come as a group
    // job. Refusing a second reset during a pending one keeps pendingStatus from being overwritten
    // before it has ended.
    if ((!fromGroup && InAnyGroup()) || fsm.state == kAxisResetPending) return complete(kHrAxisNotReady);
    if (link->HasNcAxisError() || fsm.state == kAxisError) {
        if (link->HasNcAxisError() && Failed(link->ResetNcAxis())) {
            complete(kHrResetFailed);
            fsm.FireEvent(kEventError);
            return;
        }
        // The status stays open beyond this call; WatchPendingCommand ends it in a later pass with
        // success, failure or timeout.
        pendingStatus = status;
        pendingIndex = index;
        pendingDeadline = Now() + kResetTimeoutNs;
        pending = 1;
        fsm.FireEvent(kEventReset);
        return;
    }
    // With nothing to reset, a group axis whose enable is requested still takes control again, and
    // that result becomes the command's outcome.
    if (link->IsEnableRequested() && InAnyGroup()) return complete(RegainControl());
    complete(0);
}

HRESULT PhysicalAxis::ExecuteCommand(AxisCommandRecord& record) {
    switch (record.kind) {
        case kAxisCommandReset:
            ExecuteReset(record.status, record.index, false);
            return S_OK_;
        case kAxisCommandTriggerError:
            RaiseAxisError(TriggerErrorCode(static_cast<uint32_t>(record.errorCode)), true);
            if (record.status) record.status->SetState(kCommandDone, 0, record.index);
            return S_OK_;
        case kAxisCommandObjectLink: {
            if (!membership.IsJoined()) return kHrNotInCaGroup;
            // Held until the handler is done, which is within this call.
            TrackActivationHandle track;
            if (const HRESULT hr = ReadTrackActivation(track); Failed(hr)) return hr;
            record.trackTarget = {track.source, track.second.Get()};
            const double* actual = link->GetActualPositionRef();
            // The offset is set minus actual position: 100.5 set and 100.2 actual give 0.3.
            // Without an actual position it is the full set position.
            record.positionOffset = link->GetSetPosition() - (actual ? *actual : 0.0);
            DispatchAxisCommand(commandContext, record);
            return S_OK_;
        }
        default: break;
    }
    if (record.kind == kAxisCommandGearInPosCa) {
        // Declared outside the locked block so that the replaced status is released after the spin
        // lock, keeping any destruction out of the locked section.
        RtSharedPtr<CommandStatus> previous;
        {
            RtSpinLockGuard hold(gearInLock_);
            previous = static_cast<RtSharedPtr<CommandStatus>&&>(gearInState_);
            gearInState_ = record.status;
        }
    }
    const bool controlled =
        fsm.state == kAxisInOperation && link->IsNcAxisEnabled() && link->IsExternalSetpointActive();
    // An axis in kAxisError skips the take-over, which RegainControl would refuse anyway, and the
    // command goes straight to dispatch.
    if (!controlled && fsm.state != kAxisError) {
        if (RegainControl() == kHrRegainImpossible) {
            if (logger)
                logger->Log(kLogTypeError, "%s\"%s\" (Axis ID: %u): Could not regain control (error ID: 0x%08x).", "",
                            link->GetAxisName(), link->GetAxisId(), static_cast<uint32_t>(kHrRegainRefused));
            return kHrRegainRefused;
        }
    }
    if (record.kind == kAxisCommandMoveAbsoluteCa || record.kind == kAxisCommandMoveRelativeCa) {
        TargetWindowMonitor& m = *targetMonitor;
        uint32_t size = 1;
        // The first read that fails skips the rest: the monitor keeps its earlier values for those
        // fields and the move is dispatched all the same.
        if (Failed(link->ReadParameter(0x5094018u, &size, &m.windowEnabled))) goto dispatch;
        size = 8;
        if (Failed(link->ReadParameter(0x5094019u, &size, &m.window))) goto dispatch;
        size = 8;
        if (Failed(link->ReadParameter(0x509401Au, &size, &m.filterTime))) goto dispatch;
        size = 1;
        if (Failed(link->ReadParameter(0x5094022u, &size, &m.arrivalEnabled))) goto dispatch;
        size = 8;
        link->ReadParameter(0x5094023u, &size, &m.arrivalTime);
    }
dispatch:
    DispatchAxisCommand(commandContext, record);
    return S_OK_;
}

int32_t PhysicalAxis::HandleGroupJob(const AxisSetpointSourceRequest& job) {
    const RtSharedPtr<CommandStatus>& status = job.status;
    const uint32_t index = job.statusSlot;
    auto complete = [&](int32_t code) { EndStatus(status, code, index); };
    // A job without a source is handled as kind 0.
    const int32_t kind = job.source ? job.source->kind : 0;
    switch (kind) {
        case kJobReset:
            ExecuteReset(status, index, true);
            return S_OK_;
        case kJobJoinMotionGroup:
            JoinMotionGroup(job);
            return S_OK_;
        case kJobLeave: {
            const uint16_t code = GetAxisState();
            if (code != 5 && code != 10 && IsStandstill()) {
                LeaveGroups();
                complete(0);
            } else if (static_cast<const GroupLeavePayload&>(*job.source).force != 0) {
                // A forced leave of a moving axis raises the axis error first, which aborts its
                // modes, and only then drops the memberships. The job itself still ends as done.
                RaiseAxisError(kHrAxisNotReady, true);
                LeaveGroups();
                complete(0);
            } else {
                complete(kHrAxisNotReady);
            }
            return S_OK_;
        }
        case kJobJoinCaGroup:
            JoinCaGroup(job);
            return S_OK_;
        case kJobHalt:
        case kJobStop: {
            // The status goes along in the ticket and is not ended here.
            RtSharedPtr<GroupJobTicket> ticket = MakeGroupJobTicket(job.source, status);
            DispatchGroupCommand(commandContext, ticket, index);
            return S_OK_;
        }
        default:
            complete(kHrUnknownGroupJob);
            return kHrUnknownGroupJob;
    }
}
