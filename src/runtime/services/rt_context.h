// What the module keeps of the real-time context from the first attach to
// the last detach: the stack window that backs task-local storage, the
// source of runtime mutexes, and the current-core and call hooks.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

// Selector of the context's task-storage index (context operation 31).
inline constexpr uint32_t kTaskStorageSelector = 0x02000002u;
inline constexpr uint32_t kNoTlsIndex = 0xFFFFFFFFu;

// With a context: one more user; the first reads the stack window and takes
// the mutex source and the hooks. With null: one user less; the last drops
// all of it and the window returns to zero.
void InitRtStackInfo(IRtContext* context);

// Task-local slot `index`: from the table at the foot of the real-time stack
// when the caller runs on it, else from Ortelia (null in kernel mode).
void* RtTlsGetValue(uint32_t index);

// The context's base interface, asked for IKyMutex by unbound mutex handles.
// Not counted for the caller; null while no context is attached.
IComponentBase* GetRuntimeMutexSource();

struct RtContextHooks {
    CurrentCoreFunction currentCore;  // from ICurrentCoreQuery, else null
    uint32_t taskStorageIndex;        // when there is no core function, else kNoTlsIndex
    IRtCallHook* callHook;            // kept reference or null
};
RtContextHooks GetRtContextHooks();
