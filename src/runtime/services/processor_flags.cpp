// The privilege-level probe and the processor operations of the kernel-mode
// lock. Kept apart from the lock itself: a deliverable without spin locks
// still asks for the lock mode (task-local storage does) and must not import
// Ortelia's lock functions for it.
#include "runtime/services/processor_flags.h"

#include "runtime/services/spin_lock.h"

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

}  // namespace

const ProcessorFlagsOps* SetProcessorFlagsOps(const ProcessorFlagsOps* ops) {
    const ProcessorFlagsOps* previous = g_ops;
    g_ops = ops ? ops : &kProcessorOps;
    return previous == &kProcessorOps ? nullptr : previous;
}

const ProcessorFlagsOps& CurrentProcessorFlagsOps() { return *g_ops; }

void DetectRing0() { g_ring0 = g_ops->codePrivilegeLevel() != 3 ? 1 : 0; }

int32_t GetRing0Flag() { return g_ring0; }
