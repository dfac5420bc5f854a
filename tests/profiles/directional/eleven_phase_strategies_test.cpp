/*
 * Checks the building blocks of the eleven-phase planner one at a time, against a box whose
 * acceleration window depends on the direction of motion. The fixture hands out a buffer that
 * holds just a start state; a strategy appends phases to it, and a shared check then compares the
 * end with the target and tests continuity and bounds. Several inputs are simple enough to work
 * out by hand, others come from integrating known phases forward. The last group tests the
 * zero-velocity lead predicate, which needs no buffer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "directional_checks.h"
#include "profiles/directional/eleven_phase.h"

namespace {

using test::PhasesChain;
using test::StaysInDirectionalBox;

constexpr double kTol = 1e-9;

// Speeding up allows 1, braking 3 in either direction.
const DirectionalLimitBox kBox{-2.0, 2.0, -3.0, 1.0, -1.0, 3.0, -1.0, 1.0};

class StrategyTest : public ::testing::Test {
protected:
    // The returned buffer is a view of p_, so strategies write phases through it although it is
    // const. A second call resets the same storage, and a buffer from an earlier call then shows
    // the new start too: finish checking one plan before asking for the next.
    PhaseBuffer From(const MotionState1D& e) {
        const PhaseBuffer b = p_.Buffer();
        b.Reset(e);
        return b;
    }
    // The end is compared with ==, so a strategy has to store the target itself in its last
    // record; a state integrated through the phases would usually differ in the last bits. The
    // chain and bound checks allow for that rounding through kTol.
    void ExpectReaches(const PhaseBuffer& b, const MotionState1D& t, const DirectionalLimitBox& box) {
        EXPECT_EQ(b.EndRecord().velocity, t.velocity);
        EXPECT_EQ(b.EndRecord().acceleration, t.acceleration);
        EXPECT_EQ(b.EndRecord().position, t.position);
        EXPECT_TRUE(PhasesChain(b, kTol)) << test::Dump(b);
        EXPECT_TRUE(StaysInDirectionalBox(b, box, kTol));
    }
    ElevenPhaseProfile p_;
};

TEST_F(StrategyTest, SingleJerkPhaseReachesConsistentTarget) {
    // The box is widened because jerk 6 held for 1 from rest gives a = 6, v = 6/2 = 3 and p = 6/6
    // = 1, which is beyond kBox in jerk, acceleration and velocity.
    DirectionalLimitBox box = kBox;
    box.jmax = 6.0;
    box.vmax = 5.0;
    box.amaxForward = 7.0;
    const PhaseBuffer b = From({0, 0, 0});
    ASSERT_TRUE(TrySingleJerkPhase(b, {3, 6, 1}, box));
    ASSERT_EQ(b.Count(), 1u);
    EXPECT_DOUBLE_EQ(b.EndTime(), 1.0);
    ExpectReaches(b, {3, 6, 1}, box);
    // A target that one phase cannot reach leaves the buffer as it was.
    const PhaseBuffer c = From({0, 0, 0});
    // With one constant jerk from rest, v = 3 and a = 6 already fix the duration at 2v/a = 1 and
    // the position at 1, so 1.5 has no solution.
    EXPECT_FALSE(TrySingleJerkPhase(c, {3, 6, 1.5}, box));
    EXPECT_EQ(c.Count(), 0u);
}

TEST_F(StrategyTest, TwoJerkPhasesPeakAtAccelerationOne) {
    const PhaseBuffer b = From({0, 0, 0});
    // Jerk 1 for 1 gives a = 1, v = 0.5, p = 1/6; jerk -1 for 1 adds 0.5 to v and 5/6 to p, ending
    // at (1, 0, 1). The peak just touches the forward maximum of 1.
    ASSERT_TRUE(TryTwoJerkPhases(b, {1, 0, 1}, kBox, true));
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_NEAR(b.records[1].time, 1.0, 1e-12);
    EXPECT_NEAR(b.EndTime(), 2.0, 1e-12);
    EXPECT_NEAR(b.records[1].acceleration, 1.0, 1e-12);
    ExpectReaches(b, {1, 0, 1}, kBox);
}

struct ThreeJerkCase {
    const char* name;
    MotionState1D start;
    double durations[3];
};

class ThreeJerkTest : public StrategyTest, public ::testing::WithParamInterface<ThreeJerkCase> {};

// Round trip: integrate jerks 1, -1, 1 for known durations, then recover
// them from the end state (both forms of the quartic: the target
// acceleration above and not above the start's).
TEST_P(ThreeJerkTest, RecoversKnownDurations) {
    const ThreeJerkCase& c = GetParam();
    const double j[3] = {1.0, -1.0, 1.0};
    test::Integrated s{c.start.velocity, c.start.acceleration, c.start.position};
    // EqualAccelerations passes through a = 0, 1, -1, 0 and ends at v = 0.2, p = 2.8, with a top
    // velocity of 1.2, so the motion that defines the target respects kBox itself.
    for (int k = 0; k < 3; ++k) s = test::IntegratePhase({s.v, s.a, s.p, j[k], 0.0}, c.durations[k]);
    const MotionState1D t{s.v, s.a, s.p};
    const PhaseBuffer b = From(c.start);
    ASSERT_TRUE(TryThreeJerkPhases(b, t, kBox));
    ASSERT_EQ(b.Count(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.records[k].jerk, j[k]);
        EXPECT_NEAR(b.records[k + 1].time - b.records[k].time, c.durations[k], 1e-9);
    }
    ExpectReaches(b, t, kBox);
}

// The first case ends with the acceleration it started with, the second climbs from -0.5 to 0.5,
// so each takes a different form of the quartic.
INSTANTIATE_TEST_SUITE_P(Cases, ThreeJerkTest,
                         ::testing::Values(ThreeJerkCase{"EqualAccelerations", {0.2, 0.0, 0.0}, {1.0, 2.0, 1.0}},
                                           ThreeJerkCase{"RisingAcceleration", {0.5, -0.5, 1.0}, {1.0, 1.0, 1.0}}),
                         [](const ::testing::TestParamInfo<ThreeJerkCase>& i) { return std::string(i.param.name); });

TEST_F(StrategyTest, CruiseAtLimitTakesLongMovesAndDeclinesShortOnes) {
    const PhaseBuffer b = From({0, 0, 0});
    // From rest, reaching v = 2 takes distance 3 (three stretches of 1 at a mean velocity of 1),
    // and stopping with jerk 1 takes about 2.83. Distance 20 therefore leaves room to cruise,
    // while the distance 1 tried below does not.
    ASSERT_EQ(TryCruiseAtLimit(b, {0, 0, 20}, kBox), CruiseAnswer::Take);
    ExpectReaches(b, {0, 0, 20}, kBox);
    bool cruise = false;
    // A cruise counts only if it has a positive duration; a zero-length phase at vmax would not
    // show that the limit is held.
    for (uint32_t i = 0; i < b.Count(); ++i)
        cruise |= b.records[i].jerk == 0.0 && b.records[i].velocity == kBox.vmax && b.records[i].acceleration == 0.0 &&
                  b.records[i + 1].time > b.records[i].time;
    EXPECT_TRUE(cruise) << test::Dump(b);
    const PhaseBuffer c = From({0, 0, 0});
    EXPECT_EQ(TryCruiseAtLimit(c, {0, 0, 1}, kBox), CruiseAnswer::NotApplicable);
}

TEST_F(StrategyTest, ClosePlateauThenFallKeepsStartRecordAndOrdersTimes) {
    const MotionState1D e{0.9, 0.3, 0.0};
    const PhaseBuffer b = From(e);
    const MotionState1D t{-1.2, 0.4, 1.5};
    ASSERT_TRUE(TryClosePlateauThenFall(b, t, kBox));
    EXPECT_EQ(b.records[0].velocity, e.velocity);
    EXPECT_EQ(b.records[0].acceleration, e.acceleration);
    EXPECT_EQ(b.records[0].position, e.position);
    EXPECT_EQ(b.records[0].time, 0.0);
    // Equal times are accepted because a phase may shrink to zero length; a decreasing time would
    // mean a negative duration.
    for (uint32_t i = 0; i < b.Count(); ++i) EXPECT_GE(b.records[i + 1].time, b.records[i].time);
    ExpectReaches(b, t, kBox);
}

TEST_F(StrategyTest, ClosePlateauThenFallRestoresStartOnFailure) {
    const MotionState1D e{0.2, 0.3, 1.0};
    const PhaseBuffer b = From(e);
    // A declined attempt has to leave no phases and the untouched start in record 0, so that
    // another strategy can be tried on the same buffer.
    EXPECT_FALSE(TryClosePlateauThenFall(b, {2.0, 0.0, 1.0}, kBox));  // no room to reach vmax
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(b.records[0].velocity, e.velocity);
    EXPECT_EQ(b.records[0].acceleration, e.acceleration);
    EXPECT_EQ(b.records[0].position, e.position);
}

struct PatternCase {
    const char* name;
    // The strategies tested here share this signature, so one test body serves them all.
    bool (*strategy)(const PhaseBuffer&, const MotionState1D&, const DirectionalLimitBox&);
    MotionState1D start, target;
};

class PatternTest : public StrategyTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTest, ReachesTargetInsideDirectionalBounds) {
    const PatternCase& c = GetParam();
    const PhaseBuffer b = From(c.start);
    ASSERT_TRUE(c.strategy(b, c.target, kBox));
    EXPECT_EQ(b.records[0].velocity, c.start.velocity);
    EXPECT_EQ(b.records[0].position, c.start.position);
    ExpectReaches(b, c.target, kBox);
}

// SuffixIntoBackwardMotion and DoublePlateau solve the same problem: success of one pattern does
// not exclude another. The -0.8 at velocity -1.2 is judged by the backward window [-1, 3].
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTest,
    ::testing::Values(PatternCase{"PrefixFromBackwardMotion", TryZeroVelocityPrefix, {-1.2, -0.8, 0}, {1.5, 0, -0.2}},
                      PatternCase{"PrefixFromSlowBackward", TryZeroVelocityPrefix, {-0.1, 0.4, 0}, {1.4, 0.2, 1.3}},
                      PatternCase{"SuffixIntoBackwardMotion", TryZeroVelocitySuffix, {0.3, -0.9, 0}, {-1.3, -0.3, 2.2}},
                      PatternCase{"DoublePlateau", TryDoublePlateau, {0.3, -0.9, 0}, {-1.3, -0.3, 2.2}},
                      PatternCase{"DoublePlateauBackward", TryDoublePlateau, {-0.3, -0.5, 0}, {-1.7, -0.4, 0.7}}),
    [](const ::testing::TestParamInfo<PatternCase>& i) { return std::string(i.param.name); });

struct LeadCase {
    const char* name;
    MotionState1D state;
    LeadSide side;
    bool needed;
};

class NeedsZeroVelocityLeadTest : public ::testing::TestWithParam<LeadCase> {};

// A = min(F+, B+) = 1 at the start, so A^2/(2 jmax) = 0.5.
TEST_P(NeedsZeroVelocityLeadTest, Verdict) {
    const LeadCase& c = GetParam();
    EXPECT_EQ(NeedsZeroVelocityLead(c.state, kBox, c.side), c.needed);
}

// Raising the acceleration from 0 to A adds 0.5 to the velocity: -0.4 becomes 0.1, already
// forward, so no lead is needed, while -0.6 becomes -0.1, still backward, so it is. The target
// with acceleration 2 needs one because the forward maximum is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsZeroVelocityLeadTest,
    ::testing::Values(LeadCase{"StandstillStart", {0, 0, 0}, LeadSide::Start, false},
                      LeadCase{"SlowBackwardStart", {-0.4, 0, 0}, LeadSide::Start, false},
                      LeadCase{"FastBackwardStart", {-0.6, 0, 0}, LeadSide::Start, true},
                      LeadCase{"ForwardAtPlateau", {0.5, 1.0, 0}, LeadSide::Start, false},
                      LeadCase{"TargetOutsideForwardWindow", {-0.5, 2.0, 0}, LeadSide::Target, true},
                      LeadCase{"StandstillTarget", {0, 0, 0}, LeadSide::Target, false},
                      LeadCase{"FastBackwardTarget", {-0.6, 0, 0}, LeadSide::Target, true}),
    [](const ::testing::TestParamInfo<LeadCase>& i) { return std::string(i.param.name); });

}  // namespace
