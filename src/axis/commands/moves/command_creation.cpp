/*
 * Widens the limits of an Aborting command, value by value, with those of the command it takes
 * over from, and leaves other buffer modes without transition limits.
 */
#include "axis/commands/moves/command_creation.h"

#include <cmath>

#include "axis/requests/input_checks.h"
#include "runtime/services/fatal.h"

std::optional<DynamicLimits> ComputeTransitionLimits(const DynamicLimits& resolved, uint16_t bufferMode,
                                                     const AxisCommandExecutor& core, McLogger& logger,
                                                     AxisParameterProvider& provider) {
    if (bufferMode != kBufferModeAborting) return std::nullopt;
    const DynamicLimits current = core.Answering().GetDynamicLimits();
    const DynamicsCheck check = CheckDynamicsInputs(logger, provider, current, "transition_limits", true);
    if (check.result != S_OK_) RaiseFatalError(kFatalCurrentDynamics);
    const DynamicLimits& c = check.limits;
    // Each value is chosen on its own: velocity 100 and deceleration 500 against a current 250 and
    // 300 give 250 and 500.
    return DynamicLimits{std::fmax(resolved.velocity, c.velocity), std::fmax(resolved.acceleration, c.acceleration),
                         std::fmax(resolved.deceleration, c.deceleration), std::fmax(resolved.jerk, c.jerk)};
}
