/*
 * Runs RecordedSequenceHandler in front of a fake handler, and tests ReplayCommand and
 * FeedbackTripleBuffer on their own. While recording, commands are kept and not passed on; after a
 * start, CyclicPrepare replays at most one step per player and cycle into the fake, and the
 * outcome is reported to the commands originally recorded. Parameters such as the byte stream are
 * read through GetParameter, in one test from a second thread. Allocation counts guard the paths
 * that must not take memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/common/recorded_sequences.h"
#include "../support/planar_test_support.h"

namespace {

// Finishes every command it executes at once with `state`, or answers
// `result` without finishing it.
class FakeHandler final : public IPlanarCommandHandler {
public:
    int32_t state = kCommandDone;
    int32_t result = 0;
    std::vector<uint32_t> types;
    void Execute(int32_t* r, const McCommandRequest& envelope) override {
        // Noted before the result is looked at, so the tests also count executions that fail.
        types.push_back(envelope.command->GetCommandData()->type);
        *r = result;
        // Leaves the command without feedback: a negative result is answer enough, and an Active
        // command is meant to stay open.
        if (result < 0 || state == kCommandActive) return;
        CommandFeedbackRecord record{state, 0, 0, 0};
        HRESULT code = S_OK_;
        envelope.command->CommandWriteFeedback(&code, &record, kCommandFeedbackSize);
    }
};

// Members are destroyed in reverse order, so the handler goes first, then the fake and the log it
// was built from, and the recorded commands last. The order of declaration must be kept.
struct Fixture {
    // Outlive the handler, which holds references to them.
    std::vector<std::unique_ptr<PlanarTestCommand>> commands;
    TestLog log;
    RtSharedPtr<FakeHandler> fake = MakeSharedInPlace<FakeHandler>();
    RecordedSequenceHandler handler{RtSharedPtr<IPlanarCommandHandler>(fake), log.adapter};

    int32_t Run(PlanarTestCommand& command) {
        // Starts at 1, so a 0 in a check proves that the handler wrote a result.
        int32_t result = 1;
        handler.Execute(&result, McCommandRequest{&command, 0});
        return result;
    }
    // Puts each word 8 bytes after the one before. The given size is 8 more than the words take:
    // 16 for one word and 40 for four.
    int32_t Sequence(uint32_t type, uint32_t size, std::initializer_list<uint64_t> words) {
        PlanarTestCommand command(type, size, 1);
        uint32_t at = 0;
        for (uint64_t w : words) {
            command.Put(at, w);
            at += 8;
        }
        return Run(command);
    }
    // The command lives only for this call, so a recorded wait must keep its seconds and cannot
    // refer back to the command.
    int32_t Wait(double seconds) {
        PlanarTestCommand command(kCmdInsertWaitInSequence, 16, 1);
        command.Put(0, seconds);
        return Run(command);
    }
    // The id UINT64_MAX means the recording in progress. Rounds of 0 play without end, and first
    // and last are step indices, with last included.
    int32_t Start(uint64_t id, uint64_t rounds = 1, uint64_t first = 0, uint64_t last = 0) {
        return Sequence(kCmdStartRecordedSequence, 40, {id, rounds, first, last});
    }
    // A recorded planar command with feedback kind 0x301.
    PlanarTestCommand& Record(uint32_t type) {
        commands.push_back(std::make_unique<PlanarTestCommand>(type, 16));
        EXPECT_EQ(Run(*commands.back()), 0);
        return *commands.back();
    }
    // length goes in as the capacity in bytes, here 512, and comes out as the bytes written, hence
    // the division by 8.
    std::vector<uint64_t> Words(uint32_t id) {
        uint64_t buffer[64] = {};
        uint32_t length = sizeof buffer;
        EXPECT_EQ(handler.GetParameter(id, &length, buffer), S_OK_);
        return std::vector<uint64_t>(buffer, buffer + length / 8);
    }
};

constexpr HRESULT kNotAllowed = Hr(0x98118151u);
constexpr HRESULT kOutOfRange = Hr(0x98118198u);

TEST(RecordedSequenceHandler, SavingAndStartingByState) {
    Fixture f;
    EXPECT_EQ(f.Sequence(kCmdSaveRecordingSequence, 16, {5}), kNotAllowed);
    EXPECT_EQ(f.Sequence(kCmdStopActiveSequence, 16, {0}), kNotAllowed);
    EXPECT_EQ(f.Sequence(kCmdStartSequenceRecording, 16, {0}), 0);
    EXPECT_EQ(f.Sequence(kCmdStartSequenceRecording, 16, {0}), kNotAllowed);
    EXPECT_EQ(f.Start(UINT64_MAX), kNotAllowed);  // empty recording
    f.Record(4113);
    EXPECT_EQ(f.Wait(0.0), 0);
    f.Record(4114);
    EXPECT_TRUE(f.fake->types.empty());  // recorded, not executed
    // The recorded command is still pending: recording neither executes nor finishes it, and its
    // caller hears nothing until playback.
    EXPECT_EQ(f.commands[0]->completed, kCommandPending);
    EXPECT_EQ(f.Sequence(kCmdSaveRecordingSequence, 16, {5}), 0);
    // Saving under id 5 extends the table to six entries, and the unused ids 0 to 4 count 0 steps.
    // The wait counts as a step, which makes 3.
    EXPECT_EQ(f.Words(kPidSavedStepCounts), (std::vector<uint64_t>{0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(f.handler.State(), RecordedSequenceHandler::kRecording);
    EXPECT_EQ(f.Start(5), kNotAllowed);  // a saved one while recording

    // Saving emptied the current recording, so one more command is needed before it can be played.
    f.Record(4116);
    // Endless, so that the handler is sure to be playing during the following checks.
    EXPECT_EQ(f.Start(UINT64_MAX, 0), 0);
    EXPECT_EQ(f.handler.State(), RecordedSequenceHandler::kPlaying);
    // Id 3 lies inside the table but holds no steps and gets a code of its own. Id 9 lies beyond
    // the table and is out of range.
    EXPECT_EQ(f.Start(3), Hr(0x981181B1u));
    EXPECT_EQ(f.Start(9), kOutOfRange);
    // Three steps have the indices 0 to 2, so a first index of 3 is refused while a last index of
    // 2 in the next start is accepted.
    EXPECT_EQ(f.Start(5, 1, 3, 0), kOutOfRange);
    EXPECT_EQ(f.Start(5, 1, 0, 2), 0);
    // Starting while another sequence plays adds a second player and does not replace the first.
    // One stop ends both.
    EXPECT_EQ(f.handler.PlayerCount(), 2u);
    EXPECT_EQ(f.Sequence(kCmdStopActiveSequence, 16, {0}), 0);
    EXPECT_EQ(f.handler.State(), RecordedSequenceHandler::kIdle);
    EXPECT_EQ(f.handler.PlayerCount(), 0u);
    // The recording was used up by playing it and cannot be started again after the stop.
    EXPECT_EQ(f.Start(UINT64_MAX), kNotAllowed);
    EXPECT_EQ(f.Sequence(kCmdStopActiveSequence, 16, {0}), kNotAllowed);

    // Outside the sequences, commands go to the handler.
    PlanarTestCommand other(4167, 64);
    f.fake->result = 0x77;
    EXPECT_EQ(f.Run(other), 0x77);
    // A wrong size is the view's code.
    PlanarTestCommand bad(kCmdStartRecordedSequence, 32, 1);
    EXPECT_EQ(f.Run(bad), Hr(0x98118FE3u));
}

TEST(RecordedSequenceHandler, RefusedWaitsAndIds) {
    Fixture f;
    EXPECT_EQ(f.Wait(1.0), kNotAllowed);
    EXPECT_EQ(f.Sequence(kCmdStartSequenceRecording, 16, {0}), 0);
    // NaN fails every comparison, so a plain check for negative or too large values would let it
    // through. It is listed here for that reason.
    for (double w : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e10}) EXPECT_EQ(f.Wait(w), kNotAllowed);
    EXPECT_EQ(f.Wait(0.0), 0);
    // Only the wait of 0 was kept; the refused ones left no step behind.
    EXPECT_EQ(f.handler.CurrentRecording().Count(), 1u);

    // The id is used as an index into the saved sequences. It has to be refused before the table
    // grows to it, or a single command could demand an enormous block; for UINT64_MAX the size id
    // + 1 would even wrap to 0.
    const OrteliaMemStats before = OrteliaGetMemStats();
    EXPECT_EQ(f.Sequence(kCmdSaveRecordingSequence, 16, {UINT64_MAX}), kOutOfRange);
    EXPECT_EQ(f.Sequence(kCmdSaveRecordingSequence, 16, {uint64_t(1) << 40}), kOutOfRange);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    // 64-bit ids print as signed 64-bit decimals.
    EXPECT_EQ(f.log.logger.lines[f.log.logger.lines.size() - 2], "\"obj\": SaveRecordingSequence: sequence id -1.");
    EXPECT_EQ(f.log.logger.lines.back(), "\"obj\": SaveRecordingSequence: sequence id 1099511627776.");
}

TEST(RecordedSequenceHandler, ByteStreamKeepsEverythingRecorded) {
    Fixture f;
    f.Sequence(kCmdStartSequenceRecording, 16, {0});
    PlanarTestCommand& enable = f.Record(4113);
    (void)enable;
    f.Wait(2.5);
    f.Sequence(kCmdSaveRecordingSequence, 16, {0});
    f.Record(4999);  // no type id: 16 zero bytes
    uint8_t stream[256];
    uint32_t length = 10;
    // A buffer that is too small is refused, but length then holds the size needed: three steps of
    // 24 bytes, each a type id of 16 bytes and 8 bytes of data. The count spans the saved sequence
    // and the step recorded after it.
    EXPECT_EQ(f.handler.GetParameter(kPidRecordedStream, &length, stream), kHrWrongSize);
    ASSERT_EQ(length, 3u * 24u);
    EXPECT_EQ(f.handler.GetParameter(kPidRecordedStream, &length, stream), S_OK_);
    const uint8_t enableId[16] = {0x6C, 0xAA, 0x6B, 0xE7, 0x14, 0x1D, 0x7D, 0x42,
                                  0xB0, 0xC2, 0xD4, 0x34, 0xE1, 0xD7, 0xED, 0x69};
    EXPECT_EQ(std::memcmp(stream, enableId, 16), 0);
    uint8_t waitId[16];
    ASSERT_TRUE(TypeIdOfCommand(kCmdInsertWaitInSequence, waitId));
    EXPECT_EQ(std::memcmp(stream + 24, waitId, 16), 0);
    double seconds = 0;
    // Offset 40 is the second record at 24 plus its 16 bytes of type id.
    std::memcpy(&seconds, stream + 40, 8);
    EXPECT_EQ(seconds, 2.5);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(stream + 48, zero, 16), 0);
    uint8_t a[16], b[16];
    TypeIdOfCommand(175, a);
    TypeIdOfCommand(4107, b);
    // Two different command types may share one type id, so a reader of the stream cannot tell
    // these two apart.
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    uint16_t state = 9;
    // length is changed by every call and has to be set again before the next one.
    length = 2;
    EXPECT_EQ(f.handler.GetParameter(kPidSequenceState, &length, &state), S_OK_);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(f.handler.GetParameter(0x05030999, &length, &state), kHrUnknownParameter);
}

// The object server's thread reads the stream while recording moves it.
TEST(RecordedSequenceHandler, StreamReadWhileItGrows) {
    Fixture f;
    f.Sequence(kCmdStartSequenceRecording, 16, {0});
    std::atomic<bool> done{false};
    std::atomic<uint64_t> bad{0};
    std::thread reader([&] {
        // 64 KiB hold the final 2000 * 24 = 48000 bytes, so no read fails for lack of room while
        // the stream grows.
        std::vector<uint8_t> buffer(1 << 16);
        while (!done.load()) {
            uint32_t length = uint32_t(buffer.size());
            const HRESULT code = f.handler.GetParameter(kPidRecordedStream, &length, buffer.data());
            // Whole records of 24 bytes (wait steps) only.
            if (code == S_OK_ && length % 24 != 0) ++bad;
        }
    });
    for (int i = 0; i < 2000; ++i) f.Wait(double(i));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
    uint32_t length = 0;
    // A length of 0 with no buffer only asks for the size.
    EXPECT_EQ(f.handler.GetParameter(kPidRecordedStream, &length, nullptr), kHrWrongSize);
    EXPECT_EQ(length, 2000u * 24u);
}

// A saved sequence of three commands, played with the given rounds and
// indices; answers the types executed in order.
std::vector<uint32_t> Play(uint64_t rounds, uint64_t first, uint64_t last, int cycles, Fixture& f) {
    f.Sequence(kCmdStartSequenceRecording, 16, {0});
    f.Record(4201);
    f.Record(4202);
    f.Record(4203);
    f.Sequence(kCmdSaveRecordingSequence, 16, {0});
    // Recording ends only by playing what was recorded since.
    EXPECT_EQ(f.Wait(0.0), 0);
    EXPECT_EQ(f.Start(UINT64_MAX), 0);
    EXPECT_EQ(f.Sequence(kCmdStopActiveSequence, 16, {0}), 0);
    EXPECT_EQ(f.Start(0, rounds, first, last), 0);
    for (int t = 0; t < cycles; ++t) f.handler.CyclicPrepare(t * 1000);
    return f.fake->types;
}

TEST(SequencePlayer, RoundsAndIndices) {
    {
        Fixture f;
        // The first index applies to the first round and the last index to the final round. Round
        // one plays the indices 1 and 2, round two plays only index 0, so three commands run and
        // the other cycles stay empty.
        EXPECT_EQ(Play(2, 1, 0, 10, f), (std::vector<uint32_t>{4202, 4203, 4201}));
        EXPECT_TRUE(f.handler.Player(0).Finished());
        // After a normal end every recorded command reports Aborted.
        for (auto& c : f.commands) EXPECT_EQ(c->LastState(), kCommandAborted);
        EXPECT_EQ(f.Words(kPidPlayerIndices), (std::vector<uint64_t>{0}));
    }
    {
        Fixture f;
        // In a single round both limits apply together. First 2 lies behind last 1, so nothing is
        // executed and the player still finishes.
        EXPECT_TRUE(Play(1, 2, 1, 5, f).empty());
        EXPECT_TRUE(f.handler.Player(0).Finished());
    }
    {
        Fixture f;
        // One command per cycle: seven cycles go through the three steps twice and begin a third
        // round.
        EXPECT_EQ(Play(0, 0, 0, 7, f).size(), 7u);  // endless
        EXPECT_FALSE(f.handler.Player(0).Finished());
        EXPECT_EQ(f.Sequence(kCmdStopActiveSequence, 16, {0}), 0);
        for (auto& c : f.commands) EXPECT_EQ(c->LastState(), kCommandAborted);
    }
}

TEST(SequencePlayer, EndsOnFailuresOfTheReplayedCommand) {
    struct Case {
        int32_t state, result;
        int32_t recordedState, recordedError;
    };
    // A negative result is reported as Done with that error, an abort is passed on as it is, and
    // the state Invalid becomes Done with 0x98118F34.
    const Case cases[] = {
        {kCommandDone, int32_t(0x98118151u), kCommandDone, int32_t(0x98118151u)},
        {kCommandAborted, 0, kCommandAborted, 0},
        {kCommandInvalid, 0, kCommandDone, int32_t(0x98118F34u)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.fake->state = c.state;
        f.fake->result = c.result;
        // Six cycles of endless rounds would execute six commands. A single one shows that the
        // first failure ended the player.
        EXPECT_EQ(Play(0, 0, 0, 6, f).size(), 1u);
        EXPECT_TRUE(f.handler.Player(0).Finished());
        // The outcome goes to all three recorded commands, including the two that were never
        // replayed, so no caller is left waiting.
        for (auto& cmd : f.commands) {
            EXPECT_EQ(cmd->LastState(), c.recordedState);
            EXPECT_EQ(cmd->LastError(), c.recordedError);
        }
    }
}

TEST(SequencePlayer, WaitStepsAndRunningCommands) {
    Fixture f;
    f.Sequence(kCmdStartSequenceRecording, 16, {0});
    f.Wait(0.0);
    f.Record(4201);
    f.Wait(2.0);
    f.Record(4202);
    f.fake->state = kCommandActive;  // the first replay keeps running
    // Four steps were recorded, two waits and two commands, so the last index is 3.
    EXPECT_EQ(f.Start(UINT64_MAX, 1, 0, 3), 0);
    f.handler.CyclicPrepare(0);  // wait 0
    EXPECT_TRUE(f.fake->types.empty());
    // Even a wait of 0 seconds takes up its own cycle; the command after it is executed one cycle
    // later.
    f.handler.CyclicPrepare(10);  // next cycle: the command
    ASSERT_EQ(f.fake->types.size(), 1u);
    f.handler.CyclicPrepare(20);  // still running: nothing
    // The index stays on the running command. The wait behind it may start only when that command
    // has finished.
    EXPECT_EQ(f.handler.Player(0).CurrentIndex(), 1u);
    // Position 7 is right behind the prefix "obj": with its quotes, colon and space.
    EXPECT_EQ(f.log.logger.lines.back().find("Wait: 0.00 seconds."), 7u);
}

TEST(ReplayCommand, ResultAndFeedbackAccess) {
    PlanarTestCommand held(4201, 32);
    auto* replay = MemNew<ReplayCommand>(&held);
    // The replay holds a reference to the recorded command from its construction until its own
    // last Release, which brings the count back to 1.
    EXPECT_EQ(held.refs, 2);
    HRESULT code = S_OK_;
    int32_t result = 0;
    replay->CommandGetResult(&code, &result);
    EXPECT_EQ(code, Hr(0x98118F51u));
    CommandFeedbackRecord r{};
    replay->CommandReadFeedback(&code, &r, 20);
    EXPECT_EQ(code, Hr(0x98118F51u));
    replay->CommandComplete(int32_t(0x98118151u));
    // A second completion does not simply lose: the stored result turns into 0x98118FF0, even
    // though the first one was an error too.
    replay->CommandComplete(0);  // second completion
    replay->CommandGetResult(&code, &result);
    EXPECT_EQ(uint32_t(result), 0x98118FF0u);
    replay->CommandReadFeedback(&code, &r, 20);
    EXPECT_EQ(code, Hr(0x98118F51u));  // nothing written
    const CommandFeedbackRecord written{kCommandActive, 0, 5, 6};
    replay->CommandWriteFeedback(&code, &written, 24);
    // The size has to match exactly. 24 bytes are refused and 20 are accepted in the next call.
    EXPECT_EQ(code, Hr(0x98118FF0u));
    replay->CommandWriteFeedback(&code, &written, 20);
    replay->CommandReadFeedback(&code, &r, 20);
    EXPECT_EQ(code, S_OK_);
    // The written state was Active, but the negative result overrides state and error, while the
    // detail fields still come from the written record.
    EXPECT_EQ(r.state, kCommandDone);  // the negative result shows through
    EXPECT_EQ(uint32_t(r.errorId), 0x98118FF0u);
    EXPECT_EQ(r.detailWord, 5u);
    void* out = nullptr;
    EXPECT_EQ(replay->QueryInterface(kIidMcCommand, &out), S_OK_);
    // A successful QueryInterface adds a reference, which this gives back. The failing one below
    // adds none, so the second Release is the last.
    replay->Release();
    EXPECT_EQ(replay->QueryInterface(kIidMcCommandTarget, &out), Hr(0x9811071Au));
    code = S_OK_;
    uint64_t value = 0;
    replay->PeekChannel(&code, &value, sizeof value);
    EXPECT_EQ(code, Hr(0x98118F73u));
    replay->Release();
    EXPECT_EQ(held.refs, 1);
}

// The preparation and execution tasks pass feedback through a replayed
// command every cycle: writing and reading it must not allocate.
TEST(ReplayCommand, FeedbackWriteReadAllocatesNothing) {
    PlanarTestCommand held(4201, 32);
    auto* replay = MemNew<ReplayCommand>(&held);
    // Completed with 0, so no error overrides the written record and the detail can be compared at
    // the end.
    replay->CommandComplete(0);
    const CommandFeedbackRecord record{kCommandActive, 0, 6, 0};
    CommandFeedbackRecord out{};
    HRESULT code = S_OK_;
    // One write and one read before counting, so that only the repeated cycle is measured.
    replay->CommandWriteFeedback(&code, &record, 20);
    replay->CommandReadFeedback(&code, &out, 20);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) {
        replay->CommandWriteFeedback(&code, &record, 20);
        replay->CommandReadFeedback(&code, &out, 20);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(out.detailWord, 6u);
    replay->Release();
}

// The writer never picks the slot being read, nor the newest.
TEST(FeedbackTripleBuffer, WriterAvoidsTheSlotBeingRead) {
    FeedbackTripleBuffer buffer;
    uint32_t n = 0;
    CommandFeedbackRecord r{};
    // Computes the slot in advance from the same indices that Write will use. This holds only
    // because no second thread moves them in between.
    auto write = [&] {
        const uint8_t w = buffer.WriteIndex(), rd = buffer.ReadIndex();
        const uint8_t slot = FeedbackTripleBuffer::PickWriteSlot(w, rd);
        EXPECT_NE(slot, rd);
        EXPECT_NE(slot, w);
        EXPECT_LT(slot, 3);
        buffer.Write({int32_t(++n), 0, 0, 0});
    };
    // A read must deliver the newest record. Records overwritten in between, as after two writes
    // in a row, are dropped and never delivered late.
    auto read = [&] {
        ASSERT_TRUE(buffer.Read(&r));
        EXPECT_EQ(uint32_t(r.state), n);
    };
    EXPECT_FALSE(buffer.Read(&r));
    // write, read, write, write, read, write, write
    write();
    read();
    write();
    write();
    read();
    write();
    write();
    read();
    // Every (write, read) pair of indices.
    for (uint8_t w : {0, 1, 2, 4})
        for (uint8_t rd : {0, 1, 2, 4}) {
            // 4 is not a slot number. The pairs left out have a read slot although nothing was
            // written; the remaining 13 are checked, and with three slots and at most two excluded
            // one is always free.
            if (w == 4 && rd != 4) continue;
            const uint8_t s = FeedbackTripleBuffer::PickWriteSlot(w, rd);
            EXPECT_NE(s, w);
            EXPECT_NE(s, rd);
            EXPECT_LT(s, 3);
        }
}

}  // namespace
