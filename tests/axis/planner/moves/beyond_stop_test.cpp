#include "axis/planner/moves/beyond_stop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner_test_support.h"

namespace {

using planner_test::BitEqual;

bool SamePosition(const ExtendedPosition& a, const ExtendedPosition& b) {
    return a.millions == b.millions && BitEqual(a.remainder, b.remainder);
}

// Knots in a heap block of exactly their number, so that reading past the
// last one is caught by the address sanitizer.
struct ExactKnots {
    std::unique_ptr<TrajectoryKnot[]> knots;
    uint64_t count;

    // (jerk of the phase ending at the knot, acceleration at the knot)
    explicit ExactKnots(const std::vector<std::pair<double, double>>& spec)
        : knots(new TrajectoryKnot[spec.size()]), count(spec.size()) {
        for (uint64_t i = 0; i < count; ++i) {
            knots[i].jerk = spec[i].first;
            knots[i].acceleration = spec[i].second;
            knots[i].time = static_cast<double>(i);
        }
    }
    KnotRange Range() { return KnotRange{knots.get(), knots.get() + count}; }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CandidatePhaseIterator, StepsOverPhasesThatCannotHoldTheSwitchAndStopsAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> knots;
        std::vector<int> candidates;  // the cur index of each candidate phase, in order
    } cases[] = {
        {"rise, hold, fall", {{0, 0}, {1, 1}, {0, 1}, {-1, 0}}, {1, 2}},
        {"falling jerk is never a candidate", {{0, 0}, {-1, -1}, {-1, -2}}, {}},
        {"zero jerk after a negative acceleration", {{0, -1}, {0, -1}, {1, 0}}, {2}},
        {"zero jerk at zero acceleration is refused", {{0, 0}, {0, 0}}, {}},
        {"zero jerk at zero acceleration, then a rise", {{0, 0}, {0, 0}, {1, 1}, {0, 1}}, {2, 3}},
        {"NaN jerk does not exclude", {{0, 0}, {kNaN, 1}, {-1, 0}}, {1}},
        {"NaN acceleration before zero jerk does not exclude", {{0, kNaN}, {0, 1}}, {1}},
        {"candidates after a gap", {{0, 0}, {-1, -1}, {0, -1}, {1, 0.5}, {0, 0.5}, {-1, -1}}, {3, 4}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactKnots k(c.knots);
        KnotRange r = k.Range();
        // the first pair, moved onto the first candidate as the search does
        CandidatePhaseIterator it{r, r.begin, r.begin + 1};
        while (!it.AtEnd() && !it.IsCandidate()) {
            ++it.prev;
            ++it.cur;
        }
        std::vector<int> seen;
        for (int guard = 0; !it.AtEnd() && guard < 20; ++guard) {
            seen.push_back(static_cast<int>(it.cur - r.begin));
            EXPECT_EQ(it.prev + 1, it.cur);
            it.Advance();
        }
        EXPECT_EQ(seen, c.candidates);
        // advancing at the end stays there
        it.Advance();
        EXPECT_TRUE(it.AtEnd());
    }
}

TEST(FindSwitchPhase, WithoutACandidateItAnswersTheEndAndBuildsNothing) {
    ExactKnots k({{0, 0}, {-1, -1}, {0, -1}, {-1, -2}});
    for (uint64_t i = 0; i < k.count; ++i) k.knots[i].velocity = 5.0 - static_cast<double>(i);
    StopSlotCache cache{};
    StopSlotRoles roles{&cache, 0, 1, 2};
    const ClassLimits limits = SymmetricLimits{2, 3, 15};
    const CandidatePhaseIterator it = FindSwitchPhase(k.Range(), MakeExtendedPosition(100.0), limits, roles);
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(roles.low, 0u);
    EXPECT_EQ(roles.high, 1u);
    EXPECT_EQ(roles.spare, 2u);
    for (const StopSlot& s : cache.slots) EXPECT_FALSE(s);
}

TEST(FindSwitchPhase, SingleKnotTrajectoryIsNoSwitchPhase) {
    for (double acceleration : {0.5, 0.0}) {
        SCOPED_TRACE(acceleration);
        KnotBuffer11 buffer;
        buffer.Reset(KnotSample{MakeExtendedPosition(0.0), 1.0, acceleration});
        StopSlotCache cache{};
        StopSlotRoles roles{&cache, 0, 1, 2};
        const ClassLimits limits = SymmetricLimits{2, 3, 15};
        const CandidatePhaseIterator it =
            FindSwitchPhase(buffer.View().Range(), MakeExtendedPosition(1.0), limits, roles);
        if (acceleration > 0) {
            // the pair (first, first) is returned; the caller finds fewer than two knots
            EXPECT_FALSE(it.AtEnd());
            EXPECT_EQ(it.cur, buffer.knots);
        } else {
            // at acceleration 0 not even that pair is a candidate
            EXPECT_TRUE(it.AtEnd());
        }
        for (const StopSlot& s : cache.slots) EXPECT_FALSE(s);
    }
}

// A velocity transition from rest of three phases: rise, hold, fall.
struct ThreePhaseRise {
    KnotBuffer11 buffer;
    SymmetricLimits limits{2.0, 1.0, 2.0};

    ThreePhaseRise() {
        buffer.Reset(KnotSample{MakeExtendedPosition(0.0), 0.0, 0.0});
        EXPECT_TRUE(AppendVelocityTransition(limits.velocity, TransitionLimits{1.0, 1.0, 2.0}, HigherLimits{1.0, 2.0},
                                             buffer.View()));
    }
    ExtendedPosition StopEndFrom(uint64_t i) {
        KnotBuffer11 stop;
        stop.Reset(buffer.knots[i]);
        EXPECT_TRUE(AppendStopOfClass(limits, stop.View()));
        return stop.knots[stop.count - 1].position;
    }
};

TEST(FindSwitchPhase, InAThreePhaseRiseOnlyTheStopFromTheSecondKnotIsBuilt) {
    ThreePhaseRise rise;
    ASSERT_EQ(rise.buffer.count, 4u);
    ASSERT_GT(rise.buffer.knots[1].jerk, 0);
    ASSERT_EQ(rise.buffer.knots[2].jerk, 0);
    ASSERT_LT(rise.buffer.knots[3].jerk, 0);
    const ExtendedPosition fromKnot1 = rise.StopEndFrom(1);
    struct Case {
        double offset;  // of the target from the stop of knot 1
        int cur;        // the switch phase ends here
    } cases[] = {{0.01, 2}, {-0.01, 1}, {0.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ExtendedPosition target = fromKnot1;
        target.AddDouble(c.offset);
        StopSlotCache cache{};
        StopSlotRoles roles{&cache, 0, 1, 2};
        const ClassLimits limits = rise.limits;
        const CandidatePhaseIterator it = FindSwitchPhase(rise.buffer.View().Range(), target, limits, roles);
        ASSERT_FALSE(it.AtEnd());
        EXPECT_EQ(it.cur - rise.buffer.knots, c.cur);
        // exactly one stop was built, from knot 1
        int engaged = 0;
        for (const StopSlot& s : cache.slots) engaged += s ? 1 : 0;
        EXPECT_EQ(engaged, 1);
        const StopSlot& built = c.cur == 2 ? roles.Low() : roles.High();
        ASSERT_TRUE(built);
        EXPECT_TRUE(SamePosition(built->knots[0].position, rise.buffer.knots[1].position));
    }
}

TEST(PlanBeyondStop, KeepsTheFirstKnotBitForBitAndCompletesAnExactCruiseAndStop) {
    const LimitRecord l{2.0, 3.0, 3.0, 15.0};
    const HigherLimits h = MakeHigherLimits(l, l);
    const KnotSample start{MakeExtendedPosition(0.1), 0.3, 0.7};
    // where cruise and stop from the end of the velocity phase would end
    KnotBuffer18 probe;
    probe.Reset(start);
    ASSERT_TRUE(AppendVelocityTransition(l.velocity, TransitionLimits{3.0, 3.0, 15.0}, h, probe.View()));
    KnotBuffer11 stop;
    stop.Reset(probe.knots[probe.count - 1]);
    ASSERT_TRUE(AppendStopForLimits(l, h, stop.View()));
    for (double extra : {0.0, 2.0}) {
        SCOPED_TRACE(extra);
        ExtendedPosition target = stop.knots[stop.count - 1].position;
        target.AddDouble(extra);
        KnotBuffer18 buffer;
        buffer.Reset(start);
        StopSlotCache cache{};
        StopSlotRoles roles{&cache, 0, 1, 2};
        cache.slots[0].emplace();
        cache.slots[0]->Reset(start);
        ASSERT_TRUE(AppendStopForLimits(l, h, cache.slots[0]->View()));
        const PlannerVariant plan = PlanBeyondStop(target, l, h, buffer.View(), roles);
        EXPECT_EQ(plan.index, kCompletePlanIndex);
        EXPECT_TRUE(SamePosition(buffer.knots[0].position, start.position));
        EXPECT_TRUE(BitEqual(buffer.knots[0].velocity, start.velocity));
        EXPECT_TRUE(BitEqual(buffer.knots[0].acceleration, start.acceleration));
        EXPECT_TRUE(SamePosition(buffer.knots[buffer.count - 1].position, target));
    }
}

TEST(PlanBeyondStop, ATargetBeforeTheCruiseGivesASearchBracketedByTheSwitchPhase) {
    const LimitRecord l{2.0, 3.0, 3.0, 15.0};
    const HigherLimits h = MakeHigherLimits(l, l);
    const KnotSample start{MakeExtendedPosition(0.0), 0.0, 0.0};
    KnotBuffer18 buffer;
    buffer.Reset(start);
    StopSlotCache cache{};
    StopSlotRoles roles{&cache, 0, 1, 2};
    cache.slots[0].emplace();
    cache.slots[0]->Reset(start);
    ASSERT_TRUE(AppendStopForLimits(l, h, cache.slots[0]->View()));
    const ExtendedPosition target = MakeExtendedPosition(0.5);
    const PlannerVariant plan = PlanBeyondStop(target, l, h, buffer.View(), roles);
    ASSERT_TRUE(plan.IsSearch());
    // the low stop starts at K and ends short, the high one at L and reaches it
    const TrajectoryKnot& k = buffer.knots[buffer.count - 2];
    const TrajectoryKnot& last = buffer.knots[buffer.count - 1];
    EXPECT_TRUE(SamePosition(roles.Low()->knots[0].position, k.position));
    EXPECT_TRUE(SamePosition(roles.High()->knots[0].position, last.position));
    EXPECT_GT(StopResidual(target, roles.Low()), 0);
    EXPECT_LE(StopResidual(target, roles.High()), 0);
}

// A random command record and its higher limits, of the class i % 4 picks:
// symmetric, a higher second deceleration, asymmetric, a higher second jerk.
std::pair<LimitRecord, HigherLimits> RandomRecordOfClass(std::mt19937_64& rng, int i) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    LimitRecord l{0.2 + 10 * u(rng), 0.5 + 10 * u(rng), 0.5 + 10 * u(rng), 0.5 + 200 * u(rng)};
    LimitRecord second = l;
    switch (i % 4) {
        case 0: l.deceleration = l.acceleration; second = l; break;
        case 1: second.deceleration *= 1.5; break;
        case 3: second.jerk *= 2; break;
        default: break;
    }
    return {l, MakeHigherLimits(l, second)};
}

bool SameStop(const StopSlot& a, const StopSlot& b) {
    if (!a || !b || a->count != b->count) return false;
    for (uint64_t i = 0; i < a->count; ++i)
        if (!planner_test::SameKnot(a->knots[i], b->knots[i])) return false;
    return true;
}

// The bounds against the search that builds every stop: velocity phases from
// moving starts of both directions under every limit class, targets near the
// ends of the stops from each knot and far from them. With the bounds the
// search ends on the same phase with the same roles, every slot it filled
// holds the stop the full search left there bit for bit, and the owed stop
// is still owed exactly where the full search did not build over it. A side
// told wrongly (a direction swapped) changes the phase, an owed stop kept
// where the full search built over it the owed check.
TEST(FindSwitchPhase, TheBoundsLeaveTheStopsAndThePhaseOfTheFullSearch) {
    const uint64_t seed = 2718;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int searches = 0, leftEmpty = 0, backwardsDecided = 0;
    for (int i = 0; i < 6000; ++i) {
        const auto [l, h] = RandomRecordOfClass(rng, i);
        const KnotSample start{MakeExtendedPosition((u(rng) - 0.5) * 4e6), l.velocity * (3 * u(rng) - 1.5),
                               l.acceleration * (2.4 * u(rng) - 1.2)};
        KnotBuffer18 trajectory;
        trajectory.Reset(start);
        if (!AppendVelocityTransition(l.velocity, TransitionLimits{l.acceleration, l.deceleration, l.jerk}, h,
                                      trajectory.View()))
            continue;
        const ClassLimits limits = ClassifyLimits(l, h);
        const StopBoundLimits bounds{l, h};
        for (uint64_t k = 0; k < trajectory.count; ++k) {
            StopSlot end{std::in_place};
            end->Reset(trajectory.knots[k]);
            if (!AppendStopOfClass(limits, end->View())) continue;
            const ExtendedPosition stopEnd = end->knots[end->count - 1].position;
            const double length = std::fabs(ExtendedPosition::Subtract(stopEnd, start.position).ToDouble());
            for (double o : {-1.0, -1e-3, -1e-9, 0.0, 1e-9, 1e-3, 1.0}) {
                ExtendedPosition target = stopEnd;
                target.AddDouble(o * (1 + length));
                StopSlotCache full{}, bounded{};
                OwedStop owedFull{2, start, false}, owedBounded{2, start, false};
                StopSlotRoles a{&full, 2, 1, 0, &owedFull};
                StopSlotRoles b{&bounded, 2, 1, 0, &owedBounded};
                const CandidatePhaseIterator pa = FindSwitchPhase(trajectory.View().Range(), target, limits, a);
                const CandidatePhaseIterator pb =
                    FindSwitchPhase(trajectory.View().Range(), target, limits, b, &bounds);
                ++searches;
                ASSERT_EQ(pa.cur, pb.cur) << "seed " << seed << " case " << i << " knot " << k << " offset " << o;
                ASSERT_EQ(pa.prev, pb.prev);
                ASSERT_EQ(a.low, b.low);
                ASSERT_EQ(a.high, b.high);
                ASSERT_EQ(a.spare, b.spare);
                for (uint32_t slot = 0; slot < 3; ++slot) {
                    if (bounded.slots[slot]) {
                        EXPECT_TRUE(SameStop(full.slots[slot], bounded.slots[slot])) << "case " << i << " slot " << slot;
                    } else if (full.slots[slot]) {
                        ++leftEmpty;
                        const TrajectoryKnot& from = full.slots[slot]->knots[0];
                        if (from.velocity < 0) ++backwardsDecided;
                    }
                }
                // owed where no stop was built over it
                EXPECT_EQ(b.owed != nullptr && !bounded.slots[2].has_value(), !full.slots[2].has_value()) << "case " << i;
            }
        }
    }
    EXPECT_GT(searches, 50000);
    // the bounds decide, in both directions of travel
    EXPECT_GT(leftEmpty, searches / 20);
    EXPECT_GT(backwardsDecided, 100);
}

// The bound against the stop itself: from cruise states of every limit
// class, targets on both sides of the built stop's end at distances from
// rounding to a thousandth; whenever the bound says the stop passes, the
// built one does, and it decides the clear cases (a bound that never
// answers would pass the first check).
TEST(CruiseStopPassesTarget, PassesOnlyWhereTheBuiltStopPassesAndDecidesTheClearCases) {
    const uint64_t seed = 1492;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int decided = 0, clear = 0;
    for (int i = 0; i < 40000; ++i) {
        const auto [l, h] = RandomRecordOfClass(rng, i);
        const KnotSample cruise{MakeExtendedPosition((u(rng) - 0.5) * 4e6), l.velocity * (0.05 + u(rng)), 0.0};
        KnotBuffer11 stop;
        stop.Reset(cruise);
        ASSERT_TRUE(AppendStopForLimits(l, h, stop.View()));
        const double length = ExtendedPosition::Subtract(stop.knots[stop.count - 1].position, cruise.position).ToDouble();
        const double offsets[] = {0.0, 1e-15, 1e-12, 1e-9, 1e-7, 1e-5, 1e-3};
        for (double o : offsets) {
            for (double sign : {-1.0, 1.0}) {
                ExtendedPosition target = stop.knots[stop.count - 1].position;
                target.AddDouble(sign * o * (1 + length));
                const double along = ExtendedPosition::Subtract(target, cruise.position).ToDouble();
                const bool passes = CruiseStopPassesTarget(cruise, along, l);
                if (passes) {
                    ++decided;
                    ASSERT_LT(StopResidual(target, StopSlot{stop}), 0) << "seed " << seed << " case " << i << " offset " << sign * o;
                }
                if (sign < 0 && o >= 1e-5) {
                    ++clear;
                    EXPECT_TRUE(passes) << "seed " << seed << " case " << i << " offset " << sign * o;
                }
            }
        }
    }
    EXPECT_GE(decided, clear);
}

}  // namespace

namespace {

// Both routes of the entry's velocity phase over one start: the route for
// limits already found usable against AppendVelocityTransition itself.
void ExpectTransitionRoutesAgree(const KnotSample& start, uint32_t phasesBefore, double target,
                                 const LimitRecord& l, const HigherLimits& h, std::mt19937_64& rng) {
    KnotBuffer18 general;
    if (phasesBefore == 0) {
        general.Reset(start);
    } else {
        planner_test::BuildRandomTrajectory(general, rng, phasesBefore, 0.0);
        TrajectoryKnot& last = general.knots[general.count - 1];
        last.position = start.position;
        last.velocity = start.velocity;
        last.acceleration = start.acceleration;
    }
    KnotBuffer18 usable;
    usable.Assign(general);
    // extreme limits may raise on the general road: then both raise alike
    bool a = false;
    bool b = false;
    const uint32_t raisedA = planner_test::RaisedCode([&] {
        a = AppendVelocityTransition(target, TransitionLimits{l.acceleration, l.deceleration, l.jerk}, h,
                                     general.View());
    });
    const uint32_t raisedB = planner_test::RaisedCode(
        [&] { b = beyond_stop_detail::TransitionWithUsableLimits(target, l, h, usable.View()); });
    ASSERT_EQ(raisedA, raisedB);
    ASSERT_EQ(a, b);
    ASSERT_EQ(general.count, usable.count);
    for (uint64_t i = 0; i < general.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(planner_test::SameKnot(general.knots[i], usable.knots[i]));
    }
}

}  // namespace

TEST(TransitionWithUsableLimits, GivesTheVelocityTransitionsKnotsBitForBit) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    const LimitRecord records[] = {
        {100.0, 1000.0, 1000.0, 10000.0},  // the burst's move
        {2.0, 3.0, 2.5, 15.0},
        {2.0, 3.0, 4.0, 30.0},
        {1.7680283355987032, 6.4487221825027907, 6.4487221825027907, 1.6714720505188732},
        {1e-3, 1e6, 1e-6, 1e9},
        {kMax, kMax, kMax, kMax},
        {kTiny, kTiny, kTiny, kTiny},
    };
    const LimitRecord seconds[] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 8.0, 60.0}, {0.0, 0.0, kMax, kMax}};
    ExtendedPosition inf;
    inf.remainder = kInf;
    ExtendedPosition nan;
    nan.remainder = kNaN;
    ExtendedPosition farAway = MakeExtendedPosition(-3.5e12);
    const KnotSample starts[] = {
        {MakeExtendedPosition(0.0), 0.0, 0.0},   {MakeExtendedPosition(100.0), -0.0, -0.0},
        {MakeExtendedPosition(-0.0), 0.0, -0.0}, {farAway, 1.2, 0.0},
        {MakeExtendedPosition(10.0), 1.2, 0.4},  {MakeExtendedPosition(10.0), 5.0, 0.0},
        {MakeExtendedPosition(10.0), -1.0, 0.0}, {MakeExtendedPosition(10.0), kInf, 0.0},
        {MakeExtendedPosition(10.0), kNaN, 0.0}, {MakeExtendedPosition(10.0), 0.5, kNaN},
        {MakeExtendedPosition(10.0), 0.5, kInf}, {inf, 0.0, 0.0},
        {nan, 0.0, 0.0},                         {inf, 0.5, 0.3},
    };
    const double targets[] = {0.0, -0.0, 1.2, 2.0, 100.0, -2.0, kTiny, kMax, kInf, kNaN};
    std::mt19937_64 rng(0x7a11);
    for (const LimitRecord& r : records) {
        for (const LimitRecord& s : seconds) {
            const LimitRecord second{r.velocity, r.acceleration, s.deceleration, s.jerk};
            const HigherLimits h = MakeHigherLimits(r, second);
            ASSERT_TRUE(AllLimitsUsable(r, h));
            for (const KnotSample& start : starts) {
                for (double target : targets) {
                    for (uint32_t before : {0u, 3u}) {
                        SCOPED_TRACE(testing::Message() << r.velocity << " " << r.deceleration << " " << s.jerk
                                                        << " from " << start.velocity << ", " << start.acceleration
                                                        << " to " << target << " after " << before);
                        ExpectTransitionRoutesAgree(start, before, target, r, h, rng);
                    }
                }
            }
        }
    }
    // a seeded spread of moving starts, from rest and at acceleration 0
    std::uniform_real_distribution<double> pos(-1e4, 1e4), vel(-20.0, 20.0), acc(-5.0, 5.0), lim(0.1, 50.0);
    for (int i = 0; i < 3000; ++i) {
        const LimitRecord r{lim(rng), lim(rng), lim(rng), lim(rng) * 10};
        const LimitRecord second{r.velocity, r.acceleration, lim(rng), lim(rng) * 10};
        const HigherLimits h = MakeHigherLimits(r, second);
        const double v = i % 3 == 0 ? 0.0 : vel(rng);
        const double a = i % 3 == 2 ? acc(rng) : 0.0;
        const KnotSample start{MakeExtendedPosition(pos(rng)), v, a};
        const double target = i % 5 == 0 ? r.velocity : std::fabs(vel(rng));
        SCOPED_TRACE(i);
        ExpectTransitionRoutesAgree(start, i % 4 == 0 ? 2u : 0u, target, r, h, rng);
    }
}
