#include "runtime/spin_lock.h"

#include <cstddef>

#include "ortelia/ortelia.h"
#include "runtime/processor_flags.h"

static_assert(offsetof(RtSpinLock, word) == offsetof(OsSpinLock, word));
static_assert(offsetof(RtSpinLock, savedFlags) == offsetof(OsSpinLock, savedFlags));
static_assert(sizeof(RtSpinLock) == sizeof(OsSpinLock));

namespace {

#if defined(__x86_64__)
uint32_t HwCodePrivilegeLevel() {
    uint16_t cs;
    __asm__ volatile("mov %%cs, %0" : "=r"(cs));
    return cs & 3u;
}
uint64_t HwSaveFlags() { return __builtin_ia32_readeflags_u64(); }
// Only ever executed at privilege level 0; in user mode it would fault.
void HwDisableInterrupts() { __asm__ volatile("cli" ::: "memory"); }
void HwRestoreFlags(uint64_t flags) { __builtin_ia32_writeeflags_u64(flags); }
void HwPause() { __builtin_ia32_pause(); }
#else
uint32_t HwCodePrivilegeLevel() { return 3; }
uint64_t HwSaveFlags() { return 0; }
void HwDisableInterrupts() {}
void HwRestoreFlags(uint64_t) {}
void HwPause() {}
#endif

constexpr ProcessorFlagsOps kProcessorOps{HwCodePrivilegeLevel, HwSaveFlags, HwDisableInterrupts, HwRestoreFlags,
                                          HwPause};

const ProcessorFlagsOps* g_ops = &kProcessorOps;
int32_t g_ring0 = 0;

OsSpinLock* AsOs(RtSpinLock& lock) { return reinterpret_cast<OsSpinLock*>(&lock); }

void Ring0Release(RtSpinLock& lock) {
    uint64_t flags = lock.savedFlags;
    lock.savedFlags = 0;
    __atomic_exchange_n(&lock.word, 0u, __ATOMIC_RELEASE);
    g_ops->restoreFlags(flags);
}

}  // namespace

const ProcessorFlagsOps* SetProcessorFlagsOps(const ProcessorFlagsOps* ops) {
    const ProcessorFlagsOps* previous = g_ops;
    g_ops = ops ? ops : &kProcessorOps;
    return previous == &kProcessorOps ? nullptr : previous;
}

void DetectRing0() { g_ring0 = g_ops->codePrivilegeLevel() != 3 ? 1 : 0; }

int32_t GetRing0Flag() { return g_ring0; }

void InitializeSpinLock(RtSpinLock& lock) {
    if (!g_ring0) return OsInitializeSpinLockEx(AsOs(lock), false);
    __atomic_store_n(&lock.word, 0u, __ATOMIC_RELAXED);
    lock.savedFlags = 0;
}

void AcquireSpinLock(RtSpinLock& lock) {
    if (!g_ring0) return OsAcquireSpinLockEx(AsOs(lock), false);
    const ProcessorFlagsOps& ops = *g_ops;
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
    if (!g_ring0) return OsReleaseSpinLockEx(AsOs(lock), false);
    Ring0Release(lock);
}

void DeleteSpinLock(RtSpinLock& lock) {
    if (!g_ring0) return OsDeleteSpinLockEx(AsOs(lock), false);
    if (__atomic_load_n(&lock.word, __ATOMIC_ACQUIRE) != 0u) Ring0Release(lock);
}
