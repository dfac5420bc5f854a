#include <gtest/gtest.h>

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
