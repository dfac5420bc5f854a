// The small pieces around the motion modes: the shared blocks the modes are
// made in, a command status that forwards its one slot into a slot of a
// parent status, the latch on a boolean source that conditions are built on,
// and the condition callables.
#pragma once

#include <cstdint>

#include "legacy/modes/gear_in_pos_mode.h"
#include "legacy/modes/position_move_mode.h"
#include "legacy/modes/stop_mode.h"
#include "runtime/services/spin_lock.h"

// One slot; every change of it is mirrored into the status's own record
// (with the Done-is-final rules) and from there into the parent's slot.
class ForwardingCommandStatus final : public CommandStatus {
public:
    ForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, int32_t parentSlot);
    ~ForwardingCommandStatus() override;

    void OnStatusChanged() override { Notify(); }
    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }
    void Notify();

    const StatusSlot& Mirrored() const { return mirrored_; }

private:
    RtSpinLock lock_{};
    StatusSlot mirrored_{kCommandInit, 0};
    StatusSlot slot_{kCommandInit, 0};
    RtSharedPtr<CommandStatus> parent_;
    int32_t parentSlot_;
};

RtSharedPtr<ForwardingCommandStatus> MakeForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, int32_t slot);

// Latches at the first engaged false reading of its source.
class ConditionWatch {
public:
    ConditionWatch() = default;
    explicit ConditionWatch(RtCallable<RtOptional<uint64_t>()> source) : source_(static_cast<decltype(source)&&>(source)) {}
    // True while not finished.
    bool Poll();
    bool Finished() const { return finished_ != 0; }

private:
    uint64_t last_ = 0;
    uint8_t hasValue_ = 0;
    RtCallable<RtOptional<uint64_t>()> source_;
    uint8_t finished_ = 0;
};

// Copies share the watch.
struct WatchPendingCondition {
    RtSharedPtr<ConditionWatch> watch;
    bool operator()() const { return watch && watch->Poll(); }
};
struct WatchFinishedCondition {
    RtSharedPtr<ConditionWatch> watch;
    bool operator()() const { return !(watch && watch->Poll()); }
};

void EmplaceWatchPendingCondition(RtCallable<bool()>& slot, RtSharedPtr<ConditionWatch> watch);

// The mode blocks: the mode and its counts in one allocation.
struct StatusHandle {
    RtSharedPtr<CommandStatus> status;
    int32_t index;
};
RtSharedPtr<StopMode> MakeStopModeBlock(const StatusHandle& status, const DynamicsLimits& limits,
                                        const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy,
                                        StopConditions conditions);
RtSharedPtr<StopMode> MakeStopModeBlock(RtSharedPtr<CommandStatus> status, const DynamicsLimits& limits,
                                        const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy,
                                        StopConditions conditions);
RtSharedPtr<PositionMoveMode> MakePositionMoveModeBlock(RtSharedPtr<CommandStatus> status, int32_t index,
                                                        const DynamicsLimits& limits,
                                                        const CaMemberSettings& settings,
                                                        RtSharedPtr<AxisRefProxy> proxy, const MoveParameters& move,
                                                        const RtOptional<TaggedValue>& presetStart,
                                                        RtSharedPtr<MonitorToken> token,
                                                        RtOptional<ValueSignal> signal);
// A generator that cannot be made raises its code.
RtSharedPtr<GearInPosMode> MakeGearInPosModeBlock(const GearInPosSetup& setup);
