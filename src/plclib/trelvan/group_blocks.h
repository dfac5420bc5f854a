// Trelvan's group administration blocks: the command blocks that enable,
// disable, reset, halt and stop a coordinated-motion group, change its
// members and its setpoint source, and the level-triggered blocks that read
// its status, error, trajectory information and active blocker from the
// group reference or a group parameter and set its override.
#pragma once

#include "runtime/module/function_table.h"

namespace trelvan {

extern const FunctionBlock kMcGroupEnable;
extern const FunctionBlock kMcGroupDisable;
extern const FunctionBlock kMcGroupReset;
extern const FunctionBlock kMcGroupHalt;
extern const FunctionBlock kMcGroupStop;
extern const FunctionBlock kMcAddAxisToGroup;
extern const FunctionBlock kMcRemoveAxisFromGroup;
extern const FunctionBlock kMcUngroupAllAxes;
extern const FunctionBlock kMcGroupReadError;
extern const FunctionBlock kMcGroupReadStatus;
extern const FunctionBlock kMcGroupReadTrajectoryInformation;
extern const FunctionBlock kMcGroupSetOverride;
extern const FunctionBlock kMcGroupSetSetpointSource;
extern const FunctionBlock kMcGroupReadBlockerStatus;

}  // namespace trelvan
