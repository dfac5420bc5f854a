#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "axis/commands/companions/sync_profile.h"
#include "axis/commands/coupling/sync_in_profile.h"
#include "runtime/util/no_value.h"

namespace {
namespace sync_profile_test_detail {

constexpr LimitBox kSyncBounds{-100.0, 100.0, -500.0, 500.0, -5000.0, 5000.0};

SyncProfileParameters MakeParameters(double ratio, uint16_t mode) {
    SyncProfileParameters p{};
    p.ratio = ratio;
    p.masterReference = 20.0;
    p.slaveReference = 5.0;
    p.cycleTime = 1'000'000;
    p.directionMode = mode;
    return p;
}

}  // namespace sync_profile_test_detail
}  // namespace

using sync_profile_test_detail::kSyncBounds;
using sync_profile_test_detail::MakeParameters;

TEST(SyncDirectionCheck, SingleAndPaired) {
    EXPECT_EQ(CheckSyncDirection(1.0, 1.0 + 1e-13, 0), S_OK_);
    EXPECT_EQ(CheckSyncDirection(1.0, 1.1, 0), kHrSyncDirectionViolated);
    EXPECT_EQ(CheckSyncDirection(1.1, 1.0, 1), kHrSyncDirectionViolated);
    EXPECT_EQ(CheckSyncDirection(1.0, 1.1, 1), S_OK_);
    EXPECT_EQ(CheckSyncDirection(-5.0, 7.0, 2), S_OK_);
    EXPECT_EQ(CheckSyncDirection(1.0, 1.0, 3), kHrSyncBadDirection);
    EXPECT_EQ(CheckSyncDirection(1.0, 1.0, -1), kHrSyncBadDirection);
    // The relative allowance only between finite values.
    EXPECT_EQ(CheckSyncDirection(1e6, 1e6 + 1e-7, 0), S_OK_);
    EXPECT_EQ(CheckSyncDirection(-INFINITY, INFINITY, 0), kHrSyncDirectionViolated);
    EXPECT_EQ(CheckSyncDirection(NAN, 0.0, 0), kHrSyncDirectionViolated);

    EXPECT_EQ(CheckSyncDirections(1.0, 2.0, 1.0, 2.0, 1.0, 4), kHrSyncBadDirection);
    EXPECT_EQ(CheckSyncDirections(1.0, 2.0, 1.0, 2.0, 1.0, 0), kHrSyncBadDirection);
    struct Case {
        double s, x, y, a, b;
        int32_t code;
        HRESULT result;
    };
    const Case cases[] = {
        {1.0, 2.0, 1.0, 2.0, 1.0, 1, S_OK_},
        {1.0, 0.0, 1.0, 2.0, 1.0, 1, kHrSyncDirectionViolated},  // x below y
        {1.0, 2.0, 1.0, 0.0, 1.0, 1, kHrSyncDirectionViolated},  // a below b
        {-1.0, 0.0, 1.0, 2.0, 1.0, 1, S_OK_},                     // negative sign turns x's test
        {1.0, 0.0, 1.0, 0.0, 1.0, 2, S_OK_},
        {-1.0, 2.0, 1.0, 0.0, 1.0, 2, S_OK_},
        {-1.0, 0.0, 1.0, 0.0, 1.0, 2, kHrSyncDirectionViolated},
        {1.0, -9.0, 9.0, -9.0, 9.0, 3, S_OK_},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CheckSyncDirections(k.s, k.x, k.y, k.a, k.b, k.code), k.result) << k.s << " " << k.code;
}

TEST(SyncWidenBox, Steps) {
    LimitBox b = kSyncBounds;
    EXPECT_FALSE(WidenBox(b, {10.0, 0.0, 0.0}, 0));
    b = kSyncBounds;
    WidenBox(b, {100.0, 0.0, 0.0}, 0);  // on the bound: opened a little
    EXPECT_GT(b.vmax, 100.0);
    EXPECT_LT(b.vmax, 100.0 + 1e-10);
    b = kSyncBounds;
    EXPECT_TRUE(WidenBox(b, {0.0, 600.0, 0.0}, 0));
    EXPECT_EQ(b.amax, 600.0);
    // Acceleration 500 takes 0.1 s to reach 0 and adds 25 on the way.
    b = kSyncBounds;
    EXPECT_TRUE(WidenBox(b, {80.0, 500.0, 0.0}, 0));
    EXPECT_EQ(b.vmax, 1e30);
    b = kSyncBounds;
    EXPECT_TRUE(WidenBox(b, {80.0, 500.0, 0.0}, kSyncOnlyNegative));
    EXPECT_EQ(b.vmax, 100.0);
    b = kSyncBounds;
    EXPECT_TRUE(WidenBox(b, {-80.0, -500.0, 0.0}, kSyncOnlyPositive));
    EXPECT_EQ(b.vmin, -100.0);
    b = kSyncBounds;
    EXPECT_TRUE(WidenBox(b, {-80.0, -500.0, 0.0}, 0));
    EXPECT_EQ(b.vmin, -1e30);
}

TEST(SyncProfilePlan, EndsOnTheGearedMasterAtTheSyncInstant) {
    std::mt19937_64 rng(114);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int planned = 0;
    for (int i = 0; i < 200; ++i) {
        const double ratio = 0.5 + std::fabs(unit(rng));
        SyncProfile p(MakeParameters(ratio, 0), kSyncBounds);
        const MotionState1D master{40.0 * unit(rng), 0.0, 100.0 * unit(rng)};
        const MotionState1D slave{50.0 * unit(rng), 200.0 * unit(rng), 100.0 * unit(rng)};
        ASSERT_EQ(p.Replan(2.0, master, slave, 0.0), S_OK_) << i;
        ++planned;
        ASSERT_TRUE(std::isfinite(p.syncInstant)) << i;
        EXPECT_EQ(p.syncStatus, kSyncProfileApproaching);
        const double t = p.syncInstant;
        const double geared = p.parameters.slaveReference + ratio * (master.position + master.velocity * t -
                                                                     p.parameters.masterReference);
        const MotionState1D end = p.profile.GetEndState();
        EXPECT_NEAR(end.position, geared, 1e-9 * std::fmax(1.0, std::fabs(geared))) << i;
        EXPECT_NEAR(end.velocity, ratio * master.velocity, 1e-9) << i;
        EXPECT_NEAR(end.acceleration, 0.0, 1e-9) << i;
        const MotionState1D start = p.profile.GetStartState();
        EXPECT_EQ(start.position, slave.position);
        EXPECT_EQ(p.planStart.startTime, 2.0);
    }
    EXPECT_EQ(planned, 200);
}

TEST(SyncProfilePlan, MasterOutsideTheBoundsHasNoSyncInstant) {
    SyncProfile p(MakeParameters(2.0, 0), kSyncBounds);
    ASSERT_EQ(p.Replan(0.0, {80.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0), S_OK_);
    EXPECT_FALSE(std::isfinite(p.syncInstant));
    EXPECT_NEAR(p.profile.GetEndState().velocity, 100.0, 1e-9);
    // Only positive velocities: a master moving backwards has no approach.
    SyncProfile q(MakeParameters(1.0, kSyncOnlyPositive), kSyncBounds);
    EXPECT_EQ(q.Replan(0.0, {-10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0), kHrSyncNoApproach);
    SyncProfile n(MakeParameters(1.0, kSyncOnlyNegative), kSyncBounds);
    EXPECT_EQ(n.Replan(0.0, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0), kHrSyncNoApproach);
    ASSERT_EQ(n.Replan(0.0, {-10.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, 0.0), S_OK_);
    EXPECT_GE(n.profile.GetVelocityRange(n.profile.records, n.profile.Count()).highest, -1.0);
    EXPECT_LE(n.profile.GetVelocityRange(n.profile.records, n.profile.Count()).highest, 0.0);
}

TEST(SyncProfilePlan, ReplanMovesTheMasterBackByTheShift) {
    SyncProfile p(MakeParameters(1.0, 0), kSyncBounds);
    ASSERT_EQ(p.Replan(3.0, {10.0, 0.0, 50.0}, {0.0, 0.0, 0.0}, 0.004), S_OK_);
    EXPECT_NEAR(p.masterPosition, 50.0 - 0.04, 1e-12);
    EXPECT_NEAR(p.planStart.startTime, 2.996, 1e-12);
}

TEST(SyncProfileCheckReplan, Table) {
    const MotionState1D master{10.0, 0.0, 30.0};
    const MotionState1D recorded{1.0, 0.0, 2.0};
    const MotionState1D moved{1.0, 0.0, 2.5};
    struct Case {
        int32_t status;
        bool instant;
        bool validProfile;
        bool deviates;
        bool replans;
        int32_t statusAfter;
    };
    const Case cases[] = {
        {kSyncProfileApproaching, false, true, false, true, kSyncProfileApproaching},
        {kSyncProfileLost, false, true, false, true, kSyncProfileApproaching},
        {kSyncProfileLost, true, true, true, false, kSyncProfileLost},
        {kSyncProfileInSync, true, true, false, false, kSyncProfileInSync},
        {kSyncProfileInSync, true, true, true, false, kSyncProfileLost},
        {kSyncProfileInSync, false, true, true, false, kSyncProfileLost},
        {kSyncProfileApproaching, true, true, false, false, kSyncProfileApproaching},
        {kSyncProfileApproaching, true, true, true, true, kSyncProfileApproaching},
        {kSyncProfileApproaching, true, false, false, true, kSyncProfileApproaching},
    };
    for (const Case& k : cases) {
        SyncProfile p(MakeParameters(1.0, 0), kSyncBounds);
        ASSERT_EQ(p.Replan(1.0, {0.0, 0.0, 0.0}, recorded, 0.0), S_OK_);
        if (!k.validProfile) p.profile.BeginWrite();
        p.syncStatus = k.status;
        p.syncInstant = k.instant ? 0.5 : kNoValueMarker;
        const MotionState1D slave = k.deviates ? moved : recorded;
        ASSERT_EQ(p.CheckReplan(2.0, master, slave, 0.001), S_OK_);
        const bool replanned = p.masterVelocity == master.velocity;
        EXPECT_EQ(replanned, k.replans) << k.status << " " << k.instant << " " << k.deviates;
        EXPECT_EQ(p.syncStatus, k.statusAfter) << k.status << " " << k.instant << " " << k.deviates;
        if (replanned) {
            EXPECT_EQ(p.planStart.slave.position, slave.position);
            EXPECT_NEAR(p.planStart.startTime, 1.999, 1e-12);
            EXPECT_TRUE(p.profile.IsValid());
        }
    }
}

TEST(SyncProfileCheckReplan, FailedPlanIsReported) {
    SyncProfile p(MakeParameters(1.0, 0), kSyncBounds);
    EXPECT_EQ(p.CheckReplan(0.0, {0.5, 0.0, 100.0}, {NAN, 0.0, 0.0}, 0.0), kHrSyncNoApproach);
    EXPECT_FALSE(std::isfinite(p.planStart.startTime));
}

// The planar profile run cycle by cycle: the follower's steps behind its slots.
namespace {
namespace sync_profile_follow_detail {

constexpr double kTwinCycle = 1e-3;

struct TwinCycle {
    double t;
    MotionState1D master;
    MotionState1D slave;
    int32_t status;
    double start;
    double instant;
};

struct ConstantMaster {
    double p0, v;
    MotionState1D At(double t) const { return {v, 0.0, p0 + v * t}; }
};

// The profile gets the master at t and its own last output as the slave.
std::vector<TwinCycle> RunTwin(SyncProfileBase& p, const ConstantMaster& m, MotionState1D& last, int first,
                               int cycles) {
    std::vector<TwinCycle> out;
    for (int k = first; k < first + cycles; ++k) {
        const double t = k * kTwinCycle;
        const HRESULT r = p.Update(t, m.At(t), last, kTwinCycle);
        EXPECT_EQ(r, S_OK_) << "cycle " << k;
        if (r < 0) break;
        last = p.GetState();
        out.push_back({t, m.At(t), last, p.syncStatus, p.planStart.startTime, p.syncInstant});
    }
    return out;
}

// Each step within what the jerk allows from the previous state carried over a cycle.
void ExpectTwinContinuous(const std::vector<TwinCycle>& run, MotionState1D prev, double jerk) {
    const double dt = kTwinCycle;
    for (size_t i = 0; i < run.size(); ++i) {
        const MotionState1D& s = run[i].slave;
        EXPECT_LE(std::fabs(s.acceleration - prev.acceleration), jerk * dt * (1 + 1e-9) + 1e-9) << i;
        EXPECT_LE(std::fabs(s.velocity - (prev.velocity + prev.acceleration * dt)), jerk * dt * dt / 2 + 1e-9) << i;
        EXPECT_LE(std::fabs(s.position - (prev.position + prev.velocity * dt + prev.acceleration * dt * dt / 2)),
                  jerk * dt * dt * dt / 6 + 1e-9)
            << i;
        prev = s;
    }
}

SyncProfileParameters TwinParameters(double ratio, double masterRef, double slaveRef, uint16_t mode, double tol) {
    SyncProfileParameters p{};
    p.ratio = ratio;
    p.toleranceDistance = tol;
    p.masterReference = masterRef;
    p.slaveReference = slaveRef;
    p.cycleTime = 1'000'000;
    p.directionMode = mode;
    return p;
}

int FirstTwinInSync(const std::vector<TwinCycle>& run) {
    for (size_t i = 0; i < run.size(); ++i)
        if (run[i].status == kSyncProfileInSync) return int(i);
    return -1;
}

}  // namespace sync_profile_follow_detail
}  // namespace

using sync_profile_follow_detail::ConstantMaster;
using sync_profile_follow_detail::ExpectTwinContinuous;
using sync_profile_follow_detail::FirstTwinInSync;
using sync_profile_follow_detail::kTwinCycle;
using sync_profile_follow_detail::RunTwin;
using sync_profile_follow_detail::TwinCycle;
using sync_profile_follow_detail::TwinParameters;

TEST(SyncProfileRuns, ConstantMasterPlannedOnceInSyncAtItsInstantThenExactlyGeared) {
    std::mt19937_64 rng(3114);
    std::uniform_real_distribution<double> uv(4.0, 20.0), up(-50.0, 50.0), ud(0.0, 10.0);
    const double ratios[] = {0.5, -0.5, 2.0, -2.0};
    for (int seed = 0; seed < 12; ++seed) {
        const double ratio = ratios[seed % 4];
        const ConstantMaster master{up(rng), (seed & 4 ? -1.0 : 1.0) * uv(rng)};
        const double geared = ratio * master.v;
        const uint16_t mode = seed % 3 == 2 ? 0 : (geared >= 0 ? kSyncOnlyPositive : kSyncOnlyNegative);
        const double masterRef = up(rng), slaveRef = up(rng);
        SyncProfile p(TwinParameters(ratio, masterRef, slaveRef, mode, 0.0), kSyncBounds);
        // Behind the geared master in its direction.
        const double behind = (geared >= 0 ? -1.0 : 1.0) * ud(rng);
        const MotionState1D start{0.0, 0.0, slaveRef + ratio * (master.p0 - masterRef) + behind};
        MotionState1D last = start;
        const std::vector<TwinCycle> run = RunTwin(p, master, last, 1, 3000);
        ASSERT_EQ(run.size(), 3000u);
        ExpectTwinContinuous(run, start, kSyncBounds.jmax);
        for (const TwinCycle& c : run) {
            EXPECT_EQ(c.start, run[0].start) << "planned once, seed " << seed;
            if (c.status != kSyncProfileApproaching) continue;
            EXPECT_GE(c.slave.velocity, (mode == kSyncOnlyPositive ? 0.0 : kSyncBounds.vmin) - 1e-9);
            EXPECT_LE(c.slave.velocity, (mode == kSyncOnlyNegative ? 0.0 : kSyncBounds.vmax) + 1e-9);
        }
        const int k = FirstTwinInSync(run);
        ASSERT_GE(k, 0) << seed;
        const double instant = run[0].instant;
        ASSERT_TRUE(std::isfinite(instant));
        EXPECT_GE(run[size_t(k)].t - run[0].start, instant);
        if (k > 0) {
            EXPECT_LT(run[size_t(k) - 1].t - run[0].start, instant);
        }
        for (size_t i = size_t(k); i < run.size(); ++i) {
            EXPECT_EQ(run[i].status, kSyncProfileInSync);
            EXPECT_EQ(run[i].slave.position, slaveRef + ratio * (run[i].master.position - masterRef));
            EXPECT_EQ(run[i].slave.velocity, geared);
        }
    }
}

// The tracking: the planar profile and the coupling commands' follower are
// one algorithm, so they give one stream (setpoints changed by the axis,
// catch-up and the deviation count included).
TEST(SyncProfileRuns, SameStreamAsTheTrackingFollower) {
    std::mt19937_64 rng(3115);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const LimitBox catchUp{-200.0, 200.0, -800.0, 800.0, -20000.0, 20000.0};
    int caughtUp = 0;
    for (int seed = 0; seed < 6; ++seed) {
        const double ratio = seed % 2 ? -1.0 : 1.5;
        const ConstantMaster master{10.0 * u(rng), 10.0 * u(rng)};
        const double tol = 0.05;
        const double masterRef = 5.0 * u(rng), slaveRef = 5.0 * u(rng);
        const int32_t direction = 3;
        SyncProfile twin(TwinParameters(ratio, masterRef, slaveRef, uint16_t(direction), tol), kSyncBounds);
        twin.SetCatchUpBox(catchUp);
        GearSyncParameters g;
        g.ratio = ratio;
        g.masterSyncPosition = masterRef;
        g.slaveSyncPosition = slaveRef;
        g.direction = direction;
        g.toleranceDistance = tol;
        CoupledFollower follower(kSyncBounds, g, catchUp);
        MotionState1D s{5.0 * u(rng), 0.0, 20.0 * u(rng)};
        bool lost = false;
        for (int k = 1; k <= 2500; ++k) {
            const double t = k * kTwinCycle;
            ASSERT_EQ(twin.Update(t, master.At(t), s, kTwinCycle), S_OK_) << k;
            ASSERT_EQ(follower.Update(t, master.At(t), s, kTwinCycle), S_OK_) << k;
            const MotionState1D a = twin.GetState(), b = follower.GetState();
            ASSERT_EQ(a.position, b.position) << "seed " << seed << " cycle " << k;
            ASSERT_EQ(a.velocity, b.velocity) << k;
            ASSERT_EQ(a.acceleration, b.acceleration) << k;
            ASSERT_EQ(twin.syncStatus, follower.state) << k;
            lost = lost || twin.syncStatus == kSyncProfileLost;
            s = a;
            // The axis holds back its setpoint now and then.
            if (k % 700 == 0) s.position -= 0.1;
        }
        EXPECT_EQ(twin.syncStatus, kSyncProfileInSync);
        caughtUp += lost ? 1 : 0;
    }
    EXPECT_EQ(caughtUp, 6);
}

TEST(SyncProfileRuns, CatchUpBoxSetWhileOutOfSyncCatchesUpFromTheChangedSetpoint) {
    SyncProfile p(TwinParameters(1.0, 0.0, 0.0, 0, 0.01), kSyncBounds);
    const ConstantMaster master{0.0, 10.0};
    MotionState1D last{0.0, 0.0, -2.0};
    ASSERT_GE(FirstTwinInSync(RunTwin(p, master, last, 1, 1500)), 0);
    // No catch-up box: out of sync the slave runs on as it was.
    last.position += 0.2;
    const std::vector<TwinCycle> drift = RunTwin(p, master, last, 1501, 20);
    for (const TwinCycle& c : drift) EXPECT_EQ(c.status, kSyncProfileLost);
    EXPECT_NEAR(drift.back().slave.position - drift.back().master.position, 0.2, 1e-9);
    const LimitBox catchUp{-200.0, 200.0, -800.0, 800.0, -20000.0, 20000.0};
    p.SetCatchUpBox(catchUp);
    const MotionState1D from = last;
    const std::vector<TwinCycle> back = RunTwin(p, master, last, 1521, 1500);
    ExpectTwinContinuous(back, from, catchUp.jmax);
    EXPECT_EQ(back.back().status, kSyncProfileInSync);
    EXPECT_NEAR(back.back().slave.position, back.back().master.position, 1e-9);
    EXPECT_NEAR(back.back().slave.velocity, master.v, 1e-9);
}

TEST(SyncProfileSlots, StandstillSyncTestAndInit) {
    SyncProfile p(TwinParameters(1.0, 0.0, 0.0, 0, 0.0), kSyncBounds);
    TimedMotionState1D rest{};
    EXPECT_FALSE(p.FindSyncStandstill(0.0, rest));
    // A slave running backwards onto a forward master turns once.
    ASSERT_EQ(p.Replan(1.0, {10.0, 0.0, 0.0}, {-20.0, 0.0, 0.0}, 0.0), S_OK_);
    ASSERT_TRUE(p.FindSyncStandstill(1.0, rest));
    EXPECT_GT(rest.time, 1.0);
    EXPECT_EQ(rest.velocity, 0.0);
    double pos, v, a, j;
    ASSERT_TRUE(p.profile.EvaluateAtTime(rest.time - 1.0, pos, v, a, j));
    EXPECT_NEAR(v, 0.0, 1e-9);
    EXPECT_NEAR(pos, rest.position, 1e-9);
    // The sync test of slot 6 takes the instant as it stands.
    const double instant = p.syncInstant;
    ASSERT_TRUE(std::isfinite(instant));
    p.CheckSyncReached(1.0 + instant * 0.5, {10.0, 0.0, 0.0});
    EXPECT_EQ(p.syncStatus, kSyncProfileApproaching);
    p.CheckSyncReached(1.0 + instant, {10.0, 0.0, 0.0});
    EXPECT_EQ(p.syncStatus, kSyncProfileInSync);
    // Init starts over: the next cycle plans from the slave it is given.
    p.Init(kSyncBounds, TwinParameters(1.0, 0.0, 3.0, 0, 0.0));
    EXPECT_EQ(p.syncStatus, kSyncProfileApproaching);
    EXPECT_FALSE(std::isfinite(p.planStart.startTime));
    EXPECT_FALSE(std::isfinite(p.syncInstant));
    ASSERT_EQ(p.Update(5.0, {10.0, 0.0, 40.0}, {10.0, 0.0, 40.0}, 0.001), S_OK_);
    EXPECT_DOUBLE_EQ(p.planStart.startTime, 4.999);
    EXPECT_NEAR(p.profile.GetEndState().velocity, 10.0, 1e-9);
}
