// Trelvan's command blocks on the common cycle, against a fake group that
// checks what it is sent.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "support/trelvan_host.h"

namespace {

// This pattern is a NaN, which compares unequal even to itself, so the tests compare it as an
// integer.
constexpr uint64_t kDefaultBits = 0x7FF80000DEFA0110ull;

class GroupCommandBlockTest : public ::testing::Test {
protected:
    GroupCommandBlockTest() {
        group.Set<uint32_t>(GroupReferenceMemory::kObjectId, kGroupOid);
        group.Set<uint32_t>(GroupReferenceMemory::kGroupType, 3);
    }
    FakeGroup& Target() { return trelvan.group; }
    // Reads a field of the command's data at a byte offset. Copying the bytes keeps the read free
    // of alignment and aliasing rules.
    template <class T>
    static T DataAt(IMcCommand* c, uint32_t offset) {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(c->GetCommandData()) + offset, sizeof v);
        return v;
    }

    // The blocks are locals of each test, so they exit before this host unloads the module and
    // checks for leaks.
    TrelvanHost trelvan;
    GroupReferenceMemory group;
};

TEST_F(GroupCommandBlockTest, EnableWithoutGroupIdFailsAtTheEdgeAndSubmitsNothing) {
    PlcBlock enable(trelvan, "MC_GroupEnable");
    GroupReferenceMemory unlinked;
    // This reference is all zero, so its object id is 0, which counts as no group at all.
    enable.Link(unlinked);
    enable.Call(true);
    EXPECT_TRUE(enable.Flag("Error"));
    EXPECT_FALSE(enable.Flag("Done"));
    EXPECT_FALSE(enable.Flag("Busy"));
    EXPECT_EQ(enable.ErrorId(), 0x8145u);
    EXPECT_TRUE(Target().held.empty());
    EXPECT_EQ(enable.Get<uint64_t>("Slot0Object"), 0u);  // nothing allocated either
    // A null reference reads as an unlinked group.
    PlcBlock unreferenced(trelvan, "MC_GroupEnable");
    unreferenced.Call(true);
    EXPECT_EQ(unreferenced.ErrorId(), 0x8145u);
}

TEST_F(GroupCommandBlockTest, ExecuteHeldKeepsDoneAndTheFirstFalseClearsIt) {
    PlcBlock enable(trelvan, "MC_GroupEnable");
    enable.Link(group);
    enable.Call(true);
    EXPECT_TRUE(enable.Flag("Busy"));
    ASSERT_EQ(Target().held.size(), 1u);
    // Execute is still true, so there is no new rising edge: the call only polls the command
    // already submitted.
    enable.Call(true);
    EXPECT_TRUE(enable.Flag("Busy"));  // pending
    Target().Finish();
    enable.Call(true);
    EXPECT_TRUE(enable.Flag("Done"));
    EXPECT_FALSE(enable.Flag("Busy"));
    // Done is a level while Execute is held, not a pulse: repeated calls neither clear it nor
    // submit again.
    for (int i = 0; i < 3; ++i) {
        enable.Call(true);
        EXPECT_TRUE(enable.Flag("Done"));
    }
    EXPECT_EQ(Target().held.size(), 0u);  // no second command
    enable.Call(false);
    EXPECT_FALSE(enable.Flag("Done"));
    EXPECT_EQ(enable.ErrorId(), 0u);
}

TEST_F(GroupCommandBlockTest, ExecuteReleasedWhileBusyShowsDoneForExactlyOneCall) {
    PlcBlock reset(trelvan, "MC_GroupReset");
    reset.Link(group);
    reset.Call(true);
    // The falling edge does not cancel the command; the block stays Busy until the target has
    // completed it.
    reset.Call(false);
    EXPECT_TRUE(reset.Flag("Busy"));  // keeps polling
    Target().Finish();
    // This call is the first to see the completion, and Execute is already false. Done still has
    // to show once, or the PLC program would never learn the outcome; the next call clears it.
    reset.Call(false);
    EXPECT_TRUE(reset.Flag("Done"));
    EXPECT_FALSE(reset.Flag("Busy"));
    reset.Call(false);
    EXPECT_FALSE(reset.Flag("Done"));
}

TEST_F(GroupCommandBlockTest, ToggledWhileBusyStartsASecondCommandAndLeavesTheFirst) {
    PlcBlock disable(trelvan, "MC_GroupDisable");
    disable.Link(group);
    disable.Call(true);
    disable.Call(false);
    // A new rising edge while Busy submits a second command and points the slot at it. The first
    // stays with the target, which must still be able to complete it.
    disable.Call(true);
    ASSERT_EQ(Target().held.size(), 2u);
    IMcCommand* first = Target().held[0];
    IMcCommand* second = Target().held[1];
    EXPECT_NE(first, second);
    int32_t result = 0;
    HRESULT code = S_OK_;
    first->CommandGetResult(&code, &result);
    EXPECT_EQ(code, Hr(0x98118F51u));  // still pending: not aborted
    EXPECT_EQ(disable.Get<uint64_t>("Slot0Command"), reinterpret_cast<uintptr_t>(second));
    // The first completing changes nothing; the second ends the block.
    Target().Finish(0, Hr(0x98118143u));
    // The first command has ended with a failure code. Were the block still polling it, this call
    // would show Error instead of Busy.
    disable.Call(true);
    EXPECT_TRUE(disable.Flag("Busy"));
    Target().Finish();
    disable.Call(true);
    EXPECT_TRUE(disable.Flag("Done"));
    EXPECT_FALSE(disable.Flag("Error"));
}

TEST_F(GroupCommandBlockTest, ARetriggeredBlockWhoseCommandTheTargetStillHoldsGetsANewObject) {
    PlcBlock reset(trelvan, "MC_GroupReset");
    reset.Link(group);
    reset.Call(true);
    IMcCommand* first = Target().Last();
    // This extra reference outlives the target's own, so the block cannot take the object as free
    // when it is triggered again.
    first->AddRef();  // as the target's history would
    Target().Finish();
    reset.Call(true);
    ASSERT_TRUE(reset.Flag("Done"));
    reset.Call(false);
    reset.Call(true);
    IMcCommand* second = Target().Last();
    EXPECT_NE(second, first);
    EXPECT_EQ(reset.Get<uint64_t>("Slot0Command"), reinterpret_cast<uintptr_t>(second));
    // The block let go of the first: the history's reference is the last.
    const int64_t freesBefore = OrteliaGetMemStats().frees;
    // A return of 0 shows that nobody else holds the object. Had the block kept its reference
    // after moving on to the second command, this would return 1 and free nothing.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(OrteliaGetMemStats().frees, freesBefore + 1);
    // Let go by everybody else, the object is the block's to reuse.
    Target().Finish();
    reset.Call(false);
    reset.Call(true);
    // The same address as before: with the target's reference gone, the block sends the object out
    // again instead of allocating one.
    EXPECT_EQ(Target().Last(), second);
}

TEST_F(GroupCommandBlockTest, ResultsAndFeedbackMapToTheOutputs) {
    // The low 16 bits of a code in the 0x9811 family become the error number: 0x98118ABC gives
    // 0x8ABC. A code from elsewhere, such as 0x80004005, or a family code with zero low bits gives
    // 0x4004. A result of 1 still ends in Done, but 0x1234 is an error, so not being negative is
    // not enough for success.
    struct Case {
        const char* block;
        int32_t status, error, result;
        bool done, error_;
        uint32_t errorId;
    } cases[] = {
        {"MC_GroupEnable", 0, 0, 0, true, false, 0},
        {"MC_GroupEnable", 0, 0, 1, true, false, 0},
        {"MC_GroupEnable", 0, 0, Hr(0x9811813Eu), false, true, 0x813E},
        {"MC_GroupEnable", 0, 0, Hr(0x98110000u), false, true, 0x4004},  // a bare family code is no success
        {"MC_GroupEnable", 0, 0, Hr(0x80004005u), false, true, 0x4004},
        {"MC_GroupEnable", 0, 0, 0x1234, false, true, 0x1234},  // a bare number reads in the family
        {"MC_GroupReset", 3, 0, 0, true, false, 0},
        {"MC_GroupReset", 3, Hr(0x98118ABCu), 0, false, true, 0x8ABC},
        {"MC_GroupReset", 3, Hr(0x98110000u), 0, false, true, 0x4004},
        {"MC_GroupReset", 2, 0, 0, false, true, 0x8F51},
        {"MC_GroupReset", 4, 0, 0, false, true, 0x8F51},
        {"MC_GroupReset", 9, 0, 0, false, true, 0x8F51},
        {"MC_GroupReset", 3, 0, Hr(0x98118FE3u), false, true, 0x8FE3},  // the result before the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " status " + std::to_string(c.status) + " result " +
                     std::to_string(c.result));
        PlcBlock block(trelvan, c.block);
        block.Link(group);
        block.Call(true);
        ASSERT_EQ(Target().held.size(), 1u);
        IMcCommand* command = Target().Last();
        // Only a command that carries a feedback record gets the row's status and error. The
        // queued record comes first, to show that status 1 keeps the block Busy.
        if (command->GetFeedbackKind() != 0) {
            Target().Publish(command, 1, 0);
            block.Call(true);
            EXPECT_TRUE(block.Flag("Busy"));
            Target().Publish(command, c.status, c.error);
        }
        // The record is already final here, so the next poll finds both. The target then drops the
        // command, and the block must still be able to read the result through its own reference.
        command->CommandComplete(c.result);
        Target().Drop(0);
        block.Call(true);
        EXPECT_EQ(block.Flag("Done"), c.done);
        EXPECT_EQ(block.Flag("Error"), c.error_);
        EXPECT_EQ(block.ErrorId(), c.errorId);
        EXPECT_FALSE(block.Flag("Busy"));
    }
}

TEST_F(GroupCommandBlockTest, ALookupThatFailsGivesTheServersCode) {
    PlcBlock enable(trelvan, "MC_GroupEnable");
    GroupReferenceMemory elsewhere;
    // No object is registered under this id, so the reference looks linked and the failure comes
    // from the server's lookup.
    elsewhere.Set<uint32_t>(GroupReferenceMemory::kObjectId, 0x05039999);
    enable.Link(elsewhere);
    enable.Call(true);
    EXPECT_EQ(enable.ErrorId(), 0x071Cu);
    EXPECT_TRUE(enable.Flag("Error"));
}

TEST_F(GroupCommandBlockTest, CorruptedStateOrSlotIndexGives0712AndTouchesNoSlot) {
    PlcBlock reset(trelvan, "MC_GroupReset");
    reset.Link(group);
    reset.Call(true);
    const uint64_t slot = reset.Get<uint64_t>("Slot0Command");
    // Only the index is spoiled, while the command is still pending. The block must report the
    // error without following the index, so the pointer in slot 0 has to stay as it was.
    reset.Set<uint64_t>("SlotIndex", 1);
    reset.Call(true);
    EXPECT_TRUE(reset.Flag("Error"));
    EXPECT_FALSE(reset.Flag("Busy"));
    EXPECT_EQ(reset.ErrorId(), 0x0712u);
    EXPECT_EQ(reset.Get<uint64_t>("Slot0Command"), slot);
    // The index is put right again, so in the loop below the state alone is at fault.
    reset.Set<uint64_t>("SlotIndex", 0);
    for (int32_t state : {3, -1, 0x7FFFFFFF}) {
        reset.Set<int32_t>("State", state);
        reset.Call(false);
        EXPECT_EQ(reset.ErrorId(), 0x0712u) << state;
        EXPECT_EQ(reset.Get<int32_t>("State"), state);  // left as found
    }
    // State 1 is the busy state the block was in. With it restored, the block picks up the same
    // command and reaches Done, which shows that the errors in between neither released nor
    // replaced it.
    reset.Set<int32_t>("State", 1);
    Target().Finish();
    reset.Call(false);
    EXPECT_TRUE(reset.Flag("Done"));
}

TEST_F(GroupCommandBlockTest, HaltChecksItsDynamicsAndSendsTheMarkers) {
    // A quiet NaN that equals none of the markers; the last row expects it to pass both checks.
    const double nan = std::bit_cast<double>(0x7FF8000000000001ull);
    // The rows sit on both sides of the limits: a deceleration of 0.5 is refused and 1.0 accepted,
    // a jerk of 9 refused and 10 accepted. The invalid marker is refused in the PLC's spelling,
    // 1e302, and in the NC's bits, while the default, ignore and maximum spellings pass.
    const struct {
        double dec, jerk;
        bool submits;
    } cases[] = {
        {0.5, 100.0, false},  {1e302, 100.0, false}, {std::bit_cast<double>(0x7FF800001CCA11D0ull), 100.0, false},
        {10.0, 9.0, false},   {10.0, 1e302, false},  {1.0, 10.0, true},
        {1e300, 1e300, true}, {1e301, 1e303, true},  {nan, nan, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dec) + " " + std::to_string(c.jerk));
        PlcBlock halt(trelvan, "MC_GroupHalt");
        // Both inputs start as the default marker, so a program that never sets them sends the
        // group's defaults instead of zeros.
        EXPECT_EQ(std::bit_cast<uint64_t>(halt.Get<double>("Deceleration")), std::bit_cast<uint64_t>(1e300));
        EXPECT_EQ(std::bit_cast<uint64_t>(halt.Get<double>("Jerk")), std::bit_cast<uint64_t>(1e300));
        halt.Link(group);
        halt.Set<double>("Deceleration", c.dec);
        halt.Set<double>("Jerk", c.jerk);
        halt.Call(true);
        EXPECT_EQ(Target().held.size(), c.submits ? 1u : 0u);
        if (!c.submits) {
            EXPECT_TRUE(halt.Flag("Error"));
            EXPECT_EQ(halt.ErrorId(), 0x8140u);
        } else if (c.dec == 1e300) {
            // The PLC's 1e300 must not go out as a number: offset 8 has to hold the NC's own bit
            // pattern for the default.
            IMcCommand* command = Target().Last();
            EXPECT_EQ(DataAt<uint32_t>(command, 0), 46u);
            EXPECT_EQ(DataAt<uint32_t>(command, 4), 32u);
            EXPECT_EQ(DataAt<uint64_t>(command, 8), kDefaultBits);
            EXPECT_EQ(DataAt<uint16_t>(command, 24), 0u);  // aborting
        }
        // All rows share one fake group, so its commands are dropped here for the next row's count
        // to start from zero.
        Target().DropAll();
    }
}

TEST_F(GroupCommandBlockTest, HaltReportsActiveAbortedAndDone) {
    // Each row starts from status 2, which sets Active, and then publishes its own record. Status
    // 3 and 4 clear Active, while 1 and the unknown 5 leave it set. Unlike MC_GroupReset, which
    // reports 2 and 4 as 0x8F51, this block takes them as active and aborted.
    const struct {
        int32_t status, error;
        bool done, busy, active, aborted, error_;
        uint32_t errorId;
    } cases[] = {
        {1, 0, false, true, true, false, false, 0},  // queued again: Active stays
        {2, 0, false, true, true, false, false, 0},
        {3, 0, true, false, false, false, false, 0},
        {3, Hr(0x98114321u), false, false, false, false, true, 0x4321},
        {4, 0, false, false, false, true, false, 0},
        {5, 0, false, false, true, false, true, 0x8F51},  // Active keeps its value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        PlcBlock halt(trelvan, "MC_GroupHalt");
        halt.Link(group);
        halt.Call(true);
        IMcCommand* command = Target().Last();
        // Active is raised first, so a row that expects it false proves that the block cleared it.
        Target().Publish(command, 2, 0);
        halt.Call(true);
        EXPECT_TRUE(halt.Flag("Active"));
        Target().Publish(command, c.status, c.error);
        halt.Call(true);
        EXPECT_EQ(halt.Flag("Done"), c.done);
        EXPECT_EQ(halt.Flag("Busy"), c.busy);
        EXPECT_EQ(halt.Flag("Active"), c.active);
        EXPECT_EQ(halt.Flag("CommandAborted"), c.aborted);
        EXPECT_EQ(halt.Flag("Error"), c.error_);
        EXPECT_EQ(halt.ErrorId(), c.errorId);
        Target().DropAll();
    }
}

TEST_F(GroupCommandBlockTest, StopHoldsTheGroupWhileExecuteIsTrue) {
    PlcBlock stop(trelvan, "MC_GroupStop");
    stop.Link(group);
    // MC_GroupHalt refuses values like these, but a stop has to go out regardless: the block
    // replaces both with the default marker and submits.
    stop.Set<double>("Deceleration", -1.0);
    stop.Set<double>("Jerk", 0.0);
    stop.Call(true);
    IMcCommand* command = Target().Last();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(DataAt<uint64_t>(command, 8), kDefaultBits);
    EXPECT_EQ(DataAt<uint64_t>(command, 16), kDefaultBits);
    uint64_t value = 0;
    bool changed = false;
    HRESULT code;
    // Reads the value the block publishes to the target while the command runs. The changed flag
    // is true only on the first read after a new value, so the second read returns the same 1 with
    // the flag false.
    command->ReadUpdate(&code, &changed, &value, 8);
    EXPECT_EQ(code, S_OK_);
    EXPECT_TRUE(changed);  // the block published Execute before its first poll
    EXPECT_EQ(value, 1u);
    command->ReadUpdate(&code, &changed, &value, 8);
    EXPECT_FALSE(changed);
    EXPECT_EQ(value, 1u);

    // Status 3 shows Done, yet the block must not finish: it stays in its busy state, with Active
    // set, because it still has to tell the group when Execute falls.
    Target().Publish(command, 3, 0);
    for (int i = 0; i < 3; ++i) {
        stop.Call(true);
        EXPECT_TRUE(stop.Flag("Done"));
        EXPECT_TRUE(stop.Flag("Active"));
        EXPECT_FALSE(stop.Flag("Busy"));
        EXPECT_EQ(stop.Get<int32_t>("State"), 1);  // still busy inside
    }
    command->ReadUpdate(&code, &changed, &value, 8);
    EXPECT_FALSE(changed);  // the same value is not published again
    // The falling edge publishes 0, the group's signal that it may move again. Done stays for this
    // one call while Active falls at once, and the next call clears Done.
    stop.Call(false);
    command->ReadUpdate(&code, &changed, &value, 8);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 0u);  // released
    EXPECT_TRUE(stop.Flag("Done"));
    EXPECT_FALSE(stop.Flag("Active"));
    stop.Call(false);
    EXPECT_FALSE(stop.Flag("Done"));
}

TEST_F(GroupCommandBlockTest, AddAndRemoveCheckTheirMembers) {
    AxisReferenceMemory axis0(0), axis5(5);
    // An axis id of 0 and a null axis reference both give 0x8145, and a kind of 0 gives 0x8141.
    // Removing needs no axis: kind 3 alone is enough.
    const struct {
        const char* block;
        AxisReferenceMemory* axis;
        uint32_t kind;
        uint32_t errorId;
    } cases[] = {
        {"MC_AddAxisToGroup", &axis0, 1, 0x8145},  {"MC_AddAxisToGroup", nullptr, 1, 0x8145},
        {"MC_AddAxisToGroup", &axis5, 0, 0x8141},  {"MC_AddAxisToGroup", &axis5, 2, 0},
        {"MC_RemoveAxisFromGroup", nullptr, 0, 0x8141}, {"MC_RemoveAxisFromGroup", nullptr, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " kind " + std::to_string(c.kind));
        PlcBlock block(trelvan, c.block);
        block.Link(group);
        // Set fails the test on a field the block does not declare, so the axis is written only
        // where the row has one.
        if (c.axis) block.Set<uint64_t>("Axis", reinterpret_cast<uintptr_t>(c.axis->Bytes()));
        // The kind is the low 32 bits and a 7 fills the high ones: kind 2 becomes
        // 0x0000000700000002. The rows with kind 0 show that the check reads the low half alone,
        // since the whole value is never zero.
        block.Set<uint64_t>("IdentInGroup", uint64_t(c.kind) | uint64_t(7) << 32);
        block.Call(true);
        EXPECT_EQ(block.ErrorId(), c.errorId);
        EXPECT_EQ(Target().held.size(), c.errorId == 0 ? 1u : 0u);
        if (c.axis == &axis5 && c.errorId == 0) {
            // Axis 5 must reach the group as 0x05010050, not as the bare id from the axis
            // reference.
            EXPECT_EQ(DataAt<uint32_t>(Target().Last(), 16), 0x05010050u);
        }
        Target().DropAll();
    }
}

TEST_F(GroupCommandBlockTest, ExitGivesTheCommandBackAndEmptiesTheSlots) {
    PlcBlock reset(trelvan, "MC_GroupReset");
    reset.Link(group);
    reset.Call(true);
    IMcCommand* command = Target().Last();
    // Keeps the command readable after the target and the block have let go, so the last line can
    // count what is left.
    command->AddRef();
    Target().DropAll();
    // The block's destructor calls Exit a second time, so the slots must be empty by then or the
    // command would be released twice.
    reset.Exit();
    for (uint32_t i = 0; i < 48; ++i)
        EXPECT_EQ(reset.Instance().Get<uint8_t>(reset.Field("Slots").offset + i), 0) << i;
    EXPECT_EQ(command->Release(), 0u);  // the block's reference went with the exit
}

}  // namespace
