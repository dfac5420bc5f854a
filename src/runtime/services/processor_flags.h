// The processor operations behind the kernel-mode spin lock. They are
// reached only in kernel mode; tests put their own in to check the lock's
// interrupt contract from user mode.
#pragma once

#include <cstdint>

// The interrupt-enable bit of the flags register.
inline constexpr uint64_t kInterruptEnableFlag = 0x200u;

struct ProcessorFlagsOps {
    uint32_t (*codePrivilegeLevel)();  // 0 kernel .. 3 user
    uint64_t (*saveFlags)();
    void (*disableInterrupts)();
    void (*restoreFlags)(uint64_t flags);
    void (*pause)();
};

// Replaces the operations (null: the processor's own). Returns the previous.
const ProcessorFlagsOps* SetProcessorFlagsOps(const ProcessorFlagsOps* ops);
// The operations in force.
const ProcessorFlagsOps& CurrentProcessorFlagsOps();
