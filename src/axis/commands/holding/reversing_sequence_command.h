// ReversingSequence: moves endlessly between two positions, each approached
// with its own dynamics and followed by its own dwell; it ends only when
// aborted.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/holding/holding_common.h"
#include "axis/planner/moves/axis_planner.h"

inline constexpr HRESULT kHrReversingNotPlanned = Hr(0x98118FFAu);

struct ReversingLeg {
    double target;
    DynamicLimits dynamics;
    int64_t dwellNs;
};

class ReversingSequenceCommand final : public AxisCommandBase {
public:
    // The transition limits are in force for the first move only.
    ReversingSequenceCommand(StatusRef status, const ReversingLeg& a, const ReversingLeg& b,
                             std::optional<DynamicLimits> transitionLimits);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    void SetOverride(double factor) override;
    int32_t GetKind() const override { return kKindMotion; }
    DynamicLimits GetDynamicLimits() const override;

    // 0 moving to A, 1 dwelling at A, 2 moving to B, 3 dwelling at B.
    int32_t Phase() const { return phase_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

private:
    const ReversingLeg& Leg() const { return phase_ >= 2 ? b_ : a_; }
    void PlanNextMove();

    ReversingLeg a_;
    ReversingLeg b_;
    std::optional<DynamicLimits> transitionLimits_;
    int32_t phase_ = 0;
    double override_ = 1.0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    double position_ = 0.0;
    int64_t timeNs_ = 0;
    double timeOffset_ = 0.0;
    std::optional<AxisPlanner> planner_;
    bool dwelling_ = false;
    int64_t dwellStart_ = 0;
    int64_t dwellDuration_ = 0;
};
