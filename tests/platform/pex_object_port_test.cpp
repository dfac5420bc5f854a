// The host's object port: a request names its object by the index offset
// and reaches that object's Pex face, whatever the group; the port's thread
// hands requests over one at a time (without one, the sender's thread); an object that keeps its answer target
// answers later from another thread; the requester gets the full length and
// at most its read length; malformed requests never reach an object.
#include "host/pex_object_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

    HRESULT PexReadWriteInd(IPexAnswerTarget* target, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData, uint32_t) override {
        const int now = ++running;
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        ++calls;
        thread = std::this_thread::get_id();
        seenGroup = group;
        seenCommand = header->command;
        seenOid = header->targetOid;
        seenRead = readLength;
        const auto* w = static_cast<const uint8_t*>(writeData);
        seenWrite.assign(w, w + writeLength);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        HRESULT hr = fail;
        if (Succeeded(fail) && keep) {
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
    void Send(uint16_t command, std::vector<uint8_t> payload, uint32_t invokeId, const std::string& data = "") {
        payload.insert(payload.end(), data.begin(), data.end());
        auto* p = static_cast<uint8_t*>(HostAllocPacket(32 + payload.size()));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(kHostObjectPort);
        const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.source.port = 32905;
        h.command = command;
        h.stateFlags = kNuxFlagsRequest;
        h.dataLength = static_cast<uint32_t>(payload.size());
        h.invokeId = invokeId;
        std::memcpy(p, &h, 32);
        if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());
        router.Send(p);
    }
    void SendReadWrite(uint32_t oid, uint32_t group, uint32_t readLength, const std::string& text, uint32_t invokeId) {
        Send(kPexCmdReadWrite, Words({group, oid, readLength, static_cast<uint32_t>(text.size())}), invokeId, text);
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

}  // namespace

// Without its thread the port hands a request over on the sender's thread
// and the answer is out before the send returns.
TEST_F(ObjectPortTest, WithoutItsThreadTheSenderHandsOver) {
    port.Stop();
    ASSERT_TRUE(port.Start(kHostObjectPort, false));
    EXPECT_FALSE(port.Start(kHostObjectPort, false));
    a.answer = 2;
    SendReadWrite(kA, 0xF070, 8, "z", 5);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(a.thread, std::this_thread::get_id());
    EXPECT_EQ(Head(0).invokeId, 5u);
    EXPECT_EQ(Word(0, 0), 0u);
    EXPECT_EQ(Word(0, 4), 2u);
    EXPECT_EQ(port.Handled(), 1u);
}
