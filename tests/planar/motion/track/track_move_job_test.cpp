// The move job's arrival from a neighbouring runtime: the announced state is
// outside input; a sound one is where the move starts.
#include <gtest/gtest.h>

#include <cmath>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/track_move_job.h"
#include "planar/support/counting_status.h"

namespace {

// Feeds a move job an announced hand-over and checks the state it derives on each side of the
// hand-over time. The fixture builds a job whose one-track route has a connection as its approach;
// a test alters the announcement and then calls Cycle with chosen times. Before the hand-over the
// job traces the announced motion backward to positions below zero, at the hand-over it starts
// from the announced state, and an announcement it cannot follow makes it fail at standstill.
constexpr LimitBox kBox{-500.0, 500.0, -1000.0, 1000.0, -10000.0, 10000.0};
constexpr int64_t kHandover = 2'000'000'000;

// The members below have initialisers, so they exist before the constructor body runs although
// they are declared after it. The route has to be set before AppendTrack and before its approach
// is assigned. The mover's id and the announced moverId are both 8.
struct Arrival {
    Arrival() {
        job->route = MakeTrackRoute();
        job->mover = RtSharedPtr<ITrackJobMover>(mover);
        job->defaultBox = kBox;
        job->gapMode = 1;
        RouteEntry e;
        e.track = track;
        EXPECT_TRUE(job->AppendTrack(e, nullptr, 0));
        job->route->approach = connection;
        job->awaitingHandover = 1;
        job->endPosition = 600.0;
        job->endTrackId = 1;
        job->BindStatus(command.Ref());
        connection->announcement.moverId = 8;
        connection->announcement.velocity = 200.0;
        connection->announcement.acceleration = 0.0;
        connection->announcement.time = kHandover;
    }
    RtSharedPtr<FakeTrack> track = MakeFakeTrack(1, 1000.0);
    RtSharedPtr<FakeMover> mover = MakeSharedInPlace<FakeMover>(8);
    RtSharedPtr<FakeConnection> connection = MakeSharedInPlace<FakeConnection>();
    RtSharedPtr<TrackMoveJob> job = MakeTrackMoveJob();
    CountedCommand command;
};

TEST(TrackMoveJobHandover, ASoundAnnouncementStartsTheMoveAtTheAnnouncedState) {
    Arrival w;
    // 100 ms early at 200 gives 200 * -0.1 = -20.
    w.job->Cycle(kHandover - 100'000'000);
    EXPECT_EQ(w.job->awaitingHandover, 1);
    EXPECT_NEAR(w.job->state.position, -20.0, 1e-9) << "before the hand-over: behind the track's start";
    EXPECT_EQ(w.job->state.velocity, 200.0);
    int64_t now = kHandover;
    w.job->Cycle(now);
    EXPECT_EQ(w.job->awaitingHandover, 0);
    EXPECT_FALSE(w.job->failed);
    EXPECT_NEAR(w.job->state.position, 0.0, 1e-9);
    EXPECT_NEAR(w.job->state.velocity, 200.0, 1e-9);
    double last = w.job->state.position;
    // Cycles to the end position of 600, allowing rounding of 1e-9 against running backward or
    // over the velocity limit. The bound turns a job that never stops into a failed check instead
    // of a hang.
    for (int i = 0; i < 20000 && !w.job->stopped; ++i) {
        w.job->Cycle(now += 1'000'000);
        ASSERT_FALSE(w.job->failed);
        ASSERT_GE(w.job->state.position, last - 1e-9);
        ASSERT_LE(std::fabs(w.job->state.velocity), kBox.vmax + 1e-9);
        last = w.job->state.position;
    }
    EXPECT_EQ(w.command.State(), kCommandDone);
    EXPECT_NEAR(w.job->state.position, 600.0, 1e-9);
    EXPECT_EQ(w.track->attachedMovers.Count(), 1u) << "registered once on the track";
}

TEST(TrackMoveJobHandover, BeforeTheHandOverTheAnnouncedMotionRunsBackwardWithinItsLimits) {
    // Forward only, at 100 and accelerating at 1000: a second before the
    // hand-over the mover stood, 65/12 behind the track's start (not at
    // -900 as a constant acceleration would have it).
    Arrival w;
    w.connection->announcement.velocity = 100.0;
    w.connection->announcement.acceleration = 1000.0;
    w.connection->announcement.profileValid = 1;
    // The lower velocity limit of 0 is what makes the backward motion end at standstill; kBox
    // would let it go on down to -500.
    w.connection->announcement.box = {0.0, 500.0, -1000.0, 1000.0, -10000.0, 10000.0};
    w.connection->announcement.gap = 10.0;
    // Going back from 100 at 1000, the velocity falls to 50 in 0.05 s over 3.75. The last 50 is
    // the jerk phase: 1000 / 10000 = 0.1 s over 10000 * 0.1^3 / 6 = 5/3. Together that is 65/12,
    // with the mover at rest from 0.15 s before the hand-over back to the full second.
    w.job->Cycle(kHandover - 1'000'000'000);
    EXPECT_EQ(w.job->awaitingHandover, 1);
    EXPECT_NEAR(w.job->state.velocity, 0.0, 1e-9);
    EXPECT_NEAR(w.job->state.position, -65.0 / 12.0, 1e-6);
    // 10 ms early no limit is reached yet: 100 - 1000 * 0.01 = 90, and the position is -100 * 0.01
    // + 1000 * 0.01^2 / 2 = -0.95.
    w.job->Cycle(kHandover - 10'000'000);
    EXPECT_NEAR(w.job->state.velocity, 90.0, 1e-9) << "inside the box: the closed form";
    EXPECT_NEAR(w.job->state.position, -1.0 + 0.05, 1e-9);
}

TEST(TrackMoveJobHandover, AnAnnouncementThatCannotBeFollowedCountsAsAborted) {
    // Each row spoils one thing. NaN compares false with both limits, so a plain "greater than
    // vmax" test would let it through; 500.5 is just over the limit of 500; the inverted box has
    // its lower velocity limit above the upper one.
    const struct {
        const char* name;
        double velocity;
        double acceleration;
        uint8_t profileValid;
        LimitBox box;
        uint8_t aborted;
    } cases[] = {
        {"NaN velocity", std::nan(""), 0.0, 0, kBox, 0},
        {"infinite acceleration", 100.0, INFINITY, 0, kBox, 0},
        {"faster than V", 500.0 * 1.001, 0.0, 0, kBox, 0},
        {"a box that is no box", 100.0, 0.0, 1, {500.0, -500.0, -1.0, 1.0, -1.0, 1.0}, 0},
        {"the peer's abort", 100.0, 0.0, 0, kBox, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row, so that a failure from one row cannot carry over into the next.
        Arrival w;
        w.connection->announcement.velocity = c.velocity;
        w.connection->announcement.acceleration = c.acceleration;
        w.connection->announcement.profileValid = c.profileValid;
        w.connection->announcement.box = c.box;
        w.connection->announcement.gap = 10.0;
        w.connection->announcement.aborted[0] = c.aborted;
        // One cycle on each side of the hand-over, so the bad values could reach both the backward
        // trace and the start of the move. The checks come after both and do not say in which of
        // them the job has to fail.
        w.job->Cycle(kHandover - 1'000'000);
        w.job->Cycle(kHandover + 1'000'000);
        EXPECT_TRUE(w.job->failed);
        EXPECT_EQ(w.job->state.velocity, 0.0) << "no setpoint from it";
        EXPECT_EQ(w.job->state.acceleration, 0.0);
        // The position is not pinned to a value, but a NaN or infinity from the announcement must
        // not have spread into it.
        EXPECT_TRUE(std::isfinite(w.job->state.position));
    }
}

}  // namespace
