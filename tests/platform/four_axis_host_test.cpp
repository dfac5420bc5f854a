// The SCARA arm on a z slide (KyS4D_ZCCC) of the loaded Movarin through the
// host: created by class id with its arm lengths as init parameters, walked
// to OP; its transform gives the closed form of the stretched arm and of a
// quarter turn, the stretched wrist is refused, and a flange inverts on the
// default record's branch (positive elbow) to the joints of that branch.
// The arm on an X carriage below its Z (KyS4D_XZCC), created with its arm
// length as init parameter, converts a pose forward and back.
// The set-off X slide on C (KyS4D_CZXC) reaches OP with its arm length as
// init parameter while its reference positions (q3 = 0) are refused by its
// forward, and converts both ways.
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

constexpr uint32_t kZcccClass = 0x0501015D;
constexpr uint32_t kCzxcClass = 0x0501005F;
constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kArmOid = 0x05010401;
constexpr uint32_t kXzccClass = 0x05010064;

// A physical configuration and an arm of the class, both at OP, the arm with
// its init parameters.
void StartArm(Host& host, uint32_t classId, const char* name, InitParamListBuilder& list, IComponentObject*& config,
              IComponentObject*& arm) {
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(classId), kArmOid, 0, name, &arm), S_OK_);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);
}

TEST(FourAxisHost, LiftedScaraTransformsBothWays) {
    Host host;
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 300.0).Add<double>(0x05010021, 200.0).Add<double>(0x05010022, 50.0);
    ASSERT_NO_FATAL_FAILURE(StartArm(host, kZcccClass, "LiftedScara", list, config, arm));

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet stretched[4] = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, stretched, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 550.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(s.pose.t.z, 10.0, 1e-9);
    CoordinateJet back[4] = {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}};
    EXPECT_EQ(static_cast<uint32_t>(t->TransformMcsToDof(nullptr, nullptr, &s, back)), 0x98118159u);
    for (const CoordinateJet& j : back) EXPECT_EQ(j.pos, 7.0);

    const CoordinateJet quarter[4] = {{0, 0, 0, 0}, {M_PI / 2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, quarter, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 0.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 550.0, 1e-9);
    EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), M_PI / 2, 1e-12);

    // The flange at (350, 200, 0) with c = 0: the positive elbow.
    const CoordinateJet elbow[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {M_PI / 2, 0, 0, 0}, {-M_PI / 2, 0, 0, 0}};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, elbow, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 350.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 200.0, 1e-9);
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, elbow[i].pos, 1e-9) << i;
    t->Release();

    TearDownAndCheckLeaks(host, arm, config);
}

TEST(FourAxisHost, CarriageArmTransformsBothWays) {
    Host host;
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 2.0);
    ASSERT_NO_FATAL_FAILURE(StartArm(host, kXzccClass, "CarriageArm", list, config, arm));

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet q[4] = {{0.3, 0, 0, 0}, {0.7, 0, 0, 0}, {0.4, 0, 0, 0}, {-1.1, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 0.3 + 2.0 * std::cos(0.4), 1e-12);
    EXPECT_NEAR(s.pose.t.y, 2.0 * std::sin(0.4), 1e-12);
    EXPECT_NEAR(s.pose.t.z, 0.7, 1e-12);
    EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), -0.7, 1e-12);
    CoordinateJet back[4] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-12) << i;
    t->Release();

    TearDownAndCheckLeaks(host, arm, config);
}

TEST(FourAxisHost, SetOffSlideWalksToOpAtItsReferencePositionsAndTransformsBothWays) {
    Host host;
    IComponentObject* config = nullptr;
    IComponentObject* machine = nullptr;
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 50.0);
    ASSERT_NO_FATAL_FAILURE(StartArm(host, kCzxcClass, "SetOffSlide", list, config, machine));

    IKinTransform* t = nullptr;
    ASSERT_EQ(machine->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet q[4] = {{0, 0, 0, 0}, {200, 0, 0, 0}, {300, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 300.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, -50.0, 1e-9);
    EXPECT_NEAR(s.pose.t.z, 200.0, 1e-9);
    EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), 0.0, 1e-12);
    CoordinateJet back[4] = {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << i;
    const CoordinateJet onAxis[4] = {};
    EXPECT_EQ(static_cast<uint32_t>(t->TransformDofToMcs(nullptr, nullptr, onAxis, &s)), 0x98118158u);
    t->Release();

    TearDownAndCheckLeaks(host, machine, config);
}

}  // namespace
