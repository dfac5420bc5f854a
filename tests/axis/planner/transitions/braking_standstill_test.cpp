/*
 * Checks the braking that brings a motion with negative velocity to rest under an end acceleration
 * A, a braking bound B and a jerk J, given in that order in the limits. The tests put a start
 * state in a fixed-size knot buffer, let the planner append phases through a view that writes into
 * that buffer, and compare the knots with a reference: phases integrated in higher precision,
 * bounds sampled along the motion, or the same braking built another way. Knot 0 is the start and
 * knot i + 1 ends phase i, which the index arithmetic throughout relies on. Random tests use fixed
 * seeds and trace each case, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/transitions/braking_standstill.h"
#include "braking_test_support.h"
#include "axis/planner_test_support.h"

using namespace planner_test;
using braking_test::kBoundFactor;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Only the first count entries of phases and tags are read; the rest are filler. A phase is a
// duration and a jerk, and tags[i] is expected on the knot that ends phase i.
struct ClosedFormCase {
    const char* name;
    BrakingLimits limits;
    double v0;
    braking_test::Phase phases[3];
    int count;
    PhaseTag tags[3];
};

// From rest at a negative velocity, a = 0: the braking motion in closed form.
TEST(BrakeToStandstill, MatchesTheClosedFormMotion) {
    // Rising from a = 0 to g at jerk 1 gains g * g / 2 of velocity, and falling from g to 1 gains
    // (g * g - 1) / 2. Together they must make up the 1 that is missing, so g * g = 1.5.
    const long double g = std::sqrt(1.5L);  // peak on the reduction curve from v = -1 with A = 1, J = 1
    // The first case in numbers: the ramp takes v from -10 to -8 and a to 2, the hold of 3.25
    // brings v to -1.5, and the reduction gains 2 - 0.5 = 1.5, ending at v = 0 with a = 1.
    const ClosedFormCase cases[] = {
        {"higher bound: ramp, hold B, reduce to A",
         {1, 2, 1},
         -10,
         {{2, 1}, {3.25, 0}, {1, -1}},
         3,
         {PhaseTag::Start, PhaseTag::HoldBrakingPositive, PhaseTag::ReduceToStandstillPositive}},
        {"higher bound, near standstill: no hold",
         {1, 2, 1},
         -1,
         {{g, 1}, {g - 1, -1}, {0, 0}},
         2,
         {PhaseTag::Start, PhaseTag::ReduceToStandstillPositive, PhaseTag::Free}},
        {"end acceleration above the braking bound: B up to standstill",
         {2, 1, 1},
         -5,
         {{1, 1}, {4.5, 0}, {0, 0}},
         2,
         {PhaseTag::Start, PhaseTag::HoldBrakingPositive, PhaseTag::Free}},
        {"equal bounds",
         {1, 1, 1},
         -5,
         {{1, 1}, {4.5, 0}, {0, 0}},
         2,
         {PhaseTag::Start, PhaseTag::HoldBrakingPositive, PhaseTag::Free}},
    };
    for (const ClosedFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        KnotBuffer11 b;
        b.Reset(At(123456789.0, c.v0, 0));
        ASSERT_TRUE(AppendBrakeToStandstill(c.limits, b.View()));
        ASSERT_EQ(b.count, static_cast<uint64_t>(c.count + 1));
        // The reference is integrated from the start knot alone and never reads later knots back,
        // so an error in one phase cannot hide in the next.
        QuadState q = QuadOf(b.knots[0]);
        long double t = 0;
        for (int i = 0; i < c.count; ++i) {
            const TrajectoryKnot& k = b.knots[i + 1];
            q = q.After(c.phases[i].duration, c.phases[i].jerk);
            t += c.phases[i].duration;
            EXPECT_EQ(k.tag, c.tags[i]) << "phase " << i;
            EXPECT_NEAR(k.jerk, static_cast<double>(c.phases[i].jerk), 1e-12) << "phase " << i;
            EXPECT_NEAR(k.time, static_cast<double>(t), 1e-12) << "phase " << i;
            EXPECT_NEAR(k.velocity, static_cast<double>(q.v), 1e-12) << "phase " << i;
            EXPECT_NEAR(k.acceleration, static_cast<double>(q.a), 1e-12) << "phase " << i;
            EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-7) << "phase " << i;
        }
        // Exact on purpose: the last velocity has to be 0 itself, not a rounding residue of the
        // integration.
        EXPECT_EQ(b.View().Last().velocity, 0.0);
        // Standstill is reached with the smaller of the two bounds: A when the reduction has room
        // to run, B when A is at or above it.
        const double endAcceleration = std::min(c.limits.endAcceleration, c.limits.brakingBound);
        EXPECT_NEAR(b.View().Last().acceleration, c.limits.brakingBound > c.limits.endAcceleration
                                                      ? c.limits.endAcceleration
                                                      : endAcceleration,
                    1e-12);
    }
}

TEST(BrakeToStandstill, AtStandstillWithTheEndAccelerationAppendsAZeroLengthPhaseAtMost) {
    const BrakingLimits limitSets[] = {{1, 2, 1}, {2, 1, 3}, {1, 1, 1}};
    for (const BrakingLimits& limits : limitSets) {
        KnotBuffer7 b;
        // The start already has the acceleration the braking would end with, so nothing is left to
        // do: the start knot stays, and one more knot is allowed only if time and position do not
        // move.
        b.Reset(At(5, 0, std::min(limits.endAcceleration, limits.brakingBound)));
        ASSERT_TRUE(AppendBrakeToStandstill(limits, b.View()));
        ASSERT_LE(b.count, 2u);
        EXPECT_EQ(b.View().Last().time, 0.0);
        EXPECT_EQ(b.View().Last().velocity, 0.0);
        EXPECT_EQ(Exact(b.View().Last().position), Exact(b.knots[0].position));
    }
}

TEST(BrakeToStandstill, TooLittleRoomFailsAndLeavesTheTrajectory) {
    KnotBuffer<3> b;
    b.Reset(At(0, -10, 0));
    // This phase coasts, so v is still -10 afterwards and the braking needs three more phases, as
    // in the first closed-form case. They do not fit beside the two knots already held.
    b.View().AppendPhase(0.5, 0.0, 0.0, PhaseTag::Free);
    const KnotBuffer<3> before = b;
    EXPECT_FALSE(AppendBrakeToStandstill({1, 2, 1}, b.View()));
    ASSERT_EQ(b.count, before.count);
    // Only knots below count are compared; the test makes no demand on the storage behind them.
    for (uint64_t k = 0; k < b.count; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k]));
}

TEST(BrakeToStandstill, AStateThatNeverReachesStandstillFromBelowIsRefused) {
    // Moving forward with a small backward acceleration that the jerk
    // removes before the velocity reaches 0.
    KnotBuffer7 b;
    // Jerk 100 removes a = -1 in 0.01, which costs 1 / (2 * 100) = 0.005 of velocity. The motion
    // is then still at v = 0.005 and speeds up from there.
    b.Reset(At(0, 0.01, -1));
    EXPECT_FALSE(AppendBrakeToStandstill({1, 2, 100}, b.View()));
    EXPECT_EQ(b.count, 1u);
}

TEST(ContinueBraking, ATrajectoryThatCoversTheBudgetIsOnlyCut) {
    KnotBuffer7 b;
    b.Reset(At(0, -3, 0.5));
    KnotTrajectory t = b.View();
    t.AppendPhase(1.0, 0.25, 0.75, PhaseTag::Free);
    t.AppendPhase(2.0, 0.0, 0.75, PhaseTag::Free);
    // The two phases cover 3.0, so the budget of 1.5 ends 0.5 into the second one. No knot is
    // added: v goes from -3 to -2.375 and then to -2, with a held at 0.75.
    ASSERT_TRUE(ContinueBraking(1.5, {1, 2, 1}, t));
    ASSERT_EQ(b.count, 3u);
    EXPECT_EQ(t.Last().time, 1.5);
    const QuadState q = QuadOf(b.knots[0]).After(1, 0.25).After(0.5, 0);
    EXPECT_NEAR(t.Last().velocity, static_cast<double>(q.v), 1e-14);
    EXPECT_NEAR(t.Last().acceleration, static_cast<double>(q.a), 1e-14);
    EXPECT_LT(Abs(Exact(t.Last().position) - q.p), 1e-12);
}

// A budget cuts the unbounded construction: the state at the budget is the
// same, and the trajectory spans exactly the budget.
TEST(ContinueBraking, AFiniteBudgetIsAPrefixOfTheWholeBraking) {
    const uint64_t seed = 0x5EED15;
    std::mt19937_64 rng(seed);
    const BrakingLimits limitSets[] = {{1, 2, 1}, {2, 1, 3}, {1.5, 1.5, 0.7}, {0.5, 3, 10}};
    for (int i = 0; i < 400; ++i) {
        const BrakingLimits& limits = limitSets[i % 4];
        const double v0 = timeline_test::Uniform(rng, -15, -0.01);
        const double a0 = timeline_test::Uniform(rng, -2, 2) * limits.brakingBound;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " v0=" << v0 << " a0=" << a0);
        KnotBuffer7 whole;
        whole.Reset(At(0, v0, a0));
        ASSERT_TRUE(ContinueBraking(1e30, limits, whole.View()));
        // With a budget of 1e30 the last phase is practically endless. Its start plus 1 gives a
        // range in which T can fall into any phase, the final one included.
        const double total = whole.knots[whole.count - 2].time + 1.0;
        const double T = timeline_test::Uniform(rng, 0, total);
        KnotBuffer7 part;
        part.Reset(At(0, v0, a0));
        ASSERT_TRUE(ContinueBraking(T, limits, part.View()));
        EXPECT_NEAR(part.View().Last().time, T, 1e-12 * (1 + T));
        const std::optional<KnotSample> s = whole.View().Evaluate(T);
        ASSERT_TRUE(s.has_value());
        EXPECT_NEAR(part.View().Last().velocity, s->velocity, 1e-9 * (1 + std::fabs(v0)));
        EXPECT_NEAR(part.View().Last().acceleration, s->acceleration, 1e-9);
        // The tolerance grows with v0 squared because the braking distance does.
        EXPECT_LT(Abs(Exact(part.View().Last().position) - Exact(s->position)), 1e-8 * (1 + v0 * v0));
    }
}

// Seeded random starts, beyond the bounds too: the braking ends at rest, its
// phases follow their jerks, and once a start beyond the curve has been
// brought back, no sample breaks the braking bound, the reduction curve or
// the end acceleration at standstill.
TEST(BrakeToStandstill, RandomStartsEndAtRestWithinTheBounds) {
    const uint64_t seed = 0xB4A4E5;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        const double A = timeline_test::Uniform(rng, 0.2, 4);
        const double B = (i % 5 == 0) ? A : timeline_test::Uniform(rng, 0.2, 4);
        const double J = timeline_test::Uniform(rng, 0.3, 30);
        const BrakingLimits limits{A, B, J};
        const double m = std::max(A, B);
        // Drawn evenly on a logarithmic scale, so very slow starts, where phases shrink or vanish,
        // come up as often as fast ones.
        const double v0 = -std::exp(timeline_test::Uniform(rng, std::log(1e-3), std::log(30.0)));
        const double a0 = timeline_test::Uniform(rng, -2 * m, 2 * m);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " A=" << A << " B=" << B
                                          << " J=" << J << " v0=" << v0 << " a0=" << a0);
        KnotBuffer7 b;
        b.Reset(At(-4e9, v0, a0));
        ASSERT_TRUE(AppendBrakeToStandstill(limits, b.View()));
        const TrajectoryKnot& end = b.View().Last();
        EXPECT_EQ(end.velocity, 0.0);
        EXPECT_GT(end.acceleration, 0.0);
        ASSERT_EQ(braking_test::CheckPhases(b.View(), J, 1 + std::fabs(v0) + m), "");

        const bool beyond = IsAboveBrakingCurve(v0, a0, limits).has_value();
        if (beyond) {
            // The first phase brings the acceleration down.
            ASSERT_GE(b.count, 2u);
            EXPECT_EQ(b.knots[1].jerk, -J);
        }
        // Velocity at which the reduction curve a * a = A * A - 2 * J * v meets B; below it B is
        // the tighter limit. For A = 1, B = 2, J = 1 it is -1.5, where the hold ends in the first
        // closed-form case.
        const double x0 = B > A ? -(B * B - A * A) / (2 * J) : 0.0;
        const double tol = 1e-9 * (1 + m);
        const std::string broken = braking_test::FirstBrokenSample(
            b.View(), beyond ? 1 : 0, [&](const braking_test::PhaseSample& s) {
                if (s.v < 0 && s.a > B * kBoundFactor + tol) return false;
                // The sign test on s.a is needed because squaring loses it: a strongly negative
                // acceleration would otherwise count as above the curve.
                if (B > A && s.v >= x0 && s.v <= 0 && s.a > 0 && s.a * s.a > (A * A - 2 * J * s.v) * kBoundFactor + tol) {
                    return false;
                }
                return true;
            });
        EXPECT_EQ(broken, "");
        // A start beyond the curve may reach standstill before its acceleration has come down, for
        // example from v = -0.001 with a = 8 and a low jerk, so its end acceleration has no such
        // limit.
        if (!beyond) {
            EXPECT_LE(end.acceleration, (B > A ? A : B) * kBoundFactor + tol);
        }
    }
}

// The whole braking (ContinueBraking without a budget) cut at its first
// standstill crossing: what AppendBrakeToStandstill appends, built the long
// way, in a storage with room to spare.
bool WholeBrakingCutAtStandstill(const BrakingLimits& limits, const KnotTrajectory& t) {
    KnotBuffer11 seed;
    // Building in a separate buffer leaves t and its earlier knots alone until the final Append.
    seed.Reset(t.Last());
    const KnotTrajectory s = seed.View();
    if (!ContinueBraking(1e30, limits, s)) return false;
    const StandstillCrossing c = FindStandstillCrossing(s, limits);
    if (c.kind == kCrossingNone) return false;
    if (c.kind == kCrossingAtKnot) {
        // The crossing lies at the end of phase c.index, which is knot c.index + 1, so c.index + 2
        // knots remain. The condition keeps the count from growing.
        if (c.index + 2 < seed.count) seed.count = c.index + 2;
    } else {
        s.TruncateAt(c.time > 0 ? c.time : 0.0);
    }
    // A cut at a computed time leaves a rounding residue in the velocity; it is set to exactly 0
    // so that the knots can match bit for bit.
    s.Last().velocity = 0.0;
    return t.Append(s);
}

// The braking to standstill ends its construction at the crossing instead of
// braking on and cutting back: the same answer and the same knots, bit for
// bit, from starts below, on and above the braking curve, at and around
// standstill, for every order of the bounds, after earlier knots too.
TEST(BrakeToStandstill, EndingAtTheCrossingIsTheWholeBrakingCutBitForBit) {
    const uint64_t seed = 0x5A7D57;
    std::mt19937_64 rng(seed);
    int appended = 0;
    for (int i = 0; i < 40000; ++i) {
        const double A = timeline_test::Uniform(rng, 0.2, 4);
        const int order = i % 3;
        // B equals A, lies below it, or lies above it by a factor of up to 3. The cycle of 3
        // shares no factor with the 16 special starts below, so each of those meets each order.
        const double B = order == 0 ? A : order == 1 ? timeline_test::Uniform(rng, 0.1, A) : A * timeline_test::Uniform(rng, 1, 3);
        const double J = std::exp(timeline_test::Uniform(rng, std::log(0.1), std::log(100.0)));
        const BrakingLimits limits{A, B, J};
        const double m = std::max(A, B);
        double v0 = -std::exp(timeline_test::Uniform(rng, std::log(1e-6), std::log(50.0)));
        double a0 = timeline_test::Uniform(rng, -2.5 * m, 2.5 * m);
        // Starts placed on the borders where a comparison may flip: both signed zeros,
        // accelerations exactly at a bound or one representable step below it, and a velocity so
        // small that its square underflows to 0.
        switch (i % 16) {
            case 1: v0 = -v0; break;                        // moving away
            case 2: v0 = 0.0; break;
            case 3: v0 = -0.0; break;
            case 4: a0 = 0.0; break;
            case 5: a0 = A; break;
            case 6: a0 = B; break;
            case 7: a0 = -B; break;
            case 8: a0 = std::sqrt(std::max(0.0, A * A - 2 * J * v0)); break;  // on the reduction curve
            case 9: a0 = std::nextafter(A, 0.0); break;
            case 10: v0 = -1e-300; break;
            default: break;
        }
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " A=" << A << " B=" << B
                                          << " J=" << J << " v0=" << v0 << " a0=" << a0);
        KnotBuffer11 quick;
        KnotBuffer11 whole;
        quick.Reset(At(-4e9 + i, v0, a0));
        if (i % 4 == 3) quick.View().AppendPhase(0.25, 0.5 * J, a0, PhaseTag::Free);  // earlier knots
        // Copied after the optional earlier phase, so both constructions begin from identical
        // knots.
        whole = quick;
        const bool quickOk = AppendBrakeToStandstill(limits, quick.View());
        const bool wholeOk = WholeBrakingCutAtStandstill(limits, whole.View());
        ASSERT_EQ(quickOk, wholeOk);
        if (!quickOk) continue;
        ++appended;
        ASSERT_EQ(quick.count, whole.count);
        for (uint64_t k = 0; k < quick.count; ++k) ASSERT_TRUE(SameKnot(quick.knots[k], whole.knots[k])) << "knot " << k;
    }
    // Cases refused by both sides pass the loop without any knot comparison, so this makes sure
    // that most of them really were compared.
    EXPECT_GT(appended, 30000);
}

}  // namespace
