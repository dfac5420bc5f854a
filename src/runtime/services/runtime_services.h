// The module-wide runtime services: the memory services of the runtime
// system object, held from the first module start to the last stop, and the
// runtime's time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/interfaces.h"

// The runtime's "no value" in 32-bit ids and times.
inline constexpr int64_t kNoRuntimeTime = -1234567890;

using LateDestructorCallback = void (*)();

// With a server (start): one more user; the first fetches the memory services
// through object 0x01000000 (0, or 0x9811071A / the lookup's failure, which
// leave the count at 0); later users get 1. Without a server (stop): one user
// less; the last calls `lateDestructors` when given and, unless `keep`, drops
// the memory services (0; 1 when not the last).
HRESULT AcquireRuntimeServices(IObjectServer* server, LateDestructorCallback lateDestructors, bool keep);

// The borrowed memory services, null while not held.
IMemoryServices* GetRuntimeMemoryServices();

// The calling task's time in ns through the real-time context, or
// kNoRuntimeTime when the server, context or task is missing or fails.
int64_t QueryRuntimeTimeNs(IObjectServer* server);

// Allocation and time through the first module object (its operations 0, 2
// and 6); defined with the module object.
void* ModuleAllocate(size_t size);
void ModuleFree(void* block);
uint64_t ModuleQueryTime();
