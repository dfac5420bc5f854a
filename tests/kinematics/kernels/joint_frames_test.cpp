/*
 * Checks the builders that make a joint's frame state, the steps that append a joint to an
 * existing state, and the pushes on a stack of states. Small cases are worked by hand; the rest
 * are compared with the product of a random parent motion and the joint's own motion. Lower-order
 * forms must then agree bit for bit with the jerk forms on the part they carry.
 */
#include "kinematics/kernels/joint_frames.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "math/motion_jets.h"

namespace {
namespace joint_frames_test_detail {

// Relative agreement of two frame states, scaled by the truth's size.
double StateError(const FrameState& got, const FrameState& want) {
    // One scale serves all three twists, the largest of them or 1. An error in a small velocity is
    // thus weighed against a possibly much larger jerk, while the pose error stays absolute.
    const double scale = std::fmax(1.0, std::fmax(geotest::MaxDiff(want.jerk, Twist{}),
                                                  std::fmax(geotest::MaxDiff(want.acc, Twist{}),
                                                            geotest::MaxDiff(want.vel, Twist{}))));
    double e = geotest::MaxDiff(got.pose, want.pose);
    e = std::fmax(e, geotest::MaxDiff(got.vel, want.vel) / scale);
    e = std::fmax(e, geotest::MaxDiff(got.acc, want.acc) / scale);
    return std::fmax(e, geotest::MaxDiff(got.jerk, want.jerk) / scale);
}

CoordinateJet JetOf(const double q[4]) { return CoordinateJet{q[0], q[1], q[2], q[3]}; }

}  // namespace joint_frames_test_detail
}  // namespace

TEST(JointFrameValues, WorkedCases) {
    FrameState s{};
    // The linear part of a twist belongs to the point at the origin, not to the joint: a turn at
    // rate 1 about an axis through (1, 2, 0) gives p x w = (1, 2, 0) x (0, 0, 1) = (2, -1, 0).
    MakeRevoluteZFrameState(1, 2, 0, CoordinateJet{0, 1, 0, 0}, s);
    EXPECT_EQ(geotest::MaxDiff(s.vel, Twist{{2, -1, 0}, {0, 0, 1}}), 0.0);

    FrameState id{};
    id.pose.R.m[0] = id.pose.R.m[4] = id.pose.R.m[8] = 1.0;
    AppendRevoluteYToFrameStateJerk(id, CoordinateJet{std::numbers::pi / 2, 0, 0, 0});
    // Rotations are stored by columns, so m[0..2] is the image of x and m[6..8] the image of z. A
    // quarter turn about y takes x to -z and z to x.
    EXPECT_LT(geotest::MaxDiff(Vec3{id.pose.R.m[0], id.pose.R.m[1], id.pose.R.m[2]}, Vec3{0, 0, -1}), 1e-15);
    EXPECT_LT(geotest::MaxDiff(Vec3{id.pose.R.m[6], id.pose.R.m[7], id.pose.R.m[8]}, Vec3{1, 0, 0}), 1e-15);

    // Zero velocity and acceleration: the jerk gains exactly S j.
    geotest::Rng rng(3);
    FrameState p = geotest::StateOf(geotest::Motion::Random(rng, 0, 1).At(0.2));
    // With both lower twists cleared, the terms that couple the joint's rates with the parent's
    // motion vanish, and the jerk can be checked without a tolerance.
    p.vel = Twist{};
    p.acc = Twist{};
    const Twist jerkBefore = p.jerk;
    // The slide runs along the parent's own z axis, the third column of its rotation.
    const Vec3 z{p.pose.R.m[6], p.pose.R.m[7], p.pose.R.m[8]};
    ApplyPrismaticZJointPosToJerk(p, CoordinateJet{0.3, 0, 0, 2.5});
    EXPECT_EQ(p.jerk.v.x, jerkBefore.v.x + z.x * 2.5);
    EXPECT_EQ(p.jerk.v.y, jerkBefore.v.y + z.y * 2.5);
    EXPECT_EQ(p.jerk.v.z, jerkBefore.v.z + z.z * 2.5);
    EXPECT_EQ(std::memcmp(&p.jerk.w, &jerkBefore.w, sizeof(Vec3)), 0);
}

TEST(JointFrameValues, PushAtTheLastSlotChangesNothing) {
    auto check = [](auto& stack, std::size_t n) {
        std::memset(&stack, 0, sizeof stack);
        // Each slot gets a different x, so a copy into the wrong slot would show up in the byte
        // comparison.
        for (std::size_t i = 0; i < n; ++i) stack.slots[i].pose.t.x = double(i + 1);
        stack.top = uint32_t(n - 1);
        unsigned char before[sizeof stack];
        std::memcpy(before, &stack, sizeof stack);
        EXPECT_EQ(&PushFrameStackPos(stack), &stack);
        PushFrameStackPosVel(stack);
        PushFrameStackPosVelAcc(stack);
        EXPECT_EQ(std::memcmp(before, &stack, sizeof stack), 0) << n;
        // A push below the top copies the leading part only.
        stack.top = 0;
        stack.slots[0].vel.w.z = 4.0;
        stack.slots[0].acc.w.z = 5.0;
        // Pushing from slot 0 replaces the 2 in slot 1's x with 1 and copies the angular velocity.
        // The acceleration stays at the zero from the memset although slot 0 holds 5.
        PushFrameStackPosVel(stack);
        EXPECT_EQ(stack.top, 1u);
        EXPECT_EQ(stack.slots[1].pose.t.x, 1.0);
        EXPECT_EQ(stack.slots[1].vel.w.z, 4.0);
        EXPECT_EQ(stack.slots[1].acc.w.z, 0.0);
    };
    FrameStack<3> s3;
    FrameStack<4> s4;
    FrameStack5 s5;
    check(s3, 3);
    check(s4, 4);
    check(s5, 5);
    // The check left top at 1, so it is put back on the last slot to try the push written for five
    // slots.
    s5.top = 4;
    unsigned char before[sizeof s5];
    std::memcpy(before, &s5, sizeof s5);
    PushFrameStack5PosVelAcc(s5);
    EXPECT_EQ(std::memcmp(before, &s5, sizeof s5), 0);
}

// Each builder and step against the exact jets of the composed motion.
TEST(JointFrameMotion, BuildersAndStepsMatchTheMotion) {
    using namespace joint_frames_test_detail;
    geotest::Rng rng(1715);
    for (int trial = 0; trial < 30; ++trial) {
        const geotest::Motion base = geotest::Motion::Random(rng, trial % 3, (trial + 1) % 3);
        geotest::Poly4 poly;
        for (double& c : poly.c) c = rng.Uniform(-1, 1);
        double q[4], zero[4] = {0, 0, 0, 0};
        const double t = 0.4;
        poly.At(t, q);
        const geotest::H4Jet parent = base.At(t);
        const FrameState before = geotest::StateOf(parent);
        // Constant jets for the joint's origin: only the value is set, so the offset adds nothing
        // to any derivative.
        const double cx[4] = {0.7, 0, 0, 0}, cy[4] = {-0.4, 0, 0, 0}, cz[4] = {0.25, 0, 0, 0};

        FrameState s = before;
        // Appending is multiplication from the right, parent * joint, so the joint moves about the
        // parent's own axis. Each step starts again from the saved state because it changes s in
        // place.
        AppendRevoluteYToFrameStateJerk(s, JetOf(q));
        EXPECT_LT(StateError(s, geotest::StateOf(parent * geotest::RotJet(1, q))), 1e-12) << trial;

        s = before;
        ApplyPrismaticZJointPosToJerk(s, JetOf(q));
        EXPECT_LT(StateError(s, geotest::StateOf(parent * geotest::TransJet(zero, zero, q))), 1e-12) << trial;

        s = before;
        AppendPrismaticXToFrameStateJerk(s, JetOf(q));
        EXPECT_LT(StateError(s, geotest::StateOf(parent * geotest::TransJet(q, zero, zero))), 1e-12) << trial;

        // The builders get s with the previous result still in it. They have to write the pose and
        // all three twists, or the old values would enter the comparison.
        MakeRevoluteZFrameState(cx[0], cy[0], cz[0], JetOf(q), s);
        EXPECT_LT(StateError(s, geotest::StateOf(geotest::TransJet(cx, cy, cz) * geotest::RotJet(2, q))), 1e-12);
        MakeRevoluteYFrameState(cx[0], cy[0], cz[0], JetOf(q), s);
        EXPECT_LT(StateError(s, geotest::StateOf(geotest::TransJet(cx, cy, cz) * geotest::RotJet(1, q))), 1e-12);
        // For a slide the offset and the joint position add up in the value alone; the derivatives
        // are those of q.
        const double xq[4] = {cx[0] + q[0], q[1], q[2], q[3]}, yq[4] = {cy[0] + q[0], q[1], q[2], q[3]};
        MakePrismaticXFrameState(cx[0], cy[0], cz[0], JetOf(q), s);
        EXPECT_LT(StateError(s, geotest::StateOf(geotest::TransJet(xq, cy, cz))), 1e-12);
        MakePrismaticYFrameState(cx[0], cy[0], cz[0], JetOf(q), s);
        EXPECT_LT(StateError(s, geotest::StateOf(geotest::TransJet(cx, yq, cz))), 1e-12);
        Frame3x4 f;
        MakeRotationXFrame(cx[0], cy[0], cz[0], q[0], f);
        EXPECT_LT(geotest::MaxDiff(f, geotest::ToFrame(geotest::Trans(cx[0], cy[0], cz[0]) * geotest::Rot(0, q[0]))), 1e-15);
        MakeRotationYFrame(cx[0], cy[0], cz[0], q[0], f);
        EXPECT_LT(geotest::MaxDiff(f, geotest::ToFrame(geotest::Trans(cx[0], cy[0], cz[0]) * geotest::Rot(1, q[0]))), 1e-15);
        MakeRotationZFrame(cx[0], cy[0], cz[0], q[0], f);
        EXPECT_LT(geotest::MaxDiff(f, geotest::ToFrame(geotest::Trans(cx[0], cy[0], cz[0]) * geotest::Rot(2, q[0]))), 1e-15);
        // Translating along the own axes is post-multiplying a translation.
        Frame3x4 g = before.pose;
        const double newZ = TranslateFrameAlongOwnAxes(g, 0.3, -0.2, 0.9);
        const geotest::H4 moved = geotest::ToH4(before.pose) * geotest::Trans(0.3, -0.2, 0.9);
        EXPECT_LT(geotest::MaxDiff(g, geotest::ToFrame(moved)), 1e-14);
        // The returned z is the one stored in the frame, compared without a tolerance.
        EXPECT_EQ(newZ, g.t.z);

        double zq[4] = {cz[0] + q[0], q[1], q[2], q[3]};
        MakePrismaticZFrameState(cx[0], cy[0], cz[0], JetOf(q), s);
        EXPECT_LT(StateError(s, geotest::StateOf(geotest::TransJet(cx, cy, zq))), 1e-12);

        // Lower orders agree with the jerk step and leave the higher twists.
        FrameState full = before;
        AppendRevoluteYToFrameStateJerk(full, JetOf(q));
        FrameState vel = before, acc = before;
        AppendRevoluteYToFrameStateVel(vel, JetOf(q));
        AppendRevoluteYToFrameStateAcc(acc, JetOf(q));
        // The velocity form must match the jerk form on pose and velocity and leave the two higher
        // twists as they were; the acceleration form does the same one order up.
        EXPECT_EQ(std::memcmp(&vel, &full, sizeof(Frame3x4) + sizeof(Twist)), 0);
        EXPECT_EQ(std::memcmp(&vel.acc, &before.acc, 2 * sizeof(Twist)), 0);
        EXPECT_EQ(std::memcmp(&acc, &full, sizeof(Frame3x4) + 2 * sizeof(Twist)), 0);
        EXPECT_EQ(std::memcmp(&acc.jerk, &before.jerk, sizeof(Twist)), 0);
        FrameState pz1 = before, pz2 = before, pz3 = before;
        ApplyPrismaticZJointPosVel(pz1, JetOf(q));
        ApplyPrismaticZJointPosVelAcc(pz2, JetOf(q));
        ApplyPrismaticZJointPosToJerk(pz3, JetOf(q));
        // For the slide only the shared leading part is compared, one twist for the first form and
        // two for the second.
        EXPECT_EQ(std::memcmp(&pz1, &pz3, sizeof(Frame3x4) + sizeof(Twist)), 0);
        EXPECT_EQ(std::memcmp(&pz2, &pz3, sizeof(Frame3x4) + 2 * sizeof(Twist)), 0);
    }
}
