/*
 * Checks the four-joint chain evaluators against the exact motion of a product of matrices.
 * RandomChain builds the chain record, the joint jets and the true motion together, so the three
 * describe the same instant. The evaluators run on the record, and their states are compared with
 * the truth, with each other and with marker bytes above their order.
 */
#include "kinematics/kernels/joint_chain4.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "math/motion_jets.h"

namespace {
namespace joint_chain4_test_detail {

// One random chain with the jets that drive it and the jet of the end frame, base and all four
// joints multiplied out.
struct ChainCase {
    JointChain4 chain;
    CoordinateJet jets[4];
    geotest::H4Jet truth;
};

geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    // Only the value is set; the derivatives have to stay zero from construction, since a fixed
    // frame does not move.
    j.d[0] = h;
    return j;
}

// A joint of the code moving by q, then a fixed offset.
geotest::H4Jet JointMotion(uint16_t code, const double q[4]) {
    const double zero[4] = {0, 0, 0, 0};
    // 0x11 and 0x31 slide along the first and third axes, 0x54 turns about axis 1. The default
    // serves 0x64, the one other code the tests pass in.
    switch (code) {
    case 0x11: return geotest::TransJet(q, zero, zero);
    case 0x31: return geotest::TransJet(zero, zero, q);
    case 0x54: return geotest::RotJet(1, q);
    default: return geotest::RotJet(2, q);
    }
}

ChainCase RandomChain(geotest::Rng& rng, const uint16_t codes[4]) {
    ChainCase c{};
    const geotest::H4 base = geotest::ToH4(rng.Frame());
    c.chain.base = geotest::ToFrame(base);
    c.truth = Fixed(base);
    for (int i = 0; i < 4; ++i) {
        geotest::Poly4 p;
        for (double& k : p.c) k = rng.Uniform(-1, 1);
        double q[4];
        p.At(0.3, q);
        c.jets[i] = CoordinateJet{q[0], q[1], q[2], q[3]};
        const geotest::H4Jet joint = JointMotion(codes[i], q) * Fixed(geotest::ToH4(rng.Frame(0.5)));
        c.chain.jointCodes[i] = codes[i];
        // The stored pose already contains the joint's position q[0] as well as its fixed offset.
        // The jets therefore have to match the poses: changing a jet's position without rebuilding
        // the pose would describe two different chains.
        c.chain.joints[i].pose = geotest::ToFrame(joint.d[0]);
        c.truth = c.truth * joint;
    }
    return c;
}

double StateError4(const FrameState& got, const FrameState& want) {
    double e = geotest::MaxDiff(got.pose, want.pose);
    const Twist* g[3] = {&got.vel, &got.acc, &got.jerk};
    const Twist* w[3] = {&want.vel, &want.acc, &want.jerk};
    for (int k = 0; k < 3; ++k) e = std::fmax(e, geotest::MaxDiff(*g[k], *w[k]) / std::fmax(1.0, geotest::MaxDiff(*w[k], Twist{})));
    return e;
}

}  // namespace joint_chain4_test_detail
}  // namespace

TEST(JointChain4Values, SlidesAlongZAddUp) {
    JointChain4 chain{};
    chain.base.R.m[0] = chain.base.R.m[4] = chain.base.R.m[8] = 1.0;
    for (int i = 0; i < 4; ++i) {
        chain.jointCodes[i] = 0x31;
        chain.joints[i].pose = chain.base;
    }
    // With identity poses all slides share one axis, so the rates simply add: 1 + 2 + 3 + 4 = 10
    // along z. The positions are zero and the pose stays at the base.
    const CoordinateJet jets[4] = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}};
    FrameState out{};
    out.acc.w.x = 9.0;
    ASSERT_EQ(EvaluateJointChain4PosVel(chain, jets, out), 0);
    EXPECT_EQ(geotest::MaxDiff(out.vel, Twist{{0, 0, 10}, {0, 0, 0}}), 0.0);
    EXPECT_EQ(geotest::MaxDiff(out.pose, chain.base), 0.0);
    EXPECT_EQ(out.acc.w.x, 9.0);  // above the order: untouched

    double s[3], c[3];
    // For x = pi/2, x' = 2, x'' = 0.5 the sine has derivatives cos x * 2 = 0 and cos x * 0.5 - sin
    // x * 4 = -4. The cosine has -sin x * 2 = -2 and -sin x * 0.5 - cos x * 4 = -0.5.
    const double angle[3] = {std::numbers::pi / 2, 2, 0.5};
    SinCosOfCoordinateJet2(s, c, angle);
    EXPECT_DOUBLE_EQ(s[0], 1.0);
    EXPECT_NEAR(s[1], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(s[2], -4.0);
    EXPECT_NEAR(c[0], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(c[1], -2.0);
    EXPECT_NEAR(c[2], -0.5, 1e-15);
}

TEST(JointChain4Motion, EveryCodeMatchesTheMotion) {
    using namespace joint_chain4_test_detail;
    geotest::Rng rng(1721);
    const uint16_t codes[4] = {0x11, 0x31, 0x54, 0x64};
    for (int trial = 0; trial < 24; ++trial) {
        // The four indices run at different paces, so codes meet in changing order and also
        // repeat: trial 5 gives 0x31, 0x31, 0x54, 0x54.
        const uint16_t order[4] = {codes[trial % 4], codes[(trial / 4) % 4], codes[(trial + 1) % 4],
                                   codes[(trial / 2) % 4]};
        ChainCase c = RandomChain(rng, order);
        const FrameState want = geotest::StateOf(c.truth);
        FrameState full{};
        ASSERT_EQ(EvaluateJointChain4PosToJerk(c.chain, c.jets, full), 0);
        EXPECT_LT(StateError4(full, want), 1e-12) << trial;
        // The last partial state is the result itself, bit for bit.
        EXPECT_EQ(std::memcmp(&full, &c.chain.partial[3], sizeof full), 0);

        FrameState lower[3];
        // Filling with a marker byte shows how far each form writes. For order o the first part,
        // the pose and o twists, must equal the full result, and the rest must still hold the
        // marker.
        std::memset(lower, 0x5A, sizeof lower);
        const FrameState sentinel = lower[0];
        // The position form gets no jets: the poses in the record already hold the joint
        // positions.
        EvaluateJointChain4Pos(c.chain, nullptr, lower[0]);
        EvaluateJointChain4PosVel(c.chain, c.jets, lower[1]);
        EvaluateJointChain4PosVelAcc(c.chain, c.jets, lower[2]);
        for (int o = 0; o < 3; ++o) {
            const std::size_t lead = sizeof(Frame3x4) + o * sizeof(Twist);
            EXPECT_EQ(std::memcmp(&lower[o], &full, lead), 0) << o;
            EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&lower[o]) + lead,
                                  reinterpret_cast<const char*>(&sentinel) + lead, sizeof full - lead), 0)
                << o;
        }
    }
}

TEST(JointChain4Motion, UnknownCodesAndRepeatedCalls) {
    using namespace joint_chain4_test_detail;
    geotest::Rng rng(44);
    const uint16_t codes[4] = {0x64, 0x31, 0x54, 0x11};
    ChainCase c = RandomChain(rng, codes);
    // Codes outside the four moving ones act as a joint that stands still. The result must equal,
    // bit for bit, that of the real joint with its velocity, acceleration and jerk set to zero.
    for (uint16_t passive : {uint16_t(0x21), uint16_t(0x44)}) {
        JointChain4 a = c.chain, b = c.chain;
        a.jointCodes[2] = passive;
        CoordinateJet still[4];
        std::memcpy(still, c.jets, sizeof still);
        still[2] = CoordinateJet{c.jets[2].pos, 0, 0, 0};
        FrameState outA{}, outB{};
        EvaluateJointChain4PosToJerk(a, c.jets, outA);
        EvaluateJointChain4PosToJerk(b, still, outB);
        EXPECT_EQ(std::memcmp(&outA, &outB, sizeof outA), 0) << passive;
    }
    // A second evaluation with other jets equals one on a fresh record.
    JointChain4 used = c.chain, fresh = c.chain;
    FrameState first{}, second{}, once{};
    CoordinateJet other[4];
    // Positions are kept because the stored poses depend on them; only the rates change, to -1,
    // 0.25 and 3 for joint 2, for instance.
    for (int i = 0; i < 4; ++i) other[i] = CoordinateJet{c.jets[i].pos, -0.5 * i, 0.25, 1.0 + i};
    EvaluateJointChain4PosToJerk(used, c.jets, first);
    EvaluateJointChain4PosToJerk(used, other, second);
    EvaluateJointChain4PosToJerk(fresh, other, once);
    EXPECT_EQ(std::memcmp(&second, &once, sizeof once), 0);
    // The partial states are compared too, so nothing of the first call may survive in the record.
    EXPECT_EQ(std::memcmp(used.partial, fresh.partial, sizeof fresh.partial), 0);
}
