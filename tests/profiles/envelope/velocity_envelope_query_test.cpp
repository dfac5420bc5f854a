// Containment, the target states and the admissible state of the velocity
// envelope: against closed forms on the envelope of one box, against a
// brute-force sampling of random envelopes, and against the point-to-point
// planner for the states it hands out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "envelope_checks.h"
#include "math/tolerant_compare.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/envelope/velocity_envelope.h"

namespace {

// lower = {0, 0, 0.5, -2, 0}, upper = {2, 0, 0, -2, 0}, {2, 0, -0.5, 0, 2}.
const LimitBox kEnvelopeBox{-5, 2, -10, 10, -1, 1};

struct TargetCase {
    const char* name;
    LimitBox box;
    EnvelopeState top, brakeableTop, preferred;
};

class TargetStateTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetStateTest, ClosedFormsOnTheEnvelopeOfOneBox) {
    const TargetCase c = GetParam();
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kEnvelopeBox);
    auto expect = [&](EnvelopeState got, EnvelopeState want, const char* what) {
        EXPECT_NEAR(got.velocity, want.velocity, 1e-12) << c.name << " " << what;
        EXPECT_NEAR(got.acceleration, want.acceleration, 1e-12) << c.name << " " << what;
    };
    expect(env.GetTopState(c.box), c.top, "top");
    expect(env.GetBrakeableTopState(c.box), c.brakeableTop, "brakeable top");
    expect(env.GetPreferredTargetState(c.box), c.preferred, "preferred");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetStateTest,
    ::testing::Values(
        // The box allows the corner: the corner, which lies on the lower parabola.
        TargetCase{"wide", {0, 3, -10, 10, -1, 1}, {2, -2}, {2, -2}, {2, 0}},
        // vmax below the corner: along the lower parabola to v = 1, a = -sqrt 2.
        TargetCase{"slow", {0, 1, -10, 10, -1, 1}, {1, -std::sqrt(2.0)}, {1, -std::sqrt(2.0)}, {1, 0}},
        // amin above the corner's acceleration, vmax below it.
        TargetCase{"slow and soft", {0, 1, -1, 10, -1, 1}, {1, -1}, {1, -1}, {1, 0}},
        // amin above the corner's acceleration only: the flat top at amin.
        TargetCase{"soft", {0, 3, -1, 10, -1, 1}, {2, -1}, {2, -1}, {2, 0}},
        // The top state (1, -1.5) lies below the parabola v = a^2/2: moved onto it at vmax.
        TargetCase{"below the parabola", {0, 1, -1.5, 10, -1, 1}, {1, -1.5}, {1, -std::sqrt(2.0)}, {1, 0}}),
    [](const auto& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (ch == ' ') ch = '_';
        return s;
    });

// ---- containment against brute force -----------------------------------------------------

// Upper boundary by dense sampling of the pieces, linearly interpolated; the
// lowest and highest admissible accelerations from the sampled ends.
struct SampledEnvelope {
    std::vector<double> a, v;

    explicit SampledEnvelope(const VelocityEnvelope& env) {
        for (uint32_t i = 0; i < env.upper.Count(); ++i) {
            const EnvelopePiece& p = env.upper[i];
            const int n = 400;
            for (int k = 0; k <= n; ++k) {
                const double x = p.begin + (p.end - p.begin) * k / n;
                a.push_back(x);
                v.push_back(p.c0 + p.c1 * x + p.c2 * x * x);
            }
        }
    }
    std::optional<double> UpperAt(double x) const {
        if (x < a.front() || x > a.back()) return std::nullopt;
        for (size_t k = 1; k < a.size(); ++k) {
            if (x > a[k]) continue;
            if (a[k] == a[k - 1]) return v[k];
            return v[k - 1] + (v[k] - v[k - 1]) * (x - a[k - 1]) / (a[k] - a[k - 1]);
        }
        return v.back();
    }
};

class ContainmentTest : public ::testing::TestWithParam<uint32_t> {};

// On a grid of states, ContainsState agrees with the sampled region
// wherever the state is clear of its boundary, and every state it accepts
// can follow the path (the hardest stop keeps every limit).
TEST_P(ContainmentTest, AgreesWithBruteForceSampling) {
    std::mt19937 rng(GetParam());
    for (int n = 0; n < 6; ++n) {
        const test::Path path = test::RandomPath(rng, 5);
        const VelocityEnvelope env = test::BuildEnvelope(path);
        const SampledEnvelope sampled(env);
        const double V0 = env.CornerVelocity();
        const double aLo = std::min(env.lower.begin, env.upper.Front().begin);
        const double aHi = env.upper.Back().end;
        const double t = env.lower.c2;
        const double clear = 1e-6;
        int inside = 0, outside = 0;
        for (int ia = 0; ia <= 60; ++ia) {
            const double a = aLo - 0.3 + (aHi - aLo + 0.6) * ia / 60;
            for (int iv = 0; iv <= 60; ++iv) {
                const double v = -0.1 + (1.2 * V0 + 0.2) * iv / 60;
                const bool got = env.ContainsState({v, a}, 1e-10, 1e-10);
                const std::optional<double> up = sampled.UpperAt(a);
                const bool inRange = a >= env.lower.begin && up;
                if (inRange && std::fabs(v - *up) < clear) continue;
                if (a < 0 && std::fabs(v - t * a * a) < clear) continue;
                if (std::fabs(a - env.lower.begin) < clear || std::fabs(a - aHi) < clear || std::fabs(v) < clear)
                    continue;
                const bool want = inRange && v > 0 && v < *up && v <= V0 && (a >= 0 || v > t * a * a);
                EXPECT_EQ(got, want) << "state (" << v << ", " << a << ") path " << n;
                if (got) {
                    ++inside;
                    const test::Feasibility f = test::JudgeState(path, v, a);
                    EXPECT_TRUE(f.planned && f.margin >= -1e-9)
                        << "accepted state (" << v << ", " << a << ") cannot follow the path, margin " << f.margin;
                } else {
                    ++outside;
                }
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_GT(outside, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContainmentTest, ::testing::Values(11u, 12u, 13u, 14u, 15u, 16u));

// ---- the admissible state --------------------------------------------------------------------

TEST(AdmissibleStateTest, ShortDistanceReturnsTheCurrentStateBeforeTheBoxIsRead) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kEnvelopeBox);
    const EnvelopeState s = env.GetAdmissibleState(1e-11, {NAN, NAN, NAN, NAN, NAN, NAN}, {0.7, -0.3, 5.0});
    EXPECT_EQ(s.velocity, 0.7);
    EXPECT_EQ(s.acceleration, -0.3);
}

TEST(AdmissibleStateTest, StandstillEnvelopeOrBadBoxGiveRest) {
    const VelocityEnvelope rest;
    EnvelopeState s = rest.GetAdmissibleState(5.0, {0, 1, -1, 1, -1, 1}, {0.5, 0, 0});
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_EQ(s.acceleration, 0.0);
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kEnvelopeBox);
    s = env.GetAdmissibleState(5.0, {0, 1, 0.5, 1, -1, 1}, {0.5, 0, 0});
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_EQ(s.acceleration, 0.0);
}

TEST(AdmissibleStateTest, FarFromTheEnvelopeThePreferredTargetClippedToTheBox) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kEnvelopeBox);
    const EnvelopeState s = env.GetAdmissibleState(100.0, {0, 1, -10, 10, -1, 1}, {0, 0, 0});
    EXPECT_DOUBLE_EQ(s.velocity, 1.0);
    EXPECT_DOUBLE_EQ(s.acceleration, 0.0);
}

class AdmissibleStateTest : public ::testing::TestWithParam<uint32_t> {};

// From states that can follow the path from D before the envelope's start
// point, and that some state of the envelope is reachable from (searched on
// a grid with the planner), the answer lies in the envelope and the box and
// the planner reaches it over exactly D.
TEST_P(AdmissibleStateTest, AnswerIsInsideAndReachable) {
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int checked = 0;
    SevenPhaseProfile move;
    for (int n = 0; n < 40; ++n) {
        const test::Path path = test::RandomPath(rng, 4);
        const VelocityEnvelope env = test::BuildEnvelope(path);
        const double vmaxB = 0.2 + 2.8 * u(rng);
        const LimitBox box{0.0, vmaxB, path.amin, path.amax, -path.j, path.j};
        const double D = 0.01 + 3.0 * u(rng) * u(rng);
        const MotionState1D current{vmaxB * u(rng), path.amin + (path.amax - path.amin) * u(rng), 0.0};
        test::Path extended = path;
        extended.sections.insert(extended.sections.begin(), test::Section{D, box});
        const test::Feasibility f = test::JudgeState(extended, current.velocity, current.acceleration);
        if (!f.planned || f.margin < 1e-6) continue;
        bool candidate = false;
        for (uint32_t i = 0; i < env.upper.Count() && !candidate; ++i) {
            const EnvelopePiece& q = env.upper[i];
            for (int k = 0; k <= 10 && !candidate; ++k) {
                const double a = q.begin + (q.end - q.begin) * k / 10;
                for (int m = 0; m <= 10 && !candidate; ++m) {
                    const double v = q.ValueAt(a) * (1 - m / 10.0);
                    if (!env.ContainsState({v, a}, 1e-10, 1e-10) || v > box.vmax || a < box.amin || a > box.amax)
                        continue;
                    candidate = PlanMoveIntoProfile(current, {v, a, D}, box, move);
                }
            }
        }
        if (!candidate) continue;
        ++checked;
        const EnvelopeState r = env.GetAdmissibleState(D, box, current);
        EXPECT_TRUE(env.ContainsState(r, 1e-10, 1e-10)) << "answer (" << r.velocity << ", " << r.acceleration << ")";
        EXPECT_TRUE(InRangeWithTolerance(box.vmin, r.velocity, box.vmax, 1e-10, 1e-10));
        EXPECT_TRUE(InRangeWithTolerance(box.amin, r.acceleration, box.amax, 1e-10, 1e-10));
        EXPECT_TRUE(PlanMoveIntoProfile(current, {r.velocity, r.acceleration, D}, box, move))
            << "answer (" << r.velocity << ", " << r.acceleration << ") not reachable over " << D;
    }
    EXPECT_GT(checked, 5);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AdmissibleStateTest, ::testing::Values(21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u));

}  // namespace
