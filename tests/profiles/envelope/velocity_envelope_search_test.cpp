// The steps of the admissible-state query: the approach simulation cut at the
// distance, the root search on the leftover distance and the candidate check
// of a plan, against closed forms of constant-jerk motion.
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/envelope/velocity_envelope.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

const LimitBox kBox{0, 2, -1, 1, -1, 1};

struct Along {
    double v, a, p;
};

Along AlongPhase(double v, double a, double j, double t) {
    return {v + a * t + j * t * t / 2, a + j * t, v * t + a * t * t / 2 + j * t * t * t / 6};
}

TEST(SimulateApproachTest, OvershootInTheFirstPhaseEndsAtTheDistance) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kBox);
    MotionState1D S{0.5, 0.8, 0.0};
    const double D = 0.01;
    EXPECT_FALSE(env.SimulateApproach(S, kBox, 0.2, {2, -1}, D, 1.0));
    const double t = *FindTravelTime({0.5, 0.8}, D, -1.0);
    const Along e = AlongPhase(0.5, 0.8, -1.0, t);
    EXPECT_NEAR(S.position, D, 1e-14);
    EXPECT_NEAR(S.velocity, e.v, 1e-14);
    EXPECT_NEAR(S.acceleration, e.a, 1e-14);
}

TEST(SimulateApproachTest, NoDecelerationAtTheLowestAccelerationGivesUpInPlace) {
    // amin is practically 0: the constant deceleration onto the top state's
    // curve cannot move the state.
    const LimitBox box{0, 2, -1e-13, 1, -1, 1};
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kBox);
    MotionState1D S{1.0, -1e-13, 0.0};
    EXPECT_FALSE(env.SimulateApproach(S, box, 1.0, {0.5, 0.0}, 10.0, 1.0));
    EXPECT_EQ(S.velocity, 1.0);
    EXPECT_EQ(S.acceleration, -1e-13);
    EXPECT_EQ(S.position, 0.0);
}

TEST(SimulateApproachTest, ReachesTheTopStateInsideTheDistance) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kBox);
    MotionState1D S{0.0, 0.0, 0.0};
    const EnvelopeState top = env.GetBrakeableTopState(kBox);
    ASSERT_TRUE(env.SimulateApproach(S, kBox, env.AccelerationCeiling(kBox), top, 50.0, 1.0));
    EXPECT_LE(S.position, 50.0);
    EXPECT_TRUE(env.ContainsState({S.velocity, S.acceleration}, 1e-9, 1e-9));
}

TEST(PlanApproachTest, AFailedFirstSimulationReplacesTheTopState) {
    // lower = {0, 0, 0.5, -2, 0}; in this box the brakeable top state
    // (1, -sqrt 2) differs from the top state (1, -1.5).
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox({-5, 2, -10, 10, -1, 1});
    const LimitBox box{0, 1, -1.5, 10, -1, 1};
    EnvelopeState top = env.GetBrakeableTopState(box);
    ASSERT_NEAR(top.acceleration, -std::sqrt(2.0), 1e-12);
    // Far too fast for the box: braking overshoots the short distance.
    (void)env.PlanApproach({1.5, 0.0}, box, 0.0, top, 0.5, 1.0);
    EXPECT_EQ(top.velocity, 1.0);
    EXPECT_EQ(top.acceleration, -1.5);
}

// ---- the root search ---------------------------------------------------------------------

double TransitionDistance(double v0, double a0, double v1, double a1, const LimitBox& box) {
    ThreePhaseProfile p;
    EXPECT_TRUE(PlanVelocityTransitionIntoProfile({v0, a0, 0}, {v1, a1, 0}, box, p));
    return p.GetEndPosition() - p.GetStartPosition();
}

TEST(FindDistanceRootTest, BracketsTheRootBetweenTheScanPoints) {
    // Along the braking cap v = 2 - a^2/2 over a in [0, 1] the targets are
    // (2 - x^2/2, x). D puts the root at 0.71 of the interval, between the
    // scan points at 0.6 and 0.8, and the distance is monotone around it.
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kBox);
    auto cap = [](double x) { return 2.0 - x * x / 2.0; };
    const double root = 0.71;
    const double D = TransitionDistance(0, 0, cap(root), root, kBox);
    const double d6 = TransitionDistance(0, 0, cap(0.6), 0.6, kBox), d8 = TransitionDistance(0, 0, cap(0.8), 0.8, kBox);
    const double d10 = TransitionDistance(0, 0, cap(1.0), 1.0, kBox);
    ASSERT_LT((d6 - D) * (d8 - D), 0.0);
    ASSERT_GT((d8 - D) * (d10 - D), 0.0);
    BoundarySearch search({0, 0, 0}, D, 2.0, kBox);
    AccelerationInterval I{0.0, 1.0};
    (void)env.FindDistanceRoot(I, search);
    EXPECT_NEAR(I.lo, 0.6, 1e-12);
    EXPECT_NEAR(I.hi, 0.8, 1e-12);
    // The plan that overshoots and the one that fits bracket the root closely.
    ASSERT_TRUE(search.X().IsValid());
    ASSERT_TRUE(search.Y().IsValid());
    const double aX = search.X().GetEndState().acceleration, aY = search.Y().GetEndState().acceleration;
    EXPECT_LE(std::min(aX, aY), root);
    EXPECT_GE(std::max(aX, aY), root);
    EXPECT_LT(std::fabs(aY - aX), 1e-5);
    EXPECT_GT(search.X().GetEndPosition(), D);
    EXPECT_LE(search.Y().GetEndPosition(), D);
}

TEST(FindDistanceRootTest, AFailedPlanCountsAsARootAndLeavesNoPlan) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(kBox);
    BoundarySearch search({0, 0, 0}, 1.0, 2.0, kBox);
    // An acceleration far outside the box cannot be planned.
    EXPECT_EQ(env.LeftoverDistanceAt(5.0, search), 0.0);
    EXPECT_FALSE(search.Z().IsValid());
    EXPECT_FALSE(search.X().IsValid());
    EXPECT_FALSE(search.Y().IsValid());
}

// ---- candidates read from a plan -----------------------------------------------------------

ThreePhaseProfile OnePhase(double v, double a, double j, double t) {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.BeginWrite();
    b.Reset({v, a, 0.0});
    b.AppendPhaseByJerk(t, j, false);
    p.Commit();
    return p;
}

TEST(CheckCandidateProfileTest, InsideThePlanAndBeyondItsEnd) {
    const LimitBox box{0, 5, -3, 3, -1, 1};
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(box);
    const ThreePhaseProfile p = OnePhase(0.5, 0.2, -0.5, 0.4);
    const double dist = p.GetEndPosition();
    // Inside: the state at that position of the phase.
    std::optional<EnvelopeState> c = env.CheckCandidateProfile(p, dist / 2, box, 1e-11);
    ASSERT_TRUE(c);
    const double th = *FindTravelTime({0.5, 0.2}, dist / 2, -0.5);
    EXPECT_NEAR(c->velocity, AlongPhase(0.5, 0.2, -0.5, th).v, 1e-12);
    EXPECT_NEAR(c->acceleration, AlongPhase(0.5, 0.2, -0.5, th).a, 1e-12);
    // Beyond: the last phase's jerk carried on.
    c = env.CheckCandidateProfile(p, dist + 0.3, box, 1e-11);
    ASSERT_TRUE(c);
    const Along end = AlongPhase(0.5, 0.2, -0.5, 0.4);
    const double te = *FindTravelTime({end.v, end.a}, 0.3, -0.5);
    EXPECT_NEAR(c->velocity, AlongPhase(end.v, end.a, -0.5, te).v, 1e-12);
    EXPECT_NEAR(c->acceleration, AlongPhase(end.v, end.a, -0.5, te).a, 1e-12);
    // A plan that covers no distance gives nothing.
    EXPECT_FALSE(env.CheckCandidateProfile(OnePhase(0.0, 0.0, 0.0, 0.0), 0.5, box, 1e-11));
}

TEST(CheckCandidateProfileTest, AnEndThatCannotBeCarriedOnNeedsAMoveToIt) {
    const LimitBox box{0, 5, -3, 3, -1, 1};
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox(box);
    // Constant deceleration from 0.3: it stops after 0.09, never reaching 1.05.
    const ThreePhaseProfile p = OnePhase(0.3, -0.5, 0.0, 0.2);
    const double r = p.GetEndPosition() + 1.0;
    const std::optional<EnvelopeState> c = env.CheckCandidateProfile(p, r, box, 1e-11);
    ASSERT_TRUE(c);  // the seven-phase move from (0.3, -0.5) to the end state at r exists
    EXPECT_NEAR(c->velocity, 0.2, 1e-12);
    EXPECT_NEAR(c->acceleration, -0.5, 1e-12);
    // The same end state outside the envelope (below its lower parabola).
    const ThreePhaseProfile q = OnePhase(0.1, -0.5, 0.0, 0.1);
    EXPECT_FALSE(env.CheckCandidateProfile(q, q.GetEndPosition() + 1.0, box, 1e-11));
}

}  // namespace
