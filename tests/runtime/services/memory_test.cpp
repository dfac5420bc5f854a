#include <gtest/gtest.h>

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
