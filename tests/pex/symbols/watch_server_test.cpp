#include <gtest/gtest.h>

#include "ortelia/ortelia.h"
#include "pex/support/registry_value.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

class TestServer : public CPexWatchServerR0 {
public:
    uint32_t timeReads = 0;
    uint64_t PexCurrentTime() override { return ++timeReads, 1234; }
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    ~TestServer() override { DeleteWatchClientLists(); }
};

TEST(WatchServer, MinPexWatchSizeNeverBelow4096) {
    struct Case {
        bool set;
        uint32_t type;
        uint32_t value;
        uint32_t expected;
    } cases[] = {{true, 4, 4096, 4096}, {true, 4, 100, 4096}, {true, 4, 4097, 4097},
                 {false, 4, 0, 4096},   {true, 3, 9000, 4096}, {true, 4, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        OrteliaRegClear();
        if (c.set) OrteliaRegSetValue(kPexSystemRegistryKey, "MinPexWatchSize", c.type, &c.value, 4);
        TestServer server;
        EXPECT_EQ(server.MinWatchSize(), c.expected) << c.value;
    }
    OrteliaRegClear();
}

TEST(WatchServer, ClientListsAndUpdatePass) {
    TestServer server;
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0x70Bu);
    EXPECT_EQ(server.InitWatchClientLists(500, 0), 0u);
    EXPECT_EQ(server.WatchClientLists(), 2u);
    EXPECT_EQ(server.GetServerCycleTime(), 500u);
    EXPECT_EQ(server.UpdateWatchClients(7, 1), 0x70Bu);
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0u);
    EXPECT_EQ(server.timeReads, 0u);  // an empty list reads no time
    EXPECT_EQ(server.InitWatchClientLists(9, 5), 0u);  // a second time changes nothing
    EXPECT_EQ(server.WatchClientLists(), 2u);

    auto* client = MemNew<CPexWatchClient>(&server, NuxAddress{}, server.MinWatchSize(), -1);
    ASSERT_TRUE(server.WatchClientList(1)->pClients.SetGrow(1, client));  // slot 0 stays empty
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0u);
    EXPECT_EQ(server.timeReads, 1u);
    EXPECT_EQ(client->updates, 1u);
    server.SetSymbolDownload(true);
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0x708u);
    server.SetSymbolDownload(false);

    EXPECT_EQ(server.GrowWatchClientLists(1), 0u);
    EXPECT_EQ(server.WatchClientLists(), 2u);
    EXPECT_EQ(server.GrowWatchClientLists(3), 0u);
    EXPECT_EQ(server.WatchClientLists(), 4u);
    EXPECT_EQ(server.WatchClientList(1)->pClients.Get(1), client);
    EXPECT_EQ(server.UpdateWatchClients(0, 2), 0u);

    EXPECT_EQ(server.DeleteWatchClientLists(), 0u);
    EXPECT_EQ(server.WatchClientLists(), 0u);
    EXPECT_EQ(server.NextNotificationHandle(), 1u);
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0x70Bu);
}

TEST(WatchServer, FailedAllocationsReport70A) {
    TestServer server;
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(server.InitWatchClientLists(1, 1), 0x70Au);
    OrteliaInjectAllocFailure(1, 1);  // the array, then the first list
    EXPECT_EQ(server.InitWatchClientLists(1, 1), 0x70Au);
    OrteliaInjectAllocFailure(0, 0);
    // The partly built array has a missing element: the update says so.
    EXPECT_EQ(server.UpdateWatchClients(0, 0), 0x718u);
    EXPECT_EQ(server.DeleteWatchClientLists(), 0x70Au);
}

}  // namespace
