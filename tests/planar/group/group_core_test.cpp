// The group core's entries and state, and its three commands.
#include "planar/group/group_core.h"

#include <gtest/gtest.h>

#include "planar/support/planar_test_support.h"

namespace {
namespace group_core_test {

// Holds one core with its logger and the executor that feeds it. Members initialise in declaration
// order, so log must stay first: core takes its logger, and executor takes both its adapter and
// the core.
struct Group {
    TestLog log;
    RtSharedPtr<PlanarGroupCore> core = PlanarGroupCore::Create(&log.logger);
    GroupCommandExecutor executor{log.adapter, core};

    // Runs a command of `type`; answers Execute's result.
    int32_t Run(PlanarTestCommand& c) {
        // Starts at -1, so a 0 in the tests was really written by Execute.
        int32_t result = -1;
        executor.Execute(&result, McCommandRequest{&c, 0});
        return result;
    }
    uint8_t Flag(uint32_t frame) { return core->FindEntry(frame)->enabled.load(); }
};

// Reads from the latest feedback record. With no feedback, size() - 1 would wrap to a huge index,
// so a caller first asserts that feedback is not empty.
uint64_t DetailWord(const PlanarTestCommand& c) { return c.Field<uint64_t>(c.feedback.size() - 1, 8); }

TEST(PlanarGroupCore, EnableDisableAndResetFollowInTheNextStep) {
    Group g;
    EXPECT_EQ(g.core->EntryCount(), 1u);
    EXPECT_EQ(g.Flag(0), 0);
    EXPECT_EQ(g.core->Node().State(), kPlanarDisabled);

    PlanarTestCommand enable(kGroupCommandEnable, 16);
    EXPECT_EQ(g.Run(enable), 0);
    g.core->Node().Step();
    EXPECT_EQ(g.core->Node().State(), kPlanarEnabled);
    EXPECT_EQ(enable.LastState(), kCommandDone);
    EXPECT_EQ(g.Flag(0), 1);

    // An entry made while the group is Enabled starts enabled.
    EXPECT_TRUE(g.core->InsertEntry(7, MakeGroupEntry(7, true)).inserted);
    // A second insert for frame 7 keeps the stored entry and returns that one, with inserted
    // false.
    GroupEntryInsert again = g.core->InsertEntry(7, MakeGroupEntry(7, false));
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.entry.Get(), g.core->FindEntry(7).Get());

    PlanarTestCommand disable(kGroupCommandDisable, 16);
    EXPECT_EQ(g.Run(disable), 0);
    g.core->Node().Step();
    EXPECT_EQ(g.core->Node().State(), kPlanarDisabled);
    EXPECT_EQ(disable.LastState(), kCommandDone);
    EXPECT_EQ(g.Flag(0), 0);
    // Disable also reaches the entry added after Enable, not just frame 0's.
    EXPECT_EQ(g.Flag(7), 0);

    ASSERT_EQ(g.log.logger.lines.size(), 2u);
    EXPECT_NE(g.log.logger.lines[0].find("Enable."), std::string::npos);
    EXPECT_NE(g.log.logger.lines[1].find("Disable."), std::string::npos);
}

TEST(PlanarGroupCore, RefusalsAndUnknownTypes) {
    Group g;
    // Enable in Error: the group's rejection code with the state.
    g.core->Node().RaiseError(int32_t(0x98118151u), 1);
    // The raised error may need several steps to show as the state, so this steps at most four
    // times and then asserts.
    for (int i = 0; i < 4 && g.core->Node().State() != kPlanarError; ++i) g.core->Node().Step();
    ASSERT_EQ(g.core->Node().State(), kPlanarError);
    PlanarTestCommand enable(kGroupCommandEnable, 16);
    EXPECT_EQ(g.Run(enable), 0);
    g.core->Node().Step();
    ASSERT_FALSE(enable.feedback.empty());
    EXPECT_EQ(uint32_t(enable.LastError()), 0x9811813Eu);
    // Low half 1, high half the state that refused the command. Execute itself still answered 0:
    // this refusal travels in the feedback.
    EXPECT_EQ(DetailWord(enable), 1u | (uint64_t(kPlanarError) << 32));

    // Reset from Error completes.
    PlanarTestCommand reset(kGroupCommandReset, 16);
    EXPECT_EQ(g.Run(reset), 0);
    for (int i = 0; i < 4; ++i) g.core->Node().Step();
    EXPECT_EQ(reset.LastState(), kCommandDone);
    EXPECT_EQ(g.core->Node().State(), kPlanarDisabled);

    // An unlisted type and a wrong length (24 instead of 16) are refused in Execute's own result,
    // and no feedback is written.
    PlanarTestCommand other(4115, 16);
    EXPECT_EQ(uint32_t(g.Run(other)), 0x98118143u);
    PlanarTestCommand longer(kGroupCommandEnable, 24);
    EXPECT_EQ(uint32_t(g.Run(longer)), 0x98118FE3u);
    EXPECT_TRUE(other.feedback.empty());
    EXPECT_TRUE(longer.feedback.empty());
}

TEST(PlanarGroupCore, MemberCountNeverWrapsBelowZero) {
    Group g;
    g.core->AddMember();
    g.core->AddMember();
    g.core->RemoveMember();
    EXPECT_EQ(g.core->MemberCount(), 1u);
    g.core->RemoveMember();
    // Third removal after two additions: the count goes 2, 1, 0 and then stays at 0.
    g.core->RemoveMember();
    EXPECT_EQ(g.core->MemberCount(), 0u);
}

}  // namespace group_core_test
}  // namespace
