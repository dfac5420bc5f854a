/*
 * Latches a polled boolean source for use as a condition, and makes the stop, move and gear-in
 * modes as shared objects. A pending condition polls its watch on every call, so asking it
 * advances the latch, and conditions holding the same watch share that state. The makers hand
 * their by-value arguments on as rvalues.
 */
#include "legacy/modes/mode_blocks.h"

// An empty reading changes nothing, and without a source the watch stays pending. Once finished,
// it neither calls the source again nor reopens.
bool ConditionWatch::Poll() {
    if (finished_) return false;
    if (source_) {
        const RtOptional<uint64_t> r = source_();
        if (r.Engaged()) {
            const uint8_t now = static_cast<uint8_t>(r.Value() & 0xFFu);
            // Only the low byte counts, so 0x100 reads as false. hasValue_ lets a first reading of
            // zero through, which would otherwise equal the initial last_ and never finish the
            // watch.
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
    // The handle stays the caller's, so its status is copied while proxy and conditions are moved.
    return MakeSharedInPlace<StopMode>(RtSharedPtr<CommandStatus>(h.status), h.index, limits, settings,
                                       static_cast<RtSharedPtr<AxisRefProxy>&&>(proxy),
                                       static_cast<StopConditions&&>(conditions));
}

RtSharedPtr<StopMode> MakeStopModeBlock(RtSharedPtr<CommandStatus> status, const DynamicsLimits& limits,
                                        const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy,
                                        StopConditions conditions) {
    // No handle means no index to pass on, so 0 is used.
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
    // The constructor reports failure through a leading HRESULT reference, hence the checked
    // maker.
    return MakeSharedInPlaceChecked<GearInPosMode>(setup);
}
