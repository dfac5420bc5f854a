/*
 * Drives EZN5DriveCanOpenState through status words and checks the control words, states, actions
 * and log entries it answers with. A cycle is CyclicUpdate with the drive's status word, then
 * GetControlWord. An accepted request stays pending over several cycles and returns to
 * kDriveRequestNone when its target state is seen, or when the state is lost or the reset is
 * ended. Some tests feed the words by hand; others close the loop through SimulatedDrive, whose
 * state numbers are those of the decoder.
 */
#include "axis/drive/drive_can_open_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "axis/support/test_axis.h"
#include "axis/drive/simulated_drive.h"
#include "runtime/vtable_slot.h"

namespace {

// Pins zero-based vtable positions at the start, middle and end of the interfaces. Inserting or
// reordering virtual functions ahead of a pinned one shifts its number and fails here.
TEST(DriveStateInterfaces, OperationsSitInTheirSlots) {
    EXPECT_EQ(VtableSlot(&DriveStateOwnerInterface::RequestEnable), 0);
    EXPECT_EQ(VtableSlot(&DriveStateOwnerInterface::RequestQuickStop), 3);
    EXPECT_EQ(VtableSlot(&DriveStateOwnerInterface::IsFault), 5);
    EXPECT_EQ(VtableSlot(&DriveStateOwnerInterface::GetAction), 8);
    EXPECT_EQ(VtableSlot(&DriveStateCyclicInterface::CyclicUpdate), 0);
    EXPECT_EQ(VtableSlot(&DriveStateCyclicInterface::GetState), 2);
}

// The reference decoding: the masked patterns of the device profile.
uint16_t ReferenceState(uint16_t word, bool bit12) {
    // The mask keeps bits 0 to 3, 5, 6 and 12, so the other bits can't change the result: 0x0637
    // becomes 0x0027.
    const uint16_t m = word & 0x106F;
    if (m == 0x0040 || m == 0x0060) return 1;
    if (m == 0x0021) return 2;
    if (m == 0x0023) return 3;
    // With bit 12 demanded, the enabled pattern without it still counts as switched on.
    if (m == 0x0027) return bit12 ? 3 : 5;
    if (m == 0x1027) return 5;
    if (m == 0x0007) return 4;
    if (m == 0x000F || m == 0x002F) return 6;
    if (m == 0x0008 || m == 0x0028) return 7;
    // Bit 12 is part of the mask, so a word such as 0x1023 matches none of the patterns above and
    // ends here as not ready.
    return 0;
}

TEST(DriveStatusDecoding, NamedWordsAndEveryWordByTheMaskedTable) {
    EXPECT_EQ(DecodeDriveStatusWord(0x0637, false), kDriveOperationEnabled);
    EXPECT_EQ(DecodeDriveStatusWord(0x0027, true), kDriveSwitchedOn);
    EXPECT_EQ(DecodeDriveStatusWord(0x1027, true), kDriveOperationEnabled);
    EXPECT_EQ(DecodeDriveStatusWord(0x0040, false), kDriveSwitchOnDisabled);
    EXPECT_EQ(DecodeDriveStatusWord(0x000F, false), kDriveFaultReactionActive);
    EXPECT_EQ(DecodeDriveStatusWord(0x0028, false), kDriveFault);
    EXPECT_EQ(DecodeDriveStatusWord(0x0001, false), kDriveNotReadyToSwitchOn);
    // Runs through the whole 16-bit range under both settings, which also covers the words that
    // match no pattern.
    for (uint32_t w = 0; w < 65536; ++w) {
        for (bool bit12 : {false, true}) {
            ASSERT_EQ(DecodeDriveStatusWord(uint16_t(w), bit12), ReferenceState(uint16_t(w), bit12)) << w;
        }
    }
    // 7 is the highest state number, so 8 has to get the fallback name.
    EXPECT_STREQ(DriveCanOpenStateName(8), "<UNKNOWN STATE>");
}

TEST(DriveStateMachine, EnableWritesTheProfileSequenceAndLogsEachChange) {
    CapturingLogger logger;
    EZN5DriveCanOpenState sm(&logger);
    // A new machine is not ready and refuses to enable, so it needs one status word before the
    // request.
    sm.CyclicUpdate(0x0040);
    EXPECT_TRUE(sm.RequestEnable());
    EXPECT_EQ(sm.GetAction(), kDriveActionEnabling);
    // Each answer is the state that the previous control word asks for: 0x0040 is met with 0x0006,
    // 0x0021 with 0x0007 and 0x0023 with 0x001F.
    const uint16_t answers[] = {0x0040, 0x0021, 0x0023, 0x0027};
    const uint16_t expected[] = {0x0006, 0x0007, 0x001F, 0x001F};
    for (int i = 0; i < 4; ++i) {
        sm.CyclicUpdate(answers[i]);
        EXPECT_EQ(sm.GetControlWord(nullptr), expected[i]) << i;
        // The request ends in the very update that sees 0x0027, yet the control word stays at
        // 0x001F to hold the drive enabled.
        EXPECT_EQ(sm.Request(), i < 3 ? kDriveRequestEnable : kDriveRequestNone) << i;
    }
    EXPECT_TRUE(sm.IsOperationEnabled());
    EXPECT_EQ(sm.GetAction(), kDriveActionEnabled);

    // The first two entries come from the update before the request. The loop repeats 0x0040,
    // which is no change and logs nothing, so the control word is third.
    ASSERT_GE(logger.entries.size(), 3u);
    EXPECT_EQ(logger.entries[0].text, "CANopen state machine: status word changed from 0x0000 to 0x0040");
    EXPECT_EQ(logger.entries[1].text,
              "CANopen state machine: state changed from EZN5DriveCanOpenState::NotReadyToSwitchOn to "
              "EZN5DriveCanOpenState::SwitchOnDisabled (status word 0x0040)");
    EXPECT_EQ(logger.entries[2].text, "CANopen state machine: control word changed from 0x0000 to 0x0006");
    for (const auto& e : logger.entries) EXPECT_EQ(LogLevelOfType(e.type), tlVerbose);
}

TEST(DriveStateMachine, HoldCountKeepsBit4ClearAndBit12IsAwaited) {
    EZN5DriveCanOpenState sm(nullptr);
    // Two cycles of hold: the first two enable words go out as 0x000F, and bit 4 joins in the
    // third as 0x001F.
    sm.Bit4HoldCount() = 2;
    sm.RequireBit12() = true;
    sm.CyclicUpdate(0x0023);
    ASSERT_TRUE(sm.RequestEnable());
    std::vector<uint16_t> words;
    for (int i = 0; i < 3; ++i) {
        sm.CyclicUpdate(0x0023);
        words.push_back(sm.GetControlWord(nullptr));
    }
    EXPECT_EQ(words, (std::vector<uint16_t>{0x000F, 0x000F, 0x001F}));
    sm.CyclicUpdate(0x0027);  // no bit 12 yet: still switched on
    EXPECT_EQ(sm.GetState(), kDriveSwitchedOn);
    EXPECT_EQ(sm.GetControlWord(nullptr), 0x001F);
    sm.CyclicUpdate(0x1027);
    EXPECT_TRUE(sm.IsOperationEnabled());
    EXPECT_EQ(sm.Request(), kDriveRequestNone);
}

TEST(DriveStateMachine, RefusedRequestsChangeNothingButTheAction) {
    EZN5DriveCanOpenState sm(nullptr);
    EXPECT_FALSE(sm.RequestEnable());  // not ready
    EXPECT_FALSE(sm.RequestFaultReset());
    // 0x0008 decodes as a fault, from which neither enabling nor quick stop is accepted.
    sm.CyclicUpdate(0x0008);
    EXPECT_FALSE(sm.RequestEnable());
    EXPECT_FALSE(sm.RequestQuickStop());
    EXPECT_EQ(sm.Request(), kDriveRequestNone);
    EXPECT_EQ(sm.GetAction(), kDriveActionFault);
    EXPECT_TRUE(sm.IsFault());
}

TEST(DriveStateMachine, UnknownPatternClearsTheControlWordOrKeepsQuickStop) {
    EZN5DriveCanOpenState sm(nullptr);
    sm.CyclicUpdate(0x0027);
    ASSERT_TRUE(sm.RequestEnable());
    sm.CyclicUpdate(0x0027);
    ASSERT_EQ(sm.GetControlWord(nullptr), 0x001F);
    ASSERT_TRUE(sm.RequestQuickStop());
    // 0x0001 matches no pattern, so the state falls back to not ready and the pending request is
    // dropped. What remains depends on that request: 0x0002 after a quick stop, 0x0000 after a
    // disable.
    sm.CyclicUpdate(0x0001);
    EXPECT_EQ(sm.GetControlWord(nullptr), 0x0002);
    EXPECT_EQ(sm.Request(), kDriveRequestNone);
    sm.CyclicUpdate(0x0027);
    ASSERT_TRUE(sm.RequestDisable());
    sm.CyclicUpdate(0x0001);
    EXPECT_EQ(sm.GetControlWord(nullptr), 0x0000);
}

TEST(DriveStateMachine, FaultResetGivesARisingEdgeOnBit7) {
    EZN5DriveCanOpenState sm(nullptr);
    sm.CyclicUpdate(0x0008);
    ASSERT_TRUE(sm.RequestFaultReset());
    // The first word after the request still has bit 7 clear and the next one sets it. A drive
    // that reacts to the edge needs to see both, so the reset takes at least two cycles.
    sm.CyclicUpdate(0x0008);
    EXPECT_EQ(sm.GetControlWord(nullptr) & 0x80, 0);
    sm.CyclicUpdate(0x0008);
    EXPECT_EQ(sm.GetControlWord(nullptr) & 0x80, 0x80);
    // Ends the reset although the status word still says fault, and bit 7 drops in the next word.
    sm.EndFaultReset();
    sm.CyclicUpdate(0x0008);
    EXPECT_EQ(sm.GetControlWord(nullptr) & 0x80, 0);
    EXPECT_EQ(sm.Request(), kDriveRequestNone);
}

// Without the option, state 1 reads as disabled and state 2 as still disabling; with it the two
// change places. State 9 lies outside the table and gives no action.
TEST(DriveActionTable, OptionSwapsTheLowStates) {
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(1, 2, false), kDriveActionDisabled);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(1, 2, true), kDriveActionDisabling);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(2, 2, false), kDriveActionDisabling);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(2, 3, true), kDriveActionDisabled);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(5, 4, false), kDriveActionQuickStopping);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(7, 3, false), kDriveActionResetting);
    EXPECT_EQ(EZN5DriveCanOpenState::SelectAction(9, 0, false), kDriveActionNone);
}


TEST(DriveStateMachine, AFaultDuringEnableIsResetAndTheEnableRepeated) {
    SimulatedDrive drive;
    EZN5DriveCanOpenState sm(nullptr);
    drive.state = 1;
    sm.CyclicUpdate(drive.StatusWord());
    ASSERT_TRUE(sm.RequestEnable());
    sm.CyclicUpdate(drive.StatusWord());
    drive.Apply(sm.GetControlWord(nullptr));
    ASSERT_EQ(drive.state, 2);
    // Set by hand because Apply has no path into state 6. The next Apply moves the drive on to 7,
    // so the later rounds report 0x0008.
    drive.state = 6;  // the drive faults
    for (int i = 0; i < 3; ++i) {
        sm.CyclicUpdate(drive.StatusWord());
        drive.Apply(sm.GetControlWord(nullptr));
    }
    EXPECT_TRUE(sm.IsFault());
    EXPECT_EQ(sm.GetAction(), kDriveActionFault);
    EXPECT_FALSE(sm.RequestEnable());
    ASSERT_TRUE(sm.RequestFaultReset());
    // The count limits the loop, so a reset that never completes fails the checks below and
    // doesn't hang the test.
    for (int i = 0; i < 6 && sm.Request() != kDriveRequestNone; ++i) {
        sm.CyclicUpdate(drive.StatusWord());
        drive.Apply(sm.GetControlWord(nullptr));
    }
    // The last Apply may have moved the drive after its status was read, so one more update brings
    // the machine level with it.
    sm.CyclicUpdate(drive.StatusWord());
    EXPECT_EQ(sm.GetState(), kDriveSwitchOnDisabled);
    EXPECT_EQ(sm.GetControlWord(nullptr) & 0x82, 0);  // bits 1 and 7 cleared
    ASSERT_TRUE(sm.RequestEnable());
    for (int i = 0; i < 8 && sm.Request() != kDriveRequestNone; ++i) {
        sm.CyclicUpdate(drive.StatusWord());
        drive.Apply(sm.GetControlWord(nullptr));
    }
    sm.CyclicUpdate(drive.StatusWord());
    EXPECT_TRUE(sm.IsOperationEnabled());
}

// start and target are state numbers as the decoder returns them; disableToReady is the option
// that makes state 2, not 1, the resting state.
struct DriveCase {
    uint16_t start;
    int32_t request;
    bool disableToReady;
    uint16_t target;
};

TEST(DriveStateMachine, EveryAcceptedRequestReachesItsStateOnTheSimulatedDrive) {
    const DriveCase cases[] = {
        {1, kDriveRequestEnable, false, 5},     {2, kDriveRequestEnable, false, 5},
        {3, kDriveRequestEnable, false, 5},     {4, kDriveRequestEnable, false, 5},
        {5, kDriveRequestDisable, false, 1},    {5, kDriveRequestDisable, true, 2},
        {3, kDriveRequestDisable, false, 1},    {4, kDriveRequestDisable, false, 1},
        {1, kDriveRequestDisable, true, 2},     {5, kDriveRequestQuickStop, false, 4},
        {7, kDriveRequestFaultReset, false, 1}, {6, kDriveRequestFaultReset, false, 1},
        {7, kDriveRequestFaultReset, true, 2},
    };
    // Thirteen cases run under four settings. SimulatedDrive doesn't look at bit 4, so a hold
    // count of 3 may change the words but must not change the state reached.
    for (bool bit12 : {false, true}) {
        for (int hold : {0, 3}) {
            for (const DriveCase& k : cases) {
                SimulatedDrive drive;
                drive.reportBit12 = bit12;
                EZN5DriveCanOpenState sm(nullptr);
                sm.RequireBit12() = bit12;
                sm.Bit4HoldCount() = hold;
                sm.DisableToReadyToSwitchOn() = k.disableToReady;
                // Bring the machine into the start state with a matching word.
                drive.state = k.start;
                sm.CyclicUpdate(drive.StatusWord());
                // Stored directly, since Apply could already move the drive: a word of 0x0000
                // takes state 5 to state 1. It also gives the drive's edge detection a previous
                // word.
                drive.lastControl = sm.GetControlWord(nullptr);
                // Stays false for a request the switch doesn't know, so a new kind of case without
                // its own branch fails at the assertion.
                bool accepted = false;
                switch (k.request) {
                    case kDriveRequestEnable: accepted = sm.RequestEnable(); break;
                    case kDriveRequestDisable: accepted = sm.RequestDisable(); break;
                    case kDriveRequestFaultReset: accepted = sm.RequestFaultReset(); break;
                    case kDriveRequestQuickStop: accepted = sm.RequestQuickStop(); break;
                }
                ASSERT_TRUE(accepted) << k.start << " " << k.request;
                for (int cycle = 0; cycle < 20 && sm.Request() != kDriveRequestNone; ++cycle) {
                    sm.CyclicUpdate(drive.StatusWord());
                    // A drive in QuickStopActive or OperationEnabled only
                    // stays there with the matching command bits.
                    drive.Apply(sm.GetControlWord(nullptr));
                }
                // Reads the drive once more after the request has ended, so a target that was
                // reached but not held is noticed.
                sm.CyclicUpdate(drive.StatusWord());
                EXPECT_EQ(sm.Request(), kDriveRequestNone) << k.start << " " << k.request;
                EXPECT_EQ(sm.GetState(), k.target) << k.start << " " << k.request << " bit12 " << bit12;
            }
        }
    }
}

}  // namespace
