// Sync targets on a track ring and the master sources of an axis and of a
// mover: ring distances and locations, the once-per-time update, the slave
// positions, and what the sources answer before and after Init.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/sync/master_mover_target.h"
#include "planar/motion/track/sync/sync_target.h"

namespace {

// Serves as the non-finite sync position that SetMasterSyncPosition has to refuse.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Owns a row of fake tracks with ids 1, 2, 3 and so on, joined end to start by LinkChain. The
// rings are filled from the same shared pointers, so a test can compare addresses to see which
// track was chosen.
struct Chain {
    explicit Chain(std::vector<double> lengths) {
        for (size_t i = 0; i < lengths.size(); ++i)
            tracks.push_back(MakeFakeTrack(static_cast<int32_t>(i + 1), lengths[i]));
        LinkChain(tracks);
    }
    // The ring needs room for the whole chain. A failing ASSERT_TRUE returns from Fill alone, not
    // from the calling test, which then runs on with a partly filled ring.
    void Fill(TrackRing& ring) const {
        for (const auto& t : tracks) ASSERT_TRUE(ring.AppendLinkedTrack(t));
    }
    std::vector<RtSharedPtr<FakeTrack>> tracks;
};

// A master axis whose setpoint follows a function of time.
class ScriptedAxis final : public IMasterAxis {
public:
    RtSharedPtr<CouplingNode> Node() const override { return {}; }
    // Counts the call before looking at `code`, so failed calls count too, and leaves `out`
    // untouched on failure. With x0 = 10 and v = 100, a time of 1'000'000'000 ns gives position
    // 110.
    int32_t SetpointAt(int64_t t, MotionState1D& out) override {
        ++calls;
        if (code != 0) return code;
        const double s = static_cast<double>(t) / 1e9;
        out = {v, 0.0, x0 + v * s};
        return 0;
    }
    double x0 = 0.0, v = 0.0;
    int32_t code = 0;
    int calls = 0;
};

// Uses EXPECT_EQ because the function returns a value: the bare return inside an ASSERT macro
// would not compile here.
RtSharedPtr<AxisMasterSource> AxisSource(const RtSharedPtr<ScriptedAxis>& axis, double sync) {
    auto s = MakeSharedInPlace<AxisMasterSource>(RtSharedPtr<IMasterAxis>(axis), Subscription());
    EXPECT_EQ(s->SetMasterSyncPosition(sync), 0);
    return s;
}

// Counts how often Update gets as far as computing a new target and leaves the computing to the
// base class. This makes a skipped second update at the same time visible.
class CountingTarget final : public TrackPathSyncTarget {
public:
    using TrackPathSyncTarget::TrackPathSyncTarget;
    int32_t UpdateTargetState(int64_t now) override {
        ++updates;
        return TrackPathSyncTarget::UpdateTargetState(now);
    }
    int updates = 0;
};

TEST(TrackRingOps, DistancesLocationsAndRangesAgainstPrefixSums) {
    Chain c({300.0, 450.0, 200.0, 600.0});
    TrackRing ring(8);
    c.Fill(ring);
    // Prefix sums of the lengths 300, 450 and 200: where each track starts along the ring. They
    // are the independent reference for the results below.
    const double start[] = {0.0, 300.0, 750.0, 950.0};
    // A fixed seed repeats the same random sequence, so a failing pair can be reproduced.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 400; ++i) {
        const int a = pick(rng), b = pick(rng);
        const double x0 = u(rng) * c.tracks[a]->length, x1 = u(rng) * c.tracks[b]->length;
        double d = 0.0;
        // The distance is signed and negative when b lies before a. From 250 on the first track to
        // 100 on the third it is 750 + 100 - 250 = 600.
        ASSERT_TRUE(RingDistance(ring, x0, *c.tracks[a], x1, *c.tracks[b], d));
        EXPECT_NEAR(d, (start[b] + x1) - (start[a] + x0), 1e-9) << a << " " << b;
        // Locating x0 + the distance from the start of a gives b's point back.
        RingLocation at{};
        // The position counts from the start of track a and may be negative, in which case the
        // search runs backwards. With a third, b first and x1 = 100, d + x0 is -650, and 750 - 650
        // leads back to 100 on the first track.
        ASSERT_TRUE(LocateOnRing(ring, d + x0, *c.tracks[a], false, at));
        EXPECT_NEAR(start[at.index] + at.position, start[b] + x1, 1e-9);
    }
    double d = 0.0;
    EXPECT_TRUE(RingDistance(ring, 200.0, *c.tracks[1], 50.0, *c.tracks[1], d));
    EXPECT_EQ(d, -150.0) << "one track: x1 - x0 even when negative";
    EXPECT_FALSE(RingDistance(ring, 500.0, *c.tracks[0], 0.0, *c.tracks[1], d)) << "off its track";
    // Never appended to the ring, so even a distance of zero on this one track is refused.
    auto stranger = MakeFakeTrack(9, 100.0);
    EXPECT_FALSE(RingDistance(ring, 0.0, *stranger, 0.0, *stranger, d));

    RingLocation at{};
    // The ring ends at 1550 and its last track starts at 950, so 2000 gives 2000 - 950 = 1050
    // there. The flag decides whether such a point outside the ring is extrapolated, as here, or
    // refused, as in the call with false.
    ASSERT_TRUE(LocateOnRing(ring, 2000.0, *c.tracks[0], true, at));
    EXPECT_EQ(at.index, 3u);
    EXPECT_NEAR(at.position, 600.0 + 450.0, 1e-9) << "beyond the last track on the last track";
    EXPECT_FALSE(LocateOnRing(ring, 2000.0, *c.tracks[0], false, at));
    // Before the first track the position stays negative on that track; it is neither clamped nor
    // wrapped to the ring's end.
    ASSERT_TRUE(LocateOnRing(ring, -50.0, *c.tracks[0], true, at));
    EXPECT_EQ(at.index, 0u);
    EXPECT_EQ(at.position, -50.0);

    uint64_t b = 0, e = 0;
    // The range is half open: b is the first index and e the one after the last, so tracks 1 and 2
    // give 1 and 3.
    ASSERT_TRUE(FindRingRange(ring, *c.tracks[1], *c.tracks[2], false, b, e));
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(e, 3u);
    EXPECT_FALSE(FindRingRange(ring, *c.tracks[2], *c.tracks[1], false, b, e)) << "last before first";
    // The range starts behind the given track, whose own length does not count. 450 alone is short
    // of 500, and 450 + 200 = 650 covers it. The whole rest is 450 + 200 + 600 = 1250, which is
    // why 1300 fails below.
    ASSERT_TRUE(StopRingRange(ring, *c.tracks[0], 500.0, b, e));
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(e, 3u) << "450 then 200 covers 500";
    EXPECT_FALSE(StopRingRange(ring, *c.tracks[0], 1300.0, b, e)) << "beyond the ring's end";
}

TEST(TrackPathSyncTarget, UpdateOncePerTimeStopPathAndSlavePositions) {
    Chain c({300.0, 450.0});
    auto axis = MakeSharedInPlace<ScriptedAxis>();
    axis->x0 = 10.0;
    axis->v = 100.0;
    // The master's sync position is 20, and the ring has room for the two tracks that Fill
    // appends.
    auto target = MakeSharedInPlace<CountingTarget>(AxisSource(axis, 20.0), 2);
    c.Fill(target->ring);
    EXPECT_EQ(target->SetSlaveSyncPosition(c.tracks[1], 600.0), int32_t(0x98118148u)) << "off its track";
    EXPECT_EQ(target->SetSlaveSyncPosition(c.tracks[1], std::nan("")), int32_t(0x98118148u));
    ASSERT_EQ(target->SetSlaveSyncPosition(c.tracks[1], 100.0), 0);
    ASSERT_EQ(target->SetSlaveInitialPosition(c.tracks[0], 5.0), 0);
    // The second value would be valid on its track; it is refused because an initial position has
    // already been set.
    EXPECT_EQ(target->SetSlaveInitialPosition(c.tracks[0], 6.0), kErrSyncMissing) << "once";
    ASSERT_EQ(target->InitTarget(), 0);
    // The slave's sync point, 100 on the second track, is 400 along the ring. Subtracting the
    // master's 20 gives the 380 that is added to each master position.
    EXPECT_DOUBLE_EQ(target->masterOffset, 400.0 - 20.0);

    ASSERT_EQ(target->Update(1'000'000'000), 0);
    // A repeated time succeeds without computing again or asking the axis, so both counters below
    // stay at 1.
    ASSERT_EQ(target->Update(1'000'000'000), 0);
    EXPECT_EQ(target->updates, 1);
    EXPECT_EQ(axis->calls, 1);
    EXPECT_EQ(target->Update(999'000'000), kErrSyncMissing) << "time going back";
    // Master at 110: the target is 490 along the ring, 190 on track 2.
    EXPECT_EQ(target->targetTrack.Get(), c.tracks[1].Get());
    EXPECT_NEAR(target->targetState.position, 190.0, 1e-9);
    EXPECT_EQ(target->targetState.velocity, 100.0);

    RouteTrackList path;
    ASSERT_EQ(target->GetPathToTarget(c.tracks[0], path), 0);
    ASSERT_EQ(path.Count(), 2u);
    // A mover that needs no distance to stop, or a negative one, still gets the track it is on as
    // its stop path.
    for (double x : {0.0, -3.0}) {
        ASSERT_EQ(target->GetStopPath(c.tracks[0], x, path), 0);
        ASSERT_EQ(path.Count(), 1u) << x;
        EXPECT_EQ(path[0].Get(), c.tracks[0].Get());
    }
    EXPECT_EQ(target->GetStopPath(c.tracks[0], 500.0, path), int32_t(0x98118148u)) << "beyond the ring";
    double d = 0.0;
    // Measured from the start of the given track to the slave's sync point: 300 + 100 from the
    // first track, 100 from the second.
    ASSERT_EQ(target->GetSlaveSyncDistance(c.tracks[0].Get(), d), 0);
    EXPECT_EQ(d, 400.0);
    EXPECT_EQ(target->GetSlaveSyncDistance(c.tracks[1].Get(), d), 0);
    EXPECT_EQ(d, 100.0);

    // A loop track: the stop path is the track alone, the target not wrapped.
    auto loop = MakeFakeTrack(5, 1000.0, true);
    // One queue serves as both end and start, which joins the track to itself.
    loop->end = MakeQueue(false, 0.0, -1);
    loop->start = loop->end;
    auto onLoop = MakeSharedInPlace<TrackPathSyncTarget>(AxisSource(axis, 0.0), 1);
    ASSERT_TRUE(onLoop->ring.AppendLinkedTrack(loop));
    ASSERT_EQ(onLoop->SetSlaveSyncPosition(loop, 900.0), 0);
    ASSERT_EQ(onLoop->InitTarget(), 0);
    ASSERT_EQ(onLoop->Update(2'000'000'000), 0);
    // The axis is at 10 + 100 * 2 = 210 and the offset is 900 - 0, so the target is 1110 on a
    // track of length 1000.
    EXPECT_NEAR(onLoop->targetState.position, 900.0 + 210.0, 1e-9);
    // 5000 is five times round the loop, yet this is no error as it is on an open ring.
    ASSERT_EQ(onLoop->GetStopPath(loop, 5000.0, path), 0);
    EXPECT_EQ(path.Count(), 1u);
}

TEST(AxisMasterSource, AnswersBeforeAndAfterItsFirstUpdate) {
    auto axis = MakeSharedInPlace<ScriptedAxis>();
    // The braces matter: with parentheses this line would be parsed as the declaration of a
    // function named s.
    AxisMasterSource s{RtSharedPtr<IMasterAxis>(axis), Subscription()};
    double x = 0.0;
    EXPECT_EQ(s.GetMasterSyncPosition(x), int32_t(0x98118148u)) << "not set";
    EXPECT_EQ(s.SetMasterSyncPosition(kInf), int32_t(0x98118148u));
    MasterSetpoint m;
    // An axis source has no setpoint until an Update has succeeded, whereas the mover source below
    // answers with zeros.
    EXPECT_EQ(s.GetMasterSetpoint(m), kErrSyncMissing);
    axis->code = int32_t(0x98118F31u);
    EXPECT_EQ(s.Update(5), int32_t(0x98118F31u)) << "the reference's code";
    axis->code = 0;
    axis->v = 2.0;
    // The failed Update before this one does not block the source. Position 2.0 follows from v = 2
    // after one second.
    ASSERT_EQ(s.Update(1'000'000'000), 0);
    ASSERT_EQ(s.GetMasterSetpoint(m), 0);
    EXPECT_EQ(m.position, 2.0);
    EXPECT_EQ(m.time, 1'000'000'000);
    AxisMasterSource none({}, Subscription());
    EXPECT_EQ(none.Update(1), kErrSyncMissing);
}

// A master planner as a script: its track, busy flag, state and route.
class FakeMasterView final : public IMasterPlannerView {
public:
    int32_t Available() const override { return available; }
    RtSharedPtr<IRouteTrack> CurrentTrack() const override { return current; }
    bool Busy() const override { return busy; }
    MasterSetpoint PublishedState() const override { return state; }
    // Clears `out` first, so a list that is used again holds the current route alone.
    void RouteTracks(RouteTrackList& out) const override {
        out.Clear();
        for (const auto& t : route) out.PushBack(t);
    }
    // Identifies the plan the route belongs to; FollowRig::Route raises it together with a new
    // route.
    int64_t PlanStamp() const override { return stamp; }
    bool HoldsLaneOn(const CaDomainBlock& q) const override { return held == &q; }
    int32_t available = 0;
    int64_t stamp = 1;
    const CaDomainBlock* held = nullptr;
    RtSharedPtr<IRouteTrack> current;
    bool busy = false;
    MasterSetpoint state;
    std::vector<RtSharedPtr<IRouteTrack>> route;
};

TEST(MoverMasterSource, InitStandingAndMovingMastersAndTheTracksPassed) {
    Chain c({300.0, 450.0, 500.0});
    auto view = MakeSharedInPlace<FakeMasterView>();
    view->current = c.tracks[0];
    view->state = {0.0, 0.0, 50.0, 1, 0};
    {
        MoverMasterSource s(RtSharedPtr<IMasterPlannerView>(view), Subscription(), c.tracks[0], 50.5);
        double x = 0.0;
        EXPECT_EQ(s.GetMasterSyncPosition(x), int32_t(0x98118148u)) << "before Init";
        // Filled with ones so that the zeros checked below must have been written by the call.
        MasterSetpoint m{1, 1, 1, 1, 1};
        ASSERT_EQ(s.GetMasterSetpoint(m), 0);
        EXPECT_EQ(m.position, 0.0);
        EXPECT_EQ(m.time, 0) << "zeros before the first Update";
        // The master stands at 50 and the sync point is 50.5. A standing master has to be at its
        // sync point already, so Init fails and leaves the source unusable for Update.
        EXPECT_EQ(s.Init(), int32_t(0x98118148u)) << "standing, not at its sync point";
        EXPECT_EQ(s.Update(1), kErrSyncMissing) << "not initialised";
    }
    MoverMasterSource off(RtSharedPtr<IMasterPlannerView>(view), Subscription(), c.tracks[0], 301.0);
    EXPECT_EQ(off.Init(), int32_t(0x9811816Bu));
    // The sync point is still off its track at 301, so this also shows that the planner's own code
    // takes precedence over the range check.
    view->available = kErrSyncNotOnTrack;
    EXPECT_EQ(off.Init(), kErrSyncNotOnTrack);
    view->available = 0;

    view->busy = true;
    view->route = {c.tracks[0], c.tracks[1], c.tracks[2]};
    view->state = {100.0, 0.0, 10.0, 1, 5};
    MoverMasterSource s(RtSharedPtr<IMasterPlannerView>(view), Subscription(), c.tracks[2], 20.0);
    ASSERT_EQ(s.Init(), 0);
    double x = 0.0;
    ASSERT_EQ(s.GetMasterSyncPosition(x), 0);
    EXPECT_EQ(x, 300.0 + 450.0 + 20.0);
    // Shown on the second track before the third, so that the offset grows by one track left at a
    // time: 300, then 300 + 450 = 750. With 7 on the third track the position is 757.
    view->current = c.tracks[1];
    ASSERT_EQ(s.Update(6), 0);
    view->current = c.tracks[2];
    view->state.position = 7.0;
    ASSERT_EQ(s.Update(7), 0);
    EXPECT_EQ(s.PathOffset(), 750.0);
    MasterSetpoint m;
    ASSERT_EQ(s.GetMasterSetpoint(m), 0);
    EXPECT_EQ(m.position, 757.0);

    MoverMasterSource missing(RtSharedPtr<IMasterPlannerView>(view), Subscription(), MakeFakeTrack(9, 10.0), 1.0);
    EXPECT_EQ(missing.Init(), int32_t(0x98118148u)) << "sync track not on the route";
}

TEST(MoverMasterSource, AnExpiredLastTrackRestartsTheOffset) {
    Chain c({300.0});
    auto view = MakeSharedInPlace<FakeMasterView>();
    view->busy = true;
    view->current = c.tracks[0];
    view->route = {c.tracks[0]};
    MoverMasterSource s(RtSharedPtr<IMasterPlannerView>(view), Subscription(), c.tracks[0], 10.0);
    ASSERT_EQ(s.Init(), 0);
    // Not linked to the first track; the offset still grows by the 300 of the track just left.
    auto next = MakeFakeTrack(2, 450.0);
    view->current = next;
    ASSERT_EQ(s.Update(1), 0);
    EXPECT_EQ(s.PathOffset(), 300.0);
    view->route.clear();
    c.tracks.clear();
    auto third = MakeFakeTrack(3, 100.0);
    view->current = third;
    // Drops the last reference to the 450 track, since view->current already points to the third
    // one. Keeping it would hold that track alive and miss the case under test.
    next = RtSharedPtr<FakeTrack>();
    ASSERT_EQ(s.Update(2), 0);
    EXPECT_EQ(s.PathOffset(), 0.0);
}

// The master on T1 of its route T1..T4, the slave's base path T1, T2; the
// master's sync point 100 on T2 (400 along its route), the slave's 50 on T2.
struct FollowRig {
    FollowRig() {
        view->busy = true;
        view->current = c.tracks[0];
        view->route = {c.tracks[0], c.tracks[1], c.tracks[2], c.tracks[3]};
        view->state = {100.0, 0.0, 200.0, 1, 0};
    }
    // Fills the ring before naming positions on its tracks and leaves InitTarget to the caller, so
    // that a test can check its result for different starting points of the slave.
    RtSharedPtr<MasterMoverTrackTarget> Make(double slaveAt) {
        auto source = MakeSharedInPlace<MoverMasterSource>(RtSharedPtr<IMasterPlannerView>(view), Subscription(),
                                                           c.tracks[1], 100.0);
        auto t = MakeSharedInPlace<MasterMoverTrackTarget>(source, RtSharedPtr<IMasterPlannerView>(view), 2);
        EXPECT_TRUE(t->ring.AppendLinkedTrack(c.tracks[0]));
        EXPECT_TRUE(t->ring.AppendLinkedTrack(c.tracks[1]));
        EXPECT_EQ(t->SetSlaveSyncPosition(c.tracks[1], 50.0), 0);
        EXPECT_EQ(t->SetSlaveInitialPosition(c.tracks[0], slaveAt), 0);
        return t;
    }
    void Route(std::vector<RtSharedPtr<FakeTrack>> r) {
        view->route.assign(r.begin(), r.end());
        // A new stamp marks the route as a new plan; t->planStamp is compared with it once the
        // route has been merged.
        ++view->stamp;
    }
    Chain c{{300.0, 400.0, 500.0, 600.0}};
    RtSharedPtr<FakeMasterView> view = MakeSharedInPlace<FakeMasterView>();
};

TEST(MasterMoverTrackTarget, InitBehindTheMasterOnItsFirstTrackAndNotAhead) {
    FollowRig rig;
    // The offset is 350 - 400 = -50 and the master is at 200, so the target starts at 150. A slave
    // at 250 is ahead of it, one at 50 is behind.
    EXPECT_EQ(rig.Make(250.0)->InitTarget(), kErrSyncNotOnTrack) << "ahead of the master";
    auto t = rig.Make(50.0);
    ASSERT_EQ(t->InitTarget(), 0);
    EXPECT_EQ(t->SetSlaveSyncPosition(rig.c.tracks[1], 60.0), kErrSyncMissing) << "after InitTarget";
    EXPECT_EQ(t->masterOffset, 350.0 - 400.0);
    ASSERT_EQ(t->Update(1), 0);
    // Master at 200 along its route: the target 150 on T1.
    EXPECT_EQ(t->targetTrack.Get(), rig.c.tracks[0].Get());
    EXPECT_EQ(t->targetState.position, 150.0);
    ASSERT_EQ(t->masterRoute.Count(), 2u) << "the master's route behind its sync track";
    // Master 750 along its route (50 on T3): the target runs onto the
    // master's route behind the base path.
    rig.view->current = rig.c.tracks[1];
    // Lets the source see the master on T2, which adds T1's 300 to the offset before T3 follows.
    ASSERT_EQ(t->Update(2), 0);
    rig.view->current = rig.c.tracks[2];
    rig.view->state.position = 100.0;
    ASSERT_EQ(t->Update(3), 0);
    EXPECT_EQ(t->targetTrack.Get(), rig.c.tracks[2].Get());
    // The master is at 700 + 100 = 800 along its route and the target 50 behind it at 750, which
    // is 50 on T3.
    EXPECT_NEAR(t->targetState.position, 800.0 - 50.0 - 700.0, 1e-9);
    RouteTrackList path;
    ASSERT_EQ(t->GetPathToTarget(rig.c.tracks[0], path), 0);
    ASSERT_EQ(path.Count(), 3u);
    EXPECT_EQ(path[2].Get(), rig.c.tracks[2].Get());
    // Only 400 + 500 + 600 = 1500 is known behind T1. The master may still extend its route, and
    // the code differs from the one a fixed ring gives in this case.
    EXPECT_EQ(t->GetStopPath(rig.c.tracks[0], 1e6, path), kErrSyncMissing) << "longer than the known route";
    // T2's 400 is too short for 500, so T3 is added and the path is T1, T2, T3.
    ASSERT_EQ(t->GetStopPath(rig.c.tracks[0], 500.0, path), 0);
    EXPECT_EQ(path.Count(), 3u);
}

TEST(MasterMoverTrackTarget, RouteChangesBeforeAndAfterTheMasterPassedItsSyncPoint) {
    FollowRig rig;
    auto t = rig.Make(50.0);
    ASSERT_EQ(t->InitTarget(), 0);
    ASSERT_EQ(t->Update(1), 0);
    auto other = MakeFakeTrack(9, 300.0);
    // Shares T1's end junction and has its length, so only the identity of the track differs from
    // the route merged before.
    other->end = rig.c.tracks[0]->end;
    rig.Route({other, rig.c.tracks[1], rig.c.tracks[2], rig.c.tracks[3]});
    EXPECT_EQ(t->Update(2), int32_t(0x98118148u)) << "a track before the sync track changed";
    // On T2 at 50 (350 along its route), its route from T2.
    rig.view->current = rig.c.tracks[1];
    rig.view->state.position = 50.0;
    // T1 may be missing now because the master has left it; the sync track T2 is still there.
    rig.Route({rig.c.tracks[1], rig.c.tracks[2], rig.c.tracks[3]});
    ASSERT_EQ(t->Update(3), 0);
    rig.Route({rig.c.tracks[2], rig.c.tracks[3]});
    EXPECT_EQ(t->Update(4), int32_t(0x98118148u)) << "the sync track gone before the master passed it";
    EXPECT_FALSE(t->masterPassed);
    rig.view->current = rig.c.tracks[2];
    rig.view->state.position = 10.0;
    // The route refused a moment ago is now accepted: at 700 + 10 = 710 the master is past its
    // sync point at 400, so T2 is no longer needed.
    ASSERT_EQ(t->Update(5), 0);
    EXPECT_TRUE(t->masterPassed);
    ASSERT_EQ(t->Update(6), 0);
    EXPECT_EQ(t->planStamp, rig.view->stamp) << "merged";
    // T3 and T4 are the route behind the sync track and appear once each, not appended a second
    // time by the merge.
    ASSERT_EQ(t->masterRoute.Count(), 2u);
    EXPECT_EQ(&t->masterRoute.At(0), rig.c.tracks[2].Get());
}

}  // namespace
