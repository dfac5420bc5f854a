// The input checks of MC_ValveCharacterization, main and client form: the
// first violated rule is logged once and its code returned.
#pragma once

#include "axis/requests/axis_interfaces.h"
#include "axis/valve/characterization/characterization_run.h"
#include "axis/valve/valve_requests.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrValveInvalidInput = Hr(0x98118148u);
inline constexpr HRESULT kHrValvePositionLimits = Hr(0x98118196u);
inline constexpr HRESULT kHrValveInvalidTime = Hr(0x981181B7u);
inline constexpr HRESULT kHrValveOutputLimit = Hr(0x98118146u);
inline constexpr HRESULT kHrValveObjectNotFound = Hr(0x9811071Au);

// Options with an output stepper and a client point recorder; Decompress
// has neither.
bool IsSteppedValveOption(uint16_t option);

HRESULT CheckValveCharacterizationRequest(const ValveIdentificationRequest& request, AxisParameterProvider& provider,
                                          McLogger& logger);
// The client form: 'MaximumLag', the position controller's 'Enabled'
// (FALSE is told to the notifier too), the position limits within the
// client axis's, then the option.
HRESULT CheckValveClientRequest(const ValveClientRecord& request, AxisParameterProvider& provider, McLogger& logger);
