// The request classes of the special single-axis commands: MC_LoadControl,
// MC_LimitMotion (applied during the request, never queued), the Bode plot
// hold and MC_ActivateExternalSetpointGeneration. Like the motion requests
// they stand above the commands they build.
#pragma once

#include "axis/commands/axis_command_dispatcher.h"

inline constexpr HRESULT kHrInvalidLoad = Hr(0x981181ACu);
inline constexpr HRESULT kHrInvalidLoadRamp = Hr(0x981181ADu);
inline constexpr HRESULT kHrInvalidLoadRampDerivative = Hr(0x981181AEu);

// The makers of types 19 to 22, for an axis's maker table.
MakerTable SpecialCommandMakers();
