// The object server's side of component objects: creation through the class
// factory a loaded module registered, naming, and the walk through INIT,
// PREOP, SAFEOP and OP one step at a time. The init-parameter list goes with
// the INIT to PREOP step only.
#pragma once

#include <cstdint>

#include "host/object_server.h"
#include "runtime/component/component_interfaces.h"

// States as the server asks for them.
inline constexpr uint32_t kHostStateInit = 1;
inline constexpr uint32_t kHostStatePreop = 2;
inline constexpr uint32_t kHostStateSafeop = 4;
inline constexpr uint32_t kHostStateOp = 8;

// Creates an object of `classId` through its registered factory and sets
// its object id, parent id and name, in that order. On success *out holds
// the one counted reference; on failure it is null and nothing is kept.
HRESULT CreateComponentObject(ObjectServer& server, const Guid& classId, uint32_t oid, uint32_t parentId,
                              const char* name, IComponentObject** out);

// The state after `state` on the way to `target` (target when they are
// equal, 0 for a value that is no state).
uint32_t NextComponentState(uint32_t state, uint32_t target);

// Walks the object from its state to `target`, one neighbouring step per
// request. Stops at the first failing step and returns its code; the object
// then stays where that step left it. 1 when a request to leave OP was
// accepted but waits for the object's holders (the object is still in OP).
HRESULT WalkComponentObject(ObjectServer& server, IComponentObject* object, uint32_t target,
                            const InitParameterList* list);
