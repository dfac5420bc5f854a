#include "axis/planner/transitions/stops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "axis/axis_velocity_transition_checks.h"
#include "axis/axis_velocity_transition_reference.h"
#include "ortelia/ortelia.h"

namespace {

using namespace transition_check;

constexpr uint64_t kSeed = 0x5f0e5121;
constexpr int kCasesPerClass = 1500;

LimitRecord RecordOf(const LimitCase& c) { return {c.velocity, c.acceleration, c.deceleration, c.jerk}; }
TransitionLimits NormalOf(const LimitCase& c) { return {c.acceleration, c.deceleration, c.jerk}; }
HigherLimits HigherOf(const LimitCase& c) { return {c.higherDeceleration, c.higherJerk}; }

// The class stops of classes 0 to 2 brake with D and jerk J; class 3 may use
// the higher deceleration through its transition to the velocity limit and
// the higher jerk.
MotionBounds StopBounds(const LimitCase& c) {
    if (c.limitClass != 3) return {c.acceleration, c.deceleration, c.jerk};
    return {c.acceleration, std::fmax(c.deceleration, c.higherDeceleration), c.higherJerk};
}

KnotBuffer11 StartAt(double v, double a, double position = -7.25) {
    KnotBuffer11 b;
    b.Reset(KnotSample{MakeExtendedPosition(position), v, a});
    return b;
}

::testing::AssertionResult SoundStop(const KnotTrajectory& t, const LimitCase& c, double velocityJerk) {
    if (auto r = KnotsFollowTheirJerks(t); !r) return r;
    if (auto r = EndsAt(t, 0.0); !r) return r;
    if (auto r = StaysWithin(t, StopBounds(c)); !r) return r;
    if (auto r = CrossesStandstillWithin(t, c.acceleration, StopBounds(c).jerk); !r) return r;
    return VelocityStaysBetween(t, 0.0, velocityJerk);
}

// --- Properties over the seeded table ------------------------------------------

TEST(StopForLimits, SeededTableEndsAtRestInsideTheBounds) {
    std::mt19937_64 rng(kSeed);
    int n = 0;
    for (uint32_t cls = 0; cls < 4; ++cls) {
        for (int i = 0; i < kCasesPerClass; ++i, ++n) {
            const LimitCase c = RandomLimitCase(rng, cls);
            const StartState s = RandomStartState(rng, c);
            SCOPED_TRACE(DescribeCase(kSeed, n, c, s, 0.0));
            KnotBuffer11 b = StartAt(s.velocity, s.acceleration);
            ASSERT_TRUE(AppendStopForLimits(RecordOf(c), HigherOf(c), b.View()));
            const KnotTrajectory t = b.View();
            ASSERT_TRUE(SoundStop(t, c, c.jerk));
            EXPECT_EQ(t.knots[0].velocity, s.velocity);
            if (cls != 3) continue;
            // Where the higher jerk can keep the velocity under the limit,
            // it never passes it.
            const double sign = s.acceleration < 0 ? -1.0 : 1.0;
            const double v = sign * s.velocity, a = sign * s.acceleration;
            if (v <= c.velocity && v + a * a / (2 * c.higherJerk) <= c.velocity) {
                const VelocitySpan span = VelocitySpanOf(t);
                EXPECT_LE(sign > 0 ? span.highest : -span.lowest, c.velocity * (1 + 1e-9)) << Describe(t);
            }
        }
    }
}

TEST(VelocityStop, SeededTableEndsAtRestInsideTheBounds) {
    std::mt19937_64 rng(kSeed + 1);
    int n = 0;
    for (uint32_t cls = 0; cls < 4; ++cls) {
        for (int i = 0; i < kCasesPerClass; ++i, ++n) {
            const LimitCase c = RandomLimitCase(rng, cls);
            const StartState s = RandomStartState(rng, c);
            SCOPED_TRACE(DescribeCase(kSeed + 1, n, c, s, 0.0));
            KnotBuffer11 b = StartAt(s.velocity, s.acceleration);
            ASSERT_TRUE(AppendVelocityStop(NormalOf(c), HigherOf(c), b.View()));
            ASSERT_TRUE(SoundStop(b.View(), c, cls == 3 ? c.higherJerk : c.jerk));
        }
    }
}

// BoundStopReach at each point against the built stop's travel: a point it
// says the stop passes lies before the end, one it says the stop stops
// short of lies beyond. Answers how many points it decided.
int DecisionsAgreeingWithTravel(const KnotSample& start, const LimitCase& c, const KnotTrajectory& t, double travel,
                                std::initializer_list<double> points) {
    int decided = 0;
    for (double along : points) {
        const StopReach r = BoundStopReach(start, along, RecordOf(c), HigherOf(c));
        if (r == StopReach::Passes) {
            EXPECT_LT(along, travel) << Describe(t);
        } else if (r == StopReach::StopsShort) {
            EXPECT_GT(along, travel) << Describe(t);
        }
        decided += r != StopReach::Unknown;
    }
    return decided;
}

// The bounds the entry decides the side of a target by, against the built
// stop: a point the bound says the stop passes lies before its end, one it
// says the stop stops short of lies beyond; and they decide most points.
TEST(BoundStopReach, AgreesWithTheBuiltStopsEnd) {
    std::mt19937_64 rng(kSeed + 3);
    int bounded = 0;
    int decided = 0;
    for (int n = 0; n < 4 * kCasesPerClass; ++n) {
        const LimitCase c = RandomLimitCase(rng, static_cast<uint32_t>(n % 4));
        const StartState s = RandomStartState(rng, c);
        SCOPED_TRACE(DescribeCase(kSeed + 3, n, c, s, 0.0));
        KnotBuffer11 b = StartAt(s.velocity, s.acceleration);
        const KnotSample start = b.knots[0];
        if (BoundStopReach(start, 0.5, RecordOf(c), HigherOf(c)) == StopReach::Unknown &&
            BoundStopReach(start, 1e6, RecordOf(c), HigherOf(c)) == StopReach::Unknown)
            continue;
        ++bounded;
        ASSERT_TRUE(AppendStopForLimits(RecordOf(c), HigherOf(c), b.View()));
        const KnotTrajectory t = b.View();
        const double sign = s.velocity > 0 ? 1.0 : -1.0;
        const double travel = sign * ExtendedPosition::Subtract(t.Last().position, t.First().position).ToDouble();
        // points from behind the start to well past four times the travel
        decided += DecisionsAgreeingWithTravel(
            start, c, t, travel, {-1.0, -1e-5, 0.0, 0.5 * travel, travel, 2 * travel, 4 * travel, 4 * travel + 1.0});
        // the stop never turns back
        const VelocitySpan span = VelocitySpanOf(t);
        EXPECT_GE(sign > 0 ? span.lowest : -span.highest, -1e-12 * c.velocity) << Describe(t);
    }
    EXPECT_GT(bounded, kCasesPerClass);
    // both points behind the start, and past the end in most cases
    EXPECT_GT(decided, 2 * bounded + bounded / 2);
}

// The far bound never says a point before the built stop's end lies beyond
// it: points swept from the start to three times the travel, every class,
// starts inside and beyond the limits. A bound that cuts below the travel
// (a hold's distance taken too short, say) fails here.
TEST(BoundStopReach, TheFarBoundNeverCutsBelowTheTravel) {
    std::mt19937_64 rng(kSeed + 7);
    int shortOnes = 0;
    for (int n = 0; n < 4 * kCasesPerClass; ++n) {
        const LimitCase c = RandomLimitCase(rng, static_cast<uint32_t>(n % 4));
        const StartState s = RandomStartState(rng, c);
        KnotBuffer11 b = StartAt(s.velocity, s.acceleration);
        const KnotSample start = b.knots[0];
        if (BoundStopReach(start, 1e6, RecordOf(c), HigherOf(c)) == StopReach::Unknown) continue;
        SCOPED_TRACE(DescribeCase(kSeed + 7, n, c, s, 0.0));
        ASSERT_TRUE(AppendStopForLimits(RecordOf(c), HigherOf(c), b.View()));
        const KnotTrajectory t = b.View();
        const double sign = s.velocity > 0 ? 1.0 : -1.0;
        const double travel = sign * ExtendedPosition::Subtract(t.Last().position, t.First().position).ToDouble();
        for (int k = 0; k <= 60; ++k) {
            const double along = travel * k / 20.0;
            const StopReach r = BoundStopReach(start, along, RecordOf(c), HigherOf(c));
            if (r == StopReach::StopsShort) {
                EXPECT_GT(along, travel) << k << " " << Describe(t);
                ++shortOnes;
            }
        }
    }
    // the bound decides points past the travel, not only far ones
    EXPECT_GT(shortOnes, kCasesPerClass);
}

// The symmetric class's stop does not read the velocity limit, so its
// bounds tell the side beyond that limit too, where its ramp peaks above it
// or the state is faster than it; the other classes leave those states
// unknown. Against the built stop's end, for points from behind the start
// to past four times its travel.
TEST(BoundStopReach, TheSymmetricClassIsBoundedBeyondTheVelocityLimit) {
    std::mt19937_64 rng(kSeed + 5);
    int decided = 0, symmetric = 0;
    for (int n = 0; n < 2000; ++n) {
        const uint32_t cls = static_cast<uint32_t>(n % 4);
        const LimitCase c = RandomLimitCase(rng, cls);
        // beyond the velocity limit, or a ramp that peaks above it
        const double sign = rng() % 2 ? 1.0 : -1.0;
        const double brake = std::fmin(c.acceleration, c.deceleration);
        double v = c.velocity * Uniform(rng, 1.0, 2.5), b = Uniform(rng, -1.0, 1.0) * brake;
        if (n % 3 == 0) {
            v = c.velocity * Uniform(rng, 0.2, 1.0);
            b = brake * Uniform(rng, 0.5, 1.0);
        }
        const double u = v, rampEnd = 2 * c.jerk * u + b * std::fabs(b);
        if (u <= c.velocity && rampEnd <= 2 * c.jerk * c.velocity) continue;
        if (!(rampEnd > 0)) continue;
        SCOPED_TRACE(DescribeCase(kSeed + 5, n, c, StartState{sign * v, sign * b}, 0.0));
        KnotBuffer11 buf = StartAt(sign * v, sign * b);
        const KnotSample start = buf.knots[0];
        ASSERT_TRUE(AppendStopForLimits(RecordOf(c), HigherOf(c), buf.View()));
        const KnotTrajectory t = buf.View();
        const double travel = sign * ExtendedPosition::Subtract(t.Last().position, t.First().position).ToDouble();
        symmetric += cls == 0;
        const std::initializer_list<double> points{-1.0,       -1e-5,      0.5 * travel,          travel,
                                                   2 * travel, 4 * travel, 4 * travel + 1.0};
        if (cls != 0) {
            for (double along : points) {
                EXPECT_EQ(BoundStopReach(start, along, RecordOf(c), HigherOf(c)), StopReach::Unknown) << along;
            }
            continue;
        }
        decided += DecisionsAgreeingWithTravel(start, c, t, travel, points);
        // the class's stop, beyond the limit as within it, never turns back
        const VelocitySpan span = VelocitySpanOf(t);
        EXPECT_GE(sign > 0 ? span.lowest : -span.highest, -1e-12 * c.velocity) << Describe(t);
    }
    EXPECT_GT(symmetric, 300);
    // both points behind the start, and far past the end in many cases
    EXPECT_GT(decided, 2 * symmetric + symmetric / 4);
}

// Limits over wide ranges for the case n of the class n % 4 (steep jerks
// and gentle ones, higher limits up to ten times the command's), drawn from
// a seeded generator.
struct WideLimits {
    LimitRecord record;
    HigherLimits higher;
    double brakeMax;  // the larger of the acceleration and the deceleration
};

double LogUniform(std::mt19937_64& rng, double lo, double hi) {
    return std::exp(std::log(lo) + std::log(hi / lo) * Uniform(rng, 0.0, 1.0));
}

WideLimits DrawWideLimits(std::mt19937_64& rng, int n) {
    const int cls = n % 4;
    const double A = LogUniform(rng, 0.01, 100), J = LogUniform(rng, 0.01, 1e5);
    const double D = cls == 0 ? A : LogUniform(rng, 0.01, 100);
    double HD = D, HJ = J;
    if (cls == 1) HD = D * LogUniform(rng, 1.0001, 10);
    if (cls == 2) HD = D * Uniform(rng, 0.0, 1.0);
    if (cls == 3) {
        HJ = J * LogUniform(rng, 1.0001, 10);
        HD = n % 8 < 4 ? D * LogUniform(rng, 1.0001, 10) : D * Uniform(rng, 0.0, 1.0);
    }
    return {LimitRecord{LogUniform(rng, 0.01, 100), A, D, J}, HigherLimits{HD, HJ}, std::fmax(A, D)};
}

::testing::Message DescribeWide(int n, const WideLimits& w, const KnotSample& start) {
    const LimitRecord& r = w.record;
    return ::testing::Message() << "case " << n << " V=" << r.velocity << " A=" << r.acceleration
                                << " D=" << r.deceleration << " J=" << r.jerk << " HD=" << w.higher.deceleration
                                << " HJ=" << w.higher.jerk << " v=" << start.velocity << " a=" << start.acceleration;
}

// The nearest point of a decision that holds from some point on, by
// doubling from 1e-12 and halving; the decision is monotone in the point.
template <class Decided>
double NearestDecidedPoint(Decided decided) {
    double hi = 1e-12;
    while (!decided(hi)) hi *= 2;
    double lo = decided(hi / 2) ? 0.0 : hi / 2;
    for (int k = 0; k < 200; ++k) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (decided(mid) ? hi : lo) = mid;
    }
    return hi;
}

// The decisions' edges against the built stop's travel: for each state the
// nearest point the bound says the stop stops short of, and the farthest one
// ahead it says the stop passes, found by bisection, lie beyond and before
// the end. States over wide ranges of every class's
// limits (steep jerks, where the far bound is nearly reached), at the
// braking bounds, at acceleration 0, the symmetric class beyond its velocity
// limit. A bound that counts a hold or a ramp too short, or the braking too
// weak, fails here.
TEST(BoundStopReach, TheDecisionsEdgesLieOnTheirSidesOfTheBuiltStopsEnd) {
    std::mt19937_64 rng(kSeed + 11);
    int shortEdges = 0, passEdges = 0;
    for (int n = 0; n < 24000; ++n) {
        const WideLimits w = DrawWideLimits(rng, n);
        const LimitRecord& record = w.record;
        const HigherLimits& higher = w.higher;
        const double brakeMax = w.brakeMax;
        double speed =
            record.velocity * (n % 4 == 0 && n % 5 == 0 ? LogUniform(rng, 0.001, 5) : LogUniform(rng, 1e-4, 1));
        double b = Uniform(rng, -1.0, 1.0) * brakeMax;
        if (n % 9 == 0) b = n % 2 ? brakeMax : -brakeMax;
        if (n % 11 == 0) b = 0.0;
        const double sign = n % 3 == 0 ? -1.0 : 1.0;
        KnotBuffer11 buf = StartAt(sign * speed, sign * b, Uniform(rng, 0.0, 100.0));
        const KnotSample start = buf.knots[0];
        // the bound decides a point far past every end here, or nothing at all
        if (BoundStopReach(start, 1e300, record, higher) == StopReach::Unknown) continue;
        SCOPED_TRACE(DescribeWide(n, w, start));
        ASSERT_TRUE(AppendStopForLimits(record, higher, buf.View()));
        const KnotTrajectory t = buf.View();
        const double travel = sign * ExtendedPosition::Subtract(t.Last().position, t.First().position).ToDouble();
        EXPECT_GT(NearestDecidedPoint([&](double along) {
                      return BoundStopReach(start, along, record, higher) == StopReach::StopsShort;
                  }),
                  travel)
            << Describe(t);
        ++shortEdges;
        // the farthest point passed, when one lies ahead beyond the start's
        // margin, lies in [plo, phi)
        const auto passes = [&](double along) {
            return BoundStopReach(start, along, record, higher) == StopReach::Passes;
        };
        double plo = 2.5e-6;
        if (!passes(plo)) continue;
        double phi = 2 * travel + 1;
        for (int k = 0; k < 200; ++k) {
            const double mid = plo + (phi - plo) / 2;
            if (mid <= plo || mid >= phi) break;
            (passes(mid) ? plo : phi) = mid;
        }
        EXPECT_LT(plo, travel) << Describe(t);
        ++passEdges;
    }
    EXPECT_GT(shortEdges, 14000);
    EXPECT_GT(passEdges, 3000);
}

// The entry's bound: where BoundStopReach tells the side it answers the
// same; for a state whose ramp turns it back (braking up to beyond the
// braking bound, speeds around the turning threshold of the larger jerk)
// the nearest point it says the stop stops short of, found by bisection,
// lies beyond the built stop's end. A forward travel bound taken below
// 0.6 u^2 / |b| (the largest is 2/3 of it) fails here.
TEST(BoundEntryStopReach, IsBoundStopReachAndStopsShortOfTheEndOfAStopThatTurnsBack) {
    std::mt19937_64 rng(kSeed + 13);
    int turning = 0;
    for (int n = 0; n < 24000; ++n) {
        const WideLimits w = DrawWideLimits(rng, n);
        const LimitRecord& record = w.record;
        const HigherLimits& higher = w.higher;
        const double brakeMax = w.brakeMax;
        double b = -brakeMax * Uniform(rng, 0.05, 1.5);
        double speed = b * b / (2 * std::fmax(record.jerk, higher.jerk)) * LogUniform(rng, 0.01, 1.5);
        if (n % 5 == 0) {  // a state BoundStopReach may bound
            b = Uniform(rng, -1.0, 1.0) * brakeMax;
            speed = record.velocity * LogUniform(rng, 1e-4, 1.5);
        }
        const double sign = n % 3 == 0 ? -1.0 : 1.0;
        KnotBuffer11 buf = StartAt(sign * speed, sign * b, Uniform(rng, 0.0, 100.0));
        const KnotSample start = buf.knots[0];
        SCOPED_TRACE(DescribeWide(n, w, start));
        for (double along : {-1.0, 1e-3, 0.1, 1.0, 10.0, 1e3}) {
            const StopReach bounded = BoundStopReach(start, along, record, higher);
            if (bounded != StopReach::Unknown) {
                EXPECT_EQ(BoundEntryStopReach(start, along, record, higher), bounded);
            }
        }
        const auto stopsShort = [&](double along) {
            return BoundEntryStopReach(start, along, record, higher) == StopReach::StopsShort;
        };
        if (BoundStopReach(start, 1e300, record, higher) != StopReach::Unknown || !stopsShort(1e300)) continue;
        ++turning;
        ASSERT_TRUE(AppendStopForLimits(record, higher, buf.View()));
        const KnotTrajectory t = buf.View();
        const double travel = sign * ExtendedPosition::Subtract(t.Last().position, t.First().position).ToDouble();
        EXPECT_GT(NearestDecidedPoint(stopsShort), travel) << Describe(t);
        // behind the start nothing is told: the stop may end there
        EXPECT_EQ(BoundEntryStopReach(start, -1.0, record, higher), StopReach::Unknown);
    }
    EXPECT_GT(turning, 10000);
}

// The entry's one test of the six limits: each lane against the value's own
// class (finite and above zero), every edge in every lane with the others
// drawn, and where it passes the stops' own test passes and the entry's
// bound towards a target, which leaves the limits' and the position's tests
// out, answers what the full bound answers for the target's difference, for
// states inside and beyond the limits, signed zeros, positions and targets
// that are not finite, and counts at the ends.
TEST(AllLimitsUsable, IsEachOfTheSixLimitsPositiveAndFiniteAndLeavesTheEntrysBoundUnchanged) {
    const double edges[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 1.0, 1e300,
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            INFINITY, -INFINITY, NAN, -NAN, -1.0, 1e6, 1e6 + 1, -1e6};
    const auto positiveFinite = [](double x) { return std::isfinite(x) && !std::signbit(x) && x != 0; };
    std::mt19937_64 rng(kSeed + 17);
    int passed = 0, compared = 0;
    for (int n = 0; n < 6000; ++n) {
        const WideLimits w = DrawWideLimits(rng, n);
        double v[6] = {w.record.velocity, w.record.acceleration, w.record.deceleration,
                       w.record.jerk,     w.higher.deceleration,  w.higher.jerk};
        // one lane at an edge, or two at once
        const int lane = n % 6;
        v[lane] = edges[(n / 6) % std::size(edges)];
        if (n % 7 == 0) v[(lane + 1 + n % 5) % 6] = edges[(n / 7) % std::size(edges)];
        const LimitRecord record{v[0], v[1], v[2], v[3]};
        const HigherLimits higher{v[4], v[5]};
        bool all = true;
        for (double x : v) all = all && positiveFinite(x);
        SCOPED_TRACE(::testing::Message() << n << " lane " << lane << " value " << v[lane]);
        ASSERT_EQ(AllLimitsUsable(record, higher), all);
        if (!all) continue;
        ++passed;
        ASSERT_TRUE(StopLimitsUsable(record, higher));
        for (int k = 0; k < 8; ++k) {
            const double speed = k == 0 ? 0.0 : record.velocity * LogUniform(rng, 1e-4, 2.0);
            const double b = (k == 1 ? -0.0 : Uniform(rng, -1.5, 1.5)) * w.brakeMax;
            const double sign = k % 2 == 0 ? -1.0 : 1.0;
            const double at = k == 7 ? INFINITY : k == 6 ? NAN : Uniform(rng, -1e7, 1e7);
            KnotSample start;
            start.position = MakeExtendedPosition(at);
            start.velocity = k == 5 ? sign * INFINITY : sign * speed;
            start.acceleration = sign * b;
            const double base = std::isfinite(at) ? at : Uniform(rng, -1e7, 1e7);
            std::vector<ExtendedPosition> targets;
            for (double along : {-1e3, -1.0, -0.0, 0.0, 1e-9, 0.1, 1.0, 10.0, 1e3, 1e300})
                targets.push_back(MakeExtendedPosition(base + sign * along));
            for (double x : {double(INFINITY), -double(INFINITY), double(NAN)})
                targets.push_back(ExtendedPosition{0, x});
            targets.push_back(ExtendedPosition{kMillionsMax, 1e30});
            targets.push_back(ExtendedPosition{INT64_MIN, 0.0});
            for (const ExtendedPosition& target : targets) {
                // the entry's own difference, as BoundEntryStopReach is asked with it
                const double ahead = ExtendedPosition::Subtract(target, start.position).ToDouble();
                const double along = start.velocity > 0 ? ahead : -ahead;
                ASSERT_EQ(BoundEntryStopReachToTarget(start, target, record, higher),
                          BoundEntryStopReach(start, along, record, higher))
                    << k << " along " << along << " target " << target.millions << " " << target.remainder;
                ++compared;
            }
        }
    }
    EXPECT_GT(passed, 1500);
    EXPECT_GT(compared, 150000);
}

TEST(BoundStopReach, UnknownAtRestBeyondTheLimitsOrWhereTheRampTurnsBack) {
    const LimitRecord l{2, 3, 4, 10};
    const HigherLimits h{4, 10};
    struct Case {
        double velocity, acceleration;
        bool bounded;
    } cases[] = {
        {1.0, 0.0, true},   {-1.0, 2.0, true},    {0.5, 3.0, true},   {1.0, -4.0, true},   {0.0, 0.0, false},
        {0.0, 1.0, false},  {2.5, 0.0, false},    {1.0, -4.5, false}, {1.5, 4.0, false},   {0.5, -4.0, false},
        {-0.2, 3.0, false}, {NAN, 0.0, false},    {1.0, NAN, false},  {INFINITY, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.velocity << " " << c.acceleration);
        const KnotSample s{MakeExtendedPosition(1.0), c.velocity, c.acceleration};
        EXPECT_EQ(BoundStopReach(s, -1.0, l, h) != StopReach::Unknown, c.bounded);
    }
    const KnotSample moving{MakeExtendedPosition(1.0), 1.0, 0.0};
    EXPECT_EQ(BoundStopReach(moving, -1.0, l, h), StopReach::Passes);
    EXPECT_EQ(BoundStopReach(moving, 1e3, l, h), StopReach::StopsShort);
    // near the start nothing is told
    EXPECT_EQ(BoundStopReach(moving, -1e-9, l, h), StopReach::Unknown);
    // limits or a position the stop would refuse
    EXPECT_EQ(BoundStopReach(moving, -1.0, LimitRecord{2, 3, NAN, 10}, h), StopReach::Unknown);
    EXPECT_EQ(BoundStopReach(moving, -1.0, l, HigherLimits{INFINITY, 10}), StopReach::Unknown);
    EXPECT_EQ(BoundStopReach(moving, -1.0, LimitRecord{0, 3, 4, 10}, h), StopReach::Unknown);
    ExtendedPosition far;
    far.remainder = INFINITY;
    EXPECT_EQ(BoundStopReach(KnotSample{far, 1.0, 0.0}, -1.0, l, h), StopReach::Unknown);
}

// Where the profiles' time-optimal transition to (0, 0) plans under the same
// box (a start inside the acceleration window of the stop's direction, no
// reversal of the motion) the stop takes the same time in as many phases.
TEST(StopForLimits, AgreesWithTheProfilesTimeOptimalStop) {
    std::mt19937_64 rng(kSeed + 2);
    int compared = 0;
    for (int n = 0; n < 6000; ++n) {
        const uint32_t cls = static_cast<uint32_t>(n % 3);
        const LimitCase c = RandomLimitCase(rng, cls);
        const double sign = rng() % 2 ? 1.0 : -1.0;
        StartState s{Uniform(rng, 0.0, c.velocity), Uniform(rng, -c.deceleration, c.acceleration)};
        if (rng() % 5 == 0) s.acceleration = 0.0;
        SCOPED_TRACE(DescribeCase(kSeed + 2, n, c, {sign * s.velocity, sign * s.acceleration}, 0.0));
        KnotBuffer11 b = StartAt(sign * s.velocity, sign * s.acceleration);
        const bool byRecord = n % 2 == 0;
        ASSERT_TRUE(byRecord ? AppendStopForLimits(RecordOf(c), HigherOf(c), b.View())
                             : AppendVelocityStop(NormalOf(c), HigherOf(c), b.View()));
        const KnotTrajectory t = b.View();
        const VelocitySpan span = VelocitySpanOf(t);
        if (sign > 0 ? span.lowest < 0 : span.highest > 0) continue;
        const transition_reference::ReferencePlan ref = transition_reference::PlanReferenceTransition(
            s.velocity, s.acceleration, 0.0, -c.deceleration, c.acceleration, c.jerk);
        ASSERT_TRUE(ref.planned);
        EXPECT_NEAR(Duration(t), ref.duration, 1e-9 * std::fmax(1.0, ref.duration)) << Describe(t);
        EXPECT_EQ(PhaseCount(t), ref.phases) << Describe(t);
        ++compared;
    }
    EXPECT_GT(compared, 3000);
}

// --- Closed forms and the higher bounds -----------------------------------------

// From (v0, 0): T = v0/D + D/J when D is reached, else 2 sqrt(v0/J), and the
// distance is v0 T / 2 by symmetry.
TEST(StopForLimits, FromConstantVelocityTakesTheClosedFormTimeAndDistance) {
    struct Case {
        double v0, A, D, J;
    };
    for (const Case& c : {Case{3.0, 1.0, 2.0, 4.0}, Case{0.3, 1.0, 2.0, 4.0}, Case{1.0, 1.0, 1.0, 1.0},
                          Case{-2.0, 3.0, 0.5, 10.0}}) {
        SCOPED_TRACE(::testing::Message() << "v0=" << c.v0 << " D=" << c.D);
        const double v = std::fabs(c.v0);
        const double T = v >= c.D * c.D / c.J ? v / c.D + c.D / c.J : 2 * std::sqrt(v / c.J);
        KnotBuffer11 b = StartAt(c.v0, 0.0, 100.0);
        ASSERT_TRUE(AppendStopForLimits({5.0, c.A, c.D, c.J}, {c.D, c.J}, b.View()));
        EXPECT_NEAR(Duration(b.View()), T, 1e-12);
        EXPECT_NEAR(b.View().Last().position.ToDouble(), 100.0 + c.v0 * T / 2, 1e-11);
        EXPECT_TRUE(EndsAt(b.View(), 0.0));
    }
}

// A knot with v = 1, a = -3 and J = 2 would end the ramp at 1 - 9/4 < 0: the
// stop is built on the mirror and handed back unmirrored.
TEST(StopForLimits, StopThatWouldEndBackwardsIsPlannedOnTheMirror) {
    KnotBuffer11 b = StartAt(1.0, -3.0, 2.0);
    const TrajectoryKnot start = b.knots[0];
    ASSERT_TRUE(AppendStop({3.0, 3.0, 2.0}, b.View()));
    const KnotTrajectory t = b.View();
    EXPECT_TRUE(planner_test::SameKnot(start, t.knots[0]));
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
    EXPECT_TRUE(EndsAt(t, 0.0));
    // Passing standstill it moves backwards and comes to rest there.
    EXPECT_LT(VelocitySpanOf(t).lowest, 0.0);
    EXPECT_TRUE(StaysWithin(t, {3.0, 3.0, 2.0}));
}

TEST(Stops, AtRestAppendNothing) {
    const LimitRecord record{2.0, 1.0, 2.0, 10.0};
    for (const HigherLimits P : {HigherLimits{2.0, 10.0}, HigherLimits{4.0, 10.0}, HigherLimits{2.0, 40.0}}) {
        KnotBuffer11 b = StartAt(0.0, 0.0);
        EXPECT_TRUE(AppendStopForLimits(record, P, b.View()));
        EXPECT_TRUE(AppendVelocityStop({1.0, 2.0, 10.0}, P, b.View()));
        EXPECT_TRUE(AppendStopSymmetric({1.0, 10.0}, b.View()));
        EXPECT_TRUE(AppendStopWithHigherDeceleration({1.0, 2.0, 10.0, 4.0}, b.View()));
        EXPECT_TRUE(AppendStop({1.0, 2.0, 10.0}, b.View()));
        EXPECT_TRUE(AppendStopWithHigherLimits({2.0, 1.0, 2.0, 10.0, 4.0, 40.0}, b.View()));
        EXPECT_EQ(b.count, 1u);
    }
    const std::optional<KnotBuffer11> p = PlanStopFromState({MakeExtendedPosition(3.0), 0.0, 0.0}, {1.0, 2.0, 10.0},
                                                            {1.0, 2.0, 10.0});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->count, 1u);
    EXPECT_EQ(p->knots[0].position.ToDouble(), 3.0);
    EXPECT_EQ(p->knots[0].tag, PhaseTag::Start);
}

// From v = 0.9 V_l with an acceleration whose ramp-down with J would pass
// V_l but with HJ would not: the stop rises exactly to V_l with
// acceleration 0 and then decelerates to rest.
TEST(StopWithHigherLimits, RisesExactlyToTheVelocityLimitWhereTheHigherJerkAllowsIt) {
    const LimitsWithHigherDecelerationAndJerk l{2.0, 3.0, 2.5, 5.0, 2.5, 50.0};
    const double v = 0.9 * l.velocity;
    const double a = 2.0;  // with J: 1.8 + 0.4 > 2; with HJ: 1.8 + 0.04 < 2
    ASSERT_GT(v + a * a / (2 * l.jerk), l.velocity);
    ASSERT_LT(v + a * a / (2 * l.higherJerk), l.velocity);
    for (double sign : {1.0, -1.0}) {
        KnotBuffer11 b = StartAt(sign * v, sign * a);
        ASSERT_TRUE(AppendStopWithHigherLimits(l, b.View()));
        const KnotTrajectory t = b.View();
        EXPECT_TRUE(KnotsFollowTheirJerks(t));
        EXPECT_TRUE(EndsAt(t, 0.0));
        bool atLimit = false;
        for (uint64_t i = 1; i + 1 < t.Count(); ++i)
            atLimit |= t.knots[i].velocity == sign * l.velocity && t.knots[i].acceleration == 0.0;
        EXPECT_TRUE(atLimit) << Describe(t);
        const VelocitySpan span = VelocitySpanOf(t);
        EXPECT_LE(sign > 0 ? span.highest : -span.lowest, l.velocity * (1 + 1e-12)) << Describe(t);
        EXPECT_TRUE(StaysWithin(t, {l.acceleration, l.higherDeceleration, l.higherJerk}));
    }
}

// Beyond the limit even for HJ: the stop brings the acceleration down with
// HJ at once, so the peak is v + a^2 / (2 HJ) exactly.
TEST(StopWithHigherLimits, BeyondTheVelocityLimitRampsDownWithTheHigherJerk) {
    const LimitsWithHigherDecelerationAndJerk l{1.0, 3.0, 2.5, 5.0, 2.5, 50.0};
    const double v = 1.2, a = 2.5;
    KnotBuffer11 b = StartAt(v, a);
    ASSERT_TRUE(AppendStopWithHigherLimits(l, b.View()));
    const KnotTrajectory t = b.View();
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
    EXPECT_TRUE(EndsAt(t, 0.0));
    EXPECT_NEAR(t.knots[1].jerk, -l.higherJerk, 1e-12) << Describe(t);
    EXPECT_NEAR(VelocitySpanOf(t).highest, v + a * a / (2 * l.higherJerk), 1e-12) << Describe(t);
}

// v + a^2 / (2 HJ) = 0 with v < 0: the ramp with HJ reaches standstill with
// acceleration 0, and nothing more is needed.
TEST(StopWithHigherLimits, BackwardsStateWhoseHigherJerkRampEndsAtStandstill) {
    const LimitsWithHigherDecelerationAndJerk l{2.0, 3.0, 2.5, 4.0, 2.5, 32.0};
    const double a = 1.0;
    const double v = -a * a / (2 * l.higherJerk);  // -1/64, exact
    KnotBuffer11 b = StartAt(v, a);
    ASSERT_TRUE(AppendStopWithHigherLimits(l, b.View()));
    const KnotTrajectory t = b.View();
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
    EXPECT_TRUE(EndsAt(t, 0.0));
    EXPECT_NEAR(Duration(t), a / l.higherJerk, 1e-12) << Describe(t);
    EXPECT_NEAR(t.knots[1].jerk, -l.higherJerk, 1e-12);
}

// A start beyond the acceleration bounds is brought back first: under the
// class with the higher jerk a braking excess that J would carry past
// standstill is taken back with HJ without reversing.
TEST(VelocityStop, ExcessDecelerationIsTakenBackWithTheHigherJerk) {
    const TransitionLimits L{2.0, 2.0, 4.0};
    const HigherLimits P{2.0, 40.0};
    struct Case {
        double v, a;
        double firstJerk;
    };
    // a^2/(2J) > v: HJ; a^2/(2J) <= v: the normal jerk toward -D.
    for (const Case c : {Case{1.0, -4.0, 40.0}, Case{0.5, -3.0, 40.0}, Case{3.0, -4.0, 4.0}, Case{1.2, -3.0, 4.0}}) {
        SCOPED_TRACE(::testing::Message() << "v=" << c.v << " a=" << c.a);
        KnotBuffer11 b = StartAt(c.v, c.a);
        ASSERT_TRUE(AppendVelocityStop(L, P, b.View()));
        const KnotTrajectory t = b.View();
        EXPECT_TRUE(KnotsFollowTheirJerks(t));
        EXPECT_TRUE(EndsAt(t, 0.0));
        EXPECT_NEAR(t.knots[1].jerk, c.firstJerk, 1e-6 * c.firstJerk) << Describe(t);
        EXPECT_GE(VelocitySpanOf(t).lowest, -1e-12) << Describe(t);
        EXPECT_TRUE(StaysWithin(t, {L.acceleration, L.deceleration, P.jerk}));
    }
}

// The stop from a state uses the larger deceleration and jerk of the two
// records as its higher limits: an overshoot is held down with the second
// record's jerk.
TEST(PlanStopFromState, TakesTheHigherLimitsFromBothRecords) {
    const TransitionLimits first{2.0, 2.0, 10.0};
    const TransitionLimits second{2.0, 5.0, 40.0};
    const double v = 1.0, a = 2.0;
    for (const bool swapped : {false, true}) {
        const std::optional<KnotBuffer11> p =
            PlanStopFromState({MakeExtendedPosition(0.0), v, a}, first, swapped ? first : second);
        ASSERT_TRUE(p.has_value());
        KnotBuffer11 b = *p;
        const double jerk = swapped ? first.jerk : second.jerk;
        EXPECT_TRUE(KnotsFollowTheirJerks(b.View()));
        EXPECT_TRUE(EndsAt(b.View(), 0.0));
        EXPECT_NEAR(VelocitySpanOf(b.View()).highest, v + a * a / (2 * jerk), 1e-12) << Describe(b.View());
    }
}

TEST(Stops, UnusableInputIsRefusedAndChangesNothing) {
    const TrajectoryKnot probe = StartAt(1.0, 0.5).knots[0];
    auto unchanged = [&](const KnotBuffer11& b) { return b.count == 1 && planner_test::SameKnot(probe, b.knots[0]); };
    {
        KnotBuffer11 b = StartAt(1.0, 0.5);
        EXPECT_FALSE(AppendStop({1.0, 0.0, 10.0}, b.View()));
        EXPECT_FALSE(AppendStop({1.0, 2.0, NAN}, b.View()));
        EXPECT_FALSE(AppendStopSymmetric({-1.0, 10.0}, b.View()));
        EXPECT_FALSE(AppendStopWithHigherLimits({2.0, 1.0, 2.0, 10.0, 2.0, NAN}, b.View()));
        EXPECT_FALSE(AppendStopWithHigherLimits({0.0, 1.0, 2.0, 10.0, 2.0, 20.0}, b.View()));
        EXPECT_FALSE(AppendVelocityStop({1.0, 2.0, 10.0}, {2.0, INFINITY}, b.View()));
        EXPECT_FALSE(AppendStopForLimits({2.0, 1.0, 2.0, NAN}, {2.0, 10.0}, b.View()));
        EXPECT_TRUE(unchanged(b));
    }
    {
        KnotBuffer11 b = StartAt(NAN, 0.5);
        EXPECT_FALSE(AppendStop({1.0, 2.0, 10.0}, b.View()));
        EXPECT_EQ(b.count, 1u);
    }
    EXPECT_FALSE(PlanStopFromState({MakeExtendedPosition(0.0), 1.0, 0.5}, {1.0, 2.0, 0.0}, {1.0, 2.0, 10.0}));
}

TEST(Stops, PlanningAllocatesNothing) {
    std::mt19937_64 rng(kSeed + 3);
    LimitCase cases[64];
    StartState starts[64];
    for (int i = 0; i < 64; ++i) {
        cases[i] = RandomLimitCase(rng, static_cast<uint32_t>(i % 4));
        starts[i] = RandomStartState(rng, cases[i]);
    }
    const OrteliaMemStats before = OrteliaGetMemStats();
    int ok = 0;
    for (int i = 0; i < 64; ++i) {
        KnotBuffer11 b = StartAt(starts[i].velocity, starts[i].acceleration);
        ok += AppendStopForLimits(RecordOf(cases[i]), HigherOf(cases[i]), b.View()) ? 1 : 0;
        ok += PlanStopFromState(b.knots[0], NormalOf(cases[i]), NormalOf(cases[i])).has_value() ? 1 : 0;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_EQ(ok, 128);
}

// Moving forwards without a negative acceleration the symmetric stop takes
// the deceleration on the mirror at once: it must be what the class's step
// builds (the overshoot step for an acceleration above 0, else the
// deceleration), bit for bit, accelerations beyond the bound and positions
// across the million edges included.
TEST(StopSymmetric, ForwardsWithoutANegativeAccelerationIsTheClassStepBitForBit) {
    std::mt19937_64 rng(0x5709);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double bases[] = {0.0, 499999.9, -499999.9, 1e6 - 1e-6, -7e6, 3e13};
    for (int i = 0; i < 4000; ++i) {
        const SymmetricTransitionLimits l{0.2 + 5 * u(rng), std::exp(6 * u(rng) - 2)};
        const double v = std::exp(8 * u(rng) - 4);
        const double a = i % 3 == 0 ? 0.0 : 1.5 * l.acceleration * u(rng);
        KnotBuffer11 fast, step;
        fast.Reset(KnotSample{MakeExtendedPosition(bases[i % 6] + u(rng)), v, a});
        step.Assign(fast);
        ASSERT_TRUE(AppendStopSymmetric(l, fast.View())) << i;
        ASSERT_TRUE(a > 0 ? StepOvershootSymmetric(0.0, l, step.View()) : StepDecelerateSymmetric(0.0, l, step.View()));
        ASSERT_EQ(fast.count, step.count) << i;
        for (uint64_t k = 0; k < fast.count; ++k) ASSERT_TRUE(planner_test::SameKnot(fast.knots[k], step.knots[k])) << i;
    }
}

// A cruise forwards (acceleration 0, or -0) is stopped by one road in every
// class: the stop from it must be the classified class's stop, bit for bit,
// and refused where that stop refuses. Records of all four classes with
// their boundaries (equal jerks, equal decelerations) and values that are
// not usable in each field, states that are no cruise, positions across the
// million edges and ones that do not mirror back exactly.
TEST(StopForLimits, FromACruiseIsTheClassifiedClassStopBitForBit) {
    std::mt19937_64 rng(0xC2015E);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double bases[] = {0.0, 499999.9, -499999.9, 1e6 - 1e-6, -7e6, 3e13};
    const double unusable[] = {0.0, -0.0, -1.0, NAN, INFINITY, -INFINITY, 5e-324, 1.7976931348623157e308};
    int built = 0;
    for (int i = 0; i < 40000; ++i) {
        const double A = 0.2 + 5 * u(rng);
        const double J = std::exp(6 * u(rng) - 2);
        double r[6] = {0.5 + 10 * u(rng), A, A, J, A, J};  // V, A, D, J, HD, HJ
        switch (i % 4) {
            case 0: break;                                            // symmetric
            case 1: r[4] = r[2] * (1 + 2 * u(rng)); break;            // higher deceleration
            case 2: r[2] = 0.2 + 5 * u(rng); r[4] = r[2] * u(rng); break;  // asymmetric
            case 3: r[2] = 0.2 + 5 * u(rng); r[4] = r[2] * (1 + u(rng)); r[5] = J * (1 + 3 * u(rng)); break;
        }
        if (i % 7 == 1) r[5] = std::nextafter(r[3], INFINITY);  // just above the jerk: class 3
        if (i % 7 == 2) r[4] = std::nextafter(r[2], INFINITY);
        if (i % 11 == 3) r[1 + i / 11 % 5] = unusable[i / 55 % 8];
        if (i % 11 == 4) r[0] = unusable[i / 44 % 8];
        const LimitRecord record{r[0], r[1], r[2], r[3]};
        const HigherLimits higher{r[4], r[5]};
        double v = std::exp(10 * u(rng) - 5);
        double a = i % 2 == 0 ? 0.0 : -0.0;
        double p = bases[i % 6] + u(rng);
        switch (i % 13) {
            case 5: v = 5e-324; break;
            case 6: a = 0.3 * A * (u(rng) - 0.5); break;  // no cruise
            case 7: v = -v; break;
            case 8: v = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : 0.0; break;
            case 9: p = i % 2 == 0 ? INFINITY : NAN; break;
            default: break;
        }
        SCOPED_TRACE(::testing::Message() << "case " << i << " V=" << r[0] << " A=" << r[1] << " D=" << r[2]
                                          << " J=" << r[3] << " HD=" << r[4] << " HJ=" << r[5] << " v=" << v
                                          << " a=" << a << " p=" << p);
        ExtendedPosition at = MakeExtendedPosition(p);
        // positions that do not mirror back exactly: the approach on the
        // mirror refuses them, the stop mirrors the trajectory itself
        if (i % 17 == 10) at.remainder = 7.5e5 + u(rng);
        if (i % 17 == 11) at.millions = INT64_MIN;
        KnotBuffer11 cruise, byClass;
        cruise.Reset(KnotSample{at, v, a});
        byClass.Assign(cruise);
        const bool ok = AppendStopForLimits(record, higher, cruise.View());
        ASSERT_EQ(ok, AppendStopOfClass(ClassifyLimits(record, higher), byClass.View()));
        if (!ok) continue;
        ++built;
        ASSERT_EQ(cruise.count, byClass.count);
        for (uint64_t k = 0; k < cruise.count; ++k) ASSERT_TRUE(planner_test::SameKnot(cruise.knots[k], byClass.knots[k]));
    }
    EXPECT_GT(built, 25000);
}

// The stop steps take the deceleration to rest themselves: where the class's
// overshoot step would decelerate at once (a state moving forwards lies above
// the target 0) and where its deceleration step runs, the stop step must be
// that step, bit for bit, positions that do not mirror back exactly included.
TEST(StopSteps, DecelerateAsTheClassStepsDoBitForBit) {
    std::mt19937_64 rng(0x57E95);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const double A = 0.2 + 5 * u(rng), D = i % 2 ? A : 0.2 + 5 * u(rng), J = std::exp(6 * u(rng) - 2);
        const TransitionLimits l{A, D, J};
        const SymmetricTransitionLimits sym{A, J};
        const TransitionLimitsWithHigherDecelerationAndJerk higher{A, D, J, D * (1 + u(rng)), J * (1 + u(rng))};
        const double a = i % 3 == 0 ? 1.5 * A * u(rng) : i % 3 == 1 ? -D * u(rng) : 0.0;
        double v = std::exp(8 * u(rng) - 4);
        // backwards, the ramp ending forwards where the acceleration is positive
        if (i % 7 == 0) v = a > 0 ? -a * a / (2 * J) * u(rng) : -v;
        if (i % 7 == 1) v = 0.0;
        ExtendedPosition at = MakeExtendedPosition(1e6 * (u(rng) - 0.5));
        if (i % 11 == 5) at.remainder = 6e5 + u(rng);
        SCOPED_TRACE(::testing::Message() << "case " << i << " A=" << A << " D=" << D << " J=" << J << " v=" << v
                                          << " a=" << a);
        const auto same = [&](const KnotBuffer11& x, const KnotBuffer11& y) {
            if (x.count != y.count) return false;
            for (uint64_t k = 0; k < x.count; ++k)
                if (!planner_test::SameKnot(x.knots[k], y.knots[k])) return false;
            return true;
        };
        KnotBuffer11 start;
        start.Reset(KnotSample{at, v, a});
        if (v + a * std::fabs(a) / (2 * J) < 0) continue;  // a stop the stops run on the mirror
        KnotBuffer11 step = start, byClass = start;
        ASSERT_EQ(StopStep(l, step.View()), a > 0 ? StepOvershoot(0.0, l, byClass.View()) : StepDecelerate(0.0, l, byClass.View()));
        ASSERT_TRUE(same(step, byClass));
        if (!(a < -A)) {
            step = start;
            byClass = start;
            ASSERT_EQ(StopStepSymmetric(sym, step.View()), a > 0 ? StepOvershootSymmetric(0.0, sym, byClass.View())
                                                                 : StepDecelerateSymmetric(0.0, sym, byClass.View()));
            ASSERT_TRUE(same(step, byClass));
        }
        if (!(a > 0) && !(a < 0 && a * a / (2 * J) > v)) {
            step = start;
            byClass = start;
            ASSERT_EQ(StopStepHigherLimits(higher, step.View()), StepDecelerate(0.0, l, byClass.View()));
            ASSERT_TRUE(same(step, byClass));
        }
        ++compared;
    }
    EXPECT_GT(compared, 15000);
}

}  // namespace
