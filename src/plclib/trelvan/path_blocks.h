// Trelvan's path blocks: `MC_PATH_DATA_REF`, the administrator of a path
// buffer the PLC program owns, and the seven preparation blocks that each
// append one entry per call (path_blocks.cpp); the blocks that hand work to
// a group beyond switching it: a prepared path, the release of a blocker,
// the coordinate transformation, conveyor tracking, and `MC_CalcTrafo`,
// which converts coordinates through the group's transformation within the
// call (path_execution.cpp).
#pragma once

#include "runtime/module/function_table.h"

namespace trelvan {

extern const FunctionBlock kMcPathDataRef;
extern const FunctionBlock kMcMoveLinearAbsolutePreparation;
extern const FunctionBlock kMcMoveDirectPreparation;
extern const FunctionBlock kMcMoveCircularAbsolutePreparation;
extern const FunctionBlock kMcMoveBlendingPreparation;
extern const FunctionBlock kMcDwellTimePreparation;
extern const FunctionBlock kMcBlockerPreparation;
extern const FunctionBlock kMcSetCoordinateTransformPreparation;

extern const FunctionBlock kMcMovePath;
extern const FunctionBlock kMcReleaseBlocker;
extern const FunctionBlock kMcSetCoordinateTransform;
extern const FunctionBlock kMcTrackConveyorBelt;
extern const FunctionBlock kMcCalcTrafo;

}  // namespace trelvan
