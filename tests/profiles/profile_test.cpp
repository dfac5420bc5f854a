/*
 * Checks the profile container itself: when it counts as valid, how it is copied, and how its
 * state is found by time or by position. Reading through Get needs a finished write, either
 * BeginWrite, appends and Commit or a successful PlanMoveIntoProfile, while the evaluation calls
 * here also work on records filled directly. Most numbers come from one seven-phase move that
 * takes 13 s and whose phases can be integrated by hand. Lookups accept a time slightly past the
 * end but refuse one clearly outside, which the boundary tests pin down.
 */
#include "profiles/profile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ortelia/ortelia.h"
#include "profile_checks.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/services/fatal.h"

namespace {

// Rest-to-rest move of 20 in {-2, 2, -1, 1, -1, 1}: jerks +1, 0, -1, 0, -1,
// 0, +1 for 1, 1, 1, 7, 1, 1, 1 s, built here phase by phase.
void BuildSevenPhaseMove(const PhaseBuffer& b) {
    b.Reset({0, 0, 0});
    const double d[7] = {1, 1, 1, 7, 1, 1, 1};
    const double j[7] = {1, 0, -1, 0, -1, 0, 1};
    // After the first three phases the move is at position 3 with velocity 2. The 7 s cruise adds
    // 14 and braking mirrors the start with another 3, which makes 20.
    for (int i = 0; i < 7; ++i) b.AppendPhaseByJerk(d[i], j[i], false);
}

TEST(Profile, FreshFixedProfileIsEmptyAndNotValid) {
    FixedProfile<5> p;
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.capacity, 5u);
    // A capacity of 5 phases means 6 records, so index 5 is valid and must be cleared too.
    for (uint32_t i = 0; i <= 5; ++i) {
        EXPECT_EQ(p.records[i].velocity, 0.0);
        EXPECT_EQ(p.records[i].time, 0.0);
    }
    EXPECT_EQ(p.GetKind(), 4u);
}

TEST(Profile, ReaderRaisesNineUntilCommitted) {
    SevenPhaseProfile p;
    try {
        p.Get();
        FAIL() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, FatalErrorCode(kFatalAbsentValue));
        // Only this bit is tested, so other flags may be set as well.
        EXPECT_EQ(r.flags & kRaiseNonContinuable, kRaiseNonContinuable);
    }
    // The last argument but one is the box: vmin, vmax, amin, amax, jmin, jmax. Success leaves the
    // profile committed, with no Commit call by the caller.
    ASSERT_TRUE(PlanMoveIntoProfile({0, 0, 0}, {0, 0, 1}, {-1, 1, -1, 1, -1, 1}, p));
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(&p.Get(), static_cast<const Profile*>(&p));
    // Starting a new write withdraws the validity at once, so no reader sees a half-written
    // profile as finished.
    p.BeginWrite();
    EXPECT_FALSE(p.IsValid());
    EXPECT_THROW(p.GetChecked(), KyRaised);
}

TEST(Profile, CopyPointsAtItsOwnStorage) {
    ThreePhaseProfile a;
    const PhaseBuffer b = a.BeginWrite();
    b.Reset({1, 0, 2});
    b.AppendPhaseByJerk(1.0, 1.0, false);
    a.Commit();
    ThreePhaseProfile c(a);
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(c.Count(), 1u);
    // The record pointer must lead to the copy's own array. A plain copy of the pointer would make
    // the write below land in the source.
    EXPECT_NE(c.records, a.records);
    EXPECT_EQ(c.count, &*c.count);
    c.records[1].position = 99;
    EXPECT_NE(a.records[1].position, 99);
    EXPECT_EQ(c.GetEndPosition(), 99);
}

TEST(Profile, SingleRecordProfile) {
    ThreePhaseProfile p;
    // A record lists velocity, acceleration, position, jerk and time, in that order.
    p.records[0] = {1.5, 0.25, 3.0, 0.5, 0.0};
    double x, v, a, j;
    // Without any phase, the one record still answers for its own time, within the same small
    // tolerance.
    ASSERT_TRUE(p.EvaluateAtTime(0.0, x, v, a, j));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(a, 0.25);
    EXPECT_EQ(j, 0.5);
    EXPECT_TRUE(p.EvaluateAtTime(1e-11, x, v, a, j));
    EXPECT_FALSE(p.EvaluateAtTime(-1.0, x, v, a, j));
    const TimeLookup l = p.LocateTime(-1.0);
    EXPECT_FALSE(l.found);
    EXPECT_EQ(l.error.side, kTimeBeforeStart);
    EXPECT_EQ(p.GetEndTime(), 0.0);
}

TEST(Profile, LocateTimeBoundariesAndTolerance) {
    SevenPhaseProfile p;
    BuildSevenPhaseMove(p.Buffer());
    // Boundary k belongs to phase k - 1, measured from record k.
    for (uint32_t k = 1; k <= 7; ++k) {
        const TimeLookup l = p.LocateTime(p.records[k].time);
        ASSERT_TRUE(l.found);
        // A time shared by two phases goes to the one that ends there.
        EXPECT_EQ(l.location.phase, k - 1);
        EXPECT_EQ(l.location.boundary, k);
        EXPECT_EQ(l.location.offset, 0.0);
    }
    // Mid-phase is measured from the phase's own start.
    TimeLookup l = p.LocateTime(6.5);  // phase 3 runs from 3 to 10
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.location.phase, 3u);
    EXPECT_EQ(l.location.boundary, 3u);
    EXPECT_EQ(l.location.offset, 3.5);
    // 9.0 is nearer to the end of the phase at 10 than to its start at 3, so the offset is -1 from
    // record 4. The midpoint 6.5 above still counts from the start.
    l = p.LocateTime(9.0);
    EXPECT_EQ(l.location.boundary, 4u);
    EXPECT_EQ(l.location.offset, -1.0);

    double x, v, a, j;
    // 5e-11 s past the end is within tolerance and gives the end position.
    EXPECT_TRUE(p.EvaluateAtTime(13.0 + 5e-11, x, v, a, j));
    EXPECT_NEAR(x, 20.0, 1e-12);
    EXPECT_FALSE(p.EvaluateAtTime(NAN, x, v, a, j));
    // For an end time of order 1 the tolerance is about 1e-10.
    ThreePhaseProfile q;
    q.Reset({0, 0, 0});
    q.AppendPhaseByJerk(1.0, 1.0, false);
    EXPECT_TRUE(q.EvaluateAtTime(1.0 + 5e-11, x, v, a, j));
    l = q.LocateTime(1.0 + 1e-9);
    EXPECT_FALSE(l.found);
    EXPECT_EQ(l.error.side, kTimeAfterEnd);
    // The error tells how far past the end the time was.
    EXPECT_NEAR(l.error.overshoot, 1e-9, 1e-15);
}

TEST(Profile, EvaluateAtTimeMatchesIntegration) {
    SevenPhaseProfile p;
    BuildSevenPhaseMove(p.Buffer());
    // Closed form of the first phases: p = t^3/6 in [0, 1]; cruise at 2.
    double x, v, a, j;
    ASSERT_TRUE(p.EvaluateAtTime(0.5, x, v, a, j));
    EXPECT_DOUBLE_EQ(x, 0.125 / 6.0);
    EXPECT_DOUBLE_EQ(v, 0.125);
    EXPECT_DOUBLE_EQ(a, 0.5);
    EXPECT_EQ(j, 1.0);
    ASSERT_TRUE(p.EvaluateAtTime(5.0, x, v, a, j));
    // Cruise begins at 3 s and position 3, and 2 s at velocity 2 add 4.
    EXPECT_DOUBLE_EQ(x, 3.0 + 2.0 * 2.0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    EXPECT_EQ(a, 0.0);
    // Finite differences of the evaluated position give the velocity.
    for (double t = 0.05; t < 12.9; t += 0.37) {
        double x1, x2, v0, dummy;
        ASSERT_TRUE(p.EvaluateAtTime(t, x, v0, a, j));
        const double h = 1e-6;
        ASSERT_TRUE(p.EvaluateAtTime(t - h, x1, dummy, dummy, dummy));
        ASSERT_TRUE(p.EvaluateAtTime(t + h, x2, dummy, dummy, dummy));
        EXPECT_NEAR((x2 - x1) / (2 * h), v0, 1e-7) << t;
    }
}

TEST(Profile, EvaluateAtPositionRoundTrips) {
    SevenPhaseProfile p;
    BuildSevenPhaseMove(p.Buffer());
    double t, v, a, j;
    ASSERT_TRUE(p.EvaluateAtPosition(0.0, t, v, a, j));
    EXPECT_EQ(t, 0.0);
    ASSERT_TRUE(p.EvaluateAtPosition(20.0, t, v, a, j));
    EXPECT_NEAR(t, 13.0, 1e-9);
    EXPECT_FALSE(p.EvaluateAtPosition(20.001, t, v, a, j));
    EXPECT_FALSE(p.EvaluateAtPosition(-0.001, t, v, a, j));
    // The samples stay clear of the ends, where the position hardly changes with time: the last
    // one, at 12.6 s, still has about 0.01 to go. None falls on a phase boundary, so the jerk can
    // be compared exactly.
    for (double time = 0.3; time < 13.0; time += 0.41) {
        double x, vt, at, jt;
        ASSERT_TRUE(p.EvaluateAtTime(time, x, vt, at, jt));
        ASSERT_TRUE(p.EvaluateAtPosition(x, t, v, a, j)) << x;
        EXPECT_NEAR(t, time, 1e-7) << x;
        EXPECT_NEAR(v, vt, 1e-7);
        EXPECT_EQ(j, jt);
    }

    SevenPhaseProfile m;
    BuildSevenPhaseMove(m.Buffer());
    // The mirrored move falls from 0 to -20, which needs the lookup for descending positions.
    m.Negate();
    ASSERT_TRUE(m.EvaluateAtDescendingPosition(0.0, t, v, a, j));
    EXPECT_EQ(t, 0.0);
    ASSERT_TRUE(m.EvaluateAtDescendingPosition(-20.0, t, v, a, j));
    EXPECT_NEAR(t, 13.0, 1e-9);
    EXPECT_FALSE(m.EvaluateAtDescendingPosition(0.001, t, v, a, j));
    EXPECT_FALSE(m.EvaluateAtDescendingPosition(-20.001, t, v, a, j));
    for (double time = 0.3; time < 13.0; time += 0.41) {
        double x, vt, at, jt;
        ASSERT_TRUE(m.EvaluateAtTime(time, x, vt, at, jt));
        ASSERT_TRUE(m.EvaluateAtDescendingPosition(x, t, v, a, j)) << x;
        EXPECT_NEAR(t, time, 1e-7) << x;
        EXPECT_NEAR(v, vt, 1e-7);
    }
}

TEST(Profile, EvaluateAtPositionWithoutRootAnswersFalse) {
    // A phase that turns back before reaching the position: v = 1, a = -1
    // from x = 0 reaches at most 0.5; the records claim more.
    ThreePhaseProfile p;
    p.records[0] = {1.0, -1.0, 0.0, 0.0, 0.0};
    // Integrating the first record for 2 s gives position 0, not the 2.0 written here, so the
    // range of the records promises positions the phase cannot reach.
    p.records[1] = {-1.0, -1.0, 2.0, 0.0, 2.0};
    *p.count = 1;
    double t = 7, v = 7, a = 7, j = 7;
    // t - t * t / 2 = 0.375 has its first root at 0.5.
    ASSERT_TRUE(p.EvaluateAtPosition(0.375, t, v, a, j));
    EXPECT_NEAR(t, 0.5, 1e-12);
    // 0.7 lies in the records' range but the parabola never gets there.
    t = v = a = j = 7;
    EXPECT_FALSE(p.EvaluateAtPosition(0.7, t, v, a, j));
}

TEST(Profile, SolveTimeToDistance) {
    // A distance this small counts as reached at once when the velocity is zero; with velocity 2
    // the next line expects plain d / v.
    EXPECT_EQ(SolveTimeToDistance(5e-13, 0.0, 1.0, 1.0), 0.0);
    EXPECT_EQ(SolveTimeToDistance(5e-13, 2.0, 1.0, 1.0), 2.5e-13);
    // Constant velocity: t = d / v on either side.
    EXPECT_NEAR(SolveTimeToDistance(3.0, 2.0, 0.0, 0.0), 1.5, 1e-14);
    // A negative distance gives a negative time.
    EXPECT_NEAR(SolveTimeToDistance(-3.0, 2.0, 0.0, 0.0), -1.5, 1e-14);
    // x = t^3/6: d = 36 at t = 6.
    EXPECT_NEAR(SolveTimeToDistance(36.0, 0.0, 0.0, 1.0), 6.0, 1e-12);
    // v = 1, a = -1 covers 0.375 first at t = 0.5 (again at 1.5).
    EXPECT_NEAR(SolveTimeToDistance(0.375, 1.0, -1.0, 0.0), 0.5, 1e-12);
    // With v = 1 and a = -1 the farthest point is 0.5, so a distance of 1 has no real root and the
    // answer is NaN.
    EXPECT_TRUE(std::isnan(SolveTimeToDistance(1.0, 1.0, -1.0, 0.0)));
}

TEST(Profile, TurningTimes) {
    SevenPhaseProfile p;
    BuildSevenPhaseMove(p.Buffer());
    double t[10];
    // Acceleration reaches its top at 1 s, velocity its top at 3 s, and braking its strongest at
    // 11 s. The ends of those plateaus at 2, 10 and 12 s are not listed.
    ASSERT_EQ(p.GetTurningTimes(t, 10, false, false), 3u);
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[1], 3.0);
    EXPECT_EQ(t[2], 11.0);
    // The two flags add the start and the end of the profile.
    ASSERT_EQ(p.GetTurningTimes(t, 10, true, true), 5u);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 1.0);
    EXPECT_EQ(t[2], 3.0);
    EXPECT_EQ(t[3], 11.0);
    EXPECT_EQ(t[4], 13.0);
    // The second argument is the room in the array: the count returned never goes beyond it, and
    // the earliest times are kept.
    EXPECT_EQ(p.GetTurningTimes(t, 0, true, true), 0u);
    EXPECT_EQ(p.GetTurningTimes(t, 2, true, true), 2u);

    ThreePhaseProfile q;
    q.Reset({0, 1.0, 0});
    q.AppendPhaseByJerk(2.0, -1.0, false);  // acceleration crosses zero at t = 1
    q.AppendPhaseByJerk(1.0, 0.0, false);
    // A value no turning time can have, to show that the entry is really written.
    t[0] = -1;
    ASSERT_EQ(q.GetTurningTimes(t, 1, true, false), 1u);
    EXPECT_EQ(t[0], 0.0);
    // Acceleration is 1 - t, so this turn lies inside a phase, where no record marks it.
    ASSERT_EQ(q.GetTurningTimes(t, 4, false, false), 1u);
    EXPECT_EQ(t[0], 1.0);
}

}  // namespace
