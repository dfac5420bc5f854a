// The tests that the input checks of the axis commands share: dynamics with
// #Default and #Maximum, plain finite numbers, the coupling error reactions
// and the direction-dependent feed enables. Every refusal is logged once as
// a warning, the block name first and the code last, and returned.
#pragma once

#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrInvalidVelocity = Hr(0x98118146u);
inline constexpr HRESULT kHrInvalidAcceleration = Hr(0x981181A9u);
inline constexpr HRESULT kHrInvalidDeceleration = Hr(0x981181AAu);
inline constexpr HRESULT kHrInvalidJerk = Hr(0x981181ABu);
inline constexpr HRESULT kHrInvalidFiniteInput = Hr(0x98118196u);
inline constexpr HRESULT kHrInvalidErrorReaction = Hr(0x981181B6u);
inline constexpr HRESULT kHrFeedEnableMissing = Hr(0x9811819Au);

struct DynamicsCheck {
    HRESULT result;
    DynamicLimits limits;  // valid when result is 0
};

// #Default takes the axis's default for the block, then #Maximum the axis's
// maximum; each value must be a regular number of at least 0 (velocity) or
// 1.0 / 1.0 / 10.0 (0 with `allowZero`), and comes back clipped to the
// maximum.
DynamicsCheck CheckDynamicsInputs(McLogger& logger, AxisParameterProvider& provider, const DynamicLimits& input,
                                  const char* blockName, bool allowZero);
// CheckDynamicsInputs over the PLC's spellings 1e300 (Default) and 1e303
// (Maximum) as well as the markers.
DynamicsCheck ResolveCommandDynamics(McLogger& logger, AxisParameterProvider& provider, const DynamicLimits& input,
                                     const char* blockName);
// Finite and |x| <= 1e200.
HRESULT CheckFiniteInput(McLogger& logger, double value, const char* parameter, const char* blockName);
HRESULT CheckErrorReactions(McLogger& logger, uint16_t reactionToMaster, uint16_t reactionToSlave,
                            const char* blockName);
HRESULT CheckFeedEnable(McLogger& logger, AxisParameterProvider& provider, bool negative, bool positive,
                        const char* blockName);
