// The stop command of MC_Halt, MC_Stop, the end of a jog and the executor's
// own stops: a jerk-limited stop to velocity 0 planned at the start under the
// larger of the transition and the command's limits, followed until rest. MC_Stop's blocking predicate keeps other commands out while it
// holds.
#pragma once

#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/commands/command_pool.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "runtime/containers/rt_callable.h"

inline constexpr HRESULT kHrStopNotModifiable = Hr(0x98118F73u);
// A stop that could not be planned from its start state.
inline constexpr HRESULT kHrStopNotPlanned = Hr(0x98118FECu);

class StopCommand final : public AxisCommandBase {
public:
    StopCommand(StatusRef status, std::optional<DynamicLimits> commandLimits, const DynamicLimits& transitionLimits,
                RtCallable<bool()> completion, std::optional<RtCallable<bool()>> blocking);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override;
    std::optional<double> GetTargetPosition() const override;
    DynamicLimits GetDynamicLimits() const override;

    bool HasPlan() const { return plan_.has_value(); }

protected:
    HRESULT OnStart(const AxisState5& state) override;

private:
    std::optional<DynamicLimits> commandLimits_;
    DynamicLimits transitionLimits_;
    std::optional<KnotBuffer11> plan_;
    // Seconds from the start up to which the stop needs the command's limits.
    std::optional<double> hold_;
    bool started_ = false;
    RtCallable<bool()> completion_;
    std::optional<RtCallable<bool()>> blocking_;
};

// A halt under `dynamics` that ends when `completion` answers true at rest,
// in a pool block (on the heap when none is free).
RtSharedPtr<AxisCommand> MakeFollowUpHalt(CommandPool& pool, const DynamicLimits& dynamics, StatusRef status,
                                          RtCallable<bool()> completion);
