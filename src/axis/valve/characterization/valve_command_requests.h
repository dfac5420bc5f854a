// The request classes of MC_ValveCharacterization: the main form (type 16)
// on the characterised axis, which makes the run and hands each client
// axis its type-17 request, and the client form on each client axis.
#pragma once

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/valve/identification/axis_parameter_block.h"

// What a hydraulic axis adds to its command services.
struct HydraulicAxisServices {
    double referenceVelocity;
    AxisParameterBlock* parameters;  // may be null
};

// The makers of types 16 and 17, for an axis's maker table.
MakerTable ValveCommandMakers();
