// A device on the host's packet router grows its pool through the memory
// service at 127.0.0.1.1.1 port 1 and gives it back when its block goes.
#include <gtest/gtest.h>

#include <cstring>

#include "host/memory_service.h"
#include "host/object_server.h"
#include "host/trace_service.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"
#include "pex/symbols/symbol_test_support.h"
#include "symbol_table_builder.h"

namespace {

class HostDevice : public InstallingServer<CPexDevice> {
public:
    std::vector<uint32_t> writeResults;
    void PexWriteConfirm(const NuxAddress*, uint32_t invokeId, uint32_t result) override {
        if (invokeId == 77) writeResults.push_back(result);
    }
};

class HostPools : public ::testing::Test {
protected:
    TraceService trace;
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    OrteliaMemStats before = OrteliaGetMemStats();

    void SetUp() override {
        trace.SetEcho(false);
        trace.SetCapture(true);
    }
    PexSymbolData* Install(HostDevice& device, uint32_t entries) {
        SymbolTableBuilder t;
        t.AddSymbol("MAIN.a", t.TypeByName("INT"));
        std::vector<uint8_t> d = t.Download(0x4, entries);
        PexSymbolData* b = device.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        device.Install(b);
        return b;
    }
};

TEST_F(HostPools, PoolGrownThroughTheServiceAndReturnedWithTheBlock) {
    HostMemoryService memory(router);
    ASSERT_TRUE(memory.Registered());
    {
        HostDevice device;
        ASSERT_EQ(device.Port().OpenRouterPort(&server, 852, false), S_OK_);
        ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
        PexSymbolData* b = Install(device, 2);
        device.PexIncreaseDynSymPool();
        EXPECT_EQ(memory.Blocks(), 1u);
        EXPECT_TRUE(device.DynPoolRequested());
        EXPECT_EQ(device.Drain(), 0u);  // the answer waited in the ring
        EXPECT_FALSE(device.DynPoolRequested());
        ASSERT_EQ(b->poolCount[1], 8u);
        EXPECT_EQ(b->nDynSymbolPools, 10u);
        EXPECT_EQ(memory.Holder(reinterpret_cast<uintptr_t>(b->poolBase[1])), 852u);
        // Every entry of the new pool can be had by its handle and touched.
        for (uint32_t i = 2; i < 10; ++i) {
            PexDynSymbolArrayEntry* e = device.PexGetDynSymbolArrayEntry(0x800000 | i, nullptr);
            ASSERT_NE(e, nullptr);
            e->iOffs = i;
        }

        // An address the service never handed out: 0x706, nothing freed.
        const NuxAddress service = MemoryServiceAddress();
        const uint64_t bogus = 0x12345678;
        device.PexWriteRequest(&service, 77, 4, 0, 8, &bogus);
        device.Drain();
        EXPECT_EQ(device.writeResults, std::vector<uint32_t>{0x706u});
        EXPECT_EQ(memory.Blocks(), 1u);

        device.ReleaseSymbolData();
        device.Drain();
        EXPECT_EQ(memory.Blocks(), 0u);
        EXPECT_EQ(memory.Leaks(), 0u);
        device.DeleteWatchClientLists();
        device.Port().Close();
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks + 0);
}

TEST_F(HostPools, BlocksOfAPortThatGoesAreFreedAsLeaks) {
    HostMemoryService memory(router, 1u << 20);
    HostDevice device;
    ASSERT_EQ(device.Port().OpenRouterPort(&server, 853, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    PexSymbolData* b = Install(device, 3);
    // Above the service's bound: 0x70A, logged, the request ended.
    b->nDynSymbolPools = 1u << 20;
    device.PexIncreaseDynSymPool();
    device.Drain();
    EXPECT_FALSE(device.DynPoolRequested());
    EXPECT_EQ(memory.Blocks(), 0u);
    b->nDynSymbolPools = 3;
    device.PexIncreaseDynSymPool();
    device.Drain();
    EXPECT_EQ(memory.Blocks(), 1u);
    device.Port().Close();  // the pool is still held
    EXPECT_EQ(memory.Blocks(), 0u);
    EXPECT_EQ(memory.Leaks(), 1u);
    // The block forgets the pool without touching it.
    b->poolBase[1] = nullptr;
    device.ReleaseSymbolData();
    device.DeleteWatchClientLists();
}

}  // namespace
