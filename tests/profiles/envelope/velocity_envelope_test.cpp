// Piece geometry, the envelope of one box, reachable boundaries and travel
// along a constant-jerk phase, against closed forms and direct integration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ortelia/ortelia.h"
#include "profiles/envelope/velocity_envelope.h"
#include "runtime/services/fatal.h"

namespace {

void ExpectPiece(const EnvelopePiece& p, const EnvelopePiece& want, double tol = 1e-12) {
    EXPECT_NEAR(p.c0, want.c0, tol);
    EXPECT_NEAR(p.c1, want.c1, tol);
    EXPECT_NEAR(p.c2, want.c2, tol);
    EXPECT_NEAR(p.begin, want.begin, tol);
    EXPECT_NEAR(p.end, want.end, tol);
}

TEST(EnvelopePieceTest, CoversEitherOrderWithinTolerance) {
    const EnvelopePiece up{0, 0, 0, -1.0, 2.0};
    const EnvelopePiece down{0, 0, 0, 2.0, -1.0};
    for (const EnvelopePiece& p : {up, down}) {
        EXPECT_TRUE(p.Covers(-1.0, 0.0));
        EXPECT_TRUE(p.Covers(0.5, 0.0));
        EXPECT_TRUE(p.Covers(2.0 + 5e-9, 1e-8));
        EXPECT_FALSE(p.Covers(2.0 + 1e-6, 1e-8));
        EXPECT_FALSE(p.Covers(NAN, 1e-8));
    }
}

TEST(EnvelopePieceTest, IntersectionsOnlyInsideTheCommonInterval) {
    // v = a^2 and v = 1 meet at a = -1 and a = 1.
    const EnvelopePiece parabola{0, 0, 1, -2.0, 2.0};
    const EnvelopePiece flat{1, 0, 0, -3.0, 3.0};
    EXPECT_DOUBLE_EQ(*parabola.FirstIntersection(flat, 1e-8), -1.0);
    EXPECT_DOUBLE_EQ(*parabola.LastIntersection(flat, 1e-8), 1.0);
    // The flat piece as the first operand: its constant is the difference.
    EXPECT_DOUBLE_EQ(*flat.FirstIntersection(parabola, 1e-8), -1.0);
    // Disjoint intervals: no intersection, although the polynomials cross.
    const EnvelopePiece right{1, 0, 0, 3.0, 4.0};
    const EnvelopePiece left{0, 0, 1, -2.0, 0.5};
    EXPECT_FALSE(left.FirstIntersection(right, 1e-8));
    EXPECT_FALSE(left.LastIntersection(right, 1e-8));
    // One common root in a reversed interval.
    const EnvelopePiece reversed{0, 0, 1, 2.0, 0.0};
    EXPECT_DOUBLE_EQ(*reversed.FirstIntersection(flat, 1e-8), 1.0);
    EXPECT_DOUBLE_EQ(*reversed.LastIntersection(flat, 1e-8), 1.0);
}

TEST(EnvelopePieceTest, VanishingCoefficientsOfTheOtherPieceAreLeftOut) {
    // The other piece's tiny c2 and c1 are ignored: the difference is linear.
    const EnvelopePiece line{0, 1, 0, -5, 5};
    const EnvelopePiece nearlyFlat{2, 1e-13, 1e-13, -5, 5};
    EXPECT_DOUBLE_EQ(*line.FirstIntersection(nearlyFlat, 1e-8), 2.0);
}

TEST(EnvelopePieceTest, LargestAccelerationAtVelocity) {
    const EnvelopePiece p{0, 0, 1, -2.0, 2.0};
    EXPECT_DOUBLE_EQ(*p.LargestAccelerationAt(1.0, 1e-8), 1.0);
    const EnvelopePiece half{0, 0, 1, -2.0, 0.0};
    EXPECT_DOUBLE_EQ(*half.LargestAccelerationAt(1.0, 1e-8), -1.0);
    EXPECT_FALSE(half.LargestAccelerationAt(5.0, 1e-8));
}

TEST(SolveQuadraticInRangeTest, RangeAndOrder) {
    QuadraticRootsInRange r = SolveQuadraticInRange(4.0, 0, 0, 1, -3, 3, 0.0);
    ASSERT_EQ(r.count, 2u);
    EXPECT_DOUBLE_EQ(r.roots[0], -2.0);
    EXPECT_DOUBLE_EQ(r.roots[1], 2.0);
    r = SolveQuadraticInRange(4.0, 0, 0, 1, 0, 3, 0.0);
    ASSERT_EQ(r.count, 1u);
    EXPECT_DOUBLE_EQ(r.roots[0], 2.0);
    // lo > hi, also by a hair: nothing.
    EXPECT_EQ(SolveQuadraticInRange(4.0, 0, 0, 1, 2.0, 2.0 - 1e-15, 1e-8).count, 0u);
    EXPECT_EQ(SolveQuadraticInRange(4.0, 0, 0, 1, 3.0, -3.0, 1e-8).count, 0u);
    // A root just outside counts within the tolerance.
    EXPECT_EQ(SolveQuadraticInRange(4.0, 0, 0, 1, -1.0, 2.0 - 5e-9, 1e-8).count, 1u);
}

struct TravelCase {
    double v, a, distance, jerk;
};

class FindTravelTimeTest : public ::testing::TestWithParam<TravelCase> {};

// The time found covers the distance, lies on its side, and no root of the
// travel cubic lies nearer to zero on that side (checked by scanning).
TEST_P(FindTravelTimeTest, CoversTheDistanceWithTheNearestTime) {
    const TravelCase c = GetParam();
    const std::optional<double> t = FindTravelTime({c.v, c.a}, c.distance, c.jerk);
    ASSERT_TRUE(t);
    const double T = *t;
    auto pos = [&](double s) { return c.v * s + c.a * s * s / 2 + c.jerk * s * s * s / 6; };
    EXPECT_NEAR(pos(T), c.distance, 1e-9 * std::max(1.0, std::fabs(c.distance)));
    EXPECT_GE(T * c.distance, 0.0);
    const int n = 2000;
    for (int i = 1; i < n; ++i) {
        const double s = T * i / n;
        EXPECT_LT(std::fabs(pos(s)), std::fabs(c.distance) * (1 + 1e-9)) << "earlier crossing at " << s;
        if (std::fabs(pos(s)) >= std::fabs(c.distance) * (1 + 1e-9)) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FindTravelTimeTest,
                         ::testing::Values(TravelCase{1, 0, 2, 0}, TravelCase{1, 0, -2, 0}, TravelCase{0, 0, 10, 1},
                                           TravelCase{0, 0, -10, 1}, TravelCase{2, -1, 1, 0},
                                           TravelCase{0.5, -1, -9.8333333333333, 0}, TravelCase{3, 1, 5, -2},
                                           TravelCase{-1, 2, 4, 0.5}, TravelCase{1, -3, 0.1, 4}));

TEST(FindTravelTimeEdgeTest, ZeroDistanceAndUnreachable) {
    EXPECT_EQ(*FindTravelTime({123.0, -7.0}, 0.0, 5.0), 0.0);
    EXPECT_DOUBLE_EQ(*FindTravelTime({1, 0}, -2, 0), -2.0);
    EXPECT_DOUBLE_EQ(*FindTravelTime({1, 0}, 2, 0), 2.0);
    // Braking from 1 with -1: covers at most 0.5 forwards.
    EXPECT_FALSE(FindTravelTime({1, -1}, 1.0, 0.0));
}

TEST(AdvanceByDistanceTest, MovesAlongThePhaseOrRaises) {
    MotionState1D s{1.0, 0.5, 3.0};
    AdvanceByDistance(s, 2.0, -0.25);
    const double t = *FindTravelTime({1.0, 0.5}, 2.0, -0.25);
    EXPECT_NEAR(s.position, 5.0, 1e-12);
    EXPECT_NEAR(s.velocity, 1.0 + 0.5 * t - 0.125 * t * t, 1e-12);
    EXPECT_NEAR(s.acceleration, 0.5 - 0.25 * t, 1e-12);
    MotionState1D stuck{1.0, -1.0, 0.0};
    try {
        AdvanceByDistance(stuck, 1.0, 0.0);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseEmptyValue);
        EXPECT_EQ(r.flags & kRaiseNonContinuable, kRaiseNonContinuable);
    }
}

TEST(VelocityEnvelopeTest, RestEnvelope) {
    const VelocityEnvelope env;
    EXPECT_TRUE(env.IsAtRest());
    EXPECT_EQ(*env.UpperVelocityAt(0.0), 0.0);
    EXPECT_TRUE(env.ContainsState({0.0, 0.0}, 1e-10, 1e-10));
    EXPECT_FALSE(env.ContainsState({1e-6, 0.0}, 1e-10, 1e-10));
    EXPECT_FALSE(env.UpperVelocityAt(std::optional<double>()));
}

TEST(VelocityEnvelopeTest, EnvelopeOfOneBox) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox({-5, 2, -10, 10, -1, 1});
    ExpectPiece(env.lower, {0, 0, 0.5, -2, 0});
    ASSERT_EQ(env.upper.Count(), 2u);
    ExpectPiece(env.upper[0], {2, 0, 0, -2, 0});
    ExpectPiece(env.upper[1], {2, 0, -0.5, 0, 2});
    EXPECT_FALSE(env.IsAtRest());
    EXPECT_DOUBLE_EQ(*env.UpperVelocityAt(1.0), 1.5);
    EXPECT_FALSE(env.UpperVelocityAt(2.0 + 1e-6));
    // Acceleration bounds tighter than the parabola keep the box's values.
    const VelocityEnvelope tight = MakeEnvelopeFromLimitBox({-5, 2, -1, 0.5, -1, 1});
    ExpectPiece(tight.lower, {0, 0, 0.5, -1, 0});
    ExpectPiece(tight.upper[1], {2, 0, -0.5, 0, 0.5});
    // Jerk 0, or no forward velocity at all: rest.
    EXPECT_TRUE(MakeEnvelopeFromLimitBox({-5, 2, -1, 1, 0, 1}).IsAtRest());
    EXPECT_TRUE(MakeEnvelopeFromLimitBox({-5, -1, -1, 1, -1, 1}).IsAtRest());
    EXPECT_TRUE(MakeEnvelopeFromLimitBox({-5, NAN, -1, 1, -1, 1}).IsAtRest());
}

TEST(VelocityEnvelopeTest, ContainmentOnTheEnvelopeOfOneBox) {
    const VelocityEnvelope env = MakeEnvelopeFromLimitBox({-5, 2, -10, 10, -1, 1});
    EXPECT_TRUE(env.ContainsState({0, 0.5}, 1e-10, 1e-10));
    EXPECT_TRUE(env.ContainsState({2, -1}, 1e-10, 1e-10));
    EXPECT_FALSE(env.ContainsState({0.1, -1}, 1e-10, 1e-10));   // below the lower parabola
    EXPECT_FALSE(env.ContainsState({1.9, 1.5}, 1e-10, 1e-10));   // above the cap
    EXPECT_FALSE(env.ContainsState({2.001, 0}, 1e-10, 1e-10));   // above the corner
    EXPECT_FALSE(env.ContainsState({-0.001, 0}, 1e-10, 1e-10));  // backwards
    EXPECT_FALSE(env.ContainsState({1, -2.1}, 1e-10, 1e-10));    // below the lowest acceleration
    EXPECT_FALSE(env.ContainsState({NAN, 0}, 1e-10, 1e-10));
}

TEST(VelocityEnvelopeTest, CopiesOwnTheirPieces) {
    VelocityEnvelope a = MakeEnvelopeFromLimitBox({-5, 2, -10, 10, -1, 1});
    VelocityEnvelope b = a;
    b.upper[0].c0 = 7.0;
    EXPECT_EQ(a.upper[0].c0, 2.0);
    VelocityEnvelope c;
    c = a;
    EXPECT_EQ(c.upper.Count(), 2u);
    c.Reset();
    EXPECT_TRUE(c.IsAtRest());
    EXPECT_FALSE(a.IsAtRest());
}

// ---- reachable boundaries against direct integration ------------------------------

struct Bang {
    double v, a;
};

// State after tau under jmax then T - tau under jmin, holding the acceleration
// at its bounds.
Bang Integrate(double v, double a, double T, double tau, const LimitBox& b) {
    const int n = 4000;
    const double dt = T / n;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * dt;
        double j = t < tau ? b.jmax : b.jmin;
        double an = a + j * dt;
        if (an > b.amax) an = b.amax;
        if (an < b.amin) an = b.amin;
        v += (a + an) / 2 * dt;
        a = an;
    }
    return {v, a};
}

TEST(EdgePiecesTest, BangBangEndStatesLieOnTheEdge) {
    // The lower acceleration bound is out of reach here: only the upper one
    // clips the edge (the reachable boundary clips the other end itself).
    const LimitBox box{-100, 100, -50.0, 2.0, -1.0, 2.0};
    const double T = 1.7;
    for (const Bang s : {Bang{0.0, 0.0}, Bang{1.0, 0.5}, Bang{-2.0, -1.0}}) {
        const EdgePieces e = MakeEdgePieces({s.v, s.a}, T, box);
        for (int k = 0; k <= 20; ++k) {
            const double tau = T * k / 20;
            const Bang end = Integrate(s.v, s.a, T, tau, box);
            const EnvelopePiece& p = e.first.Covers(end.a, 1e-6) ? e.first : e.second;
            ASSERT_TRUE(p.Covers(end.a, 1e-6)) << "tau " << tau << " a " << end.a;
            EXPECT_NEAR(p.ValueAt(end.a), end.v, 2e-5) << "tau " << tau;
        }
    }
}

TEST(UpperReachableBoundaryTest, NothingWhenTheVelocityBoundsCannotBeMet) {
    const LimitBox box{0, 1, -1, 1, -1, 1};
    // From (0.1, -1) even full positive jerk is below vmin = 0 after 0.5 s.
    EXPECT_FALSE(UpperReachableBoundary({0.1, -1.0}, 0.5, box));
    // From (0.9, 1) even full negative jerk is above vmax = 1 after 0.5 s.
    EXPECT_FALSE(UpperReachableBoundary({0.9, 1.0}, 0.5, box));
    EXPECT_TRUE(UpperReachableBoundary({0.5, 0.0}, 0.5, box));
}

}  // namespace
