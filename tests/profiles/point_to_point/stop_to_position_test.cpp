/*
 * Exercises PlanStopUpToPosition, which brings a forward motion to rest, or cuts the stop short at
 * a position limit if the stop would run past it. Each test plans into a StopStorage through the
 * PhaseBuffer it hands out, then reads back the phase count and records. A plan of n phases uses n
 * + 1 records: record i holds the state and jerk at the start of phase i, and the last one is the
 * end state. Results are checked against closed forms, against integration of the phases and, for
 * refused input, against the fill values that must survive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "profiles/profile_checks.h"
#include "profiles/point_to_point/stop_to_position.h"

namespace {

constexpr double kTol = 1e-9;

// Backing memory for one plan. The buffers from Buffer() point into this object, so it must
// outlive them. The extra array element holds the end record of a plan that uses the full number
// of phases.
struct StopStorage {
    uint32_t count = 77;
    PhaseRecord records[kStopUpToPositionPhases + 1];
    StopStorage() {
        for (PhaseRecord& r : records) r = {-7, -7, -7, -7, -7};
    }
    // A smaller cap makes the planner see less room than the array really has.
    PhaseBuffer Buffer(uint32_t cap = kStopUpToPositionPhases) { return {cap, &count, records}; }
    // Compares every field with the fill values, so a single write by a refused plan shows up,
    // even one to a record past the count.
    bool Untouched() const {
        if (count != 77) return false;
        for (const PhaseRecord& r : records)
            if (r.velocity != -7 || r.acceleration != -7 || r.position != -7 || r.jerk != -7 || r.time != -7)
                return false;
        return true;
    }
};

// Position and velocity along the stop, sampled inside every phase.
::testing::AssertionResult NeverPasses(const PhaseBuffer& b, double x) {
    // The tolerance grows with the limit: 1e-9 up to |x| = 1, but 1e-6 at x = 1e3.
    const double scale = std::max(1.0, std::fabs(x));
    for (uint32_t i = 0; i < b.Count(); ++i) {
        const PhaseRecord& r = b.records[i];
        const double d = b.records[i + 1].time - r.time;
        // k = 0 and k = 32 include both ends of the phase, so neighbouring phases are both sampled
        // at their shared instant.
        for (int k = 0; k <= 32; ++k) {
            const test::Integrated s = test::IntegratePhase(r, d * k / 32.0);
            if (s.p > x + kTol * scale) return ::testing::AssertionFailure() << "phase " << i << " reaches " << s.p;
            if (s.v < -kTol * std::max(1.0, r.velocity))
                return ::testing::AssertionFailure() << "phase " << i << " reverses, v " << s.v;
        }
    }
    return ::testing::AssertionSuccess();
}

const LimitBox kBox = {-1e30, 1e30, -4.0, 6.0, -50.0, 40.0};

struct ShapeCase {
    const char* name;
    MotionState1D state;
    uint32_t count;
};

// Under kBox: a^2/2v >= jmax stops at once; a below amin ramps first;
// a small velocity never brakes down to amin.
const ShapeCase kShapes[] = {
    {"immediate", {0.5, -8.0, 0.0}, 1},
    {"plateau", {3.0, 0.0, 0.0}, 3},
    {"braking_plateau", {3.0, -3.0, 0.0}, 3},
    {"ramp_plateau", {5.0, -6.0, 0.0}, 4},
    {"triangular", {0.1, 0.0, 0.0}, 2},
    {"speeding_up_triangular", {0.05, 1.0, 0.0}, 2},
};

}  // namespace

TEST(StopUpToPosition, ShapesEndAtRestBeforeAFarLimit) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.name);
        StopStorage st;
        const PhaseBuffer b = st.Buffer();
        ASSERT_TRUE(PlanStopUpToPosition(b, c.state, 1e3, kBox));
        EXPECT_EQ(b.Count(), c.count) << test::Dump(b);
        EXPECT_TRUE(test::PhasesChain(b, kTol));
        EXPECT_TRUE(NeverPasses(b, 1e3));
        // Exact comparison: the end record must hold true zeros, not the rounding residue of an
        // integration.
        EXPECT_EQ(b.EndRecord().velocity, 0.0);
        EXPECT_EQ(b.EndRecord().acceleration, 0.0);
        EXPECT_DOUBLE_EQ(b.records[0].time, 0.0);
    }
}

TEST(StopUpToPosition, ImmediateStopTakesTheJerkThatEndsWithoutReversing) {
    StopStorage st;
    const PhaseBuffer b = st.Buffer();
    const MotionState1D s = {0.5, -8.0, 2.0};  // a^2/2v = 64 >= jmax 40
    ASSERT_TRUE(PlanStopUpToPosition(b, s, 10.0, kBox));
    ASSERT_EQ(b.Count(), 1u);
    // 64 / (2 * 0.5) = 64, above jmax on purpose. With jerk 40 the velocity would fall by 64 / 80
    // = 0.8 before the acceleration reached zero, more than the 0.5 available, and the motion
    // would reverse.
    EXPECT_DOUBLE_EQ(b.records[0].jerk, 64.0);
    EXPECT_DOUBLE_EQ(b.records[1].time, 2.0 * 0.5 / 8.0);
    const test::Integrated e = test::IntegratePhase(b.records[0], b.records[1].time);
    EXPECT_NEAR(e.v, 0.0, 1e-12);
    EXPECT_NEAR(e.a, 0.0, 1e-12);
    EXPECT_NEAR(b.records[1].position, e.p, 1e-12);
}

TEST(StopUpToPosition, StoppingDistancesMatchClosedForms) {
    const double a = 4.0, j = 50.0;
    const LimitBox box = {-1e30, 1e30, -a, a, -j, j};
    // Symmetric jerk from (v, 0): the velocity curve is point-symmetric, so
    // the distance is v * T / 2.
    for (double v : {0.05, 0.2, a * a / j, 1.0, 7.0}) {
        SCOPED_TRACE(v);
        StopStorage st;
        const PhaseBuffer b = st.Buffer();
        ASSERT_TRUE(PlanStopUpToPosition(b, {v, 0.0, 1.0}, 1e6, box));
        // The branches meet at v = a^2 / j = 0.32, where both give 0.16 s, so rounding at that
        // case does no harm. For v = 7 the time is 1.75 + 0.08 = 1.83 and the distance 6.405.
        const double t = v >= a * a / j ? v / a + a / j : 2.0 * std::sqrt(v / j);
        EXPECT_NEAR(b.EndTime(), t, 1e-12);
        EXPECT_NEAR(b.EndRecord().position - 1.0, v * t / 2.0, 1e-12);
        EXPECT_TRUE(test::StaysInBox(b, box, 1e-9));
    }
}

TEST(StopUpToPosition, CutEndsExactlyAtTheLimitStillMoving) {
    StopStorage full;
    const MotionState1D s = {3.0, 0.0, 0.0};
    ASSERT_TRUE(PlanStopUpToPosition(full.Buffer(), s, 1e3, kBox));
    const PhaseBuffer whole = full.Buffer();
    for (uint32_t i = 1; i <= whole.Count(); ++i) {
        // Velocity stays positive until the end, so the midpoint of two record positions lies
        // strictly inside phase i. The cut must keep the phases before it, shorten phase i and
        // drop the rest, which gives a count of i.
        const double x = 0.5 * (whole.records[i - 1].position + whole.records[i].position);
        SCOPED_TRACE(i);
        StopStorage st;
        const PhaseBuffer b = st.Buffer();
        ASSERT_TRUE(PlanStopUpToPosition(b, s, x, kBox));
        ASSERT_EQ(b.Count(), i);
        EXPECT_EQ(b.EndRecord().position, x);
        EXPECT_GT(b.EndTime(), whole.records[i - 1].time);
        EXPECT_LT(b.EndTime(), whole.records[i].time);
        EXPECT_GT(b.EndRecord().velocity, 0.0);
        EXPECT_TRUE(test::PhasesChain(b, kTol));
        EXPECT_TRUE(NeverPasses(b, x));
    }
}

TEST(StopUpToPosition, RecordInsideTheCutToleranceIsKept) {
    StopStorage full;
    // Starting at 100 makes the tolerance, which is relative to the position, large against
    // rounding: the stop ends near 101.2, so it is about 1e-6.
    const MotionState1D s = {3.0, 0.0, 100.0};
    ASSERT_TRUE(PlanStopUpToPosition(full.Buffer(), s, 1e3, kBox));
    const double end = full.Buffer().EndRecord().position;
    StopStorage st;
    const double x = end * (1.0 - 2e-9);  // below the end by less than |2x| * 5e-9
    ASSERT_TRUE(PlanStopUpToPosition(st.Buffer(), s, x, kBox));
    EXPECT_EQ(st.count, full.count);
    EXPECT_EQ(st.Buffer().EndRecord().velocity, 0.0);
    StopStorage cut;
    // Ten times further below the end, about 2e-6, exceeds the tolerance, so the stop is cut and
    // still moving.
    ASSERT_TRUE(PlanStopUpToPosition(cut.Buffer(), s, end * (1.0 - 2e-8), kBox));
    EXPECT_LE(cut.count, full.count);
    EXPECT_GT(cut.Buffer().EndRecord().velocity, 0.0);
}

TEST(StopUpToPosition, StateAtRestIsOneRecordWhateverTheLimits) {
    const LimitBox broken = {0, 0, 1, 1, 1, -1};
    for (double x : {-5.0, 3.0, 10.0}) {
        StopStorage st;
        // Rest is accepted before limits or position matter: the box is unusable, and x lies
        // behind, at and ahead of the start. Count is in phases, hence 0 with one record written.
        ASSERT_TRUE(PlanStopUpToPosition(st.Buffer(1), {0.0, 0.0, 3.0}, x, broken));
        EXPECT_EQ(st.count, 0u);
        EXPECT_EQ(st.records[0].position, 3.0);
        EXPECT_EQ(st.records[0].jerk, 0.0);
        EXPECT_EQ(st.records[0].time, 0.0);
    }
}

TEST(StopUpToPosition, UnplannableInputsWriteNothing) {
    struct Bad {
        const char* name;
        MotionState1D s;
        double x;
        LimitBox box;
        uint32_t capacity;
    };
    const double n = std::nan("");
    const Bad cases[] = {
        {"at_limit", {1, 0, 5}, 5, kBox, 4},
        {"beyond_limit", {1, 0, 6}, 5, kBox, 4},
        {"backward", {-1, 0, 0}, 5, kBox, 4},
        {"pulling_back_at_rest", {0, -1, 0}, 5, kBox, 4},
        {"amin_not_negative", {1, 0, 0}, 5, {-1e30, 1e30, 0, 6, -50, 40}, 4},
        {"jmin_not_negative", {1, 0, 0}, 5, {-1e30, 1e30, -4, 6, 0, 40}, 4},
        {"jmax_not_positive", {1, 0, 0}, 5, {-1e30, 1e30, -4, 6, -50, 0}, 4},
        {"nan_limit", {1, 0, 0}, 5, {-1e30, 1e30, n, 6, -50, 40}, 4},
        {"nan_velocity", {n, 0, 0}, 5, kBox, 4},
        {"infinite_position", {1, 0, -INFINITY}, 5, kBox, 4},
        {"nan_limit_position", {1, 0, 0}, n, kBox, 4},
        {"capacity_too_small", {5, -6, 0}, 100, kBox, 3},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        StopStorage st;
        EXPECT_FALSE(PlanStopUpToPosition(st.Buffer(c.capacity), c.s, c.x, c.box));
        EXPECT_TRUE(st.Untouched());
        // The same storage serves both planners, which works because the first refusal left it
        // untouched.
        EXPECT_FALSE(PlanForwardStop(st.Buffer(c.capacity), c.s, c.x, c.box));
        EXPECT_TRUE(st.Untouched());
    }
}

TEST(StopUpToPosition, RandomStopsNeverPassTheLimitAndStopOrReachIt) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 2000; ++k) {
        // amax is fixed at 1 while start accelerations span -10 to 10, so many starts lie outside
        // the acceleration bounds and must still be planned.
        const LimitBox box = {-1e30, 1e30, -(0.5 + 10 * u(rng)), 1.0, -(1.0 + 200 * u(rng)), 1.0 + 200 * u(rng)};
        const MotionState1D s = {5 * u(rng), 20 * (u(rng) - 0.5), 1e4 * (u(rng) - 0.5)};
        // The 1e-3 keeps the limit ahead of the start, since a moving start at its limit is
        // refused.
        const double x = s.position + 1e-3 + 3 * u(rng);
        StopStorage st;
        const PhaseBuffer b = st.Buffer();
        SCOPED_TRACE(k);
        ASSERT_TRUE(PlanStopUpToPosition(b, s, x, box));
        ASSERT_TRUE(test::PhasesChain(b, kTol)) << test::Dump(b);
        ASSERT_TRUE(NeverPasses(b, x)) << test::Dump(b);
        const PhaseRecord& e = b.EndRecord();
        // A stop that comes to rest exactly at x belongs in the other branch, so position alone
        // cannot tell a cut from a full stop.
        if (e.position == x && e.velocity != 0.0) {
            EXPECT_GT(e.velocity, 0.0);
        } else {
            EXPECT_EQ(e.velocity, 0.0);
            EXPECT_EQ(e.acceleration, 0.0);
            EXPECT_LE(e.position, x + kTol * std::fabs(x));
        }
    }
}
