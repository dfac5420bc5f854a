/*
 * Checks the in-place steps that append one joint rotation to a moving frame or to a bare rotation
 * state, and the functions that convert between twists and the motion of the frame's origin. For
 * the joint steps, truth is the matrix jet of the motion multiplied on the right by the jet of the
 * joint rotation, read back as a state. Since the steps overwrite their argument, each call starts
 * from a fresh copy. Small hand-made cases then fix signs and exact values.
 */
#include "charts/kernels/joint_steps.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "charts/kernels/euler_truth.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace joint_steps_test {

using chart_test::NearVec;

constexpr double kTol = 1e-11;

// Compares bits rather than values; used for orders a shorter kernel must leave alone, where even
// a changed zero sign is a difference.
bool SameTwist(const Twist& a, const Twist& b) { return std::memcmp(&a, &b, sizeof(Twist)) == 0; }

::testing::AssertionResult NearTwist(const Twist& a, const Twist& b) {
    ::testing::AssertionResult v = NearVec(a.v, b.v, kTol);
    // Streaming into the failed result keeps the component message and adds which half of the
    // twist was off.
    if (!v) return v << " (linear)";
    ::testing::AssertionResult w = NearVec(a.w, b.w, kTol);
    if (!w) return w << " (angular)";
    return ::testing::AssertionSuccess();
}

// A seeded joint jet (theta, theta', theta'', theta''').
void JointJet(geotest::Rng& rng, double q[4]) {
    // Every order is drawn independently, so the product terms between rates and higher orders are
    // exercised and not just the leading ones.
    for (int k = 0; k < 4; ++k) q[k] = rng.Uniform(-1.5, 1.5);
}

TEST(RevoluteZJoint, EqualsTheStateTimesTheJointRotation) {
    geotest::Rng rng(2941);
    for (int n = 0; n < 30; ++n) {
        const geotest::Motion motion = geotest::Motion::Random(rng, n % 3, (n + 1) % 3);
        const geotest::H4Jet before = motion.At(0.3);
        double q[4];
        JointJet(rng, q);
        const FrameState start = geotest::StateOf(before);
        // The joint factor stands on the right, so the rotation is about the frame's own z axis
        // and its origin stays where it was.
        const FrameState truth = geotest::StateOf(before * geotest::RotJet(2, q));

        FrameState s = start;
        ApplyRevoluteZJointPosToJerk(s, q);
        EXPECT_LT(geotest::MaxDiff(s.pose, truth.pose), 1e-14);
        EXPECT_TRUE(NearTwist(s.vel, truth.vel));
        EXPECT_TRUE(NearTwist(s.acc, truth.acc));
        EXPECT_TRUE(NearTwist(s.jerk, truth.jerk));

        s = start;
        // Receives the same four-element jet as the full kernel, yet must ignore the third
        // derivative and leave jerk bit for bit as it came in.
        ApplyRevoluteZJointPosVelAcc(s, q);
        EXPECT_TRUE(NearTwist(s.acc, truth.acc));
        EXPECT_TRUE(SameTwist(s.jerk, start.jerk));
        s = start;
        ApplyRevoluteZJointPosVel(s, q);
        EXPECT_TRUE(NearTwist(s.vel, truth.vel));
        EXPECT_TRUE(SameTwist(s.acc, start.acc));
        EXPECT_TRUE(SameTwist(s.jerk, start.jerk));
    }
}

TEST(RevoluteZJoint, StillJointChangesNothingAndAUnitRateAddsItsAxisTwist) {
    geotest::Rng rng(2942);
    const FrameState start = geotest::StateOf(geotest::Motion::Random(rng, 0, 1).At(0.1));
    FrameState s = start;
    const double still[4] = {0, 0, 0, 0};
    ApplyRevoluteZJointPosToJerk(s, still);
    // The whole state is compared by its bytes: a zero joint jet may not introduce even one
    // rounding error into pose or twists.
    EXPECT_EQ(std::memcmp(&s, &start, sizeof(s)), 0);

    FrameState id = {kIdentityFrame, {}, {}, {}};
    // The origin is moved off the axis so that the linear part is visible: a unit rate about z
    // gives w = (0, 0, 1) and v = -w x t = (0, -1, 0).
    id.pose.t = {1, 0, 0};
    const double rate[4] = {0, 1, 0, 0};
    ApplyRevoluteZJointPosVel(id, rate);
    EXPECT_TRUE(NearVec(id.vel.v, {0, -1, 0}, 0.0));
    EXPECT_TRUE(NearVec(id.vel.w, {0, 0, 1}, 0.0));
}

class RotationAboutLocalAxis : public ::testing::TestWithParam<int> {};

// The state's jet times the joint's rotation, for every order range: the
// members without the position get the turned R, VelToJerk the motion before
// the coordinate, AccJerk w after it, Jerk both readings.
TEST_P(RotationAboutLocalAxis, EqualsTheStateTimesTheJointRotation) {
    const int axis = GetParam();
    using Step = void (*)(RotationState&, const CoordinateJet&);
    // Indexed by the lowest order the step computes, from 0 for PosToJerk to 3 for Jerk. Any
    // parameter other than 2 selects the x steps.
    const Step steps[4] = {axis == 2 ? ApplyRotationAboutZPosToJerk : ApplyRotationAboutXPosToJerk,
                           axis == 2 ? ApplyRotationAboutZVelToJerk : ApplyRotationAboutXVelToJerk,
                           axis == 2 ? ApplyRotationAboutZAccJerk : ApplyRotationAboutXAccJerk,
                           axis == 2 ? ApplyRotationAboutZJerk : ApplyRotationAboutXJerk};
    geotest::Rng rng(2943 + axis);
    for (int n = 0; n < 30; ++n) {
        geotest::Motion motion = geotest::Motion::Random(rng, n % 3, (n + 2) % 3);
        // A RotationState has no place for a translation, so the motion is reduced to pure
        // rotation before the jets are formed.
        motion.px = motion.py = motion.pz = geotest::Poly4{};
        const geotest::H4Jet before = motion.At(0.2);
        double q[4];
        JointJet(rng, q);
        const FrameState b = geotest::StateOf(before);
        const FrameState a = geotest::StateOf(before * geotest::RotJet(axis, q));
        const RotationState start = {b.pose.R, b.vel.w, b.acc.w, b.jerk.w};
        const RotationState truth = {a.pose.R, a.vel.w, a.acc.w, a.jerk.w};
        const CoordinateJet theta = {q[0], q[1], q[2], q[3]};
        for (int lo = 0; lo < 4; ++lo) {
            for (bool after : {false, true}) {
                // Orders 0 and 1 run only with the motion before the coordinate, order 2 only with
                // w after it, and order 3 with both, which makes five runs per case.
                if ((lo == 2) != after && lo != 3) continue;
                RotationState s = start;
                if (lo > 0) s.R = truth.R;
                if (after) s.w = truth.w;
                // Jerk needs w and alpha from the same side of the joint. Either side works
                // because the joint axis is one and the same moving direction for both motions, so
                // its derivatives w x e and alpha x e + w x (w x e) agree; a mixed pair would not.
                if (after && lo == 3) s.alpha = truth.alpha;
                steps[lo](s, theta);
                SCOPED_TRACE(::testing::Message() << "axis " << axis << " lowest order " << lo << " case " << n);
                EXPECT_LT(geotest::MaxDiff(s.R, truth.R), 1e-14);
                // Orders below the range are inputs here, preset from start or truth, so comparing
                // them would say nothing about the step.
                if (lo <= 1) {
                    EXPECT_TRUE(NearVec(s.w, truth.w, kTol));
                }
                if (lo <= 2) {
                    EXPECT_TRUE(NearVec(s.alpha, truth.alpha, kTol));
                }
                EXPECT_TRUE(NearVec(s.zeta, truth.zeta, kTol));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZAndX, RotationAboutLocalAxis, ::testing::Values(2, 0));

TEST(RotationAboutLocalAxisValues, FromTheIdentity) {
    RotationState s = kIdentityRotationState;
    // From rest every cross term vanishes and the axis is z itself, so the three derivatives
    // appear unchanged as z components. That is why the tolerance for them is zero.
    ApplyRotationAboutZPosToJerk(s, {0.4, 0.3, -0.2, 0.1});
    EXPECT_LT(geotest::MaxDiff(s.R, geotest::ToRotation(geotest::Rot(2, 0.4))), 1e-16);
    EXPECT_TRUE(NearVec(s.w, {0, 0, 0.3}, 0.0));
    EXPECT_TRUE(NearVec(s.alpha, {0, 0, -0.2}, 0.0));
    EXPECT_TRUE(NearVec(s.zeta, {0, 0, 0.1}, 0.0));
}

TEST(PointKinematics, OriginMotionFromTwistsAndBack) {
    geotest::Rng rng(2944);
    for (int n = 0; n < 20; ++n) {
        const geotest::H4Jet jet = geotest::Motion::Random(rng, n % 3, (n + 1) % 3).At(0.4);
        const FrameState f = geotest::StateOf(jet);
        Vec3 origin[4];
        // Column 3 of the matrix at order k holds that derivative of the origin position.
        for (int k = 0; k < 4; ++k) origin[k] = {jet.d[k](0, 3), jet.d[k](1, 3), jet.d[k](2, 3)};
        EXPECT_TRUE(NearVec(f.vel.v + Cross(f.vel.w, f.pose.t), origin[1], kTol));
        Vec3 acc, jerk;
        ComposePointVelocity(f, f.vel, f.acc, origin[1], acc);
        ComposePointAcceleration(f, f.vel, f.acc, f.jerk, origin[1], origin[2], jerk);
        EXPECT_TRUE(NearVec(acc, origin[2], kTol));
        EXPECT_TRUE(NearVec(jerk, origin[3], kTol));

        FrameState g = f;
        // Wipes the linear parts so they can only match again if they are recomputed from the
        // origin motion. The acceleration call comes first, since the jerk call is handed g.acc.
        g.acc.v = g.jerk.v = {chart_test::kUntouched, 0, 0};
        RelativePointVelocity(origin[1], origin[2], g, g.vel, g.acc);
        RelativePointAcceleration(origin[1], origin[2], origin[3], g, g.vel, g.acc, g.jerk);
        EXPECT_TRUE(NearVec(g.acc.v, f.acc.v, kTol));
        EXPECT_TRUE(NearVec(g.jerk.v, f.jerk.v, kTol));
        EXPECT_EQ(std::memcmp(&g.acc.w, &f.acc.w, sizeof(Vec3)), 0);
    }
    // With X.w = 0 the composition is Y.v + Y.w x t, and the relative form undoes it.
    FrameState f = {kIdentityFrame, {}, {{0.1, 0.2, 0.3}, {0.5, -0.4, 0.2}}, {}};
    f.pose.t = {1, 2, 3};
    Vec3 out;
    // The velocity (7, 8, 9) is multiplied by a zero vel.w and drops out. With acc.w x t = (-1.6,
    // -1.3, 1.4) the result is (-1.5, -1.1, 1.7).
    ComposePointVelocity(f, f.vel, f.acc, {7, 8, 9}, out);
    EXPECT_TRUE(NearVec(out, f.acc.v + Cross(f.acc.w, f.pose.t), 0.0));
    const Vec3 keep = f.acc.v;
    RelativePointVelocity({7, 8, 9}, out, f, f.vel, f.acc);
    EXPECT_TRUE(NearVec(f.acc.v, keep, 1e-15));
}

}  // namespace joint_steps_test
}  // namespace
