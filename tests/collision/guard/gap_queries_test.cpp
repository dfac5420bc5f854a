#include "collision/guard/gap_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/collision_test_support.h"
#include "collision/members/member.h"

namespace {

using namespace collision_test;

constexpr int32_t kSpace = 2;
constexpr int64_t kNow = 7'000'000'000;
constexpr double kOwnBraking = 0.55;  // from 1 m/s under 1 m/s^2 and 10 m/s^3: 1/2 + 1/20

CaDynamicLimits OwnLimits() { return {-3.0, 3.0, -1.0, 1.0, -10.0, 10.0, kSpace}; }
CaDynamicLimits NeighbourLimits() { return {-3.0, 3.0, -1.0, 1.0, -1e3, 1e3, kSpace}; }

struct QueryFixture : ::testing::Test {
    QueryFixture() {
        own.ResetCache(CaStopProfileSource(OwnLimits()), RtSharedPtr<CSpaceGraph>());
        neighbour.InitPredictionCache(CaStopProfileSource(NeighbourLimits()), RtSharedPtr<CSpaceGraph>(),
                                      NeighbourLimits(), {0.0, kSpace}, 0);
    }
    // Own braking from 1 m/s ends at `end`; the neighbour ahead starts at 10
    // with velocity vn (2 m/s brakes to about 12); required gap 3.
    CaGapQuery Query(double end, double vn, const CaGapCalculator& calc, double dt = 0.001) {
        CaGapQuery q;
        q.calculator = &calc;
        q.side = 0;
        q.neighbourStanding = vn == 0.0 ? 1 : 0;
        // The step's task time is the setpoint's; the last state is a cycle
        // (or dt) older.
        q.exchangeTime = kNow + std::llround(dt * 1e9);
        q.setpointTime = {q.exchangeTime, 0.0};
        q.ownCache = &own;
        q.neighbourCache = &neighbour;
        q.ownLimits = OwnLimits();
        q.neighbourLimits = NeighbourLimits();
        q.space = kSpace;
        q.required = {3.0, kSpace};
        q.lastState = MakeTimedMotionState(1.0, 0.0, end - kOwnBraking, kSpace, {kNow, 0.0});
        q.neighbourState = MakeTimedMotionState(vn, 0.0, 10.0, kSpace, {kNow, 0.0});
        q.memberType = kCaMemberTypeAxis;
        return q;
    }
    CaPredictionCache own, neighbour;
    CaGapCalculator standard1D{gap_calculators::Standard1D()};
    CaGapCalculator fast1D{gap_calculators::Fast1D()};
};

void ExpectSameState(const TimedMotionState& a, const TimedMotionState& b) {
    EXPECT_NEAR(a.state.velocity, b.state.velocity, 1e-12);
    EXPECT_NEAR(a.state.acceleration, b.state.acceleration, 1e-12);
    EXPECT_NEAR(a.state.position, b.state.position, 1e-12);
    EXPECT_EQ(a.state.spaceId, b.state.spaceId);
    EXPECT_EQ(a.state.time, b.state.time);
}

TEST_F(QueryFixture, StopAtGapPlansTheStopAtTheBoundOnlyWhenBrakingStopsShort) {
    // Long after the plan ends the member stands exactly at 10 - 3 (the
    // neighbour stands: a moving one is extrapolated towards the member).
    const CaQueryAnswer late = StopAtGapQuery(Query(5.0, 0.0, standard1D, 30.0));
    ASSERT_TRUE(late.produced);
    EXPECT_EQ(late.state.state.position, 7.0);
    EXPECT_EQ(late.state.state.velocity, 0.0);
    // One cycle in it goes on faster than braking would, within the limits.
    const CaGapQuery q = Query(5.0, 2.0, standard1D);
    const CaQueryAnswer next = StopAtGapQuery(q);
    const CaQueryAnswer brake = BrakeQuery(q);
    ASSERT_TRUE(next.produced);
    EXPECT_GT(next.state.state.velocity, brake.state.state.velocity);
    EXPECT_LE(next.state.state.velocity, OwnLimits().velocityMax + 1e-12);
    EXPECT_LE(std::fabs(next.state.state.acceleration), 1.0 + 1e-12);
    EXPECT_NEAR(next.state.state.acceleration, 10.0 * 0.001, 1e-9);  // jerk up from a = 0
    // Braking that ends beyond the bound: the plain braking answer.
    const CaGapQuery far = Query(8.0, 2.0, standard1D);
    const CaQueryAnswer plain = StopAtGapQuery(far);
    ASSERT_TRUE(plain.produced);
    ExpectSameState(plain.state, BrakeQuery(far).state);
    // Braking from 1 m/s under 1 m/s^2, 10 m/s^3 for 1 ms: v = 1 - j t^2 / 2.
    EXPECT_NEAR(plain.state.state.velocity, 1.0 - 10.0 * 1e-6 / 2.0, 1e-12);
}

TEST_F(QueryFixture, SwitchTimeIsZeroWhenBothEndsBreakTheGap) {
    // Braking at once ends at 8, 2 short of the standing neighbour at 10.
    const CaGapQuery q = Query(8.0, 0.0, standard1D);
    const CaQueryAnswer s = SwitchTimeQuery(q);
    ASSERT_TRUE(s.produced);
    ExpectSameState(s.state, BrakeQuery(q).state);
}

TEST_F(QueryFixture, SwitchTimePushesOnOnlyAsLongAsBrakingAfterwardsKeepsTheGap) {
    // Braking at once ends 0.01 short of the bound 7; pushing for 0.5 s would not.
    const CaGapQuery q = Query(6.99, 0.0, standard1D, 0.5);
    const CaQueryAnswer s = SwitchTimeQuery(q);
    ASSERT_TRUE(s.produced);
    const CaQueryAnswer brake = BrakeQuery(q);
    EXPECT_GT(s.state.state.position, brake.state.state.position);
    // Braking from the answer (planned afresh) still ends before the bound.
    const MotionState1D at{s.state.state.velocity, s.state.state.acceleration, s.state.state.position};
    const CaStopPrediction after = Braking(at, OwnLimits().Box(), kSpace);
    ASSERT_TRUE(after.IsValid());
    EXPECT_LE(after.GetEndPosition().value, 7.0 + 1e-9);
    EXPECT_GT(after.GetEndPosition().value, 6.99);
}

TEST(SwitchTimeSearchTest, AfterFiveIterationsTheLastSafeEndIsUsed) {
    // Slowly converging: the root at 0.3 of a steep odd function.
    std::vector<double> trials;
    const auto f = [&](double s) {
        trials.push_back(s);
        return std::cbrt(s - 0.3) - 1e-3;
    };
    const double s = FindSwitchTime(f, 1.0);
    ASSERT_EQ(trials.size(), 7u);  // F(T), F(0), five iterations
    double lastSafe = 0.0;
    for (double t : trials)
        if (std::cbrt(t - 0.3) - 1e-3 < 0.0) lastSafe = std::max(lastSafe, t);
    EXPECT_EQ(s, lastSafe);
    EXPECT_LT(std::cbrt(s - 0.3) - 1e-3, 0.0);
    EXPECT_NE(s, trials.back());
    // Edge cases: F(T) at the tolerance, same signs, NaN.
    EXPECT_EQ(FindSwitchTime([](double x) { return (x - 1.0) * 1e-8; }, 1.0), 1.0);
    EXPECT_EQ(FindSwitchTime([](double x) { return x + 1.0; }, 1.0), 0.0);
    EXPECT_EQ(FindSwitchTime([](double) { return std::nan(""); }, 1.0), 0.0);
    EXPECT_NEAR(FindSwitchTime([](double x) { return x - 0.25; }, 1.0), 0.25, 1e-12);
    // Broken by less than the tolerance at T, or at a trial point: never taken.
    const auto nearlyKept = [](double x) { return x - 1.0 + 5e-8; };
    EXPECT_LE(nearlyKept(FindSwitchTime(nearlyKept, 1.0)), 0.0);
    const auto steep = [](double x) { return (x - 0.5) * 1e3 + 5e-8; };
    EXPECT_LE(steep(FindSwitchTime(steep, 1.0)), 0.0);
}

TEST_F(QueryFixture, AFast1DAxisMemberStopsAtTheGapOnlyWhenTheNeighbourStands) {
    const CaGapQuery standing = Query(5.0, 0.0, fast1D);
    ExpectSameState(RunGapQuery(standing), StopAtGapQuery(standing).state);
    EXPECT_GT(RunGapQuery(standing).state.velocity, BrakeQuery(standing).state.state.velocity);
    const CaGapQuery moving = Query(5.0, 2.0, fast1D);
    ExpectSameState(RunGapQuery(moving), BrakeQuery(moving).state);
}

TEST_F(QueryFixture, FollowingAStandingNeighbourStopsAtTheGapInAbsoluteCoordinates) {
    // Long enough to get there: the answer stands at 10 - 3.
    CaGapQuery q = Query(5.0, 0.0, standard1D, 30.0);
    q.transitionRequest = 1;
    const CaFollowAnswer f = FollowNeighbourQuery(q);
    ASSERT_EQ(f.kind, 0);
    EXPECT_EQ(f.state.state.velocity, 0.0);
    EXPECT_EQ(f.state.state.acceleration, 0.0);
    EXPECT_NEAR(f.state.state.position, 7.0, 1e-12);
    EXPECT_EQ(f.state.state.time, q.setpointTime.ns);
    ExpectSameState(RunGapQuery(q), f.state);
}

TEST_F(QueryFixture, FollowingAMovingNeighbourMeetsItsVelocityAtTheGap) {
    // The member at 1 m/s is to close up within 5 s behind a neighbour
    // published at the exchange at 10 with 1 m/s: it ends at its velocity.
    CaGapQuery q = Query(5.0, 1.0, standard1D, 5.0);
    q.neighbourState = MakeTimedMotionState(1.0, 0.0, 10.0, kSpace, q.setpointTime);
    q.transitionRequest = 1;
    const CaFollowAnswer f = FollowNeighbourQuery(q);
    ASSERT_EQ(f.kind, 0);
    EXPECT_EQ(f.state.state.velocity, 1.0);
    EXPECT_EQ(f.state.state.acceleration, 0.0);
    // p* = p_n + gap(N, Q) - 3: N the neighbour's braking, Q the member's
    // braking from the neighbour's state.
    const CaStopPrediction Qp = Braking({1.0, 0.0, 10.0}, OwnLimits().Box(), kSpace);
    const CaStopPrediction Np = Braking({1.0, 0.0, 10.0}, NeighbourLimits().Box(), kSpace);
    const double gap = Np.GetPositionRange().min - Qp.GetPositionRange().max;
    EXPECT_NEAR(gap, -kOwnBraking, 1e-12);
    EXPECT_NEAR(f.state.state.position, 10.0 + gap - 3.0, 1e-12);
}

TEST_F(QueryFixture, AFollowTooShortToPlanTakesTheClosedFormBound) {
    // One cycle; the neighbour moves at 0.9995 m/s and the target lies
    // 1 mm ahead of the member (1 m/s): reaching it relative to the
    // neighbour takes 1.25 ms, so the bound decides. In the neighbour's
    // direction: sB = T - T^2/2 (braking at 1 m/s^2), w = 2 (X - sB) / A.
    CaGapQuery q = Query(5.0, 0.9995, standard1D);
    q.neighbourState = MakeTimedMotionState(0.9995, 0.0, 10.0, kSpace, q.setpointTime);
    q.transitionRequest = 1;
    const double start = 5.0 - kOwnBraking;
    const CaStopPrediction Qp = Braking({0.9995, 0.0, 10.0}, OwnLimits().Box(), kSpace);
    const CaStopPrediction Np = Braking({0.9995, 0.0, 10.0}, NeighbourLimits().Box(), kSpace);
    const double target = start + 0.001;
    q.required.gap = 10.0 + (Np.GetPositionRange().min - Qp.GetPositionRange().max) - target;
    const CaFollowAnswer f = FollowNeighbourQuery(q);
    ASSERT_EQ(f.kind, 0);
    const double T = 1e-3, sB = T - T * T / 2.0, w = 2.0 * (0.001 - sB);
    EXPECT_NEAR(f.state.state.velocity, std::sqrt(w), 1e-9);
    EXPECT_NEAR(f.state.state.position, target, 1e-12);
    // Closer still than braking reaches: nothing to follow (kind 2).
    q.required.gap += 0.0002;
    EXPECT_EQ(FollowNeighbourQuery(q).kind, 2);
}

TEST_F(QueryFixture, AFollowRequestFallsBackAlongTheDispatch) {
    // One cycle is too short to close up: the switch time decides.
    CaGapQuery q = Query(5.0, 0.0, standard1D);
    q.transitionRequest = 1;
    EXPECT_EQ(FollowNeighbourQuery(q).kind, 2);
    ExpectSameState(RunGapQuery(q), SwitchTimeQuery(q).state);
    // A neighbour that cannot be converted: braking.
    CaGapQuery lost = Query(5.0, 2.0, standard1D);
    lost.transitionRequest = 1;
    lost.neighbourState.state.spaceId = 9;
    EXPECT_EQ(FollowNeighbourQuery(lost).kind, 1);
    ExpectSameState(RunGapQuery(lost), BrakeQuery(lost).state);
}

TEST_F(QueryFixture, AnUnmeasurableNeighbourFallsBackToBraking) {
    CaGapQuery q = Query(5.0, 2.0, standard1D);
    q.neighbourState.state.spaceId = 9;  // no graph reaches it
    ExpectSameState(RunGapQuery(q), BrakeQuery(q).state);
    CaGapQuery lost = Query(5.0, 2.0, standard1D);
    lost.lastState.state.spaceId = 9;
    const TimedMotionState none = RunGapQuery(lost);
    EXPECT_TRUE(std::isnan(none.state.position));
    EXPECT_EQ(none.state.spaceId, kNoSpaceId);
}

}  // namespace
