// The motion modes of one legacy axis: the current mode, a queue of ten,
// the standstill mode that holds the axis whenever nothing else runs, and
// the group mode while a coordinated-motion group has taken the axis over.
// Chains the modes in time: each starts at the instant (ns plus an offset)
// at which the previous one ended, also inside a cycle.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "legacy/modes/standstill_mode.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint64_t kModeQueueSize = 10;


class MotionModeManager {
public:
    MotionModeManager(const RtSharedPtr<AxisRefProxy>* proxy, IAxisDynamicsProvider* dynamics);
    ~MotionModeManager();
    MotionModeManager(const MotionModeManager&) = delete;
    MotionModeManager& operator=(const MotionModeManager&) = delete;

    // Creates the standstill mode on the first call, syncs it on later ones.
    void Init(const TimedAxisState& setpoint, ICaGroupStatusSource* membership);
    void ResetTo(int32_t code, const TimedAxisState& setpoint);
    void AbortAll(int32_t code);
    // Buffer mode 0 aborts everything and starts the mode at once.
    HRESULT Enqueue(const RtSharedPtr<AxisMotionMode>& mode, int32_t bufferMode);
    HRESULT StartGroupMode(const RtSharedPtr<AxisMotionMode>& mode);
    void StopGroupMode();
    RtSharedPtr<AxisMotionMode> Newest();
    RtSharedPtr<AxisMotionMode> CurrentOrStandstill();
    RtOptional<TaggedState> NewestEndState();
    uint32_t CurrentKind();
    // The cycle's setpoint; `out` keeps the caller's value on failure. The
    // caller stores a successful one as the last setpoint (SetLastSetpoint):
    // a cycle without current mode re-syncs the standstill mode to it.
    HRESULT Evaluate(TimedAxisState& out, int64_t time);
    // Always 0: a failed activation ends its own command.
    HRESULT ActivateNext(const ModeStartRecord& start);

    const TimedAxisState& LastSetpoint() const { return last_; }
    void SetLastSetpoint(const TimedAxisState& s) { last_ = s; }
    int64_t StartTime() const { return startTime_; }
    double StartOffset() const { return startOffset_; }
    uint64_t QueuedCount();
    RtSharedPtr<AxisMotionMode> Current();
    RtSharedPtr<AxisMotionMode> GroupMode();
    const RtSharedPtr<StandstillMode>& Standstill() const { return standstill_; }

private:
    void SyncStandstill(const TimedAxisState& s);

    RtSharedPtr<AxisMotionMode> current_;
    RtSpinLock lockA_{};
    RtSharedPtr<AxisMotionMode> group_;
    RtSpinLock lockB_{};
    RtSharedPtr<StandstillMode> standstill_;
    RtSharedPtr<AxisMotionMode> queue_[kModeQueueSize];
    uint64_t read_ = 0;
    uint64_t count_ = 0;
    RtSpinLock lockC_{};
    const RtSharedPtr<AxisRefProxy>* proxy_;
    IAxisDynamicsProvider* dynamics_;
    int64_t startTime_ = 0;
    double startOffset_ = 0.0;
    TimedAxisState last_ = kNoAxisSetpoint;
};
