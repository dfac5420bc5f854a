/*
 * Checks fixed-duration planning in layers: the input check, the planning entry, the solver's test
 * of a single jerk sequence, and the helpers that reverse a sequence or reintegrate records.
 * Several targets come from integrating known phases with RunShape, so a solution is known to
 * exist without asking the planner. Plans are written through a PhaseBuffer taken from a profile
 * that each test keeps alive beside it. Some tests first put marks into the count or record 0,
 * which tells an untouched buffer from one that was reset or rewritten.
 */
#include "profiles/fixed_duration/fixed_duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fixed_duration_support.h"
#include "ortelia/ortelia.h"
#include "profiles/profile_checks.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using fdtest::IsSoundPlan;
using fdtest::Request;

// Bounds are given as velocity, acceleration, jerk, lower before upper: velocity within 2,
// acceleration and jerk within 1. States are written as velocity, acceleration, position.
const LimitBox kBox{-2.0, 2.0, -1.0, 1.0, -1.0, 1.0};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- the input check ---------------------------------------------------------------

struct InputCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and hold
    // only letters, digits or underscores.
    const char* name;
    MotionState1D start;
    MotionState1D target;
    LimitBox box;
    double T;
    // The expected answer of the check. When false, the row also goes through the planner, which
    // must refuse it too.
    bool accepted;
};

class FixedDurationInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(FixedDurationInputs, AreCheckedAsStated) {
    const InputCase& c = GetParam();
    EXPECT_EQ(CheckFixedDurationInputs(c.start, c.target, c.box, c.T), c.accepted);
    if (!c.accepted) {
        // A refused request writes nothing.
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        *b.count = 5;
        // Together with the count of 5 this is a mark. A search that fails on valid input reports
        // a count of 0, so a 5 that survives shows the request was turned down before the buffer
        // was touched.
        b.records[0].position = 123.0;
        EXPECT_FALSE(PlanFixedDurationTransition(c.start, c.target, c.box, c.T, b));
        EXPECT_EQ(b.Count(), 5u);
        EXPECT_EQ(b.records[0].position, 123.0);
    }
}

// Rows come in pairs around an edge. A target velocity of 2 + 1e-10 passes and 2 + 1e-8 does not;
// a duration of -1e-12 passes and -2e-12 does not. At the upper bound a target with acceleration
// -0.5 is refused, since a moment d earlier the velocity was about 2 + 0.5 d, outside the box. A
// start in the same state is accepted because it moves inwards. An acceleration range of 0.5 to 2
// passes, so a bound equal to zero is refused, not a range without zero.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedDurationInputs,
    ::testing::Values(
        InputCase{"plain", {0, 0, 0}, {0, 0, 1}, kBox, 4.0, true},
        InputCase{"positiveAccelerationBox", {0, 1, 0}, {0.5, 1, 1}, {-2, 2, 0.5, 2, -1, 1}, 1.0, true},
        InputCase{"zeroUpperAcceleration", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 0, -1, 1}, 4.0, false},
        InputCase{"zeroLowerAcceleration", {0, 0, 0}, {0, 0, 1}, {-2, 2, 0, 1, -1, 1}, 4.0, false},
        InputCase{"jerkTooSmall", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 1, -1, 0.005}, 4.0, false},
        InputCase{"lowerJerkTooSmall", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 1, -0.005, 1}, 4.0, false},
        InputCase{"emptyVelocityRange", {0, 0, 0}, {0, 0, 1}, {2, 2, -1, 1, -1, 1}, 4.0, false},
        InputCase{"invertedAccelerations", {0, 0, 0}, {0, 0, 1}, {-2, 2, 1, -1, -1, 1}, 4.0, false},
        InputCase{"infiniteBound", {0, 0, 0}, {0, 0, 1}, {-2, kInf, -1, 1, -1, 1}, 4.0, false},
        InputCase{"nanBound", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 1, kNaN, 1}, 4.0, false},
        InputCase{"velocityBeyondRange", {0, 0, 0}, {0, 0, 1}, {-2, 2e8, -1, 1, -1, 1}, 4.0, false},
        InputCase{"accelerationBeyondRange", {0, 0, 0}, {0, 0, 1}, {-2, 2, -2e10, 1, -1, 1}, 4.0, false},
        InputCase{"jerkBeyondRange", {0, 0, 0}, {0, 0, 1}, {-2, 2, -1, 1, -1, 2e15}, 4.0, false},
        InputCase{"targetLeavingUpperBound", {0, 0, 0}, {2, -0.5, 5}, kBox, 4.0, false},
        InputCase{"targetArrivingAtUpperBound", {0, 0, 0}, {2, 0.5, 5}, kBox, 4.0, true},
        InputCase{"targetLeavingLowerBound", {0, 0, 0}, {-2, 0.5, -5}, kBox, 4.0, false},
        InputCase{"targetJustAboveBound", {0, 0, 0}, {2 + 1e-10, 0, 5}, kBox, 4.0, true},
        InputCase{"targetAboveBound", {0, 0, 0}, {2 + 1e-8, 0, 5}, kBox, 4.0, false},
        InputCase{"targetAccelerationOutside", {0, 0, 0}, {0, 1.1, 5}, kBox, 4.0, false},
        InputCase{"startOutside", {2.1, 0, 0}, {0, 0, 5}, kBox, 4.0, false},
        InputCase{"startLeavingBoundIsAccepted", {2, -0.5, 0}, {0, 0, 5}, kBox, 4.0, true},
        InputCase{"nanStart", {kNaN, 0, 0}, {0, 0, 1}, kBox, 4.0, false},
        InputCase{"infiniteTargetPosition", {0, 0, 0}, {0, 0, kInf}, kBox, 4.0, false},
        InputCase{"durationJustBelowZero", {0, 0, 0}, {0, 0, 0}, kBox, -1e-12, true},
        InputCase{"negativeDuration", {0, 0, 0}, {0, 0, 0}, kBox, -2e-12, false},
        InputCase{"nanDuration", {0, 0, 0}, {0, 0, 1}, kBox, kNaN, false},
        InputCase{"infiniteDuration", {0, 0, 0}, {0, 0, 1}, kBox, kInf, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the entry ------------------------------------------------------------------------

TEST(FixedDurationEntry, NeedsSevenPhasesOfRoom) {
    // The request is one that needs no phase at all, so the refusal can come only from the room of
    // the buffer and not from what the plan would use.
    FixedProfile<6> small;
    const PhaseBuffer b = small.Buffer();
    EXPECT_FALSE(PlanFixedDurationTransition({0, 0, 0}, {0, 0, 0}, kBox, 0.0, b));
    SevenPhaseProfile enough;
    EXPECT_TRUE(PlanFixedDurationTransition({0, 0, 0}, {0, 0, 0}, kBox, 0.0, enough.Buffer()));
}

TEST(FixedDurationEntry, ZeroDurationNeedsEqualStates) {
    // Values on both sides of zero that count as no duration; -1e-12 is the lowest one the input
    // check lets through.
    for (double T : {0.0, 5e-13, -1e-12}) {
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        *b.count = 3;
        const MotionState1D s{0.5, 0.25, 7.0};
        ASSERT_TRUE(PlanFixedDurationTransition(s, s, kBox, T, b)) << T;
        // The count was preset to 3, so zero here proves a reset and not just a fresh profile.
        EXPECT_EQ(b.Count(), 0u);
        EXPECT_EQ(b.records[0].velocity, s.velocity);
        EXPECT_EQ(b.records[0].acceleration, s.acceleration);
        EXPECT_EQ(b.records[0].position, s.position);
        // Record 0 gets time 0 even when T is slightly negative or positive.
        EXPECT_EQ(b.records[0].time, 0.0);
        // No time means no motion: a difference of 0.1 in position, or in velocity on the next
        // line, must fail although both states lie inside the box.
        EXPECT_FALSE(PlanFixedDurationTransition(s, {0.5, 0.25, 7.1}, kBox, T, b));
        EXPECT_FALSE(PlanFixedDurationTransition(s, {0.6, 0.25, 7.0}, kBox, T, b));
    }
}

TEST(FixedDurationEntry, PositionsAreAbsolute) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    // The quickest move over this distance takes 10/2 + 2/1 + 1/1 = 8 s, so 9 s leaves a second
    // that the plan has to use up.
    const Request r{{0, 0, 1000}, {0, 0, 1010}, kBox, 9.0};
    ASSERT_TRUE(PlanFixedDurationTransition(r.start, r.target, r.limits, r.duration, b));
    // The start must come back bit for bit, while the end is a result of integration and is
    // compared with a tolerance.
    EXPECT_EQ(b.records[0].position, 1000.0);
    EXPECT_NEAR(b.EndRecord().position, 1010.0, 1e-9);
    EXPECT_TRUE(IsSoundPlan(b, r));
}

TEST(FixedDurationEntry, TooShortADurationFailsWithNothingPlanned) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int planned = 0;
    for (int i = 0; i < 200; ++i) {
        const MotionState1D s{u(rng), 0.5 * u(rng), 0.0}, x{u(rng), 0.0, 5.0 * u(rng)};
        SevenPhaseProfile opt;
        if (!PlanPointToPointMove(opt.Buffer(), s, x, kBox)) continue;
        // The end time of the point-to-point plan serves as the shortest possible duration, so any
        // share below 1 has no solution. Moves under 0.1 s are skipped, which keeps the shortfall
        // at a share of 0.99 to at least 0.001 s.
        const double Tmin = opt.GetEndTime();
        if (Tmin < 0.1) continue;
        ++planned;
        for (double share : {0.5, 0.9, 0.99}) {
            SevenPhaseProfile p;
            const PhaseBuffer b = p.Buffer();
            EXPECT_FALSE(PlanFixedDurationTransition(s, x, kBox, share * Tmin, b)) << share << " of " << Tmin;
            EXPECT_EQ(b.Count(), 0u);
        }
    }
    // Skipped draws would let the loop pass without testing anything, so a minimum number of real
    // cases is required.
    EXPECT_GT(planned, 150);
}

TEST(FixedDurationEntry, EarlierStrategiesWin) {
    // A two-phase request that the limit-jerk three-phase shape fits as well.
    const MotionState1D s{0.2, 0.1, 0.0};
    SevenPhaseProfile shapeProfile;
    std::vector<fdtest::Phase> ph = {{0.6, 0.7}, {-0.4, 0.9}};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(s, ph, kBox, x, T));
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver alone(b);
    // Both strategies must accept the request on their own. Otherwise the strategy number checked
    // below would say nothing about which of two possible answers is preferred.
    ASSERT_TRUE(alone.TryTwoPhase(T, kBox, s, x));
    ASSERT_TRUE(alone.TryLimitJerkThreePhase(T, kBox, s, x));
    FixedDurationSolver solver(b);
    ASSERT_TRUE(solver.Solve(T, kBox, s, x));
    EXPECT_EQ(solver.LastStrategy(), 1u);
}

TEST(FixedDurationEntry, PlanningAllocatesNothing) {
    fdtest::ShapeRandom g(5);
    // Filled completely before the first snapshot, because drawing shapes and growing vectors
    // allocate. Five accepted draws for each of 12 kinds, each with a shortened copy, give 120
    // requests.
    std::vector<Request> requests;
    for (int kind = 1; kind <= 12; ++kind) {
        for (int n = 0; n < 5;) {
            Request r;
            if (!fdtest::DrawShapeRequest(kind, g, r)) continue;
            requests.push_back(r);
            Request shortened = r;
            shortened.duration *= 0.3;  // mostly infeasible: every strategy runs
            requests.push_back(shortened);
            ++n;
        }
    }
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    const OrteliaMemStats before = OrteliaGetMemStats();
    int planned = 0;
    for (const Request& r : requests) planned += PlanFixedDurationTransition(r.start, r.target, r.limits, r.duration, b);
    const OrteliaMemStats after = OrteliaGetMemStats();
    // The running total catches a block that is allocated and freed again within a call, which the
    // number of live blocks alone would miss.
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    // Makes sure successful plans were measured too, not just early failures.
    EXPECT_GT(planned, 30);
}

// ---- candidates -------------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    std::vector<double> jerks;
    // Phase boundaries, one more than there are jerks: jerk i acts from times[i] to times[i + 1].
    std::vector<double> times;
    bool orderPasses;
    // Phases left after empty ones are dropped and neighbours with equal jerk are joined; 0 for a
    // refused row, where it is not read.
    uint32_t phasesWritten;
};

class FixedDurationCandidates : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FixedDurationCandidates, OrderCheckClampAndMerge) {
    const SequenceCase& c = GetParam();
    const MotionState1D s{0.1, 0.0, 0.0};
    const uint32_t n = static_cast<uint32_t>(c.jerks.size());
    // The target is the integral of the clamped sequence, so the candidate
    // verifies whenever its order passes.
    std::vector<double> clamped = c.times;
    // Repeats the clamping expected of the solver: first time 0, last not negative, each inner
    // time between its predecessor and the end. For {0, 0.5, 0.5 - 5e-8, 1} the third time becomes
    // 0.5, the middle phase is empty, and the two phases of jerk 1 around it join into one. With a
    // NaN, fmax returns the other operand, so the target of that row stays finite.
    clamped[0] = 0.0;
    clamped.back() = std::fmax(clamped.back(), 0.0);
    for (uint32_t i = 1; i < n; ++i) clamped[i] = std::fmin(std::fmax(clamped[i - 1], clamped[i]), clamped[n]);
    std::vector<fdtest::Phase> ph;
    for (uint32_t i = 0; i < n; ++i) ph.push_back({c.jerks[i], clamped[i + 1] - clamped[i]});
    MotionState1D x{};
    double T = 0.0;
    ASSERT_TRUE(fdtest::RunShape(s, ph, {-10, 10, -10, 10, -10, 10}, x, T));

    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    *b.count = 0;
    b.records[0] = {9, 9, 9, 9, 9};
    FixedDurationSolver solver(b);
    // A copy, because TryJerkSequence clamps the times in place and the parameter is const.
    std::vector<double> times = c.times;
    const bool ok = solver.TryJerkSequence(c.jerks.data(), times.data(), n, {-10, 10, -10, 10, -10, 10}, T, s, x);
    EXPECT_EQ(ok, c.orderPasses);
    if (!c.orderPasses) {
        // Nothing was written.
        EXPECT_EQ(b.records[0].velocity, 9.0);
        return;
    }
    EXPECT_EQ(b.Count(), c.phasesWritten) << test::Dump(b);
    EXPECT_TRUE(test::PhasesChain(b, 1e-12));
    // The clamped times must be handed back exactly, including the first one, which becomes 0 when
    // 0.05 was given.
    for (uint32_t i = 0; i <= n; ++i) EXPECT_EQ(times[i], clamped[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedDurationCandidates,
    ::testing::Values(SequenceCase{"plain", {1, -1, 1}, {0, 0.3, 0.6, 1}, true, 3},
                      SequenceCase{"smallInversionBecomesEmptyPhase", {1, -1, 1}, {0, 0.5, 0.5 - 5e-8, 1}, true, 1},
                      SequenceCase{"inversion", {1, -1, 1}, {0, 0.5, 0.4, 1}, false, 0},
                      SequenceCase{"pastTheEnd", {1, -1, 1}, {0, 0.5, 1.2, 1}, false, 0},
                      SequenceCase{"nanTime", {1, -1, 1}, {0, 0.5, kNaN, 1}, false, 0},
                      SequenceCase{"equalJerksMerge", {0.5, 0.5, -1}, {0, 0.3, 0.6, 1}, true, 2},
                      SequenceCase{"firstTimeIgnored", {1, -1}, {0.05, 0.3, 1}, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedDurationCandidates, VelocityPeakInsideAPhaseIsRejected) {
    // Accelerate, then a jerk that reverses the acceleration in mid-phase:
    // both records lie inside the box, the peak between them does not.
    const LimitBox box{-1, 1, -1, 1, -1, 1};
    const MotionState1D s{0.0, 0.9, 0.0};
    const std::vector<fdtest::Phase> ph = {{-1.0, 1.8}};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(s, ph, {-2, 2, -2, 2, -2, 2}, x, T));
    // The acceleration runs from 0.9 to -0.9 in 1.8 s, so the velocity starts and ends near 0 and
    // peaks halfway at 0.405. The tight bound of 0.404 is crossed only between the records.
    const double peak = 0.9 * 0.9 / 2.0;  // at a = 0
    const LimitBox tight{-1, peak - 1e-3, -1, 1, -1, 1};
    ASSERT_LE(x.velocity, tight.vmax);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    const double jerks[1] = {-1.0};
    double times[2] = {0.0, T};
    // The control: with vmax = 1 the same sequence passes, so the refusal below is due to the
    // velocity bound alone. It also leaves a plan in the buffer that the failed call has to clear.
    EXPECT_TRUE(solver.TryJerkSequence(jerks, times, 1, box, T, s, x));
    double times2[2] = {0.0, T};
    EXPECT_FALSE(solver.TryJerkSequence(jerks, times2, 1, tight, T, s, x));
    EXPECT_EQ(b.Count(), 0u);
}

TEST(FixedDurationCandidates, VerificationNeedsTheTargetAndTheDuration) {
    const MotionState1D s{0.0, 0.0, 0.0};
    const double jerks[2] = {1.0, -1.0};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(s, {{1.0, 0.5}, {-1.0, 0.5}}, kBox, x, T));
    struct Miss {
        MotionState1D target;
        double T;
    };
    // Each entry is off by 1e-5 in one quantity only, so a comparison left out of the verification
    // would let exactly one of them through.
    const Miss misses[] = {{{x.velocity + 1e-5, x.acceleration, x.position}, T},
                           {{x.velocity, x.acceleration + 1e-5, x.position}, T},
                           {{x.velocity, x.acceleration, x.position + 1e-5}, T},
                           {x, T + 1e-5}};
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    for (const Miss& m : misses) {
        // Set anew on each pass, since the call may rewrite the times.
        double times[3] = {0.0, 0.5, 1.0};
        EXPECT_FALSE(solver.TryJerkSequence(jerks, times, 2, kBox, m.T, s, m.target));
        EXPECT_EQ(b.Count(), 0u);
    }
    double times[3] = {0.0, 0.5, 1.0};
    EXPECT_TRUE(solver.TryJerkSequence(jerks, times, 2, kBox, T, s, x));
}

TEST(FixedDurationReversal, StatedExample) {
    double times[3] = {0, 1, 3};
    double jerks[2] = {2, -1};
    // The phases are 1 s of jerk 2 and 2 s of jerk -1. Backwards, the 2 s phase comes first, so
    // the inner boundary moves to 3 - 1 = 2, and the jerks swap places and change sign.
    ReverseJerkSequence(times, jerks, 2);
    EXPECT_EQ(times[0], 0.0);
    EXPECT_EQ(times[1], 2.0);
    EXPECT_EQ(times[2], 3.0);
    EXPECT_EQ(jerks[0], 1.0);
    EXPECT_EQ(jerks[1], -2.0);
}

// A sequence that solves the mirrored problem, run backwards, solves the
// given one: at time t it is where the mirrored motion was at T - t, with
// the velocity negated.
TEST(FixedDurationReversal, ReproducesTheOriginalStates) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0), d(0.0, 1.0);
    for (int k = 0; k < 100; ++k) {
        // Between 2 and 6 phases, which is what the arrays of 6 jerks and 7 times can hold.
        const uint32_t n = 2 + k % 5;
        double jerks[6], times[7];
        times[0] = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            jerks[i] = 2.0 * u(rng);
            times[i + 1] = times[i] + d(rng);
        }
        const MotionState1D mirroredStart{u(rng), u(rng), u(rng)};
        std::vector<MotionState1D> mirrored(n + 1);
        mirrored[0] = mirroredStart;
        for (uint32_t i = 0; i < n; ++i)
            mirrored[i + 1] = fdtest::Advance(mirrored[i], jerks[i], times[i + 1] - times[i]);
        const double T = times[n];
        // Running time backwards negates velocity and jerk but keeps acceleration and position, so
        // the given problem starts at the mirrored end with only its velocity negated.
        const MotionState1D start{-mirrored[n].velocity, mirrored[n].acceleration, mirrored[n].position};

        double rt[7], rj[6];
        for (uint32_t i = 0; i <= n; ++i) rt[i] = times[i];
        for (uint32_t i = 0; i < n; ++i) rj[i] = jerks[i];
        ReverseJerkSequence(rt, rj, n);
        ASSERT_EQ(rt[0], 0.0);
        ASSERT_NEAR(rt[n], T, 1e-15 * T);
        MotionState1D s = start;
        for (uint32_t i = 0; i < n; ++i) {
            s = fdtest::Advance(s, rj[i], rt[i + 1] - rt[i]);
            // After i + 1 reversed phases the motion has come back to mirrored record n - 1 - i;
            // with n = 3 the first phase ends at mirrored record 2 and the last at record 0.
            const MotionState1D& m = mirrored[n - 1 - i];
            ASSERT_NEAR(rt[i + 1], T - times[n - 1 - i], 1e-14);
            EXPECT_NEAR(s.velocity, -m.velocity, 1e-12);
            EXPECT_NEAR(s.acceleration, m.acceleration, 1e-12);
            EXPECT_NEAR(s.position, m.position, 1e-12);
        }
        // Twice is the identity.
        ReverseJerkSequence(rt, rj, n);
        for (uint32_t i = 0; i <= n; ++i) EXPECT_NEAR(rt[i], times[i], 1e-14);
        // Swapping and negating twice restores the jerks exactly, while the times pass through
        // subtractions and may round.
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(rj[i], jerks[i]);
    }
}

TEST(FixedDurationReversal, ReintegrationRebuildsEveryRecord) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0.3, -0.2, 4.0});
    b.AppendPhaseByJerk(0.4, 1.5, false);
    b.AppendPhaseByJerk(1.1, 0.0, false);
    b.AppendPhaseByJerk(0.7, -2.0, false);
    // Spoils velocity and position after record 0 but leaves times, jerks and accelerations alone.
    // Record 0 must stay intact, as the rebuilt values are integrated from it.
    for (uint32_t i = 1; i <= b.Count(); ++i) b.records[i].velocity = b.records[i].position = 99.0;
    ReintegrateRecords(b);
    EXPECT_TRUE(test::PhasesChain(b, 1e-15)) << test::Dump(b);
}

}  // namespace
