// Quandel's blocks: the registration of a compensation object (or any
// object the axis takes by registration kind) with a legacy NC axis, and
// the conversion of a position through one or two compensation objects,
// computed within the call, without a command.
#pragma once

#include "runtime/module/function_table.h"

namespace quandel {

extern const FunctionBlock kMcRegisterCompensation;
extern const FunctionBlock kMcTransformPosition;

}  // namespace quandel
