// The planar, hybrid and four-axis parallel machines of the loaded Movarin
// through the host: each created by class id with its parameters as init
// parameters, walked to OP, one point forward and back through
// IKinTransform, and the walk down leaves nothing allocated.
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

const std::string kParallelHybridMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kConfigOid = 0x05010440;
constexpr uint32_t kNodeOid = 0x05010441;

struct HostCase {
    const char* name;
    uint32_t classId;
    uint32_t dofs;
    void (*parameters)(InitParamListBuilder&);
    double q[4];
    double tolerance;  // of the round trip
};

// Walks the class to OP, converts q forward and the result back, and hands
// the forward's pose to the caller's check before the walk down.
template <class Check>
void WalkAndRoundTrip(const HostCase& c, Check&& check) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kParallelHybridMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* node = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(c.classId), kNodeOid, 0, c.name, &node), S_OK_) << c.name;
    InitParamListBuilder list;
    c.parameters(list);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, node, kHostStateOp, list.List()), 0) << c.name;

    IKinTransform* t = nullptr;
    ASSERT_EQ(node->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    CoordinateJet in[4] = {};
    for (uint32_t i = 0; i < c.dofs; ++i) in[i].pos = c.q[i];
    FrameState s{};
    EXPECT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_) << c.name;
    check(s);
    CoordinateJet back[4] = {};
    EXPECT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_) << c.name;
    for (uint32_t i = 0; i < c.dofs; ++i) EXPECT_NEAR(back[i].pos, c.q[i], c.tolerance) << c.name << " " << i;
    t->Release();

    TearDownAndCheckLeaks(host, node, config);
}

// Each class adds its TEST below, e.g.
//   TEST(ParallelHybridHost, KyP4D_4X) {
//       WalkAndRoundTrip({"Guides", 0x0501009E, 4, &GuideParameters, {...}, 1e-9},
//                        [](const FrameState& s) { EXPECT_NEAR(s.pose.t.z, ..., 1e-9); });
//   }

// The four-cable machines: anchors at (+-1000, +-1000, 2000), platform 200 x
// 200; with sag a Tcp of 10 kg on cables of 0.1 kg/m. The sag lengths of
// (150, -80, 300) come from a separate solve of the same catenaries.
void CableParameters(InitParamListBuilder& list) {
    const double anchors[4][3] = {{-1000, -1000, 2000}, {1000, -1000, 2000}, {1000, 1000, 2000}, {-1000, 1000, 2000}};
    for (uint32_t i = 0; i < 4; ++i) list.AddBytes(0x05010020 + i, anchors[i], sizeof anchors[i]);
    list.Add<double>(0x05010024, 200.0);
    list.Add<double>(0x05010025, 200.0);
}
void SagParameters(InitParamListBuilder& list) {
    CableParameters(list);
    list.Add<double>(0x05010026, 10.0);
    list.Add<double>(0x05010027, 0.1);
}

TEST(ParallelHybridHost, KyP4D_4L) {
    WalkAndRoundTrip({"Cables", 0x05010080, 4, &CableParameters,
                      {2159.837956884729, 2030.9849827115906, 2100.6903627141246, 2225.5111772354685}, 1e-9},
                     [](const FrameState& s) {
                         EXPECT_NEAR(s.pose.t.x, 150.0, 1e-9);
                         EXPECT_NEAR(s.pose.t.y, -80.0, 1e-9);
                         EXPECT_NEAR(s.pose.t.z, 300.0, 1e-9);
                     });
}

TEST(ParallelHybridHost, KyP4D_4Lsag) {
    WalkAndRoundTrip({"Sagging cables", 0x0501015E, 4, &SagParameters,
                      {2160.040426283698, 2031.0615084422723, 2100.819699469033, 2225.847842081315}, 1e-6},
                     [](const FrameState& s) {
                         EXPECT_NEAR(s.pose.t.x, 150.0, 1e-6);
                         EXPECT_NEAR(s.pose.t.y, -80.0, 1e-6);
                         EXPECT_NEAR(s.pose.t.z, 300.0, 1e-6);
                     });
}

}  // namespace
