/*
 * Drives a velocity from a start knot to a target velocity with zero acceleration and checks the
 * knots that get appended, for a signed acceleration window, a symmetric bound, a pair of normal
 * and braking bounds, and the mirrored frame. The random tests draw starts from a fixed seed, put
 * the start into a buffer as its first knot, run the approach on the buffer's view and compare the
 * result with an independently computed plan or with bounds sampled along the motion. The fixed
 * cases pin exact bands, hold ends, tags and knot values. Knot 0 is the start, so a motion of n
 * phases leaves n + 1 knots, and the tag on a knot belongs to the phase that ends there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/transitions/velocity_approach.h"
#include "braking_test_support.h"
#include "axis/planner_test_support.h"

using namespace planner_test;
using braking_test::kBoundFactor;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// The approach ends exactly at (vt, 0), follows its jerks, never passes the
// target, and takes the time and distance of the time-optimal approach.
void ExpectOptimalApproach(const KnotTrajectory& t, double v0, double a0, double vt, double amax, double j) {
    // Both end values are compared without a tolerance, so the last knot must carry the target
    // itself and not a result of integration that merely lies close to it.
    EXPECT_EQ(t.Last().velocity, vt);
    EXPECT_EQ(t.Last().acceleration, 0.0);
    const double scale = 1 + std::fabs(v0) + std::fabs(vt) + std::fabs(a0);
    // A fatal assertion here leaves only this helper. The calling test goes on with its own checks
    // for the same case.
    ASSERT_EQ(braking_test::CheckPhases(t, j, scale), "");
    // Only the upper bound goes into the reference plan. From a start that does not overshoot, a
    // negative acceleration is raised at once, so the lower bound never shapes the optimal motion.
    const braking_test::PhasePlan plan = braking_test::OptimalApproach(v0, a0, vt, amax, j);
    const double duration = static_cast<double>(plan.Duration());
    EXPECT_NEAR(braking_test::Span(t), duration, 1e-9 * (1 + duration));
    const Quad p = braking_test::PlanEndPosition(plan, Exact(t.First().position), v0, a0);
    // The allowed position error grows with the square of the duration, because a small error in
    // acceleration enters the distance multiplied by time squared.
    EXPECT_LT(Abs(Exact(t.Last().position) - p), 1e-8 * scale * (1 + duration * duration));
    EXPECT_EQ(braking_test::FirstBrokenSample(t, 0,
                                              [&](const braking_test::PhaseSample& s) {
                                                  return s.v <= vt + 1e-9 * scale;
                                              }),
              "");
}

struct ApproachStart {
    double vt, lo, hi, j, v, a;
};

// Targets, windows and starts: accelerations inside and beyond the window,
// velocities from far below up to the last one that does not overshoot.
ApproachStart RandomStart(std::mt19937_64& rng, bool symmetric) {
    // Each value is drawn in its own statement, which fixes the order of the draws. Reordering
    // them gives other cases for the same seed, and a symmetric start takes one draw fewer than a
    // windowed one.
    ApproachStart s;
    s.vt = timeline_test::Uniform(rng, -10, 10);
    s.hi = timeline_test::Uniform(rng, 0.3, 5);
    s.lo = symmetric ? -s.hi : -timeline_test::Uniform(rng, 0.3, 5);
    // Drawing the logarithm evenly spreads the jerks over the magnitudes from 0.5 to 50 instead of
    // crowding them near the upper end.
    s.j = std::exp(timeline_test::Uniform(rng, std::log(0.5), std::log(50.0)));
    // The range is one and a half times the window, so about a third of the starts lie outside it
    // and need a first phase that brings the acceleration back.
    s.a = timeline_test::Uniform(rng, 1.5 * s.lo, 1.5 * s.hi);
    // Bringing a positive acceleration a down to zero at jerk j still adds a * a / (2 * j) to the
    // velocity. With vt = 8, a = 2 and j = 4 that is 0.5, so 7.5 is the highest start that does
    // not pass the target. A negative acceleration adds nothing, hence the max with zero.
    const double top = s.vt - std::max(s.a, 0.0) * std::max(s.a, 0.0) / (2 * s.j);
    // The margin below that limit runs from 1e-6 to 30, so starts that barely fit are drawn as
    // well as ones that leave room for a long hold.
    s.v = top - std::exp(timeline_test::Uniform(rng, std::log(1e-6), std::log(30.0)));
    return s;
}

TEST(ContinueApproach, RandomStartsTakeTheTimeOptimalApproach) {
    const uint64_t seed = 0xA9904C;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 2000; ++i) {
        const ApproachStart s = RandomStart(rng, false);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " vt=" << s.vt << " [" << s.lo
                                          << ", " << s.hi << "] j=" << s.j << " v=" << s.v << " a=" << s.a);
        KnotBuffer11 b;
        // Near 1e9 neighbouring doubles are about 1.2e-7 apart, coarser than the 1e-8 that the
        // position tolerance starts from. The distance therefore has to survive in the extended
        // position and not in a plain double.
        b.Reset(At(1e9, s.v, s.a));
        ASSERT_TRUE(ContinueApproach(ApproachLimits{s.vt, s.lo, s.hi, s.j}, b.View()));
        ExpectOptimalApproach(b.View(), s.v, s.a, s.vt, s.hi, s.j);
        // Once inside the window the acceleration stays there.
        const bool outside = s.a < s.lo || s.a > s.hi;
        EXPECT_EQ(braking_test::FirstBrokenSample(b.View(), outside ? 1 : 0,
                                                  [&](const braking_test::PhaseSample& p) {
                                                      return p.a <= s.hi * kBoundFactor && p.a >= s.lo * kBoundFactor;
                                                  }),
                  "");
    }
}

TEST(ContinueSymmetricApproach, RandomStartsTakeTheTimeOptimalApproach) {
    const uint64_t seed = 0x5A9904C;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 2000; ++i) {
        // The symmetric flag makes lo equal to -hi, so the single bound handed to the symmetric
        // approach describes the same window.
        const ApproachStart s = RandomStart(rng, true);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " vt=" << s.vt << " a_max=" << s.hi
                                          << " j=" << s.j << " v=" << s.v << " a=" << s.a);
        KnotBuffer11 b;
        b.Reset(At(-1e9, s.v, s.a));
        ASSERT_TRUE(ContinueSymmetricApproach(SymmetricApproachLimits{s.vt, s.hi, s.j}, b.View()));
        ExpectOptimalApproach(b.View(), s.v, s.a, s.vt, s.hi, s.j);
        const bool outside = std::fabs(s.a) > s.hi;
        EXPECT_EQ(braking_test::FirstBrokenSample(b.View(), outside ? 1 : 0,
                                                  [&](const braking_test::PhaseSample& p) {
                                                      return std::fabs(p.a) <= s.hi * kBoundFactor;
                                                  }),
                  "");
    }
}

TEST(ContinueApproach, HeldBoundGivesAHoldToTheThresholdAndTheFinalApproach) {
    const ApproachLimits window{8, -2, 2, 4};
    KnotBuffer7 b;
    // The start lies above the upper bound of 2. Lowering the acceleration from 3 to 2 at jerk 4
    // takes 0.25 and brings the velocity from -10 to -9.375, and the hold at 2 goes on from there.
    b.Reset(At(0, -10, 3));
    ASSERT_TRUE(ContinueApproach(window, b.View()));
    ASSERT_EQ(b.count, 4u);
    EXPECT_EQ(b.knots[1].acceleration, 2.0);
    EXPECT_EQ(b.knots[2].tag, PhaseTag::HoldMaxAcceleration);
    // The hold must end where the final phase just fits: going from 2 to 0 at jerk 4 adds 2 * 2 /
    // (2 * 4) = 0.5, so the threshold is 7.5.
    EXPECT_EQ(b.knots[2].velocity, 8 - 4.0 / 8);
    EXPECT_EQ(b.knots[2].acceleration, 2.0);
    EXPECT_EQ(b.knots[3].tag, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(b.knots[3].velocity, 8.0);
    EXPECT_EQ(b.knots[3].acceleration, 0.0);
}

TEST(ContinueApproach, AtTheTargetAppendsNothing) {
    KnotBuffer7 b;
    b.Reset(At(0, 3, 0));
    // Being at the target already counts as success and not as a refusal. The three calls can
    // share one buffer because none of them adds a knot.
    ASSERT_TRUE(ContinueApproach({3, -1, 1, 2}, b.View()));
    EXPECT_EQ(b.count, 1u);
    ASSERT_TRUE(ContinueSymmetricApproach({3, 1, 2}, b.View()));
    EXPECT_EQ(b.count, 1u);
    ASSERT_TRUE(ContinueBrakingApproach({3, 1, 2, 2}, b.View()));
    EXPECT_EQ(b.count, 1u);
}

TEST(ContinueApproach, AVelocityJustAboveTheBandIsPulledDown) {
    const ApproachLimits window{8, -2, 2, 4};
    const double threshold = 8 - 4.0 / 8;
    KnotBuffer7 b;
    // At acceleration 2 this start would end 1e-12 above the target. The approach accepts it by
    // rewriting the velocity of the existing last knot to the threshold, so callers must expect
    // that knot to change. With no room left for a hold, only the final phase follows.
    b.Reset(At(0, threshold + 1e-12, 2));
    ASSERT_TRUE(ContinueApproach(window, b.View()));
    EXPECT_EQ(b.knots[0].velocity, threshold);
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.knots[1].tag, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(braking_test::CheckPhases(b.View(), 4, 10), "");
}

// A band holds the velocities from which an approach may start at the given acceleration; an
// acceleration outside the bounds gives the empty band. The edges are compared exactly, including
// the infinite ones.
TEST(ApproachVelocityBand, ClosedForms) {
    struct Case {
        const char* name;
        // In the window calls the second and third limits are a signed lower and upper bound. In
        // the braking calls the same type carries two positive magnitudes, first the normal bound
        // and then the braking bound, so -1 and 1 in that place do not mean the same thing.
        Band band, expected;
    } cases[] = {
        {"symmetric, beyond", ApproachVelocityBand(SymmetricApproachLimits{5, 2, 4}, 3), EmptyBand()},
        {"symmetric, positive", ApproachVelocityBand(SymmetricApproachLimits{5, 2, 4}, 1), {-kInf, 5 - 1.0 / 8}},
        {"symmetric, negative", ApproachVelocityBand(SymmetricApproachLimits{5, 2, 4}, -1), {-kInf, 5}},
        {"window, below", ApproachVelocityBand(ApproachLimits{5, -1, 2, 4}, -1.5), EmptyBand()},
        {"window, negative", ApproachVelocityBand(ApproachLimits{5, -1, 2, 4}, -0.5), {-kInf, 5}},
        {"window, at the bound", ApproachVelocityBand(ApproachLimits{5, -1, 2, 4}, 2), {-kInf, 4.5}},
        {"braking, beyond", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, 2.5), EmptyBand()},
        {"braking, above the normal bound", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, 1.5),
         {-kInf, -0.625}},
        {"braking, below the normal bound", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, 0.5),
         {-kInf, 5 - 0.125}},
        {"braking, small negative", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, -0.5), {-kInf, 5}},
        {"braking, negative beyond the normal bound", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, -1.5),
         {0.625, 5}},
        {"braking, at the negative braking bound", BrakingApproachVelocityBand(ApproachLimits{5, 1, 2, 1}, -2),
         {1.5, 5}},
        {"braking, lower braking bound", BrakingApproachVelocityBand(ApproachLimits{5, 2, 1, 1}, -1.5), {-kInf, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.band.lo, c.expected.lo);
        EXPECT_EQ(c.band.hi, c.expected.hi);
    }
}

// Checks where a hold at the braking bound ends and what follows it. With limits {5, 1, 2, 1},
// falling from 2 to 1 at jerk 1 adds (4 - 1) / 2 = 1.5, so the hold ends at -1.5. With the target
// at 0.2, leaving acceleration 1 at standstill would add 0.5 and pass it, so the fall to zero
// starts at 0.2 - 2 = -1.8 instead.
TEST(BrakingHoldTarget, Cases) {
    struct Case {
        const char* name;
        ApproachLimits limits;
        BrakingHoldEnd expected;
    } cases[] = {
        // The acceleration must start falling from A2 to reach A1 at standstill.
        {"reduce", {5, 1, 2, 1}, {-1.5, 2, kHoldThenReduce}},
        // Target too close for A1: the final approach starts while braking.
        {"final while braking", {0.2, 1, 2, 1}, {0.2 - 2, 2, kHoldThenFinal}},
        // No higher bound and room after standstill: hold to standstill.
        {"classify at standstill", {5, 2, 1, 1}, {0, 1, kHoldThenClassify}},
        {"no higher bound, close target", {0.2, 2, 1, 1}, {0.2 - 0.5, 1, kHoldThenFinal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BrakingHoldEnd e = BrakingHoldTarget(c.limits);
        // The velocity is allowed a few units of rounding, since values such as 0.2 - 2 are not
        // exact in binary. The acceleration is one of the bounds taken over unchanged and must
        // match exactly.
        EXPECT_DOUBLE_EQ(e.velocity, c.expected.velocity);
        EXPECT_EQ(e.acceleration, c.expected.acceleration);
        EXPECT_EQ(e.next, c.expected.next);
    }
}

// One motion worked out by hand. A phase is a duration followed by a jerk; only the first count
// entries of phases and tags are used, and the rest is padding.
struct BrakingClosedForm {
    const char* name;
    ApproachLimits limits;
    double v0, a0;
    braking_test::Phase phases[4];
    int count;
    PhaseTag tags[4];
};

TEST(ContinueBrakingApproach, MatchesTheClosedFormMotion) {
    // In the first case the hold covers 8.5 at acceleration 2 and lasts 4.25, the reduction adds
    // 1.5 and reaches standstill, the hold at 1 lasts 4.5 up to velocity 4.5, and the last phase
    // adds 0.5 to arrive at 5. In the second the hold ends at -1.8 after 4.1, and a single fall
    // from 2 to 0 adds the remaining 2.
    const BrakingClosedForm cases[] = {
        {"hold the braking bound, reduce, hold the normal bound, approach",
         {5, 1, 2, 1},
         -10,
         2,
         {{4.25, 0}, {1, -1}, {4.5, 0}, {1, -1}},
         4,
         {PhaseTag::HoldBrakingPositive, PhaseTag::ReduceToStandstillPositive, PhaseTag::HoldAccelerationPositive,
          PhaseTag::ApproachMaxVelocity}},
        {"target too close for the normal bound: no reduction",
         {0.2, 1, 2, 1},
         -10,
         2,
         {{(10 - 1.8) / 2.0, 0}, {2, -1}, {0, 0}, {0, 0}},
         2,
         {PhaseTag::HoldBrakingPositive, PhaseTag::ApproachMaxVelocity, PhaseTag::Free, PhaseTag::Free}},
    };
    for (const BrakingClosedForm& c : cases) {
        SCOPED_TRACE(c.name);
        KnotBuffer11 b;
        b.Reset(At(-77.5, c.v0, c.a0));
        ASSERT_TRUE(ContinueBrakingApproach(c.limits, b.View()));
        ASSERT_EQ(b.count, static_cast<uint64_t>(c.count + 1));
        // The reference state is carried from phase to phase on its own and never reset to a
        // stored knot, so an error in an early knot cannot hide in the later comparisons.
        QuadState q = QuadOf(b.knots[0]);
        long double t = 0;
        for (int i = 0; i < c.count; ++i) {
            const TrajectoryKnot& k = b.knots[i + 1];
            q = q.After(c.phases[i].duration, c.phases[i].jerk);
            t += c.phases[i].duration;
            EXPECT_EQ(k.tag, c.tags[i]) << "phase " << i;
            EXPECT_NEAR(k.time, static_cast<double>(t), 1e-12) << "phase " << i;
            EXPECT_NEAR(k.velocity, static_cast<double>(q.v), 1e-12) << "phase " << i;
            EXPECT_NEAR(k.acceleration, static_cast<double>(q.a), 1e-12) << "phase " << i;
            EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-9) << "phase " << i;
        }
        EXPECT_EQ(b.View().Last().velocity, c.limits.targetVelocity);
        EXPECT_EQ(b.View().Last().acceleration, 0.0);
    }
}

// Seeded random braking starts, beyond the bounds too: the approach ends at
// (vt, 0) and, once the start is brought back, keeps the braking bound while
// moving backward, the reduction curve near standstill, the normal bound
// from standstill on, and never needs to pass the target.
TEST(ContinueBrakingApproach, RandomStartsEndAtTheTargetWithinTheBounds) {
    const uint64_t seed = 0xB4A4A9;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        const double vt = std::exp(timeline_test::Uniform(rng, std::log(0.01), std::log(20.0)));
        const double A1 = timeline_test::Uniform(rng, 0.3, 4);
        const int kind = i % 5;
        // One case in five has equal bounds, one has a braking bound below the normal one, and the
        // other three have it up to three times higher, which is where the reduction curve
        // applies.
        const double A2 = kind == 0 ? A1 : kind == 1 ? A1 * timeline_test::Uniform(rng, 0.3, 1) : A1 * timeline_test::Uniform(rng, 1, 3);
        const double j = std::exp(timeline_test::Uniform(rng, std::log(0.3), std::log(30.0)));
        const double m = std::max(A1, A2);
        const double a0 = timeline_test::Uniform(rng, -1.5 * m, 1.5 * m);
        // Even after a positive start acceleration has been brought to zero, the velocity is still
        // at least 1e-4 below zero. The start thus moves backward, and the approach has to pass
        // through standstill to reach the positive target.
        const double v0 = -std::max(a0, 0.0) * std::max(a0, 0.0) / (2 * j) -
                          std::exp(timeline_test::Uniform(rng, std::log(1e-4), std::log(30.0)));
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " vt=" << vt << " A1=" << A1
                                          << " A2=" << A2 << " j=" << j << " v0=" << v0 << " a0=" << a0);
        const ApproachLimits limits{vt, A1, A2, j};
        KnotBuffer11 b;
        b.Reset(At(3e8, v0, a0));
        ASSERT_TRUE(ContinueBrakingApproach(limits, b.View()));
        EXPECT_EQ(b.View().Last().velocity, vt);
        EXPECT_EQ(b.View().Last().acceleration, 0.0);
        const double scale = 1 + std::fabs(v0) + vt + m;
        ASSERT_EQ(braking_test::CheckPhases(b.View(), j, scale), "");
        // A start above the braking curve needs its first phase to get back under it, so the
        // bounds are sampled only from phase 1 on in that case.
        const bool beyond = IsAboveBrakingCurve(v0, a0, BrakingLimits{A1, A2, j}).has_value();
        const double tol = 1e-9 * scale;
        const std::string broken =
            braking_test::FirstBrokenSample(b.View(), beyond ? 1 : 0, [&](const braking_test::PhaseSample& s) {
                if (s.v < 0 && s.a > A2 * kBoundFactor + tol) return false;
                if (s.v >= 0 && s.a > A1 * kBoundFactor + tol) return false;
                // On the reduction curve the acceleration reaches A1 exactly at standstill, which
                // gives a * a = A1 * A1 - 2 * j * v. With A1 = 1, j = 1 and v = -1.5 the limit is
                // 4, so an acceleration of 2 is still allowed there, while at v = -0.625 it is
                // 1.5.
                if (A2 > A1 && s.v < 0 && s.a > A1 && s.a * s.a > (A1 * A1 - 2 * j * s.v) * kBoundFactor + tol) {
                    return false;
                }
                const long double up = std::max<long double>(s.a, 0);
                // The left side is the velocity that remains once a positive acceleration has been
                // taken to zero at full jerk. Keeping it at or below the target at every sample
                // shows that the motion could still stop rising in time.
                return s.v + up * up / (2 * j) <= vt * kBoundFactor + tol;
            });
        EXPECT_EQ(broken, "");
    }
}

}  // namespace

// The approach on the mirror stores its knots turned back as it makes them:
// every knot, those before included, must be what mirroring, approaching
// and mirroring back leaves, bit for bit, near and across the million edges.
TEST(VelocityApproachOnMirror, IsTheMirroredApproachBitForBit) {
    std::mt19937_64 rng(0x0B1A5);
    const double bases[] = {0.0, 499999.7, -499999.7, 1e6 - 0.25, -2.5e6, 3e12 + 0.5};
    for (int i = 0; i < 3000; ++i) {
        ApproachStart s = RandomStart(rng, i % 2 == 0);
        // The append functions get a start inside the window here, unlike the continue functions
        // above. The velocity limit depends on the acceleration, so it is computed again after the
        // clamp.
        s.a = std::clamp(s.a, s.lo, s.hi);
        const double top = s.vt - std::max(s.a, 0.0) * std::max(s.a, 0.0) / (2 * s.j);
        if (!(s.v <= top)) s.v = top;
        KnotBuffer11 b;
        BuildRandomTrajectory(b, rng, static_cast<uint32_t>(i % 3), bases[i % 6] + timeline_test::Uniform(rng, -1, 1));
        // the last knot in the frame the approach runs on is (v, a)
        b.View().Last().velocity = -s.v;
        b.View().Last().acceleration = -s.a;
        KnotBuffer11 want;
        // The copy is taken after the last knot has been set and before either way runs, so both
        // begin with identical knots.
        want.Assign(b);
        // The window is given in the mirrored frame, so in the frame of b the approach ends at
        // -vt.
        const ApproachLimits window{s.vt, s.lo, s.hi, s.j};
        want.View().Mirror();
        ASSERT_TRUE(AppendVelocityApproach(window, want.View()));
        want.View().Mirror();
        ASSERT_TRUE(AppendVelocityApproachOnMirror(window, b.View())) << i;
        ASSERT_EQ(b.count, want.count) << i;
        for (uint64_t k = 0; k < b.count; ++k) ASSERT_TRUE(SameKnot(b.knots[k], want.knots[k])) << i << " " << k;
    }
}

// A knot that mirroring twice would not give back (a remainder at or beyond
// the range's edge, INT64_MIN millions) refuses the way and changes nothing.
TEST(VelocityApproachOnMirror, RefusesKnotsThatDoNotMirrorBackExactly) {
    const ExtendedPosition edges[] = {{0, kRemainderHalfRange}, {3, -kRemainderHalfRange}, {INT64_MIN, 0.0},
                                      {kMillionsMax, 7.5e5}, {0, NAN}};
    for (const ExtendedPosition& p : edges) {
        // The position is placed once on the earlier knot and once on the last, so the knots in
        // front of the approach are covered too.
        for (int at = 0; at < 2; ++at) {
            KnotBuffer7 b;
            b.Reset(At(0.0, -1.0, 0.0));
            ASSERT_TRUE(b.View().AppendPhase(0.5, 0.0, 0.0, PhaseTag::Free));
            b.knots[at].position = p;
            KnotBuffer7 before;
            before.Assign(b);
            EXPECT_FALSE(AppendVelocityApproachOnMirror(ApproachLimits{0.0, -2.0, 2.0, 5.0}, b.View()));
            ASSERT_EQ(b.count, before.count);
            // One of the positions holds a NaN, so the comparison must accept a NaN as equal to
            // its own copy, which a plain == would not.
            for (uint64_t k = 0; k < b.count; ++k) EXPECT_TRUE(SameKnot(b.knots[k], before.knots[k]));
        }
    }
}

// An approach makes at most three knots, stored without a capacity test
// where the storage has room for all three: against the same approach in a
// large storage, for every capacity from none left to more than enough,
// direct and on the mirror. Short of room it stores nothing past the
// capacity and raises as each store would (a full storage at its first
// phase, then at a phase that must reach its target).
TEST(VelocityApproach, StoresWithinTheCapacityAndRaisesWhereItWouldPassIt) {
    const ApproachLimits window{10.0, -2.0, 2.0, 4.0};
    const SymmetricApproachLimits symmetric{10.0, 2.0, 4.0};
    // direct from rest, and on the mirror from the mirrored rest below -10
    const auto appendDirect = [&](int kind, const KnotTrajectory& t) {
        if (kind == 0) return AppendVelocityApproach(window, t);
        if (kind == 1) return AppendVelocityApproach(symmetric, t);
        return AppendVelocityApproachOnMirror(ApproachLimits{0.0, -2.0, 2.0, 4.0}, t);
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (uint64_t start = 1; start <= 2; ++start) {
            const double v0 = kind == 2 ? 10.0 : 0.0;
            KnotBuffer11 want;
            want.Reset(At(1.5, v0, 0.0));
            if (start == 2) {
                ASSERT_TRUE(want.View().AppendPhase(0.25, 0.0, 0.0, PhaseTag::Free));
            }
            ASSERT_TRUE(appendDirect(kind, want.View()));
            // This fixes the need at three knots, which makes start + 3 the smallest capacity that
            // is enough in the loop below.
            ASSERT_EQ(want.count, start + 3) << kind;
            for (uint32_t capacity = static_cast<uint32_t>(start); capacity <= start + 4; ++capacity) {
                SCOPED_TRACE(::testing::Message() << "kind " << kind << " start " << start << " capacity " << capacity);
                // The array is larger than any capacity tried, so a store past the capacity lands
                // in memory that belongs to the test and shows up as a changed marker.
                TrajectoryKnot knots[11];
                for (TrajectoryKnot& k : knots) k.time = -7.0;  // marks a knot never stored
                for (uint64_t k = 0; k < start; ++k) knots[k] = want.knots[k];
                uint64_t count = start;
                // The view reaches the count through a pointer, so appended knots show in the
                // local count even when the call raises midway.
                const KnotTrajectory t{knots, &count, capacity};
                const uint32_t code = RaisedCode([&] { appendDirect(kind, t); });
                if (capacity >= start + 3) {
                    EXPECT_EQ(code, 0u);
                    ASSERT_EQ(count, want.count);
                    for (uint64_t k = 0; k < count; ++k) EXPECT_TRUE(SameKnot(knots[k], want.knots[k])) << k;
                } else {
                    // With no room at all the first phase raises the index error. With room for
                    // one or two knots, a later phase finds no place and raises the absent value
                    // error instead.
                    EXPECT_EQ(code, FatalErrorCode(capacity == start ? kFatalIndexOutOfBounds : kFatalAbsentValue));
                    EXPECT_LE(count, capacity);
                    // Knots stored before the error remain, and they must equal the first knots of
                    // the complete approach.
                    for (uint64_t k = 0; k < count; ++k) EXPECT_TRUE(SameKnot(knots[k], want.knots[k])) << k;
                }
                // Checking starts at the larger of count and capacity, so it covers the slots that
                // no store may touch, whether or not the call raised.
                for (uint64_t k = std::max<uint64_t>(count, capacity); k < 11; ++k) EXPECT_EQ(knots[k].time, -7.0) << k;
            }
        }
    }
}
