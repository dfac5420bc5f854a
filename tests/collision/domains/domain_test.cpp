// The registry and the domain list: joining rules, order, neighbours across
// a loop's seam, the modulo unwrap, and the node pool under seeded churn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "domain_test_support.h"

namespace {

using namespace domain_test;

struct RegistryFixture : ::testing::Test {
    CaRegistry registry;
    void SetUp() override { registry.AddDomain(kRail, true, false, 0.0, 0.0); }
    int32_t Add(uint32_t id, const RtSharedPtr<CaMember>& m, const TimedMotionState& s, uint32_t domain = kRail) {
        return registry.AddMember(id, m, domain, s, CreateEntryStatus(), {}, id);
    }
    CCaDomain& D() { return registry.FindDomain(kRail)->domain; }
};

// Each refusal breaks one condition and leaves the others good: a domain that was not registered,
// an empty member handle, then a bad state. The same member joins afterwards, which shows that a
// refused attempt leaves nothing behind that blocks a later one.
TEST_F(RegistryFixture, AddMemberRefusalsAndDuplicates) {
    RtSharedPtr<CaMember> a = NewMember(1.0);
    EXPECT_EQ(Add(1, a, At(5.0), 99), kCaAddRefused);
    EXPECT_EQ(Add(1, {}, At(5.0)), kCaAddRefused);
    TimedMotionState noTime = At(5.0);
    noTime.state.time = kCaNoTimeNs;
    TimedMotionState nan = At(5.0);
    nan.state.velocity = kNoValueMarker;
    for (const TimedMotionState& bad : {noTime, nan, At(5.0, kNoSpaceId)}) EXPECT_EQ(Add(1, a, bad), kCaAddRefused);
    EXPECT_EQ(D().Count(), 0u);
    EXPECT_FALSE(registry.ContainsMember(1));

    EXPECT_EQ(Add(1, a, At(5.0)), kCaAddAdded);
    // The empty domain takes its tag from the first member to join, 1000000 by default in
    // NewMember; later members must bring the same one.
    EXPECT_EQ(D().memberTag, 1000000u);
    // A known id answers present, not refused, and the list keeps the member it had: the newcomer
    // at 9 would otherwise have become the first entry.
    EXPECT_EQ(Add(1, NewMember(1.0), At(9.0)), kCaAddPresent);
    EXPECT_EQ(D().Count(), 1u);
    EXPECT_EQ(D().First()->Entry().member.Get(), a.Get());
    // Another cycle time, or the same member under another id.
    EXPECT_EQ(Add(2, NewMember(1.0, kRail, 2000000), At(3.0)), kCaAddRefused);
    EXPECT_EQ(Add(3, a, At(3.0)), kCaAddRefused);
    // The entry hands its free-limit record to the member's input.
    EXPECT_TRUE(a->input->freeLimits);
}

// Ties go to the later arrival: both members stand at 5, so member 2 ends up ahead of member 1.
// GetNeighbourIds reports -1 on a side where nobody stands.
TEST_F(RegistryFixture, EqualPositionGoesFirstAndRemovalKeepsTheTag) {
    RtSharedPtr<CaMember> a = NewMember(1.0), b = NewMember(1.0);
    ASSERT_EQ(Add(1, a, At(5.0)), kCaAddAdded);
    ASSERT_EQ(Add(2, b, At(5.0)), kCaAddAdded);
    EXPECT_EQ(D().First()->Entry().memberId, 2u);
    int64_t p, n;
    D().GetNeighbourIds(*b, p, n);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(n, 1);
    registry.RemoveMember(2);
    registry.RemoveMember(0xFFFFFFFFu);
    registry.RemoveMember(77);
    D().GetNeighbourIds(*a, p, n);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(n, -1);
    D().GetNeighbourIds(*b, p, n);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(n, -1);
    // A lone member is never resorted.
    D().ResortMember(*a, At(500.0));
    EXPECT_EQ(D().First()->Entry().PositionOrNaN(kRail), 5.0);
    registry.RemoveMember(1);
    EXPECT_EQ(D().Count(), 0u);
    EXPECT_EQ(D().memberTag, 1000000u);
    EXPECT_FALSE(registry.ContainsMember(1));
}

// On a loop a position is lifted by whole periods to the turns the list occupies. With members at
// 250 and 180 and a period of 100, 30 becomes 30 + 2 * 100 = 230 and 90 becomes 90 + 100 = 190, so
// the number of turns depends on the value. An empty loop and an open rail hand the position back
// unchanged.
TEST(CaDomain, UnwrapModuloPosition) {
    Rail loop(true, 100.0, 0.0);
    EXPECT_EQ(loop.D().UnwrapModuloPosition(30.0), 30.0);  // empty
    loop.Add(180.0, 1.0);
    loop.Add(250.0, 1.0);
    ASSERT_EQ(loop.D().First()->Entry().PositionOrNaN(kRail), 250.0);
    EXPECT_DOUBLE_EQ(loop.D().UnwrapModuloPosition(30.0), 230.0);
    EXPECT_DOUBLE_EQ(loop.D().UnwrapModuloPosition(90.0), 190.0);
    Rail open;
    open.Add(250.0, 1.0);
    EXPECT_EQ(open.D().UnwrapModuloPosition(30.0), 30.0);
}

// Joining order is 50, 70, 20 while list order is 70, 50, 20, so members[1] is the list's first
// entry, members[0] the middle and members[2] the last. EntryOf and members[] go by joining order,
// First and Last by position.
TEST(CaDomainEntry, NeighboursAcrossTheSeam) {
    Rail loop(true, 100.0);
    CaDomainEntry* only = loop.Add(50.0, 5.0);
    EXPECT_EQ(only->GetPrevious(), nullptr);
    EXPECT_EQ(only->GetNext(), nullptr);
    loop.Add(70.0, 5.0);
    loop.Add(20.0, 5.0);
    CaDomainEntry& first = loop.D().First()->Entry();
    CaDomainEntry& third = loop.D().Last()->Entry();
    EXPECT_EQ(first.PositionOrNaN(kRail), 70.0);
    EXPECT_EQ(first.GetPrevious(), &third);
    EXPECT_EQ(third.GetNext(), &first);
    EXPECT_EQ(loop.EntryOf(0).GetPrevious(), &first);
    const TaggedValue ref{10.0, kRail};
    // The gap of 5 comes off the reference 10 and leaves 5. For the list's first entry one period
    // comes off too, 10 - 5 - 100 = -95, and it does so in both directions.
    EXPECT_EQ(first.GapForwardFrom(ref).value, -95.0);
    EXPECT_EQ(third.GapForwardFrom(ref).value, 5.0);
    EXPECT_EQ(loop.EntryOf(0).GapBackwardFrom(ref).value, 5.0);
    EXPECT_EQ(first.GapBackwardFrom(ref).value, -95.0);
    // The exchange block of the middle entry names both neighbours.
    CaMemberExchange& x = *loop.members[0]->exchange;
    ASSERT_TRUE(x.previousView.Engaged());
    ASSERT_TRUE(x.nextView.Engaged());
    EXPECT_EQ(x.previousView.Value().memberId, first.memberId);
    EXPECT_EQ(x.nextView.Value().memberId, third.memberId);
    // The code tells the place in the list, here 0 for the first, 2 for the middle and 1 for the
    // last. It does so on a loop too, where first and last still find each other across the seam.
    EXPECT_EQ(x.relation.code, 2);
    EXPECT_EQ(loop.members[1]->exchange->relation.code, 0);
    EXPECT_EQ(loop.members[2]->exchange->relation.code, 1);

    Rail open;
    CaDomainEntry* a = open.Add(10.0, 5.0);
    EXPECT_EQ(a->GapForwardFrom(ref).value, 5.0);
    open.Add(4.0, 5.0);
    EXPECT_EQ(open.EntryOf(0).GetPrevious(), nullptr);
    EXPECT_EQ(open.EntryOf(1).GetNext(), nullptr);
}

// The gap is republished in space 99, which nothing links to the rail's space since Rail::Add
// passes no graph. The answer carries both the no-value marker and kNoSpaceId, so a caller can
// detect it from either field.
TEST(CaDomainEntry, UnconvertibleGapAnswersNoGap) {
    Rail open;
    CaDomainEntry* e = open.Add(10.0, 5.0);
    PublishMemberValue(*open.members[0], {5.0, 99});
    const TaggedValue g = e->GapForwardFrom({0.0, kRail});
    EXPECT_TRUE(IsNoValueMarker(g.value));
    EXPECT_EQ(g.spaceId, kNoSpaceId);
}

// Walks through where an entry's position comes from. An axis entry prefers the position in its
// exchange block and falls back to the 10 it was placed at when that holds the marker; a mover
// entry, which joins with an empty status handle, follows its guard's setpoint.
TEST(CaDomainEntry, FallbackPositions) {
    Rail open;
    CaDomainEntry* e = open.Add(10.0, 5.0);
    {
        CaMemberExchange& x = *open.members[0]->exchange;
        RtSpinLockGuard hold(x.positionLock);
        x.position = {kNoValueMarker, kRail};
    }
    EXPECT_EQ(e->PositionOrNaN(kRail), 10.0);
    {
        CaMemberExchange& x = *open.members[0]->exchange;
        RtSpinLockGuard hold(x.positionLock);
        x.position = {12.0, kRail};
    }
    EXPECT_EQ(e->PositionOrNaN(kRail), 12.0);
    EXPECT_FALSE(e->GetPosition(3).Engaged());  // no graph to convert with

    CCaDomain track(false, false, 0.0, kRail, 0.0);
    RtSharedPtr<CaMember> mover = CreateCollisionMember(1.0, {-1, 1, -1, 1, -1, 1, 0}, 1, 1000000);
    ASSERT_TRUE(track.InsertMember(mover, {}, At(4.0), 11, 4.0, 2, {}));
    CaDomainEntry& m = track.First()->Entry();
    EXPECT_EQ(m.GetKind(), 2u);
    EXPECT_EQ(m.PositionOrNaN(kRail), 4.0);
    EXPECT_FALSE(m.GetPosition(3).Engaged());
    mover->guard.setpoint = At(6.0);
    EXPECT_EQ(m.PositionOrNaN(kRail), 6.0);
    // Kind 2 domains refuse a second entry with the same mover id.
    EXPECT_FALSE(track.InsertMember(CreateCollisionMember(1.0, {}, 1, 1000000), {}, At(2.0), 11, 2.0, 2, {}));
    EXPECT_FALSE(track.InsertMember(NewMember(1.0), CreateEntryStatus(), At(2.0), 12, 0.0, 1, {}));
}

// Both transfer calls take the old domain as an argument, and it keeps all three movers
// throughout, so a mover can be listed on two tracks at once. Mover 2 must land between 1 and 3 by
// either call.
TEST(CaDomain, TransferInsertionKeepsTheOrderOfThePreviousTrack) {
    CCaDomain from(false, false, 0.0, 1, 0.0), to(false, false, 0.0, 2, 0.0);
    std::vector<RtSharedPtr<CaMember>> movers;
    auto mover = [&] {
        movers.push_back(CreateCollisionMember(1.0, {}, 1, 1000000));
        return movers.back();
    };
    // On the old track: 30 (id 1), 20 (id 2, the one passing), 10 (id 3).
    ASSERT_TRUE(from.InsertMember(mover(), {}, At(30.0, 1), 1, 30.0, 2, {}));
    ASSERT_TRUE(from.InsertMember(mover(), {}, At(20.0, 1), 2, 20.0, 2, {}));
    ASSERT_TRUE(from.InsertMember(mover(), {}, At(10.0, 1), 3, 10.0, 2, {}));
    // Ids 1 and 3 are already on the new track, offset by +100.
    ASSERT_TRUE(to.InsertMember(movers[0], {}, At(130.0, 2), 1, 130.0, 2, {}));
    ASSERT_TRUE(to.InsertMember(movers[2], {}, At(110.0, 2), 3, 110.0, 2, {}));
    ASSERT_TRUE(to.InsertAfterTransfer(movers[1], At(120.0, 2), 2, 120.0, from, {}));
    std::vector<uint32_t> ids;
    for (CaListNode* n = to.First(); !to.IsEnd(n); n = n->next) ids.push_back(n->Entry().memberId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    // The mover has to leave first, since a kind 2 domain refuses an id it already lists.
    ASSERT_TRUE(to.RemoveMemberEntry(*movers[1]));
    ASSERT_TRUE(to.InsertBeforeTransfer(movers[1], At(120.0, 2), 2, 120.0, from, {}));
    ids.clear();
    for (CaListNode* n = to.First(); !to.IsEnd(n); n = n->next) ids.push_back(n->Entry().memberId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
}

// Half the draws add, a quarter remove and a quarter reset, so the list grows by about 1500 / 4 =
// 375 members over the run. Count, descending order and node bookkeeping must hold after every
// step, not just at the end.
TEST(CaDomain, SeededChurnKeepsOrderCountsAndPool) {
    std::mt19937 rng(1709);
    std::uniform_real_distribution<double> pos(-500.0, 500.0);
    CaRegistry registry;
    registry.AddDomain(kRail, true, false, 0.0, 0.0);
    CCaDomain& d = registry.FindDomain(kRail)->domain;
    std::vector<uint32_t> present;
    uint32_t nextId = 1;
    for (int step = 0; step < 1500; ++step) {
        const int op = static_cast<int>(rng() % 4);
        if (op <= 1 || present.empty()) {
            const double p = std::round(pos(rng));  // repeats positions too
            ASSERT_EQ(registry.AddMember(nextId, NewMember(1.0), kRail, At(p), CreateEntryStatus(), {}, nextId),
                      kCaAddAdded);
            present.push_back(nextId++);
        } else if (op == 2) {
            const size_t i = rng() % present.size();
            registry.RemoveMember(present[i]);
            present.erase(present.begin() + static_cast<long>(i));
        } else {
            registry.ResetMember(present[rng() % present.size()], At(pos(rng)));
        }
        ASSERT_EQ(d.Count(), present.size());
        std::vector<double> listed;
        for (CaListNode* n = d.First(); n && !d.IsEnd(n); n = n->next) listed.push_back(n->Entry().PositionOrNaN(kRail));
        std::vector<double> sorted = listed;
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        ASSERT_EQ(listed, sorted) << "step " << step;
        // Each node of each chunk is either in the list or free. A node lost or freed twice breaks
        // this sum at the step where it happens, not later.
        ASSERT_EQ(d.FreeNodes(), d.ChunkCount() * kCaChunkNodes - d.Count());
    }
    EXPECT_GT(d.ChunkCount(), 1u);  // the churn went past one chunk
    for (uint32_t id : present) registry.RemoveMember(id);
    EXPECT_EQ(d.FreeNodes(), d.ChunkCount() * kCaChunkNodes);
    EXPECT_EQ(d.ChunksWithFreeSlot(), d.ChunkCount());
}

}  // namespace

namespace {

// Follows what one member's exchange block and status receive, first alone and then with a second
// member behind it. The second join rewrites the first member's records without any call on that
// member.
TEST(CaDomainEntry, RefreshHandsViewsAndGraphsOver) {
    using namespace domain_test;
    CCaDomain d(true, false, 0.0, kRail, 0.0);
    RtSharedPtr<CSpaceGraph> own = MakeSharedInPlace<CSpaceGraph>(static_cast<int32_t>(kRail));
    RtSharedPtr<CaMember> a = NewMember(1.0), b = NewMember(1.0);
    RtSharedPtr<CaEntryStatus> sa = CreateEntryStatus();
    ASSERT_TRUE(d.AddAxisMember(a, At(5.0), sa, own, 1));
    CaMemberExchange& x = *a->exchange;
    EXPECT_FALSE(x.previousView.Engaged());
    EXPECT_FALSE(x.nextView.Engaged());
    EXPECT_EQ(x.spaceGraph.Get(), own.Get());
    EXPECT_EQ(sa->pendingSpaceGraph.Get(), own.Get());
    EXPECT_EQ(sa->pendingFlag, 1);
    EXPECT_EQ(x.neighbourChanged, 1);
    // With a neighbour the member gets a combined graph on the domain's hub
    // and a view carrying the neighbour's published configuration.
    PublishMemberValue(*b, {2.5, kRail});
    ASSERT_TRUE(d.AddAxisMember(b, At(2.0), CreateEntryStatus(), {}, 2));
    EXPECT_NE(x.spaceGraph.Get(), own.Get());
    EXPECT_EQ(x.spaceGraph->Hub(), static_cast<int32_t>(kRail));
    ASSERT_TRUE(x.nextView.Engaged());
    EXPECT_EQ(x.nextView.Value().memberId, 2u);
    EXPECT_EQ(x.nextView.Value().header.config.gap, 2.5);
    // The view points at the neighbour's own snapshots, so what is written into them later shows
    // through without another refresh.
    EXPECT_EQ(x.nextView.Value().header.snapshots.Get(), b->exchange->snapshotHeader.snapshots.Get());
    EXPECT_EQ(sa->pendingSpaceGraph.Get(), x.spaceGraph.Get());
}

}  // namespace

namespace {

// Joining writes the first snapshot slot, the reset the second. The first snapshot has no
// configuration although the guard already holds the gap of 2; the second carries the gap of 4
// published in between.
TEST(CaDomain, JoiningAndResettingPublishTheMembersSnapshot) {
    using namespace domain_test;
    CaRegistry registry;
    registry.AddDomain(kRail, true, false, 0.0, 0.0);
    RtSharedPtr<CaMember> m = NewMember(2.0);
    ASSERT_EQ(registry.AddMember(1, m, kRail, At(5.0), CreateEntryStatus(), {}, 1), kCaAddAdded);
    CaMemberSnapshots& snaps = *m->exchange->snapshotHeader.snapshots;
    EXPECT_EQ(snaps.slots[0].state.position, 5.0);
    EXPECT_EQ(snaps.slots[0].state.time, collision_test::kT0.ns);
    EXPECT_FALSE(snaps.slots[0].config.Engaged());
    EXPECT_EQ(snaps.slots[1].state.time, kCaNoTimeNs);
    const CaGuardCore& guard = m->guard.core;
    EXPECT_EQ(guard.Config().gap, 2.0);
    EXPECT_EQ(guard.Relation().spaceId, kRail);
    // The entry's free-limit record came after the guard's reset: it waits
    // in the input record for the next take-over.
    EXPECT_FALSE(guard.FreeLimits());
    EXPECT_EQ(m->input->changed, 1);

    // A reset publishes the new state with the configuration taken since.
    PublishMemberValue(*m, {4.0, kRail});
    TimedMotionState later = At(9.0);
    later.state.time += 1000000;
    registry.ResetMember(1, later);
    EXPECT_EQ(m->input->changed, 0);
    EXPECT_TRUE(guard.FreeLimits());
    EXPECT_EQ(snaps.slots[1].state.position, 9.0);
    ASSERT_TRUE(snaps.slots[1].config.Engaged());
    EXPECT_EQ(snaps.slots[1].config.Value().gap, 4.0);
    EXPECT_EQ(guard.PublishedTime(), kCaNoTimeNs);
    EXPECT_EQ(registry.FindDomain(kRail)->domain.First()->Entry().PositionOrNaN(kRail), 9.0);
}

}  // namespace

namespace {

std::vector<uint32_t> IdsOf(CCaDomain& d) {
    std::vector<uint32_t> ids;
    for (CaListNode* n = d.First(); n && !d.IsEnd(n); n = n->next) ids.push_back(n->Entry().memberId);
    return ids;
}

// Ids are handed out after sorting in descending order, so id i + 1 stands at list place i on the
// old track. Each other mover goes to the new track on a coin flip, 100 further on, and the
// passing one must end up where the old order puts it. With three movers, the second passing and
// only the first already there, the expected list is {1, 2}.
TEST(CaDomain, SeededTransfersKeepTheOrderOfThePreviousTrack) {
    using domain_test::At;
    std::mt19937 rng(3101);
    for (int round = 0; round < 40; ++round) {
        const size_t n = 2 + rng() % 9;
        std::vector<double> p(n);
        for (double& x : p) x = std::uniform_real_distribution<double>(0.0, 50.0)(rng);
        std::sort(p.begin(), p.end(), std::greater<double>());
        std::vector<RtSharedPtr<CaMember>> movers;
        CCaDomain from(false, false, 0.0, 1, 0.0);
        for (size_t i = 0; i < n; ++i) {
            movers.push_back(CreateCollisionMember(1.0, {}, 1, 1000000));
            ASSERT_TRUE(from.InsertMember(movers[i], {}, At(p[i], 1), static_cast<uint32_t>(i + 1), p[i], 2, {}));
        }
        const size_t passing = rng() % n;
        std::vector<uint32_t> expected;
        for (const bool after : {true, false}) {
            // Each kind of transfer gets its own empty new track and new coin flips, while the old
            // track is left as it was. When no flip succeeds, the passing mover enters an empty
            // list.
            CCaDomain to(false, false, 0.0, 2, 0.0);
            expected.clear();
            for (size_t i = 0; i < n; ++i) {
                if (i == passing) {
                    expected.push_back(static_cast<uint32_t>(i + 1));
                } else if (rng() % 2) {
                    ASSERT_TRUE(to.InsertMember(movers[i], {}, At(p[i] + 100.0, 2), static_cast<uint32_t>(i + 1),
                                                p[i] + 100.0, 2, {}));
                    expected.push_back(static_cast<uint32_t>(i + 1));
                }
            }
            const uint32_t id = static_cast<uint32_t>(passing + 1);
            const double q = p[passing] + 100.0;
            ASSERT_TRUE(after ? to.InsertAfterTransfer(movers[passing], At(q, 2), id, q, from, {})
                              : to.InsertBeforeTransfer(movers[passing], At(q, 2), id, q, from, {}));
            EXPECT_EQ(IdsOf(to), expected) << "round " << round << (after ? " after" : " before");
            // The same mover id twice is refused.
            EXPECT_FALSE(to.InsertAfterTransfer(CreateCollisionMember(1.0, {}, 1, 1000000), At(q, 2), id, q, from, {}));
        }
    }
}

}  // namespace
