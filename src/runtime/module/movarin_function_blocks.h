// The motion driver's own PLC function blocks: two test blocks and the block
// that forces an error on a group. Each has a main id and the three
// functions of the block protocol.
#pragma once

#include "runtime/module/function_table.h"

extern const FunctionBlock kZn5TestNotSupportedCommandBlock;
extern const FunctionBlock kZn5TestFailProcessCommandBlock;
extern const FunctionBlock kFbMcForceGroupErrorBlock;
