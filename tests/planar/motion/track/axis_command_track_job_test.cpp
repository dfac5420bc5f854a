// The axis-command job: single-axis moves along a route of several tracks,
// failures reported to the status, and two movers on one loop kept apart by
// their lanes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "planar/motion/track/axis_job_moves.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/track_job_makers.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

// Velocity, acceleration, deceleration and jerk; at 200 mm/s a mover covers 0.2 mm per cycle.
constexpr AxisJobLimits kLimits{200.0, 1000.0, 1000.0, 10000.0};
constexpr int64_t kCycle = 1'000'000;

// Builds a request that runs over the tracks in the given order, with kLimits as its dynamics and
// the status as the place where the job reports.
TrackJobRequest RequestOn(const std::vector<RtSharedPtr<FakeTrack>>& tracks, const CommandRef& status) {
    TrackJobRequest r;
    for (const auto& t : tracks) {
        RouteEntry e;
        e.track = t;
        r.tracks.PushBack(std::move(e));
    }
    r.V = kLimits.velocity;
    r.A = kLimits.acceleration;
    r.D = kLimits.deceleration;
    r.J = kLimits.jerk;
    r.status = status;
    return r;
}

// A mover joined at x on the first track, then driven by an axis-command
// job on the given tracks.
struct AxisDriven {
    // Goes through the hand-over in the order the job needs: the idle job joins the first track,
    // the new job is initialised from it, takes over, adopts the tracks of the request and is then
    // started. The x has to lie on the first track.
    AxisDriven(const std::vector<RtSharedPtr<FakeTrack>>& tracks, double x, int32_t id, double gap,
               int64_t& now)
        : mover(MakeSharedInPlace<FakeMover>(id)) {
        EXPECT_TRUE(idle->JoinTrackAt(now, tracks[0], x, gap, RtSharedPtr<ITrackJobMover>(mover)));
        job = MakeAxisCommandTrackJob(logger, kLimits, 9);
        TrackJobRequest r = RequestOn(tracks, command.Ref());
        EXPECT_TRUE(job->Init(*idle, r, &logger));
        job->TakeOver(*idle, 0);
        EXPECT_TRUE(AdoptRequestTracks(*job, CommandBox(r.V, r.A, r.D, r.J, false), gap, 1, r.tracks, {}));
        job->Start(command.Ref());
    }
    // Declared before the jobs because they are given the logger, and members are destroyed in
    // reverse order.
    LineLogger logger;
    RtSharedPtr<FakeMover> mover;
    RtSharedPtr<IdleTrackJob> idle = MakeIdleTrackJob();
    RtSharedPtr<AxisCommandTrackJob> job;
    CountedCommand command;
};

TEST(AxisCommandTrackJob, WithoutACommandTheMoverStaysWhereItJoined) {
    auto t = MakeFakeTrack(1, 1000.0);
    int64_t now = 1'000'000'000;
    AxisDriven d({t}, 900.0, 5, 1.0, now);
    for (int i = 0; i < 5; ++i) d.job->Cycle(now += kCycle);
    EXPECT_EQ(d.job->PathPosition(), 900.0);
    EXPECT_EQ(d.job->state.velocity, 0.0);
    EXPECT_FALSE(d.job->failed);
}

TEST(AxisCommandTrackJob, SeededMovesAlongSeveralTracksFollowTheProcessor) {
    std::mt19937 rng(154);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 6; ++round) {
        std::vector<RtSharedPtr<FakeTrack>> tracks;
        double total = 0.0;
        for (int i = 0; i < 4; ++i) {
            // Each track is placed at the summed length of those before it, so the pose along x
            // equals the path position.
            tracks.push_back(MakeFakeTrack(i + 1, 20.0 + 60.0 * unit(rng), false, total));
            total += tracks.back()->length;
        }
        LinkChain(tracks);
        int64_t now = 1'000'000'000;
        const double start = 1.0 + unit(rng) * 10.0;
        AxisDriven d(tracks, start, 5, 1.0, now);
        ASSERT_EQ(d.job->GetTypeId(), kJobTypeAxisCommand);
        EXPECT_EQ(d.job->RemainingDistance(), DBL_MAX) << "no command, no target";
        EXPECT_EQ(d.command.State(), kCommandActive);
        // Lies ahead of the start and at least 1 before the end of the route. With a total of 200,
        // a start of 5 and a draw of 0.5 it is 5 + 194 * 0.5 = 102.
        double target = start + (total - start - 1.0) * unit(rng);
        for (int leg = 0; leg < 2; ++leg) {
            ASSERT_TRUE(EnqueueAbsoluteMove(d.job->Processor(), target, kLimits));
            // Target reports nothing both before the move is taken up and after it has ended; the
            // flag tells these apart, so the loop does not leave too early.
            bool moved = false;
            for (int i = 0; i < 20000; ++i) {
                d.job->Cycle(now += kCycle);
                ASSERT_EQ(d.job->failed, 0) << "cycle " << i;
                const AxisJobSetpoint p = d.job->Processor().Pinned();
                // The position is compared with a tolerance, but the velocity must be the
                // processor's value exactly.
                ASSERT_NEAR(d.job->PathPosition(), p.position, 1e-9);
                ASSERT_EQ(d.job->state.velocity, p.velocity);
                double t = 0.0;
                if (d.job->Processor().Target(t)) {
                    moved = true;
                    ASSERT_NEAR(d.job->RemainingDistance(), t - d.job->PathPosition(), 1e-9);
                } else if (moved) {
                    break;
                }
            }
            EXPECT_NEAR(d.job->PathPosition(), target, 1e-9) << round << " " << leg;
            // The route's front is the track holding the target; the mover
            // is attached there alone.
            double before = 0.0;
            // Finds the track that holds the target. With lengths 40, 50, 60 and 30 and a target
            // of 90, it stops at k = 1 with before = 40, since 40 + 50 is not less than 90: a
            // target on a border belongs to the earlier track.
            size_t k = 0;
            while (k + 1 < tracks.size() && before + tracks[k]->length < target - 1e-9) before += tracks[k++]->length;
            // Tracks that were passed have left the route, and their lengths are summed in
            // pathTotal.
            EXPECT_NEAR(d.job->pathTotal, before, 1e-9);
            EXPECT_EQ(d.job->state.trackId, tracks[k]->id);
            EXPECT_EQ(tracks[k]->attachedMovers.Count(), 1u);
            EXPECT_NEAR(d.job->motionState.pose.x, target, 1e-9) << "the pose along the chained tracks";
            // The second leg goes on further ahead (the passed tracks are gone).
            target = target + (total - target - 0.5) * unit(rng);
        }
    }
}

TEST(AxisCommandTrackJob, ASetpointOffTheRouteCompletesTheStatus) {
    auto a = MakeFakeTrack(1, 50.0), b = MakeFakeTrack(2, 30.0);
    LinkChain({a, b});
    int64_t now = 1'000'000'000;
    AxisDriven d({a, b}, 10.0, 5, 1.0, now);
    // The route is 50 + 30 = 80 long. A target of 120 is still accepted when queued; the failure
    // comes when a setpoint leaves the route. Braking from 200 mm/s takes about 30 mm, so the
    // mover is still at full speed when it passes 80.
    ASSERT_TRUE(EnqueueAbsoluteMove(d.job->Processor(), 120.0, kLimits));
    for (int i = 0; i < 5000 && !d.job->failed; ++i) d.job->Cycle(now += kCycle);
    ASSERT_EQ(d.job->failed, 1);
    EXPECT_EQ(d.command.State(), kCommandDone);
    EXPECT_EQ(uint32_t(d.command.Error()), 0x9811816Bu);
    EXPECT_EQ(d.job->state.velocity, 0.0);
    EXPECT_EQ(d.job->state.acceleration, 0.0);
    // Standing at the first setpoint past the route's end (200 mm/s, 1 ms).
    EXPECT_GT(d.job->PathPosition(), 80.0);
    EXPECT_LE(d.job->PathPosition(), 80.0 + 0.2 + 1e-9);
    EXPECT_EQ(LastMoveState(), kCommandDone) << "the processor dropped its command";
    // The queued move has a status separate from the job's, and both must end with the same code.
    EXPECT_EQ(uint32_t(LastMoveError()), 0x9811816Bu);
}

TEST(AxisCommandTrackJob, AProcessorFailureCompletesTheStatusWithItsCode) {
    auto a = MakeFakeTrack(1, 500.0);
    int64_t now = 1'000'000'000;
    AxisDriven d({a}, 10.0, 5, 1.0, now);
    // A move without any dynamics cannot run: the executor fails its cycle.
    ASSERT_TRUE(EnqueueAbsoluteMove(d.job->Processor(), 120.0, {0.0, 0.0, 0.0, 0.0}));
    for (int i = 0; i < 50 && !d.job->failed; ++i) d.job->Cycle(now += kCycle);
    ASSERT_EQ(d.job->failed, 1);
    EXPECT_EQ(d.command.State(), kCommandDone);
    // Here the code comes from the processor, unlike the route error of the previous test. The
    // mover has not left its starting point.
    EXPECT_EQ(uint32_t(d.command.Error()), 0x98118F33u);
    EXPECT_EQ(d.job->state.velocity, 0.0);
    EXPECT_EQ(d.job->PathPosition(), 10.0);
    // Stopped by the planner, the job only keeps the time.
    d.job->stopped = 1;
    d.job->Cycle(now += kCycle);
    EXPECT_EQ(d.job->state.time, now);
    EXPECT_EQ(d.job->lastCycleTime, now);
}

// The leader runs a script of moves with stops between; the follower asks to
// run far ahead and is held behind it by the lanes of the loop's queue.
TEST(AxisCommandTrackJob, TwoMoversOnOneLoopKeepTheirGap) {
    constexpr double kGap = 50.0;
    auto loop = MakeFakeTrack(8, 1000.0, true);
    int64_t now = 1'000'000'000;
    AxisDriven follower({loop}, 100.0, 1, kGap, now);
    AxisDriven leader({loop}, 400.0, 2, kGap, now);
    // The target lies beyond what the leader will leave free: it ends at 990, so the follower can
    // get to 990 - 50 = 940 and its move stays unfinished.
    ASSERT_TRUE(EnqueueAbsoluteMove(follower.job->Processor(), 950.0, kLimits));
    const double script[] = {700.0, 720.0, 860.0, 990.0};
    size_t next = 0;
    double closest = 1e9;
    for (int i = 0; i < 40000; ++i) {
        now += kCycle;
        double t = 0.0;
        // The leader gets its next target when the previous one is done, which produces the stops
        // that the follower has to react to.
        if (!leader.job->Processor().Target(t) && next < std::size(script)) {
            ASSERT_TRUE(EnqueueAbsoluteMove(leader.job->Processor(), script[next++], kLimits));
        }
        leader.job->Cycle(now);
        follower.job->Cycle(now);
        ASSERT_EQ(leader.job->failed, 0);
        ASSERT_EQ(follower.job->failed, 0);
        // A plain difference is enough on the loop, because neither mover passes its end at 1000.
        const double apart = leader.job->state.position - follower.job->state.position;
        closest = std::fmin(closest, apart);
        ASSERT_GE(apart, kGap - 1e-9) << "cycle " << i;
    }
    // Makes sure that the whole script was queued within the cycles allowed.
    EXPECT_EQ(next, std::size(script));
    EXPECT_LT(closest, kGap + 1.0) << "the follower closed up on the leader";
    EXPECT_NEAR(leader.job->state.position, 990.0, 1e-6);
    EXPECT_NEAR(follower.job->state.position, 940.0, 1e-6) << "resting at the gap behind the leader";
}

}  // namespace
