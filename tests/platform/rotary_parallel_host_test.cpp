// The rotary Y- and T-deltas (KyP3D_3CdeltaY, KyP3D_3CdeltaT), the
// equal-arm delta under both its names (KyP3D_3Cdelta, KyP3D_3Cdelta2), the
// two-arm picker (KyP2D_2Cpicker) and the hybrid four-axis delta (KyH4D_3CC)
// of the loaded Movarin through the host: created by class id with their
// lengths as init parameters, walked to OP, one point forward and back (the
// deltas' against their closed forms, also through the Pex point
// transform), and the walk down leaves nothing allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "host/pex_dispatcher.h"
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

// The module loaded, a configuration and a node of the class made and the
// configuration walked to OP; `walk` is the node's walk to OP with `list`.
void MakeNode(Host& host, uint32_t classId, const char* name, const InitParamListBuilder& list,
              IComponentObject*& config, IComponentObject*& node, HRESULT& walk) {
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRotaryMovarin), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(classId), kNodeOid, 0, name, &node), S_OK_) << name;
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    walk = WalkComponentObject(host.server, node, kHostStateOp, list.List());
}

// The Tcp state `s` of the drive positions q through the node's
// IKinTransform, and the drives solved back from it.
void TransformBothWays(IComponentObject* node, const double* q, uint32_t dofs, FrameState& s, CoordinateJet* back) {
    IKinTransform* t = nullptr;
    ASSERT_EQ(node->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    CoordinateJet in[4] = {};
    for (uint32_t i = 0; i < dofs; ++i) in[i].pos = q[i];
    s = FrameState{};
    const HRESULT forward = t->TransformDofToMcs(nullptr, nullptr, in, &s);
    const HRESULT inverse = forward < 0 ? forward : t->TransformMcsToDof(nullptr, nullptr, &s, back);
    t->Release();
    ASSERT_EQ(forward, S_OK_);
    ASSERT_EQ(inverse, S_OK_);
}

TEST(RotaryParallelHost, DeltaAndPickerTransformBothWays) {
    const Case cases[] = {
        {"DeltaY", 0x05010142, 3, {200.0, 220.0, 500.0, 480.0}, {0.3, 0.4, 0.2}},
        {"Picker", 0x05010006, 2, {300.0, 500.0, 100.0, 40.0}, {0.5, 0.2, 0.0}},
    };
    for (const Case& c : cases) {
        Host host;
        IComponentObject* config = nullptr;
        IComponentObject* node = nullptr;
        InitParamListBuilder list;
        for (uint32_t i = 0; i < 4; ++i) list.Add<double>(0x05010020 + i, c.lengths[i]);
        HRESULT walk = 0;
        ASSERT_NO_FATAL_FAILURE(MakeNode(host, c.classId, c.name, list, config, node, walk)) << c.name;
        ASSERT_GE(walk, 0) << c.name;

        FrameState s{};
        CoordinateJet back[4] = {};
        ASSERT_NO_FATAL_FAILURE(TransformBothWays(node, c.q, c.dofs, s, back)) << c.name;
        for (uint32_t i = 0; i < c.dofs; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-9) << c.name << " " << i;

        TearDownAndCheckLeaks(host, node, config);
    }
}

// The node's Pex point transform of eight values, forward or backward.
void PexPoint(Host& host, const double (&values)[8], bool forward, double (&out)[8]) {
    // The values, the point configuration, the direction.
    std::vector<uint8_t> request(88, 0);
    std::memcpy(request.data(), values, sizeof values);
    request[80] = forward ? 1 : 0;
    const PexReply reply = SendPexRequest(host.server, kNodeOid, kPexCommandReadWrite, 0x0503020D, 80, request);
    ASSERT_EQ(reply.result, S_OK_);
    ASSERT_EQ(reply.data.size(), 80u);
    std::memcpy(out, reply.data.data(), sizeof out);
}

// The delta family with the dimensions of their closed forms: the Tcp of
// one drive position through IKinTransform and back, then the same point
// through the object's Pex point transform (drives in degrees, the chart's
// coordinates out, the turn in degrees too) and back.
TEST(RotaryParallelHost, DeltaClassesReachTheirClosedFormsThroughTransformAndPex) {
    struct Param {
        uint32_t pid;
        double value;
    };
    struct DeltaCase {
        const char* name;
        uint32_t classId;
        uint32_t dofs;
        std::vector<Param> params;
        double q[4];
        double tcp[4];  // x, y, z, the turn about z
    };
    const std::vector<Param> equalArms = {
        {0x05010020, 200.0}, {0x05010021, 500.0}, {0x05010022, 100.0}, {0x05010023, 50.0}};
    const DeltaCase cases[] = {
        {"Delta", 0x05010009, 3, equalArms, {0.1, 0.2, 0.3}, {38.43181435740194, 22.527389331604407, -472.9050953617059}},
        {"Delta2", 0x05010015, 3, equalArms, {0.1, 0.2, 0.3}, {38.43181435740194, 22.527389331604407, -472.9050953617059}},
        // Bar and stem: inner, outer, joint and Tcp distances, the stem's height.
        {"DeltaT", 0x05010129, 3,
         {{0x05010020, 200.0}, {0x05010021, 250.0}, {0x05010022, 500.0}, {0x05010023, 550.0}, {0x05010026, 100.0},
          {0x05010027, 120.0}, {0x05010028, 30.0}, {0x05010029, 50.0}, {0x0501002A, 60.0}},
         {0.2, 0.4, 0.3},
         {73.49151795196909, 19.57324914273801, -479.4199963772918}},
        // The equal arms and the rotary axis offset o = (30, 0, -80).
        {"HybridDelta", 0x05010120, 4,
         {{0x05010020, 200.0}, {0x05010021, 500.0}, {0x05010022, 100.0}, {0x05010023, 50.0}, {0x05010026, 30.0},
          {0x05010028, 0.0}, {0x05010029, -80.0}},
         {0.1, 0.2, 0.3, 0.5},
         {68.43181435740195, 22.527389331604407, -552.9050953617059, 0.5}},
    };
    const double kDegrees = 180.0 / M_PI;
    for (const DeltaCase& c : cases) {
        Host host;
        IComponentObject* config = nullptr;
        IComponentObject* node = nullptr;
        InitParamListBuilder list;
        for (const Param& p : c.params) list.Add<double>(p.pid, p.value);
        HRESULT walk = 0;
        ASSERT_NO_FATAL_FAILURE(MakeNode(host, c.classId, c.name, list, config, node, walk)) << c.name;
        ASSERT_EQ(walk, S_OK_) << c.name;

        FrameState s{};
        CoordinateJet back[4] = {};
        ASSERT_NO_FATAL_FAILURE(TransformBothWays(node, c.q, c.dofs, s, back)) << c.name;
        EXPECT_NEAR(s.pose.t.x, c.tcp[0], 1e-9) << c.name;
        EXPECT_NEAR(s.pose.t.y, c.tcp[1], 1e-9) << c.name;
        EXPECT_NEAR(s.pose.t.z, c.tcp[2], 1e-9) << c.name;
        // Rz(turn): the deltas only translate, the hybrid's tool turns with q3.
        EXPECT_NEAR(s.pose.R(0, 0), std::cos(c.tcp[3]), 1e-15) << c.name;
        EXPECT_NEAR(s.pose.R(1, 0), std::sin(c.tcp[3]), 1e-15) << c.name;
        EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-15) << c.name;
        for (uint32_t i = 0; i < c.dofs; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-12) << c.name << " " << i;

        double drives[8] = {}, mcs[8] = {}, solved[8] = {};
        for (uint32_t i = 0; i < c.dofs; ++i) drives[i] = c.q[i] * kDegrees;
        ASSERT_NO_FATAL_FAILURE(PexPoint(host, drives, true, mcs)) << c.name;
        // The turn leaves in degrees, as the drives are given.
        for (uint32_t i = 0; i < c.dofs; ++i)
            EXPECT_NEAR(mcs[i], i == 3 ? c.tcp[3] * kDegrees : c.tcp[i], 1e-9) << c.name << " " << i;
        ASSERT_NO_FATAL_FAILURE(PexPoint(host, mcs, false, solved)) << c.name;
        for (uint32_t i = 0; i < c.dofs; ++i) EXPECT_NEAR(solved[i], drives[i], 1e-9) << c.name << " " << i;

        TearDownAndCheckLeaks(host, node, config);
    }
}

}  // namespace
