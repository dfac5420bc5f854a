// The loopback TCP bridge in front of the packet router, on an ephemeral
// port: a client's request reaches a device and its answer comes back on
// the same connection; only device ports are reachable; a connection that
// announces more than 16 MiB is closed while another keeps working.
#include "host/pex_tcp_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#include "host/object_server.h"
#include "host/trace_service.h"
#include "pex/server/pex_device.h"

namespace {

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

void SendHeader(int fd, uint16_t port, uint16_t command, uint32_t dataLength, uint32_t invokeId,
                const std::vector<uint8_t>& payload = {}) {
    NuxHeader h{};
    h.target.port = port;
    h.command = command;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = dataLength;
    h.invokeId = invokeId;
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// One packet from the connection, draining the device while waiting; an
// empty result when the connection closed or nothing came within 5 s.
std::vector<uint8_t> Receive(int fd, CPexDevice* device) {
    std::vector<uint8_t> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (device) device->Drain();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        uint8_t buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        got.insert(got.end(), buffer, buffer + n);
        if (got.size() >= 32 && got.size() >= 32 + LoadU32(got.data() + 20)) return got;
    }
    return {};
}

TEST(PexTcpBridge, RequestsReachTheDeviceAndAnswersComeBack) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    {
        HostPexBridge bridge(server.Runtime().Packets(), trace);
        ASSERT_TRUE(bridge.Start(0));
        EXPECT_NE(bridge.Port(), 0);
        CPexDevice device;
        ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
        ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);

        int a = Connect(bridge.Port());
        int b = Connect(bridge.Port());
        std::vector<uint8_t> control(8, 0);
        StoreU16(control.data(), kPexStateStop);
        SendHeader(a, 851, kPexCmdWriteControl, 8, 11, control);
        auto answer = Receive(a, &device);
        ASSERT_EQ(answer.size(), 36u);
        EXPECT_EQ(LoadU32(answer.data() + 28), 11u);
        EXPECT_EQ(LoadU32(answer.data() + 32), 0u);

        SendHeader(b, 100, kPexCmdReadState, 0, 12);  // the log port is not a device
        answer = Receive(b, &device);
        ASSERT_EQ(answer.size(), 32u);
        EXPECT_EQ(LoadU32(answer.data() + 24), 6u);

        SendHeader(b, 851, kPexCmdWrite, 17u << 20, 13);
        EXPECT_TRUE(Receive(b, &device).empty());  // closed
        SendHeader(a, 851, kPexCmdReadState, 0, 14);
        answer = Receive(a, &device);
        ASSERT_EQ(answer.size(), 40u);
        EXPECT_EQ(LoadU16(answer.data() + 36), kPexStateStop);
        close(a);
        close(b);
        bridge.Stop();
        device.DeleteWatchClientLists();
        device.Port().Close();
    }
    EXPECT_EQ(server.Runtime().Packets().Ports(), 0u);
}

std::string RunClient(uint16_t port, const std::string& args) {
    std::string command = std::string("python3 ") + KV_TEST_EXAMPLE_DIR + "/../scripts/pex_client.py --port " +
                          std::to_string(port) + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        out += "exit " + std::to_string(pclose(p) == 0 ? 0 : 1);
    }
    return out;
}

// The script a user runs against the Pex port, with the device drained by
// its own thread as a task would.
TEST(PexTcpBridge, ClientScriptReadsAndControlsTheDevice) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    ASSERT_TRUE(bridge.Start(0));
    CPexDevice device;
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    std::atomic<bool> stop{false};
    std::thread task([&] {
        while (!stop) {
            device.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(RunClient(bridge.Port(), "info"), "result 0x701 version 0 name NO_NAME_DEVICE\nexit 0");
    EXPECT_EQ(RunClient(bridge.Port(), "control 6"), "result 0x0\nexit 0");
    EXPECT_EQ(RunClient(bridge.Port(), "state"), "result 0x0 state 6 device state 0\nexit 0");
    EXPECT_EQ(RunClient(bridge.Port(), "control 7"), "result 0x701\nexit 1");
    EXPECT_EQ(RunClient(bridge.Port(), "--device 852 state"), "packet error 6\nexit 1");
    stop = true;
    task.join();
    bridge.Stop();
    device.DeleteWatchClientLists();
    device.Port().Close();
}

// A device that keeps the results of its notifications' confirmations.
class ConfirmedDevice : public CPexDevice {
public:
    void PexNotificationConfirm(const NuxAddress*, uint32_t, uint32_t result) override { results.push_back(result); }
    std::vector<uint32_t> results;
};

// A notification the bridge cannot deliver is confirmed to its sender: 0x502
// while the connection's queue is full, 6 once the connection is closed;
// one that is delivered is not confirmed at all.
TEST(PexTcpBridge, UndeliveredNotificationsAreConfirmedWithWhy) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    ASSERT_TRUE(bridge.Start(0));
    ConfirmedDevice device;
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(bridge.Port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SendHeader(fd, 851, kPexCmdReadState, 0, 1);
    ASSERT_EQ(Receive(fd, &device).size(), 40u);  // the connection holds slot 0 now

    const NuxAddress client = HostPexBridge::ConnectionAddress(0);
    std::vector<uint8_t> note(16384, 0x5A);
    device.PexNotificationRequest(&client, 2, static_cast<uint32_t>(note.size()), note.data());
    device.Drain();
    EXPECT_TRUE(device.results.empty());
    // The client reads nothing more: the socket fills, then the queue.
    for (int i = 0; i < 20000 && device.results.empty(); ++i) {
        device.PexNotificationRequest(&client, 2, static_cast<uint32_t>(note.size()), note.data());
        device.Drain();
    }
    ASSERT_FALSE(device.results.empty());
    for (uint32_t r : device.results) EXPECT_EQ(r, kPexBridgeQueueFull);

    close(fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device.results.back() != kHostPacketNoPort && std::chrono::steady_clock::now() < until) {
        device.PexNotificationRequest(&client, 2, 4, note.data());
        device.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(device.results.back(), kHostPacketNoPort);
    bridge.Stop();
    device.DeleteWatchClientLists();
    device.Port().Close();
}

}  // namespace
