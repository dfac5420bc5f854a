// Ortelia: the host's OS library. Every deliverable links it and nothing
// else. The first block is what the modules call; the block after it is the
// host's own control surface (counters, failure injection, capture) that only
// the host program and the tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#define ORTELIA_API extern "C" __attribute__((visibility("default")))

// Spin-lock storage: one word and the saved processor flags, 16 bytes.
struct OsSpinLock {
    volatile uint32_t word;
    uint64_t savedFlags;
};
static_assert(sizeof(OsSpinLock) == 16);

// ---- what the modules import -------------------------------------------
ORTELIA_API void* KyMemAllocate(size_t size, const char* file, int line);
ORTELIA_API void* KyMemReallocate(void* block, size_t size, const char* file, int line);
ORTELIA_API void KyMemFree(void* block);

ORTELIA_API void OsInitializeSpinLockEx(OsSpinLock* lock, bool kernelMode);
ORTELIA_API void OsAcquireSpinLockEx(OsSpinLock* lock, bool kernelMode);
ORTELIA_API void OsReleaseSpinLockEx(OsSpinLock* lock, bool kernelMode);
ORTELIA_API void OsDeleteSpinLockEx(OsSpinLock* lock, bool kernelMode);

// User-mode task-local storage: value of slot `index` for the calling thread.
ORTELIA_API void* OsTlsGetValueUm(uint32_t index);
// System time in 100 ns units since 1601-01-01 (UTC). Returns 0.
ORTELIA_API int32_t OsQuerySystemTime(uint64_t* time);
// Debug output of `length` characters of `text`.
ORTELIA_API void DebugPrintStringT(const char* text, uint32_t length);
// Image base of the loaded module whose file name is `name` (any folder,
// case-insensitive); writes its image size and full path (NUL-terminated,
// cut to `pathCapacity`). Null and nothing written when not loaded.
ORTELIA_API void* OsGetModuleInfo(const char* name, uint32_t* imageSize, char* path, uint32_t pathCapacity);
// Registry value `valueName` under `key`. Returns 0 and copies the value
// (size in/out) when set by the host, 0x80004005 when absent, 0x80004003 for
// null arguments and 0x8007007A when the buffer is too small (size updated).
ORTELIA_API int32_t OsRegQueryDirect(const char* key, const char* valueName, uint32_t* type, void* data,
                                     uint32_t* size);
// True on a thread the host runs as a real-time task.
ORTELIA_API bool KyIsRtTask();

// ---- the host's control surface -----------------------------------------
struct OrteliaMemStats {
    int64_t liveBlocks;
    int64_t liveBytes;
    int64_t allocations;  // successful KyMemAllocate/KyMemReallocate calls so far
    int64_t frees;
    int64_t failures;     // injected failures so far
};
ORTELIA_API OrteliaMemStats OrteliaGetMemStats();
// Fills the calling thread's cache of freed blocks, every class up to its
// share of `bytes`, with blocks allocated and written through now, so that
// the thread's first allocations of a run take mapped memory rather than
// fresh heap; the cache then holds `bytes` beyond its own bound. Given back
// at the thread's end like any waiting block. Answers the bytes added.
ORTELIA_API size_t OrteliaReserveBlocks(size_t bytes);
// The spin locks (and, counted through OrteliaCountHeldLock, the host's
// mutexes) the calling thread holds now: work that may stop and let another
// thread on must hold none.
ORTELIA_API int OrteliaLocksHeld();
ORTELIA_API void OrteliaCountHeldLock(int delta);
// The next `skip` allocations succeed, the `count` after them fail (null).
// count 0 switches injection off.
ORTELIA_API void OrteliaInjectAllocFailure(int64_t skip, int64_t count);
// Size asked for by the most recent KyMemAllocate (successful or not).
ORTELIA_API size_t OrteliaLastAllocSize();
// Spin locks initialised minus those deleted, over every module.
ORTELIA_API int64_t OrteliaLiveSpinLocks();

using OrteliaDebugSink = void (*)(const char* text, uint32_t length, void* user);
// Replaces the debug output (null restores stderr). Returns the previous sink.
ORTELIA_API OrteliaDebugSink OrteliaSetDebugSink(OrteliaDebugSink sink, void* user);

ORTELIA_API void OrteliaTlsSetValue(uint32_t index, void* value);
ORTELIA_API void OrteliaSetRtTask(bool isRtTask);
ORTELIA_API int32_t OrteliaRegSetValue(const char* key, const char* valueName, uint32_t type, const void* data,
                                       uint32_t size);
ORTELIA_API void OrteliaRegClear();

inline constexpr uint32_t kOrteliaTlsSlots = 64;

// A raise delivered by the host's exception dispatch: KyRaise's code, flags
// and arguments. Non-continuable raises arrive as this exception; uncaught,
// it ends the process with a message naming the code.
struct __attribute__((visibility("default"))) KyRaised : std::exception {
    uint32_t code = 0;
    uint32_t flags = 0;
    uint32_t argCount = 0;
    uint64_t args[15] = {};
    char text[48] = {};
    KyRaised(uint32_t code, uint32_t flags, uint32_t argCount, const uint64_t* args);
    ~KyRaised() override;
    const char* what() const noexcept override;
};
