// The host's Pex requester and the configuration's `pex` list: requests
// reach an object by its id, failures are answered by the host, the
// requester gets at most its read length; a position container run by a
// configuration appends, counts and reads back its rows.
#include "host/pex_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_runner.h"
#include "host/trace_service.h"
#include "host/run_config.h"
#include "runtime/platform_fakes.h"

namespace {

// A handler that answers `answerLength` bytes 0, 1, 2, ... or fails.
class FakePexObject : public FakeObject<IPexReadWrite> {
public:
    HRESULT fail = S_OK_;
    uint32_t answerLength = 0;
    uint32_t seenCommand = 0, seenGroup = 0, seenRead = 0;
    std::vector<uint8_t> seenWrite;

    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData, uint32_t) override {
        seenCommand = header->command;
        seenGroup = group;
        seenRead = readLength;
        const auto* w = static_cast<const uint8_t*>(writeData);
        seenWrite.assign(w, w + writeLength);
        if (Failed(fail)) return fail;
        std::vector<uint8_t> bytes(answerLength);
        for (uint32_t i = 0; i < answerLength; ++i) bytes[i] = static_cast<uint8_t>(i);
        const HRESULT first = answer->PexReadWriteRes(header, S_OK_, answerLength, bytes.data());
        // A second answer is refused.
        EXPECT_EQ(answer->PexReadWriteRes(header, S_OK_, 0, nullptr), kHrBusy);
        return first;
    }
};

struct PexDispatch : ::testing::Test {
    TraceService trace;
    ObjectServer server{trace};
    FakePexObject object;
    void SetUp() override {
        object.Answer(kIidPexReadWrite, &object);
        ASSERT_EQ(server.AddObject(0x05010300, &object), S_OK_);
    }
    void TearDown() override { server.RemoveObject(0x05010300); }
};

TEST_F(PexDispatch, TheCommandGoesInTheHeaderAndTheReplyIsCutToTheReadLength) {
    object.answerLength = 10;
    const PexReply r = SendPexRequest(server, 0x05010300, kPexCommandReadWrite, 0x0503021E, 4, {7, 8});
    EXPECT_EQ(object.seenCommand, kPexCommandReadWrite);
    EXPECT_EQ(object.seenGroup, 0x0503021Eu);
    EXPECT_EQ(object.seenRead, 4u);
    EXPECT_EQ(object.seenWrite, (std::vector<uint8_t>{7, 8}));
    EXPECT_TRUE(r.answeredByHandler);
    EXPECT_EQ(r.result, S_OK_);
    EXPECT_EQ(r.fullLength, 10u);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0, 1, 2, 3}));
}

// Keeps the answer target and answers later, as the JSON application
// answers a command from its cycle.
class LatePexObject : public FakeObject<IPexReadWrite> {
public:
    IPexAnswerTarget* kept = nullptr;
    PexRequestHeader header{};
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* h, uint32_t, uint32_t, uint32_t,
                            const void*, uint32_t) override {
        answer->AddRef();
        kept = answer;
        header = *h;
        return S_OK_;
    }
    void AnswerNow() {
        const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
        kept->PexReadWriteRes(&header, S_OK_, 6, bytes);
        kept->Release();
        kept = nullptr;
    }
};

TEST_F(PexDispatch, AnAnswerAfterTheIndicationReturnedReachesTheLateCallback) {
    LatePexObject late;
    late.Answer(kIidPexReadWrite, &late);
    ASSERT_EQ(server.AddObject(0x05010301, &late), S_OK_);
    std::vector<PexReply> seen;
    const PexReply r = SendPexRequest(server, 0x05010301, kPexCommandReadWrite, 0xF070, 4, {1},
                                      [&](const PexReply& reply) { seen.push_back(reply); });
    EXPECT_FALSE(r.answeredByHandler);
    EXPECT_EQ(r.result, S_OK_);
    ASSERT_NE(late.kept, nullptr);
    EXPECT_TRUE(seen.empty());
    late.AnswerNow();  // the target was on the requester's stack before: a dangling call
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].fullLength, 6u);
    EXPECT_EQ(seen[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Without a late callback the answer is dropped, safely.
    SendPexRequest(server, 0x05010301, kPexCommandReadWrite, 0xF070, 4, {1});
    late.AnswerNow();
    server.RemoveObject(0x05010301);
}

TEST_F(PexDispatch, FailuresAreAnsweredByTheHost) {
    object.fail = Hr(0x98118F3Cu);
    PexReply r = SendPexRequest(server, 0x05010300, kPexCommandWrite, 0x0503021F, 0, {1});
    EXPECT_FALSE(r.answeredByHandler);
    EXPECT_EQ(r.result, Hr(0x98118F3Cu));
    EXPECT_TRUE(r.data.empty());
    r = SendPexRequest(server, 0x05010399, kPexCommandRead, 1, 4, {});
    EXPECT_TRUE(Failed(r.result));
    EXPECT_EQ(object.refs, 2);  // the fake's own plus the server's
}

TEST(PexConfig, RequestsAreCheckedLikeEveryOtherEntry) {
    const std::string head =
        R"({"modules": ["A.kmx"], "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}],
            "objects": [{"class": "C", "oid": 7, "name": "Obj"}], "run": {"cycles": 1}, "pex": [)";
    struct Case {
        const char* request;
        const char* message;
    } cases[] = {
        {R"({"oid": 8, "command": "read", "group": 1, "readLength": 4})", "pex[0].oid: 0x00000008 is no object"},
        {R"({"oid": 7, "command": "peek", "group": 1, "readLength": 4})", "pex[0].command: must be"},
        {R"({"oid": 7, "command": "read", "group": 1})", "pex[0]: missing \"readLength\""},
        {R"({"oid": 7, "command": "write", "group": 1, "readLength": 4})", "pex[0].readLength: a write reads"},
        {R"({"oid": 7, "command": "read", "group": 1, "readLength": 4, "data": "00"})", "pex[0].data: a read writes"},
        {R"({"oid": 7, "command": "read", "group": 1, "readLength": 65537})", "pex[0].readLength: 65537 is out"},
        {R"({"oid": 7, "command": "write", "group": 1, "data": "0"})", "pex[0].data: needs two hex digits"},
        {R"({"oid": 7, "command": "write", "group": 1, "extra": 1})", "pex[0]: unknown key \"extra\""},
    };
    for (const Case& c : cases) {
        RunConfig config;
        std::string error;
        EXPECT_FALSE(ParseRunConfig(head + c.request + "]}", config, error)) << c.request;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(head + R"({"oid": 7, "command": "readwrite", "group": "0x0503021C",
                                          "readLength": 8, "data": "0A0b"}]})",
                               config, error))
        << error;
    ASSERT_EQ(config.pex.size(), 1u);
    EXPECT_EQ(config.pex[0].command, 9u);
    EXPECT_EQ(config.pex[0].group, 0x0503021Cu);
    EXPECT_EQ(config.pex[0].readLength, 8u);
    EXPECT_EQ(config.pex[0].data, (std::vector<uint8_t>{0x0A, 0x0B}));
}

TEST(PexConfig, APositionContainerRunFillsCountsAndReadsItsRows) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(LoadRunConfig(std::string(KV_TEST_EXAMPLE_DIR) + "/position_container.json", config, error))
        << error;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    std::vector<std::string> lines;
    options.print = [&](const std::string& l) { lines.push_back(l); };
    const RunReport r = RunConfiguration(config, options);
    EXPECT_EQ(r.status, kRunOk) << r.error;
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].highestState, 8u);
    EXPECT_EQ(r.objects[0].finalState, 1u);
    EXPECT_TRUE(r.leaks.Clean());

    // Three appends, a fourth refused, count 3, entry 1 removed, count 2,
    // the rows of entries 0 and 2 (83 bytes each: 5 + 5 doubles, 3 bytes).
    ASSERT_EQ(r.pex.size(), 9u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.pex[i].result, S_OK_);
    EXPECT_EQ(r.pex[3].result, Hr(0x98118F3Cu));
    EXPECT_EQ(r.pex[4].data, (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(r.pex[6].data, (std::vector<uint8_t>{2, 0, 0, 0}));
    ASSERT_EQ(r.pex[7].fullLength, 166u);
    ASSERT_EQ(r.pex[7].data.size(), 166u);
    for (int row = 0; row < 2; ++row) {
        const uint8_t* at = r.pex[7].data.data() + 83 * row;
        const double k = row == 0 ? 1 : 3;
        double values[10];
        std::memcpy(values, at, sizeof values);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(values[i], k + 0.5 * i);
            EXPECT_EQ(values[5 + i], -(k + 0.5 * i));
        }
        EXPECT_EQ(at[80], k);
        EXPECT_EQ(at[82], k);
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l == "pex[3] write 0x0503021F of 0x05010300: 0x98118F3C";
    }));
}

}  // namespace
