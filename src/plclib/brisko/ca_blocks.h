// Brisko's blocks on a legacy NC axis that shares a rail with its
// neighbours: the moves, the halt and the gearing that keep a gap (one the
// PLC may change while they run, through the command's channel), the track
// activation, and the level-triggered read of the axis's track positions.
#pragma once

#include "runtime/module/function_table.h"

namespace brisko {

extern const FunctionBlock kMcHaltCA;
extern const FunctionBlock kMcMoveAbsoluteCA;
extern const FunctionBlock kMcMoveRelativeCA;
extern const FunctionBlock kMcGearInPosCA;
extern const FunctionBlock kMcActivateTrack;
extern const FunctionBlock kMcReadTrackPosition;

}  // namespace brisko
