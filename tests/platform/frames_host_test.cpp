// The frame classes of the loaded Movarin through the host: an offset, a
// static frame and a linear frame on a stand-in NC axis, created by class id
// with their init parameters and walked to OP, transform forward and back
// through IKinTransform; an axis that appears only later is found after the
// next start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "axis/host_nc_axis.h"
#include "axis/requests/axis_interfaces.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kRealMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kOffsetOid = 0x05010401;
constexpr uint32_t kLinearOid = 0x05010402;
constexpr uint32_t kLateOid = 0x05010403;
constexpr uint32_t kStaticOid = 0x05010404;

void SetAxis(HostNcAxis& axis, double p, double v, double a) {
    axis.SetRecordState(p, v, a);
}

// Sets up the host, the module and a physical configuration in OP, and takes them down again with
// a leak check. A test must bring its own frames to INIT and release them, and remove its host
// objects, before this goes out of scope, or the check fails.
struct FrameHost {
    FrameHost() {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
        EXPECT_EQ(host.loader.Load(kRealMovarin), S_OK_);
        EXPECT_EQ(host.tasks.AddTask({kNcAxisTaskOid, "NC", 1000000, 0, 0}), S_OK_);
        EXPECT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config),
                  S_OK_);
        EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    }
    ~FrameHost() {
        // The order matters: the configuration's code lives in the loaded module, so it has to be
        // released before the module is unloaded. The leak check comes last, when nothing should
        // be left.
        EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
        config->Release();
        host.loader.UnloadAll();
        const HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                               << ", registrations " << r.registrations;
    }
    Host host;
    IComponentObject* config = nullptr;
};

// Reads the pose with all joint values zero, so what comes back is due to the frame's parameters
// and, for a linear frame, its axis. The interface is released before returning to keep the leak
// check balanced. EXPECT is used because ASSERT cannot return from a function with a result.
FrameState Forward(IComponentObject* object) {
    IKinTransform* t = nullptr;
    EXPECT_EQ(object->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    FrameState s{};
    const CoordinateJet none[2] = {};
    EXPECT_EQ(t->TransformDofToMcs(nullptr, nullptr, none, &s), S_OK_);
    t->Release();
    return s;
}

TEST(FramesHost, OffsetFrameTransformsBothWays) {
    FrameHost h;
    IComponentObject* offset = nullptr;
    ASSERT_EQ(CreateComponentObject(h.host.server, ClassIdFrom(0x05010032), kOffsetOid, 0, "Plate", &offset), S_OK_);
    InitParamListBuilder list;
    // The base frame itself (mode 1): C = 90 degrees, then the offset (10, 20, 30).
    list.Add<double>(0x05010115, 90.0).Add<int32_t>(0x05010117, 1);
    list.Add<double>(0x05010020, 10.0).Add<double>(0x05010021, 20.0).Add<double>(0x05010022, 30.0);
    // A walk with init parameters may end in a success code other than S_OK_, so it is only
    // required not to be negative.
    ASSERT_GE(WalkComponentObject(h.host.server, offset, kHostStateOp, list.List()), 0);
    const FrameState s = Forward(offset);
    // Rz(90) (10, 20, 30) = (-20, 10, 30).
    EXPECT_NEAR(s.pose.t.x, -20.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 10.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 30.0, 1e-12);
    // With C = 90 degrees, element 1 is sin(90) = 1. Row order would have -1 there, so the matrix
    // is stored column by column.
    EXPECT_NEAR(s.pose.R.m[1], 1.0, 1e-12);

    IKinTransform* t = nullptr;
    ASSERT_EQ(offset->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    // Filled with a value the frame would not produce, so that any write shows.
    CoordinateJet back[2] = {{-7, -7, -7, -7}, {-7, -7, -7, -7}};
    EXPECT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    EXPECT_EQ(back[0].pos, -7.0);  // nothing to solve, nothing written
    t->Release();
    EXPECT_EQ(WalkComponentObject(h.host.server, offset, kHostStateInit, nullptr), S_OK_);
    offset->Release();
}

TEST(FramesHost, StaticFrameIsItsBaseAndToolOnly) {
    FrameHost h;
    IComponentObject* fixture = nullptr;
    ASSERT_EQ(CreateComponentObject(h.host.server, ClassIdFrom(0x0501007E), kStaticOid, 0, "Fixture", &fixture),
              S_OK_);
    InitParamListBuilder list;
    // The aliases of the base frame: mode 1, x, C = 45 degrees.
    list.Add<uint32_t>(0x05010090, 1).Add<double>(0x05010020, -15.0).Add<double>(0x05010062, 45.0);
    list.Add<double>(0x0501006C, 8.0);  // tool z
    ASSERT_GE(WalkComponentObject(h.host.server, fixture, kHostStateOp, list.List()), 0);
    const FrameState s = Forward(fixture);
    // Both the sine and the cosine of 45 degrees, about 0.7071.
    const double r = std::sqrt(0.5);
    // The turn is about z and the tool offset lies along z, so the turn leaves it alone: the
    // position is simply (-15, 0, 8).
    EXPECT_NEAR(s.pose.t.x, -15.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 0.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 8.0, 1e-12);
    EXPECT_NEAR(s.pose.R.m[0], r, 1e-12);
    EXPECT_NEAR(s.pose.R.m[1], r, 1e-12);
    EXPECT_EQ(s.vel.v.x, 0.0);
    EXPECT_EQ(WalkComponentObject(h.host.server, fixture, kHostStateInit, nullptr), S_OK_);
    fixture->Release();
}

TEST(FramesHost, LinearFrameFollowsItsAxisAndFindsALateOneAtTheNextStart) {
    FrameHost h;
    HostNcAxis axis3, axis5;
    SetAxis(axis3, 100.0, 5.0, -2.0);
    SetAxis(axis5, -40.0, 0.0, 0.0);
    // Only axis 3 is made known to the server here. The axis5 object exists already, but a frame
    // cannot find it until it is added further down.
    ASSERT_EQ(h.host.server.AddHostObject(NcAxisObjectId(3), axis3.Object()), S_OK_);
    IComponentObject* slide = nullptr;
    ASSERT_EQ(CreateComponentObject(h.host.server, ClassIdFrom(0x05010045), kLinearOid, 0, "Slide", &slide), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 10.0).Add<uint32_t>(0x05010080, 3);
    ASSERT_GE(WalkComponentObject(h.host.server, slide, kHostStateOp, list.List()), 0);
    FrameState s = Forward(slide);
    // The offset of 10 is added to the axis position of 100. Velocity and acceleration are the
    // axis's own, since a constant offset does not change them.
    EXPECT_EQ(s.pose.t.z, 110.0);
    EXPECT_EQ(s.vel.v.z, 5.0);
    EXPECT_EQ(s.acc.v.z, -2.0);

    // After OP the configuration stays locked.
    uint32_t five = 5;
    EXPECT_EQ(slide->SetObjPara(0x05010080, sizeof five, &five, 0), Hr(0x98110723u));
    EXPECT_EQ(WalkComponentObject(h.host.server, slide, kHostStateInit, nullptr), S_OK_);
    slide->Release();

    // A frame on axis 5, which does not exist yet: its start fails and it
    // stays in SAFEOP; once the axis is there the next start finds it.
    IComponentObject* late = nullptr;
    ASSERT_EQ(CreateComponentObject(h.host.server, ClassIdFrom(0x05010045), kLateOid, 0, "Late", &late), S_OK_);
    InitParamListBuilder lateList;
    lateList.Add<double>(0x05010020, 10.0).Add<uint32_t>(0x05010080, 5);
    // The walk returns the error of the failed step and leaves the object in the last state it
    // reached, from which the later walk goes on.
    EXPECT_EQ(WalkComponentObject(h.host.server, late, kHostStateOp, lateList.List()), Hr(0x98118F9Cu));
    uint32_t state = 0;
    ASSERT_EQ(late->GetObjState(&state), S_OK_);
    EXPECT_EQ(state, kHostStateSafeop);
    ASSERT_EQ(h.host.server.AddHostObject(NcAxisObjectId(5), axis5.Object()), S_OK_);
    // No parameters are passed this time: those of the first walk were kept. The result shows it,
    // as the axis at -40 and the offset of 10 give -30.
    ASSERT_GE(WalkComponentObject(h.host.server, late, kHostStateOp, nullptr), 0);
    s = Forward(late);
    EXPECT_EQ(s.pose.t.z, -30.0);
    EXPECT_EQ(WalkComponentObject(h.host.server, late, kHostStateInit, nullptr), S_OK_);
    late->Release();
    // The axes are declared after h and so are destroyed before it. They have to leave the server
    // first, or it would still list objects that are gone, and the leak check would count their
    // registrations.
    EXPECT_EQ(h.host.server.RemoveHostObject(NcAxisObjectId(3)), S_OK_);
    EXPECT_EQ(h.host.server.RemoveHostObject(NcAxisObjectId(5)), S_OK_);
}

}  // namespace
