// The host's object port: a request names its object by the index offset
// and reaches that object's Pex face, whatever the group; the port's thread
// hands requests over one at a time (in a run reaching objects only
// between two cycles, in pieces), the client served longest ago first; an
// object that keeps its answer target
// answers later from another thread; the requester gets the full length and
// at most its read length; malformed requests never reach an object.
#include "host/pex_object_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/scheduler.h"
#include "host/trace_service.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"
#include "runtime/platform_fakes.h"

namespace {

// Answers `answer` bytes 0, 1, 2, ... at once, fails, or keeps the target
// for a later answer. Counts indications running at the same time.
class PexObject : public FakeObject<IPexReadWrite> {
public:
    HRESULT fail = S_OK_;
    uint32_t answer = 0;
    bool keep = false;
    std::atomic<int> running{0}, most{0}, calls{0};
    std::atomic<uint32_t> seenGroup{0}, seenCommand{0}, seenOid{0}, seenRead{0};
    std::vector<uint8_t> seenWrite;
    std::thread::id thread;
    std::atomic<IPexAnswerTarget*> kept{nullptr};
    PexRequestHeader keptHeader{};
    std::function<void()> onCall;  // runs inside each indication

    HRESULT PexReadWriteInd(IPexAnswerTarget* target, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData, uint32_t) override {
        const int now = ++running;
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        ++calls;
        if (onCall) onCall();
        thread = std::this_thread::get_id();
        seenGroup = group;
        seenCommand = header->command;
        seenOid = header->targetOid;
        seenRead = readLength;
        const auto* w = static_cast<const uint8_t*>(writeData);
        seenWrite.assign(w, w + writeLength);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        HRESULT hr = fail;
        if (keep) {
            target->AddRef();
            keptHeader = *header;
            kept = target;
        } else if (Succeeded(fail)) {
            std::vector<uint8_t> bytes(answer);
            for (uint32_t i = 0; i < answer; ++i) bytes[i] = static_cast<uint8_t>(i);
            hr = target->PexReadWriteRes(header, S_OK_, answer, bytes.data());
        }
        --running;
        return hr;
    }
};

// An object without a Pex handler of its own: one parameter, its task id.
class ParameterObject : public FakeObject<IServedObject> {
public:
    static constexpr uint32_t kTaskPid = 0x03002060;
    uint32_t task = 0x03010010;
    std::atomic<int> sets{0};
    // How it refuses a face it lacks: as the runtime's objects do, or with
    // the plain code, as the host's own objects do.
    HRESULT lacks = kHrInterfaceMissing;

    HRESULT QueryInterface(const Guid& iid, void** out) override {
        const HRESULT hr = FakeObject<IServedObject>::QueryInterface(iid, out);
        return Failed(hr) ? lacks : hr;
    }
    HRESULT GetClassId(Guid*) override { return S_OK_; }
    HRESULT GetObjectId(uint32_t*) override { return S_OK_; }
    HRESULT GetObjectName(char*, uint32_t) override { return S_OK_; }
    HRESULT SetObjectId(uint32_t) override { return S_OK_; }
    HRESULT SetObjectName(const char*) override { return S_OK_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t*) override { return S_OK_; }
    HRESULT GetParentId(uint32_t*) override { return S_OK_; }
    HRESULT SetParentId(uint32_t) override { return S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != kTaskPid) return Hr(0x98110701u);
        if (*length < 4) return Hr(0x98110705u);
        std::memcpy(data, &task, 4);
        *length = 4;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        if (pid != kTaskPid || length != 4) return Hr(0x98110701u);
        std::memcpy(&task, data, 4);
        ++sets;
        return S_OK_;
    }
};

class ObjectPortTest : public ::testing::Test {
protected:
    static constexpr uint32_t kA = 0x05030000, kB = 0x05010300;
    TraceService trace;
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    HostObjectPort port{router, server};
    PexObject a, b;
    OrteliaMemStats before = OrteliaGetMemStats();
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> out;  // answer packets, as they came

    void SetUp() override {
        trace.SetEcho(false);
        a.Answer(kIidPexReadWrite, &a);
        b.Answer(kIidPexReadWrite, &b);
        ASSERT_EQ(server.AddObject(kA, &a), S_OK_);
        ASSERT_EQ(server.AddObject(kB, &b), S_OK_);
        router.SetExternalSink([this](void* p) {
            const auto* h = static_cast<const NuxHeader*>(p);
            std::lock_guard<std::mutex> lock(mutex);
            out.emplace_back(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 32 + h->dataLength);
            HostFreePacket(p);
        });
        ASSERT_TRUE(port.Start());
    }
    void TearDown() override {
        port.Stop();
        router.SetExternalSink(nullptr);
        server.RemoveObject(kA);
        server.RemoveObject(kB);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(router.Ports(), 0u);
    }
    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> v(words.size() * 4);
        size_t i = 0;
        for (uint32_t w : words) StoreU32(v.data() + 4 * i++, w);
        return v;
    }
    // A request from a client outside, as the bridge hands it in.
    void Send(uint16_t command, std::vector<uint8_t> payload, uint32_t invokeId, const std::string& data = "",
              uint16_t clientPort = 32905) {
        payload.insert(payload.end(), data.begin(), data.end());
        auto* p = static_cast<uint8_t*>(HostAllocPacket(32 + payload.size()));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
        const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.source.port = clientPort;
        h.command = command;
        h.stateFlags = kNuxFlagsRequest;
        h.dataLength = static_cast<uint32_t>(payload.size());
        h.invokeId = invokeId;
        std::memcpy(p, &h, 32);
        if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());
        router.Send(p);
    }
    void SendReadWrite(uint32_t oid, uint32_t group, uint32_t readLength, const std::string& text, uint32_t invokeId,
                       uint16_t clientPort = 32905) {
        Send(kPexCmdReadWrite, Words({group, oid, readLength, static_cast<uint32_t>(text.size())}), invokeId, text,
             clientPort);
    }
    // Waits until `n` answers came (5 s at most).
    size_t WaitFor(size_t n) {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (out.size() >= n) return out.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(mutex);
        return out.size();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return out.size();
    }
    const NuxHeader& Head(size_t i) { return *reinterpret_cast<const NuxHeader*>(out.at(i).data()); }
    uint32_t Word(size_t i, uint32_t offset) { return LoadU32(out.at(i).data() + 32 + offset); }
};

TEST_F(ObjectPortTest, RoutesByTheObjectIdAndCutsToTheReadLength) {
    a.answer = 10;
    b.answer = 3;
    SendReadWrite(kA, 0xF070, 4, "ab", 7);
    SendReadWrite(kB, 0xF070, 100, "", 8);
    ASSERT_EQ(WaitFor(2), 2u);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.seenGroup, 0xF070u);
    EXPECT_EQ(a.seenCommand, 9u);
    EXPECT_EQ(a.seenOid, kA);
    EXPECT_EQ(a.seenRead, 4u);
    EXPECT_EQ(a.seenWrite, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(b.calls, 1);
    EXPECT_NE(a.thread, std::this_thread::get_id());
    // {result, full length, at most the read length}, to the requester.
    EXPECT_EQ(Head(0).invokeId, 7u);
    EXPECT_EQ(Head(0).stateFlags, kNuxFlagsAnswer);
    EXPECT_EQ(Head(0).target.port, 32905);
    EXPECT_EQ(Head(0).source.port, kHostObjectPort);
    EXPECT_EQ(Head(0).command, kPexCmdReadWrite);
    EXPECT_EQ(Head(0).dataLength, 12u);
    EXPECT_EQ(Word(0, 0), 0u);
    EXPECT_EQ(Word(0, 4), 10u);
    EXPECT_EQ(Word(0, 8), 0x03020100u);
    EXPECT_EQ(Head(1).invokeId, 8u);
    EXPECT_EQ(Head(1).dataLength, 11u);
    EXPECT_EQ(Word(1, 4), 3u);

    // Read and Write name their object the same way.
    Send(kPexCmdRead, Words({0x0503C012, kB, 2}), 9);
    Send(kPexCmdWrite, Words({0x0503C013, kB, 3}), 10, "xyz");
    ASSERT_EQ(WaitFor(4), 4u);
    EXPECT_EQ(b.seenCommand, 3u);
    EXPECT_EQ(b.seenGroup, 0x0503C013u);
    EXPECT_EQ(b.seenWrite, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(Head(2).dataLength, 10u);
    EXPECT_EQ(Word(2, 4), 3u);
    EXPECT_EQ(Head(3).dataLength, 4u);  // a write's answer is its result
    EXPECT_EQ(Word(3, 0), 0u);
}

TEST_F(ObjectPortTest, RefusalsAreAnsweredWithTheirCode) {
    a.fail = Hr(0x98110706u);
    SendReadWrite(kA, 0xF070, 100, "abc", 1);
    SendReadWrite(0x05999999, 0xF070, 100, "abc", 2);  // no such object
    // Declared lengths beyond the data, a read length above the bound, an
    // unknown command: the objects never see them.
    Send(kPexCmdReadWrite, Words({0xF070, kB, 4, 5}), 3, "abcd");
    Send(kPexCmdWrite, Words({0xF070, kB, 1}), 4);
    Send(kPexCmdRead, Words({0xF070, kB}), 5);
    SendReadWrite(kB, 0xF070, kHostObjectPortMaxRead + 1, "", 6);
    Send(kPexCmdDeviceInfo, {}, 7);
    ASSERT_EQ(WaitFor(7), 7u);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 0);
    const uint32_t want[] = {0x98110706u, 0, 0x98110705u, 0x98110705u, 0x98110705u, 0x98110705u, 0x98110701u};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Head(i).invokeId, i + 1);
        EXPECT_EQ(Head(i).errorCode, 0u);
        if (i == 1)
            EXPECT_TRUE(Failed(Hr(Word(i, 0)))) << "no object";
        else
            EXPECT_EQ(Word(i, 0), want[i]) << i;
        if (Head(i).command != kPexCmdWrite) {
            EXPECT_EQ(Head(i).dataLength, 8u) << i;
            EXPECT_EQ(Word(i, 4), 0u) << i;
        }
    }
}

// Every request gets one answer: a parameter read or write of an object
// without a Pex handler, refusals, a handler that answers at once, and one
// that keeps its target (answering later, or failing now and answering
// after: the second answer is refused).
TEST_F(ObjectPortTest, EachRequestIsAnsweredExactlyOnce) {
    constexpr uint32_t kP = 0x05030201, kH = 0x05FF0300;
    ParameterObject param, hostParam;
    param.Answer(kIidServedObject, &param);
    hostParam.Answer(kIidServedObject, &hostParam);
    hostParam.lacks = E_NOINTERFACE_;
    hostParam.task = 0x03000011;
    ASSERT_EQ(server.AddObject(kP, &param), S_OK_);
    ASSERT_EQ(server.AddObject(kH, &hostParam), S_OK_);
    a.answer = 3;
    struct Case {
        uint16_t command;
        uint32_t oid, group, readLength;
        std::string data;
        uint32_t result, fullLength, dataLength;
    };
    const std::string newTask("\x20\x00\x01\x03", 4);
    const Case cases[] = {
        {kPexCmdRead, kP, ParameterObject::kTaskPid, 4, "", 0, 4, 12},
        {kPexCmdRead, kP, ParameterObject::kTaskPid, 16, "", 0, 4, 12},
        {kPexCmdWrite, kP, ParameterObject::kTaskPid, 0, newTask, 0, 0, 4},
        {kPexCmdRead, kP, 0x0503FFFF, 4, "", 0x98110701u, 0, 8},
        {kPexCmdReadWrite, kP, ParameterObject::kTaskPid, 4, "", 0x9811071Au, 0, 8},
        {kPexCmdReadWrite, kA, 0xF070, 8, "x", 0, 3, 11},
        {kPexCmdRead, kH, ParameterObject::kTaskPid, 4, "", 0, 4, 12},
    };
    uint32_t invoke = 500;
    for (const Case& c : cases) {
        std::vector<uint8_t> head = c.command == kPexCmdRead    ? Words({c.group, c.oid, c.readLength})
                                    : c.command == kPexCmdWrite ? Words({c.group, c.oid, uint32_t(c.data.size())})
                                                                : Words({c.group, c.oid, c.readLength, uint32_t(c.data.size())});
        Send(c.command, head, invoke++, c.data);
    }
    const size_t n = std::size(cases);
    ASSERT_EQ(WaitFor(n), n);
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Head(i).invokeId, 500 + i) << i;
        EXPECT_EQ(Word(i, 0), c.result) << i;
        EXPECT_EQ(Head(i).dataLength, c.dataLength) << i;
        if (c.command != kPexCmdWrite) {
            EXPECT_EQ(Word(i, 4), c.fullLength) << i;
        }
    }
    EXPECT_EQ(Word(0, 8), 0x03010010u);  // the task id as the object holds it
    EXPECT_EQ(Word(1, 8), 0x03010010u);
    EXPECT_EQ(Word(6, 8), 0x03000011u);  // the host object's, though it refuses faces otherwise
    EXPECT_EQ(param.task, 0x03010020u);
    EXPECT_EQ(param.sets, 1);

    // A handler that keeps its target answers once, when it calls.
    a.keep = true;
    SendReadWrite(kA, 0xF070, 8, "later", 600);
    for (int i = 0; i < 5000 && !a.kept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(a.kept, nullptr);
    EXPECT_EQ(a.kept.load()->PexReadWriteRes(&a.keptHeader, S_OK_, 2, "ok"), S_OK_);
    EXPECT_EQ(a.kept.load()->PexReadWriteRes(&a.keptHeader, S_OK_, 2, "ok"), kHrBusy);
    a.kept.load()->Release();
    a.kept = nullptr;
    ASSERT_EQ(WaitFor(n + 1), n + 1);
    EXPECT_EQ(Head(n).invokeId, 600u);
    // One that keeps it and fails: the failure is the answer, a later one is refused.
    a.fail = Hr(0x98110706u);
    SendReadWrite(kA, 0xF070, 8, "fails", 601);
    for (int i = 0; i < 5000 && !a.kept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(a.kept, nullptr);
    ASSERT_EQ(WaitFor(n + 2), n + 2);
    EXPECT_EQ(a.kept.load()->PexReadWriteRes(&a.keptHeader, S_OK_, 2, "ok"), kHrBusy);
    a.kept.load()->Release();
    a.kept = nullptr;
    EXPECT_EQ(Head(n + 1).invokeId, 601u);
    EXPECT_EQ(Word(n + 1, 0), 0x98110706u);
    // Nothing more comes for any of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(), n + 2);
    server.RemoveObject(kP);
    server.RemoveObject(kH);
}

TEST_F(ObjectPortTest, OneAtATimeAndAnsweredWhenTheObjectCallsBack) {
    a.answer = 1;
    std::thread other([this] {
        for (uint32_t i = 0; i < 20; ++i) SendReadWrite(kA, 0xF070, 8, "x", 100 + i);
    });
    for (uint32_t i = 0; i < 20; ++i) SendReadWrite(kA, 0xF070, 8, "y", 200 + i);
    other.join();
    ASSERT_EQ(WaitFor(40), 40u);
    EXPECT_EQ(a.most, 1);
    EXPECT_EQ(port.Handled(), 40u);

    // Taken, not answered: the answer goes when the object calls, from the
    // thread it calls on, once.
    a.keep = true;
    SendReadWrite(kA, 0xF070, 4, "later", 300);
    for (int i = 0; i < 5000 && !a.kept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(a.kept, nullptr);
    while (port.Handled() < 41) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Count(), 40u);
    std::thread cycle([this] {
        const std::string text = "answered";
        IPexAnswerTarget* target = a.kept;
        EXPECT_EQ(target->PexReadWriteRes(&a.keptHeader, S_OK_, static_cast<uint32_t>(text.size()), text.data()),
                  S_OK_);
        EXPECT_EQ(target->PexReadWriteRes(&a.keptHeader, S_OK_, 0, nullptr), kHrBusy);
    });
    cycle.join();
    ASSERT_EQ(WaitFor(41), 41u);
    EXPECT_EQ(Head(40).invokeId, 300u);
    EXPECT_EQ(Word(40, 4), 8u);
    EXPECT_EQ(std::string(out[40].begin() + 40, out[40].end()), "answ");
    a.kept.load()->Release();
    a.kept = nullptr;

    // After the port stopped, a late answer goes nowhere.
    SendReadWrite(kA, 0xF070, 4, "late", 301);
    for (int i = 0; i < 5000 && !a.kept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(a.kept, nullptr);
    while (port.Handled() < 42) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port.Stop();
    EXPECT_EQ(a.kept.load()->PexReadWriteRes(&a.keptHeader, S_OK_, 0, nullptr), S_OK_);
    a.kept.load()->Release();
    EXPECT_EQ(Count(), 41u);
}

// A client with many requests waiting delays another's by one request, not
// by all of its own: the port takes the oldest request of the client served
// longest ago, and each client's requests in the order sent.
TEST_F(ObjectPortTest, OneClientDelaysAnotherByOneRequestOnly) {
    std::atomic<bool> go{false};
    a.answer = 4;
    a.onCall = [&] {
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (uint32_t i = 1; i <= 5; ++i) SendReadWrite(kA, 0xF070, 8, "x", i, 1000);
    // The first is taken at once and waits; the rest queue behind it.
    while (a.calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SendReadWrite(kA, 0xF070, 8, "y", 100, 2000);
    SendReadWrite(kA, 0xF070, 8, "y", 101, 2000);
    go = true;
    ASSERT_EQ(WaitFor(7), 7u);
    std::vector<uint32_t> order;
    for (size_t i = 0; i < 7; ++i) order.push_back(Head(i).invokeId);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 100, 2, 101, 3, 4, 5}));
}

// A task's cyclic object that marks its cycles and takes a while in each.
class SlowCycle final : public ICyclicCallback {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT CycleUpdate(ITaskContext*, uintptr_t, uint32_t) override {
        inCycle = true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++cycles;
        inCycle = false;
        return S_OK_;
    }
    std::atomic<bool> inCycle{false};
    std::atomic<int> cycles{0};
};

// In a run, the port's requests reach their object only between two
// cycles, never during one, however fast clients send; and a request that
// comes while the paced run waits for a cycle far off is handled then, not
// at that cycle.
TEST(ObjectPortBetweenCycles, ARequestRunsOnlyBetweenCycles) {
    constexpr uint32_t kTask = 0x03010010, kOid = 0x05010300;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    for (int64_t cycle : {int64_t{1000000}, int64_t{60000000000}}) {
        HostScheduler tasks{server};
        ASSERT_EQ(tasks.AddTask({kTask, "MET", cycle, 0, 0}), S_OK_);
        SlowCycle slow;
        TaskRegistration registration{};
        void* p = nullptr;
        ASSERT_EQ(server.GetObjectByOid(kTask, kIidCyclicCaller, &p), S_OK_);
        auto* caller = static_cast<ICyclicCaller*>(p);
        ASSERT_EQ(caller->AddModule(&registration, &slow, 1, 100), S_OK_);
        PexObject object;
        object.answer = 4;
        object.Answer(kIidPexReadWrite, &object);
        std::atomic<int> during{0};
        object.onCall = [&] { during += slow.inCycle ? 1 : 0; };
        ASSERT_EQ(server.AddObject(kOid, &object), S_OK_);
        HostObjectPort port{router, server};
        tasks.SetBetweenCycles([&] { port.RunQueued(); });
        ASSERT_TRUE(port.Start(kHostObjectPort, [&] { tasks.Wake(); }));
        std::atomic<int> answers{0};
        router.SetExternalSink([&](void* packet) {
            ++answers;
            HostFreePacket(packet);
        });
        const int wanted = cycle == 1000000 ? 300 : 1;
        std::atomic<bool> stop{false};
        std::thread client([&] {
            for (int i = 0; i < wanted; ++i) {
                std::vector<uint8_t> payload(16 + 1, 'x');
                StoreU32(payload.data(), 0xF070);
                StoreU32(payload.data() + 4, kOid);
                StoreU32(payload.data() + 8, 8);
                StoreU32(payload.data() + 12, 1);
                auto* packet = static_cast<uint8_t*>(HostAllocPacket(32 + payload.size()));
                NuxHeader h{};
                h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
                const uint8_t client[6] = {192, 168, 254, 1, 1, 1};  // answers go to the sink
                std::memcpy(h.source.netId, client, 6);
                h.source.port = 32905;
                h.command = kPexCmdReadWrite;
                h.stateFlags = kNuxFlagsRequest;
                h.dataLength = static_cast<uint32_t>(payload.size());
                h.invokeId = static_cast<uint32_t>(i + 1);
                std::memcpy(packet, &h, 32);
                std::memcpy(packet + 32, payload.data(), payload.size());
                router.Send(packet);
                if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // A cycle a minute apart: the answer still comes while the run waits.
            for (int i = 0; i < 30000 && answers < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = true;
            tasks.Wake();
        });
        tasks.RunUntilPaced(int64_t{1} << 62, &stop);
        client.join();
        EXPECT_EQ(answers, wanted) << cycle;
        EXPECT_EQ(object.calls, wanted);
        EXPECT_EQ(during, 0) << "requests run during a cycle";
        if (cycle != 1000000) {
            EXPECT_EQ(slow.cycles, 1) << "handled only at the next cycle";
        }
        port.Stop();
        tasks.SetBetweenCycles({});
        router.SetExternalSink(nullptr);
        server.RemoveObject(kOid);
        EXPECT_EQ(caller->RemoveModule(&registration), S_OK_);
        caller->Release();
    }
}

// Requests that together take far longer than a cycle hold no cycle off:
// the port stops handing them over when the next cycle is due and leaves
// the rest queued for the gaps after it; every one is answered, the queue
// bound still refuses what is beyond it. The run keeps to a simulated clock
// that each read moves on by a microsecond and each request by its cost.
TEST(ObjectPortBetweenCycles, RequestsHoldNoCycleOff) {
    constexpr uint32_t kTask = 0x03010010, kOid = 0x05010300;
    constexpr int64_t kCycleNs = 1000000, kRequestNs = 300000;
    constexpr int kSent = int(kHostObjectPortQueue) + 76;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    HostScheduler tasks{server};
    ASSERT_EQ(tasks.AddTask({kTask, "MET", kCycleNs, 0, 0}), S_OK_);
    std::atomic<int64_t> now{0};
    tasks.SetClock([&] { return HostScheduler::Clock::time_point(std::chrono::nanoseconds(now += 1000)); });
    PexObject object;
    object.answer = 4;
    object.onCall = [&] { now += kRequestNs; };
    object.Answer(kIidPexReadWrite, &object);
    ASSERT_EQ(server.AddObject(kOid, &object), S_OK_);
    HostObjectPort port{router, server};
    tasks.SetBetweenCycles([&] { port.RunQueued([&] { return tasks.NextCycleDue(); }); });
    ASSERT_TRUE(port.Start(kHostObjectPort, [&] { tasks.Wake(); }));
    std::atomic<int> answers{0}, refused{0};
    router.SetExternalSink([&](void* packet) {
        ++answers;
        refused += HeaderOf(packet)->errorCode == kNuxErrorRingFull ? 1 : 0;
        HostFreePacket(packet);
    });
    for (int i = 0; i < kSent; ++i) {
        auto* packet = static_cast<uint8_t*>(HostAllocPacket(32 + 17));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
        const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.command = kPexCmdReadWrite;
        h.stateFlags = kNuxFlagsRequest;
        h.dataLength = 17;
        h.invokeId = static_cast<uint32_t>(i + 1);
        std::memcpy(packet, &h, 32);
        const uint32_t words[4] = {0xF070, kOid, 8, 1};
        std::memcpy(packet + 32, words, 16);
        packet[48] = 'x';
        router.Send(packet);
    }
    EXPECT_EQ(refused, kSent - int(kHostObjectPortQueue));  // at once, before any cycle
    // 1024 requests of 0.3 ms: about 310 cycles of work behind the first.
    tasks.RunUntilPaced(int64_t{500} * kCycleNs);
    EXPECT_EQ(answers, kSent);
    EXPECT_EQ(object.calls, int(kHostObjectPortQueue));
    EXPECT_EQ(tasks.LateCycles(), 0u) << "at most " << tasks.MostLateNs() << " ns late";
    EXPECT_LE(tasks.MostLateNs(), kCycleNs);
    port.Stop();
    tasks.SetBetweenCycles({});
    router.SetExternalSink(nullptr);
    server.RemoveObject(kOid);
}

// Marks its task's cycles.
class CycleMark final : public ICyclicCallback {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT CycleUpdate(ITaskContext*, uintptr_t, uint32_t) override {
        inCycle = true;
        ++cycles;
        inCycle = false;
        return S_OK_;
    }
    std::atomic<bool> inCycle{false};
    std::atomic<int> cycles{0};
};

// The JSON application's requests, each far longer than a cycle, made of
// many reads of other objects (a batch of getInstance): they are served in
// pieces that end at an object lookup once the next cycle is due, so no
// cycle starts late for them, no read runs during a cycle, and each request
// is answered, in the order sent. The run keeps to a simulated clock that
// each read of it moves on by a microsecond and each object read by its
// cost.
TEST(ObjectPortBetweenCycles, LongRequestsRunInPiecesBetweenCycles) {
    constexpr uint32_t kTask = 0x03010010, kJsonApp = 0x05030000, kAxis = 0x05010100;
    constexpr int64_t kCycleNs = 1000000, kReadNs = 30000;
    constexpr int kRequests = 5, kReads = 1024;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    HostScheduler tasks{server};
    ASSERT_EQ(tasks.AddTask({kTask, "MET", kCycleNs, 0, 0}), S_OK_);
    CycleMark mark;
    TaskRegistration registration{};
    void* p = nullptr;
    ASSERT_EQ(server.GetObjectByOid(kTask, kIidCyclicCaller, &p), S_OK_);
    auto* caller = static_cast<ICyclicCaller*>(p);
    ASSERT_EQ(caller->AddModule(&registration, &mark, 1, 100), S_OK_);
    std::atomic<int64_t> now{0};
    tasks.SetClock([&] { return HostScheduler::Clock::time_point(std::chrono::nanoseconds(now += 1000)); });
    ParameterObject axis;
    axis.Answer(kIidServedObject, &axis);
    ASSERT_EQ(server.AddObject(kAxis, &axis), S_OK_);
    std::atomic<int> during{0}, reads{0};
    PexObject app;
    app.answer = 4;
    app.onCall = [&] {
        for (int i = 0; i < kReads; ++i) {
            void* q = nullptr;
            if (Failed(server.GetObjectByOid(kAxis, kIidServedObject, &q)) || !q) continue;
            during += mark.inCycle ? 1 : 0;
            now += kReadNs;
            ++reads;
            static_cast<IServedObject*>(q)->Release();
        }
    };
    app.Answer(kIidPexReadWrite, &app);
    ASSERT_EQ(server.AddObject(kJsonApp, &app), S_OK_);
    HostObjectPort port{router, server};
    tasks.SetBetweenCycles([&] { port.RunQueued([&] { return tasks.NextCycleDue(); }); });
    ASSERT_TRUE(port.Start(kHostObjectPort, [&] { tasks.Wake(); }));
    std::mutex mutex;
    std::vector<uint32_t> answered;
    router.SetExternalSink([&](void* packet) {
        std::lock_guard<std::mutex> lock(mutex);
        answered.push_back(HeaderOf(packet)->errorCode == 0 && LoadU32(PayloadOf(packet)) == 0
                               ? HeaderOf(packet)->invokeId
                               : 0);
        HostFreePacket(packet);
    });
    for (int i = 0; i < kRequests; ++i) {
        auto* packet = static_cast<uint8_t*>(HostAllocPacket(32 + 17));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
        const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.command = kPexCmdReadWrite;
        h.stateFlags = kNuxFlagsRequest;
        h.dataLength = 17;
        h.invokeId = static_cast<uint32_t>(i + 1);
        std::memcpy(packet, &h, 32);
        const uint32_t words[4] = {0xF070, kJsonApp, 8, 1};
        std::memcpy(packet + 32, words, 16);
        packet[48] = 'x';
        router.Send(packet);
    }
    // About 155 cycles of reads.
    tasks.RunUntilPaced(int64_t{400} * kCycleNs);
    EXPECT_EQ(tasks.LateCycles(), 0u) << "at most " << tasks.MostLateNs() << " ns late";
    EXPECT_LE(tasks.MostLateNs(), kCycleNs);
    EXPECT_EQ(reads, kRequests * kReads);
    EXPECT_EQ(during, 0) << "objects read during a cycle";
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(answered, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    }
    port.Stop();
    tasks.SetBetweenCycles({});
    router.SetExternalSink(nullptr);
    server.RemoveObject(kJsonApp);
    server.RemoveObject(kAxis);
    EXPECT_EQ(caller->RemoveModule(&registration), S_OK_);
    caller->Release();
}

// A cycle that takes a lock the object port's thread may hold.
class LockingCycle final : public ICyclicCallback {
public:
    explicit LockingCycle(std::mutex& lock) : lock_(lock) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT CycleUpdate(ITaskContext*, uintptr_t, uint32_t) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++cycles;
        return S_OK_;
    }
    std::atomic<int> cycles{0};

private:
    std::mutex& lock_;
};

// A piece never ends at a lookup made while the port's thread holds a lock
// (counted by Ortelia, as the spin locks and the host's mutexes are): the
// cycle might want that lock, and would wait for it while the port's thread
// waits for the cycle. Here each lookup is made under a lock the cycles
// take too; the run ends, and every read is done.
TEST(ObjectPortBetweenCycles, NoPieceEndsWhileALockIsHeld) {
    constexpr uint32_t kTask = 0x03010010, kJsonApp = 0x05030000, kAxis = 0x05010100;
    constexpr int64_t kCycleNs = 1000000, kReadNs = 30000;
    constexpr int kReads = 200;
    TraceService trace;
    trace.SetEcho(false);
    ObjectServer server{trace};
    HostPacketRouter& router = server.Runtime().Packets();
    HostScheduler tasks{server};
    ASSERT_EQ(tasks.AddTask({kTask, "MET", kCycleNs, 0, 0}), S_OK_);
    std::mutex shared;
    LockingCycle cycle(shared);
    TaskRegistration registration{};
    void* p = nullptr;
    ASSERT_EQ(server.GetObjectByOid(kTask, kIidCyclicCaller, &p), S_OK_);
    auto* caller = static_cast<ICyclicCaller*>(p);
    ASSERT_EQ(caller->AddModule(&registration, &cycle, 1, 100), S_OK_);
    std::atomic<int64_t> now{0};
    tasks.SetClock([&] { return HostScheduler::Clock::time_point(std::chrono::nanoseconds(now += 1000)); });
    ParameterObject axis;
    axis.Answer(kIidServedObject, &axis);
    ASSERT_EQ(server.AddObject(kAxis, &axis), S_OK_);
    std::atomic<int> reads{0};
    PexObject app;
    app.answer = 4;
    app.onCall = [&] {
        // The first lookup takes the gate, with no lock held (as the JSON
        // application's first of a request).
        void* first = nullptr;
        if (Succeeded(server.GetObjectByOid(kAxis, kIidServedObject, &first)) && first)
            static_cast<IServedObject*>(first)->Release();
        for (int i = 0; i < kReads; ++i) {
            std::lock_guard<std::mutex> hold(shared);
            OrteliaCountHeldLock(1);
            void* q = nullptr;
            if (Succeeded(server.GetObjectByOid(kAxis, kIidServedObject, &q)) && q) {
                now += kReadNs;
                ++reads;
                static_cast<IServedObject*>(q)->Release();
            }
            OrteliaCountHeldLock(-1);
        }
    };
    app.Answer(kIidPexReadWrite, &app);
    ASSERT_EQ(server.AddObject(kJsonApp, &app), S_OK_);
    HostObjectPort port{router, server};
    tasks.SetBetweenCycles([&] { port.RunQueued([&] { return tasks.NextCycleDue(); }); });
    ASSERT_TRUE(port.Start(kHostObjectPort, [&] { tasks.Wake(); }));
    std::atomic<int> answers{0};
    router.SetExternalSink([&](void* packet) {
        ++answers;
        HostFreePacket(packet);
    });
    auto* packet = static_cast<uint8_t*>(HostAllocPacket(32 + 17));
    NuxHeader h{};
    h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
    const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
    std::memcpy(h.source.netId, client, 6);
    h.command = kPexCmdReadWrite;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = 17;
    h.invokeId = 1;
    std::memcpy(packet, &h, 32);
    const uint32_t words[4] = {0xF070, kJsonApp, 8, 1};
    std::memcpy(packet + 32, words, 16);
    packet[48] = 'x';
    router.Send(packet);
    tasks.RunUntilPaced(int64_t{50} * kCycleNs);
    EXPECT_EQ(reads, kReads);
    EXPECT_EQ(answers, 1);
    EXPECT_GT(cycle.cycles, 0);
    port.Stop();
    tasks.SetBetweenCycles({});
    router.SetExternalSink(nullptr);
    server.RemoveObject(kJsonApp);
    server.RemoveObject(kAxis);
    EXPECT_EQ(caller->RemoveModule(&registration), S_OK_);
    caller->Release();
}

}  // namespace
