/*
 * Checks how a switch search is started from the last phase of a trajectory, and the two reversal
 * predicates that help to choose its kind. Phase builds a two-knot trajectory from a start state K
 * to an end state L, and the predicates say whether a reversal begun at K comes to rest short of
 * the target. The StartSwitchSearch tests also fill a slot cache with made-up stops, so that the
 * residual at both bracket ends is known beforehand. A started search points into the phase buffer
 * and the cache, so both must outlive it.
 */
#include "axis/planner/search/switch_search_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/planner_test_support.h"

using planner_test::QuadState;
using planner_test::RaisedCode;

namespace {

// Command jerk 1 below the higher jerk 2.
const LimitsWithHigherDecelerationAndJerk kHigher{5.0, 2.0, 3.0, 1.0, 4.0, 2.0};

struct Phase {
    KnotBuffer11 buffer;

    // Both knots are written directly instead of being integrated, so K and L may be states that
    // no single phase connects. L's position is simply pK + 1; the expected results do not rest on
    // it. The jerk goes on the second knot because a knot carries the jerk of the phase that ends
    // there.
    Phase(double pK, double vK, double aK, double vL, double aL, double jerk, double duration = 1.0) {
        buffer.Reset(KnotSample{MakeExtendedPosition(pK), vK, aK});
        buffer.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(pK + 1.0), vL, aL}, duration, jerk,
                                         PhaseTag::Free};
        // Writing knots[1] directly leaves the count alone, so it is set by hand. With a count of
        // 1 there would be no last phase, and the predicates would raise kFatalAbsentValue.
        buffer.count = 2;
    }
    // The view works on this object's own buffer, so the Phase has to stay alive as long as the
    // view is used.
    KnotTrajectory View() { return buffer.View(); }
};

// A slot holding a stand-in stop from `from` to rest at `end`.
void FakeStop(StopSlot& slot, const KnotSample& from, double end) {
    KnotBuffer11 b;
    b.Reset(from);
    // The end state is declared at rest, not computed from the jerk and the duration. Only the
    // place of rest matters to these tests: the residual is target minus end, so a stop ending 1
    // short of the target gives +1.
    b.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(end), 0.0, 0.0}, 1.0, -1.0, PhaseTag::Start};
    b.count = 2;
    slot = b;
}

}  // namespace

TEST(ReversalStopsShortTest, WorkedExamples) {
    // K (0, -1, 0), higher jerk 2: switch acceleration sqrt(2), rest at -1/sqrt(2).
    Phase p(0.0, -1.0, 0.0, -0.5, 1.0, 2.0);
    KnotTrajectory t = p.View();
    ReversalViaJerkFlags f = ReversalViaJerkStopsShort(MakeExtendedPosition(0.0), kHigher, t, 2.0);
    EXPECT_TRUE(f.low);
    EXPECT_TRUE(f.high);
    // Moving the target back behind the rest point clears only the low flag; the high flag stays
    // set for the same K and L.
    f = ReversalViaJerkStopsShort(MakeExtendedPosition(-1.0), kHigher, t, 2.0);
    EXPECT_FALSE(f.low);
    EXPECT_TRUE(f.high);
    f = ReversalViaJerkStopsShort(MakeExtendedPosition(-1 / std::sqrt(2.0) + 1e-9), kHigher, t, 2.0);
    EXPECT_TRUE(f.low);
    f = ReversalViaJerkStopsShort(MakeExtendedPosition(-1 / std::sqrt(2.0) - 1e-9), kHigher, t, 2.0);
    EXPECT_FALSE(f.low);

    // K (0, -2, 1) held to v_s = -0.25, then ramped to rest: -2.0104167.
    Phase q(0.0, -2.0, 1.0, -1.0, 1.0, 0.0);
    KnotTrajectory u = q.View();
    EXPECT_TRUE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(-2.0), kHigher, u));
    EXPECT_FALSE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(-2.1), kHigher, u));
    // From v -2 to -0.25 at acceleration 1 the position changes by (0.0625 - 4) / 2 = -1.96875.
    // The ramp with jerk -2 then lasts 0.5 s and adds -0.125 + 0.125 - 1/24.
    const double rest = -1.96875 - 1.0 / 24;
    EXPECT_TRUE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(rest + 1e-9), kHigher, u));
    EXPECT_FALSE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(rest - 1e-9), kHigher, u));
}

TEST(ReversalStopsShortTest, RefusedStates) {
    struct Case {
        const char* name;
        double vK, aK, vL, aL, lastJerk;
        LimitsWithHigherDecelerationAndJerk limits;
        // The flags are independent: the last row expects low without high.
        bool low, high;
    } cases[] = {
        {"last jerk not the higher jerk", -1.0, 0.0, -0.5, 1.0, 1.5, kHigher, false, false},
        {"NaN last jerk", -1.0, 0.0, -0.5, 1.0, NAN, kHigher, false, false},
        {"command jerk not below", -1.0, 0.0, -0.5, 1.0, 2.0, {5, 2, 3, 2.0, 4, 2.0}, false, false},
        {"L moving forward", -1.0, 0.0, 0.1, 1.0, 2.0, kHigher, false, false},
        {"no rest point: K moving forward", 1.0, 0.0, 1.5, 1.0, 2.0, kHigher, false, false},
        // q = 4.5 - 2 = 2.5: a_s = 1.58 below a_K = 3.
        {"switch below K's acceleration", -1.0, 3.0, -0.5, 3.5, 2.0, kHigher, true, false},
    };
    for (const Case& c : cases) {
        Phase p(0.0, c.vK, c.aK, c.vL, c.aL, c.lastJerk);
        KnotTrajectory t = p.View();
        // A target at 100 lies ahead of the rest points of these states, so a false flag comes
        // from the state, the jerk or the limits and not from the target. In the row with K moving
        // forward, q = 0 - 1 * 2 = -2 has no square root, hence no rest point.
        const ReversalViaJerkFlags f = ReversalViaJerkStopsShort(MakeExtendedPosition(100.0), c.limits, t, c.lastJerk);
        EXPECT_EQ(f.low, c.low) << c.name;
        EXPECT_EQ(f.high, c.high) << c.name;
    }

    struct AccCase {
        const char* name;
        double vK, aK, aL;
    } accCases[] = {
        {"K at rest", 0.0, 1.0, 1.0},
        {"K moving forward", 0.5, 1.0, 1.0},
        {"no acceleration", -1.0, 0.0, 0.0},
        {"braking acceleration", -1.0, -1.0, -1.0},
        // v_s = -1 / 4: K already above it.
        {"K above the switch velocity", -0.2, 1.0, 1.0},
    };
    for (const AccCase& c : accCases) {
        Phase p(0.0, c.vK, c.aK, c.vK + 0.1, c.aL, 0.0);
        KnotTrajectory t = p.View();
        EXPECT_FALSE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(100.0), kHigher, t)) << c.name;
    }

    // A lone knot has no last phase to read, which is a fatal error and not a plain false.
    KnotBuffer11 one;
    one.Reset(KnotSample{MakeExtendedPosition(0), -1.0, 0.0});
    KnotTrajectory t = one.View();
    EXPECT_EQ(RaisedCode([&] { ReversalViaAccelerationStopsShort(MakeExtendedPosition(0), kHigher, t); }),
              FatalErrorCode(kFatalAbsentValue));
    EXPECT_EQ(RaisedCode([&] { ReversalViaJerkStopsShort(MakeExtendedPosition(0), kHigher, t, 2.0); }),
              FatalErrorCode(kFatalAbsentValue));
}

// Random states: the rest point that decides the low flag agrees with the
// motion integrated exactly (quad precision), just short of and just past it.
TEST(ReversalStopsShortTest, RestPointsAgreeWithIntegratedMotion) {
    const uint64_t seed = 4128;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> v(-5.0, -0.01), a(0.0, 3.0), pos(-100.0, 100.0), J(0.5, 8.0);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i);
        const double vK = v(rng), aK = a(rng), p0 = pos(rng), HJ = J(rng);
        // The command jerk is half the higher jerk, because the predicate via jerk refuses limits
        // whose command jerk is not below it.
        const LimitsWithHigherDecelerationAndJerk lim{5.0, 2.0, 3.0, HJ / 2, 4.0, HJ};

        // Rise with +HJ to a_s, then fall with -HJ to rest.
        const double q = aK * aK / 2 - vK * HJ;
        // vK is at most -0.01 and HJ at least 0.5, so q is at least 0.005 and the root exists.
        const double as = std::sqrt(q);
        // A switch acceleration below aK would make the rise time (as - aK) / HJ negative, so such
        // draws have no motion to compare with.
        if (as >= aK) {
            QuadState s{p0, vK, aK};
            s = s.After((as - aK) / HJ, HJ);
            s = s.After(as / HJ, -HJ);
            // Confirms that the reference motion really ends at rest before its position is used
            // as the expected boundary.
            EXPECT_NEAR(static_cast<double>(s.v), 0.0, 1e-12);
            const double rest = static_cast<double>(s.p);
            // The gap grows with the size of the rest position, since the rounding error does too:
            // 1e-9 near 0, 2e-7 at 200. The floor of 1 keeps it from vanishing around 0.
            const double gap = 1e-9 * std::fmax(1.0, std::fabs(rest));
            // L need not lie on the integrated motion. It only has to pass the checks on the end
            // state, so it still moves backwards, at -0.001.
            Phase ph(p0, vK, aK, -0.001, aK + 1, HJ);
            KnotTrajectory t = ph.View();
            EXPECT_TRUE(ReversalViaJerkStopsShort(MakeExtendedPosition(rest + gap), lim, t, HJ).low);
            EXPECT_FALSE(ReversalViaJerkStopsShort(MakeExtendedPosition(rest - gap), lim, t, HJ).low);
        }

        // Hold a_K to v_s = -a_L^2 / (2 HJ), then ramp to rest.
        if (aK > 0.01) {
            // Ramping from aK to 0 with -HJ takes aK / HJ and gains aK^2 / (2 HJ) of velocity.
            // Starting the ramp at minus that amount ends at velocity 0: aK 1 and HJ 2 give -0.25.
            const double vs = -(aK * aK) / (2 * HJ);
            if (vK < vs) {
                QuadState s{p0, vK, aK};
                s = s.After((vs - vK) / aK, 0);
                s = s.After(aK / HJ, -HJ);
                EXPECT_NEAR(static_cast<double>(s.v), 0.0, 1e-12);
                const double rest = static_cast<double>(s.p);
                const double gap = 1e-9 * std::fmax(1.0, std::fabs(rest));
                Phase ph(p0, vK, aK, vs, aK, 0.0);
                KnotTrajectory t = ph.View();
                EXPECT_TRUE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(rest + gap), lim, t));
                EXPECT_FALSE(ReversalViaAccelerationStopsShort(MakeExtendedPosition(rest - gap), lim, t));
            }
        }
    }
}

// The kind follows the class and the jerk of the last phase; the bracket
// spans the phase; the status follows the two residuals.
TEST(StartSwitchSearchTest, KindsAndBrackets) {
    const SymmetricLimits c0{5, 2, 1};
    const LimitsWithHigherDeceleration c1{5, 2, 2, 1, 3};
    const AsymmetricLimits c2{5, 2, 3, 1};
    struct Case {
        const char* name;
        ClassLimits limits;
        double vK, aK, vL, aL, jerk;
        double target;
        // The four exit kinds of a phase type are consecutive in the order of the limit classes: 4
        // to 7 after a jerk phase, 12 to 15 after an acceleration phase. The reversals are 3 and
        // 11.
        int64_t kind;
        // The unit of the bracket depends on the kind. Exits from an acceleration phase search
        // over velocity (vK to vL); exits from a jerk phase and both reversals search over
        // acceleration.
        double x0, x1;
    } cases[] = {
        {"acceleration phase, symmetric", c0, 1.0, 2.0, 3.0, 2.0, 0.0, 50.0, 12, 1.0, 3.0},
        {"acceleration phase, higher deceleration", c1, 1.0, 2.0, 3.0, 2.0, 0.0, 50.0, 13, 1.0, 3.0},
        {"acceleration phase, asymmetric", c2, 1.0, 2.0, 3.0, 2.0, 0.0, 50.0, 14, 1.0, 3.0},
        {"acceleration phase, higher limits", kHigher, 1.0, 2.0, 3.0, 2.0, 0.0, 50.0, 15, 1.0, 3.0},
        {"jerk phase, symmetric", c0, 1.0, 0.5, 2.0, 1.5, 1.0, 50.0, 4, 0.5, 1.5},
        {"jerk phase, higher deceleration", c1, 1.0, 0.5, 2.0, 1.5, 1.0, 50.0, 5, 0.5, 1.5},
        {"jerk phase, asymmetric", c2, 1.0, 0.5, 2.0, 1.5, 1.0, 50.0, 6, 0.5, 1.5},
        // Not the higher jerk: always the exit, even moving backwards.
        {"jerk phase, higher limits", kHigher, -1.0, 0.0, -0.5, 1.0, 1.0, 50.0, 7, 0.0, 1.0},
        // From K (-1, 0) with jerk 2 for 0.9 s: L (-0.19, 1.8); rest at
        // -1/sqrt(2) short of 0. The high flag starts the bracket at 0; the
        // crossing from L is sqrt(1.8^2 - 4 * 0.19).
        {"reversal via jerk", kHigher, -1.0, 0.0, -0.19, 1.8, 2.0, 0.0, 3, 0.0, std::sqrt(1.8 * 1.8 - 4 * 0.19)},
        {"reversal via jerk passes", kHigher, -1.0, 0.0, -0.19, 1.8, 2.0, -1.0, 7, 0.0, 1.8},
        // From K (-2, 1) held for 2 s: L (0, 1); rest at -2.0104 short of
        // -2. K never crosses 0 under jerk -2 (bracket from 0); L does at 1.
        {"reversal via acceleration", kHigher, -2.0, 1.0, 0.0, 1.0, 0.0, -2.0, 11, 0.0, 1.0},
        {"reversal via acceleration passes", kHigher, -2.0, 1.0, 0.0, 1.0, 0.0, -2.1, 15, -2.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Phase p(0.0, c.vK, c.aK, c.vL, c.aL, c.jerk);
        KnotTrajectory t = p.View();
        StopSlotCache cache;
        FakeStop(cache.slots[1], p.buffer.knots[0], c.target - 1.0);
        FakeStop(cache.slots[2], p.buffer.knots[1], c.target + 1.0);
        // Low, high and spare are slots 1, 2 and 0, so a mix-up between a role and its slot number
        // would show. The spare slot stays empty.
        const StopSlotRoles roles{&cache, 1, 2, 0};
        const ExtendedPosition target = MakeExtendedPosition(c.target);
        const PlannerVariant v = StartSwitchSearch(target, c.limits, t, roles);
        ASSERT_EQ(v.index, c.kind);
        const SwitchSearch& s = v.search;
        EXPECT_EQ(s.Kind(), static_cast<uint32_t>(c.kind));
        EXPECT_EQ(s.progress.state, SwitchProgressState::Searching);
        EXPECT_EQ(s.iterations, 0u);
        EXPECT_EQ(s.shape.phase.start, &p.buffer.knots[0]);
        EXPECT_EQ(s.shape.phase.end, &p.buffer.knots[1]);
        // The bracket refers to the cache's slots by address and does not hold copies of the
        // stops.
        EXPECT_EQ(s.bracket.Low().stop, &cache.slots[1]);
        EXPECT_EQ(s.bracket.High().stop, &cache.slots[2]);
        EXPECT_EQ(s.bracket.Spare().stop, &cache.slots[0]);
        EXPECT_EQ(s.bracket.Low().residual, 1.0);
        EXPECT_EQ(s.bracket.High().residual, -1.0);
        EXPECT_EQ(s.bracket.Low().x, c.x0);
        // The upper end may come from a square root, as in sqrt(2.48) for the reversal via jerk,
        // so it is compared within a few units in the last place; the lower ends are exact.
        EXPECT_DOUBLE_EQ(s.bracket.High().x, c.x1);
        EXPECT_EQ(s.radius, InitProjectionRadius(s.bracket.Low().x, s.bracket.High().x, RelativeItpSettings()));
        EXPECT_EQ(s.target.remainder, target.remainder);
    }
}

TEST(StartSwitchSearchTest, ProgressFromTheResiduals) {
    struct Case {
        const char* name;
        // With target 0 the residual is the negated rest position: -1 and 1 give +1 and -1, a
        // bracket, while -2 and -1 give +2 and +1, which share a sign and enclose no root.
        double lowEnd, highEnd;  // where the two stops come to rest; target 0
        SwitchProgressState state;
        int32_t end;
    } cases[] = {
        {"bracketed", -1.0, 1.0, SwitchProgressState::Searching, kLowerEnd},
        {"low end exact", 0.0, 1.0, SwitchProgressState::Found, kLowerEnd},
        {"high end exact", -1.0, 0.0, SwitchProgressState::Found, kUpperEnd},
        {"both exact: low first", 0.0, 0.0, SwitchProgressState::Found, kLowerEnd},
        {"both short", -2.0, -1.0, SwitchProgressState::NotBracketed, kLowerEnd},
        {"both past", 1.0, 2.0, SwitchProgressState::NotBracketed, kLowerEnd},
    };
    for (const Case& c : cases) {
        Phase p(0.0, 1.0, 2.0, 3.0, 2.0, 0.0);
        KnotTrajectory t = p.View();
        StopSlotCache cache;
        FakeStop(cache.slots[0], p.buffer.knots[0], c.lowEnd);
        FakeStop(cache.slots[1], p.buffer.knots[1], c.highEnd);
        const PlannerVariant v =
            StartSwitchSearch(MakeExtendedPosition(0.0), SymmetricLimits{5, 2, 1}, t, StopSlotRoles{&cache, 0, 1, 2});
        ASSERT_EQ(v.index, 12) << c.name;
        EXPECT_EQ(v.search.progress.state, c.state) << c.name;
        // The end has a meaning only once a root is found; in the other rows kLowerEnd just fills
        // the field and is not compared.
        if (c.state == SwitchProgressState::Found) {
            EXPECT_EQ(v.search.progress.end, c.end) << c.name;
        }
    }
}

TEST(StartSwitchSearchTest, NegativeOrNaNJerkGivesNoPlan) {
    // The tiny -1e-300 shows that no tolerance around 0 applies: it is refused as a negative jerk,
    // not taken as the zero jerk of an acceleration phase.
    for (double jerk : {-1.0, -1e-300, std::nan("")}) {
        Phase p(0.0, 1.0, 2.0, 3.0, 1.0, jerk);
        KnotTrajectory t = p.View();
        StopSlotCache cache;  // never read
        // Covers a class without reversals and the one that has them, so both must refuse the
        // jerk.
        for (const ClassLimits& limits : {ClassLimits{SymmetricLimits{5, 2, 1}}, ClassLimits{kHigher}}) {
            const PlannerVariant v = StartSwitchSearch(MakeExtendedPosition(10.0), limits, t, StopSlotRoles{&cache, 0, 1, 2});
            EXPECT_EQ(v.index, kNoPlanIndex) << jerk;
        }
    }
}
