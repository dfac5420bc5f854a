// The planar three-joint arm (KyS3D_CCC) of the loaded Movarin through the
// host: created by class id with its arm lengths as init parameters, walked
// to OP; its transform gives the closed form and its inverse returns the
// joints on the default record's branch (positive elbow); the class's
// coupling defaults read back (the scara name keeps the core's), and nothing
// is left behind. The X-Y table with its radial arm (KyS3D_XYC) the same
// way: the closed form of the arm's end with its rates, and back.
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

constexpr uint32_t kCccClass = 0x05010130;
constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kArmOid = 0x05010401;
constexpr uint32_t kCccScaraClass = 0x05010144;
constexpr uint32_t kXycClass = 0x05010100;
constexpr uint32_t kChartTypePid = 0x0501007F;
constexpr double kL1 = 300.0, kL2 = 250.0, kL3 = 40.0;

TEST(ThreeAxisHost, PlanarArmTransformsBothWaysAndKeepsItsDefaults) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kCccClass), kArmOid, 0, "Scara", &arm), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, kL1).Add<double>(0x05010021, kL2).Add<double>(0x05010022, kL3);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);

    double value = 0.0;
    uint32_t length = sizeof value;
    ASSERT_EQ(arm->GetObjPara(0x05010182, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, -2.0);
    length = sizeof value;
    ASSERT_EQ(arm->GetObjPara(0x05010021, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, kL2);

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const double joints[][3] = {{0.3, 0.4, -0.2}, {-2.0, 1.9, 0.7}, {1.0, 0.2, 3.0}};
    for (const auto& q : joints) {
        const CoordinateJet in[3] = {{q[0], 0.5, 0.0, 0.0}, {q[1], -0.3, 0.0, 0.0}, {q[2], 0.1, 0.0, 0.0}};
        FrameState s{};
        ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_) << q[0];
        const double a1 = q[0], a2 = a1 + q[1], a3 = a2 + q[2];
        EXPECT_NEAR(s.pose.t.x, kL1 * std::cos(a1) + kL2 * std::cos(a2) + kL3 * std::cos(a3), 1e-9) << q[0];
        EXPECT_NEAR(s.pose.t.y, kL1 * std::sin(a1) + kL2 * std::sin(a2) + kL3 * std::sin(a3), 1e-9) << q[0];
        EXPECT_NEAR(s.vel.w.z, 0.3, 1e-12) << q[0];
        CoordinateJet back[3] = {};
        ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_) << q[0];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(std::remainder(back[i].pos - in[i].pos, 2.0 * M_PI), 0.0, 1e-9) << q[0] << " " << i;
            EXPECT_NEAR(back[i].vel, in[i].vel, 1e-9) << q[0] << " " << i;
        }
    }
    t->Release();

    TearDownAndCheckLeaks(host, arm, config);
}

// The second name writes only the chart type: the coupling entries keep the
// core's own values, the diagonal 1.
TEST(ThreeAxisHost, ScaraNameKeepsTheCoresCouplingValues) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kCccScaraClass), kArmOid, 0, "Scara", &arm), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, kL1).Add<double>(0x05010021, kL2).Add<double>(0x05010022, kL3);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);
    const double expected[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < 6; ++i) {
        double value = -1.0;
        uint32_t length = sizeof value;
        ASSERT_EQ(arm->GetObjPara(0x05010180 + i, &length, &value, 0), S_OK_) << i;
        EXPECT_EQ(value, expected[i]) << i;
    }
    uint32_t chart = 0, length = sizeof chart;
    ASSERT_EQ(arm->GetObjPara(kChartTypePid, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, 770u);
    TearDownAndCheckLeaks(host, arm, config);
}

// X and Y carry the C axis, whose arm of length L ends at the tool point:
// (X + L cos C, Y + L sin C), turned by C.
TEST(ThreeAxisHost, TableWithRadialArmTransformsBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* table = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kXycClass), kArmOid, 0, "Table", &table), S_OK_);
    constexpr double kArm = 100.0;
    InitParamListBuilder list;
    list.Add<double>(0x05010020, kArm);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, table, kHostStateOp, list.List()), 0);
    uint32_t chart = 0, length = sizeof chart;
    ASSERT_EQ(table->GetObjPara(kChartTypePid, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, 770u);

    IKinTransform* t = nullptr;
    ASSERT_EQ(table->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const double joints[][3] = {{10.0, 20.0, M_PI / 2.0}, {-35.0, 4.0, 0.0}, {7.5, -60.0, -2.5}};
    for (const auto& q : joints) {
        const CoordinateJet in[3] = {{q[0], 1.5, 0.0, 0.0}, {q[1], -2.0, 0.0, 0.0}, {q[2], 0.25, 0.0, 0.0}};
        FrameState s{};
        ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_) << q[2];
        const Vec3 p = {q[0] + kArm * std::cos(q[2]), q[1] + kArm * std::sin(q[2]), 0.0};
        EXPECT_NEAR(s.pose.t.x, p.x, 1e-9) << q[2];
        EXPECT_NEAR(s.pose.t.y, p.y, 1e-9) << q[2];
        EXPECT_NEAR(s.pose.t.z, 0.0, 1e-12) << q[2];
        EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), q[2], 1e-12) << q[2];
        EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-12) << q[2];
        // The twist's linear part moves the base origin: the tool point's
        // velocity is v + w x p.
        const Vec3 w = s.vel.w;
        const Vec3 point = {s.vel.v.x + w.y * p.z - w.z * p.y, s.vel.v.y + w.z * p.x - w.x * p.z, 0.0};
        EXPECT_NEAR(point.x, 1.5 - kArm * 0.25 * std::sin(q[2]), 1e-9) << q[2];
        EXPECT_NEAR(point.y, -2.0 + kArm * 0.25 * std::cos(q[2]), 1e-9) << q[2];
        EXPECT_NEAR(w.z, 0.25, 1e-12) << q[2];
        CoordinateJet back[3] = {};
        ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_) << q[2];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i].pos, in[i].pos, 1e-9) << q[2] << " " << i;
            EXPECT_NEAR(back[i].vel, in[i].vel, 1e-9) << q[2] << " " << i;
        }
    }
    t->Release();

    TearDownAndCheckLeaks(host, table, config);
}

}  // namespace
