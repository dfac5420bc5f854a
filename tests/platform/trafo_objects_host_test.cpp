// A transformation object of the generic-core test build of Movarin through
// the host: created by class id with its configuration, walked to OP, its
// IKinTransform giving the closed form of translation, then a turn about z,
// after the base frame its init parameters set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/objects/kin_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kGenericMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin_generic.kmx";

TEST(TrafoObjectsHost, GenericXyzaTransformsThroughTheHost) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kGenericMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* gantry = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x0501007B), 0x05010401, 0, "Gantry", &gantry), S_OK_);
    InitParamListBuilder list;
    // Mode 1: the coordinates are the base frame itself (mode 0 its inverse).
    list.Add<double>(0x05010110, 100.0).Add<double>(0x05010111, 50.0).Add<int32_t>(0x05010117, 1);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, gantry, kHostStateOp, list.List()), 0);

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
    t->Release();

    EXPECT_EQ(WalkComponentObject(host.server, gantry, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
    gantry->Release();
    config->Release();
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

}  // namespace
