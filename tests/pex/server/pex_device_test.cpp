/*
 * Tests CPexDevice from packet to answer over a fake platform. A delivered request waits in a ring
 * of 100 until Drain answers it, or is processed at once when deferral is off, and the answers
 * collect in the runtime's sent list. Answers to the loopback address take another path and
 * complete a waiting record in the pending table. The fixture opens the device before each test
 * and afterwards checks that packets and references were given back.
 */
#include <gtest/gtest.h>

#include <string>

#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"
#include "pex/pex_fakes.h"

namespace {

class PexDeviceTest : public ::testing::Test {
protected:
    FakeNuxPlatform platform;
    CPexDevice* device = nullptr;
    // The port is opened before the watch client lists are set up, and Destroy undoes the two in
    // reverse order.
    void SetUp() override {
        device = new CPexDevice;
        ASSERT_EQ(device->Port().Open(&platform.server, 851, kNuxKeepType, false), S_OK_);
        ASSERT_EQ(device->InitWatchClientLists(1000, 1), 0u);
    }
    void TearDown() override {
        if (device) Destroy();
        // A live packet must be one that sits in the sent list; one more would be a request that
        // the device neither answered nor freed. Clear then frees the sent ones, which has to
        // bring the count to 0.
        EXPECT_EQ(platform.runtime.live, static_cast<int64_t>(platform.runtime.sent.size()));
        platform.runtime.Clear();
        EXPECT_EQ(platform.runtime.live, 0);
        EXPECT_EQ(platform.runtime.refs, 1);
        EXPECT_EQ(platform.context.refs, 1);
    }
    // Clears the pointer so that a test may destroy the device early without TearDown doing it a
    // second time.
    void Destroy() {
        device->DeleteWatchClientLists();
        device->Port().Close();
        delete device;
        device = nullptr;
    }
    void Deliver(void* packet) { platform.runtime.deliveries.at(0).deliver(platform.runtime.deliveries[0].port, packet); }
    // The payload is three 32-bit words, the last being the length to read, so the data length is
    // 12 without extra.
    void* ReadRequest(uint32_t invokeId, uint32_t extra = 0) {
        std::vector<uint8_t> payload = U32s({0x4020, 0, 4});
        payload.resize(payload.size() + extra, 0xAB);
        return platform.Packet(kPexCmdRead, kNuxFlagsRequest, payload, invokeId);
    }
};

TEST_F(PexDeviceTest, OpenRegistersTheDevicePort) {
    ASSERT_EQ(platform.runtime.registrations.size(), 1u);
    const NuxPortRegistration& r = platform.runtime.registrations[0];
    EXPECT_EQ(r.one, 1u);
    EXPECT_EQ(r.port, 851);
    EXPECT_EQ(r.kind, 80);
    EXPECT_EQ(r.portType, 4u);
    EXPECT_EQ(r.portFlags, 3u);
    EXPECT_STREQ(r.name, "");
    NuxAddress own;
    device->OwnAddress(&own);
    EXPECT_EQ(0, std::memcmp(own.netId, kTestNetId, 6));
    EXPECT_EQ(own.port, 851);
    EXPECT_EQ(device->Port().GetRegistration(), 7u);
    // Opened again under another number: the old one is given back first.
    ASSERT_EQ(device->Port().Open(&platform.server, 852, kNuxKeepType, false), S_OK_);
    EXPECT_EQ(platform.runtime.unregistered, std::vector<uint16_t>{851});
    EXPECT_EQ(platform.runtime.registrations.back().port, 852);
}

TEST(PexDeviceOpen, PortZeroTakesAFreeOneAndRefusalFails) {
    FakeNuxPlatform platform;
    {
        CPexDevice device;
        // The runtime chooses the number when 0 is asked for, and Close must give back that
        // number, 0x8123, not the 0.
        ASSERT_EQ(device.Port().Open(&platform.server, 0, kNuxKeepType, false), S_OK_);
        EXPECT_EQ(platform.runtime.registrations.at(0).port, 0x8123);
        device.Port().Close();
        EXPECT_EQ(platform.runtime.unregistered, std::vector<uint16_t>{0x8123});
    }
    // A registration word of 0 is how the fake refuses a port. The device must then let go of the
    // runtime again, and Close must still be allowed. The inner blocks end the devices before the
    // references are counted.
    platform.runtime.registrationWord = 0;
    {
        CPexDevice device;
        EXPECT_EQ(device.Port().Open(&platform.server, 851, kNuxKeepType, false), Hr(0x98110718u));
        EXPECT_EQ(device.Port().Runtime(), nullptr);
        EXPECT_EQ(device.Port().OpenRouterPort(&platform.server, 852, false), Hr(0x98110718u));
        device.Port().Close();
    }
    EXPECT_EQ(platform.runtime.refs, 1);
    EXPECT_EQ(platform.context.refs, 1);
}

TEST_F(PexDeviceTest, RingQueuesUntilDrainAndAnswersInOrder) {
    for (uint32_t i = 0; i < 150; ++i) {
        Deliver(ReadRequest(i));
        if (i % 50 == 49) {
            EXPECT_EQ(device->Queued(), 50);
            // Nothing may be sent between two drains. At i = 99 the first 50 answers are out, 99 -
            // 49, and at i = 149 there are 100.
            EXPECT_TRUE(platform.runtime.sent.empty() || platform.runtime.sent.size() == i - 49);
            EXPECT_EQ(device->Drain(), 0u);
            EXPECT_EQ(device->Queued(), 0);
        }
    }
    // Past slot 99 the indexes wrap; the answers keep the arrival order.
    ASSERT_EQ(platform.runtime.sent.size(), 150u);
    for (uint32_t i = 0; i < 150; ++i) {
        const NuxHeader& h = platform.runtime.SentHeader(i);
        EXPECT_EQ(h.invokeId, i);
        EXPECT_EQ(h.stateFlags, kNuxFlagsAnswer);
        EXPECT_EQ(h.dataLength, 8u);
        EXPECT_EQ(platform.runtime.SentU32(i, 0), 0x701u);
    }
}

TEST_F(PexDeviceTest, FullRingAnswersAtOnceWithError4) {
    // Fills the ring to its last slot without a drain, so that the next request finds no room.
    for (uint32_t i = 0; i < 100; ++i) Deliver(ReadRequest(i));
    EXPECT_EQ(device->Queued(), 100);
    EXPECT_TRUE(platform.runtime.sent.empty());

    Deliver(ReadRequest(101));  // data length 12: its own packet comes back
    ASSERT_EQ(platform.runtime.sent.size(), 1u);
    const NuxHeader& a = platform.runtime.SentHeader(0);
    EXPECT_EQ(a.errorCode, 4u);
    EXPECT_EQ(a.stateFlags, kNuxFlagsAnswer);
    EXPECT_EQ(a.dataLength, 12u);
    EXPECT_EQ(a.invokeId, 101u);
    // The addresses are swapped: the answer goes to the requester and names the device as its
    // source. The literal contains a zero byte, so the comparison needs its explicit length of 6.
    EXPECT_EQ(0, std::memcmp(a.target.netId, "\xC0\xA8\x00\x09\x01\x01", 6));
    EXPECT_EQ(0, std::memcmp(a.source.netId, kTestNetId, 6));
    EXPECT_EQ(platform.runtime.SentU32(0, 0), 0x4020u);

    // This request has no data to send back, so its answer is 4 bytes long and holds a zero word.
    Deliver(platform.Packet(kPexCmdDeviceInfo, kNuxFlagsRequest, {}, 102));
    ASSERT_EQ(platform.runtime.sent.size(), 2u);
    const NuxHeader& b = platform.runtime.SentHeader(1);
    EXPECT_EQ(b.errorCode, 4u);
    EXPECT_EQ(b.dataLength, 4u);
    EXPECT_EQ(b.command, kPexCmdDeviceInfo);
    EXPECT_EQ(b.stateFlags, kNuxFlagsAnswer);
    EXPECT_EQ(platform.runtime.SentU32(1, 0), 0u);

    Deliver(platform.Packet(kPexCmdRead, kNuxFlagsRequest, U32s({1, 2, 3}), 103, 9));
    EXPECT_EQ(platform.runtime.sent.size(), 2u);  // carried an error: freed unanswered
    EXPECT_EQ(device->Drain(), 0u);
    // The 2 refusals from before plus the 100 queued requests; what was refused never entered the
    // ring.
    EXPECT_EQ(platform.runtime.sent.size(), 102u);
}

TEST_F(PexDeviceTest, WithoutDeferralPacketsAreProcessedAtOnce) {
    platform.context.deferral = 0;
    // The answer is there without a Drain, which shows that the ring was bypassed.
    Deliver(platform.Packet(kPexCmdReadState, kNuxFlagsRequest, {}, 4));
    ASSERT_EQ(platform.runtime.sent.size(), 1u);
    EXPECT_EQ(platform.runtime.SentHeader(0).dataLength, 8u);
    // Not a Pex command: answered with error 11 and no data.
    Deliver(platform.Packet(kPexCmdReadState, 0, {1, 2, 3}, 5));
    ASSERT_EQ(platform.runtime.sent.size(), 2u);
    EXPECT_EQ(platform.runtime.SentHeader(1).errorCode, 11u);
    EXPECT_EQ(platform.runtime.SentHeader(1).dataLength, 0u);
    // A rejection is never rejected again.
    Deliver(platform.Packet(kPexCmdReadState, 0, {}, 6, 11));
    EXPECT_EQ(platform.runtime.sent.size(), 2u);
}

TEST_F(PexDeviceTest, LoopbackNeverReachesThePort) {
    NuxAddress loop{{255, 255, 0, 0, 0, 0}, 0};
    // No record waits under 77 yet, so the answer has nowhere to go and 0x709 comes back.
    EXPECT_EQ(device->PexReadAnswer(&loop, 77, 0, 0, nullptr), 0x709u);
    PexWaitingRecord waiting{0x704, 4, nullptr};
    uint32_t value = 0;
    waiting.data = &value;
    // The table keeps the pointer, and the answer is written through it into waiting and on into
    // value. The record must therefore outlive its use by the table.
    ASSERT_TRUE(device->PendingSubRequests().InsertOrUpdate(77, &waiting, nullptr));
    const uint32_t answer = 0x12345678;
    EXPECT_EQ(device->PexReadAnswer(&loop, 77, 0, 4, &answer), 0u);
    EXPECT_EQ(waiting.result, 0u);
    EXPECT_EQ(value, answer);
    // The same key works a second time because completing a record does not remove it. Here
    // lengthOrValue receives the value 42 instead of a length.
    EXPECT_EQ(device->PexAddNotificationAnswer(&loop, 77, 0, 42), 0u);
    EXPECT_EQ(waiting.lengthOrValue, 42u);
    EXPECT_TRUE(platform.runtime.sent.empty());
    // A packet claiming the loopback source is dropped unanswered.
    void* p = ReadRequest(1);
    std::memcpy(HeaderOf(p)->source.netId, kLoopbackNetId, 6);
    Deliver(p);
    EXPECT_EQ(device->Queued(), 0);
    EXPECT_TRUE(platform.runtime.sent.empty());
}

TEST_F(PexDeviceTest, PendingTableHoldsTenAndCompletesOnlyKnownKeys) {
    PexPendingRequests& t = device->PendingSubRequests();
    EXPECT_EQ(device->CompletePendingSubRequest(7, 0, 1), 0x709u);
    PexWaitingRecord w[11] = {};
    // Ten different keys, 0 to 873, use up all the nodes, so the new key 5000 is refused until one
    // is removed.
    for (uint32_t k = 0; k < 10; ++k) EXPECT_TRUE(t.InsertOrUpdate(k * 97, &w[k], nullptr));
    EXPECT_FALSE(t.InsertOrUpdate(5000, &w[10], nullptr));
    EXPECT_TRUE(t.InsertOrUpdate(0, &w[10], nullptr));  // an update needs no node
    EXPECT_EQ(device->CompletePendingSubRequest(0, 0, 9), 0u);
    EXPECT_EQ(w[10].lengthOrValue, 9u);
    // A failed completion stores its result but not the value, so the 9 does not arrive.
    EXPECT_EQ(device->CompletePendingSubRequest(97, 0x710, 9), 0u);
    EXPECT_EQ(w[1].result, 0x710u);
    EXPECT_EQ(w[1].lengthOrValue, 0u);
    EXPECT_TRUE(t.Remove(97 * 3));
    EXPECT_FALSE(t.Remove(97 * 3));
    // Ten keys less 291 leave 9, so completing 0 and 97 took nothing out of the table.
    EXPECT_EQ(t.Count(), 9u);
    EXPECT_TRUE(t.InsertOrUpdate(5000, &w[10], nullptr));
}

TEST_F(PexDeviceTest, LogMessageGoesToPort100OfTheOwnNetId) {
    EXPECT_EQ(SendLogMessage(device->LogTarget(), kPexLogWarning | 0x40, "axis %d: %s", 3, "late"), 0u);
    ASSERT_EQ(platform.runtime.sent.size(), 1u);
    const NuxHeader& h = platform.runtime.SentHeader(0);
    EXPECT_EQ(h.command, kPexCmdNotification);
    EXPECT_EQ(h.target.port, 100);
    EXPECT_EQ(0, std::memcmp(h.target.netId, kTestNetId, 6));
    EXPECT_EQ(h.invokeId, 0u);
    uint32_t length = platform.runtime.SentU32(0, 0);
    const std::string format = "axis %d: %s";
    // The format travels unexpanded with its arguments behind it: 48 fixed bytes, 11 + 1 for the
    // format, 4 for the integer, 5 for late with its terminator and 1 more make 70.
    EXPECT_EQ(length, 48 + format.size() + 1 + 4 + 5 + 1);
    const uint8_t* record = platform.runtime.SentPayload(0) + 4;
    // The extra bit 0x40 given by the caller does not reach the record.
    EXPECT_EQ(LoadU32(record + 24), kPexLogWarning);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 48)), format);
    // The integer follows the format's terminator directly, at 48 + 11 + 1 = 60.
    EXPECT_EQ(LoadU32(record + 48 + format.size() + 1), 3u);
}

TEST(PexDeviceLog, UnregisteredPortSendsNothing) {
    CPexDevice device;
    EXPECT_EQ(SendLogMessage(device.LogTarget(), kPexLogNote, "x"), 0x712u);
    EXPECT_STREQ(device.LogTarget()->GetLogTargetName(), "Unknown Device");
}

TEST_F(PexDeviceTest, ReadAnswerWithoutMemoryFallsBackTo70A) {
    NuxAddress client{{192, 168, 0, 9, 1, 1}, 32905};
    const uint8_t data[16] = {};
    OrteliaInjectAllocFailure(0, 1);
    // The client still gets an answer while allocation fails: 8 bytes with the error and a length
    // of 0, without the 16 data bytes.
    EXPECT_EQ(device->PexReadAnswer(&client, 8, 0, sizeof data, data), 0x70Au);
    OrteliaInjectAllocFailure(0, 0);
    ASSERT_EQ(platform.runtime.sent.size(), 1u);
    EXPECT_EQ(platform.runtime.SentHeader(0).dataLength, 8u);
    EXPECT_EQ(platform.runtime.SentU32(0, 0), 0x70Au);
    EXPECT_EQ(platform.runtime.SentU32(0, 4), 0u);
    // A length without data is the caller's mistake, so it is reported by the return value and
    // nothing is sent.
    EXPECT_EQ(device->PexReadAnswer(&client, 9, 0, 4, nullptr), 0x741u);
    EXPECT_EQ(platform.runtime.sent.size(), 1u);
}

TEST_F(PexDeviceTest, QueuedPacketsAreFreedAtDestruction) {
    for (uint32_t i = 0; i < 5; ++i) Deliver(ReadRequest(i));
    Destroy();
    EXPECT_TRUE(platform.runtime.sent.empty());
}

TEST_F(PexDeviceTest, ReceiveInterfaceRefusesSizeMismatch) {
    NuxRouterReceive& receive = device->Port().Receive();
    void* p = ReadRequest(1);
    // A refused packet stays with the caller, which is why p can be delivered again. The size must
    // be the header plus its data length, 32 + 12 = 44; 31 is less than a header and 43 is one
    // byte short.
    EXPECT_EQ(receive.Deliver(nullptr, p, 31), Hr(0x98110705u));
    EXPECT_EQ(receive.Deliver(nullptr, p, 32 + 11), Hr(0x98110705u));
    EXPECT_EQ(device->Queued(), 0);
    EXPECT_EQ(receive.Deliver(nullptr, p, 32 + 12), S_OK_);
    EXPECT_EQ(device->Queued(), 1);
}

// The device is drained every cycle, mostly with nothing queued: that must
// not allocate.
TEST_F(PexDeviceTest, EmptyDrainAllocatesNothing) {
    // One drain runs before counting starts, so that anything set up on first use is not held
    // against the loop.
    EXPECT_EQ(device->Drain(), 0u);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) EXPECT_EQ(device->Drain(), 0u);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_TRUE(platform.runtime.sent.empty());
}

}  // namespace
