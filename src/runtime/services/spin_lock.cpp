#include "runtime/services/spin_lock.h"

#include <cstddef>

#include "ortelia/ortelia.h"
#include "runtime/services/processor_flags.h"

static_assert(offsetof(RtSpinLock, word) == offsetof(OsSpinLock, word));
static_assert(offsetof(RtSpinLock, savedFlags) == offsetof(OsSpinLock, savedFlags));
static_assert(sizeof(RtSpinLock) == sizeof(OsSpinLock));

namespace {

OsSpinLock* AsOs(RtSpinLock& lock) { return reinterpret_cast<OsSpinLock*>(&lock); }

void Ring0Release(RtSpinLock& lock) {
    uint64_t flags = lock.savedFlags;
    lock.savedFlags = 0;
    __atomic_exchange_n(&lock.word, 0u, __ATOMIC_RELEASE);
    CurrentProcessorFlagsOps().restoreFlags(flags);
}

}  // namespace

void InitializeSpinLock(RtSpinLock& lock) {
    if (!GetRing0Flag()) return OsInitializeSpinLockEx(AsOs(lock), false);
    __atomic_store_n(&lock.word, 0u, __ATOMIC_RELAXED);
    lock.savedFlags = 0;
}

void AcquireSpinLock(RtSpinLock& lock) {
    if (!GetRing0Flag()) return OsAcquireSpinLockEx(AsOs(lock), false);
    const ProcessorFlagsOps& ops = CurrentProcessorFlagsOps();
    uint64_t flags = ops.saveFlags();
    ops.disableInterrupts();
    while (__atomic_exchange_n(&lock.word, 1u, __ATOMIC_ACQUIRE) != 0u) {
        // Let the waiting processor take interrupts between attempts.
        ops.restoreFlags(flags);
        ops.pause();
        flags = ops.saveFlags();
        ops.disableInterrupts();
    }
    lock.savedFlags = flags;
}

void ReleaseSpinLock(RtSpinLock& lock) {
    if (!GetRing0Flag()) return OsReleaseSpinLockEx(AsOs(lock), false);
    Ring0Release(lock);
}

void DeleteSpinLock(RtSpinLock& lock) {
    if (!GetRing0Flag()) return OsDeleteSpinLockEx(AsOs(lock), false);
    if (__atomic_load_n(&lock.word, __ATOMIC_ACQUIRE) != 0u) Ring0Release(lock);
}
