// The equal-arm scissors (KyP2D_2Xscissors2) and the two-actuator machine
// (KyP2D_2L) of the loaded Movarin through the host: created by class id
// with their first length as init parameter, walked to OP; the transform
// converts a point both ways; walked down with nothing left behind.
#include <gtest/gtest.h>

#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kParallelMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kScissors2Class = 0x05010046;
constexpr uint32_t kActuatorsClass = 0x0501011E;
constexpr uint32_t kParallelConfigOid = 0x05010420;
constexpr uint32_t kParallelNodeOid = 0x05010421;

// The machine configuration and a parallel node of `classId` with its first
// length as init parameter, both walked to OP; the node's transform.
void WalkUpParallelNode(Host& host, uint32_t classId, double firstLength, IComponentObject** config,
                        IComponentObject** node, IKinTransform** transform) {
    ASSERT_EQ(host.loader.Load(kParallelMovarin), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kParallelConfigOid, 0, "Machine", config),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(classId), kParallelNodeOid, 0, "Parallel", node), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, firstLength);
    ASSERT_EQ(WalkComponentObject(host.server, *config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, *node, kHostStateOp, list.List()), 0);
    ASSERT_EQ((*node)->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(transform)), S_OK_);
}

TEST(ParallelTwoAxisHost, EqualArmScissorsInvertsAndForwardsBack) {
    Host host;
    QuietHost(host);
    IComponentObject* config = nullptr;
    IComponentObject* scissors = nullptr;
    IKinTransform* t = nullptr;
    WalkUpParallelNode(host, kScissors2Class, 5.0, &config, &scissors, &t);
    ASSERT_NE(t, nullptr);
    FrameState target{};
    IdentityFrameState(target);
    target.pose.t = {7.0, 3.0, 0.0};
    CoordinateJet q[2] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &target, q), S_OK_);
    EXPECT_NEAR(q[0].pos, 3.0, 1e-12);
    EXPECT_NEAR(q[1].pos, 4.0, 1e-12);
    FrameState back{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &back), S_OK_);
    EXPECT_NEAR(back.pose.t.x, 7.0, 1e-12);
    EXPECT_NEAR(back.pose.t.y, 3.0, 1e-12);
    EXPECT_NEAR(back.pose.t.z, 0.0, 1e-12);
    // Below the rail is out of reach.
    target.pose.t.y = -3.0;
    EXPECT_LT(t->TransformMcsToDof(nullptr, nullptr, &target, q), 0);
    t->Release();

    TearDownAndCheckLeaks(host, scissors, config);
}

TEST(ParallelTwoAxisHost, TwoActuatorsForwardsAndInvertsBack) {
    Host host;
    QuietHost(host);
    IComponentObject* config = nullptr;
    IComponentObject* actuators = nullptr;
    IKinTransform* t = nullptr;
    WalkUpParallelNode(host, kActuatorsClass, 100.0, &config, &actuators, &t);
    ASSERT_NE(t, nullptr);
    CoordinateJet q[2] = {{100.0, 0, 0, 0}, {100.0, 0, 0, 0}};
    FrameState reached{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &reached), S_OK_);
    EXPECT_NEAR(reached.pose.t.x, 0.0, 1e-12);
    EXPECT_NEAR(reached.pose.t.y, 86.60254037844386, 1e-12);
    CoordinateJet back[2] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &reached, back), S_OK_);
    EXPECT_NEAR(back[0].pos, 100.0, 1e-11);
    EXPECT_NEAR(back[1].pos, 100.0, 1e-11);
    // Drives too short to meet.
    q[0].pos = q[1].pos = 40.0;
    EXPECT_LT(t->TransformDofToMcs(nullptr, nullptr, q, &reached), 0);
    t->Release();

    TearDownAndCheckLeaks(host, actuators, config);
}

}  // namespace
