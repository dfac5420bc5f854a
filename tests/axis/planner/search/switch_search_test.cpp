#include "axis/planner/search/switch_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "axis/planner/foundation/motion_state_1d.h"
#include "math/nearly_equal.h"
#include "axis/planner_test_support.h"

using planner_test::BitEqual;
using planner_test::RaisedCode;

namespace {

// A bracket over a plain decreasing function, refined with the search's own
// point rule and end replacement, the way the drivers run it.
struct PlainSearch {
    double xl, fl, xh, fh;
    double radius;
    uint32_t steps = 0;
};

enum class PlainEnd { Exact, Converged, Limit };

struct PlainOutcome {
    PlainEnd end;
    uint32_t steps;
    double xl, xh;
};

// Runs the search on f over [x0, x1] (f(x0) > 0 > f(x1)); `check` sees the
// bracket after every step together with the radius that step used.
PlainOutcome RunPlain(const std::function<double(double)>& f, double x0, double x1, const ItpSettings& settings,
                      const std::function<void(const PlainSearch&, double usedRadius)>& check) {
    PlainSearch s{x0, f(x0), x1, f(x1), InitProjectionRadius(x0, x1, settings)};
    while (true) {
        const double used = s.radius;
        const double x = ItpSwitchValue(settings, s.xl, s.fl, s.xh, s.fh, s.radius);
        s.radius *= 0.5;
        s.steps += 1;
        const double fx = f(x);
        const bool upper = std::signbit(fx) == std::signbit(s.fh);
        if (upper) {
            s.xh = x;
            s.fh = fx;
        } else {
            s.xl = x;
            s.fl = fx;
        }
        check(s, used);
        if (fx == 0) return {PlainEnd::Exact, s.steps, s.xl, s.xh};
        if (IsNearlyEqual(s.xl, s.xh, settings.relativeTolerance, settings.absoluteTolerance))
            return {PlainEnd::Converged, s.steps, s.xl, s.xh};
        if (s.steps >= settings.maxIterations) return {PlainEnd::Limit, s.steps, s.xl, s.xh};
    }
}

// The worst-case step count of the rule: the halvings that bring the
// bracket to twice the tolerance, plus the slack steps.
uint32_t ItpStepBound(double x0, double x1, const ItpSettings& settings) {
    const double eps = settings.absoluteTolerance != 0
                           ? settings.absoluteTolerance
                           : settings.relativeTolerance * std::fmax(std::fabs(x0), std::fabs(x1));
    return static_cast<uint32_t>(std::ceil(std::log2((x1 - x0) / (2 * eps)))) + settings.slackSteps;
}

struct PlainCase {
    const char* name;
    std::function<double(double)> f;
    double x0, x1;
    double root;
};

std::vector<PlainCase> PlainCases() {
    return {
        {"linear", [](double x) { return 0.3 - x; }, 0.0, 1.0, 0.3},
        {"cube root of two", [](double x) { return 2.0 - x * x * x; }, 1.0, 2.0, std::cbrt(2.0)},
        {"flat triple root", [](double x) { return (0.7 - x) * (0.7 - x) * (0.7 - x); }, 0.2, 1.0, 0.7},
        {"steep arctangent", [](double x) { return std::atan(50 * (1.2 - x)); }, 0.1, 3.0, 1.2},
        {"reciprocal", [](double x) { return 1 / x - 1 / 1.7; }, 0.5, 10.0, 1.7},
        {"step", [](double x) { return x < 0.4 ? 1.0 : -1.0; }, 0.0, 1.0, 0.4},
        {"negative values", [](double x) { return -2.0 - x; }, -3.0, -1.0, -2.0},
        {"large values", [](double x) { return 1.5e6 - x; }, 1e6, 2e6, 1.5e6},
        {"exponential", [](double x) { return 3.0 - std::exp(x); }, 0.5, 4.0, std::log(3.0)},
    };
}

}  // namespace

// Every step keeps the root inside the bracket, shrinks the bracket to at
// most the radius it used (the rule's worst-case guarantee) and the search
// ends within the halvings of the tolerance plus the slack, far below the
// iteration limit.
TEST(SwitchSearchStepTest, PlainMonotoneFunctionsConvergeWithinTheStepBound) {
    for (const ItpSettings& settings : {RelativeItpSettings(), ItpSettings{}}) {
        for (const PlainCase& c : PlainCases()) {
            SCOPED_TRACE(::testing::Message() << c.name << " absTol " << settings.absoluteTolerance);
            const double ulp = 4 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(c.x0), std::fabs(c.x1));
            PlainOutcome out = RunPlain(c.f, c.x0, c.x1, settings, [&](const PlainSearch& s, double used) {
                EXPECT_GE(s.fl, 0.0);  // 0 only on the exact hit that ends the search
                EXPECT_LE(s.fh, 0.0);
                EXPECT_LE(s.xl, c.root + ulp);
                EXPECT_GE(s.xh, c.root - ulp);
                EXPECT_LE(s.xh - s.xl, used * (1 + 1e-12) + ulp) << "step " << s.steps;
            });
            EXPECT_NE(out.end, PlainEnd::Limit);
            // Closing to twice the tolerance takes the bound; the closing
            // test wants the width relative to the bracket's own magnitude,
            // which costs at most two more halvings in these brackets.
            EXPECT_LE(out.steps, ItpStepBound(c.x0, c.x1, settings) + 2);
            EXPECT_LE(out.steps, settings.maxIterations);
            EXPECT_NEAR(out.xl, c.root, 1e-14 * std::fmax(1.0, std::fabs(c.root)) + 1e-11 * (settings.absoluteTolerance != 0));
        }
    }
}

// Seeded random cubics a (r - x) + b (r - x)^3 with random brackets around
// their root: the same guarantees hold for every one of them.
TEST(SwitchSearchStepTest, RandomCubicsKeepTheGuarantee) {
    const uint64_t seed = 20261217;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coef(0.0, 5.0), root(-50.0, 50.0), reach(1e-6, 30.0);
    const ItpSettings settings = RelativeItpSettings();
    for (int i = 0; i < 400; ++i) {
        const double a = coef(rng), b = coef(rng) + (i % 3 == 0 ? 0.0 : 0.01), r = root(rng);
        const double x0 = r - reach(rng), x1 = r + reach(rng);
        auto f = [&](double x) { return a * (r - x) + b * (r - x) * (r - x) * (r - x); };
        if (!(f(x0) > 0) || !(f(x1) < 0)) continue;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i);
        const double ulp = 4 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(x0), std::fabs(x1));
        PlainOutcome out = RunPlain(f, x0, x1, settings, [&](const PlainSearch& s, double used) {
            ASSERT_GE(s.fl, 0.0);
            ASSERT_LE(s.fh, 0.0);
            ASSERT_LE(s.xh - s.xl, used * (1 + 1e-12) + ulp);
        });
        // A root near 0 never closes relatively; the guarantee still bounds
        // the bracket, and the limit ends the search.
        if (std::fabs(r) > 1e-3 * (x1 - x0)) {
            EXPECT_NE(out.end, PlainEnd::Limit);
            EXPECT_LE(out.steps, ItpStepBound(x0, x1, settings) + 2 + std::log2(std::fmax(std::fabs(x0), std::fabs(x1)) / std::fabs(r)));
        }
        EXPECT_LE(out.steps, settings.maxIterations);
    }
}

struct PointCase {
    const char* name;
    double xl, fl, xh, fh, radius;
    double power;
    double expected;
};

// Hand-computed points of the rule: regula falsi, truncated towards the
// midpoint, projected into the radius, clamped into the bracket.
TEST(SwitchSearchStepTest, PointRule) {
    const PointCase cases[] = {
        // x_f = 0.25 below the midpoint, moved up by 0.1 * 1^2.
        {"truncated regula falsi", 0.0, 1.0, 1.0, -3.0, 100.0, 2.0, 0.35},
        // x_f = 0.75 above the midpoint, moved down.
        {"truncated from above", 0.0, 3.0, 1.0, -1.0, 100.0, 2.0, 0.65},
        // |m - x_f| = 0.1 is not above the truncation 0.1: the midpoint.
        {"truncation reaches the midpoint", 0.0, 1.0, 1.0, -1.5, 100.0, 2.0, 0.5},
        // Width 2: x_f = 0.5, truncation 0.1 * 2^p.
        {"power 2", 0.0, 1.0, 2.0, -3.0, 100.0, 2.0, 0.9},
        {"power 1", 0.0, 1.0, 2.0, -3.0, 100.0, 1.0, 0.7},
        {"power 3", 0.0, 1.0, 2.0, -3.0, 100.0, 3.0, 1.0},
        // +0 and -0 make x_f NaN: bisection.
        {"signed zeros bisect", 1.0, 0.0, 3.0, -0.0, 100.0, 2.0, 2.0},
        // Radius 0.25 below the half width: r = -0.25, x_t = m - r.
        {"shrunk radius", 0.0, 1.0, 1.0, -1.0, 0.25, 2.0, 0.75},
        // r = 0.05 binds the truncated 0.35 to m - 0.05.
        {"projection binds", 0.0, 1.0, 1.0, -3.0, 0.55, 2.0, 0.45},
        // An infinite radius never binds.
        {"infinite radius", 0.0, 1.0, 1.0, -3.0, INFINITY, 2.0, 0.35},
    };
    for (const PointCase& c : cases) {
        ItpSettings s;
        s.truncationPower = c.power;
        EXPECT_DOUBLE_EQ(ItpSwitchValue(s, c.xl, c.fl, c.xh, c.fh, c.radius), c.expected) << c.name;
    }
}

// Whatever the residuals (NaN included) and whatever radius, the point lies
// inside the bracket.
TEST(SwitchSearchStepTest, PointStaysInsideTheBracket) {
    const uint64_t seed = 7;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> x(-10.0, 10.0), f(-5.0, 5.0), rad(-30.0, 30.0);
    const double odd[] = {0.0, -0.0, NAN, INFINITY, -INFINITY, 1e-300};
    for (int i = 0; i < 2000; ++i) {
        double a = x(rng), b = x(rng);
        if (a > b) std::swap(a, b);
        double fl = f(rng), fh = f(rng);
        if (i % 5 == 0) fl = odd[rng() % 6];
        if (i % 7 == 0) fh = odd[rng() % 6];
        const double radius = i % 11 == 0 ? INFINITY : rad(rng);
        const double p = ItpSwitchValue(ItpSettings{}, a, fl, b, fh, radius);
        ASSERT_TRUE(p >= a && p <= b) << "seed " << seed << " case " << i << ": " << p << " in [" << a << ", " << b
                                      << "] fl " << fl << " fh " << fh << " radius " << radius;
    }
}

struct RadiusCase {
    const char* name;
    double x0, x1;
    double absTol, relTol;
    int32_t slack;
    double expected;
};

// eps 2^(ceil(log2(half width / eps)) + slack), written out by hand.
TEST(InitProjectionRadiusTest, ClosedFormsAndEdges) {
    const RadiusCase cases[] = {
        // eps = 2e-15, half width / eps = 2.5e14: 48 halvings.
        {"relative", 1.0, 2.0, 0.0, 1e-15, 2, 2e-15 * 0x1p50},
        // eps = 1e-12, 5e11: 39 halvings.
        {"absolute", 0.0, 1.0, 1e-12, 1e-15, 2, 1e-12 * 0x1p41},
        {"no slack", 0.0, 1.0, 1e-12, 1e-15, 0, 1e-12 * 0x1p39},
        // Half width exactly eps: no halving, only the slack.
        {"half width equals eps", 0.0, 1.0, 0.5, 0.0, 2, 2.0},
        {"negative values", -4.0, -2.0, 0.0, 1e-15, 2, 4e-15 * 0x1p50},
        // Both values 0 and no absolute tolerance: eps is 0, so is the radius.
        {"empty bracket at zero", 0.0, 0.0, 0.0, 1e-15, 2, 0.0},
        // No tolerance at all: the limit, half width times 2^slack.
        {"no tolerance", 1.0, 2.0, 0.0, 0.0, 2, 2.0},
        // Narrower than eps / 2: negative exponent, unbounded projection.
        {"narrower than eps", 1.0, 1.0 + 1e-13, 1e-12, 1e-15, 2, INFINITY},
        {"empty bracket with eps", 3.0, 3.0, 1e-12, 1e-15, 2, INFINITY},
        {"reversed", 2.0, 1.0, 0.0, 1e-15, 2, INFINITY},
        {"not a number", NAN, 1.0, 0.0, 1e-15, 2, INFINITY},
        {"infinite width", 0.0, INFINITY, 1e-12, 1e-15, 2, INFINITY},
    };
    for (const RadiusCase& c : cases) {
        ItpSettings s;
        s.absoluteTolerance = c.absTol;
        s.relativeTolerance = c.relTol;
        s.slackSteps = c.slack;
        const double r = InitProjectionRadius(c.x0, c.x1, s);
        EXPECT_TRUE(BitEqual(r, c.expected) || r == c.expected) << c.name << ": " << r;
    }
}

// The radius by the library's log2 and ldexp, against brackets whose half
// width is eps times a power of two, a hair off one, or anything: the
// exponent bits must answer as log2 does wherever they answer.
TEST(InitProjectionRadiusTest, TheExponentIsLog2sOnAndNearPowersOfTwo) {
    std::mt19937_64 rng(149);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        ItpSettings s;
        s.absoluteTolerance = rng() % 2 ? 0.0 : std::ldexp(1.0 + u(rng), -40 + static_cast<int>(rng() % 30));
        s.slackSteps = static_cast<int32_t>(rng() % 4);
        const double x0 = (u(rng) - 0.5) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
        const double eps = s.absoluteTolerance != 0 ? s.absoluteTolerance : s.relativeTolerance * std::fabs(x0);
        const int k = static_cast<int>(rng() % 120) - 60;
        double factor = 1.0;
        switch (rng() % 5) {
            case 0: factor = 1.0; break;
            case 1: factor = std::nextafter(1.0, 2.0); break;
            case 2: factor = std::nextafter(1.0, 0.0); break;
            case 3: factor = 1.0 + (u(rng) - 0.5) * 0x1p-20; break;
            default: factor = 0.5 + u(rng); break;
        }
        const double x1 = x0 + 2 * eps * std::ldexp(factor, k);
        const double hw = (x1 - x0) * 0.5;
        const double e = s.absoluteTolerance != 0 ? s.absoluteTolerance
                                                  : s.relativeTolerance * std::fmax(std::fabs(x0), std::fabs(x1));
        if (!(hw > 0) || !(e > 0)) continue;
        const int64_t n = s.slackSteps + static_cast<int64_t>(std::ceil(std::log2(hw / e)));
        const double want = n < 0 ? INFINITY : e * std::ldexp(1.0, static_cast<int>(n));
        const double got = InitProjectionRadius(x0, x1, s);
        ASSERT_TRUE(BitEqual(got, want)) << i << ": " << got << " against " << want;
    }
}

// The radius is the smallest eps 2^k (plus the slack) that covers the half
// width: between 2^slack and 2^(slack+1) half widths.
TEST(InitProjectionRadiusTest, CoversTheHalfWidth) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> x(-1e3, 1e3);
    const ItpSettings s = RelativeItpSettings();
    for (int i = 0; i < 1000; ++i) {
        double a = x(rng), b = x(rng);
        if (a > b) std::swap(a, b);
        const double r = InitProjectionRadius(a, b, s);
        const double hw = (b - a) / 2;
        const double eps = 1e-15 * std::fmax(std::fabs(a), std::fabs(b));
        int e = 0;
        EXPECT_EQ(std::frexp(r / eps, &e), 0.5) << i;  // a power of two times eps
        EXPECT_GE(r, 4 * hw * (1 - 1e-15)) << i;
        EXPECT_LT(r, 8 * hw * (1 + 1e-15)) << i;
    }
}

namespace {

// A bracket over three slots whose stops end at given positions.
struct SlotsFixture {
    StopSlotCache cache;
    StopSlotRoles roles{&cache, 0, 1, 2};

    void Stop(uint32_t slot, double startVelocity, double endPosition, double lastButOneVelocity) {
        KnotBuffer11 b;
        b.Reset(KnotSample{MakeExtendedPosition(0.0), startVelocity, 0.0});
        b.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(endPosition / 2), lastButOneVelocity, 0.0}, 1.0,
                                    0.0, PhaseTag::Start};
        b.knots[2] = TrajectoryKnot{KnotSample{MakeExtendedPosition(endPosition), 0.0, 0.0}, 2.0, 0.0, PhaseTag::Start};
        b.count = 3;
        cache.slots[slot] = b;
    }
};

}  // namespace

TEST(PlannerVariantTest, CopiesOwnTheirBracketAndShareTheSlots) {
    SlotsFixture f;
    f.Stop(0, 1.0, 0.5, 1.0);
    f.Stop(1, 2.0, 3.0, 1.0);
    const ExtendedPosition target = MakeExtendedPosition(1.0);
    SwitchSearch s;
    InitSearchBracket(s.bracket, 1.0, 2.0, f.roles, target);
    s.target = target;
    s.shape.limits = SymmetricLimits{1, 1, 1};
    s.shape.shape = SwitchShape::ExitJerkPhase;
    const PlannerVariant original = PlannerVariant::OfSearch(s);
    EXPECT_EQ(original.index, 4);
    ASSERT_TRUE(original.IsSearch());

    PlannerVariant copy = original;
    EXPECT_EQ(copy.index, 4);
    EXPECT_EQ(copy.search.bracket.entries, copy.search.bracket.entry);
    EXPECT_EQ(original.search.bracket.entries, original.search.bracket.entry);
    copy.search.bracket.Low().x = 1.5;
    std::swap(copy.search.bracket.low, copy.search.bracket.spare);
    EXPECT_EQ(original.search.bracket.Low().x, 1.0);
    EXPECT_EQ(original.search.bracket.low, 0u);
    EXPECT_EQ(copy.search.bracket.High().stop, original.search.bracket.High().stop);
    EXPECT_EQ(copy.search.bracket.High().stop, &f.cache.slots[1]);

    PlannerVariant assigned = PlannerVariant::CompletePlan();
    assigned = copy;
    EXPECT_EQ(assigned.search.bracket.entries, assigned.search.bracket.entry);
    EXPECT_EQ(assigned.search.bracket.Spare().x, 1.5);  // the copy's permuted entries

    for (const PlannerVariant& terminal : {PlannerVariant::NoPlan(), PlannerVariant::CompletePlan()}) {
        PlannerVariant t = terminal;
        EXPECT_EQ(t.index, terminal.index);
        EXPECT_FALSE(t.IsSearch());
    }
}

TEST(PlannerVariantDeathTest, AnIndexOutsideTheAlternativesIsImpossible) {
    PlannerVariant bad;
    bad.index = kEmptyPlanIndex;
    EXPECT_DEATH({ PlannerVariant copy(bad); }, "");
    bad.index = 18;
    EXPECT_DEATH({ PlannerVariant copy(bad); }, "");
}

namespace {

// A trajectory of two phases: a jerk phase from rest, then a constant
// acceleration phase.
KnotBuffer18 TwoPhases() {
    KnotBuffer18 b;
    b.Reset(KnotSample{MakeExtendedPosition(10.0), 0.0, 0.0});
    KnotTrajectory t = b.View();
    t.AppendPhase(1.0, 2.0, 2.0, PhaseTag::Free);   // to v 1, a 2 at t 1
    t.AppendPhase(0.5, 0.0, 2.0, PhaseTag::Free);   // to v 2, a 2 at t 1.5
    return b;
}

StopSlot CandidateStartingAt(const KnotSample& s) {
    KnotBuffer11 c;
    c.Reset(s);
    c.View().AppendPhase(0.5, -4.0, 0.0, PhaseTag::Start);
    return c;
}

}  // namespace

TEST(CandidateJoinTimeTest, InstantInTheLastPhase) {
    KnotBuffer18 b = TwoPhases();
    KnotTrajectory t = b.View();
    // Zero-jerk last phase from v 1 at t 1 with a 2: velocity 1.6 at t 1.3.
    EXPECT_DOUBLE_EQ(CandidateJoinTime(CandidateStartingAt({MakeExtendedPosition(0), 1.6, 2.0}), t), 1.3);
    // Before the phase: negative times are the trajectory's start.
    EXPECT_EQ(CandidateJoinTime(CandidateStartingAt({MakeExtendedPosition(0), -5.0, 2.0}), t), 0.0);
    // A jerk phase reads the acceleration: 1.2 at t 0.6 under jerk 2.
    b.count = 2;
    EXPECT_DOUBLE_EQ(CandidateJoinTime(CandidateStartingAt({MakeExtendedPosition(0), 0.0, 1.2}), t), 0.6);
    EXPECT_EQ(CandidateJoinTime(CandidateStartingAt({MakeExtendedPosition(0), 0.0, -1.0}), t), 0.0);
    EXPECT_EQ(CandidateJoinTime(CandidateStartingAt({MakeExtendedPosition(0), 0.0, NAN}), t), 0.0);
    StopSlot empty;
    EXPECT_EQ(RaisedCode([&] { CandidateJoinTime(empty, t); }), FatalErrorCode(kFatalAbsentValue));
}

TEST(JoinCandidateAtTest, CutsAtTheInstantAndContinuesWithTheCandidate) {
    KnotBuffer18 b = TwoPhases();
    KnotTrajectory t = b.View();
    const std::optional<KnotSample> at = t.Evaluate(1.3);
    ASSERT_TRUE(at);
    // The candidate begins a hair away from the evaluated state: the join
    // takes the candidate's state, so that the stop continues exactly.
    KnotSample start = *at;
    start.velocity += 1e-12;
    StopSlotCache cache;
    cache.slots[0] = CandidateStartingAt(start);
    cache.slots[1] = CandidateStartingAt(*at);
    StopSlotRoles roles{&cache, 0, 1, 2};
    SwitchSearch s;
    InitSearchBracket(s.bracket, 1.6, 2.0, roles, MakeExtendedPosition(100.0));
    ASSERT_TRUE(JoinCandidateAt(JoinDecision{kLowerEnd, 1.3}, s, t));
    ASSERT_EQ(b.count, 4u);
    const TrajectoryKnot& joint = b.knots[2];
    EXPECT_EQ(joint.time, 1.3);
    EXPECT_EQ(joint.jerk, 0.0);
    EXPECT_TRUE(BitEqual(joint.velocity, start.velocity));
    EXPECT_TRUE(BitEqual(joint.acceleration, start.acceleration));
    EXPECT_EQ(joint.position.millions, start.position.millions);
    EXPECT_TRUE(BitEqual(joint.position.remainder, start.position.remainder));
    const TrajectoryKnot& end = b.knots[3];
    EXPECT_DOUBLE_EQ(end.time, 1.8);
    EXPECT_EQ(end.jerk, -4.0);
    EXPECT_TRUE(planner_test::SameKnot(TrajectoryKnot{cache.slots[0]->knots[1], 1.8, -4.0, PhaseTag::Start},
                                       TrajectoryKnot{end, 1.8, end.jerk, end.tag}));

    // Too small a storage for the candidate's second knot.
    KnotBuffer<3> small;
    small.count = 3;
    for (int i = 0; i < 3; ++i) small.knots[i] = TwoPhases().knots[i];
    EXPECT_FALSE(JoinCandidateAt(JoinDecision{kUpperEnd, 1.3}, s, small.View()));
    EXPECT_EQ(small.knots[2].time, 1.3);  // cut all the same
}

TEST(ChooseClosedBracketEndTest, SignBitsOfResidualAndFinalVelocity) {
    struct Case {
        double residual;
        double finalVelocity;
        int32_t expected;
    } cases[] = {
        {0.5, 0.0, kLowerEnd}, {-0.5, 0.0, kUpperEnd}, {0.5, -0.0, kUpperEnd}, {-0.5, -0.0, kLowerEnd},
        {-0.0, 0.0, kUpperEnd}, {0.5, 1e-9, kLowerEnd},
    };
    for (const Case& c : cases) {
        StopSlotCache cache;
        KnotBuffer11 stop;
        stop.Reset(KnotSample{MakeExtendedPosition(0), 1.0, 0.0});
        stop.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(1), c.finalVelocity, 0.0}, 1.0, 0.0,
                                       PhaseTag::Start};
        stop.count = 2;
        cache.slots[0] = stop;
        cache.slots[1] = stop;
        SwitchSearch s;
        InitSearchBracket(s.bracket, 0.0, 1.0, StopSlotRoles{&cache, 0, 1, 2}, MakeExtendedPosition(1));
        s.bracket.Low().residual = c.residual;
        EXPECT_EQ(ChooseClosedBracketEnd(s), c.expected) << c.residual << " " << c.finalVelocity;
    }
}

TEST(SnapshotTrajectoryTest, CopiesUpToElevenKnotsAndDropsTheElapsedTime) {
    KnotBuffer18 b = TwoPhases();
    KnotTrajectory t = b.View();
    std::optional<KnotBuffer11> snap = SnapshotTrajectory(t);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->count, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(planner_test::SameKnot(snap->knots[i], b.knots[i]));

    DropElapsedFromSnapshot(snap, 0.6);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->count, 3u);
    EXPECT_EQ(snap->knots[0].time, 0.0);
    // From rest with jerk 2: v = t^2, a = 2 t.
    EXPECT_DOUBLE_EQ(snap->knots[0].velocity, 0.36);
    EXPECT_DOUBLE_EQ(snap->knots[0].acceleration, 1.2);
    EXPECT_DOUBLE_EQ(snap->knots[2].time, 0.9);

    std::optional<KnotBuffer11> none;
    DropElapsedFromSnapshot(none, 0.5);
    EXPECT_FALSE(none);

    for (int i = 0; i < 9; ++i) t.AppendPhase(0.1, 0.0, 2.0, PhaseTag::Free);
    EXPECT_EQ(b.count, 12u);
    EXPECT_FALSE(SnapshotTrajectory(t));
    b.count = 11;
    EXPECT_TRUE(SnapshotTrajectory(t));
}
