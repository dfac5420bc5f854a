// The arm with three pitch joints (KyS4D_CBBB) of the loaded Movarin through
// the host: made by class id with its lengths as init parameters, its
// default chart XYZcB, walked to OP; its transform gives the closed form of
// a bent arm and inverts it on both elbows, and a flange it cannot reach is
// refused with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kRealMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kCbbbClass = 0x05010127;
constexpr uint32_t kConfigOid = 0x05010410;
constexpr uint32_t kArmOid = 0x05010411;
constexpr uint32_t kChartTypePid = 0x0501007F;

TEST(PitchArmHost, ThreePitchArmTransformsBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kCbbbClass), kArmOid, 0, "PitchArm", &arm), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 100.0).Add<double>(0x05010021, 400.0).Add<double>(0x05010022, 350.0);
    list.Add<double>(0x05010023, 80.0);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);
    uint32_t chart = 0, length = sizeof chart;
    ASSERT_EQ(arm->GetObjPara(kChartTypePid, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, 1026u);

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet q[4] = {{0.3, 0, 0, 0}, {0.2, 0, 0, 0}, {0.9, 0, 0, 0}, {-0.4, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 518.6786650440944, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 160.44611299726614, 1e-9);
    EXPECT_NEAR(s.pose.t.z, 611.9726486182077, 1e-9);
    // Rz(0.3) Ry(0.7): the tool's z axis tilts by the pitch in the arm plane.
    EXPECT_NEAR(s.pose.R(2, 2), std::cos(0.7), 1e-12);
    EXPECT_NEAR(std::atan2(s.pose.R(1, 2), s.pose.R(0, 2)), 0.3, 1e-12);

    // The default record's branch: the positive elbow.
    CoordinateJet back[4] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << i;

    FrameState far = s;
    far.pose.t = {2000, 0, 0};
    CoordinateJet kept[4] = {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}};
    EXPECT_EQ(static_cast<uint32_t>(t->TransformMcsToDof(nullptr, nullptr, &far, kept)), 0x98118159u);
    for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0);
    t->Release();

    TearDownAndCheckLeaks(host, arm, config);
}

}  // namespace
