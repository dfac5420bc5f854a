// The track job base and core: stop distance, clearance, status binding,
// take-over, the record pool, the reservation ahead, passing tracks, the
// error stop and the checks of a new command against the running job.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/2d/primitives_2d.h"
#include "ortelia/ortelia.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/track_job_makers.h"
#include "planar/motion/track/stop_point_guard.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

// The smallest concrete job: its cycle does nothing, so the tests drive the methods of TrackJob
// directly and see their effects alone.
class TestJob final : public TrackJob {
public:
    TestJob() = default;
    // A constructor that reports a code after filling its pool.
    TestJob(HRESULT& hr, int32_t code) {
        // The records exist before the code is reported, so a maker that raises has to free them
        // along with the job.
        FillPool(10);
        hr = code;
    }
    int32_t GetTypeId() const override { return kJobTypeMove; }
    void Cycle(int64_t) override {}
    double RemainingDistance() override { return 0.0; }
};

// The closed form of a jerk-limited stop from v (a = 0) with deceleration A
// and jerk J.
double ClosedFormStop(double v, double A, double J) {
    const double s = std::fabs(v);
    // From A * A / J upwards the full deceleration is reached, below it the profile has jerk
    // phases only. With A = 1000 and J = 10000 the limit is 100, where both forms give 10; a speed
    // of 25 gives 25 * sqrt(0.0025) = 1.25.
    const double d = s >= A * A / J ? s * (s / A + A / J) / 2.0 : s * std::sqrt(s / J);
    return v < 0.0 ? -d : d;
}

TEST(TrackJobCore, StopDistanceStandingAndAgainstTheClosedForm) {
    TestJob job;
    job.defaultBox = {-100, 100, -1000, 1000, -10000, 10000};
    // Starts at -1 so that a call which reports success without writing the distance is noticed.
    double d = -1.0;
    ASSERT_EQ(job.StopDistance({0.0, 0.0, 5.0, 1, 0}, d), 0);
    EXPECT_EQ(d, 0.0);
    ASSERT_EQ(job.StopDistance({100.0, 0.0, 5.0, 1, 0}, d), 0);
    EXPECT_NEAR(d, 10.0, 1e-9);
    std::mt19937 rng(7);
    // A * A / J runs from 0.05 to 8000 over these ranges while the speed stays within 100, so both
    // branches of the closed form can occur, in both directions.
    std::uniform_real_distribution<double> v(-100.0, 100.0), A(50.0, 2000.0), J(500.0, 50000.0);
    for (int i = 0; i < 300; ++i) {
        const double a = A(rng), j = J(rng), s = v(rng);
        job.defaultBox = {-100, 100, -a, a, -j, j};
        ASSERT_EQ(job.StopDistance({s, 0.0, 0.0, 1, 0}, d), 0);
        EXPECT_NEAR(d, ClosedFormStop(s, a, j), 1e-9 * (1.0 + std::fabs(d))) << s << " " << a << " " << j;
    }
    // With all limits zero a moving job cannot be brought to rest, which is reported as an error
    // and not as a distance.
    job.defaultBox = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(job.StopDistance({1.0, 0.0, 0.0, 1, 0}, d), kErrNoStopProfile);
}

// In modes 3 and 4 the clearance is the gap plus 155 * sqrt(2) = 219.2031, which makes 419.2031.
// The other modes listed, 0 and 5 among them, return the bare gap.
TEST(TrackJobCore, ClearanceCountsTheFootprintIn2dGeometryModes) {
    TestJob job;
    job.SetFootprint(NewSharedRectangle2D(155.0, 155.0));
    job.gap = 200.0;
    const struct {
        uint16_t mode;
        double clearance;
    } cases[] = {{3, 419.2031}, {4, 419.2031}, {1, 200.0}, {2, 200.0}, {5, 200.0}, {0, 200.0}};
    for (const auto& c : cases) {
        job.gapMode = c.mode;
        EXPECT_NEAR(job.Clearance(), c.clearance, 1e-4) << c.mode;
    }
}

// Finish ends the bound command and drops the binding. Code 0 reports the command as aborted,
// while an error code reports it as done with that error.
TEST(TrackJobCore, FinishBindAndTakeOver) {
    {
        TestJob job;
        CountedCommand c;
        job.BindStatus(c.Ref());
        EXPECT_EQ(c.State(), kCommandActive);
        job.Finish(0);
        EXPECT_EQ(c.State(), kCommandAborted);
        EXPECT_FALSE(job.status);
    }
    {
        TestJob job;
        CountedCommand c, d;
        job.BindStatus(c.Ref());
        job.BindStatus(d.Ref());
        EXPECT_EQ(c.State(), kCommandAborted) << "a replaced binding is aborted";
        job.Finish(int32_t(0x98118183u));
        EXPECT_EQ(d.State(), kCommandDone);
        EXPECT_EQ(uint32_t(d.Error()), 0x98118183u) << "no facility bits added";
    }
    {
        IdleTrackJob previous;
        TestJob next;
        CountedCommand c;
        previous.BindStatus(c.Ref());
        // Marks the job as having dealt with its command already, so TakeOver must leave c alone
        // although it is still bound.
        previous.stopped = 1;
        previous.state = {1.0, 2.0, 3.0, 4, 5};
        previous.gap = 33.0;
        previous.gapMode = 4;
        previous.attached = 1;
        previous.route = MakeTrackRoute();
        next.TakeOver(previous, 0);
        EXPECT_EQ(c.State(), kCommandActive) << "a stopped job is not finished again";
        EXPECT_EQ(next.state.position, 3.0);
        EXPECT_EQ(next.gap, 33.0);
        EXPECT_EQ(next.gapMode, 4);
        EXPECT_EQ(next.attached, 1);
        EXPECT_TRUE(next.route);
        EXPECT_FALSE(previous.route);
        // `next` was built without a pool of its own, so the records counted here all came from
        // the previous job.
        EXPECT_EQ(next.PoolCount(), kIdlePoolRecords) << "the records travel with the job chain";
        EXPECT_EQ(previous.PoolCount(), 0u);
        // With the mark cleared, the same job is taken over again, this time with an error code.
        // Its command is still bound and now ends with kCommandDone.
        previous.stopped = 0;
        TestJob third;
        third.TakeOver(next, 0);
        third.TakeOver(previous, int32_t(0x98118183u));
        EXPECT_EQ(c.State(), kCommandDone);
    }
}

TEST(TrackJobCore, PoolsFreeEveryRecordAndARaisingMakerLeavesNoBlock) {
    // Compared as a difference, so blocks that were alive before the test do not matter.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        RtSharedPtr<IdleTrackJob> idle = MakeIdleTrackJob();
        EXPECT_EQ(idle->PoolCount(), 50u);
        // Each of the 50 records takes a block and the job itself adds to them, hence strictly
        // more than 50.
        EXPECT_GT(OrteliaGetMemStats().liveBlocks, before + 50);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
    try {
        // The constructor fills a pool of ten records and then reports the code, which the maker
        // raises as KyRaised. The count after the catch shows that neither the records nor the
        // job's block remain.
        MakeSharedInPlaceChecked<TestJob>(int32_t(0x98118183u));
        FAIL() << "returned";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0x98118183u);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

// A standing job on a chain of tracks.
struct Chain {
    explicit Chain(std::vector<double> lengths) {
        for (size_t i = 0; i < lengths.size(); ++i) tracks.push_back(MakeFakeTrack(int32_t(i + 1), lengths[i]));
        LinkChain(tracks);
        // Route, mover and limits are set before the tracks are appended. The mover is registered
        // on the first track by hand because the job starts out standing there, and `attached`
        // records that.
        job.route = MakeTrackRoute();
        job.mover = RtSharedPtr<ITrackJobMover>(mover);
        // These limits stop a mover from 100 mm/s in 10 mm, the figure the path checks further
        // down rely on.
        job.defaultBox = {-100, 100, -1000, 1000, -10000, 10000};
        job.gap = 20.0;
        job.gapMode = 1;
        job.state = {0.0, 0.0, 5.0, 1, 0};
        tracks[0]->RegisterMover(job.mover);
        job.attached = 1;
        for (const auto& t : tracks) {
            RouteEntry e;
            e.track = t;
            // The job has no filled pool, so the records for these entries are new ones. PoolCount
            // in the tests therefore counts just the records that came back.
            EXPECT_TRUE(job.AppendTrack(e, nullptr, 0));
        }
    }
    std::vector<RtSharedPtr<FakeTrack>> tracks;
    RtSharedPtr<FakeMover> mover = MakeSharedInPlace<FakeMover>(11);
    TestJob job;
};

TEST(TrackJobCore, ReserveAheadJoinsWhatTheStopReachesAndLeavesWhatIsBehind) {
    Chain c({100.0, 50.0});
    // Standing at 5 with gap 20 the reach ends at 25, well before the junction at 100, so only the
    // lane on the first track is joined.
    ASSERT_EQ(c.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    EXPECT_EQ(QueueCount(c.tracks[0]->queue), 1u);
    EXPECT_EQ(QueueCount(c.tracks[0]->end), 0u) << "the junction lies beyond the gap";
    EXPECT_EQ(QueueCount(c.tracks[1]->queue), 0u);
    // Standing 15 before the junction with gap 20: the junction and the next
    // track are in reach.
    c.job.state.position = 85.0;
    // 85 + 20 = 105 goes past the junction at 100, so its queue and that of the second track are
    // joined in the same call.
    ASSERT_EQ(c.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    EXPECT_EQ(QueueCount(c.tracks[0]->end), 1u);
    EXPECT_EQ(QueueCount(c.tracks[1]->queue), 1u);
    // Back at 5: the next track's lane and the junction leave again.
    c.job.state.position = 5.0;
    // A call also removes lanes that are out of reach again, so reservations follow the mover in
    // both directions.
    ASSERT_EQ(c.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    EXPECT_EQ(QueueCount(c.tracks[1]->queue), 0u);
    EXPECT_EQ(QueueCount(c.tracks[0]->end), 0u);
    EXPECT_EQ(QueueCount(c.tracks[0]->queue), 1u);
}

TEST(TrackJobCore, AdvanceRoutePassesTracksAndClampsAtTheEnd) {
    Chain c({100.0, 50.0});
    RtSharedPtr<IRouteTrack> left;
    // Exactly the track's length: with a track behind it this counts as passed, and the position
    // carries on at 100 - 100 = 0.
    c.job.state.position = 100.0;
    ASSERT_EQ(c.job.AdvanceRoute(2000, left), 0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->Id(), 1) << "standing exactly at the end with a track after it";
    EXPECT_EQ(c.job.state.trackId, 2);
    EXPECT_EQ(c.job.state.position, 0.0);
    EXPECT_EQ(c.tracks[0]->attachedMovers.Count(), 0u);
    EXPECT_EQ(c.tracks[1]->attachedMovers.Count(), 1u) << "handed over to the next track";
    EXPECT_EQ(c.job.PoolCount(), 1u) << "the passed track's record went back to the pool";
    // Again exactly at the end, but without a following track the mover stays on this one and
    // `left` is emptied.
    c.job.state.position = 50.0;
    ASSERT_EQ(c.job.AdvanceRoute(3000, left), 0);
    EXPECT_FALSE(left) << "the last track stays";
    c.job.state.position = 52.0;
    ASSERT_EQ(c.job.AdvanceRoute(3000, left), 0);
    EXPECT_EQ(c.job.state.position, 50.0) << "clamped to the track length";
}

// AbortRoute finishes the command with the given code, empties the route, returns both records to
// the pool and detaches the mover. The movers on the closed track are halted with a code of their
// own, not the one passed in.
TEST(TrackJobCore, AbortRouteClosesAMemberTrackAndHaltsItsMovers) {
    Chain c({100.0, 50.0});
    CountedCommand cmd;
    c.job.BindStatus(cmd.Ref());
    c.tracks[0]->state = kRouteTrackWithMembers;
    c.job.AbortRoute(int32_t(0x9811819Au));
    EXPECT_EQ(cmd.State(), kCommandDone);
    EXPECT_EQ(uint32_t(cmd.Error()), 0x9811819Au);
    EXPECT_TRUE(c.tracks[0]->closed);
    EXPECT_EQ(c.tracks[0]->haltCode, int32_t(0x981142A0u));
    EXPECT_EQ(c.tracks[0]->attachedMovers.Count(), 0u);
    EXPECT_TRUE(c.job.route->Empty());
    EXPECT_EQ(c.job.PoolCount(), 2u);
    // TakeOver reads this mark, so a following job does not finish the command a second time.
    EXPECT_EQ(c.job.stopped, 1);
    EXPECT_EQ(c.job.attached, 0);
    EXPECT_EQ(QueueCount(c.tracks[0]->queue), 0u);

    Chain d({100.0});
    d.tracks[0]->state = kRouteTrackDisabled;
    d.job.AbortRoute(int32_t(0x9811819Au));
    EXPECT_FALSE(d.tracks[0]->closed) << "a disabled track is not closed";
}

// Builds a request with the same dynamics as the limits in Chain, so by default it stops in 10 mm
// from 100 mm/s. The entries are moved into the request; the tracks stay shared with the chain.
TrackJobRequest RequestOn(const std::vector<RtSharedPtr<FakeTrack>>& tracks, CountedCommand& c) {
    TrackJobRequest r;
    for (const auto& t : tracks) {
        RouteEntry e;
        e.track = t;
        r.tracks.PushBack(std::move(e));
    }
    r.V = 100.0;
    r.A = r.D = 1000.0;
    r.J = 10000.0;
    r.status = c.Ref();
    return r;
}

TEST(CheckCommonPath, RejectsACommandOffTheCurrentTrack) {
    Chain c({100.0, 50.0});
    auto other = MakeFakeTrack(9, 10.0);
    CountedCommand cmd;
    TrackJobRequest r = RequestOn({other}, cmd);
    LineLogger log;
    // The job the command would start. The check stores the common path in it for TakeOver and
    // AdoptRequestTracks to use.
    TestJob next;
    EXPECT_FALSE(CheckCommonPath(next, c.job, r, &log));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Rejected command: Current track not on planned path.");
    EXPECT_EQ(uint32_t(cmd.Error()), 0x98118183u);
    EXPECT_EQ(cmd.Detail().word, 6u);

    CountedCommand ok;
    // The current track is the second one in this request, hence commonStart 1. Both tracks of the
    // running route follow in order, so the whole route is kept.
    TrackJobRequest later = RequestOn({other, c.tracks[0], c.tracks[1]}, ok);
    EXPECT_TRUE(CheckCommonPath(next, c.job, later, &log));
    EXPECT_EQ(next.commonStart, 1u);
    EXPECT_EQ(next.routeKeep, 1);
}

TEST(CheckCommonPath, BackwardStopsMayEndUpTo1e8BeforeTheTrackStart) {
    double s = 0.0;
    // The last argument selects the box for backward travel. The result is negative, about -10,
    // and the offsets below are applied to this computed value and not to a rounded 10.
    ASSERT_TRUE(StopTravel(-100.0, 0.0, CommandBox(100.0, 1000.0, 1000.0, 10000.0, true), s));
    ASSERT_LT(s, 0.0);
    for (const auto& [beyond, accepted] : {std::pair{0.5e-8, true}, {2e-8, false}}) {
        Chain c({100.0});
        // Places the mover so that its backward stop ends `beyond` before the track start: -s -
        // beyond + s = -beyond. The 0.5e-8 passes the 1e-8 tolerance and 2e-8 does not.
        c.job.state = {-100.0, 0.0, -s - beyond, 1, 0};
        CountedCommand cmd;
        TrackJobRequest r = RequestOn({c.tracks[0]}, cmd);
        LineLogger log;
        TestJob next;
        EXPECT_EQ(CheckCommonPath(next, c.job, r, &log), accepted) << beyond;
        // The log line and the error exist for the rejected case only.
        if (accepted) continue;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "Rejected command: Stop distance is greater than distance to start of current track.");
        EXPECT_EQ(uint32_t(cmd.Error()), 0x98118140u);
    }
}

TEST(CheckCommonPath, AForwardStopBeyondTheCommonPath) {
    // At 100 mm/s the new dynamics stop in 10 mm; 3 mm remain on the first
    // track, 8 mm on the whole route.
    Chain c({100.0, 5.0});
    c.job.state = {100.0, 0.0, 97.0, 1, 0};
    auto branch = MakeFakeTrack(5, 10.0);
    {
        CountedCommand cmd;
        // The branch is 10 long, but a track that is not on the running route does not count. Only
        // 3 mm are common, less than the 10 mm needed to stop.
        TrackJobRequest r = RequestOn({c.tracks[0], branch}, cmd);
        TestJob next;
        LineLogger log;
        EXPECT_FALSE(CheckCommonPath(next, c.job, r, &log)) << "the previous route is not kept";
        EXPECT_EQ(uint32_t(cmd.Error()), 0x98118140u);
    }
    {
        CountedCommand cmd;
        TrackJobRequest r = RequestOn({c.tracks[0], c.tracks[1]}, cmd);
        TestJob next;
        // The 10 mm stop does not fit into 3 + 5 = 8 mm here either. It is accepted because the
        // new command is no worse off than the running one: same route, same deceleration.
        EXPECT_TRUE(CheckCommonPath(next, c.job, r, nullptr)) << "whole route kept, dynamics not weaker";
        r.D = 500.0;
        EXPECT_FALSE(CheckCommonPath(next, c.job, r, nullptr)) << "a weaker deceleration";
    }
    {
        auto loop = MakeFakeTrack(8, 100.0, true);
        Chain l({100.0});
        // Replaces the route made by Chain, so the loop is the job's one and only track.
        l.job.route = MakeTrackRoute();
        RouteEntry e;
        e.track = loop;
        ASSERT_TRUE(l.job.AppendTrack(e, nullptr, 0));
        l.job.state = {100.0, 0.0, 99.0, 8, 0};
        CountedCommand cmd;
        TrackJobRequest r = RequestOn({loop}, cmd);
        // Stopping from 100 mm/s at this deceleration takes about 5000 mm with 1 mm left to the
        // track's end, so an open track would refuse the command.
        r.D = 1.0;
        TestJob next;
        EXPECT_TRUE(CheckCommonPath(next, l.job, r, nullptr)) << "no stop-distance rejection on a loop";
    }
}

TEST(AdoptRequestTracks, KeepsTheCommonPathAndAppendsTheRest) {
    Chain c({100.0, 50.0});
    auto third = MakeFakeTrack(3, 20.0);
    // Joins the third track to the second by hand through a shared queue; LinkChain covered only
    // the first two.
    c.tracks[1]->end = MakeQueue(false, 0.0, -1);
    third->start = c.tracks[1]->end;
    CountedCommand cmd;
    TrackJobRequest r = RequestOn({c.tracks[0], c.tracks[1], third}, cmd);
    TestJob next;
    // The three calls depend on their order: the check records the common path in `next`, TakeOver
    // moves the running route there, and AdoptRequestTracks appends what lies behind the common
    // part.
    ASSERT_TRUE(CheckCommonPath(next, c.job, r, nullptr));
    next.TakeOver(c.job, 0);
    ASSERT_TRUE(AdoptRequestTracks(next, CommandBox(100, 1000, 1000, 10000, false), 30.0, 3, r.tracks, {}));
    ASSERT_EQ(next.route->Count(), 3u);
    EXPECT_EQ(next.route->Back().track.Get(), third.Get());
    // 100 + 50 + 20, so the two common tracks were not appended twice.
    EXPECT_DOUBLE_EQ(next.route->RouteLength(), 170.0);
    EXPECT_EQ(next.gap, 30.0);
    EXPECT_EQ(next.gapMode, 3);
    EXPECT_TRUE(r.tracks.Empty());
    // Gap mode 3 appears as rule 2 on the lane. It is checked on the first track to show that the
    // new mode also reaches lanes kept from the old route.
    EXPECT_EQ(next.route->Front().record->trackLane.distanceRule, 2);
}

TEST(AdoptRequestTracks, ATrackTheRouteRefusesIsReported) {
    Chain c({100.0, 50.0});
    // Shares no junction with the second track, so the route cannot be continued onto it.
    auto loose = MakeFakeTrack(9, 20.0);
    CountedCommand cmd;
    TrackJobRequest r = RequestOn({c.tracks[0], c.tracks[1], loose}, cmd);
    TestJob next;
    ASSERT_TRUE(CheckCommonPath(next, c.job, r, nullptr));
    next.TakeOver(c.job, 0);
    EXPECT_FALSE(AdoptRequestTracks(next, CommandBox(100, 1000, 1000, 10000, false), 30.0, 1, r.tracks, {}));
    EXPECT_EQ(next.route->Count(), 2u);
    // The request is emptied on failure too, and the two tracks already on the route stay there.
    EXPECT_TRUE(r.tracks.Empty());
    EXPECT_EQ(next.PoolCount(), 1u) << "the refused entry's record went back";
}

}  // namespace

namespace {

// A transition between tracks that share no junction has to lease the pair, and that needs its
// sides open. The lease is kept in the entry of the next track.
TEST(CheckTrackTransition, LeasesThePairBetweenTwoPartsOnlyWhenNotLinked) {
    auto a = MakeFakeTrack(1, 10.0), b = MakeFakeTrack(2, 10.0);
    a->pair = MakeSharedInPlace<PartPositionPair>();
    a->pair->sideAOpen = a->pair->sideBOpen = 1;
    RouteEntry last, next;
    last.track = a;
    next.track = b;
    // Without a track before it there is no transition to check.
    EXPECT_EQ(CheckTrackTransition(nullptr, next), 0);
    EXPECT_EQ(CheckTrackTransition(&last, next), 0);
    EXPECT_EQ(a->pair->useCount, 1);
    EXPECT_EQ(next.lease.pair.Get(), a->pair.Get());
    // Returns the count to 0, so that the next check shows whether a new lease is taken.
    ReleaseLease(next.lease);
    LinkChain({a, b});
    EXPECT_EQ(CheckTrackTransition(&last, next), 0);
    EXPECT_EQ(a->pair->useCount, 0) << "two tracks at one junction need no lease";
    // A start queue of its own takes b off the shared junction again, so the pair is needed once
    // more. With one side closed no lease is granted and the entry stays without one.
    b->start = MakeQueue(false, 0.0, -1);
    a->pair->sideBOpen = 0;
    EXPECT_EQ(CheckTrackTransition(&last, next), int32_t(0x98118183u));
    EXPECT_FALSE(next.lease.pair);
}

}  // namespace

namespace {

// A connection along +y from x = 100 with heading 0 and no curvature. Its constant tangent makes
// the direction of the velocity easy to check.
class StraightContinuation final : public IRouteContinuation {
public:
    int32_t Id() const override { return 77; }
    LaneQueue Queue() const override { return queue; }
    // The heading comes first, as cosine and sine, then x and y; the distance s becomes y.
    Pose2D PoseAt(double s) const override { return {1.0, 0.0, 100.0, s}; }
    PathTangent TangentAt(double) const override { return {0.0, 1.0, 0.0, 0.0}; }
    int32_t PartId() const override { return 5; }
    LaneQueue queue = MakeQueue(false, 0.0, 77);
};

TEST(TrackJobCore, TheRouteRunsOnIntoItsOutgoingConnection) {
    Chain c({100.0});
    auto out = MakeSharedInPlace<StraightContinuation>();
    c.job.route->pendingContinuation = out;
    CountedCommand cmd;
    c.job.BindStatus(cmd.Ref());
    // 0.5 past the end of the 100 track. With a connection waiting this is carried over as 0.5 on
    // the connection, where a route without one clamps the position to the track's length.
    c.job.state = {50.0, 0.0, 100.5, 1, 0};
    RtSharedPtr<IRouteTrack> left;
    ASSERT_EQ(c.job.AdvanceRoute(1000, left), 0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->Id(), 1);
    EXPECT_TRUE(c.job.route->Empty());
    EXPECT_DOUBLE_EQ(c.job.state.position, 0.5);
    EXPECT_EQ(c.job.state.trackId, 77);
    EXPECT_EQ(cmd.State(), kCommandDone) << "the command ends where the tracks end";
    EXPECT_EQ(c.tracks[0]->attachedMovers.Count(), 0u);
    EXPECT_TRUE(RouteHasLaneOnQueue(*c.job.route, out->queue.Get())) << "the approach lane on the connection";
    EXPECT_FALSE(RouteHasLaneOnQueue(*c.job.route, c.tracks[0]->queue.Get()));
    // The route has no tracks left, so pose, frame and velocity now come from the connection: y =
    // 0.5, frame 5 and 50 along +y.
    c.job.UpdatePose();
    EXPECT_EQ(c.job.motionState.pose.y, 0.5);
    EXPECT_EQ(c.job.poseFrameId, 5);
    EXPECT_DOUBLE_EQ(c.job.motionState.vy, 50.0) << "along the connection's direction (+y)";
    EXPECT_DOUBLE_EQ(c.job.motionState.vx, 0.0);
}

// The set velocity runs along the path, whatever heading c the track's
// points carry: a -x line and a quarter arc of radius 100 about the origin,
// both configured with c = 0.
TEST(TrackJobCore, PoseVelocityFollowsTheTangentNotTheHeading) {
    constexpr double R = 100.0, v = 50.0, a = 3.0;
    RtSharedPtr<TrackPath> line = MakeSharedInPlace<TrackPath>();
    ASSERT_EQ(line->AppendLineInPartFrame({0, 0, 0, 0}, {-200, 0, 0, 0}), 0);
    RtSharedPtr<TrackPath> arc = MakeSharedInPlace<TrackPath>();
    ASSERT_EQ(arc->AppendArcInPartFrame({R, 0, 0, 0}, {0, R, 0, 0}, {0, 0, 0, 0}, false), 0);
    const double phi = 0.3;
    // The expected values: position x, y, unit tangent tx, ty and curvature vector kx, ky, which
    // points to the centre with length 1 / R and is zero on the line.
    struct Case {
        const char* name;
        const TrackPath* path;
        double s;
        double x, y, tx, ty, kx, ky;
    } cases[] = {
        {"-x line", line.Get(), 80.0, -80.0, 0.0, -1.0, 0.0, 0.0, 0.0},
        {"arc", arc.Get(), phi * R, R * std::cos(phi), R * std::sin(phi), -std::sin(phi), std::cos(phi),
         -std::cos(phi) / R, -std::sin(phi) / R},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c({300.0});
        // A plain pointer: `line` and `arc` keep the paths alive for as long as the chains use
        // them.
        c.tracks[0]->path = k.path;
        c.job.state = {v, a, k.s, 1, 0};
        c.job.UpdatePose();
        const TrackJobPose& m = c.job.motionState;
        EXPECT_NEAR(m.pose.x, k.x, 1e-6);
        EXPECT_NEAR(m.pose.y, k.y, 1e-6);
        EXPECT_NEAR(m.pose.c, 1.0, 1e-9) << "the pose keeps the configured c";
        EXPECT_NEAR(m.pose.s, 0.0, 1e-9);
        EXPECT_NEAR(m.vx, v * k.tx, 1e-6);
        EXPECT_NEAR(m.vy, v * k.ty, 1e-6);
        // The acceleration has a part along the path and a part v * v * k across it. On the line
        // only -3 along x remains; on the arc 50 * 50 / 100 = 25 toward the centre is added.
        EXPECT_NEAR(m.ax, a * k.tx + v * v * k.kx, 1e-6);
        EXPECT_NEAR(m.ay, a * k.ty + v * v * k.ky, 1e-6);
    }
    // On the arc: the velocity is square to the radius, and the acceleration
    // across it is v^2 / R toward the centre.
    Chain c({300.0});
    c.tracks[0]->path = arc.Get();
    c.job.state = {v, 0.0, 1.1 * R, 1, 0};
    c.job.UpdatePose();
    const TrackJobPose& m = c.job.motionState;
    EXPECT_NEAR(m.vx * m.pose.x + m.vy * m.pose.y, 0.0, 1e-6);
    EXPECT_NEAR(std::hypot(m.vx, m.vy), v, 1e-9);
    // The arc is centred on the origin, so the position divided by R is the outward unit vector
    // and the minus sign turns the projection inward.
    const double inward = -(m.ax * m.pose.x + m.ay * m.pose.y) / R;
    EXPECT_NEAR(inward, v * v / R, 1e-6);
    EXPECT_NEAR(std::hypot(m.ax, m.ay), v * v / R, 1e-6);
}

TEST(TrackJobCore, LimitsAndBoxesReachEveryLane) {
    Chain c({100.0, 50.0});
    // Near enough to the junction that three lanes are attached: first track, junction and second
    // track.
    c.job.state.position = 85.0;
    ASSERT_EQ(c.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    const LimitBox box{-10, 10, -20, 20, -30, 30};
    c.job.SetLimits(12.0, box, 2);
    // Comes after SetLimits, so the lanes show its velocity of 1 and not 10. The job's own
    // defaultBox keeps the limits from SetLimits, as jmax = 30 at the end shows.
    c.job.PublishLaneBox({-1, 1, -2, 2, -3, 3});
    int lanes = 0;
    auto check = VisitLanes([&](TrackLane& lane, CaDomainBlock*) {
        // Lanes that have not joined a queue have no member whose configuration could be read.
        if (!lane.IsAttached()) return;
        ++lanes;
        EXPECT_EQ(lane.gap, 12.0);
        EXPECT_EQ(lane.distanceRule, 4) << "Fast1D";
        EXPECT_EQ(lane.limitBox.vmax, 1.0);
        EXPECT_EQ(CopyMemberConfig(*lane.member).limits.velocityMax, 1.0);
    });
    c.job.route->VisitAllLanes(check);
    // Without this count the test would pass even if no lane had been visited.
    EXPECT_EQ(lanes, 3);
    EXPECT_EQ(c.job.gap, 12.0);
    EXPECT_EQ(c.job.defaultBox.jmax, 30.0);
}

// Standing with gap 0, the junction's bound is met within 1e-12 only.
TEST(TrackJobCore, AStandingMoverWithoutGapJoinsTheJunctionItStandsAt) {
    Chain c({100.0, 50.0});
    c.job.gap = 0.0;
    // 1e-13 short of the junction is within the tolerance of 1e-12 and counts as standing at it;
    // the 1e-9 of the second chain does not.
    c.job.state.position = 100.0 - 1e-13;
    ASSERT_EQ(c.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    EXPECT_EQ(QueueCount(c.tracks[0]->end), 1u);
    Chain d({100.0, 50.0});
    d.job.gap = 0.0;
    d.job.state.position = 100.0 - 1e-9;
    ASSERT_EQ(d.job.ReserveAhead(1000, kLaneJoinPlain), 0);
    EXPECT_EQ(QueueCount(d.tracks[0]->end), 0u);
}

}  // namespace
