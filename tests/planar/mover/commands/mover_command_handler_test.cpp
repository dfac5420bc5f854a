/*
 * Sends commands to a planar mover and checks the three places an outcome can show: the value
 * Submit returns, the feedback the command receives, and the node state or log lines afterwards.
 * Each test queues a command, fills its payload with Put, submits it and then steps the cycles
 * with Run. A record that fails its view is answered through the return value and gets no
 * feedback, while a command that is read but cannot run returns 0 and carries its error in the
 * feedback. Commands that need a moving or enabled mover call Enable first, because the mover
 * starts disabled.
 */
#include "planar/mover/commands/mover_command_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>
#include <string>

#include "motion/dynlimits/dyn_limit.h"

#include "planar/mover/planar_mover_component.h"
#include "planar/support/planar_component_world.h"
#include "planar/support/planar_test_support.h"
#include "mover_dispatch_fixture.h"

namespace {
namespace mover_command_handler_test {

using Dispatch = MoverDispatch;

TEST_F(Dispatch, EnableAndDisableEndDone) {
    PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
    ASSERT_EQ(Submit(enable), 0);
    Run(5);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarEnabled);
    ASSERT_FALSE(enable.feedback.empty());
    // State 3 alone is no proof of success: a rejected command also ends in state 3, so the error
    // has to be checked with it.
    EXPECT_EQ(enable.LastState(), 3);
    EXPECT_EQ(enable.LastError(), 0);
    PlanarTestCommand& disable = Queue(mover_command::kDisable, 16);
    ASSERT_EQ(Submit(disable), 0);
    Run(5);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
    ASSERT_FALSE(disable.feedback.empty());
    EXPECT_EQ(disable.LastState(), 3);
}

TEST_F(Dispatch, TriggerErrorCodesAndTargets) {
    // A code that fits in 16 bits is completed with the high half 0x9811, so 0x4550 becomes
    // 0x98114550 and the target stays enabled. A code that already has a high half, or 0, raises
    // 0x98118F3A instead and moves the target to disabled.
    const struct {
        uint32_t code;
        int32_t error;
        uint16_t target;
    } cases[] = {{0x4550, int32_t(0x98114550u), kTargetEnabled},
                 {0x81BE, int32_t(0x981181BEu), kTargetEnabled},
                 {0x98114550u, int32_t(0x98118F3Au), kTargetDisabled},
                 {0, int32_t(0x98118F3Au), kTargetDisabled}};
    for (const auto& c : cases) {
        Enable();
        PlanarTestCommand& trigger = Queue(mover_command::kTriggerError, 16);
        trigger.Put(0, c.code);
        ASSERT_EQ(Submit(trigger), 0);
        ASSERT_FALSE(trigger.feedback.empty()) << c.code;
        EXPECT_EQ(trigger.LastState(), 3) << c.code;
        EXPECT_EQ(trigger.LastError(), 0) << c.code;
        // The trigger is already done when Submit returns; the node's error and target are read
        // one cycle later.
        Run(1);
        EXPECT_EQ(mover.Core().Node().Error(), c.error) << c.code;
        EXPECT_EQ(mover.Core().Node().Target(), c.target) << c.code;
        // Reset and disable bring the node back for the next row, whose Enable asserts that the
        // node is enabled after five cycles.
        PlanarTestCommand& reset = Queue(mover_command::kReset, 16);
        ASSERT_EQ(Submit(reset), 0);
        Run(5);
        PlanarTestCommand& disable = Queue(mover_command::kDisable, 16);
        Submit(disable);
        Run(5);
    }
}

TEST_F(Dispatch, RecordsThatDoNotFitTheirViewAreRefused) {
    // Enable is accepted with 16 bytes elsewhere, so the 12 bytes alone cause this refusal.
    PlanarTestCommand& shortEnable = Queue(mover_command::kEnable, 12);
    EXPECT_EQ(Submit(shortEnable), int32_t(0x98118FE3u));
    EXPECT_TRUE(shortEnable.feedback.empty());
    // Type and size match a valid enable, so only the kind can be what is refused.
    PlanarTestCommand wrongKind(mover_command::kEnable, 16, 1);
    EXPECT_NE(Submit(wrongKind), 0);
    PlanarTestCommand& unknown = Queue(4999, 16);
    EXPECT_EQ(Submit(unknown), int32_t(0x98118143u));
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
}

// A path limit {0, v, -d, a, -j, j} as a descriptor at `offset` of the payload.
void PutPathLimit(PlanarTestCommand& c, uint32_t offset, double v, double a, double j, uint16_t version = 32) {
    // The header takes 8 bytes and the six doubles follow at +8 to +48, which makes 8 + 6 * 8 = 56
    // bytes, the number written at +4. Callers must leave that much room in the payload.
    c.Put(offset, version);
    c.Put(offset + 2, uint16_t(17));
    c.Put(offset + 4, uint32_t(56));
    // There is no separate deceleration argument: the negated a is used for it.
    const double values[6] = {0, v, -a, a, -j, j};
    for (int i = 0; i < 6; ++i) c.Put(offset + 8 + 8 * i, values[i]);
}

TEST_F(Dispatch, ACommandToADisabledMoverIsRejectedOnceWithItsState) {
    PlanarTestCommand& move = Queue(mover_command::kMoveToPosition, 56);
    move.Put(0, 10.0);
    move.Put(8, 20.0);
    // Through the preparation ring: its drain tells the rejection listener.
    mover.Logger().Level() = tlVerbose;
    // Starts at -1 so that S_OK_ can only come from SubmitCommand having written it.
    HRESULT queued = -1;
    mover.SubmitCommand(&queued, &move);
    ASSERT_EQ(queued, S_OK_);
    mover.CyclicPrepare(now);
    ASSERT_FALSE(move.feedback.empty());
    EXPECT_EQ(move.LastState(), 3);
    EXPECT_EQ(move.LastError(), int32_t(0x98118151u));
    // The low half gives the reason and the high half the node state, both 1 here. The track tests
    // build such a word from kDetailRejected and kPlanarDisabled shifted up by 32.
    EXPECT_EQ(move.Field<uint64_t>(move.feedback.size() - 1, 8), 0x0000000100000001ull);
    EXPECT_EQ(Logged("MoveToPosition: targetPosition (10.000, 20.000, 0.000, 0x00000000), useOrientation false."), 1u);
    EXPECT_EQ(Logged("Command rejected (error ID: 0x98118151)."), 1u);
    // A command that runs and ends later leaves no such line.
    Enable();
    PlanarTestCommand& later = Queue(mover_command::kMoveX, 32);
    later.Put(0, 1.0);
    later.Put(8, uint16_t(1));
    mover.SubmitCommand(&queued, &later);
    mover.CyclicPrepare(now);
    // The cycle limit turns a move that never ends into a failed check instead of an endless loop.
    for (int i = 0; i < 5000 && later.LastState() != 3; ++i) Run(1);
    EXPECT_EQ(later.LastState(), 3);
    // The log is not cleared, so a count still at 1 means the second command added no rejection
    // line.
    EXPECT_EQ(Logged("Command rejected"), 1u);
}

TEST_F(Dispatch, LogLinesOfTheCommands) {
    Enable();
    // Angles go in as radians and are logged in degrees, so pi / 2 prints as 90.000. For X and Y
    // the mode picks the line: 3 logs a velocity move, 4 a halt and 2 nothing.
    const struct {
        uint32_t type, size;
        double value;
        uint16_t mode, second;
        int32_t turns;
        const char* line;  // null: no line of its own
    } cases[] = {
        {mover_command::kMoveC, 32, std::numbers::pi / 2, 1, 2, 1, "MoveC: targetPosition 90.000, direction ShortestWay, turns 1."},
        {mover_command::kMoveC, 32, 0.0, 1, 9, 0, "direction <Unknown Direction>, turns 0."},
        {mover_command::kMoveX, 32, 5.0, 3, 0, 0, "MoveVelocityX: targetVelocity 5.000."},
        {mover_command::kMoveY, 32, 0.0, 4, 0, 0, "HaltY."},
        {mover_command::kMoveA, 24, std::numbers::pi, 1, 0, 0, "MoveA: targetPosition 180.000."},
        {mover_command::kMoveX, 32, 3.0, 2, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        const size_t before = world.server.logs.size();
        PlanarTestCommand& cmd = Queue(c.type, c.size);
        cmd.Put(0, c.value);
        cmd.Put(8, c.mode);
        if (c.type == mover_command::kMoveC) {
            cmd.Put(16, c.second);
            cmd.Put(20, c.turns);
        }
        ASSERT_EQ(Submit(cmd), 0);
        if (c.line) {
            // Logged searches the whole log of the test, not just this row's lines, so a new row
            // needs text that no earlier row has produced.
            EXPECT_EQ(Logged(c.line), 1u) << c.line;
        } else {
            EXPECT_EQ(world.server.logs.size(), before);
        }
        // The halt and its 3000 cycles let the motion of this row end before the next command is
        // submitted.
        PlanarTestCommand& halt = Queue(mover_command::kHalt, 16);
        Submit(halt);
        Run(3000);
    }
    PlanarTestCommand& external = Queue(mover_command::kStartExternal, 24);
    external.Put(8, uint16_t(7));
    Submit(external);
    EXPECT_EQ(Logged("StartExternalSetpointGeneration: mode <Unknown Set Position Mode>."), 1u);
    PlanarTestCommand& push = Queue(mover_command::kPushX, 24);
    push.Put(0, 2.5);
    push.Put(8, 10.0);
    Submit(push);
    EXPECT_EQ(Logged("PushX: force 2.500, forceRamp 10.0."), 1u);
}

TEST_F(Dispatch, WhileASequenceRecordsCommandsAreRecordedNotRun) {
    PlanarTestCommand& record = Queue(175, 16, 1);
    ASSERT_EQ(Submit(record), 0);
    EXPECT_EQ(mover.Sequences().State(), RecordedSequenceHandler::kRecording);
    PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
    // The 0 here means the command was taken into the recording, not that it was carried out.
    EXPECT_EQ(Submit(enable), 0);
    // Five cycles are enough for an enable to take effect in the other tests, so a node still
    // disabled shows that it did not run.
    Run(5);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
    EXPECT_EQ(mover.Sequences().CurrentRecording().Count(), 1u);
}

TEST_F(Dispatch, SetPositionPlacesTheDisabledMover) {
    PlanarTestCommand& set = Queue(mover_command::kSetPosition, 40);
    set.Put(0, 100.0);
    set.Put(8, 50.0);
    set.Put(16, std::numbers::pi);
    ASSERT_EQ(Submit(set), 0);
    EXPECT_EQ(Logged("SetPosition: position (100.000, 50.000, 180.000, 0x00000000)."), 1u);
    EXPECT_EQ(set.LastState(), 3);
    EXPECT_EQ(set.LastError(), 0);
    // No cycle is run: the position is in the hardware's actual state as soon as Submit returns.
    EXPECT_EQ(mover.Core().Hardware().GetActualState().position[0], 100.0);
    EXPECT_EQ(mover.Core().Hardware().GetActualState().position[1], 50.0);
}

// A constraint outside the record is the command's result, as a record too
// short: its feedback is never written, nothing past the record is read.
TEST_F(Dispatch, DynamicsConstraintsAreReadInsideTheRecordOnly) {
    Enable();
    constexpr int32_t kOutside = int32_t(0x98118FE3u);
    // MoveZ has a fixed part of 24 bytes and a descriptor takes 56, so offset 24 in an 80 byte
    // record fits exactly. From offset 40 it would end at 96, and at 76 even the 8 byte header
    // would end at 84.
    const struct {
        uint32_t size;
        uint32_t offset;
        double velocity;
        uint16_t version;
        int32_t error;  // 0: taken by the motion object; kOutside: the result
    } cases[] = {
        {24, 24, 1.0, 32, 0},                             // the offset at the end: no constraint
        {80, 24, -1.0, 32, int32_t(0x98118140u)},         // an invalid limit
        {80, 24, 1.0, 31, int32_t(0x98118148u)},          // a descriptor of another version
        {80, 40, 1.0, 32, kOutside},                      // runs past the record
        {80, 96, 1.0, 32, kOutside},                      // points outside
        {80, 16, 1.0, 32, kOutside},                      // inside the fixed part
        {80, 76, 1.0, 32, kOutside},                      // no room for the descriptor's header
    };
    for (const auto& k : cases) {
        PlanarTestCommand& z = Queue(mover_command::kMoveZ, k.size);
        z.Put(0, 1.0);
        z.Put(8, uint16_t(1));
        z.Put(12, k.offset);
        // Offsets count from the start of the record, but Put counts from the payload, which
        // begins 8 bytes later.
        if (k.size >= k.offset - 8 + 56 && k.offset >= 24) {
            PutPathLimit(z, k.offset - 8, k.velocity, 10, 100, k.version);
        } else if (k.offset >= 24 && k.offset + 8 <= k.size) {
            // Row 40 gets a well-formed header, so its refusal comes from the length and not from
            // bad header values.
            z.Put(k.offset - 8, uint16_t(32));
            z.Put(k.offset - 6, uint16_t(17));
            z.Put(k.offset - 4, uint32_t(56));
        }
        if (k.error == kOutside) {
            EXPECT_EQ(Submit(z), kOutside) << k.offset;
            EXPECT_TRUE(z.feedback.empty()) << k.offset;
            // Nothing was started, so there is no motion to halt.
            continue;
        }
        ASSERT_EQ(Submit(z), 0) << k.offset;
        ASSERT_FALSE(z.feedback.empty()) << k.offset;
        if (k.error != 0) {
            EXPECT_EQ(z.LastError(), k.error) << k.offset;
            EXPECT_EQ(z.Field<uint64_t>(z.feedback.size() - 1, 8), 6u) << k.offset;
        } else {
            // Only the view's error is excluded; what the motion object makes of a move without a
            // constraint is left open.
            EXPECT_NE(z.LastError(), int32_t(0x98118FE3u));
        }
        PlanarTestCommand& halt = Queue(mover_command::kHalt, 16);
        Submit(halt);
        Run(2000);
    }
    PlanarTestCommand& push = Queue(mover_command::kPushX, 32);
    EXPECT_EQ(Submit(push), int32_t(0x98118FE3u));
}

TEST_F(Dispatch, MoveXWithItsDynamicsEndsAtTheTargetDone) {
    Enable();
    PlanarTestCommand& x = Queue(mover_command::kMoveX, 88);
    x.Put(0, 25.0);
    x.Put(8, uint16_t(1));
    // Record offset 32 is payload offset 24, and 32 + 56 = 88 fills the record to its end.
    x.Put(12, uint32_t(32));
    PutPathLimit(x, 24, 50.0, 500.0, 5000.0);
    ASSERT_EQ(Submit(x), 0);
    for (int i = 0; i < 5000 && x.LastState() != 3; ++i) Run(1);
    EXPECT_EQ(x.LastState(), 3);
    EXPECT_EQ(x.LastError(), 0);
    EXPECT_EQ(mover.Core().Motion().SetState().position[0], 25.0);
    EXPECT_EQ(mover.Core().Motion().SetState().velocity[0], 0.0);
    // Other objects read the position through the mover's snapshot.
    void* face = nullptr;
    ASSERT_EQ(mover.QueryInterface(kIidPlanarMoverAux1, &face), S_OK_);
    auto* aux = static_cast<IPlanarMoverAux1*>(face);
    EXPECT_EQ(aux->GetPositionSnapshot().x, 25.0);
    // Gives back the reference that QueryInterface handed out.
    aux->Release();
}

TEST_F(Dispatch, LagErrorStopsQuicklyAndResetReturnsToEnabled) {
    Enable();
    mover.Core().RaiseWithTargetRule(int32_t(0x98114550u));
    Run(3);
    EXPECT_NE(mover.Core().Node().State(), kPlanarEnabled);
    // The target stays enabled while the state drops out of it, which is why the reset below is
    // enough and no second enable command is sent.
    EXPECT_EQ(mover.Core().Node().Target(), kTargetEnabled);
    EXPECT_TRUE(mover.Core().Hardware().IsQuickStopActive());
    PlanarTestCommand& reset = Queue(mover_command::kReset, 16);
    ASSERT_EQ(Submit(reset), 0);
    Run(10);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarEnabled);
}

}  // namespace mover_command_handler_test
}  // namespace
