#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/commands/companions/sync_profile.h"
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
