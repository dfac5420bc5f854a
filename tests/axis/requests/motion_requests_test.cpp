// The request classes of the motion commands, end to end: a requester's
// command through conversion and the dispatcher into the test axis, its
// checks in their order with their exact messages and codes, and the
// commands they build running on the axis.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "axis/support/motion_requesters.h"
#include "ortelia/ortelia.h"

namespace {

// Velocity, acceleration, deceleration and jerk are each a tenth of the maxima set in the fixture,
// so these limits run unclipped.
constexpr DynamicLimits kMoveDynamics{10, 100, 100, 1000};

// Each test gets a fresh axis with maxima and position limits of -1000 to 1000 already set.
// Requests go through owner.Execute, and Cycles then advances the axis over a span of time whose
// end is included, which is why later spans start one millisecond after the previous one.
class MotionRequests : public ::testing::Test, public MotionRequestWorld {
protected:
    MotionRequests() {
        owner.provider.maxima = {100, 1000, 1000, 10000};
        owner.provider.limits = {true, -1000, 1000};
    }
    // The axis at rest at `position` with nothing running.
    void PlaceAt(double position) {
        // The setpoint and the position held at standstill are set together, so both agree on
        // where the axis rests.
        owner.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, position, 0, 0.0));
        owner.executor.Standstill().SetHoldPosition(position);
    }
};

TEST_F(MotionRequests, PositionMoveVelocityZeroIsRefusedSilentlyDefaultTakesTheAxisDefault) {
    // Only the velocity is zero, so the code has to come from it. The refusal writes no log entry,
    // yet the requester still receives the code.
    TestRequesterCommand* zero = MoveAbsolute(50.0, DynamicLimits{0.0, 100, 100, 1000});
    EXPECT_EQ(owner.Execute(zero), Hr(0x98118146u));
    EXPECT_TRUE(owner.logger.entries.empty());
    EXPECT_EQ(LastError(zero), int32_t(0x98118146u));

    owner.provider.defaults["MC_MoveAbsolute"] = DynamicLimits{20, 100, 100, 1000};
    TestRequesterCommand* byDefault = MoveAbsolute(100.0, DynamicLimits{kPlcDefault, 100, 100, 1000});
    ASSERT_EQ(owner.Execute(byDefault), S_OK_);
    // Reaching 20 with acceleration 100 and jerk 1000 takes 20/100 + 100/1000 = 0.3 s, well inside
    // this run. The highest velocity seen therefore shows that the default 20 was used and not the
    // maximum of 100.
    Cycles(0, 3000 * kMotionMs);
    double peak = 0.0;
    for (const AxisSetpoint& s : owner.outputs) peak = std::fmax(peak, s.values[0]);
    EXPECT_NEAR(peak, 20.0, 1e-9);
}

TEST_F(MotionRequests, PositionMoveTargetAgainstTheLimitsAndTheStart) {
    owner.provider.limits = {true, 0.0, 10.0};
    PlaceAt(5.0);
    // The log size is compared before and after, since this refusal is reported by code only.
    const size_t logged = owner.logger.entries.size();
    EXPECT_EQ(owner.Execute(MoveAbsolute(20.0, kMoveDynamics)), kHrPositionLimitViolated);
    EXPECT_EQ(owner.logger.entries.size(), logged);
    // Standing outside the limits the axis may move back, never further out.
    PlaceAt(15.0);
    EXPECT_EQ(owner.Execute(MoveAbsolute(17.0, kMoveDynamics)), kHrPositionLimitViolated);
    // 12 is still above the upper limit of 10 but nearer to it than 15, and that is enough for the
    // move to be accepted.
    TestRequesterCommand* back = MoveAbsolute(12.0, kMoveDynamics);
    ASSERT_EQ(owner.Execute(back), S_OK_);
    Cycles(0, 2000 * kMotionMs);
    EXPECT_EQ(LastState(back), kCommandDone);
    EXPECT_NEAR(owner.outputs.back().values[2], 12.0, 1e-9);
}

TEST_F(MotionRequests, BufferedMoveBehindACommandWithoutTargetSkipsLimitAndFeedChecks) {
    owner.provider.limits = {true, 0.0, 10.0};
    // A velocity move has no end position, so a move buffered behind it has no known start to
    // check the target or the direction against.
    ASSERT_EQ(owner.Execute(MoveVelocity(5.0, kMoveDynamics)), S_OK_);
    // With the permission withdrawn as well, acceptance of the next move shows that the feed check
    // is skipped along with the limit check.
    owner.provider.feedPositive = false;
    EXPECT_EQ(owner.Execute(MoveAbsolute(20.0, kMoveDynamics, kBufferBuffered)), S_OK_);
    // Aborting, the same target is checked from the axis's state.
    EXPECT_EQ(owner.Execute(MoveAbsolute(20.0, kMoveDynamics, kBufferAborting)), kHrPositionLimitViolated);
}

// A position move lives in a block of the axis's command pool, its status
// in one module block: a burst of moves takes one module block per move,
// and both go back once the move has ended and the axis holds still.
TEST_F(MotionRequests, PositionMoveTakesAPoolBlockItsStatusOneModuleBlock) {
    struct Case {
        const char* name;
        uint32_t type;
        std::function<void(TestRequesterCommand*)> payload;
    };
    const Case cases[] = {
        {"absolute", 4232, [](TestRequesterCommand* c) { c->SetPayload(MoveAbsolutePayload{10.0, kMoveDynamics, 0}); }},
        {"relative", 4256, [](TestRequesterCommand* c) { c->SetPayload(MoveRelativePayload{-5.0, kMoveDynamics, 0}); }},
        {"modulo", 4258,
         [](TestRequesterCommand* c) { c->SetPayload(MoveModuloPayload{8.0, 0, kMoveDynamics, 0, 0}); }},
    };
    // Time carries on across the cases, because the same axis is used throughout; each case takes
    // 3001 ms, so the next one starts right after the last cycle.
    int64_t t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRequesterCommand* move = Keep(MakeRequester(c.type));
        c.payload(move);
        // The counts are taken after the requester and its payload exist, so the differences below
        // show only what executing the command takes.
        const int64_t before = OrteliaGetMemStats().liveBlocks;
        const uint32_t free = owner.executor.Pool().FreeCount();
        ASSERT_EQ(owner.Execute(move), S_OK_);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks - before, 1);
        EXPECT_EQ(owner.executor.Pool().FreeCount(), free - 1);
        // The run goes on past the end of the move, since both blocks are expected back only once
        // the axis holds still.
        Cycles(t, t + 3000 * kMotionMs);
        t += 3001 * kMotionMs;
        EXPECT_EQ(LastState(move), kCommandDone);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
        EXPECT_EQ(owner.executor.Pool().FreeCount(), free);
    }
}

// Every command kind comes from the axis's command pool: the queued command
// lies inside it, and its block goes back once the command has ended. With
// every block taken the heap serves, and the block goes back to the heap.
TEST_F(MotionRequests, EveryCommandKindIsServedByThePool) {
    struct Case {
        // The world is passed in, because the lambdas have no fixture of their own to build
        // commands with.
        const char* name;
        std::function<TestRequesterCommand*(MotionRequests&)> make;
        uint32_t blocks;  // the jog queues its follow-up halt too
    };
    const Case cases[] = {
        {"position", [](MotionRequests& w) { return w.MoveAbsolute(5.0, kMoveDynamics); }, 1},
        {"velocity", [](MotionRequests& w) { return w.MoveVelocity(5.0, kMoveDynamics); }, 1},
        {"jog", [](MotionRequests& w) { return w.Jog(5.0, kMoveDynamics, 0, 0.3); }, 2},
        {"reversing",
         [](MotionRequests& w) { return w.Reversing(2.0, kMoveDynamics, 0.0, 0.0, kMoveDynamics, 0.0); }, 1},
        {"dwell", [](MotionRequests& w) { return w.Dwell(0.1); }, 1},
        {"wait", [](MotionRequests& w) { return w.Wait(0.1, 0.1, 1.0); }, 1},
        {"home", [](MotionRequests& w) { return w.Home(0.0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Aborting and then running one cycle at time 0 ends what the previous kind left behind
        // and returns its blocks. Without this the free count read below would include old
        // commands.
        owner.executor.AbortAll(0);
        Cycles(0, 0);
        PlaceAt(0.0);
        CommandPool& pool = owner.executor.Pool();
        const uint32_t free = pool.FreeCount();
        ASSERT_EQ(owner.Execute(c.make(*this)), S_OK_);
        EXPECT_EQ(pool.FreeCount(), free - c.blocks);
        // This shared pointer keeps the command alive. It goes out of scope at the end of the
        // iteration, before the next abort, so the block can return to the pool.
        const RtSharedPtr<AxisCommand> queued = owner.executor.TailCommand();
        ASSERT_TRUE(queued);
        EXPECT_TRUE(pool.Owns(queued.Get()));
    }
    owner.executor.AbortAll(0);
    Cycles(0, 0);
    PlaceAt(0.0);
    // Five dwells take the five blocks; the sixth comes from the heap.
    CommandPool& pool = owner.executor.Pool();
    while (pool.FreeCount() > 0) ASSERT_EQ(owner.Execute(Dwell(0.1)), S_OK_);
    // The count is read once the pool is empty, so only the sixth dwell shows up in the
    // difference.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    ASSERT_EQ(owner.Execute(Dwell(0.1)), S_OK_);
    EXPECT_FALSE(pool.Owns(owner.executor.TailCommand().Get()));
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks - before, 2);  // the command and its status
    owner.executor.AbortAll(0);
    Cycles(0, 0);
    // Equality with the full block count shows both that no pool block was lost and that the heap
    // command was not put into the pool.
    EXPECT_EQ(pool.FreeCount(), kPoolBlockCount);
}

TEST_F(MotionRequests, PositionMoveTargetChecksNameTheParameter) {
    // 2e200 is finite but beyond the accepted bound of 1e200. Its printed form is long, so only
    // the start of the message is compared, while the infinite distance below prints as "inf" and
    // is compared in full.
    EXPECT_EQ(owner.Execute(MoveAbsolute(2e200, kMoveDynamics)), kHrInvalidFiniteInput);
    ASSERT_EQ(owner.logger.entries.size(), 1u);
    EXPECT_NE(owner.logger.entries[0].text.find("MC_MoveAbsolute: Invalid 'Position' (actual: "), std::string::npos);
    TestRequesterCommand* rel = Keep(MakeRequester(4256));
    rel->SetPayload(MoveRelativePayload{std::numeric_limits<double>::infinity(), kMoveDynamics, 0});
    EXPECT_EQ(owner.Execute(rel), kHrInvalidFiniteInput);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_MoveRelative: Invalid 'Distance' (actual: inf, error ID: 0x98118196)");
    // A target of -5 needs the negative direction, so withdrawing only that permission is enough
    // to refuse the move.
    owner.provider.feedNegative = false;
    EXPECT_EQ(owner.Execute(MoveAbsolute(-5.0, kMoveDynamics)), kHrFeedEnableMissing);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_MoveAbsolute: Direction dependent feed enable permission is missing for movement in negative "
              "direction (error ID: 0x9811819a)");
}

TEST_F(MotionRequests, MoveVelocityMaximumNeedsThePositiveFeedAndRunsAtTheMaximum) {
    owner.provider.feedPositive = false;
    EXPECT_EQ(owner.Execute(MoveVelocity(kPlcMaximum, kMoveDynamics)), kHrFeedEnableMissing);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_MoveVelocity: Direction dependent feed enable permission is missing for movement in positive "
              "direction (error ID: 0x9811819a)");
    owner.provider.feedPositive = true;
    owner.provider.limits = {false, 0.0, 0.0};
    // The maximum is given in two forms, as a marker for the target and as the PLC value for the
    // velocity limit; both come out as 100. Speeding up takes 100/1000 + 1000/10000 = 0.2 s, so
    // the output is steady well before the end of the run.
    TestRequesterCommand* v = MoveVelocity(kMaximumMarker, DynamicLimits{kPlcMaximum, 1000, 1000, 10000});
    ASSERT_EQ(owner.Execute(v), S_OK_);
    Cycles(0, 1000 * kMotionMs);
    EXPECT_EQ(owner.outputs.back().values[0], 100.0);
    // A velocity move stays active after reaching its speed, since it has no target that could end
    // it.
    EXPECT_EQ(LastState(v), kCommandActive);
}

TEST_F(MotionRequests, MoveVelocityRangeHasTheTolerance) {
    const double vmax = owner.provider.maxima.velocity;
    // Doubles near 100 are about 1.4e-14 apart, so adding 1e-13 really exceeds the maximum and
    // does not round back to it. The tolerance has to absorb it, while the 1e-6 below is too much.
    EXPECT_EQ(owner.Execute(MoveVelocity(vmax + 1e-13, kMoveDynamics)), S_OK_);
    EXPECT_EQ(owner.Execute(MoveVelocity(-vmax - 1e-13, kMoveDynamics)), S_OK_);
    const size_t logged = owner.logger.entries.size();
    EXPECT_EQ(owner.Execute(MoveVelocity(vmax + 1e-6, kMoveDynamics)), kHrInvalidVelocity);
    ASSERT_EQ(owner.logger.entries.size(), logged + 1);
    // This refusal is logged as an error, whereas a jog with too high a velocity is logged as a
    // warning.
    EXPECT_EQ(owner.logger.entries.back().type, kLogTypeError);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_MoveVelocity: Invalid 'TargetVelocity' (expected_min: -100.000000, expected_max: 100.000000, "
              "actual: 100.000001, reason: value must be valid command value, error ID: 0x98118146)");
}

TEST_F(MotionRequests, JogChecksItsTimeoutAndQueuesItsHaltBuffered) {
    TestRequesterCommand* bad = Jog(5.0, kMoveDynamics, 0, 0.0);
    EXPECT_EQ(owner.Execute(bad), kHrInvalidInput);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_MoveJog: Invalid 'TimeoutDuration' (actual: 0.000000, reason: value must be positive and finite, "
              "error ID: 0x98118148)");
    EXPECT_EQ(owner.logger.entries.back().type, kLogTypeWarning);
    // 1000 is ten times the maximum velocity, and the timeout is valid this time, so the velocity
    // is what fails.
    EXPECT_EQ(owner.Execute(Jog(1e3, kMoveDynamics, 0, 1.0)), kHrInvalidVelocity);
    EXPECT_EQ(owner.logger.entries.back().type, kLogTypeWarning);

    TestRequesterCommand* jog = Jog(5.0, kMoveDynamics, 0, 1.0);
    ASSERT_EQ(owner.Execute(jog), S_OK_);
    // The jog itself has taken over; the one queued command is the halt that will follow it.
    EXPECT_EQ(owner.executor.QueuedCount(), 1u);
    EXPECT_EQ(owner.executor.TailCommand()->GetKind(), kKindMotion);
    const uint8_t held = 1;
    for (int64_t t = 0; t <= 500 * kMotionMs; t += kMotionMs) {
        // The word is written before each cycle, as by a requester that keeps asking for motion.
        // Without fresh words a jog ends once its timeout has passed.
        jog->WriteUpdate(&held, 1);
        ASSERT_EQ(owner.Cycle(t), S_OK_);
    }
    EXPECT_EQ(owner.outputs.back().values[0], 5.0);
    const uint8_t released = 0;
    // A single released word is enough: the jog slows down, and the buffered halt brings the axis
    // to standstill.
    jog->WriteUpdate(&released, 1);
    Cycles(501 * kMotionMs, 1500 * kMotionMs);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
    EXPECT_EQ(LastState(jog), kCommandDone);
    EXPECT_EQ(LastError(jog), 0);
    // The halt made behind it never set the requester back.
    std::vector<int32_t> states;
    for (size_t i = 0; i < jog->feedback.size(); ++i) states.push_back(jog->StateOf(i));
    // Each state appears once and in this order, so the halt must not report through the jog's
    // requester.
    EXPECT_EQ(states, (std::vector<int32_t>{kCommandReady, kCommandActive, kCommandDone}));
}

TEST_F(MotionRequests, JogWithoutFreshWordsEndsAfterItsTimeout) {
    // No word is written in this test. The axis still moves at 150 ms, inside the timeout of 0.2
    // s. Slowing from 5 with jerk 1000 takes about 2 * sqrt(5/1000) = 0.14 s, so it rests long
    // before 1000 ms.
    TestRequesterCommand* jog = Jog(5.0, kMoveDynamics, 1, 0.2);
    ASSERT_EQ(owner.Execute(jog), S_OK_);
    Cycles(0, 150 * kMotionMs);
    EXPECT_GT(owner.outputs.back().values[0], 0.0);
    Cycles(151 * kMotionMs, 1000 * kMotionMs);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
}

TEST_F(MotionRequests, HaltAndStopEndAtRestStopBlocksUntilReleased) {
    ASSERT_EQ(owner.Execute(MoveVelocity(10.0, kMoveDynamics)), S_OK_);
    Cycles(0, 500 * kMotionMs);
    // Stopping from 10 with deceleration 50 and jerk 500 takes 10/50 + 50/500 = 0.3 s, which the
    // second run covers.
    TestRequesterCommand* stop = Stop(DynamicLimits{10, 50, 50, 500});
    Raw8 held{};
    // The first byte holds the request. It is written before the command is executed, so the stop
    // counts as requested from its first cycle.
    held.bytes[0] = 1;
    stop->WriteUpdate(&held, sizeof held);
    ASSERT_EQ(owner.Execute(stop), S_OK_);
    EXPECT_EQ(owner.executor.StateCode(), kKindStopActive);
    EXPECT_EQ(owner.Execute(Halt(kMoveDynamics)), kHrCommandNotAllowed);
    Cycles(501 * kMotionMs, 1500 * kMotionMs);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    // Done and blocking are separate: the stop reports done when the axis rests, while the axis
    // stays in the stop state for as long as the request is held.
    EXPECT_EQ(LastState(stop), kCommandDone);
    EXPECT_EQ(owner.executor.StateCode(), kKindStopActive);
    const Raw8 off{};
    stop->WriteUpdate(&off, sizeof off);
    // Dropping the request takes effect in a cycle, not at the write, so the axis has to run
    // before the state is read.
    Cycles(1501 * kMotionMs, 1502 * kMotionMs);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
    // The same kind of command was refused while the stop was held; now it is accepted and
    // finishes from rest.
    TestRequesterCommand* halt = Halt(kMoveDynamics, kBufferBuffered);
    EXPECT_EQ(owner.Execute(halt), S_OK_);
    Cycles(1503 * kMotionMs, 1510 * kMotionMs);
    EXPECT_EQ(LastState(halt), kCommandDone);
}

TEST_F(MotionRequests, StopOfARequesterThatNeverWritesEndsAtRest) {
    ASSERT_EQ(owner.Execute(MoveVelocity(10.0, kMoveDynamics)), S_OK_);
    Cycles(0, 100 * kMotionMs);
    TestRequesterCommand* stop = Stop(DynamicLimits{10, 50, 50, 500});
    // Nothing has been written to the requester, so there is no request to wait for and the axis
    // leaves the stop state by itself once it rests.
    ASSERT_EQ(owner.Execute(stop), S_OK_);
    EXPECT_EQ(owner.executor.StateCode(), kKindStopActive);
    Cycles(101 * kMotionMs, 1000 * kMotionMs);
    EXPECT_EQ(LastState(stop), kCommandDone);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
}

TEST_F(MotionRequests, StopWhileAnEarlierStopNoLongerRequestedIsRefusedByItsBufferMode) {
    ASSERT_EQ(owner.Execute(MoveVelocity(10.0, kMoveDynamics)), S_OK_);
    Cycles(0, 100 * kMotionMs);
    TestRequesterCommand* first = Stop(DynamicLimits{10, 50, 50, 500});
    ASSERT_EQ(owner.Execute(first), S_OK_);
    const Raw8 off{};
    first->WriteUpdate(&off, sizeof off);
    // Only two milliseconds pass, too few to come to rest, so the stop is still slowing the axis
    // but its request is gone.
    Cycles(101 * kMotionMs, 102 * kMotionMs);
    ASSERT_EQ(owner.executor.StateCode(), kKindStopNotBlocking);
    // The second stop is refused for its aborting buffer mode and not with kHrCommandNotAllowed,
    // the code a halt gets while a stop is held.
    EXPECT_EQ(owner.Execute(Stop(DynamicLimits{10, 50, 50, 500})), kHrInvalidBufferMode);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_Stop: Invalid 'BufferMode' (actual: 'Aborting', error ID: 0x9811813c)");
}

TEST_F(MotionRequests, DwellTimeChecksInOrder) {
    // Both the buffer mode and the time are wrong, and the code shows that the mode is tested
    // first. The next call keeps the negative time but uses the helper's default mode, so the time
    // is what fails.
    EXPECT_EQ(owner.Execute(Dwell(-1.0, kBufferAborting)), kHrInvalidBufferMode);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_DwellTime: 'BufferMode' must have value 'Buffered' (error ID: 0x9811813c)");
    EXPECT_EQ(owner.Execute(Dwell(-1.0)), kHrInvalidInput);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_DwellTime: Invalid 'DwellTime' (expected: >=0, actual: -1.000000, error ID: 0x98118148)");
    // Behind a command that does not end at rest: refused without a message.
    ASSERT_EQ(owner.Execute(MoveVelocity(10.0, kMoveDynamics)), S_OK_);
    // Both refusals below have to leave the log at this size, as the caller learns of them by code
    // alone.
    const size_t logged = owner.logger.entries.size();
    EXPECT_EQ(owner.Execute(Dwell(1.0)), kHrCommandRefusedNow);
    EXPECT_EQ(owner.Execute(Wait(0.1, 0.1, 1.0)), kHrCommandRefusedNow);
    EXPECT_EQ(owner.logger.entries.size(), logged);
}

TEST_F(MotionRequests, WaitChecksItsDurations) {
    struct Case {
        double tolerance, wait, timeout;
        HRESULT result;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The timeout must be greater than the wait: 0.5 against 0.5 fails and 0.6 passes. Infinity is
    // refused, since only the ignore values switch the timeout off. A negative tolerance gets the
    // code for finite inputs, and the default value is not accepted as a wait.
    const Case cases[] = {
        {0.1, 0.5, 0.5, kHrInvalidWaitDuration},   {0.1, 0.5, inf, kHrInvalidWaitDuration},
        {0.1, 0.5, kIgnoreMarker, S_OK_},          {0.1, 0.5, kPlcIgnore, S_OK_},
        {0.1, 0.5, 0.6, S_OK_},                    {-0.1, 0.5, 1.0, kHrInvalidFiniteInput},
        {0.1, kPlcDefault, 1.0, kHrInvalidWaitDuration}, {0.1, -1.0, 1.0, kHrInvalidWaitDuration},
    };
    for (const Case& c : cases) {
        TestRequesterCommand* w = Wait(c.tolerance, c.wait, c.timeout);
        EXPECT_EQ(owner.Execute(w), c.result) << c.tolerance << " " << c.wait << " " << c.timeout;
        // An accepted wait would stay on the axis, so it is aborted to let the next row start
        // without a predecessor.
        owner.executor.AbortAll(0);
    }
    Wait(0.1, 0.5, 0.5);
    // The helper stores each command it builds, so the newest one is the last in the list.
    owner.Execute(requesters.back().get());
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_WaitForStableActualPosition: Invalid 'TimeoutDuration' (expected_min: 0.500000, actual: 0.500000, "
              "reason: value must be valid command value greater than 'WaitDuration' or 'Ignore', error ID: "
              "0x981181b7)");
}

TEST_F(MotionRequests, ReversingTestsTargetsBeforeDwellTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second dwell time of -1 is wrong too, yet the message names the target. With the target
    // made valid in the next call, the dwell time is reported.
    EXPECT_EQ(owner.Execute(Reversing(nan, kMoveDynamics, 0.0, 1.0, kMoveDynamics, -1.0)), kHrInvalidInput);
    EXPECT_EQ(owner.logger.entries.back().text, "ReversingSequence: Invalid target position (error ID: 0x98118148)");
    EXPECT_EQ(owner.Execute(Reversing(0.0, kMoveDynamics, 0.0, 1.0, kMoveDynamics, -1.0)), kHrInvalidInput);
    EXPECT_EQ(owner.logger.entries.back().text, "ReversingSequence: Invalid dwell time (error ID: 0x98118148)");
    // Targets and dwell times are valid now, so the dynamics of the second move are reached; their
    // acceleration of 0.5 lies below the minimum of 1.
    EXPECT_EQ(owner.Execute(Reversing(0.0, kMoveDynamics, 0.0, 1.0, DynamicLimits{10, 0.5, 100, 1000}, 0.0)),
              kHrInvalidAcceleration);
    EXPECT_EQ(owner.logger.entries.back().text,
              "ReversingSequence: Invalid 'Acceleration' (reason: value must be valid acceleration value, actual: "
              "0.500000, error ID: 0x981181a9)");
}

TEST_F(MotionRequests, HomeChecksTheAxisStateAndThePosition) {
    TestRequesterCommand* far = Home(1e201);
    EXPECT_EQ(owner.Execute(far), kHrInvalidFiniteInput);
    // This refers to a string inside the log, so it must be read before another command is
    // executed and may add entries. The text is checked at its start and its end, as the many
    // digits between them are left to the formatter.
    const std::string& text = owner.logger.entries.back().text;
    EXPECT_EQ(text.rfind("MC_Home: Invalid 'Position' (actual: 1", 0), 0u) << text;
    EXPECT_NE(text.find(", error ID: 0x98118196)"), std::string::npos);
    EXPECT_EQ(LastError(far), int32_t(0x98118196u));
    // Homing needs an axis that is not moving, so a velocity move is started first and is still
    // running when the valid position 0.0 is refused.
    ASSERT_EQ(owner.Execute(MoveVelocity(10.0, kMoveDynamics)), S_OK_);
    Cycles(0, 10 * kMotionMs);
    EXPECT_EQ(owner.Execute(Home(0.0)), kHrCommandRefusedNow);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_Home: Command not allowed in current axis state (error ID: 0x98118151)");
}

}  // namespace
