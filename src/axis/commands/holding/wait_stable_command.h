// MC_WaitForStableActualPosition: holds the set-point at rest and completes
// once the actual position has stayed within the tolerance of it for the
// wait duration; fails when that takes longer than the time-out.
#pragma once

#include <cstdint>

#include "axis/commands/holding/holding_common.h"

inline constexpr HRESULT kHrWaitTimedOut = Hr(0x9811816Eu);

class ActualPositionSource {
public:
    virtual ~ActualPositionSource() = default;  // 0
    virtual double ActualPosition() = 0;        // 1
};

struct WaitStableSetup {
    double positionTolerance;
    double waitDuration;     // s
    double timeoutDuration;  // s; #Ignore or not finite: none
};

class WaitStableCommand final : public AxisCommandBase {
public:
    // `position`: the target of the command queued before, or the no-value marker.
    WaitStableCommand(StatusRef status, const WaitStableSetup& setup, ActualPositionSource& actual, double position);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override { return kKindMotion; }
    std::optional<double> GetTargetPosition() const override;
    std::optional<EndDynamics> GetEndDynamics() const override { return EndDynamics{0.0, 0.0}; }
    DynamicLimits GetDynamicLimits() const override { return kNoOwnLimits; }

    bool InWindow() const { return inWindow_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;

private:
    void PushInWindow(bool inside);

    WaitStableSetup setup_;
    ActualPositionSource& actual_;
    double target_;
    int64_t startTime_ = 0;
    double startOffset_ = 0.0;
    int64_t entryTime_ = 0;
    bool inWindow_ = false;
    bool entered_ = false;
};
