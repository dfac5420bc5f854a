#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner_test_support.h"
#include "switch_candidates_checks.h"

using namespace planner_test;
using namespace candidate_check;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

ExtendedPosition Offset(const ExtendedPosition& p, double d) {
    ExtendedPosition r = p;
    r.AddDouble(d);
    return r;
}

bool SamePosition(const ExtendedPosition& a, const ExtendedPosition& b) {
    return a.millions == b.millions && BitEqual(a.remainder, b.remainder);
}

void Phase(KnotTrajectory t, double d, double j, PhaseTag tag = PhaseTag::Free) {
    const double a = t.Last().acceleration;
    ASSERT_TRUE(t.AppendPhase(d, j, a + j * d, tag));
}

// Rest to rest: jerk 1 for 1 s, -1 for 2 s, 1 for 1 s. Peak velocity 1 at
// t = 2, end position 2, far from the origin to exercise the millions.
void RestToRest(KnotBuffer11& b, double start = 3e9) {
    b.Reset(At(start, 0, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1, 1);
    Phase(t, 2, -1);
    Phase(t, 1, 1);
}

TEST(FinishInsertCruise, ShortEndIsCruisedAtThePeakVelocity) {
    KnotBuffer11 b;
    RestToRest(b);
    KnotBuffer11 before;
    before.Assign(b);
    const ExtendedPosition target = Offset(b.knots[3].position, 0.001);
    ASSERT_TRUE(InsertCruiseToTarget(b.View(), target, 0));
    // The peak of the phase from knot 1 to knot 2 is v = 0.5 + t - t^2/2 at
    // t = 1: 1, so the cruise lasts 0.001 s.
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k])) << k;
    for (int k = 2; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(b.knots[k].time, before.knots[k].time + 0.001) << k;
        EXPECT_NEAR(static_cast<double>(Exact(b.knots[k].position) - Exact(before.knots[k].position)), 0.001, 1e-12);
    }
    EXPECT_TRUE(SamePosition(b.knots[3].position, target));
}

TEST(FinishInsertCruise, RefusesWhereNoPhaseQualifiesOrTheCruiseWouldNotFit) {
    struct Case {
        const char* what;
        double residual;
        uint32_t keep;
    };
    const Case cases[] = {
        {"behind: the only turning phase starts at rest", -0.001, 0},
        {"too long for the remaining duration", 10.0, 0},
        {"the turning phase lies before the kept knots", 0.001, 2},
    };
    for (const Case& c : cases) {
        KnotBuffer11 b;
        RestToRest(b);
        KnotBuffer11 before;
        before.Assign(b);
        EXPECT_FALSE(InsertCruiseToTarget(b.View(), Offset(b.knots[3].position, c.residual), c.keep)) << c.what;
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k])) << c.what;
    }
    KnotBuffer7 two;
    two.Reset(At(0, 1, 0));
    Phase(two.View(), 1, 0);
    EXPECT_FALSE(InsertCruiseToTarget(two.View(), MakeExtendedPosition(1.5), 0));
}

TEST(FinishSpreadEndError, KnotsMoveInProportionToTheirTime) {
    const uint64_t seed = 4242;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> res(-1e-3, 1e-3);
    for (int i = 0; i < 300; ++i) {
        KnotBuffer11 b;
        BuildRandomTrajectory(b, rng, 1 + static_cast<uint32_t>(rng() % 10), 1e8 * (i % 3));
        KnotBuffer11 before;
        before.Assign(b);
        const double d = res(rng);
        const ExtendedPosition target = Offset(b.knots[b.count - 1].position, d);
        SpreadEndError(b.View(), target);
        const double T = before.knots[b.count - 1].time - before.knots[0].time;
        for (uint64_t k = 0; k + 1 < b.count; ++k) {
            const double moved = static_cast<double>(Exact(b.knots[k].position) - Exact(before.knots[k].position));
            const double expected = d * (before.knots[k].time - before.knots[0].time) / T;
            // The shift is rounded into the knot's remainder.
            const double rounding = 4 * DBL_EPSILON * (std::fabs(before.knots[k].position.remainder) + 1);
            ASSERT_NEAR(moved, expected, rounding + 1e-9 * std::fabs(d)) << "seed " << seed << " case " << i;
            ASSERT_EQ(b.knots[k].time, before.knots[k].time);
        }
        ASSERT_TRUE(SamePosition(b.knots[b.count - 1].position, target)) << "seed " << seed << " case " << i;
    }
}

TEST(FinishSpreadEndError, HalfwayKnotTakesHalfAndZeroDurationChangesNothing) {
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    Phase(b.View(), 1, 0);
    Phase(b.View(), 1, 0);
    SpreadEndError(b.View(), MakeExtendedPosition(2.002));
    EXPECT_DOUBLE_EQ(b.knots[1].position.ToDouble(), 1.001);
    EXPECT_EQ(b.knots[2].position.ToDouble(), 2.002);

    KnotBuffer7 z;
    z.Reset(At(5, 0, 0));
    Phase(z.View(), 0, 0);
    KnotBuffer7 before;
    before.Assign(z);
    SpreadEndError(z.View(), MakeExtendedPosition(6));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(SameKnot(z.knots[k], before.knots[k]));
}

TEST(FinishSmoothFinalInterval, MovesTheKnotBeforeTheLastTowardsRestAtTheTarget) {
    // Q -> P a cruise of 1 s, P -> L a ramp to rest with jerk 2 over 0.5 s.
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1, 0);
    ASSERT_TRUE(t.AppendPhase(0.5, 2, 0, PhaseTag::Free));
    const ExtendedPosition target = MakeExtendedPosition(1.3);
    const double P0 = b.knots[1].position.ToDouble();
    const TrajectoryKnot L = b.knots[2];
    SmoothFinalInterval(t, target);
    // From rest at the target 0.5 s back under jerk 2: target - 2 d^3 / 6.
    const double d = 0.5, e = 1.0;
    const double c = 1.3 - 2 * d * d * d / 6 - P0;
    EXPECT_NEAR(b.knots[1].position.ToDouble(), P0 + c * e / (d + e), 1e-15);
    EXPECT_EQ(b.knots[0].position.ToDouble(), 0.0);
    EXPECT_TRUE(SameKnot(b.knots[2], L));

    KnotBuffer7 two;
    two.Reset(At(0, 1, 0));
    Phase(two.View(), 1, 0);
    KnotBuffer7 before;
    before.Assign(two);
    SmoothFinalInterval(two.View(), MakeExtendedPosition(7));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(SameKnot(two.knots[k], before.knots[k]));
}

TEST(FinishSmoothFinalInterval, NeverLetsTheKnotBeforeTheLastRunBackwards) {
    // Forward motion whose smoothed P would lie behind Q: P is put onto Q.
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    ASSERT_TRUE(t.AppendPhase(0.01, 0, 0, PhaseTag::Free));
    ASSERT_TRUE(t.AppendPhase(0.01, -1, 0, PhaseTag::Free));
    b.knots[1].velocity = 1;
    b.knots[1].jerk = -1;
    SmoothFinalInterval(t, MakeExtendedPosition(-5));
    EXPECT_TRUE(SamePosition(b.knots[1].position, b.knots[0].position));
}

// The rest point the smoothing aims at, against the JerkState from rest at
// the target that defines it: the same position bit for bit for spans and
// jerks of both signs, signed zeros, subnormal, huge, infinite and NaN, and
// targets at signed zeros, near and on the half range and beyond a million.
TEST(FinishSmoothFinalInterval, TheRestPointIsTheJerkStatesBitForBit) {
    const double values[] = {0.0, -0.0, 5e-324, -5e-324, 1e-3, -1e-3, 0.7, -0.7, 3.0, -3.0, 1e300, -1e300,
                             INFINITY, -INFINITY, NAN};
    const double remainders[] = {0.0, -0.0, 1e-300, -2.5, 499999.99999, -499999.99999, 500000.0};
    auto check = [](const ExtendedPosition& target, double d, double jerk) {
        JerkState rest{0.0, 0.0, target};
        rest.Advance(-d, jerk);
        const ExtendedPosition got = RestPointBefore(target, d, jerk);
        return got.millions == rest.position.millions && BitEqual(got.remainder, rest.position.remainder);
    };
    for (int64_t m : {int64_t{0}, int64_t{-3}, int64_t{7}})
        for (double r : remainders)
            for (double d : values)
                for (double j : values) EXPECT_TRUE(check({m, r}, d, j)) << m << " " << r << " " << d << " " << j;
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 100000; ++i) {
        const ExtendedPosition target{static_cast<int64_t>(rng() % 5) - 2, 5e5 * u(rng)};
        ASSERT_TRUE(check(target, std::ldexp(u(rng), static_cast<int>(rng() % 12) - 8), 100 * u(rng))) << "case " << i;
    }
}

// The smoothing on the remainders alone against the general way on the
// positions: every knot bit for bit, for knots of one count of millions and
// of neighbouring counts, remainders on, just inside and beyond the half
// range, steps that carry a remainder over it, signed zeros, spans summing
// to 0, jerks and velocities of both signs, subnormal, infinite and NaN
// values, counts at INT64_MIN and the saturated ends. Both ways are seen
// taken.
TEST(FinishSmoothFinalInterval, TheWayOnTheRemaindersIsTheWayOnThePositionsBitForBit) {
    const double H = kRemainderHalfRange;
    const double remainders[] = {0.0, -0.0, 5e-324, 1.0, -2.5, 1e5, -1e5, std::nextafter(H, 0.0), H,
                                 -std::nextafter(H, 0.0), -H, H + 1, 1e300, INFINITY, NAN};
    const double odd[] = {0.0, -0.0, 5e-324, -5e-324, 1e-12, 1e300, -1e300, INFINITY, -INFINITY, NAN};
    const int64_t counts[] = {0, 3, -1, INT64_MIN, kMillionsMax, kMillionsMin};
    std::mt19937_64 rng(0x53001);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto draw = [&](int n, int k, double scale) {
        if (n % 9 == k) return odd[rng() % std::size(odd)];
        return scale * u(rng);
    };
    int fast = 0, general = 0;
    for (int n = 0; n < 400000; ++n) {
        KnotBuffer7 b;
        b.Reset(At(0, 1, 0));
        b.count = 3 + n % 2;
        const int64_t m = n % 5 == 0 ? counts[rng() % std::size(counts)] : static_cast<int64_t>(rng() % 3) - 1;
        ExtendedPosition target{m, n % 4 == 0 ? remainders[rng() % std::size(remainders)] : 4e5 * u(rng)};
        double time = 0;
        for (uint64_t k = 0; k < b.count; ++k) {
            TrajectoryKnot& knot = b.knots[k];
            knot.acceleration = 0.0;
            knot.tag = PhaseTag::Free;
            knot.position.millions = m;
            if (n % 7 == 0 && m > kMillionsMin && m < kMillionsMax)
                knot.position.millions += static_cast<int64_t>(rng() % 3) - 1;
            if (n % 11 == 0) knot.position.millions = counts[rng() % std::size(counts)];
            // near the target mostly, so that the steps stay inside the range
            knot.position.remainder = n % 6 == 0 ? remainders[rng() % std::size(remainders)]
                                                 : target.remainder + draw(n, 1, n % 3 == 0 ? 2e5 : 10.0);
            time += n % 13 == 0 ? (rng() % 2 ? 0.0 : -0.5) : std::fabs(draw(n, 2, 2.0));
            knot.time = n % 17 == 0 ? draw(n, 3, 5.0) : time;
            knot.velocity = draw(n, 4, 3.0);
            knot.jerk = n % 8 == 0 ? odd[rng() % std::size(odd)] : draw(n, 5, n % 5 == 1 ? 1e9 : 50.0);
        }
        const uint64_t last = b.count - 1;
        // spans that sum to 0
        if (n % 19 == 0) b.knots[last].time = b.knots[last - 2].time;
        KnotBuffer7 byPositions;
        byPositions.Assign(b);
        KnotBuffer7 probe;
        probe.Assign(b);
        SmoothFinalInterval(b.View(), target);
        const double d = probe.knots[last].time - probe.knots[last - 1].time;
        const double e = probe.knots[last - 1].time - probe.knots[last - 2].time;
        TrajectoryKnot* const g = byPositions.knots;
        SmoothFinalIntervalOnPositions(g[last - 2], g[last - 1], g[last], target, d, e);
        TrajectoryKnot* const k = probe.knots;
        if (SmoothFinalIntervalOnRemainders(k[last - 2], k[last - 1], k[last], target, d, e))
            ++fast;
        else
            ++general;
        for (uint64_t k = 0; k < b.count; ++k) {
            ASSERT_TRUE(SameKnot(b.knots[k], byPositions.knots[k]))
                << "case " << n << " knot " << k << " " << b.knots[k].position.millions << " "
                << b.knots[k].position.remainder << " vs " << byPositions.knots[k].position.millions << " "
                << byPositions.knots[k].position.remainder;
        }
    }
    EXPECT_GT(fast, 100000);
    EXPECT_GT(general, 50000);
}

TEST(FinishBrakingReachesTarget, BackwardStopEndsAtTheClosedFormDistance) {
    // From v = -1, a = 0 with A = D = 1, J = 1 widened by 1.0000001: a
    // triangle of peak sqrt(|v| J') travels |v| sqrt(|v| / J').
    const LimitRecord L{5, 1, 1, 1};
    const double end = -1 / std::sqrt(1.0000001);
    const KnotSample s = At(0, -1, 0);
    EXPECT_FALSE(BrakingReachesTarget(s, L, MakeExtendedPosition(end + 1e-9)));
    EXPECT_TRUE(BrakingReachesTarget(s, L, MakeExtendedPosition(end - 1e-9)));
}

TEST(FinishBrakingReachesTarget, ExcessAccelerationIsBrakedDownToTheWidenedDeceleration) {
    const LimitRecord L{5, 1, 1, 1};
    const KnotSample s = At(0, -10, 3);
    KnotBuffer11 b;
    b.Reset(s);
    AppendBrakeFromExcessAcceleration(L, s, b.View());
    ASSERT_EQ(b.count, 4u);
    KnotTrajectory t = b.View();
    EXPECT_TRUE(KnotsFollowTheirJerks(t, 1e-12));
    EXPECT_TRUE(EndsAtRest(t, 0));
    EXPECT_EQ(b.knots[2].tag, PhaseTag::HoldBrakingPositive);
    for (uint64_t k = 1; k < b.count; ++k) {
        EXPECT_LE(std::fabs(b.knots[k].jerk), 1.0000001 * L.jerk);
        EXPECT_LE(b.knots[k].acceleration, 1.0000001 * L.deceleration);
    }
    const double end = b.knots[3].position.ToDouble();
    EXPECT_FALSE(BrakingReachesTarget(s, L, MakeExtendedPosition(end + 1e-6)));
    EXPECT_TRUE(BrakingReachesTarget(s, L, MakeExtendedPosition(end - 1e-6)));
    // A forward motion never reaches a target behind by braking alone.
    EXPECT_FALSE(BrakingReachesTarget(At(0, 1, 0), L, MakeExtendedPosition(10)));
}

// A stop slot with the given first knot and last phase jerk.
StopSlot HandStop(double v0, double a0, double lastJerk) {
    StopSlot s;
    KnotBuffer11& b = s.emplace();
    b.Reset(At(0, v0, a0));
    TrajectoryKnot k = b.knots[0];
    k.time = 1;
    k.jerk = lastJerk;
    k.velocity = 0;
    k.acceleration = 0;
    b.View().Push(k);
    return s;
}

TEST(FinishResolveOvershoot, FinalRampIsSnappedOntoTheTarget) {
    // K = (v 0.5, a -1) under J = 1 ramps to rest in 1 s, 1/6 further on.
    const LimitRecord L{5, 2, 2, 1};
    KnotBuffer11 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    Phase(t, 1, -1);  // K: v = 0.5, a = -1 at t = 1
    Phase(t, 0.5, 0);
    Phase(t, 1, 1);
    const ExtendedPosition kpos = b.knots[1].position;
    const StopSlot stop = HandStop(0.5, 1, 1);
    // A target beyond the ramp's end: nothing changes.
    KnotBuffer11 before;
    before.Assign(b);
    EXPECT_TRUE(ResolveOvershoot(stop, t, t, L, Offset(kpos, 1.0 / 6 + 1e-6), 1));
    for (uint64_t k = 0; k < b.count; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k]));
    // A target a little short of the ramp's end: the ramp ends on it.
    const ExtendedPosition target = Offset(kpos, 1.0 / 6 - 1e-9);
    EXPECT_TRUE(ResolveOvershoot(stop, t, t, L, target, 1));
    ASSERT_EQ(b.count, 3u);
    EXPECT_TRUE(SamePosition(b.knots[2].position, target));
    EXPECT_EQ(b.knots[2].time, 2.0);
    EXPECT_EQ(b.knots[2].jerk, 1.0);
    EXPECT_EQ(b.knots[2].tag, PhaseTag::Start);
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
}

TEST(FinishResolveOvershoot, ReferenceThatTurnsBackIsSnappedWithTheWidenedJerk) {
    // The reference starts forward and braking (v 0.5, a -1) and turns back
    // (a hold of -1 for 1 s ends at -0.5). Its ramp to a = 0 with 1.0000001 J
    // ends at rest up to 5e-8, about 1/6 further on.
    const LimitRecord L{5, 2, 2, 1};
    const StopSlot stop = HandStop(0.5, -1, 1);  // no positive first acceleration
    struct Case {
        const char* what;
        double target;
        bool snapped;
    };
    const Case cases[] = {
        {"target short of the ramp's end", 1.0 / 6 - 1e-9, true},
        {"target beyond the ramp's end", 1.0 / 6 + 1e-6, false},
    };
    for (const Case& c : cases) {
        KnotBuffer11 b;
        b.Reset(At(0, 0.5, -1));
        KnotTrajectory t = b.View();
        Phase(t, 1, 0);
        ASSERT_LT(t.GetVelocityRange().minimum, 0);
        const ExtendedPosition target = MakeExtendedPosition(c.target);
        ASSERT_TRUE(ResolveOvershoot(stop, t, t, L, target, 0)) << c.what;
        if (!c.snapped) {
            EXPECT_EQ(b.knots[1].velocity, -0.5) << c.what;
            continue;
        }
        ASSERT_EQ(b.count, 2u) << c.what;
        EXPECT_TRUE(SamePosition(b.knots[1].position, target));
        EXPECT_EQ(b.knots[1].jerk, 1.0000001);
        EXPECT_DOUBLE_EQ(b.knots[1].time, 1 / 1.0000001);
        EXPECT_TRUE(KnotsFollowTheirJerks(t));
    }
}

TEST(FinishResolveOvershoot, StopAfterAReversalIsReplacedWhenBrakingReachesTheTarget) {
    // The stop's last jerk runs against its first velocity: it has turned
    // back. Braking from the first knot (v -1, a 0) ends near -1.
    const LimitRecord L{5, 1, 1, 1};
    struct Case {
        const char* what;
        double lastJerk;
        double target;
        bool replaced;
    };
    const Case cases[] = {
        {"reversed, braking reaches the target", 1.0, -1.5, true},
        {"reversed, braking stops short", 1.0, -0.5, false},
        {"not reversed", -1.0, -1.5, false},
    };
    for (const Case& c : cases) {
        KnotBuffer11 b;
        b.Reset(At(0, -1, 0));
        KnotTrajectory t = b.View();
        Phase(t, 1, 0.5);
        Phase(t, 1, -0.5);
        Phase(t, 3, 0);
        const StopSlot stop = HandStop(-1, 0, c.lastJerk);
        ASSERT_TRUE(ResolveOvershoot(stop, t, t, L, MakeExtendedPosition(c.target), 0)) << c.what;
        if (c.replaced) {
            // Knot 0 kept, then the velocity stop from it.
            EXPECT_TRUE(EndsAtRest(t)) << c.what;
            EXPECT_TRUE(KnotsFollowTheirJerks(t)) << c.what;
            EXPECT_NEAR(t.Last().position.ToDouble(), -1.0, 1e-9) << c.what;
        } else {
            EXPECT_EQ(b.count, 4u) << c.what;
        }
    }
}

TEST(FinishAtTargetFaults, HigherJerkClassSkipsTheOvershootTestsThatNeedTheStop) {
    KnotBuffer11 b;
    RestToRest(b, 0);
    const ExtendedPosition target = MakeExtendedPosition(2.0 + 1e-4);
    const StopSlot none;
    // Classes 0 to 2 read the stop (an empty one is a broken invariant).
    const AsymmetricLimits asym{5, 1, 1, 1};
    EXPECT_EQ(RaisedCode([&] { FinishAtTarget(asym, none, b.View(), b.View(), target, 0); }), FatalErrorCode(9));
    KnotBuffer11 c;
    RestToRest(c, 0);
    const LimitsWithHigherDecelerationAndJerk high{5, 1, 1, 1, 2, 2};
    EXPECT_EQ(RaisedCode([&] { FinishAtTarget(high, none, c.View(), c.View(), target, 0); }), 0u);
    EXPECT_TRUE(SamePosition(c.knots[c.count - 1].position, target));
}

// Moves made of a velocity transition and the class's stop, ending a little
// off a target; finishing puts them on it without leaving the limits.
TEST(FinishAtTarget, PlannedMovesEndExactlyAtTheTargetWithinTheLimits) {
    const uint64_t seed = 99;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i);
        const double V = 0.5 + 5 * u(rng);
        const double A = 0.5 + 3 * u(rng);
        const double D = i % 2 ? A : 0.5 + 3 * u(rng);
        const double J = 1 + 20 * u(rng);
        const LimitRecord L{V, A, D, J};
        const HigherLimits H{D, J};
        const ClassLimits cls = ClassifyLimits(L, H);
        KnotBuffer18 b;
        b.Reset(At(1e7 * (i % 3), 0, 0));
        KnotTrajectory t = b.View();
        ASSERT_TRUE(AppendVelocityTransition(V * (0.3 + 0.7 * u(rng)), {A, D, J}, H, t));
        // The stop from the end of the transition, kept as the slot too.
        StopSlot stop;
        stop.emplace().Reset(t.Last());
        ASSERT_TRUE(AppendStopForLimits(L, H, stop->View()));
        ASSERT_TRUE(t.Append(stop->View()));
        const double residual = (u(rng) - 0.5) * 2e-9 * V * V / A;
        const ExtendedPosition target = Offset(t.Last().position, residual);
        FinishAtTarget(cls, stop, t, t, target, 0);
        EXPECT_TRUE(SamePosition(t.Last().position, target)) << Describe(t);
        EXPECT_TRUE(EndsAtRest(t, 0));
        EXPECT_TRUE(KnotsFollowTheirJerks(t, 1e-5)) << residual;
        EXPECT_TRUE(PhasesWithin(t, 1, A, D, J));
        for (uint64_t k = 0; k < t.Count(); ++k) EXPECT_LE(t.knots[k].velocity, V * kTouch) << Describe(t);
    }
}

}  // namespace
