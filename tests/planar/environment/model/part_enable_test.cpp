/*
 * Runs a part's enable, disable, reset and error handling against a simulated drive, cycle by
 * cycle. Requests come in through a state link or as direct commands on the part; they take effect
 * during CyclicUpdate, which reads the drive's status word and may write a control word. EnableRig
 * ties part, drive and link together, and RunUntil turns the cycles. Tests that need a drive which
 * doesn't respond skip the rig and pass status words and times by hand.
 */
#include <gtest/gtest.h>

#include "../../support/counting_status.h"
#include "model_test_support.h"

namespace {

using namespace model_test;

// The link's initializer runs before the constructor body, so the link exists when it is added as
// a dependant. The closing cycle gives the part a first status word and time before a test starts.
struct EnableRig : Model {
    EnableRig() {
        model->AddPart(1, CommandRef());
        Tile(1, 0, 0);
        rig.part = Part(1);
        rig.part->Node().AddDependant(RtSharedPtr<IPlanarStateListener>(link));
        rig.Cycle();
    }
    // Runs no cycle if the state is already reached and gives up after the given number. The last
    // state is returned, so a failed expectation shows where the part got stuck.
    uint16_t RunUntil(uint16_t state, int cycles = 50) {
        for (int i = 0; i < cycles && rig.part->Node().State() != state; ++i) rig.Cycle();
        return rig.part->Node().State();
    }
    bool Logged(const std::string& line) const {
        for (const auto& l : log.lines)
            if (l == line) return true;
        return false;
    }
    PartRig rig;
    RtSharedPtr<PlanarStateLink> link = MakePlanarStateLink();
};

TEST(PartEnable, FollowsTheDependantsThroughTheDrive) {
    EnableRig m;
    EXPECT_EQ(m.rig.part->Node().State(), kPlanarDisabled);
    int32_t r = -1;
    m.link->RequestEnable(&r);
    EXPECT_EQ(m.RunUntil(kPlanarEnabled), kPlanarEnabled);
    EXPECT_EQ(m.rig.drive.state, 5);
    m.link->WithdrawEnable();
    EXPECT_EQ(m.RunUntil(kPlanarDisabled), kPlanarDisabled);
    EXPECT_EQ(m.rig.drive.state, 1);
    // Nothing pending: no control word.
    uint16_t cw = 0xBEEF;
    EXPECT_FALSE(m.rig.part->CyclicUpdate(m.rig.now + 1, m.rig.drive.StatusWord(), cw));
    EXPECT_EQ(cw, 0xBEEF);
}

TEST(PartEnable, ForceEnableStartIsClearedOnceEnabled) {
    EnableRig m;
    CountedCommand force;
    m.rig.part->ForceEnable(force.Ref());
    EXPECT_EQ(force.State(), kCommandActive);
    EXPECT_NE(m.rig.part->ForceEnableStart(), kPartNoTime);
    EXPECT_EQ(m.RunUntil(kPlanarEnabled), kPlanarEnabled);
    // The node reaches the enabled state first; one more cycle lets the part finish the command
    // and clear its start time.
    m.rig.Cycle();
    EXPECT_EQ(force.State(), kCommandDone);
    EXPECT_EQ(m.rig.part->ForceEnableStart(), kPartNoTime);

    m.rig.part->ForceDisable();
    EXPECT_EQ(m.RunUntil(kPlanarDisabled), kPlanarDisabled);
    m.rig.part->AllowEnable();
    // The jump of 3000000000 is longer than the timeout of 2000000000. A start time left over from
    // the first force enable would now show up as a timeout during the ordinary enable below.
    m.rig.Cycle(3000000000);
    int32_t r = -1;
    m.link->RequestEnable(&r);
    EXPECT_EQ(m.RunUntil(kPlanarEnabled), kPlanarEnabled);
    EXPECT_FALSE(m.Logged("Part force enable failed with timeout."));
    EXPECT_EQ(m.rig.part->Node().Error(), 0);
}

TEST(PartEnable, ForceEnableTimesOutOnlyAfterTheTimeout) {
    EnableRig m;
    CountedCommand force;
    m.rig.part->ForceEnable(force.Ref());
    // The drive never gets past switch-on disabled.
    uint16_t cw = 0;
    // Times are counted from the start the part itself recorded, so the limit can be tested to the
    // unit: 2000000000 elapsed still passes, 2000000001 does not.
    const int64_t start = m.rig.part->ForceEnableStart();
    m.rig.part->CyclicUpdate(start + 1000, 0x0040, cw);
    m.rig.part->CyclicUpdate(start + 2000000000, 0x0040, cw);
    EXPECT_FALSE(m.Logged("Part force enable failed with timeout."));
    m.rig.part->CyclicUpdate(start + 2000000001, 0x0040, cw);
    EXPECT_TRUE(m.Logged("Part force enable failed with timeout."));
    for (int i = 0; i < 3; ++i) m.rig.part->CyclicUpdate(start + 2000000002 + i, 0x0040, cw);
    EXPECT_EQ(force.State(), kCommandDone);
    EXPECT_EQ(uint32_t(force.Error()), 0x98118124u);
    // The cycles after the timeout must not end the command a second time.
    EXPECT_EQ(force.status->finals, 1);
    const uint16_t s = m.rig.part->Node().State();
    EXPECT_TRUE(s == kPlanarError || s == kPlanarErrorPending) << s;
}

TEST(PartEnable, CommandsByState) {
    EnableRig m;
    CountedCommand reset;
    // Nothing is to be reset in a disabled part, so the command is done at once and no start time
    // is set.
    m.rig.part->Reset(reset.Ref());
    EXPECT_EQ(reset.State(), kCommandDone);
    EXPECT_EQ(reset.Error(), 0);
    EXPECT_EQ(m.rig.part->ResetStart(), kPartNoTime);

    m.rig.part->Node().RaiseError(int32_t(0x98110042u), kTargetDisabled);
    // Without this acknowledgement the part would wait in ErrorPending and not reach the Error
    // state.
    m.link->AcknowledgeError();
    m.RunUntil(kPlanarError, 5);
    ASSERT_EQ(m.rig.part->Node().State(), kPlanarError);
    CountedCommand force;
    m.rig.part->ForceEnable(force.Ref());
    // The refused command carries the part's own error, and the upper half of its detail word is
    // the state, 5 for Error.
    EXPECT_EQ(uint32_t(force.Error()), 0x98110042u);
    EXPECT_EQ(force.Detail().word, 1ull | (5ull << 32));
    EXPECT_EQ(m.rig.part->ForceEnableStart(), kPartNoTime);

    CountedCommand again;
    int32_t r = -1;
    // The link asks for its reset before the part gets the command, which then stays active until
    // the cycles bring the part back to Disabled.
    m.link->RequestReset(&r);
    m.rig.part->Reset(again.Ref());
    EXPECT_EQ(again.State(), kCommandActive);
    EXPECT_NE(m.rig.part->ResetStart(), kPartNoTime);
    EXPECT_EQ(m.RunUntil(kPlanarDisabled), kPlanarDisabled);
    EXPECT_EQ(again.State(), kCommandDone);
    EXPECT_EQ(again.Error(), 0);
    EXPECT_EQ(m.rig.part->ResetStart(), kPartNoTime);
}

TEST(PartEnable, StatusSnapshot) {
    EnableRig m;
    PartStatus st = m.rig.part->GetStatus();
    EXPECT_EQ(st.objectId, 1u);
    EXPECT_EQ(st.state, kPlanarDisabled);
    EXPECT_EQ(st.frameId, 1u);
    m.rig.part->ForceDisable();
    EXPECT_EQ(m.rig.part->GetStatus().forceDisabled, 1);
    // An older time leaves now.
    const int64_t now = m.rig.part->Now();
    uint16_t cw = 0;
    // Passes a time 5 units in the past; the part's clock must not run backwards.
    m.rig.part->CyclicUpdate(now - 5, m.rig.drive.StatusWord(), cw);
    EXPECT_EQ(m.rig.part->Now(), now);
}

}  // namespace

namespace {

TEST(PartEnable, ForceEnableOfAnEnabledPartAndResetWhileErrorPending) {
    EnableRig m;
    int32_t r = -1;
    m.link->RequestEnable(&r);
    ASSERT_EQ(m.RunUntil(kPlanarEnabled), kPlanarEnabled);
    m.rig.Cycle();
    CountedCommand force;
    m.rig.part->ForceEnable(force.Ref());
    EXPECT_EQ(force.State(), kCommandDone);
    EXPECT_EQ(m.rig.part->ForceEnableStart(), kPartNoTime);

    // ErrorPending until the link acknowledges: Reset is refused with state 6.
    m.rig.part->Node().RaiseError(int32_t(0x98110043u), kTargetDisabled);
    // The link doesn't acknowledge, so even a second cycle leaves the part in ErrorPending.
    m.rig.Cycle();
    m.rig.Cycle();
    ASSERT_EQ(m.rig.part->Node().State(), kPlanarErrorPending);
    CountedCommand reset;
    m.rig.part->Reset(reset.Ref());
    EXPECT_EQ(uint32_t(reset.Error()), 0x98110043u);
    EXPECT_EQ(reset.Detail().word, 1ull | (6ull << 32));
    EXPECT_EQ(m.rig.part->ResetStart(), kPartNoTime);
}

// A drive that is not ready to switch on refuses the enable with its warning.
TEST(PartEnable, DriveNotReadyRefusesTheEnable) {
    EnableRig m;
    uint16_t cw = 0;
    int64_t t = m.rig.now;
    m.rig.part->CyclicUpdate(++t, 0x0000, cw);
    int32_t r = -1;
    m.link->RequestEnable(&r);
    // The status word stays at 0 throughout, so the part never sees the drive become ready after
    // the request.
    for (int i = 0; i < 4; ++i) m.rig.part->CyclicUpdate(++t, 0x0000, cw);
    EXPECT_TRUE(m.Logged("Part enable failed because it is not ready to switch on and cannot be enabled."));
    EXPECT_NE(m.rig.part->Node().State(), kPlanarEnabled);
}

}  // namespace
