// A planar component's SAFEOP to OP step brings its McInstance to OP with it:
// the component's cyclic calls are dispatched only while the instance is in
// SAFEOP or OP, and a host may start the component before the instance.
#pragma once

#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/interfaces/interfaces.h"

// The instance's own SetObjState (OP); its refusal is the result. An
// instance that is running its own SAFEOP to OP step (it is the one that
// brings this component up) answers busy: that is success here.
HRESULT BringInstanceToOp(IMcInstance* instance, IObjectServer* server);
