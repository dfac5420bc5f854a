// The Bode plot hold: while a frequency-response measurement runs it
// repeats the axis's set-point state, keeps other commands out through the
// calibration state and ends when its trigger turns to a new value other
// than 0.
#pragma once

#include <cstdint>

#include "axis/commands/external/axis_state_reader.h"
#include "axis/commands/holding/holding_common.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_optional.h"

// A value only when the requester wrote one since the last read.
using BodeTriggerSource = RtCallable<RtOptional<uint8_t>()>;

class BodeHoldCommand final : public AxisCommandBase {
public:
    BodeHoldCommand(StatusRef status, AxisStateReader& reader, RtOptional<uint8_t> lastTrigger,
                    BodeTriggerSource trigger);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override { return kKindCalibration; }
    DynamicLimits GetDynamicLimits() const override { return kNoOwnLimits; }

protected:
    HRESULT OnStart(const AxisState5&) override { return S_OK_; }

private:
    AxisStateReader& reader_;
    RtOptional<uint8_t> last_;
    BodeTriggerSource trigger_;
};
