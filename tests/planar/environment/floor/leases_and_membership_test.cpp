/*
 * Checks the bookkeeping that decides whether a mover may cross between two neighbouring parts,
 * and which track it belongs to. A PartPositionPair has two sides that are opened separately; its
 * junctions become usable once both are open, and a CrossingLease then counts as a use that keeps
 * them from closing. Position-wide opening and closing apply this to a list of pairs and undo
 * partial work on refusal. The membership test follows the same idea for tracks: a change that is
 * refused leaves the old state in place.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "planar/environment/floor/crossing_lease.h"
#include "../floor_test_objects.h"

using namespace floor_test;

namespace {

constexpr uint32_t kA = 0x01050001, kB = 0x01050002;

// Two adjacent 120 x 120 tiles, A left of B, and two junctions across.
struct PairFixture {
    RtSharedPtr<Part> a = MakePart(kA), b = MakePart(kB);
    RtSharedPtr<PartPositionPair> pair;
    RtSharedPtr<IJunctionGraph> graph = MakeShared<Graph>();
    RtSharedPtr<Junction> j1, j2;
    PairFixture() {
        a->AddTile(0, 0, 120, 120);
        b->AddTile(120, 0, 120, 120);
        // Each pair in these tests is made only after both parts have their tiles and a refreshed
        // outline, since the shared edge is worked out from the two when the pair is created.
        a->RefreshOutline();
        b->RefreshOutline();
        pair = MakePartPositionPair(*a, *b);
        j1 = MakeShared<Junction>(MakeToken(), MakeToken(), graph);
        j2 = MakeShared<Junction>(MakeToken(), MakeToken(), graph);
        // EXPECT is used because the ASSERT macros return from the enclosing function and cannot
        // be used in a constructor.
        EXPECT_TRUE(RegisterJunction(*pair, j1));
        EXPECT_TRUE(RegisterJunction(*pair, j2));
    }
    // Exact comparison is fine here: the weights compared are 0.0 and infinity, and infinity
    // equals itself.
    bool AllJunctions(bool active, double weight) const {
        return j1->active == active && j2->active == active && j1->weight == weight && j2->weight == weight;
    }
};

TEST(CrossingLease, LeaseBlocksClosingAndAClosedSideRefusesLeases) {
    PairFixture f;
    const double inf = INFINITY;
    EXPECT_TRUE(f.AllJunctions(false, inf));
    // One open side is not enough. The junctions stay inactive with infinite weight until the
    // second side opens too.
    ASSERT_TRUE(OpenPairSide(*f.pair, kA));
    EXPECT_TRUE(f.AllJunctions(false, inf));
    ASSERT_TRUE(OpenPairSide(*f.pair, kB));
    EXPECT_TRUE(f.AllJunctions(true, 0.0));

    CrossingLease lease;
    EXPECT_TRUE(AcquireLease(lease, f.pair));
    EXPECT_TRUE(AcquireLease(lease, f.pair));    // already held: no second count
    EXPECT_EQ(f.pair->useCount, 1);
    // The refusal must leave everything as it was: the side stays open and the junctions stay
    // usable for the holder of the lease.
    EXPECT_FALSE(ClosePairSide(*f.pair, kA));
    EXPECT_EQ(f.pair->sideAOpen, 1);
    EXPECT_TRUE(f.AllJunctions(true, 0.0));
    EXPECT_TRUE(ReleaseLease(lease));
    EXPECT_EQ(f.pair->useCount, 0);
    EXPECT_FALSE(lease.pair);

    // A foreign id is refused and changes nothing.
    EXPECT_FALSE(ClosePairSide(*f.pair, 0x0105FFFF));
    EXPECT_EQ(f.pair->sideAOpen, 1);
    EXPECT_EQ(f.pair->sideBOpen, 1);
    EXPECT_TRUE(f.AllJunctions(true, 0.0));
    EXPECT_FALSE(OpenPairSide(*f.pair, 0x0105FFFF));

    // The same call that failed under the lease now succeeds, and one closed side is enough to
    // take both junctions out of use.
    EXPECT_TRUE(ClosePairSide(*f.pair, kA));
    EXPECT_TRUE(f.AllJunctions(false, inf));

    // The lease keeps its previous pair when the new one is closed.
    PairFixture g;
    ASSERT_TRUE(OpenPairSide(*g.pair, kA) && OpenPairSide(*g.pair, kB));
    CrossingLease other;
    ASSERT_TRUE(AcquireLease(other, g.pair));
    // Side A of this pair was closed above. The new pair is tried before the old one is given up,
    // so the failure costs the lease nothing.
    EXPECT_FALSE(AcquireLease(other, f.pair));
    EXPECT_EQ(other.pair.Get(), g.pair.Get());
    EXPECT_EQ(g.pair->useCount, 1);
    EXPECT_EQ(f.pair->useCount, 0);
    // Moving the lease to an open pair releases the old one.
    ASSERT_TRUE(OpenPairSide(*f.pair, kA));
    EXPECT_TRUE(AcquireLease(other, f.pair));
    EXPECT_EQ(g.pair->useCount, 0);
    EXPECT_EQ(f.pair->useCount, 1);
    // Resetting the handle also gives back the use it counted; otherwise the pair could never be
    // closed again.
    ResetLeaseHandle(other);
    EXPECT_EQ(f.pair->useCount, 0);
}

// A's right edge and B's left edge coincide at x = 120 for y from 0 to 120, so the gate is 120
// long with its centre at (120, 60).
TEST(PartPositionPair, GateIsTheSharedEdgeAndOverlapKeepsThePairClosed) {
    PairFixture f;
    ASSERT_EQ(f.pair->gateSegments.Count(), 1u);
    const CSegment2D& g = *f.pair->gateSegments[0];
    EXPECT_NEAR(g.length, 120.0, 1e-12);
    EXPECT_NEAR(g.GetGlobalPose().x, 120.0, 1e-12);
    EXPECT_NEAR(g.GetGlobalPose().y, 60.0, 1e-12);
    EXPECT_EQ(f.pair->gateBody->ChildCount(), 1u);
    EXPECT_EQ(f.pair->overlap, 0);

    // With its pose at x = 60 the second part covers 60 to 180 and overlaps the first, which ends
    // at 120. The third starts at 500 and touches neither.
    auto a = MakePart(1), b = MakePart(2, {60, 0}), far = MakePart(3);
    a->AddTile(0, 0, 120, 120);
    b->AddTile(0, 0, 120, 120);
    far->AddTile(500, 0, 120, 120);
    a->RefreshOutline();
    b->RefreshOutline();
    far->RefreshOutline();
    auto overlap = MakePartPositionPair(*a, *b);
    EXPECT_EQ(overlap->overlap, 1);
    EXPECT_TRUE(overlap->gateSegments.Empty());
    // The offset is the first part's position minus the second's: 0 - 60.
    EXPECT_EQ(overlap->offset.x, -60.0);
    // Overlapping parts cannot both stand there, so whichever side opens first shuts out the other
    // until it closes.
    EXPECT_TRUE(OpenPairSide(*overlap, 1));
    EXPECT_FALSE(OpenPairSide(*overlap, 2));
    EXPECT_TRUE(ClosePairSide(*overlap, 1));
    EXPECT_TRUE(OpenPairSide(*overlap, 2));
    EXPECT_FALSE(OpenPairSide(*overlap, 1));
    EXPECT_TRUE(MakePartPositionPair(*a, *far)->gateSegments.Empty());
}

TEST(PartPositionPair, PositionPairsAreAllOrNothing) {
    auto a = MakePart(1);
    a->AddTile(0, 0, 120, 120);
    a->RefreshOutline();
    PairList pairs;
    for (uint32_t id : {2u, 3u, 4u}) {
        // Neighbours 2 and 3 stand at x = 120 and x = 240, clear of part 1, which ends at 120.
        // Neighbour 4 stands at 60 and overlaps it.
        auto n = MakePart(id, {id == 4 ? 60.0 : 120.0 * (id - 1), 0});
        n->AddTile(0, 0, 120, 120);
        n->RefreshOutline();
        pairs.PushBack(MakePartPositionPair(*a, *n));
    }
    ASSERT_EQ(pairs[2]->overlap, 1);
    ASSERT_TRUE(OpenPairSide(*pairs[2], 4));    // the overlapping neighbour stands there
    // The blocked pair is last in the list, so the loop below shows that the two pairs before it
    // are not left open.
    EXPECT_FALSE(OpenPositionPairs(pairs, 1));
    for (auto& p : pairs) EXPECT_EQ(p->sideAOpen, 0);
    ASSERT_TRUE(ClosePairSide(*pairs[2], 4));
    EXPECT_TRUE(OpenPositionPairs(pairs, 1));
    for (auto& p : pairs) EXPECT_EQ(p->sideAOpen, 1);
    // A pair is listed only when both sides are open. Opening part 1 alone lists none; adding the
    // side of neighbour 3 lists one.
    EXPECT_TRUE(ListOpenPairs(pairs).Empty());
    ASSERT_TRUE(OpenPairSide(*pairs[1], 3));
    EXPECT_EQ(ListOpenPairs(pairs).Count(), 1u);
    // Closing is refused at the held lease and reopens what it closed.
    CrossingLease lease;
    ASSERT_TRUE(AcquireLease(lease, pairs[1]));
    EXPECT_FALSE(ClosePositionPairs(pairs, 1));
    for (auto& p : pairs) EXPECT_EQ(p->sideAOpen, 1);
    ResetLeaseHandle(lease);
    EXPECT_TRUE(ClosePositionPairs(pairs, 1));
    for (auto& p : pairs) EXPECT_EQ(p->sideAOpen, 0);
}

TEST(PartPositionPair, JunctionRegistrationLookupAndPruning) {
    PairFixture f;
    // Any shared token, in either role, is refused.
    const auto s1 = f.j1->start, e1 = f.j1->end;
    // Each candidate combines one token of j1 with a fresh one, so the shared token alone must
    // cause the refusal, also when it changes from start to end or back.
    for (auto [s, e] : {std::pair{s1, MakeToken()}, {MakeToken(), e1}, {e1, MakeToken()}, {MakeToken(), s1}}) {
        EXPECT_FALSE(RegisterJunction(*f.pair, MakeShared<Junction>(s, e, f.graph)));
    }
    EXPECT_EQ(f.pair->junctions.Count(), 2u);
    // A single common token is enough for this lookup, and the null start token is no obstacle.
    EXPECT_EQ(FindJunctionSharingToken(*f.pair, nullptr, e1.Get()).Get(), f.j1.Get());
    EXPECT_EQ(FindJunctionByTokens(*f.pair, s1.Get(), e1.Get()).Get(), f.j1.Get());
    // Both tokens must belong to the same junction: a start from j1 with an end from j2 finds
    // nothing.
    EXPECT_FALSE(FindJunctionByTokens(*f.pair, s1.Get(), f.j2->end.Get()));
    // Registered while open: active with weight 0.
    ASSERT_TRUE(OpenPairSide(*f.pair, kA) && OpenPairSide(*f.pair, kB));
    auto j3 = MakeShared<Junction>(MakeToken(), MakeToken(), f.graph);
    ASSERT_TRUE(RegisterJunction(*f.pair, j3));
    EXPECT_TRUE(j3->active);
    EXPECT_EQ(j3->weight, 0.0);

    // Tokens held elsewhere keep a junction; j2's start token is held only by j2.
    RtSharedPtr<IJunctionToken> keep[] = {f.j1->start, f.j1->end, j3->start, j3->end, f.j2->end};
    // The end token of j2 is still held in keep, so one token without another holder is enough to
    // have the junction removed.
    f.j2->start = MakeToken();
    PruneJunctions(*f.pair);
    ASSERT_EQ(f.pair->junctions.Count(), 2u);
    EXPECT_EQ(f.pair->junctions[0].Get(), f.j1.Get());
    EXPECT_EQ(f.pair->junctions[1].Get(), j3.Get());
}

TEST(TrackMembership, SwitchLeaveAndRefusedJoin) {
    auto table = MakeReservationTable(0);
    RtSharedPtr<Track> t1 = MakeShared<Track>(), t2 = MakeShared<Track>();
    // The tracks share one table but have corridors in different places, so neither reservation
    // stands in the way of the other.
    for (auto* t : {&t1, &t2}) {
        (*t)->table = table;
        (*t)->corridor = Circle(5, t == &t1 ? 0.0 : 100.0, 0);
        RtSharedPtr<IReservationHolder> h = *t;
        (*t)->self = h;
    }
    RtSharedPtr<ITrackMember> m1 = MakeShared<Member>(), m2 = MakeShared<Member>();
    CTrackMembership a, b;
    EXPECT_TRUE(SwitchTrackMembership(a, t1, m1).success);
    EXPECT_TRUE(SwitchTrackMembership(b, t1, m2).success);
    EXPECT_EQ(t1->count, 2);
    EXPECT_TRUE(IsSlotActive(t1->corridorSlot));
    // Switching to the track already held succeeds without counting the member twice.
    EXPECT_TRUE(SwitchTrackMembership(a, t1, m1).success);
    EXPECT_EQ(t1->count, 2);

    t2->refuseJoin = true;
    // The new track is asked before the old one is left, so after the refusal the member still
    // counts on t1.
    const TrackJoinResult refused = SwitchTrackMembership(a, t2, m1);
    EXPECT_EQ(refused.success, 0);
    EXPECT_EQ(uint32_t(refused.errorCode), kErrReservationRefused);
    EXPECT_EQ(refused.detailKind, 4u);
    EXPECT_EQ(a.track.Get(), t1.Get());
    EXPECT_EQ(t1->count, 2);

    t2->refuseJoin = false;
    EXPECT_TRUE(SwitchTrackMembership(a, t2, m1).success);
    EXPECT_EQ(t1->count, 1);
    EXPECT_EQ(t1->state, 201);
    EXPECT_TRUE(LeaveTrackMembership(b));
    EXPECT_EQ(t1->count, 0);
    EXPECT_EQ(t1->state, 202);
    // The last member to leave frees the corridor on both ends: the track's slot no longer points
    // to the table, and the table entry has no occupant.
    EXPECT_FALSE(t1->corridorSlot.table.Lock());
    EXPECT_FALSE(table->entries[0].occupant);
    EXPECT_FALSE(b.track);
    EXPECT_TRUE(LeaveTrackMembership(b));    // no track: nothing to leave

    // An expired member cannot leave; the membership stays.
    m1.Reset();
    // Neither the membership nor the track keeps the member alive; m1 held the last strong
    // reference. Leaving needs the member itself, so the count on t2 stays at 1.
    EXPECT_FALSE(LeaveTrackMembership(a));
    EXPECT_EQ(a.track.Get(), t2.Get());
    EXPECT_EQ(t2->count, 1);
    // Unlike leaving, destroying the membership lets go of the track even though the member is
    // gone.
    DestroyTrackMembership(a);
    EXPECT_FALSE(a.track);
}

}  // namespace
