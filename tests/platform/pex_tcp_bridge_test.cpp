// The loopback TCP bridge in front of the packet router, on an ephemeral
// port: a client's request reaches a device and its answer comes back on
// the same connection; only device ports are reachable; a connection that
// announces more than 16 MiB is closed while another keeps working; a
// client that does not read is slowed down, never answered less; idle
// clients give way to new ones; refusals are traced sparingly.
#include "host/pex_tcp_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

// A device drained by a thread of its own, as its task would, behind a
// bridge whose idle time a test shortens; the trace goes to a file.
class BridgeRig {
public:
    explicit BridgeRig(std::chrono::milliseconds idle = kPexBridgeIdleTime) {
        trace.SetEcho(false);
        EXPECT_TRUE(trace.SetFile(path));
        bridge.SetIdleTime(idle);
        EXPECT_TRUE(bridge.Start(0));
        EXPECT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
        EXPECT_EQ(device.InitWatchClientLists(1000, 1), 0u);
        task = std::thread([this] {
            const NuxAddress first = HostPexBridge::ConnectionAddress(0);
            uint8_t note[8] = {};
            for (uint32_t i = 0; !stop; ++i) {
                if (notifyFirst && i % 20 == 0) device.PexNotificationRequest(&first, 2, sizeof note, note);
                device.Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~BridgeRig() {
        stop = true;
        task.join();
        bridge.Stop();
        device.DeleteWatchClientLists();
        device.Port().Close();
        std::remove(path.c_str());
    }
    // The trace's lines that name the bridge's connections.
    std::vector<std::string> BridgeLines() {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("Pex connection") != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::string path = ::testing::TempDir() + "bridge_trace_" + std::to_string(getpid()) + ".log";
    TraceService trace;
    ObjectServer server{trace};
    HostPexBridge bridge{server.Runtime().Packets(), trace};
    ConfirmedDevice device;
    std::atomic<bool> stop{false};
    std::atomic<bool> notifyFirst{false};  // the first slot's client gets notifications
    std::thread task;
};

// Whether `fd` was closed by the other end within `ms`.
// Closed: an orderly end, or a reset (a close with bytes still unread on
// the bridge's side ends in a reset).
bool ClosedWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// 5000 requests back to back, the reader first after the last send and
// then along the way: every one answered once (refusals of a full device
// ring come ahead of the device's answers); a second connection is served
// meanwhile.
TEST(PexTcpBridge, ABurstIsSlowedDownNeverAnsweredLess) {
    BridgeRig rig;
    constexpr uint32_t kCount = 5000;
    std::vector<uint8_t> burst;
    for (uint32_t i = 0; i < kCount; ++i) {
        NuxHeader h{};
        h.target.port = 851;
        h.command = kPexCmdReadState;
        h.stateFlags = kNuxFlagsRequest;
        h.invokeId = i + 1;
        const auto* b = reinterpret_cast<const uint8_t*>(&h);
        burst.insert(burst.end(), b, b + sizeof h);
    }
    for (bool late : {true, false}) {
        int fd = Connect(rig.bridge.Port());
        int other = Connect(rig.bridge.Port());
        std::atomic<uint32_t> answers{0}, good{0};
        std::vector<uint8_t> seen(kCount + 1, 0);
        auto read = [&] {
            std::vector<uint8_t> got;
            uint8_t buffer[65536];
            while (answers < kCount) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0) return;
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                got.insert(got.end(), buffer, buffer + n);
                size_t at = 0;
                while (got.size() - at >= 32 && got.size() - at >= 32 + LoadU32(got.data() + at + 20)) {
                    const uint32_t length = LoadU32(got.data() + at + 20);
                    const uint32_t error = LoadU32(got.data() + at + 24);
                    const uint32_t result = length >= 4 ? LoadU32(got.data() + at + 32) : 0;
                    const uint32_t invoke = LoadU32(got.data() + at + 28);
                    if (invoke >= 1 && invoke <= kCount) ++seen[invoke];
                    if (error != 0 || result == 0) ++good;
                    ++answers;
                    at += 32 + length;
                }
                got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at));
            }
        };
        std::thread reader;
        if (!late) reader = std::thread(read);
        std::thread sender([&] { ASSERT_EQ(send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), ssize_t(burst.size())); });
        // The other connection is answered while the burst waits.
        SendHeader(other, 851, kPexCmdReadState, 0, 77);
        // Its answer comes, the state or, while the burst fills the device's
        // ring, the ring's refusal: either way it does not wait for the burst.
        const auto answer = Receive(other, nullptr);
        ASSERT_GE(answer.size(), 36u) << (late ? "late" : "along");
        EXPECT_EQ(LoadU32(answer.data() + 28), 77u);
        // A refusal carries its code in the header (a full ring: 4) or as
        // the answer's result.
        if (answer.size() != 40u) {
            EXPECT_TRUE(LoadU32(answer.data() + 24) != 0u || LoadU32(answer.data() + 32) != 0u)
                << (late ? "late" : "along") << ", " << answer.size() << " bytes";
        }
        sender.join();
        if (late) read();
        else reader.join();
        EXPECT_EQ(answers, kCount) << (late ? "late" : "along");
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), uint8_t{1}), kCount);
        EXPECT_EQ(good, kCount);
        close(fd);
        close(other);
    }
}

// Idle connections give way: with all eight held, a new one takes the slot
// of the one idle longest once that one idled the idle time; a packet not
// complete the idle time after its first byte closes its connection, one
// whose client is sent notifications stays; each closing is traced, and a
// burst of refusals gives a line or two.
TEST(PexTcpBridge, IdleClientsGiveWayToNewOnes) {
    using namespace std::chrono_literals;
    BridgeRig rig(1500ms);
    const uint16_t port = rig.bridge.Port();
    std::vector<int> idle;
    for (uint32_t i = 0; i < kPexBridgeMaxConnections; ++i) {
        idle.push_back(Connect(port));
        SendHeader(idle.back(), 851, kPexCmdReadState, 0, i + 1);
        ASSERT_EQ(Receive(idle.back(), nullptr).size(), 40u);  // each holds its slot
    }
    // All slots held and busy: refused at once.
    int early = Connect(port);
    EXPECT_TRUE(ClosedWithin(early, 2000));
    close(early);
    // The first connection keeps getting notifications: it counts as busy.
    rig.notifyFirst = true;
    std::this_thread::sleep_for(1700ms);
    // Seven newcomers take the slots of the seven idle ones; the notified one stays.
    std::vector<int> fresh;
    for (uint32_t i = 0; i + 1 < kPexBridgeMaxConnections; ++i) {
        fresh.push_back(Connect(port));
        SendHeader(fresh.back(), 851, kPexCmdReadState, 0, 100 + i);
        const auto answer = Receive(fresh.back(), nullptr);
        ASSERT_EQ(answer.size(), 40u) << i;
        EXPECT_EQ(LoadU32(answer.data() + 28), 100 + i);
    }
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(ClosedWithin(idle[i], 1000)) << i;
    EXPECT_FALSE(ClosedWithin(idle[0], 50));
    rig.notifyFirst = false;

    // Dribbling a long packet a byte at a time: closed once the packet is
    // the idle time old, though bytes keep coming.
    NuxHeader h{};
    h.target.port = 851;
    h.command = kPexCmdWrite;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = 1000;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
    const auto begun = std::chrono::steady_clock::now();
    bool closed = false;
    for (size_t i = 0; i < 200 && !closed; ++i) {
        if (send(fresh[0], i < sizeof h ? bytes + i : bytes, 1, MSG_NOSIGNAL) != 1) {
            // The bridge closed it between two bytes.
            closed = errno == EPIPE || errno == ECONNRESET;
            break;
        }
        closed = ClosedWithin(fresh[0], 40);
    }
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 1500ms);

    // Two hundred at once while every slot is held and busy.
    close(fresh[0]);
    fresh.erase(fresh.begin());
    auto ping = [](int fd) {
        SendHeader(fd, 851, kPexCmdReadState, 0, 5);
        return Receive(fd, nullptr).size();
    };
    for (int fd : fresh) ASSERT_EQ(ping(fd), 40u);
    close(idle[0]);
    std::this_thread::sleep_for(100ms);  // the bridge sees it go
    while (fresh.size() < kPexBridgeMaxConnections) {
        fresh.push_back(Connect(port));
        ASSERT_EQ(ping(fresh.back()), 40u);
    }
    std::vector<int> burst;
    for (int i = 0; i < 200; ++i) burst.push_back(Connect(port));
    size_t refused = 0;
    for (int fd : burst) {
        refused += ClosedWithin(fd, 1000);
        close(fd);
    }
    EXPECT_EQ(refused, burst.size());
    std::this_thread::sleep_for(1100ms);  // the count since the first line
    for (size_t i = 1; i < idle.size(); ++i) close(idle[i]);
    for (int fd : fresh) close(fd);

    const std::vector<std::string> lines = rig.BridgeLines();
    size_t refusals = 0, evictions = 0, late = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("kvhost: Pex connection", 0), 0u) << line;
        EXPECT_EQ(line.find("kvhost: kvhost:"), std::string::npos) << line;
        refusals += line.find("refused") != std::string::npos;
        evictions += line.find("its slot taken by a new connection") != std::string::npos;
        late += line.find("a packet still incomplete") != std::string::npos;
    }
    EXPECT_EQ(evictions, kPexBridgeMaxConnections - 1);
    EXPECT_EQ(late, 1u);
    EXPECT_GE(refusals, 2u);  // the first alone, then the count since
    EXPECT_LE(refusals, 5u);
}

}  // namespace
