#include "ortelia/ortelia.h"
#include "ortelia/sanitizers.h"

#include <dlfcn.h>
#include <link.h>
#if defined(KV_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORTELIA_PAUSE() _mm_pause()
#else
#define ORTELIA_PAUSE() ((void)0)
#endif

namespace {

// Every block carries its size in front so that the live-byte counter stays
// exact across reallocation. 16 bytes keep the user block 16-aligned.
struct alignas(16) BlockHead {
    size_t size;
    size_t magic;
};
constexpr size_t kMagic = 0x4F52544Cu;        // "ORTL": malloc'd for its own size
constexpr size_t kClassMagic = 0x4F52544Du;   // "ORTM": malloc'd for its class's full size

// Freed blocks of up to 8 KiB (head included) wait, by class, for the same
// thread's next allocation of their class: malloc's and free's own paths cost
// more than the rest of an allocation, and a cycle where many objects take a
// command allocates a command and its status per object, to be freed when
// they end. Classes are 32 bytes apart up to 256 bytes, 256 bytes apart
// beyond; a thread keeps at most kCacheBytes of them. Such a block is
// allocated with its class's full size. While it waits its magic is 0 (a
// second free aborts as for any foreign block) and, in a sanitized build, its
// user bytes are poisoned, as are a live block's bytes beyond its size, so
// that the checker still sees use after free and overruns.
constexpr size_t kSmallGranule = 32;
constexpr size_t kSmallClasses = 8;
constexpr size_t kLargeGranule = 256;
constexpr size_t kClassLimit = 8192;
constexpr size_t kClasses = kSmallClasses + kClassLimit / kLargeGranule - 1;
constexpr size_t kCacheBytes = size_t(1) << 20;
// Blocks of a class this large have the next waiting one fetched whole.
constexpr size_t kFetchWholeBytes = 4096;
static_assert(kFetchWholeBytes % kLargeGranule == 0 && kLargeGranule == 4 * 64);
struct CachedBlock {
    CachedBlock* next;
};

// The class of a block of `size` user bytes (none at kClasses or beyond;
// size is at most SIZE_MAX - sizeof(BlockHead)) and its full size.
constexpr size_t ClassOf(size_t size) {
    const size_t whole = size + sizeof(BlockHead) - 1;
    return whole < kSmallClasses * kSmallGranule ? whole / kSmallGranule
                                                  : kSmallClasses - 1 + whole / kLargeGranule;
}
constexpr size_t ClassBytes(size_t c) {
    return c < kSmallClasses ? (c + 1) * kSmallGranule : (c + 2 - kSmallClasses) * kLargeGranule;
}
static_assert(ClassOf(256 - sizeof(BlockHead)) == kSmallClasses - 1 && ClassBytes(kSmallClasses - 1) == 256);
static_assert(ClassOf(257 - sizeof(BlockHead)) == kSmallClasses && ClassBytes(kSmallClasses) == 512);
static_assert(ClassOf(kClassLimit - sizeof(BlockHead)) == kClasses - 1 && ClassBytes(kClasses - 1) == kClassLimit);
static_assert(ClassOf(kClassLimit + 1 - sizeof(BlockHead)) == kClasses);

#if defined(KV_ADDRESS_SANITIZER)
void PoisonBytes(const void* from, size_t bytes) { ASAN_POISON_MEMORY_REGION(from, bytes); }
void UnpoisonBytes(const void* from, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(from, bytes); }
#else
void PoisonBytes(const void*, size_t) {}
void UnpoisonBytes(const void*, size_t) {}
#endif

// A class-sized block's bytes past its size.
void PoisonSlack(BlockHead* head, size_t size, size_t c) {
    PoisonBytes(reinterpret_cast<unsigned char*>(head + 1) + size, ClassBytes(c) - sizeof(BlockHead) - size);
}

// ---- the allocator's per-thread state
// Counts, kept per thread so that an allocation takes no locked operation:
// only the thread owning a block writes it (a load and a store), readers sum
// every block. Blocks are never freed; a thread's counts stay in the sums
// after it ends, its block passing to the next thread that counts. The live
// blocks are no count of their own: allocations - reallocations - frees.
struct alignas(64) MemCounts {
    std::atomic<int64_t> liveBytes{0};
    std::atomic<int64_t> allocations{0};
    std::atomic<int64_t> reallocations{0};
    std::atomic<int64_t> frees{0};
    std::atomic<bool> owned{false};
    MemCounts* next = nullptr;
};
std::atomic<MemCounts*> g_countBlocks{nullptr};
// Where a thread counts once its own block is given back (thread-local
// destructors running after that): shared, so with locked adds.
MemCounts g_lateCounts;

// Trivially destructible, initial-exec: the library is loaded with the
// program, and the general model's lookup call would cost more than the
// locked adds the counts replace.
struct ThreadMemory {
    MemCounts* counts;
    CachedBlock* cached[kClasses];
    size_t cachedBytes;
    size_t reserveBytes;  // taken by OrteliaReserveBlocks: room in the cache beyond kCacheBytes
    bool ended;      // past the thread's own end: shared counts, no cache
    bool caching;    // its own counts claimed and not yet at its end
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadMemory t_memory = {};

// At the thread's end: the cache emptied, the counts block given back.
struct ThreadMemoryEnd {
    bool armed = false;
    ~ThreadMemoryEnd() {
        ThreadMemory& m = t_memory;
        m.ended = true;
        m.caching = false;
        for (size_t c = 0; c < kClasses; ++c) {
            while (CachedBlock* b = m.cached[c]) {
                m.cached[c] = b->next;
                std::free(b);
            }
        }
        m.cachedBytes = 0;
        m.reserveBytes = 0;
        MemCounts* own = m.counts;
        m.counts = &g_lateCounts;
        if (armed && own && own != &g_lateCounts) own->owned.store(false, std::memory_order_release);
    }
};
thread_local ThreadMemoryEnd t_memoryEnd;

[[gnu::noinline]] MemCounts* ClaimCounts() {
    MemCounts* block = g_countBlocks.load(std::memory_order_acquire);
    for (; block; block = block->next) {
        bool idle = false;
        if (!block->owned.load(std::memory_order_relaxed) &&
            block->owned.compare_exchange_strong(idle, true, std::memory_order_acquire))
            break;
    }
    if (!block) {
        block = new MemCounts;
        block->owned.store(true, std::memory_order_relaxed);
        block->next = g_countBlocks.load(std::memory_order_relaxed);
        while (!g_countBlocks.compare_exchange_weak(block->next, block, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
        }
    }
    t_memory.counts = block;
    t_memory.caching = true;
    t_memoryEnd.armed = true;
    return block;
}

// Adds to counts: a thread's own (only it writes them, a load and a store
// each) or the shared late ones (locked adds). The callers' constant zeros
// fold away.
template <bool kShared>
[[gnu::always_inline]] inline void AddCounts(MemCounts* c, int64_t bytes, int64_t allocations,
                                             int64_t reallocations, int64_t frees) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto add = [](std::atomic<int64_t>& counter, int64_t delta) {
        if constexpr (kShared) {
            counter.fetch_add(delta, relaxed);
        } else {
            counter.store(counter.load(relaxed) + delta, relaxed);
        }
    };
    add(c->liveBytes, bytes);
    if (allocations != 0) add(c->allocations, allocations);
    if (reallocations != 0) add(c->reallocations, reallocations);
    if (frees != 0) add(c->frees, frees);
}

// Adds to the calling thread's counts.
[[gnu::always_inline]] inline void Count(int64_t bytes, int64_t allocations, int64_t reallocations, int64_t frees) {
    MemCounts* c = t_memory.counts;
    if (!c) c = ClaimCounts();
    if (c == &g_lateCounts) {
        AddCounts<true>(c, bytes, allocations, reallocations, frees);
    } else {
        AddCounts<false>(c, bytes, allocations, reallocations, frees);
    }
}

// Count for a thread with a block waiting or caching: its counts are its own
// (claimed before its first block waits, kept until its end).
[[gnu::always_inline]] inline void OwnCounts(int64_t bytes, int64_t allocations, int64_t frees) {
    AddCounts<false>(t_memory.counts, bytes, allocations, 0, frees);
}

std::atomic<int64_t> g_failures{0};
std::atomic<int64_t> g_failSkip{0};
std::atomic<int64_t> g_failCount{0};
std::atomic<size_t> g_lastSize{0};
// Spin locks initialised and not yet deleted.
std::atomic<int64_t> g_liveSpinLocks{0};

// Failure injection is driven from one test thread at a time; the counters
// need no stronger ordering than relaxed.
[[gnu::always_inline]] inline bool InjectFailure() {
    if (g_failCount.load(std::memory_order_relaxed) <= 0) [[likely]] return false;
    if (g_failSkip.load(std::memory_order_relaxed) > 0) {
        g_failSkip.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    g_failCount.fetch_sub(1, std::memory_order_relaxed);
    g_failures.fetch_add(1, std::memory_order_relaxed);
    return true;
}

BlockHead* HeadOf(void* block) {
    BlockHead* head = static_cast<BlockHead*>(block) - 1;
    if (head->magic != kMagic && head->magic != kClassMagic) {
        std::fprintf(stderr, "ortelia: block %p was not allocated by KyMemAllocate\n", block);
        std::abort();
    }
    return head;
}

// A block for `size` user bytes with its magic set: a class's from the
// thread's cache where one waits, else malloc's.
BlockHead* RawAllocate(size_t size) {
    const size_t c = ClassOf(size);
    if (c >= kClasses) {
        auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
        if (head) head->magic = kMagic;
        return head;
    }
    ThreadMemory& m = t_memory;
    BlockHead* head;
    if (CachedBlock* b = m.cached[c]) {
        m.cached[c] = b->next;
        m.cachedBytes -= ClassBytes(c);
        head = reinterpret_cast<BlockHead*>(b);
        UnpoisonBytes(head + 1, size);
    } else {
        head = static_cast<BlockHead*>(std::malloc(ClassBytes(c)));
        if (!head) return nullptr;
        PoisonSlack(head, size, c);
    }
    head->magic = kClassMagic;
    return head;
}

// Puts a block of class c, its magic cleared, into the thread's cache.
[[gnu::always_inline]] inline void Cache(ThreadMemory& m, BlockHead* head, size_t c) {
    auto* b = reinterpret_cast<CachedBlock*>(head);
    b->next = m.cached[c];
    m.cached[c] = b;
    m.cachedBytes += ClassBytes(c);
    PoisonBytes(head + 1, ClassBytes(c) - sizeof(BlockHead));
}

// Keeps a class-sized block of `size` user bytes in the thread's cache while
// its class has room (the thread's counts are claimed by now, so its end
// empties the cache), else frees it.
void RawFree(BlockHead* head, size_t size) {
    const bool sized = head->magic == kClassMagic;
    head->magic = 0;
    ThreadMemory& m = t_memory;
    const size_t c = ClassOf(size);
    if (sized && m.cachedBytes + ClassBytes(c) <= kCacheBytes + m.reserveBytes && !m.ended) {
        Cache(m, head, c);
        return;
    }
    std::free(head);
}

std::atomic<OrteliaDebugSink> g_debugSink{nullptr};
std::atomic<void*> g_debugUser{nullptr};

thread_local void* t_tls[kOrteliaTlsSlots] = {};
thread_local bool t_rtTask = false;

struct RegValue {
    std::string key;
    std::string name;
    uint32_t type;
    std::vector<unsigned char> data;
};
std::mutex g_regMutex;
std::vector<RegValue>& Registry() {
    static std::vector<RegValue> values;
    return values;
}

}  // namespace

namespace {

[[gnu::noinline]] void* AllocateSlowly(size_t size) {
    if (InjectFailure()) return nullptr;
    if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
    BlockHead* head = RawAllocate(size);
    if (!head) return nullptr;
    head->size = size;
    Count(static_cast<int64_t>(size), 1, 0, 0);
    return head + 1;
}


}  // namespace

ORTELIA_API void* KyMemAllocate(size_t size, const char*, int) {
    g_lastSize.store(size, std::memory_order_relaxed);
    // The common case inline: no failure to inject and a block of the class
    // waiting. The rest, as the cache's first fill, in AllocateSlowly.
    if (g_failCount.load(std::memory_order_relaxed) <= 0 && size <= kClassLimit - sizeof(BlockHead)) {
        ThreadMemory& m = t_memory;
        const size_t c = ClassOf(size);
        if (CachedBlock* b = m.cached[c]) {
            m.cached[c] = b->next;
            // The next block of the class is cold by the time it is asked
            // for (freed cycles ago); fetching its head now spares the next
            // allocation the wait for its link, and its writer the first line.
            __builtin_prefetch(b->next, 1);
            // The next block of a large class (a move command's) is mostly
            // written once it is taken: its lines fetched now, side by side,
            // wait in the cache for it rather than each missing on its
            // first store in turn. Four lines a step (a large class is whole
            // 256-byte steps) take half the instructions of one a step; the
            // head's line, fetched above, is asked for once more.
            if (ClassBytes(c) >= kFetchWholeBytes && b->next) {
                const auto* next = reinterpret_cast<const char*>(b->next);
                for (size_t at = 0; at < ClassBytes(c); at += kLargeGranule) {
                    __builtin_prefetch(next + at, 1);
                    __builtin_prefetch(next + at + 64, 1);
                    __builtin_prefetch(next + at + 128, 1);
                    __builtin_prefetch(next + at + 192, 1);
                }
            }
            m.cachedBytes -= ClassBytes(c);
            auto* head = reinterpret_cast<BlockHead*>(b);
            UnpoisonBytes(head + 1, size);
            head->magic = kClassMagic;
            head->size = size;
            OwnCounts(static_cast<int64_t>(size), 1, 0);
            return head + 1;
        }
    }
    return AllocateSlowly(size);
}

ORTELIA_API void* KyMemReallocate(void* block, size_t size, const char* file, int line) {
    if (!block) return KyMemAllocate(size, file, line);
    if (InjectFailure()) return nullptr;
    if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
    BlockHead* head = HeadOf(block);
    const size_t old = head->size, oldMagic = head->magic;
    // A new size within the classes keeps the block class-sized.
    const size_t c = ClassOf(size);
    const bool sized = c < kClasses;
    head->magic = 0;
    void* raw = std::realloc(head, sized ? ClassBytes(c) : sizeof(BlockHead) + size);
    if (!raw) {
        head->magic = oldMagic;
        return nullptr;
    }
    head = static_cast<BlockHead*>(raw);
    head->size = size;
    head->magic = sized ? kClassMagic : kMagic;
    if (sized) PoisonSlack(head, size, c);
    Count(static_cast<int64_t>(size) - static_cast<int64_t>(old), 1, 1, 0);
    return head + 1;
}

namespace {

[[gnu::noinline]] void FreeSlowly(void* block) {
    BlockHead* head = HeadOf(block);
    const size_t size = head->size;
    Count(-static_cast<int64_t>(size), 0, 0, 1);
    RawFree(head, size);
}

}  // namespace

ORTELIA_API void KyMemFree(void* block) {
    if (!block) return;
    // The common case inline: the thread's own counts claimed and its end
    // not reached, a class-sized block and its class's cache with room. The
    // rest, the checks of foreign blocks included, in FreeSlowly.
    BlockHead* head = static_cast<BlockHead*>(block) - 1;
    ThreadMemory& m = t_memory;
    if (m.caching && head->magic == kClassMagic) {
        const size_t size = head->size, c = ClassOf(size);
        if (m.cachedBytes + ClassBytes(c) <= kCacheBytes + m.reserveBytes) {
            OwnCounts(-static_cast<int64_t>(size), 0, 1);
            head->magic = 0;
            Cache(m, head, c);
            return;
        }
    }
    FreeSlowly(block);
}

ORTELIA_API size_t OrteliaReserveBlocks(size_t bytes) {
    ThreadMemory& m = t_memory;
    if (m.ended) return 0;
    if (!m.counts) ClaimCounts();  // its end gives the reserve back
    if (bytes > m.reserveBytes) m.reserveBytes = bytes;
    // Each class up to its share, counting what already waits: a second
    // call on the same thread adds only what the first ones' have lost.
    const size_t share = bytes / kClasses;
    size_t added = 0;
    for (size_t c = 0; c < kClasses; ++c) {
        const size_t full = ClassBytes(c);
        size_t held = 0;
        for (const CachedBlock* b = m.cached[c]; b; b = b->next) held += full;
        for (; held + full <= share; held += full) {
            auto* head = static_cast<BlockHead*>(std::malloc(full));
            if (!head) return added;
            // Written through so that its pages are mapped before the run.
            std::memset(head, 0, full);
            head->magic = 0;
            Cache(m, head, c);
            added += full;
        }
    }
    return added;
}

ORTELIA_API void OsInitializeSpinLockEx(OsSpinLock* lock, bool) {
    g_liveSpinLocks.fetch_add(1, std::memory_order_relaxed);
    __atomic_store_n(&lock->word, 0u, __ATOMIC_RELEASE);
    lock->savedFlags = 0;
}

namespace {
thread_local int t_locksHeld = 0;
}  // namespace

ORTELIA_API int OrteliaLocksHeld() { return t_locksHeld; }
ORTELIA_API void OrteliaCountHeldLock(int delta) { t_locksHeld += delta; }

ORTELIA_API void OsAcquireSpinLockEx(OsSpinLock* lock, bool) {
    for (;;) {
        if (__atomic_exchange_n(&lock->word, 1u, __ATOMIC_ACQUIRE) == 0u) {
            ++t_locksHeld;
            return;
        }
        while (__atomic_load_n(&lock->word, __ATOMIC_RELAXED) != 0u) ORTELIA_PAUSE();
    }
}

ORTELIA_API void OsReleaseSpinLockEx(OsSpinLock* lock, bool) {
    --t_locksHeld;
    __atomic_store_n(&lock->word, 0u, __ATOMIC_RELEASE);
}

ORTELIA_API void OsDeleteSpinLockEx(OsSpinLock* lock, bool) {
    g_liveSpinLocks.fetch_sub(1, std::memory_order_relaxed);
    __atomic_store_n(&lock->word, 0u, __ATOMIC_RELEASE);
    lock->savedFlags = 0;
}

ORTELIA_API void* OsTlsGetValueUm(uint32_t index) {
    return index < kOrteliaTlsSlots ? t_tls[index] : nullptr;
}

ORTELIA_API int32_t OsQuerySystemTime(uint64_t* time) {
    if (!time) return static_cast<int32_t>(0x80004003u);
    // 100 ns ticks between 1601-01-01 and 1970-01-01.
    constexpr uint64_t kEpochShift = 116444736000000000ull;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    *time = kEpochShift + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    return 0;
}

ORTELIA_API void DebugPrintStringT(const char* text, uint32_t length) {
    if (!text) return;
    OrteliaDebugSink sink = g_debugSink.load(std::memory_order_acquire);
    if (sink) {
        sink(text, length, g_debugUser.load(std::memory_order_acquire));
        return;
    }
    std::fwrite(text, 1, length, stderr);
}

namespace {
struct ModuleSearch {
    const char* name;
    void* base;
    uint32_t size;
    std::string path;
};

int FindModule(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    const char* slash = std::strrchr(info->dlpi_name, '/');
    const char* file = slash ? slash + 1 : info->dlpi_name;
    if (strcasecmp(file, search->name) != 0) return 0;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < lo) lo = start;
        if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
    }
    search->base = reinterpret_cast<void*>(lo == UINTPTR_MAX ? info->dlpi_addr : lo);
    search->size = hi > lo ? static_cast<uint32_t>(hi - lo) : 0;
    search->path = info->dlpi_name;
    return 1;
}
}  // namespace

ORTELIA_API void* OsGetModuleInfo(const char* name, uint32_t* imageSize, char* path, uint32_t pathCapacity) {
    if (!name) return nullptr;
    ModuleSearch search{name, nullptr, 0, {}};
    if (!dl_iterate_phdr(FindModule, &search)) return nullptr;
    if (imageSize) *imageSize = search.size;
    if (path && pathCapacity > 0) {
        size_t n = search.path.size() < pathCapacity - 1 ? search.path.size() : pathCapacity - 1;
        std::memcpy(path, search.path.data(), n);
        path[n] = '\0';
    }
    return search.base;
}

ORTELIA_API int32_t OsRegQueryDirect(const char* key, const char* valueName, uint32_t* type, void* data,
                                     uint32_t* size) {
    if (!key || !valueName || !size) return static_cast<int32_t>(0x80004003u);
    std::lock_guard<std::mutex> guard(g_regMutex);
    for (const RegValue& v : Registry()) {
        if (strcasecmp(v.key.c_str(), key) != 0 || strcasecmp(v.name.c_str(), valueName) != 0) continue;
        uint32_t needed = static_cast<uint32_t>(v.data.size());
        if (type) *type = v.type;
        if (!data || *size < needed) {
            *size = needed;
            return static_cast<int32_t>(0x8007007Au);
        }
        std::memcpy(data, v.data.data(), needed);
        *size = needed;
        return 0;
    }
    return static_cast<int32_t>(0x80004005u);
}

ORTELIA_API bool KyIsRtTask() { return t_rtTask; }

ORTELIA_API OrteliaMemStats OrteliaGetMemStats() {
    OrteliaMemStats stats{0, 0, 0, 0, g_failures.load()};
    const auto add = [&stats](const MemCounts& c) {
        const int64_t allocations = c.allocations.load(std::memory_order_relaxed);
        const int64_t frees = c.frees.load(std::memory_order_relaxed);
        stats.liveBlocks += allocations - c.reallocations.load(std::memory_order_relaxed) - frees;
        stats.liveBytes += c.liveBytes.load(std::memory_order_relaxed);
        stats.allocations += allocations;
        stats.frees += frees;
    };
    add(g_lateCounts);
    for (const MemCounts* c = g_countBlocks.load(std::memory_order_acquire); c; c = c->next) add(*c);
    return stats;
}

ORTELIA_API void OrteliaInjectAllocFailure(int64_t skip, int64_t count) {
    g_failCount.store(0, std::memory_order_relaxed);
    g_failSkip.store(skip < 0 ? 0 : skip, std::memory_order_relaxed);
    g_failCount.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

ORTELIA_API size_t OrteliaLastAllocSize() { return g_lastSize.load(std::memory_order_relaxed); }

ORTELIA_API int64_t OrteliaLiveSpinLocks() { return g_liveSpinLocks.load(std::memory_order_relaxed); }

ORTELIA_API OrteliaDebugSink OrteliaSetDebugSink(OrteliaDebugSink sink, void* user) {
    g_debugUser.store(user, std::memory_order_release);
    return g_debugSink.exchange(sink, std::memory_order_acq_rel);
}

ORTELIA_API void OrteliaTlsSetValue(uint32_t index, void* value) {
    if (index < kOrteliaTlsSlots) t_tls[index] = value;
}

ORTELIA_API void OrteliaSetRtTask(bool isRtTask) { t_rtTask = isRtTask; }

ORTELIA_API int32_t OrteliaRegSetValue(const char* key, const char* valueName, uint32_t type, const void* data,
                                       uint32_t size) {
    if (!key || !valueName || (!data && size)) return static_cast<int32_t>(0x80004003u);
    std::lock_guard<std::mutex> guard(g_regMutex);
    auto& values = Registry();
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (RegValue& v : values) {
        if (strcasecmp(v.key.c_str(), key) == 0 && strcasecmp(v.name.c_str(), valueName) == 0) {
            v.type = type;
            v.data.assign(bytes, bytes + size);
            return 0;
        }
    }
    values.push_back(RegValue{key, valueName, type, std::vector<unsigned char>(bytes, bytes + size)});
    return 0;
}

ORTELIA_API void OrteliaRegClear() {
    std::lock_guard<std::mutex> guard(g_regMutex);
    Registry().clear();
}

KyRaised::KyRaised(uint32_t c, uint32_t f, uint32_t n, const uint64_t* a) : code(c), flags(f), argCount(n > 15 ? 15 : n) {
    for (uint32_t i = 0; i < argCount && a; ++i) args[i] = a[i];
    std::snprintf(text, sizeof text, "KyRaise: code 0x%08X, flags 0x%08X", code, flags);
}

KyRaised::~KyRaised() = default;

const char* KyRaised::what() const noexcept { return text; }
