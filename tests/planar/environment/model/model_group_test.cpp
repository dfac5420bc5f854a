// The environment inside a planar group: joining per coordinate system, the
// refusals of Clear and CreateBoundary, and activations that reserve their
// crossings in the group's table.
#include <gtest/gtest.h>

#include "../floor_test_objects.h"
#include "model_test_support.h"
#include "planar/group/group_membership.h"

namespace {

using namespace model_test;

// Part 1 moves between its own coordinate system and four places on 100,
// where parts 2 and 3 stand at (0, 0) and (480, 0).
struct GroupLayout : Model {
    GroupLayout() {
        model->EnvironmentId() = 0x77;
        for (uint32_t id : {1u, 2u, 3u}) {
            model->AddPart(id, CommandRef());
            Tile(id, 0, 0);
        }
        Position(2, 100, 0, 0);
        Position(3, 100, 480, 0);
        model->ActivatePosition(1, 2);
        model->ActivatePosition(1, 3);
        const double at[4][2] = {{240, 0}, {-240, 0}, {0, 240}, {480, 480}};
        for (auto& a : at) Position(1, 100, a[0], a[1]);
        group->SetGroupId(0x4242);
    }
    int32_t Join() {
        CommandRef c = Plain();
        model->AddToGroup(c, group);
        return ErrorOf(c);
    }
    uint64_t UsedSlots(uint32_t frame) {
        uint64_t n = 0;
        for (const ReservationEntry& e : group->FindEntry(frame)->table->entries) n += e.occupant ? 1 : 0;
        return n;
    }
    uint32_t ParamGroupId() {
        uint32_t v = 0, len = 4;
        EXPECT_EQ(model->GetParameter(kParamGroupId, len, &v), 0);
        return v;
    }
    RtSharedPtr<PlanarGroupCore> group = PlanarGroupCore::Create(&log);
};

TEST(ModelInGroup, JoinsEveryCoordinateSystemOrNone) {
    GroupLayout m;
    // The group knows only frame 0: the first coordinate system refuses.
    EXPECT_EQ(uint32_t(m.Join()), 0x98118F3Au);
    EXPECT_FALSE(m.model->Group());
    EXPECT_EQ(m.group->MemberCount(), 0u);
    m.model->ForEachCoordinateSystem([](CoordinateSystem& cs) { EXPECT_FALSE(cs.groupRegion); });

    m.group->AssignEntries(*m.model);
    EXPECT_EQ(m.group->EntryCount(), 5u);    // 0 and 1, 2, 3, 100
    EXPECT_EQ(m.Join(), 0);
    EXPECT_EQ(m.group->MemberCount(), 1u);
    EXPECT_EQ(m.ParamGroupId(), 0x4242u);
    // Each coordinate system with stators holds its area in its own table.
    EXPECT_EQ(m.UsedSlots(100), 1u);
    EXPECT_EQ(m.UsedSlots(2), 0u);    // part 2 stands on 100
    m.model->ForEachCoordinateSystem([](CoordinateSystem& cs) {
        EXPECT_TRUE(cs.groupRegion);
        EXPECT_EQ(cs.groupIdentity, EnvironmentGroupIdentity(0x77));
    });

    // The same group again: Done, counted once; another group: refused.
    EXPECT_EQ(m.Join(), 0);
    EXPECT_EQ(m.group->MemberCount(), 1u);
    RtSharedPtr<PlanarGroupCore> other = PlanarGroupCore::Create(&m.log);
    other->AssignEntries(*m.model);
    CommandRef c = Plain();
    m.model->AddToGroup(c, other);
    EXPECT_EQ(uint32_t(ErrorOf(c)), 0x9811813Eu);
    EXPECT_EQ(other->MemberCount(), 0u);

    CommandRef out = Plain();
    m.model->RemoveFromGroup(out);
    EXPECT_EQ(StateOf(out), kCommandDone);
    EXPECT_EQ(m.group->MemberCount(), 0u);
    EXPECT_EQ(m.ParamGroupId(), 0u);
    EXPECT_EQ(m.UsedSlots(100), 0u);
}

TEST(ModelInGroup, AnotherHolderOnTheAreaRefusesTheJoin) {
    GroupLayout m;
    m.group->AssignEntries(*m.model);
    // A mover across the outer edge of part 2 on coordinate system 100.
    RtSharedPtr<IReservationHolder> mover = floor_test::MakeHolder(55);
    SlotHandle slot;
    ASSERT_TRUE(IsReservationGranted(
        Reserve(*m.group->FindEntry(100)->table, floor_test::Circle(10, 0, 100), mover, slot, 0)));
    CommandRef c = Plain();
    m.model->AddToGroup(c, m.group);
    EXPECT_EQ(uint32_t(ErrorOf(c)), 0x98118186u);
    EXPECT_EQ(c.Status()->GetPlanarSlot(0)->detail.value, uint32_t(kReservationKindMover));
    EXPECT_FALSE(m.model->Group());
    EXPECT_EQ(m.group->MemberCount(), 0u);
    EXPECT_EQ(m.UsedSlots(100), 1u);    // the mover's only
    ReleaseSlotHandle(slot);
    EXPECT_EQ(m.Join(), 0);
}

TEST(ModelInGroup, ClearAndCreateBoundaryWaitUntilTheEnvironmentLeaves) {
    GroupLayout m;
    m.group->AssignEntries(*m.model);
    ASSERT_EQ(m.Join(), 0);
    const uint32_t stators = m.model->StatorCount();
    CommandRef clear = Plain();
    m.model->Clear(clear);
    EXPECT_EQ(uint32_t(ErrorOf(clear)), 0x9811813Eu);
    EXPECT_EQ(m.model->StatorCount(), stators);
    EXPECT_EQ(m.Part(2)->Stators().Count(), 1u);
    CommandRef boundary = Plain();
    m.model->CreateBoundary(boundary);
    EXPECT_EQ(uint32_t(ErrorOf(boundary)), 0x9811813Eu);
    EXPECT_EQ(m.model->BoundaryRecordCount(), 0u);

    m.model->RemoveFromGroup(CommandRef());
    CommandRef again = Plain();
    m.model->Clear(again);
    EXPECT_EQ(StateOf(again), kCommandDone);
    EXPECT_EQ(ErrorOf(again), 0);
    EXPECT_EQ(m.model->StatorCount(), 0u);
}

TEST(ModelInGroup, ActivationReservesTheCrossingsInTheGroupTable) {
    GroupLayout m;
    ASSERT_TRUE(m.model->ActivatePartPosition(1, 1).ok);
    m.group->AssignEntries(*m.model);
    ASSERT_EQ(m.Join(), 0);
    // A mover on the crossing between parts 2 and 1 at x = 240.
    RtSharedPtr<IReservationHolder> mover = floor_test::MakeHolder(55);
    SlotHandle slot;
    ASSERT_TRUE(IsReservationGranted(
        Reserve(*m.group->FindEntry(100)->table, floor_test::Circle(10, 240, 100), mover, slot, 0)));
    ActivationResult r = m.model->ActivatePartPosition(4, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98118186u);
    EXPECT_EQ(r.detailWord, 4u | (uint64_t(kReservationKindMover) << 32));
    EXPECT_EQ(r.detailValue, 55u);
    EXPECT_EQ(m.Part(1)->ActiveIndex(), 1u);

    ReleaseSlotHandle(slot);
    EXPECT_TRUE(m.model->ActivatePartPosition(4, 1).ok);
    // Only the area of coordinate system 100 stays; the leases went with the move.
    EXPECT_EQ(m.UsedSlots(100), 1u);
}

// Part 1 leaves the row of parts 2, 1, 3 on coordinate system 100 for
// (480, 480): the area's outline follows it, judged by small circles on the
// outline's edges before and after.
TEST(ModelInGroup, AMovedPartTakesItsOutlineAlong) {
    GroupLayout m;
    ASSERT_TRUE(m.model->ActivatePartPosition(1, 1).ok);
    m.group->AssignEntries(*m.model);
    ASSERT_EQ(m.Join(), 0);
    RtSharedPtr<IReservationHolder> mover = floor_test::MakeHolder(55);
    auto granted = [&](double x, double y) {
        SlotHandle slot;
        const bool ok = IsReservationGranted(
            Reserve(*m.group->FindEntry(100)->table, floor_test::Circle(10, x, y), mover, slot, 1));
        ReleaseSlotHandle(slot);
        return ok;
    };
    // One rectangle 0..720 x 0..240: its top edge over part 1, no edge between.
    EXPECT_FALSE(granted(360, 240));
    EXPECT_TRUE(granted(240, 120));
    EXPECT_TRUE(granted(600, 480));
    ASSERT_TRUE(m.model->ActivatePartPosition(4, 1).ok);
    EXPECT_TRUE(granted(360, 240)) << "the old place is no part of the outline";
    EXPECT_FALSE(granted(240, 120)) << "part 2's right edge";
    EXPECT_FALSE(granted(600, 480)) << "part 1's lower edge at its new place";
    EXPECT_EQ(m.UsedSlots(100), 1u);
}

TEST(ModelInGroup, DestroyedWhileInTheGroupCountsItselfOut) {
    RtSharedPtr<PlanarGroupCore> group;
    {
        GroupLayout m;
        group = m.group;
        m.group->AssignEntries(*m.model);
        ASSERT_EQ(m.Join(), 0);
        EXPECT_EQ(group->MemberCount(), 1u);
    }
    EXPECT_EQ(group->MemberCount(), 0u);
}

}  // namespace
