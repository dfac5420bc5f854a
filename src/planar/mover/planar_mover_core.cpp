/*
 * Runs one mover by tying together its motion, its hardware, its PLC records, its state node and
 * its lag check. Cycle is the centre: it reads the hardware, computes the motion, steps the node,
 * writes the outputs and compares set and actual position. The node calls back through hooks bound
 * in the constructor, where a Start hook begins a change and the matching Done hook is polled
 * until it answers true. Commands typically pass a state check and a possible deferral before they
 * reach the motion, and their CommandRef carries the outcome. Positions are kept in radians inside
 * and exchanged in degrees in the position parameters and the external setpoint.
 */
#include "planar/mover/planar_mover_core.h"

#include <cmath>
#include <cstring>

namespace {

constexpr HRESULT kHrOutOfRange = Hr(0x9811070Bu);
constexpr HRESULT kHrBadValue = Hr(0x98110706u);
constexpr HRESULT kHrWrongState = Hr(0x98110712u);
constexpr int32_t kErrLag = int32_t(0x98114550u);
constexpr int32_t kErrNeighbourControl = int32_t(0x981181BEu);
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 1.0 / 57.29577951308232;

constexpr double kZeros[6] = {0, 0, 0, 0, 0, 0};

// Entries 0 to 2 are lengths and stay as they are; 3 to 5 are angles, so 0.5 becomes about 28.65.
// Non-finite entries are passed through unchanged.
void AnglesToDegrees(double (&v)[6]) {
    for (int i = 3; i < 6; ++i)
        if (std::isfinite(v[i])) v[i] *= kToDegrees;
}

bool IsFinal(int32_t state) { return state == kCommandDone || state == kCommandAborted; }

// A reference without a status or slot counts as not final. Callers that may hold an empty
// reference therefore test it first, or they would wait forever.
bool IsFinal(const CommandRef& c) {
    const PlanarStatusSlot* slot = c.Status() ? c.Status()->GetPlanarSlot(c.Slot()) : nullptr;
    return slot && IsFinal(slot->state);
}

// Gives an abort that no outside command asked for a status of its own, which the Done hooks can
// poll.
CommandRef NewInternalCompletion() {
    return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0);
}

}  // namespace

PlanarMoverCore::PlanarMoverCore(LogPrefixAdapter* log, McLogger* logger, RtSharedPtr<MoverPlcInterface> plc,
                                 RtSharedPtr<HardwareMoverInterface> hardware)
    : log_(log),
      plc_(static_cast<RtSharedPtr<MoverPlcInterface>&&>(plc)),
      hardware_(static_cast<RtSharedPtr<HardwareMoverInterface>&&>(hardware)),
      motion_(MakeMoverMotion(0, kZeros, hardware_)),
      adapter_(MakePlanarDeviceAdapter()),
      node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), true),
      lag_(logger) {
    motion_->SetLogger(logger);
    // The hooks hold this raw pointer, so the core must stay at its address for as long as the
    // node and adapter can call them.
    PlanarMoverCore* self = this;
    RtCallable<void(int32_t*)> startEnable = [self](int32_t* r) { self->StartEnable(r); };
    adapter_->SetStartEnableHook(startEnable);
    RtCallable<bool()> isEnabled = [self] { return self->IsEnableDone(); };
    adapter_->SetIsEnabledHook(isEnabled);
    RtCallable<void()> disable = [self] { self->StartDisable(); };
    adapter_->SetDisableHook(disable);
    RtCallable<bool()> isDisabled = [self] { return self->IsDisableDone(); };
    adapter_->SetIsDisabledHook(isDisabled);
    node_.SetErrorHook([self](int32_t code, uint16_t& target) { self->OnStateError(code, target); });
    node_.SetCanLeaveErrorPendingHook([self] { return self->CanLeaveErrorPending(); });
    RtCallable<void(int32_t*)> startReset = [self](int32_t* r) { self->StartReset(r); };
    adapter_->SetStartResetHook(startReset);
    RtCallable<void()> finishReset = [self] { self->hardware_->FinishReset(); };
    adapter_->SetFinishResetHook(finishReset);
    RtCallable<bool()> isReset = [self] { return self->IsResetDone(); };
    adapter_->SetIsResetDoneHook(isReset);
}

PlanarMoverCore::~PlanarMoverCore() {
    // The manager is held weakly and may be gone already; if it still lives, it has to drop this
    // mover's entry.
    if (RtSharedPtr<NeighborSystemManager> manager = transition_.manager.Lock())
        manager->DetachMover(transition_.entry.Get());
    // The part's and the transfer's nodes may go with the references below.
    if (node_.AttachedPart() || node_.AttachedSystem()) node_.DetachPart();
}

void PlanarMoverCore::SetOwnerId(uint32_t id) {
    ownerId_ = id;
    motion_->SetOwnerId(id);
    plc_->SetStateWord(int32_t(id));
    hardware_->SetObjectId(int32_t(id));
}

// The answer depends on the node's present state: a lag error while Enabled leads back to Enabled,
// the same error while Enabling leads to Disabled.
uint16_t PlanarMoverCore::TargetFor(int32_t code) {
    // Lag and a neighbour's control loss leave the mover enabled after the
    // reset, the latter unless the neighbour controls the mover.
    if (code == kErrLag && node_.State() == kPlanarEnabled) return kTargetEnabled;
    if (code == kErrNeighbourControl && transition_.state != kTransitionControlReleased) return kTargetEnabled;
    return kTargetDisabled;
}

// TargetFor runs as an argument and so sees the state from before RaiseError changes it.
void PlanarMoverCore::RaiseWithTargetRule(int32_t code) { node_.RaiseError(code, TargetFor(code)); }

// The order of the steps matters: inputs come before motion, motion before the node, and the
// outputs after everything that can still change the set state or the mover's state.
void PlanarMoverCore::Cycle(int64_t time) {
    now_ = time;
    if (!hardware_->IsSimulation() && node_.State() != kPlanarDisabled) {
        const HRESULT hr = plc_->CheckPresent();
        if (hr < 0) RaiseWithTargetRule(hr);
    }
    // Only the change from no error to error is raised. A standing hardware error would otherwise
    // be raised again in every cycle.
    const bool wasError = hardware_->IsError();
    hardware_->CyclicInput();
    if (!wasError && hardware_->IsError()) RaiseWithTargetRule(hardware_->GetError());
    // Runs before the node steps, so the Done hooks see the stops that this cycle's motion has
    // completed.
    motion_->MoverMotionCycle(time);
    node_.Step();
    // Read after the step: once the node has left Enabling or Resetting, the hardware position no
    // longer overwrites the set position.
    const uint16_t state = node_.State();
    // Not while a neighbour hands the mover over: the set state follows the
    // partner then, not the hardware.
    if (((hardware_->IsSwitchedOn() && state == kPlanarEnabling) ||
         (hardware_->IsQuickStopActive() && state == kPlanarResetting)) &&
        !transition_.in && transition_.state != kTransitionControlReleased &&
        transition_.state != kTransitionControlRequested) {
        InitializeFromHardware();
    }
    TrackCurrentPart();
    StepTransition();
    WriteCyclicOutputs();
    // The PLC records of this cycle are already written, so an error raised here shows in them
    // from the next cycle on.
    SuperviseActualPosition();
}

void PlanarMoverCore::InitializeFromHardware() {
    const HardwareActualState actual = hardware_->GetActualState();
    // Without an environment, or with a hardware part id of 0 or below, the position is taken on
    // part 0.
    const uint32_t part = environment_ && actual.partId > 0 ? uint32_t(actual.partId) : 0u;
    XycPosition p{actual.position[0], actual.position[1], part, actual.position[5]};
    // X, Y and C are checked together with the part. Z, A and B follow only when these were
    // accepted, so a refused position leaves them untouched.
    const int32_t code = motion_->InitializeXYC(p);
    if (code < 0) {
        if (log_) log_->Log(kLogTypeError, "Invalid actual position from hardware mover on enable.");
        RaiseWithTargetRule(code);
        return;
    }
    motion_->InitializeZ(actual.position[2]);
    motion_->InitializeA(actual.position[3]);
    motion_->InitializeB(actual.position[4]);
}

// The returned record holds pointers into s, into push and into the motion's state. The caller
// must keep s and push alive until the record has been consumed. A null push is what the parameter
// read passes.
PlcMoverOutputs PlanarMoverCore::ComposeOutputs(PlcRecordSources& s, const double* push) {
    CMoverMotion& m = *motion_;
    const MotionModeRecord mode = m.GetEffectiveModeRecord();
    s.assignments[0] = mode.xy;
    s.assignments[1] = mode.z;
    s.assignments[2] = mode.a;
    s.assignments[3] = mode.b;
    s.assignments[4] = mode.c;
    const TrackPositionState track = m.ReadTrackPositionState();
    s.track = PlcTrackState{track.position, track.velocity, track.acceleration, track.trackId};
    s.actual = GetActualStateOnPart();
    PlcMoverOutputs o;
    o.groupId = int32_t(GetGroupId());
    o.motionMode = mode.mode;
    o.state = node_.State();
    o.statusBits = m.GetMotionStatusBits();
    o.errorId = node_.Error();
    o.set = &m.ActiveFrameState();
    o.actual = &s.actual;
    o.assignments = s.assignments;
    o.track = &s.track;
    o.push = push;
    return o;
}

void PlanarMoverCore::WriteCyclicOutputs() {
    CMoverMotion& m = *motion_;
    // Six forces, six force rates, then the six forces echoed by the hardware. The first two
    // groups, 48 bytes each, also go to the hardware.
    alignas(8) double push[18];
    for (uint32_t i = 0; i < 6; ++i) {
        push[i] = m.PushForce(i);
        push[6 + i] = m.PushForceRate(i);
        push[12 + i] = hardware_->GetForceEcho()[i];
    }
    HardwarePushRecord hardwarePush;
    std::memcpy(hardwarePush.force, push, 48);
    std::memcpy(hardwarePush.rate, push + 6, 48);
    // The hardware gets the set state in its own part, while ComposeOutputs gives the PLC the
    // state in the active frame.
    hardware_->CyclicOutput(m.SetState(), hardwarePush);

    PlcRecordSources sources;
    const PlcMoverOutputs o = ComposeOutputs(sources, push);
    plc_->WriteOutputs(o);
}

// Brings set and actual position into the same part and feeds both to the lag check. Outside the
// effective state Enabled nothing is compared.
void PlanarMoverCore::SuperviseActualPosition() {
    if (node_.GetEffectiveState() != kPlanarEnabled) return;
    // Still arriving over the in connection: the hardware reports the
    // neighbour's part and position until the mover reaches this side.
    if (const RtSharedPtr<TrackConnection>& in = transition_.in; in && in->trackId != -1) {
        const TrackMotionPlanner& planner = motion_->TrackPlanner();
        const MotionSummary s = planner.Summary();
        // At position -20 on the incoming track the check is skipped; from 0 on it applies.
        if (planner.OnTrack() && s.trackId == in->trackId && s.position < 0.0) return;
    }
    const MoverSetState& set = motion_->SetState();
    const HardwareActualState actual = hardware_->GetActualState();
    double setpoint[6];
    double now[6];
    for (int i = 0; i < 6; ++i) {
        setpoint[i] = set.position[i];
        now[i] = actual.position[i];
    }
    // Coordinates of different parts cannot be subtracted, so X and Y of the set position are
    // converted to the part the hardware reports. Both ids are widened first: otherwise a hardware
    // id of -1 would equal the unsigned 0xFFFFFFFF.
    if (environment_ && int64_t(set.partId) != int64_t(actual.partId)) {
        const FramePositionResult onActual =
            ConvertPositionBetweenParts(*environment_, {set.position[0], set.position[1], set.partId},
                                        uint32_t(actual.partId));
        if (onActual.Ok()) {
            setpoint[0] = onActual.position.x;
            setpoint[1] = onActual.position.y;
        } else {
            if (log_)
                log_->Log(kLogTypeError, "Wrong part (physical area id) from hardware (error ID : 0x%08x).",
                          onActual.code);
            RaiseWithTargetRule(int32_t(onActual.code));
        }
    }
    // During a measurement the excited coordinate is moved from outside. Its setpoint is replaced
    // by the actual value, so its lag is 0 while the other five stay supervised. The coordinate
    // counts from 1: 3 selects index 2.
    if (motion_->GetEffectiveModeRecord().mode == kModeBodeplot) {
        const uint32_t k = hardware_->GetBodeCoordinate();
        if (k >= 1 && k <= 6) setpoint[k - 1] = now[k - 1];
    }
    const HRESULT hr = lag_.Update(motion_->LastCycleTime(), setpoint, now);
    if (hr < 0) RaiseWithTargetRule(hr);
}

// ---- hooks ------------------------------------------------------------------------

bool PlanarMoverCore::TimedOut(int64_t& start, const char* message) {
    if (start == kNoStartTime || now_ - start <= timeout_) return false;
    if (log_) log_->Log(kLogTypeError, "%s", message);
    node_.RaiseError(kErrMoverTimeout, kPlanarDisabled);
    start = kNoStartTime;
    return true;
}

void PlanarMoverCore::StartEnable(int32_t* result) { *result = hardware_->RequestEnable(); }

// The time-out is tested first, so hardware that reports enabled only in the cycle of the time-out
// still counts as failed.
bool PlanarMoverCore::IsEnableDone() {
    if (TimedOut(enableStart_, "Enable failed with timeout.")) return false;
    return hardware_->IsEnabled();
}

// Switching off and aborting the motion start together, and IsDisableDone waits for both. Code 0
// marks the abort as no error.
void PlanarMoverCore::StartDisable() {
    hardware_->RequestDisable();
    disableStop_ = NewInternalCompletion();
    motion_->AbortAllMotion(0, disableStop_);
    if (transition_.out) transition_.out->HoldLeaveOfDisabledMover(TransitionMoverId());
}

// False means "ask again next cycle". Connections and group are given up only when the hardware is
// off and the abort is final, so nothing is torn down under a motion that still runs.
bool PlanarMoverCore::IsDisableDone() {
    if (TimedOut(disableStart_, "Disable failed with timeout.")) return false;
    if (!hardware_->IsDisabled()) return false;
    if (disableStop_ && !IsFinal(disableStop_)) return false;
    disableStop_.Reset();
    // A disabled mover leaves by no connection: a later leave starts anew.
    ReleaseConnections();
    LeaveGroup(CommandRef());
    return true;
}

void PlanarMoverCore::StartReset(int32_t* result) { *result = hardware_->RequestReset(); }

// A reset may end with the hardware on or off. Switched off, the mover loses its group; switched
// on, it keeps it.
bool PlanarMoverCore::IsResetDone() {
    if (TimedOut(resetStart_, "Reset failed with timeout.")) return false;
    if (!hardware_->IsEnabled() && !hardware_->IsDisabled()) return false;
    if (!hardware_->IsEnabled()) LeaveGroup(CommandRef());
    enableStart_ = kNoStartTime;
    return true;
}

// The target is read and written. A quick stop is used only when the target is Enabled and the
// hardware accepts it; otherwise the target falls back to Disabled and the drive is switched off.
// The motion is aborted in both cases, with the error as the reason.
void PlanarMoverCore::OnStateError(int32_t code, uint16_t& target) {
    errorStop_ = NewInternalCompletion();
    motion_->AbortAllMotion(uint32_t(code), errorStop_);
    if (target == kTargetEnabled && Succeeded(hardware_->RequestQuickStop())) return;
    target = kTargetDisabled;
    hardware_->RequestDisable();
}

// Two things must be over: the hardware's reaction, seen as an ended fault reaction, an active
// quick stop or a disabled drive, and the abort begun in OnStateError.
bool PlanarMoverCore::CanLeaveErrorPending() {
    const bool faultOver = hardware_->IsError() && !hardware_->IsFaultReactionActive();
    if (!faultOver && !hardware_->IsQuickStopActive() && !hardware_->IsDisabled()) return false;
    if (errorStop_ && !IsFinal(errorStop_)) return false;
    errorStop_.Reset();
    // A quick stop keeps the mover in its group for the reset back to Enabled.
    if (!hardware_->IsQuickStopActive()) LeaveGroup(CommandRef());
    ReleaseConnections();
    return true;
}

// ---- command bodies ------------------------------------------------------------------

bool PlanarMoverCore::RequireState(uint16_t state, const CommandRef& command) {
    const uint16_t now = node_.State();
    if (now == state) return true;
    command.CompleteWithDetail(MotionCode(node_.RejectionCode()), RejectedDetail(now));
    return false;
}

void PlanarMoverCore::Enable(const CommandRef& command) {
    // The time-out clock starts here, before a possible deferral.
    enableStart_ = now_;
    // When DeferUntilControl answers true this call ends at once and leaves the command
    // unfinished. The other deferrable commands follow the same pattern.
    if (DeferUntilControl(kDeferEnable, command)) return;
    RequestEnableOnNode(command);
}

void PlanarMoverCore::RequestEnableOnNode(const CommandRef& command) {
    if (log_) {
        node_.RequestEnableWithPartCheck(command, *log_);
    } else {
        node_.RequestEnable(command);
    }
}

// One link object serves both motion interfaces, so they work on the same model. The node links
// are made once and not in simulation; the PartLink test keeps a second call from replacing them.
void PlanarMoverCore::SetEnvironment(const RtSharedPtr<PlanarEnvironmentModel>& model) {
    RtSharedPtr<MoverEnvironment> link(MakeSharedInPlace<MoverEnvironment>(model));
    motion_->AttachEnvironment(RtSharedPtr<IMoverMotionEnvironment>(link), RtSharedPtr<IFreeMoveEnvironment>(link));
    environment_ = model;
    if (!hardware_->IsSimulation() && !node_.PartLink()) node_.CreateNodeLinks();
}

// Converts X, Y and the part id to the active frame and leaves the rest as the hardware gave it.
// Part ids 0 and -1 name no part to convert from, so such a state is returned as it came.
HardwareActualState PlanarMoverCore::GetActualStateOnPart() {
    HardwareActualState a = hardware_->GetActualState();
    if (!environment_ || a.partId == 0 || a.partId == -1) return a;
    MoverSetState s{};
    s.position[0] = a.position[0];
    s.position[1] = a.position[1];
    s.partId = uint32_t(a.partId);
    const MoverSetState on = ConvertStateToActiveFrame(*environment_, s);
    a.position[0] = on.position[0];
    a.position[1] = on.position[1];
    a.partId = int32_t(on.partId);
    return a;
}

void PlanarMoverCore::Disable(const CommandRef& command) {
    disableStart_ = now_;
    if (DeferUntilControl(kDeferDisable, command)) return;
    node_.RequestDisable(command);
}

void PlanarMoverCore::Reset(const CommandRef& command) {
    resetStart_ = now_;
    if (DeferUntilControl(kDeferReset, command)) return;
    ExecuteDeferredReset(command);
}

// Moves the set position of a disabled mover and completes within the call.
void PlanarMoverCore::SetPosition(const CommandRef& command, const XycPosition& position) {
    if (!RequireState(kPlanarDisabled, command)) return;
    if (DeferUntilControl(kDeferSetPosition, command, position)) return;
    const MotionResult r = motion_->SetPositionCommand(position);
    if (!r.accepted) {
        command.CompleteWithDetail(r.code, r.detail);
        return;
    }
    const MoverSetState& set = motion_->SetState();
    HardwarePushRecord push;
    for (uint32_t i = 0; i < 6; ++i) {
        push.force[i] = motion_->PushForce(i);
        push.rate[i] = motion_->PushForceRate(i);
    }
    // The new position is written to the hardware as output and as actual state at once. Waiting
    // for the next cycle would leave set and actual position apart after the command reports Done.
    hardware_->CyclicOutput(set, push);
    hardware_->SetActualState(set.position, set.velocity, set.time, int32_t(set.partId));
    command.SetState(kCommandDone, 0);
}

void PlanarMoverCore::StartExternalSetpointGeneration(const CommandRef& command, uint16_t mode, int64_t startTime) {
    if (!RequireState(kPlanarEnabled, command)) return;
    if (DeferUntilControl(kDeferStartExternalSetpointGeneration, command, DeferredExternal{mode, startTime})) return;
    // A fresh status for each start: WriteExternalSetpoint reports its error to whoever writes the
    // setpoints.
    externalStatus_ = RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>());
    motion_->StartExternalSetpointGeneration(command, mode, startTime, CommandRef(externalStatus_, 0));
    // Setpoints may be written before the start. One at or after the start time is pushed again:
    // with a start at 1000 a last setpoint of 1200 is used, one of 900 is not.
    if (lastExternalSet_ && startTime <= lastExternal_.time) motion_->PushExternalSetpoint(lastExternal_);
}

void PlanarMoverCore::StopExternalSetpointGeneration(const CommandRef& command, int64_t stopTime) {
    if (!RequireState(kPlanarEnabled, command)) return;
    if (DeferUntilControl(kDeferStopExternalSetpointGeneration, command, DeferredExternal{0, stopTime})) return;
    // Dropped so that later writes no longer report the result of the ended generation.
    externalStatus_.Reset();
    motion_->StopExternalSetpointGeneration(command, stopTime);
}

// Both movers must be Enabled. When the master is not, the command carries the master's rejection
// code and state, not this mover's.
void PlanarMoverCore::CoupleTo(PlanarMoverCore& master, const CommandRef& command) {
    if (!RequireState(kPlanarEnabled, command)) return;
    const uint16_t masterState = master.node_.State();
    if (masterState != kPlanarEnabled) {
        command.CompleteWithDetail(MotionCode(master.node_.RejectionCode()), RejectedDetail(masterState));
        return;
    }
    motion_->CoupleTo(master.motion_, command);
}

uint32_t PlanarMoverCore::GetGroupId() {
    RtSpinLockGuard guard(membershipLock_);
    return group_ ? group_->GroupId() : 0;
}

void PlanarMoverCore::AddToGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group) {
    if (!RequireState(kPlanarEnabled, command)) return;
    // Checked before the deferral, so a missing group is refused at once and not only when control
    // arrives.
    if (!group) {
        if (log_) log_->Log(kLogTypeWarning, "Command rejected: Invalid planar group.");
        return command.CompleteWithDetail(int32_t(0x98118148u), FailedDetail());
    }
    if (DeferUntilControl(kDeferAddToGroup, command, group)) return;
    JoinGroup(command, group);
}

// The group must have an entry for the part the mover stands on in the active frame. Count and
// membership change only after the motion has accepted the group's table.
void PlanarMoverCore::JoinGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group) {
    const RtSharedPtr<GroupEntry> entry = group->FindEntry(motion_->ActiveFrameState().partId);
    if (!entry) return command.CompleteWithDetail(int32_t(0x98118148u), FailedDetail());
    if (!motion_->AddToGroup(entry->table, command)) return;
    // A second join of the same group is Done without a second count.
    {
        // The lock covers just the comparison. It is released before AddMember, so no group code
        // runs under it.
        RtSpinLockGuard guard(membershipLock_);
        if (group_.Get() == group.Get()) return;
    }
    group->AddMember();
    RtSpinLockGuard guard(membershipLock_);
    group_ = group;
}

// When the motion refuses the removal, count and membership stay as they are. Without a group only
// the motion's part has an effect.
void PlanarMoverCore::LeaveGroup(const CommandRef& command) {
    if (!motion_->RemoveFromGroup(command)) return;
    // Declared outside the locked blocks, this reference outlives the last guard. Should it be the
    // last one, the group is destroyed after the lock is released.
    RtSharedPtr<PlanarGroupCore> left;
    {
        RtSpinLockGuard guard(membershipLock_);
        left = group_;
    }
    if (left) left->RemoveMember();
    RtSpinLockGuard guard(membershipLock_);
    group_.Reset();
}

void PlanarMoverCore::Decouple(const CommandRef& command) {
    if (!RequireState(kPlanarEnabled, command)) return;
    motion_->Decouple(command);
}

// ---- NC-axis face -----------------------------------------------------------------

void PlanarMoverCore::OnForeignError(int32_t code, uint32_t firstObject, uint32_t secondObject) {
    if (firstObject == ownerId_ || secondObject == ownerId_) return;
    RaiseWithTargetRule(code);
}

// Coordinates 4 to 6 are angles and give 11; the lengths, and no coordinate at all, give 1.
uint32_t PlanarMoverCore::GetAxisUnit() {
    const uint32_t k = hardware_->GetBodeCoordinate();
    return k >= 4 && k <= 6 ? 11 : 1;
}

// The coordinate counts from 1, and a value outside 1 to 6 gives 0.0. Angles come back in radians,
// unlike in the position parameters.
double PlanarMoverCore::GetAxisActualPosition() {
    const uint32_t k = hardware_->GetBodeCoordinate();
    return k >= 1 && k <= 6 ? GetActualStateOnPart().position[k - 1] : 0.0;
}

uint32_t PlanarMoverCore::GetAxisStatus() {
    const uint16_t s = node_.State();
    return s == kPlanarError || s == kPlanarErrorPending ? 2 : s == kPlanarEnabled ? 1 : 0;
}

// Needs an Enabled mover that stands still in free motion. It posts a mode in which every
// coordinate is assigned externally.
HRESULT PlanarMoverCore::StartBodePlot(uint32_t coordinate) {
    constexpr HRESULT kWrongState = Hr(0x98118151u);
    if (node_.State() != kPlanarEnabled) return kWrongState;
    const uint16_t mode = motion_->GetEffectiveModeRecord().mode;
    const bool rotated = mode == kModeFreeRotated || mode == kModeOnTrackRotated || mode == kModeAdoptingTrackOrientation;
    // In effect only kModeFree and kModeFreeRotated pass: kModeOnTrackRotated counts as rotated,
    // is compared with kModeFreeRotated and is refused.
    if (mode != (rotated ? kModeFreeRotated : kModeFree)) return kWrongState;
    if (motion_->IsMoving()) return Hr(0x98118185u);
    motion_->PostRecord(MotionModeRecord{kModeBodeplot, kAssignExternal, kAssignExternal, kAssignExternal,
                                         kAssignExternal, kAssignExternal, 0});
    hardware_->SetBodeCoordinate(coordinate);
    return S_OK_;
}

// Ends the measurement by initialising the position anew: the set position, with the excited
// coordinate replaced by where the hardware actually is.
HRESULT PlanarMoverCore::StopBodePlot() {
    constexpr HRESULT kWrongState = Hr(0x98118151u);
    if (node_.State() != kPlanarEnabled) return kWrongState;
    const MoverSetState& set = motion_->SetState();
    double position[6];
    std::memcpy(position, set.position, sizeof position);
    const uint32_t partId = environment_ ? set.partId : 0u;
    const HardwareActualState actual = hardware_->GetActualState();
    // The excited coordinate stays where the measurement left it; X and Y
    // are taken over in the set state's part.
    const uint32_t k = hardware_->GetBodeCoordinate();
    // These four are taken over directly. X and Y depend on the part and may need a conversion
    // first.
    if (k >= 3 && k <= 6) {
        position[k - 1] = actual.position[k - 1];
    } else if (k == 1 || k == 2) {
        double x = actual.position[0], y = actual.position[1];
        bool take = true;
        if (environment_ && int64_t(actual.partId) != int64_t(partId)) {
            const FramePositionResult on =
                ConvertPositionBetweenParts(*environment_, {x, y, uint32_t(actual.partId)}, partId);
            // If the conversion fails, the old set value is kept and the measurement still ends.
            take = on.Ok();
            x = on.position.x;
            y = on.position.y;
            if (!take && log_)
                log_->Log(kLogTypeWarning, "Stop bodeplot: Failed to transform actual position from hardware to set "
                                           "part, no position correction is perfomed.");
        }
        // Both X and Y had to be converted together, but only the excited one is taken over.
        if (take) position[k - 1] = k == 1 ? x : y;
    }
    // Everything above worked on local copies, so a refusal here leaves the motion unchanged.
    if (motion_->GetEffectiveModeRecord().mode != kModeBodeplot) return kWrongState;
    return motion_->InitializePosition(position, partId);
}

// ---- parameters ----------------------------------------------------------------------

HRESULT PlanarMoverCore::CommitParameterSets(bool withInitialPosition) {
    // The lag set validates and activates every write as it comes.
    return motion_->CommitMoverParameterSets(withInitialPosition);
}

// Switches validation off in the three sets of the motion. The lag set is left alone, as it is in
// CommitParameterSets.
void PlanarMoverCore::StopAndUncommit() {
    motion_->AbortAllMotion(0, CommandRef());
    motion_->DynamicsSet().validate = 0;
    motion_->PositionLimitSet().validate = 0;
    motion_->InitialPositionSet().validate = 0;
}

// Logs only the first of a run of refusals; the flag is cleared when a write passes its state
// check. A task that writes setpoints every cycle to a disabled mover thus gets an error each time
// but one log line.
HRESULT PlanarMoverCore::RefuseWrite(const char* message) {
    if (!writeRefused_ && log_) log_->Log(kLogTypeError, "%s", message);
    writeRefused_ = 1;
    return kHrWrongState;
}

// The lag set is asked first, then the ids below, and the motion gets what is left.
HRESULT PlanarMoverCore::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    HRESULT hr = lag_.ReadParameter(pid, length, data);
    if (hr != kHrUnknownParameter) return hr;
    CMoverMotion& m = *motion_;
    switch (pid) {
        case mover_pid::kTimeout: {
            const double seconds = double(timeout_) / 1e9;
            return AnswerMoverParameter(length, data, &seconds, 8);
        }
        case mover_pid::kMoverState: {
            const uint16_t s = node_.State();
            return AnswerMoverParameter(length, data, &s, 2);
        }
        case mover_pid::kMotionMode: {
            const uint16_t mode = ReportedMode(m.GetEffectiveModeRecord().mode);
            return AnswerMoverParameter(length, data, &mode, 2);
        }
        case mover_pid::kActualPositions: {
            const HardwareActualState a = GetActualStateOnPart();
            double p[6];
            // Six doubles are copied first because the conversion to degrees works in place. For
            // the set positions below, converting the original would corrupt the motion's own
            // state.
            std::memcpy(p, a.position, 48);
            AnglesToDegrees(p);
            return AnswerMoverParameter(length, data, p, 48);
        }
        case mover_pid::kTrackRecord: {
            const TrackPositionState t = m.ReadTrackPositionState();
            return AnswerMoverParameter(length, data, &t, 40);
        }
        case mover_pid::kGroupId: {
            const uint32_t id = GetGroupId();
            return AnswerMoverParameter(length, data, &id, 4);
        }
        case mover_pid::kSetPositions: {
            double p[6];
            std::memcpy(p, m.ActiveFrameState().position, 48);
            AnglesToDegrees(p);
            return AnswerMoverParameter(length, data, p, 48);
        }
        case mover_pid::kExternalKind: {
            // The external mode wins over superimposed external motion; 3 means neither.
            const uint16_t kind = m.GetEffectiveModeRecord().mode == kModeExternalSetpoints ? 1
                                  : m.SuperimposedExternal()                               ? 2
                                                                                           : 3;
            return AnswerMoverParameter(length, data, &kind, 2);
        }
        case mover_pid::kSetPartId: {
            const uint32_t part = m.ActiveFrameState().partId;
            return AnswerMoverParameter(length, data, &part, 4);
        }
        case mover_pid::kInConnection: {
            const uint8_t in = transition_.in ? 1 : 0;
            return AnswerMoverParameter(length, data, &in, 1);
        }
        case mover_pid::kLeaveReady: {
            // The length is read here to choose the answer, so null has to be refused first. The
            // same id gives the leave state for 2 bytes and a yes or no for 1 byte.
            if (!length) return Hr(0x80004003u);
            if (*length == 2) return AnswerMoverParameter(length, data, &transition_.leave, 2);
            if (*length != 1) return kHrWrongSize;
            const uint8_t ready = LeaveReady() ? 1 : 0;
            return AnswerMoverParameter(length, data, &ready, 1);
        }
        case mover_pid::kLeaveStatus: {
            const uint64_t status = transition_.leaveStatusValid ? transition_.leaveStatus : 0;
            return AnswerMoverParameter(length, data, &status, 8);
        }
        case plc_pkyid::kStatus:
        case plc_pkyid::kSetState:
        case plc_pkyid::kActualState:
        case plc_pkyid::kAssignments:
        case plc_pkyid::kTrackState: {
            // Built by the same function as the cyclic records, so both show the same fields. It
            // lives on the stack and must last until ReadRecord has returned.
            PlcRecordSources sources;
            const PlcMoverOutputs o = ComposeOutputs(sources, nullptr);
            return plc_->ReadRecord(pid, length, data, o, int32_t(ownerId_));
        }
        default: break;
    }
    return m.ReadMoverParameter(pid, length, data);
}

bool PlanarMoverCore::LeaveReady() {
    const MoverTransition& t = transition_;
    if (!t.out || (t.leave != kLeavePending && t.leave != 3)) return false;
    TrackMotionPlanner& planner = motion_->TrackPlanner();
    uint32_t needed = 0;
    // Called with no buffer, just to learn the size. More than 4 bytes means more than one track
    // id, so the mover is not yet on the last track of its route.
    planner.ReadParameter(kPidTrackIds, nullptr, 0, needed);
    if (needed > 4) return false;
    const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack();
    if (!current) return false;
    // The mover must have covered 5 percent of the track: with a length of 200 it is ready from
    // position 10 on.
    return motion_->ReadTrackPositionState().position >= 0.05 * current->Length();
}

// Takes one setpoint with angles in degrees. It is accepted before the generation has started,
// too; StartExternalSetpointGeneration then picks up the last one.
HRESULT PlanarMoverCore::WriteExternalSetpoint(uint32_t length, const void* data) {
    // The copy below takes sizeof record bytes, so 160 must remain the size of MoverSetState.
    if (length != 160 || !data) return kHrWrongSize;
    if (node_.State() != kPlanarEnabled) return RefuseWrite("Writing parameter only possible in state enabled.");
    writeRefused_ = 0;
    // Converted in a copy: the caller's buffer may be applied again.
    MoverSetState record;
    std::memcpy(&record, data, sizeof record);
    for (int i = 3; i < 6; ++i) {
        if (std::isfinite(record.position[i])) record.position[i] *= kToRadians;
        if (std::isfinite(record.velocity[i])) record.velocity[i] *= kToRadians;
        if (std::isfinite(record.acceleration[i])) record.acceleration[i] *= kToRadians;
    }
    // Times must rise strictly: after 1000, another 1000 is refused and 1001 is taken.
    // StopExternalSetpointGeneration does not clear the last time, so this also holds across a
    // stop and a new start.
    if (lastExternalSet_ && record.time <= lastExternal_.time) return kHrBadValue;
    motion_->PushExternalSetpoint(record);
    lastExternal_ = record;
    lastExternalSet_ = 1;
    // The setpoint has been pushed by now; the result only tells the writer how the running
    // generation fares.
    if (externalStatus_) {
        const PlanarStatusSlot* slot = externalStatus_->GetPlanarSlot(0);
        return slot ? slot->errorId : 0;
    }
    return S_OK_;
}

HRESULT PlanarMoverCore::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    // The reset happens first, then the id goes on to the lag set, which supplies the result.
    if (pid == mover_pid::kResetLagPeaks) lag_.ResetPeaks();
    HRESULT hr = lag_.WriteParameter(pid, data, length);
    if (hr != kHrUnknownParameter) return hr;
    switch (pid) {
        case mover_pid::kExternalSetpoint: return WriteExternalSetpoint(length, data);
        case mover_pid::kTimeout: {
            if (length != 8 || !data) return kHrWrongSize;
            double seconds = 0;
            std::memcpy(&seconds, data, 8);
            // Non-finite values and nanoseconds beyond an i64 are refused
            // like a time-out that truncates to nothing.
            const double ns = seconds * 1e9;
            // Tested before the cast, because converting a double outside the integer's range is
            // undefined. 1e-10 seconds is 0.1 nanoseconds, truncates to 0 and is refused.
            if (!std::isfinite(ns) || ns >= 9.2e18 || int64_t(ns) <= 0) return kHrOutOfRange;
            timeout_ = int64_t(ns);
            return S_OK_;
        }
        case mover_pid::kMaxDynamicsB2:
        case mover_pid::kMaxDynamicsB3:
            if (length == 8) {
                if (node_.State() != kPlanarDisabled)
                    return RefuseWrite("Writing parameter only possible in state disabled.");
                writeRefused_ = 0;
            }
            // The case above is only a gate for the state; the value itself is still handed to the
            // motion below.
            break;
        default: break;
    }
    return motion_->WriteMoverParameter(pid, length, data);
}
