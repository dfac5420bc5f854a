// The small pieces around the motion modes: the shared blocks the modes are
// made in, the latch on a boolean source that conditions are built on,
// and the condition callables.
#pragma once

#include <cstdint>

#include "coordinated/group/commands/composite_statuses.h"
#include "legacy/modes/gear_in_pos_mode.h"
#include "legacy/modes/position_move_mode.h"
#include "legacy/modes/stop_mode.h"
#include "runtime/services/spin_lock.h"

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
