#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

bool SameState(const TaggedKnotSample& a, const KnotSample& b) {
    return a.position.millions == b.position.millions && a.position.remainder == b.position.remainder &&
           a.velocity == b.velocity && a.acceleration == b.acceleration;
}

bool SameState(const KnotSample& a, const KnotSample& b) {
    return a.position.millions == b.position.millions && a.position.remainder == b.position.remainder &&
           a.velocity == b.velocity && a.acceleration == b.acceleration;
}

// Three phases from 0 to 3 s.
void ThreePhases(KnotBuffer7& b) {
    b.Reset(At(2e12 + 0.5, 1.0, 0.0));
    KnotTrajectory t = b.View();
    t.AppendPhase(1.0, 2.0, 2.0, PhaseTag::HoldMaxAcceleration);
    t.AppendPhase(1.0, 0.0, 2.0, PhaseTag::Free);
    t.AppendPhase(1.0, -2.0, 0.0, PhaseTag::ApproachMaxVelocity);
}

TEST(KnotEvaluation, BetweenKnotsAgreesWithTheIntegratedJerkPhase) {
    std::mt19937_64 rng(61);
    for (double start : {0.0, 1e12 + 0.3, -4e15, 3e18}) {
        for (int n = 0; n < 50; ++n) {
            KnotBuffer18 b;
            BuildRandomTrajectory(b, rng, 17, start);
            KnotTrajectory t = b.View();
            const double end = t.Last().time;
            for (int i = 0; i <= 300; ++i) {
                const double q = end * i / 300;
                KnotSample s = *t.Evaluate(q);
                // The phase that contains q, integrated in quad precision from
                // its start knot.
                int k = 1;
                while (k < 17 && b.knots[k].time < q) ++k;
                const TrajectoryKnot& before = b.knots[k - 1];
                QuadState truth = QuadOf(before).After(static_cast<Quad>(q) - before.time, b.knots[k].jerk);
                ASSERT_LT(Abs(Exact(s.position) - truth.p), 2e-9) << start << " " << q;
                ASSERT_LT(Abs(static_cast<Quad>(s.velocity) - truth.v), 1e-11);
                ASSERT_LT(Abs(static_cast<Quad>(s.acceleration) - truth.a), 1e-11);
            }
        }
    }
}

TEST(KnotEvaluation, KnotTimesAndTheStartAnswerTheKnotStateExactly) {
    std::mt19937_64 rng(67);
    KnotBuffer18 b;
    BuildRandomTrajectory(b, rng, 17, 5e11);
    KnotTrajectory t = b.View();
    for (int k = 0; k < 18; ++k) {
        EXPECT_TRUE(SameState(*t.Evaluate(b.knots[k].time), b.knots[k])) << k;
    }
    // The interval that ends at the knot is the one used: its tag comes back.
    std::optional<KnotInterval> iv = t.LocateTime(b.knots[5].time);
    ASSERT_TRUE(iv);
    EXPECT_EQ(iv->after, &b.knots[5]);
    EXPECT_EQ(iv->until, 0.0);
    EXPECT_EQ(EvaluateKnotInterval(*iv).tag, b.knots[5].tag);
}

TEST(KnotEvaluation, ZeroLengthIntervalGivesTheAfterKnot) {
    KnotBuffer7 b;
    b.Reset(At(0, 1, 0));
    KnotTrajectory t = b.View();
    t.AppendPhase(1.0, 0.0, 0.0, PhaseTag::Free);
    // A step in the acceleration at t = 1.
    TrajectoryKnot step = t.Last();
    step.acceleration = 3.0;
    step.jerk = 1e300;
    ASSERT_TRUE(t.Push(step));
    t.AppendPhase(1.0, 0.0, 3.0, PhaseTag::Free);
    std::optional<KnotInterval> iv = KnotTrajectory::LocateTime(1.0, KnotRange{b.knots + 1, b.knots + 3});
    ASSERT_TRUE(iv);
    EXPECT_EQ(iv->since + iv->until, 0.0);
    EXPECT_EQ(BlendWeight(0.0, 0.0), 0.0);
    EXPECT_TRUE(SameState(EvaluateKnotInterval(*iv), b.knots[2]));
}

TEST(KnotEvaluation, EndTimeTolerance) {
    struct Case {
        double end, query;
        bool answered;
    };
    const Case cases[] = {
        {1.0, 1.0 + 0.5e-10, true},
        {1.0, 1.0 + 2e-10, false},
        {10.0, 10.0 + 5e-10, true},
        {10.0, 10.0 + 2e-9, false},
        {1.0, std::nan(""), false},
    };
    for (const Case& c : cases) {
        KnotBuffer7 b;
        b.Reset(At(0, 1, 0));
        b.View().AppendPhase(c.end, 0.0, 0.0, PhaseTag::Free);
        std::optional<KnotSample> s = b.View().Evaluate(c.query);
        EXPECT_EQ(s.has_value(), c.answered) << c.end << " " << c.query;
        if (s) {
            EXPECT_NEAR(s->position.ToDouble(), c.query, 1e-9);
        }
    }
    // A single knot answers t = 0 and refuses 1e-9.
    KnotBuffer7 one;
    one.Reset(At(4, 5, 6));
    EXPECT_TRUE(SameState(*one.View().Evaluate(0.0), one.knots[0]));
    EXPECT_FALSE(one.View().Evaluate(1e-9).has_value());
    KnotBuffer7 none;
    EXPECT_FALSE(none.View().Evaluate(0.0).has_value());
}

TEST(KnotEvaluation, BlendWeightByPosition) {
    EXPECT_EQ(BlendWeight(0.0, 3.0), 1.0);
    EXPECT_EQ(BlendWeight(0.9, 2.1), 1.0);
    EXPECT_DOUBLE_EQ(BlendWeight(1.5, 1.5), 0.5);
    EXPECT_EQ(BlendWeight(2.1, 0.9), 0.0);
    EXPECT_EQ(BlendWeight(3.0, 0.0), 0.0);
}

// The weight by its definition: each third by its own division.
double ReferenceWeight(double since, double until) {
    const double span = since + until;
    if (span == 0) return 0.0;
    if (since < span / 3) return 1.0;
    if (since > 2 * span / 3) return 0.0;
    const double w = 2 - 3 * since / span;
    return w < 0 ? 0.0 : (w > 1 ? 1.0 : w);
}

// The weight decides the thirds without their divisions: the same bits as
// the definition, most of all next to the rounded thirds themselves.
TEST(KnotEvaluation, BlendWeightMatchesTheDefinitionAtTheThirds) {
    std::mt19937_64 rng(0x3141'5926);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int mismatches = 0;
    auto check = [&](double since, double until) {
        if (!(since >= 0) || !(until >= 0)) return;
        const double got = BlendWeight(since, until), want = ReferenceWeight(since, until);
        if (std::memcmp(&got, &want, sizeof got) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << "since " << since << " until " << until << ": " << got << " against "
                          << want;
    };
    for (int i = 0; i < 200000; ++i) {
        const double span = std::ldexp(1.0 + unit(rng), static_cast<int>(unit(rng) * 80) - 40);
        for (const double third : {span / 3, 2 * span / 3}) {
            double since = third;
            for (int k = 0; k < 4; ++k) since = std::nextafter(since, 0.0);
            for (int k = 0; k < 9; ++k, since = std::nextafter(since, INFINITY)) {
                // the until that gives this span, and its neighbours
                const double until = span - since;
                check(since, until);
                check(since, std::nextafter(until, 0.0));
                check(since, std::nextafter(until, INFINITY));
            }
        }
        check(unit(rng) * span, unit(rng) * span);
    }
    EXPECT_EQ(mismatches, 0);
}

// The sample by its definition: both integrations, blended with the weight
// of the thirds taken by division.
KnotSample ReferenceSample(const KnotTrajectory& t, double time) {
    const TrajectoryKnot* last = t.knots + t.Count() - 1;
    const TrajectoryKnot* after = t.knots + 1;
    while (after != last && !(after->time >= time)) ++after;
    const TrajectoryKnot& b = after[-1];
    const double since = std::fmax(time - b.time, 0.0), until = std::fmax(after->time - time, 0.0);
    JerkState f{b.velocity, b.acceleration, b.position};
    f.Advance(since, after->jerk);
    JerkState r{after->velocity, after->acceleration, after->position};
    r.Advance(-until, after->jerk);
    const double span = since + until;
    double w = 0.0;
    if (span != 0) w = since < span / 3 ? 1.0 : since > 2 * span / 3 ? 0.0 : std::clamp(2 - 3 * since / span, 0.0, 1.0);
    return BlendSamples({f.position, f.velocity, f.acceleration}, {r.position, r.velocity, r.acceleration}, w);
}

TEST(KnotEvaluation, EverySampleIsTheDefinitionsWhateverTheSearchHint) {
    std::mt19937_64 rng(17);
    for (int n = 0; n < 200; ++n) {
        KnotBuffer11 b;
        b.Reset(At(std::uniform_real_distribution<double>(-1e6, 1e6)(rng), 0.5, 0.0));
        KnotTrajectory t = b.View();
        const int phases = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < phases; ++i) {
            const double d = i == 3 ? 0.0 : std::uniform_real_distribution<double>(0.0, 0.7)(rng);
            const double j = std::uniform_real_distribution<double>(-20.0, 20.0)(rng);
            ASSERT_TRUE(t.AppendPhase(d, j, t.Last().acceleration + j * d, PhaseTag::Free));
        }
        const double end = t.Last().time;
        uint64_t hint = rng() % 14;
        for (int k = 0; k <= 400; ++k) {
            // mostly forward, now and then back to an earlier time
            const double time = k % 97 == 0 ? end * 0.3 : end * k / 400.0;
            const std::optional<KnotSample> plain = t.Evaluate(time);
            const std::optional<KnotSample> hinted = t.Evaluate(time, hint);
            ASSERT_TRUE(plain && hinted);
            const KnotSample ref = ReferenceSample(t, time);
            ASSERT_TRUE(SameState(*plain, ref)) << n << " " << k;
            ASSERT_TRUE(SameState(*hinted, ref)) << n << " " << k;
            if (k % 50 == 0) hint = rng() % 14;  // any hint is safe
        }
    }
}

// Short and cut trajectories answer a hinted query as an unhinted one,
// whatever the hint, though the storage still holds the knots that were cut
// away; so do times after the end and times that are not a number.
TEST(KnotEvaluation, AHintedQueryOfFewKnotsOrAfterTheEndIsTheUnhintedOne) {
    KnotBuffer11 b;
    b.Reset(At(2.0, 0.5, 0.0));
    KnotTrajectory t = b.View();
    for (double d : {0.25, 0.5, 0.25}) ASSERT_TRUE(t.AppendPhase(d, 3.0, t.Last().acceleration + 3.0 * d, PhaseTag::Free));
    const double end = t.Last().time;
    int compared = 0;
    for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{4}}) {
        b.count = count;
        for (double time : {-1.0, 0.0, 5e-11, 1e-9, 0.1, 0.25, 0.3, 0.75, end, end + 5e-11, end + 1e-6, 2 * end,
                            static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
            const std::optional<KnotSample> plain = t.Evaluate(time);
            for (uint64_t h : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{5}, UINT64_MAX}) {
                uint64_t hint = h;
                const std::optional<KnotSample> hinted = t.Evaluate(time, hint);
                ASSERT_EQ(plain.has_value(), hinted.has_value()) << count << " " << time << " " << h;
                if (plain) {
                    ASSERT_TRUE(SameState(*plain, *hinted)) << count << " " << time << " " << h;
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 4 * 14 * 6);
}

// The shortcut of an interval samples every time of it as the definition
// does: at random times, at its one-sided bounds and their neighbours, next
// to its ends, on intervals late in time (times far coarser than the
// interval) and on spans outside the weight's range without a division.
TEST(KnotEvaluation, TheIntervalShortcutSamplesAsTheDefinition) {
    std::mt19937_64 rng(0x5c07);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int oneSided = 0;
    for (int n = 0; n < 300; ++n) {
        KnotBuffer11 b;
        b.Reset(At(std::uniform_real_distribution<double>(-1e6, 1e6)(rng), 0.5, 0.0));
        KnotTrajectory t = b.View();
        // a start late in time makes the knot times coarse against short phases
        const double t0 = n % 3 == 0 ? 0.0 : std::ldexp(1.0, static_cast<int>(rng() % 40));
        t.knots[0].time = t0;
        const double scale = n % 5 == 0 ? 1e-300 : n % 5 == 1 ? 1e-12 : 1.0;
        const int phases = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < phases; ++i) {
            const double d = i == 2 ? 0.0 : scale * unit(rng);
            const double j = std::uniform_real_distribution<double>(-20.0, 20.0)(rng);
            ASSERT_TRUE(t.AppendPhase(d, j, t.Last().acceleration + j * d, PhaseTag::Free));
        }
        for (uint64_t after = 1; after < t.Count(); ++after) {
            const KnotIntervalShortcut c = IntervalShortcut(t, after);
            const double from = t.knots[after - 1].time, to = t.knots[after].time;
            if (!(from < to)) {
                EXPECT_FALSE(c.from < c.to) << "an empty interval holds no time";
                continue;
            }
            oneSided += c.forwardEnd > from && c.backwardStart < to;
            std::vector<double> times = {to, std::nextafter(to, -INFINITY), std::nextafter(from, INFINITY)};
            for (double bound : {c.forwardEnd, c.backwardStart}) {
                if (!std::isfinite(bound)) continue;
                double x = bound;
                for (int k = 0; k < 3; ++k) x = std::nextafter(x, -INFINITY);
                for (int k = 0; k < 7; ++k, x = std::nextafter(x, INFINITY)) times.push_back(x);
            }
            for (int k = 0; k < 20; ++k) times.push_back(from + (to - from) * unit(rng));
            for (double time : times) {
                if (!(time > from && time <= to)) continue;
                ASSERT_TRUE(SameState(SampleShortcut(c, time), ReferenceSample(t, time)))
                    << std::hexfloat << n << " interval " << after << " from " << from << " to " << to << " at " << time;
            }
        }
    }
    // most intervals have both one-sided parts
    EXPECT_GT(oneSided, 300);
}

bool SameBits(const KnotSample& a, const KnotSample& b) {
    return a.position.millions == b.position.millions &&
           std::memcmp(&a.position.remainder, &b.position.remainder, sizeof(double)) == 0 &&
           std::memcmp(&a.velocity, &b.velocity, sizeof(double)) == 0 &&
           std::memcmp(&a.acceleration, &b.acceleration, sizeof(double)) == 0;
}

// The sample of one interval by its definition: both integrations, the
// weight of the thirds by their divisions, the extended blend.
KnotSample DefinitionSample(const TrajectoryKnot& b, const TrajectoryKnot& a, double since, double until) {
    JerkState f{b.velocity, b.acceleration, b.position};
    f.Advance(since, a.jerk);
    JerkState r{a.velocity, a.acceleration, a.position};
    r.Advance(-until, a.jerk);
    return BlendSamples({f.position, f.velocity, f.acceleration}, {r.position, r.velocity, r.acceleration},
                        ReferenceWeight(since, until));
}

// The interval's sample keeps every bit of the definition's, signed zeros
// included, with both integrations made at once in the blended middle: at
// the thirds and their neighbours, next to the ends, with positions at the
// edges of their million or across it, steps too large for the fast ways,
// zero and huge jerks, tiny and huge spans, and knots that do not belong
// together.
TEST(KnotEvaluation, AnIntervalSampleKeepsTheDefinitionsBits) {
    std::mt19937_64 rng(0xb1e5d);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto pick = [&](std::initializer_list<double> values) { return values.begin()[rng() % values.size()]; };
    int mismatches = 0, blended = 0;
    for (int n = 0; n < 40000; ++n) {
        TrajectoryKnot b, a;
        const double scale = pick({1.0, 1.0, 1.0, 1e-3, 1e3, 1e6});
        const double edge = kRemainderHalfRange - pick({0.0, 1e-9, 1e-3, 1.0, 50.0});
        const double start = pick({0.0, 1.0, -1.0}) * (n % 4 == 0 ? edge : 100 * unit(rng)) +
                             pick({0.0, 0.0, 1e6, -3e6, 2e12});
        b.position = MakeExtendedPosition(start);
        b.velocity = pick({0.0, -0.0, 1.0, -1.0}) * scale * unit(rng);
        b.acceleration = pick({0.0, -0.0, 1.0, -1.0}) * scale * unit(rng);
        const double span = pick({1.0, 1.0, 1e-3, 1e-9, 1e-200, 1e-295, 1e3, 1e295}) * (0.1 + unit(rng));
        a.jerk = pick({0.0, -0.0, 20.0, -20.0, 1e300}) * unit(rng);
        if (n % 7 == 0) {
            // knots that do not belong together
            a.position = MakeExtendedPosition(start + pick({1.0, -1.0, 1e6}) * scale * unit(rng));
            a.velocity = scale * (unit(rng) - 0.5);
            a.acceleration = scale * (unit(rng) - 0.5);
        } else {
            JerkState e{b.velocity, b.acceleration, b.position};
            e.Advance(span, a.jerk);
            a.position = e.position;
            a.velocity = e.velocity;
            a.acceleration = e.acceleration;
        }
        std::vector<double> sinces = {0.0, span, span * unit(rng), span * unit(rng), std::nextafter(span, 0.0)};
        for (const double third : {span / 3, 2 * span / 3}) {
            double x = third;
            for (int k = 0; k < 3; ++k) x = std::nextafter(x, 0.0);
            for (int k = 0; k < 7; ++k, x = std::nextafter(x, INFINITY)) sinces.push_back(x);
        }
        for (const double since : sinces) {
            if (!(since >= 0 && since <= span)) continue;
            for (const double until : {span - since, std::nextafter(span - since, 0.0),
                                       std::nextafter(span - since, INFINITY)}) {
                if (!(until >= 0)) continue;
                const KnotSample got = SampleKnotInterval(b, a, since, until);
                const KnotSample want = DefinitionSample(b, a, since, until);
                const double w = ReferenceWeight(since, until);
                blended += w > 0 && w < 1;
                if (!SameBits(got, want) && ++mismatches <= 5)
                    ADD_FAILURE() << std::hexfloat << "start " << start << " span " << span << " jerk " << a.jerk
                                  << " since " << since << " until " << until << ": " << got.position.remainder
                                  << " " << got.velocity << " " << got.acceleration << " against "
                                  << want.position.remainder << " " << want.velocity << " " << want.acceleration;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(blended, 100000);
}

// An interval whose position crosses the edge of its million, or comes
// close to it, keeps a one-sided part only where no extended step can
// happen, and samples every time as the definition does, bit for bit.
// A mirrored cycle negates an outer part's sample without Negate's
// corrections, which a count of INT64_MIN would need: such an end keeps no
// outer part, and its samples stay the definition's.
TEST(KnotEvaluation, TheShortcutKeepsNoOuterPartAtACountOfInt64Min) {
    for (int end = 0; end < 2; ++end) {
        KnotBuffer7 b;
        b.Reset(At(0.25, 1.0, 0.0));
        KnotTrajectory t = b.View();
        ASSERT_TRUE(t.AppendPhase(1.0, 2.0, 2.0, PhaseTag::Free));
        t.knots[end].position.millions = INT64_MIN;
        t.knots[1 - end].position.millions = INT64_MIN;
        const KnotIntervalShortcut c = IntervalShortcut(t, 1);
        EXPECT_EQ(c.forwardEnd, -INFINITY);
        EXPECT_EQ(c.backwardStart, INFINITY);
        t.knots[1 - end].position.millions = 0;  // the other end keeps its part
        const KnotIntervalShortcut d = IntervalShortcut(t, 1);
        EXPECT_EQ(d.forwardEnd == -INFINITY, end == 0);
        EXPECT_EQ(d.backwardStart == INFINITY, end == 1);
        for (int k = 1; k <= 50; ++k) {
            const double time = k / 50.0;
            ASSERT_TRUE(SameBits(SampleShortcut(d, time), ReferenceSample(t, time))) << end << " " << k;
        }
    }
}

TEST(KnotEvaluation, TheShortcutKeepsItsOneSidedPartsInsideTheMillion) {
    std::mt19937_64 rng(0xed9e);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int kept = 0, dropped = 0;
    for (int n = 0; n < 2000; ++n) {
        KnotBuffer7 b;
        // just below the edge, moving towards it or away, fast or slow
        const double gap = std::ldexp(unit(rng), -static_cast<int>(rng() % 30));
        const double velocity = (rng() % 2 ? 1.0 : -1.0) * std::ldexp(unit(rng), static_cast<int>(rng() % 12) - 4);
        b.Reset(At((rng() % 2 ? 1.0 : -1.0) * (kRemainderHalfRange - gap) + 3e6, velocity, 0.0));
        KnotTrajectory t = b.View();
        const double d = 0.5 + unit(rng), j = std::uniform_real_distribution<double>(-20.0, 20.0)(rng);
        ASSERT_TRUE(t.AppendPhase(d, j, j * d, PhaseTag::Free));
        const KnotIntervalShortcut c = IntervalShortcut(t, 1);
        const double from = t.knots[0].time, to = t.knots[1].time;
        (c.forwardEnd > from ? kept : dropped) += 1;
        (c.backwardStart < to ? kept : dropped) += 1;
        for (int k = 1; k <= 200; ++k) {
            const double time = from + (to - from) * k / 200;
            if (!(time > from && time <= to)) continue;
            const KnotSample got = SampleShortcut(c, time), want = ReferenceSample(t, time);
            ASSERT_TRUE(SameBits(got, want)) << std::hexfloat << n << " at " << time;
        }
    }
    // both happen
    EXPECT_GT(kept, 200);
    EXPECT_GT(dropped, 200);
}

// The one-sided parts reach within a hundredth of the span of the thirds,
// and never past the rounding of since, until and span: the times around
// the exact thirds, a few ulps either way, sample as the definition does,
// on fine and on coarse times (intervals late against their span).
TEST(KnotEvaluation, TheOneSidedPartsStopShortOfTheThirds) {
    std::mt19937_64 rng(0x3d1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int bothParts = 0;
    for (int n = 0; n < 400; ++n) {
        KnotBuffer7 b;
        b.Reset(At(std::uniform_real_distribution<double>(-100.0, 100.0)(rng), unit(rng) - 0.5, 0.0));
        KnotTrajectory t = b.View();
        t.knots[0].time = n % 2 == 0 ? 0.0 : std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 30));
        const double d = std::ldexp(0.5 + unit(rng), -static_cast<int>(rng() % 20));
        const double j = std::uniform_real_distribution<double>(-20.0, 20.0)(rng);
        ASSERT_TRUE(t.AppendPhase(d, j, j * d, PhaseTag::Free));
        const KnotIntervalShortcut c = IntervalShortcut(t, 1);
        const double from = t.knots[0].time, to = t.knots[1].time;
        for (double third : {from + (to - from) / 3, to - (to - from) / 3}) {
            double x = third;
            for (int k = 0; k < 40; ++k) x = std::nextafter(x, -INFINITY);
            for (int k = 0; k < 81; ++k, x = std::nextafter(x, INFINITY)) {
                if (!(x > from && x <= to)) continue;
                ASSERT_TRUE(SameBits(SampleShortcut(c, x), ReferenceSample(t, x)))
                    << std::hexfloat << n << " from " << from << " to " << to << " at " << x;
            }
        }
        // the parts cover the outer thirds but for a hundredth of the span
        bothParts += c.forwardEnd > from && c.backwardStart < to;
        if (c.forwardEnd > from) {
            EXPECT_GE(c.forwardEnd - from, 0.32 * (to - from)) << n;
        }
        if (c.backwardStart < to) {
            EXPECT_GE(to - c.backwardStart, 0.32 * (to - from)) << n;
        }
    }
    EXPECT_GT(bothParts, 300);
}

TEST(KnotCutting, TruncateAtKeepsTheStateAtTheCut) {
    std::mt19937_64 rng(71);
    for (int n = 0; n < 200; ++n) {
        KnotBuffer18 b, original;
        BuildRandomTrajectory(b, rng, 17, 7e13);
        original.Assign(b);
        const double end = b.View().Last().time;
        const double cut = end * static_cast<double>(rng() % 1000) / 1000.0;
        const KnotSample atCut = *original.View().Evaluate(cut);
        b.View().TruncateAt(cut);
        const TrajectoryKnot& last = b.View().Last();
        ASSERT_EQ(last.time, cut);
        ASSERT_TRUE(SameState(last, atCut));
        ASSERT_GE(last.time, b.knots[b.count - 2].time);
        // Before the cut the trajectory is unchanged.
        for (int i = 0; i <= 100; ++i) {
            double q = cut * i / 100;
            KnotSample x = *b.View().Evaluate(q), y = *original.View().Evaluate(q);
            ASSERT_LT(Abs(Exact(x.position) - Exact(y.position)), 1e-9);
            ASSERT_NEAR(x.velocity, y.velocity, 1e-10);
            ASSERT_NEAR(x.acceleration, y.acceleration, 1e-10);
        }
    }
}

TEST(KnotCutting, TruncateAtEdgeCases) {
    KnotBuffer7 b, original;
    ThreePhases(b);
    original.Assign(b);
    // At the exact end: all knots stay.
    b.View().TruncateAt(3.0);
    ASSERT_EQ(b.count, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameKnot(b.knots[i], original.knots[i])) << i;
    // Beyond the end by more than the tolerance: nothing changes.
    b.View().TruncateAt(3.0 + 1e-6);
    ASSERT_EQ(b.count, 4u);
    EXPECT_TRUE(SameKnot(b.knots[3], original.knots[3]));
    // Just beyond within the tolerance: the end time stays.
    b.View().TruncateAt(3.0 + 0.5e-10);
    EXPECT_EQ(b.knots[3].time, 3.0);
    // Inside an interval: its end knot is the last, rewritten, its jerk and tag kept.
    b.View().TruncateAt(1.5);
    ASSERT_EQ(b.count, 3u);
    EXPECT_EQ(b.knots[2].time, 1.5);
    EXPECT_EQ(b.knots[2].jerk, original.knots[2].jerk);
    EXPECT_EQ(b.knots[2].tag, original.knots[2].tag);
    EXPECT_TRUE(SameState(b.knots[2], *original.View().Evaluate(1.5)));
    // Before the start: the first knot's state at the start time.
    b.Assign(original);
    b.View().TruncateAt(-1.0);
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.knots[1].time, 0.0);
    EXPECT_TRUE(SameState(b.knots[1], b.knots[0]));
}

TEST(KnotCutting, DropPrefixKeepsTheStateAtTheCut) {
    std::mt19937_64 rng(73);
    for (int n = 0; n < 200; ++n) {
        KnotBuffer18 b, original;
        BuildRandomTrajectory(b, rng, 17, -2e14);
        original.Assign(b);
        const double end = b.View().Last().time;
        const double cut = end * static_cast<double>(rng() % 1000) / 1000.0;
        const KnotSample atCut = *original.View().Evaluate(cut);
        b.View().DropPrefix(cut);
        ASSERT_EQ(b.knots[0].time, 0.0);
        ASSERT_TRUE(SameState(b.knots[0], atCut));
        for (uint64_t i = 1; i < b.count; ++i) ASSERT_GE(b.knots[i].time, b.knots[i - 1].time);
        ASSERT_NEAR(b.View().Last().time, end - cut, 1e-12);
        // The rest of the trajectory, shifted to start at the cut.
        for (int i = 0; i <= 100; ++i) {
            double q = (end - cut) * i / 100;
            std::optional<KnotSample> x = b.View().Evaluate(q), y = original.View().Evaluate(cut + q);
            ASSERT_TRUE(x && y);
            ASSERT_LT(Abs(Exact(x->position) - Exact(y->position)), 1e-8);
            ASSERT_NEAR(x->velocity, y->velocity, 1e-9);
            ASSERT_NEAR(x->acceleration, y->acceleration, 1e-9);
        }
    }
}

TEST(KnotCutting, DropPrefixEdgeCases) {
    KnotBuffer7 b, original;
    ThreePhases(b);
    original.Assign(b);
    // At 0: all knots stay, the first rewritten with its own state.
    b.View().DropPrefix(0.0);
    ASSERT_EQ(b.count, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameState(b.knots[i], original.knots[i])) << i;
    EXPECT_EQ(b.knots[3].time, 3.0);
    // A negative prefix drops nothing either.
    b.View().DropPrefix(-2.0);
    ASSERT_EQ(b.count, 4u);
    EXPECT_EQ(b.knots[3].time, 3.0);
    // At a knot's time that knot becomes the start.
    b.View().DropPrefix(1.0);
    ASSERT_EQ(b.count, 3u);
    EXPECT_TRUE(SameState(b.knots[0], original.knots[1]));
    EXPECT_TRUE(SameKnot(b.knots[1], TrajectoryKnot{original.knots[2], 1.0, original.knots[2].jerk, original.knots[2].tag}));
    EXPECT_EQ(b.knots[2].time, 2.0);
    // Beyond the end: one knot, the last state, time 0, jerk 0, tag Start.
    b.Assign(original);
    b.View().DropPrefix(10.0);
    ASSERT_EQ(b.count, 1u);
    EXPECT_TRUE(SameKnot(b.knots[0], TrajectoryKnot{original.knots[3], 0.0, 0.0, PhaseTag::Start}));
    // At the end within the tolerance: one knot with the end state.
    b.Assign(original);
    b.View().DropPrefix(3.0);
    ASSERT_EQ(b.count, 1u);
    EXPECT_TRUE(SameState(b.knots[0], original.knots[3]));
    EXPECT_EQ(b.knots[0].time, 0.0);
}

StateSegmentRef Segment(const KnotSample& s, const double& j, const KnotSample& e) { return {&s, &j, &e}; }

TEST(SegmentEvaluation, JerkSegmentAtAnAcceleration) {
    const KnotSample S = At(1e12 + 3.0, -2.0, -1.0);
    const double J = 4.0, T = 1.25;
    QuadState qe = QuadOf(S).After(T, J);
    KnotSample E{S.position, static_cast<double>(qe.v), static_cast<double>(qe.a)};
    E.position.AddDouble(static_cast<double>(qe.p - Exact(S.position)));
    StateSegmentRef seg = Segment(S, J, E);

    SegmentEvaluation r = EvaluateJerkSegmentAtAcceleration(S.acceleration, seg);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(SameState(r.sample, S));
    r = EvaluateJerkSegmentAtAcceleration(E.acceleration, seg);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(SameState(r.sample, E));
    for (int i = 1; i < 50; ++i) {
        double A = S.acceleration + (E.acceleration - S.acceleration) * i / 50;
        r = EvaluateJerkSegmentAtAcceleration(A, seg);
        ASSERT_TRUE(r.ok);
        QuadState q = QuadOf(S).After((static_cast<Quad>(A) - S.acceleration) / J, J);
        EXPECT_LT(Abs(Exact(r.sample.position) - q.p), 1e-9) << A;
        EXPECT_NEAR(r.sample.velocity, static_cast<double>(q.v), 1e-12) << A;
        EXPECT_EQ(r.sample.acceleration, A);
    }

    double zero = 0.0;
    r = EvaluateJerkSegmentAtAcceleration(0.0, Segment(S, zero, E));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kJerkNotPositive);
    r = EvaluateJerkSegmentAtAcceleration(E.acceleration + 1e-9, seg);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kAccelerationOutsideSegment);
    r = EvaluateJerkSegmentAtAcceleration(std::nan(""), seg);
    EXPECT_FALSE(r.ok);
}

TEST(SegmentEvaluation, AccelerationSegmentAtAVelocity) {
    const KnotSample S = At(-5e13, 1.0, 2.0);
    const double J = 0.0;
    KnotSample E = S;
    E.velocity = 7.0;
    E.position.AddDouble((49.0 - 1.0) / 4.0);
    StateSegmentRef seg = Segment(S, J, E);

    SegmentEvaluation r = EvaluateAccelerationSegmentAtVelocity(S.velocity, seg);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(SameState(r.sample, S));
    r = EvaluateAccelerationSegmentAtVelocity(E.velocity, seg);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(SameState(r.sample, E));
    for (int i = 1; i < 50; ++i) {
        double V = 1.0 + 6.0 * i / 50;
        r = EvaluateAccelerationSegmentAtVelocity(V, seg);
        ASSERT_TRUE(r.ok);
        QuadState q = QuadOf(S).After((static_cast<Quad>(V) - 1) / 2, 0);
        EXPECT_LT(Abs(Exact(r.sample.position) - q.p), 1e-9) << V;
        EXPECT_EQ(r.sample.velocity, V);
    }

    // The jerk and start-acceleration checks come before the range check.
    double one = 1.0;
    KnotSample flat = S;
    flat.acceleration = 0.0;
    r = EvaluateAccelerationSegmentAtVelocity(100.0, Segment(flat, J, E));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kStartAccelerationNotPositive);
    r = EvaluateAccelerationSegmentAtVelocity(100.0, Segment(S, one, E));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kJerkNotZero);
    r = EvaluateAccelerationSegmentAtVelocity(100.0, seg);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kVelocityOutsideSegment);
}

}  // namespace
