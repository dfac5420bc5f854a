#include "legacy/modes/mode_blocks.h"

ForwardingCommandStatus::ForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, int32_t parentSlot)
    : CommandStatus(&mirrored_, true),
      parent_(static_cast<RtSharedPtr<CommandStatus>&&>(parent)),
      parentSlot_(parentSlot) {
    InitializeSpinLock(lock_);
}

ForwardingCommandStatus::~ForwardingCommandStatus() { DeleteSpinLock(lock_); }

void ForwardingCommandStatus::Notify() {
    bool changed = false;
    int32_t state;
    int32_t error;
    {
        RtSpinLockGuard hold(lock_);
        const int32_t e = slot_.errorId;
        mirrored_.errorId = e;
        const int32_t n = e != 0 ? kCommandDone : slot_.state;
        const int32_t m = mirrored_.state;
        const bool allowed =
            m != kCommandDone && m != n && (m != kCommandAborted || (n == kCommandInvalid && e == 0));
        if (allowed) {
            mirrored_.state = n;
            changed = true;
        }
        state = mirrored_.state;
        error = mirrored_.errorId;
    }
    if (!changed) return;
    NotifyListeners();
    if (parent_) parent_->SetState(state, error, static_cast<uint32_t>(parentSlot_));
}

RtSharedPtr<ForwardingCommandStatus> MakeForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, int32_t slot) {
    return MakeSharedInPlace<ForwardingCommandStatus>(static_cast<RtSharedPtr<CommandStatus>&&>(parent), slot);
}

bool ConditionWatch::Poll() {
    if (finished_) return false;
    if (source_) {
        const RtOptional<uint64_t> r = source_();
        if (r.Engaged()) {
            const uint8_t now = static_cast<uint8_t>(r.Value() & 0xFFu);
            if (!hasValue_ || now != static_cast<uint8_t>(last_ & 0xFFu)) {
                last_ = r.Value();
                hasValue_ = 1;
                if (now == 0) finished_ = 1;
            }
        }
    }
    return !finished_;
}

void EmplaceWatchPendingCondition(RtCallable<bool()>& slot, RtSharedPtr<ConditionWatch> watch) {
    slot = RtCallable<bool()>(WatchPendingCondition{static_cast<RtSharedPtr<ConditionWatch>&&>(watch)});
}

RtSharedPtr<StopMode> MakeStopModeBlock(const StatusHandle& h, const DynamicsLimits& limits,
                                        const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy,
                                        StopConditions conditions) {
    return MakeSharedInPlace<StopMode>(RtSharedPtr<CommandStatus>(h.status), h.index, limits, settings,
                                       static_cast<RtSharedPtr<AxisRefProxy>&&>(proxy),
                                       static_cast<StopConditions&&>(conditions));
}

RtSharedPtr<StopMode> MakeStopModeBlock(RtSharedPtr<CommandStatus> status, const DynamicsLimits& limits,
                                        const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy,
                                        StopConditions conditions) {
    return MakeSharedInPlace<StopMode>(static_cast<RtSharedPtr<CommandStatus>&&>(status), 0, limits, settings,
                                       static_cast<RtSharedPtr<AxisRefProxy>&&>(proxy),
                                       static_cast<StopConditions&&>(conditions));
}

RtSharedPtr<PositionMoveMode> MakePositionMoveModeBlock(RtSharedPtr<CommandStatus> status, int32_t index,
                                                        const DynamicsLimits& limits,
                                                        const CaMemberSettings& settings,
                                                        RtSharedPtr<AxisRefProxy> proxy, const MoveParameters& move,
                                                        const RtOptional<TaggedValue>& presetStart,
                                                        RtSharedPtr<MonitorToken> token,
                                                        RtOptional<ValueSignal> signal) {
    return MakeSharedInPlace<PositionMoveMode>(static_cast<RtSharedPtr<CommandStatus>&&>(status), index, limits,
                                               settings, static_cast<RtSharedPtr<AxisRefProxy>&&>(proxy), move,
                                               presetStart, static_cast<RtSharedPtr<MonitorToken>&&>(token),
                                               static_cast<RtOptional<ValueSignal>&&>(signal));
}

RtSharedPtr<GearInPosMode> MakeGearInPosModeBlock(const GearInPosSetup& setup) {
    return MakeSharedInPlaceChecked<GearInPosMode>(setup);
}
