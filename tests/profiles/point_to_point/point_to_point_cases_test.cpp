// Named cases of the point-to-point planner, its frames, its failures and
// its allocation behaviour.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "ortelia/ortelia.h"
#include "profiles/profile_checks.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

using test::Dump;
using test::PhasesChain;
using test::StaysInBox;

void ExpectPhases(const Profile& p, std::initializer_list<double> jerks, std::initializer_list<double> durations) {
    ASSERT_EQ(p.Count(), jerks.size()) << Dump(p);
    uint32_t i = 0;
    auto d = durations.begin();
    for (double j : jerks) {
        EXPECT_EQ(p.records[i].jerk, j) << "phase " << i << "\n" << Dump(p);
        EXPECT_NEAR(p.records[i + 1].time - p.records[i].time, *d, 1e-9) << "phase " << i;
        ++i;
        ++d;
    }
}

TEST(PointToPointCases, StartEqualToTargetIsASingleRecord) {
    SevenPhaseProfile p;
    ASSERT_TRUE(PlanPointToPointMove(p.Buffer(), {0.5, 0.25, 3}, {0.5, 0.25, 3}, {-1, 1, -1, 1, -1, 1}));
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.GetStartPosition(), 3.0);
}

TEST(PointToPointCases, RestToRestShapes) {
    SevenPhaseProfile p;
    ASSERT_TRUE(PlanPointToPointMove(p.Buffer(), {0, 0, 0}, {0, 0, 20}, {-2, 2, -1, 1, -1, 1}));
    ExpectPhases(p, {1, 0, -1, 0, -1, 0, 1}, {1, 1, 1, 7, 1, 1, 1});
    EXPECT_EQ(p.records[3].velocity, 2.0);
    // Zero-length plateaus are not appended.
    ASSERT_TRUE(PlanPointToPointMove(p.Buffer(), {0, 0, 0}, {0, 0, 20}, {-1, 1, -1, 1, -1, 1}));
    ExpectPhases(p, {1, -1, 0, -1, 1}, {1, 1, 18, 1, 1});
    // vmin does not matter from rest to rest: the move never reverses.
    SevenPhaseProfile q;
    for (double vmin : {-2.0, -0.5, 0.0}) {
        ASSERT_TRUE(PlanPointToPointMove(q.Buffer(), {0, 0, 0}, {0, 0, 20}, {vmin, 1, -1, 1, -1, 1}));
        ASSERT_EQ(q.Count(), p.Count());
        for (uint32_t k = 0; k <= p.Count(); ++k) {
            EXPECT_EQ(q.records[k].time, p.records[k].time);
            EXPECT_EQ(q.records[k].position, p.records[k].position);
        }
    }
}

TEST(PointToPointCases, Refusals) {
    SevenPhaseProfile p;
    // Backwards in a forward-only box.
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), {0, 0, 5}, {0, 0, 1}, {0, 1, -1, 1, -1, 1}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), {0, 0, 1}, {0, 0, 5}, {-1, 0, -1, 1, -1, 1}));
    // Bad boxes, NaN included.
    const MotionState1D s{0, 0, 0}, t{0, 0, 1};
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, t, {1, 1, -1, 1, -1, 1}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, t, {-1, 1, 0, 1, -1, 1}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, t, {-1, 1, -1, 1, -1, 0}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, t, {-1, NAN, -1, 1, -1, 1}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, t, {-1, 1, -1, 1, NAN, 1}));
    // Non-finite states.
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), {NAN, 0, 0}, t, {-1, 1, -1, 1, -1, 1}));
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, {0, 0, INFINITY}, {-1, 1, -1, 1, -1, 1}));
    // Target outside the box beyond 1e-10.
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, {1 + 1e-9, 0, 10}, {-1, 1, -1, 1, -1, 1}));
    // A target at vmax whose acceleration comes from outside the range.
    const LimitBox box{-1, 1, -1, 1, -1, 1};
    EXPECT_FALSE(PlanPointToPointMove(p.Buffer(), s, {1, -1e-9, 10}, box));
    EXPECT_TRUE(PlanPointToPointMove(p.Buffer(), s, {1, -1e-11, 10}, box));
    EXPECT_EQ(p.GetEndState().acceleration, -1e-11);
    // A buffer below seven phases, and a five-phase profile as the writer.
    FixedProfile<6> six;
    EXPECT_FALSE(PlanPointToPointMove(six.Buffer(), s, t, box));
    EXPECT_EQ(six.Count(), 0u);
    FivePhaseProfile five;
    EXPECT_FALSE(PlanMoveIntoProfile(s, t, box, five));
    EXPECT_FALSE(five.IsValid());
}

TEST(PointToPointCases, StartAboveVmaxPassesThroughItByTwoVelocityChanges) {
    const LimitBox box{-2, 2, -1, 1, -1, 1};
    const MotionState1D s{3, 0, 0};
    // A stop from 3 covers 6; 3 -> 2, cruise, 2 -> 0 needs 8. In between the
    // move passes vmax while still braking.
    const MotionState1D t{0, 0, 7};
    EXPECT_TRUE(NeedsVelocityLimitApproach(s, t, box));
    SevenPhaseProfile p;
    ASSERT_TRUE(PlanPointToPointMove(p.Buffer(), s, t, box));
    EXPECT_EQ(p.GetEndPosition(), 7.0);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9)) << Dump(p);
    bool junction = false;
    for (uint32_t k = 1; k < p.Count(); ++k) {
        if (p.records[k].velocity == 2.0) {
            junction = true;
            EXPECT_LT(p.records[k].acceleration, 0.0);
            // From the junction on the move stays inside the box.
            SevenPhaseProfile tail = p;
            tail.DropPrefix(p.records[k].time);
            EXPECT_TRUE(StaysInBox(tail.Buffer(), box, 1e-9)) << Dump(tail);
        }
    }
    EXPECT_TRUE(junction) << Dump(p);
}

TEST(PointToPointCases, ApproachBisectionCapKeepsTheUncappedResults) {
    // The capped bisection against one that only stops when the interval
    // cannot be halved any more.
    std::mt19937_64 rng(5150);
    std::uniform_real_distribution<double> u(0.0, 1.0), logu(-1.0, 1.0);
    int matched = 0;
    for (int i = 0; i < 300; ++i) {
        const double V = std::pow(10.0, logu(rng));
        const LimitBox box{-V, V, -std::pow(10.0, logu(rng)), std::pow(10.0, logu(rng)), -std::pow(10.0, logu(rng)),
                           std::pow(10.0, logu(rng))};
        const MotionState1D s{V * (1.0 + 2.0 * u(rng)), box.amin * u(rng), 0.0};
        MotionState1D t{V * (2.0 * u(rng) - 1.0), 0.0, 30.0 * u(rng) * V};
        if (i % 2 == 0) {
            // A distance that some junction acceleration matches.
            ThreePhaseProfile first, second;
            const MotionState1D junction{V, box.amin * u(rng), 0.0};
            if (!PlanVelocityTransitionAt(s, junction, box, first.Buffer()) ||
                !PlanVelocityTransitionAt(junction, t, box, second.Buffer()))
                continue;
            // Off by a little: the bisection then cannot meet its own
            // tolerance and halves on towards the end of the interval.
            const double off = i % 4 == 0 ? 0.0 : (u(rng) - 0.5) * std::pow(10.0, -6.0 - 3.0 * (i % 3));
            t.position = first.GetEndPosition() + second.GetEndPosition() + off;
        }
        SevenPhaseProfile a, b;
        const bool ra = detail::PlanVelocityLimitApproachWithCap(a.Buffer(), s, t, box, kApproachBisectionCap);
        const bool rb = detail::PlanVelocityLimitApproachWithCap(b.Buffer(), s, t, box, 1 << 20);
        ASSERT_EQ(ra, rb) << "case " << i;
        if (!ra) continue;
        ++matched;
        EXPECT_NEAR(a.GetEndPosition(), b.GetEndPosition(), 1e-9 * (1.0 + std::fabs(t.position)));
        EXPECT_NEAR(a.GetEndTime(), b.GetEndTime(), 1e-9 * (1.0 + b.GetEndTime()));
        EXPECT_NEAR(a.GetEndPosition(), t.position, 1e-6 * (1.0 + std::fabs(t.position)));
    }
    EXPECT_GT(matched, 20);
}

TEST(PointToPointCases, CruisingAtVmaxIsPlannedByTheClassification) {
    SevenPhaseProfile p;
    const LimitBox box{-2, 2, -1, 1, -1, 1};
    ASSERT_TRUE(PlanPointToPointMove(p.Buffer(), {2, 0, 0}, {0, 0, 50}, box));
    EXPECT_EQ(p.records[0].jerk, 0.0);
    EXPECT_EQ(p.records[1].velocity, 2.0);
    // A stop from 2 takes 3 s over 3; the rest is cruise.
    EXPECT_NEAR(p.records[1].time, 47.0 / 2.0, 1e-12);
    EXPECT_NEAR(p.GetEndTime(), 47.0 / 2.0 + 3.0, 1e-12);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-12));
}

// A cruise whose rise is planned in place plans its stop in place too, past
// the cruise phase: the records must be those of the rise and the stop
// planned on their own and appended after the cruise phase, bit for bit
// (jerks and end record included), for a target at rest of either zero.
TEST(PointToPointCases, CruiseStopPlannedInPlaceIsTheAppendedStop) {
    auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
    std::mt19937_64 rng(3141);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int compared = 0, withoutCruisePhase = 0;
    for (int i = 0; i < 20000; ++i) {
        const double vmax = std::exp(2.0 * u(rng)), amax = std::exp(2.0 * u(rng)), jmax = std::exp(3.0 * u(rng));
        const LimitBox box{i % 3 == 0 ? 0.0 : -vmax, vmax, i % 2 == 0 ? -amax : -std::exp(2.0 * u(rng)), amax,
                           i % 5 == 0 ? -jmax : -std::exp(3.0 * u(rng)), jmax};
        const MotionState1D start{1.2 * vmax * u(rng), amax * u(rng), 0.0};
        const double z = i % 4 == 1 ? -0.0 : 0.0;
        ThreePhaseProfile rise, stop;
        if (!PlanVelocityTransition(rise.BeginWrite(), start, {vmax, 0.0, 0.0}, box, false) ||
            !PlanVelocityTransition(stop.BeginWrite(), {vmax, 0.0, 0.0}, {z, z, 0.0}, box, false))
            continue;
        const double dUp = rise.records[rise.Count()].position, dDown = stop.records[stop.Count()].position;
        // Mostly a cruise phase; every eighth move exactly without one.
        const double length = i % 8 == 0 ? dUp + dDown : dUp + dDown + 5.0 * vmax * (u(rng) + 1.0);
        const MotionState1D target{z, z, length};

        SevenPhaseProfile planned, expected;
        planned.Buffer().Reset(start);
        if (SolveCruiseAtLimit(planned.Buffer(), target, box) == ForwardResult::Failed) continue;
        const PhaseBuffer e = expected.Buffer();
        e.Reset(start);
        e.AppendProfile(kAppendRelative, rise.Buffer());
        const double C = target.position - start.position - dUp - dDown;
        if (C > 0.0) e.AppendPhase(C / vmax, 0.0, 0.0, vmax, e.EndRecord().position + C, false);
        withoutCruisePhase += !(C > 0.0);
        e.AppendProfile(kAppendRelative, stop.Buffer());

        ASSERT_EQ(planned.Count(), expected.Count()) << "case " << i << "\n" << Dump(planned) << Dump(expected);
        for (uint32_t k = 0; k <= planned.Count(); ++k) {
            const PhaseRecord &a = planned.records[k], &b = expected.records[k];
            ASSERT_TRUE(same(a.velocity, b.velocity) && same(a.acceleration, b.acceleration) &&
                        same(a.position, b.position) && same(a.jerk, b.jerk) && same(a.time, b.time))
                << "case " << i << " record " << k << "\n" << Dump(planned) << Dump(expected);
        }
        ++compared;
    }
    EXPECT_GE(compared, 15000);
    EXPECT_GE(withoutCruisePhase, 1000);
}

TEST(PointToPointCases, TargetFrameEndsAtTheTargetVelocity) {
    SevenPhaseProfile p;
    const LimitBox box{-3, 3, -1, 1, -1, 1};
    const MotionState1D target{1.5, 0, 10};
    ASSERT_TRUE(PlanMoveInTargetFrameIntoProfile({0, 0, 0}, target, box, p));
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetEndState().velocity, 1.5);
    EXPECT_NEAR(p.GetEndPosition(), 10 + 1.5 * p.GetEndTime(), 1e-9);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9)) << Dump(p);
    EXPECT_TRUE(StaysInBox(p.Buffer(), box, 1e-9)) << Dump(p);
}

// A point moving with velocity u and acceleration c from p1 at time 0: the
// plan must end on it, in position, velocity and acceleration.
TEST(PointToPointCases, MovingAndAcceleratedFramesEndOnTheMovingTarget) {
    std::mt19937_64 rng(31337);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int planned = 0;
    for (int i = 0; i < 200; ++i) {
        const LimitBox box{-4, 4, -2, 2, -3, 3};
        const double fu = 2.0 * u(rng);
        const double fc = i % 2 ? 0.0 : 0.8 * u(rng);
        const MotionState1D s{2.0 * u(rng), 0.9 * u(rng), 5.0 * u(rng)};
        const double p1 = 20.0 * u(rng);
        SevenPhaseProfile p;
        bool ok;
        if (fc == 0.0)
            ok = PlanPointToPointMoveInMovingFrame(p.Buffer(), s, {fu, 0.0, p1}, box, fu);
        else
            ok = PlanPointToPointMoveInAcceleratedFrame(p.Buffer(), s, {fu, fc, p1}, box, fu, fc);
        if (!ok) continue;
        ++planned;
        const double T = p.GetEndTime();
        const MotionState1D e = p.GetEndState();
        EXPECT_NEAR(e.position, p1 + fu * T + fc * T * T / 2.0, 1e-9 * (1.0 + std::fabs(e.position))) << i;
        EXPECT_NEAR(e.velocity, fu + fc * T, 1e-9 * (1.0 + std::fabs(e.velocity))) << i;
        EXPECT_NEAR(e.acceleration, fc, 1e-12) << i;
        EXPECT_EQ(p.records[0].velocity, s.velocity);
        EXPECT_EQ(p.records[0].position, s.position);
        EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9)) << i << "\n" << Dump(p);
        // Accelerations stay in the caller's box; velocities too in the
        // moving frame (the accelerated frame lifts the velocity bounds).
        const LimitBox check = fc == 0.0 ? box : LimitBox{-1e30, 1e30, box.amin, box.amax, box.jmin, box.jmax};
        EXPECT_TRUE(StaysInBox(p.Buffer(), check, 1e-9))
            << i << "\n"
            << Dump(p);
    }
    EXPECT_GT(planned, 150);
}

TEST(PointToPointCases, PlanningAllocatesNothing) {
    const LimitBox box{-2, 2, -1, 1, -1, 1};
    SevenPhaseProfile p;
    const OrteliaMemStats before = OrteliaGetMemStats();
    EXPECT_TRUE(PlanPointToPointMove(p.Buffer(), {0, 0, 0}, {0, 0, 20}, box));
    EXPECT_TRUE(PlanPointToPointMove(p.Buffer(), {1.5, 0.5, 0}, {-0.5, 0.2, -3}, box));
    EXPECT_TRUE(PlanPointToPointMove(p.Buffer(), {3, 0, 0}, {0, 0, 7}, box));
    EXPECT_TRUE(PlanPointToPointMoveInAcceleratedFrame(p.Buffer(), {0, 0, 0}, {1, 0.2, 5}, box, 1, 0.2));
    EXPECT_TRUE(PlanStopIntoProfile({1, 0.5, 0}, box, p));
    double x, v, a, j;
    EXPECT_TRUE(p.EvaluateAtTime(0.5, x, v, a, j));
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

}  // namespace
