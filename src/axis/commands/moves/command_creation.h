// What every command's creation shares beyond the pooled construction
// (command_pool.h): the transition limits under which an Aborting command
// takes over from what runs.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command_executor.h"
#include "runtime/module/mc_logger.h"

inline constexpr uint16_t kBufferModeAborting = 0;
// RaiseFatalError number of current dynamics the checks refuse.
inline constexpr uint32_t kFatalCurrentDynamics = 1;

// Empty unless Aborting; else each of the command's resolved values or the
// current command's (checked as "transition_limits", zeros allowed), the
// larger. Current dynamics the check refuses raise fatal error 1.
std::optional<DynamicLimits> ComputeTransitionLimits(const DynamicLimits& resolved, uint16_t bufferMode,
                                                     const AxisCommandExecutor& core, McLogger& logger,
                                                     AxisParameterProvider& provider);
