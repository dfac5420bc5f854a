// The planner's gear-in commands: the checks of the slave sync path, the
// master's modulo and direction, the coupling graph kept acyclic, and a
// slave geared in to a master mover travelling over several tracks at 1 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/track_sync_job.h"
#include "planar/motion/track/sync/gear_in_on_track.h"
#include "planar/motion/track/sync/master_mover_target.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

constexpr int64_t kCycle = 1'000'000;
constexpr DynamicsLimits kDyn{400.0, 2000.0, 1500.0, 20000.0};

class StandingAxis final : public IMasterAxis {
public:
    RtSharedPtr<CouplingNode> Node() const override { return node; }
    int32_t SetpointAt(int64_t, MotionState1D& out) override {
        out = {0.0, 0.0, x};
        return 0;
    }
    RtSharedPtr<CouplingNode> node = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
    double x = 0.0;
};

struct Mover {
    explicit Mover(int32_t id) { planner->SetMoverId(id); }
    LineLogger logger;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    CouplingNode& Node() const { return *planner->GetCouplingNode(); }
};

std::vector<RtSharedPtr<FakeTrack>> Chain(std::vector<double> lengths, int32_t firstId = 1) {
    std::vector<RtSharedPtr<FakeTrack>> t;
    for (size_t i = 0; i < lengths.size(); ++i) t.push_back(MakeFakeTrack(firstId + int32_t(i), lengths[i]));
    LinkChain(t);
    return t;
}

GearInOnTrackCommand Command(const CountedCommand& c, const std::vector<RtSharedPtr<FakeTrack>>& path,
                             size_t syncTrack, double syncPosition) {
    GearInOnTrackCommand g;
    g.status = c.Ref();
    g.limits = kDyn;
    g.syncTolDist = 0.5;
    for (const auto& t : path) g.slaveSyncPath.PushBack(t);
    g.slaveSyncTrack = path[syncTrack];
    g.slaveSyncPosition = syncPosition;
    return g;
}

void ExpectRefused(const CountedCommand& c, int32_t code, const char* what) {
    EXPECT_EQ(c.State(), kCommandDone) << what;
    EXPECT_EQ(c.Error(), code) << what;
    EXPECT_EQ(c.Detail().word, kDetailFailed) << what;
}

TEST(GearInOnTrack, SlaveSyncPathChecksComeBeforeAnyCoupling) {
    auto tracks = Chain({500.0, 500.0, 500.0});
    Mover slave(1);
    ASSERT_TRUE(slave.planner->ActivateOnTrack(tracks[0], 100.0, 1'000'000'000, 1, 0.0));
    auto axis = MakeSharedInPlace<StandingAxis>();
    {
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, {tracks[1], tracks[2]}, 1, 50.0);
        g.masterAxis = axis;
        slave.planner->PlanGearInWithMasterAxis(g);
        ExpectRefused(c, int32_t(0x98118148u), "path without the current track");
    }
    {
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, {tracks[0]}, 0, 50.0);
        g.slaveSyncPath.Clear();
        g.masterAxis = axis;
        slave.planner->PlanGearInWithMasterAxis(g);
        ExpectRefused(c, int32_t(0x98118148u), "empty path, from the position resolution");
    }
    EXPECT_EQ(slave.Node().MasterCount(), 0u) << "coupling graph unchanged";
    EXPECT_FALSE(slave.planner->Pending());
    {
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, {tracks[0], tracks[1]}, 1, 50.0);
        g.masterAxis = axis;
        slave.planner->PlanGearInWithMasterAxis(g);
        EXPECT_EQ(c.State(), kCommandReady);
        EXPECT_EQ(slave.Node().MasterCount(), 1u);
    }
    // Limits, gap, tolerance and direction.
    const struct {
        double gap, tol, D;
        uint16_t dir;
        int32_t code;
    } cases[] = {{-1.0, 0.5, 1500.0, 3, int32_t(0x98118148u)},
                 {200.0, std::nan(""), 1500.0, 3, int32_t(0x98118148u)},
                 {200.0, 0.5, 1500.0, 0, int32_t(0x98118148u)},
                 {200.0, 0.5, 1e-9, 3, int32_t(0x98118140u)}};
    for (const auto& k : cases) {
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, {tracks[0]}, 0, 300.0);
        g.gap = k.gap;
        g.syncTolDist = k.tol;
        g.limits.D = k.D;
        g.allowedSlaveSyncDir = k.dir;
        g.masterAxis = axis;
        slave.planner->PlanGearInWithMasterAxis(g);
        ExpectRefused(c, k.code, "command check");
    }
}

TEST(GearInOnTrack, MasterModuloAndDirection) {
    auto open = Chain({1000.0}, 10);
    auto loop = MakeFakeTrack(20, 1000.0, true);
    loop->end = MakeQueue(false, 0.0, -1);
    loop->start = loop->end;
    Mover master(1), slave(2);
    ASSERT_TRUE(master.planner->ActivateOnTrack(open[0], 100.0, 1'000'000'000, 1, 0.0));
    auto slaveTracks = Chain({800.0}, 30);
    ASSERT_TRUE(slave.planner->ActivateOnTrack(slaveTracks[0], 500.0, 1'000'000'000, 1, 0.0));
    const struct {
        RtSharedPtr<FakeTrack> track;
        uint16_t dir;
        uint32_t turns;
        int32_t code;
    } cases[] = {{open[0], kDirectionPositive, 0, int32_t(0x98118148u)},
                 {open[0], kDirectionNonModulo, 1, int32_t(0x9811818Du)},
                 {loop, 5, 0, int32_t(0x98118F73u)}};
    for (const auto& k : cases) {
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, slaveTracks, 0, 600.0);
        g.masterMover = master.planner;
        g.masterTrack = k.track;
        g.masterDirection = k.dir;
        g.masterTurns = k.turns;
        g.masterSynPos = 200.0;
        slave.planner->PlanGearInWithMasterMover(g);
        ExpectRefused(c, k.code, "master modulo");
        EXPECT_EQ(slave.Node().MasterCount(), 0u);
    }
    // Allowed direction Negative: the backward box.
    auto axis = MakeSharedInPlace<StandingAxis>();
    axis->x = 100.0;
    CountedCommand c;
    GearInOnTrackCommand g = Command(c, slaveTracks, 0, 300.0);
    g.masterAxis = axis;
    g.masterSynPos = 50.0;
    g.allowedSlaveSyncDir = 2;
    slave.planner->PlanGearInWithMasterAxis(g);
    ASSERT_EQ(c.State(), kCommandReady);
    slave.planner->TrackPlannerCycle(1'001'000'000);
    ASSERT_EQ(slave.planner->ActiveJobType(), kJobTypeSync) << std::hex << c.Error();
    EXPECT_EQ(c.State(), kCommandActive);
    const LimitBox& b = slave.planner->ActiveJob()->defaultBox;
    const double want[6] = {-kDyn.V, kDyn.V, -kDyn.A, kDyn.D, -kDyn.J, kDyn.J};
    const double got[6] = {b.vmin, b.vmax, b.amin, b.amax, b.jmin, b.jmax};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// Every mover on its own track; requests of random slaves to random master
// movers. A request that would close a cycle is refused and leaves the graph
// as it was; a slave's newer request replaces its older one and its edge.
TEST(GearInOnTrack, TheCouplingGraphStaysAcyclic) {
    {
        auto a = Chain({1000.0}, 1), b = Chain({1000.0}, 2);
        Mover m1(1), m2(2);
        ASSERT_TRUE(m1.planner->ActivateOnTrack(a[0], 100.0, 0, 1, 0.0));
        ASSERT_TRUE(m2.planner->ActivateOnTrack(b[0], 100.0, 0, 1, 0.0));
        CountedCommand c2;
        GearInOnTrackCommand g2 = Command(c2, b, 0, 300.0);
        g2.masterMover = m1.planner;
        m2.planner->PlanGearInWithMasterMover(g2);
        ASSERT_EQ(c2.State(), kCommandReady);
        ASSERT_TRUE(HasPath(m2.Node(), m1.Node()));
        CountedCommand c1;
        GearInOnTrackCommand g1 = Command(c1, a, 0, 300.0);
        g1.masterMover = m2.planner;
        m1.planner->PlanGearInWithMasterMover(g1);
        ExpectRefused(c1, int32_t(0x9811816Fu), "cycle");
        EXPECT_EQ(m1.Node().MasterCount(), 0u);
        EXPECT_EQ(m2.Node().MasterCount(), 1u);
    }
    std::mt19937 rng(21);
    constexpr int kMovers = 6;
    std::vector<std::vector<RtSharedPtr<FakeTrack>>> tracks;
    std::vector<std::unique_ptr<Mover>> movers;
    for (int i = 0; i < kMovers; ++i) {
        tracks.push_back(Chain({1000.0}, 100 + i));
        movers.push_back(std::make_unique<Mover>(i + 1));
        ASSERT_TRUE(movers[i]->planner->ActivateOnTrack(tracks[i][0], 100.0, 0, 1, 0.0));
    }
    std::vector<int> master(kMovers, -1);
    std::uniform_int_distribution<int> pick(0, kMovers - 1);
    int refused = 0;
    for (int step = 0; step < 200; ++step) {
        const int s = pick(rng), m = pick(rng);
        // Would m reach s along the expected edges?
        bool cycle = s == m;
        for (int k = m, n = 0; k >= 0 && n <= kMovers && !cycle; k = master[k], ++n) cycle = k == s;
        CountedCommand c;
        GearInOnTrackCommand g = Command(c, tracks[s], 0, 300.0);
        g.masterMover = movers[m]->planner;
        movers[s]->planner->PlanGearInWithMasterMover(g);
        if (cycle) {
            ExpectRefused(c, int32_t(0x9811816Fu), "seeded cycle");
            ++refused;
        } else {
            ASSERT_EQ(c.State(), kCommandReady) << std::hex << c.Error();
            master[s] = m;
        }
        for (int i = 0; i < kMovers; ++i) {
            ASSERT_EQ(movers[i]->Node().MasterCount(), master[i] >= 0 ? 1u : 0u) << step << " " << i;
            for (int j = 0; j < kMovers; ++j)
                if (i != j) {
                    ASSERT_FALSE(HasPath(movers[i]->Node(), movers[j]->Node()) &&
                                 HasPath(movers[j]->Node(), movers[i]->Node()));
                }
        }
    }
    EXPECT_GT(refused, 0);
}

// M1 on its way along `a` (to 2500 on the last track at 150 mm/s), M2
// standing at 20 on a track of its own; both cycled at 1 ms, the master
// first.
struct MasterOnItsWay {
    explicit MasterOnItsWay(std::vector<double> lengths) : a(Chain(lengths, 1)) {
        for (const auto& t : a) {
            net.tracks.PushBack(t);
            t->network = &net;
        }
    }
    void Start(const RtSharedPtr<FakeTrack>& slaveTrack) {
        ASSERT_TRUE(m1.planner->ActivateOnTrack(a[0], 50.0, now, 1, 0.0));
        ASSERT_TRUE(m2.planner->ActivateOnTrack(slaveTrack, 20.0, now, 1, 0.0));
        MoveOnTrackCommand mv;
        mv.status = move.Ref();
        mv.limits = {150.0, 500.0, 500.0, 5000.0};
        mv.targetTrack = a.back();
        mv.targetPosition = 2500.0;
        m1.planner->PlanMoveOnTrack(mv);
        Cycle();
        ASSERT_EQ(m1.planner->ActiveJobType(), kJobTypeMove) << std::hex << move.Error();
    }
    void Cycle() {
        now += kCycle;
        m1.planner->TrackPlannerCycle(now);
        m2.planner->TrackPlannerCycle(now);
    }
    std::vector<RtSharedPtr<FakeTrack>> a;
    FakeNetwork net;
    Mover m1{1}, m2{2};
    CountedCommand move;
    int64_t now = 1'000'000'000;
};

// M1 moves over four tracks; M2, on a chain of its own, gears in to it.
// Once in sync M2's path position is M1's plus the sync offset. Halting M2,
// or the close of a track that halts both its members (HaltForTrack with
// the track's code), ends the job without a jump.
TEST(GearInOnTrack, ClosedLoopBehindAMasterMoverAndAHaltWithoutAJump) {
    for (const bool trackHalt : {false, true}) {
        MasterOnItsWay w({400.0, 300.0, 500.0, 3000.0});
        auto b = Chain({350.0, 450.0, 300.0, 3000.0}, 11);
        ASSERT_NO_FATAL_FAILURE(w.Start(b[0]));
        const auto& a = w.a;
        Mover &m1 = w.m1, &m2 = w.m2;
        auto cycle = [&]() { w.Cycle(); };
        // Master sync point 200 on its second track (600 along its path); slave
        // sync point 100 on its third (900 along its path).
        CountedCommand gear;
        GearInOnTrackCommand g = Command(gear, b, 2, 100.0);
        g.masterMover = m1.planner;
        g.masterTrack = a[1];
        g.masterSynPos = 200.0;
        g.allowedSlaveSyncDir = 1;
        m2.planner->PlanGearInWithMasterMover(g);
        ASSERT_EQ(gear.State(), kCommandReady) << std::hex << gear.Error();
        double masterPath = 50.0, masterTrackStart = 0.0;
        int32_t masterTrack = 1;
        const double lengths[] = {400.0, 300.0, 500.0, 3000.0};
        const double offset = 900.0 - 600.0;
        bool synced = false;
        for (int k = 0; k < 9000; ++k) {
            cycle();
            ASSERT_EQ(m2.planner->ActiveJobType(), kJobTypeSync) << k << " " << std::hex << gear.Error();
            const MotionSummary s1 = m1.planner->Summary();
            while (s1.trackId != masterTrack) masterTrackStart += lengths[masterTrack++ - 1];
            masterPath = masterTrackStart + s1.position;
            auto* job = static_cast<TrackSyncJob*>(m2.planner->ActiveJob());
            if (job->InSync()) synced = true;
            if (synced) {
                ASSERT_NEAR(job->state.position + job->pathOffset, masterPath + offset, 0.5 + 1e-9) << k;
            }
        }
        EXPECT_TRUE(synced);
        // The halt: velocity and acceleration change within the box per cycle.
        CountedCommand halt;
        if (trackHalt) {
            m1.planner->HaltForTrack(kTrackHaltCode, CommandRef());
            m2.planner->HaltForTrack(kTrackHaltCode, halt.Ref());
        } else {
            m2.planner->RequestTrackHalt(kDyn, 0, halt.Ref());
        }
        MotionSummary last = m2.planner->Summary();
        for (int k = 0; k < 3000 && halt.State() != kCommandDone; ++k) {
            cycle();
            const MotionSummary s = m2.planner->Summary();
            if (s.trackId == last.trackId) {
                ASSERT_LE(std::fabs(s.velocity - last.velocity), kDyn.D * 1e-3 * (1 + 1e-6) + 1e-9) << k;
                ASSERT_LE(std::fabs(s.acceleration - last.acceleration), kDyn.J * 1e-3 * (1 + 1e-6) + 1e-9) << k;
            }
            last = s;
        }
        EXPECT_EQ(halt.State(), kCommandDone) << trackHalt;
        // A track's halt ends the command with the track's code.
        EXPECT_EQ(gear.State(), trackHalt ? kCommandDone : kCommandAborted);
        EXPECT_EQ(gear.Error(), trackHalt ? kTrackHaltCode : 0);
        EXPECT_EQ(m2.planner->Summary().velocity, 0.0) << trackHalt;
    }
}

// Following the master's route: the slave comes from a track of its own
// into the junction the master passes first; it waits before it until the
// master has passed, then follows along the master's route, its point 500
// behind the master's on the base path S1, T2 (S1's start lies 100 along
// the master's route).
TEST(GearInOnTrack, FollowingTheMasterMoversRouteThroughAJunction) {
    MasterOnItsWay w({400.0, 600.0, 500.0, 3000.0});
    const auto& a = w.a;
    auto s1 = MakeFakeTrack(11, 300.0);
    s1->end = a[0]->end;
    s1->network = &w.net;
    w.net.tracks.PushBack(s1);
    ASSERT_NO_FATAL_FAILURE(w.Start(s1));
    Mover &m1 = w.m1, &m2 = w.m2;
    auto cycle = [&]() { w.Cycle(); };
    CountedCommand gear;
    GearInOnTrackCommand g = Command(gear, {s1, a[1]}, 1, 100.0);
    g.masterMover = m1.planner;
    g.masterTrack = a[1];
    g.masterSynPos = 500.0;
    g.followMover = 1;
    // The target starts behind the slave's track: tolerated forward only.
    g.allowedSlaveSyncDir = 1;
    m2.planner->PlanGearInWithMasterMover(g);
    ASSERT_EQ(gear.State(), kCommandReady) << std::hex << gear.Error();
    const double lengths[] = {400.0, 600.0, 500.0, 3000.0};
    double masterStart = 0.0;
    int32_t masterTrack = 1;
    int inSyncOnRoute = 0;
    for (int k = 0; k < 14000; ++k) {
        cycle();
        ASSERT_EQ(m2.planner->ActiveJobType(), kJobTypeSync) << k << " " << std::hex << gear.Error();
        const MotionSummary s = m1.planner->Summary(), slave = m2.planner->Summary();
        while (s.trackId != masterTrack) masterStart += lengths[masterTrack++ - 1];
        // The slave stays out of T2 while the master is still on T1.
        ASSERT_TRUE(masterTrack != 1 || slave.trackId == 11) << k;
        auto* job = static_cast<TrackSyncJob*>(m2.planner->ActiveJob());
        if (slave.trackId != 11 && job->InSync()) {
            double slaveBase = 300.0 + slave.position;
            for (int32_t t = 2; t < slave.trackId && t <= 4; ++t) slaveBase += lengths[t - 1];
            ASSERT_NEAR(slaveBase, masterStart + s.position - 500.0, 0.5 + 1e-9) << k;
            ++inSyncOnRoute;
        }
    }
    EXPECT_GT(inSyncOnRoute, 5000);
    EXPECT_GE(m2.planner->Summary().trackId, 3);
}

// The same start with the slave's track in a network of its own (its end
// token the master's junction all the same): no junction is shared, so no
// track of the base path is a follow track.
TEST(GearInOnTrack, FollowTracksOnlyWithinOneNetwork) {
    for (const bool sameNetwork : {true, false}) {
        SCOPED_TRACE(sameNetwork);
        MasterOnItsWay w({400.0, 600.0, 500.0, 3000.0});
        FakeNetwork other;
        auto s1 = MakeFakeTrack(11, 300.0);
        s1->end = w.a[0]->end;
        s1->network = sameNetwork ? &w.net : &other;
        (sameNetwork ? w.net : other).tracks.PushBack(s1);
        ASSERT_NO_FATAL_FAILURE(w.Start(s1));
        CountedCommand gear;
        GearInOnTrackCommand g = Command(gear, {s1, w.a[1]}, 1, 100.0);
        g.masterMover = w.m1.planner;
        g.masterTrack = w.a[1];
        g.masterSynPos = 500.0;
        g.followMover = 1;
        g.allowedSlaveSyncDir = 1;
        w.m2.planner->PlanGearInWithMasterMover(g);
        ASSERT_EQ(gear.State(), kCommandReady) << std::hex << gear.Error();
        w.Cycle();
        ASSERT_EQ(w.m2.planner->ActiveJobType(), kJobTypeSync);
        auto* job = static_cast<TrackSyncJob*>(w.m2.planner->ActiveJob());
        auto* target = static_cast<MasterMoverTrackTarget*>(job->syncTarget.Get());
        ASSERT_TRUE(target->initialized);
        EXPECT_EQ(target->followTracks.Count() > 0, sameNetwork);
    }
}

}  // namespace
