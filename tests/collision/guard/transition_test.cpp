// The transition's two Fast1D paths: the gap kept by the relative motion of
// a member standing beyond its free limit, and the stop at that limit.
#include "collision/guard/transition.h"

#include <gtest/gtest.h>

#include "collision/guard/classification.h"
#include "collision/guard/guard_step.h"

namespace {

constexpr int64_t kNow = 4'000'000'000;
constexpr int64_t kCycle = 1'000'000;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, 0}; }

TimedMotionState At(double v, double p, int64_t ns) { return {{v, 0.0, p, 0, ns}, 0.0}; }

// A member with a standing neighbour ahead (id 1), both measured with Fast1D
// unless said otherwise, and free limits the test sets.
struct FreeLimitFixture : ::testing::Test {
    FreeLimitFixture()
        : own(CreateCollisionMember(3.0, Limits(), 0, kCycle)), ahead(CreateCollisionMember(3.0, Limits(), 0, kCycle)) {
        for (CaMember* m : {own.Get(), ahead.Get()}) PublishMemberGapMode(*m, CaGapCalculator(gap_calculators::Fast1D()));
        {
            CaMemberInput& in = *own->input;
            RtSpinLockGuard hold(in.lock);
            in.freeLimits = limits;
            in.changed = 1;
        }
        limits->engaged = 1;
    }
    void Place(double ownAt, double aheadAt, const CaGapCalculator& aheadMode = CaGapCalculator(gap_calculators::Fast1D()),
               int32_t aheadSpace = 0) {
        PublishMemberGapMode(*ahead, aheadMode);
        ahead->guard.core.ApplyConfiguration(nullptr, nullptr);
        TimedMotionState a = At(0.0, aheadAt, kNow);
        a.state.spaceId = aheadSpace;
        ahead->guard.core.ResetGuard(a, {0.0, 0});
        own->guard.core.ResetGuard(At(0.0, ownAt, kNow), {0.0, 0});
        CaNeighbourView v;
        v.memberId = 1;
        v.header.snapshots = ahead->exchange->snapshotHeader.snapshots;
        v.header.config = ahead->input->config;
        CaMemberExchange& x = *own->exchange;
        x.previousView.Emplace(v);
        x.relation = {2, kNoValueMarker, 0};
        x.neighbourChanged = 1;
    }
    // Runs the exchange (the member stays where it is), then poses the
    // setpoint as classified forward.
    void Exchange(double ownAt, bool outside) {
        ASSERT_EQ(GuardMemberSetpoint(*own, At(0.0, ownAt, kNow), kNow, 0), 0);
        own->exchange->snapshotHeader.snapshots->slots[0].state.flag = outside ? 1 : 0;
        own->guard.guardState = kGuardForward;
        own->guard.setpoint = At(0.0, ownAt, kNow);
    }
    RtSharedPtr<CaMember> own, ahead;
    RtSharedPtr<CaFreeLimitsSlot> limits = MakeShared<CaFreeLimitsSlot>();
};

TEST_F(FreeLimitFixture, TheGapKeptGrowsByTheOverlapBeyondTheFreeLimit) {
    struct Case {
        double upper, aheadAt;
        bool outside;
        const char* gapModeAhead;
        bool kept;
    };
    // Own member stands at 7; required 3 (+0.002 while 0.002 beyond upper).
    const Case cases[] = {
        {6.998, 10.003, true, "fast", true},   {6.998, 10.001, true, "fast", false},
        {7.0, 10.001, true, "fast", true},     // no overlap: 3 is enough
        {6.998, 10.003, false, "fast", false}, // the snapshot does not say so
        {6.998, 10.003, true, "std", false},   // the neighbour measures another way
        {6.998, 9.9, true, "fast", false},
    };
    for (const Case& c : cases) {
        limits->limits = {0.0, c.upper, 7.0, 1, 0};
        Place(7.0, c.aheadAt,
              c.gapModeAhead[0] == 'f' ? CaGapCalculator(gap_calculators::Fast1D())
                                       : CaGapCalculator(gap_calculators::Standard1D()));
        ASSERT_NO_FATAL_FAILURE(Exchange(7.0, c.outside));
        EXPECT_EQ(CheckGapKept(*own), c.kept) << c.upper << " " << c.aheadAt << " " << c.outside;
    }
    // A neighbour in a space nothing converts from: no difference, not kept.
    limits->limits = {0.0, 6.998, 7.0, 1, 0};
    Place(7.0, 20.0, CaGapCalculator(gap_calculators::Fast1D()), 9);
    ASSERT_NO_FATAL_FAILURE(Exchange(7.0, true));
    EXPECT_FALSE(CheckGapKept(*own));
}

TEST_F(FreeLimitFixture, AMemberStandingBeyondItsUpperLimitBrakesToIt) {
    limits->limits = {0.0, 10.0, 10.5, 1, 0};
    Place(10.5, 30.0);
    ASSERT_NO_FATAL_FAILURE(Exchange(10.5, true));
    // The next cycle's candidate stands still; the guard moves it back
    // towards 10 from rest with the least jerk: p = p0 + jmin t^3 / 6.
    const int64_t next = kNow + kCycle;
    EXPECT_EQ(GuardMemberSetpoint(*own, At(0.0, 10.5, next), next, 0), 1);
    const TimedMotionState& s = own->guard.setpoint;
    const double t = 1e-3, j = -20.0;
    EXPECT_NEAR(s.state.position, 10.5 + j * t * t * t / 6.0, 1e-12);
    EXPECT_NEAR(s.state.velocity, j * t * t / 2.0, 1e-12);
    EXPECT_NEAR(s.state.acceleration, j * t, 1e-12);
    EXPECT_EQ(s.state.time, next);
    EXPECT_EQ(own->guard.limitInfo.limitingNeighbourId, 1u);
    EXPECT_EQ(own->guard.limitInfo.limited, 1);
    EXPECT_EQ(own->guard.guardState, kGuardBackward);
}

TEST_F(FreeLimitFixture, NoStopAtTheFreeLimitWhereItDoesNotApply) {
    struct Case {
        const char* what;
        double position;
        int32_t directionCode, stateCode;
        bool fast;
    };
    const Case cases[] = {
        {"within the limit", 10.0 + 5e-8, 1, 2, true},
        {"forward only, moving backward", 10.5, 2, 3, true},
        {"not Fast1D", 10.5, 1, 2, false},
    };
    for (const Case& c : cases) {
        limits->limits = {0.0, 10.0, c.position, c.directionCode, 0};
        if (!c.fast) PublishMemberGapMode(*own, CaGapCalculator(gap_calculators::Standard1D()));
        PublishMemberState(*own, c.stateCode);
        Place(c.position, 30.0);
        ASSERT_NO_FATAL_FAILURE(Exchange(c.position, true));
        const TimedMotionState before = own->guard.setpoint;
        EXPECT_FALSE(StopAtFreeLimit(*own, before)) << c.what;
        EXPECT_EQ(own->guard.setpoint.state.position, before.state.position) << c.what;
        EXPECT_EQ(own->guard.limitInfo.limited, 0) << c.what;
    }
}

}  // namespace
