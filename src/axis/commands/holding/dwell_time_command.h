// MC_DwellTime: holds the state it starts from for the dwell time, then
// completes in the first cycle after it.
#pragma once

#include <cstdint>

#include "axis/commands/holding/holding_common.h"

class DwellTimeCommand final : public AxisCommandBase {
public:
    // `position`: the target of the command queued before, or the no-value marker.
    DwellTimeCommand(StatusRef status, int64_t dwellNs, double position);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override { return kKindMotion; }
    std::optional<double> GetTargetPosition() const override;
    std::optional<EndDynamics> GetEndDynamics() const override { return EndDynamics{0.0, 0.0}; }
    DynamicLimits GetDynamicLimits() const override { return kNoOwnLimits; }

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

private:
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    double position_;
    int64_t time_ = 0;
    bool dwelling_ = false;
    int64_t dwellStart_ = 0;
    int64_t dwellDuration_;
};
