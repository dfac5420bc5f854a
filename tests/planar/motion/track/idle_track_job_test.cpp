// The idle job: joining a track, standing on it and leaving it.
#include <gtest/gtest.h>

#include <cmath>

#include "ortelia/ortelia.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/idle_track_job.h"
#include "planar/support/counting_status.h"

namespace {

// Checks an idle job on a fake track: a join that succeeds, joins that are refused, long standing
// and a release. Standing builds a new track, mover and job for each test. A test sets up the
// track's fields first, then calls the job and compares the job's state, the track's list of
// movers and its queue. These have to agree after each call: a join enters the mover in both, and
// a refused join leaves it in neither.
struct Standing {
    RtSharedPtr<FakeTrack> track = MakeFakeTrack(4, 500.0, false, 1000.0);
    RtSharedPtr<FakeMover> mover = MakeSharedInPlace<FakeMover>(21);
    RtSharedPtr<IdleTrackJob> job = MakeIdleTrackJob();
    bool Join(double x) { return job->JoinTrackAt(5'000'000, track, x, 30.0, RtSharedPtr<ITrackJobMover>(mover)); }
};

TEST(IdleTrackJob, JoinTrackAtStandsTheMoverOnTheTrack) {
    Standing s;
    EXPECT_EQ(s.job->GetTypeId(), kJobTypeIdle);
    ASSERT_TRUE(s.Join(120.0));
    const LimitBox& b = s.job->defaultBox;
    EXPECT_EQ(b.vmin, -100.0);
    EXPECT_EQ(b.vmax, 100.0);
    EXPECT_EQ(b.amin, -100.0);
    EXPECT_EQ(b.amax, 100.0);
    EXPECT_EQ(b.jmin, -1000.0);
    EXPECT_EQ(b.jmax, 1000.0);
    EXPECT_EQ(s.job->state.velocity, 0.0);
    EXPECT_EQ(s.job->state.acceleration, 0.0);
    EXPECT_EQ(s.job->state.position, 120.0);
    EXPECT_EQ(s.job->state.trackId, 4);
    EXPECT_EQ(s.job->gapMode, 1);
    EXPECT_EQ(s.job->gap, 30.0);
    EXPECT_EQ(s.job->RemainingDistance(), 0.0);
    EXPECT_EQ(s.job->attached, 1);
    EXPECT_EQ(s.track->attachedMovers.Count(), 1u);
    EXPECT_EQ(QueueCount(s.track->queue), 1u);
    // 1120 is the 1000 given to MakeFakeTrack plus the joined position 120.
    EXPECT_EQ(s.job->motionState.pose.x, 1120.0);
    // The route holds one pool record while the mover stands; a failed join has to give it back.
    EXPECT_EQ(s.job->PoolCount(), kIdlePoolRecords - 1);
    EXPECT_EQ(s.job->route->Front().record->trackLane.distanceRule, 0);
}

TEST(IdleTrackJob, ATrackNotInUseOrWithoutIdRefusesTheJoin) {
    Standing s;
    s.track->users = 0;
    // Set by hand so that the 0 expected below shows the refused join clearing it, not a value it
    // never touched.
    s.job->attached = 1;
    EXPECT_FALSE(s.Join(10.0));
    EXPECT_EQ(s.job->attached, 0);
    EXPECT_TRUE(s.track->attachedMovers.Empty());
    // In use again, so the next refusal can only come from the id.
    s.track->users = 1;
    s.track->id = -1;
    EXPECT_FALSE(s.Join(10.0));
    EXPECT_TRUE(s.track->attachedMovers.Empty());
}

TEST(IdleTrackJob, AFailedReservationLeavesTheTrackAsBefore) {
    Standing s;
    RtSharedPtr<FakeMover> other = MakeSharedInPlace<FakeMover>(3);
    // A mover already listed shows that the undo removes just the joining one, not the whole list.
    s.track->RegisterMover(RtSharedPtr<ITrackJobMover>(other));
    // No stop can be planned from a position that is not a number.
    EXPECT_FALSE(s.Join(std::nan("")));
    ASSERT_EQ(s.track->attachedMovers.Count(), 1u);
    EXPECT_EQ(s.track->attachedMovers[0], other.Get());
    EXPECT_EQ(s.job->attached, 0);
    EXPECT_EQ(QueueCount(s.track->queue), 0u);
    EXPECT_TRUE(s.job->route->Empty());
    EXPECT_EQ(s.job->PoolCount(), kIdlePoolRecords);
}

TEST(IdleTrackJob, CyclesStandingWithoutAllocating) {
    Standing s;
    ASSERT_TRUE(s.Join(120.0));
    int64_t t = 5'000'000;
    // Work done only in the first cycles stays out of the allocation count.
    for (int i = 0; i < 10; ++i) s.job->Cycle(t += 1'000'000);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) s.job->Cycle(t += 1'000'000);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(s.job->state.position, 120.0);
    EXPECT_EQ(s.job->state.time, t);
    EXPECT_EQ(s.job->held, 0);
}

TEST(IdleTrackJob, ReleaseTrackTakesTheMoverOff) {
    Standing s;
    ASSERT_TRUE(s.Join(120.0));
    s.track->users = 0;
    EXPECT_EQ(ReleaseTrack(*s.job), int32_t(0x98118188u));
    EXPECT_EQ(s.track->attachedMovers.Count(), 1u) << "a refusal changes nothing";
    EXPECT_EQ(s.job->stopped, 0);
    s.track->users = 1;
    EXPECT_EQ(ReleaseTrack(*s.job), 0);
    EXPECT_TRUE(s.track->attachedMovers.Empty());
    EXPECT_EQ(QueueCount(s.track->queue), 0u);
    EXPECT_EQ(s.job->attached, 0);
    EXPECT_EQ(s.job->stopped, 1);
    // The track is in use here, so this refusal has a different cause and code from the first.
    EXPECT_EQ(ReleaseTrack(*s.job), int32_t(0x98118F59u)) << "the mover is no longer attached";
}

}  // namespace
