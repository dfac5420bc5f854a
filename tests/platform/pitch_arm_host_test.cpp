// The arm with three pitch joints (KyS4D_CBBB) of the loaded Movarin through
// the host: made by class id with its lengths as init parameters, its
// default chart XYZcB, walked to OP; its transform gives the closed form of
// a bent arm and inverts it on both elbows, and a flange it cannot reach is
// refused with nothing written. The level-flange palletiser (KyS4D_CBBbC)
// the same way: the closed form of its arm, a flange that stays level, and
// every elbow and reach side of the record back onto the same point.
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
constexpr uint32_t kCbbbcClass = 0x0501009B;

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

// Rz(q0) (d0 + rho, d1, d2 - h) with rho = L1 cos q1 + L2 cos(q1 + q2) and
// h = L1 sin q1 + L2 sin(q1 + q2); the flange turns by q0 + q3 only.
TEST(PitchArmHost, LevelFlangePalletiserTransformsBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRealMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* arm = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kCbbbcClass), kArmOid, 0, "Palletiser", &arm), S_OK_);
    constexpr double d0 = 50.0, d1 = 30.0, d2 = 200.0, l1 = 500.0, l2 = 400.0;
    InitParamListBuilder list;
    list.Add<double>(0x05010020, d0).Add<double>(0x05010021, d1).Add<double>(0x05010022, d2);
    list.Add<double>(0x05010023, l1).Add<double>(0x05010024, l2);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, arm, kHostStateOp, list.List()), 0);
    uint32_t chart = 0, length = sizeof chart;
    ASSERT_EQ(arm->GetObjPara(kChartTypePid, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, 1024u);

    IKinTransform* t = nullptr;
    ASSERT_EQ(arm->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    auto point = [&](const CoordinateJet* q) {
        const double rho = l1 * std::cos(q[1].pos) + l2 * std::cos(q[1].pos + q[2].pos);
        const double h = l1 * std::sin(q[1].pos) + l2 * std::sin(q[1].pos + q[2].pos);
        const double c = std::cos(q[0].pos), s = std::sin(q[0].pos);
        return Vec3{c * (d0 + rho) - s * d1, s * (d0 + rho) + c * d1, d2 - h};
    };
    const CoordinateJet q[4] = {{0.4, 0, 0, 0}, {0.9, 0, 0, 0}, {-1.6, 0, 0, 0}, {0.2, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    const Vec3 p = point(q);
    EXPECT_NEAR(s.pose.t.x, p.x, 1e-9);
    EXPECT_NEAR(s.pose.t.y, p.y, 1e-9);
    EXPECT_NEAR(s.pose.t.z, p.z, 1e-9);
    // Level whatever the pitch joints do.
    EXPECT_NEAR(std::fabs(s.pose.R(2, 2)), 1.0, 1e-12);

    // The record the forward's joints give (elbow 2: q2 < 0; side 1: the
    // arm towards the target) brings them back; the other elbow and the
    // other side reach the same point with other joints.
    for (int elbow = 1; elbow <= 2; ++elbow) {
        for (int side = 1; side <= 2; ++side) {
            McsConfiguration record = MakeMcsConfiguration();
            record.half[0] = elbow;
            record.half[1] = side;
            CoordinateJet back[4] = {};
            ASSERT_EQ(t->TransformMcsToDof(nullptr, &record, &s, back), S_OK_) << elbow << side;
            EXPECT_EQ(back[2].pos > 0.0, elbow == 1) << elbow << side;
            if (elbow == 2 && side == 1) {
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << i;
            }
            const Vec3 again = point(back);
            EXPECT_NEAR(again.x, p.x, 1e-9) << elbow << side;
            EXPECT_NEAR(again.y, p.y, 1e-9) << elbow << side;
            EXPECT_NEAR(again.z, p.z, 1e-9) << elbow << side;
            EXPECT_NEAR(std::remainder(back[0].pos + back[3].pos - q[0].pos - q[3].pos, 2.0 * M_PI), 0.0, 1e-9)
                << elbow << side;
        }
    }

    // A tilted flange is no pose of the machine: refused, nothing written.
    FrameState tilted = s;
    const double c = std::cos(0.1), sn = std::sin(0.1);
    const RotationMatrix r = s.pose.R;
    for (int i = 0; i < 3; ++i) {
        tilted.pose.R(i, 1) = c * r(i, 1) - sn * r(i, 2);
        tilted.pose.R(i, 2) = sn * r(i, 1) + c * r(i, 2);
    }
    CoordinateJet kept[4] = {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}};
    EXPECT_EQ(static_cast<uint32_t>(t->TransformMcsToDof(nullptr, nullptr, &tilted, kept)), 0x98118159u);
    for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0);
    t->Release();

    TearDownAndCheckLeaks(host, arm, config);
}

}  // namespace
