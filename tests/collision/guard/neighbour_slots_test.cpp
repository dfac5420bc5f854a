/*
 * Gives a member's guard core views of its neighbours and checks what its two neighbour slots then
 * hold. A view leads to the neighbour's published snapshots and configuration; ApplyNeighbourViews
 * places the previous neighbour in slot 0 and the next one in slot 1, and RefreshNeighbourSlot
 * then takes over one of the two snapshots. Views therefore have to be applied before a refresh.
 * The tests write the neighbour's snapshots directly, and clear snapshotFresh where a new cycle is
 * to begin, since a refresh otherwise keeps its copy. The choice of a common space is checked on
 * its own, without members.
 */
#include "collision/guard/neighbour_slots.h"

#include <gtest/gtest.h>

#include "collision/members/member.h"

namespace {

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, 0}; }

// The view refers to the member's own snapshots, so states published after it was made are still
// seen through it.
CaNeighbourView ViewOf(CaMember& m, uint32_t id) {
    CaNeighbourView v;
    v.memberId = id;
    v.header.snapshots = m.exchange->snapshotHeader.snapshots;
    v.header.config = m.input->config;
    return v;
}

// Writes a standing state and leaves the slot's optional configuration untouched; a test that
// needs one there, or needs it gone, has to see to that itself.
void Publish(CaMember& m, int slot, double p, int64_t t) {
    CaPublishedState& s = m.exchange->snapshotHeader.snapshots->slots[slot].state;
    s.velocity = 0.0;
    s.acceleration = 0.0;
    s.position = p;
    s.spaceId = 0;
    s.time = t;
}

TEST(NeighbourSlotsTest, DefaultOffsetsFollowTheSeam) {
    RtSharedPtr<CaMember> own = CreateCollisionMember(1.0, Limits(), 0, 1), a = CreateCollisionMember(1.0, Limits(), 0, 1),
                          b = CreateCollisionMember(1.0, Limits(), 0, 1);
    RtOptional<CaNeighbourView> prev, next;
    prev.Emplace(ViewOf(*a, 1));
    next.Emplace(ViewOf(*b, 2));
    CaGuardCore& core = own->guard.core;
    core.DirectionStates()[0] = 3;
    // The first value of the relation picks the side that gets the offset: 1 gives the next
    // neighbour -20, 0 gives the previous one +20, and the other side stays at 0. Applying the
    // view also turns the preset direction state 3 into 1, as there is now a neighbour on that
    // side.
    ApplyNeighbourViews(core, prev, next, {1, 20.0, 5}, {});
    EXPECT_EQ(core.neighbours[1].defaultOffset.value, -20.0);
    EXPECT_EQ(core.neighbours[1].defaultOffset.spaceId, 5);
    EXPECT_EQ(core.neighbours[0].defaultOffset.value, 0.0);
    EXPECT_EQ(core.DirectionStates()[0], 1);
    ApplyNeighbourViews(core, prev, next, {0, 20.0, 5}, {});
    EXPECT_EQ(core.neighbours[0].defaultOffset.value, 20.0);
    EXPECT_EQ(core.neighbours[1].defaultOffset.value, 0.0);
    // 7 names neither side, so the offset has no space. The empty view clears the slot that the
    // calls before had filled.
    ApplyNeighbourViews(core, prev, {}, {7, 20.0, 5}, {});
    EXPECT_EQ(core.neighbours[0].defaultOffset.spaceId, kNoSpaceId);
    EXPECT_FALSE(core.neighbours[1].present);
}

TEST(NeighbourSlotsTest, SnapshotsAreChosenByTheMembersTimeFilterOncePerCycle) {
    const int64_t t = 5'000'000;
    for (int32_t type : {0, 1}) {
        RtSharedPtr<CaMember> own = CreateCollisionMember(1.0, Limits(), type, 1),
                              nb = CreateCollisionMember(1.0, Limits(), type, 1);
        CaGuardCore& core = own->guard.core;
        core.ApplyConfiguration(nullptr, nullptr);
        RtOptional<CaNeighbourView> prev;
        prev.Emplace(ViewOf(*nb, 1));
        ApplyNeighbourViews(core, prev, {}, {2, 0.0, 0}, {});
        Publish(*nb, 0, 1.0, t);
        Publish(*nb, 1, 2.0, t + 1);
        const CaSnapshotSlot* s = RefreshNeighbourSlot(core, core.neighbours[0], t);
        ASSERT_NE(s, nullptr);
        // A mover takes nothing later than t; an axis the newest.
        EXPECT_EQ(s->state.position, type == 0 ? 2.0 : 1.0) << type;
        // The second refresh of the cycle keeps the copy.
        Publish(*nb, 0, 3.0, t + 2);
        EXPECT_EQ(RefreshNeighbourSlot(core, core.neighbours[0], t + 5)->state.position, s->state.position);
        EXPECT_TRUE(core.neighbours[0].hasCache);
        // No usable snapshot: none, and no cache.
        core.neighbours[0].snapshotFresh = 0;
        Publish(*nb, 0, 3.0, kCaNoTimeNs);
        Publish(*nb, 1, 3.0, kCaNoTimeNs);
        EXPECT_EQ(RefreshNeighbourSlot(core, core.neighbours[0], t), nullptr);
        EXPECT_FALSE(core.neighbours[0].hasCache);
    }
}

TEST(NeighbourSlotsTest, TheCommonSpace) {
    const CaSpaceSelector domain{4, {}};
    // Equal spaces win over the domain's: 2 and 2 give 2, not 4.
    EXPECT_EQ(ChooseCommonSpace(domain, 2, 2), 2);
    EXPECT_EQ(ChooseCommonSpace(domain, 4, 2), 4);
    EXPECT_EQ(ChooseCommonSpace(domain, 2, 3), 4);  // no link: the domain's
}

// The neighbour publishes other limits: the snapshot after the change
// carries them, the ones after it none. The slot answers the published
// limits until a snapshot carries others; a view of another neighbour starts
// from that view's own.
TEST(NeighbourSlotsTest, PublishedLimitsOutlastTheSnapshotThatCarriedThem) {
    const int64_t t = 5'000'000;
    // All six bounds differ from Limits(), so a mix-up of the two sets cannot go unnoticed.
    const CaDynamicLimits published{-1.0, 1.5, -3.0, 2.5, -10.0, 8.0, 0};
    RtSharedPtr<CaMember> own = CreateCollisionMember(1.0, Limits(), 0, 1), nb = CreateCollisionMember(1.0, Limits(), 0, 1),
                          other = CreateCollisionMember(1.0, Limits(), 0, 1);
    CaGuardCore& core = own->guard.core;
    core.ApplyConfiguration(nullptr, nullptr);
    RtOptional<CaNeighbourView> prev;
    prev.Emplace(ViewOf(*nb, 1));
    ApplyNeighbourViews(core, prev, {}, {2, 0.0, 0}, {});
    CaNeighbourSlot& slot = core.neighbours[0];
    // Carried by the snapshot at t only.
    CaMemberSnapshots& shown = *nb->exchange->snapshotHeader.snapshots;
    CaMemberConfig changed = nb->input->config;
    changed.limits = published;
    // The profile source holds limits of its own and has to be rebuilt along with them; the loop
    // below checks both.
    changed.stopProfileSource = CaStopProfileSource(published);
    shown.slots[0].config.Emplace(changed);
    Publish(*nb, 0, 1.0, t);
    ASSERT_NE(RefreshNeighbourSlot(core, slot, t), nullptr);
    EXPECT_TRUE(AreLimitRangesEqual(slot.Config().limits, published));
    // k = 1, 2, 3 writes slots 1, 0, 1, replacing the older snapshot each time. From k = 2 on, the
    // configuration that carried the limits is gone from the snapshots, so the slot must have kept
    // it.
    for (int k = 1; k <= 3; ++k) {
        const int i = k % 2;
        shown.slots[i].config.Reset();
        Publish(*nb, i, 1.0 + k, t + k);
        slot.snapshotFresh = 0;
        ASSERT_NE(RefreshNeighbourSlot(core, slot, t + k), nullptr);
        // Shows that the new snapshot was really taken, so the limits did not last merely because
        // the old copy stayed.
        EXPECT_EQ(slot.snapshot.state.position, 1.0 + k);
        EXPECT_TRUE(AreLimitRangesEqual(slot.Config().limits, published)) << "snapshot " << k;
        EXPECT_TRUE(AreLimitRangesEqual(slot.Config().stopProfileSource.Limits(), published)) << "snapshot " << k;
    }
    // Another neighbour: its view's limits.
    prev.Emplace(ViewOf(*other, 3));
    // Id 3 replaces id 1. The snapshot published next has been given no configuration, so the
    // limits expected below come from the view, and those kept from the former neighbour must be
    // dropped.
    ApplyNeighbourViews(core, prev, {}, {2, 0.0, 0}, {});
    Publish(*other, 0, 9.0, t + 9);
    ASSERT_NE(RefreshNeighbourSlot(core, slot, t + 9), nullptr);
    EXPECT_TRUE(AreLimitRangesEqual(slot.Config().limits, Limits()));
}

}  // namespace
