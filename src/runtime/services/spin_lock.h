// Spin locks: the system's short critical sections between real-time tasks.
// Not recursive. In kernel mode the module drives the lock itself and masks
// interrupts while holding it; in user mode the storage belongs to Ortelia.
#pragma once

#include <cstdint>

// The same 16 bytes as Ortelia's lock: {lock word, saved processor flags}.
// Zero-initialised storage is an unlocked lock.
struct RtSpinLock {
    uint32_t word;
    uint64_t savedFlags;
};
static_assert(sizeof(RtSpinLock) == 16);

void InitializeSpinLock(RtSpinLock& lock);
void AcquireSpinLock(RtSpinLock& lock);
void ReleaseSpinLock(RtSpinLock& lock);
// Releases the lock when it is still held (kernel mode).
void DeleteSpinLock(RtSpinLock& lock);

// Holds a lock for a scope.
class RtSpinLockGuard {
public:
    explicit RtSpinLockGuard(RtSpinLock& lock) : lock_(lock) { AcquireSpinLock(lock_); }
    ~RtSpinLockGuard() { ReleaseSpinLock(lock_); }
    RtSpinLockGuard(const RtSpinLockGuard&) = delete;
    RtSpinLockGuard& operator=(const RtSpinLockGuard&) = delete;

private:
    RtSpinLock& lock_;
};

// The static initialiser that fixes the lock mode at load: kernel mode when
// the code runs at a privilege level other than 3. On this platform the
// module always runs in user mode.
void DetectRing0();
// 1 in kernel mode, 0 in user mode.
int32_t GetRing0Flag();
