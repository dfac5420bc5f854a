/*
 * Turns axis commands and group jobs into motion modes and queues them in the axis's mode manager.
 * Each dispatch function builds a handler on the stack and passes it to RunCommandHandler, which
 * runs Check, Prepare, MakeMode and Finish in that order and stops at the first failure. Handlers
 * share the command context and use common helpers that replace default markers with group or axis
 * values. A failure completes the command's status in the dispatcher; after success the status is
 * left to the queued mode, or to Finish for a track activation.
 */
#include "legacy/axis/command_handlers.h"

#include <cmath>

namespace {

constexpr uint16_t kBadDirection = 0xD687;

// Markers are compared by bit pattern because a comparison by value cannot recognise a NaN, which
// is unequal even to itself.
bool Is(double v, uint64_t bits) { return HasBits(v, bits); }

// The group's default gap stands in for a gap the PLC leaves at default.
class GroupGapFallback final : public IValueFallback {
public:
    explicit GroupGapFallback(CaMembership* m) : membership_(m) {}
    // Asks the group at each call, so a changed default gap takes effect while the command runs.
    // The answer is empty without a membership or outside a group. The membership is held as a
    // plain pointer and must outlive the signal.
    RtOptional<double> Read() override {
        RtOptional<double> v;
        if (!membership_) return v;
        const CaGroupStatus s = membership_->GetGroupStatus();
        if (s.engaged) v.Emplace(s.defaultGap);
        return v;
    }

private:
    CaMembership* membership_;
};

HandlerResult Refused(HRESULT r) { return {r, {}, 0, {}, false}; }

// A missing membership gives the same answer as an axis in no group: not engaged, with gap control
// 1.
CaGroupStatus StatusOf(LegacyCommandContext& c) {
    if (c.membership) return c.membership->GetGroupStatus();
    CaGroupStatus s{};
    s.gapControl = 1;
    return s;
}

DynamicsLimits Limits(const LimitSet& l, int32_t space) {
    return {l.velocity, l.acceleration, l.deceleration, l.jerk, space};
}

// Takes the reader out of the command's input by moving it, so a signal is meant to be built once
// per command. Without an input the result is empty.
RtOptional<ValueSignal> SignalOf(LegacyCommandContext& c, ValueSignal* input) {
    RtOptional<ValueSignal> signal;
    if (!input) return signal;
    ValueSignal& v = signal.Emplace();
    v.lastValue = input->lastValue;
    v.valid = input->valid;
    v.reader = static_cast<ValueSignalReader&&>(input->reader);
    v.fallback = MakeSharedInPlace<GroupGapFallback>(c.membership);
    return signal;
}

// Absolute, modulo and relative moves share this handler. The constructor translates the record
// into move parameters, which Check and MakeMode then both use, so the target that is checked is
// the one that is run.
class MoveCaHandler final : public CommandHandler {
public:
    MoveCaHandler(LegacyCommandContext& c, AxisCommandRecord& r) : c_(c), r_(r) {
        const bool relative = r.kind == kAxisCommandMoveRelativeCa;
        p_.targetSpaceId = relative ? 0 : r.spaceId;
        // Infinite bounds mean no limit. A bound that the axis reports as infinite or NaN is
        // turned into the open one as well, so later comparisons do not meet a NaN.
        p_.minimum = -INFINITY;
        p_.maximum = INFINITY;
        if (c.dynamics) {
            const RtOptional<PositionRange> range = c.dynamics->GetPositionLimits();
            if (range.Engaged()) {
                p_.minimum = std::isfinite(range.Value().minimum) ? range.Value().minimum : -INFINITY;
                p_.maximum = std::isfinite(range.Value().maximum) ? range.Value().maximum : INFINITY;
            }
        }
        // A relative move needs no modulo arithmetic: its period and tolerance are marked invalid
        // and its target space is 0.
        p_.moduloPeriod = relative ? kInvalidMarker : ReadSpacePeriod(c, true, r.spaceId);
        p_.moduloTolerance = relative ? kInvalidMarker : (c.dynamics ? c.dynamics->ModuloTolerance() : 0.0);
        p_.targetValue = r.position;
        p_.extraTurns = r.extraTurns;
        p_.direction = 0;
        if (relative) {
            p_.kind = kMoveRelative;
        } else if (r.direction == 0) {
            p_.kind = kMoveAbsolute;
        } else {
            p_.kind = kMoveModulo;
            // The record's direction is renumbered, for example 3 becomes 2. An unknown value is
            // not refused here but carried on as kBadDirection into the target resolution.
            p_.direction = r.direction == 1 ? 1 : r.direction == 2 ? 0 : r.direction == 3 ? 2 : kBadDirection;
        }
    }

    HRESULT Check() override {
        HRESULT hr = CheckCommandPreconditions(c_, {1, r_.bufferMode, 1, 1});
        if (Failed(hr)) return hr;
        const RtOptional<TaggedState> start = StartState();
        // With a known start state the full target can be resolved, so a bad one is refused before
        // a mode exists.
        if (start.Engaged()) {
            const MoveTarget t = ResolveCheckedTarget({start.Value().position, start.Value().spaceId}, p_, *c_.proxy);
            return Failed(t.result) ? t.result : S_OK_;
        }
        // Without a start state a relative distance cannot be checked yet. An absolute target is
        // still validated by the linked axis, and with no linked axis only space 0 is accepted.
        if (p_.kind == kMoveRelative) return S_OK_;
        if (!c_.proxy->axis) return r_.spaceId != 0 ? kHrSpaceUnknown : S_OK_;
        return c_.proxy->axis->ValidateState({0.0, 0.0, r_.position, r_.spaceId});
    }

    HandlerResult MakeMode() override {
        const ResolvedSettings s = ResolveGroupTarget(c_, r_.gap);
        if (Failed(s.result)) return Refused(s.result);
        const LimitSet d = ResolveDynamics(c_, r_.dynamics);
        RtOptional<TaggedValue> preset;
        // A buffered move starts where the newest queued mode ends, so that end position is handed
        // over as its preset. Otherwise the preset stays empty.
        if (r_.bufferMode == kBufferBuffered) {
            const RtOptional<TaggedState> e = c_.manager->NewestEndState();
            if (e.Engaged()) preset.Emplace(TaggedValue{e.Value().position, e.Value().spaceId});
        }
        RtOptional<ValueSignal> signal = SignalOf(c_, r_.valueInput);
        RtSharedPtr<MonitorToken> token;
        // The same token goes to the mode and, through the result, to the target window monitor,
        // which ties the two together. Without a request RunCommandHandler creates a token that
        // the mode does not know.
        if (r_.monitorTarget) token = MakeMonitorToken();
        RtSharedPtr<AxisMotionMode> mode = MakePositionMoveModeBlock(
            r_.status, static_cast<int32_t>(r_.index), Limits(d, r_.dynamicsSpaceId), s.settings, c_.proxy, p_,
            preset, token, static_cast<RtOptional<ValueSignal>&&>(signal));
        return {S_OK_, static_cast<RtSharedPtr<AxisMotionMode>&&>(mode), r_.bufferMode, token, true};
    }

private:
    // The newest mode's end state: for a buffered absolute move, always for
    // a relative one.
    RtOptional<TaggedState> StartState() {
        if (p_.kind != kMoveRelative && r_.bufferMode != kBufferBuffered) return {};
        return c_.manager->NewestEndState();
    }

    LegacyCommandContext& c_;
    AxisCommandRecord& r_;
    MoveParameters p_{};
};

class HaltCaHandler final : public CommandHandler {
public:
    HaltCaHandler(LegacyCommandContext& c, AxisCommandRecord& r) : c_(c), r_(r) {}
    HRESULT Check() override { return CheckCommandPreconditions(c_, {1, r_.bufferMode, 1, 1}); }
    HandlerResult MakeMode() override {
        const ResolvedSettings s = ResolveGroupTarget(c_, r_.gap);
        if (Failed(s.result)) return Refused(s.result);
        StopConditions conditions;
        // The release condition is true from the start, so this stop waits for no outside signal,
        // unlike the stops made by GroupBrakeHandler.
        conditions.release = [] { return true; };
        RtSharedPtr<AxisMotionMode> mode =
            MakeStopModeBlock(StatusHandle{r_.status, static_cast<int32_t>(r_.index)},
                              Limits(ResolveDynamics(c_, r_.dynamics), r_.dynamicsSpaceId), s.settings, c_.proxy,
                              static_cast<StopConditions&&>(conditions));
        return {S_OK_, static_cast<RtSharedPtr<AxisMotionMode>&&>(mode), r_.bufferMode, {}, true};
    }

private:
    LegacyCommandContext& c_;
    AxisCommandRecord& r_;
};

// Couples the axis to a master so that both meet at given positions. It is the one handler here
// that overrides Prepare, because the coupling has to be in place before the mode is built.
class GearInPosCaHandler final : public CommandHandler {
public:
    GearInPosCaHandler(LegacyCommandContext& c, AxisCommandRecord& r) : c_(c), r_(r) {}

    HRESULT Check() override {
        const HRESULT hr = CheckCommandPreconditions(c_, {1, r_.bufferMode, 1, 1});
        if (Failed(hr)) return hr;
        // Only the three generator kinds exist; any other sync mode would
        // leave the mode without a generator.
        if (r_.syncKind < kSyncKindWaiting || r_.syncKind > kSyncKindCatchUp) return kHrInvalidSyncMode;
        const RtOptional<TaggedState> end = c_.manager->NewestEndState();
        // This copy serves the check alone; MakeMode builds its own parameters again, so nothing
        // resolved here is carried over. Without an end state there is no position to resolve
        // against, and the check passes.
        GearInParameters p = Parameters();
        if (!end.Engaged()) return S_OK_;
        return ResolveSyncReference(*c_.proxy, {end.Value().position, end.Value().spaceId}, p);
    }

    HRESULT Prepare() override {
        // The master, the coupling node and the status are all required, since the coupling is
        // tied to the command's lifetime through the status.
        if (!r_.master || !c_.couplingNode || !r_.status) return E_POINTER_;
        return CoupleUntilCommandEnds(r_.master->QueryCouplingNode(), *c_.couplingNode, *r_.status);
    }

    HandlerResult MakeMode() override {
        ResolvedSettings s = ResolveGroupTarget(c_, r_.gap);
        if (Failed(s.result)) return Refused(s.result);
        // Overrides whatever gap mode the record asked for; the gap itself and the active flag
        // from the group target are kept.
        s.settings.gapModeRequest = 1;
        s.settings.hasGapModeRequest = true;
        const int32_t afterSync = c_.membership ? c_.membership->DefaultDynamicsAfterSync() : 1;
        if (afterSync != 0 && afterSync != 1) return Refused(kHrNoGroupStatus);
        // Chooses what replaces a default in the dynamics after synchronisation: the synchronising
        // dynamics for 1, the axis maximum for 0. With a synchronising velocity of 500 and an axis
        // maximum of 2000, a default becomes 500 or 2000.
        const double fill[4] = {afterSync == 1 ? r_.syncDynamics.velocity : kMaximumMarker,
                                afterSync == 1 ? r_.syncDynamics.acceleration : kMaximumMarker,
                                afterSync == 1 ? r_.syncDynamics.deceleration : kMaximumMarker,
                                afterSync == 1 ? r_.syncDynamics.jerk : kMaximumMarker};
        double after[4] = {r_.afterSyncDynamics.velocity, r_.afterSyncDynamics.acceleration,
                           r_.afterSyncDynamics.deceleration, r_.afterSyncDynamics.jerk};
        for (int i = 0; i < 4; ++i)
            if (Is(after[i], kDefaultBits)) after[i] = fill[i];
        const LimitSet sync = ResolveDynamics(c_, r_.syncDynamics);
        const LimitSet synced = ResolveDynamics(c_, {after[0], after[1], after[2], after[3]});
        RtOptional<ValueSignal> signal = SignalOf(c_, r_.valueInput);

        GearInPosSetup g{};
        g.status = r_.status;
        g.commandIndex = static_cast<int32_t>(r_.index);
        g.master = r_.master ? r_.master->StateReader() : RtSharedPtr<IMasterStateReader>();
        // Points into the local signal, which therefore has to live until MakeGearInPosModeBlock
        // has returned.
        g.signal = signal.Engaged() ? &signal.Value() : nullptr;
        g.settings = s.settings;
        g.proxy = c_.proxy;
        g.syncKind = r_.syncKind;
        g.coupling = r_.coupling;
        g.coupling.cycleTime = c_.cycleTime;
        g.parameters = Parameters();
        // Stopping and coupling use the synchronising limits; the limits for the time after
        // synchronisation go into syncLimits only.
        g.stopLimits = Limits(sync, r_.dynamicsSpaceId);
        g.couplingLimits = Limits(sync, r_.dynamicsSpaceId);
        g.syncLimits = Limits(synced, r_.dynamicsSpaceId);
        RtSharedPtr<AxisMotionMode> mode = MakeGearInPosModeBlock(g);
        return {S_OK_, static_cast<RtSharedPtr<AxisMotionMode>&&>(mode), r_.bufferMode, {}, true};
    }

private:
    GearInParameters Parameters() {
        return {r_.coupling.followerSyncPosition, r_.masterSpaceId, c_.cycleTime, r_.syncDirection,
                ReadSpacePeriod(c_, true, r_.masterSpaceId), r_.publishDirection, r_.jumpCheck};
    }

    LegacyCommandContext& c_;
    AxisCommandRecord& r_;
};

// Changes the axis's track instead of moving it. MakeMode returns no mode, so RunCommandHandler
// leaves the monitor alone and queues nothing, and the work is done in Finish.
class ActivateTrackHandler final : public CommandHandler {
public:
    ActivateTrackHandler(LegacyCommandContext& c, AxisCommandRecord& r) : c_(c), r_(r) {}
    HRESULT Check() override {
        const HRESULT hr = CheckCommandPreconditions(c_, {0, 0, 0, 1});
        if (Failed(hr)) return hr;
        // A track of one kind is refused while the provider set by the other kind is present, so
        // the axis has to leave that track first. An unknown kind is refused too.
        if (r_.trackKind == 1) return c_.proxy->moduloProvider ? kHrTrackModuloPresent : S_OK_;
        if (r_.trackKind == 2) return c_.proxy->lengthProvider ? kHrTrackLengthPresent : S_OK_;
        return kHrTrackModuloPresent;
    }
    HandlerResult MakeMode() override { return {S_OK_, {}, 0, {}, false}; }
    HRESULT Finish() override {
        HRESULT hr;
        if (r_.trackKind == 1) {
            // Without a track component the id stays 0, which makes ActivateTrack return the axis
            // to its own space.
            uint32_t trackId = 0;
            void* face = nullptr;
            if (IComponentObject* track = r_.trackComponent) {
                hr = track->GetObjectId(&trackId);
                if (Failed(hr)) return hr;
                if (track->QueryInterface(kIidLegacyNcPosition, &face) != S_OK_) face = nullptr;  // absent is allowed
            }
            // ActivateTrack releases the queried reference.
            hr = ActivateTrack(*c_.proxy, *c_.membership, *c_.history, *c_.manager,
                               static_cast<ILegacyNcPosition*>(face), static_cast<int32_t>(trackId));
        } else {
            hr = ActivateReferenceTrack(*c_.proxy, *c_.membership, *c_.history, *c_.manager, r_.trackObject,
                                        r_.trackTarget, r_.positionOffset);
        }
        // No mode exists that could report the end of this command, so it is set to done here. A
        // failure is reported by DispatchAxisCommand.
        if (!Failed(hr) && r_.status) r_.status->SetState(kCommandDone, 0, r_.index);
        return hr;
    }

private:
    LegacyCommandContext& c_;
    AxisCommandRecord& r_;
};

// Serves the halt and stop jobs of a group with one stop mode each. It keeps a reference to the
// caller's ticket, so it must not outlive the dispatch call.
class GroupBrakeHandler final : public CommandHandler {
public:
    GroupBrakeHandler(LegacyCommandContext& c, const RtSharedPtr<GroupJobTicket>& t, uint32_t index)
        : c_(c), t_(t), index_(index) {}

    HRESULT Check() override {
        if (t_->Kind() == kJobHalt) return CheckCommandPreconditions(c_, {1, 0, 1, 0});
        // A stop needs only an axis in operation. It skips the shared preconditions, so unlike a
        // halt it is accepted while a kModeStopping mode is running.
        return c_.fsm && c_.fsm->IsInOperation() ? S_OK_ : kHrAxisNotReady;
    }

    HandlerResult MakeMode() override {
        const auto& p = static_cast<const GroupBrakePayload&>(*t_->payload);
        const LimitSet d = ResolveDynamics(c_, {p.velocity, p.acceleration, p.deceleration, p.jerk});
        CaMemberSettings settings;
        settings.hasActive = true;
        StopConditions conditions;
        // The conditions below capture this shared pointer by value, which keeps the payload alive
        // for as long as the mode can still ask it.
        RtSharedPtr<GroupJobPayload> payload = t_->payload;
        if (t_->Kind() == kJobHalt) {
            const CaGroupStatus s = StatusOf(c_);
            if (!s.engaged) return Refused(kHrNoGroupStatus);
            // During a halt the group's standby setting decides whether gap control stays active;
            // a stop switches it off in all cases.
            settings.activeValue = s.standbyGapControl != 0;
            conditions.release = [payload] { return static_cast<GroupHaltJobPayload&>(*payload).finished() != 0; };
            RtSharedPtr<AxisMotionMode> mode =
                MakeStopModeBlock(StatusHandle{t_->status, static_cast<int32_t>(index_)}, Limits(d, 0), settings,
                                  c_.proxy, static_cast<StopConditions&&>(conditions));
            return {S_OK_, static_cast<RtSharedPtr<AxisMotionMode>&&>(mode), kBufferAborting, {}, true};
        }
        settings.activeValue = false;
        // The stop mode asks the payload through two conditions, one for release and one for hold;
        // a halt sets release alone. The casts rely on the job kind tested above.
        conditions.release = [payload] { return static_cast<GroupStopJobPayload&>(*payload).released(); };
        conditions.hold.Emplace([payload] { return static_cast<GroupStopJobPayload&>(*payload).held(); });
        RtSharedPtr<CommandStatus> forward = MakeForwardingCommandStatus(t_->status, index_);
        RtSharedPtr<AxisMotionMode> mode =
            MakeStopModeBlock(static_cast<RtSharedPtr<CommandStatus>&&>(forward), Limits(d, 0), settings, c_.proxy,
                              static_cast<StopConditions&&>(conditions));
        return {S_OK_, static_cast<RtSharedPtr<AxisMotionMode>&&>(mode), kBufferAborting, {}, true};
    }

private:
    LegacyCommandContext& c_;
    const RtSharedPtr<GroupJobTicket>& t_;
    uint32_t index_;
};

}  // namespace

// Tests the group first, then the life state, then the buffer mode, and returns the code of the
// first rule that fails. Without a manager the axis is treated as standing still.
HRESULT CheckCommandPreconditions(LegacyCommandContext& c, const CommandPreconditions& f) {
    if (f.requireGroup && !(c.membership && c.membership->IsJoined())) return kHrNotInCaGroup;
    const uint32_t kind = c.manager ? c.manager->CurrentKind() : kModeStandstill;
    if (f.requireInOperation) {
        if (!(c.fsm && c.fsm->IsInOperation())) return kHrAxisNotReady;
        // A running kModeStopping mode blocks commands that need an axis in operation, even though
        // the life state still says InOperation.
        if (kind == kModeStopping) return kHrAxisNotReady;
    }
    if (f.checkBufferMode) {
        if (f.bufferMode != kBufferAborting && f.bufferMode != kBufferBuffered) return kHrModeBadBufferMode;
        // While kModeStopping2 runs, a new command may only line up behind it; an aborting one is
        // refused.
        if (kind == kModeStopping2 && f.bufferMode != kBufferBuffered) return kHrModeBadBufferMode;
    }
    return S_OK_;
}

// Resolves each of the four values on its own, so a command can mix explicit numbers with markers.
LimitSet ResolveDynamics(LegacyCommandContext& c, const LimitSet& in) {
    const LimitSet none{kInvalidMarker, kInvalidMarker, kInvalidMarker, kInvalidMarker};
    const LimitSet def = c.dynamics ? c.dynamics->GetDefaultDynamics() : none;
    const LimitSet max = c.dynamics ? c.dynamics->GetMaximumDynamics() : none;
    const double defs[4] = {def.velocity, def.acceleration, def.deceleration, def.jerk};
    const double maxs[4] = {max.velocity, max.acceleration, max.deceleration, max.jerk};
    double v[4] = {in.velocity, in.acceleration, in.deceleration, in.jerk};
    for (int i = 0; i < 4; ++i) {
        // The default is replaced first, so an axis default that is itself the maximum marker is
        // resolved by the next line.
        if (Is(v[i], kDefaultBits)) v[i] = defs[i];
        if (Is(v[i], kMaximumBits)) v[i] = maxs[i];
        // Caps explicit values as well: 5000 with a maximum of 2000 gives 2000. If either side is
        // NaN the value stays as it is, because fmin would return the other operand and hide an
        // invalid marker.
        if (!std::isnan(v[i]) && !std::isnan(maxs[i])) v[i] = std::fmin(maxs[i], v[i]);
    }
    return {v[0], v[1], v[2], v[3]};
}

ResolvedSettings ResolveGroupTarget(LegacyCommandContext& c, const CaGapSpecification& g) {
    const CaGroupStatus s = StatusOf(c);
    ResolvedSettings out{S_OK_, {}};
    if (!s.engaged) return {kHrNoGroupStatus, {}};
    CaMemberSettings& m = out.settings;
    // Two spellings of default are accepted, the marker by its bits and kPlcDefault by value; both
    // give the group's default gap.
    m.gap = Is(g.gap, kDefaultBits) || g.gap == kPlcDefault ? s.defaultGap : g.gap;
    m.hasGap = true;
    m.hasActive = true;
    // Mode 0 follows the group's own gap control, 1 and 2 request 0 and 1, and 3 switches gap
    // control off without requesting a mode. Other values are refused.
    switch (g.mode) {
        case 0:
            m.gapModeRequest = s.gapControl;
            m.hasGapModeRequest = true;
            m.activeValue = true;
            break;
        case 1:
        case 2:
            m.gapModeRequest = g.mode - 1;
            m.hasGapModeRequest = true;
            m.activeValue = true;
            break;
        case 3:
            m.activeValue = false;
            break;
        default:
            return {kHrBadGapMode, {}};
    }
    m.stateRequest = s.secondFlag;
    m.hasStateRequest = true;
    return out;
}

// Finds the modulo period that applies to a space. Without a proxy it is the axis's own period, or
// 0 when there are no dynamics either.
double ReadSpacePeriod(LegacyCommandContext& c, bool useProxy, int32_t spaceId) {
    if (!useProxy || !c.proxy) return c.dynamics ? c.dynamics->ModuloPeriod() : 0.0;
    AxisRefProxy& p = *c.proxy;
    // While the provider is in the selected space, that space replaces the one the caller asked
    // for.
    if (p.moduloProvider && p.moduloProvider->GetSpaceId() == p.selectedSpace) spaceId = p.selectedSpace;
    const CaSpacePeriod r = p.FindSpacePeriod(static_cast<uint32_t>(spaceId));
    // The period arrives as raw bits and is reinterpreted, not converted. A failed lookup gives
    // the invalid marker, which differs from a period of 0.
    return Failed(r.result) ? kInvalidMarker : std::bit_cast<double>(r.period);
}

// Runs one command from check to finish. The checks come first, so a command they refuse leaves
// the monitor and the mode queue untouched.
HRESULT RunCommandHandler(LegacyCommandContext& c, CommandHandler& h) {
    HRESULT r = h.Check();
    if (Failed(r)) return r;
    r = h.Prepare();
    if (Failed(r)) return r;
    HandlerResult m = h.MakeMode();
    if (Failed(m.result)) return m.result;
    if (m.hasMode && m.mode) {
        if (TargetWindowMonitor* w = c.monitor.Get()) {
            // The old token is marked as replaced before the monitor drops it, so a mode that
            // still holds it can see that the monitor has moved on.
            if (w->completion) w->completion->replaced = 1;
            w->completion = m.token ? m.token : MakeMonitorToken();
            w->completion->monitor = w;
            // Clears the previous command's target and flags, so the new command does not inherit
            // an old in-target result.
            w->target = kInvalidMarker;
            w->inWindow = 0;
            w->inTarget = 0;
            w->armed = 0;
            w->errorRaised = 0;
        }
        r = c.manager ? c.manager->Enqueue(m.mode, m.bufferMode) : E_POINTER_;
        if (Failed(r)) return r;
    }
    // Reached only after the mode, if there is one, has been queued.
    return h.Finish();
}

void DispatchAxisCommand(LegacyCommandContext& c, AxisCommandRecord& r) {
    HRESULT hr = S_OK_;
    switch (r.kind) {
        case kAxisCommandMoveAbsoluteCa:
        case kAxisCommandMoveRelativeCa: {
            MoveCaHandler h(c, r);
            hr = RunCommandHandler(c, h);
            break;
        }
        case kAxisCommandHaltCa: {
            HaltCaHandler h(c, r);
            hr = RunCommandHandler(c, h);
            break;
        }
        case kAxisCommandObjectLink: {
            ActivateTrackHandler h(c, r);
            hr = RunCommandHandler(c, h);
            break;
        }
        case kAxisCommandGearInPosCa: {
            GearInPosCaHandler h(c, r);
            hr = RunCommandHandler(c, h);
            break;
        }
        default:
            // An unknown kind is ignored and its status is left unchanged.
            return;
    }
    // Only failures are completed here; doing so on success would end the command before its mode
    // has run.
    if (Failed(hr) && r.status) r.status->Complete(hr, r.index);
}

void DispatchGroupCommand(LegacyCommandContext& c, const RtSharedPtr<GroupJobTicket>& t, uint32_t index) {
    if (!t) return;
    // Preset to a refusal, so a job that is neither a halt nor a stop is completed with this code.
    // The index tells the shared status which axis is reporting.
    HRESULT hr = kHrUnknownGroupJob;
    if (t->Kind() == kJobHalt || t->Kind() == kJobStop) {
        GroupBrakeHandler h(c, t, index);
        hr = RunCommandHandler(c, h);
    }
    if (Failed(hr) && t->status) t->status->Complete(hr, index);
}
