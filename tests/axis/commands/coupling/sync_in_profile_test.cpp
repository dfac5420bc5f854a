#include "axis/commands/coupling/sync_in_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "runtime/util/no_value.h"

namespace {

constexpr double kCycle = 1e-3;
// v [-100, 100], a [-500, 400] (deceleration 500, acceleration 400), j [-5000, 5000].
constexpr LimitBox kSyncBox{-100.0, 100.0, -500.0, 400.0, -5000.0, 5000.0};

// A master that accelerates with a0 until ta, then runs at constant velocity.
struct RampMaster {
    double p0, v0, a0, ta;
    MotionState1D At(double t) const {
        if (t < ta) return {v0 + a0 * t, a0, p0 + v0 * t + a0 * t * t / 2.0};
        const double v1 = v0 + a0 * ta;
        return {v1, 0.0, p0 + v0 * ta + a0 * ta * ta / 2.0 + v1 * (t - ta)};
    }
};

struct CycleRecord {
    double x;
    MotionState1D master;
    MotionState1D slave;
    int32_t state;
    double origin;
    double syncDuration;
};

// Cycles of the command's loop: the profile gets the master at x and its own
// last output as the slave's setpoint.
template <class P>
std::vector<CycleRecord> RunCycles(P& profile, const std::function<MotionState1D(double)>& master,
                                   MotionState1D start, int cycles) {
    std::vector<CycleRecord> out;
    MotionState1D last = start;
    for (int k = 1; k <= cycles; ++k) {
        const double x = k * kCycle;
        const MotionState1D m = master(x);
        const HRESULT r = profile.Update(x, m, last, kCycle);
        EXPECT_EQ(r, S_OK_) << "cycle " << k;
        if (r < 0) break;
        last = profile.GetState();
        out.push_back({x, m, last, profile.state, profile.origin, profile.syncDuration});
    }
    return out;
}

// Position and velocity no further from the previous setpoint carried over
// a cycle than the jerk allows (plus 1e-9); the acceleration step within
// jerk x cycle.
void ExpectContinuous(const std::vector<CycleRecord>& run, MotionState1D start, double jerk) {
    MotionState1D prev = start;
    for (size_t i = 0; i < run.size(); ++i) {
        const MotionState1D& s = run[i].slave;
        const double dt = kCycle;
        EXPECT_LE(std::fabs(s.acceleration - prev.acceleration), jerk * dt * (1 + 1e-9) + 1e-9) << "cycle " << i;
        EXPECT_LE(std::fabs(s.velocity - (prev.velocity + prev.acceleration * dt)), jerk * dt * dt / 2 + 1e-9)
            << "cycle " << i;
        EXPECT_LE(std::fabs(s.position - (prev.position + prev.velocity * dt + prev.acceleration * dt * dt / 2)),
                  jerk * dt * dt * dt / 6 + 1e-9)
            << "cycle " << i;
        prev = s;
    }
}

void ExpectInBoxWhileSynchronising(const std::vector<CycleRecord>& run, const LimitBox& b) {
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i].state != kGearSynchronising) continue;
        const MotionState1D& s = run[i].slave;
        EXPECT_GE(s.velocity, b.vmin - 1e-9) << i;
        EXPECT_LE(s.velocity, b.vmax + 1e-9) << i;
        EXPECT_GE(s.acceleration, b.amin - 1e-9) << i;
        EXPECT_LE(s.acceleration, b.amax + 1e-9) << i;
    }
}

int FirstInSync(const std::vector<CycleRecord>& run) {
    for (size_t i = 0; i < run.size(); ++i)
        if (run[i].state == kGearInSync) return int(i);
    return -1;
}

GearSyncParameters PosParameters(double ratio, double masterSync, double slaveSync, int32_t direction) {
    GearSyncParameters p;
    p.ratio = ratio;
    p.cycleTime = 1000000;
    p.masterSyncPosition = masterSync;
    p.slaveSyncPosition = slaveSync;
    p.direction = direction;
    return p;
}

// Seeded constant-velocity masters, ratios of both signs, each direction
// whose coupled velocity the direction admits.
TEST(GearInPosSyncProfileRuns, ConstantMasterPlannedOnceInSyncAtItsDurationThenExactlyGeared) {
    std::mt19937_64 rng(4901);
    std::uniform_real_distribution<double> uv(4.0, 20.0), up(-50.0, 50.0), ud(0.0, 10.0);
    const double ratios[] = {0.5, -0.5, 2.0, -2.0};
    int checked = 0;
    for (int seed = 0; seed < 24; ++seed) {
        const double ratio = ratios[seed % 4];
        const RampMaster master{up(rng), (seed & 4 ? -1.0 : 1.0) * uv(rng), 0.0, 0.0};
        const double coupledVelocity = ratio * master.v0;
        const int32_t direction = seed % 3 == 2 ? 2 : (coupledVelocity >= 0 ? 0 : 1);
        const double masterSync = master.p0 + master.v0 * 1.5;
        const double slaveSync = up(rng);
        // Behind the geared master in its direction: a directed slave never
        // has to wait for it.
        const double behind = (coupledVelocity >= 0 ? -1.0 : 1.0) * ud(rng);
        const MotionState1D start{0.0, 0.0, slaveSync - ratio * (masterSync - master.p0) + behind};
        GearInPosSyncProfile profile(kSyncBox, PosParameters(ratio, masterSync, slaveSync, direction));
        const auto run = RunCycles(profile, [&](double t) { return master.At(t); }, start, 4000);
        ASSERT_FALSE(run.empty());
        ExpectContinuous(run, start, kSyncBox.jmax);
        ExpectInBoxWhileSynchronising(run, kSyncBox);
        // Planned once: the origin of the first cycle stays.
        for (const CycleRecord& c : run) EXPECT_EQ(c.origin, run[0].origin) << "seed " << seed;
        const int k = FirstInSync(run);
        ASSERT_GE(k, 0) << "seed " << seed;
        const double duration = run[0].syncDuration;
        ASSERT_TRUE(std::isfinite(duration));
        // The first cycle at or after the profile's start + syncDuration.
        EXPECT_GE(run[k].x - run[0].origin, duration);
        if (k > 0) {
            EXPECT_LT(run[k - 1].x - run[0].origin, duration);
        }
        for (size_t i = size_t(k); i < run.size(); ++i) {
            const MotionState1D& m = run[i].master;
            EXPECT_EQ(run[i].slave.position, (m.position - masterSync) * ratio + slaveSync);
            EXPECT_EQ(run[i].slave.velocity, ratio * m.velocity);
        }
        // The profile's end meets the geared master there.
        const MotionState1D end = profile.profile.GetEndState();
        const MotionState1D atEnd = master.At(run[0].origin + duration);
        EXPECT_NEAR(end.position, (atEnd.position - masterSync) * ratio + slaveSync, 1e-9);
        EXPECT_NEAR(end.velocity, ratio * atEnd.velocity, 1e-9);
        ++checked;
    }
    EXPECT_EQ(checked, 24);
}

TEST(GearInPosSyncProfileRuns, AcceleratingMasterReplansEachCycleAndSyncsOnlyOnceConstant) {
    std::mt19937_64 rng(4902);
    std::uniform_real_distribution<double> uv(-10.0, 10.0), ua(-20.0, 20.0);
    const double ratios[] = {1.0, -1.5};
    for (int seed = 0; seed < 8; ++seed) {
        const double ratio = ratios[seed % 2];
        const RampMaster master{0.0, uv(rng), ua(rng), 0.25};
        const double endVelocity = master.v0 + master.a0 * master.ta;
        const int32_t direction = 2;
        const double masterSync = master.At(1.0).position;
        GearInPosSyncProfile profile(kSyncBox, PosParameters(ratio, masterSync, 0.0, direction));
        // Far from the geared master: the acceleration ends long before the sync.
        const MotionState1D start{0.0, 0.0, -ratio * masterSync + 40.0};
        const auto run = RunCycles(profile, [&](double t) { return master.At(t); }, start, 3000);
        ExpectContinuous(run, start, kSyncBox.jmax);
        ExpectInBoxWhileSynchronising(run, kSyncBox);
        // Re-planned every cycle while the master accelerates.
        for (size_t i = 1; i < run.size() && run[i].x < master.ta - 1e-9; ++i)
            EXPECT_EQ(run[i].origin, run[i].x - kCycle) << "seed " << seed << " cycle " << i;
        const int k = FirstInSync(run);
        ASSERT_GE(k, 0);
        EXPECT_GE(run[k].x, master.ta);
        for (size_t i = size_t(k); i < run.size(); ++i)
            EXPECT_EQ(run[i].slave.velocity, ratio * endVelocity);
    }
}

TEST(GearInPosSyncProfileRuns, SyncBehindAPositiveSlaveTakesTheFallbackWithoutSyncDuration) {
    // The master runs backwards: the geared target needs a negative slave velocity.
    const RampMaster master{0.0, -5.0, 0.0, 0.0};
    GearInPosSyncProfile profile(kSyncBox, PosParameters(1.0, -10.0, -10.0, 0));
    const MotionState1D start{0.0, 0.0, 0.0};
    const auto run = RunCycles(profile, [&](double t) { return master.At(t); }, start, 500);
    ASSERT_EQ(run.size(), 500u);
    for (const CycleRecord& c : run) {
        EXPECT_EQ(c.state, kGearSynchronising);
        EXPECT_FALSE(std::isfinite(c.syncDuration));
        EXPECT_GE(c.slave.velocity, 0.0);
    }
    ExpectContinuous(run, start, kSyncBox.jmax);
}

TEST(GearInSyncProfileRuns, VelocityCouplingKeepsTheOffsetItReachesSyncWith) {
    const double ratios[] = {1.0, -2.0, 0.25};
    for (double ratio : ratios) {
        const RampMaster master{3.0, 12.0, 0.0, 0.0};
        GearSyncParameters p;
        p.ratio = ratio;
        p.direction = 2;
        p.masterSyncPosition = kNoValueMarker;
        p.slaveSyncPosition = kNoValueMarker;
        GearInSyncProfile profile(kSyncBox, p);
        const MotionState1D start{0.0, 0.0, 7.0};
        const auto run = RunCycles(profile, [&](double t) { return master.At(t); }, start, 2000);
        ExpectContinuous(run, start, kSyncBox.jmax);
        ExpectInBoxWhileSynchronising(run, kSyncBox);
        const int k = FirstInSync(run);
        ASSERT_GE(k, 0);
        const double offset = run[size_t(k)].slave.position - ratio * run[size_t(k)].master.position;
        for (size_t i = size_t(k); i < run.size(); ++i) {
            EXPECT_EQ(run[i].slave.velocity, ratio * run[i].master.velocity);
            EXPECT_NEAR(run[i].slave.position - ratio * run[i].master.position, offset, 1e-9);
        }
    }
}

// A master at rest starting to accelerate: the slave, braking from full
// velocity, must arrive at zero velocity with the master's acceleration, so
// just before it its velocity has the other sign. The direction's box
// refuses that; the bound relaxed by a cycle's jerk (1e-6 x 5000 / 2 =
// 0.0025 against a dip of 0.5^2 / (2 x 5000) = 2.5e-5) takes it, and the
// coupling ends in sync by time. Either direction plans in the box itself.
TEST(GearInSyncProfileRuns, SecondAttemptWithTheRelaxedDirectionBound) {
    struct Case {
        int32_t direction;
        MotionState1D slave;
        MotionState1D master;
    };
    const Case cases[] = {
        {0, {100.0, 0.0, 1.0}, {0.0, 0.5, 0.0}},
        {1, {-100.0, 0.0, 1.0}, {0.0, -0.5, 0.0}},
        {2, {100.0, 0.0, 1.0}, {0.0, 0.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        GearSyncParameters p;
        p.direction = c.direction;
        p.masterSyncPosition = kNoValueMarker;
        p.slaveSyncPosition = kNoValueMarker;
        GearInSyncProfile profile(kSyncBox, p);
        ASSERT_EQ(profile.Update(kCycle, c.master, c.slave, kCycle), S_OK_);
        EXPECT_TRUE(std::isfinite(profile.syncDuration));
        // The plan ends on the geared master: zero velocity, its acceleration.
        const MotionState1D end = profile.profile.GetEndState();
        EXPECT_NEAR(end.velocity, 0.0, 1e-9);
        EXPECT_NEAR(end.acceleration, c.master.acceleration, 1e-9);
        // Never further against the direction than the relaxed bound.
        for (double t = 0.0; t <= profile.syncDuration; t += 1e-4) {
            double pos, v, a, j;
            ASSERT_TRUE(profile.profile.EvaluateAtTime(t, pos, v, a, j));
            if (c.direction == 0) {
                EXPECT_GE(v, -0.0025) << t;
            } else if (c.direction == 1) {
                EXPECT_LE(v, 0.0025) << t;
            }
        }
    }
}

// The tracking form, in sync on a constant master, then handed a master whose
// acceleration steps: the tracker trails in position and velocity.
TEST(CoupledFollowerRuns, TrailingEightCyclesLeavesSyncBelowTheTolerance) {
    GearSyncParameters p = PosParameters(1.0, 0.0, 0.0, 3);
    p.toleranceDistance = 1.0;
    // The sync profile under the catch-up jerk, so the tracker takes over its
    // last step within a cycle.
    const LimitBox catchUp{-1000.0, 1000.0, -1000.0, 1000.0, -100.0, 100.0};
    const LimitBox syncBox{-100.0, 100.0, -500.0, 400.0, -100.0, 100.0};
    CoupledFollower follower(syncBox, p, catchUp);
    const double tStep = 4.0;
    auto master = [&](double t) {
        const RampMaster before{0.0, 10.0, 0.0, 0.0};
        if (t <= tStep) return before.At(t);
        const double u = t - tStep;
        const MotionState1D m0 = before.At(tStep);
        return MotionState1D{m0.velocity + 50.0 * u, 50.0, m0.position + m0.velocity * u + 25.0 * u * u};
    };
    const MotionState1D start{0.0, 0.0, -3.0};
    const auto run = RunCycles(follower, master, start, 4020);
    const int k = FirstInSync(run);
    ASSERT_GE(k, 0);
    ASSERT_LT(run[size_t(k)].x, tStep);
    int left = -1;
    for (size_t i = size_t(k); i < run.size(); ++i) {
        if (run[i].state != kGearInSync) {
            left = int(i);
            break;
        }
    }
    ASSERT_GE(left, 0);
    // Eight trailing cycles after the step, the eighth moves to state 2.
    EXPECT_NEAR(run[size_t(left)].x, tStep + 8 * kCycle, 1e-9);
    EXPECT_EQ(run[size_t(left)].state, kGearCatchingUp);
    const MotionState1D C = master(run[size_t(left)].x);
    EXPECT_LT(std::fabs(C.position - run[size_t(left)].slave.position), p.toleranceDistance);
    // Continuous up to the step (the tracker's own clamping follows it).
    ExpectContinuous(std::vector<CycleRecord>(run.begin(), run.begin() + 3999), start, catchUp.jmax);
}

TEST(CoupledFollowerRuns, CatchUpBoxWithoutJerkStaysOutOfSyncWithoutCatchUp) {
    const GearSyncParameters p = PosParameters(1.0, 0.0, 0.0, 3);
    const LimitBox noCatchUp{-1000.0, 1000.0, -1000.0, 1000.0, 0.0, 0.0};
    CoupledFollower follower(kSyncBox, p, noCatchUp);
    const RampMaster master{0.0, 10.0, 0.0, 0.0};
    const MotionState1D start{0.0, 0.0, -3.0};
    const auto run = RunCycles(follower, [&](double t) { return master.At(t); }, start, 2000);
    ASSERT_GE(FirstInSync(run), 0);
    // The axis changed the setpoint it was given: state 2, and it stays there.
    MotionState1D s = follower.GetState();
    s.position -= 0.5;
    double x = run.back().x;
    for (int k = 0; k < 50; ++k) {
        x += kCycle;
        ASSERT_EQ(follower.Update(x, master.At(x), s, kCycle), S_OK_);
        EXPECT_EQ(follower.state, kGearCatchingUp);
        const MotionState1D out = follower.GetState();
        // The slave runs on as it was: no catch-up motion.
        EXPECT_DOUBLE_EQ(out.velocity, s.velocity);
        EXPECT_DOUBLE_EQ(out.position, s.position + s.velocity * kCycle);
        s = out;
    }
}

TEST(CoupledFollowerRuns, ChangedSetpointCatchesUpAndReturnsToSync) {
    GearSyncParameters p = PosParameters(-1.0, 0.0, 0.0, 3);
    p.toleranceDistance = 0.01;
    const LimitBox catchUp{-200.0, 200.0, -800.0, 800.0, -20000.0, 20000.0};
    CoupledFollower follower(kSyncBox, p, catchUp);
    const RampMaster master{0.0, 10.0, 0.0, 0.0};
    const MotionState1D start{0.0, 0.0, 2.0};
    const auto run = RunCycles(follower, [&](double t) { return master.At(t); }, start, 1500);
    ASSERT_GE(FirstInSync(run), 0);
    MotionState1D s = follower.GetState();
    s.position += 0.2;
    double x = run.back().x;
    std::vector<CycleRecord> after;
    for (int k = 0; k < 2000; ++k) {
        x += kCycle;
        ASSERT_EQ(follower.Update(x, master.At(x), s, kCycle), S_OK_);
        s = follower.GetState();
        after.push_back({x, master.At(x), s, follower.state, follower.origin, follower.syncDuration});
    }
    EXPECT_EQ(after.front().state, kGearCatchingUp);
    EXPECT_EQ(after.back().state, kGearInSync);
    const MotionState1D m = master.At(x);
    EXPECT_NEAR(s.position, -m.position, 1e-9);
    EXPECT_NEAR(s.velocity, -m.velocity, 1e-9);
    MotionState1D from = after.front().slave;
    after.erase(after.begin());
    ExpectContinuous(after, from, catchUp.jmax);
}

}  // namespace
