// The level-triggered blocks: status, error, trajectory information and
// blocker read from the group reference or a parameter, and the override.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "support/trelvan_host.h"

namespace {

using R = GroupReferenceMemory;

class GroupLevelBlockTest : public ::testing::Test {
protected:
    GroupLevelBlockTest() {
        group.Set<uint32_t>(R::kObjectId, kGroupOid);
        // Type 3 is the one the blocker status is valid for; that test changes it to 1 to see the
        // outputs go.
        group.Set<uint32_t>(R::kGroupType, 3);
    }
    TrelvanHost trelvan;
    GroupReferenceMemory group;
};

TEST_F(GroupLevelBlockTest, ReadStatusSetsTheFlagOfTheState) {
    // Indexed by the state number. Entry 0 is null and never compared, because the range check on
    // the state comes before the strcmp.
    const char* const kStateFlags[] = {nullptr,          "GroupDisabled", "GroupStandby",  "GroupMoving",
                                       "GroupStopping",  "GroupErrorStop", "GroupHoming", "GroupNotReady"};
    const char* const kAll[] = {"GroupMoving",   "GroupHoming",   "GroupErrorStop", "GroupNotReady",
                                "GroupStandby",  "GroupStopping", "GroupDisabled"};
    PlcBlock status(trelvan, "MC_GroupReadStatus");
    status.Link(group);
    // States 1 to 7 each raise one flag. 9 and 10 are valid but raise none of them, and 0, 8, 11
    // and 0xFFFF give 0x0706.
    for (uint16_t state : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFF}) {
        SCOPED_TRACE(state);
        group.Set<uint16_t>(R::kState, state);
        // Odd states carry 0x02 for AllAxesStanding and even ones 0x04 for InPosition, so state 3
        // writes 0xFF02. The two outputs follow these bits even where the state itself is an
        // error.
        group.Set<uint16_t>(R::kFlags, uint16_t(0xFF00 | (state & 1 ? 0x02 : 0x04)));  // the high byte is not read
        // Enable stays true through the loop: the block reads the reference anew on each call and
        // needs no edge, and an error from one state must not stick to the next.
        status.Enable(true);
        const bool known = (state >= 1 && state <= 7) || state == 9 || state == 10;
        EXPECT_EQ(status.Flag("Valid"), known);
        EXPECT_EQ(status.Flag("Error"), !known);
        EXPECT_EQ(status.ErrorId(), known ? 0u : 0x0706u);
        for (const char* f : kAll)
            EXPECT_EQ(status.Flag(f), state >= 1 && state <= 7 && std::strcmp(f, kStateFlags[state]) == 0) << f;
        // From the flags in every case, the suspended group too.
        EXPECT_EQ(status.Flag("AllAxesStanding"), (state & 1) != 0);
        EXPECT_EQ(status.Flag("InPosition"), (state & 1) == 0);
        EXPECT_FALSE(status.Flag("Busy"));
        EXPECT_FALSE(status.Flag("Reserved27"));
    }
    status.Enable(false);
    EXPECT_FALSE(status.Flag("Valid"));
    EXPECT_FALSE(status.Flag("InPosition"));
    GroupReferenceMemory unlinked;
    status.Link(unlinked);
    status.Enable(true);
    EXPECT_EQ(status.ErrorId(), 0x8145u);
}

TEST_F(GroupLevelBlockTest, ReadErrorPassesTheGroupsErrorNumbers) {
    // A failure code of facility 0x811 gives its low 16 bits, whatever the other top bits are:
    // 0xB8111234 and 0x98114321 both pass through. Other failures give 0x4004, and a value without
    // the failure bit, such as 0x12345678, counts as no error.
    const struct {
        uint32_t groupError;
        uint32_t id;
    } cases[] = {{0xB8111234, 0x1234}, {0x98114321, 0x4321}, {0xD811ABCD, 0xABCD}, {0xF8110001, 0x0001},
                 {0x80004005, 0x4004}, {0x98120001, 0x4004}, {0x0, 0},          {0x12345678, 0},
                 {0x98110000, 0x4004}};  // a bare facility code is still an error
    PlcBlock error(trelvan, "MC_GroupReadError");
    error.Link(group);
    for (const auto& c : cases) {
        group.Set<uint32_t>(R::kErrorId, c.groupError);
        error.Enable(true);
        // Reading an error is a success of the block: Valid is set, and the group's number appears
        // in GroupErrorID alone.
        EXPECT_TRUE(error.Flag("Valid"));
        EXPECT_EQ(error.Get<uint32_t>("GroupErrorID"), c.id) << std::hex << c.groupError;
    }
    error.Enable(false);
    EXPECT_FALSE(error.Flag("Valid"));
    EXPECT_EQ(error.Get<uint32_t>("GroupErrorID"), 0u);
}

TEST_F(GroupLevelBlockTest, SetOverrideWritesTheFactorAndWaitsForTheGroup) {
    PlcBlock override_(trelvan, "MC_GroupSetOverride");
    EXPECT_EQ(override_.Get<double>("VelFactor"), 1.0);
    EXPECT_EQ(override_.Get<double>("ActualVelFactor"), 1.0);
    override_.Link(group);
    // Refused are the four marker spellings, values just outside 0 to 1, and a NaN, which an
    // ordinary range comparison can easily let through.
    for (double bad : {1e300, 1e301, 1e302, 1e303, -0.1, 1.0000001, std::bit_cast<double>(0x7FF80000DEFA0110ull)}) {
        override_.Set<double>("VelFactor", bad);
        override_.Enable(true);
        EXPECT_TRUE(override_.Flag("Error")) << bad;
        EXPECT_EQ(override_.ErrorId(), 0x8148u);
        EXPECT_EQ(group.Get<double>(R::kOverride), 0.0);  // nothing written
    }
    override_.Set<double>("VelFactor", 0.5);
    // The group still runs at 1.0, so the factor is written at once but the block stays Busy until
    // the group reports it.
    group.Set<double>(R::kActualOverride, 1.0);
    override_.Enable(true);
    EXPECT_EQ(group.Get<double>(R::kOverride), 0.5);
    EXPECT_TRUE(override_.Flag("Busy"));
    EXPECT_FALSE(override_.Flag("Enabled"));
    EXPECT_EQ(override_.Get<double>("ActualVelFactor"), 1.0);
    // The actual value counts as reached only within a small tolerance: a difference of 2e-6 is
    // too much, 5e-7 is close enough.
    group.Set<double>(R::kActualOverride, 0.5 + 2e-6);
    override_.Call();
    EXPECT_FALSE(override_.Flag("Enabled"));
    group.Set<double>(R::kActualOverride, 0.5 - 5e-7);
    override_.Call();
    EXPECT_TRUE(override_.Flag("Enabled"));
    EXPECT_EQ(override_.Get<double>("ActualVelFactor"), 0.5 - 5e-7);
    // Disabling sets the output back to its initial 1.0, although the group's reference still
    // reports nearly 0.5.
    override_.Enable(false);
    EXPECT_FALSE(override_.Flag("Enabled"));
    EXPECT_FALSE(override_.Flag("Busy"));
    EXPECT_EQ(override_.Get<double>("ActualVelFactor"), 1.0);
}

TEST_F(GroupLevelBlockTest, ReadBlockerStatusOnlyOnCoordinatedGroups) {
    PlcBlock blocker(trelvan, "MC_GroupReadBlockerStatus");
    blocker.Link(group);
    group.Set<uint32_t>(R::kActiveBlocker, 77);
    blocker.Enable(true);
    EXPECT_TRUE(blocker.Flag("Valid"));
    EXPECT_TRUE(blocker.Flag("BlockerActive"));
    EXPECT_EQ(blocker.Get<uint32_t>("BlockerId"), 77u);
    // An id of 0 is a valid answer meaning that nothing blocks, so only BlockerActive falls.
    group.Set<uint32_t>(R::kActiveBlocker, 0);
    blocker.Call();
    EXPECT_TRUE(blocker.Flag("Valid"));
    EXPECT_FALSE(blocker.Flag("BlockerActive"));
    group.Set<uint32_t>(R::kActiveBlocker, 77);
    // The blocker id is back at 77, so the group type alone makes the outputs go. It is checked on
    // each call, not just when Enable rises.
    group.Set<uint32_t>(R::kGroupType, 1);
    for (int i = 0; i < 3; ++i) {
        blocker.Call();
        EXPECT_FALSE(blocker.Flag("Valid"));
        EXPECT_EQ(blocker.Get<uint32_t>("BlockerId"), 0u);
    }
}

TEST_F(GroupLevelBlockTest, ReadTrajectoryInformationReadsTheGroupParameter) {
    PlcBlock info(trelvan, "MC_GroupReadTrajectoryInformation");
    info.Link(group);
    // An entry is 24 bytes, so 72 bytes make three; the block has room for ten, 240 bytes.
    std::vector<uint8_t> entries(72);
    // No byte is zero, so copied data can be told from the cleared rest of the array.
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = uint8_t(i + 1);
    trelvan.group.parameters.value = entries;
    info.Enable(true);
    EXPECT_TRUE(info.Flag("Valid"));
    EXPECT_EQ(info.Get<uint32_t>("NumberOfEntries"), 3u);
    // The block asks for its whole array and takes the number of entries from the size reported
    // back.
    EXPECT_EQ(trelvan.group.parameters.askedSize, 240u);
    const uint32_t at = info.Field("Entries").offset;
    for (size_t i = 0; i < 240; ++i)
        EXPECT_EQ(info.Instance().Get<uint8_t>(at + i), i < 72 ? entries[i] : 0) << i;
    EXPECT_EQ(trelvan.group.parameters.refs, 0);  // given back

    // Disabled: every entry zeroed again, no error.
    info.Enable(false);
    EXPECT_FALSE(info.Flag("Valid"));
    EXPECT_FALSE(info.Flag("Error"));
    EXPECT_EQ(info.Get<uint32_t>("NumberOfEntries"), 0u);
    for (size_t i = 0; i < 240; ++i) EXPECT_EQ(info.Instance().Get<uint8_t>(at + i), 0) << i;

    // The last two rows succeed but report sizes that cannot be used: 25 is no multiple of 24, and
    // 264 would be eleven entries, past the end of the array. The positive 0x0711 must count as a
    // failure too.
    const struct {
        HRESULT result;
        uint32_t reported;
        uint32_t errorId;
    } failures[] = {{Hr(0x98110705u), 0xFFFFFFFFu, 0x0705}, {0x0711, 0xFFFFFFFFu, 0x0711}, {E_FAIL_, 0xFFFFFFFFu, 0x4004},
                    {0, 25, 0x0705}, {0, 264, 0x0705}};
    for (const auto& f : failures) {
        trelvan.group.parameters.result = f.result;
        trelvan.group.parameters.reportedSize = f.reported;
        // Enable is not lowered between rows, so each call must replace the error of the row
        // before.
        info.Enable(true);
        EXPECT_FALSE(info.Flag("Valid"));
        EXPECT_TRUE(info.Flag("Error"));
        EXPECT_EQ(info.ErrorId(), f.errorId) << std::hex << f.result;
        EXPECT_EQ(info.Get<uint32_t>("NumberOfEntries"), 0u);
    }
    trelvan.group.serveParameters = false;
    // The result is set back to success, so the error below can only come from the missing
    // interface.
    trelvan.group.parameters.result = 0;
    info.Enable(true);
    EXPECT_EQ(info.ErrorId(), 0x4004u);  // the server's no-interface code
    GroupReferenceMemory unlinked;
    info.Link(unlinked);
    info.Enable(true);
    EXPECT_EQ(info.ErrorId(), 0x8145u);
}

}  // namespace
