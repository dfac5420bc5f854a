// Appending sections to the velocity envelope: closed forms of the traversal
// time, the envelope of one section from rest, the list steps and their
// refill, and the soundness of every boundary state of random paths (each
// one brakes under all later velocity limits, judged by the transition
// planner).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ortelia/ortelia.h"
#include "envelope_checks.h"
#include "profiles/envelope/velocity_envelope.h"

namespace {

void ExpectSameEnvelope(const VelocityEnvelope& a, const VelocityEnvelope& b, double tol) {
    auto same = [&](const EnvelopePiece& p, const EnvelopePiece& q) {
        EXPECT_NEAR(p.c0, q.c0, tol);
        EXPECT_NEAR(p.c1, q.c1, tol);
        EXPECT_NEAR(p.c2, q.c2, tol);
        EXPECT_NEAR(p.begin, q.begin, tol);
        EXPECT_NEAR(p.end, q.end, tol);
    };
    same(a.lower, b.lower);
    ASSERT_EQ(a.upper.Count(), b.upper.Count());
    for (uint32_t i = 0; i < a.upper.Count(); ++i) same(a.upper[i], b.upper[i]);
}

// The upper list runs upwards, each piece starting where the last one ends.
::testing::AssertionResult WellFormed(const VelocityEnvelope& env) {
    if (env.upper.Empty()) return ::testing::AssertionFailure() << "no upper piece";
    for (uint32_t i = 0; i < env.upper.Count(); ++i) {
        const EnvelopePiece& p = env.upper[i];
        if (!(p.begin <= p.end)) return ::testing::AssertionFailure() << "piece " << i << " runs backwards";
        if (i > 0 && std::fabs(env.upper[i - 1].end - p.begin) > 1e-9)
            return ::testing::AssertionFailure() << "gap before piece " << i;
        if (!std::isfinite(p.c0) || !std::isfinite(p.c1) || !std::isfinite(p.c2))
            return ::testing::AssertionFailure() << "piece " << i << " not finite";
    }
    if (env.lower.begin > 0.0) return ::testing::AssertionFailure() << "lower starts above 0";
    return ::testing::AssertionSuccess();
}

TEST(AppendSectionTest, LongSectionFromRestIsTheEnvelopeOfItsBox) {
    const LimitBox box{0, 1, -1, 1, -1, 1};
    VelocityEnvelope env;
    // 1 s ramp to vmax, 9 s at vmax, 1 s ramp down: 11 s backwards.
    EXPECT_NEAR(env.SectionTraversalTime(box, 10.0), -11.0, 1e-12);
    env.AppendSection(10.0, box);
    ExpectSameEnvelope(env, MakeEnvelopeFromLimitBox(box), 1e-12);
}

struct TraversalCase {
    const char* name;
    LimitBox box;
    double length;
    double expected;
};

class SectionTraversalTimeTest : public ::testing::TestWithParam<TraversalCase> {};

TEST_P(SectionTraversalTimeTest, ClosedForms) {
    const TraversalCase c = GetParam();
    const VelocityEnvelope rest;
    EXPECT_NEAR(rest.SectionTraversalTime(c.box, c.length), c.expected, 1e-12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectionTraversalTimeTest,
    ::testing::Values(
        // A blocked section uses -1.
        TraversalCase{"no velocity", {-1, 0, -1, 1, -1, 1}, 5.0, -1.0},
        // Short: one jerk phase, j |t|^3 / 6 = L.
        TraversalCase{"one jerk phase", {0, 5, -1, 1, -1, 1}, 0.1, -std::cbrt(0.6)},
        // Jerk phase to amin (1 s, 1/6), then constant deceleration: the
        // velocity stays below vmax. From v = 0.5 at a = -1: 0.5 t + t^2 / 2 = 1.5 - 1/6.
        TraversalCase{"ramp and hold", {0, 5, -1, 1, -1, 1}, 1.5, -1.0 - (-0.5 + std::sqrt(0.25 + 2 * (1.5 - 1.0 / 6)))},
        TraversalCase{"zero length", {0, 5, -1, 1, -1, 1}, 0.0, 0.0}),
    [](const auto& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (ch == ' ') ch = '_';
        return s;
    });

TEST(AppendSectionTest, CornerAtTheVelocityLimitCruises) {
    VelocityEnvelope env = MakeEnvelopeFromLimitBox({0, 2, -1, 1, -1, 1});
    EXPECT_DOUBLE_EQ(env.SectionTraversalTime({0, 2, -1, 1, -1, 1}, 3.0), -1.5);
    EXPECT_DOUBLE_EQ(env.SectionTraversalTime({0, 1.5, -1, 1, -1, 1}, 3.0), -2.0);
}

TEST(AppendSectionTest, ZeroLengthAddsNoCapsAndKeepsTheEnvelope) {
    const LimitBox box{0, 1, -1, 1, -1, 1};
    VelocityEnvelope env;
    env.AppendSection(2.0, box);
    VelocityEnvelope again = env;
    again.AppendSection(0.0, box);
    ExpectSameEnvelope(again, env, 1e-12);
}

// The path planner puts a section of length 0 that forbids braking (amin 0)
// in front of a boundary flat up to acceleration 0. It keeps the states at
// acceleration 0 up to the section's velocity limit, and those above 0 that
// brake to it: V(a) = vmax - a^2 / (2 j) from 0 to sqrt(2 j vmax). A slower
// section before it then admits cruising at its own limit.
TEST(AppendSectionTest, ZeroLengthWithoutBrakingKeepsTheStatesAtZeroAcceleration) {
    const double j = 1e4, vmax = 25;
    VelocityEnvelope env = MakeEnvelopeFromLimitBox({0, 40, -1000, 1000, -j, j});
    env.AppendSection(0.0, {0, vmax, 0, 1000, -j, j});
    ASSERT_FALSE(env.IsAtRest());
    ASSERT_TRUE(WellFormed(env));
    EXPECT_EQ(env.lower.begin, 0.0);
    ASSERT_EQ(env.upper.Count(), 1u);
    EXPECT_NEAR(env.upper.Front().begin, 0.0, 1e-12);
    EXPECT_NEAR(env.upper.Back().end, std::sqrt(2 * j * vmax), 1e-6);
    for (const double a : {0.0, 300.0, 600.0})
        EXPECT_NEAR(env.UpperVelocityAt(a).value_or(-1), vmax - a * a / (2 * j), 1e-9) << a;
    env.AppendSection(0.7, {0, vmax, -1000, 1000, -j, j});
    EXPECT_NEAR(env.UpperVelocityAt(0.0).value_or(-1), vmax, 1e-9);
    env.AppendSection(0.7, {0, vmax, 0, 1000, -j, j});
    EXPECT_TRUE(env.IsAtRest());  // a longer section without braking stays refused
}

TEST(AppendSectionTest, BadSectionsLeaveOnlyStandstill) {
    for (const LimitBox bad : {LimitBox{0, 1, -1, 1, 0, 1}, LimitBox{0, 1, 0.5, 1, -1, 1}, LimitBox{0, NAN, -1, 1, -1, 1},
                               LimitBox{1, 0, -1, 1, -1, 1}}) {
        VelocityEnvelope env = MakeEnvelopeFromLimitBox({0, 2, -1, 1, -1, 1});
        env.AppendSection(1.0, bad);
        EXPECT_TRUE(env.IsAtRest());
    }
    VelocityEnvelope env = MakeEnvelopeFromLimitBox({0, 2, -1, 1, -1, 1});
    env.AppendSection(INFINITY, {0, 2, -1, 1, -1, 1});
    EXPECT_TRUE(env.IsAtRest());
}

// ---- list steps ----------------------------------------------------------------------

EnvelopePieceList Pieces(std::initializer_list<EnvelopePiece> ps) {
    EnvelopePieceList l;
    for (const EnvelopePiece& p : ps) l.PushBack(p);
    return l;
}

TEST(EnvelopePieceListTest, TrimsCutInsideThePieces) {
    EnvelopePieceList l = Pieces({{1, 0, 0, -2, 0}, {1, 0, -0.5, 0, 1}, {0.5, 0, 0, 1, 2}});
    l.TrimBelow(-1.0);
    ASSERT_EQ(l.Count(), 3u);
    EXPECT_EQ(l[0].begin, -1.0);
    l.TrimBelow(0.5);
    ASSERT_EQ(l.Count(), 2u);
    EXPECT_EQ(l[0].begin, 0.5);
    EXPECT_EQ(l[0].c2, -0.5);
    l.TrimAbove(1.5);
    ASSERT_EQ(l.Count(), 2u);
    EXPECT_EQ(l[1].end, 1.5);
    l.TrimAbove(0.75);
    ASSERT_EQ(l.Count(), 1u);
    EXPECT_EQ(l[0].end, 0.75);
    // A cut at the only piece's end keeps it as a point.
    l.TrimBelow(0.75);
    ASSERT_EQ(l.Count(), 1u);
    EXPECT_EQ(l[0].begin, 0.75);
    EXPECT_EQ(l[0].end, 0.75);
}

// Cuts beyond every piece leave a point at the cut instead of an empty list,
// so that the first and last pieces the queries read always exist.
TEST(EnvelopePieceListTest, TrimsThatLeaveNothingRefillWithAPoint) {
    EnvelopePieceList l = Pieces({{1, 0, 0, -2, 0}, {1, 0, -0.5, 0, 1}});
    l.TrimBelow(3.0);
    ASSERT_EQ(l.Count(), 1u);
    EXPECT_EQ(l[0].begin, 3.0);
    EXPECT_EQ(l[0].end, 3.0);
    EXPECT_DOUBLE_EQ(l[0].ValueAt(3.0), 0.5);  // the boundary's last value
    EnvelopePieceList m = Pieces({{1, 0, 0, -2, 0}, {1, 0, -0.5, 0, 1}});
    m.TrimAbove(-3.0);
    ASSERT_EQ(m.Count(), 1u);
    EXPECT_EQ(m[0].begin, -3.0);
    EXPECT_DOUBLE_EQ(m[0].ValueAt(-3.0), 1.0);
}

TEST(EnvelopePieceListTest, BrakingCapTailDropsNegativeVelocities) {
    // The tail crosses zero inside its last piece: cut there.
    EnvelopePieceList l = Pieces({{1, 0, 0, -1, 0}, {1, -1, 0, 0, 2}});
    l.AddBrakingCaps(1.0, 0.0);
    ASSERT_EQ(l.Count(), 2u);
    EXPECT_NEAR(l[1].end, 1.0, 1e-12);
    // Nothing above zero at all: a single point at velocity 0.
    EnvelopePieceList n = Pieces({{-1, 0, 0, -1, 0}, {-1, -1, 0, 0, 2}});
    n.AddBrakingCaps(1.0, 0.0);
    ASSERT_EQ(n.Count(), 1u);
    EXPECT_EQ(n[0].ValueAt(n[0].begin), 0.0);
    EXPECT_EQ(n[0].begin, n[0].end);
}

TEST(EnvelopePieceListTest, LimitPieceCountMergesTheTailIntoTheSeventh) {
    // A decreasing concave boundary cut into ten pieces of v = 4 - a^2.
    EnvelopePieceList l;
    for (int i = 0; i < 10; ++i) l.PushBack({4, 0, -1, 0.2 * i, 0.2 * (i + 1)});
    l.LimitPieceCount();
    ASSERT_EQ(l.Count(), 7u);
    EXPECT_DOUBLE_EQ(l[6].begin, 1.2);
    EXPECT_DOUBLE_EQ(l[6].end, 2.0);
    // The merged piece still runs through the replaced end point.
    EXPECT_NEAR(l[6].ValueAt(2.0), 0.0, 1e-12);
    // Degenerate pieces at the seventh place are skipped.
    EnvelopePieceList d;
    for (int i = 0; i < 6; ++i) d.PushBack({1, 0, 0, 1.0 * i, 1.0 * (i + 1)});
    d.PushBack({1, 0, 0, 6, 6});
    d.PushBack({1, 0, 0, 6, 7});
    d.PushBack({1, 0, 0, 7, 8});
    d.LimitPieceCount();
    ASSERT_EQ(d.Count(), 7u);
    EXPECT_DOUBLE_EQ(d[6].begin, 6.0);
    EXPECT_DOUBLE_EQ(d[6].end, 8.0);
}

// ---- soundness on random paths ----------------------------------------------------------

class EnvelopeBoundaryTest : public ::testing::TestWithParam<uint32_t> {};

// Every state on the upper and the lower boundary can follow the path: the
// hardest stop from it keeps each later section's velocity limit and comes
// to rest before the end.
TEST_P(EnvelopeBoundaryTest, BoundaryStatesBrakeUnderEveryLaterLimit) {
    std::mt19937 rng(GetParam());
    for (int n = 0; n < 12; ++n) {
        const test::Path path = test::RandomPath(rng, 5);
        const VelocityEnvelope env = test::BuildEnvelope(path);
        ASSERT_TRUE(WellFormed(env));
        ASSERT_LE(env.upper.Count(), kEnvelopeMaxMergedPieces + 2);
        auto judge = [&](double v, double a, const char* where) {
            const test::Feasibility f = test::JudgeState(path, v, a);
            ASSERT_TRUE(f.planned) << where << " (" << v << ", " << a << ")";
            EXPECT_GE(f.margin, -1e-9) << where << " state (" << v << ", " << a << ") path " << n;
        };
        for (uint32_t i = 0; i < env.upper.Count(); ++i) {
            const EnvelopePiece& q = env.upper[i];
            for (int k = 0; k <= 16; ++k) {
                const double a = q.begin + (q.end - q.begin) * k / 16;
                judge(q.ValueAt(a), a, "upper");
            }
        }
        for (int k = 0; k < 16; ++k) {
            const double a = env.lower.begin * (1.0 - k / 16.0);
            const std::optional<double> top = env.UpperVelocityAt(a);
            if (top && env.lower.ValueAt(a) <= *top) judge(env.lower.ValueAt(a), a, "lower");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EnvelopeBoundaryTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

// The axis layer appends what it travelled each cycle: many short sections
// stay within the seven merged pieces and their caps, and remain sound.
TEST(AppendSectionTest, ManyShortSectionsStaySmallAndSound) {
    test::Path path;
    path.amin = -2.0;
    path.amax = 1.5;
    path.j = 3.0;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 400; ++k) {
        const double vmax = 0.5 + 1.5 * u(rng);
        path.sections.push_back({0.002 + 0.02 * u(rng), {0, vmax, path.amin, path.amax, -path.j, path.j}});
    }
    const VelocityEnvelope env = test::BuildEnvelope(path);
    ASSERT_TRUE(WellFormed(env));
    EXPECT_LE(env.upper.Count(), kEnvelopeMaxMergedPieces + 2);
    for (uint32_t i = 0; i < env.upper.Count(); ++i) {
        const EnvelopePiece& q = env.upper[i];
        for (int k = 0; k <= 8; ++k) {
            const double a = q.begin + (q.end - q.begin) * k / 8;
            const test::Feasibility f = test::JudgeState(path, q.ValueAt(a), a);
            ASSERT_TRUE(f.planned);
            EXPECT_GE(f.margin, -1e-9) << "a " << a;
        }
    }
}

TEST(AppendSectionTest, AllocationFreeAfterConstruction) {
    VelocityEnvelope env;
    VelocityEnvelope copy;
    EXPECT_GE(env.upper.Capacity(), kEnvelopeReservedPieces);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int cycle = 0; cycle < 3000; ++cycle) {
        if (cycle % 500 == 0) env.Reset();
        const double vmax = 0.3 + 2.0 * u(rng);
        const LimitBox box{0, vmax, -1.0 - u(rng), 0.5 + u(rng), -2.0, 2.0 + u(rng)};
        env.AppendSection(0.001 + 0.5 * u(rng) * u(rng), box);
        const EnvelopeState s = env.GetAdmissibleState(0.05 + u(rng), box, {vmax * u(rng), 0.2 - 0.4 * u(rng), 0});
        (void)env.ContainsState(s, 1e-10, 1e-10);
    }
    copy = env;
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(AppendSectionTest, AllocationFailureWhileMakingRaises) {
    OrteliaInjectAllocFailure(0, 1);
    bool raised = false;
    try {
        VelocityEnvelope env;
    } catch (const KyRaised& r) {
        raised = r.code == 0xE8910102u;
    }
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_TRUE(raised);
}

}  // namespace
