// Movers passing from track to track (junction queues between them) renew
// their lanes' members instead of making new ones: the cycle allocates
// nothing once the moves run.
#include <gtest/gtest.h>

#include <vector>

#include "collision/members/member.h"
#include "ortelia/ortelia.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

// Runs planners in millisecond cycles over chained fake tracks and compares the allocation count
// before and after, so a single allocation inside the cycle fails the test. Both motion tests take
// the same path: link the tracks, activate a planner on the first, plan a move to the last, run
// five warm-up cycles, take the baseline, then cycle until the command is done. The last test
// checks member renewal by itself: refused while the member or its snapshots are shared, otherwise
// done in place with the values a new member would have.
constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};

TEST(TrackMoveAllocation, PassingIntoTheNextTracksQueuesAllocatesNothing) {
    std::vector<RtSharedPtr<FakeTrack>> tracks;
    FakeNetwork net;
    for (int i = 0; i < 8; ++i) tracks.push_back(MakeFakeTrack(i + 1, 300.0, false, 300.0 * i));
    LinkChain(tracks);
    for (auto& t : tracks) {
        net.tracks.PushBack(t);
        t->network = &net;
        t->attachedMovers.Reserve(4);  // the stand-in's list, not the cycle's
    }
    LineLogger logger;
    std::vector<RtSharedPtr<TrackMotionPlanner>> planners;
    std::vector<CountedCommand> commands(3);
    int64_t now = 1'000'000'000;
    // The movers start at 250, 150 and 50 on the first track and end at 200, 100 and 0 on the
    // eighth, so each covers 7 * 300 - 50 = 2050. They keep their order, and the spacing of 100 at
    // both ends is well above the gap of 20.
    for (int m = 0; m < 3; ++m) {
        planners.push_back(MakeTrackMotionPlanner(logger));
        TrackMotionPlanner& p = *planners.back();
        p.SetMoverId(m + 1);
        ASSERT_TRUE(p.ActivateOnTrack(tracks[0], 250.0 - 100.0 * m, now, 1, 0.0));
        MoveOnTrackCommand cmd;
        cmd.status = commands[static_cast<size_t>(m)].Ref();
        cmd.gap = 20.0;
        cmd.limits = kDyn;
        cmd.targetTrack = tracks.back();
        cmd.targetPosition = 200.0 - 100.0 * m;
        p.PlanMoveOnTrack(cmd);
    }
    // The clock is captured by reference and advanced once per round, so the three planners see
    // the same time and it runs on from the warm-up into the measured loop.
    auto cycle = [&]() {
        now += 1'000'000;
        for (auto& p : planners) p->TrackPlannerCycle(now);
    };
    for (int i = 0; i < 5; ++i) cycle();  // the jobs are made
    // Taken after the warm-up, because making planners, commands and jobs allocates and must not
    // count against the cycle.
    const int64_t before = OrteliaGetMemStats().allocations;
    int k = 0;
    // Waits for the rearmost mover; the other two commands are checked afterwards. At 400 the 2050
    // need a little over 5125 cycles, so the bound of 20000 ends the loop only for a stuck move,
    // which then fails the state checks.
    for (; k < 20000 && commands.back().State() != kCommandDone; ++k) cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations - before, 0) << "over " << k << " cycles";
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(commands[static_cast<size_t>(m)].State(), kCommandDone) << m;
        EXPECT_EQ(planners[static_cast<size_t>(m)]->Summary().trackId, 8) << m;
        EXPECT_NEAR(planners[static_cast<size_t>(m)]->Summary().position, 200.0 - 100.0 * m, 1e-9) << m;
    }
}

// A route longer than the idle job's 50 records: the records made for the
// entries beyond them come back to the pool as the mover passes their
// tracks, and the pool takes them without growing in the cycle.
TEST(TrackMoveAllocation, ARouteLongerThanThePoolGivesItsRecordsBackWithoutAllocating) {
    constexpr int kTracks = 60;
    std::vector<RtSharedPtr<FakeTrack>> tracks;
    FakeNetwork net;
    // Sixty tracks, with the start on the first and the target on the last, put the route ten
    // entries over the 50 records.
    for (int i = 0; i < kTracks; ++i) tracks.push_back(MakeFakeTrack(i + 1, 100.0, false, 100.0 * i));
    LinkChain(tracks);
    for (auto& t : tracks) {
        net.tracks.PushBack(t);
        t->network = &net;
        t->attachedMovers.Reserve(4);
    }
    LineLogger logger;
    CountedCommand command;
    int64_t now = 1'000'000'000;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    planner->SetMoverId(1);
    ASSERT_TRUE(planner->ActivateOnTrack(tracks[0], 20.0, now, 1, 0.0));
    MoveOnTrackCommand cmd;
    cmd.status = command.Ref();
    cmd.gap = 20.0;
    // At 2000 a cycle moves the mover by at most 2, so it spends about 50 cycles on a 100 long
    // track and passes the tracks one after another. The whole way is 59 * 100 + 50 - 20 = 5930,
    // about 3000 cycles.
    cmd.limits = {2000.0, 20000.0, 20000.0, 200000.0};
    cmd.targetTrack = tracks.back();
    cmd.targetPosition = 50.0;
    planner->PlanMoveOnTrack(cmd);
    for (int i = 0; i < 5; ++i) planner->TrackPlannerCycle(now += 1'000'000);  // the job and its route are made
    // The baseline means something only with the move under way: a command refused or finished by
    // now would leave the loop below measuring nothing.
    ASSERT_EQ(command.State(), kCommandActive);
    const int64_t before = OrteliaGetMemStats().allocations;
    int k = 0;
    for (; k < 20000 && command.State() != kCommandDone; ++k) planner->TrackPlannerCycle(now += 1'000'000);
    EXPECT_EQ(OrteliaGetMemStats().allocations - before, 0) << "over " << k << " cycles";
    EXPECT_EQ(command.State(), kCommandDone);
    EXPECT_EQ(planner->Summary().trackId, kTracks);
    EXPECT_NEAR(planner->Summary().position, 50.0, 1e-9);
}

// A renewed member reads as a new one in the same blocks; a member someone
// else holds (a queue, a neighbour's view) is left alone.
TEST(RenewCollisionMember, MakesTheMemberNewInItsOwnBlocksOnlyWhenNoOneElseHoldsIt) {
    const CaDynamicLimits first{-100.0, 100.0, -50.0, 50.0, -10.0, 10.0, 3};
    const CaDynamicLimits second{-400.0, 400.0, -200.0, 200.0, -20.0, 20.0, 5};
    RtSharedPtr<CaMember> m = CreateCollisionMember(10.0, first, 2, 1'000'000);
    // Switched off so that renewal has something to restore; otherwise the comparison of the
    // active flags at the end would pass even if renewal left the flag alone.
    PublishMemberActive(*m, false);
    CaMember* const at = m.Get();
    CaMemberSnapshots* const snapshots = m->exchange->snapshotHeader.snapshots.Get();
    {
        // The second reference lives only in this block. It has to be gone before the renewal that
        // must succeed, and the same goes for the snapshot view in the next block.
        RtSharedPtr<CaMember> other = m;
        EXPECT_FALSE(RenewCollisionMember(m, 20.0, second, 2, 1'000'000)) << "the member is shared";
    }
    {
        RtSharedPtr<CaMemberSnapshots> view = m->exchange->snapshotHeader.snapshots;
        EXPECT_FALSE(RenewCollisionMember(m, 20.0, second, 2, 1'000'000)) << "its snapshots are viewed";
    }
    EXPECT_EQ(ReadMemberGap(*m).value, 10.0) << "refusals change nothing";
    EXPECT_FALSE(ReadMemberActive(*m));
    const int64_t before = OrteliaGetMemStats().allocations;
    ASSERT_TRUE(RenewCollisionMember(m, 20.0, second, 2, 1'000'000));
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(m.Get(), at);
    EXPECT_EQ(m->exchange->snapshotHeader.snapshots.Get(), snapshots);
    // The reference member is made after the allocation check, since creating it allocates.
    const RtSharedPtr<CaMember> fresh = CreateCollisionMember(20.0, second, 2, 1'000'000);
    const CaMemberConfig a = CopyMemberConfig(*m), b = CopyMemberConfig(*fresh);
    EXPECT_EQ(a.gap, b.gap);
    EXPECT_EQ(a.memberType, b.memberType);
    EXPECT_EQ(a.limits.velocityMax, b.limits.velocityMax);
    EXPECT_EQ(a.limits.jerkMin, b.limits.jerkMin);
    EXPECT_EQ(a.limits.spaceId, b.limits.spaceId);
    EXPECT_EQ(ReadMemberActive(*m), ReadMemberActive(*fresh)) << "active again";
    EXPECT_EQ(m->exchange->tag, fresh->exchange->tag);
    // Compared with the member's own guard and not with the fresh one's: this pointer refers into
    // the member itself, so it differs between two correct members.
    EXPECT_EQ(m->exchange->guard, &m->guard.core);
    EXPECT_EQ(m->input->changed, fresh->input->changed);
}

}  // namespace
