#include "runtime/pexclient/pex_client.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/pexclient/fake_pex_port.h"
#include "runtime/pexclient/nux_address.h"
#include "runtime/vtable_slot.h"

namespace {

TEST(TaskPexPortInterface, OperationsSitInTheirSlots) {
    EXPECT_EQ(VtableSlot(&ITaskPexPort::ReserveHandle), 3);
    EXPECT_EQ(VtableSlot(&ITaskPexPort::SendReadRequest), 4);
    EXPECT_EQ(VtableSlot(&ITaskPexPort::SendWriteRequest), 5);
    EXPECT_EQ(VtableSlot(&ITaskPexPort::SendReadWriteRequest), 9);
    EXPECT_EQ(VtableSlot(&ITaskPexPort::PollResponse), 10);
    EXPECT_EQ(VtableSlot(&ITaskPexPort::ReleaseHandle), 11);
    EXPECT_TRUE(kIidTaskPexPort == GuidFrom("08500105-0000-0000-E000-000000000064"));
}

struct FixedAddress final : PexAddressSource {
    NuxAddress address{{10, 1, 2, 3, 1, 1}, 10000};
    void GetTargetAddress(NuxAddress* out) override { *out = address; }
};

struct Completion {
    int calls = 0;
    int32_t status = -2;
    const void* data = nullptr;
    uint64_t length = 99;
    std::string bytes;
};

PexCompletion Recorder(Completion& c) {
    return [&c](int32_t status, const void* data, uint64_t length) {
        ++c.calls;
        c.status = status;
        c.data = data;
        c.length = length;
        if (data) c.bytes.assign(static_cast<const char*>(data), length);
    };
}

struct PexClientFixture : ::testing::Test {
    FakePexPort port;
    FixedAddress address;
    PexClient client{&address};
    PexClientFixture() { client.SetPort(&port); }
};

TEST_F(PexClientFixture, ARefusedHandleGives1814AndNeverCompletes) {
    Completion c;
    port.reserveFailure = E_FAIL_;
    PexSubmitResult r = client.SubmitPexReadWrite(0xF070, 1, 8, 0, nullptr, Recorder(c));
    EXPECT_EQ(r.status, 1814u);
    EXPECT_FALSE(r.request);
    client.Poll();
    EXPECT_EQ(c.calls, 0);
    EXPECT_TRUE(port.invokeIds.empty());

    PexClient portless(&address);
    EXPECT_EQ(portless.SubmitPexReadWrite(1, 2, 0, 0, nullptr, Recorder(c)).status, 1814u);
}

TEST_F(PexClientFixture, ARefusedSendGivesItsPexCodeAndReleasesTheRequest) {
    struct Row {
        HRESULT refusal;
        uint32_t status;
    };
    for (Row row : {Row{Hr(0x98110706u), 0x0706u}, Row{E_FAIL_, 1792u}, Row{Hr(0x98120706u), 1792u}}) {
        Completion c;
        const int64_t blocks = OrteliaGetMemStats().liveBlocks;
        port.sendFailure = row.refusal;
        PexSubmitResult r = client.SubmitPexReadWrite(1, 2, 16, 0, nullptr, Recorder(c));
        EXPECT_EQ(r.status, row.status);
        EXPECT_FALSE(r.request);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
        EXPECT_EQ(client.PendingCount(), 0u);
        client.Poll();
        EXPECT_EQ(c.calls, 0);
    }
    EXPECT_EQ(port.FreeHandles(), 16u);
}

TEST_F(PexClientFixture, TheInvokeCounterWrapsAfter256Submissions) {
    const uint8_t before = client.InvokeCounter();
    Completion c;
    port.next.polls = 1;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(client.SubmitPexReadWrite(1, 2, 0, 0, nullptr, Recorder(c)).status, 0u);
        client.Poll();
    }
    EXPECT_EQ(client.InvokeCounter(), before);
    ASSERT_EQ(port.invokeIds.size(), 256u);
    EXPECT_EQ(port.invokeIds.front(), 1u);
    EXPECT_EQ(port.invokeIds[254], 255u);
    EXPECT_EQ(port.invokeIds.back(), 0u);
    EXPECT_EQ(c.calls, 256);
}

TEST_F(PexClientFixture, AnswersHandTheBufferAndTheTargetGoesOut) {
    Completion empty, full;
    port.next.data = {'a', 'b', 'c', 'd'};
    const uint32_t write = 0x1234;
    auto a = client.SubmitPexReadWrite(0xF070, 7, 0, 4, &write, Recorder(empty));
    EXPECT_EQ(port.lastGroup, 0xF070u);
    EXPECT_EQ(port.lastOffset, 7u);
    EXPECT_EQ(port.lastWriteLength, 4u);
    EXPECT_EQ(port.lastTarget.port, 10000);
    EXPECT_EQ(a.request->ReadBuffer(), nullptr);
    auto b = client.SubmitPexReadWrite(0xF070, 7, 4, 0, nullptr, Recorder(full));
    EXPECT_EQ(b.request->Status(), -1);
    client.Poll();
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(full.calls, 1);
    EXPECT_EQ(full.bytes, "abcd");
    EXPECT_TRUE(b.request->Done());
    EXPECT_EQ(b.request->Status(), 0);
    EXPECT_EQ(port.FreeHandles(), 16u);
}

TEST_F(PexClientFixture, AShortAnswerReportsTheBytesItFilledBoundedByTheReadLength) {
    struct Row {
        size_t answered;
        uint32_t readLength;
        uint64_t expected;
    };
    for (Row row : {Row{3, 16, 3}, Row{0, 16, 0}, Row{20, 16, 16}}) {
        Completion c;
        port.next.data.assign(row.answered, 0x5A);
        auto r = client.SubmitPexReadWrite(122, 1, row.readLength, 0, nullptr, Recorder(c));
        client.Poll();
        ASSERT_TRUE(r.request->Done());
        EXPECT_EQ(r.request->AnswerLength(), row.expected);
        EXPECT_EQ(c.length, row.readLength);  // the completion keeps its form
    }
    Completion failed;
    port.next.word = 0x0704;
    auto f = client.SubmitPexReadWrite(122, 1, 16, 0, nullptr, Recorder(failed));
    client.Poll();
    EXPECT_EQ(f.request->Status(), 0x0704);
    EXPECT_EQ(f.request->AnswerLength(), 0u);
}

TEST(NuxAddressForm, NetIdBytesThenThePortLittleEndian) {
    const NuxAddress a = MakeNuxAddress(0x0100007Fu, 0x0101, 10000);
    uint8_t bytes[8];
    std::memcpy(bytes, &a, 8);
    const uint8_t expected[8] = {0x7F, 0x00, 0x00, 0x01, 0x01, 0x01, 0x10, 0x27};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    const uint8_t id[6] = {10, 1, 2, 3, 1, 1};
    const NuxAddress b = MakeNuxAddress(id, 851);
    EXPECT_EQ(std::memcmp(b.netId, id, 6), 0);
    EXPECT_EQ(b.port, 851);
}

TEST_F(PexClientFixture, AnswerWordsMapToPexCodesAndNeverToSuccess) {
    struct Row {
        uint32_t word;
        int32_t status;
    };
    for (Row row : {Row{0x705, 0x705}, Row{0xFFFF, 0xFFFF}, Row{0x10000, 1792}, Row{0x80000000u, 1792},
                    Row{0x98110706u, 1792}, Row{0x00010705u, 0x0705}}) {
        Completion c;
        port.next.word = row.word;
        port.next.data = {'x'};
        client.SubmitPexReadWrite(1, 2, 1, 0, nullptr, Recorder(c));
        client.Poll();
        EXPECT_EQ(c.calls, 1) << std::hex << row.word;
        EXPECT_EQ(c.status, row.status) << std::hex << row.word;
        EXPECT_EQ(c.data, nullptr);
        EXPECT_EQ(c.length, 0u);
    }
    // Independent check of the formula on every low word.
    for (uint32_t r = 1; r < 0x10000; ++r) ASSERT_EQ(PexAnswerErrorCode(r), r);
}

TEST_F(PexClientFixture, AnUnansweredRequestTimesOutOnceInThe501stPoll) {
    Completion c;
    port.next.polls = -1;
    auto r = client.SubmitPexReadWrite(1, 2, 8, 0, nullptr, Recorder(c));
    for (int i = 0; i < 500; ++i) client.Poll();
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(r.request->PollCount(), 500u);
    EXPECT_EQ(port.pollCalls, 500);
    client.Poll();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.status, 1817);
    EXPECT_EQ(port.pollCalls, 500);
    client.Poll();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(port.FreeHandles(), 16u);
}

TEST_F(PexClientFixture, AFailingPollCompletesWith1792) {
    Completion c;
    port.next.pollFailure = E_FAIL_;
    client.SubmitPexReadWrite(1, 2, 8, 0, nullptr, Recorder(c));
    client.Poll();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.status, 1792);
    EXPECT_EQ(client.PendingCount(), 0u);
    EXPECT_EQ(port.FreeHandles(), 16u);
}

TEST_F(PexClientFixture, AnswersCompleteAsSeenAndTheRestKeepTheirOrder) {
    Completion c[5];
    std::vector<int> order;
    port.next.polls = -1;
    RtSharedPtr<PexPendingRequest> r[5];
    for (int i = 0; i < 5; ++i) {
        r[i] = client
                   .SubmitPexReadWrite(1, 2, 0, 0, nullptr,
                                       [&order, i](int32_t, const void*, uint64_t) { order.push_back(i); })
                   .request;
    }
    client.Poll();
    port.AnswerNow(r[2]->Handle(), 0);
    client.Poll();
    EXPECT_EQ(order, (std::vector<int>{2}));
    port.AnswerNow(r[0]->Handle(), 0);
    client.Poll();
    port.AnswerNow(r[1]->Handle(), 0);
    client.Poll();
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
    ASSERT_EQ(client.PendingCount(), 2u);
    // The two left are polled in the order they were sent.
    const int before = port.pollCalls;
    port.AnswerNow(r[4]->Handle(), 0);
    port.AnswerNow(r[3]->Handle(), 0);
    client.Poll();
    EXPECT_EQ(port.pollCalls, before + 2);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 3, 4}));
}

TEST_F(PexClientFixture, ACompletionThatSendsAgainWaitsForTheNextPoll) {
    int completions = 0;
    std::function<void()> send = [&] {
        client.SubmitPexReadWrite(1, 2, 0, 0, nullptr, [&](int32_t, const void*, uint64_t) {
            ++completions;
            send();
        });
    };
    port.next.polls = 1;
    send();
    port.next.polls = -1;
    client.SubmitPexReadWrite(1, 2, 0, 0, nullptr, nullptr);  // waits behind
    port.next.polls = 1;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        client.Poll();
        EXPECT_EQ(completions, cycle);
        ASSERT_EQ(client.PendingCount(), 2u);
    }
}

TEST_F(PexClientFixture, PollingAllocatesNothingAndPendingRequestsDieUncalled) {
    Completion c;
    port.next.polls = -1;
    {
        PexClient local(&address);
        local.SetPort(&port);
        for (int i = 0; i < 8; ++i) local.SubmitPexReadWrite(1, 2, 8, 0, nullptr, Recorder(c));
        const int64_t allocations = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 20; ++i) local.Poll();
        EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
        EXPECT_EQ(local.PendingCount(), 8u);
    }
    EXPECT_EQ(c.calls, 0);

    PexClient portless(&address);
    portless.Poll();
}

TEST_F(PexClientFixture, ReadAndWriteKindsPassTheirIndicesAsGivenAndCompleteByKind) {
    // A read: indices unchanged (offset first, as the test object gives
    // them), buffer zeroed before the port sees it, completion (0, buffer,
    // length).
    Completion read;
    port.next.data = {1, 2, 3};
    auto r = client.SendRead(0x2000, 0x05030100, 6, Recorder(read));
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(port.lastCommand, 2u);
    EXPECT_EQ(port.lastGroup, 0x2000u);  // first
    EXPECT_EQ(port.lastOffset, 0x05030100u);  // second
    EXPECT_EQ(port.lastReadBufferAtSend, std::vector<uint8_t>(6, 0));
    client.Poll();
    EXPECT_EQ(read.calls, 1);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.data, r.request->ReadBuffer());
    EXPECT_EQ(read.length, 6u);
    EXPECT_EQ(read.bytes, std::string("\x01\x02\x03\0\0\0", 6));

    // A write: indices unchanged, data handed on, completion (0) only.
    Completion write;
    const uint32_t value = 0xA5A5F00D;
    auto w = client.SendWrite(4, 0x05030101, 4, &value, Recorder(write));
    ASSERT_EQ(w.status, 0u);
    EXPECT_EQ(port.lastCommand, 3u);
    EXPECT_EQ(port.lastGroup, 4u);
    EXPECT_EQ(port.lastOffset, 0x05030101u);
    ASSERT_EQ(port.lastWriteData.size(), 4u);
    EXPECT_EQ(std::memcmp(port.lastWriteData.data(), &value, 4), 0);
    EXPECT_EQ(w.request->ReadBuffer(), nullptr);
    client.Poll();
    EXPECT_EQ(write.calls, 1);
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.data, nullptr);
    EXPECT_EQ(write.length, 0u);

    // Read-write keeps group then offset.
    client.SubmitPexReadWrite(0xF070, 9, 0, 0, nullptr, nullptr);
    EXPECT_EQ(port.lastCommand, 9u);
    EXPECT_EQ(port.lastGroup, 0xF070u);
    EXPECT_EQ(port.lastOffset, 9u);

    // One invoke counter for all kinds.
    EXPECT_EQ(port.invokeIds, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(PexClientFixture, FailedReadsAndWritesCompleteWithTheirErrorAndNoData) {
    struct Row {
        bool write;
        uint32_t word;
        int polls;
        uint32_t error;
    };
    for (Row row : {Row{false, 0x705, 1, 0x705}, Row{true, 0x710, 1, 0x710}, Row{false, 0, -1, 0x719},
                    Row{true, 0, -1, 0x719}}) {
        Completion c;
        port.next = {};
        port.next.polls = row.polls;
        port.next.word = row.word;
        port.next.data = {9, 9};
        const uint16_t data = 7;
        auto sent = row.write ? client.SendWrite(1, 2, 2, &data, Recorder(c)) : client.SendRead(1, 2, 2, Recorder(c));
        ASSERT_EQ(sent.status, 0u);
        for (uint32_t i = 0; i <= kPexPollLimit && c.calls == 0; ++i) client.Poll();
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(uint32_t(c.status), row.error);
        EXPECT_EQ(c.data, nullptr);
        EXPECT_EQ(c.length, 0u);
        EXPECT_EQ(uint32_t(sent.request->Status()), row.error);
    }
    // Without a free handle neither kind creates a request.
    Completion none;
    port.reserveFailure = E_FAIL_;
    const uint16_t data = 1;
    EXPECT_EQ(client.SendRead(1, 2, 4, Recorder(none)).status, kPexErrorNoHandle);
    EXPECT_EQ(client.SendWrite(1, 2, 2, &data, Recorder(none)).status, kPexErrorNoHandle);
    EXPECT_EQ(client.PendingCount(), 0u);
    EXPECT_EQ(none.calls, 0);
}

}  // namespace
