// The loopback TCP bridge in front of the packet router, on an ephemeral
// port: a client's request reaches a device and its answer comes back on
// the same connection, never on a later one in the same slot; only device
// ports are reachable; a connection that announces more than 16 MiB is
// closed while another keeps working; a client that does not read is
// slowed down (by packets and by bytes), never answered less nor timed out
// for what the bridge left unread; idle clients and closed peers give way to
// new ones; a request nobody answers holds its client back for a while
// only; a half-closed client is answered, a closed one's waiting requests
// go with it; refusals are traced sparingly.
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
#include <functional>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#include "host/object_server.h"
#include "host/pex_object_port.h"
#include "host/trace_service.h"
#include "pex/server/pex_device.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/platform_fakes.h"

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

// Runs a test's teardown when it leaves its scope, at its end or by a failed
// assertion's return: the bridge, the object port and the device stop and
// the server lets go of the test's objects before those locals go, so that
// a failing test fails alone and the next ones still run.
class Teardown {
public:
    explicit Teardown(std::function<void()> undo) : undo_(std::move(undo)) {}
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;
    ~Teardown() { undo_(); }

private:
    std::function<void()> undo_;
};

TEST(PexTcpBridge, RequestsReachTheDeviceAndAnswersComeBack) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    {
        HostPexBridge bridge(server.Runtime().Packets(), trace);
        CPexDevice device;
        Teardown teardown([&] {
            bridge.Stop();
            device.DeleteWatchClientLists();
            device.Port().Close();
        });
        ASSERT_TRUE(bridge.Start(0));
        EXPECT_NE(bridge.Port(), 0);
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
    CPexDevice device;
    std::atomic<bool> stop{false};
    std::thread task;
    Teardown teardown([&] {
        stop = true;
        if (task.joinable()) task.join();
        bridge.Stop();
        device.DeleteWatchClientLists();
        device.Port().Close();
    });
    ASSERT_TRUE(bridge.Start(0));
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    task = std::thread([&] {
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
    ConfirmedDevice device;
    Teardown teardown([&] {
        bridge.Stop();
        device.DeleteWatchClientLists();
        device.Port().Close();
    });
    ASSERT_TRUE(bridge.Start(0));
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

    const NuxAddress client = bridge.Address(0);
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
            uint8_t note[8] = {};
            for (uint32_t i = 0; !stop; ++i) {
                if (notifyFirst && i % 20 == 0) {
                    const NuxAddress first = bridge.Address(0);
                    device.PexNotificationRequest(&first, 2, sizeof note, note);
                }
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

// Closes `fd` with a reset: a peer that ends its stream in order may only
// have half-closed, and is answered before its connection closes.
void Reset(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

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
        // The threads are joined whatever it was (a return would leave them
        // joinable, which ends the program).
        const auto answer = Receive(other, nullptr);
        EXPECT_GE(answer.size(), 36u) << (late ? "late" : "along");
        if (answer.size() >= 36u) {
            EXPECT_EQ(LoadU32(answer.data() + 28), 77u);
            // A refusal carries its code in the header (a full ring: 4) or as
            // the answer's result.
            if (answer.size() != 40u) {
                EXPECT_TRUE(LoadU32(answer.data() + 24) != 0u || LoadU32(answer.data() + 32) != 0u)
                    << (late ? "late" : "along") << ", " << answer.size() << " bytes";
            }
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

// Answers as many bytes as the request reads, at once; counts its calls.
class AnsweringObject : public FakeObject<IPexReadWrite> {
public:
    std::atomic<int> calls{0};
    HRESULT PexReadWriteInd(IPexAnswerTarget* target, const PexRequestHeader* header, uint32_t, uint32_t readLength,
                            uint32_t, const void*, uint32_t) override {
        ++calls;
        std::vector<uint8_t> bytes(readLength, 0x5A);
        return target->PexReadWriteRes(header, S_OK_, readLength, bytes.data());
    }
};

constexpr uint32_t kAnsweringOid = 0x05010400;

// Keeps every request's answer target until the test answers them.
class KeepingObject : public FakeObject<IPexReadWrite> {
public:
    HRESULT PexReadWriteInd(IPexAnswerTarget* target, const PexRequestHeader* header, uint32_t, uint32_t,
                            uint32_t, const void*, uint32_t) override {
        target->AddRef();
        std::lock_guard<std::mutex> lock(mutex);
        kept.push_back({target, *header});
        return S_OK_;
    }
    size_t Kept() {
        std::lock_guard<std::mutex> lock(mutex);
        return kept.size();
    }
    void AnswerAll() {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [target, header] : kept) {
            target->PexReadWriteRes(&header, S_OK_, 4, "done");
            target->Release();
        }
        kept.clear();
    }
    std::mutex mutex;
    std::vector<std::pair<IPexAnswerTarget*, PexRequestHeader>> kept;
};

// A ReadWrite payload to the object port's object `oid`.
std::vector<uint8_t> ReadWriteOf(uint32_t oid, uint32_t readLength, uint32_t writeLength = 0) {
    std::vector<uint8_t> p(16 + writeLength, 'w');
    StoreU32(p.data(), 0xF070);
    StoreU32(p.data() + 4, oid);
    StoreU32(p.data() + 8, readLength);
    StoreU32(p.data() + 12, writeLength);
    return p;
}

// A ReadWrite request to the object port, appended to `to`.
void AppendObjectPortRequest(std::vector<uint8_t>& to, uint32_t invokeId, const std::vector<uint8_t>& payload) {
    NuxHeader h{};
    h.target.port = kHostObjectPort;
    h.command = kPexCmdReadWrite;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = static_cast<uint32_t>(payload.size());
    h.invokeId = invokeId;
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    to.insert(to.end(), b, b + sizeof h);
    to.insert(to.end(), payload.begin(), payload.end());
}

// Whether `done` holds within 5 s.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The invoke ids of the packets that come on `fd`, calling `tick` meanwhile,
// until `last` came and `quietMs` passed after it (5 s at most).
std::vector<uint32_t> InvokeIds(int fd, uint32_t last, int quietMs, const std::function<void()>& tick) {
    std::vector<uint32_t> ids;
    std::vector<uint8_t> got;
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto until = give;
    while (std::chrono::steady_clock::now() < until) {
        tick();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        uint8_t buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
        size_t at = 0;
        while (got.size() - at >= 32 && got.size() - at >= 32 + LoadU32(got.data() + at + 20)) {
            ids.push_back(LoadU32(got.data() + at + 28));
            if (ids.back() == last) until = std::min(give, std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs));
            at += 32 + LoadU32(got.data() + at + 20);
        }
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return ids;
}

// A connection's requests still waiting in a device's ring or the object
// port's queue when it closes are answered to nobody: the next connection,
// in the same slot, gets its own answer and nothing else.
TEST(PexTcpBridge, AnAnswerReachesOnlyTheConnectionThatAsked) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    CPexDevice device;
    AnsweringObject object;
    object.Answer(kIidPexReadWrite, &object);
    HostObjectPort port(server.Runtime().Packets(), server);
    Teardown teardown([&] {
        port.Stop();
        bridge.Stop();
        server.RemoveObject(kAnsweringOid);
        device.DeleteWatchClientLists();
        device.Port().Close();
    });
    ASSERT_TRUE(bridge.Start(0));
    ASSERT_EQ(device.Port().Open(&server, 851, kNuxKeepType, false), S_OK_);
    ASSERT_EQ(device.InitWatchClientLists(1000, 1), 0u);
    ASSERT_EQ(server.AddObject(kAnsweringOid, &object), S_OK_);
    // Its requests wait until the test hands them over, as for a gap between cycles.
    ASSERT_TRUE(port.Start(kHostObjectPort, [] {}));
    struct Case {
        const char* what;
        uint16_t port;
        uint16_t command;
        std::vector<uint8_t> payload;
        std::function<void()> answer;
    };
    const Case cases[] = {
        {"device", 851, kPexCmdReadState, {}, [&] { device.Drain(); }},
        {"object port", kHostObjectPort, kPexCmdReadWrite, ReadWriteOf(kAnsweringOid, 64), [&] { port.RunQueued(); }},
    };
    const auto held = [&] { return bridge.Address(0).netId[0] != 0; };
    for (const Case& c : cases) {
        const auto length = static_cast<uint32_t>(c.payload.size());
        int a = Connect(bridge.Port());
        ASSERT_TRUE(Eventually(held)) << c.what;
        for (uint32_t i = 1; i <= 50; ++i) SendHeader(a, c.port, c.command, length, i, c.payload);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Reset(a);
        ASSERT_TRUE(Eventually([&] { return !held(); })) << c.what;
        int b = Connect(bridge.Port());
        ASSERT_TRUE(Eventually(held)) << c.what << ": not in the slot A had";
        SendHeader(b, c.port, c.command, length, 1000, c.payload);
        EXPECT_EQ(InvokeIds(b, 1000, 200, c.answer), std::vector<uint32_t>{1000}) << c.what;
        close(b);
        ASSERT_TRUE(Eventually([&] { return !held(); })) << c.what;
    }
}

// Requests to the object port, queued for the gap between cycles: those of
// a connection that closes go with it and none of them runs, while the
// requests of a client that only shut its sending side (as `nc -N` or a
// pipe does) are all answered before the bridge closes its connection; one
// that ended its stream and is gone is closed at the first answer it cannot
// take.
TEST(PexTcpBridge, AClosedConnectionsRequestsGoWithItAHalfClosedOneIsAnswered) {
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    // An object reached only in the gaps the test grants.
    constexpr uint32_t kGated = 0x05010300;
    AnsweringObject object;
    object.Answer(kIidPexReadWrite, &object);
    ASSERT_EQ(server.AddObject(kGated, &object), S_OK_);
    HostObjectPort port(server.Runtime().Packets(), server);
    ASSERT_TRUE(port.Start(kHostObjectPort, [] {}));
    bridge.SetOnClosed([&](const NuxAddress& gone) { port.DropFrom(gone); });
    ASSERT_TRUE(bridge.Start(0));
    const auto held = [&] { return bridge.Address(0).netId[0] != 0; };
    const std::vector<uint8_t> payload = ReadWriteOf(kGated, 64);
    std::vector<uint8_t> fifty;
    for (uint32_t i = 1; i <= 50; ++i) AppendObjectPortRequest(fifty, i, payload);

    int a = Connect(bridge.Port());
    ASSERT_TRUE(Eventually(held));
    ASSERT_EQ(send(a, fifty.data(), fifty.size(), MSG_NOSIGNAL), ssize_t(fifty.size()));
    // Passed on to the port, all of them, before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Reset(a);
    ASSERT_TRUE(Eventually([&] { return !held(); }));
    port.RunQueued();
    EXPECT_EQ(object.calls, 0) << "requests of a closed connection ran";
    // Ended in order and gone: the first answer meets a reset.
    a = Connect(bridge.Port());
    ASSERT_TRUE(Eventually(held));
    ASSERT_EQ(send(a, fifty.data(), fifty.size(), MSG_NOSIGNAL), ssize_t(fifty.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Eventually([&] {
        port.RunQueued();
        return !held();
    }));
    const int ranBeforeItsClose = object.calls;
    port.RunQueued();
    EXPECT_EQ(object.calls, ranBeforeItsClose) << "requests of a connection found gone ran after its close";
    object.calls = 0;

    int b = Connect(bridge.Port());
    ASSERT_TRUE(Eventually(held));
    ASSERT_EQ(send(b, fifty.data(), fifty.size(), MSG_NOSIGNAL), ssize_t(fifty.size()));
    ASSERT_EQ(shutdown(b, SHUT_WR), 0);
    // The bridge has read the end of the stream before any answer is given.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<uint32_t> expected(50);
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(InvokeIds(b, 50, 100, [&] { port.RunQueued(); }), expected);
    EXPECT_EQ(object.calls, 50);
    EXPECT_TRUE(ClosedWithin(b, 2000)) << "a half-closed connection left open once answered";
    close(b);
    ASSERT_TRUE(Eventually([&] { return !held(); }));
    port.Stop();
    bridge.Stop();
    server.RemoveObject(kGated);
}

// A client that sends and reads nothing: the bridge stops reading it once
// what is queued or owed to it reaches 1024 packets or 32 MiB (so it never
// overruns the object port's queue), a packet it read in part meanwhile is
// not timed out, and once the client reads, every request is answered once.
TEST(PexTcpBridge, AFullQueueStopsReadingNeverAnswering) {
    using namespace std::chrono_literals;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    bridge.SetIdleTime(300ms);
    AnsweringObject object;
    object.Answer(kIidPexReadWrite, &object);
    HostObjectPort port(server.Runtime().Packets(), server);
    Teardown teardown([&] {
        port.Stop();
        bridge.Stop();
        server.RemoveObject(kAnsweringOid);
    });
    ASSERT_TRUE(bridge.Start(0));
    ASSERT_EQ(server.AddObject(kAnsweringOid, &object), S_OK_);
    ASSERT_TRUE(port.Start());
    struct Case {
        const char* what;
        uint32_t count, readLength, writeLength;
        int most;  // requests passed on while the client reads nothing
    };
    // The socket itself takes a few answers beyond the bridge's queue.
    const Case cases[] = {
        {"packets", 4000, 16384, 0, int(kPexBridgeMaxQueued) + 400},
        // Requests the bridge reads in part while it holds them.
        {"bytes", 200, 1u << 20, 20000, int(kPexBridgeMaxQueuedBytes >> 20) + 8},
    };
    for (const Case& c : cases) {
        object.calls = 0;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(bridge.Port());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::vector<uint8_t> payload = ReadWriteOf(kAnsweringOid, c.readLength, c.writeLength);
        std::vector<uint8_t> all;
        for (uint32_t i = 1; i <= c.count; ++i) AppendObjectPortRequest(all, i, payload);
        // Blocks once the bridge stops reading, until the client reads.
        std::thread sender([&] { EXPECT_EQ(send(fd, all.data(), all.size(), MSG_NOSIGNAL), ssize_t(all.size())); });
        // Until no more come, then past the idle time.
        int before = -1;
        for (int i = 0; i < 50 && object.calls != before; ++i) {
            before = object.calls;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(1s);
        EXPECT_LE(object.calls, c.most) << c.what << ": read on with the queue full";
        EXPECT_LT(object.calls, int(c.count)) << c.what;
        std::vector<uint8_t> seen(c.count + 1, 0);
        uint32_t answers = 0, refusals = 0;
        std::vector<uint8_t> got;
        while (answers < c.count) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            uint8_t buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
            size_t at = 0;
            while (got.size() - at >= 32 && got.size() - at >= 32 + LoadU32(got.data() + at + 20)) {
                const uint32_t invoke = LoadU32(got.data() + at + 28);
                if (invoke >= 1 && invoke <= c.count) ++seen[invoke];
                refusals += LoadU32(got.data() + at + 24) != 0;
                ++answers;
                at += 32 + LoadU32(got.data() + at + 20);
            }
            got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at));
        }
        sender.join();
        EXPECT_EQ(answers, c.count) << c.what << ": the connection closed or answers went missing";
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), uint8_t{1}), c.count) << c.what;
        EXPECT_EQ(refusals, 0u) << c.what;
        close(fd);
        ASSERT_TRUE(Eventually([&] { return bridge.Address(0).netId[0] == 0; }));
    }
}

// A client that opens and closes connections in turn, leaving before its
// answer or reading it, never holds more than one slot: the next connection
// is answered every time, and nothing is refused.
TEST(PexTcpBridge, ClosedPeersGiveUpTheirSlots) {
    BridgeRig rig;
    const uint16_t port = rig.bridge.Port();
    for (int round = 0; round < 20; ++round) {
        for (uint32_t i = 0; i < 2 * kPexBridgeMaxConnections; ++i) {
            int fd = Connect(port);
            SendHeader(fd, 851, kPexCmdReadState, 0, i + 1);
            close(fd);
        }
        for (uint32_t i = 0; i < 5; ++i) {
            int fd = Connect(port);
            SendHeader(fd, 851, kPexCmdReadState, 0, 100 + i);
            const auto answer = Receive(fd, nullptr);
            ASSERT_EQ(answer.size(), 40u) << "round " << round << ", connection " << i;
            EXPECT_EQ(LoadU32(answer.data() + 28), 100 + i);
            close(fd);
        }
    }
    for (const std::string& line : rig.BridgeLines()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

// Two reads of 16 MiB owed hold the connection; the half of a third packet
// it had read already waits past the idle time without closing it, and
// once the answers came the rest of it is read and answered.
TEST(PexTcpBridge, APacketTheBridgeLeftUnreadIsNotLate) {
    using namespace std::chrono_literals;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    bridge.SetIdleTime(200ms);
    KeepingObject object;
    object.Answer(kIidPexReadWrite, &object);
    HostObjectPort port(server.Runtime().Packets(), server);
    Teardown teardown([&] {
        object.AnswerAll();
        port.Stop();
        bridge.Stop();
        server.RemoveObject(kAnsweringOid);
    });
    ASSERT_TRUE(bridge.Start(0));
    ASSERT_EQ(server.AddObject(kAnsweringOid, &object), S_OK_);
    ASSERT_TRUE(port.Start());
    int fd = Connect(bridge.Port());
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> payload = ReadWriteOf(kAnsweringOid, kHostObjectPortMaxRead, 1000);
    for (uint32_t i = 1; i <= 3; ++i) AppendObjectPortRequest(bytes, i, payload);
    const size_t half = bytes.size() - payload.size() / 2;
    ASSERT_EQ(send(fd, bytes.data(), half, MSG_NOSIGNAL), ssize_t(half));
    ASSERT_TRUE(Eventually([&] { return object.Kept() == 2; }));
    EXPECT_FALSE(ClosedWithin(fd, 800)) << "timed out while the bridge held it";
    EXPECT_EQ(object.Kept(), 2u);
    object.AnswerAll();
    ASSERT_EQ(send(fd, bytes.data() + half, bytes.size() - half, MSG_NOSIGNAL), ssize_t(bytes.size() - half));
    ASSERT_TRUE(Eventually([&] { return object.Kept() == 1; }));
    object.AnswerAll();
    EXPECT_EQ(InvokeIds(fd, 3, 50, [] {}), (std::vector<uint32_t>{1, 2, 3}));
    close(fd);
}

// A request its target keeps unanswered counts against its connection for
// the owed time only: a client held by two reads of 16 MiB, or by 1024
// requests, that nobody answers is read on once that passed and its next
// request is answered; the kept ones answered late still come, once each,
// and leave nothing counted: the connection is read on after them.
TEST(PexTcpBridge, ARequestNeverAnsweredHoldsItsClientForTheOwedTimeOnly) {
    using namespace std::chrono_literals;
    constexpr auto kOwed = 300ms;
    constexpr uint32_t kKeepingOid = kAnsweringOid + 1;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPexBridge bridge(server.Runtime().Packets(), trace);
    bridge.SetOwedTime(kOwed);
    KeepingObject keeping;
    keeping.Answer(kIidPexReadWrite, &keeping);
    AnsweringObject answering;
    answering.Answer(kIidPexReadWrite, &answering);
    HostObjectPort port(server.Runtime().Packets(), server);
    Teardown teardown([&] {
        keeping.AnswerAll();
        port.Stop();
        bridge.Stop();
        server.RemoveObject(kAnsweringOid);
        server.RemoveObject(kKeepingOid);
    });
    ASSERT_TRUE(bridge.Start(0));
    ASSERT_EQ(server.AddObject(kKeepingOid, &keeping), S_OK_);
    ASSERT_EQ(server.AddObject(kAnsweringOid, &answering), S_OK_);
    ASSERT_TRUE(port.Start());
    struct Case {
        const char* what;
        uint32_t count, readLength;
    };
    const Case cases[] = {
        {"bytes", 2, kHostObjectPortMaxRead},
        {"packets", uint32_t{kPexBridgeMaxQueued}, 4},
    };
    for (const Case& c : cases) {
        answering.calls = 0;
        int fd = Connect(bridge.Port());
        std::vector<uint8_t> bytes;
        for (uint32_t i = 1; i <= c.count; ++i) AppendObjectPortRequest(bytes, i, ReadWriteOf(kKeepingOid, c.readLength));
        const uint32_t next = c.count + 1;
        AppendObjectPortRequest(bytes, next, ReadWriteOf(kAnsweringOid, 4));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())) << c.what;
        ASSERT_TRUE(Eventually([&] { return keeping.Kept() == c.count; })) << c.what;
        EXPECT_EQ(InvokeIds(fd, next, 0, [] {}), std::vector<uint32_t>{next}) << c.what << ": held for ever";
        EXPECT_GE(std::chrono::steady_clock::now() - sent, kOwed) << c.what << ": read on while owed the bound";
        EXPECT_EQ(answering.calls, 1) << c.what;

        keeping.AnswerAll();
        std::vector<uint32_t> late(c.count);
        std::iota(late.begin(), late.end(), 1u);
        EXPECT_EQ(InvokeIds(fd, c.count, 50, [] {}), late) << c.what;
        std::vector<uint8_t> more;
        AppendObjectPortRequest(more, next + 1, ReadWriteOf(kAnsweringOid, 4));
        ASSERT_EQ(send(fd, more.data(), more.size(), MSG_NOSIGNAL), ssize_t(more.size())) << c.what;
        EXPECT_EQ(InvokeIds(fd, next + 1, 50, [] {}), std::vector<uint32_t>{next + 1}) << c.what;
        close(fd);
        ASSERT_TRUE(Eventually([&] { return bridge.Address(0).netId[0] == 0; })) << c.what;
    }
}

}  // namespace
