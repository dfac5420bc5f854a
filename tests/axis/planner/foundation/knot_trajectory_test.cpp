#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

TEST(PhaseTagMirror, PairsThePartnersAndIsAnInvolution) {
    const PhaseTag partners[kPhaseTagCount] = {
        PhaseTag::Free,
        PhaseTag::Start,
        PhaseTag::CruiseMinVelocity,
        PhaseTag::CruiseMaxVelocity,
        PhaseTag::HoldAccelerationPositive,
        PhaseTag::HoldBrakingNegative,
        PhaseTag::HoldBrakingPositive,
        PhaseTag::HoldAccelerationNegative,
        PhaseTag::HoldMaxAcceleration,
        PhaseTag::HoldMinAcceleration,
        PhaseTag::ReduceToStandstillNegative,
        PhaseTag::ReduceToStandstillPositive,
        PhaseTag::ApproachMaxVelocity,
        PhaseTag::ApproachMinVelocity,
    };
    for (uint32_t i = 0; i < kPhaseTagCount; ++i) {
        auto tag = static_cast<PhaseTag>(i);
        EXPECT_EQ(MirrorPhaseTag(tag), partners[i]) << i;
        EXPECT_EQ(MirrorPhaseTag(MirrorPhaseTag(tag)), tag) << i;
    }
}

TEST(PhaseTagMirrorDeathTest, ValueOutsideTheTagsTraps) {
    EXPECT_DEATH(MirrorPhaseTag(static_cast<PhaseTag>(14)), "");
}

TEST(KnotTrajectoryAppend, AppendPhaseIntegratesAndTakesTheGivenEndAcceleration) {
    KnotBuffer7 b;
    b.Reset(At(1e12 + 0.5, 2.0, -1.0));
    KnotTrajectory t = b.View();
    ASSERT_TRUE(t.AppendPhase(0.75, 8.0, 5.0, PhaseTag::Free));
    ASSERT_EQ(t.Count(), 2u);
    const TrajectoryKnot& k = t.Last();
    QuadState q = QuadOf(b.knots[0]).After(0.75, 8.0);
    EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-9);
    EXPECT_NEAR(k.velocity, static_cast<double>(q.v), 1e-14);
    EXPECT_EQ(k.acceleration, 5.0);  // as given, not integrated
    EXPECT_EQ(k.time, 0.75);
    EXPECT_EQ(k.jerk, 8.0);
    EXPECT_EQ(k.tag, PhaseTag::Free);
}

TEST(KnotTrajectoryAppend, FullStorageRefusesEveryAppendAndChangesNothing) {
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(t.AppendPhase(0.1, 0.0, 0.0, PhaseTag::Free));
    ASSERT_EQ(t.Count(), 7u);
    KnotBuffer7 before;
    before.Assign(b);

    EXPECT_FALSE(t.AppendPhase(0.1, 0.0, 0.0, PhaseTag::Free));
    JerkPhaseAppendResult r = t.AppendJerkPhaseToVelocity(2.0, 1.0, kJerkPositive, PhaseTag::Free);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, kTrajectoryFull);
    KnotBuffer7 two;
    two.Reset(At(0, 0, 0));
    two.View().AppendPhase(1, 0, 0, PhaseTag::Free);
    EXPECT_FALSE(t.Append(two.View()));
    EXPECT_EQ(RaisedCode([&] { AppendPhaseToVelocityAndAcceleration(t, 2, 0, 1, 1, PhaseTag::Free); }),
              FatalErrorCode(kFatalAbsentValue));

    ASSERT_EQ(t.Count(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(SameKnot(b.knots[i], before.knots[i])) << i;
}

// Full once the count reaches the capacity, and always for a capacity of
// none or of one knot; any count beyond the capacity is full as well.
TEST(KnotTrajectoryAppend, IsFullFromTheCapacityOnAndForStoragesOfOneOrNone) {
    TrajectoryKnot knots[12];
    for (uint32_t capacity = 0; capacity <= 12; ++capacity) {
        for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{11}, uint64_t{12},
                               uint64_t{13}, uint64_t{1} << 32, (uint64_t{1} << 32) + 1, ~uint64_t{0}}) {
            uint64_t c = count;
            const KnotTrajectory t{knots, &c, capacity};
            const bool full = capacity <= 1 || count >= capacity;
            EXPECT_EQ(t.IsFull(), full) << capacity << " " << count;
        }
    }
    // pushes take knots until the count reaches the capacity
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    int pushed = 0;
    while (t.Push(t.Last())) ++pushed;
    EXPECT_EQ(pushed, 6);
    EXPECT_EQ(t.Count(), 7u);
}

TEST(KnotTrajectoryAppend, EmptyTrajectoryLacksTheKnotToAppendTo) {
    KnotBuffer7 b;
    EXPECT_EQ(RaisedCode([&] { b.View().AppendPhase(1, 0, 0, PhaseTag::Free); }), FatalErrorCode(kFatalAbsentValue));
}

TEST(KnotTrajectoryAppend, JerkPhaseToVelocityReachesTheTargetExactly) {
    KnotBuffer7 b;
    b.Reset(At(-3e13, 1.0, 2.0));
    KnotTrajectory t = b.View();
    JerkPhaseAppendResult r = t.AppendJerkPhaseToVelocity(4.0, 3.0, kJerkPositive, PhaseTag::HoldMaxAcceleration);
    ASSERT_TRUE(r.ok);
    const TrajectoryKnot& k = t.Last();
    // 3/2 t^2 + 2 t - 3 = 0
    const double dt = (-2 + std::sqrt(4 + 18.0)) / 3;
    EXPECT_NEAR(k.time, dt, 1e-15);
    EXPECT_EQ(k.velocity, 4.0);
    EXPECT_NEAR(k.acceleration, 2 + 3 * dt, 1e-14);
    EXPECT_EQ(k.jerk, 3.0);
    EXPECT_EQ(k.tag, PhaseTag::HoldMaxAcceleration);
    EXPECT_LT(Abs(Exact(k.position) - QuadOf(b.knots[0]).After(k.time, 3.0).p), 1e-9);

    // Already at the target velocity: a phase of duration 0.
    r = t.AppendJerkPhaseToVelocity(4.0, 3.0, kJerkNegative, PhaseTag::Free);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(t.Last().time, k.time);
    EXPECT_EQ(t.Last().jerk, -3.0);

    // A target that this direction can never reach.
    b.Reset(At(0, 1.0, 0.0));
    r = t.AppendJerkPhaseToVelocity(2.0, 3.0, kJerkNegative, PhaseTag::Free);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, kVelocityNeverReached);
    EXPECT_EQ(t.Count(), 1u);
}

TEST(KnotTrajectoryAppendDeathTest, UnknownDirectionTraps) {
    KnotBuffer7 b;
    b.Reset(At(0, 0, 0));
    EXPECT_DEATH(b.View().AppendJerkPhaseToVelocity(1, 1, 2, PhaseTag::Free), "");
}

struct ToTargetCase {
    const char* name;
    KnotSample start;
    double v1, a1, maxDuration, defaultJerk;
    double duration;  // expected unclamped duration
    bool reachesTarget;
};

TEST(KnotTrajectoryAppend, PhaseToVelocityAndAccelerationCases) {
    const ToTargetCase cases[] = {
        {"cruise of the maximum duration", At(5, 3, 0), 3, 0, 2.5, 0, 2.5, true},
        {"default jerk, nothing to do", At(5, 3, 0), 3, 0, 2.5, 4, 0, true},
        {"acceleration ramped to 0 at the target", At(0, 2, 2), 4, 0, 10, 1, 2, true},
        {"ramp cut by the budget", At(0, 2, 2), 4, 0, 0.5, 1, 0.5, false},
        {"constant acceleration to the velocity", At(0, 1, 2), 5, 2, 10, 0, 2, true},
    };
    for (const ToTargetCase& c : cases) {
        KnotBuffer7 b;
        b.Reset(c.start);
        KnotTrajectory t = b.View();
        KnotPhaseRecord r = AppendPhaseToVelocityAndAcceleration(t, c.v1, c.a1, c.maxDuration, c.defaultJerk,
                                                              PhaseTag::ApproachMaxVelocity);
        ASSERT_EQ(t.Count(), 2u) << c.name;
        EXPECT_NEAR(r.duration, c.duration, 1e-14) << c.name;
        const TrajectoryKnot& k = t.Last();
        EXPECT_EQ(k.time, std::max(r.duration, 0.0)) << c.name;
        EXPECT_EQ(k.jerk, r.jerk) << c.name;
        EXPECT_EQ(k.tag, PhaseTag::ApproachMaxVelocity) << c.name;
        QuadState q = QuadOf(c.start).After(r.duration, r.jerk);
        EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-12) << c.name;
        if (c.reachesTarget) {
            EXPECT_EQ(k.velocity, c.v1) << c.name;
            EXPECT_EQ(k.acceleration, c.a1) << c.name;
            // The fitted jerk really carries the state to the target.
            EXPECT_NEAR(static_cast<double>(q.v), c.v1, 1e-12) << c.name;
            EXPECT_NEAR(static_cast<double>(q.a), c.a1, 1e-12) << c.name;
        } else {
            EXPECT_NEAR(k.velocity, static_cast<double>(q.v), 1e-12) << c.name;
            EXPECT_NEAR(k.acceleration, static_cast<double>(q.a), 1e-12) << c.name;
        }
    }
}

TEST(KnotTrajectoryAppend, AppendingATrajectoryShiftsItsTimesOnly) {
    std::mt19937_64 rng(41);
    KnotBuffer18 a, other;
    BuildRandomTrajectory(a, rng, 4, 100.0);
    BuildRandomTrajectory(other, rng, 5, -7.0);
    const double end = a.View().Last().time;
    ASSERT_TRUE(a.View().Append(other.View()));
    ASSERT_EQ(a.count, 5u + 5u);
    for (int i = 1; i < 6; ++i) {
        TrajectoryKnot want = other.knots[i];
        want.time = end + want.time;
        EXPECT_TRUE(SameKnot(a.knots[4 + i], want)) << i;
    }
    // A one-knot trajectory appends nothing.
    KnotBuffer7 one;
    one.Reset(At(1, 2, 3));
    ASSERT_TRUE(a.View().Append(one.View()));
    EXPECT_EQ(a.count, 10u);
    // A storage appended to itself.
    KnotBuffer18 self;
    BuildRandomTrajectory(self, rng, 3, 0.0);
    const double selfEnd = self.View().Last().time;
    ASSERT_TRUE(self.View().Append(self.View()));
    ASSERT_EQ(self.count, 7u);
    EXPECT_EQ(self.knots[6].time, selfEnd + self.knots[3].time);
    // Exactly filling the capacity is allowed, one more is not.
    KnotBuffer7 seven, six;
    BuildRandomTrajectory(seven, rng, 0, 0.0);
    BuildRandomTrajectory(six, rng, 6, 0.0);
    EXPECT_TRUE(seven.View().Append(six.View()));
    EXPECT_EQ(seven.count, 7u);
    BuildRandomTrajectory(seven, rng, 1, 0.0);
    EXPECT_FALSE(seven.View().Append(six.View()));
    EXPECT_EQ(seven.count, 2u);
}

// Shifting while appending is appending and then shifting what was appended,
// bit for bit, for offsets that carry into the millions or not.
TEST(KnotTrajectoryAppend, AShiftedAppendIsAnAppendThenAnOffset) {
    std::mt19937_64 rng(47);
    KnotBuffer18 base, other;
    BuildRandomTrajectory(base, rng, 3, 100.0);
    BuildRandomTrajectory(other, rng, 5, -7.0);
    for (const ExtendedPosition offset : {ExtendedPosition{0, 0.25}, ExtendedPosition{-2, 499999.75},
                                          ExtendedPosition{7000000, -0.0}}) {
        KnotBuffer18 shifted, reference;
        shifted.Assign(base);
        reference.Assign(base);
        ASSERT_TRUE(shifted.View().AppendShifted(other.View(), offset));
        ASSERT_TRUE(reference.View().Append(other.View()));
        OffsetKnotPositions(offset, {reference.knots + base.count, reference.knots + reference.count});
        ASSERT_EQ(shifted.count, reference.count);
        for (uint64_t i = 0; i < shifted.count; ++i) EXPECT_TRUE(SameKnot(shifted.knots[i], reference.knots[i])) << i;
    }
    // Refused for room like Append, nothing written.
    KnotBuffer7 seven, six;
    BuildRandomTrajectory(seven, rng, 1, 0.0);
    BuildRandomTrajectory(six, rng, 6, 0.0);
    EXPECT_FALSE(seven.View().AppendShifted(six.View(), ExtendedPosition{1, 0.0}));
    EXPECT_EQ(seven.count, 2u);
}

TEST(KnotTrajectoryMirror, TwiceIsTheIdentity) {
    std::mt19937_64 rng(43);
    for (int i = 0; i < 500; ++i) {
        KnotBuffer18 b;
        BuildRandomTrajectory(b, rng, 17, (i % 3 ? 1.0 : -1.0) * std::ldexp(static_cast<double>(rng() % 1000), i % 60));
        if (i % 5 == 0) b.knots[rng() % 18].position.remainder = 500000.0;  // the edge of the range
        KnotBuffer18 original;
        original.Assign(b);
        b.View().Mirror();
        for (int k = 0; k < 18; ++k) {
            ASSERT_TRUE(Exact(b.knots[k].position) == -Exact(original.knots[k].position));
            ASSERT_TRUE(RemainderInRange(b.knots[k].position));
            ASSERT_EQ(b.knots[k].velocity, -original.knots[k].velocity);
        }
        b.View().Mirror();
        for (int k = 0; k < 18; ++k) ASSERT_TRUE(SameKnot(b.knots[k], original.knots[k])) << i << " " << k;
    }
}

TEST(KnotTrajectoryMirror, MirroredTrajectoryEvaluatesToTheNegatedState) {
    std::mt19937_64 rng(47);
    KnotBuffer18 b, m;
    BuildRandomTrajectory(b, rng, 17, 1e9 + 0.25);
    m.Assign(b);
    m.View().Mirror();
    EXPECT_EQ(m.knots[0].tag, b.knots[0].tag);
    EXPECT_EQ(m.knots[0].jerk, b.knots[0].jerk);
    for (int k = 1; k < 18; ++k) {
        EXPECT_EQ(m.knots[k].jerk, -b.knots[k].jerk);
        EXPECT_EQ(m.knots[k].tag, MirrorPhaseTag(b.knots[k].tag));
    }
    const double end = b.View().Last().time;
    for (int i = 0; i <= 200; ++i) {
        double t = end * i / 200;
        KnotSample s = *b.View().Evaluate(t), n = *m.View().Evaluate(t);
        ASSERT_LT(Abs(Exact(n.position) + Exact(s.position)), 1e-9);
        ASSERT_NEAR(n.velocity, -s.velocity, 1e-12);
        ASSERT_NEAR(n.acceleration, -s.acceleration, 1e-12);
    }
}

// Mirror takes a shorter way for remainders inside the range; every
// position, normalised or not, must still come out as Negate gives it.
TEST(KnotTrajectoryMirror, EveryPositionIsNegatedAsNegateDoes) {
    const double h = kRemainderHalfRange;
    const double remainders[] = {0.0, -0.0, 1.5, -1.5, h, -h, std::nextafter(h, 0.0), std::nextafter(-h, 0.0),
                                 std::nextafter(h, 1e9), std::nextafter(-h, -1e9), 7.5e5, -7.5e5, NAN, INFINITY};
    const int64_t millions[] = {0, 3, -3, kMillionsMax, kMillionsMin, INT64_MIN, kMillionsMax - 1, kMillionsMin + 1};
    for (const int64_t m : millions) {
        KnotBuffer18 b;
        b.Reset(At(0, 0, 0));
        const KnotTrajectory t = b.View();
        // one knot for each remainder, the first knot included
        for (size_t i = 0; i < std::size(remainders); ++i) {
            if (i > 0) {
                ASSERT_TRUE(t.AppendPhase(0.5, 1.0, 0.0, PhaseTag::Free));
            }
            t.Last().position = ExtendedPosition{m, remainders[i]};
        }
        KnotBuffer18 original;
        original.Assign(b);
        t.Mirror();
        for (uint64_t k = 0; k < t.Count(); ++k) {
            const ExtendedPosition want = ExtendedPosition::Negate(original.knots[k].position);
            const ExtendedPosition& got = b.knots[k].position;
            EXPECT_EQ(got.millions, want.millions) << m << " " << original.knots[k].position.remainder;
            EXPECT_EQ(std::bit_cast<uint64_t>(got.remainder), std::bit_cast<uint64_t>(want.remainder))
                << m << " " << original.knots[k].position.remainder;
        }
    }
}

TEST(KnotTrajectoryTags, ClearStartTagsNeverTouchesTheFirstKnot) {
    KnotBuffer7 b;
    b.Reset(At(0, 0, 0));
    KnotTrajectory t = b.View();
    t.AppendPhase(1, 0, 0, PhaseTag::Start);
    t.AppendPhase(1, 0, 0, PhaseTag::CruiseMaxVelocity);
    t.AppendPhase(1, 0, 0, PhaseTag::Start);
    t.ClearStartTags();
    EXPECT_EQ(b.knots[0].tag, PhaseTag::Start);
    EXPECT_EQ(b.knots[1].tag, PhaseTag::Free);
    EXPECT_EQ(b.knots[2].tag, PhaseTag::CruiseMaxVelocity);
    EXPECT_EQ(b.knots[3].tag, PhaseTag::Free);
}

TEST(KnotTrajectoryVelocityRange, PositiveAccelerationsGiveTheEndVelocities) {
    KnotBuffer7 b;
    b.Reset(At(0, -1, 0.5));
    KnotTrajectory t = b.View();
    t.AppendPhase(1, 2, 2.5, PhaseTag::Free);
    t.AppendPhase(1, -2, 0.5, PhaseTag::Free);
    VelocityRange r = t.GetVelocityRange();
    EXPECT_EQ(r.minimum, b.knots[0].velocity);
    EXPECT_EQ(r.maximum, b.knots[2].velocity);
}

TEST(KnotTrajectoryVelocityRange, ContainsEverySampledVelocityAndItsExtremes) {
    std::mt19937_64 rng(53);
    for (int i = 0; i < 300; ++i) {
        KnotBuffer18 b;
        BuildRandomTrajectory(b, rng, 12, 0.0);
        KnotTrajectory t = b.View();
        VelocityRange r = t.GetVelocityRange();
        double lo = 1e300, hi = -1e300;
        const double end = t.Last().time;
        for (int k = 0; k <= 4000; ++k) {
            double v = t.Evaluate(end * k / 4000)->velocity;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        ASSERT_LE(r.minimum, lo + 1e-12);
        ASSERT_GE(r.maximum, hi - 1e-12);
        // Dense sampling comes within the curvature of one sample step.
        ASSERT_NEAR(r.minimum, lo, 1e-4);
        ASSERT_NEAR(r.maximum, hi, 1e-4);
    }
}

TEST(KnotTrajectoryEditing, OffsetAssignRangeAndAssign) {
    std::mt19937_64 rng(59);
    KnotBuffer11 b;
    BuildRandomTrajectory(b, rng, 8, 12.5);
    KnotBuffer11 copy;
    copy.Assign(b);
    ASSERT_EQ(copy.count, b.count);
    for (uint64_t i = 0; i < b.count; ++i) EXPECT_TRUE(SameKnot(copy.knots[i], b.knots[i]));

    const ExtendedPosition offset{3000000, 0.125};
    OffsetKnotPositions(offset, {b.knots + 2, b.knots + 5});
    for (uint64_t i = 0; i < b.count; ++i) {
        Quad want = Exact(copy.knots[i].position) + (i >= 2 && i < 5 ? Exact(offset) : 0);
        EXPECT_LT(Abs(Exact(b.knots[i].position) - want), 1e-9) << i;
    }

    // A range taken from the storage itself.
    b.Assign(copy);
    b.View().AssignRange(b.knots + 3, b.knots + 9);
    ASSERT_EQ(b.count, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameKnot(b.knots[i], copy.knots[3 + i])) << i;
    // A range larger than the capacity is a broken invariant.
    KnotBuffer7 small;
    EXPECT_EQ(RaisedCode([&] { small.View().AssignRange(copy.knots, copy.knots + 9); }),
              FatalErrorCode(kFatalIndexOutOfBounds));
}

}  // namespace
