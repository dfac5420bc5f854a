// The binding of a node's DOFs to axis links that a model's coupling step
// hands to the physical configuration.
#pragma once

#include "kinematics/base/trafo_core_base.h"

#include <cstdint>

// Binds DOF i of the node to the axis link ids[i] where that id is set; a
// set id on a node outside any configuration gives 0x98118120. The first
// failure ends it.
int32_t BindDofsToAxisLinks(CTrafoCoreBase* node, const uint32_t* ids, uint32_t count);
