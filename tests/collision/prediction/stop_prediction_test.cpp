/*
 * Checks predictions that pair a piecewise constant-jerk profile with a reference time and a
 * space. Expected values come from closed formulas or from comparing two routes to the same
 * quantity, such as a difference profile against the difference of two evaluations. Phase times
 * count from the reference, so advancing a prediction rewrites its profile while the motion in
 * absolute time stays the same. Invalid predictions pass through the operations without becoming
 * valid, and the tests pin what each one answers then.
 */
#include "collision/prediction/stop_prediction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/collision_test_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace collision_test;

// A profile that ends moving: jerk 2 for 0.5 s from (1, 0.5, 3).
CaStopPrediction Moving(int32_t space = 7) {
    FourPhaseProfile p;
    const PhaseBuffer b = p.BeginWrite();
    b.Reset({1.0, 0.5, 3.0});
    // The phase ends at velocity 1 + 0.25 + 0.25 = 1.5, acceleration 0.5 + 1 = 1.5 and position 3
    // + 0.5 + 0.0625 + 0.0417 = 3.6042. Later tests need this end state to be in motion.
    b.AppendPhaseByJerk(0.5, 2.0, false);
    p.Commit();
    return CaStopPrediction(p, kT0, space);
}

// p, v, a of a profile at t by its own closed form (the phase polynomial).
MotionState1D ClosedFormAt(const PhaseRecord& r, double jerk, double tau) {
    // tau counts from the start of the record's phase. Working the polynomial out here keeps the
    // expected values independent of the evaluation under test.
    return {r.velocity + r.acceleration * tau + jerk * tau * tau / 2.0, r.acceleration + jerk * tau,
            r.position + r.velocity * tau + r.acceleration * tau * tau / 2.0 + jerk * tau * tau * tau / 6.0};
}

TEST(StopPredictionTest, BrakingFromSpeedEndsAtTheClosedFormTimeAndDistance) {
    struct Case {
        double v0, d, j;
    };
    // v0 >= D^2/J reaches the deceleration; below it the jerk phases meet.
    const Case cases[] = {{4.0, 2.0, 10.0}, {0.4, 2.0, 10.0}, {2.0, 2.0, 2.0}, {0.01, 5.0, 100.0},
                          {30.0, 8.0, 50.0}};
    for (const Case& c : cases) {
        // The velocity limit of 1e3 is far above each start speed, so only deceleration and jerk
        // shape the stop.
        const CaStopPrediction p = Braking({c.v0, 0.0, 1.5}, Box(1e3, c.d, c.j), 3);
        ASSERT_TRUE(p.IsValid()) << c.v0;
        // For v0 = 4, D = 2, J = 10 the threshold is 0.4, so T = 4/2 + 2/10 = 2.2 s. For v0 =
        // 0.01, D = 5, J = 100 it is 0.25, so T = 2 * sqrt(0.0001) = 0.02 s. The cases 0.4 and 2.0
        // sit on the threshold, where both formulas agree.
        const double T = c.v0 >= c.d * c.d / c.j ? c.v0 / c.d + c.d / c.j : 2.0 * std::sqrt(c.v0 / c.j);
        EXPECT_NEAR(StampDifference(p.GetEndTime(), p.GetReferenceTime()), T, 1e-9) << c.v0;
        // The velocity curve is symmetric about its midpoint, so the mean speed is v0 / 2; the
        // first case covers 4 * 2.2 / 2 = 4.4.
        EXPECT_NEAR(p.GetEndPosition().value - 1.5, c.v0 * T / 2.0, 1e-9) << c.v0;
        EXPECT_EQ(p.GetEndPosition().spaceId, 3);
        const CaEvaluation end = p.EvaluateAt(p.GetEndTime());
        EXPECT_NEAR(end.state.state.velocity, 0.0, 1e-9);
    }
}

TEST(StopPredictionTest, EvaluationUsesTheProfileUpToItsEndAndStandsStillAfter) {
    const CaStopPrediction p = Moving();
    const CaTimeStamp end = p.GetEndTime();
    EXPECT_EQ(end.ns, kT0.ns);
    // The duration goes into the offset and the nanosecond count stays put, so both parts of a
    // stamp are needed to compare times.
    EXPECT_EQ(end.offset, kT0.offset + 0.5);
    const MotionState1D x = ClosedFormAt(p.Phases().records[0], 2.0, 0.5);
    const CaEvaluation at = p.EvaluateAt(end);
    ASSERT_TRUE(at.valid);
    EXPECT_NEAR(at.state.state.velocity, x.velocity, 1e-12);
    EXPECT_NEAR(at.state.state.acceleration, x.acceleration, 1e-12);
    EXPECT_NEAR(at.state.state.position, x.position, 1e-12);
    EXPECT_EQ(at.state.state.spaceId, 7);
    EXPECT_EQ(at.state.state.time, end.ns);
    EXPECT_EQ(at.state.offset, end.offset);

    const CaEvaluation after = p.EvaluateAt({end.ns + 1, end.offset});
    ASSERT_TRUE(after.valid);
    // One nanosecond past the end the velocity drops from 1.5 to 0: beyond its profile a
    // prediction stands at the end position, even if the profile ended moving.
    EXPECT_EQ(after.state.state.velocity, 0.0);
    EXPECT_EQ(after.state.state.acceleration, 0.0);
    EXPECT_EQ(after.state.state.position, p.GetEndPosition().value);
    EXPECT_EQ(after.state.state.time, end.ns + 1);

    // Before the reference time there is nothing to evaluate.
    EXPECT_FALSE(p.EvaluateAt({kT0.ns - 1000, kT0.offset}).valid);
    EXPECT_FALSE(p.EvaluateAt(kCaNoTimeStamp).valid);
    EXPECT_FALSE(CaStopPrediction().EvaluateAt(kT0).valid);
}

TEST(StopPredictionTest, InvalidPredictionAnswersNoValues) {
    const CaStopPrediction p;
    EXPECT_FALSE(p.IsValid());
    // The no-value marker is a NaN, which compares unequal even to itself, so the bit patterns are
    // compared.
    EXPECT_EQ(Bits(p.GetEndPosition().value), kNoValueBits);
    EXPECT_EQ(Bits(p.GetStartPosition().value), kNoValueBits);
    EXPECT_EQ(Bits(p.GetPositionRange().min), kNoValueBits);
    EXPECT_EQ(Bits(p.GetStartState().state.position), kNoValueBits);
    EXPECT_EQ(p.GetStartState().state.time, kCaNoTimeNs);
    EXPECT_FALSE(p.EvaluateWithLimits(0.1, Box(1, 1, 1)).valid);
    CaStopPrediction q;
    // AdvanceTo reports that it could not act, while the two calls after it silently do nothing.
    // None of them may turn an absent profile into a valid one.
    EXPECT_FALSE(q.AdvanceTo(kT0));
    q.ExtendBy(1.0);
    q.ShiftPositions(2.0);
    EXPECT_FALSE(q.IsValid());
    // Reading the profile itself has no neutral answer, so this access raises, unlike the getters
    // above.
    bool raised = false;
    try {
        (void)p.GetProfile().Get();
    } catch (const KyRaised& r) {
        raised = true;
        EXPECT_EQ(r.code, FatalErrorCode(kFatalAbsentValue));
    }
    EXPECT_TRUE(raised);
}

TEST(StopPredictionTest, MinimumGapNeedsOneSpaceAndTwoValidPredictions) {
    const CaStopPrediction a = Ramp(10, 12, 1.0, 4), b = Ramp(2, 5, 1.0, 4);
    // The distance is 10 - 2 = 8 at the start and 12 - 5 = 7 at the end, so the minimum is 7.
    EXPECT_NEAR(a.MinimumGapTo(b).gap, 7.0, 1e-12);
    EXPECT_EQ(a.MinimumGapTo(b).spaceId, 4);
    // The spaces 4 and 5 differ and nothing is converted here, so the answer is no value in no
    // space, not a distance of mixed coordinates.
    const CaGapResult across = a.MinimumGapTo(Ramp(2, 5, 1.0, 5));
    EXPECT_EQ(Bits(across.gap), kNoValueBits);
    EXPECT_EQ(across.spaceId, -1);
    // An invalid other would stop the module in its checked accessor.
    CaStopPrediction invalid;
    const CaGapResult none = a.MinimumGapTo(invalid);
    EXPECT_EQ(Bits(none.gap), kNoValueBits);
    EXPECT_EQ(none.spaceId, -1);
    // Validity has to be checked on both sides, since either prediction may be the invalid one.
    EXPECT_EQ(Bits(invalid.MinimumGapTo(a).gap), kNoValueBits);
}

TEST(StopPredictionTest, ShiftMovesEveryPositionAndZeroChangesNothing) {
    // A fixed seed repeats the same motion on each run, so a failure can be reproduced.
    std::mt19937 rng(11);
    const CaStopPrediction p = RandomBraking(rng, 2.0, 1);
    CaStopPrediction q = p;
    q.ShiftPositions(0.0);
    EXPECT_TRUE(q.IsValid());
    // A profile of n phases has n + 1 records; the last holds the end state, hence the inclusive
    // bound. Comparing bits also tells 0.0 from -0.0.
    for (uint32_t k = 0; k <= p.Phases().Count(); ++k)
        EXPECT_EQ(Bits(q.Phases().records[k].position), Bits(p.Phases().records[k].position));
    CaStopPrediction invalid;
    invalid.ShiftPositions(0.0);
    EXPECT_FALSE(invalid.IsValid());

    q.ShiftPositions(-1.25);
    EXPECT_TRUE(q.IsValid());
    // The factor 1.5 lies past the end, so the standstill position has to move along with the
    // phases.
    for (double f : {0.0, 0.3, 0.7, 1.0, 1.5}) {
        const CaTimeStamp t = StampPlusSeconds(kT0, f * StampDifference(p.GetEndTime(), kT0));
        EXPECT_NEAR(q.EvaluateAt(t).state.state.position, p.EvaluateAt(t).state.state.position - 1.25, 1e-12);
    }
}

TEST(StopPredictionTest, DifferenceEqualsTheDifferenceOfTheEvaluations) {
    std::mt19937 rng(2024);
    for (int n = 0; n < 50; ++n) {
        const CaStopPrediction a = RandomBraking(rng, 4.0, 2), b = RandomBraking(rng, -1.0, 2);
        ASSERT_TRUE(a.IsValid() && b.IsValid()) << n;
        const EightPhaseProfile d = a.DifferenceTo(b);
        ASSERT_TRUE(d.IsValid()) << n;
        // The difference exists only while both profiles run, so it ends with the shorter one.
        const double common = std::fmin(a.Phases().GetEndTime(), b.Phases().GetEndTime());
        EXPECT_NEAR(d.GetEndTime(), common, 1e-12) << n;
        for (int k = 0; k < 200; ++k) {
            // The last sample uses the common end directly, because common * 199 / 199 could round
            // to just past it and fall outside the profile.
            const double t = k == 199 ? common : common * k / 199.0;
            const CaEvaluation ea = a.EvaluateAt(StampPlusSeconds(kT0, t));
            const CaEvaluation eb = b.EvaluateAt(StampPlusSeconds(kT0, t));
            double p, v, acc, j;
            ASSERT_TRUE(d.EvaluateAtTime(t, p, v, acc, j)) << n << " " << t;
            EXPECT_NEAR(p, ea.state.state.position - eb.state.state.position, 1e-9) << n << " " << t;
            EXPECT_NEAR(v, ea.state.state.velocity - eb.state.state.velocity, 1e-9) << n << " " << t;
            EXPECT_NEAR(acc, ea.state.state.acceleration - eb.state.state.acceleration, 1e-9) << n << " " << t;
        }
    }
}

TEST(StopPredictionTest, DifferenceIsEmptyWhenItCannotBeFormed) {
    const CaStopPrediction a = Moving(2);
    EXPECT_FALSE(a.DifferenceTo(Moving(3)).IsValid());
    EXPECT_FALSE(a.DifferenceTo(CaStopPrediction()).IsValid());
    // A standing partner in the same space still has a profile, so the empty results above come
    // from the space and the missing profile.
    EXPECT_TRUE(a.DifferenceTo(Standing(1.0, 2)).IsValid());

    // Three and six phases need nine; a start at time 0.25 is not aligned.
    ThreePhaseProfile three;
    SevenPhaseProfile six;
    three.BeginWrite().Reset({0, 0, 0});
    six.BeginWrite().Reset({0, 0, 0});
    // The alternating jerk keeps neighbouring phases distinct, so they cannot merge and the counts
    // stay at three and six.
    for (int k = 0; k < 3; ++k) three.Buffer().AppendPhaseByJerk(0.1, k % 2 ? 1.0 : -1.0, false);
    for (int k = 0; k < 6; ++k) six.Buffer().AppendPhaseByJerk(0.1, k % 2 ? 1.0 : -1.0, false);
    const EightPhaseProfile nine = ComputeDifferenceProfile(three, six);
    // The capacity is judged by the sum of the phases: 3 + 6 exceeds eight although the first
    // three breakpoints coincide, whereas 3 + 3 fits.
    EXPECT_FALSE(nine.IsValid());
    EXPECT_EQ(nine.Count(), 0u);
    EXPECT_TRUE(ComputeDifferenceProfile(three, three).IsValid());
    // This alters the profile in place, so it has to come after the checks that need a start at
    // time zero.
    three.records[0].time = 0.25;
    EXPECT_FALSE(ComputeDifferenceProfile(three, Moving().Phases()).IsValid());
}

TEST(StopPredictionTest, ExtensionsContinueTheEndStateWithJerkZero) {
    const CaStopPrediction base = Moving();
    const PhaseRecord e = base.Phases().EndRecord();
    const double end = base.Phases().GetEndTime();
    const auto expectContinued = [&](const CaStopPrediction& p, double d) {
        EXPECT_NEAR(p.Phases().GetEndTime(), end + d, 1e-14);
        // The samples stay short of the new end, because a stamp rounded past it would give the
        // standstill and not the continued motion.
        for (double f : {0.25, 0.5, 0.9}) {
            const double tau = f * d;
            const CaEvaluation s = p.EvaluateAt(StampPlusSeconds(kT0, end + tau));
            EXPECT_NEAR(s.state.state.position, e.position + e.velocity * tau + e.acceleration * tau * tau / 2.0, 1e-12);
            EXPECT_NEAR(s.state.state.velocity, e.velocity + e.acceleration * tau, 1e-12);
            EXPECT_NEAR(s.state.state.acceleration, e.acceleration, 1e-12);
        }
    };
    CaStopPrediction by = base;
    by.ExtendBy(0.75);
    EXPECT_TRUE(by.IsValid());
    expectContinued(by, 0.75);
    // A second extension merges into the first: the phases still fit.
    by.ExtendBy(0.25);
    // The base has one phase and the first extension adds a second. The next one lengthens that
    // phase, so repeated extension does not use up the four available.
    EXPECT_EQ(by.Phases().Count(), 2u);
    expectContinued(by, 1.0);

    CaStopPrediction zero = base;
    zero.ExtendBy(0.0);
    // A zero extension must not append an empty phase, which would take up capacity for nothing.
    EXPECT_EQ(zero.Phases().Count(), 1u);

    CaStopPrediction cover = base;
    // Only the other's duration counts: its reference lies 3 s later and its space differs, yet
    // the profile grows from 0.5 s to 1.8 s, which is by 1.3 s.
    cover.ExtendToCover(Ramp(0, 1, 1.8, 1, {kT0.ns + 3'000'000'000, 0.0}));
    expectContinued(cover, 1.3);
    // A shorter other changes nothing.
    cover.ExtendToCover(Ramp(0, 1, 0.2, 1));
    expectContinued(cover, 1.3);
}

TEST(StopPredictionTest, AdvanceMovesTheReferenceForwardOnly) {
    const CaStopPrediction base = Moving();
    CaStopPrediction p = base;
    // A step back of 1e-15 s is treated as rounding: the call succeeds but leaves reference and
    // phases as they were. At 2e-14 s it is refused.
    EXPECT_TRUE(p.AdvanceTo(StampPlusSeconds(kT0, -1e-15)));
    EXPECT_EQ(p.GetReferenceTime().offset, kT0.offset);
    EXPECT_EQ(p.Phases().Count(), 1u);
    EXPECT_FALSE(p.AdvanceTo(StampPlusSeconds(kT0, -2e-14)));
    EXPECT_FALSE(p.AdvanceTo(kCaNoTimeStamp));

    // Within the profile the motion is unchanged, only described from later.
    const CaTimeStamp t = {kT0.ns + 200'000'000, kT0.offset};
    ASSERT_TRUE(p.AdvanceTo(t));
    EXPECT_EQ(p.GetReferenceTime().ns, t.ns);
    // These offsets count from the new reference, 0.2 s after the old one, so 0.3 falls on the
    // former end and 0.31 just beyond it.
    for (double s : {0.0, 0.1, 0.3, 0.31, 0.5}) {
        const CaTimeStamp at = StampPlusSeconds(t, s);
        const double before = StampDifference(at, kT0);
        const CaEvaluation x = p.EvaluateAt(at);
        // The closed form holds only up to the former end at 0.5 s, so later samples are not
        // compared with it.
        if (before <= 0.5) {
            const MotionState1D c = ClosedFormAt(base.Phases().records[0], 2.0, before);
            EXPECT_NEAR(x.state.state.position, c.position, 1e-12) << s;
            EXPECT_NEAR(x.state.state.velocity, c.velocity, 1e-12) << s;
        }
    }
    // The former end is still reached.
    EXPECT_GE(StampDifference(p.GetEndTime(), base.GetEndTime()), 0.0);
}

TEST(StopPredictionTest, AdvancePastTheEndLeavesTheStandstillForTheReserve) {
    // Stop profile ending at 0.3 s.
    const CaStopPrediction base = Braking({0.45, 0.0, 0.0}, Box(10, 100, 20), 1);
    ASSERT_NEAR(base.Phases().GetEndTime(), 0.3, 1e-12);
    CaStopPrediction p = base;
    ASSERT_TRUE(p.AdvanceTo(StampPlusSeconds(kT0, 0.5)));
    // Though the whole motion lies in the past, the profile does not shrink to nothing: it keeps
    // its former length of 0.3 s plus 5e-5 s.
    EXPECT_NEAR(p.Phases().GetEndTime(), 0.30005, 1e-12);
    const TimedMotionState s = p.GetStartState();
    EXPECT_NEAR(s.state.velocity, 0.0, 1e-12);
    EXPECT_NEAR(s.state.acceleration, 0.0, 1e-12);
    EXPECT_NEAR(s.state.position, base.GetEndPosition().value, 1e-12);
    // The start state is stamped with the requested time, not with the moment the motion ended.
    EXPECT_EQ(s.offset, kT0.offset + 0.5);
}

TEST(StopPredictionTest, LimitedEvaluationExtrapolatesInsideTheLimits) {
    const CaStopPrediction p = Moving();
    const PhaseRecord e = p.Phases().EndRecord();
    // The first argument is in seconds from the reference, not a stamp; 0.25 falls inside the 0.5
    // s profile, so the stored phase answers.
    const CaLimitedEvaluation in = p.EvaluateWithLimits(0.25, Box(100, 100, 100));
    ASSERT_TRUE(in.valid);
    EXPECT_NEAR(in.position, ClosedFormAt(p.Phases().records[0], 2.0, 0.25).position, 1e-12);
    // Past the end with jerk 0 (the end acceleration inside the box).
    const CaLimitedEvaluation out = p.EvaluateWithLimits(0.75, Box(100, 100, 100));
    ASSERT_TRUE(out.valid);
    // At 0.75 s the profile has been over for 0.25 s, so the velocity is 1.5 + 1.5 * 0.25 = 1.875.
    // EvaluateAt would report a standstill at that time.
    EXPECT_NEAR(out.velocity, e.velocity + e.acceleration * 0.25, 1e-9);
}

TEST(StopPredictionTest, CycleOperationsAllocateNothing) {
    std::mt19937 rng(5);
    const CaStopPrediction a = RandomBraking(rng, 0.0, 1), b = RandomBraking(rng, 1.0, 1);
    // The counter is read after both predictions exist, so their construction is not counted.
    // Whatever runs before the final comparison is, and must leave the count unchanged.
    const int64_t before = OrteliaGetMemStats().allocations;
    CaStopPrediction c = a;
    c.AdvanceTo(StampPlusSeconds(kT0, 0.01));
    c.ExtendToCover(b);
    c.ShiftPositions(0.5);
    (void)c.EvaluateAt(StampPlusSeconds(kT0, 0.2));
    (void)c.MinimumGapTo(b);
    (void)a.DifferenceTo(b);
    (void)c.GetPositionRange();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace
