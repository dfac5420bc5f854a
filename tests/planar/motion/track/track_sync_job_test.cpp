// The track sync job: its rejections before the start, and the closed loop
// at 1 ms of a slave geared in to a scripted master axis over several
// tracks, with the master stopping and reversing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "planar/common/callback_command_status.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/track_sync_job.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

constexpr int64_t kCycle = 1'000'000;
constexpr int64_t kT0 = 1'000'000'000;
constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};

// x(t) = x0 + v t + b sin(w t) from kT0: with b w > v it stops and reverses.
class WavingAxis final : public IMasterAxis {
public:
    RtSharedPtr<CouplingNode> Node() const override { return {}; }
    int32_t SetpointAt(int64_t t, MotionState1D& out) override {
        const double s = static_cast<double>(t - kT0) / 1e9;
        out = {v + b * w * std::cos(w * s), -b * w * w * std::sin(w * s), x0 + v * s + b * std::sin(w * s)};
        return 0;
    }
    double x0 = 0.0, v = 0.0, b = 0.0, w = 1.0;
};

struct SyncRig {
    explicit SyncRig(std::vector<double> lengths) {
        for (size_t i = 0; i < lengths.size(); ++i)
            tracks.push_back(MakeFakeTrack(static_cast<int32_t>(i + 1), lengths[i]));
        LinkChain(tracks);
        planner->SetMoverId(3);
    }
    template <class T = TrackPathSyncTarget>
    RtSharedPtr<T> Target(double masterSync, size_t slaveTrack, double slaveSync) {
        auto source = MakeSharedInPlace<AxisMasterSource>(RtSharedPtr<IMasterAxis>(axis), Subscription());
        EXPECT_EQ(source->SetMasterSyncPosition(masterSync), 0);
        auto target = MakeSharedInPlace<T>(RtSharedPtr<MasterSource>(source), tracks.size());
        for (const auto& t : tracks) EXPECT_TRUE(target->ring.AppendLinkedTrack(t));
        EXPECT_EQ(target->SetSlaveSyncPosition(tracks[slaveTrack], slaveSync), 0);
        return target;
    }
    // Prepared, initialised and started on the planner's active job; null
    // when refused.
    template <class T>
    RtSharedPtr<TrackSyncJob> Start(const RtSharedPtr<T>& target, uint16_t direction,
                                    double tolerance, const CommandRef& status) {
        auto job = MakeSharedInPlace<TrackSyncJob>(RtSharedPtr<SyncTarget>(target));
        TrackSyncRequest r;
        RouteEntry e;
        e.track = tracks[0];
        r.job.tracks.PushBack(static_cast<RouteEntry&&>(e));
        EXPECT_TRUE(planner->RegisterRoute(r.job.tracks, status));
        r.job.V = kDyn.V;
        r.job.A = kDyn.A;
        r.job.D = kDyn.D;
        r.job.J = kDyn.J;
        r.job.status = status;
        r.syncTolerance = tolerance;
        r.allowedDirection = direction;
        // The idle job's cycle, then the start and the job's first cycle at
        // one time, as in the planner.
        planner->TrackPlannerCycle(now += kCycle);
        TrackJob& previous = *planner->ActiveJob();
        now += kCycle;
        if (!job->PrepareFromPrevious(previous, r, now, &logger) || !job->Init(previous, r, &logger)) {
            for (RouteEntry& t : r.job.tracks) ReleaseRouteEntry(t);
            return {};
        }
        job->TakeOver(previous, 0);
        const LimitBox box = CommandBox(kDyn.V, kDyn.A, kDyn.D, kDyn.J, direction == 2);
        job->Start(now, tolerance, r.job.tracks, box, 200.0, direction, status, std::nullopt);
        return job;
    }
    std::vector<RtSharedPtr<FakeTrack>> tracks;
    RtSharedPtr<WavingAxis> axis = MakeSharedInPlace<WavingAxis>();
    LineLogger logger;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    int64_t now = kT0;
};

TEST(TrackSyncJob, RejectionsBeforeTheStartLeaveNothingStarted) {
    {
        SyncRig rig({1000.0});
        ASSERT_TRUE(rig.planner->ActivateOnTrack(rig.tracks[0], 500.0, rig.now, 1, 0.0));
        // The slave sync point lies behind the slave.
        CountedCommand c;
        EXPECT_FALSE(rig.Start(rig.Target(100.0, 0, 300.0), 1, 1.0, c.Ref()));
        EXPECT_EQ(c.Error(), int32_t(0x9811818Eu));
        EXPECT_EQ(c.Detail().word, kDetailFailed);
        ASSERT_FALSE(rig.logger.lines.empty());
        EXPECT_EQ(rig.logger.lines.back(), "Rejected command: Sync position direction incompatible.");
        CountedCommand both;
        EXPECT_TRUE(rig.Start(rig.Target(100.0, 0, 300.0), 3, 1.0, both.Ref())) << "either way allowed";
    }
    {
        // A previous job without a current track.
        SyncRig rig({1000.0});
        auto idle = MakeIdleTrackJob();
        auto job = MakeSharedInPlace<TrackSyncJob>(RtSharedPtr<SyncTarget>(rig.Target(0.0, 0, 10.0)));
        CountedCommand c;
        TrackSyncRequest r;
        r.job.status = c.Ref();
        EXPECT_FALSE(job->PrepareFromPrevious(*idle, r, rig.now, &rig.logger));
        EXPECT_EQ(c.Error(), kErrSyncMissing);
        EXPECT_EQ(rig.logger.lines.back(), "Rejected command: Failed to set slave initial position.");
    }
    {
        // The master's sync position behind the master with direction 1.
        SyncRig rig({1000.0});
        rig.axis->x0 = 50.0;
        ASSERT_TRUE(rig.planner->ActivateOnTrack(rig.tracks[0], 100.0, rig.now, 1, 0.0));
        CountedCommand c;
        EXPECT_FALSE(rig.Start(rig.Target(10.0, 0, 300.0), 1, 1.0, c.Ref()));
        EXPECT_EQ(c.Error(), int32_t(0x9811818Eu));
        CountedCommand bad;
        EXPECT_FALSE(rig.Start(rig.Target(100.0, 0, 300.0), 5, 1.0, bad.Ref()));
        EXPECT_EQ(bad.Error(), int32_t(0x98118148u)) << "an unknown direction";
    }
}

// A target that names a junction to keep clear of.
class FollowTarget final : public TrackPathSyncTarget {
public:
    using TrackPathSyncTarget::TrackPathSyncTarget;
    int32_t GetFollowPoint(const RtSharedPtr<IRouteTrack>&, LaneQueue& j, double& distance) override {
        j = junction;
        distance = 30.0;
        return 0;
    }
    LaneQueue junction;
};

// The follow lock sits the clearance and the gap before the junction on the
// route track that ends there; a junction behind the slave (the start of its
// current track) places none, the job goes on under the guard alone.
TEST(TrackSyncJob, FollowLockBeforeTheJunctionAndNoneBehindTheSlave) {
    SyncRig rig({300.0, 400.0, 500.0});
    rig.tracks[0]->start = MakeQueue(false, 0.0, -1);
    rig.axis->v = 20.0;
    ASSERT_TRUE(rig.planner->ActivateOnTrack(rig.tracks[0], 50.0, rig.now, 1, 0.0));
    auto target = rig.Target<FollowTarget>(100.0, 1, 100.0);
    target->junction = rig.tracks[0]->end;
    CountedCommand c;
    auto job = rig.Start(target, 3, 0.5, c.Ref());
    ASSERT_TRUE(job);
    job->Cycle(rig.now);
    ASSERT_FALSE(job->failed) << std::hex << c.Error();
    StopPointGuard::FirstStop stop = job->guard->FindFirstStopPoint();
    ASSERT_TRUE(stop.found);
    EXPECT_EQ(stop.track, rig.tracks[0].Get());
    EXPECT_DOUBLE_EQ(stop.x, 300.0 - 30.0 - job->gap);
    EXPECT_EQ(job->followLock.distance, 300.0 - 30.0 - job->gap);

    target->junction = rig.tracks[0]->start;
    job->Cycle(rig.now += kCycle);
    ASSERT_FALSE(job->failed);
    EXPECT_FALSE(job->guard->FindFirstStopPoint().found) << "the lock is released";
    EXPECT_EQ(job->followLock.distance, -1.0);
    for (int k = 0; k < 200; ++k) job->Cycle(rig.now += kCycle);
    EXPECT_FALSE(job->failed);
}

// Over seeded master motions: once in sync the slave's path position is the
// master's plus the sync offset within the tolerance, every cycle, and its
// motion stays in its box; the in-sync byte follows the coupling. Over
// several tracks the master stops now and then (b w = v); it reverses only
// on one long track, since the slave cannot stop behind the start of its
// current track.
TEST(TrackSyncJob, ClosedLoopFollowsAWavingMasterAxis) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int run = 0; run < 6; ++run) {
        const bool reverses = run % 2 == 1;
        SyncRig rig(reverses ? std::vector<double>{4000.0} : std::vector<double>{300.0, 250.0, 400.0, 350.0, 2000.0});
        rig.axis->v = 70.0 + 40.0 * u(rng);
        rig.axis->w = 1.5 + u(rng);
        rig.axis->b = rig.axis->v / rig.axis->w * (reverses ? 2.0 + u(rng) : 1.0);
        const double start = 50.0 + 50.0 * u(rng);
        ASSERT_TRUE(rig.planner->ActivateOnTrack(rig.tracks[0], start, rig.now, 1, 0.0));
        const double masterSync = 150.0 + 50.0 * u(rng);
        const double slaveSync = 200.0 + 80.0 * u(rng);
        const double tolerance = 0.5;
        auto status = MakeSyncCallbackCommandStatus(CommandReply());
        const CommandRef ref(RtSharedPtr<PlanarCommandStatus>(status), 0);
        auto job = rig.Start(rig.Target(masterSync, 0, slaveSync), 3, tolerance, ref);
        ASSERT_TRUE(job) << (rig.logger.lines.empty() ? "" : rig.logger.lines.back());
        const double offset = slaveSync - masterSync;
        const LimitBox box = CommandBox(kDyn.V, kDyn.A, kDyn.D, kDyn.J, false);
        bool synced = false;
        double lastV = job->state.velocity, lastA = job->state.acceleration;
        int32_t lastTrack = -1;
        int tracksSeen = 0;
        for (int k = 0; k < 12000; ++k) {
            if (k > 0) rig.now += kCycle;
            job->Cycle(rig.now);
            ASSERT_FALSE(job->failed) << "run " << run << " cycle " << k << " error " << std::hex
                                      << status->GetPlanarSlot(0)->errorId;
            const TrackPathState& s = job->state;
            const int32_t track = job->route->FrontTrack()->Id();
            if (track != lastTrack) ++tracksSeen, lastTrack = track;
            EXPECT_EQ(status->InSync(), job->InSync() ? 1 : 0);
            ASSERT_LE(std::fabs(s.velocity), box.vmax * (1 + 1e-9) + 1e-9) << k;
            ASSERT_LE(s.acceleration, box.amax * (1 + 1e-6) + 1e-6) << k;
            ASSERT_GE(s.acceleration, box.amin * (1 + 1e-6) - 1e-6) << k;
            const double jerk = (s.acceleration - lastA) / 1e-3;
            ASSERT_LE(std::fabs(jerk), box.jmax * (1 + 1e-6) + 1e-3) << k;
            lastV = s.velocity;
            lastA = s.acceleration;
            if (job->InSync()) synced = true;
            if (synced) {
                MotionState1D m{};
                rig.axis->SetpointAt(rig.now, m);
                ASSERT_NEAR(s.position + job->pathOffset, m.position + offset, tolerance + 1e-9)
                    << "run " << run << " cycle " << k;
            }
        }
        (void)lastV;
        EXPECT_TRUE(synced) << run;
        EXPECT_TRUE(reverses || tracksSeen >= 3) << run << " " << tracksSeen;
    }
}

}  // namespace
