// The rotary Y- and T-deltas (KyP3D_3CdeltaY, KyP3D_3CdeltaT), the
// equal-arm delta under both its names (KyP3D_3Cdelta, KyP3D_3Cdelta2), the
// two-arm picker (KyP2D_2Cpicker) and the hybrid four-axis delta (KyH4D_3CC)
// of the loaded Movarin through the host: created by class id with their
// lengths as init parameters, walked to OP, one point forward and back, and
// the walk down leaves nothing allocated.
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

const std::string kRotaryMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kConfigOid = 0x05010430;
constexpr uint32_t kNodeOid = 0x05010431;

struct Case {
    const char* name;
    uint32_t classId;
    uint32_t dofs;
    double lengths[4];   // 0x05010020 .. 0x05010023
    double q[4];
};

TEST(RotaryParallelHost, DeltaAndPickerTransformBothWays) {
    const Case cases[] = {
        {"DeltaY", 0x05010142, 3, {200.0, 220.0, 500.0, 480.0}, {0.3, 0.4, 0.2}},
        {"Picker", 0x05010006, 2, {300.0, 500.0, 100.0, 40.0}, {0.5, 0.2, 0.0}},
        {"HybridDelta", 0x05010120, 4, {200.0, 500.0, 100.0, 50.0}, {0.1, 0.2, 0.3, 0.5}},
        {"Delta", 0x05010009, 3, {200.0, 500.0, 100.0, 50.0}, {0.1, 0.2, 0.3}},
        {"Delta2", 0x05010015, 3, {200.0, 500.0, 100.0, 50.0}, {0.1, 0.2, 0.3}},
        {"DeltaT", 0x05010129, 3, {200.0, 250.0, 500.0, 550.0}, {0.2, 0.4, 0.3}},
    };
    for (const Case& c : cases) {
        Host host;
        QuietHost(host);
        ASSERT_EQ(host.loader.Load(kRotaryMovarin), S_OK_);
        IComponentObject* config = nullptr;
        IComponentObject* node = nullptr;
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config),
                  S_OK_);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(c.classId), kNodeOid, 0, c.name, &node), S_OK_)
            << c.name;
        InitParamListBuilder list;
        for (uint32_t i = 0; i < 4; ++i) list.Add<double>(0x05010020 + i, c.lengths[i]);
        ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
        ASSERT_GE(WalkComponentObject(host.server, node, kHostStateOp, list.List()), 0) << c.name;

        IKinTransform* t = nullptr;
        ASSERT_EQ(node->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
        CoordinateJet in[4] = {};
        for (uint32_t i = 0; i < c.dofs; ++i) in[i].pos = c.q[i];
        FrameState s{};
        ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_) << c.name;
        // The hybrid delta's platform centre at these angles (no axis offset set).
        if (c.classId == 0x05010120) {
            EXPECT_NEAR(s.pose.t.z, -472.9050953617059, 1e-9);
        }
        CoordinateJet back[4] = {};
        ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_) << c.name;
        for (uint32_t i = 0; i < c.dofs; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-9) << c.name << " " << i;
        t->Release();

        TearDownAndCheckLeaks(host, node, config);
    }
}

}  // namespace
