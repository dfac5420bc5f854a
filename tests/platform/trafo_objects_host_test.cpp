// A transformation object of the generic-core test build of Movarin through
// the host: KyS4D_XYZC (its arm at 0) created by class id with its
// configuration and a four-axis link on NC axes 1 to 4, walked to OP, its
// IKinTransform giving the closed form of translation, then a turn about z,
// after the base frame its init parameters set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "axis/host_nc_axis.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kGenericMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin_generic.kmx";

TEST(TrafoObjectsHost, GenericXyzaTransformsThroughTheHost) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kGenericMovarin), S_OK_);
    ASSERT_EQ(host.tasks.AddTask({kNcAxisTaskOid, "NC", 1000000, 0, 0}), S_OK_);
    HostNcAxis axes[4];
    for (uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(host.server.AddHostObject(NcAxisObjectId(n), axes[n - 1].Object()), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* gantry = nullptr;
    IComponentObject* link = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010174), 0x05010401, 0, "Gantry", &gantry), S_OK_);
    InitParamListBuilder list;
    // Mode 1: the coordinates are the base frame itself (mode 0 its inverse).
    list.Add<double>(0x05010110, 100.0).Add<double>(0x05010111, 50.0).Add<int32_t>(0x05010117, 1);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, gantry, kHostStateOp, list.List()), 0);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010156), 0x05010402, 0x05010401, "Axes", &link), S_OK_);
    InitParamListBuilder numbers;
    for (uint32_t i = 0; i < 4; ++i) numbers.Add<int32_t>(0x05010160 + i, int32_t(i + 1));
    ASSERT_EQ(WalkComponentObject(host.server, link, kHostStateOp, numbers.List()), S_OK_);

    IKinTransform* t = nullptr;
    ASSERT_EQ(gantry->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet q[4] = {{10.0, 1.0, 0, 0}, {-20.0, 0, 0, 0}, {5.0, 0, 0, 0}, {0.7, 0.3, 0, 0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 110.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 30.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 5.0, 1e-12);
    EXPECT_NEAR(s.pose.R.m[0], std::cos(0.7), 1e-12);
    EXPECT_NEAR(s.pose.R.m[1], std::sin(0.7), 1e-12);
    CoordinateJet back[4] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i].pos, q[i].pos, 1e-12) << i;
        EXPECT_NEAR(back[i].vel, q[i].vel, 1e-12) << i;
    }
    // Linked one to one, the axis side gives the same closed form, the
    // rotary axis in degrees.
    const double kDegrees = 180.0 / M_PI;
    const CoordinateJet axisValues[4] = {q[0], q[1], q[2], {0.7 * kDegrees, 0.3 * kDegrees, 0, 0}};
    uint32_t acs = 0;
    ASSERT_EQ(t->QueryAcsCount(&acs), S_OK_);
    EXPECT_EQ(acs, 4u);
    FrameState viaAxes{};
    ASSERT_EQ(t->TransformAcsToMcs(nullptr, nullptr, axisValues, &viaAxes), S_OK_);
    EXPECT_NEAR(viaAxes.pose.t.x, 110.0, 1e-12);
    EXPECT_NEAR(viaAxes.pose.t.y, 30.0, 1e-12);
    EXPECT_NEAR(viaAxes.pose.R.m[1], std::sin(0.7), 1e-12);
    CoordinateJet axesBack[4] = {};
    ASSERT_EQ(t->TransformMcsToAcs(nullptr, nullptr, &viaAxes, axesBack), S_OK_);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(axesBack[i].pos, axisValues[i].pos, 1e-12) << i;
    t->Release();

    EXPECT_EQ(WalkComponentObject(host.server, link, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, gantry, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
    link->Release();
    gantry->Release();
    config->Release();
    host.loader.UnloadAll();
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(host.server.RemoveHostObject(NcAxisObjectId(n)), S_OK_);
        EXPECT_EQ(axes[n - 1].refs, 1u) << n;  // the host's own
    }
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

}  // namespace
