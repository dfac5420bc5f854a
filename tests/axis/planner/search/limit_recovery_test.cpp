#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "axis/planner/search/limit_recovery.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Appends a phase of jerk j over t, its end acceleration integrated.
void Phase(KnotTrajectory t, double d, double j) {
    const double a = t.Last().acceleration;
    ASSERT_TRUE(t.AppendPhase(d, j, a + j * d, PhaseTag::Free));
}

TEST(LimitRecoveryTime, TrajectoryInsideTheLimitsRecoversAtOnce) {
    // Rest to rest with A = D = 1 and J = 1, every acceleration inside.
    KnotBuffer11 b;
    b.Reset(At(0, 0, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1, 1);
    Phase(t, 2, 0);
    Phase(t, 1, -1);
    Phase(t, 3, 0);
    Phase(t, 1, -1);
    Phase(t, 2, 0);
    Phase(t, 1, 1);
    EXPECT_EQ(FindLimitRecoveryTime(t, {1, 1, 1}, 1.0), 0.0);
    // A second record with a lower jerk changes nothing.
    EXPECT_EQ(FindLimitRecoveryTime(t, {1, 1, 1}, 0.5), 0.0);
}

TEST(LimitRecoveryTime, FewerThanTwoKnotsGiveZero) {
    KnotBuffer7 b;
    b.Reset(At(3, 5, 7));
    EXPECT_EQ(FindLimitRecoveryTime(b.View(), {1, 1, 1}, 10.0), 0.0);
}

TEST(LimitRecoveryTime, ExcessAccelerationAtTheThirdToLastKnotGivesItsTime) {
    // Forward motion reaching 1.5 A, then the acceleration brought back to
    // 0 and a last phase.
    KnotBuffer7 b;
    b.Reset(At(0, 0, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1.5, 1);  // knot 1: a = 1.5
    Phase(t, 1.5, -1);
    Phase(t, 1.0, 0);
    ASSERT_EQ(t.Count(), 4u);
    ASSERT_GT(t.knots[1].velocity, 0);
    EXPECT_EQ(FindLimitRecoveryTime(t, {1, 1, 1}, 1.0), 1.5);
}

TEST(LimitRecoveryTime, NegativeVelocityCarriedThroughZeroAboveTheDeceleration) {
    // v0 = -2, a0 = 1.5 > D = 1 under jerk 1: the velocity -2 + 1.5 t + t^2/2
    // reaches 0 at t = 1 exactly.
    KnotBuffer7 b;
    b.Reset(At(0, -2, 1.5));
    KnotTrajectory t = b.View();
    Phase(t, 1.2, 1);
    Phase(t, 2.7, -1);
    Phase(t, 1.0, 0);
    EXPECT_DOUBLE_EQ(FindLimitRecoveryTime(t, {3, 1, 1}, 1.0), 1.0);
    // The mirror image, falling jerk with a positive velocity.
    t.Mirror();
    EXPECT_DOUBLE_EQ(FindLimitRecoveryTime(t, {3, 1, 1}, 1.0), 1.0);
}

TEST(LimitRecoveryTime, ForwardStartBrakingBeyondTheDecelerationDipsBelowZeroAndBack) {
    // v0 = 0.5, a0 = -2 < -D under jerk 1: 0.5 - 2 t + t^2/2 is 0 again at
    // t = 2 + sqrt(3), where a = sqrt(3) > D; the phase ends at v = 0.5.
    KnotBuffer7 b;
    b.Reset(At(0, 0.5, -2));
    KnotTrajectory t = b.View();
    Phase(t, 4, 1);
    Phase(t, 2, -1);
    Phase(t, 1.0, 0);
    ASSERT_GT(t.knots[1].velocity, 0);
    EXPECT_NEAR(FindLimitRecoveryTime(t, {3, 1, 1}, 1.0), 2 + std::sqrt(3.0), 1e-12);
}

TEST(LimitRecoveryTime, ZeroCrossingOffsetMatchesTheQuadraticRootOverRandomPhases) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        const double D = 0.5 + 3 * u(rng);
        const double v0 = -(0.1 + 5 * u(rng));
        const double a0 = D * (1.01 + 2 * u(rng));
        const double j = 0.2 + 20 * u(rng);
        // The instant where v0 + a0 t + j t^2 / 2 = 0, from the other root form.
        const double tz = -2 * v0 / (a0 + std::sqrt(a0 * a0 - 2 * j * v0));
        const double te = tz * (1 + u(rng));
        const PhasePlanePoint p0{v0, a0};
        const PhasePlanePoint p1{v0 + a0 * te + j * te * te / 2, a0 + j * te};
        const RecoverySearchResult r = FindVelocityZeroInRisingPhase(p0, p1, j, {10, D, j});
        ASSERT_TRUE(r.found) << "seed 20261217 case " << i;
        EXPECT_NEAR(r.time, tz, 1e-12 * std::max(1.0, tz)) << "case " << i;
        const RecoverySearchResult m =
            FindVelocityZeroInFallingPhase({-p0.value, -p0.rate}, {-p1.value, -p1.rate}, -j, {10, D, j});
        ASSERT_TRUE(m.found) << "case " << i;
        EXPECT_EQ(m.time, r.time) << "case " << i;
    }
}

TEST(LimitRecoveryTime, RisingPhaseFindsNothingWhereTheVelocityStaysPositiveOrNegative) {
    struct Case {
        PhasePlanePoint start, end;
        double jerk, D;
    };
    const Case cases[] = {
        {{-2, 1.5}, {-0.5, 2.0}, 1, 1},  // still negative at the end
        {{0.5, 0.5}, {1.5, 2.0}, 1, 1},  // passes D upwards at positive velocity
        {{-1, 0.2}, {0.5, 0.8}, 1, 1},   // never above D
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FindVelocityZeroInRisingPhase(c.start, c.end, c.jerk, {10, c.D, c.jerk}).found)
            << c.start.value << " " << c.start.rate;
    }
}

TEST(LimitRecoveryTime, AccelerationWindowFollowsTheDirectionOfTheVelocity) {
    // A = 2, D = 1; the knot under test ends a phase of jerk 0.
    struct Case {
        double v, a;
        bool outside;
    };
    const Case cases[] = {
        {1, 2.0, false},   {1, 2.001, true},    {1, -1.0, false},  {1, -1.001, true},
        {-1, 1.0, false},  {-1, 1.001, true},   {-1, -2.0, false}, {-1, -2.001, true},
        {0, 1.0, false},   {0, 1.001, true},    {0, -1.0, false},  {0, -1.001, true},
        {kNaN, 2.0, false}, {kNaN, 2.001, true}, {kNaN, -2.0, false}, {kNaN, -2.001, true},
    };
    for (const Case& c : cases) {
        KnotBuffer7 b;
        b.Reset(At(0, c.v, c.a));
        KnotTrajectory t = b.View();
        TrajectoryKnot k = t.First();
        k.time = 0.5;
        k.jerk = 0.0;
        ASSERT_TRUE(t.Push(k));
        k.time = 1.0;
        ASSERT_TRUE(t.Push(k));  // the last phase is never examined
        const RecoverySearchResult r = FindLastAccelerationExcess(t, {2, 1, 1}, 0);
        EXPECT_EQ(r.found, c.outside) << c.v << " " << c.a;
        if (c.outside) {
            EXPECT_EQ(r.time, 0.5);
        }
    }
}

TEST(LimitRecoveryTime, HigherJerkPhasesCountOnlyWhenTheOtherJerkIsHigher) {
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    Phase(t, 0.5, -2);  // knot 1 ends a phase of jerk 2 J
    Phase(t, 0.5, 2);   // back to a = 0, still 2 J
    Phase(t, 0.25, 0);
    Phase(t, 0.5, -1);
    Phase(t, 0.5, 1);
    ASSERT_GT(t.Last().velocity, 0);
    EXPECT_EQ(FindLastExcessJerkKnot(t, 1.0000001), 2u);
    EXPECT_EQ(FindLimitRecoveryTime(t, {1, 1, 1}, 2.0), 1.0);
    EXPECT_EQ(FindLimitRecoveryTime(t, {1, 1, 1}, 1.0), 0.0);
    // A jerk equal to the threshold is not an excess.
    EXPECT_EQ(FindLastExcessJerkKnot(t, 2.0), 0u);
}

TEST(LimitRecoveryTime, TimeAtTheEndOfAZeroDurationPhaseMovesPastIt) {
    KnotBuffer7 b;
    b.Reset(At(0, 0, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1.5, 1);  // a = 1.5 at t = 1.5
    Phase(t, 0.0, 0);  // zero duration, still 1.5
    Phase(t, 1.5, -1);
    Phase(t, 1.0, 0);
    const double r = FindLimitRecoveryTime(t, {1, 1, 1}, 1.0);
    EXPECT_EQ(r, std::nextafter(1.5, 2.0));
    const std::optional<KnotInterval> at = t.LocateTime(r);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->before, &t.knots[2]);  // after the zero-duration phase
    // A time on a knot with a phase of non-zero duration before it stays.
    EXPECT_EQ(StepPastZeroDurationPhase(1.5 + 1.5, t), 3.0);
    EXPECT_EQ(StepPastZeroDurationPhase(0.0, t), 0.0);
    EXPECT_EQ(StepPastZeroDurationPhase(0.25, t), 0.25);
}

TEST(LimitRecoveryTime, NeverOutsideTheTrajectorysDurationOverRandomTrajectories) {
    const uint64_t seed = 77;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> lim(0.2, 6.0);
    for (int i = 0; i < 2000; ++i) {
        KnotBuffer11 b;
        BuildRandomTrajectory(b, rng, 1 + static_cast<uint32_t>(rng() % 10), 0.0);
        const TransitionLimits L{lim(rng), lim(rng), lim(rng) * 5};
        const double r = FindLimitRecoveryTime(b.View(), L, L.jerk * (rng() % 2 ? 2.0 : 0.5));
        const double duration = b.knots[b.count - 1].time - b.knots[0].time;
        ASSERT_GE(r, 0.0) << "seed " << seed << " case " << i;
        ASSERT_LE(r, duration) << "seed " << seed << " case " << i;
    }
}

}  // namespace

namespace {

// The recovery time as its parts define it: the last excess jerk, the
// backward search from there, the step past a zero-duration phase and the
// clamp to the duration.
double RecoveryByItsParts(const KnotTrajectory& t, const TransitionLimits& L, double otherJerk) {
    const uint64_t n = t.Count();
    if (n < 2) return 0.0;
    uint64_t b = 0;
    if (otherJerk > L.jerk) b = FindLastExcessJerkKnot(t, kExcessJerkFactor * L.jerk);
    const RecoverySearchResult r = FindLastAccelerationExcess(t, L, b);
    const double s = StepPastZeroDurationPhase(r.found ? r.time : t.knots[b].time, t);
    double duration = t.knots[n - 1].time - t.knots[0].time;
    if (!(duration > 0)) duration = 0.0;
    if (s < 0) return 0.0;
    return s <= duration ? s : duration;
}

// Knots that run forwards inside the window for a while, then break it at
// random places: backwards, outside the window, a NaN; times with repeats.
void RandomRuns(KnotBuffer11& b, std::mt19937_64& rng, const TransitionLimits& L) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    b.count = 2 + rng() % 10;
    double time = u(rng) < 0.2 ? 0.0 : u(rng);
    for (uint64_t i = 0; i < b.count; ++i) {
        TrajectoryKnot& k = b.knots[i];
        k = TrajectoryKnot{};
        k.position = MakeExtendedPosition(u(rng));
        if (i > 0 && u(rng) < 0.8) time += u(rng) < 0.15 ? 0.0 : u(rng);
        k.time = time;
        k.velocity = 0.1 + 3 * u(rng);
        k.acceleration = -L.deceleration + (L.acceleration + L.deceleration) * u(rng);
        k.jerk = u(rng) < 0.2 ? 0.0 : (u(rng) < 0.5 ? -1.0 : 1.0) * (0.5 + 5 * u(rng));
        switch (rng() % 8) {
            case 0: k.velocity = -k.velocity; break;
            case 1: k.acceleration = (u(rng) < 0.5 ? -1 : 1) * (1.5 * std::fmax(L.acceleration, L.deceleration)); break;
            case 2: k.velocity = 0.0; break;
            case 3: if (u(rng) < 0.1) k.velocity = kNaN; break;
            default: break;
        }
    }
}

// RandomRuns with times in any order: knots earlier than the first, times
// equal to it as either signed zero, NaN times, a NaN first time. For the
// walk without a higher jerk, whose test of the first knot's time passes
// only knots later than it; with a higher jerk the general way's step past
// a zero-duration phase below the excess knot reads the times in order, as
// the planner makes them (the test above).
void RandomRunsAnyTimes(KnotBuffer11& b, std::mt19937_64& rng, const TransitionLimits& L) {
    RandomRuns(b, rng, L);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double t0 = b.knots[0].time;
    for (uint64_t i = 0; i < b.count; ++i) {
        double& t = b.knots[i].time;
        switch (rng() % 12) {
            case 0: t = t0 - u(rng); break;
            case 1: t = t0; break;
            case 2: t = t0 == 0 ? -t0 : std::nextafter(t0, -INFINITY); break;
            case 3: t = std::nextafter(t0, INFINITY); break;
            case 4: if (u(rng) < 0.3) t = kNaN; break;
            default: break;
        }
    }
}

// 200 000 runs from the seed, each drawn by `draw` and asked with the second
// jerk `otherOf` gives: the recovery time bit for bit its parts' answer.
template <class Draw, class OtherJerk>
void ExpectTheRecoveryTimeIsItsParts(uint64_t seed, Draw draw, OtherJerk otherOf) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> lim(0.5, 4.0);
    for (int i = 0; i < 200000; ++i) {
        const TransitionLimits L{lim(rng), lim(rng), 2.0};
        KnotBuffer11 b;
        draw(b, rng, L);
        const double other = otherOf(rng, L);
        const double got = FindLimitRecoveryTime(b.View(), L, other);
        const double want = RecoveryByItsParts(b.View(), L, other);
        ASSERT_EQ(std::signbit(got), std::signbit(want)) << "seed " << seed << " case " << i;
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << "seed " << seed << " case " << i;
    }
}

TEST(LimitRecoveryTime, TheRecoveryTimeIsItsPartsBitForBitOverRandomRuns) {
    ExpectTheRecoveryTimeIsItsParts(1491, RandomRuns, [](std::mt19937_64& rng, const TransitionLimits& L) {
        return rng() % 3 ? L.jerk : 3.0;
    });
}

TEST(LimitRecoveryTime, TheRecoveryTimeIsItsPartsBitForBitWithTimesInAnyOrder) {
    ExpectTheRecoveryTimeIsItsParts(1492, RandomRunsAnyTimes, [](std::mt19937_64& rng, const TransitionLimits& L) {
        return rng() % 2 ? L.jerk : 0.5 * L.jerk;
    });
}

}  // namespace
