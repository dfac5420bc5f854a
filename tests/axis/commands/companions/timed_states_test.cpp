#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/commands/companions/timed_states.h"
#include "ortelia/ortelia.h"

namespace {
namespace timed_states_test_detail {

constexpr double kQuarterPi = 0.78539816339744830962;

// A cubic of known jerk sampled at t seconds.
TimedAxisState CubicAt(double t, double j, int32_t space = 0) {
    const double p0 = 2.0, v0 = -1.5, a0 = 0.75;
    return {v0 + a0 * t + j * t * t / 2.0, a0 + j * t, p0 + v0 * t + a0 * t * t / 2.0 + j * t * t * t / 6.0, space,
            static_cast<int64_t>(std::llround(t * 1e9))};
}

}  // namespace timed_states_test_detail
}  // namespace

using timed_states_test_detail::CubicAt;

TEST(TimedStatesMatch, TimeOffsetSpaceAndTolerances) {
    const StateComparisonTolerance tol{1e-9, 1e-6, 1e-5, 1e-4, 1e-3};
    const OffsetTimedAxisState a{{1.0, 2.0, 3.0, 4, 1'000'000'000}, 0.0};
    OffsetTimedAxisState b = a;
    EXPECT_TRUE(StatesMatch(a, b, tol));
    b.state.time += 2'000'000;  // 2 ms later, but an offset takes it back
    EXPECT_FALSE(StatesMatch(a, b, tol));
    b.offset = -0.002;
    EXPECT_TRUE(StatesMatch(a, b, tol));
    b = a;
    b.state.spaceId = 5;
    EXPECT_FALSE(StatesMatch(a, b, tol));
    b = a;
    b.state.position += 0.9e-6;
    EXPECT_TRUE(StatesMatch(a, b, tol));
    b.state.position += 0.2e-6;
    EXPECT_FALSE(StatesMatch(a, b, tol));
    b = a;
    b.state.acceleration += 2e-4;
    EXPECT_FALSE(StatesMatch(a, b, tol));
}

TEST(TimedStatesAdvance, FreeJerkAndVelocityBound) {
    const LimitBox open{-1e9, 1e9, -1e9, 1e9, -1e9, 1e9};
    const TimedAxisState s{1.0, 0.5, 10.0, 3, 5'000'000'000};
    TimedAxisState out{};
    AdvanceTimedState(out, s, 2'000'000'000, 0.25, open);
    const double w = 2.0;
    EXPECT_NEAR(out.position, 10.0 + w + 0.5 * w * w / 2 + 0.25 * w * w * w / 6, 1e-9);
    EXPECT_NEAR(out.velocity, 1.0 + 0.5 * w + 0.25 * w * w / 2, 1e-9);
    EXPECT_NEAR(out.acceleration, 1.0, 1e-12);
    EXPECT_EQ(out.spaceId, 3);
    EXPECT_EQ(out.time, 7'000'000'000);
    // Under a velocity bound of 2 the state ends cruising at it.
    const LimitBox bounded{-2.0, 2.0, -1.0, 1.0, -10.0, 10.0};
    AdvanceTimedState(out, {0.0, 0.0, 0.0, 0, 0}, 20'000'000'000, 10.0, bounded);
    EXPECT_NEAR(out.velocity, 2.0, 1e-9);
    EXPECT_NEAR(out.acceleration, 0.0, 1e-9);
}

TEST(TimedStatesHistory, PushOrderAndWrap) {
    StateHistory32 h;
    for (int i = 0; i < 33; ++i) EXPECT_TRUE(h.Push({double(i), 0.0, 0.0, 0, int64_t(i) * 10}));
    EXPECT_EQ(h.Count(), 32u);
    EXPECT_EQ(h.Newest().velocity, 32.0);
    EXPECT_EQ(h.FromNewest(31).velocity, 1.0);  // entry 0 overwritten
    EXPECT_FALSE(h.Push({99.0, 0.0, 0.0, 0, 5}));
    EXPECT_EQ(h.Newest().velocity, 32.0);
    EXPECT_TRUE(h.Push({100.0, 0.0, 0.0, 0, 320}));  // the same time is not older
}

TEST(TimedStatesHistory, EstimateAgainstCubicsOfKnownJerk) {
    for (const double j : {0.0, 3.0, -7.5}) {
        StateHistory32 h;
        TimedAxisState out{};
        EXPECT_FALSE(h.EstimateAt(0, out, true));
        ASSERT_TRUE(h.Push(CubicAt(1.0, j)));
        ASSERT_TRUE(h.Push(CubicAt(1.5, j)));
        // The acceleration is linear, so two samples give the jerk exactly.
        for (const double t : {0.7, 1.0, 1.2, 1.5, 2.25, 4.0}) {
            ASSERT_TRUE(h.EstimateAt(std::llround(t * 1e9), out, true));
            const TimedAxisState truth = CubicAt(t, j);
            EXPECT_NEAR(out.position, truth.position, 1e-9) << j << " " << t;
            EXPECT_NEAR(out.velocity, truth.velocity, 1e-9) << j << " " << t;
            EXPECT_NEAR(out.acceleration, truth.acceleration, 1e-9) << j << " " << t;
            EXPECT_EQ(out.time, truth.time);
        }
        // Without the jerk flag the extrapolation holds the acceleration;
        // between the samples it still interpolates.
        ASSERT_TRUE(h.EstimateAt(2'500'000'000, out, false));
        EXPECT_NEAR(out.acceleration, CubicAt(1.5, j).acceleration, 1e-12);
        ASSERT_TRUE(h.EstimateAt(1'250'000'000, out, false));
        EXPECT_NEAR(out.acceleration, CubicAt(1.25, j).acceleration, 1e-9);
    }
}

TEST(TimedStatesHistory, SingleEntryAdvancesWithoutJerk) {
    StateHistory32 h;
    ASSERT_TRUE(h.Push({2.0, 1.0, 0.0, 0, 0}));
    TimedAxisState out{};
    ASSERT_TRUE(h.EstimateAt(2'000'000'000, out, true));
    EXPECT_NEAR(out.position, 2.0 * 2.0 + 1.0 * 4.0 / 2.0, 1e-12);
    EXPECT_NEAR(out.acceleration, 1.0, 1e-15);
}

TEST(TimedStatesStore, SpacesAndLatestRule) {
    StateHistoryStore store;
    TimedAxisState out{};
    EXPECT_FALSE(store.Latest(0, out));
    EXPECT_FALSE(store.Latest(7, out));
    ASSERT_TRUE(store.Record({1.0, 0.0, 0.0, 7, 100}));
    ASSERT_TRUE(store.Latest(7, out));
    EXPECT_EQ(out.spaceId, 7);
    EXPECT_FALSE(store.Latest(0, out));
    ASSERT_TRUE(store.Record({2.0, 0.0, 0.0, 0, 200}));
    ASSERT_TRUE(store.Latest(7, out));  // the own history is later
    EXPECT_EQ(out.spaceId, 0);
    EXPECT_EQ(out.time, 200);
    EXPECT_FALSE(store.Latest(8, out));
    // After a space's first use recording takes no memory.
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(store.Record({1.0, 0.0, 0.0, 7, 300 + i}));
        ASSERT_TRUE(store.Record({1.0, 0.0, 0.0, 0, 300 + i}));
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
}

TEST(TimedStatesModulo, CasesAndRefusals) {
    struct Case {
        double a, b;
        int32_t mode;
        double c, d, e;
        HRESULT result;
        double position;
    };
    const Case cases[] = {
        {350, 10, 0, 360, 0, 0, S_OK_, 370},
        {350, 10, 2, 360, 0, 0, S_OK_, 10},
        {350, 10, 1, 360, 1, 0, S_OK_, 730},
        {350, 10, 2, 360, 1, 0, S_OK_, -350},
        {350, 360 + 1e-10, 1, 360, 0, 0, S_OK_, 360 + 1e-10},
        {350, 361, 0, 360, 0, 0, kHrModuloTargetOutOfRange, 0},
        {350, -1, 0, 360, 0, 0, kHrModuloTargetOutOfRange, 0},
        {350, 10, 0, 360, 1, 0, kHrModuloTurnsWithShortestWay, 0},
        {350, 10, 0, 360, -1, 0, kHrModuloTurnsWithShortestWay, 0},
        {350, 10, 1, 0, 0, 0, kHrInvalidParameter, 0},
        {350, 10, 1, NAN, 0, 0, kHrInvalidParameter, 0},
        {350, 10, 5, 360, 0, 0, kHrInvalidParameter, 0},
        // Within the tolerance of the start the direction gives way to the short way.
        {20, 20 - 1e-6, 1, 360, 0, 1e-5, S_OK_, 20 - 1e-6},
        {20, 20 + 1e-6, 2, 360, 0, 1e-5, S_OK_, 20 + 1e-6},
    };
    for (const Case& k : cases) {
        const ModuloDistance r = ComputeModuloDistance(k.a, k.b, k.mode, k.c, k.d, k.e);
        EXPECT_EQ(r.result, k.result) << k.a << " " << k.b << " " << k.mode;
        if (k.result == S_OK_) {
            EXPECT_NEAR(r.position, k.position, 1e-9) << k.a << " " << k.b << " " << k.mode;
        }
    }
}

TEST(TimedStatesModulo, SeededGridKeepsResidueAndDirection) {
    std::mt19937_64 rng(45);
    std::uniform_real_distribution<double> start(-2000.0, 2000.0);
    std::uniform_real_distribution<double> target(0.0, 360.0);
    for (int i = 0; i < 2000; ++i) {
        const double a = start(rng), b = target(rng);
        const int32_t mode = static_cast<int32_t>(i % 3);
        const double d = mode == 0 ? 0.0 : double(i % 4);
        const ModuloDistance r = ComputeModuloDistance(a, b, mode, 360.0, d, 0.0);
        ASSERT_EQ(r.result, S_OK_);
        double residue = std::fmod(r.position - b, 360.0);
        if (residue > 180.0) residue -= 360.0;
        if (residue < -180.0) residue += 360.0;
        EXPECT_NEAR(residue, 0.0, 1e-9) << a << " " << b;
        const double move = r.position - a;
        if (mode == 0) {
            EXPECT_LE(std::fabs(move), 180.0 + 1e-9);
        } else if (mode == 1) {
            EXPECT_GE(move, 360.0 * d - 1e-9);
            EXPECT_LT(move, 360.0 * (d + 1));
        } else {
            EXPECT_LE(move, -360.0 * d + 1e-9);
            EXPECT_GT(move, -360.0 * (d + 1));
        }
    }
}

TEST(TimedStatesQuarterTurn, Reduction) {
    EXPECT_NEAR(ReduceToQuarterTurn(2 * timed_states_test_detail::kQuarterPi + 0.1), 0.1, 1e-15);
    EXPECT_EQ(ReduceToQuarterTurn(timed_states_test_detail::kQuarterPi), -timed_states_test_detail::kQuarterPi);
    EXPECT_EQ(ReduceToQuarterTurn(0.0), 0.0);
    EXPECT_NEAR(ReduceToQuarterTurn(-3.0), -3.0 + 2 * 3.14159265358979323846 / 2, 1e-15);
}
