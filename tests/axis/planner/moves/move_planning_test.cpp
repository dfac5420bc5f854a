/*
 * Checks the planning of a move from a resting or moving start to a target, through the two
 * entries that finish the move in one call and through the planning step that may leave a search
 * for the switch still to run. The turning point for the branch tests is where a stop from the
 * start state would end: a target short of it is planned in mirrored coordinates, one beyond it is
 * not, and one exactly on it is reached by the stop alone. Random cases come from fixed seeds, so
 * a failing case number can be run again.
 */
#include "axis/planner/moves/move_planning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "axis/planner/moves/plan_realisation.h"
#include "axis/planner/transitions/stops.h"
#include "axis_planner_test_support.h"
#include "axis/planner_test_support.h"

namespace {

using axis_planner_test::CheckKnotsConsistent;
using axis_planner_test::CheckTrajectoryWithin;
using axis_planner_test::MoveBounds;
using axis_planner_test::RestToRestDuration;
using planner_test::BitEqual;

// No tolerance is allowed: the count of millions and the bits of the remainder must both match, so
// the same distance split differently between the two parts counts as a different position.
bool SamePosition(const ExtendedPosition& a, const ExtendedPosition& b) {
    return a.millions == b.millions && BitEqual(a.remainder, b.remainder);
}

LimitRecord Limits(double v, double a, double d, double j) { return LimitRecord{v, a, d, j}; }

// Where the stop from a state under the record ends.
ExtendedPosition StopEnd(const KnotSample& s, const LimitRecord& l, const LimitRecord& second) {
    KnotBuffer11 stop;
    stop.Reset(s);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_TRUE(AppendStopForLimits(l, MakeHigherLimits(l, second), stop.View()));
    return stop.knots[stop.count - 1].position;
}

// Both entries that hand back the whole move at once.
enum class Entry { Build, Append };

bool PlanAtOnce(Entry e, const ExtendedPosition& target, const LimitRecord& l, const LimitRecord& second,
                const KnotTrajectory& t) {
    return e == Entry::Build ? BuildMoveToTarget(target, l, second, t) : AppendPlannedMove(target, l, second, t);
}

struct RestCase {
    double distance;
    LimitRecord command;
    LimitRecord second;
};

TEST(MoveToTarget, RestToRestMovesAreTimeOptimalAndEndExactlyAtTheTarget) {
    // The distances reach different shapes of profile. With limits (2, 4, 4, 20), speeding up to 2
    // takes 2/4 + 4/20 = 0.7 s and 0.7 of distance, so 25 has room for a cruise, while 1.2 is less
    // than the 1.4 needed to speed up and slow down and peaks below 2. Below 0.32 even the
    // acceleration limit is not reached, which is the case for 0.05. Two rows give the second
    // record a higher deceleration or jerk.
    const RestCase cases[] = {
        {25.0, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},   {1.2, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {0.05, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},   {12.0, Limits(1.5, 5, 2, 30), Limits(1.5, 5, 2, 30)},
        {0.4, Limits(1.5, 5, 2, 30), Limits(1.5, 5, 2, 30)}, {0.9, Limits(3, 1, 6, 8), Limits(3, 1, 6, 8)},
        {0.7, Limits(2, 3, 3, 15), Limits(2, 3, 6, 15)},    {0.7, Limits(2, 3, 2, 15), Limits(2, 3, 2, 45)},
        {3.0, Limits(10, 1, 1, 2), Limits(10, 1, 1, 2)},    {1e-6, Limits(1, 2, 2, 10), Limits(1, 2, 2, 10)},
    };
    for (Entry e : {Entry::Build, Entry::Append}) {
        for (const RestCase& c : cases) {
            for (double sign : {1.0, -1.0}) {
                SCOPED_TRACE(::testing::Message() << (e == Entry::Build ? "build " : "append ") << c.distance
                                                  << " sign " << sign);
                KnotBuffer18 buffer;
                // Starting seven million from the origin makes the exact comparison at the end
                // cover the millions part as well as the remainder.
                buffer.Reset(KnotSample{MakeExtendedPosition(7.0e6 + 0.125), 0.0, 0.0});
                ExtendedPosition target = buffer.knots[0].position;
                target.AddDouble(sign * c.distance);
                KnotTrajectory t = buffer.View();
                ASSERT_TRUE(PlanAtOnce(e, target, c.command, c.second, t));
                EXPECT_TRUE(SamePosition(t.Last().position, target));
                EXPECT_NEAR(t.Last().velocity, 0.0, 1e-12);
                EXPECT_NEAR(t.Last().acceleration, 0.0, 1e-12);
                const double duration = t.Last().time - t.First().time;
                // The expected time uses the command limits alone, so higher second limits must
                // not shorten a move from rest. For 25 at (2, 4, 4, 20) it is 12.5 + 0.5 + 0.2 =
                // 13.2 s, and the tolerance grows with it to about 1.4e-8 s.
                EXPECT_NEAR(duration, RestToRestDuration(c.distance, c.command), 1e-9 * (1 + duration));
                // There is one acceleration bound for both directions, so it has to be the larger
                // of the two limits: 6 for (3, 1, 6, 8). Taking it from the command record means
                // that the row with a second deceleration of 6 is still held to 3.
                const MoveBounds own{c.command.velocity, std::max(c.command.acceleration, c.command.deceleration),
                                     c.command.jerk};
                EXPECT_EQ(CheckTrajectoryWithin(t, own), "");
                EXPECT_EQ(CheckKnotsConsistent(t), "");
            }
        }
    }
}

// Negating a double only flips its sign, so a planner that treats both directions alike gives
// results equal to the last bit. A branch that favours one sign shows up here even where both
// moves would be acceptable.
TEST(MoveToTarget, AMirroredMoveIsTheNegatedMove) {
    std::mt19937_64 rng(0xbeef5);
    for (int i = 0; i < 300; ++i) {
        const axis_planner_test::RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        for (Entry e : {Entry::Build, Entry::Append}) {
            KnotBuffer18 a, b;
            a.Reset(m.start);
            b.Reset(KnotSample{ExtendedPosition::Negate(m.start.position), -m.start.velocity, -m.start.acceleration});
            const bool ra = PlanAtOnce(e, m.target, m.command, m.second, a.View());
            const bool rb = PlanAtOnce(e, ExtendedPosition::Negate(m.target), m.command, m.second, b.View());
            ASSERT_EQ(ra, rb) << m.Describe();
            // Both directions were refused alike, so there are no finished moves to compare.
            if (!ra) continue;
            ASSERT_EQ(a.count, b.count) << m.Describe();
            for (uint64_t k = 0; k < a.count; ++k) {
                const TrajectoryKnot& x = a.knots[k];
                const TrajectoryKnot& y = b.knots[k];
                // Position, velocity and acceleration change sign, but time does not. Since bits
                // are compared, a velocity of 0.0 in one move must be -0.0 in the other.
                ASSERT_TRUE(SamePosition(y.position, ExtendedPosition::Negate(x.position)) &&
                            BitEqual(y.velocity, -x.velocity) && BitEqual(y.acceleration, -x.acceleration) &&
                            BitEqual(y.time, x.time))
                    << "case " << i << " knot " << k << ": " << m.Describe();
            }
        }
    }
}

TEST(MoveToTarget, RandomMovesOfEveryClassEndAtTheTargetWithinTheLimits) {
    const uint64_t seed = 0x0a5b'1d;
    std::mt19937_64 rng(seed);
    int failures = 0;
    // The loop ends after five failures, so a general breakage does not flood the log with
    // thousands of descriptions.
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        const axis_planner_test::RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        // The entry changes every four cases while the class changes every case, so each class
        // meets both entries: cases 0 to 3 use Append and 4 to 7 use Build.
        const Entry e = (i / 4) % 2 ? Entry::Build : Entry::Append;
        KnotBuffer18 buffer;
        buffer.Reset(m.start);
        KnotTrajectory t = buffer.View();
        const bool ok = PlanAtOnce(e, m.target, m.command, m.second, t);
        const HigherLimits h = MakeHigherLimits(m.command, m.second);
        // A random start may already exceed the limits, and the move cannot undo that at once. The
        // bounds therefore widen to the start's own values: with a velocity limit of 2 and a start
        // at -3, speeds up to 3 are accepted. Deceleration and jerk come from the higher limits,
        // which the planner may use here.
        const MoveBounds bounds{std::max(m.command.velocity, std::fabs(m.start.velocity)),
                                std::max({m.command.acceleration, h.deceleration, std::fabs(m.start.acceleration)}),
                                h.jerk};
        const std::string within = ok ? CheckTrajectoryWithin(t, bounds) : "";
        const std::string consistent = ok ? CheckKnotsConsistent(t) : "";
        if (!ok || !within.empty() || !consistent.empty() || !SamePosition(t.Last().position, m.target)) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " case " << i << (e == Entry::Build ? " build" : " append") << ": "
                          << m.Describe() << "\n  ok " << ok << " limits: " << within << " knots: " << consistent;
        }
    }
}

// --- Branches of the entry ---------------------------------------------------------

TEST(PlanMoveToPosition, AStopEndingExactlyAtTheTargetIsTheWholeMove) {
    const LimitRecord l = Limits(2, 3, 2, 15);
    const KnotSample s{MakeExtendedPosition(10.0), 1.25, 0.5};
    // The target comes from the same stop computation that the planner is compared with, so it can
    // match exactly; a rounded literal would land slightly to one side and take another branch.
    const ExtendedPosition target = StopEnd(s, l, l);
    KnotBuffer18 buffer;
    buffer.Reset(s);
    buffer.knots[0].time = 5.0;  // the stop slot starts at 0 whatever the knot's time
    StopSlotCache cache{};
    const PlannedMove move = PlanMoveToPosition(target, l, MakeHigherLimits(l, l), buffer.View(), cache);
    EXPECT_FALSE(move.mirrored);
    EXPECT_EQ(move.plan.index, kCompletePlanIndex);
    EXPECT_TRUE(SamePosition(buffer.knots[buffer.count - 1].position, target));
    ASSERT_TRUE(cache.slots[2]);
    const TrajectoryKnot& first = cache.slots[2]->knots[0];
    EXPECT_EQ(first.time, 0.0);
    EXPECT_EQ(first.jerk, 0.0);
    EXPECT_EQ(first.tag, PhaseTag::Start);
    // The stop's first knot is the start state itself, so joining it to the one knot in the buffer
    // must not store that state twice; the counts are then equal.
    EXPECT_EQ(buffer.count, cache.slots[2]->count);
    // The cached stop keeps its own clock from 0, and its times are shifted by the start knot's
    // 5.0 only in the trajectory.
    EXPECT_DOUBLE_EQ(buffer.knots[buffer.count - 1].time, 5.0 + cache.slots[2]->knots[cache.slots[2]->count - 1].time);
}

// The stop from velocity 1 at deceleration 3 and jerk 15 takes 1/3 + 0.2 s and covers about 0.267.
// An offset of -1e-9 thus leaves the target ahead of the start, yet the move is mirrored, because
// the axis cannot stop before passing it and has to come back.
TEST(PlanMoveToPosition, TheSideOfTheStoppingPointDecidesTheMirroring) {
    const LimitRecord l = Limits(2, 3, 3, 15);
    const KnotSample s{MakeExtendedPosition(0.0), 1.0, 0.0};
    const ExtendedPosition end = StopEnd(s, l, l);
    struct Case {
        double offset;
        bool mirrored;
    } cases[] = {{-1e-9, true}, {1e-9, false}, {-0.5, true}, {2.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ExtendedPosition target = end;
        target.AddDouble(c.offset);
        KnotBuffer18 buffer;
        buffer.Reset(s);
        StopSlotCache cache{};
        const PlannedMove move = PlanMoveToPosition(target, l, MakeHigherLimits(l, l), buffer.View(), cache);
        EXPECT_EQ(move.mirrored, c.mirrored);
        EXPECT_NE(move.plan.index, kNoPlanIndex);
        // the trajectory is mirrored in place together with the plan
        EXPECT_EQ(buffer.knots[0].velocity, c.mirrored ? -1.0 : 1.0);
    }
}

// From a moving start inside the limits the entry may tell the side of the
// target by a bound instead of the stop. The mirroring must still follow
// where the stop really ends, and a switch in the first phase must have that
// stop bit for bit as its lower end, mirrored with the problem.
TEST(PlanMoveToPosition, ASideToldWithoutTheStopFollowsTheStopsEnd) {
    std::mt19937_64 rng(0x51de);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int fromStart = 0;
    for (int n = 0; n < 4000; ++n) {
        LimitRecord l = Limits(uniform(0.2, 5), uniform(0.5, 10), uniform(0.5, 10), uniform(1, 100));
        // The copy is taken before the command changes, so when the command deceleration is set
        // equal to the acceleration, the second record keeps the deceleration drawn first.
        // Remainders 1 and 3 raise the second deceleration or jerk, and remainder 2 leaves the
        // records equal.
        LimitRecord second = l;
        if (n % 4 == 0) l.deceleration = l.acceleration;
        if (n % 4 == 1) second.deceleration = l.deceleration * uniform(1.1, 3);
        if (n % 4 == 3) second.jerk = l.jerk * uniform(1.1, 3);
        const double v = uniform(-1, 1) * l.velocity;
        const double a = uniform(-0.5, 0.5) * std::min(l.acceleration, l.deceleration);
        const KnotSample s{MakeExtendedPosition(uniform(-50, 50)), v, a};
        ExtendedPosition target = s.position;
        // far on either side, or just behind or ahead of the start
        target.AddDouble(n % 2 ? uniform(-3, 3) * l.velocity : uniform(-0.05, 0.05));
        SCOPED_TRACE(::testing::Message() << "case " << n);
        const ExtendedPosition end = StopEnd(s, l, second);
        KnotBuffer18 buffer;
        buffer.Reset(s);
        StopSlotCache cache{};
        const PlannedMove move = PlanMoveToPosition(target, l, MakeHigherLimits(l, second), buffer.View(), cache);
        ASSERT_NE(move.plan.index, kNoPlanIndex);
        // A difference of exactly zero counts as not mirrored, in line with the stop being the
        // whole move there.
        EXPECT_EQ(move.mirrored, ExtendedPosition::Subtract(target, end).ToDouble() < 0);
        // the switch lies in the first phase: its lower end stops from the start
        if (!move.plan.IsSearch() || buffer.count != 2) continue;
        const KnotBuffer11& low = EngagedStop(*move.plan.search.bracket.Low().stop);
        KnotBuffer11 stop;
        stop.Reset(s);
        ASSERT_TRUE(AppendStopForLimits(l, MakeHigherLimits(l, second), stop.View()));
        // A mirrored plan holds its stops in negated coordinates, so the stop built here from the
        // unmirrored start must be negated too before the knots can match.
        if (move.mirrored) stop.View().Mirror();
        ASSERT_EQ(low.count, stop.count);
        for (uint64_t i = 0; i < stop.count; ++i) EXPECT_TRUE(planner_test::SameKnot(low.knots[i], stop.knots[i])) << i;
        ++fromStart;
    }
    // Most of the checks above sit behind a continue; this count keeps the test from passing when
    // hardly any case gets to them.
    EXPECT_GT(fromStart, 20);
}

// An ordered comparison with NaN is false, so the outcome depends on which way the side test is
// written. The move must stay unmirrored, which the start velocity of +1 confirms.
TEST(PlanMoveToPosition, ATargetThatIsNotANumberIsTakenAsAhead) {
    const LimitRecord l = Limits(2, 3, 3, 15);
    KnotBuffer18 buffer;
    buffer.Reset(KnotSample{MakeExtendedPosition(0.0), 1.0, 0.0});
    ExtendedPosition target;
    target.remainder = std::numeric_limits<double>::quiet_NaN();
    StopSlotCache cache{};
    const PlannedMove move = PlanMoveToPosition(target, l, MakeHigherLimits(l, l), buffer.View(), cache);
    EXPECT_FALSE(move.mirrored);
    EXPECT_EQ(buffer.knots[0].velocity, 1.0);
}

TEST(PlanMoveToPosition, NoRoomForTheStopGivesNoPlan) {
    const LimitRecord l = Limits(2, 3, 3, 15);
    const KnotSample s{MakeExtendedPosition(0.0), 1.0, 0.0};
    const ExtendedPosition target = StopEnd(s, l, l);
    // Two knots hold the start and one phase, but this stop needs three phases: 0.2 s of ramp,
    // about 0.133 s of hold and 0.2 s of ramp.
    KnotBuffer<2> buffer;
    buffer.Reset(s);
    StopSlotCache cache{};
    const PlannedMove move = PlanMoveToPosition(target, l, MakeHigherLimits(l, l), buffer.View(), cache);
    EXPECT_EQ(move.plan.index, kNoPlanIndex);
    EXPECT_FALSE(move.mirrored);
    KnotBuffer<2> again;
    again.Reset(s);
    EXPECT_FALSE(BuildMoveToTarget(target, l, l, again.View()));
}

TEST(AppendPlannedMove, KeepsTheKnotsBeforeTheStartAndFailsOnlyWhereASnapshotCannotBeTaken) {
    const LimitRecord l = Limits(2, 3, 3, 15);
    // a prefix of twelve knots of constant velocity 1
    KnotBuffer<40> buffer;
    buffer.Reset(KnotSample{MakeExtendedPosition(0.0), 1.0, 0.0});
    // The view works on the buffer's own knots and count, so assigning the prefix back to the
    // buffer later also rewinds what t sees.
    KnotTrajectory t = buffer.View();
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(t.AppendPhase(0.1, 0.0, 0.0, PhaseTag::Free));
    const KnotBuffer<40> prefix = buffer;
    const ExtendedPosition start = t.Last().position;
    const ExtendedPosition stopEnd = StopEnd(t.Last(), l, l);
    // far ahead: cruise and stop, no search, no snapshot needed
    ExtendedPosition far = start;
    // Speeding up from 1 to 2 covers about 0.8 and stopping from 2 about 0.867, so 5.0 leaves room
    // for a cruise at full velocity.
    far.AddDouble(5.0);
    ASSERT_TRUE(AppendPlannedMove(far, l, l, t));
    EXPECT_TRUE(SamePosition(t.Last().position, far));
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(planner_test::SameKnot(buffer.knots[i], prefix.knots[i])) << i;
    // just beyond the stopping point: a search over a trajectory longer than
    // a snapshot can hold
    buffer = prefix;
    ExtendedPosition near = stopEnd;
    // Only about 0.317 remains from the start, far less than the 1.667 needed to reach velocity 2
    // and stop, so the switch has to be searched for.
    near.AddDouble(0.05);
    EXPECT_FALSE(AppendPlannedMove(near, l, l, t));
}

TEST(RunSearchToEnd, TheChosenCandidateEndsAtTheTarget) {
    std::mt19937_64 rng(4242);
    int searched = 0;
    for (int i = 0; i < 400; ++i) {
        const axis_planner_test::RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        KnotBuffer18 buffer;
        buffer.Reset(m.start);
        StopSlotCache cache{};
        PlannedMove move =
            PlanMoveToPosition(m.target, m.command, MakeHigherLimits(m.command, m.second), buffer.View(), cache);
        // Plans that were complete, or whose search was already settled while planning, have
        // nothing left to run.
        if (!move.plan.IsSearch() || move.plan.search.progress.state != SwitchProgressState::Searching) continue;
        ++searched;
        const int32_t end = RunSearchToEnd(move.plan.search);
        const BracketEntry& chosen = end == kUpperEnd ? move.plan.search.bracket.High() : move.plan.search.bracket.Low();
        // The allowed residual grows with the target's size: at a target of 999 it is 1e-6.
        const double scale = 1 + std::fabs(m.target.ToDouble());
        EXPECT_LE(std::fabs(StopResidual(move.plan.search.target, *chosen.stop)), 1e-9 * scale) << m.Describe();
        EXPECT_LE(move.plan.search.iterations, 100u);
        EXPECT_GE(move.plan.search.iterations, 1u);
    }
    // Guards against a run in which nearly every move was skipped.
    EXPECT_GT(searched, 50);
}

TEST(RunSearchToEnd, AClosedBracketEndsAfterOneStep) {
    const LimitRecord l = Limits(10, 1, 1, 2);
    KnotBuffer18 buffer;
    buffer.Reset(KnotSample{MakeExtendedPosition(0.0), 0.0, 0.0});
    StopSlotCache cache{};
    PlannedMove move = PlanMoveToPosition(MakeExtendedPosition(3.0), l, MakeHigherLimits(l, l), buffer.View(), cache);
    ASSERT_TRUE(move.plan.IsSearch());
    SwitchSearch& s = move.plan.search;
    // Narrowing the bracket by hand to 5e-13 leaves nothing worth dividing; the search must still
    // take one step and then end rather than go on to its iteration limit.
    s.bracket.High().x = s.bracket.Low().x + 5e-13;
    RunSearchToEnd(s);
    EXPECT_EQ(s.iterations, 1u);
}

}  // namespace
