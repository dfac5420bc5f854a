#include <gtest/gtest.h>

#include <string>

#include "pex/server/nux_port.h"
#include "pex/pex_fakes.h"

namespace {

class BarePort : public CNuxPort {
public:
    BarePort(const char* name) : CNuxPort(5, name, 4, 1) {}
    void ReceivePacket(void*) override {}
};

TEST(NuxPort, NamesStayWithin30Characters) {
    struct Case {
        const char* name;
        const char* suffix;
        std::string result;
    } cases[] = {
        {"abc", "0123456789abcdefghijklmnopqrstuvw", "abc.0123456789abcdefghijklmnop"},
        {"abcdefghijklmnopqrstuvwxyz012", "x", "abcdefghijklmnopqrstuvwxyz012"},
        {"", "suffix", "suffix"},
        {"abc", "d", "abc.d"},
    };
    for (const Case& c : cases) {
        BarePort port(c.name);
        EXPECT_EQ(std::string(port.AppendName(c.suffix)), c.result) << c.name;
        EXPECT_LE(std::string(port.Name()).size(), 30u);
    }
    BarePort port("");
    EXPECT_EQ(port.AppendName(nullptr), nullptr);
    EXPECT_EQ(port.SetName(nullptr), nullptr);
    EXPECT_EQ(std::string(port.SetName("0123456789012345678901234567890123")), "012345678901234567890123456789");
}

class RouteRuntime : public FakeNuxRuntime {
public:
    std::vector<NuxRouteRecord> routes;
    HRESULT AddRoute(const NuxRouteRecord* record) override {
        routes.push_back(*record);
        return S_OK_;
    }
};

TEST(NuxPort, RouteWithoutNameTakesThePortNameAndTp) {
    RouteRuntime runtime;
    FakeObjectServer server;
    server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
    BarePort port("abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_EQ(port.Open(&server, 5, kNuxKeepType, false), S_OK_);
    NuxAddress a{{0, 0, 0, 0, 3, 4}, 0};
    EXPECT_EQ(port.AddRoute(&a, nullptr), S_OK_);
    ASSERT_EQ(runtime.routes.size(), 1u);
    EXPECT_EQ(std::string(runtime.routes[0].name), "abcdefghijklmnopqrstuvwxyz_TP");
    const uint8_t completed[6] = {10, 1, 2, 3, 3, 4};
    EXPECT_EQ(0, std::memcmp(runtime.routes[0].netId, completed, 6));
    port.Close();
    EXPECT_EQ(runtime.refs, 1);
}

TEST(NuxPort, SystemRoutedPacketsSkipTheRouter) {
    FakeNuxRuntime runtime;
    FakeObjectServer server;
    server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
    BarePort port("p");
    ASSERT_EQ(port.Open(&server, 5, kNuxKeepType, false), S_OK_);
    void* packet = port.AllocPacket(32);
    ASSERT_NE(packet, nullptr);
    std::memset(packet, 0, 32);
    HeaderOf(packet)->stateFlags = kNuxFlagSystemRoute;
    EXPECT_EQ(port.SendPacket(packet), 1u);
    EXPECT_EQ(runtime.sent.size(), 1u);
    void* copy = port.CopyPacketResized(packet, 40);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(HeaderOf(copy)->dataLength, 8u);
    port.FreePacket(copy);
    port.Close();
    runtime.Clear();
    EXPECT_EQ(runtime.live, 0);
}

}  // namespace
