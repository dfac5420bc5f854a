/*
 * Tests the request and response handling of CPexServer without a port or packets. A subclass
 * replaces the sending methods and confirmations with recorders, so a test hands a payload to
 * PexDispatchRequest or PexDispatchResponse and reads back what the base built or passed on.
 * Malformed requests must be answered once with 0x705 and malformed responses confirmed with it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pex/server/pex_server.h"
#include "pex/pex_fakes.h"

namespace {

// Records what the base sends and what reaches its confirmations.
class RecordingServer : public CPexServer {
public:
    struct Sent {
        bool answer;
        uint16_t command;
        uint32_t invokeId;
        std::vector<uint8_t> payload;
        bool from;
    };
    std::vector<Sent> sent;
    struct Confirm {
        uint16_t command;
        uint32_t result;
        uint32_t length;
        // Points into the response payload given by the test and is not a copy, so that buffer
        // must still exist when the pointer is read.
        const void* data;
    };
    std::vector<Confirm> confirms;
    std::vector<uint16_t> indications;

    uint32_t PexSendRequest(const NuxAddress*, uint32_t invokeId, uint16_t command, uint32_t length,
                            const void* payload) override {
        Record(false, command, invokeId, length, payload, false);
        return 0;
    }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t invokeId, uint16_t command,
                                uint32_t length, const void* payload) override {
        Record(false, command, invokeId, length, payload, true);
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t invokeId, uint16_t command, uint32_t length,
                           const void* payload) override {
        Record(true, command, invokeId, length, payload, false);
        return 0;
    }
    void PexReadConfirm(const NuxAddress*, uint32_t, uint32_t result, uint32_t length, const void* data) override {
        // The first member tells the confirmations apart: 2 for read, 9 for read-write and 3 for
        // write.
        confirms.push_back({2, result, length, data});
    }
    void PexReadWriteConfirm(const NuxAddress*, uint32_t, uint32_t result, uint32_t length,
                             const void* data) override {
        confirms.push_back({9, result, length, data});
    }
    void PexWriteConfirm(const NuxAddress*, uint32_t, uint32_t result) override {
        confirms.push_back({3, result, 0, nullptr});
    }
    // Notes the call and then lets the base handle it, because the base sends the answer that the
    // tests look at.
    void PexWriteInd(const NuxAddress* s, uint32_t id, uint32_t g, uint32_t o, uint32_t l, const void* d) override {
        indications.push_back(3);
        CPexServer::PexWriteInd(s, id, g, o, l, d);
    }

    // Reads the first word of a sent payload, where the answers carry their result. The entry must
    // exist and hold at least 4 bytes.
    uint32_t Result(size_t i = 0) const { return LoadU32(sent.at(i).payload.data()); }

private:
    void Record(bool answer, uint16_t command, uint32_t invokeId, uint32_t length, const void* payload, bool from) {
        auto* p = static_cast<const uint8_t*>(payload);
        // Copies the bytes, as the base may build them in a buffer that is gone after the call. A
        // null payload is stored as empty whatever its length says.
        sent.push_back({answer, command, invokeId, std::vector<uint8_t>(p, p + (p ? length : 0)), from});
    }
};

const NuxAddress kClient{{192, 168, 0, 9, 1, 1}, 32905};

TEST(PexServer, DeviceInfoDefaultIsNotSupported) {
    RecordingServer s;
    s.PexDispatchRequest(&kClient, 3, kPexCmdDeviceInfo, nullptr, 0);
    ASSERT_EQ(s.sent.size(), 1u);
    const auto& a = s.sent[0];
    EXPECT_TRUE(a.answer);
    EXPECT_EQ(a.command, kPexCmdDeviceInfo);
    EXPECT_EQ(a.invokeId, 3u);
    // The 24 bytes are the result, a version word and 16 bytes for the name.
    ASSERT_EQ(a.payload.size(), 24u);
    EXPECT_EQ(s.Result(), 0x701u);
    EXPECT_EQ(LoadU32(a.payload.data() + 4), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.payload.data() + 8), "NO_NAME_DEVICE");
}

TEST(PexServer, DeviceInfoNameIsCutTo15) {
    RecordingServer s;
    s.PexDeviceInfoAnswer(&kClient, 1, 0, "ABCDEFGHIJKLMNOPQRST", 2);
    ASSERT_EQ(s.sent[0].payload.size(), 24u);
    // 15 characters and the terminator fill the 16 bytes of the name, so a long name does not
    // lengthen the answer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.sent[0].payload.data() + 8)), "ABCDEFGHIJKLMNO");
}

TEST(PexServer, WriteControlAcceptsRunStopConfig) {
    // The cases build on one another: the server keeps its state, so after 15 was accepted each
    // refused value must leave 15 in place.
    struct Case {
        uint16_t state;
        uint32_t result;
        uint16_t after;
    } cases[] = {{5, 0, 5}, {6, 0, 6}, {15, 0, 15}, {0, 0x701, 15}, {7, 0x701, 15}, {16, 0x701, 15}, {0xFFFF, 0x701, 15}};
    RecordingServer s;
    for (const Case& c : cases) {
        s.sent.clear();
        std::vector<uint8_t> payload(8, 0);
        StoreU16(payload.data(), c.state);
        s.PexDispatchRequest(&kClient, 1, kPexCmdWriteControl, payload.data(), 8);
        // Asks for the state through a second request, so sent[0] is the answer to the control
        // request and sent[1] the one with the state. In the latter the result takes 4 bytes and
        // the state follows at offset 4.
        s.PexDispatchRequest(&kClient, 2, kPexCmdReadState, nullptr, 0);
        ASSERT_EQ(s.sent.size(), 2u);
        EXPECT_EQ(s.Result(0), c.result) << c.state;
        ASSERT_EQ(s.sent[1].payload.size(), 8u);
        EXPECT_EQ(LoadU16(s.sent[1].payload.data() + 4), c.after) << c.state;
        EXPECT_EQ(LoadU16(s.sent[1].payload.data() + 6), 0);
    }
}

TEST(PexServer, RequestBuildersRefuseLengthWithoutData) {
    RecordingServer s;
    // 10 bytes are announced but the pointer is null, so nothing may be sent. With length 0 null
    // is fine, and the request is just its three words, 12 bytes.
    EXPECT_EQ(s.PexWriteRequest(&kClient, 1, 1, 2, 10, nullptr), 0x741u);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(s.PexWriteRequest(&kClient, 1, 1, 2, 0, nullptr), 0u);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].payload.size(), 12u);
    const uint8_t data[3] = {1, 2, 3};
    s.PexNotificationRequest(&kClient, 1, 3, data);
    s.PexNotificationRequestFrom(&kClient, &kClient, 1, 3, data);
    ASSERT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(s.sent[1].payload, s.sent[2].payload);
    // A length word and the 3 data bytes, 4 + 3. The two builders differ in the sender's address
    // and not in the payload.
    EXPECT_EQ(s.sent[1].payload.size(), 7u);
    EXPECT_TRUE(s.sent[2].from);
}

TEST(PexServer, ResponseWithPacketErrorSkipsThePayload) {
    RecordingServer s;
    // The error 6 from the packet is passed on as the result. The missing payload must not be
    // examined, or 0x705 would hide the real cause.
    s.PexDispatchResponse(&kClient, 1, kPexCmdRead, 6, nullptr, 0);
    ASSERT_EQ(s.confirms.size(), 1u);
    EXPECT_EQ(s.confirms[0].result, 6u);
    EXPECT_EQ(s.confirms[0].length, 0u);
    EXPECT_EQ(s.confirms[0].data, nullptr);
}

TEST(PexServer, ShortResponsesConfirmAsBadSize) {
    RecordingServer s;
    // A read response is a result, a length and the data. This one is consistent, 8 + 4 = 12
    // bytes, and serves as the counterpart to the two bad ones.
    auto ok = U32s({0, 4, 0xAABBCCDD});
    s.PexDispatchResponse(&kClient, 1, kPexCmdRead, 0, ok.data(), 12);
    auto claims = U32s({0, 9, 1});  // claims 9 data bytes, carries 4
    s.PexDispatchResponse(&kClient, 1, kPexCmdReadWrite, 0, claims.data(), 12);
    // 3 bytes cannot hold even the result word of a write response.
    s.PexDispatchResponse(&kClient, 1, kPexCmdWrite, 0, ok.data(), 3);
    ASSERT_EQ(s.confirms.size(), 3u);
    EXPECT_EQ(s.confirms[0].result, 0u);
    EXPECT_EQ(s.confirms[0].length, 4u);
    EXPECT_EQ(LoadU32(static_cast<const uint8_t*>(s.confirms[0].data)), 0xAABBCCDDu);
    // The claimed 9 bytes must not be passed on in part: a bad response confirms with length 0 and
    // null, so a confirmation cannot read past the payload.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(s.confirms[i].result, 0x705u);
        EXPECT_EQ(s.confirms[i].length, 0u);
        EXPECT_EQ(s.confirms[i].data, nullptr);
    }
}

// Each command with a payload shorter than its fixed part or than the data
// it declares: answered once with 0x705 by its own answer.
TEST(PexServer, TruncatedRequestsAnswerBadSize) {
    // The rows fail for three reasons. Some end inside the fixed part, such as a read with two
    // words instead of three. Others declare more data than they carry, such as a write announcing
    // 5 bytes with 4 present. The rest ask to read too much, such as kPexMaxReadLength + 1,
    // although their fixed part is complete.
    struct Case {
        uint16_t command;
        std::vector<uint8_t> payload;
        // The answer has its usual size even on failure: 8 where a second word follows the result,
        // 4 where the result stands alone.
        size_t answerSize;
    } cases[] = {
        {kPexCmdRead, U32s({1, 2}), 8},
        {kPexCmdRead, U32s({1, 2, kPexMaxReadLength + 1}), 8},
        {kPexCmdWrite, U32s({1, 2}), 4},
        {kPexCmdWrite, U32s({1, 2, 5, 0}), 4},
        {kPexCmdWriteControl, {5, 0, 0}, 4},
        {kPexCmdWriteControl, U32s({5, 1}), 4},
        {kPexCmdAddNotification, U32s({1, 2, 3}), 8},
        {kPexCmdDeleteNotification, {1, 2}, 4},
        {kPexCmdReadWrite, U32s({1, 2, 3}), 8},
        {kPexCmdReadWrite, U32s({1, 2, 3, 8, 0}), 8},
        {kPexCmdReadWrite, U32s({1, 2, 0xFFFFFFFF, 0}), 8},
    };
    for (const Case& c : cases) {
        // A fresh server for each row, so that the single entry in sent belongs to this request.
        RecordingServer s;
        s.PexDispatchRequest(&kClient, 9, c.command, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
        ASSERT_EQ(s.sent.size(), 1u) << c.command << "/" << c.payload.size();
        EXPECT_TRUE(s.sent[0].answer);
        EXPECT_EQ(s.sent[0].command, c.command);
        EXPECT_EQ(s.sent[0].payload.size(), c.answerSize);
        EXPECT_EQ(s.Result(), 0x705u) << c.command << "/" << c.payload.size();
        // The check on the length must come before the indication, so a write with missing data is
        // not carried out.
        EXPECT_TRUE(s.indications.empty());
    }
    RecordingServer s;
    auto shortNote = U32s({9});
    // No answer goes out for a notification, not even a truncated one, nor for the commands 0 and
    // 10.
    s.PexDispatchRequest(&kClient, 9, kPexCmdNotification, shortNote.data(), 4);
    s.PexDispatchRequest(&kClient, 9, 0, nullptr, 0);
    s.PexDispatchRequest(&kClient, 9, 10, nullptr, 0);
    EXPECT_TRUE(s.sent.empty());
}

TEST(PexServer, WriteWithExactDataReachesItsIndication) {
    RecordingServer s;
    // The smallest valid case next to the truncated ones: 12 bytes of fixed part and exactly the 4
    // declared. It passes the check, and the 0x701 then comes from the base's own handling of the
    // write.
    auto payload = U32s({1, 2, 4, 7});
    s.PexDispatchRequest(&kClient, 9, kPexCmdWrite, payload.data(), 16);
    EXPECT_EQ(s.indications, std::vector<uint16_t>{3});
    EXPECT_EQ(s.Result(), 0x701u);
}

}  // namespace
