// MC_LoadControl's running command: ramps the load set-point from the
// axis's load to the commanded load while the axis's limit motion watches
// the position. While the limit motion acts, its motion set-point goes out
// and the ramp restarts from the measured load every cycle, so the load
// set-point resumes without a jump when the limit motion lets go.
//
// Set-points of form 0 carry (load value, load rate, axis position); the
// executor hands a successor (load value, load rate) as its start pair.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/commands/companions/limit_motion.h"
#include "axis/commands/companions/value_ramp.h"
#include "axis/commands/external/axis_state_reader.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_shared_ptr.h"

inline constexpr HRESULT kHrLoadSetpointModified = Hr(0x98118F73u);
inline constexpr uint64_t kSetpointFormLoad = 0;

struct LoadRampInputs {
    double load;                         // the target
    double loadRamp;                     // the rate limit
    RtOptional<double> rampDerivative;  // the rate-change limit
};

class LoadControlCommand final : public AxisCommand {
public:
    // The status becomes Ready; whatever its class, the command reports its
    // states there, the inLoad flag only in a load-control status. The limit
    // motion is the axis's (none: no window is watched).
    LoadControlCommand(StatusRef status, const LoadRampInputs& inputs, RtSharedPtr<LimitMotion> limitMotion,
                       AxisStateReader& axis);
    ~LoadControlCommand() override;

    HRESULT Start(const AxisState5& state, const AxisStartPair& pair) override;  // 1
    AxisSetpointResult Evaluate(int64_t timeNs) override;                       // 2
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override {
        return modified ? kHrLoadSetpointModified : S_OK_;
    }                                                                          // 3
    void Abort(int32_t reason) override;                                      // 4
    void Finish() override;                                                   // 5
    void OnSuccessorBuffered() override { successorBuffered_ = true; }        // 7
    int32_t GetKind() const override { return kKindVelocity; }                // 8
    DynamicLimits GetDynamicLimits() const override {                          // 11
        return {kMaximumMarker, kMaximumMarker, kMaximumMarker, kMaximumMarker};
    }

    const ValueRamp& Ramp() const { return ramp_; }
    CommandStatus* Status() const { return status_.status.Get(); }

private:
    void SetState(int32_t state, int32_t error);
    void SetInLoad(bool inLoad);

    ValueRamp ramp_;
    RtSharedPtr<LimitMotion> limitMotion_;
    StatusRef status_;
    bool successorBuffered_ = false;
    AxisStateReader& axis_;
};

// Folds the remainder of a time stamp into nanoseconds, halves away from 0.
int64_t FoldStampNs(int64_t ns, double remainder);
