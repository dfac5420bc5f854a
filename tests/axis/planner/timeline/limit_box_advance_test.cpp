#include "axis/planner/timeline/limit_box_advance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "runtime/util/no_value.h"
#include "axis/planner/timeline/velocity_band.h"
#include "ortelia/ortelia.h"
#include "axis/timeline_test_support.h"

using namespace timeline_test;
using planner_test::Abs;
using planner_test::Exact;
using planner_test::QuadOf;
using planner_test::QuadState;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Checks that hold for every trajectory the advance builds: it spans T,
// every phase keeps its jerk inside the jerk limits (up to the fit
// tolerance) and each knot is its predecessor advanced with that jerk.
void ExpectWellFormed(const KnotTrajectory& t, double T, const LimitBox& b) {
    EXPECT_NEAR(t.Last().time, T, 1e-12 * (1 + T));
    const double jtol = 1e-7;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        EXPECT_GE(t.knots[i].time, t.knots[i - 1].time);
        EXPECT_GE(t.knots[i].jerk, b.jmin * (1 + jtol)) << i;
        EXPECT_LE(t.knots[i].jerk, b.jmax * (1 + jtol)) << i;
    }
    const Deviation d = DeviationFromIntegratedJerks(t);
    const double scale = 1 + std::fabs(b.vmax) + std::fabs(b.vmin);
    EXPECT_LT(d.velocity, 1e-9 * scale);
    EXPECT_LT(d.acceleration, 1e-9 * scale);
    EXPECT_LT(d.position, 1e-9 * scale * (1 + T));
}

// Samples the trajectory densely from `from` on: velocity and acceleration
// never leave the box.
void ExpectStaysInBox(const KnotTrajectory& t, const LimitBox& b, double from) {
    const double end = t.Last().time;
    const double tol = 1e-9 * (1 + std::fabs(b.vmax) + std::fabs(b.vmin));
    for (int k = 0; k <= 400; ++k) {
        const double s = from + (end - from) * k / 400;
        const std::optional<KnotSample> q = t.Evaluate(s);
        ASSERT_TRUE(q.has_value()) << s;
        EXPECT_LE(q->velocity, b.vmax + tol) << s;
        EXPECT_GE(q->velocity, b.vmin - tol) << s;
        EXPECT_LE(q->acceleration, b.amax + tol) << s;
        EXPECT_GE(q->acceleration, b.amin - tol) << s;
    }
}

PhasePlanePoint RandomInsideState(std::mt19937_64& rng, const LimitBox& b) {
    const double a = Uniform(rng, b.amin, b.amax);
    double lo = static_cast<double>(LowerThreshold(b, a));
    double hi = static_cast<double>(UpperThreshold(b, a));
    if (lo > hi) std::swap(lo, hi);
    return {Uniform(rng, lo, hi), a};
}

TEST(AdvanceInsideLimitBox, InsideStaysInsideAndFollowsItsJerks) {
    std::mt19937_64 rng(0xadb0c5);
    int inside = 0;
    for (int n = 0; n < 600; ++n) {
        const LimitBox b = RandomBox(rng);
        const PhasePlanePoint s = RandomInsideState(rng, b);
        if (!InsideWithMargins(b, s.value, s.rate)) continue;
        ++inside;
        const double j = Uniform(rng, 1.5 * b.jmin, 1.5 * b.jmax);
        const double T = rng() % 8 == 0 ? 0.0 : Uniform(rng, 0.0, 25.0);
        KnotBuffer<kLimitBoxAdvanceKnots> buffer;
        buffer.Reset(At(Uniform(rng, -1e7, 1e7), s.value, s.rate));
        const KnotTrajectory t = buffer.View();
        SCOPED_TRACE(::testing::Message() << "case " << n << " v=" << s.value << " a=" << s.rate << " j=" << j
                                          << " T=" << T);
        ASSERT_TRUE(AdvanceInsideLimitBox(T, j, b, t));
        ExpectWellFormed(t, T, b);
        ExpectStaysInBox(t, b, 0.0);
        // The end keeps its braking margins: it can still be stopped inside.
        EXPECT_TRUE(InsideWithMargins(b, t.Last().velocity, t.Last().acceleration, 1e-9));
    }
    EXPECT_GT(inside, 400);
}

TEST(AdvanceInsideLimitBox, OutsideIsBroughtInThenStaysInside) {
    std::mt19937_64 rng(0x0c51de);
    for (int n = 0; n < 600; ++n) {
        const LimitBox b = RandomBox(rng);
        const double a = Uniform(rng, 2.0 * b.amin, 2.0 * b.amax);
        const double v = Uniform(rng, b.vmin - 8.0, b.vmax + 8.0);
        const double j = Uniform(rng, 1.5 * b.jmin, 1.5 * b.jmax);
        const double T = Uniform(rng, 0.0, 40.0);
        KnotBuffer<kLimitBoxAdvanceKnots> buffer;
        buffer.Reset(At(0.0, v, a));
        const KnotTrajectory t = buffer.View();
        SCOPED_TRACE(::testing::Message() << "case " << n << " v=" << v << " a=" << a << " j=" << j << " T=" << T);
        ASSERT_TRUE(AdvanceInsideLimitBox(T, j, b, t));
        ExpectWellFormed(t, T, b);
        // Once inside with its margins, the trajectory stays in the box.
        double entered = -1;
        for (uint64_t i = 0; i < t.Count() && entered < 0; ++i) {
            if (InsideWithMargins(b, t.knots[i].velocity, t.knots[i].acceleration, 1e-9)) entered = t.knots[i].time;
        }
        if (entered >= 0) ExpectStaysInBox(t, b, entered);
        if (T > 0 && entered >= 0) {
            EXPECT_TRUE(InsideWithMargins(b, t.Last().velocity, t.Last().acceleration, 1e-9));
        }
    }
}

TEST(AdvanceInsideLimitBox, FarFromTheLimitsFollowsTheCommandedJerk) {
    const LimitBox b{-100.0, 100.0, -50.0, 50.0, -10.0, 10.0};
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(1e9 + 0.25, 2.0, -1.0));
    const TrajectoryKnot start = buffer.knots[0];
    ASSERT_TRUE(AdvanceInsideLimitBox(3.0, 1.5, b, buffer.View()));
    ASSERT_EQ(buffer.count, 2u);
    const QuadState q = QuadOf(start).After(3.0, 1.5);
    const TrajectoryKnot& e = buffer.knots[1];
    EXPECT_EQ(e.jerk, 1.5);
    EXPECT_NEAR(e.velocity, static_cast<double>(q.v), 1e-13);
    EXPECT_NEAR(e.acceleration, static_cast<double>(q.a), 1e-13);
    EXPECT_LT(Abs(Exact(e.position) - q.p), 1e-9);
}

TEST(AdvanceInsideLimitBox, PositiveJerkRunsThroughHoldApproachAndCruise) {
    // amax = 2 after 2 s at v = 2; hold until u(2) = 10 - 2 = 8 at 5 s;
    // approach with jmin = -1 to (10, 0) at 7 s; cruise to the end.
    const LimitBox b{-10.0, 10.0, -2.0, 2.0, -1.0, 1.0};
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(0.0, 0.0, 0.0));
    const KnotTrajectory t = buffer.View();
    ASSERT_TRUE(AdvanceInsideLimitBox(100.0, 1.0, b, t));
    ASSERT_EQ(t.Count(), 5u);
    struct Knot {
        PhaseTag tag;
        double time, velocity, acceleration, jerk;
    };
    const Knot expected[4] = {{PhaseTag::Start, 2.0, 2.0, 2.0, 1.0},
                              {PhaseTag::HoldMaxAcceleration, 5.0, 8.0, 2.0, 0.0},
                              {PhaseTag::ApproachMaxVelocity, 7.0, 10.0, 0.0, -1.0},
                              {PhaseTag::CruiseMaxVelocity, 100.0, 10.0, 0.0, 0.0}};
    for (int i = 0; i < 4; ++i) {
        const TrajectoryKnot& k = t.knots[i + 1];
        EXPECT_EQ(k.tag, expected[i].tag) << i;
        EXPECT_NEAR(k.time, expected[i].time, 1e-12) << i;
        EXPECT_NEAR(k.velocity, expected[i].velocity, 1e-12) << i;
        EXPECT_NEAR(k.acceleration, expected[i].acceleration, 1e-12) << i;
        EXPECT_NEAR(k.jerk, expected[i].jerk, 1e-12) << i;
    }
    // x = 4/3 + (2 * 3 + 3 * 3) + (8 * 2 + 2 * 2 - 8/6) + 10 * 93.
    EXPECT_NEAR(t.Last().position.ToDouble(), 4.0 / 3 + 15.0 + (20.0 - 4.0 / 3) + 930.0, 1e-9);
}

TEST(AdvanceInsideLimitBox, NegativeJerkTakesOverAfterTheApproach) {
    // Falling acceleration that would overshoot vmax: the approach to
    // (vmax, 0) with jmin comes first, then the commanded jerk again.
    const LimitBox b{-10.0, 10.0, -2.0, 2.0, -1.0, 1.0};
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(0.0, 9.2, 1.0));
    const KnotTrajectory t = buffer.View();
    ASSERT_TRUE(AdvanceInsideLimitBox(3.0, -0.5, b, t));
    ASSERT_GE(t.Count(), 4u);
    EXPECT_EQ(t.knots[2].tag, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(t.knots[2].velocity, 10.0);
    EXPECT_EQ(t.knots[2].acceleration, 0.0);
    EXPECT_NEAR(t.knots[2].jerk, -1.0, 1e-12);  // the approach meets vmax with jmin exactly
    EXPECT_EQ(t.knots[3].jerk, -0.5);
    EXPECT_EQ(t.knots[3].tag, PhaseTag::Start);
    ExpectWellFormed(t, 3.0, b);
}

TEST(AdvanceInsideLimitBox, TimeShorterThanTheRepairCutsIt) {
    // v0 = 12 above vmax = 10 with a = 0: the repair falls with jmin = -1
    // and reaches vmax after 2 s; at T = 1 it is cut on the way.
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 1.0};
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(0.0, 12.0, 0.0));
    const KnotTrajectory t = buffer.View();
    ASSERT_TRUE(AdvanceInsideLimitBox(1.0, 1.0, b, t));
    EXPECT_EQ(t.Last().time, 1.0);
    EXPECT_NEAR(t.Last().velocity, 11.5, 1e-14);
    EXPECT_NEAR(t.Last().acceleration, -1.0, 1e-14);
    EXPECT_NEAR(t.Last().position.ToDouble(), 12.0 - 1.0 / 6, 1e-13);
}

// --- Bringing the velocity into its band --------------------------------------

const LimitBox kBox{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};

TEST(VelocityIntoBand, InsideIsLeftAlone) {
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(5.0, 9.0, 1.0));  // u(1) = 9.5
    const TrajectoryKnot start = buffer.knots[0];
    const RegimeResult r = BringVelocityIntoBand(kBox, PhaseTag::HoldMaxAcceleration, buffer.View());
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(buffer.count, 1u);
    EXPECT_TRUE(planner_test::SameKnot(buffer.knots[0], start));
}

struct RepairCase {
    const char* name;
    double v0, a0;
    double time;                 // of the band entry
    double velocity, acceleration;
    PhaseTag regime;
};

class VelocityRepair : public ::testing::TestWithParam<RepairCase> {};

// The repair runs at the extreme jerk toward the band (holding an
// acceleration bound when it is met) and ends where the band is entered.
TEST_P(VelocityRepair, ShortestJerkSequenceEndsAtTheBandEntry) {
    const RepairCase c = GetParam();
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(100.0, c.v0, c.a0));
    const KnotTrajectory t = buffer.View();
    const RegimeResult r = BringVelocityIntoBand(kBox, PhaseTag::Start, t);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.regime, c.regime);
    EXPECT_NEAR(t.Last().time, c.time, 1e-12);
    EXPECT_NEAR(t.Last().velocity, c.velocity, 1e-12);
    EXPECT_NEAR(t.Last().acceleration, c.acceleration, 1e-12);
    EXPECT_GE(t.Last().velocity, kBox.vmin);
    EXPECT_LE(t.Last().velocity, kBox.vmax);
    const Deviation d = DeviationFromIntegratedJerks(t);
    EXPECT_LT(d.position, 1e-10);
    EXPECT_LT(d.velocity, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelocityRepair,
    ::testing::Values(
        // Above vmax at rest: jmin for sqrt(2 * 2 / 1) = 2 s.
        RepairCase{"above", 12.0, 0.0, 2.0, 10.0, -2.0, PhaseTag::Free},
        // Further above: amin = -3 after 3 s at v = 15.5, held 5.5 / 3 s more.
        RepairCase{"aboveHold", 20.0, 0.0, 3.0 + 5.5 / 3.0, 10.0, -3.0, PhaseTag::HoldMinAcceleration},
        // Below vmin at rest: jmax = 2 for sqrt(2 * 1 / 2) = 1 s.
        RepairCase{"below", -11.0, 0.0, 1.0, -10.0, 2.0, PhaseTag::Free},
        // Overshoot by a positive acceleration: jmin to a = 0 (2 s, v = 11.5),
        // then back down with jmin for sqrt(3) s.
        RepairCase{"overshoot", 9.5, 2.0, 2.0 + std::sqrt(3.0), 10.0, -std::sqrt(3.0), PhaseTag::Free},
        // Below vmin while still falling: jmax turns the acceleration to 0 in
        // 0.5 s (v = -10.75), then climbs back for sqrt(0.75) s.
        RepairCase{"fallingBelow", -10.5, -1.0, 0.5 + std::sqrt(0.75), -10.0, 2.0 * std::sqrt(0.75), PhaseTag::Free}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelocityIntoBand, StoppingJerkWithinTheToleranceEndsExactlyAtTheBound) {
    // a = 2 needs a^2 / (2 (vmax - v)) = 1 + 5e-8 times |jmin|: accepted,
    // one knot at exactly (vmax, 0), no cut.
    const double c = 1.0 + 5e-8;
    const double v = 10.0 - 4.0 / (2 * c);
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(0.0, v, 2.0));
    const KnotTrajectory t = buffer.View();
    const RegimeResult r = BringVelocityIntoBand(kBox, PhaseTag::Start, t);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::ApproachMaxVelocity);
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Last().velocity, 10.0);
    EXPECT_EQ(t.Last().acceleration, 0.0);
    EXPECT_NEAR(t.Last().jerk, -c, 1e-12);
    EXPECT_NEAR(t.Last().time, 2.0 / c, 1e-12);
    EXPECT_EQ(t.Last().tag, PhaseTag::Free);
    // Mirrored: a falling acceleration toward vmin comes back as tag 12.
    KnotBuffer<kLimitBoxAdvanceKnots> m;
    const double cm = 2.0 * (1.0 + 5e-8);  // |jmax| = 2
    m.Reset(At(0.0, -10.0 + 4.0 / (2 * cm), -2.0));
    const RegimeResult rm = BringVelocityIntoBand(kBox, PhaseTag::Start, m.View());
    ASSERT_TRUE(rm.success);
    EXPECT_EQ(rm.regime, PhaseTag::ApproachMinVelocity);
    EXPECT_EQ(m.knots[1].velocity, -10.0);
    EXPECT_EQ(m.knots[1].acceleration, 0.0);
}

TEST(CutAtBandEntry, LastKnotInsideIsTheEntry) {
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(1.0, 10.0, 0.0));
    const RegimeResult r = CutAtBandEntry(buffer.View(), 0, kBox);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::Start);
    EXPECT_EQ(buffer.count, 1u);
    buffer.Reset(At(1.0, 10.5, 0.0));
    EXPECT_FALSE(CutAtBandEntry(buffer.View(), 0, kBox).success);
}

TEST(FindBandEntryAlongKnots, SearchStartsAtTheGivenKnotAndClampsToTheLastPair) {
    // Inside, then a phase that leaves the band, then one that re-enters.
    KnotBuffer<kLimitBoxAdvanceKnots> buffer;
    buffer.Reset(At(0.0, 0.0, 0.0));
    const KnotTrajectory t = buffer.View();
    t.AppendPhase(1.0, 0.0, 0.0, PhaseTag::Free);            // v = 0
    t.AppendPhase(0.0, 0.0, 0.0, PhaseTag::Free);            // jump to outside is not possible; stay
    t.knots[2].velocity = 12.0;                              // an end state above vmax
    t.AppendPhase(2.0, -1.0, -2.0, PhaseTag::Free);          // falls back to 10 after 2 s
    BandEntry e = FindBandEntryAlongKnots(t.Range(), 0, kBox);
    ASSERT_TRUE(e.found);
    EXPECT_EQ(e.time, 0.0);  // inside at the start
    e = FindBandEntryAlongKnots(t.Range(), 2, kBox);
    ASSERT_TRUE(e.found);
    EXPECT_NEAR(e.time, 3.0, 1e-12);
    EXPECT_NEAR(e.velocity, 10.0, 1e-12);
    // Past the last pair, the last pair is searched.
    e = FindBandEntryAlongKnots(t.Range(), 40, kBox);
    ASSERT_TRUE(e.found);
    EXPECT_NEAR(e.time, 3.0, 1e-12);
}

// --- The state interface ------------------------------------------------------------

const LimitBox kWide{-100.0, 100.0, -50.0, 50.0, -10.0, 10.0};

TEST(AdvanceStateWithJerk, ZeroTimeGivesTheStateBack) {
    for (double p : {0.0, 1234.5678, -3.3e12}) {
        const ProfileState s{3.0, -1.0, p};
        const ProfileState r = AdvanceStateWithJerk(s, 0.0, 2.0, kWide);
        EXPECT_EQ(r.velocity, 3.0);
        EXPECT_EQ(r.acceleration, -1.0);
        EXPECT_EQ(r.position, MakeExtendedPosition(p).ToDouble());
    }
}

TEST(AdvanceStateWithJerk, NegativeTimeRunsTheMotionBackward) {
    const ProfileState s{3.0, -1.0, 20.0};
    const double t = 1.5, j = 2.0;
    const ProfileState r = AdvanceStateWithJerk(s, -t, j, kWide);
    // Forward from the answer over t with j gives the state back.
    EXPECT_NEAR(r.acceleration + j * t, s.acceleration, 1e-13);
    EXPECT_NEAR(r.velocity + r.acceleration * t + j * t * t / 2, s.velocity, 1e-13);
    EXPECT_NEAR(r.position + r.velocity * t + r.acceleration * t * t / 2 + j * t * t * t / 6, s.position, 1e-12);
    // It is the reversed problem with the velocity negated.
    const LimitBox reversed{-kWide.vmax, -kWide.vmin, kWide.amin, kWide.amax, -kWide.jmax, -kWide.jmin};
    const ProfileState q = AdvanceStateWithJerk({-s.velocity, s.acceleration, s.position}, t, -j, reversed);
    EXPECT_EQ(r.velocity, -q.velocity);
    EXPECT_EQ(r.acceleration, q.acceleration);
    EXPECT_EQ(r.position, q.position);
}

TEST(AdvanceStateWithJerk, JerkBeyondItsLimitIsClamped) {
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};
    const ProfileState s{0.0, 0.0, 0.0};
    for (double t : {0.5, 4.0, 30.0}) {
        const ProfileState high = AdvanceStateWithJerk(s, t, 50.0, b);
        const ProfileState limit = AdvanceStateWithJerk(s, t, 2.0, b);
        EXPECT_EQ(high.velocity, limit.velocity);
        EXPECT_EQ(high.position, limit.position);
        const ProfileState low = AdvanceStateWithJerk(s, t, -50.0, b);
        EXPECT_EQ(low.velocity, AdvanceStateWithJerk(s, t, -1.0, b).velocity);
    }
}

TEST(AdvanceStateWithJerk, StartAboveTheBandIsBroughtBackFirst) {
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};
    const ProfileState r = AdvanceStateWithJerk({15.0, 0.0, 0.0}, 20.0, 1.0, b);
    EXPECT_LE(r.velocity, 10.0);
    EXPECT_TRUE(InsideWithMargins(b, r.velocity, r.acceleration, 1e-12));
}

TEST(AdvanceStateWithJerk, UnusableInputAnswersTheNoValueMarker) {
    const ProfileState s{1.0, 0.0, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LimitBox boxes[] = {{-1, 1, -1, 1, 0, 1},    {-1, 1, -1, 1, -1, 0},   {1, -1, -1, 1, -1, 1},
                              {1, 1, -1, 1, -1, 1},    {-1, 1, 0.5, 1, -1, 1},  {-1, 1, -1, -0.5, -1, 1},
                              {-1, nan, -1, 1, -1, 1}, {-1, 1, -1, 1, nan, 1}};
    for (const LimitBox& b : boxes) {
        for (double t : {2.0, -2.0}) {
            const ProfileState r = AdvanceStateWithJerk(s, t, 0.0, b);
            EXPECT_TRUE(IsNoValueMarker(r.velocity) && IsNoValueMarker(r.acceleration) && IsNoValueMarker(r.position));
        }
    }
    for (const ProfileState& bad : {ProfileState{nan, 0, 0}, ProfileState{0, kInf, 0}, ProfileState{0, 0, -kInf}}) {
        EXPECT_TRUE(IsNoValueMarker(AdvanceStateWithJerk(bad, 1.0, 0.0, kWide).velocity));
    }
    EXPECT_TRUE(IsNoValueMarker(AdvanceStateWithJerk(s, nan, 0.0, kWide).position));
    EXPECT_TRUE(IsNoValueMarker(AdvanceStateWithJerk(s, kInf, 0.0, kWide).position));
    EXPECT_TRUE(IsNoValueMarker(AdvanceStateWithJerk(s, 1.0, nan, kWide).acceleration));
}

TEST(AdvanceStateWithJerk, UnboundedLimitsStillAdvance) {
    // Infinite bounds are allowed: a box without a velocity or acceleration
    // limit follows the jerk wherever that limit would have acted.
    const LimitBox b{-kInf, kInf, -kInf, kInf, -2.0, 2.0};
    const ProfileState r = AdvanceStateWithJerk({1.0, 0.5, 2.0}, 2.0, 1.0, b);
    EXPECT_DOUBLE_EQ(r.acceleration, 2.5);
    EXPECT_DOUBLE_EQ(r.velocity, 1.0 + 1.0 + 2.0);
    EXPECT_DOUBLE_EQ(r.position, 2.0 + 2.0 + 1.0 + 8.0 / 6);
    const LimitBox noVelocity{-kInf, kInf, -1.0, 1.0, -2.0, 2.0};
    const ProfileState h = AdvanceStateWithJerk({0.0, 0.0, 0.0}, 10.0, 2.0, noVelocity);
    EXPECT_DOUBLE_EQ(h.acceleration, 1.0);
    EXPECT_DOUBLE_EQ(h.velocity, 0.25 + 9.5);
}

TEST(AdvanceStateWithJerk, NeverFailsNorStopsForUsableBoxes) {
    std::mt19937_64 rng(0xf022);
    for (int n = 0; n < 3000; ++n) {
        LimitBox b = RandomBox(rng);
        // Some bounds unbounded or degenerate.
        switch (rng() % 10) {
            case 0: b.vmax = kInf; break;
            case 1: b.vmin = -kInf; break;
            case 2: b.amax = kInf; break;
            case 3: b.amin = 0.0; break;
            case 4: b.amax = 0.0; break;
            case 5: b.jmin = -1e30; break;
            case 6: b.jmax = kInf; break;
            default: break;
        }
        const ProfileState s{Uniform(rng, -30, 30), Uniform(rng, -12, 12), Uniform(rng, -1e9, 1e9)};
        const double t = rng() % 10 == 0 ? Uniform(rng, -1e6, 1e6) : Uniform(rng, -30, 30);
        const double j = Uniform(rng, -100, 100);
        SCOPED_TRACE(::testing::Message() << "case " << n << " box " << b.vmin << " " << b.vmax << " " << b.amin << " " << b.amax << " " << b.jmin << " " << b.jmax << " v=" << s.velocity << " a=" << s.acceleration
                                          << " t=" << t << " j=" << j);
        uint32_t code = planner_test::RaisedCode([&] {
            const ProfileState r = AdvanceStateWithJerk(s, t, j, b);
            EXPECT_FALSE(IsNoValueMarker(r.velocity));
        });
        EXPECT_EQ(code, 0u);
    }
}

TEST(AdvanceStateWithJerk, AllocatesNothing) {
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};
    const OrteliaMemStats before = OrteliaGetMemStats();
    double sink = 0;
    for (int i = 0; i < 200; ++i) sink += AdvanceStateWithJerk({15.0 - i * 0.1, 1.0, 0.0}, 0.1 * i, 1.0, b).velocity;
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_TRUE(std::isfinite(sink));
}

// --- Continuations -------------------------------------------------------------------

TEST(AdvanceKnotStateWithJerk, CommandedJerkWithoutClampingTheStart) {
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};
    const KnotSample s = At(5.0, 1.0, 0.5);
    KnotAdvanceResult r = AdvanceKnotStateWithJerk(s, 1.0, 1.0, b);
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.state.velocity, 2.0);
    EXPECT_DOUBLE_EQ(r.state.acceleration, 1.5);
    // A jerk outside the limits is refused with the start state.
    r = AdvanceKnotStateWithJerk(s, 1.0, 2.5, b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state.velocity, 1.0);
    EXPECT_EQ(r.state.acceleration, 0.5);
    EXPECT_EQ(r.state.position.remainder, 5.0);
    EXPECT_FALSE(AdvanceKnotStateWithJerk(s, -1.0, 1.0, b).ok);
}

TEST(ContinueWithCommandedJerk, RefusesAJerkOutsideTheLimits) {
    const LimitBox b{-10.0, 10.0, -3.0, 3.0, -1.0, 2.0};
    KnotBuffer11 buffer;
    buffer.Reset(At(3.0, 1.0, 0.0));
    const CommandedJerkResult r = ContinueWithCommandedJerk(1.0, -1.5, b, buffer.View());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.time, 0.0);
    EXPECT_EQ(r.state.velocity, 1.0);
    EXPECT_EQ(buffer.count, 1u);
}

TEST(FollowLimitRegimes, UsedUpBudgetEndsTheRegimes) {
    const LimitBox b{-10.0, 10.0, -2.0, 2.0, -1.0, 1.0};
    KnotBuffer11 buffer;
    buffer.Reset(At(0.0, 2.0, 2.0));
    uint64_t mode = kModeHoldMaxAcceleration;
    // The hold to u(2) = 8 takes 3 s; a budget of 1 s ends inside it.
    EXPECT_EQ(FollowLimitRegimes(1.0, mode, 1.0, b, buffer.View()), 1.0);
    EXPECT_EQ(mode, kModeHoldMaxAcceleration);
    EXPECT_EQ(buffer.count, 2u);
    EXPECT_DOUBLE_EQ(buffer.knots[1].velocity, 4.0);
    // With time enough the hold hands on to the approach, then a cruise.
    buffer.Reset(At(0.0, 2.0, 2.0));
    mode = kModeHoldMaxAcceleration;
    EXPECT_EQ(FollowLimitRegimes(1.0, mode, 10.0, b, buffer.View()), 10.0);
    EXPECT_EQ(mode, kModeApproachMaxVelocity);
    EXPECT_EQ(buffer.knots[buffer.count - 1].tag, PhaseTag::CruiseMaxVelocity);
    // A negative jerk hands back after the approach with the time it used.
    buffer.Reset(At(0.0, 8.0, 2.0));
    mode = kModeApproachMaxVelocity;
    EXPECT_DOUBLE_EQ(FollowLimitRegimes(-0.5, mode, 10.0, b, buffer.View()), 2.0);
}

}  // namespace

namespace {

TEST(ContinueWithCommandedJerk, LimitReachedWithNoTimeLeftAppendsAZeroLengthPhase) {
    // On amax with a rising jerk and no time: the event is now and the hold
    // that follows lasts 0 s.
    const LimitBox b{-10.0, 10.0, -2.0, 2.0, -1.0, 1.0};
    KnotBuffer11 buffer;
    buffer.Reset(At(0.0, 1.0, 2.0));
    const CommandedJerkResult r = ContinueWithCommandedJerk(0.0, 1.0, b, buffer.View());
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(buffer.count, 2u);
    EXPECT_EQ(buffer.knots[1].tag, PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(buffer.knots[1].time, 0.0);
    EXPECT_EQ(buffer.knots[1].velocity, 1.0);
    EXPECT_EQ(buffer.knots[1].acceleration, 2.0);
    // The band search passes over such a phase.
    const BandEntry e = FindBandEntryAlongKnots(buffer.View().Range(), 0, b);
    ASSERT_TRUE(e.found);
    EXPECT_EQ(e.time, 0.0);
}

TEST(FollowLimitRegimes, TargetAlreadyPassedTakesNoTimeFromTheBudget) {
    // Holding amax = 2 from v = 8.5, beyond the threshold u(2) = 8: the hold
    // is already over; the approach and cruise fill exactly the budget.
    const LimitBox b{-10.0, 10.0, -2.0, 2.0, -1.0, 1.0};
    KnotBuffer11 buffer;
    buffer.Reset(At(0.0, 8.5, 2.0));
    uint64_t mode = kModeHoldMaxAcceleration;
    EXPECT_EQ(FollowLimitRegimes(1.0, mode, 10.0, b, buffer.View()), 10.0);
    EXPECT_EQ(buffer.knots[buffer.count - 1].time, 10.0);
    EXPECT_EQ(buffer.knots[buffer.count - 1].tag, PhaseTag::CruiseMaxVelocity);
}

TEST(VelocityIntoBand, FullTrajectoryFailsAndStaysAsItWas) {
    // A falling acceleration toward vmin is solved mirrored; the refused
    // trajectory comes back unmirrored.
    KnotBuffer<1> buffer;
    buffer.Reset(At(7.0, -10.0 + 4.0 / (2 * 2.0 * (1 + 5e-8)), -2.0));
    const TrajectoryKnot start = buffer.knots[0];
    EXPECT_FALSE(BringVelocityIntoBand(kBox, PhaseTag::Start, buffer.View()).success);
    EXPECT_EQ(buffer.count, 1u);
    EXPECT_TRUE(planner_test::SameKnot(buffer.knots[0], start));
}

}  // namespace
