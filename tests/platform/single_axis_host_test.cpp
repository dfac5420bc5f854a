// A single rotary axis about z (KyS1D_C) of the loaded Movarin through the
// host: created by class id with its tool offset and a turned base frame as
// init parameters, walked to OP; its transform gives the closed form and
// has no inverse of its own, and the chain the configuration makes through
// its node solves that inverse numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "kinematics/graph/physical_configuration.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kRealMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kSingleAxisCClass = 0x05010087;
constexpr uint32_t kSingleAxisConfigOid = 0x05010400;
constexpr uint32_t kSingleAxisNodeOid = 0x05010401;

// Tool offset parameters 0x05010020..22 and the base frame: translation
// (100, 50, 0), C = 30 degrees about z, mode 1 (the frame itself).
constexpr double kP20 = 30.0, kP21 = 40.0, kP22 = 5.0;
constexpr double kBaseX = 100.0, kBaseY = 50.0, kBaseC = 30.0;

// The closed form, independent of the code: the joint turns by Rz(q) and
// carries the tool end d = (p20, -p21, p22) with it; the base frame comes
// first, so the pose is (Rz(c + q), base + Rz(c + q) d).
struct SingleAxisExpected {
    double angle;
    double x, y, z;
};
SingleAxisExpected SingleAxisClosedForm(double q) {
    const double a = kBaseC * M_PI / 180.0 + q;
    const double dx = kP20, dy = -kP21, dz = kP22;
    return {a, kBaseX + std::cos(a) * dx - std::sin(a) * dy, kBaseY + std::sin(a) * dx + std::cos(a) * dy, dz};
}

void ExpectSingleAxisPose(const Frame3x4& pose, double q) {
    const SingleAxisExpected e = SingleAxisClosedForm(q);
    EXPECT_NEAR(pose.t.x, e.x, 1e-10) << q;
    EXPECT_NEAR(pose.t.y, e.y, 1e-10) << q;
    EXPECT_NEAR(pose.t.z, e.z, 1e-10) << q;
    // Column-major: the first column is (cos, sin, 0), the third z itself.
    EXPECT_NEAR(pose.R.m[0], std::cos(e.angle), 1e-12) << q;
    EXPECT_NEAR(pose.R.m[1], std::sin(e.angle), 1e-12) << q;
    EXPECT_NEAR(pose.R.m[2], 0.0, 1e-12) << q;
    EXPECT_NEAR(pose.R.m[8], 1.0, 1e-12) << q;
}

TEST(SingleAxisHost, RotaryAxisTransformsAndChainSolvesItsInverse) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* axis = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kSingleAxisConfigOid, 0, "Machine", &config),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kSingleAxisCClass), kSingleAxisNodeOid, 0, "Turntable",
                                    &axis),
              S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, kP20).Add<double>(0x05010021, kP21).Add<double>(0x05010022, kP22);
    list.Add<double>(0x05010110, kBaseX).Add<double>(0x05010111, kBaseY).Add<double>(0x05010115, kBaseC);
    list.Add<int32_t>(0x05010117, 1);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, axis, kHostStateOp, list.List()), 0);

    IKinTransform* t = nullptr;
    ASSERT_EQ(axis->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const double angles[] = {0.0, 1.1, -2.5, 3.0};
    for (double q : angles) {
        const CoordinateJet in[1] = {{q, 0.4, 0.0, 0.0}};
        FrameState s{};
        ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_) << q;
        ExpectSingleAxisPose(s.pose, q);
        // A turn about z stays one about z in every frame turned about z.
        EXPECT_NEAR(s.vel.w.x, 0.0, 1e-12) << q;
        EXPECT_NEAR(s.vel.w.y, 0.0, 1e-12) << q;
        EXPECT_NEAR(s.vel.w.z, 0.4, 1e-12) << q;
        // No closed-form inverse: the answer says so and writes nothing.
        CoordinateJet back[1] = {{-7.0, -7.0, -7.0, -7.0}};
        EXPECT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), Hr(0x98118F86u)) << q;
        EXPECT_EQ(back[0].pos, -7.0) << q;
    }
    t->Release();

    // The chain from the world to the node, made by the configuration as
    // GetOrCreateChain makes it (that one also wants a chart of the node's
    // type, and type 1 has none).
    IPhysConfigB* chains = nullptr;
    ASSERT_EQ(config->QueryInterface(kIidPhysConfigB, reinterpret_cast<void**>(&chains)), S_OK_);
    KinChainMemberRef chain = {nullptr, 0};
    ASSERT_EQ(chains->CreateChain(kSingleAxisNodeOid, 0, &chain), S_OK_);
    ASSERT_NE(chain.member, nullptr);
    EXPECT_TRUE(chain.member->ContainsNode(kSingleAxisNodeOid));
    IKinFrameSource* source = nullptr;
    ASSERT_EQ(chain.member->QueryInterface(kIidKinFrameSource, reinterpret_cast<void**>(&source)), S_OK_);
    // (Counts are checked by the calls themselves: one joint DOF or none.)
    for (double q : angles) {
        Frame3x4 pose = kIdentityFrame;
        const CoordinateJet jet = {q, 0.0, 0.0, 0.0};
        const CoordinateJet* jets[1] = {&jet};
        ASSERT_EQ(source->ForwardToFrame(nullptr, nullptr, jets, 1, &pose), 0) << q;
        ExpectSingleAxisPose(pose, q);
        // The joint is periodic: the chain answers the angle of the pose
        // within a turn, placed near the node's current value.
        double solved = 0.0;
        ASSERT_EQ(source->BackwardFromFrame(nullptr, nullptr, &pose, &solved, 1), 0) << q;
        EXPECT_NEAR(std::remainder(solved - q, 2.0 * M_PI), 0.0, 1e-9) << solved;
    }
    source->Release();
    chain.member->Release();
    chains->Release();

    TearDownAndCheckLeaks(host, axis, config);
}

}  // namespace
