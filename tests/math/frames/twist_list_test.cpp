/*
 * Tests operations on a list of twists expressed in a common frame: solving for coefficients,
 * weighted sums, changing the frame, and the derivative of a Jacobian times the joint rates.
 * ListOf wraps a vector and a frame without copying them, so an operation that changes the list
 * changes the test's own variables. Expected values come from sums written out by hand, from the
 * velocities of material points, or from a random serial chain whose Jacobian is differentiated
 * numerically. Failure cases check the return value and, for too many twists, that the output is
 * left alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/frames/frame_algebra.h"
#include "math/frames/twist_list.h"

namespace {

Twist RandomTwist(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    return {{d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}};
}

// The largest absolute difference over the six components, linear and angular parts together.
double MaxAbsDiff(const Twist& a, const Twist& b) {
    const double d[6] = {a.v.x - b.v.x, a.v.y - b.v.y, a.v.z - b.v.z, a.w.x - b.w.x, a.w.y - b.w.y, a.w.z - b.w.z};
    double m = 0.0;
    for (double e : d) m = std::fmax(m, std::fabs(e));
    return m;
}

Twist Scaled(double k, const Twist& t) { return {k * t.v, k * t.w}; }
Twist Sum(const Twist& a, const Twist& b) { return {a.v + b.v, a.w + b.w}; }

struct Chain {
    std::vector<Vec3> axis, point;  // revolute joints at q = 0
};

Chain RandomChain(std::mt19937_64& rng, int joints) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Chain c;
    for (int i = 0; i < joints; ++i) {
        Vec3 w{d(rng), d(rng), d(rng)};
        // The axis must have unit length, because JointTwists uses q times the axis as a rotation
        // vector whose length is the angle.
        NormalizeVec3(w);
        c.axis.push_back(w);
        c.point.push_back({d(rng), d(rng), d(rng)});
    }
    return c;
}

// Spatial joint twists of the chain at q: twist i is the zero-configuration
// twist carried by the motion of the joints before it.
std::vector<Twist> JointTwists(const Chain& c, const std::vector<double>& q) {
    std::vector<Twist> out;
    Frame3x4 g = kIdentityFrame;
    for (size_t i = 0; i < c.axis.size(); ++i) {
        // The linear part is the velocity of the point at the origin. For the z axis through (1,
        // 0, 0) it is (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
        const Twist zero{Cross(c.point[i], c.axis[i]), c.axis[i]};
        // Taken before g receives this joint's motion: turning a joint does not move its own axis,
        // so twist i depends only on the joints before it.
        out.push_back(TransformTwist(g, zero));
        Frame3x4 e;
        e.R = RotationFromRotationVector(q[i] * c.axis[i]);
        // Chosen so that the point on the axis stays where it is: R p + (p - R p) = p.
        e.t = c.point[i] - Rotate(e.R, c.point[i]);
        PostMultiplyFrame(g, e);
    }
    return out;
}

// The list only borrows the frame and the vector's storage. Both must outlive it, and the vector
// must not be resized while the list is in use.
TwistList ListOf(std::vector<Twist>& twists, Frame3x4& frame) {
    return {&frame, twists.data(), static_cast<uint32_t>(twists.size())};
}

}  // namespace

TEST(SolveTwistCoefficients, UnitTwistsGiveTheTargetsComponents) {
    std::vector<Twist> unit(6, Twist{});
    // The linear components come first, then the angular ones, so each coefficient must equal the
    // target component of the same index.
    unit[0].v.x = unit[1].v.y = unit[2].v.z = unit[3].w.x = unit[4].w.y = unit[5].w.z = 1.0;
    Frame3x4 frame = kIdentityFrame;
    const Twist target{{1, -2, 3}, {-4, 5, -6}};
    double c[6] = {};
    ASSERT_TRUE(SolveTwistCoefficients(ListOf(unit, frame), target, c));
    const double expected[6] = {1, -2, 3, -4, 5, -6};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(c[i], expected[i]) << i;
}

TEST(SolveTwistCoefficients, TargetsInTheSpanAreRecombined) {
    std::mt19937_64 rng(11);
    Frame3x4 frame = kIdentityFrame;
    for (int n = 1; n <= 6; ++n) {
        std::vector<Twist> twists;
        for (int i = 0; i < n; ++i) twists.push_back(RandomTwist(rng));
        std::uniform_real_distribution<double> d(-2.0, 2.0);
        std::vector<double> c0(n);
        Twist target{};
        for (int i = 0; i < n; ++i) {
            c0[i] = d(rng);
            // The target is built from known coefficients, so a solution exists even with fewer
            // than six twists. It is the only one as long as the random twists are linearly
            // independent.
            target = Sum(target, Scaled(c0[i], twists[i]));
        }
        std::vector<double> c(n, 0.0);
        ASSERT_TRUE(SolveTwistCoefficients(ListOf(twists, frame), target, c.data())) << n;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(c[i], c0[i], 1e-12) << n << " " << i;
    }
}

TEST(SolveTwistCoefficients, DependentOrTooManyTwistsFail) {
    std::mt19937_64 rng(12);
    Frame3x4 frame = kIdentityFrame;
    const Twist t = RandomTwist(rng);
    // Two equal twists leave their coefficients undetermined: only their sum would matter.
    std::vector<Twist> equal = {t, t};
    double c[7] = {5, 5, 5, 5, 5, 5, 5};
    EXPECT_FALSE(SolveTwistCoefficients(ListOf(equal, frame), RandomTwist(rng), c));

    std::vector<Twist> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(RandomTwist(rng));
    // Filled again because the previous call may have written to c. Only the call with too many
    // twists is required to leave the output untouched.
    for (double& e : c) e = 5.0;
    EXPECT_FALSE(SolveTwistCoefficients(ListOf(seven, frame), RandomTwist(rng), c));
    for (double e : c) EXPECT_EQ(e, 5.0) << "untouched";
}

TEST(WeightedSumOfTwists, SumsAndClears) {
    std::mt19937_64 rng(13);
    Frame3x4 frame = kIdentityFrame;
    std::vector<Twist> twists = {RandomTwist(rng), RandomTwist(rng), RandomTwist(rng)};
    const double ones[3] = {1, 1, 1};
    // Starts with random values, so a sum that adds to out instead of overwriting it would fail.
    Twist out = RandomTwist(rng);
    WeightedSumOfTwists(ListOf(twists, frame), ones, out);
    EXPECT_LE(MaxAbsDiff(out, Sum(Sum(twists[0], twists[1]), twists[2])), 1e-15);

    const double weights[3] = {2, 0, -1};
    WeightedSumOfTwists(ListOf(twists, frame), weights, out);
    EXPECT_LE(MaxAbsDiff(out, Sum(Scaled(2, twists[0]), Scaled(-1, twists[2]))), 1e-15);

    std::vector<Twist> none;
    // With no twists the weights are not needed and may be null; out must still be set to zero.
    WeightedSumOfTwists(ListOf(none, frame), nullptr, out);
    EXPECT_EQ(MaxAbsDiff(out, Twist{}), 0.0);
}

// Re-expressed twists describe the same motion: every material point keeps
// its velocity, seen in the new frame.
TEST(ShiftTwistListFrame, PointVelocitiesAreKept) {
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Frame3x4 frame;
    frame.R = RotationFromRotationVector({0.3, -0.2, 0.5});
    frame.t = {1, 2, 3};
    // The call below writes through the list into frame and twists, so the old values have to be
    // saved first.
    const Frame3x4 frame0 = frame;
    std::vector<Twist> twists = {RandomTwist(rng), RandomTwist(rng)};
    const std::vector<Twist> before = twists;
    FrameState state{};
    state.pose.R = RotationFromRotationVector({-0.7, 0.1, 0.4});
    state.pose.t = {0.5, -1.0, 2.0};
    TwistList list = ListOf(twists, frame);
    ShiftTwistListFrame(list, state);

    Frame3x4 expectedFrame = frame0;
    // The new frame is the old one followed by the pose of state, which is therefore given
    // relative to the old frame.
    PostMultiplyFrame(expectedFrame, state.pose);
    EXPECT_TRUE(IsNearlyEqualFrame(frame, expectedFrame, 0.0, 1e-15));
    for (size_t i = 0; i < twists.size(); ++i) {
        for (int k = 0; k < 5; ++k) {
            const Vec3 pOld{d(rng), d(rng), d(rng)};
            // The same point in the new frame: p_new = F^-1 p_old.
            const Vec3 pNew = RotateTransposed(state.pose.R, pOld - state.pose.t);
            const Vec3 velOld = before[i].v + Cross(before[i].w, pOld);
            const Vec3 velNew = twists[i].v + Cross(twists[i].w, pNew);
            // A velocity is a free vector, so it is only rotated into the new frame, while the
            // point itself also has the translation subtracted.
            const Vec3 expected = RotateTransposed(state.pose.R, velOld);
            EXPECT_NEAR(velNew.x, expected.x, 1e-14);
            EXPECT_NEAR(velNew.y, expected.y, 1e-14);
            EXPECT_NEAR(velNew.z, expected.z, 1e-14);
        }
    }
}

// For the joint twists of a serial chain the result is dJ/dt q': checked by a
// central difference of J(q + h q') q' along the motion.
TEST(JacobianDerivativeTimesRates, MatchesTheRateOfChangeOfTheJacobian) {
    std::mt19937_64 rng(15);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Frame3x4 frame = kIdentityFrame;
    for (int joints = 1; joints <= 6; ++joints) {
        const Chain chain = RandomChain(rng, joints);
        std::vector<double> q(joints), rates(joints);
        for (int i = 0; i < joints; ++i) {
            q[i] = d(rng);
            rates[i] = d(rng);
        }
        const double h = 1e-5;
        std::vector<double> qp = q, qm = q;
        for (int i = 0; i < joints; ++i) {
            // All joints move together along the rates, so the difference below is a derivative
            // along the motion and not with respect to a single joint.
            qp[i] += h * rates[i];
            qm[i] -= h * rates[i];
        }
        const std::vector<Twist> jp = JointTwists(chain, qp), jm = JointTwists(chain, qm);
        Twist expected{};
        // Adds rate i times (twist i at q + h q' minus twist i at q - h q') / (2h). The error of
        // the difference is of order h squared, about 1e-10, well inside the bound of 1e-8.
        for (int i = 0; i < joints; ++i) expected = Sum(expected, Scaled(rates[i] / (2 * h), Sum(jp[i], Scaled(-1, jm[i]))));

        // The twists must be in order from the base to the tip, since each one is carried by the
        // joints before it.
        std::vector<Twist> twists = JointTwists(chain, q);
        Twist out = RandomTwist(rng);
        ASSERT_TRUE(JacobianDerivativeTimesRates(ListOf(twists, frame), rates.data(), out));
        EXPECT_LE(MaxAbsDiff(out, expected), 1e-8) << joints << " joints";
    }
}

TEST(JacobianDerivativeTimesRates, VanishingCasesAndTooManyTwists) {
    std::mt19937_64 rng(16);
    Frame3x4 frame = kIdentityFrame;
    std::vector<Twist> one = {RandomTwist(rng)};
    const double rate[1] = {3.0};
    Twist out = RandomTwist(rng);
    // A single joint does not move its own axis, so the derivative is exactly zero even at a rate
    // of 3.
    ASSERT_TRUE(JacobianDerivativeTimesRates(ListOf(one, frame), rate, out));
    EXPECT_EQ(MaxAbsDiff(out, Twist{}), 0.0);

    std::vector<Twist> three = {RandomTwist(rng), RandomTwist(rng), RandomTwist(rng)};
    const double zero[3] = {0, 0, 0};
    out = RandomTwist(rng);
    // Without joint motion no twist changes, whatever the twists are.
    ASSERT_TRUE(JacobianDerivativeTimesRates(ListOf(three, frame), zero, out));
    EXPECT_EQ(MaxAbsDiff(out, Twist{}), 0.0);

    std::vector<Twist> seven(7, RandomTwist(rng));
    const double rates[7] = {1, 1, 1, 1, 1, 1, 1};
    const Twist sentinel = RandomTwist(rng);
    out = sentinel;
    // Six twists are accepted in the test above; seven are refused, and out must keep its previous
    // value exactly.
    EXPECT_FALSE(JacobianDerivativeTimesRates(ListOf(seven, frame), rates, out));
    EXPECT_EQ(MaxAbsDiff(out, sentinel), 0.0);
}
