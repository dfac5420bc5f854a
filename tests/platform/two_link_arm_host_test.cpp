// The two-link arm (KyS2D_CCc) of the loaded Movarin through the host:
// refused without its arm lengths, then created by class id with both as
// init parameters and walked to OP; the transform gives the closed form
// both ways and reports the dependent tool joint's word; the configuration
// holds the default coupling's DOF link.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "kinematics/graph/physical_configuration.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kTwoLinkMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kTwoLinkArmClass = 0x05010018;
constexpr uint32_t kTwoLinkConfigOid = 0x05010420;
constexpr uint32_t kTwoLinkNodeOid = 0x05010421;

TEST(TwoLinkArmHost, ArmTransformsBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kTwoLinkMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kTwoLinkConfigOid, 0, "Machine", &config),
              S_OK_);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kTwoLinkArmClass), kTwoLinkNodeOid, 0, "Arm", &arm), S_OK_);
    EXPECT_LT(WalkComponentObject(host.server, arm, kHostStateOp, nullptr), 0);
    ASSERT_EQ(WalkComponentObject(host.server, arm, kHostStateInit, nullptr), S_OK_);
    arm->Release();

    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kTwoLinkArmClass), kTwoLinkNodeOid, 0, "Arm", &arm), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 300.0);
    list.Add<double>(0x05010021, 200.0);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const double quarter = std::acos(0.0);
    const CoordinateJet in[2] = {{0.0, 0.0, 0.0, 0.0}, {quarter, 0.0, 0.0, 0.0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 300.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 200.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 0.0, 1e-12);
    // The default record's branch: q2 > 0.
    CoordinateJet back[2] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    EXPECT_NEAR(back[0].pos, 0.0, 1e-12);
    EXPECT_NEAR(back[1].pos, quarter, 1e-12);
    uint32_t word = 7;
    ASSERT_EQ(t->QueryDofWord(&word), S_OK_);
    EXPECT_EQ(word, 1u);
    t->Release();

    // The default coupling's DOF link, read back from the configuration's
    // registry as the coupling matrix over the node's linked slots (actuator
    // i is linked slot i, DOF rows in the node's order). An entry is the
    // link's ratio times the DOF's unit factor, degrees to radians here,
    // which DOF 1's own link at ratio 1 gives.
    {
        IPhysConfigA* physical = nullptr;
        ASSERT_EQ(config->QueryInterface(kIidPhysConfigA, reinterpret_cast<void**>(&physical)), S_OK_);
        RtSharedPtr<CKinNodeGraph> graph;
        ASSERT_EQ(physical->GetGraph(&graph), S_OK_);
        physical->Release();
        ASSERT_TRUE(graph);
        IKinNodeGraph& nodes = *graph.Get();
        AcsDofCoupling coupling{};
        ASSERT_EQ(nodes.BuildChainCoupling(kTwoLinkNodeOid, coupling), 0);
        ASSERT_EQ(coupling.dofCount, 2u);
        ASSERT_EQ(coupling.linkedSlotCount, 2u);
        EXPECT_LT(coupling.dofIds[0], coupling.dofIds[1]);
        const double* m = coupling.coefficientMatrix;
        const uint32_t nl = coupling.linkedSlotCount;
        const double unit = m[1 * nl + 1];
        EXPECT_NEAR(unit, std::numbers::pi / 180.0, 1e-18);
        EXPECT_EQ(m[1 * nl + 0] / unit, -1.0);
        EXPECT_EQ(m[0 * nl + 0], unit);
        EXPECT_EQ(m[0 * nl + 1], 0.0);
    }

    TearDownAndCheckLeaks(host, arm, config);
}

}  // namespace
