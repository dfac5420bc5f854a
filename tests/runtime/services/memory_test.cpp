#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include "ortelia/sanitizers.h"
#if defined(KV_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// The sanitizer runtime's count of bytes in use (its header is not shipped).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

TEST(ModuleMemory, ZeroSizedRequestsAndNull) {
    void* p = MemAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OrteliaLastAllocSize(), 1u);
    MemFree(p);
    void* raw = MemAllocRaw(0);
    EXPECT_EQ(OrteliaLastAllocSize(), 0u);
    MemFreeRaw(raw);
    MemFree(nullptr);  // ignored
}

// The raising allocation asks for 1 byte at 0, for a size known at compile
// time as for one that is not.
TEST(ModuleMemory, RaisingAllocationOfZeroAsksOneByte) {
    volatile size_t none = 0;
    const struct {
        void* (*allocate)(size_t none);
        size_t asked;
    } cases[] = {{[](size_t) { return MemAllocOrRaise(0); }, 1},
                 {[](size_t n) { return MemAllocOrRaise(n); }, 1},
                 {[](size_t) { return MemAllocOrRaise(sizeof(double)); }, sizeof(double)}};
    for (const auto& c : cases) {
        void* p = c.allocate(none);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(OrteliaLastAllocSize(), c.asked);
        MemFree(p);
    }
}

TEST(ModuleMemory, CountersTrackLiveBlocksAndInjectedFailures) {
    OrteliaMemStats before = OrteliaGetMemStats();
    void* a = MemAlloc(100);
    void* b = MemReallocRaw(MemAlloc(10), 50);
    OrteliaMemStats mid = OrteliaGetMemStats();
    EXPECT_EQ(mid.liveBlocks - before.liveBlocks, 2);
    EXPECT_EQ(mid.liveBytes - before.liveBytes, 150);
    MemFree(a);
    MemFree(b);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);

    OrteliaInjectAllocFailure(1, 1);
    void* ok = MemAlloc(8);
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(MemAlloc(8), nullptr);
    void* again = MemAlloc(8);
    EXPECT_NE(again, nullptr);
    MemFree(ok);
    MemFree(again);

    OrteliaInjectAllocFailure(0, 1);
    try {
        MemAllocOrRaise(8);
        FAIL() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseAllocationFailed);
        EXPECT_EQ(r.flags & 1u, 1u);
    }
}

// With a block of the class waiting: an injected failure still fails and
// leaves the block waiting, the size is still recorded, and a block larger
// than every class still comes from its own allocation.
TEST(ModuleMemory, WaitingBlocksKeepInjectionAndSizes) {
    void* warm = MemAlloc(40);
    MemFree(warm);
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(MemAlloc(40), nullptr);
    EXPECT_EQ(OrteliaLastAllocSize(), 40u);
    void* again = MemAlloc(41);
    EXPECT_EQ(again, warm) << "the failure took the waiting block";
    EXPECT_EQ(OrteliaLastAllocSize(), 41u);
    MemFree(again);

    const OrteliaMemStats before = OrteliaGetMemStats();
    void* big = MemAlloc(241);    // 257 bytes with the head: no class
    void* big2 = MemAlloc(241);
    MemFree(big);
    MemFree(big2);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.allocations - before.allocations, 2);
    EXPECT_EQ(after.frees - before.frees, 2);
}

namespace {

// Frees its block when the thread ends, after the allocator's own end of
// thread when the holder was made before the thread's first allocation.
struct FreedAtThreadEnd {
    void* block = nullptr;
    ~FreedAtThreadEnd() { MemFree(block); }
};
thread_local FreedAtThreadEnd t_freedAtEnd;

}  // namespace

// The counts are kept per thread: what threads did shows in every reader's
// sums once they are joined, blocks freed on another thread or after a
// thread's end included, and threads started later count on from there.
TEST(ModuleMemory, CountersSumOverThreadsAndTheirEnds) {
    constexpr int kThreads = 6, kBlocks = 40;
    const OrteliaMemStats before = OrteliaGetMemStats();
    std::vector<void*> kept(kThreads * kBlocks);
    const auto work = [&kept](int t) {
        t_freedAtEnd.block = nullptr;  // the holder before the first allocation
        for (int i = 0; i < kBlocks; ++i) {
            void* passing = MemAlloc(24 + 8 * i);
            kept[t * kBlocks + i] = MemAlloc(16 + i);
            MemFree(passing);
        }
        t_freedAtEnd.block = MemAlloc(100);
    };
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
        for (std::thread& t : threads) t.join();
        const OrteliaMemStats mid = OrteliaGetMemStats();
        int64_t keptBytes = 0;
        for (int i = 0; i < kBlocks; ++i) keptBytes += 16 + i;
        EXPECT_EQ(mid.liveBlocks - before.liveBlocks, kThreads * kBlocks) << round;
        EXPECT_EQ(mid.liveBytes - before.liveBytes, kThreads * keptBytes) << round;
        EXPECT_EQ(mid.allocations - before.allocations, (round + 1) * kThreads * (2 * kBlocks + 1)) << round;
        // Freed here: the blocks the threads kept.
        for (void*& block : kept) MemFree(block);
        const OrteliaMemStats after = OrteliaGetMemStats();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << round;
        EXPECT_EQ(after.liveBytes, before.liveBytes) << round;
        EXPECT_EQ(after.frees - before.frees, (round + 1) * kThreads * (2 * kBlocks + 1)) << round;
    }
}

namespace {

// Bytes malloc holds for the program (blocks in use, the host's cached ones
// included).
size_t HeldBytes() {
#if defined(KV_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What the checker sees of a byte; without the checker, what it would see.
bool Poisoned(const void* p) {
#if defined(KV_ADDRESS_SANITIZER)
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return true;
#endif
}
bool Addressable(const void* p) {
#if defined(KV_ADDRESS_SANITIZER)
    return __asan_address_is_poisoned(p) == 0;
#else
    (void)p;
    return true;
#endif
}

}  // namespace

// A small freed block comes back to its thread's next allocation of the same
// class with the counts of a fresh one; while it waits its bytes are
// poisoned, and a live one's bytes past its size stay poisoned.
TEST(ModuleMemory, SmallFreedBlocksReturnFromTheThreadsCache) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    auto* a = static_cast<unsigned char*>(MemAlloc(100));
    std::memset(a, 0x11, 100);
    EXPECT_TRUE(Poisoned(a + 100));
    MemFree(a);
    EXPECT_TRUE(Poisoned(a));
    EXPECT_TRUE(Poisoned(a + 99));
    auto* b = static_cast<unsigned char*>(MemAlloc(105));  // the same class as 100 bytes, head included
    EXPECT_EQ(b, a);
    EXPECT_TRUE(Addressable(b));
    EXPECT_TRUE(Addressable(b + 104));
    EXPECT_TRUE(Poisoned(b + 105));
    std::memset(b, 0x5A, 105);
    void* c = MemAlloc(120);  // the next class
    EXPECT_NE(c, a);
    const OrteliaMemStats mid = OrteliaGetMemStats();
    EXPECT_EQ(mid.liveBlocks - before.liveBlocks, 2);
    EXPECT_EQ(mid.liveBytes - before.liveBytes, 105 + 120);
    EXPECT_EQ(mid.allocations - before.allocations, 3);
    EXPECT_EQ(mid.frees - before.frees, 1);
    MemFree(b);
    MemFree(c);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.frees - before.frees, 3);
}

// A freed block returns for the next allocation of its class, up to 8 KiB
// with the head: a command of an axis is about 6 KB, and a cycle where many
// axes take one would otherwise go to malloc for each. Beyond the classes a
// block goes back to malloc.
TEST(ModuleMemory, LargerFreedBlocksReturnUpToTheLimit) {
    const struct {
        size_t freed, asked;
        bool same;
    } cases[] = {
        {240, 240, true},      // the last small class
        {241, 496, true},      // the first larger one: 512 bytes with the head
        {496, 497, false},     // the next one
        {6064, 6100, true},    // a position move's command
        {8176, 8176, true},    // the last class
        {8177, 8177, false},   // beyond: malloc's own
    };
    for (const auto& c : cases) {
        const OrteliaMemStats before = OrteliaGetMemStats();
        void* hold = nullptr;
        auto* a = static_cast<unsigned char*>(MemAlloc(c.freed));
        std::memset(a, 0x11, c.freed);
        MemFree(a);
        // Where the freed block is not to return, one held meanwhile keeps
        // malloc from handing it back.
        if (!c.same) hold = MemAlloc(c.freed);
        auto* b = static_cast<unsigned char*>(MemAlloc(c.asked));
        EXPECT_EQ(b == a, c.same) << c.freed << " then " << c.asked;
        std::memset(b, 0x5A, c.asked);
        EXPECT_TRUE(Addressable(b + c.asked - 1)) << c.asked;
        EXPECT_TRUE(Poisoned(b + c.asked)) << c.asked;
        MemFree(b);
        MemFree(hold);
        const OrteliaMemStats after = OrteliaGetMemStats();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << c.freed;
        EXPECT_EQ(after.liveBytes, before.liveBytes) << c.freed;
    }
}

// Reallocation of a cached-class block: within its class, into another, out
// of the classes and back; the contents and the counts as for any block, and
// the block, freed, comes back from the cache.
TEST(ModuleMemory, ReallocationOfClassSizedBlocks) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    auto* p = static_cast<unsigned char*>(MemAlloc(20));
    for (int i = 0; i < 20; ++i) p[i] = static_cast<unsigned char>(i + 1);
    const struct {
        size_t size;
        size_t kept;
    } steps[] = {{40, 20}, {200, 40}, {5000, 200}, {64, 64}, {8, 8}, {0, 0}, {30, 0}};
    size_t size = 20;
    for (const auto& step : steps) {
        auto* q = static_cast<unsigned char*>(MemReallocRaw(p, step.size));
        ASSERT_NE(q, nullptr) << step.size;
        for (size_t i = 0; i < step.kept; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i < 20 ? i + 1 : 0x77)) << i;
        if (step.size > 0) {
            EXPECT_TRUE(Poisoned(q + step.size)) << step.size;
        }
        for (size_t i = step.kept; i < step.size; ++i) q[i] = i < 20 ? static_cast<unsigned char>(i + 1) : 0x77;
        EXPECT_EQ(OrteliaGetMemStats().liveBytes - before.liveBytes, static_cast<int64_t>(step.size));
        p = q;
        size = step.size;
    }
    EXPECT_EQ(size, 30u);
    // Freed on a thread of its own (an empty cache), it comes back there.
    void* again = nullptr;
    std::thread([&] {
        MemFree(p);
        again = MemAlloc(30);
        MemFree(again);
    }).join();
    EXPECT_EQ(again, p);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.allocations - before.allocations, 2 + static_cast<int64_t>(std::size(steps)));
}

namespace {

// The block moved to `size` bytes; false, the block kept, on failure.
bool Reallocated(void*& block, size_t size) {
    void* moved = MemReallocRaw(block, size);
    if (moved) block = moved;
    return moved != nullptr;
}

}  // namespace

// The live blocks through every way a block comes and goes: a reallocation
// keeps its block (in a class, across classes, out of them), one of null is
// an allocation, a failed one changes nothing, and a block freed on another
// thread still leaves the sums.
TEST(ModuleMemory, LiveBlocksFollowReallocationsAndFailures) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    void* p = nullptr;
    void* q = nullptr;
    const struct Step {
        const char* what;
        bool (*run)(void*& p, void*& q);
        int64_t blocks, allocations, frees;
    } steps[] = {
        {"allocate", [](void*& p, void*&) { return (p = MemAlloc(24)) != nullptr; }, 1, 1, 0},
        {"reallocate null", [](void*&, void*& q) { return Reallocated(q, 40); }, 2, 2, 0},
        {"within the class", [](void*& p, void*&) { return Reallocated(p, 30); }, 2, 3, 0},
        {"to another class", [](void*& p, void*&) { return Reallocated(p, 200); }, 2, 4, 0},
        {"out of the classes", [](void*&, void*& q) { return Reallocated(q, 3000); }, 2, 5, 0},
        {"failed reallocation",
         [](void*& p, void*&) {
             OrteliaInjectAllocFailure(0, 1);
             return !Reallocated(p, 100);
         },
         2, 5, 0},
        {"failed allocation",
         [](void*&, void*&) {
             OrteliaInjectAllocFailure(0, 1);
             return MemAlloc(16) == nullptr;
         },
         2, 5, 0},
        {"free",
         [](void*& p, void*&) {
             MemFree(p);
             return true;
         },
         1, 5, 1},
        {"free on another thread",
         [](void*&, void*& q) {
             std::thread([q] { MemFree(q); }).join();
             return true;
         },
         0, 5, 2},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.run(p, q)) << step.what;
        const OrteliaMemStats now = OrteliaGetMemStats();
        EXPECT_EQ(now.liveBlocks - before.liveBlocks, step.blocks) << step.what;
        EXPECT_EQ(now.allocations - before.allocations, step.allocations) << step.what;
        EXPECT_EQ(now.frees - before.frees, step.frees) << step.what;
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBytes, before.liveBytes);
}

// Blocks allocated on one thread and freed on another wait in the freeing
// thread's cache; the cache holds at most a MiB, whatever is freed, and a
// thread's end gives its cache back (a sanitized run would report the blocks
// as leaked).
TEST(ModuleMemory, CacheIsBoundedPerThreadAndGivenBackAtItsEnd) {
    constexpr int kBlocks = 32768;
    constexpr size_t kSize = 200;
    std::vector<void*> blocks(kBlocks);
    const OrteliaMemStats before = OrteliaGetMemStats();
    const size_t heldBefore = HeldBytes();
    std::thread([&blocks] {
        for (void*& b : blocks) b = MemAlloc(kSize);
    }).join();
    int64_t heldWhileCached = 0;
    bool reused = false;
    std::thread([&] {
        for (void* b : blocks) MemFree(b);
        heldWhileCached = static_cast<int64_t>(HeldBytes()) - static_cast<int64_t>(heldBefore);
        // One of the freed blocks (a sanitized malloc would hand none back yet).
        void* again = MemAlloc(kSize);
        reused = std::find(blocks.begin(), blocks.end(), again) != blocks.end();
        MemFree(again);
    }).join();
    EXPECT_TRUE(reused);
    // A quarter of the blocks, far above what the cache and malloc's own keep.
    EXPECT_LT(heldWhileCached, static_cast<int64_t>(kBlocks / 4 * (kSize + 64)));
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.allocations - before.allocations, kBlocks + 1);
    EXPECT_EQ(after.frees - before.frees, kBlocks + 1);
    EXPECT_LE(HeldBytes(), heldBefore + 4096);
}

// A thread's reserve: its first allocations of a class, up to the class's
// share, take blocks already mapped (writing them whole faults no page in),
// a second reserve tops up only what was taken, and the thread's end gives
// it all back.
TEST(ModuleMemory, ReserveMapsTheFirstBlocksOfEachClassAndEndsWithTheThread) {
    constexpr size_t kReserve = size_t(4) << 20;
    constexpr size_t kSize = 3200;       // a class of 3328 bytes, head included
    constexpr size_t kClassBytes = 3328;
    constexpr size_t kClasses = 39;      // 8 of 32 bytes to 256, 31 of 256 bytes to 8 KiB
    const size_t heldBefore = HeldBytes();
    const OrteliaMemStats before = OrteliaGetMemStats();
    size_t added = 0, topUp = 0, again = 0;
    long faults = -1;
    size_t blocks = 0;
    std::thread([&] {
        added = OrteliaReserveBlocks(kReserve);
        blocks = kReserve / kClasses / kClassBytes;
        std::vector<void*> taken(blocks);
        rusage start{}, end{};
        getrusage(RUSAGE_THREAD, &start);
        for (void*& b : taken) {
            b = MemAlloc(kSize);
            std::memset(b, 0x5A, kSize);
        }
        getrusage(RUSAGE_THREAD, &end);
        faults = end.ru_minflt - start.ru_minflt;
        topUp = OrteliaReserveBlocks(kReserve);
        again = OrteliaReserveBlocks(kReserve);
        for (void* b : taken) MemFree(b);
    }).join();
    EXPECT_GT(added, kReserve / 8 * 7);
    EXPECT_LE(added, kReserve);
    EXPECT_GT(blocks, 16u);
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(topUp, blocks * kClassBytes);
    EXPECT_EQ(again, 0u);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.allocations - before.allocations, static_cast<int64_t>(blocks));
    EXPECT_LE(HeldBytes(), heldBefore + 4096);
}

// A second free of a waiting block and a block the allocator never gave
// abort with the allocator's message; a waiting block's use and an overrun
// into a block's unused class bytes are seen by the checker.
TEST(ModuleMemoryDeathTest, CachedBlocksStayChecked) {
    EXPECT_DEATH(
        {
            void* p = MemAlloc(40);
            MemFree(p);
            MemFree(p);
        },
        "was not allocated by KyMemAllocate");
    EXPECT_DEATH(
        {
            alignas(16) unsigned char foreign[64] = {};
            KyMemFree(foreign + 32);
        },
        "was not allocated by KyMemAllocate");
#if defined(KV_ADDRESS_SANITIZER)
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile unsigned char*>(MemAlloc(40));
            MemFree(const_cast<unsigned char*>(p));
            p[3] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile unsigned char*>(MemAlloc(40));
            p[40] = 1;
        },
        "use-after-poison");
#endif
}
