#include "axis/planner/search/switch_search_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "axis/planner/search/switch_search_start.h"
#include "axis/planner/search/switch_shapes.h"
#include "math/nearly_equal.h"
#include "axis/planner_test_support.h"

using planner_test::Exact;
using planner_test::QuadState;
using planner_test::RaisedCode;

namespace {

const SymmetricLimits kClass0{5.0, 2.0, 1.0};
const LimitsWithHigherDeceleration kClass1{5.0, 2.0, 2.0, 1.0, 3.0};
const AsymmetricLimits kClass2{5.0, 2.0, 3.0, 1.0};
const LimitsWithHigherDecelerationAndJerk kClass3{5.0, 2.0, 3.0, 1.0, 4.0, 2.0};

ClassLimits LimitsOfClass(uint32_t c) {
    switch (c) {
        case 0: return kClass0;
        case 1: return kClass1;
        case 2: return kClass2;
        default: return kClass3;
    }
}

// The largest jerk, deceleration and acceleration any stop of the class may use.
struct Bounds {
    double jerk, braking, acceleration, velocity;
};
Bounds BoundsOf(const ClassLimits& limits) {
    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SymmetricLimits>) {
                return Bounds{c.jerk, c.acceleration, c.acceleration, c.velocity};
            } else if constexpr (std::is_same_v<C, LimitsWithHigherDeceleration>) {
                return Bounds{c.jerk, c.higherDeceleration, c.acceleration, c.velocity};
            } else if constexpr (std::is_same_v<C, AsymmetricLimits>) {
                return Bounds{c.jerk, c.deceleration, c.acceleration, c.velocity};
            } else {
                return Bounds{c.higherJerk, c.higherDeceleration, c.acceleration, c.velocity};
            }
        },
        limits);
}

// A move whose last phase is the switch phase: a lead-in phase from the
// start knot to K, then the phase from K to L.
struct SwitchPhase {
    KnotBuffer18 buffer;

    SwitchPhase(double p0, double v0, double a0, double leadDuration, double leadJerk, double duration, double jerk) {
        buffer.Reset(KnotSample{MakeExtendedPosition(p0), v0, a0});
        KnotTrajectory t = buffer.View();
        if (leadDuration > 0) t.AppendPhase(leadDuration, leadJerk, a0 + leadJerk * leadDuration, PhaseTag::Free);
        const double aK = t.Last().acceleration;
        t.AppendPhase(duration, jerk, aK + jerk * duration, PhaseTag::Free);
    }
    KnotTrajectory View() { return buffer.View(); }
    const TrajectoryKnot& K() const { return buffer.knots[buffer.count - 2]; }
    const TrajectoryKnot& L() const { return buffer.knots[buffer.count - 1]; }
};

struct KindCase {
    uint32_t kind;
    // Lead-in from (0, v0, a0), then the switch phase.
    double v0, a0, leadDuration, leadJerk, duration, jerk;
    double rootAt;  // where the sought switch value lies in [x0, x1]
};

// One case for each of the sixteen kinds. The exit shapes run on a phase
// that leaves the lead-in forwards; the reversals on a phase that brakes a
// backward motion with the reversal jerk of the class. As the planner hands
// them over, the stop from the start ends short of the target; the
// reversals of the first three classes start at K (a lead-in that moves
// backwards would stop beyond the target).
const KindCase kKindCases[] = {
    // ReverseViaJerk: from (-1, 0), jerk j* for a while, L still backwards.
    {0, -1.0, 0.0, 0.0, 0.0, 1.2, 1.0, 0.37},
    {1, -1.0, 0.0, 0.0, 0.0, 1.2, 1.0, 0.61},
    {2, -1.0, 0.0, 0.0, 0.0, 1.2, 1.0, 0.45},
    {3, -1.0, 0.0, 0.5, 0.0, 0.9, 2.0, 0.37},
    // ExitJerkPhase: cruise at 0.5, then jerk 1 for 1.5 s.
    {4, 0.5, 0.0, 1.0, 0.0, 1.5, 1.0, 0.37},
    {5, 0.5, 0.0, 1.0, 0.0, 1.5, 1.0, 0.8},
    {6, 0.5, 0.0, 1.0, 0.0, 1.5, 1.0, 0.2},
    {7, 0.5, 0.0, 1.0, 0.0, 1.5, 1.0, 0.37},
    // ReverseViaAcceleration: an acceleration held until at rest. The first
    // three classes brake at 3, at least their deceleration, so that no
    // stop from K under the class's own bounds comes to rest sooner.
    {8, -5.0, 3.0, 0.0, 0.0, 5.0 / 3, 0.0, 0.37},
    {9, -5.0, 3.0, 0.0, 0.0, 5.0 / 3, 0.0, 0.5},
    {10, -5.0, 3.0, 0.0, 0.0, 5.0 / 3, 0.0, 0.7},
    {11, -2.5, 1.0, 0.5, 0.0, 2.0, 0.0, 0.37},
    // ExitAccelerationPhase: jerk 1 from rest to acceleration 2, then held.
    {12, 0.0, 0.0, 2.0, 1.0, 0.5, 0.0, 0.37},
    {13, 0.0, 0.0, 2.0, 1.0, 0.5, 0.0, 0.9},
    {14, 0.0, 0.0, 2.0, 1.0, 0.5, 0.0, 0.1},
    {15, 0.0, 0.0, 2.0, 1.0, 0.5, 0.0, 0.37},
};

// The kind's shape over the case's phase, as the solvers describe it.
SwitchShapeDescription DescribeKind(uint32_t kind, const KnotTrajectory& t) {
    const ClassLimits limits = LimitsOfClass(kind % 4);
    switch (ShapeOfKind(kind)) {
        case SwitchShape::ReverseViaJerk: return DescribeReverseViaJerk(limits, t, false);
        case SwitchShape::ExitJerkPhase: return DescribeExitJerkPhase(limits, t);
        case SwitchShape::ReverseViaAcceleration: return DescribeReverseViaAcceleration(limits, t);
        case SwitchShape::ExitAccelerationPhase: return DescribeExitAccelerationPhase(limits, t);
    }
    return {};
}

void ExpectSameState(const KnotSample& a, const KnotSample& b, double tol, const char* what) {
    EXPECT_NEAR(static_cast<double>(Exact(a.position) - Exact(b.position)), 0.0, tol) << what;
    EXPECT_NEAR(a.velocity, b.velocity, tol) << what;
    EXPECT_NEAR(a.acceleration, b.acceleration, tol) << what;
}

// Integrates the trajectory phase by phase in quad precision from its first
// knot with the stored jerks and durations: every knot must hold the state
// the motion reaches, the motion must stay within the class's bounds, and
// it must end at rest.
void ExpectIntegratesToItsKnots(const KnotTrajectory& t, const Bounds& b, double startSpeed) {
    QuadState s = planner_test::QuadOf(t.knots[0]);
    const double vMax = std::fmax(b.velocity, startSpeed) * 1.0000001;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        const double d = k.time - t.knots[i - 1].time;
        SCOPED_TRACE(::testing::Message() << "knot " << i);
        EXPECT_GE(d, -1e-12);
        EXPECT_LE(std::fabs(k.jerk), b.jerk * (1 + 1e-7));
        s = s.After(d, k.jerk);
        EXPECT_NEAR(static_cast<double>(s.p - Exact(k.position)), 0.0, 1e-8);
        EXPECT_NEAR(static_cast<double>(s.v), k.velocity, 1e-8);
        EXPECT_NEAR(static_cast<double>(s.a), k.acceleration, 1e-8);
        EXPECT_LE(std::fabs(k.velocity), vMax);
        EXPECT_LE(k.acceleration, std::fmax(b.acceleration, std::fabs(t.knots[0].acceleration)) * 1.0000001 + 1e-9);
        EXPECT_GE(k.acceleration, -b.braking * 1.0000001 - 1e-9);
        s = planner_test::QuadOf(k);  // next phase from the stored knot
    }
    EXPECT_EQ(t.Last().velocity, 0.0);
    EXPECT_EQ(t.Last().acceleration, 0.0);
}

struct KindSetup {
    SwitchPhase phase;
    SwitchShapeDescription shape;
    StopSlotCache cache;
    StopSlot sought;  // the candidate of the sought switch value
    double root = 0.0;
    ExtendedPosition target;

    explicit KindSetup(const KindCase& c)
        : phase(0.0, c.v0, c.a0, c.leadDuration, c.leadJerk, c.duration, c.jerk) {
        KnotTrajectory t = phase.View();
        shape = DescribeKind(c.kind, t);
        // The candidates of the interval's ends bracket the search.
        BuildCandidateOfShape(shape.x0, shape, cache.slots[0]);
        BuildCandidateOfShape(shape.x1, shape, cache.slots[1]);
        root = shape.x0 + c.rootAt * (shape.x1 - shape.x0);
        BuildCandidateOfShape(root, shape, sought);
        target = sought->knots[sought->count - 1].position;
    }
    StopSlotRoles Roles() { return StopSlotRoles{&cache, 0, 1, 2}; }
};

}  // namespace

// A candidate starts where its description says: the ends of the interval
// give candidates from K and from L, and a switch value inside the interval
// gives a candidate that starts on the phase at that value.
TEST(SwitchSearchKindsTest, ShapeDescriptionsMatchTheirCandidates) {
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        KindSetup s(c);
        ASSERT_EQ(SwitchKind(s.shape), c.kind);
        ASSERT_TRUE(s.cache.slots[0] && s.cache.slots[1] && s.sought);
        const TrajectoryKnot& K = s.phase.K();
        const TrajectoryKnot& L = s.phase.L();
        const StopSlot& fromK = s.cache.slots[0];
        const StopSlot& fromL = s.cache.slots[1];
        const bool reversal = c.kind < 4 || (c.kind >= 8 && c.kind < 12);
        // A reversal whose start never crosses velocity 0 starts its
        // interval at 0: that candidate does not pass through K.
        if (!reversal || s.shape.x0 != 0) ExpectSameState(fromK->knots[0], K, 1e-12, "x0 starts at K");
        ExpectSameState(fromL->knots[0], L, 1e-12, "x1 starts at L");

        const KnotSample& S = s.sought->knots[0];
        const double tK = K.time;
        // The state of the phase at the candidate's join time.
        const double tJoin = CandidateJoinTime(s.sought, s.phase.View());
        const QuadState onPhase = planner_test::QuadOf(K).After(tJoin - tK, L.jerk);
        switch (ShapeOfKind(c.kind)) {
            case SwitchShape::ExitAccelerationPhase:
                EXPECT_EQ(S.velocity, s.root);
                ExpectSameState(S, KnotSample{MakeExtendedPosition(static_cast<double>(onPhase.p)),
                                              static_cast<double>(onPhase.v), static_cast<double>(onPhase.a)},
                                1e-12, "on the phase");
                break;
            case SwitchShape::ExitJerkPhase:
                EXPECT_EQ(S.acceleration, s.root);
                ExpectSameState(S, KnotSample{MakeExtendedPosition(static_cast<double>(onPhase.p)),
                                              static_cast<double>(onPhase.v), static_cast<double>(onPhase.a)},
                                1e-12, "on the phase");
                break;
            default: {
                // The zero crossing: a knot at velocity 0 with acceleration x,
                // reached from the switch state with the reversal jerk.
                const TrajectoryKnot& Z = s.sought->knots[1];
                EXPECT_EQ(Z.velocity, 0.0);
                EXPECT_EQ(Z.acceleration, s.root);
                const QuadState z = planner_test::QuadOf(S).After(Z.time, Z.jerk);
                EXPECT_NEAR(static_cast<double>(z.v), 0.0, 1e-12);
                EXPECT_NEAR(static_cast<double>(z.a), s.root, 1e-12);
                EXPECT_EQ(Z.jerk, -ReversalJerk(s.shape.limits));
            }
        }
    }
}

// Every kind solved at once recovers the sought switch value, and the
// applied solution ends exactly at the target at rest, integrates to its
// knots across the join and keeps the class's bounds.
TEST(SwitchSearchKindsTest, EachKindSolvedAtOnceEndsAtTheTarget) {
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        KindSetup s(c);
        KnotTrajectory t = s.phase.View();
        const ClassLimits limits = LimitsOfClass(c.kind % 4);
        // The solvers reach the reversals of the first three classes only
        // through a description; every other kind they pick themselves.
        SwitchSolution solution;
        if (const std::optional<SwitchShapeDescription> picked = DescribeSwitchSearch(s.target, limits, t);
            picked && SwitchKind(*picked) == c.kind) {
            solution = RunSwitchSearch(s.target, limits, t, s.Roles());
        } else {
            ASSERT_TRUE(c.kind < 3 || (c.kind >= 8 && c.kind < 11)) << "the solver picked another kind";
            solution = SolveSwitchSearch(s.shape, s.target, t, s.Roles());
        }
        ASSERT_TRUE(solution.solved);
        ASSERT_TRUE(solution.stop);
        // The chosen candidate is the sought one.
        ExpectSameState(solution.stop->knots[0], s.sought->knots[0], 1e-9, "switch state");
        const double miss = ExtendedPosition::Subtract(s.target, solution.stop->knots[solution.stop->count - 1].position)
                                .ToDouble();
        EXPECT_NEAR(miss, 0.0, 1e-9);
        EXPECT_GE(solution.switchTime, s.phase.K().time - 1e-12);
        EXPECT_LE(solution.switchTime, s.phase.L().time + 1e-12);

        const TrajectoryKnot first = t.knots[0];
        ASSERT_TRUE(ApplySwitchSolution(limits, t, s.target, 0, solution));
        EXPECT_TRUE(planner_test::SameKnot(t.knots[0], first));
        EXPECT_EQ(ExtendedPosition::Subtract(t.Last().position, s.target).ToDouble(), 0.0);
        ExpectIntegratesToItsKnots(t, BoundsOf(limits), std::fabs(c.v0) + std::fabs(s.phase.L().velocity));
    }
}

// The kinds' own steps, driven like the drivers do: the bracket holds the
// sign change at every step, and the search closes within the halvings of
// its tolerance plus the slack, well inside the iteration limit.
TEST(SwitchSearchKindsTest, StepsConvergeWithinTheBound) {
    const ItpSettings settings = RelativeItpSettings();
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        KindSetup s(c);
        SwitchSearch search;
        InitSearchBracket(search.bracket, s.shape.x0, s.shape.x1, s.Roles(), s.target);
        search.shape = s.shape;
        search.target = s.target;
        search.radius = InitProjectionRadius(s.shape.x0, s.shape.x1, settings);
        ASSERT_GT(search.bracket.Low().residual, 0.0);
        ASSERT_LT(search.bracket.High().residual, 0.0);
        const double eps = 1e-15 * std::fmax(std::fabs(s.shape.x0), std::fabs(s.shape.x1));
        const uint32_t bound =
            static_cast<uint32_t>(std::ceil(std::log2((s.shape.x1 - s.shape.x0) / (2 * eps)))) + settings.slackSteps;
        bool ended = false;
        while (!ended && search.iterations < settings.maxIterations) {
            const double used = search.radius;
            const int32_t end = SwitchSearchStep(settings, search);
            const BracketEntry& lo = search.bracket.Low();
            const BracketEntry& hi = search.bracket.High();
            const BracketEntry& fresh = end == kUpperEnd ? hi : lo;
            EXPECT_GE(lo.residual, 0.0);
            EXPECT_LE(hi.residual, 0.0);
            // Residuals resolve the end position to rounding only.
            EXPECT_LE(lo.x, s.root + 1e-12);
            EXPECT_GE(hi.x, s.root - 1e-12);
            EXPECT_LE(hi.x - lo.x, used * (1 + 1e-12) + 1e-15);
            // The spare is always the third slot: nothing was copied.
            EXPECT_NE(search.bracket.Spare().stop, lo.stop);
            EXPECT_NE(search.bracket.Spare().stop, hi.stop);
            ended = fresh.residual == 0 || IsNearlyEqual(lo.x, hi.x, settings.relativeTolerance, 0.0);
        }
        EXPECT_TRUE(ended);
        // The closing test is relative to the values at the root, which costs
        // the halvings from the interval's magnitude down to the root's.
        const double extra = std::log2(std::fmax(std::fabs(s.shape.x0), std::fabs(s.shape.x1)) / std::fabs(s.root));
        EXPECT_LE(search.iterations, bound + 2 + static_cast<uint32_t>(std::ceil(extra)));
    }
}

TEST(SwitchSearchSolveTest, ExactEndsNeedNoStep) {
    const KindCase& c = kKindCases[12];
    KindSetup s(c);
    KnotTrajectory t = s.phase.View();
    // The target where the stop from K ends: found at the low end, switch at K.
    const ExtendedPosition atLow = s.cache.slots[0]->knots[s.cache.slots[0]->count - 1].position;
    SearchResult r = IterateSwitchSearch(s.shape, RelativeItpSettings(), s.Roles(), atLow);
    EXPECT_EQ(r.status, SearchStatus::ExactEntry);
    EXPECT_EQ(r.first.stop, &s.cache.slots[0]);
    EXPECT_EQ(r.first.x, s.shape.x0);
    SwitchSolution solution = RunSwitchSearch(atLow, kClass0, t, s.Roles());
    EXPECT_EQ(solution.switchTime, s.phase.K().time);

    const ExtendedPosition atHigh = s.cache.slots[1]->knots[s.cache.slots[1]->count - 1].position;
    r = IterateSwitchSearch(s.shape, RelativeItpSettings(), s.Roles(), atHigh);
    EXPECT_EQ(r.status, SearchStatus::ExactEntry);
    EXPECT_EQ(r.first.stop, &s.cache.slots[1]);
}

TEST(SwitchSearchSolveTest, SameSignEndsUseTheLowEnd) {
    const KindCase& c = kKindCases[12];
    for (double beyond : {-100.0, 100.0}) {
        KindSetup s(c);
        KnotTrajectory t = s.phase.View();
        const ExtendedPosition target = MakeExtendedPosition(static_cast<double>(Exact(s.target)) + beyond);
        const SearchResult r = IterateSwitchSearch(s.shape, RelativeItpSettings(), s.Roles(), target);
        EXPECT_EQ(r.status, SearchStatus::NoSignChange);
        EXPECT_EQ(r.first.stop, &s.cache.slots[0]);
        EXPECT_EQ(r.second.stop, &s.cache.slots[1]);
        const SwitchSolution solution = RunSwitchSearch(target, kClass0, t, s.Roles());
        ASSERT_TRUE(solution.solved);
        EXPECT_EQ(solution.switchTime, s.phase.K().time);
        EXPECT_TRUE(planner_test::SameKnot(solution.stop->knots[solution.stop->count - 1],
                                           s.cache.slots[0]->knots[s.cache.slots[0]->count - 1]));
    }
}

// A bracket of one value closes after the first step, and a search cut short
// by the iteration limit ends with status 0; the near side end decides both.
TEST(SwitchSearchSolveTest, ClosedAndExhaustedBrackets) {
    const KindCase& c = kKindCases[12];
    KindSetup s(c);
    SwitchShapeDescription point = s.shape;
    point.x1 = point.x0;
    SearchResult r = IterateSwitchSearch(point, RelativeItpSettings(), s.Roles(), s.target);
    EXPECT_EQ(r.status, SearchStatus::BracketConverged);
    EXPECT_EQ(r.first.x, r.second.x);

    ItpSettings few = RelativeItpSettings();
    few.maxIterations = 3;
    r = IterateSwitchSearch(s.shape, few, s.Roles(), s.target);
    EXPECT_EQ(r.status, SearchStatus::IterationLimit);
    EXPECT_GT(r.first.residual, 0.0);
    EXPECT_LT(r.second.residual, 0.0);
    // Moving forwards into its final phase and short of the target: the low end.
    EXPECT_EQ(&PickNearSideEnd(r.first, r.second), &r.first);
}

TEST(SwitchSearchSolveTest, PickNearSideEnd) {
    struct Case {
        double residual, finalPhaseVelocity;
        bool first;
    } cases[] = {
        {0.5, 0.2, true}, {-0.5, 0.2, false}, {0.5, -0.2, false}, {-0.5, -0.2, true}, {0.5, -0.0, false},
    };
    for (const Case& c : cases) {
        StopSlot slot;
        KnotBuffer11 b;
        b.Reset(KnotSample{MakeExtendedPosition(0), 1.0, 0.0});
        b.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(1), c.finalPhaseVelocity, -1.0}, 1.0, -1.0,
                                    PhaseTag::Start};
        b.knots[2] = TrajectoryKnot{KnotSample{MakeExtendedPosition(2), 0.0, 0.0}, 2.0, 1.0, PhaseTag::Start};
        b.count = 3;
        slot = b;
        const BracketEntry first{0.0, &slot, c.residual};
        const BracketEntry second{1.0, &slot, -c.residual};
        EXPECT_EQ(&PickNearSideEnd(first, second) == &first, c.first) << c.residual << " " << c.finalPhaseVelocity;
    }
    StopSlot empty;
    const BracketEntry e{0.0, &empty, 1.0};
    EXPECT_EQ(RaisedCode([&] { PickNearSideEnd(e, e); }), FatalErrorCode(kFatalAbsentValue));
}

TEST(SwitchSearchSolveTest, ApplyRefusesWhatItCannotJoin) {
    KindSetup s(kKindCases[12]);
    KnotTrajectory t = s.phase.View();
    const uint64_t before = t.Count();
    EXPECT_FALSE(ApplySwitchSolution(kClass0, t, s.target, 0, SwitchSolution{}));
    EXPECT_EQ(t.Count(), before);

    // Negative jerk: no shape, not solved.
    SwitchPhase braking(0.0, 1.0, 0.0, 1.0, 0.0, 1.0, -1.0);
    KnotTrajectory b = braking.View();
    const SwitchSolution none = RunSwitchSearch(s.target, kClass0, b, s.Roles());
    EXPECT_FALSE(none.solved);
    EXPECT_FALSE(ApplySwitchSolution(kClass0, b, s.target, 0, none));

    // A storage too small for the stop: false, cut at the switch time.
    const SwitchSolution solution = RunSwitchSearch(s.target, kClass0, t, s.Roles());
    ASSERT_TRUE(solution.solved);
    KnotBuffer<4> small;
    small.count = t.Count();
    for (uint64_t i = 0; i < t.Count(); ++i) small.knots[i] = t.knots[i];
    EXPECT_FALSE(ApplySwitchSolution(kClass0, small.View(), s.target, 0, solution));
    EXPECT_EQ(small.knots[small.count - 1].time, solution.switchTime);
}
