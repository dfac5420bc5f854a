// Lanes in the collision queues: join, guard, reset, exit positions, the
// junction search and the route's lane bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/track_route.h"

namespace {

// Drives collision lanes against fake tracks and queues, first one lane at a time and then as the
// lane sets of a whole route. A lane is attached to a queue, joined as a member, and from then on
// guarded and predicted. Route tests build each entry's lanes against the current last entry,
// append the entry, then pop or truncate and check how offsets and queue membership shift. Two
// fixtures supply the networks: a small fork with known distances and a ten-track chain with
// branches. Lanes hold queues and routes hold records, so entries taken off a route are released
// explicitly.
constexpr LimitBox kBox{-100.0, 100.0, -100.0, 100.0, -1000.0, 1000.0};

// Reads the first member under the queue's lock. The id is widened to a signed 64-bit value so
// that -1 can stand for an empty queue.
int64_t QueueFirstId(const LaneQueue& q) {
    RtSpinLockGuard hold(q->lock);
    return q->domain.First() ? int64_t(q->domain.First()->Entry().memberId) : -1;
}

TEST(TrackLane, JoinGuardAndResetInTheTrackQueue) {
    auto track = MakeFakeTrack(7, 1000.0);
    TrackLane lane;
    EXPECT_EQ(lane.GetTrackId(), -1);
    // A path state lists velocity, acceleration, position, track id and time, so this one stands
    // at 10 on track 7.
    lane.Join({0, 0, 10, 7, 1000}, 3, nullptr, 0, kBox, kLaneJoinPlain, {});
    EXPECT_EQ(lane.registered, 0) << "a detached lane does nothing";
    // The arguments after the queue are the path's track id, entry position, exit position, path
    // offset, gap and owning lane. Entry and exit count from the lane's own origin, which lies at
    // the path offset.
    lane.Attach(track->queue, 7, 0.0, 1000.0, 0.0, 50.0, nullptr);
    EXPECT_EQ(lane.GetTrackId(), 7);
    EXPECT_EQ(lane.entryPosition.trackId, 7);
    lane.Join({0, 0, 10, 7, 1000}, -1, nullptr, 0, kBox, kLaneJoinPlain, {});
    ASSERT_EQ(lane.registered, 1);
    EXPECT_EQ(lane.registeredCopy, 1);
    EXPECT_EQ(lane.memberLink.trackId, 7);
    EXPECT_EQ(QueueCount(track->queue), 1u);
    EXPECT_EQ(QueueFirstId(track->queue), 0) << "member id -1 inserts as 0";
    lane.Reset();
    EXPECT_EQ(lane.registered, 0);
    EXPECT_FALSE(lane.IsAttached());
    EXPECT_EQ(QueueCount(track->queue), 0u) << "the member left before the queue was released";
}

TEST(TrackLane, ExitPositionsByTrackId) {
    auto track = MakeFakeTrack(7, 100.0);
    TrackLane lane;
    // The path's track id (3) differs on purpose from the queue's own (7), and the lane starts 40
    // along the path. That separates the two coordinates an exit position may come in.
    lane.Attach(track->queue, 3, 0.0, 100.0, 40.0, 50.0, nullptr);
    lane.SetExitPosition({12.0, 7});
    EXPECT_EQ(lane.exitPosition.position, 12.0);
    // Given in path coordinates (track 3), the position is converted to the lane's own: 52 - 40 =
    // 12, stored under track 7. This is the same point as the 12 set directly before, so nothing
    // changes.
    lane.SetExitPosition({52.0, 3});
    EXPECT_EQ(lane.exitPosition.position, 12.0);
    EXPECT_EQ(lane.exitPosition.trackId, 7);
    // Track 9 is neither the queue's track nor the path's, so there is no offset to convert with.
    // The exit position becomes NaN with track id -1, and the old value does not survive.
    lane.SetExitPosition({52.0, 9});
    EXPECT_TRUE(std::isnan(lane.exitPosition.position));
    EXPECT_EQ(lane.exitPosition.trackId, -1);
}

// The follower behind a standing member is held at the gap.
TEST(TrackLane, TheGuardHoldsAFollowerAtTheGap) {
    auto track = MakeFakeTrack(7, 1000.0);
    TrackLane leader, follower;
    leader.Attach(track->queue, 7, 0.0, 1000.0, 0.0, 50.0, nullptr);
    follower.Attach(track->queue, 7, 0.0, 1000.0, 0.0, 50.0, nullptr);
    int64_t t = 1'000'000'000;
    // The leader stands at 300 and the gap is 50, so the follower starting at 100 may advance to
    // 250 at most.
    TrackPathState lead{0, 0, 300, 7, t}, follow{0, 0, 100, 7, t};
    leader.Join(lead, 1, nullptr, 0, kBox, kLaneJoinPlain, {});
    follower.Join(follow, 2, nullptr, 0, kBox, kLaneJoinPlain, {});
    ASSERT_TRUE(leader.registered && follower.registered);
    bool held = false;
    // 6000 steps of 1 ms give 6 s. The 150 mm need about 2.5 s at 100 mm/s and 100 mm/s², so the
    // follower has time to settle at the gap.
    for (int i = 0; i < 6000; ++i) {
        t += 1'000'000;
        lead.time = t;
        leader.GuardSetpoint(lead);
        leader.Predict(lead);
        // The follower asks to run on at 100 mm/s.
        TrackPathState want{100.0, 0.0, follow.position + 0.1, 7, t};
        // Below full speed the request ramps by 0.1 mm/s per millisecond, which matches the
        // acceleration of 100 passed along. The position advances with the velocity of the
        // previous step.
        if (follow.velocity < 100.0) want = {std::fmin(follow.velocity + 0.1, 100.0), 100.0,
                                             follow.position + follow.velocity * 1e-3, 7, t};
        // GuardSetpoint stands on the left of the || so that it runs in every step; with held
        // first, short-circuiting would skip it after the first intervention. It corrects the
        // request in place, and the corrected state is what is predicted and carried into the next
        // step.
        held = follower.GuardSetpoint(want) || held;
        follower.Predict(want);
        follow = want;
        ASSERT_GE(lead.position - follow.position, 50.0 - 1e-9) << i;
    }
    EXPECT_TRUE(held);
    EXPECT_NEAR(follow.position, 250.0, 1e-3);
    // The member further along the track (id 1) is reported as the one before, and -1 means that
    // there is no neighbour on that side.
    int32_t before = 0, after = 0;
    follower.NeighbourIds(before, after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, -1);
}

TEST(TrackLane, PublishGapOnlyWithAnEngagedWindowAndAValidBox) {
    auto track = MakeFakeTrack(7, 1000.0);
    TrackLane lane;
    lane.Attach(track->queue, 7, 0.0, 1000.0, 0.0, 50.0, nullptr);
    lane.Join({0, 0, 10, 7, 1000}, 1, nullptr, 0, kBox, kLaneJoinPlain, {});
    // Reads the gap from the queue member rather than from the lane, so it shows what has really
    // been published. The member exists only after the Join above.
    auto gapNow = [&] { return ReadMemberGap(*lane.member).value; };
    EXPECT_EQ(gapNow(), 50.0);
    // The window holds the stop gap (80), its start (20), its end (30) and the engaged flag.
    lane.stopWindow = {80.0, 20.0, 30.0, false};
    lane.PublishGap({100.0, 0.0, 10.0, 7, 2000});
    EXPECT_EQ(gapNow(), 50.0) << "disengaged";
    lane.stopWindow.engaged = true;
    // At velocity 0 the stop range shrinks to the single point 10, which contains neither 20 nor
    // 30.
    lane.PublishGap({0.0, 0.0, 10.0, 7, 2000});
    EXPECT_EQ(gapNow(), 50.0) << "a standing mover's stop range covers neither end";
    // With an acceleration limit of 100, stopping from 100 mm/s takes at least 100² / (2 · 100) =
    // 50 mm. The range therefore runs from 10 to 60 or beyond and covers the start at 20, so the
    // larger gap of 80 replaces 50.
    lane.PublishGap({100.0, 0.0, 10.0, 7, 2000});
    EXPECT_EQ(gapNow(), 80.0) << "the stop from 100 mm/s runs over the window start";
    // A positive lower acceleration limit leaves no way to brake, which makes the box invalid.
    lane.limitBox.amin = 1.0;
    lane.PublishGap({0.0, 0.0, 10.0, 7, 3000});
    EXPECT_EQ(gapNow(), 80.0) << "an invalid box publishes nothing";
    lane.limitBox = kBox;
    lane.stopWindow.stopGap = 40.0;
    lane.PublishGap({0.0, 0.0, 10.0, 7, 3000});
    EXPECT_EQ(gapNow(), 80.0) << "a gap not below the stop gap publishes nothing";
}

TEST(DistanceRule, FollowsTheGapMode) {
    // Indexed by gap mode: mode 2 gives rule 4 and mode 5 gives rule 1, while modes 0, 1 and 6
    // share rule 0. The loop bound must match the length of the table.
    const int32_t rules[] = {0, 0, 4, 2, 3, 1, 0};
    for (uint16_t m = 0; m < 7; ++m) EXPECT_EQ(DistanceRuleForGapMode(m), rules[m]) << m;
}

struct Junctions {
    // a -> J -> {b, c}; b -> K -> d.
    Junctions() {
        // The members are already built by their initialisers when this body runs. Each track
        // needs both the pointer to the network and its place in the network's list, because the
        // junction search looks there for the tracks leaving a queue.
        for (auto* t : {&a, &b, &c, &d}) {
            (*t)->network = &network;
            network.tracks.PushBack(*t);
        }
        a->end = j;
        b->start = j;
        c->start = j;
        b->end = k;
        d->start = k;
        // The zones give the lanes their extent around a junction: a lane at J opens 8 before the
        // end of a and, once b follows, closes 5 after the start of b.
        b->startZone = c->startZone = d->startZone = 5.0;
        a->endZone = b->endZone = 8.0;
    }
    // Declared first and therefore destroyed last: the tracks keep its address, so it has to
    // outlive the members below.
    FakeNetwork network;
    LaneQueue j = MakeQueue(false, 0.0, -1), k = MakeQueue(false, 0.0, -1);
    RtSharedPtr<FakeTrack> a = MakeFakeTrack(1, 100.0), b = MakeFakeTrack(2, 30.0), c = MakeFakeTrack(3, 40.0),
                           d = MakeFakeTrack(4, 50.0);
    RtSharedPtr<TrackRoute> route = MakeTrackRoute();
    LaneSetupArgs Args(double gap) const { return {0.0, nullptr, 0, 1, gap, route}; }
};

TEST(ReserveJunctionLanes, TwoLeavingTracksGiveOnlyTheJunctionLane) {
    Junctions n;
    LaneSet set;
    // J lies at the end of a, so the main lane's offset is a's length of 100 and its entry at -8
    // is path position 92.
    set.main.Attach(n.j, 1, -8.0, 0.0, 100.0, 200.0, nullptr);
    ReserveJunctionLanes(set, n.j, *n.a, 1, n.Args(200.0), 100.0, 200.0);
    // J has two tracks starting: no lanes for b or c; b is shorter than
    // the reach, so K is searched and gives its junction lane, and d is the
    // only track starting at K.
    bool sawB = false, sawC = false, sawK = false, sawD = false;
    for (const TrackLane& l : set.secondary) {
        sawB |= l.queue.Get() == n.b->queue.Get();
        sawC |= l.queue.Get() == n.c->queue.Get();
        if (l.queue.Get() == n.k.Get()) {
            sawK = true;
            EXPECT_TRUE(l.secondary);
            // J at 100 plus the 30 of b puts K at 130. The entry of -8 comes from b's end zone, so
            // this lane opens at 122.
            EXPECT_DOUBLE_EQ(l.pathOffset, 130.0);
            EXPECT_DOUBLE_EQ(l.entryPosition.position, -8.0);
            EXPECT_EQ(l.owner, &set.main);
        }
        if (l.queue.Get() == n.d->queue.Get()) {
            sawD = true;
            // The flag marks junction lanes, not membership of the secondary list: d's own track
            // lane sits in that list with the flag false. It shares the offset 130 because d
            // begins at K.
            EXPECT_FALSE(l.secondary);
            EXPECT_DOUBLE_EQ(l.pathOffset, 130.0);
        }
    }
    EXPECT_FALSE(sawB);
    EXPECT_FALSE(sawC);
    EXPECT_TRUE(sawK);
    EXPECT_TRUE(sawD);

    // Disabled, b is not followed; a reach within c's start zone finds nothing.
    n.b->state = kRouteTrackDisabled;
    // The call rebuilds the secondary list instead of adding to it, otherwise the lanes for K and
    // d would still be there. The count of 0 also shows that c gets no lane although it is now the
    // only enabled track leaving J.
    ReserveJunctionLanes(set, n.j, *n.a, 1, n.Args(200.0), 100.0, 200.0);
    EXPECT_EQ(set.secondary.Count(), 0u);
    n.b->state = kRouteTrackInUse;
    ReserveJunctionLanes(set, n.j, *n.a, 1, n.Args(4.0), 100.0, 4.0);
    EXPECT_EQ(set.secondary.Count(), 0u);
}

TEST(TrackRoute, EntryLanesAppendPopAndVisits) {
    Junctions n;
    auto entryFor = [](const RtSharedPtr<FakeTrack>& t) {
        RouteEntry e;
        e.track = t;
        // Each entry gets a record of its own, which has to be freed once the entry is off the
        // route or was refused.
        e.record = MakePlanningRecord();
        return e;
    };
    RouteEntry ea = entryFor(n.a);
    SetUpEntryLanes(*ea.record, nullptr, *n.a, n.Args(20.0));
    EXPECT_FALSE(ea.record->entryLanes.main.IsAttached()) << "a has no start junction";
    ASSERT_TRUE(ea.record->exitLanes.main.IsAttached());
    EXPECT_DOUBLE_EQ(ea.record->exitLanes.main.pathOffset, 100.0);
    EXPECT_DOUBLE_EQ(ea.record->exitLanes.main.entryPosition.position, -8.0);
    EXPECT_TRUE(ea.record->trackLane.IsAttached());
    ASSERT_TRUE(n.route->AppendRouteEntry(std::move(ea)));

    RouteEntry eb = entryFor(n.b);
    LaneSetupArgs args = n.Args(20.0);
    // The new track begins where the route ends so far. This must be read before the append, which
    // adds the new track's own length.
    args.pathOffset = n.route->RouteLength();
    // Setting up b also changes the entry before it, so it must run while a is still the last
    // entry.
    SetUpEntryLanes(*eb.record, &n.route->Back(), *n.b, args);
    EXPECT_FALSE(eb.record->entryLanes.main.IsAttached()) << "a and b share the junction";
    // Instead of giving b an entry lane at J, the exit lane of a is extended through b's start
    // zone: it now closes at 5 past J, path position 105.
    EXPECT_DOUBLE_EQ(n.route->Back().record->exitLanes.main.exitPosition.position, 5.0);
    EXPECT_DOUBLE_EQ(eb.record->trackLane.pathOffset, 100.0);
    EXPECT_DOUBLE_EQ(eb.record->exitLanes.main.pathOffset, 130.0);
    ASSERT_TRUE(n.route->AppendRouteEntry(std::move(eb)));
    RouteEntry ec = entryFor(n.c);
    EXPECT_FALSE(n.route->AppendRouteEntry(std::move(ec))) << "b does not continue into c";
    // A refused append leaves the record with the caller, so it is freed here by hand. The pointer
    // is then cleared so that the entry does not keep a dangling one.
    FreePlanningRecord(ec.record);
    ec.record = nullptr;
    EXPECT_EQ(n.route->Count(), 2u);
    EXPECT_DOUBLE_EQ(n.route->RouteLength(), 130.0);

    int visited = 0;
    auto count = VisitLanes([&](TrackLane&, CaDomainBlock*) { ++visited; });
    n.route->VisitAllLanes(count);
    // behind (1), a: entry 1, track, exit 1; b: entry 1, track, exit 1, end 1.
    EXPECT_EQ(visited, 9);

    RouteEntry popped;
    // Popping removes the front entry and shifts all remaining offsets back by its length of 100:
    // the track lane of b goes from 100 to 0 and its exit lane from 130 to 30.
    ASSERT_TRUE(n.route->PopRouteEntry(popped));
    EXPECT_EQ(popped.track.Get(), n.a.Get());
    EXPECT_DOUBLE_EQ(n.route->RouteLength(), 30.0);
    PlanningRecord& rb = *n.route->Front().record;
    EXPECT_DOUBLE_EQ(rb.trackLane.pathOffset, 0.0) << "the path coordinate starts at the new front";
    EXPECT_DOUBLE_EQ(rb.exitLanes.main.pathOffset, 30.0);
    EXPECT_TRUE(rb.entryLanes.main.IsAttached()) << "a's exit lanes moved into b's entry lanes";
    EXPECT_DOUBLE_EQ(rb.entryLanes.main.pathOffset, 0.0);
    ReleaseRouteEntry(popped);

    // Set before the last pop, because it is that pop, the one emptying the route, after which the
    // copy is compared.
    n.route->continuationPose = MakeSharedInPlace<LanePoseSource>();
    RouteEntry last;
    ASSERT_TRUE(n.route->PopRouteEntry(last));
    EXPECT_FALSE(n.route->endLanes.main.IsAttached());
    EXPECT_EQ(n.route->continuationPoseCopy.Get(), n.route->continuationPose.Get());
    ReleaseRouteEntry(last);
    // Popping an empty route reports false, which the release loops in this file rely on to end.
    EXPECT_FALSE(n.route->PopRouteEntry(last));
}

// A chain of tracks with end zones (one longer than its track) and a short
// branch leaving every junction, so that the entries carry junction lanes.
struct ZonedChain {
    ZonedChain() {
        const double lengths[] = {120, 60, 300, 100, 45, 250, 80, 200, 150, 90};
        const double zones[] = {10, 30, 0, 120, 5, 60, 0, 25, 40, 15};
        for (int i = 0; i < 10; ++i) {
            chain.push_back(MakeFakeTrack(i + 1, lengths[i]));
            chain.back()->endZone = zones[i];
            chain.back()->startZone = 4.0;
        }
        // Linking comes before the branches are made, since each branch starts on the end queue of
        // its chain track and so becomes a second track leaving that junction.
        LinkChain(chain);
        for (int i = 0; i + 1 < 10; ++i) {
            branches.push_back(MakeFakeTrack(100 + i, 40.0));
            branches.back()->start = chain[size_t(i)]->end;
            branches.back()->end = MakeQueue(false, 0.0, -1);
        }
        // All tracks must be in the network before the first lanes are set up below, or the search
        // would miss tracks further on.
        for (auto* list : {&chain, &branches})
            for (auto& t : *list) {
                t->network = &network;
                network.tracks.PushBack(t);
            }
        for (auto& t : chain) {
            RouteEntry e;
            e.track = t;
            e.record = MakePlanningRecord();
            // The offset grows as the entries are appended: 0, then 120, 180, 480 and so on.
            LaneSetupArgs args{route->RouteLength(), nullptr, 0, 1, 60.0, route};
            SetUpEntryLanes(*e.record, route->Empty() ? nullptr : &route->Back(), *t, args);
            EXPECT_TRUE(route->AppendRouteEntry(std::move(e)));
        }
    }
    // Runs before any member is destroyed, so the entries are released while the tracks, queues
    // and network still exist.
    ~ZonedChain() {
        RouteEntry e;
        while (route->PopRouteEntry(e)) ReleaseRouteEntry(e);
    }
    FakeNetwork network;
    std::vector<RtSharedPtr<FakeTrack>> chain, branches;
    RtSharedPtr<TrackRoute> route = MakeTrackRoute();
};

// The walk of the unregistered lanes bounded by a reach leaves out only
// lanes the reservation could not join: a main lane whose window opens
// beyond reach + clearance, a junction lane opening beyond the reach less
// the clearance.
TEST(TrackRoute, TheBoundedWalkLeavesOutOnlyLanesOutOfReach) {
    ZonedChain n;
    std::vector<TrackLane*> all;
    auto collect = VisitLanes([&](TrackLane& l, CaDomainBlock*) { all.push_back(&l); });
    n.route->VisitUnregisteredLanes(collect);
    // These two checks keep the test from passing on nothing: the unbounded walk has to yield
    // enough lanes of both kinds.
    ASSERT_GT(all.size(), 25u);
    ASSERT_GT(std::count_if(all.begin(), all.end(), [](TrackLane* l) { return l->secondary; }), 5)
        << "junction lanes of the branches";
    int skipped = 0;
    for (double c : {0.0, 30.0, 95.0}) {
        // The lengths add up to 1395, so the reaches run from before the start of the route to
        // past its end.
        for (double reach = -50.0; reach < 1500.0; reach += 7.5) {
            std::set<TrackLane*> seen;
            auto mark = VisitLanes([&](TrackLane& l, CaDomainBlock*) { seen.insert(&l); });
            n.route->VisitUnregisteredLanes(mark, reach, c);
            for (TrackLane* l : all) {
                if (seen.count(l)) continue;
                ++skipped;
                // A junction lane counts as opening at least the clearance ahead of its junction.
                // With offset 180, entry -30 and clearance 95 it opens at 180 - 95 = 85 and may be
                // left out only for a reach below 85. A main lane uses its entry alone but is
                // compared with reach + clearance.
                const double opens = l->pathOffset + (l->secondary ? std::fmin(l->entryPosition.position, -c)
                                                                   : l->entryPosition.position);
                EXPECT_GT(opens, l->secondary ? reach : reach + c) << "reach " << reach << " clearance " << c;
            }
        }
    }
    // Without this a walk that ignored its bound would pass, as the expectation above runs only
    // for lanes left out.
    EXPECT_GT(skipped, 1000) << "the bound cuts the walk";
}

// The registered lanes are visited wherever they lie, also after pops.
TEST(TrackRoute, RegisteredLanesAheadAreVisitedAfterPops) {
    ZonedChain n;
    const LimitBox box{-100.0, 100.0, -100.0, 100.0, -1000.0, 1000.0};
    const TrackPathState at{0, 0, 0, 1, 1'000'000'000};
    // Joins every lane of the sixth entry (offset 825) and the front track.
    int joined = 0;
    // The lane lives in the record, which the entry holds by pointer, so this address stays good
    // while entries in front are popped.
    TrackLane* sixth = &n.route->At(5).record->trackLane;
    auto join = VisitLanes([&](TrackLane& l, CaDomainBlock* ahead) {
        if (&l != sixth && &l != &n.route->Front().record->trackLane) return;
        l.Join(at, 3, ahead, 0, box, kLaneJoinPlain, {});
        // Adds the lane's own flag rather than 1, so a join that did not take effect is not
        // counted.
        joined += l.registered;
    });
    n.route->VisitUnregisteredLanes(join);
    ASSERT_EQ(joined, 2);
    for (int pops = 0; pops < 4; ++pops) {
        int visited = 0;
        bool sawSixth = false;
        auto count = VisitLanes([&](TrackLane& l, CaDomainBlock*) {
            ++visited;
            sawSixth = sawSixth || &l == sixth;
        });
        n.route->VisitRegisteredLanes(count);
        EXPECT_TRUE(sawSixth) << pops;
        // Two lanes are registered at first; the front track's lane goes with the first popped
        // entry. The last visit follows three pops, when the sixth entry is third in the route.
        EXPECT_EQ(visited, pops == 0 ? 2 : 1) << pops;
        RouteEntry e;
        ASSERT_TRUE(n.route->PopRouteEntry(e));
        ReleaseRouteEntry(e);
    }
}

TEST(TrackRoute, ARegisteredJunctionLaneOfThePreviousEntryIsTakenOver) {
    Junctions n;
    RouteEntry ea;
    ea.track = n.a;
    ea.record = MakePlanningRecord();
    // The gap of 200 also sets how far the junction search goes; b is only 30 long, so K comes
    // within reach while a is still the last entry.
    SetUpEntryLanes(*ea.record, nullptr, *n.a, n.Args(200.0));
    TrackLane* atK = nullptr;
    for (TrackLane& l : ea.record->exitLanes.secondary)
        if (l.queue.Get() == n.k.Get()) atK = &l;
    ASSERT_NE(atK, nullptr) << "the search from J reached K through b";
    atK->Join({0, 0, 90, 1, 1000}, 4, nullptr, 0, kBox, kLaneJoinPlain, {});
    ASSERT_EQ(atK->registered, 1);
    // Read before the append, since the entry is moved from there.
    const uint64_t before = ea.record->exitLanes.secondary.Count();
    ASSERT_TRUE(n.route->AppendRouteEntry(std::move(ea)));
    RouteEntry eb;
    eb.track = n.b;
    eb.record = MakePlanningRecord();
    LaneSetupArgs args = n.Args(200.0);
    args.pathOffset = 100.0;
    SetUpEntryLanes(*eb.record, &n.route->Back(), *n.b, args);
    EXPECT_EQ(eb.record->exitLanes.main.queue.Get(), n.k.Get());
    EXPECT_EQ(eb.record->exitLanes.main.registered, 1) << "taken over, still in the queue";
    // As the main lane of b's exit set it no longer belongs to a's main lane, so the owner is
    // cleared.
    EXPECT_EQ(eb.record->exitLanes.main.owner, nullptr);
    // The lane leaves the list of a, so that a single lane stands for the single member in K's
    // queue.
    EXPECT_EQ(n.route->Back().record->exitLanes.secondary.Count(), before - 1);
    EXPECT_EQ(QueueCount(n.k), 1u) << "not joined a second time";
    // Taken before the move, after which eb can no longer be used to reach the record. The lane
    // itself stays in place.
    TrackLane* taken = &eb.record->exitLanes.main;
    ASSERT_TRUE(n.route->AppendRouteEntry(std::move(eb)));
    bool visited = false;
    auto find = VisitLanes([&](TrackLane& l, CaDomainBlock*) { visited = visited || &l == taken; });
    n.route->VisitRegisteredLanes(find);
    EXPECT_TRUE(visited) << "the walk of the registered lanes reaches the second entry";
    RouteEntry e;
    while (n.route->PopRouteEntry(e)) ReleaseRouteEntry(e);
}

// A junction K reached from J over two branches x (10 long, end zone 3) and
// y (20, end zone 15): K is searched at the nearer distance 10 and its lane
// opens where the first of the two end zones begins, 5 after J (y's end
// zone starts there), so 5 before K. Branch order does not matter.
TEST(ReserveJunctionLanes, AJunctionReachedTwiceOpensAtTheEarlierEndZone) {
    for (bool yFirst : {false, true}) {
        SCOPED_TRACE(yFirst);
        FakeNetwork network;
        const LaneQueue j = MakeQueue(false, 0.0, -1), k = MakeQueue(false, 0.0, -1);
        auto a = MakeFakeTrack(1, 100.0), x = MakeFakeTrack(2, 10.0), y = MakeFakeTrack(3, 20.0);
        a->end = j;
        x->start = y->start = j;
        x->end = y->end = k;
        x->endZone = 3.0;
        y->endZone = 15.0;
        // Only the order of x and y in the network's list differs between the two runs.
        const std::vector<RtSharedPtr<FakeTrack>> order =
            yFirst ? std::vector<RtSharedPtr<FakeTrack>>{a, y, x} : std::vector<RtSharedPtr<FakeTrack>>{a, x, y};
        for (const auto& t : order) {
            t->network = &network;
            network.tracks.PushBack(t);
        }
        const RtSharedPtr<TrackRoute> route = MakeTrackRoute();
        LaneSet set;
        set.main.Attach(j, 1, -8.0, 0.0, 100.0, 50.0, nullptr);
        ReserveJunctionLanes(set, j, *a, 1, {0.0, nullptr, 0, 1, 50.0, route}, 100.0, 50.0);
        ASSERT_EQ(set.secondary.Count(), 1u) << "two leaving tracks: only K's junction lane";
        const TrackLane& atK = set.secondary[0];
        EXPECT_EQ(atK.queue.Get(), k.Get());
        EXPECT_TRUE(atK.secondary);
        EXPECT_DOUBLE_EQ(atK.pathOffset, 110.0);
        // Measured from J, the end zone of x begins at 10 - 3 = 7 and that of y at 20 - 15 = 5.
        // The earlier one wins, and relative to K at 10 it is 5 - 10 = -5.
        EXPECT_DOUBLE_EQ(atK.entryPosition.position, -5.0);
        EXPECT_DOUBLE_EQ(atK.exitPosition.position, 0.0);
        set.Reset();
    }
}

// Cutting a route of ten linked tracks to four: the six cut entries reach
// the observer in route order with their lanes reset, the route's length is
// that of the four kept, no end lanes remain (the first cut entry has no
// entry lanes of its own: linked directly), and the new last entry's exit
// lanes close at its end: the main lane at 0, every junction lane at the
// main lane's offset less its own. Cutting to the same count changes
// nothing; cutting to none empties the route.
TEST(TrackRoute, TruncationHandsTheCutEntriesOverAndClosesTheLastExitLanes) {
    ZonedChain n;
    struct Cut final : IRouteEntryObserver {
        void OnCut(RouteEntry& e) override {
            ids.push_back(e.track->Id());
            const PlanningRecord& r = *e.record;
            // Accumulates over all calls, so a single cut entry with a lane still attached is
            // enough to fail the check after the truncation.
            attached = attached || r.trackLane.IsAttached() || r.entryLanes.main.IsAttached() ||
                       r.exitLanes.main.IsAttached() || !r.exitLanes.secondary.Empty() ||
                       !r.entryLanes.secondary.Empty();
        }
        std::vector<int32_t> ids;
        bool attached = false;
    } cut;
    n.route->TruncateRoute(10, &cut);
    EXPECT_TRUE(cut.ids.empty());
    EXPECT_EQ(n.route->Count(), 10u);
    n.route->TruncateRoute(4, &cut);
    EXPECT_EQ(cut.ids, (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(cut.attached) << "the cut entries' lanes are reset before they are handed over";
    ASSERT_EQ(n.route->Count(), 4u);
    EXPECT_DOUBLE_EQ(n.route->RouteLength(), 120.0 + 60.0 + 300.0 + 100.0);
    EXPECT_FALSE(n.route->endLanes.main.IsAttached());
    const LaneSet& exits = n.route->Back().record->exitLanes;
    ASSERT_TRUE(exits.main.IsAttached());
    EXPECT_EQ(exits.main.exitPosition.position, 0.0);
    EXPECT_EQ(exits.main.exitPosition.trackId, exits.main.GetTrackId());
    ASSERT_FALSE(exits.secondary.Empty()) << "the branch leaving the fourth track's end";
    for (const TrackLane& l : exits.secondary) {
        // Both sides name the same path point, the end of the kept route at 580. A junction lane
        // at offset 620, the end of the 40 long branch, would close at 580 - 620 = -40, short of
        // its junction.
        EXPECT_DOUBLE_EQ(l.exitPosition.position, exits.main.pathOffset - l.pathOffset);
        EXPECT_EQ(l.exitPosition.trackId, l.GetTrackId());
    }
    // The observer is optional: with null the entries are cut without being reported.
    n.route->TruncateRoute(0, nullptr);
    EXPECT_EQ(n.route->Count(), 0u);
    EXPECT_DOUBLE_EQ(n.route->RouteLength(), 0.0);
    EXPECT_FALSE(n.route->endLanes.main.IsAttached());
}

TEST(TrackRoute, ALoopRouteVisitsOnlyItsTrackLane) {
    auto loop = MakeFakeTrack(9, 100.0, true);
    // A closed track starts and ends on the same queue. Even so the route adds no entry, exit or
    // end lanes to the walk, only the track lane.
    loop->start = loop->end = MakeQueue(false, 0.0, -1);
    auto route = MakeTrackRoute();
    RouteEntry e;
    e.track = loop;
    e.record = MakePlanningRecord();
    SetUpEntryLanes(*e.record, nullptr, *loop, {0.0, nullptr, 0, 9, 20.0, route});
    ASSERT_TRUE(route->AppendRouteEntry(std::move(e)));
    int visited = 0;
    TrackLane* seen = nullptr;
    auto v = VisitLanes([&](TrackLane& l, CaDomainBlock*) {
        ++visited;
        seen = &l;
    });
    route->VisitAllLanes(v);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(seen, &route->Front().record->trackLane);
}

TEST(DropDuplicateLanes, LanesTheNewRecordHoldsAreDropped) {
    Junctions n;
    PlanningRecord older, newer;
    older.exitLanes.main.Attach(n.j, 1, -8.0, 0.0, 100.0, 20.0, nullptr);
    older.exitLanes.secondary.Resize(3);
    older.exitLanes.secondary[0].Attach(n.b->queue, 1, 0.0, 30.0, 100.0, 20.0, &older.exitLanes.main);
    older.exitLanes.secondary[1].Attach(n.k, 1, -8.0, 0.0, 130.0, 20.0, &older.exitLanes.main);
    // Same queue as the lane before but 1 further along the path, so it stands for a different
    // pass through K and must survive.
    older.exitLanes.secondary[2].Attach(n.k, 1, -8.0, 0.0, 131.0, 20.0, &older.exitLanes.main);
    newer.trackLane.Attach(n.b->queue, 1, 0.0, 30.0, 100.0, 20.0, nullptr);
    newer.exitLanes.secondary.Resize(1);
    // The offset differs from 130 only by 1e-13, a few rounding steps of a double at this size.
    // Offsets are therefore matched with a tolerance; an exact comparison would keep the
    // duplicate.
    newer.exitLanes.secondary[0].Attach(n.k, 1, -8.0, 0.0, 130.0 + 1e-13, 20.0, &newer.exitLanes.main);
    // A lane is dropped when the newer record has the same queue at the same offset, wherever it
    // holds it: the lane on b matches the newer track lane, the one on K at 130 a newer junction
    // lane.
    DropDuplicateLanes(older.exitLanes, newer);
    ASSERT_EQ(older.exitLanes.secondary.Count(), 1u);
    EXPECT_DOUBLE_EQ(older.exitLanes.secondary[0].pathOffset, 131.0);
}

}  // namespace
