// Six single-axis objects of the loaded Movarin nested C-B-B-C-B-C with an
// elbow offset along x, and a node connector from the last to the world,
// walked to OP: the chain the configuration makes over them forwards as the
// product of the objects' own transforms and solves its inverse, and the
// connector's point transform goes there and back.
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
#include "kinematics/graph/kin_chain_wrapper.h"
#include "kinematics/graph/physical_configuration.h"
#include "math/frames/frame_algebra.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace six_joint_arm_host_detail {

const std::string kMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";
constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kFirstAxis = 0x05010401;
constexpr uint32_t kConnector = 0x05010407;
constexpr uint32_t kC = 0x05010087, kB = 0x0501008B;
// atan2(elbow offset, forearm length).
const double kForearmAngle = std::atan2(30.0, 350.0);

struct Axis {
    uint32_t classId;
    const char* name;
    double base[3];  // base frame translation 0x05010110 .. 12: the joint's place
    double tool;     // along the joint's axis, 0x05010022
};
// The base, shoulder and lateral offset, upper arm, the elbow's x offset,
// forearm, wrist; the flange beyond the last joint.
const Axis kAxes[6] = {{kC, "Waist", {0, 0, 250}, 0},   {kB, "Shoulder", {50, 20, 0}, 0},
                       {kB, "Elbow", {0, 0, 400}, 0},   {kC, "Forearm", {-30, 0, 0}, 0},
                       {kB, "Pitch", {0, 0, 350}, 0},   {kC, "Flange", {0, 0, 80}, 60}};

double MaxDiff(const Frame3x4& a, const Frame3x4& b) {
    double d = std::fmax(std::fabs(a.t.x - b.t.x), std::fmax(std::fabs(a.t.y - b.t.y), std::fabs(a.t.z - b.t.z)));
    for (int i = 0; i < 9; ++i) d = std::fmax(d, std::fabs(a.R.m[i] - b.R.m[i]) * 1000.0);
    return d;
}

std::vector<uint8_t> PointRequest(const double (&values)[8], bool forward) {
    std::vector<uint8_t> w(88, 0);
    std::memcpy(w.data(), values, sizeof values);
    w[80] = forward ? 1 : 0;
    return w;
}

TEST(SixJointArmHost, ChainOfSingleAxesForwardsAndSolvesAsTheArm) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kMovarin), S_OK_);
    IComponentObject* config = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    IComponentObject* axes[6] = {};
    for (uint32_t i = 0; i < 6; ++i) {
        const Axis& a = kAxes[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(a.classId), kFirstAxis + i,
                                        i == 0 ? 0 : kFirstAxis + i - 1, a.name, &axes[i]),
                  S_OK_)
            << a.name;
        InitParamListBuilder list;
        list.Add<double>(0x05010022, a.tool);
        list.Add<double>(0x05010110, a.base[0]).Add<double>(0x05010111, a.base[1]);
        list.Add<double>(0x05010112, a.base[2]).Add<int32_t>(0x05010117, 1);
        ASSERT_GE(WalkComponentObject(host.server, axes[i], kHostStateOp, list.List()), 0) << a.name;
    }
    IComponentObject* connector = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010094), kConnector, 0, "Arm", &connector), S_OK_);
    InitParamListBuilder path;
    path.Add<uint32_t>(0x05010107, kFirstAxis + 5).Add<uint32_t>(0x05010108, 0).Add<uint32_t>(0x0501007F, 1541);
    ASSERT_EQ(WalkComponentObject(host.server, connector, kHostStateOp, path.List()), S_OK_);

    IPhysConfigB* chains = nullptr;
    ASSERT_EQ(config->QueryInterface(kIidPhysConfigB, reinterpret_cast<void**>(&chains)), S_OK_);
    KinChainMemberRef chain = {nullptr, 0};
    ASSERT_EQ(chains->CreateChain(kFirstAxis + 5, 0, &chain), S_OK_);
    ASSERT_NE(chain.member, nullptr);
    IKinFrameSource* source = nullptr;
    ASSERT_EQ(chain.member->QueryInterface(kIidKinFrameSource, reinterpret_cast<void**>(&source)), S_OK_);

    // The elbow up in each (q2 above the forearm's angle).
    const double samples[][6] = {
        {0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, {-1.0, -0.3, 1.2, 0.4, 1.1, -2.0}, {2.5, 0.6, 1.4, -2.6, 1.9, 2.8}};
    for (const auto& q : samples) {
        // The element-wise chain: each object's own transform in turn.
        Frame3x4 product = kIdentityFrame;
        for (uint32_t i = 0; i < 6; ++i) {
            IKinTransform* t = nullptr;
            ASSERT_EQ(axes[i]->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
            const CoordinateJet in[1] = {{q[i], 0, 0, 0}};
            FrameState s{};
            ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
            t->Release();
            PostMultiplyFrame(product, s.pose);
        }
        CoordinateJet jets[6];
        const CoordinateJet* refs[6];
        for (uint32_t i = 0; i < 6; ++i) {
            jets[i] = {q[i], 0, 0, 0};
            refs[i] = &jets[i];
        }
        Frame3x4 pose = kIdentityFrame;
        ASSERT_EQ(source->ForwardToFrame(nullptr, nullptr, refs, 6, &pose), 0);
        EXPECT_LT(MaxDiff(pose, product), 1e-9);
        double solved[6] = {};
        ASSERT_EQ(source->BackwardFromFrame(nullptr, nullptr, &pose, solved, 6), 0);
        // The arm's closed form keeps the elbow of the joints it starts from
        // (all zero: the forearm, tilted by the elbow offset, points back),
        // where a numeric search would run to the nearest solution.
        EXPECT_LT(std::remainder(solved[2] - kForearmAngle, 2 * M_PI), 0.0);
        for (uint32_t i = 0; i < 6; ++i) jets[i] = {solved[i], 0, 0, 0};
        Frame3x4 again = kIdentityFrame;
        ASSERT_EQ(source->ForwardToFrame(nullptr, nullptr, refs, 6, &again), 0);
        EXPECT_LT(MaxDiff(again, product), 1e-9);
    }
    source->Release();
    chain.member->Release();
    chains->Release();

    // Through the connector, rotary axes in degrees: there and back.
    double axesDegrees[8] = {};
    for (int i = 0; i < 6; ++i) axesDegrees[i] = samples[0][i] * 180.0 / M_PI;
    const PexReply forward = SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80,
                                            PointRequest(axesDegrees, true));
    ASSERT_EQ(forward.result, S_OK_);
    ASSERT_EQ(forward.data.size(), 80u);
    double mcs[8];
    std::memcpy(mcs, forward.data.data(), sizeof mcs);
    const PexReply backward =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(mcs, false));
    ASSERT_EQ(backward.result, S_OK_);
    double back[8];
    std::memcpy(back, backward.data.data(), sizeof back);
    // The request names no configuration: joints that reach the same point.
    const PexReply again =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(back, true));
    ASSERT_EQ(again.result, S_OK_);
    double reached[8];
    std::memcpy(reached, again.data.data(), sizeof reached);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reached[i], mcs[i], 1e-7) << i;
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(std::remainder(reached[i] - mcs[i], 360.0), 0.0, 1e-9) << i;

    // A longer upper arm written at OP: the chain is rebuilt on it, so the
    // connector's forward is the product of the objects' own transforms
    // with the new length, and its inverse solves the new arm.
    // The configuration lock lowered through Pex, as a tool would.
    const double upper = 460.0;
    ASSERT_EQ(SendPexRequest(host.server, kFirstAxis + 2, kPexCommandWrite, 0x05030210, 0, {}).result, S_OK_);
    ASSERT_EQ(axes[2]->SetObjPara(0x05010112, sizeof upper, &upper, 0), S_OK_);
    Frame3x4 longProduct = kIdentityFrame;
    for (uint32_t i = 0; i < 6; ++i) {
        IKinTransform* t = nullptr;
        ASSERT_EQ(axes[i]->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
        const CoordinateJet in[1] = {{samples[0][i], 0, 0, 0}};
        FrameState s{};
        ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
        t->Release();
        PostMultiplyFrame(longProduct, s.pose);
    }
    const PexReply longer = SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80,
                                           PointRequest(axesDegrees, true));
    ASSERT_EQ(longer.result, S_OK_);
    double moved[8];
    std::memcpy(moved, longer.data.data(), sizeof moved);
    EXPECT_NEAR(moved[0], longProduct.t.x, 1e-7);
    EXPECT_NEAR(moved[1], longProduct.t.y, 1e-7);
    EXPECT_NEAR(moved[2], longProduct.t.z, 1e-7);
    const PexReply solvedLonger =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(moved, false));
    ASSERT_EQ(solvedLonger.result, S_OK_);
    double joints[8];
    std::memcpy(joints, solvedLonger.data.data(), sizeof joints);
    const PexReply there =
        SendPexRequest(host.server, kConnector, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(joints, true));
    ASSERT_EQ(there.result, S_OK_);
    double returned[8];
    std::memcpy(returned, there.data.data(), sizeof returned);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(returned[i], moved[i], 1e-7) << i;

    EXPECT_EQ(WalkComponentObject(host.server, connector, kHostStateInit, nullptr), S_OK_);
    connector->Release();
    for (int i = 5; i >= 1; --i) {
        EXPECT_EQ(WalkComponentObject(host.server, axes[i], kHostStateInit, nullptr), S_OK_);
        axes[i]->Release();
    }
    TearDownAndCheckLeaks(host, axes[0], config);
}

}  // namespace six_joint_arm_host_detail
}  // namespace
