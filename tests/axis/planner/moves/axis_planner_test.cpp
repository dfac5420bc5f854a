/*
 * Drives AxisPlanner as a cyclic task would and judges the stream of outputs as well as the
 * planned knots. MakePlanner builds a planner that starts at kStartNs, and RunCycles calls
 * Evaluate once per cycle, feeding a StreamChecker, until the plan is complete and the end instant
 * comes back. Only then is the trajectory compared with the limits, the target and, from rest, the
 * closed-form duration. Planning happens inside Evaluate, so the plan, its mirrored flag and its
 * knots are read after the first call. Further tests cover mirror symmetry, searches spread over
 * cycles, bit-exact shortcuts, allocations and the profile move slot.
 */
#include "axis/planner/moves/axis_planner.h"
#include "axis/planner/moves/plan_realisation.h"
#include "profiles/point_to_point/point_to_point.h"
#include "axis/planner/transitions/stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>
#include <string>

#include "axis_planner_test_support.h"
#include "ortelia/ortelia.h"
#include "axis/planner_test_support.h"
#include "runtime/services/fatal.h"

namespace {

using axis_planner_test::CheckKnotsConsistent;
using axis_planner_test::CheckTrajectoryWithin;
using axis_planner_test::MoveBounds;
using axis_planner_test::RandomMove;
using axis_planner_test::RestToRestDuration;
using axis_planner_test::StreamChecker;
using planner_test::BitEqual;

constexpr int64_t kStartNs = 1'000'000'000'000;  // the task clock is far from 0
constexpr int64_t kCycle1ms = 1'000'000;
constexpr int64_t kCycle250us = 250'000;

// Stricter than equal values: the same position split differently between millions and remainder
// does not match, nor does a remainder of -0.0 against 0.0.
bool SamePosition(const ExtendedPosition& a, const ExtendedPosition& b) {
    return a.millions == b.millions && BitEqual(a.remainder, b.remainder);
}

// The bounds a move may use: the command's limits, what the start state
// already uses, and the higher deceleration and jerk of the stops.
MoveBounds BoundsOf(const RandomMove& m) {
    // A start at velocity 3 under a limit of 2 cannot obey the limit at once, so the bound becomes
    // 3. The same holds for the start's acceleration, whose size is compared with both the
    // acceleration and the higher deceleration.
    const HigherLimits h = MakeHigherLimits(m.command, m.second);
    return MoveBounds{std::max(m.command.velocity, std::fabs(m.start.velocity)),
                      std::max({m.command.acceleration, h.deceleration, std::fabs(m.start.acceleration)}), h.jerk};
}

// An empty failure means the move reached its end; otherwise last holds the output of the cycle at
// which the run was given up.
struct CycleRun {
    std::string failure;
    PlannerOutput last{};
    uint64_t cycles = 0;
    uint64_t pendingCycles = 0;  // cycles evaluated while the search was still running
};

// Evaluates the planner once per cycle until it returns its end instant,
// checking that the stream is the sampling of one jerk-bounded motion.
CycleRun RunCycles(AxisPlanner& p, int64_t cycleNs, double jerkBound, double maxSeconds) {
    CycleRun run;
    // the first cycle lies at the start instant itself
    StreamChecker stream{static_cast<double>(cycleNs) * 1e-9, jerkBound};
    // Turns the time allowance into cycles: 60 s at 250 us are 240,000. It keeps a planner that
    // never ends from hanging the test.
    const auto limit = static_cast<uint64_t>(maxSeconds * 1e9 / static_cast<double>(cycleNs));
    for (uint64_t k = 0; k <= limit; ++k) {
        const int64_t now = kStartNs + static_cast<int64_t>(k) * cycleNs;
        run.last = p.Evaluate(now);
        ++run.cycles;
        // The flag is read after Evaluate, so the cycle that finishes the search is not counted as
        // pending.
        if (!p.complete) ++run.pendingCycles;
        // Checked before the end is tested, so a jump onto the target in the very last cycle is
        // caught too.
        stream.Add(run.last.state);
        if (!stream.failure.empty()) {
            run.failure = stream.failure;
            return run;
        }
        // The time is a variant: index 0 carries the end instant as a PlannerTime, index 1 the
        // current nanoseconds. Both conditions are needed, as only a complete plan has a final
        // end.
        if (p.complete && run.last.time.index() == 0) return run;
    }
    run.failure = "did not end in time";
    return run;
}

std::unique_ptr<AxisPlanner> MakePlanner(const RandomMove& m) {
    return std::make_unique<AxisPlanner>(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
}

// The move ended where it must: at the target, bit for bit, at rest.
void ExpectEndsAtTarget(const CycleRun& run, const RandomMove& m) {
    // The position has to match in every bit, whereas velocity and acceleration may keep a
    // rounding rest of up to 1e-12.
    EXPECT_TRUE(SamePosition(run.last.state.position, m.target))
        << "ends at " << run.last.state.position.ToDouble() << " for target " << m.target.ToDouble();
    EXPECT_NEAR(run.last.state.velocity, 0.0, 1e-12);
    EXPECT_NEAR(run.last.state.acceleration, 0.0, 1e-12);
}

LimitRecord Limits(double v, double a, double d, double j) { return LimitRecord{v, a, d, j}; }

// --- Rest-to-rest moves against the closed-form duration --------------------

struct RestCase {
    const char* name;
    double distance;
    LimitRecord command;
    LimitRecord second;
};

TEST(AxisPlanner, RestToRestMovesAreTimeOptimalAndEndAtTheTarget) {
    const RestCase cases[] = {
        {"long cruise, symmetric", 25.0, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"no cruise, acceleration reached", 1.2, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"no cruise, acceleration not reached", 0.05, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"asymmetric, long", 12.0, Limits(1.5, 5, 2, 30), Limits(1.5, 5, 2, 30)},
        {"asymmetric, short", 0.4, Limits(1.5, 5, 2, 30), Limits(1.5, 5, 2, 30)},
        {"deceleration above acceleration", 0.9, Limits(3, 1, 6, 8), Limits(3, 1, 6, 8)},
        {"higher deceleration in the second record", 0.7, Limits(2, 3, 3, 15), Limits(2, 3, 6, 15)},
        {"higher jerk in the second record", 0.7, Limits(2, 3, 2, 15), Limits(2, 3, 2, 45)},
        {"higher jerk, long", 9.0, Limits(2, 3, 2, 15), Limits(2, 5, 5, 45)},
        {"tiny", 1e-5, Limits(1, 2, 2, 10), Limits(1, 2, 2, 10)},
    };
    for (const RestCase& c : cases) {
        for (int64_t cycle : {kCycle1ms, kCycle250us}) {
            for (double sign : {1.0, -1.0}) {
                SCOPED_TRACE(std::string(c.name) + (cycle == kCycle1ms ? " at 1 ms" : " at 250 us") +
                             (sign > 0 ? " forward" : " backward"));
                // Value-initialised, so the start velocity and acceleration are 0 and only the
                // positions and limits need setting.
                RandomMove m{};
                m.start.position = MakeExtendedPosition(123.25);
                m.target = m.start.position;
                m.target.AddDouble(sign * c.distance);
                m.command = c.command;
                m.second = c.second;
                std::unique_ptr<AxisPlanner> p = MakePlanner(m);
                // The stream is checked with the higher jerk of the two records; the tighter check
                // against the command's own jerk follows on the knots.
                const CycleRun run = RunCycles(*p, cycle, BoundsOf(m).jerk, 60.0);
                ASSERT_EQ(run.failure, "");
                ExpectEndsAtTarget(run, m);
                KnotTrajectory t = p->trajectory.View();
                const double duration = t.Last().time - t.First().time;
                // The long cruise case must take 25 / 2 + 2 / 4 + 4 / 20 = 13.2 s. The reference
                // sees only the command, so cases with a higher second record also show that the
                // second record does not shorten a move from rest.
                EXPECT_NEAR(duration, RestToRestDuration(c.distance, c.command), 1e-9 * (1 + duration));
                // from rest nothing needs the higher limits
                const MoveBounds own{c.command.velocity, std::max(c.command.acceleration, c.command.deceleration),
                                     c.command.jerk};
                EXPECT_EQ(CheckTrajectoryWithin(t, own), "");
                EXPECT_EQ(CheckKnotsConsistent(t), "");
            }
        }
    }
}

// --- Moves from a moving start ----------------------------------------------

struct MovingCase {
    const char* name;
    double velocity, acceleration;
    double distance;  // target minus start position
    LimitRecord command;
    LimitRecord second;
};

// The stopping distance of a plain stop from (v, 0) under D and J: the
// deceleration profile is point-symmetric, so the distance is v times half
// the duration.
double StoppingDistance(double v, const LimitRecord& l) {
    // From velocity 1 under 4 and 20 the stop lasts 1 / 4 + 4 / 20 = 0.45 s and covers 0.225. That
    // is why a target 0.3 ahead needs no reversal, while from velocity 1.5 the stop covers about
    // 0.43 and a target 0.1 ahead does.
    return static_cast<double>(axis_planner_test::RampDistance(v, l.deceleration, l.jerk));
}

TEST(AxisPlanner, MovesFromAMovingStartEndAtTheTargetAndTurnOnce) {
    const MovingCase cases[] = {
        {"ahead, cruise", 1.0, 0.0, 10.0, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"ahead, slow down first", 3.0, 0.0, 10.0, Limits(2, 4, 4, 20), Limits(2, 4, 6, 20)},
        {"ahead, accelerating", 0.5, 2.0, 3.0, Limits(2, 4, 3, 20), Limits(2, 4, 3, 20)},
        {"ahead, just beyond the stop", 1.0, 0.0, 0.3, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"behind the stop, must reverse", 1.5, 0.0, 0.1, Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {"behind the start, must reverse", 1.5, 0.0, -2.0, Limits(2, 3, 2, 15), Limits(2, 3, 2, 15)},
        {"reverse, braking", 1.0, -1.0, 0.0, Limits(2, 3, 3, 15), Limits(2, 3, 5, 15)},
        {"reverse, higher jerk", 1.8, 1.0, -0.5, Limits(2, 3, 3, 15), Limits(2, 3, 5, 40)},
        {"moving away from the target", -1.0, 0.0, 4.0, Limits(2, 4, 2, 20), Limits(2, 4, 2, 20)},
    };
    for (const MovingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RandomMove m{};
        m.start = KnotSample{MakeExtendedPosition(-40.5), c.velocity, c.acceleration};
        m.target = m.start.position;
        m.target.AddDouble(c.distance);
        m.command = c.command;
        m.second = c.second;
        std::unique_ptr<AxisPlanner> p = MakePlanner(m);
        const CycleRun run = RunCycles(*p, kCycle1ms, BoundsOf(m).jerk, 60.0);
        ASSERT_EQ(run.failure, "");
        ExpectEndsAtTarget(run, m);
        KnotTrajectory t = p->trajectory.View();
        EXPECT_EQ(CheckTrajectoryWithin(t, BoundsOf(m)), "");
        EXPECT_EQ(CheckKnotsConsistent(t), "");
        // a plan completed at once keeps its trajectory in the mirrored frame
        const double frame = p->mirrored ? -1.0 : 1.0;
        // After the axis has turned towards the target it never turns again:
        // at most one sign change of the velocity.
        int turns = 0;
        // Holds the last velocity that was not 0. Knots at 1.5, 0, -1 therefore count as one turn,
        // where comparing neighbours alone would find none.
        double previous = t.knots[0].velocity;
        for (uint64_t i = 1; i < t.Count(); ++i) {
            const double v = t.knots[i].velocity;
            if ((previous > 0 && v < 0) || (previous < 0 && v > 0)) ++turns;
            if (v != 0) previous = v;
        }
        EXPECT_LE(turns, 1);
        // StoppingDistance holds only for a start without acceleration, and the turning point is
        // sought as a maximum, so the start must also move in the positive direction.
        if (c.acceleration == 0 && c.velocity > 0 && c.distance < StoppingDistance(c.velocity, c.command)) {
            // The stop alone would overshoot: the axis turns once, at a point
            // beyond the target and not beyond the plain stop's end.
            EXPECT_EQ(turns, 1);
            // The farthest knot in the axis direction. The frame factor undoes the mirroring;
            // without it a mirrored plan would deliver its smallest position here.
            double turn = -1e300;
            for (uint64_t i = 0; i < t.Count(); ++i) turn = std::max(turn, frame * t.knots[i].position.ToDouble());
            const double start = m.start.position.ToDouble();
            EXPECT_GT(turn, m.target.ToDouble());
            // The position is measured from the start because the stopping distance is. The
            // allowance covers the rounding of both.
            EXPECT_LE(turn - start, StoppingDistance(c.velocity, c.command) * (1 + 1e-9) + 1e-9);
        }
    }
}

// A target within a few ulps of where the stop from a moving start ends:
// whichever side of the stop's end it lies, the axis must reach it within
// its limits, not hold a moving state with a frozen position.
struct UlpsCase {
    double position, velocity, acceleration;
    LimitRecord command, second;
};

// Runs the move to each target from 4 ulps before to 4 ulps beyond the end
// of the stop from the start, at both cycle times.
void ExpectTargetsAroundTheStopsEndReached(const UlpsCase& c) {
    RandomMove m{};
    m.start = KnotSample{MakeExtendedPosition(c.position), c.velocity, c.acceleration};
    m.command = c.command;
    m.second = c.second;
    KnotBuffer11 stop;
    stop.Reset(m.start);
    // The end of the stop comes from the same stop function and the same pair of limits, so the
    // targets sit around the computed end to the last bit, not around a rounded formula.
    ASSERT_TRUE(AppendStopForLimits(m.command, MakeHigherLimits(m.command, m.second), stop.View()));
    const ExtendedPosition end = stop.knots[stop.count - 1].position;
    // an acceleration along the velocity carries it on by a^2 / 2j
    MoveBounds bounds = BoundsOf(m);
    // Example: velocity 2.5 with acceleration 1 and jerk 20 rises by 1 / 40 to 2.525 before it can
    // fall. If the two signs differ, the acceleration already brakes and the start velocity stays
    // the peak.
    if (c.velocity * c.acceleration > 0)
        bounds.velocity = std::max(bounds.velocity, std::fabs(c.velocity) + c.acceleration * c.acceleration /
                                                                              (2 * m.command.jerk));
    // Zero is included: the inner loop then does not run and the target is the stop's end itself.
    for (int ulps = -4; ulps <= 4; ++ulps) {
        m.target = end;
        // Steps the remainder alone, so one step is the spacing of doubles at the remainder's
        // size, much finer than at the size of the whole position.
        for (int u = 0; u < std::abs(ulps); ++u)
            m.target.remainder = std::nextafter(m.target.remainder, ulps > 0 ? 1e300 : -1e300);
        for (int64_t cycle : {kCycle1ms, kCycle250us}) {
            SCOPED_TRACE(::testing::Message() << ulps << " ulps, cycle " << cycle << ": " << m.Describe());
            // A new planner for each cycle time, since a planner keeps its plan and its progress.
            std::unique_ptr<AxisPlanner> p = MakePlanner(m);
            const CycleRun run = RunCycles(*p, cycle, bounds.jerk, 30.0);
            ASSERT_EQ(run.failure, "");
            ExpectEndsAtTarget(run, m);
            EXPECT_EQ(CheckTrajectoryWithin(p->trajectory.View(), bounds), "");
            EXPECT_EQ(CheckKnotsConsistent(p->trajectory.View()), "");
        }
    }
}

TEST(AxisPlanner, TargetsWithinUlpsOfTheStopsEndAreReached) {
    struct Start {
        const char* name;
        double velocity, acceleration;
    } starts[] = {
        {"cruising inside the limit", 1.2, 0.0},
        {"at the velocity limit", 2.0, 0.0},
        {"accelerating", 0.8, 1.5},
        {"braking", 1.5, -2.0},
        {"beyond the velocity limit", 3.0, 0.0},
        {"beyond the limit and braking", 2.6, -1.0},
        {"beyond the limit, accelerating", 2.5, 1.0},
    };
    // The second record first equals the command, then raises the deceleration only, then
    // deceleration and jerk, so that the stop is built from different pairs of limits.
    const LimitRecord limitSets[][2] = {
        {Limits(2, 4, 4, 20), Limits(2, 4, 4, 20)},
        {Limits(2, 3, 2, 15), Limits(2, 3, 5, 15)},
        {Limits(2, 3, 2, 15), Limits(2, 3, 5, 40)},
    };
    // Seven starts, three limit sets, nine targets and two cycle times make 378 runs.
    for (const Start& st : starts) {
        for (const auto& limits : limitSets) {
            SCOPED_TRACE(st.name);
            ExpectTargetsAroundTheStopsEndReached({17.125, st.velocity, st.acceleration, limits[0], limits[1]});
        }
    }
}

TEST(AxisPlanner, TargetsWithinUlpsOfTheStopsEndAfterARampOntoTheLimit) {
    // Starts whose acceleration ramps down to 0 exactly at the velocity
    // limit: the stop begins with that very ramp, so the velocity phase
    // holds no phase to begin braking in; these left the axis moving with
    // a frozen position.
    const UlpsCase cases[] = {
        {1.9063828604842854, -4.0475695219993595, -5.6948622541871314,
         {4.2902917112853665, 4.0500732843700273, 7.5611105676785479, 66.807769387640136},
         {4.2902917112853665, 4.0500732843700273, 7.5611105676785479, 66.807769387640136}},
        {0.38324074778064698, -2.0044994314470688, -3.1049034815224141,
         {2.0703879786407469, 2.4038860612330439, 9.2322545415653039, 73.157066289776893},
         {2.0703879786407469, 2.4038860612330439, 26.640750961290898, 162.91571274804775}},
        {16.177099565567005, -1.4049266147020107, -3.4844082047363383,
         {1.4982110534213728, 9.4220559234642103, 3.5112262019097509, 65.075701284752014},
         {1.4982110534213728, 9.4220559234642103, 3.5112262019097509, 65.075701284752014}},
        {-67.382314178047224, 3.0536848637010556, 7.8676380359303435,
         {4.0396319126427596, 9.7523362330700785, 1.4225204175922976, 31.391000323424986},
         {4.0396319126427596, 9.7523362330700785, 1.4225204175922976, 31.391000323424986}},
        {-0.08167106426212456, -2.1348769805564967, 3.6362775419191773,
         {0.3259991914779396, 4.9962400009178314, 2.8688212246446296, 2.686546058702044},
         {0.3259991914779396, 4.9962400009178314, 8.1383061675857267, 2.686546058702044}},
        {-18.066138854781315, 1.4867796170227763, 5.567431033655077,
         {2.6976457880965516, 6.5938138739309089, 9.0312531508361573, 12.799221356980622},
         {2.6976457880965516, 6.5938138739309089, 9.0312531508361573, 27.87639362672741}},
        {-1.3037040881526707, 2.5149251352287529, 0.44695252215171832,
         {2.5163295806227501, 1.6829861474854539, 1.6829861474854539, 71.119374918960716},
         {2.5163295806227501, 1.6829861474854539, 1.6829861474854539, 71.119374918960716}},
        {2.2840235878104096, -3.182151275360074, -4.3257433356714108,
         {3.5289225820104964, 9.2946547783608047, 5.0503891144189916, 26.980397523156537},
         {3.5289225820104964, 9.2946547783608047, 13.788791380658004, 53.124420375248761}},
    };
    // In the first case 4.0476 + 5.6949^2 / (2 * 66.808) = 4.2903, which is the velocity limit.
    // The digits of the table must not be shortened: a rounded start would no longer ramp exactly
    // onto its limit.
    for (const UlpsCase& c : cases) ExpectTargetsAroundTheStopsEndReached(c);
}

// --- Mirror symmetry ----------------------------------------------------------

TEST(AxisPlanner, AMirroredMoveEqualsTheNegatedOne) {
    std::mt19937_64 rng(0x5eed0a5);
    for (int i = 0; i < 200; ++i) {
        const RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        RandomMove n = m;
        // Position, velocity, acceleration and target all change sign, while the limits stay: they
        // are magnitudes and hold for both directions.
        n.start.position = ExtendedPosition::Negate(m.start.position);
        n.start.velocity = -m.start.velocity;
        n.start.acceleration = -m.start.acceleration;
        n.target = ExtendedPosition::Negate(m.target);
        std::unique_ptr<AxisPlanner> a = MakePlanner(m);
        std::unique_ptr<AxisPlanner> b = MakePlanner(n);
        // Covers at most 20 s of motion; a longer move is compared over that stretch.
        for (int64_t k = 0; k < 20000; ++k) {
            const int64_t now = kStartNs + k * kCycle1ms;
            const PlannerOutput x = a->Evaluate(now);
            const PlannerOutput y = b->Evaluate(now);
            // The comparison is bit for bit, so a state of 0.0 in one direction has to be -0.0 in
            // the other. It covers the cycles in which a search is still pending as well as those
            // after it.
            ASSERT_TRUE(SamePosition(y.state.position, ExtendedPosition::Negate(x.state.position)) &&
                        BitEqual(y.state.velocity, -x.state.velocity) &&
                        BitEqual(y.state.acceleration, -x.state.acceleration))
                << "case " << i << " cycle " << k << ": " << m.Describe();
            // Asking one planner is enough, because the states of both have just been found equal.
            if (x.time.index() == 0 && a->complete) break;
        }
    }
}

// --- The search spread over the cycles ------------------------------------------

TEST(AxisPlanner, ASearchPendingOverCyclesGivesAContinuousStream) {
    // A long acceleration phase before the switch: the first cycle plans and
    // pauses the search, which then makes at least one step per cycle.
    RandomMove m{};
    m.start = KnotSample{MakeExtendedPosition(0.0), 0.0, 0.0};
    // With these limits the velocity peaks at 1.5, far below 10: 1.5 * (1.5 / 1 + 1 / 2) = 3.
    // There is no cruise, the move lasts 4 s, and braking starts after 2 s.
    m.target = MakeExtendedPosition(3.0);
    m.command = Limits(10, 1, 1, 2);
    m.second = m.command;
    for (int64_t cycle : {kCycle1ms, kCycle250us}) {
        SCOPED_TRACE(cycle);
        std::unique_ptr<AxisPlanner> p = MakePlanner(m);
        const PlannerOutput first = p->Evaluate(kStartNs);
        EXPECT_FALSE(p->complete);  // the switch lies seconds ahead
        EXPECT_TRUE(SamePosition(first.state.position, m.start.position));
        EXPECT_EQ(first.state.velocity, 0.0);
        // A fresh planner, because p has already had its first cycle and would start the run with
        // its plan made.
        std::unique_ptr<AxisPlanner> q = MakePlanner(m);
        const CycleRun run = RunCycles(*q, cycle, m.command.jerk, 60.0);
        ASSERT_EQ(run.failure, "");
        // At least two cycles have to pass with the search open; otherwise the stream would say
        // nothing about the hand-over from the pending to the complete plan.
        EXPECT_GE(run.pendingCycles, 2u);
        ExpectEndsAtTarget(run, m);
        KnotTrajectory t = q->trajectory.View();
        EXPECT_NEAR(t.Last().time - t.First().time, RestToRestDuration(3.0, m.command), 1e-9);
    }
}

TEST(AxisPlanner, AMirroredPendingPlanReturnsStatesInTheAxisDirection) {
    RandomMove m{};
    m.start = KnotSample{MakeExtendedPosition(5.0), 0.0, 0.0};
    // The target lies below the start, which makes the planner work in the mirrored frame.
    m.target = MakeExtendedPosition(2.0);
    m.command = Limits(10, 1, 1, 2);
    m.second = m.command;
    std::unique_ptr<AxisPlanner> p = MakePlanner(m);
    p->Evaluate(kStartNs);
    ASSERT_FALSE(p->complete);
    ASSERT_TRUE(p->mirrored);
    // Half a second in, jerk -2 has brought the acceleration to -1, the velocity to -0.25 and the
    // position to about 4.958. Outputs left in the mirrored frame would show the opposite signs.
    const PlannerOutput out = p->Evaluate(kStartNs + 500 * kCycle1ms);
    EXPECT_LT(out.state.velocity, 0.0);
    EXPECT_LT(out.state.acceleration, 0.0);
    EXPECT_LT(out.state.position.ToDouble(), 5.0);
}

// --- Output instants ---------------------------------------------------------------

TEST(AxisPlanner, OutputInstantIsTheCurrentTimeInsideAndTheEndInstantAfter) {
    RandomMove m{};
    m.start = KnotSample{MakeExtendedPosition(1.0), 0.0, 0.0};
    m.target = MakeExtendedPosition(21.0);  // cruise and stop: complete at once
    m.command = Limits(2, 4, 4, 20);
    m.second = m.command;
    std::unique_ptr<AxisPlanner> p = MakePlanner(m);
    const PlannerOutput atStart = p->Evaluate(kStartNs);
    // elapsed 0 evaluates the first knot: the start state itself
    EXPECT_TRUE(SamePosition(atStart.state.position, m.start.position));
    ASSERT_EQ(atStart.time.index(), 1u);
    EXPECT_EQ(std::get<1>(atStart.time), kStartNs);
    ASSERT_TRUE(p->complete);
    KnotTrajectory t = p->trajectory.View();
    const double duration = t.Last().time - t.First().time;
    // The move lasts 20 / 2 + 2 / 4 + 4 / 20 = 10.7 s, so this instant lies a full second after
    // its end.
    const PlannerOutput after = p->Evaluate(kStartNs + static_cast<int64_t>((duration + 1.0) * 1e9));
    ASSERT_EQ(after.time.index(), 0u);
    // The end instant is kept as the plan's base plus an offset of 10.7 s. It does not follow the
    // time asked for, so later calls can report the same end.
    EXPECT_EQ(std::get<0>(after.time).base, kStartNs);
    EXPECT_DOUBLE_EQ(std::get<0>(after.time).offset, duration);
    EXPECT_TRUE(SamePosition(after.state.position, m.target));
    EXPECT_EQ(p->lastTime.base, kStartNs);
}

// A complete plan's cycles keep the interval they last found and its
// shortcut: whatever the order of the instants (forwards in cycles, jumps
// back, repeats, the knots' own instants and their neighbours, past the
// end and back), each state is the knots' own evaluation at the elapsed
// time, in the axis direction.
TEST(AxisPlanner, CyclesOfACompletePlanAreTheKnotsEvaluationInAnyOrder) {
    std::mt19937_64 rng(0xc1c1e);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int compared = 0;
    for (int i = 0; i < 120; ++i) {
        const RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        std::unique_ptr<AxisPlanner> p = MakePlanner(m);
        // The test of k makes sure that Evaluate runs at least once, since nothing is planned
        // before the first call. The loop then goes on only until a pending search has finished.
        for (int64_t k = 0; k < 200000 && !(k > 0 && p->complete); ++k) p->Evaluate(kStartNs + k * kCycle1ms);
        ASSERT_TRUE(p->complete && p->planned) << m.Describe();
        const KnotTrajectory t = p->trajectory.View();
        const double end = t.Last().time;
        std::vector<int64_t> instants;
        // A hundred evenly spaced instants in rising order, as a cyclic task would ask for them.
        for (int k = 0; k < 100; ++k) instants.push_back(static_cast<int64_t>(end * 1e9 * k / 100));
        // Random order now, with up to 5 percent beyond the end, so the remembered interval has to
        // be left in both directions.
        for (int k = 0; k < 40; ++k) instants.push_back(static_cast<int64_t>(end * 1e9 * unit(rng) * 1.05));
        // A knot's time rarely falls on a whole nanosecond. The instant below it and one on each
        // side put samples on both sides of the change from one interval to the next.
        for (uint64_t k = 0; k < t.Count(); ++k)
            for (int64_t d : {-1, 0, 1}) instants.push_back(static_cast<int64_t>(std::floor(t.knots[k].time * 1e9)) + d);
        instants.push_back(instants.front());
        for (int64_t span : instants) {
            // The first knot lies at elapsed time 0, so its neighbour at -1 ns would be before the
            // plan, which is fatal.
            if (span < 0) continue;
            const int64_t now = kStartNs + span;
            const PlannerOutput o = p->Evaluate(now);
            // Taken from the planner itself, so that both evaluations see the same rounded time;
            // another formula could differ in the last bit.
            const double elapsed = p->Elapsed(now);
            const std::optional<KnotSample> want = t.Evaluate(elapsed);
            if (!want) continue;  // after the end: the last knot, tested elsewhere
            KnotSample w = *want;
            // The knots are in the planner's own frame, but outputs are in the axis direction.
            if (p->mirrored) w = KnotSample{ExtendedPosition::Negate(w.position), -w.velocity, -w.acceleration};
            ASSERT_TRUE(BitEqual(o.state.position.remainder, w.position.remainder) &&
                        o.state.position.millions == w.position.millions && BitEqual(o.state.velocity, w.velocity) &&
                        BitEqual(o.state.acceleration, w.acceleration))
                << m.Describe() << " at " << span << " ns";
            ++compared;
        }
    }
    // The 120 moves contribute at least 140 instants each, 16,800 in all. The bound shows that the
    // instants skipped above stay few.
    EXPECT_GT(compared, 15000);
}

bool SameSample(const KnotSample& a, const KnotSample& b) {
    return SamePosition(a.position, b.position) && BitEqual(a.velocity, b.velocity) &&
           BitEqual(a.acceleration, b.acceleration);
}

// The first cycle's sample at the plan's start skips the knot search and
// the jerk's division: it must be the knot evaluation's sample bit for bit,
// signed zeros, million edges and jerks of every kind included, and it must
// be taken only where that evaluation would take the forward part.
TEST(AxisPlanner, TheSampleAtThePlanStartIsTheKnotEvaluationBitForBit) {
    const double remainders[] = {0.0, -0.0, 1.25, -3.5e-7, 499999.9999999999, -499999.99, 500000.0, 1e-300};
    const int64_t millions[] = {0, -4, INT64_MAX, INT64_MIN};
    const double states[] = {0.0, -0.0, 1.5, -2.25, 1e-310, -1e300};
    const double jerks[] = {0.0, -0.0, 3.0, -7.5, 1e-320, -4.9e-324, 1e308, INFINITY, -INFINITY, NAN, -NAN};
    const double seconds[] = {0.25, 1e-280, 3e200};
    // All combinations are tried, 4 * 8 * 6 * 6 * 11 * 3 = 38,016 of them.
    for (int64_t mil : millions)
        for (double r : remainders)
            for (double v : states)
                for (double a : states)
                    for (double j : jerks)
                        for (double t1 : seconds) {
                            KnotBuffer7 b;
                            b.Reset(KnotSample{ExtendedPosition{mil, r}, v, a});
                            b.knots[1] = b.knots[0];
                            b.knots[1].time = t1;
                            // The jerk of an interval is stored in the knot that ends it, so the
                            // jerk acting from time 0 belongs to knot 1.
                            b.knots[1].jerk = j;
                            // A third knot makes the first interval an inner one, so the end of
                            // the plan lies clearly behind it.
                            b.knots[2] = b.knots[1];
                            b.knots[2].time = 2 * t1;
                            b.count = 3;
                            const KnotTrajectory t = b.View();
                            ASSERT_TRUE(SampleAtPlanStart(t, 0.0, 1));
                            // The hint names the interval by its end knot: 1 stands for the
                            // stretch from knot 0 to knot 1.
                            uint64_t hint = 1;
                            const std::optional<KnotSample> want = EvaluateKnotsFrom(t, 0.0, hint);
                            ASSERT_TRUE(want.has_value());
                            ASSERT_TRUE(SameSample(PlanStartSample(t), *want))
                                << mil << " " << r << " " << v << " " << a << " " << j << " " << t1;
                        }

    // Where the evaluation would search, blend or end, the shortcut is not taken.
    KnotBuffer7 b;
    b.Reset(KnotSample{ExtendedPosition{0, 1.0}, 0.5, 0.25});
    b.knots[1] = b.knots[0];
    b.knots[1].time = 1.0;
    b.knots[1].jerk = 2.0;
    b.count = 2;
    const KnotTrajectory t = b.View();
    EXPECT_TRUE(SampleAtPlanStart(t, 0.0, 1));
    // Equal to 0.0 in a comparison, yet refused: the elapsed time has to be positive zero.
    EXPECT_FALSE(SampleAtPlanStart(t, -0.0, 1));
    EXPECT_FALSE(SampleAtPlanStart(t, 1e-300, 1));
    // Any hint but 1 says that the remembered interval is not the first, so the shortcut has to
    // leave the answer to the evaluation.
    EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 2));
    EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 0));
    // The first interval needs a positive, finite length that is a normal number. 1e-310 is below
    // the smallest normal double, about 2.2e-308, and is refused, while the 1e-280 used above is
    // accepted.
    for (double t1 : {0.0, -1.0, 1e-310, double{INFINITY}, double{NAN}}) {
        b.knots[1].time = t1;
        EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 1)) << t1;
    }
    b.knots[1].time = 1.0;
    // The plan has to start at 0 exactly; even 1e-300 is too late.
    b.knots[0].time = 1e-300;
    EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 1));
    // For the knot's time, unlike the elapsed time, a negative zero is accepted.
    b.knots[0].time = -0.0;
    EXPECT_TRUE(SampleAtPlanStart(t, 0.0, 1));
    b.count = 1;
    // A single knot has no interval to sample.
    EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 1));
    b.count = 3;
    b.knots[2] = b.knots[1];
    // The last knot now ends the plan at -1, so time 0 already lies past the end although the
    // first interval looks valid.
    b.knots[2].time = -1.0;
    EXPECT_FALSE(SampleAtPlanStart(t, 0.0, 1));
}

// The same through the planner: the first output of moves from starts
// with signed zeros, mirrored or not, is the evaluation of its knots.
TEST(AxisPlanner, TheFirstOutputIsTheKnotEvaluationAtTheStart) {
    const LimitRecord l{2.0, 3.0, 3.0, 20.0};
    // The spans cover a target ahead, one behind, and one so near that a start at velocity 0.5
    // passes it, so both frames and reversing plans occur.
    for (double r : {0.0, -0.0, 7.5})
        for (double v : {0.0, -0.0, 0.5, -0.5})
            for (double a : {0.0, -0.0, 1.0})
                for (double span : {4.0, -4.0, 0.01}) {
                    const KnotSample start{ExtendedPosition{3, r}, v, a};
                    ExtendedPosition target = start.position;
                    target.AddDouble(span);
                    AxisPlanner p(start, PlannerTime{kStartNs, 0.0}, target, l, l);
                    const PlannerOutput o = p.Evaluate(kStartNs);
                    // The reference starts from the first interval and reads the knots directly,
                    // without the planner's remembered state.
                    uint64_t hint = 1;
                    const std::optional<KnotSample> want = EvaluateKnotsFrom(p.trajectory.View(), 0.0, hint);
                    ASSERT_TRUE(want.has_value());
                    KnotSample w = *want;
                    if (p.mirrored) w = KnotSample{ExtendedPosition::Negate(w.position), -w.velocity, -w.acceleration};
                    EXPECT_TRUE(SameSample(o.state, w)) << r << " " << v << " " << a << " " << span;
                }
}

TEST(AxisPlanner, ATimeBeforeThePlanStartIsFatal) {
    RandomMove m{};
    m.target = MakeExtendedPosition(1.0);
    m.command = Limits(2, 4, 4, 20);
    m.second = m.command;
    std::unique_ptr<AxisPlanner> p = MakePlanner(m);
    // The plan is made at its start instant first, so the next call asks for a time 1 us before an
    // existing plan.
    p->Evaluate(kStartNs);
    EXPECT_EQ(planner_test::RaisedCode([&] { p->Evaluate(kStartNs - 1000); }), kRaiseEmptyValue);
}

TEST(AxisPlanner, ElapsedTimeIsTheRoundedQuotientOfTheNanoseconds) {
    RandomMove m{};
    m.target = MakeExtendedPosition(1.0);
    m.command = Limits(2, 4, 4, 20);
    m.second = m.command;
    std::unique_ptr<AxisPlanner> p = MakePlanner(m);
    // a division by 1e9 is correctly rounded; spans where a product with
    // 1e-9 is not
    for (int64_t span : {int64_t{7'750'000'000}, int64_t{3}, int64_t{999'999'999}, int64_t{123'456'789'012},
                         int64_t{1'000'000'000'000'000}}) {
        // Elapsed is tested alone: the plan start is written directly and no Evaluate is needed.
        p->planStart = PlannerTime{kStartNs, 0.0};
        EXPECT_TRUE(BitEqual(p->Elapsed(kStartNs + span), static_cast<double>(span) / 1e9)) << span;
        p->planStart = PlannerTime{kStartNs, 0.25};
        // The nanoseconds are divided first and the offset is taken off afterwards. Each step
        // rounds once, so another order could change the last bit.
        EXPECT_TRUE(BitEqual(p->Elapsed(kStartNs + span + 250'000'000), static_cast<double>(span + 250'000'000) / 1e9 - 0.25))
            << span;
    }
    p->planStart = PlannerTime{kStartNs, 0.0};
    // 7.75 is a binary fraction, so the result can be compared without a tolerance.
    EXPECT_EQ(p->Elapsed(kStartNs + 7'750'000'000), 7.75);
}

TEST(AxisPlanner, TheCycleSpansLieInsideTheirPartsAndMissFewNanoseconds) {
    // Every span near each bound, against the elapsed times it gives: a span
    // a part takes must give a time in the part; the exact bound, the first
    // or last span whose time lies in the part, is at most 2 ns beyond it.
    std::mt19937_64 rng(0x5ba45);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scales[] = {1e-6, 1e-3, 1.0, 60.0, 3.6e3, 5e4, 9.9e4};
    int checked = 0;
    for (int i = 0; i < 6000; ++i) {
        const double scale = scales[i % 7];
        KnotIntervalShortcut c;
        c.from = scale * unit(rng);
        // The interval is open at its start. A start on a whole nanosecond tests that very span,
        // which must be left out because its time equals the start.
        if (i % 5 == 0) c.from = std::round(c.from * 1e9) / 1e9;  // on a nanosecond
        // The product of two random numbers favours short intervals, and the added 4 ns keep whole
        // nanoseconds inside even the shortest.
        const double length = scale * unit(rng) * unit(rng) + 4e-9;
        c.to = c.from + length;
        // An infinite bound marks a missing part. Otherwise the forward part covers the first
        // third and the backward part the last, with a stretch between them that belongs to
        // neither.
        c.forwardEnd = i % 11 == 0 ? -INFINITY : c.from + 0.33 * length;
        c.backwardStart = i % 13 == 0 ? INFINITY : c.from + 0.67 * length;
        const double offsets[] = {0.0, -0.25 * unit(rng), scale * unit(rng), -c.from * unit(rng)};
        // Dividing by 7 first separates the offset from the scale, which uses i % 7, so each scale
        // meets all four offsets.
        const double offset = offsets[(i / 7) % 4];
        const CycleSpans p = CycleSpansOf(c, offset);
        // Outside the supported range the answer is an empty span, from = INT64_MAX and to =
        // INT64_MIN: no number of nanoseconds satisfies both bounds, so the shortcut cannot be
        // taken.
        if (c.from + offset < 0 || c.to + offset >= 1e5 || std::fabs(offset) >= 1e5) {
            EXPECT_TRUE(p.from == INT64_MAX && p.to == INT64_MIN);
            continue;
        }
        auto time = [&](int64_t s) { return SpanElapsed(s, offset); };
        // Looks at the spans up to 4 ns around both bounds and keeps those between them. The times
        // in the middle rise with the span, so the edges are where rounding can decide wrongly.
        auto check = [&](int64_t lo, int64_t hi, auto inPart) {
            for (int64_t b : {lo, hi})
                for (int64_t s = b - 4; s <= b + 4; ++s)
                    if (s >= lo && s <= hi) {
                        ASSERT_TRUE(inPart(time(s))) << i << " span " << s;
                        ++checked;
                    }
        };
        ASSERT_LE(p.from, p.to) << i;
        // The interval excludes its start and includes its end, matching the knot evaluation's
        // choice of interval.
        check(p.from, p.to, [&](double e) { return e > c.from && e <= c.to; });
        if (c.forwardEnd == -INFINITY) {
            EXPECT_EQ(p.forwardEnd, INT64_MIN);
        } else {
            check(p.from, p.forwardEnd, [&](double e) { return e > c.from && e <= c.forwardEnd; });
            // Three nanoseconds further on the time must be outside the part, so at most 2 ns of
            // usable spans are given away.
            EXPECT_FALSE(time(p.forwardEnd + 3) <= c.forwardEnd) << i;
        }
        if (c.backwardStart == INFINITY) {
            EXPECT_EQ(p.backwardStart, INT64_MAX);
        } else {
            check(p.backwardStart, p.to, [&](double e) { return e >= c.backwardStart && e <= c.to; });
            EXPECT_FALSE(time(p.backwardStart - 3) >= c.backwardStart) << i;
        }
        EXPECT_FALSE(time(p.from - 3) > c.from) << i;
        EXPECT_FALSE(time(p.to + 3) <= c.to) << i;
    }
    EXPECT_GT(checked, 100000);
    // nothing for an empty shortcut, or where the offset leaves the range
    const CycleSpans none = CycleSpansOf(KnotIntervalShortcut{}, 0.0);
    // A default shortcut holds no interval, and all four bounds come out as values that no span
    // can meet.
    EXPECT_TRUE(none.from == INT64_MAX && none.to == INT64_MIN && none.forwardEnd == INT64_MIN &&
                none.backwardStart == INT64_MAX);
    KnotIntervalShortcut c;
    c.from = 1.0;
    c.to = 2.0;
    const CycleSpans far = CycleSpansOf(c, 1e5);
    EXPECT_TRUE(far.from == INT64_MAX && far.to == INT64_MIN);
    // Every comparison with NaN is false, so a range test written as a rejection would let it
    // through; the result must still be empty.
    const CycleSpans nan = CycleSpansOf(c, NAN);
    EXPECT_TRUE(nan.from == INT64_MAX && nan.to == INT64_MIN);
    // 1.0 - 1.5 = -0.5: the interval would begin before the base instant.
    const CycleSpans before = CycleSpansOf(c, -1.5);
    EXPECT_TRUE(before.from == INT64_MAX && before.to == INT64_MIN);
    c.forwardEnd = 2.5;  // a part outside the interval is left out
    c.backwardStart = 0.5;
    const CycleSpans outside = CycleSpansOf(c, 0.0);
    // The end 2.5 lies after the interval's end 2, and the start 0.5 before its start 1. Only
    // these two parts are dropped; the interval itself stays usable.
    EXPECT_TRUE(outside.forwardEnd == INT64_MIN && outside.backwardStart == INT64_MAX && outside.from <= outside.to);
}

TEST(AxisPlanner, HigherDecelerationOfTheSecondRecordMakesClassOne) {
    RandomMove m{};
    m.target = MakeExtendedPosition(3.0);
    m.command = Limits(10, 1, 1, 2);
    // Only the deceleration differs, 2 against 1, while the jerk is 2 in both records. That
    // difference alone decides the class checked below.
    m.second = Limits(10, 1, 2, 2);
    std::unique_ptr<AxisPlanner> p = MakePlanner(m);
    p->Evaluate(kStartNs);
    ASSERT_TRUE(p->plan);
    // The remainder by 4 is read as a class only for a plan that is a search, so this is asserted
    // first.
    ASSERT_TRUE(p->plan->IsSearch());
    EXPECT_EQ(p->plan->index % 4, 1);
}

// --- Seeded random moves of every limit class -------------------------------------

TEST(AxisPlanner, RandomMovesOfEveryClassEndAtTheTargetWithinTheLimits) {
    const uint64_t seed = 0xa5a5'2026;
    std::mt19937_64 rng(seed);
    int failures = 0;
    // Ends after five failures, so that a general defect does not fill the log with 2000 reports.
    for (int i = 0; i < 2000 && failures < 5; ++i) {
        RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        // keep every move within a few seconds
        const double span = ExtendedPosition::Subtract(m.target, m.start.position).ToDouble();
        // Three seconds at the velocity limit: with a limit of 2 the target is at most 6 away.
        const double cap = 3.0 * m.command.velocity;
        if (std::fabs(span) > cap) {
            // Built anew from the start, which keeps the direction of the drawn move and shortens
            // only its length.
            m.target = m.start.position;
            m.target.AddDouble(span > 0 ? cap : -cap);
        }
        std::unique_ptr<AxisPlanner> p = MakePlanner(m);
        // The parity also fixes the pairing with the class from i % 4: classes 0 and 2 run at 250
        // us, classes 1 and 3 at 1 ms.
        const int64_t cycle = (i % 2) ? kCycle1ms : kCycle250us;
        const CycleRun run = RunCycles(*p, cycle, BoundsOf(m).jerk, 120.0);
        KnotTrajectory t = p->trajectory.View();
        const std::string within = CheckTrajectoryWithin(t, BoundsOf(m));
        const std::string consistent = CheckKnotsConsistent(t);
        const bool atTarget = SamePosition(run.last.state.position, m.target) &&
                              std::fabs(run.last.state.velocity) <= 1e-12 &&
                              std::fabs(run.last.state.acceleration) <= 1e-12;
        // All findings are gathered before judging, so one report shows the stream, the limits,
        // the knots and the end of the same case together.
        if (!run.failure.empty() || !within.empty() || !consistent.empty() || !atTarget) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " case " << i << ": " << m.Describe() << "\n  stream: " << run.failure
                          << "\n  limits: " << within << "\n  knots: " << consistent << "\n  ends at "
                          << run.last.state.position.ToDouble() << " v " << run.last.state.velocity;
        }
    }
}

TEST(AxisPlanner, PlanningAndCyclesAllocateNothing) {
    std::mt19937_64 rng(77);
    auto p = std::make_unique<AxisPlanner>(KnotSample{MakeExtendedPosition(0.0), 0.5, 0.0}, PlannerTime{kStartNs, 0.0},
                                           MakeExtendedPosition(2.0), Limits(10, 1, 1, 2), Limits(10, 1, 2, 3));
    // Read after the planner object has been created, so its own allocation on the heap is not
    // counted.
    const OrteliaMemStats before = OrteliaGetMemStats();
    // Ten seconds of cycles take in the planning, the pending search, the motion and the calls
    // after the end.
    for (int64_t k = 0; k < 10000; ++k) p->Evaluate(kStartNs + k * kCycle1ms);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    // Without this the count could be 0 simply because the search never came to its end.
    EXPECT_TRUE(p->complete);
}

// Every call a cycle or a plan makes, over seeded moves from rest and from a
// moving start: the planners, the first cycle, and the three evaluations.
TEST(AxisPlanner, PlannersAndEvaluationsAllocateNothing) {
    std::mt19937_64 rng(0x0a11'0c8);
    // Both buffers are created once outside the loop and reused, so the counted stretch below
    // contains only the calls under test.
    SevenPhaseProfile profile;
    KnotBuffer18 appended;
    int planned = 0, moving = 0;
    for (int i = 0; i < 400; ++i) {
        const RandomMove m = axis_planner_test::MakeRandomMove(rng, i % 4);
        const LimitRecord& l = m.command;
        // The limits are magnitudes, the box has signs: the deceleration becomes the lower bound
        // of the acceleration, which fits motion in the positive direction.
        const LimitBox box{-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.jerk, l.jerk};
        const MotionState1D start{m.start.velocity, m.start.acceleration, m.start.position.ToDouble()};
        const MotionState1D target{0.0, 0.0, m.target.ToDouble()};
        moving += start.velocity != 0 || start.acceleration != 0;
        auto p = std::make_unique<AxisPlanner>(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
        const OrteliaMemStats before = OrteliaGetMemStats();
        const bool ptp = PlanPointToPointMove(profile.Buffer(), start, target, box);
        // The planned move is appended behind the last knot, so the buffer has to hold the new
        // start before the call.
        appended.Reset(m.start);
        const bool append = AppendPlannedMove(m.target, m.command, m.second, appended.View());
        p->Evaluate(kStartNs);
        double x = 0, v = 0, a = 0, j = 0;
        uint64_t hint = 1;
        for (int k = 0; k < 64; ++k) {
            // The two buffers are sampled up to 0.05 * 63 = 3.15 s, while the planner runs 64
            // consecutive cycles of 1 ms.
            const double t = 0.05 * k;
            // A planner that declined leaves nothing to evaluate, so its samples are skipped and
            // the case does not count as planned.
            if (ptp) profile.EvaluateAtTime(t, x, v, a, j);
            if (append) (void)appended.View().Evaluate(t, hint);
            p->Evaluate(kStartNs + static_cast<int64_t>(k) * kCycle1ms);
        }
        (void)p->trajectory.View().Evaluate(0.5);
        EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations) << m.Describe();
        planned += ptp && append;
    }
    // the table holds both kinds of start, and the planners plan nearly all
    EXPECT_GT(moving, 200);
    EXPECT_GT(planned, 300);
}

// --- The profile move slot ------------------------------------------------------------

TEST(EmplaceProfileMove, ReplacesTheSlotAndPointsTheMoveAtItself) {
    // The start record keeps pointers to these two records, so they have to outlive the slot.
    const LimitRecord l1 = Limits(1, 2, 3, 4);
    const LimitRecord l2 = Limits(5, 6, 7, 8);
    ProfileMoveStart start{&l1, &l2, MakeExtendedPosition(2.5), 0.25, -0.5, PlannerTime{42, 0.125}, 0.75};
    auto slot = std::make_unique<MoveMotionSlot>();
    EmplaceProfileMove(*slot, start);
    ASSERT_TRUE(slot->has_value());
    // Alternative 1 of the slot is the profile move; alternative 0 is the axis planner.
    ASSERT_EQ((*slot)->index(), 1u);
    const ProfileMove& move = std::get<1>(**slot);
    // The move has to be built in place: created elsewhere and copied in, it would still point at
    // its former address.
    EXPECT_EQ(move.self, &move);
    EXPECT_EQ(move.start.limits, &l1);
    EXPECT_EQ(move.start.second, &l2);
    EXPECT_TRUE(SamePosition(move.start.target, start.target));
    EXPECT_EQ(move.start.velocity, 0.25);
    EXPECT_EQ(move.start.acceleration, -0.5);
    EXPECT_EQ(move.start.start.base, 42);
    EXPECT_EQ(move.start.start.offset, 0.125);
    EXPECT_EQ(move.start.overrideFactor, 0.75);
    EXPECT_FALSE(move.selfFlag);
    EXPECT_FALSE(move.flag);
    EXPECT_EQ(move.state, 0u);
    for (uint64_t r : move.reserved) EXPECT_EQ(r, 0u);

    // a slot holding the axis planner is replaced as well
    slot->emplace(std::in_place_index<0>, KnotSample{}, PlannerTime{}, MakeExtendedPosition(1.0), l1, l1);
    // A changed velocity tells the new move from the first one, so a slot that kept old contents
    // would be noticed.
    start.velocity = 1.5;
    EmplaceProfileMove(*slot, start);
    ASSERT_EQ((*slot)->index(), 1u);
    EXPECT_EQ(std::get<1>(**slot).start.velocity, 1.5);
    EXPECT_EQ(std::get<1>(**slot).self, &std::get<1>(**slot));
}

}  // namespace
