// Parallel machines of the loaded Movarin through the host, created by class
// id with their parameters as init parameters and walked to OP: the
// two-wheel machine (KyP2D_2C) gives x = R1 sin q1, y = R2 cos q2 and back;
// the symmetric triaglide (KyP3D_3Ztriaglide) inverts a TCP and forwards
// it back. The walks down leave nothing allocated.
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

const std::string kParallelMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kTwoWheelClass = 0x05010056;
constexpr uint32_t kParallelConfigOid = 0x05010420;
constexpr uint32_t kParallelNodeOid = 0x05010421;
constexpr double kPi = 3.141592653589793;

TEST(ParallelHost, TwoWheelMachineTransformsBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kParallelMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* wheels = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kParallelConfigOid, 0, "Machine", &config),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kTwoWheelClass), kParallelNodeOid, 0, "Wheels", &wheels),
              S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 100.0);
    list.Add<double>(0x05010021, 50.0);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, wheels, kHostStateOp, list.List()), 0);

    IKinTransform* t = nullptr;
    ASSERT_EQ(wheels->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet in[2] = {{kPi / 6, 0.0, 0.0, 0.0}, {kPi / 3, 0.0, 0.0, 0.0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 50.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 25.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 0.0, 1e-12);
    CoordinateJet back[2] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    EXPECT_NEAR(back[0].pos, kPi / 6, 1e-12);
    EXPECT_NEAR(back[1].pos, kPi / 3, 1e-12);
    uint32_t word = 7;
    ASSERT_EQ(t->QueryDofWord(&word), S_OK_);
    EXPECT_EQ(word, 2u);
    t->Release();

    TearDownAndCheckLeaks(host, wheels, config);
}

TEST(ParallelHost, SymmetricTriaglideInvertsAndForwardsBack) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kParallelMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* glide = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kParallelConfigOid, 0, "Machine", &config),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010005), kParallelNodeOid, 0, "Triaglide", &glide),
              S_OK_);
    // Guides at radius 200 at 0, 120 and 240 degrees, plate 50, arms 300.
    InitParamListBuilder list;
    for (uint32_t i = 0; i < 3; ++i) {
        list.Add<double>(0x05010020 + 3 * i, 200.0 * std::cos(i * 2 * kPi / 3));
        list.Add<double>(0x05010021 + 3 * i, 200.0 * std::sin(i * 2 * kPi / 3));
    }
    list.Add<double>(0x05010029, 300.0);
    list.Add<double>(0x0501002A, 50.0);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, glide, kHostStateOp, list.List()), 0);

    IKinTransform* t = nullptr;
    ASSERT_EQ(glide->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    FrameState target{};
    IdentityFrameState(target);
    target.pose.t = {0.0, 0.0, -100.0};
    CoordinateJet q[3] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &target, q), S_OK_);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, 159.8076211353316, 1e-12) << i;
    FrameState back{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &back), S_OK_);
    EXPECT_NEAR(back.pose.t.x, 0.0, 1e-10);
    EXPECT_NEAR(back.pose.t.y, 0.0, 1e-10);
    EXPECT_NEAR(back.pose.t.z, -100.0, 1e-10);
    t->Release();

    TearDownAndCheckLeaks(host, glide, config);
}

}  // namespace
