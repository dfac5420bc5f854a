// The part's command side of its state node: the request tracker is a
// dependant of the node that carries the part's Enable, Disable and Reset
// wishes and finishes their commands when the node reports the outcome; the
// dependency device is a prerequisite that blocks the part's enable while
// its flag is set.
#pragma once

#include <cstdint>

#include "planar/common/planar_state_interfaces.h"
#include "planar/common/planar_state_node.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/services/spin_lock.h"

inline constexpr int32_t kHrPartRequestRefused = int32_t(0x9811813Eu);

struct PostedRequest {
    uint16_t target = 0;  // 2 Enable, 4 Disable, 7 Reset
    CommandRef command;
};

// OnStateChanged = OnJobState, OnEnableDropped = ClearEnableWanted,
// WantsEnable / WantsReset = IsEnableWanted / IsResetWanted,
// IsErrorAcknowledged = IsReady.
class PartRequestTracker final : public IPlanarStateListener {
public:
    explicit PartRequestTracker(int32_t refusalCode = kHrPartRequestRefused);
    ~PartRequestTracker() override;
    PartRequestTracker(const PartRequestTracker&) = delete;
    PartRequestTracker& operator=(const PartRequestTracker&) = delete;

    // Any task: the command becomes Active; a request still pending is
    // Aborted.
    void PostRequest(PostedRequest request);
    // The pending target while a request waits, else the last state.
    uint16_t GetRequestedState();

    // The part's commands. Enable: posted in 1, 2 and 4, Done in 3, refused
    // otherwise. Reset: posted in 5 and 7, refused in 6, Done otherwise.
    void RequestEnable(const CommandRef& command);
    void RequestReset(const CommandRef& command);

    // The job's cycle.
    void OnStateChanged(uint16_t state, int32_t error, uint16_t target) override;
    void OnEnableDropped() override { enableWanted_ = 0; }
    bool WantsEnable() override { return enableWanted_ != 0; }
    bool WantsReset() override { return resetWanted_ != 0; }
    bool IsErrorAcknowledged() override { return ready_ ? ready_() : true; }

    void SetEnableWanted(bool on) { enableWanted_ = on ? 1 : 0; }
    void SetResetWanted(bool on) { resetWanted_ = on ? 1 : 0; }
    void SetReadyHook(RtCallable<bool()> hook) { ready_ = static_cast<RtCallable<bool()>&&>(hook); }
    // Told (error, the node's target) once per error episode.
    void SetMessageSink(RtCallable<void(int32_t, uint16_t)> sink) {
        sink_ = static_cast<RtCallable<void(int32_t, uint16_t)>&&>(sink);
    }

    int32_t RefusalCode() const { return refusalCode_; }
    uint16_t LastState() const { return lastState_; }
    int32_t LastError() const { return lastError_; }
    uint16_t CurrentTarget() const { return currentTarget_; }

private:
    void Drop(bool done);

    RtCallable<bool()> ready_;
    RtCallable<void(int32_t, uint16_t)> sink_;
    int32_t refusalCode_;
    uint16_t pendingTarget_ = 0;
    CommandRef pendingCommand_;
    uint8_t pending_ = 0;
    RtSpinLock lock_{};
    uint16_t lastState_ = kPlanarDisabled;
    int32_t lastError_ = 0;
    uint16_t currentTarget_ = 0;
    CommandRef currentCommand_;
    uint8_t enableWanted_ = 0;
    uint8_t resetWanted_ = 0;
};

// A prerequisite of the part's node. Slot by slot: Enable, Disable, Reset,
// EndReset, FaultStop, IsPowered, IsEnabled, IsHealthy, HasError, IsDisabled.
class PartDependencyDevice final : public IPlanarStateSupplier {
public:
    void RequestEnable(int32_t* result) override { *result = blocked ? kHrPartRequestRefused : 0; }
    void WithdrawEnable() override {}
    void RequestReset(int32_t* result) override { *result = 0; }
    void WithdrawReset() override {}
    void AcknowledgeError() override {}
    bool IsEnableAccepted() override { return !blocked; }
    bool IsEnabled() override { return !blocked; }
    bool IsResetDone() override { return true; }
    bool IsErrorPending() override { return false; }
    bool IsDisabled() override { return true; }

    uint8_t blocked = 0;
};
