#include "axis/bootdata/async_file_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_fakes.h"
#include "runtime/vtable_slot.h"

namespace {

struct FileResultLog {
    int calls = 0;
    AsyncFileResult last{9, 9, nullptr, 9};
    std::string bytes;
};

AsyncFileCompletion Into(FileResultLog& log) {
    return [&log](const AsyncFileResult& r) {
        ++log.calls;
        log.last = r;
        if (r.data) log.bytes.assign(reinterpret_cast<const char*>(r.data), r.length);
    };
}

struct AsyncFileClientFixture : ::testing::Test {
    MemoryFilePort port;
    void PollUntil(AsyncFileClient& c, const FileResultLog& log, int calls) {
        for (int i = 0; i < 10 && log.calls < calls; ++i) c.Poll();
    }
};

TEST_F(AsyncFileClientFixture, OneRequestInFlightAndTheHandleGoesWithTheClose) {
    port.files["f"] = {'a', 'b', 'c'};
    port.answerPolls = 2;
    AsyncFileClient client(&port);
    EXPECT_EQ(port.refs, 2);
    FileResultLog open, refused, read, close, again;
    ASSERT_TRUE(client.Open("f", 0x10000, kFileOpenRead, Into(open)));
    EXPECT_TRUE(client.IsBusy());
    EXPECT_FALSE(client.Open("g", 0x10000, kFileOpenRead, Into(refused)));
    EXPECT_FALSE(client.Read(4, Into(refused)));
    EXPECT_EQ(port.sent.size(), 1u);
    PollUntil(client, open, 1);
    EXPECT_EQ(open.calls, 1);
    EXPECT_EQ(open.last.success, 1);
    EXPECT_EQ(client.FileHandle(), 7u);
    EXPECT_FALSE(client.IsBusy());

    // The answer's own length, not the length asked for.
    ASSERT_TRUE(client.Read(100, Into(read)));
    PollUntil(client, read, 1);
    EXPECT_EQ(read.last.success, 1);
    EXPECT_EQ(read.last.length, 3u);
    EXPECT_EQ(read.bytes, "abc");

    ASSERT_TRUE(client.Close(Into(close)));
    EXPECT_EQ(port.sent.back().offset, 7u);
    PollUntil(client, close, 1);
    EXPECT_EQ(close.last.success, 1);
    EXPECT_EQ(client.FileHandle(), 0u);
    ASSERT_TRUE(client.Read(8, Into(again)));
    EXPECT_EQ(port.sent.back().group, 122u);
    EXPECT_EQ(port.sent.back().offset, 0u);
    PollUntil(client, again, 1);
    EXPECT_EQ(again.last.success, 0);
    EXPECT_EQ(again.last.code, 0x0703u);
    EXPECT_EQ(refused.calls, 0);
}

TEST_F(AsyncFileClientFixture, OpenOffsetsWriteCountsAndRefusedSends) {
    AsyncFileClient client(&port);
    FileResultLog open, write, refused;
    ASSERT_TRUE(client.Open("/KyCom/Object1", 0x30000, kFileOpenWrite, Into(open)));
    EXPECT_EQ(port.sent[0].offset, 0x00030012u);
    EXPECT_EQ(port.sent[0].readLength, 4u);
    PollUntil(client, open, 1);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(client.Write(data, 5, Into(write)));
    EXPECT_EQ(port.sent[1].data, std::vector<uint8_t>(data, data + 5));
    PollUntil(client, write, 1);
    EXPECT_EQ(write.last.success, 1);
    EXPECT_EQ(write.last.code, 5u);

    port.refuseHandle = true;
    EXPECT_FALSE(client.Close(Into(refused)));
    EXPECT_FALSE(client.IsBusy());
    client.Poll();
    EXPECT_EQ(refused.calls, 0);
}

TEST_F(AsyncFileClientFixture, AClientGoneWithARequestOutGivesTheHandleBack) {
    port.answerPolls = -1;
    FileResultLog log;
    {
        AsyncFileClient client(&port);
        ASSERT_TRUE(client.Open("f", 0x10000, kFileOpenRead, Into(log)));
        client.Poll();
        EXPECT_EQ(port.Live(), 1u);
    }
    EXPECT_EQ(port.Live(), 0u);
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(port.refs, 1);
}

TEST_F(AsyncFileClientFixture, AnErrorAnswerIsAFailureWithTheServiceCode) {
    port.groupError = {{120, 0x0704}};
    AsyncFileClient client(&port);
    FileResultLog open;
    ASSERT_TRUE(client.Open("f", 0x10000, kFileOpenWrite, Into(open)));
    PollUntil(client, open, 1);
    EXPECT_EQ(open.last.success, 0);
    EXPECT_EQ(open.last.code, 0x0704u);
    EXPECT_EQ(client.FileHandle(), 0u);
}

TEST(ValveCurveInterface, TheStoreOperationsSitInTheirSlots) {
    EXPECT_EQ(VtableSlot(&IValveCharacteristicCurve::SetPoints), 8);
    EXPECT_EQ(VtableSlot(&IValveCharacteristicCurve::GetPoints), 11);
    EXPECT_EQ(VtableSlot(&IValveCharacteristicCurve::GetPointCount), 12);
}

}  // namespace
