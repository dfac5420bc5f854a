// The command executor of one axis: the active command, the ring of
// commands waiting behind it by buffer mode, the standstill command that
// holds the axis when nothing runs, and the pool for short-lived commands.
// Also the per-cycle evaluation with hand-over inside the cycle and the set-
// point modifiers. Everything runs in the task that executes the axis's
// commands; nothing here locks.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/commands/command_pool.h"
#include "axis/commands/stop_command.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrQueueFull = Hr(0x98118144u);
inline constexpr HRESULT kHrBlendingImpossible = Hr(0x9811813Cu);
inline constexpr HRESULT kHrNoSetpointSource = Hr(0x98118FECu);
inline constexpr HRESULT kHrStartRefused = Hr(0x98118190u);
inline constexpr HRESULT kHrPositionLimitViolated = Hr(0x98118182u);
inline constexpr HRESULT kHrFeedDirectionRefused = Hr(0x9811819Au);

// ClassifyFeedDirection.
enum FeedDirectionCode : uint32_t {
    kFeedAllowed = 0,
    kFeedPositiveMissing = 1,
    kFeedNegativeMissing = 2,
    kFeedBothMissing = 3,
};

enum BufferMode : uint16_t {
    kBufferAborting = 0,
    kBufferBuffered = 1,
    kBufferBlendingLow = 18,
    kBufferBlendingPrevious = 19,
    kBufferBlendingNext = 20,
    kBufferBlendingHigh = 21,
};

// The axis's current state when no set-point is pinned.
class AxisSetpointProvider {
public:
    virtual ~AxisSetpointProvider() = default;
    // (velocity, acceleration, position)
    virtual AxisState5 CurrentMotion() = 0;
    // (position, velocity)
    virtual AxisStartPair CurrentPair() = 0;
};

// Registered by the executor's owner; called in list order.
class SetpointModifier {
public:
    virtual ~SetpointModifier() = default;                           // 0
    virtual void SetLimits(const DynamicLimits& limits) = 0;         // 1
    virtual bool Modify(AxisState5& state, int64_t timeNs) = 0;      // 2
    virtual void Follow(const AxisState5& state) = 0;                // 3
    virtual void Reset(const AxisState5& state) = 0;                 // 4
};

inline constexpr char kDynamicsReducedText[] = "Dynamics were instantly reduced, because maximum limits were exceeded.";

class AxisCommandExecutor {
public:
    AxisCommandExecutor(AxisParameterProvider& provider, McLogger& logger, AxisSetpointProvider& setpoints);
    ~AxisCommandExecutor();
    AxisCommandExecutor(const AxisCommandExecutor&) = delete;
    AxisCommandExecutor& operator=(const AxisCommandExecutor&) = delete;

    // Sizes the ring (never below its count), keeping the entries in order
    // from index 0. Not in the cycle.
    void ResizeQueue(uint64_t size);
    uint64_t QueueSize() const { return size_; }
    uint64_t QueuedCount() const { return count_; }

    HRESULT EnqueueCommand(const RtSharedPtr<AxisCommand>& command, uint16_t bufferMode);
    void AbortAll(int32_t reason);
    HRESULT ActivateNext(const AxisSetpoint& previous);
    void AbortWithStop(const DynamicLimits& maximum, int32_t reason);
    void UpdateState();

    RtSharedPtr<AxisCommand> TailCommand() const;
    std::optional<EndDynamics> LastEndDynamics() const;
    // The coupling command when it lives and answers or ends the queue.
    RtSharedPtr<AxisCommand> GetCouplingCommand() const;
    void SetCouplingCommand(const RtSharedPtr<AxisCommand>& command) { coupling_ = command; }

    // The per-cycle evaluation: the output set-point, or nothing for this
    // cycle (a hand-over that left no time), or an error.
    HRESULT CyclicUpdate(int64_t timeNs, AxisSetpoint* output, bool* written);
    bool ApplyModifiers(AxisSetpoint& setpoint, bool& finished, int64_t timeNs, const AxisCommand& command);
    void ReduceStartDynamics(AxisState5& state);
    void NotifyModifiers(bool reset);
    void SetPosition(int32_t reason, double position, int64_t timeNs);
    // The set-point the owner accepted: it becomes the start of what follows.
    void Pin(const AxisSetpoint& setpoint);

    // The checks of the owner's cycle.
    HRESULT CheckPositionLimits(const AxisSetpoint& setpoint);
    uint32_t ClassifyFeedDirection(const AxisState5& state);
    bool CheckFeedExtent(uint32_t code, const AxisState5& state);
    // The owner's cycle: evaluate, check limits and feed permissions, pin.
    // A refused set-point leaves the pinned one as it was.
    HRESULT RunOwnerCycle(int64_t timeNs, AxisSetpoint* output);

    void AddModifier(RtSharedPtr<SetpointModifier> modifier) { modifiers_.PushBack(std::move(modifier)); }

    CommandPool& Pool() { return pool_; }
    const RtSharedPtr<AxisCommand>& Active() const { return active_; }
    StandstillCommand& Standstill() { return *standstill_; }
    // The command that answers: the active one, else the standstill command.
    AxisCommand& Answering() const;
    int32_t StateCode() const { return stateCode_; }
    const DynamicLimits& ActiveLimits() const { return activeLimits_; }
    const AxisSetpoint& Pinned() const { return pinned_; }
    void SetOverride(double factor) { override_ = factor; }
    AxisParameterProvider& Provider() { return provider_; }
    McLogger& Logger() { return logger_; }

private:
    HRESULT Blend(const RtSharedPtr<AxisCommand>& command);
    // Aborts everything and starts a stop from `from` under `maximum`.
    void StopFrom(const AxisSetpoint& from, bool fromOutside, const DynamicLimits& maximum, int32_t reason);
    AxisState5 MotionOf(const AxisSetpoint& s);
    // ActivateNext from a set-point that a command driving from outside
    // gave (or not).
    HRESULT TakeOver(const AxisSetpoint& previous, bool fromOutside);
    // Where a successor starts: the set-point's motion, or the axis's actual
    // motion at acceleration 0 after a load set-point or a command driving
    // from outside.
    AxisState5 TakeOverState(const AxisSetpoint& p, bool fromOutside);

    RtVector<RtSharedPtr<SetpointModifier>> modifiers_;
    CommandPool pool_;
    RtSharedPtr<AxisCommand> active_;
    RtWeakPtr<AxisCommand> coupling_;
    RtSharedPtr<StandstillCommand> standstill_;
    RtSharedPtr<AxisCommand> standstillHandle_;
    RtVector<RtSharedPtr<AxisCommand>> queue_;
    uint64_t size_ = 0;
    uint64_t head_ = 0;
    uint64_t count_ = 0;
    double override_ = 1.0;
    McLogger& logger_;
    AxisParameterProvider& provider_;
    AxisSetpointProvider& setpoints_;
    double lastSetpoint_[3] = {0.0, 0.0, 0.0};
    AxisSetpoint pinned_;
    // The pinned set-point, and the one last handed out, came from a
    // command driving from outside.
    bool pinnedFromOutside_ = false;
    bool outputFromOutside_ = false;
    // The stop extents of the feed-enable monitor.
    RtOptional<double> positiveExtent_;
    RtOptional<double> negativeExtent_;
    int32_t stateCode_ = kKindStandstill;
    DynamicLimits activeLimits_{0, 0, 0, 0};
};
