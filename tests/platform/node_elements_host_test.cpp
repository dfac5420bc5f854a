// The node elements of the loaded Movarin through the host: a 4D frame chart
// with solid elements below it, an obstacle, a connector from the chart to
// the world charted as XYZC (type 1024), a dependency under the connector
// and a tool repository, created by class id and walked to OP and back. The
// connector's Pex point transform is the chart's own forward, and back; a
// chart on a container, a connector over a tilted planar arm.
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
#include "runtime/module/class_factory_table.h"

namespace {
namespace node_elements_host_detail {

const std::string kNodeMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kChart = 0x05010401;
constexpr uint32_t kConnector = 0x05010406;

// Eight values, the point configuration, the direction.
std::vector<uint8_t> PointRequest(const double (&values)[8], bool forward) {
    std::vector<uint8_t> w(88, 0);
    std::memcpy(w.data(), values, sizeof values);
    w[80] = forward ? 1 : 0;
    return w;
}

struct Made {
    uint32_t classId, oid, parent;
    const char* name;
    IComponentObject* object;
};

// Every object down to INIT in reverse order and released, the module
// unloaded: nothing may stay behind.
template <size_t N>
void DownAndClean(Host& host, Made (&made)[N]) {
    for (size_t i = N; i-- > 0;) {
        EXPECT_EQ(WalkComponentObject(host.server, made[i].object, kHostStateInit, nullptr), S_OK_) << made[i].name;
        made[i].object->Release();
    }
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

TEST(NodeElementsHost, ConnectorTransformsThroughTheChart) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kNodeMovarin), S_OK_);
    Made made[] = {
        {0x05010092, 0x05010400, 0, "Machine", nullptr},       // KyPhysicalConfiguration
        {0x0501012D, kChart, 0, "Table", nullptr},             // KyFrame_Chart4D
        {0x05010146, 0x05010402, kChart, "Mass", nullptr},     // KyRigid_Sphere
        {0x05010135, 0x05010403, kChart, "Tool", nullptr},     // KyCollider_Cuboid
        {0x05010138, 0x05010404, kChart, "Cell", nullptr},     // KyWorkspace_Cuboid
        {0x0501013B, 0x05010405, 0, "Post", nullptr},          // KyObstacle_Sphere
        {0x05010094, kConnector, 0, "Path", nullptr},          // KyNodeConnector_Trafo
        {0x05010163, 0x05010407, kConnector, "Keep", nullptr},  // KyNodeDependency
        {0x0501009C, 0x05010408, 0, "Tools", nullptr},         // KyToolRepository
    };
    constexpr int kCount = sizeof made / sizeof made[0];
    InitParamListBuilder lists[kCount];
    lists[2].Add<double>(0x05010020, 0.5).Add<double>(0x05010040, 2.0);
    lists[3].Add<double>(0x05010020, 1.0).Add<double>(0x05010021, 1.0).Add<double>(0x05010022, 1.0);
    lists[4].Add<double>(0x05010020, 10.0).Add<double>(0x05010021, 10.0).Add<double>(0x05010022, 10.0);
    lists[5].Add<double>(0x05010020, 0.5).Add<double>(0x0501002A, 3.0);
    lists[6].Add<uint32_t>(0x05010107, kChart).Add<uint32_t>(0x05010108, 0).Add<uint32_t>(0x0501007F, 1024);
    lists[7].Add<uint32_t>(0x0501009A, 1).Add<uint32_t>(0x0501009B, 1);
    for (int i = 0; i < kCount; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, m.parent, m.name, &m.object),
                  S_OK_)
            << m.name;
        ASSERT_EQ(WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List()), S_OK_) << m.name;
    }

    // Four axis values, the turn in degrees; the chart's DOFs take it in
    // radians, its coordinates leave the transform in degrees again.
    const double x = 12.5, y = -7.0, z = 3.25, cDegrees = 40.0;
    const double c = cDegrees * M_PI / 180.0;
    IKinTransform* own = nullptr;
    ASSERT_EQ(made[1].object->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&own)), S_OK_);
    const CoordinateJet q[4] = {{x, 0, 0, 0}, {y, 0, 0, 0}, {z, 0, 0, 0}, {c, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(own->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    own->Release();
    const double chartXyzc[4] = {s.pose.t.x, s.pose.t.y, s.pose.t.z, std::atan2(s.pose.R.m[1], s.pose.R.m[0])};
    // Without offsets the chart's frame is Trans(x, y, z) Rz(c).
    const double closedForm[4] = {x, y, z, c};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(chartXyzc[i], closedForm[i], 1e-12) << i;

    const double axes[8] = {x, y, z, cDegrees, 0, 0, 0, 0};
    const PexReply forward =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(axes, true));
    ASSERT_EQ(forward.result, S_OK_);
    ASSERT_EQ(forward.data.size(), 80u);
    double out[8];
    std::memcpy(out, forward.data.data(), sizeof out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], chartXyzc[i], 1e-9) << i;
    EXPECT_NEAR(out[3], chartXyzc[3] * 180.0 / M_PI, 1e-9);

    double mcs[8] = {};
    std::memcpy(mcs, out, sizeof mcs);
    const PexReply backward =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(mcs, false));
    ASSERT_EQ(backward.result, S_OK_);
    ASSERT_EQ(backward.data.size(), 80u);
    double back[8];
    std::memcpy(back, backward.data.data(), sizeof back);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], axes[i], 1e-9) << i;
    DownAndClean(host, made);
}

// A connector whose from-node is a DOF container: the container's DOFs move
// no frame, so the chain holds the container's frame and comes up.
TEST(NodeElementsHost, AConnectorFromAContainerIsBuilt) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kNodeMovarin), S_OK_);
    Made made[] = {
        {0x05010092, 0x05010400, 0, "Machine", nullptr},  // KyPhysicalConfiguration
        {0x0501014D, 0x05010411, 0, "Spare", nullptr},    // KyContainer_3Dofs
        {0x05010094, 0x05010412, 0, "Path", nullptr},     // KyNodeConnector_Trafo
    };
    InitParamListBuilder lists[3];
    lists[2].Add<uint32_t>(0x05010107, 0x05010411).Add<uint32_t>(0x05010108, 0);
    for (int i = 0; i < 3; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, 0, m.name, &m.object), S_OK_)
            << m.name;
        EXPECT_EQ(WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List()), S_OK_) << m.name;
    }
    // The chain built again from the container, through the connector.
    const uint32_t from = 0x05010411;
    std::vector<uint8_t> data(sizeof from);
    std::memcpy(data.data(), &from, sizeof from);
    EXPECT_EQ(SendPexRequest(host.server, 0x05010412, kPexCommandWrite, 0x05010107, 0, data).result, S_OK_);
    DownAndClean(host, made);
}

// A frame chart mounted on a DOF container: the chart's frame Trans(x, y, z)
// Rz(c) post-multiplied by the container's offset frame Trans(b), so the
// translation (x, y, z) + Rz(c) b and the turn c, whatever the container's
// DOFs.
TEST(NodeElementsHost, AChartOnAContainerCarriesTheContainersOffset) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kNodeMovarin), S_OK_);
    Made made[] = {
        {0x05010092, 0x05010400, 0, "Machine", nullptr},  // KyPhysicalConfiguration
        {0x0501014D, 0x05010411, 0, "Spare", nullptr},    // KyContainer_3Dofs
        {0x0501012D, kChart, 0, "Table", nullptr},        // KyFrame_Chart4D
    };
    InitParamListBuilder lists[3];
    const double b[3] = {100.0, -20.0, 5.0};
    lists[1].Add<uint32_t>(0x05010090, 1).Add<double>(0x05010020, b[0]).Add<double>(0x05010021, b[1]).Add<double>(
        0x05010022, b[2]);
    lists[2].Add<int32_t>(0x0501007C, 0x05010411);
    for (int i = 0; i < 3; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, 0, m.name, &m.object), S_OK_)
            << m.name;
        ASSERT_EQ(WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List()), S_OK_) << m.name;
    }
    const double x = 12.5, y = -7.0, z = 3.25, c = 0.7;
    IKinTransform* own = nullptr;
    ASSERT_EQ(made[2].object->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&own)), S_OK_);
    const CoordinateJet q[4] = {{x, 0, 0, 0}, {y, 0, 0, 0}, {z, 0, 0, 0}, {c, 0, 0, 0}};
    FrameState s{};
    ASSERT_EQ(own->TransformDofToMcs(nullptr, nullptr, q, &s), S_OK_);
    own->Release();
    const double cc = std::cos(c), sc = std::sin(c);
    const double expected[4] = {x + cc * b[0] - sc * b[1], y + sc * b[0] + cc * b[1], z + b[2], c};
    const double got[4] = {s.pose.t.x, s.pose.t.y, s.pose.t.z, std::atan2(s.pose.R.m[1], s.pose.R.m[0])};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
    DownAndClean(host, made);
}

// A connector over a planar arm (coupling off) on a tilted base lifted by
// its offset: the connector's XYC coordinates are the arm's own in its
// plane, (sum L_k cos a_k, sum L_k sin a_k, a_3) with a_k the joint sums,
// and they lead back to the same axes.
TEST(NodeElementsHost, AConnectorOverATiltedPlanarArmGivesItsPlaneCoordinates) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kNodeMovarin), S_OK_);
    constexpr uint32_t kArm = 0x05010421, kPath = 0x05010422;
    Made made[] = {
        {0x05010092, 0x05010400, 0, "Machine", nullptr},  // KyPhysicalConfiguration
        {0x05010130, kArm, 0, "Scara", nullptr},          // KyS3D_CCC
        {0x05010094, kPath, 0, "Path", nullptr},          // KyNodeConnector_Trafo
    };
    const double l[3] = {300.0, 250.0, 50.0};
    const double offset[3] = {0.0, 0.0, 80.0};
    InitParamListBuilder lists[3];
    lists[1].Add<double>(0x05010020, l[0]).Add<double>(0x05010021, l[1]).Add<double>(0x05010022, l[2]);
    lists[1].Add<uint32_t>(0x0501016A, 0).Add<double>(0x05010113, 20.0).AddBytes(0x05010069, offset, sizeof offset);
    lists[2].Add<uint32_t>(0x05010107, kArm).Add<uint32_t>(0x05010108, 0).Add<uint32_t>(0x0501007F, 770);
    for (int i = 0; i < 3; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, 0, m.name, &m.object), S_OK_)
            << m.name;
        ASSERT_GE(WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List()), 0) << m.name;
    }
    for (double q3 : {-20.0, 0.0, 30.0}) {  // degrees
        const double q[3] = {30.0, 40.0, q3};
        const double a1 = q[0] * M_PI / 180.0, a2 = a1 + q[1] * M_PI / 180.0, a3 = a2 + q[2] * M_PI / 180.0;
        const double plane[3] = {l[0] * std::cos(a1) + l[1] * std::cos(a2) + l[2] * std::cos(a3),
                                 l[0] * std::sin(a1) + l[1] * std::sin(a2) + l[2] * std::sin(a3), a3 * 180.0 / M_PI};
        const double axes[8] = {q[0], q[1], q[2], 0, 0, 0, 0, 0};
        const PexReply forward =
            SendPexRequest(host.server, kPath, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(axes, true));
        ASSERT_EQ(forward.result, S_OK_);
        ASSERT_EQ(forward.data.size(), 80u);
        double out[8];
        std::memcpy(out, forward.data.data(), sizeof out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], plane[i], 1e-9) << q3 << " " << i;
        const PexReply backward =
            SendPexRequest(host.server, kPath, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(out, false));
        ASSERT_EQ(backward.result, S_OK_);
        ASSERT_EQ(backward.data.size(), 80u);
        double back[8];
        std::memcpy(back, backward.data.data(), sizeof back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], axes[i], 1e-9) << q3 << " " << i;
    }
    DownAndClean(host, made);
}

}  // namespace node_elements_host_detail
}  // namespace
