// The host's packet router with a Pex device on it: ports by number, packet
// error 6 for a port no one holds, log records on port 100 as trace lines,
// the device's ring drained by its owner, and no packet left behind.
#include "host/packet_router.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/object_server.h"
#include "host/tasks.h"
#include "runtime/pexclient/pex_client.h"
#include "host/trace_service.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"
#include "pex/support/log_message.h"

namespace {

class PacketRouterTest : public ::testing::Test {
protected:
    TraceService trace;
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    OrteliaMemStats before = OrteliaGetMemStats();
    std::vector<void*> external;

    void SetUp() override {
        trace.SetEcho(false);
        trace.SetCapture(true);
        router.SetExternalSink([this](void* p) { external.push_back(p); });
    }
    void TearDown() override {
        for (void* p : external) HostFreePacket(p);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(router.Ports(), 0u);
    }
    // A request from a client outside, as the bridge would hand it in.
    void* Request(uint16_t port, uint16_t command, const std::vector<uint8_t>& payload, uint32_t invokeId) {
        auto* p = static_cast<uint8_t*>(HostAllocPacket(32 + payload.size()));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(port);
        const uint8_t client[6] = {192, 168, 1, 20, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.source.port = 40000;
        h.command = command;
        h.stateFlags = kNuxFlagsRequest;
        h.dataLength = static_cast<uint32_t>(payload.size());
        h.invokeId = invokeId;
        std::memcpy(p, &h, 32);
        if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());
        return p;
    }
    const NuxHeader& Out(size_t i) { return *static_cast<const NuxHeader*>(external.at(i)); }
    uint32_t OutU32(size_t i, uint32_t offset) { return LoadU32(static_cast<const uint8_t*>(external.at(i)) + 32 + offset); }
};

TEST_F(PacketRouterTest, RequestToNoPortIsAnsweredWithError6) {
    router.Send(Request(851, kPexCmdReadState, {}, 5));
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(Out(0).errorCode, 6u);
    EXPECT_EQ(Out(0).invokeId, 5u);
    EXPECT_EQ(Out(0).stateFlags, kNuxFlagsAnswer);
    EXPECT_EQ(Out(0).target.port, 40000);
    EXPECT_EQ(Out(0).dataLength, 0u);
}

// A port opened at the router sends through its router port; closing the
// port closes that too.
TEST_F(PacketRouterTest, RouterPortCarriesTheAnswersAndClosesWithThePort) {
    CPexDevice device;
    ASSERT_EQ(device.Port().OpenRouterPort(&server, 852, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    EXPECT_EQ(server.Runtime().OpenRouterPorts(), 1);
    router.Send(Request(852, kPexCmdReadState, {}, 3));
    EXPECT_EQ(device.Drain(), 0u);
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(Out(0).invokeId, 3u);
    EXPECT_EQ(Out(0).errorCode, 0u);
    EXPECT_EQ(Out(0).dataLength, 8u);
    device.DeleteWatchClientLists();
    device.Port().Close();
    EXPECT_EQ(server.Runtime().OpenRouterPorts(), 0);
}

// A task's read-write to a registered port travels as a command 9 packet;
// its answer, once the device has drained, completes the poll. The task's
// own port is there only while an answer is awaited.
TEST_F(PacketRouterTest, TaskReadWriteToAPortGoesAsAPacket) {
    CPexDevice device;
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    HostTask task({0x03000011, "T"});
    task.SetPacketRouter(&router);
    uint16_t handle = 0;
    ASSERT_EQ(task.ReserveHandle(&handle, 0, 0), S_OK_);
    const NuxAddress target = HostPacketRouter::LocalAddress(851);
    uint8_t read[16] = {};
    const uint8_t write[4] = {1, 2, 3, 4};
    ASSERT_EQ(task.SendReadWriteRequest(handle, 1, &target, 0x4000, 0, sizeof read, read, sizeof write, write), S_OK_);
    EXPECT_EQ(router.Ports(), 2u);
    uint32_t result = 0, length = 0;
    EXPECT_EQ(task.PollResponse(handle, &result, &length, nullptr), kHrPexNotYetAnswered);
    EXPECT_EQ(device.Drain(), 0u);
    ASSERT_EQ(task.PollResponse(handle, &result, &length, nullptr), S_OK_);
    EXPECT_EQ(result, 0x701u);  // the base serves no index group
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(task.ReleaseHandle(handle), S_OK_);
    EXPECT_EQ(router.Ports(), 1u);

    // A port nobody holds: not a packet, the router's own "no service".
    ASSERT_EQ(task.ReserveHandle(&handle, 0, 0), S_OK_);
    const NuxAddress nobody = HostPacketRouter::LocalAddress(900);
    ASSERT_EQ(task.SendReadWriteRequest(handle, 2, &nobody, 1, 0, sizeof read, read, 0, nullptr), S_OK_);
    ASSERT_EQ(task.PollResponse(handle, &result, &length, nullptr), S_OK_);
    EXPECT_EQ(result, kHostPexNoService);
    EXPECT_EQ(task.ReleaseHandle(handle), S_OK_);
    device.DeleteWatchClientLists();
    device.Port().Close();
}

TEST_F(PacketRouterTest, DeviceAnswersAfterItsDrain) {
    CPexDevice device;
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    EXPECT_EQ(router.PortType(851), 4u);

    std::vector<uint8_t> control(8, 0);
    StoreU16(control.data(), kPexStateStop);
    router.Send(Request(851, kPexCmdWriteControl, control, 1));
    router.Send(Request(851, kPexCmdReadState, {}, 2));
    EXPECT_TRUE(external.empty());  // waiting for the drain
    EXPECT_EQ(device.Drain(), 0u);
    ASSERT_EQ(external.size(), 2u);
    EXPECT_EQ(OutU32(0, 0), 0u);
    EXPECT_EQ(Out(1).invokeId, 2u);
    EXPECT_EQ(LoadU16(static_cast<const uint8_t*>(external[1]) + 32 + 4), kPexStateStop);
    EXPECT_EQ(0, std::memcmp(Out(1).source.netId, "\x7F\x00\x00\x01\x01\x01", 6));

    EXPECT_EQ(SendLogMessage(device.LogTarget(), kPexLogError, "drive %u lost: %s", 3u, "timeout"), 0u);
    EXPECT_EQ(trace.Count("drive 3 lost: timeout"), 1u);

    router.Send(Request(851, kPexCmdRead, {1, 2}, 3));  // queued, then dropped with the port
    device.DeleteWatchClientLists();
    device.Port().Close();
}

TEST(PexLogRecord, MalformedRecordsGiveNoLine) {
    PexLogMessage m;
    ASSERT_EQ(BuildLogMessage(m, 17, "%d %s %f", 4, "x", 0.5), 0u);
    std::string text;
    uint32_t kind = 0;
    ASSERT_TRUE(FormatPexLogRecord(m.bytes, m.SentLength(), text, kind));
    EXPECT_EQ(text, "4 x 0.5");
    EXPECT_EQ(kind, 17u);
    // Cut anywhere inside its arguments, the record is refused, never read past.
    for (uint32_t cut = 48; cut < m.SentLength() - 1; ++cut) {
        std::vector<uint8_t> copy(m.bytes, m.bytes + cut);
        StoreU32(copy.data() + 20, cut - 48);
        EXPECT_FALSE(FormatPexLogRecord(copy.data(), cut, text, kind)) << cut;
    }
}

}  // namespace
