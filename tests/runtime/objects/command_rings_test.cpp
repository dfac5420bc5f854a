/*
 * Checks how commands are queued, run and answered by the command rings of a target, and how the
 * PLC command objects report results and feedback. A test submits a command through the fake
 * target, which either completes it at once or keeps a reference to it in the MET or MPT ring;
 * draining that ring runs it and sets the result that the test reads back. Reference counts are
 * checked along the way, since the rings, the history and the test share ownership of the same
 * commands. The later tests use command objects directly, without a target.
 */
#include "runtime/objects/command_rings.h"

#include <gtest/gtest.h>

#include "runtime/command_fakes.h"
#include "runtime/module/plc_commands.h"

namespace {

constexpr uint32_t kMetType = 0x10;
constexpr uint32_t kMptType = 0x20;
constexpr uint32_t kOtherType = 0x30;

// A command the test holds one reference to for its whole life.
struct Held {
    explicit Held(uint32_t type) : command(CPlcCommand::Create(type)) {}
    ~Held() { command->Release(); }
    // Folds the two outputs into one value: the result if the call succeeds, else its error code.
    // A pending command thus reads as kHrCommandStillPending, and an unwritten result would show
    // as -1.
    int32_t Result() {
        HRESULT code = 0;
        int32_t result = -1;
        command->CommandGetResult(&code, &result);
        return code == S_OK_ ? result : code;
    }
    CPlcCommand* command;
};

class CommandRingsTest : public ::testing::Test {
protected:
    CommandRingsTest() {
        target.queueOf = {{kMetType, kCommandQueueMet}, {kMptType, kCommandQueueMpt}};
    }
    void Submit(IMcCommand* command) {
        HRESULT code = -1;
        target.SubmitCommand(&code, command);
        EXPECT_EQ(code, S_OK_);
    }
    // The first number is the room in the MET ring: one command, which the full-ring test relies
    // on.
    FakeCommandTarget target{1, 2};
};

TEST_F(CommandRingsTest, UnsupportedTypeCompletesAtOnce) {
    Held c(kOtherType);
    Submit(c.command);
    EXPECT_EQ(c.Result(), kHrCommandNotSupported);
    EXPECT_EQ(c.command->RefCount(), 1u);
    EXPECT_EQ(target.rings.QueuedCount(McCommandRings::kMet), 0u);
}

TEST_F(CommandRingsTest, QueuedCommandWaitsForTheOwnersDrain) {
    Held met(kMetType), mpt(kMptType);
    Submit(met.command);
    Submit(mpt.command);
    EXPECT_EQ(met.Result(), kHrCommandStillPending);
    EXPECT_EQ(met.command->RefCount(), 2u);  // the target's reference

    // Draining in the reverse order of submission shows that the rings are independent: the MPT
    // command finishes while the older MET one still waits.
    target.rings.Drain(McCommandRings::kMpt, target, 77);
    EXPECT_EQ(met.Result(), kHrCommandStillPending);
    EXPECT_EQ(mpt.Result(), 0);
    target.rings.Drain(McCommandRings::kMet, target, 88);
    EXPECT_EQ(met.Result(), 0);
    ASSERT_EQ(target.ran.size(), 2u);
    EXPECT_FALSE(target.ran[0].met);
    EXPECT_EQ(target.ran[0].time, 77);
    EXPECT_TRUE(target.ran[1].met);
    EXPECT_EQ(target.ran[1].time, 88);
}

TEST_F(CommandRingsTest, FullRingCompletesTheNewcomer) {
    Held first(kMetType), second(kMetType);
    Submit(first.command);
    Submit(second.command);
    EXPECT_EQ(second.Result(), kHrCommandQueueFull);
    EXPECT_EQ(second.command->RefCount(), 1u);
    target.rings.Drain(McCommandRings::kMet, target, 0);
    EXPECT_EQ(first.Result(), 0);
    EXPECT_EQ(target.ran.size(), 1u);
}

TEST_F(CommandRingsTest, CommandSubmittedDuringTheDrainRunsInTheSameDrain) {
    Held first(kMetType), second(kMetType);
    // The MET ring has a single place, so the second command can enter during the run only if the
    // first has already left the ring by then.
    target.submitDuringExecution = second.command;
    Submit(first.command);
    target.rings.Drain(McCommandRings::kMet, target, 5);
    EXPECT_EQ(target.ran.size(), 2u);
    EXPECT_EQ(second.Result(), 0);
}

struct ResultCase {
    int32_t executed;
    int32_t readBack;
};
class CommandResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(CommandResultTest, ExecutionResultReadsBackByTheResultRule) {
    FakeCommandTarget target;
    target.queueOf = {{kMetType, kCommandQueueMet}};
    target.resultOf = {{kMetType, GetParam().executed}};
    Held c(kMetType);
    HRESULT code;
    target.SubmitCommand(&code, c.command);
    target.rings.Drain(McCommandRings::kMet, target, 0);
    EXPECT_EQ(c.Result(), GetParam().readBack);
}

// Small codes are widened to failures: 0x71A is put on 0x98110000 and reads back as 0x9811071A.
// The values 0 and 1 stay successes, and 0x80004005, already a failure, passes unchanged.
INSTANTIATE_TEST_SUITE_P(Results, CommandResultTest,
                         ::testing::Values(ResultCase{0, 0}, ResultCase{1, 1},
                                           ResultCase{0x71A, Hr(0x9811071Au)},
                                           ResultCase{Hr(0x80004005u), Hr(0x80004005u)}));

// A second completion is misuse even with the same value, and its mark replaces the first result.
// kCommandPending is not accepted as a final result either.
TEST(CommandCompletion, SecondCompletionOrPendingValueMarksMisuse) {
    Held twice(1), withPending(1);
    twice.command->CommandComplete(0);
    twice.command->CommandComplete(0);
    EXPECT_EQ(twice.Result(), kHrCommandMisused);
    withPending.command->CommandComplete(kCommandPending);
    EXPECT_EQ(withPending.Result(), kHrCommandMisused);
}

TEST_F(CommandRingsTest, HistoryKeepsTheLastFiveNewestFirst) {
    FakeCommandTarget wide(8, 1);
    wide.queueOf = target.queueOf;
    // Held by pointer, as a growing vector of Held would copy the elements and release their
    // references too early.
    std::vector<Held*> held;
    for (uint32_t i = 0; i < 7; ++i) {
        held.push_back(new Held(kMetType));
        HRESULT code;
        wide.SubmitCommand(&code, held.back()->command);
    }
    wide.rings.Drain(McCommandRings::kMet, wide, 42);
    // The two oldest left the history and went back to one reference.
    EXPECT_EQ(held[0]->command->RefCount(), 1u);
    EXPECT_EQ(held[1]->command->RefCount(), 1u);
    EXPECT_EQ(held[2]->command->RefCount(), 2u);

    // Must start zeroed: GetHistory releases the commands it finds in the array before it writes
    // new ones, so garbage here would be released as a pointer.
    McCommandHistoryItem items[10] = {};
    uint32_t count = 10;
    HRESULT code = -1;
    wide.rings.GetHistory(&code, items, &count);
    EXPECT_EQ(code, S_OK_);
    ASSERT_EQ(count, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].command, held[6 - i]->command);
        EXPECT_EQ(items[i].time, 42);
        EXPECT_EQ(items[i].reserved, 0u);
    }
    // A second read releases what the first one handed out.
    count = 10;
    wide.rings.GetHistory(&code, items, &count);
    // Three holders: the test, the history and this read. It would be 4 if the first read's
    // reference had not been given back.
    EXPECT_EQ(held[6]->command->RefCount(), 3u);
    for (uint32_t i = 0; i < count; ++i) items[i].command->Release();

    // The pointer is no real object. With a count of 0 the record must be neither released nor
    // written, or the test would crash or see the 9 change.
    McCommandHistoryItem untouched{reinterpret_cast<IMcCommand*>(0x1), 9, 9};
    count = 0;
    wide.rings.GetHistory(&code, &untouched, &count);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(untouched.reserved, 9u);

    count = 3;
    wide.rings.GetHistory(&code, nullptr, &count);
    EXPECT_EQ(code, kHrInterfaceMissing);

    wide.rings.ClearHistory();
    EXPECT_EQ(held[6]->command->RefCount(), 1u);
    for (Held* h : held) delete h;
}

class CountingListener : public FakeObject<IMcCommandListener> {
public:
    std::vector<int32_t> results;
    void CommandExecuted(const McCommandRequest&, int32_t result) override { results.push_back(result); }
};

TEST_F(CommandRingsTest, ListenerHearsEveryExecution) {
    CountingListener listener;
    target.rings.SetListener(&listener);
    // The listener gets the code as the execution returned it, 0x71A, and not the 0x9811071A that
    // the command reads back.
    target.resultOf = {{kMetType, 0x71A}};
    Held c(kMetType);
    Submit(c.command);
    target.rings.Drain(McCommandRings::kMet, target, 0);
    EXPECT_EQ(listener.results, std::vector<int32_t>{0x71A});
}

TEST(CommandRingsLifetime, CommandQueuedAtDestructionFailsInsteadOfPendingForEver) {
    Held c(kMetType);
    {
        FakeCommandTarget target;
        target.queueOf = {{kMetType, kCommandQueueMet}};
        HRESULT code;
        target.SubmitCommand(&code, c.command);
        EXPECT_EQ(c.command->RefCount(), 2u);
    }
    EXPECT_EQ(c.Result(), kHrCommandTargetGone);
    EXPECT_EQ(c.command->RefCount(), 1u);
}

// The feedback records form a triple buffer: the writer never touches the
// record being read, and a reader sees the latest whole record.
TEST(PlcFeedbackCommand, FeedbackTripleBuffer) {
    CPlcFeedbackCommand* c = CPlcFeedbackCommand::Create(0xFFFE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetCommandData()->size, 264u);
    EXPECT_EQ(c->GetFeedbackKind(), 1u);
    McCommandFeedback record{};
    HRESULT code = 0;
    // The size must match the record, and this is checked before the question whether any feedback
    // was written.
    c->CommandReadFeedback(&code, &record, 4);
    EXPECT_EQ(code, kHrCommandMisused);
    c->CommandReadFeedback(&code, &record, sizeof(record));
    EXPECT_EQ(code, kHrCommandStillPending);

    McCommandFeedback written{2, 0};
    c->CommandWriteFeedback(&code, &written, sizeof(written));
    EXPECT_EQ(code, S_OK_);
    c->CommandComplete(0);
    // Six writes are more than the three records can hold, so records get reused. Reading after
    // the even ones makes the writer publish twice between reads, and the reader must get the
    // newer record: after writes 1 and 2 it sees 2.
    for (uint32_t progress = 1; progress <= 6; ++progress) {
        written = {progress, int32_t(progress)};
        c->CommandWriteFeedback(&code, &written, sizeof(written));
        McCommandFeedback peeked{};
        c->CommandPeekFeedback(&code, &peeked, sizeof(peeked));
        EXPECT_EQ(peeked.progress, progress);
        if (progress % 2 == 0) {
            c->CommandReadFeedback(&code, &record, sizeof(record));
            EXPECT_EQ(code, S_OK_);
            EXPECT_EQ(record.progress, progress);
        }
    }
    c->Release();

    CPlcFeedbackCommand* failed = CPlcFeedbackCommand::Create(0xFFFE);
    McCommandFeedback progress{2, 0};
    failed->CommandWriteFeedback(&code, &progress, sizeof(progress));
    // A failing completion publishes a last record itself: the {2, 0} written before is replaced
    // by progress 3 and the widened error 0x9811071A.
    failed->CommandComplete(0x71A);
    failed->CommandReadFeedback(&code, &record, sizeof(record));
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(record.progress, 3u);
    EXPECT_EQ(record.error, Hr(0x9811071Au));
    failed->Release();
}

TEST(PlcCommand, NoFeedbackAndGroupRecord) {
    CPlcCommand* c = CPlcCommand::Create(0x1071);
    EXPECT_EQ(c->GetCommandData()->size, 16u);
    EXPECT_EQ(c->GetFeedbackKind(), 0u);
    McCommandFeedback record{};
    HRESULT code = 0;
    c->CommandReadFeedback(&code, &record, sizeof(record));
    EXPECT_EQ(code, kHrCommandMisused);
    void* out = nullptr;
    EXPECT_EQ(c->QueryInterface(kIidMcCommand, &out), S_OK_);
    EXPECT_EQ(out, static_cast<IMcCommand*>(c));
    // Gives back the reference from the successful query; the failed query below adds none, so one
    // more Release ends the object.
    c->Release();
    EXPECT_EQ(c->QueryInterface(kIidMcCommandTarget, &out), kHrInterfaceMissing);
    c->Release();
}

// Neither command has an update channel: slot 10 answers 0 and slots 11 to
// 13 refuse as a misuse, whatever the size asked for.
TEST(PlcCommand, NoUpdateChannel) {
    IMcCommand* commands[] = {CPlcFeedbackCommand::Create(0xFFFE), CPlcCommand::Create(0x1071)};
    for (IMcCommand* c : commands) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetUpdateKind(), 0u);
        for (uint32_t size : {0u, 4u, 8u}) {
            HRESULT code = 0;
            bool changed = true;
            uint64_t data = 0;
            c->ReadUpdate(&code, &changed, &data, size);
            EXPECT_EQ(code, kHrCommandMisused) << "size " << size;
            EXPECT_FALSE(changed);
            EXPECT_EQ(data, 0u);
        }
        uint64_t value = 0;
        HRESULT code = S_OK_;
        c->WriteChannel(&code, &value, sizeof value);
        EXPECT_EQ(code, kHrCommandMisused);
        code = S_OK_;
        c->PeekChannel(&code, &value, sizeof value);
        EXPECT_EQ(code, kHrCommandMisused);
        c->Release();
    }
}

struct ErrorIdCase {
    uint32_t result;
    uint32_t errorId;
};
class PlcErrorIdTest : public ::testing::TestWithParam<ErrorIdCase> {};
TEST_P(PlcErrorIdTest, Mapping) { EXPECT_EQ(PlcErrorId(int32_t(GetParam().result)), GetParam().errorId); }
// Codes under 0x9811 give their low 16 bits, so 0x9811071A becomes 0x71A. For 0x98110000 those
// bits are 0, which would read as no error, so it gets 0x4004, as does 0x80004005 with its
// different upper half. The successes 0 and 1 give 0.
INSTANTIATE_TEST_SUITE_P(Codes, PlcErrorIdTest,
                         ::testing::Values(ErrorIdCase{0x9811071Au, 0x71A}, ErrorIdCase{0x80004005u, 0x4004},
                                           ErrorIdCase{0x98110000u, 0x4004}, ErrorIdCase{0, 0},
                                           ErrorIdCase{1, 0}));

}  // namespace
