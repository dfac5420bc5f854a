/*
 * Checks ExtendedPosition, a position kept as a whole count of millions plus a double remainder in
 * the half-open range (-500000, 500000]. Sums, differences and products are compared with quad
 * arithmetic, and the quick ways through AddDouble and Subtract are compared bit for bit with the
 * long ones. At the ends of the 64-bit count the count stops and the remainder carries the excess.
 * Non-finite input ends in a marked remainder once arithmetic or Normalize has handled it. Random
 * cases use constant seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/motion_state_1d.h"
#include "runtime/util/no_value.h"
#include "axis/planner_test_support.h"

using planner_test::Abs;
using planner_test::Exact;
using planner_test::Quad;
using planner_test::RemainderInRange;

namespace {

// The count saturates symmetrically at kMax and -kMax; INT64_MIN is not a saturation value and
// appears below as a special case.
constexpr int64_t kMax = INT64_MAX;
constexpr double kMicrometre = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SplitCase {
    double x;
    int64_t millions;
    double remainder;
};

TEST(ExtendedPositionMake, SplitsIntoMillionsAndCanonicalRemainder) {
    // The upper edge belongs to the range and the lower doesn't: 500000 stays at count 0, while
    // -500000 becomes count -1 with remainder 500000. 2.6e6 is nearer to 3 million, hence -400000.
    // For 1e25 the count is full and the remainder holds the rest.
    const SplitCase cases[] = {
        {0.0, 0, 0.0},
        {500000.0, 0, 500000.0},
        {-500000.0, -1, 500000.0},
        {499999.5, 0, 499999.5},
        {-499999.5, 0, -499999.5},
        {500000.5, 1, -499999.5},
        {1.5e6, 1, 500000.0},
        {2.6e6, 3, -400000.0},
        {-2.6e6, -3, 400000.0},
        {1e12 + 0.25, 1000000, 0.25},
        {-1e12 - 0.25, -1000000, -0.25},
        {1e25, kMax, 1e25 - kSaturatedUnits},
        {-1e25, -kMax, -1e25 + kSaturatedUnits},
    };
    for (const SplitCase& c : cases) {
        ExtendedPosition p = MakeExtendedPosition(c.x);
        EXPECT_EQ(p.millions, c.millions) << c.x;
        EXPECT_EQ(p.remainder, c.remainder) << c.x;
    }
}

TEST(ExtendedPositionMake, RepresentsEveryDoubleBelowTheExactRangeExactly) {
    std::mt19937_64 rng(101);
    // 10^15.9 is about 7.9e15, below 2^53, where the split of a double loses nothing and can be
    // compared for equality.
    std::uniform_real_distribution<double> exponent(-3.0, 15.9);
    for (int i = 0; i < 20000; ++i) {
        double x = std::pow(10.0, exponent(rng)) * ((rng() & 1) ? 1 : -1);
        ExtendedPosition p = MakeExtendedPosition(x);
        ASSERT_TRUE(RemainderInRange(p)) << x;
        ASSERT_TRUE(Exact(p) == static_cast<Quad>(x)) << x;
    }
    // Beyond 2^53 units the split may round by the last place of x only.
    for (int i = 0; i < 2000; ++i) {
        // Spreads over 1e16 to 1e24, above the exact range but below the saturation near 9.2e24,
        // so the remainder must still be canonical.
        double x = std::pow(10.0, 16.0 + 8.0 * (static_cast<double>(rng() % 1000) / 1000.0));
        ExtendedPosition p = MakeExtendedPosition(x);
        ASSERT_TRUE(RemainderInRange(p)) << x;
        double ulp = std::nextafter(x, kInf) - x;
        ASSERT_LE(Abs(Exact(p) - static_cast<Quad>(x)), ulp) << x;
        ASSERT_DOUBLE_EQ(p.ToDouble(), x);
    }
}

// Making a position keeps the non-finite value in the remainder at a saturated count; infinity
// goes to kMax and NaN to -kMax. The marker appears in later steps such as Normalize.
TEST(ExtendedPositionMake, NonFiniteSaturates) {
    ExtendedPosition inf = MakeExtendedPosition(kInf);
    EXPECT_EQ(inf.millions, kMax);
    EXPECT_EQ(inf.remainder, kInf);
    ExtendedPosition nan = MakeExtendedPosition(std::nan(""));
    EXPECT_EQ(nan.millions, -kMax);
    EXPECT_TRUE(std::isnan(nan.remainder));
}

TEST(ExtendedPositionNormalize, MovesWholeMillionsAndKeepsTheRangeHalfOpen) {
    // 7 million less 500000 is 6.5 million. The lower edge is outside the range, so it is
    // rewritten as count 6 with +500000, which keeps one form for each value.
    ExtendedPosition p{7, -500000.0};
    p.Normalize();
    EXPECT_EQ(p.millions, 6);
    EXPECT_EQ(p.remainder, 500000.0);

    p = {7, 500000.0};
    p.Normalize();
    EXPECT_EQ(p.millions, 7);
    EXPECT_EQ(p.remainder, 500000.0);

    // 3.7e9 holds 3700 millions, and -3 + 3700 is 3697. The fraction 0.125 must survive the move.
    p = {-3, 3.7e9 + 0.125};
    p.Normalize();
    EXPECT_EQ(p.millions, 3697);
    EXPECT_EQ(p.remainder, 0.125);

    p = {0, -1e20};
    p.Normalize();
    EXPECT_TRUE(RemainderInRange(p));
    EXPECT_TRUE(Exact(p) == static_cast<Quad>(-1e20));
}

TEST(ExtendedPositionNormalize, EndsForSaturatedAndNonFiniteRemainders) {
    // A saturated count keeps its excess: nothing to move, and no loop.
    ExtendedPosition p{kMax, 4e6};
    p.Normalize();
    EXPECT_EQ(p.millions, kMax);
    EXPECT_EQ(p.remainder, 4e6);
    p = {-kMax, -1e20};
    p.Normalize();
    EXPECT_EQ(p.millions, -kMax);
    EXPECT_EQ(p.remainder, -1e20);
    // Close to the saturation a huge remainder saturates the count.
    p = {kMax - 2, 7.5e6};
    p.Normalize();
    EXPECT_EQ(p.millions, kMax);
    EXPECT_EQ(p.remainder, 5.5e6);

    for (double r : {kInf, -kInf, std::nan("")}) {
        // The marker must appear at each count, saturated ones included, where Normalize otherwise
        // leaves the remainder alone.
        for (int64_t m : {int64_t{0}, int64_t{12}, kMax, -kMax}) {
            ExtendedPosition q{m, r};
            q.Normalize();
            EXPECT_TRUE(IsNoValueMarker(q.remainder)) << m << " " << r;
            EXPECT_TRUE(std::isnan(q.ToDouble()));
        }
    }
}

TEST(ExtendedPositionAdd, SaturatesTheCountAndKeepsTheExcess) {
    ExtendedPosition p{kMax - 1, 0.0};
    // One of the five millions still fits and the other four go to the remainder as 4e6, so
    // nothing is lost.
    p.Add({5, 0.0});
    EXPECT_EQ(p.millions, kMax);
    EXPECT_EQ(p.remainder, 4e6);

    p = {-kMax + 1, 0.0};
    p.Add({-5, 0.0});
    EXPECT_EQ(p.millions, -kMax);
    EXPECT_EQ(p.remainder, -4e6);

    // Adding into the saturated range and back out again.
    p = {kMax, 0.0};
    // Saturation is not sticky: a negative count takes the position back into the normal range.
    p.Add({-3, 0.25});
    EXPECT_EQ(p.millions, kMax - 3);
    EXPECT_EQ(p.remainder, 0.25);
}

TEST(ExtendedPositionAdd, AgreesWithQuadArithmetic) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> millions(-4000000000000000000, 4000000000000000000);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0);
    for (int i = 0; i < 20000; ++i) {
        ExtendedPosition a{millions(rng), rem(rng)};
        // The shift varies b from full size down to a few units. Two counts of at most 4e18 sum to
        // 8e18, below INT64_MAX, so these cases never saturate.
        ExtendedPosition b{millions(rng) >> (rng() % 60), rem(rng)};
        __int128 millionsSum = static_cast<__int128>(a.millions) + b.millions;
        Quad remainderSum = static_cast<Quad>(a.remainder) + static_cast<Quad>(b.remainder);
        a.Add(b);
        ASSERT_TRUE(RemainderInRange(a));
        // Two remainders add up to at most 1e6, and doubles between 2^19 and 2^20 are 2^-33 apart,
        // about 1.16e-10. The bound allows little more than that one spacing.
        ASSERT_LE(Abs(planner_test::ExactDifference(a, millionsSum, remainderSum)), 1.2e-10);
    }
}

TEST(ExtendedPositionAddDouble, CorrectsOnceOnTheFastPath) {
    ExtendedPosition p{0, 499999.9};
    // The sum 500000.2 passes the upper edge, so one million moves to the count and -499999.8
    // remains.
    p.AddDouble(0.3);
    EXPECT_EQ(p.millions, 1);
    EXPECT_NEAR(p.remainder, -499999.8, 1e-9);

    p = {0, -499999.9};
    p.AddDouble(-0.2);
    EXPECT_EQ(p.millions, -1);
    EXPECT_NEAR(p.remainder, 499999.9, 1e-9);

    // The saturated count keeps counting in the remainder, silently.
    p = {kMax, 499999.0};
    p.AddDouble(2.0);
    EXPECT_EQ(p.millions, kMax);
    EXPECT_EQ(p.remainder, 500001.0);
    p.AddDouble(1e7);
    EXPECT_EQ(p.millions, kMax);
    EXPECT_EQ(p.remainder, 10500001.0);
}

TEST(ExtendedPositionAddDouble, LargeDisplacementsAgreeWithQuadArithmetic) {
    std::mt19937_64 rng(11);
    // Both values stay at or below 1e24, so their sum can't saturate and the remainder must end in
    // range.
    std::uniform_real_distribution<double> exponent(5.0, 24.0);
    for (int i = 0; i < 20000; ++i) {
        ExtendedPosition p = MakeExtendedPosition(std::pow(10.0, exponent(rng)) * ((rng() & 1) ? 1 : -1));
        double d = std::pow(10.0, exponent(rng)) * ((rng() & 1) ? 1 : -1);
        Quad truth = Exact(p) + static_cast<Quad>(d);
        p.AddDouble(d);
        ASSERT_TRUE(RemainderInRange(p));
        // The remainder's own rounding, and the split of d beyond 2^53.
        double tolerance = 1.2e-10 + (std::fabs(d) > 9e15 ? std::fabs(d) * 2.3e-16 : 0.0);
        ASSERT_LE(Abs(Exact(p) - truth), tolerance) << d;
    }
}

// AddDouble's inline way, taken where the step and the new remainder lie
// strictly inside the range, against its whole way: the same bits for steps
// and remainders on and around the half range, beyond it, out of range,
// signed zeros, subnormal, infinite and NaN, at every kind of count.
TEST(ExtendedPositionAddDouble, TheInlineWayIsTheWholeWayBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double h = kRemainderHalfRange;
    // The neighbours just inside and just outside the half range matter most, since they decide
    // which way AddDouble takes.
    const double edges[] = {0.0, -0.0, 5e-324, -5e-324, 1e-300, 0.25, -3.5, 1e5, -2.5e5,
                            std::nextafter(h, 0.0), -std::nextafter(h, 0.0), h, -h, std::nextafter(h, 1e6),
                            -std::nextafter(h, 1e6), 6e5, -6e5, 1e6, -1e6, 3e6 + 1, -3e6 - 1, 1e12, -1e12, kInf,
                            -kInf, nan};
    const int64_t counts[] = {0, 5, -5, kMax, -kMax, kMax - 1, INT64_MIN};
    auto check = [](ExtendedPosition p, double d) {
        ExtendedPosition fast = p, whole = p;
        fast.AddDouble(d);
        whole.AddDoubleWide(d);
        // Compared as bits because == would call -0.0 and 0.0 equal and two NaNs different.
        return fast.millions == whole.millions &&
               std::bit_cast<uint64_t>(fast.remainder) == std::bit_cast<uint64_t>(whole.remainder);
    };
    for (int64_t m : counts)
        for (double r : edges)
            for (double d : edges) EXPECT_TRUE(check({m, r}, d)) << m << " " << r << " + " << d;
    std::mt19937_64 rng(33);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // Each seventh remainder is stretched by 1.5, so some start outside the range. The steps
        // below reach up to 2^23, from fractions to several millions.
        const ExtendedPosition p{static_cast<int64_t>(rng() % 5) - 2, h * u(rng) * (i % 7 ? 1.0 : 1.5)};
        const double d = std::ldexp(u(rng), static_cast<int>(rng() % 24));
        ASSERT_TRUE(check(p, d)) << "case " << i;
    }
}

TEST(ExtendedPositionAddDouble, NonFiniteDisplacementGivesNoValue) {
    for (double d : {kInf, -kInf, std::nan("")}) {
        ExtendedPosition p{42, 17.0};
        p.AddDouble(d);
        // The remainder alone decides that there is no value; the count is not looked at.
        EXPECT_TRUE(IsNoValueMarker(p.remainder));
    }
}

// Integrating small steps far from the origin: the double alone loses the
// micrometre, the extended position keeps it.
TEST(ExtendedPositionLongTravel, SmallStepsFarFromTheOriginKeepTheMicrometre) {
    for (double start : {1e12 + 0.3, -1e12 - 0.7, 1e15 + 0.125, 1e18, -3e18, 1e21, 4e24}) {
        std::mt19937_64 rng(static_cast<uint64_t>(std::fabs(start)) ^ 0x5eed);
        std::uniform_real_distribution<double> step(-1e-3, 2e-3);
        ExtendedPosition p = MakeExtendedPosition(start);
        Quad travelled = 0;
        // A plain double makes the same journey. It has to miss the micrometre at the end, which
        // proves that the steps are hard enough to tell the two apart.
        double plain = start;
        for (int i = 0; i < 100000; ++i) {
            double d = step(rng);
            // At i = 0 and at even multiples of 997 the jump is -3.25e9, thousands of millions at
            // once; at odd ones it is 7.5e5, which moves the count by one or two at most.
            if (i % 997 == 0) d = (i % 2 ? 7.5e5 : -3.25e9);  // now and then a long jump
            p.AddDouble(d);
            travelled += static_cast<Quad>(d);
            plain += d;
        }
        // Starts from the split position, not from start itself, so rounding in the split is not
        // charged to the integration.
        const Quad truth = Exact(MakeExtendedPosition(start)) + travelled;
        EXPECT_TRUE(RemainderInRange(p)) << start;
        EXPECT_LT(Abs(Exact(p) - truth), kMicrometre) << start;
        EXPECT_GT(Abs(static_cast<Quad>(plain) - truth), kMicrometre) << start;
    }
}

TEST(ExtendedPositionLongTravel, JerkPhasesIntegratedCycleByCycleFollowTheQuadMotion) {
    // A long move at 1e12 units integrated in 1 ms steps through changing
    // jerks, against the same motion integrated in quad precision.
    const double dt = 1e-3;
    // Seven phases of 20 s: acceleration climbs to 800, holds, returns to 0, then mirrors this
    // downwards and ends at 0 again.
    const double jerks[] = {40.0, 0.0, -40.0, 0.0, -40.0, 0.0, 40.0};
    JerkState s{250.0, 0.0, MakeExtendedPosition(1e12 + 0.123456)};
    Quad p = Exact(s.position), v = 250, a = 0;
    for (double j : jerks) {
        for (int i = 0; i < 20000; ++i) {
            s.Advance(dt, j);
            // Converted from the same double 1e-3 that Advance receives, so its rounding is shared
            // by both sides and doesn't show as an error.
            Quad t = dt, J = j;
            // Position first, then velocity, then acceleration: each line needs the values from
            // the start of the step.
            p += v * t + a * t * t / 2 + J * t * t * t / 6;
            v += a * t + J * t * t / 2;
            a += J * t;
        }
    }
    EXPECT_LT(Abs(static_cast<Quad>(s.velocity) - v), 1e-9);
    EXPECT_LT(Abs(Exact(s.position) - p), kMicrometre);
}

TEST(ExtendedPositionNegate, KeepsTheRemainderCanonicalAndIsAnInvolution) {
    // The plain negation of 500000 would be the excluded edge -500000. -3.5 million is therefore
    // written as count -4 with +500000.
    ExtendedPosition n = ExtendedPosition::Negate({3, 500000.0});
    EXPECT_EQ(n.millions, -4);
    EXPECT_EQ(n.remainder, 500000.0);

    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0);
    for (int i = 0; i < 10000; ++i) {
        // The shift keeps the count below 2^62, away from saturation, and each fiftieth case sits
        // on the edge that has to be renormalised.
        ExtendedPosition p{static_cast<int64_t>(rng() >> 2) * ((rng() & 1) ? 1 : -1), (i % 50 == 0) ? 500000.0 : rem(rng)};
        ExtendedPosition q = ExtendedPosition::Negate(p);
        ASSERT_TRUE(RemainderInRange(q));
        ASSERT_TRUE(Exact(q) == -Exact(p));
        ExtendedPosition back = ExtendedPosition::Negate(q);
        ASSERT_EQ(back.millions, p.millions);
        ASSERT_EQ(back.remainder, p.remainder);
    }
    // Saturated positions negate their excess too.
    ExtendedPosition s = ExtendedPosition::Negate({kMax, 4e6});
    EXPECT_EQ(s.millions, -kMax);
    EXPECT_EQ(s.remainder, -4e6);
}

TEST(ExtendedPositionSubtract, GivesTheDifferenceInCanonicalForm) {
    ExtendedPosition d = ExtendedPosition::Subtract({12, 34.5}, {12, 34.5});
    EXPECT_EQ(d.millions, 0);
    EXPECT_EQ(d.remainder, 0.0);

    // 5.5e6 less 1500000.5 is 3999999.5. The remainders alone differ by 999999.5, which is out of
    // range, so a million has to move to the count.
    d = ExtendedPosition::Subtract({5, 500000.0}, {2, -499999.5});
    EXPECT_TRUE(RemainderInRange(d));
    EXPECT_TRUE(Exact(d) == static_cast<Quad>(3999999.5));

    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int64_t> millions(-1000000000000, 1000000000000);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0);
    for (int i = 0; i < 10000; ++i) {
        ExtendedPosition p{millions(rng), rem(rng)}, q{millions(rng), rem(rng)};
        ExtendedPosition r = ExtendedPosition::Subtract(p, q);
        ASSERT_TRUE(RemainderInRange(r));
        // The two remainders can differ by nearly 1e6, so one rounding at that size is allowed, as
        // for Add.
        ASSERT_LE(Abs(Exact(r) - (Exact(p) - Exact(q))), 1.2e-10);
    }
}

// Subtract's way for one count of millions gives the bits of adding the
// negation, and the cases it leaves to the negation (counts that differ,
// INT64_MIN, a remainder on the half range or out of it, non-finite
// remainders) stay the negation's.
TEST(ExtendedPositionSubtract, OneCountOfMillionsGivesTheBitsOfAddingTheNegation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Includes signed zeros, because the sign of a zero result depends on how it was computed and
    // the two ways must agree on it.
    const ExtendedPosition cases[][2] = {
        {{3, 10.0}, {3, 2.5}},          {{3, -0.0}, {3, 0.0}},          {{0, -0.0}, {0, -0.0}},
        {{7, 499999.0}, {7, -499999.0}}, {{7, -499999.0}, {7, 499999.0}}, {{7, 1.0}, {7, 500000.0}},
        {{7, 1.0}, {7, -500000.0}},      {{INT64_MIN, 1.0}, {INT64_MIN, 2.0}}, {{kMax, 1.0}, {kMax, 2.0}},
        {{-kMax, 1.0}, {-kMax, 2.0}},    {{2, 1.0}, {3, 2.0}},           {{-kMax, 1.0}, {kMax, 2.0}},
        {{4, nan}, {4, 1.0}},            {{4, 1.0}, {4, nan}},           {{4, kInf}, {4, 1.0}},
        {{4, 1.0}, {4, 3e6}},            {{4, 3e6}, {4, 1.0}},           {{kMax, 3e24}, {kMax, -1.0}},
    };
    auto same = [](const ExtendedPosition& a, const ExtendedPosition& b) {
        return a.millions == b.millions && std::bit_cast<uint64_t>(a.remainder) == std::bit_cast<uint64_t>(b.remainder);
    };
    // The long way, used as the reference: negate q into canonical form, then add.
    const auto negationAdded = [](const ExtendedPosition& p, const ExtendedPosition& q) {
        ExtendedPosition d = p;
        d.Add(ExtendedPosition::Negate(q));
        return d;
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(ExtendedPosition::Subtract(c[0], c[1]), negationAdded(c[0], c[1])))
            << c[0].millions << " " << c[0].remainder << " - " << c[1].millions << " " << c[1].remainder;
    }
    std::mt19937_64 rng(15);
    std::uniform_int_distribution<int64_t> millions(-3, 3);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0);
    for (int i = 0; i < 100000; ++i) {
        const int64_t m = millions(rng);
        const ExtendedPosition p{m, rem(rng)};
        // Three cases in four share p's count and can take the quick way; the rest mostly differ
        // and go through the negation.
        const ExtendedPosition q{i % 4 ? m : millions(rng), rem(rng)};
        ASSERT_TRUE(same(ExtendedPosition::Subtract(p, q), negationAdded(p, q))) << "case " << i;
    }
}

// A remainder of q on the half range (+500000 is in range, its negation
// renormalises) leaves a difference inside the range that still takes the
// negation: the remainders' own difference rounds otherwise for most of
// them. The inline way tests q's remainder as well as the difference.
TEST(ExtendedPositionSubtract, ARemainderOfQOnTheHalfRangeTakesTheNegationBitForBit) {
    auto same = [](const ExtendedPosition& a, const ExtendedPosition& b) {
        return a.millions == b.millions && std::bit_cast<uint64_t>(a.remainder) == std::bit_cast<uint64_t>(b.remainder);
    };
    std::mt19937_64 rng(27);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0);
    int rounded = 0;
    for (int i = 0; i < 20000; ++i) {
        const int64_t m = static_cast<int64_t>(rng() % 7) - 3;
        ExtendedPosition p{m, rem(rng)};
        // Shrinks half of the remainders by up to 2^39. Small values have low bits that get lost
        // next to 500000, which is where the two ways round differently.
        if (i % 2) p.remainder = std::ldexp(p.remainder, -static_cast<int>(rng() % 40));
        for (double half : {500000.0, -500000.0}) {
            // For p = 1 and q = +500000, the negation has one million less and remainder 500000.
            // The sum is 500001 before it is brought back to -499999, so it can round twice where
            // the direct difference rounds once.
            const ExtendedPosition q{m, half};
            ExtendedPosition want = p;
            want.Add(ExtendedPosition::Negate(q));
            ASSERT_TRUE(same(ExtendedPosition::Subtract(p, q), want)) << "case " << i << " " << p.remainder;
            // Counts results where the remainders' plain difference would have given other bits.
            // Without such cases the comparison above would pass for either way.
            if (want.millions == 0 && std::bit_cast<uint64_t>(want.remainder) !=
                                          std::bit_cast<uint64_t>(p.remainder - q.remainder))
                ++rounded;
        }
    }
    // the cases differ from the remainders' difference, so the test tells
    EXPECT_GT(rounded, 1000);
}

TEST(ExtendedPositionScale, AgreesWithQuadProduct) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int64_t> millions(-1000000000, 1000000000);
    std::uniform_real_distribution<double> rem(-499999.999, 500000.0), factor(-3.0, 3.0);
    for (int i = 0; i < 10000; ++i) {
        ExtendedPosition p{millions(rng), rem(rng)};
        double f = factor(rng);
        // Taken before Scale, which overwrites p.
        Quad truth = Exact(p) * static_cast<Quad>(f);
        p.Scale(f);
        ASSERT_TRUE(RemainderInRange(p));
        // The relative part covers the rounding of a large product, the absolute part the
        // remainder's own spacing when the product is small.
        ASSERT_LE(Abs(Exact(p) - truth), 4e-16 * Abs(truth) + 1e-10) << f;
    }
    // Small differences, as the blend scales them, come out exactly enough.
    ExtendedPosition small{0, 3e-7};
    small.Scale(0.5);
    EXPECT_EQ(small.millions, 0);
    EXPECT_EQ(small.remainder, 1.5e-7);
}

TEST(ExtendedPositionScale, SaturatesAnOverflowingProductAndRefusesNonFiniteFactors) {
    // Doubling gives kMax + 19 millions, so the count stops at kMax and the other 19 million go to
    // the remainder.
    ExtendedPosition p{kMax / 2 + 10, 0.0};
    Quad truth = Exact(p) * 2;
    p.Scale(2.0);
    EXPECT_EQ(p.millions, kMax);
    EXPECT_LE(Abs(Exact(p) - truth), 1e-15 * Abs(truth));

    p = {kMax / 2 + 10, 0.0};
    p.Scale(-2.0);
    EXPECT_EQ(p.millions, -kMax);
    // The sum is right here: truth was taken for the factor +2, and p now holds its negative.
    EXPECT_LE(Abs(Exact(p) + truth), 1e-15 * Abs(truth));

    for (double f : {kInf, std::nan("")}) {
        // One value has no millions and the other no remainder, so the marker can't depend on
        // which part is zero.
        for (ExtendedPosition q : {ExtendedPosition{0, 3.0}, ExtendedPosition{5, 0.0}}) {
            q.Scale(f);
            EXPECT_TRUE(IsNoValueMarker(q.remainder)) << f;
        }
    }
}

}  // namespace
