// The environment's commands through its component: views, the stator and
// boundary commands with their refresh rule, group membership and the
// multicomputing list.
#include "environment_test_support.h"
#include "planar/group/planar_group_component.h"

namespace {

using namespace environment_test;

constexpr uint32_t kPartA = 0x03180100, kPartB = 0x03180200, kGroup = 0x05030600;

struct Commands : World {
    std::vector<std::unique_ptr<PlanarTestCommand>> commands;
    PlanarTestCommand& Make(uint32_t type, uint32_t size = 16) {
        commands.push_back(std::make_unique<PlanarTestCommand>(type, size));
        return *commands.back();
    }
    // Runs the command; answers its feedback error (or Execute's code when refused).
    int32_t Run(uint32_t type, uint32_t a = 0, uint32_t b = 0) {
        PlanarTestCommand& c = Make(type);
        c.Put(0, a);
        c.Put(4, b);
        const int32_t r = Submit(c);
        if (r != 0 || c.feedback.empty()) return r;
        return c.LastError();
    }
};

// The commands must outlive the environment whose statuses hold them.
struct CommandsWorld {
    std::vector<std::unique_ptr<PlanarTestCommand>> keep;
    Commands w;
};

TEST(PlanarEnvironmentCommands, ViewsAndTheMulticomputingList) {
    CommandsWorld cw;
    Commands& w = cw.w;
    PlanarTestCommand& longClear = w.Make(4151, 24);
    EXPECT_EQ(uint32_t(w.Submit(longClear)), 0x98118FE3u);
    EXPECT_TRUE(longClear.feedback.empty());
    EXPECT_EQ(uint32_t(w.Run(4152)), 0x98118143u);

    EXPECT_EQ(w.Run(4223, 0), 0);
    EXPECT_EQ(w.Run(4223, 0), 0);
    EXPECT_EQ(w.Run(4223, 0x77), 0);
    EXPECT_EQ(w.Run(4224, 0x99), 0);
    RtVector<uint32_t>& list = w.env->GetEnvironmentData()->Manager().ExclusionList();
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], 0xFFFFFFFFu);
    EXPECT_EQ(w.Run(4224, 0), 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], 0x77u);
    EXPECT_EQ(uint32_t(w.Run(4222)), 0x98118F3Au);    // no such neighbour system
    EXPECT_EQ(uint32_t(w.Run(4161, 0x4444)), 0x98118192u);
}

// A part id the model does not hold: each part command fails with the
// lookup's code and leaves the parts as they were (a force-disabled part
// stays so, an allowed one stays allowed).
TEST(PlanarEnvironmentCommands, PartCommandsOnAnUnknownPartFailAndChangeNothing) {
    CommandsWorld cw;
    Commands& w = cw.w;
    std::vector<Position> none;
    w.Unit({kPartA});
    w.Part(kPartA, &none, {{0, 0}});
    ASSERT_EQ(w.ToOp(), S_OK_);
    const uint32_t kUnknown = 0x4444;
    for (const uint8_t disabled : {uint8_t(0), uint8_t(1)}) {
        ASSERT_EQ(w.Run(disabled ? 4186 : 4161, kPartA), 0);
        for (const uint32_t type : {4161u, 4164u, 4186u, 4187u}) {
            SCOPED_TRACE(type);
            EXPECT_EQ(uint32_t(w.Run(type, kUnknown)), 0x98118192u);
            uint8_t flag = 2;
            EXPECT_EQ(w.env->GetPartForceDisable(kPartA, &flag), 0);
            EXPECT_EQ(flag, disabled);
            EXPECT_FALSE(w.env->GetEnvironmentModel()->FindPart(kUnknown).part);
        }
    }
}

TEST(PlanarEnvironmentCommands, StatorsActivationAndTheBoundaryRefresh) {
    CommandsWorld cw;
    Commands& w = cw.w;
    std::vector<Position> none;
    w.Unit({kPartA});
    w.Part(kPartA, &none, {{0, 0}});
    ASSERT_EQ(w.ToOp(), S_OK_);
    EXPECT_FALSE(w.env->HasMovableParts() == 0);

    // One part: AddStator goes to it.
    PlanarTestCommand& add = w.Make(4150, 24);
    add.Put(0, 240.0);
    add.Put(8, 0.0);
    EXPECT_EQ(w.Submit(add), 0);
    EXPECT_EQ(add.LastError(), 0);
    EXPECT_EQ(w.env->GetEnvironmentModel()->FindPart(kPartA).part->Stators().Count(), 2u);

    // Movable parts and no Clear: no refresh, the added stator stays.
    const int tileReads = w.Object(kPartA).reads[0x03178002];
    EXPECT_EQ(w.Run(4155), 0);
    EXPECT_EQ(w.Object(kPartA).reads[0x03178002], tileReads);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 2u);
    EXPECT_GT(w.env->GetEnvironmentModel()->BoundaryRecordCount(), 0u);
    // After Clear the boundary reads the configuration again.
    EXPECT_EQ(w.Run(4151), 0);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 0u);
    EXPECT_EQ(w.Run(4155), 0);
    EXPECT_EQ(w.Object(kPartA).reads[0x03178002], tileReads + 1);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 1u);
    EXPECT_EQ(w.Run(4155), 0);
    EXPECT_EQ(w.Object(kPartA).reads[0x03178002], tileReads + 1);

    // The part's id first, the index second.
    EXPECT_EQ(uint32_t(w.Run(4156, 5, kPartA)), 0x98118198u);
    w.env->Logger().Level() = 9;
    EXPECT_EQ(uint32_t(w.Run(4156, 6, kPartA)), 0x98118198u);
    EXPECT_TRUE(w.Logged("Part (0x03180100): ActivatePosition: positionIndex 6."));
}

TEST(PlanarEnvironmentCommands, InAGroupClearAndBoundaryWait) {
    CommandsWorld cw;
    Commands& w = cw.w;
    std::vector<Position> none;
    w.Unit({kPartA, kPartB});
    w.Part(kPartA, &none, {{0, 0}});
    w.Part(kPartB, &none, {{480, 0}});
    ASSERT_EQ(w.ToOp(), S_OK_);
    auto* group = static_cast<PlanarGroupComponent*>(static_cast<IServedObject*>(CreatePlanarGroup()));
    group->AddRef();
    w.server.Serve(kGroup, kIidPlanarGroup, static_cast<IPlanarGroup*>(group));
    group->Core()->SetGroupId(kGroup);

    EXPECT_EQ(uint32_t(w.Run(4107, 0x1234)), 0x98118148u);
    // The group lacks the environment's coordinate systems: out again.
    EXPECT_EQ(uint32_t(w.Run(4107, kGroup)), 0x98118F3Au);
    EXPECT_FALSE(w.env->GetEnvironmentModel()->Group());
    group->Core()->AssignEntries(*w.env->GetEnvironmentModel());
    EXPECT_EQ(w.Run(4107, kGroup), 0);
    EXPECT_EQ(group->Core()->MemberCount(), 1u);
    w.Cycle();
    EXPECT_EQ(w.env->Status().groupId, kGroup);

    EXPECT_EQ(uint32_t(w.Run(4151)), 0x9811813Eu);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 2u);
    EXPECT_EQ(uint32_t(w.Run(4155)), 0x9811813Eu);
    // Two parts: AddStator names part 0, which the model no longer has.
    PlanarTestCommand& add = w.Make(4150, 24);
    EXPECT_EQ(w.Submit(add), 0);
    EXPECT_EQ(uint32_t(add.LastError()), 0x98118192u);

    EXPECT_EQ(w.Run(4108), 0);
    EXPECT_EQ(group->Core()->MemberCount(), 0u);
    EXPECT_EQ(w.Run(4151), 0);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 0u);
    w.Cycle();
    EXPECT_EQ(w.env->Status().groupId, 0u);
    EXPECT_EQ(group->Release(), 0u);
}

}  // namespace
