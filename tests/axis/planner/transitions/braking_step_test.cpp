#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/planner/transitions/braking_step.h"
#include "braking_test_support.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Velocity and acceleration after d seconds of jerk j, in long double.
struct VA {
    long double v, a;
};
VA Integrate(double v, double a, double d, double j) {
    const long double t = d;
    return VA{v + a * t + j * t * t / 2, a + j * t};
}

struct ClassifyCase {
    const char* name;
    BrakingLimits limits;
    double v, a;
    uint32_t status;
    uint64_t brakingCase;     // when a candidate
    double endAcceleration;   // NAN: checked by integration only
};

TEST(ClassifyBrakingState, EachCaseEndsWhereItsJerkPhaseLeadsTheState) {
    const double nan = std::nan("");
    const ClassifyCase cases[] = {
        // B > A: hold the higher bound while far from standstill, else -A.
        {"far, higher bound", {1, 2, 1}, 5, -3, kBrakingCandidate, 4, -2},
        {"near, end acceleration", {1, 2, 1}, 2, -3, kBrakingCandidate, 2, -1},
        // B < A.
        {"past standstill", {2, 1, 1}, -1, -3, kBrakingCandidate, 2, -2},
        {"braking bound reached moving", {2, 1, 1}, 3, -2, kBrakingCandidate, 4, -1},
        {"standstill first", {2, 1, 1}, 1, -2, kBrakingCandidate, 0, nan},
        {"standstill first from beyond A", {2, 1, 1}, 3, -3, kBrakingCandidate, 0, nan},
        {"end acceleration past standstill", {2, 1, 1}, 1, -3, kBrakingCandidate, 2, -2},
        // B = A.
        {"equal bounds, moving", {1, 1, 1}, 2, -2, kBrakingCandidate, 4, -1},
        {"equal bounds, past standstill", {1, 1, 1}, 1, -2, kBrakingCandidate, 2, -1},
        // Nothing violated.
        {"inside", {2, 1, 1}, 1, -0.5, kBrakingNotNeeded, 0, 0},
        // The upper side.
        {"upper, higher bound", {1, 2, 1}, -0.5, 1.5, kBrakingInfeasible, 0, 0},
        {"upper, cannot reach standstill at A", {2, 1, 1}, -1, 1.5, kBrakingInfeasible, 0, 0},
        {"upper, reduction to standstill", {2, 1, 1}, -0.5, 1.5, kBrakingCandidate, 1, nan},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BrakingClassification r = ClassifyBrakingState({c.v, c.a}, c.limits);
        ASSERT_EQ(r.status, c.status);
        if (r.status != kBrakingCandidate) continue;
        EXPECT_EQ(r.candidate.nextRegime, c.brakingCase);
        EXPECT_GE(r.candidate.duration, 0.0);
        const VA e = Integrate(c.v, c.a, r.candidate.duration, c.limits.jerk);
        EXPECT_NEAR(static_cast<double>(e.v), r.candidate.endVelocity, 1e-12);
        EXPECT_NEAR(static_cast<double>(e.a), r.candidate.endAcceleration, 1e-12);
        if (!std::isnan(c.endAcceleration)) {
            EXPECT_EQ(r.candidate.endAcceleration, c.endAcceleration);
        }
        if (c.brakingCase <= 1) {
            // The reductions end at standstill with the acceleration between
            // the two bounds.
            EXPECT_EQ(r.candidate.endVelocity, 0.0);
            const double lo = std::min(c.limits.endAcceleration, c.limits.brakingBound);
            const double hi = std::max(c.limits.endAcceleration, c.limits.brakingBound);
            EXPECT_GE(std::fabs(r.candidate.endAcceleration), lo);
            EXPECT_LE(std::fabs(r.candidate.endAcceleration), hi);
        }
    }
}

TEST(StepBrakingRegime, AStateInsideTheCurveAppendsNothing) {
    const BrakingLimits limits{1, 2, 1};
    const KnotSample states[] = {At(0, 0, 0), At(3, -1, 1), At(-2, -5, 2), At(1, 4, -2), At(0, 0.5, 1)};
    for (const KnotSample& s : states) {
        KnotBuffer7 b;
        b.Reset(s);
        const RegimeResult r = StepBrakingRegime(limits, b.View());
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.regime, PhaseTag::Start);
        EXPECT_EQ(b.count, 1u);
    }
}

struct StepCase {
    const char* name;
    BrakingLimits limits;
    double v, a;
    PhaseTag regime;   // for the state as given (a < 0)
    double endVelocity, endAcceleration;
    PhaseTag knotTag;
};

// Each step from a state below the lower curve, and its mirror above the
// upper curve: the knot follows its jerk, and the mirror gives the mirrored
// knot and regime.
TEST(StepBrakingRegime, StepsAndTheirMirrors) {
    const StepCase cases[] = {
        // B > A: the reversal.
        {"past standstill: rise to -A", {1, 2, 1}, -0.5, -2, PhaseTag::HoldAccelerationNegative, -2, -1,
         PhaseTag::Free},
        {"far: rise to -B", {1, 2, 1}, 5, -3, PhaseTag::HoldBrakingNegative, 2.5, -2, PhaseTag::Free},
        {"fit beyond the limit: rise to -A with J", {1, 2, 1}, 1, -2, PhaseTag::HoldAccelerationNegative, -0.5, -1,
         PhaseTag::Free},
        // B < A: the classification; a reduction regime becomes Start.
        {"B < A, standstill first", {2, 1, 1}, 1, -2, PhaseTag::Start, 0, NAN, PhaseTag::Free},
        {"B < A, hold -B", {2, 1, 1}, 3, -2, PhaseTag::HoldBrakingNegative, 1.5, -1, PhaseTag::Free},
        {"B < A, hold -A", {2, 1, 1}, -1, -3, PhaseTag::HoldAccelerationNegative, -3.5, -2, PhaseTag::Free},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            const double sign = mirrored ? -1.0 : 1.0;
            KnotBuffer7 b;
            b.Reset(At(10.0 * sign, sign * c.v, sign * c.a));
            const RegimeResult r = StepBrakingRegime(c.limits, b.View());
            ASSERT_TRUE(r.success);
            EXPECT_EQ(r.regime, mirrored ? MirrorPhaseTag(c.regime) : c.regime);
            ASSERT_EQ(b.count, 2u);
            const TrajectoryKnot& k = b.knots[1];
            EXPECT_EQ(k.velocity, sign * c.endVelocity);
            if (!std::isnan(c.endAcceleration)) {
            EXPECT_EQ(k.acceleration, sign * c.endAcceleration);
        }
            EXPECT_EQ(k.tag, c.knotTag);
            EXPECT_EQ(std::fabs(k.jerk), c.limits.jerk);
            EXPECT_EQ(braking_test::CheckPhases(b.View(), c.limits.jerk, 10), "");
        }
    }
}

TEST(StepBrakingRegime, ReductionRegimeStaysWithAHigherBound) {
    // The same classification through the phase itself keeps the regime.
    KnotBuffer7 b;
    b.Reset(At(0, 1, -2));
    const RegimeResult r = AppendBrakingPhase({2, 1, 1}, JerkPair{-1, 1}, b.View());
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::ReduceToStandstillNegative);
    EXPECT_EQ(b.knots[1].velocity, 0.0);
}

TEST(BrakingReversal, FittedJerkWithinToleranceReachesStandstillAtTheEndAcceleration) {
    const BrakingLimits limits{1, 2, 1};
    // a = -B: the jerk that reaches (0, -A) is (a^2 - A^2) / (2 v).
    const double excesses[] = {1e-9, 5e-8, 9e-8};
    for (double excess : excesses) {
        SCOPED_TRACE(excess);
        const double v = 3.0 / (2 * (1 + excess));
        KnotBuffer7 b;
        b.Reset(At(0, v, -2));
        const RegimeResult r = StepBrakingRegime(limits, b.View());
        ASSERT_TRUE(r.success);
        EXPECT_EQ(r.regime, PhaseTag::HoldAccelerationNegative);
        ASSERT_EQ(b.count, 2u);
        const TrajectoryKnot& k = b.knots[1];
        EXPECT_EQ(k.tag, PhaseTag::ReduceToStandstillNegative);
        EXPECT_EQ(k.velocity, 0.0);
        EXPECT_EQ(k.acceleration, -1.0);
        EXPECT_NEAR(k.jerk, 1 + excess, 1e-15);
        EXPECT_LE(k.jerk, limits.jerk * braking_test::kBoundFactor);
        const VA e = Integrate(v, -2, k.time, k.jerk);
        EXPECT_NEAR(static_cast<double>(e.v), 0.0, 1e-14);
        EXPECT_NEAR(static_cast<double>(e.a), -1.0, 1e-14);
    }
}

TEST(BrakingReversal, FittedJerkJustBeyondToleranceIsFolded) {
    const BrakingLimits limits{1, 2, 1};
    const double v = 3.0 / (2 * (1 + 1.5e-7));
    KnotBuffer7 b;
    b.Reset(At(0, v, -2));
    const RegimeResult r = StepBrakingRegime(limits, b.View());
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::HoldAccelerationNegative);
    const TrajectoryKnot& k = b.knots[1];
    EXPECT_EQ(k.tag, PhaseTag::Free);
    EXPECT_LT(k.jerk, limits.jerk * braking_test::kBoundFactor);
    EXPECT_EQ(k.acceleration, -1.0);
    // The velocity passes standstill just before -A is reached.
    EXPECT_LT(k.velocity, 0.0);
    EXPECT_GT(k.velocity, -1e-6);
    EXPECT_EQ(braking_test::CheckPhases(b.View(), limits.jerk, 1), "");
}

// Random states on both sides of both curves: a step leaves the state on or
// inside the curve it violated, with a phase of jerk J, and the mirrored state
// gives the mirrored trajectory.
TEST(StepBrakingRegime, RandomStatesMirrorAndFollowTheirJerk) {
    const uint64_t seed = 0xB3A4E;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 2000; ++i) {
        const double A = timeline_test::Uniform(rng, 0.2, 3);
        const double B = (i % 3 == 0) ? A : timeline_test::Uniform(rng, 0.2, 3);
        const BrakingLimits limits{A, B, timeline_test::Uniform(rng, 0.5, 20)};
        const double m = std::max(A, B);
        const double v = timeline_test::Uniform(rng, -5, 5);
        const double a = timeline_test::Uniform(rng, -3 * m, 3 * m);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " A=" << A << " B=" << B
                                          << " J=" << limits.jerk << " v=" << v << " a=" << a);
        KnotBuffer7 plain, mirror;
        plain.Reset(At(1e6, v, a));
        mirror.Reset(At(-1e6, -v, -a));
        const RegimeResult r = StepBrakingRegime(limits, plain.View());
        const RegimeResult q = StepBrakingRegime(limits, mirror.View());
        ASSERT_EQ(r.success, q.success);
        if (!r.success) continue;
        EXPECT_EQ(q.regime, MirrorPhaseTag(r.regime));
        ASSERT_EQ(plain.count, mirror.count);
        for (uint64_t k = 0; k < plain.count; ++k) {
            EXPECT_EQ(plain.knots[k].velocity, -mirror.knots[k].velocity);
            EXPECT_EQ(plain.knots[k].acceleration, -mirror.knots[k].acceleration);
            EXPECT_EQ(plain.knots[k].time, mirror.knots[k].time);
        }
        EXPECT_EQ(braking_test::CheckPhases(plain.View(), limits.jerk, 10), "");
        if (plain.count < 2) continue;
        // The phase moves the acceleration toward 0 and ends inside the
        // window of the braking limits.
        const TrajectoryKnot& e = plain.knots[1];
        EXPECT_LE(std::fabs(e.acceleration), std::fabs(a));
        EXPECT_LE(std::fabs(e.acceleration), m * braking_test::kBoundFactor);
        EXPECT_TRUE(e.jerk * a <= 0);
    }
}

// The inline step answers "nothing to do" for a state inside both braking
// curves without the full step: over states on, beside and between the
// curves' pieces (both signs, every ordering of the bounds) it must leave
// what the full step leaves, bit for bit, and both answers must occur.
TEST(StepBrakingRegime, TheInlineTestLeavesWhatTheFullStepLeaves) {
    std::mt19937_64 rng(0x5E1F7);
    int appended = 0;
    int inside = 0;
    for (int i = 0; i < 40000; ++i) {
        const double A = timeline_test::Uniform(rng, 0.2, 3);
        const double B = (i % 3 == 0) ? A : timeline_test::Uniform(rng, 0.2, 3);
        const BrakingLimits limits{A, B, timeline_test::Uniform(rng, 0.5, 20)};
        const double m = std::max(A, B);
        double v = timeline_test::Uniform(rng, -5, 5);
        double a = timeline_test::Uniform(rng, -1.5 * m, 1.5 * m);
        // on a curve's piece: the end acceleration, the bound, the reduction
        if (i % 4 == 1) a = (i % 8 == 1 ? 1 : -1) * (v > 0 ? A : B);
        if (i % 4 == 2 && B > A && v < 0) a = std::sqrt(std::fmax(A * A - 2 * limits.jerk * v, 0.0));
        if (i % 4 == 3) a = std::nextafter(a, i % 2 ? 10.0 : -10.0);
        if (i % 16 == 0) v = i % 32 ? 0.0 : -0.0;
        SCOPED_TRACE(::testing::Message() << "case " << i << " A=" << A << " B=" << B << " J=" << limits.jerk
                                          << " v=" << v << " a=" << a);
        KnotBuffer7 inlined, full;
        inlined.Reset(At(3e6 + 0.5, v, a));
        full.Reset(At(3e6 + 0.5, v, a));
        const RegimeResult r = StepBrakingRegime(limits, inlined.View());
        const RegimeResult q = StepBrakingRegimeOutsideCurves(limits, full.View());
        ASSERT_EQ(r.success, q.success);
        ASSERT_EQ(r.regime, q.regime);
        ASSERT_EQ(inlined.count, full.count);
        for (uint64_t k = 0; k < full.count; ++k) ASSERT_TRUE(SameKnot(inlined.knots[k], full.knots[k])) << k;
        (full.count > 1 ? appended : inside) += 1;
    }
    EXPECT_GT(appended, 4000);
    EXPECT_GT(inside, 4000);
}

TEST(StepBrakingRegime, FullTrajectoryFailsAndStaysAsGiven) {
    const BrakingLimits limitSets[] = {{1, 2, 1}, {2, 1, 1}};
    const double signs[] = {1.0, -1.0};
    for (const BrakingLimits& limits : limitSets) {
        for (double sign : signs) {
            KnotBuffer<2> b;
            b.Reset(At(0, 0, 0));
            b.View().AppendPhase(1.0, 0.0, 0.0, PhaseTag::Free);
            b.knots[1].velocity = sign * 5;
            b.knots[1].acceleration = sign * -3;
            const KnotBuffer<2> before = b;
            const RegimeResult r = StepBrakingRegime(limits, b.View());
            EXPECT_FALSE(r.success);
            ASSERT_EQ(b.count, before.count);
            for (uint64_t k = 0; k < b.count; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k]));
        }
    }
}

}  // namespace
