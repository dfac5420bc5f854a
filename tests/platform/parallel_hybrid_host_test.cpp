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

// The cardan hybrid: legs from above onto joints on the platform's x and y
// axes, the Tcp 310 below the cardan centre; the forward's pose holds the
// commanded legs and extension.
void CardanHybridParameters(InitParamListBuilder& list) {
    const double points[3][3] = {{210, 10, 950}, {-10, 180, 920}, {10, -20, 500}};
    for (uint32_t i = 0; i < 3; ++i) list.AddBytes(0x05010020 + i, points[i], sizeof(points[i]));
    const double joints[5] = {200, 0, 0, 200, 40};
    for (uint32_t i = 0; i < 5; ++i) list.Add<double>(0x05010023 + i, joints[i]);
    const double tool[3] = {15, -10, -350};
    list.AddBytes(0x05010028, tool, sizeof(tool));
}

TEST(ParallelHybridHost, KyH3D_2XZ) {
    WalkAndRoundTrip({"CardanHybrid", 0x0501009D, 3, &CardanHybridParameters, {430, 360, 50}, 1e-7},
                     [](const FrameState& s) {
                         const RotationMatrix& r = s.pose.R;
                         const double centre[3] = {10, -20, 500};
                         const double joints[2][3] = {{200, 0, 40}, {0, 200, 40}};
                         const double bases[2][3] = {{210, 10, 950}, {-10, 180, 920}};
                         const double legs[2] = {430, 360};
                         for (int i = 0; i < 2; ++i) {
                             double sum = 0.0;
                             for (int k = 0; k < 3; ++k) {
                                 const double p = r(k, 0) * joints[i][0] + r(k, 1) * joints[i][1] +
                                                  r(k, 2) * joints[i][2];
                                 const double d = centre[k] + p - bases[i][k];
                                 sum += d * d;
                             }
                             EXPECT_NEAR(std::sqrt(sum), legs[i], 1e-8) << i;
                         }
                         // Tcp = R (tx, ty, zj + tz + s).
                         const double tcp[3] = {15, -10, 40 - 350 + 50};
                         const double t[3] = {s.pose.t.x, s.pose.t.y, s.pose.t.z};
                         for (int k = 0; k < 3; ++k)
                             EXPECT_NEAR(t[k], r(k, 0) * tcp[0] + r(k, 1) * tcp[1] + r(k, 2) * tcp[2], 1e-9) << k;
                     });
}

// The hybrid five-bar with its Tcp offset; the default tool frame turns the
// Tcp by 90 degrees about y, so the tool's z axis lies along the turned x.
void FiveBarHybridParameters(InitParamListBuilder& list) {
    const double values[7] = {200.0, 400.0, 50.0, 40.0, 10.0, 20.0, 5.0};
    for (uint32_t i = 0; i < 7; ++i) list.Add<double>(0x05010020 + i, values[i]);
}

TEST(ParallelHybridHost, KyH3D_2CC) {
    WalkAndRoundTrip({"FiveBarHybrid", 0x0501009A, 3, &FiveBarHybridParameters, {0.2, 0.7, 0.3}, 1e-9},
                     [](const FrameState& s) {
                         EXPECT_NEAR(s.pose.t.x, -84.0912, 1e-4);
                         EXPECT_NEAR(s.pose.t.y, -437.3535, 1e-4);
                         EXPECT_NEAR(s.pose.t.z, 5.0, 1e-12);
                         EXPECT_NEAR(s.pose.R(0, 2), std::cos(0.3), 1e-12);
                         EXPECT_NEAR(s.pose.R(1, 2), std::sin(0.3), 1e-12);
                     });
}

// The paired-guide platform: default guides, rails at x = -400 and 400,
// arms 300, platform 100.
void PairedGuideParameters(InitParamListBuilder& list) {
    list.Add<double>(0x05010022, -400.0).Add<double>(0x05010024, 400.0).Add<double>(0x05010027, 300.0);
    list.Add<double>(0x05010028, 100.0);
}

TEST(ParallelHybridHost, KyP4D_4X) {
    WalkAndRoundTrip({"Guides", 0x0501009E, 4, &PairedGuideParameters, {200, 250, -200, -200}, 1e-9},
                     [](const FrameState& s) {
                         EXPECT_NEAR(s.pose.t.x, 25.0, 1e-9);
                         EXPECT_NEAR(s.pose.t.y, -25.0, 1e-9);
                         EXPECT_NEAR(s.pose.t.z, 271.8964316236307, 1e-9);
                         EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), 0.14189705460416405, 1e-12);
                     });
}

// The three-arm planar machine at the drives of the pose (0, -700) without
// turn; the forward closes within its closure's tolerance, the default tool
// frame turns the tool 90 degrees about y.
void ThreeArmPlanarParameters(InitParamListBuilder& list) {
    const double values[][2] = {{0x05010020, 300}, {0x05010021, 600}, {0x05010022, 100}, {0x05010023, 100},
                                {0x05010024, 250}, {0x05010025, 300}, {0x05010026, 250}, {0x05010027, 150},
                                {0x05010029, 50},  {0x0501002A, 80},  {0x05010060, 90}};
    for (const auto& v : values) list.Add<double>(static_cast<uint32_t>(v[0]), v[1]);
}
TEST(ParallelHybridHost, KyP3D_3C) {
    WalkAndRoundTrip({"ThreeArmPlanar", 0x05010106, 3, &ThreeArmPlanarParameters,
                      {0.6280407416991131, 0.6280407416991131, -2.078837487894729, 0.0}, 1e-4},
                     [](const FrameState& s) {
                         EXPECT_NEAR(s.pose.t.x, 0.0, 3e-3);
                         EXPECT_NEAR(s.pose.t.y, -700.0, 3e-3);
                         EXPECT_EQ(s.pose.t.z, 0.0);
                         EXPECT_NEAR(s.pose.R(0, 2), 1.0, 1e-8);
                     });
}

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
