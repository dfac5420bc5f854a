#include "axis/planner/transitions/axis_velocity_transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "axis/axis_velocity_transition_checks.h"
#include "axis/axis_velocity_transition_reference.h"
#include "axis/planner/transitions/stops.h"
#include "ortelia/ortelia.h"

namespace {

using namespace transition_check;

constexpr uint64_t kSeed = 0x7a3e5120;
constexpr int kCasesPerClass = 1500;

struct TransitionRun {
    KnotBuffer18 buffer;
    bool ok = false;
    KnotTrajectory View() { return buffer.View(); }
};

TransitionRun Transition(double v, double a, double V, const TransitionLimits& L, const HigherLimits& P,
               double position = 12.5) {
    TransitionRun r;
    r.buffer.Reset(KnotSample{MakeExtendedPosition(position), v, a});
    r.ok = AppendVelocityTransition(V, L, P, r.View());
    return r;
}

TransitionLimits NormalOf(const LimitCase& c) { return {c.acceleration, c.deceleration, c.jerk}; }
HigherLimits HigherOf(const LimitCase& c) { return {c.higherDeceleration, c.higherJerk}; }

// What a transition of the case's class may use: the higher deceleration
// only in the classes that carry it, the higher jerk only in class 3.
MotionBounds TransitionBounds(const LimitCase& c) {
    const bool higherDeceleration = c.limitClass == 1 || c.limitClass == 3;
    return MotionBounds{c.acceleration,
                        higherDeceleration ? std::fmax(c.deceleration, c.higherDeceleration) : c.deceleration,
                        c.limitClass == 3 ? c.higherJerk : c.jerk};
}

double EffectiveJerk(const LimitCase& c) { return c.limitClass == 3 ? c.higherJerk : c.jerk; }

double RandomTarget(std::mt19937_64& rng, const LimitCase& c, const StartState& s) {
    switch (rng() % 8) {
        case 0: return s.velocity;
        case 1: return -s.velocity;
        default: return (rng() % 2 ? 1 : -1) * c.velocity * Uniform(rng, 0.02, 1.5);
    }
}

// --- Properties over the seeded table ------------------------------------------

TEST(VelocityTransition, SeededTableReachesTheTargetInsideTheBounds) {
    std::mt19937_64 rng(kSeed);
    int n = 0;
    for (uint32_t cls = 0; cls < 4; ++cls) {
        for (int i = 0; i < kCasesPerClass; ++i, ++n) {
            const LimitCase c = RandomLimitCase(rng, cls);
            const StartState s = RandomStartState(rng, c);
            const double V = RandomTarget(rng, c, s);
            SCOPED_TRACE(DescribeCase(kSeed, n, c, s, V));
            TransitionRun r = Transition(s.velocity, s.acceleration, V, NormalOf(c), HigherOf(c));
            ASSERT_TRUE(r.ok);
            const KnotTrajectory t = r.View();
            ASSERT_TRUE(KnotsFollowTheirJerks(t));
            ASSERT_TRUE(EndsAt(t, V));
            ASSERT_TRUE(StaysWithin(t, TransitionBounds(c)));
            ASSERT_TRUE(CrossesStandstillWithin(t, c.acceleration, EffectiveJerk(c)));
            ASSERT_TRUE(VelocityStaysBetween(t, V, EffectiveJerk(c)));
            // The start knot is handed back as it came.
            EXPECT_EQ(t.knots[0].velocity, s.velocity);
            EXPECT_EQ(t.knots[0].acceleration, s.acceleration);
            EXPECT_EQ(t.knots[0].time, 0.0);
        }
    }
}

// Where the profiles' time-optimal transition plans under the same box (a
// start inside the acceleration window, no reversal of the motion, no use of
// the higher jerk) both must take the same time in the same number of phases.
TEST(VelocityTransition, AgreesWithTheProfilesTimeOptimalTransition) {
    std::mt19937_64 rng(kSeed + 1);
    int compared = 0;
    for (int n = 0; n < 6000; ++n) {
        const uint32_t cls = static_cast<uint32_t>(n % 4);
        const LimitCase c = RandomLimitCase(rng, cls);
        StartState s{Uniform(rng, 0.0, c.velocity), Uniform(rng, -c.deceleration, c.acceleration)};
        if (rng() % 5 == 0) s.acceleration = 0.0;
        const double V = c.velocity * Uniform(rng, 0.02, 1.5);
        const double sign = rng() % 2 ? 1.0 : -1.0;
        // The higher jerk takes over where the normal one overshoots or
        // undershoots; only class 3 has one.
        if (cls == 3) {
            const double a = s.acceleration;
            if (a > 0 && s.velocity + a * a / (2 * c.jerk) > V) continue;
            if (a < 0) continue;
        }
        SCOPED_TRACE(DescribeCase(kSeed + 1, n, c, s, sign * V));
        TransitionRun r = Transition(sign * s.velocity, sign * s.acceleration, sign * V, NormalOf(c), HigherOf(c));
        ASSERT_TRUE(r.ok);
        const KnotTrajectory t = r.View();
        const VelocitySpan span = VelocitySpanOf(t);
        if (sign * span.lowest < 0 || sign * span.highest < 0) continue;
        const transition_reference::ReferencePlan ref = transition_reference::PlanReferenceTransition(
            s.velocity, s.acceleration, V, -c.deceleration, c.acceleration, c.jerk);
        ASSERT_TRUE(ref.planned);
        EXPECT_NEAR(Duration(t), ref.duration, 1e-9 * std::fmax(1.0, ref.duration)) << Describe(t);
        EXPECT_EQ(PhaseCount(t), ref.phases) << Describe(t);
        ++compared;
    }
    EXPECT_GT(compared, 3000);
}

TEST(VelocityTransition, NegativeTargetIsTheMirrorOfThePositiveOne) {
    std::mt19937_64 rng(kSeed + 2);
    for (int n = 0; n < 2000; ++n) {
        const LimitCase c = RandomLimitCase(rng, static_cast<uint32_t>(n % 4));
        const StartState s = RandomStartState(rng, c);
        const double V = c.velocity * Uniform(rng, 0.02, 1.5);
        SCOPED_TRACE(DescribeCase(kSeed + 2, n, c, s, V));
        TransitionRun up = Transition(s.velocity, s.acceleration, V, NormalOf(c), HigherOf(c), 3.0);
        TransitionRun down = Transition(-s.velocity, -s.acceleration, -V, NormalOf(c), HigherOf(c), -3.0);
        ASSERT_TRUE(up.ok && down.ok);
        const KnotTrajectory u = up.View();
        const KnotTrajectory d = down.View();
        ASSERT_EQ(u.Count(), d.Count()) << Describe(u) << Describe(d);
        for (uint64_t i = 0; i < u.Count(); ++i) {
            EXPECT_EQ(u.knots[i].time, d.knots[i].time);
            EXPECT_EQ(u.knots[i].velocity, -d.knots[i].velocity);
            EXPECT_EQ(u.knots[i].acceleration, -d.knots[i].acceleration);
            EXPECT_NEAR(u.knots[i].position.ToDouble(), -d.knots[i].position.ToDouble(), 1e-12);
            if (i > 0) {
                EXPECT_EQ(u.knots[i].jerk, -d.knots[i].jerk);
                EXPECT_EQ(u.knots[i].tag, MirrorPhaseTag(d.knots[i].tag));
            }
        }
    }
}

// --- Closed forms ---------------------------------------------------------------

// From rest to V under acceleration A and jerk J: T = V/A + A/J when the
// acceleration reaches A, else 2 sqrt(V/J); by symmetry the distance is V T/2.
double RestToVelocityTime(double V, double A, double J) {
    return V >= A * A / J ? V / A + A / J : 2 * std::sqrt(V / J);
}

TEST(VelocityTransition, FromRestEveryClassTakesTheClosedFormTime) {
    struct Case {
        double V, A, D, J, HD, HJ;
    };
    const Case cases[] = {
        {2.0, 1.0, 1.0, 4.0, 1.0, 4.0},   // class 0, acceleration reached
        {0.1, 1.0, 1.0, 4.0, 1.0, 4.0},   // class 0, acceleration not reached
        {2.0, 1.0, 3.0, 4.0, 5.0, 4.0},   // class 1
        {2.0, 1.0, 0.5, 4.0, 0.5, 4.0},   // class 2
        {2.0, 1.0, 3.0, 4.0, 5.0, 40.0},  // class 3
        {0.25, 1.0, 3.0, 4.0, 3.0, 40.0},  // class 3, exactly at the limit of reaching A
    };
    for (const Case& c : cases) {
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(::testing::Message() << "V=" << sign * c.V << " A=" << c.A << " D=" << c.D << " HJ=" << c.HJ);
            TransitionRun r = Transition(0.0, 0.0, sign * c.V, {c.A, c.D, c.J}, {c.HD, c.HJ}, 0.0);
            ASSERT_TRUE(r.ok);
            const KnotTrajectory t = r.View();
            const double T = RestToVelocityTime(c.V, c.A, c.J);
            EXPECT_NEAR(Duration(t), T, 1e-12);
            EXPECT_NEAR(t.Last().position.ToDouble(), sign * c.V * T / 2, 1e-12);
            EXPECT_TRUE(KnotsFollowTheirJerks(t));
            EXPECT_TRUE(EndsAt(t, sign * c.V));
            EXPECT_EQ(t.Last().tag, sign > 0 ? PhaseTag::ApproachMaxVelocity : PhaseTag::ApproachMinVelocity);
        }
    }
}

TEST(VelocityTransition, TargetOfZeroFromRestAppendsNothing) {
    for (const HigherLimits P : {HigherLimits{2.0, 10.0}, HigherLimits{3.0, 10.0}, HigherLimits{2.0, 30.0}}) {
        TransitionRun r = Transition(0.0, 0.0, 0.0, {2.0, 2.0, 10.0}, P);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.View().Count(), 1u);
    }
}

// Class 3 from v > V with a < 0 where the higher jerk only just avoids the
// undershoot: a needed jerk within 1e-7 above HJ is fitted in one phase, a
// larger one ramps with HJ and approaches the target from below.
TEST(VelocityTransition, UndershootFitsOnePhaseOnlyWithinTheTolerance) {
    const TransitionLimits L{2.0, 3.0, 5.0};
    const HigherLimits P{3.0, 20.0};
    const double V = 1.0;
    const double a = -2.5;
    struct Case {
        double excess;  // of the needed jerk over HJ, relative
        bool onePhase;
    };
    for (const Case c : {Case{0.5e-7, true}, Case{0.9e-7, true}, Case{5e-7, false}, Case{1e-3, false}}) {
        SCOPED_TRACE(::testing::Message() << "excess " << c.excess);
        const double needed = P.jerk * (1 + c.excess);
        const double v = V + a * a / (2 * needed);
        TransitionRun r = Transition(v, a, V, L, P);
        ASSERT_TRUE(r.ok);
        const KnotTrajectory t = r.View();
        EXPECT_TRUE(KnotsFollowTheirJerks(t));
        EXPECT_TRUE(EndsAt(t, V));
        EXPECT_TRUE(StaysWithin(t, {L.acceleration, P.deceleration, P.jerk}));
        if (c.onePhase) {
            ASSERT_EQ(t.Count(), 2u) << Describe(t);
            EXPECT_NEAR(t.Last().jerk, needed, 1e-9 * needed);
            EXPECT_EQ(t.Last().tag, PhaseTag::ApproachMaxVelocity);
            EXPECT_NEAR(Duration(t), -a / needed, 1e-12);
        } else {
            EXPECT_GT(t.Count(), 2u) << Describe(t);
            EXPECT_LE(t.knots[1].jerk, P.jerk * kLimitFactor);
            EXPECT_LT(VelocitySpanOf(t).lowest, V);
        }
    }
}

// Class 0 overshoot whose fitted jerk lands exactly on J: one phase to (V, 0).
TEST(VelocityTransition, OvershootOnTheJerkLimitIsOnePhase) {
    const double J = 4.0, a = 2.0, V = 3.0;
    const double v = V - a * a / (2 * J);
    TransitionRun r = Transition(v, a, V, {3.0, 3.0, J}, {3.0, J});
    ASSERT_TRUE(r.ok);
    const KnotTrajectory t = r.View();
    ASSERT_EQ(t.Count(), 2u) << Describe(t);
    EXPECT_EQ(t.Last().velocity, V);
    EXPECT_EQ(t.Last().acceleration, 0.0);
    EXPECT_NEAR(t.Last().jerk, -J, 1e-12);
    EXPECT_NEAR(Duration(t), a / J, 1e-15);
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
}

// Class 3 overshoot with J that HJ avoids: the peak velocity stays at V.
TEST(VelocityTransition, HigherJerkAvoidsAnOvershootThatTheNormalJerkMakes) {
    const TransitionLimits L{2.0, 2.0, 4.0};
    const HigherLimits P{2.0, 16.0};
    const double V = 1.0, a = 1.8;
    for (double v : {V - a * a / (2 * 8.0), V - a * a / (2 * 15.0), 0.0 + 1e-3}) {
        if (!(v + a * a / (2 * L.jerk) > V) || !(v + a * a / (2 * P.jerk) <= V)) continue;
        SCOPED_TRACE(::testing::Message() << "v=" << v);
        TransitionRun r = Transition(v, a, V, L, P);
        ASSERT_TRUE(r.ok);
        const KnotTrajectory t = r.View();
        EXPECT_TRUE(KnotsFollowTheirJerks(t));
        EXPECT_TRUE(EndsAt(t, V));
        EXPECT_LE(VelocitySpanOf(t).highest, V * (1 + 1e-12)) << Describe(t);
        EXPECT_TRUE(StaysWithin(t, {L.acceleration, P.deceleration, P.jerk}));
    }
}

// The switch point of an overshoot that only the higher jerk avoids lies on
// both parabolas: the one the start reaches with the point's jerk and the
// final ramp with J into (V, 0). Clamped at standstill, it lies on the
// final ramp's side only where that ramp passes velocity 0.
TEST(FindOvershootSwitchPoint, LiesOnTheStartParabolaAndTheFinalRamp) {
    std::mt19937_64 rng(kSeed + 4);
    int found = 0;
    for (int n = 0; n < 3000; ++n) {
        const double A = Uniform(rng, 0.5, 5.0), D = Uniform(rng, 0.5, 5.0), J = Uniform(rng, 1.0, 20.0);
        const double HJ = J * Uniform(rng, 1.1, 6.0);
        const TransitionLimitsWithHigherDecelerationAndJerk l{A, D, J, D * 1.5, HJ};
        const double V = Uniform(rng, 0.05, 3.0);
        const double a = Uniform(rng, 0.01, 2.0) * A;
        // Overshoot with J, not with HJ.
        const double lo = V - a * a / (2 * J), hi = V - a * a / (2 * HJ);
        const double v = Uniform(rng, lo, hi);
        // Moving backwards, the case exists only where even HJ would pass
        // standstill before the final ramp's acceleration at standstill.
        if (v < 0 && !(v + (a * a - 2 * J * V) / (2 * HJ) > 0)) continue;
        SCOPED_TRACE(::testing::Message() << "case " << n << " V=" << V << " v=" << v << " a=" << a << " J=" << J
                                          << " HJ=" << HJ);
        const std::optional<OvershootSwitchPoint> p = FindOvershootSwitchPoint(V, l, v, a);
        ASSERT_TRUE(p.has_value());
        ++found;
        EXPECT_LE(p->jerk, -HJ * (1 - 1e-12));
        EXPECT_GE(p->jerk, -HJ * kLimitFactor);
        const double onStart = v + (p->acceleration * p->acceleration - a * a) / (2 * p->jerk);
        const double onRamp = V - p->acceleration * p->acceleration / (2 * J);
        const double tol = 1e-9 * std::fmax(1.0, V);
        if (p->velocity > 0) {
            EXPECT_NEAR(p->velocity, onStart, tol);
            EXPECT_NEAR(p->velocity, onRamp, tol);
        } else {
            EXPECT_EQ(p->velocity, 0.0);
            EXPECT_NEAR(onStart, 0.0, tol);
            EXPECT_LE(onRamp, tol);
        }
        EXPECT_GE(p->acceleration, -tol);
        EXPECT_LE(p->acceleration, a * (1 + 1e-12));
    }
    EXPECT_GT(found, 1000);
}

// Class 2 reversal: moving backwards at -1 toward +1 with A 1 and D 4, the
// braking uses up to D and the acceleration is back at A by standstill.
TEST(VelocityTransition, ReversalBrakesWithTheDecelerationAndCrossesStandstillAtTheAcceleration) {
    const TransitionLimits L{1.0, 4.0, 10.0};
    TransitionRun r = Transition(-1.0, 0.0, 1.0, L, {4.0, 10.0});
    ASSERT_TRUE(r.ok);
    const KnotTrajectory t = r.View();
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
    EXPECT_TRUE(EndsAt(t, 1.0));
    EXPECT_TRUE(StaysWithin(t, {L.acceleration, L.deceleration, L.jerk}));
    double peak = 0;
    for (uint64_t i = 0; i < t.Count(); ++i) peak = std::fmax(peak, t.knots[i].acceleration);
    EXPECT_GT(peak, 2.0) << Describe(t);
    // The velocity crosses 0 at the knot where the reduction to A ends.
    bool crossed = false;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        if (t.knots[i - 1].velocity < 0 && t.knots[i].velocity >= 0) {
            EXPECT_EQ(t.knots[i].velocity, 0.0) << Describe(t);
            EXPECT_NEAR(t.knots[i].acceleration, L.acceleration, 1e-12) << Describe(t);
            crossed = true;
        }
    }
    EXPECT_TRUE(crossed) << Describe(t);
}

// Moving backwards at -1 toward +1: class 1 may brake with HD, class 3 with
// HD and HJ; both must be back at the normal acceleration by standstill.
TEST(VelocityTransition, ReversalBrakesWithTheHigherBoundsOfItsClass) {
    struct Case {
        TransitionLimits L;
        HigherLimits P;
        double peakAbove;  // the braking must go beyond this
    };
    const Case cases[] = {
        {{1.0, 2.0, 10.0}, {4.0, 10.0}, 2.0},   // class 1
        {{1.0, 2.0, 10.0}, {4.0, 40.0}, 2.0},   // class 3
        {{1.0, 1.0, 10.0}, {1.0, 40.0}, 0.99},  // class 3 without a higher deceleration
    };
    for (const Case& c : cases) {
        for (double a0 : {0.0, -0.5, 0.5}) {
            SCOPED_TRACE(::testing::Message() << "HD=" << c.P.deceleration << " HJ=" << c.P.jerk << " a0=" << a0);
            TransitionRun r = Transition(-1.0, a0, 1.0, c.L, c.P);
            ASSERT_TRUE(r.ok);
            const KnotTrajectory t = r.View();
            const double jerk = std::fmax(c.L.jerk, c.P.jerk);
            EXPECT_TRUE(KnotsFollowTheirJerks(t));
            EXPECT_TRUE(EndsAt(t, 1.0));
            EXPECT_TRUE(StaysWithin(t, {c.L.acceleration, c.P.deceleration, jerk}));
            EXPECT_TRUE(CrossesStandstillWithin(t, c.L.acceleration, jerk));
            double peak = 0;
            for (uint64_t i = 0; i < t.Count(); ++i)
                if (t.knots[i].velocity < 0) peak = std::fmax(peak, t.knots[i].acceleration);
            EXPECT_GT(peak, c.peakAbove) << Describe(t);
            if (c.P.jerk > c.L.jerk) {
                EXPECT_NEAR(t.knots[1].jerk, c.P.jerk, 1e-9) << Describe(t);
            }
        }
    }
}

// The reversal of class 3 brakes to standstill and then approaches: after
// earlier knots it makes the knots it makes from a fresh start, its times
// moved by the start's.
TEST(VelocityTransition, ReversalWithTheHigherLimitsAfterEarlierKnotsIsTheFreshOneMoved) {
    const TransitionLimits L{1.0, 2.0, 10.0};
    const HigherLimits P{4.0, 40.0};
    constexpr double kStart = 3.25;
    for (double a0 : {0.0, -0.5, 0.5}) {
        SCOPED_TRACE(::testing::Message() << "a0=" << a0);
        TransitionRun fresh = Transition(-1.0, a0, 1.0, L, P);
        ASSERT_TRUE(fresh.ok);
        const uint64_t made = fresh.buffer.count - 1;
        ASSERT_GE(made, 3u);
        KnotBuffer18 b;
        b.Reset(KnotSample{MakeExtendedPosition(12.5), -1.0, a0});
        b.knots[1] = b.knots[0];
        b.knots[1].time = kStart;
        b.knots[1].tag = PhaseTag::Free;
        b.count = 2;
        ASSERT_TRUE(AppendVelocityTransition(1.0, L, P, b.View()));
        ASSERT_EQ(b.count, 2 + made);
        for (uint64_t i = 1; i <= made; ++i) {
            const TrajectoryKnot& k = b.knots[i + 1];
            const TrajectoryKnot& f = fresh.buffer.knots[i];
            EXPECT_EQ(k.position.millions, f.position.millions) << i;
            EXPECT_EQ(k.position.remainder, f.position.remainder) << i;
            EXPECT_EQ(k.velocity, f.velocity) << i;
            EXPECT_EQ(k.acceleration, f.acceleration) << i;
            EXPECT_EQ(k.jerk, f.jerk) << i;
            EXPECT_EQ(k.tag, f.tag) << i;
            EXPECT_NEAR(k.time, kStart + f.time, 1e-12) << i;
        }
    }
}

TEST(VelocityTransition, ReduceExcessAccelerationKeepsTheVelocityFromPassingZero) {
    // Class 2, v < 0 and a > A with the ramp to A ending exactly at 0.
    const TransitionLimits L{1.0, 2.0, 3.0};
    const double a = 2.5;
    const double v = (L.acceleration * L.acceleration - a * a) / (2 * L.jerk);
    TransitionRun r = Transition(v, a, 1.0, L, {2.0, 3.0});
    ASSERT_TRUE(r.ok);
    const KnotTrajectory t = r.View();
    ASSERT_GE(t.Count(), 2u);
    EXPECT_EQ(t.knots[1].velocity, 0.0) << Describe(t);
    EXPECT_EQ(t.knots[1].acceleration, L.acceleration);
    EXPECT_TRUE(EndsAt(t, 1.0));
}

TEST(VelocityTransition, OneFreeSlotFailsAStepThatNeedsTwoPhases) {
    // Class 3 undershoot within the higher jerk: a phase with HJ to the
    // final ramp, then the final ramp with J.
    const TransitionLimits L{2.0, 3.0, 5.0};
    const HigherLimits P{3.0, 20.0};
    const double V = 1.0, a = -2.0;
    const double v = V + a * a / (2 * 8.0);
    KnotBuffer<2> small;
    small.Reset(KnotSample{MakeExtendedPosition(0.0), v, a});
    EXPECT_FALSE(AppendVelocityTransition(V, L, P, small.View()));
    KnotBuffer<3> enough;
    enough.Reset(KnotSample{MakeExtendedPosition(0.0), v, a});
    ASSERT_TRUE(AppendVelocityTransition(V, L, P, enough.View()));
    EXPECT_EQ(enough.count, 3u);
    EXPECT_TRUE(KnotsFollowTheirJerks(enough.View()));
    EXPECT_TRUE(EndsAt(enough.View(), V));
}

TEST(VelocityTransition, UnusableInputIsRefusedAndChangesNothing) {
    const TransitionLimits good{2.0, 2.0, 10.0};
    const HigherLimits higher{2.0, 10.0};
    struct Case {
        double v, a, V;
        TransitionLimits L;
        HigherLimits P;
    };
    const Case cases[] = {
        {0.5, 0.0, 1.0, {0.0, 2.0, 10.0}, higher},
        {0.5, 0.0, 1.0, {2.0, -1.0, 10.0}, higher},
        {0.5, 0.0, 1.0, {2.0, 2.0, NAN}, higher},
        {0.5, 0.0, 1.0, good, {NAN, 10.0}},
        {0.5, 0.0, 1.0, good, {2.0, INFINITY}},
        {NAN, 0.0, 1.0, good, higher},
        {0.5, INFINITY, 1.0, good, higher},
        {0.5, 0.0, INFINITY, good, higher},
        {0.5, 0.0, 0.0, {2.0, 2.0, 0.0}, higher},
    };
    for (const Case& c : cases) {
        KnotBuffer11 b;
        b.Reset(KnotSample{MakeExtendedPosition(1.0), c.v, c.a});
        const TrajectoryKnot before = b.knots[0];
        EXPECT_FALSE(AppendVelocityTransition(c.V, c.L, c.P, b.View()));
        EXPECT_EQ(b.count, 1u);
        EXPECT_TRUE(planner_test::SameKnot(before, b.knots[0]));
    }
}

// The entry tells a usable position by its remainder alone: the position is
// finite exactly where the remainder is, whatever the millions.
TEST(VelocityTransition, APositionIsRefusedExactlyWhereItIsNotFinite) {
    const int64_t millions[] = {0, 1, -1, 123456789, INT64_MAX, -INT64_MAX, INT64_MIN};
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double inRange[] = {0.0, -0.0, tiny, -tiny, 1.0, -2.5, 499999.5, -499999.5};
    const double outOfRange[] = {big, -big, 1e300, -1e300, 5e5, -5e5};
    const double notFinite[] = {INFINITY, -INFINITY, NAN, -NAN};
    for (const int64_t m : millions) {
        for (const double r : outOfRange) {
            const ExtendedPosition p{m, r};
            EXPECT_EQ(std::isfinite(p.ToDouble()), std::isfinite(r)) << m << " " << r;
        }
        for (const double r : notFinite) {
            const ExtendedPosition p{m, r};
            ASSERT_FALSE(std::isfinite(p.ToDouble()));
            KnotBuffer11 b;
            b.Reset(KnotSample{p, 0.5, 0.0});
            const TrajectoryKnot before = b.knots[0];
            EXPECT_FALSE(AppendVelocityTransition(1.0, {2.0, 2.0, 10.0}, {2.0, 10.0}, b.View())) << m << " " << r;
            EXPECT_EQ(b.count, 1u);
            EXPECT_TRUE(planner_test::SameKnot(before, b.knots[0]));
        }
        if (m == INT64_MIN) continue;  // not a position the planner makes
        for (const double r : inRange) {
            const ExtendedPosition p{m, r};
            ASSERT_TRUE(std::isfinite(p.ToDouble()));
            KnotBuffer11 b;
            b.Reset(KnotSample{p, 0.5, 0.0});
            EXPECT_TRUE(AppendVelocityTransition(1.0, {2.0, 2.0, 10.0}, {2.0, 10.0}, b.View())) << m << " " << r;
            EXPECT_TRUE(EndsAt(b.View(), 1.0));
        }
    }
}

// Every kind of target from a moving start, before and after the common
// positive finite one: infinite ones refused, NaN planned as the smallest
// positive velocity (the same knots), zeros of either sign stopped, the
// others reached. Each from every limit class.
TEST(VelocityTransition, EdgeTargetsTakeTheirOwnWays) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double targets[] = {0.0, -0.0, tiny, -tiny, 1e-300, 1.0, -1.0, 0.75, -0.75, 1e3, -1e3, NAN, INFINITY, -INFINITY};
    const TransitionLimits L{2.0, 3.0, 10.0};
    const HigherLimits classes[] = {{3.0, 10.0}, {4.0, 10.0}, {3.0, 20.0}, {2.0, 10.0}};
    const double starts[][2] = {{0.5, 0.0}, {-0.5, 1.0}, {0.0, 0.0}, {1.0, -2.5}};
    for (const HigherLimits& P : classes) {
        for (const auto& s : starts) {
            for (const double V : targets) {
                KnotBuffer18 b;
                b.Reset(KnotSample{MakeExtendedPosition(1.0), s[0], s[1]});
                const TrajectoryKnot before = b.knots[0];
                const bool ok = AppendVelocityTransition(V, L, P, b.View());
                if (std::isinf(V)) {
                    EXPECT_FALSE(ok) << V;
                    EXPECT_EQ(b.count, 1u);
                    EXPECT_TRUE(planner_test::SameKnot(before, b.knots[0]));
                    continue;
                }
                ASSERT_TRUE(ok) << V;
                if (std::isnan(V)) {
                    KnotBuffer18 c;
                    c.Reset(KnotSample{MakeExtendedPosition(1.0), s[0], s[1]});
                    ASSERT_TRUE(AppendVelocityTransition(tiny, L, P, c.View()));
                    ASSERT_EQ(b.count, c.count);
                    for (uint64_t i = 0; i < b.count; ++i) EXPECT_TRUE(planner_test::SameKnot(b.knots[i], c.knots[i]));
                    continue;
                }
                EXPECT_TRUE(EndsAt(b.View(), V == 0 ? 0.0 : V)) << V;
                EXPECT_TRUE(KnotsFollowTheirJerks(b.View())) << V;
            }
        }
    }
}

TEST(VelocityTransition, NotANumberTargetIsTheSmallestPositiveVelocity) {
    TransitionRun r = Transition(0.0, 0.0, NAN, {2.0, 2.0, 10.0}, {2.0, 10.0});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(EndsAt(r.View(), 0.0));
    EXPECT_TRUE(KnotsFollowTheirJerks(r.View()));
}

TEST(VelocityTransition, PlanningAllocatesNothing) {
    std::mt19937_64 rng(kSeed + 3);
    LimitCase cases[64];
    StartState starts[64];
    double targets[64];
    for (int i = 0; i < 64; ++i) {
        cases[i] = RandomLimitCase(rng, static_cast<uint32_t>(i % 4));
        starts[i] = RandomStartState(rng, cases[i]);
        targets[i] = RandomTarget(rng, cases[i], starts[i]);
    }
    KnotBuffer18 b;
    const OrteliaMemStats before = OrteliaGetMemStats();
    int ok = 0;
    for (int i = 0; i < 64; ++i) {
        b.Reset(KnotSample{MakeExtendedPosition(0.0), starts[i].velocity, starts[i].acceleration});
        ok += AppendVelocityTransition(targets[i], NormalOf(cases[i]), HigherOf(cases[i]), b.View()) ? 1 : 0;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_EQ(ok, 64);
}

}  // namespace
