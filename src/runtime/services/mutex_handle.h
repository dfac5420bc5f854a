// A handle on the runtime's mutex service. The owner keeps it zeroed until
// first use; the service binds it at the first acquire by writing state 2
// and its interface. Every failure raises 0xE8910301.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

inline constexpr uint32_t kMutexUnbound = 0;
inline constexpr uint32_t kMutexBound = 2;
// Acquire timeouts: wait until taken, or only try.
inline constexpr uint32_t kMutexWait = 0;
inline constexpr uint32_t kMutexTry = 0xFFFFFFFFu;
// The service's answer when the mutex was not taken.
inline constexpr HRESULT kHrMutexNotTaken = Hr(0x9841006Fu);
inline constexpr uint32_t kMutexHandleSize = 256;

struct MutexHandle {
    uint32_t state;                // kMutexUnbound, kMutexBound, anything else unusable
    IKyMutex* mutex;               // the bound service
    uint8_t serviceData[kMutexHandleSize - 16];  // the service's own

    void Lock();
    // False when the service reports the mutex not taken.
    bool TryLock();
    void Unlock();
    void Destroy();
};
static_assert(sizeof(MutexHandle) == kMutexHandleSize);
