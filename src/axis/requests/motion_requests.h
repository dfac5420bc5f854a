// The request classes of the single-axis motion commands (the position
// move, MC_MoveVelocity, MC_Halt, MC_Stop, MC_Home, ReversingSequence,
// MC_DwellTime, MC_WaitForStableActualPosition, MC_MoveJog): each checks its
// request in a fixed order, stopping at the first violation with its
// message and code, and builds its command for the dispatcher to queue.
// They build the commands of axis/commands, so this file stands above them.
#pragma once

#include "axis/commands/axis_command_dispatcher.h"

inline constexpr HRESULT kHrCommandRefusedNow = Hr(0x98118151u);
inline constexpr HRESULT kHrInvalidWaitDuration = Hr(0x981181B7u);
inline constexpr HRESULT kHrInvalidInput = Hr(0x98118148u);

// The makers of the nine types, for an axis's maker table.
MakerTable MotionCommandMakers();
