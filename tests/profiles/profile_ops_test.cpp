/*
 * Builds small profiles whose values can be worked out by hand, then checks how they are edited
 * and queried. Writing goes through the PhaseBuffer that Buffer() returns, a view onto the
 * profile's own records and count, so the profile shows each append at once. After most edits
 * PhasesChain integrates the phases again, which catches an edit that shifts one record but not
 * its neighbours. Comparisons are exact where the arithmetic should leave no rounding and use a
 * tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ortelia/ortelia.h"
#include "profile_checks.h"
#include "profiles/profile.h"
#include "runtime/services/fatal.h"

namespace {

using test::PhasesChain;

// Jerks +1, -1, -1, +1 for 1 s each from rest: 0 -> 1 -> 0 velocity and
// back, position 0 -> 2 (a rest-to-rest move without plateaus).
template <uint32_t N>
void BuildFourPhaseMove(FixedProfile<N>& p, double p0 = 0.0) {
    // N must be at least 4, because an append to a full buffer raises.
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, p0});
    const double j[4] = {1, -1, -1, 1};
    // Without merging, the two phases of jerk -1 stay apart, so the count is 4. Velocity at the
    // records is 0, 0.5, 1, 0.5, 0 and acceleration 0, 1, 0, -1, 0; halfway, at 2 s, the position
    // is 1.
    for (double jj : j) b.AppendPhaseByJerk(1.0, jj, false);
}

TEST(ProfileEditing, AppendNothingForNonPositiveDurations) {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({1, 0, 0});
    // Alternating jerks fill all three phases.
    for (int i = 0; i < 3; ++i) b.AppendPhaseByJerk(1.0, i % 2 ? 1.0 : -1.0, false);
    ASSERT_EQ(p.Count(), 3u);
    // The buffer is full here, so a real append would raise. That these calls return quietly shows
    // the duration is judged before the room is.
    b.AppendPhaseByJerk(0.0, 1.0, false);
    b.AppendPhaseByJerk(-1.0, 1.0, false);
    b.AppendPhaseByJerk(NAN, 1.0, false);
    EXPECT_EQ(p.Count(), 3u);
}

TEST(ProfileEditing, MergeExtendsEvenWhenFullAndAppendRaisesSeventeen) {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, 0});
    b.AppendPhaseByJerk(1.0, 1.0, false);
    b.AppendPhaseByJerk(1.0, 0.0, false);
    b.AppendPhaseByJerk(1.0, -1.0, false);
    ASSERT_EQ(p.Count(), 3u);
    // The jerk equals that of the last phase and merging is allowed, so this phase grows from 1 s
    // to 1.5 s and needs no new record.
    b.AppendPhaseByJerk(0.5, -1.0, true);
    EXPECT_EQ(p.Count(), 3u);
    EXPECT_EQ(p.GetEndTime(), 3.5);
    EXPECT_TRUE(PhasesChain(b, 1e-12));
    // With merging off the same full buffer has to raise, and FAIL catches a call that returns
    // instead.
    try {
        b.AppendPhaseByJerk(1.0, 1.0, false);
        FAIL() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, FatalErrorCode(kFatalIndexOutOfBounds));
    }
    // NaN never equals the last jerk, so it cannot merge.
    EXPECT_THROW(b.AppendPhaseByJerk(1.0, NAN, true), KyRaised);
}

TEST(ProfileEditing, AppendToAccelerationKeepsTheGivenEndAcceleration) {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0.1, 0});
    // From acceleration 0.1, jerk 1 for 0.9 s computes about 1.0. The end record must hold the
    // value passed in, 1e-13 higher, and not the computed one.
    b.AppendPhaseToAcceleration(0.9, 1.0, 1.0 + 1e-13, false);
    EXPECT_EQ(b.EndRecord().acceleration, 1.0 + 1e-13);
    // The velocity is still integrated with the jerk: 0.1 * 0.9 + 0.9 * 0.9 / 2 = 0.495.
    EXPECT_DOUBLE_EQ(b.EndRecord().velocity, 0.1 * 0.9 + 0.81 / 2.0);
}

TEST(ProfileEditing, AppendProfileCopyAndConcatenate) {
    FixedProfile<4> a;
    BuildFourPhaseMove(a);
    FixedProfile<8> r;
    r.Buffer().Reset({0, 0, 5});
    // Relative appending shifts the source to where the receiver ends, so two moves of 2 from
    // position 5 end at 9.
    ASSERT_TRUE(r.AppendProfile(kAppendRelative, a.Buffer()));
    ASSERT_TRUE(r.AppendProfile(kAppendRelative, a.Buffer()));
    EXPECT_EQ(r.Count(), 8u);
    EXPECT_DOUBLE_EQ(r.GetEndPosition(), 9.0);
    EXPECT_EQ(r.GetEndTime(), 8.0);
    EXPECT_TRUE(PhasesChain(r.Buffer(), 1e-12));
    // No room for one more phase: nothing changes.
    EXPECT_FALSE(r.AppendProfile(kAppendRelative, a.Buffer()));
    // The refused append must not leave some of the four phases behind.
    EXPECT_EQ(r.Count(), 8u);

    FixedProfile<8> abs;
    abs.Buffer().Reset({0, 0, 5});
    // Absolute appending keeps the source's own positions, so the end is 2 although the receiver
    // was reset to 5.
    ASSERT_TRUE(abs.AppendProfile(kAppendAbsolute, a.Buffer()));
    EXPECT_DOUBLE_EQ(abs.GetEndPosition(), 2.0);

    ThreePhaseProfile small;
    // Four phases do not fit a capacity of three, and the copy answers false rather than raising.
    EXPECT_FALSE(small.CopyFrom(a.Buffer()));
    FixedProfile<4> c;
    ASSERT_TRUE(c.CopyFrom(a.Buffer()));
    EXPECT_EQ(c.Count(), 4u);
    EXPECT_EQ(c.GetEndTime(), a.GetEndTime());
    EXPECT_EQ(c.records[2].jerk, a.records[2].jerk);

    FixedProfile<8> cat;
    FixedProfile<4> shifted;
    // Starts at 2, where the first move ends, so the joined profile has no jump for PhasesChain to
    // find.
    BuildFourPhaseMove(shifted, 2.0);
    ASSERT_TRUE(cat.AssignConcatenation(a.Buffer(), shifted.Buffer()));
    EXPECT_EQ(cat.Count(), 8u);
    EXPECT_EQ(cat.GetEndTime(), 8.0);
    EXPECT_DOUBLE_EQ(cat.GetEndPosition(), 4.0);
    EXPECT_TRUE(PhasesChain(cat.Buffer(), 1e-12));
    // Onto the first source itself; refused onto the second.
    ASSERT_TRUE(cat.AssignConcatenation(cat.Buffer(), ThreePhaseProfile().Buffer()));
    EXPECT_FALSE(cat.AssignConcatenation(a.Buffer(), cat.Buffer()));
    // The two sources need 4 + 4 = 8 phases, and only 5 are available.
    FixedProfile<5> tooSmall;
    EXPECT_FALSE(tooSmall.AssignConcatenation(a.Buffer(), shifted.Buffer()));
}

TEST(ProfileEditing, TruncateAt) {
    FixedProfile<4> p;
    BuildFourPhaseMove(p);
    // A cut exactly at the end removes nothing.
    p.TruncateAt(4.0);
    EXPECT_EQ(p.Count(), 4u);
    // A cut on a boundary drops the phases after it and leaves no empty phase at the end.
    p.TruncateAt(2.0);
    EXPECT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.GetEndTime(), 2.0);
    EXPECT_DOUBLE_EQ(p.GetEndPosition(), 1.0);
    // 1.5 lies inside the second phase, which runs from 1 to 2. That phase is shortened, so the
    // count stays 2 while its end record is computed anew.
    p.TruncateAt(1.5);
    EXPECT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.GetEndTime(), 1.5);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-12));
    // Before the start only the start state is held.
    FixedProfile<4> q;
    BuildFourPhaseMove(q, 3.0);
    q.TruncateAt(-1.0);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.GetStartPosition(), 3.0);
    q.TruncateAt(NAN);
    EXPECT_EQ(q.Count(), 0u);
}

TEST(ProfileEditing, DropPrefix) {
    FixedProfile<4> p;
    BuildFourPhaseMove(p);
    // A prefix of zero, negative or NaN length leaves all four phases in place.
    p.DropPrefix(0.0);
    p.DropPrefix(-1.0);
    p.DropPrefix(NAN);
    EXPECT_EQ(p.Count(), 4u);
    // At a boundary: a zero-length phase with the jerk of the phase ending
    // there, then the rest, re-based to time 0.
    p.DropPrefix(2.0);
    // Two phases remain after the cut, plus the one of zero length in front of them.
    ASSERT_EQ(p.Count(), 3u);
    EXPECT_EQ(p.records[0].time, 0.0);
    EXPECT_EQ(p.records[0].jerk, -1.0);
    EXPECT_EQ(p.records[1].time, 0.0);
    EXPECT_EQ(p.records[1].jerk, -1.0);
    EXPECT_EQ(p.GetEndTime(), 2.0);
    EXPECT_DOUBLE_EQ(p.records[0].position, 1.0);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-12));
    // The length counts from the new time 0, so 0.5 s off the remaining 2 s leaves 1.5 s.
    p.DropPrefix(0.5);
    EXPECT_EQ(p.GetEndTime(), 1.5);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-12));
    // A cut beyond the end leaves the end state alone, at time 0 with jerk 0.
    p.DropPrefix(9.0);
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.records[0].time, 0.0);
    EXPECT_EQ(p.records[0].jerk, 0.0);
    EXPECT_DOUBLE_EQ(p.records[0].position, 2.0);
}

TEST(ProfileEditing, ConstantAccelerationAndNegate) {
    FixedProfile<4> p;
    BuildFourPhaseMove(p, 2.0);
    FixedProfile<4> q = p;
    // A constant extra acceleration c adds c * t to the velocity and c * t * t / 2 to the
    // position, which for c = 0.5 is the 0.25 * t * t expected below.
    q.AddConstantAcceleration(0.5);
    EXPECT_TRUE(PhasesChain(q.Buffer(), 1e-12));
    // Steps of 0.25 are exact in binary, so the loop meets each phase boundary and the end at 4.0
    // without drift.
    for (double t = 0.0; t <= 4.0; t += 0.25) {
        double x, v, a, j, y, w, b, k;
        ASSERT_TRUE(p.EvaluateAtTime(t, x, v, a, j));
        ASSERT_TRUE(q.EvaluateAtTime(t, y, w, b, k));
        EXPECT_NEAR(y, x + 0.25 * t * t, 1e-12);
        EXPECT_NEAR(w, v + 0.5 * t, 1e-12);
        EXPECT_NEAR(b, a + 0.5, 1e-12);
    }
    // Back from a frame moving with 0.75: every state gains 0.75 and 0.75 t.
    q = p;
    q.AddVelocity(0.75);
    EXPECT_TRUE(PhasesChain(q.Buffer(), 1e-12));
    for (double t = 0.0; t <= 4.0; t += 0.25) {
        double x, v, a, j, y, w, b, k;
        ASSERT_TRUE(p.EvaluateAtTime(t, x, v, a, j));
        ASSERT_TRUE(q.EvaluateAtTime(t, y, w, b, k));
        EXPECT_NEAR(y, x + 0.75 * t, 1e-12);
        EXPECT_NEAR(w, v + 0.75, 1e-12);
        EXPECT_NEAR(b, a, 1e-12);
    }
    // Taking the velocity away again must restore the positions, up to rounding.
    q.AddVelocity(-0.75);
    for (uint32_t k = 0; k <= 4; ++k) EXPECT_NEAR(q.records[k].position, p.records[k].position, 1e-12);
    q = p;
    q.Negate();
    for (uint32_t k = 0; k <= 4; ++k) {
        // Changing a sign never rounds, so the comparison can be exact.
        EXPECT_EQ(q.records[k].position, -p.records[k].position);
        EXPECT_EQ(q.records[k].time, p.records[k].time);
    }
    EXPECT_EQ(q.records[0].jerk, -1.0);
}

TEST(ProfileQueries, Ranges) {
    // Overshoot: v = 1 towards a target behind; jerk -1 for 3 s from
    // (v 1, a 0) goes out to the turning point at t = sqrt(2).
    ThreePhaseProfile p;
    // The initial state is given as velocity, acceleration, position. Velocity then runs as 1 - t
    // * t / 2 and reaches zero at sqrt(2).
    p.Buffer().Reset({1, 0, 0});
    p.AppendPhaseByJerk(3.0, -1.0, false);
    const ValueRange r = p.GetPositionRange();
    const double tt = std::sqrt(2.0);
    EXPECT_NEAR(r.highest, tt - tt * tt * tt / 6.0, 1e-12);
    // Position ends at 3 - 27 / 6 = -1.5, below the start, so the lowest value is the last one and
    // the highest lies inside the phase.
    EXPECT_NEAR(r.lowest, p.GetEndPosition(), 1e-12);
    EXPECT_LT(p.GetEndPosition(), 0.0);

    FixedProfile<4> m;
    BuildFourPhaseMove(m);
    const ValueRange a = m.GetAccelerationRange();
    EXPECT_EQ(a.lowest, -1.0);
    EXPECT_EQ(a.highest, 1.0);
    // The static form works on bare records and a phase count.
    const ValueRange v = Profile::GetVelocityRange(m.records, m.Count());
    EXPECT_DOUBLE_EQ(v.highest, 1.0);
    EXPECT_EQ(v.lowest, 0.0);
    // Four phases need room for five accelerations, one for each record.
    double acc[5];
    m.CopyAccelerations(acc);
    EXPECT_EQ(acc[1], 1.0);
    EXPECT_EQ(acc[3], -1.0);
}

TEST(ProfileQueries, ExceedsVelocityRange) {
    // Peak velocity 1 inside phase 1 (a goes 1 -> -1 across it).
    ThreePhaseProfile p;
    p.Buffer().Reset({0, 0, 0});
    p.AppendPhaseByJerk(1.0, 1.0, false);
    // Velocity is 0.5 at both ends of this phase and 1 only in its middle, so a check of the
    // records alone would miss the peak.
    p.AppendPhaseByJerk(2.0, -1.0, false);
    EXPECT_FALSE(p.ExceedsVelocityRange(-2.0, 1.0, 0, 1e-10, 1e-10));
    EXPECT_TRUE(p.ExceedsVelocityRange(-2.0, 0.99, 0, 1e-10, 1e-10));
    // With 2 as the first phase to check, phase 1 and its peak are left out.
    EXPECT_FALSE(p.ExceedsVelocityRange(-2.0, 0.99, 2, 1e-10, 1e-10));
    // The peak is 5e-11 above the bound, which the tolerance of 1e-10 absorbs.
    EXPECT_FALSE(p.ExceedsVelocityRange(-2.0, 1.0 - 5e-11, 0, 1e-10, 1e-10));
}

TEST(ProfileQueries, MinimumGap) {
    FixedProfile<4> p;
    BuildFourPhaseMove(p);
    EXPECT_EQ(p.MinimumGapTo(p), 0.0);
    FixedProfile<4> q;
    BuildFourPhaseMove(q, 1.0);
    // The gap is the argument's position taken from the profile's own, so swapping the two changes
    // the sign.
    EXPECT_DOUBLE_EQ(p.MinimumGapTo(q), -1.0);
    EXPECT_DOUBLE_EQ(q.MinimumGapTo(p), 1.0);
    // A standing profile at 0.5 against the move: the gap is smallest at
    // the end, where the move has passed it.
    ThreePhaseProfile s;
    s.Buffer().Reset({0, 0, 0.5});
    // A profile without phases holds its position for the whole move: 0.5 - 2 = -1.5.
    EXPECT_DOUBLE_EQ(s.MinimumGapTo(p), -1.5);
    // Overshooting profile against a standstill at 0: minimum in the middle.
    ThreePhaseProfile o;
    o.Buffer().Reset({-1, 0, 0});
    // Velocity is -1 + t * t / 2, so the profile turns at sqrt(2), about 0.94 below its start.
    o.AppendPhaseByJerk(3.0, 1.0, false);
    ThreePhaseProfile zero;
    zero.Buffer().Reset({0, 0, 0});
    const double tt = std::sqrt(2.0);
    EXPECT_NEAR(o.MinimumGapTo(zero), -tt + tt * tt * tt / 6.0, 1e-12);
}

TEST(ProfileQueries, FindStandstill) {
    FixedProfile<4> p;
    BuildFourPhaseMove(p);
    // Velocity is zero at t = 0 and at t = 4 (the end).
    TimedMotionState1D s = p.FindStandstill(0.0, -10, 10);
    EXPECT_EQ(s.time, 0.0);
    s = p.FindStandstill(1.0, -10, 10);
    EXPECT_NEAR(s.time, 4.0, 1e-12);
    EXPECT_NEAR(s.position, 2.0, 1e-12);
    // A profile that never stops gives its end.
    ThreePhaseProfile c;
    c.Buffer().Reset({1, 0, 0});
    c.AppendPhaseByJerk(2.0, 0.0, false);
    // The returned velocity of 1 tells a caller that this is the end and not a standstill.
    s = c.FindStandstill(0.0, -10, 10);
    EXPECT_EQ(s.time, 2.0);
    EXPECT_EQ(s.velocity, 1.0);
    // Turning point inside a phase, found when its acceleration is allowed.
    ThreePhaseProfile t;
    t.Buffer().Reset({1, -1, 0});
    t.AppendPhaseByJerk(2.0, 0.0, false);
    s = t.FindStandstill(0.0, -2, 0);
    EXPECT_NEAR(s.time, 1.0, 1e-12);
    EXPECT_NEAR(s.position, 0.5, 1e-12);
    EXPECT_EQ(s.acceleration, -1.0);
    // A standstill exactly at the search start still counts.
    s = t.FindStandstill(1.0, -2, 0);
    EXPECT_NEAR(s.time, 1.0, 1e-12);
    // The acceleration at the turn is -1, outside 0 to 1, so the turn is passed over and the end
    // at 2 s is returned.
    s = t.FindStandstill(0.0, 0, 1);
    EXPECT_EQ(s.time, 2.0);
}

TEST(ProfileQueries, FiniteStates) {
    EXPECT_TRUE(IsMotionStateFinite({1, 2, 3}));
    EXPECT_FALSE(IsMotionStateFinite({NAN, 2, 3}));
    EXPECT_FALSE(IsMotionStateFinite({1, INFINITY, 3}));
    EXPECT_FALSE(IsMotionStateFinite({1, 2, -INFINITY}));
}

}  // namespace
