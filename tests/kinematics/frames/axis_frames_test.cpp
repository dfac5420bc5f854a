// The frames that name NC axes, on the object core with its numbered-link
// cache: the linear frame's travel from its axis (and every way the axis can
// fail), the cache's life across a stop, and the dynamic frame's two-vector
// position with its derived values and refusals.
#include "kinematics/frames/frames.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/objects/trafo_object_core.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/platform_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
namespace axis_frames_test_detail {

// Records the ids it is asked for and its log lines; hands the plain task
// out uncounted, as the host does.
class AskingServer final : public FakeObjectServer {
public:
    std::vector<uint32_t> lookups;
    int logs = 0;
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        // The id is noted before the lookup runs, so a question that finds nothing counts as asked
        // too.
        lookups.push_back(oid);
        const HRESULT hr = FakeObjectServer::GetObjectByOid(oid, iid, out);
        // Only a successful, non-null answer for the task id gives its reference back; answers for
        // axes keep whatever count the lookup left on them.
        if (hr >= 0 && *out != nullptr && oid == kNcAxisTaskOid) static_cast<IComponentBase*>(*out)->Release();
        return hr;
    }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return ++logs, S_OK_; }
    bool Asked(uint32_t oid) const {
        for (uint32_t v : lookups)
            if (v == oid) return true;
        return false;
    }
};

// An axis with a settable answer: Set fills the motion, while result and giveRecord choose how a
// read goes wrong. Every call adds to reads, failed ones included, so a test can tell whether the
// frame asked at all.
class NcAxis final : public FakeObject<INcAxisByNumber> {
public:
    void Set(double p, double v, double a) {
        const double jet[4] = {p, v, a, 0.0};
        // The jet starts at byte 8: position at 8, velocity at 16, acceleration at 24 and a zero
        // at 32. The first and last eight bytes of the 48 stay zero.
        std::memcpy(record + 8, jet, sizeof jet);
    }
    HRESULT GetAxisRecord(ITaskContext*, const uint8_t** out, uint32_t) override {
        ++reads;
        // A failing read returns before the caller's pointer is written. With giveRecord off a
        // successful read leaves it unwritten as well, so the frame must check the pointer besides
        // the code.
        if (result < 0) return result;
        if (giveRecord) *out = record;
        return result;
    }
    uint8_t record[48] = {};
    HRESULT result = 0;
    bool giveRecord = true;
    int reads = 0;
};

// Ties one core to the server and task it talks to. Both are declared before the core and so are
// destroyed after it. Tests that use axes declare them before the world for the same reason, since
// the server is handed their addresses.
template <class Class>
class AxisWorld {
public:
    explicit AxisWorld(uint32_t classId) : core(MakeShared<CTrafoObjectCore<Class>>(ClassIdFrom(classId))) {
        server.Serve(kNcAxisTaskOid, kIidTaskContext, &task);
        core->SetServerLink(&server, 0);
    }
    // The core is shared and could outlive this object, while the server is a member, so the link
    // is cut while the server still exists.
    ~AxisWorld() { core->SetServerLink(nullptr, 0); }
    void ServeAxis(uint32_t number, NcAxis& axis) { server.Serve(NcAxisObjectId(number), kIidNcAxisByNumber, &axis); }
    int32_t SetU32(uint32_t pid, uint32_t v) { return core->SetCoreParameter(pid, sizeof v, &v); }
    int32_t SetDouble(uint32_t pid, double v) { return core->SetCoreParameter(pid, sizeof v, &v); }
    uint32_t GetU32(uint32_t pid) {
        uint32_t v = 0;
        // The qualified name calls the CTrafoCore version itself, without virtual dispatch.
        EXPECT_EQ(core->CTrafoCore<Class>::GetCoreParameter(pid, sizeof v, &v), 0);
        return v;
    }
    // The shell's OP to SAFEOP and back.
    int32_t Restart() {
        core->Stop();
        core->SetServerLink(nullptr, 0);
        core->SetServerLink(&server, 0);
        return core->Start();
    }
    // Forward from a fresh context at the given angles (jets 0 and 1).
    int32_t Forward(FrameState& out, double a1 = 0.0, double a2 = 0.0, double rate = 0.0) {
        // One rate fills velocity, acceleration and jerk of both angles, so a frame that turned
        // any of them into motion would show it. The other fourteen jets stay zero.
        KinEvalRequest request = KinematicDefaultRequest();
        CoordinateJet jets[16] = {};
        jets[0] = {a1, rate, rate, rate};
        jets[1] = {a2, rate, rate, rate};
        return core->GetDofFrameMapping()->ForwardWithContext(request, jets, nullptr, out);
    }

    AskingServer server;
    FakeTask task;
    RtSharedPtr<CTrafoObjectCore<Class>> core;
};

using LinearWorld = AxisWorld<KyT1D_Linear>;
using DynamicWorld = AxisWorld<KyT2D_Dynamic>;

}  // namespace axis_frames_test_detail

namespace aft = axis_frames_test_detail;

}  // namespace

TEST(LinearFrame, TravelVelocityAndAccelerationComeFromTheAxis) {
    aft::NcAxis axis;
    aft::LinearWorld w(kClassIdT1DLinear);
    axis.Set(100.0, 5.0, -2.0);
    w.ServeAxis(3, axis);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 10.0), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 3), 0);
    ASSERT_EQ(w.core->Start(), 0);
    EXPECT_TRUE(w.server.Asked(0x05000010u));
    EXPECT_TRUE(w.server.Asked(0x05010030u));
    FrameState s;
    ASSERT_EQ(w.Forward(s), 0);
    // Nine rotation values, three of translation, then velocity, acceleration and jerk, each
    // linear before angular. The travel is the axis position plus P20, 100 + 10 = 110, at index
    // 11; velocity 5 and acceleration -2 stand in z at indices 14 and 20.
    const double expect[30] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 110, 0, 0, 5, 0, 0, 0, 0, 0, -2, 0, 0, 0,
                               0, 0, 0, 0, 0, 0};
    // Reading the state as 30 doubles in a row needs FrameState to hold nothing else and to have
    // no padding between its parts.
    const double* got = reinterpret_cast<const double*>(&s);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(got[i], expect[i]) << i;
    // Reading the axis takes no memory.
    const int reads = axis.reads;
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int rep = 0; rep < 1000; ++rep) ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    // Each Forward reads the axis exactly once, so the motion is fresh on every pass and is not
    // kept from an earlier one.
    EXPECT_EQ(axis.reads, reads + 1000);
}

TEST(LinearFrame, AMissingAxisIsRefusedUntilTheNextStart) {
    aft::NcAxis axis3, axis5;
    aft::LinearWorld w(kClassIdT1DLinear);
    axis3.Set(1.0, 0.0, 0.0);
    axis5.Set(50.0, 0.0, 0.0);
    w.ServeAxis(3, axis3);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 3), 0);
    ASSERT_EQ(w.core->Start(), 0);
    // The number is resolved before it is stored: a refused id leaves both the old parameter value
    // and the old link in place, and writes no log line.
    EXPECT_EQ(w.SetU32(kPidFrameAxis1, 5), kLinearFrameNoAxis);
    EXPECT_EQ(w.GetU32(kPidFrameAxis1), 3u);
    EXPECT_EQ(w.server.logs, 0);
    // The cache keeps the empty answer while started.
    w.ServeAxis(5, axis5);
    EXPECT_EQ(w.SetU32(kPidFrameAxis1, 5), kLinearFrameNoAxis);
    FrameState s;
    ASSERT_EQ(w.Forward(s), 0);
    // Still the position of axis 3, so the refused change has not touched the link in use.
    EXPECT_EQ(s.pose.t.z, 1.0);
    // Stopping empties the cache: the axis made since is found.
    ASSERT_EQ(w.Restart(), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 5), 0);
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.z, 50.0);
}

TEST(LinearFrame, ReadFailuresLeaveTheContextAsItWas) {
    aft::NcAxis axis;
    aft::LinearWorld w(kClassIdT1DLinear);
    axis.Set(7.0, 1.0, 1.0);
    w.ServeAxis(2, axis);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 2), 0);
    ASSERT_EQ(w.core->Start(), 0);
    struct Case {
        HRESULT result;
        bool record;
        int32_t expect;
    };
    // A failed read passes its own code through unchanged. A read that succeeds without giving a
    // record gets a code of the frame's own, because the axis has none to offer.
    const Case cases[] = {{Hr(0x98110001u), true, static_cast<int32_t>(0x98110001u)},
                          {S_OK_, false, static_cast<int32_t>(0x98118F68u)}};
    KinEvalRequest request = KinematicDefaultRequest();
    for (const Case& c : cases) {
        axis.result = c.result;
        axis.giveRecord = c.record;
        CalcContext* context = w.core->GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        // Moves the tool frame off the identity, so that a Forward which wrote its result before
        // noticing the failed read would show up in the comparison below.
        context->toolFrameState.pose.t = {4, 5, 6};
        const FrameState mechanism = context->mechanismFrameState, tool = context->toolFrameState;
        EXPECT_EQ(w.core->GetDofSide()->Forward(*context), c.expect);
        EXPECT_EQ(trafo_test::MaxFrameStateDiff(context->mechanismFrameState, mechanism), 0.0);
        EXPECT_EQ(trafo_test::MaxFrameStateDiff(context->toolFrameState, tool), 0.0);
        w.core->GetDofSide()->ReleaseContext(context);
        // The chain's pass takes the identity for the node and reports the read.
        FrameState base = {kIdentityFrame, {{1, 2, 3}, {0, 0, 0.5}}, {}, {}}, end;
        base.pose.t = {0, 0, 10};
        CalcContext* sub = w.core->GetDofSide()->AcquireContext(request);
        // Unlike Forward, this pass writes its output even though it returns the code: end equals
        // base, twists included, so the nodes after it still have a usable state.
        EXPECT_EQ(w.core->ChainLinkPass(*sub, base, end), c.expect);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(end, base), 1e-15);
        w.core->GetDofSide()->ReleaseContext(sub);
    }
}

TEST(LinearFrame, NoAxisAndIdZeroWriteTheOffsetAlone) {
    aft::NcAxis axis;
    aft::LinearWorld w(kClassIdT1DLinear);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, -8.0), 0);
    ASSERT_EQ(w.core->Start(), 0);
    // With no axis number set, neither linking the server nor Start looks anything up, not even
    // the task.
    EXPECT_TRUE(w.server.lookups.empty());
    FrameState s;
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.z, -8.0);
    EXPECT_EQ(s.vel.v.z, 0.0);

    axis.Set(100.0, 5.0, 3.0);
    w.ServeAxis(4, axis);
    // An axis can be set while the core is started; it is resolved at once and the next Forward
    // gives 100 - 8 = 92.
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 4), 0);
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.z, 92.0);
    // Only the offset changes: the kept link serves, nobody is asked.
    const size_t asked = w.server.lookups.size();
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 0.0), 0);
    EXPECT_EQ(w.server.lookups.size(), asked);
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.z, 100.0);
    // Id 0 releases the link: no more motion.
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 0), 0);
    const int reads = axis.reads;
    ASSERT_EQ(w.Forward(s), 0);
    // The count stays where it was, so the old axis is no longer read at all, rather than read and
    // left out of the sum.
    EXPECT_EQ(axis.reads, reads);
    EXPECT_EQ(s.pose.t.z, 0.0);
    EXPECT_EQ(s.vel.v.z, 0.0);
    EXPECT_EQ(s.acc.v.z, 0.0);
}

TEST(LinearFrame, InverseTakesTheAxisValuesInZ) {
    aft::NcAxis axis;
    aft::LinearWorld w(kClassIdT1DLinear);
    axis.Set(20.0, 2.0, 0.5);
    w.ServeAxis(1, axis);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 1), 0);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 5.0), 0);
    ASSERT_EQ(w.core->Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = w.core->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    context->toolFrameState.pose.t = {3, -4, 500};
    RotationAboutX(context->toolFrameState.pose.R, 0.3);
    // Inverse takes the tool frame over but replaces z: the axis gives 20 + 5 = 25, and the 500 in
    // the tool frame is dropped. Velocity and acceleration in z come from the axis too, while x, y
    // and the rotation stay those of the tool frame.
    ASSERT_EQ(w.core->GetDofSide()->Inverse(*context), 0);
    EXPECT_EQ(context->mechanismFrameState.pose.t.x, 3.0);
    EXPECT_EQ(context->mechanismFrameState.pose.t.y, -4.0);
    EXPECT_EQ(context->mechanismFrameState.pose.t.z, 25.0);
    EXPECT_EQ(context->mechanismFrameState.vel.v.z, 2.0);
    EXPECT_EQ(context->mechanismFrameState.acc.v.z, 0.5);
    // Element 4 is the middle of the diagonal, which a turn about x by 0.3 sets to cos(0.3).
    EXPECT_NEAR(context->mechanismFrameState.pose.R.m[4], std::cos(0.3), 1e-15);
    w.core->GetDofSide()->ReleaseContext(context);
}

TEST(LinearFrame, OffsetSettersAndIdsKeepToTheirFields) {
    aft::LinearWorld w(kClassIdT1DLinear);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 3.0), 0);
    ASSERT_EQ(w.core->Start(), 0);
    // The base offset and P20 are separate values although both act along z: after this call
    // GetOffsetZ gives 9 and P20 still reads 3.
    ASSERT_EQ(w.core->SetOffsetVector({0.0, 0.0, 9.0}), 0);
    double offset = 0.0;
    ASSERT_EQ(w.core->CTrafoCore<KyT1D_Linear>::GetCoreParameter(kPidFrameP20, sizeof offset, &offset), 0);
    EXPECT_EQ(offset, 3.0);
    EXPECT_EQ(w.core->GetOffsetZ(), 9.0);
    // P21 is no parameter of the linear frame, which is another refusal than a wrong size. The
    // size must match exactly: four bytes for the double P20 and eight for the 32-bit axis number
    // are both turned down.
    EXPECT_EQ(w.SetDouble(kPidFrameP21, 1.0), static_cast<int32_t>(0x98110703u));
    const uint32_t small = 0;
    EXPECT_EQ(w.core->SetCoreParameter(kPidFrameP20, sizeof small, &small), static_cast<int32_t>(0x98110705u));
    EXPECT_EQ(w.SetDouble(kPidFrameAxis1, 1.0), static_cast<int32_t>(0x98110705u));
}

TEST(DynamicFrame, TwoVectorsPlaceTheFrame) {
    aft::NcAxis a1, a2;
    aft::DynamicWorld w(kClassIdT2DDynamic);
    // The axes themselves stay at zero. The angles come from the jets handed to Forward; the ids
    // have to name existing axes so that the second vector is derived.
    w.ServeAxis(1, a1);
    w.ServeAxis(2, a2);
    ASSERT_EQ(w.SetDouble(kPidFrameP22, 100.0), 0);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 50.0), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 1), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis2, 2), 0);
    ASSERT_EQ(w.core->Start(), 0);
    struct Case {
        double q1, q2, x, y;
    };
    // Positive angles turn clockwise: x = 100 cos q1 + 50 cos q2 and y = -100 sin q1 - 50 sin q2.
    // For 180 and 270 degrees that is -100 + 0 and 0 + 50.
    const Case cases[] = {{90, 0, 50, -100}, {0, 90, 100, -50}, {0, 0, 150, 0}, {180, 270, -100, 50}};
    for (const Case& c : cases) {
        FrameState s;
        ASSERT_EQ(w.Forward(s, c.q1, c.q2, 3.0), 0);
        EXPECT_NEAR(s.pose.t.x, c.x, 1e-12) << c.q1 << " " << c.q2;
        EXPECT_NEAR(s.pose.t.y, c.y, 1e-12) << c.q1 << " " << c.q2;
        EXPECT_EQ(s.pose.t.z, 0.0);
        // The angles' rates never become motion.
        EXPECT_EQ(s.vel.v.x, 0.0);
        EXPECT_EQ(s.acc.v.y, 0.0);
        EXPECT_EQ(s.pose.R.m[0], 1.0);
    }
    // Vector 2 pointing back turns the same way; one along y vanishes.
    struct Vector {
        double x, y, expectX;
    };
    // Both angles are 0 here. Only the size of the x part counts for vector 2: -50 gives 100 + 50
    // = 150, just as +50 does, and (0, 50) adds nothing and leaves 100.
    for (const Vector& v : {Vector{-50, 0, 150}, Vector{0, 50, 100}}) {
        ASSERT_EQ(w.SetDouble(kPidFrameP20, v.x), 0);
        ASSERT_EQ(w.SetDouble(kPidFrameP21, v.y), 0);
        FrameState s;
        ASSERT_EQ(w.Forward(s), 0);
        EXPECT_NEAR(s.pose.t.x, v.expectX, 1e-12) << v.x << " " << v.y;
        EXPECT_NEAR(s.pose.t.y, 0.0, 1e-12);
    }
    // SetOffsetX is the base offset, never vector 2.
    ASSERT_EQ(w.core->SetOffsetVector({7.0, 0.0, 0.0}), 0);
    // Starts at 1 so that the zero read back must have been written by the call; 7 would mean that
    // the base offset had landed in P20.
    double vx = 1.0;
    ASSERT_EQ(w.core->CTrafoCore<KyT2D_Dynamic>::GetCoreParameter(kPidFrameP20, sizeof vx, &vx), 0);
    EXPECT_EQ(vx, 0.0);
}

TEST(DynamicFrame, OffsetOneTurnsTheFirstVectorAndIsBoundedByTheRadius) {
    aft::NcAxis a1, a2;
    aft::DynamicWorld w(kClassIdT2DDynamic);
    w.ServeAxis(1, a1);
    w.ServeAxis(2, a2);
    ASSERT_EQ(w.SetDouble(kPidFrameP22, 100.0), 0);
    ASSERT_EQ(w.SetDouble(kPidFrameP23, 50.0), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 1), 0);
    ASSERT_EQ(w.SetU32(kPidFrameAxis2, 2), 0);
    ASSERT_EQ(w.core->Start(), 0);
    FrameState s;
    ASSERT_EQ(w.Forward(s), 0);
    // P23 is the part of the radius across the vector: 50 of 100 turns it by asin(0.5) = 30
    // degrees, which gives x = sqrt(100^2 - 50^2) and y = -50.
    EXPECT_NEAR(s.pose.t.x, 86.60254037844388, 1e-12);
    EXPECT_NEAR(s.pose.t.y, -50.0, 1e-12);
    // Beyond the radius on either side there is no such angle, so the value is refused, and NaN
    // with it. The bound itself is allowed: -100 below turns the vector by a full quarter, to y =
    // +100.
    for (double offset : {100.5, -101.0, std::nan("")})
        EXPECT_EQ(w.SetDouble(kPidFrameP23, offset), kDynamicFrameNoAxis) << offset;
    ASSERT_EQ(w.SetDouble(kPidFrameP23, -100.0), 0);
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_NEAR(s.pose.t.x, 0.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 100.0, 1e-12);
    // Radius 0: the first vector vanishes, whatever offset 1 holds.
    ASSERT_EQ(w.SetDouble(kPidFrameP22, 0.0), 0);
    // With radius 0 the bound no longer applies, so 30 is accepted. Dividing by the radius is what
    // has to be avoided here.
    ASSERT_EQ(w.SetDouble(kPidFrameP23, 30.0), 0);
    ASSERT_EQ(w.Forward(s, 40.0), 0);
    EXPECT_EQ(s.pose.t.x, 0.0);
}

TEST(DynamicFrame, AxisIdsZeroOrMissing) {
    aft::NcAxis a1;
    aft::NcAxis a2;
    aft::DynamicWorld w(kClassIdT2DDynamic);
    ASSERT_EQ(w.SetDouble(kPidFrameP22, 10.0), 0);
    ASSERT_EQ(w.SetDouble(kPidFrameP20, 50.0), 0);
    ASSERT_EQ(w.core->Start(), 0);
    EXPECT_TRUE(w.server.lookups.empty());
    FrameState s;
    // No derived values: the second vector is not there.
    ASSERT_EQ(w.Forward(s), 0);
    // P20 already holds 50, yet only the radius counts until both axis ids are set.
    EXPECT_EQ(s.pose.t.x, 10.0);
    w.ServeAxis(1, a1);
    ASSERT_EQ(w.SetU32(kPidFrameAxis1, 1), 0);  // the second id is still 0
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.x, 10.0);
    EXPECT_EQ(w.SetU32(kPidFrameAxis2, 6), kDynamicFrameNoAxis);
    // Starts at 1 to prove that the refused id 6 was not stored and that the parameter really
    // reads 0.
    uint32_t id = 1;
    ASSERT_EQ(w.core->CTrafoCore<KyT2D_Dynamic>::GetCoreParameter(kPidFrameAxis2, sizeof id, &id), 0);
    EXPECT_EQ(id, 0u);
    // Both set to existing axes: the next validation derives.
    w.ServeAxis(2, a2);
    // Number 2 has not been asked for before, so no empty answer is cached for it and no restart
    // is needed. Now the second vector joins in: 10 + 50 = 60.
    ASSERT_EQ(w.SetU32(kPidFrameAxis2, 2), 0);
    ASSERT_EQ(w.Forward(s), 0);
    EXPECT_EQ(s.pose.t.x, 60.0);
}

TEST(DynamicFrame, InverseAndNullJetsKeepToTheAngles) {
    aft::DynamicWorld w(kClassIdT2DDynamic);
    ASSERT_EQ(w.SetDouble(kPidFrameP22, 10.0), 0);
    ASSERT_EQ(w.core->Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = w.core->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    context->toolFrameState.pose.t = {3, -4, 500};
    context->toolFrameState.vel.v = {1, 1, 1};
    // At 90 degrees the radius of 10 points along -y. Inverse takes x and y from this angle, not
    // from the tool frame's 3 and -4, and keeps the tool frame's z and velocity. The jets are
    // input here and stay as they are.
    context->dofJets[0].pos = 90.0;
    ASSERT_EQ(w.core->GetDofSide()->Inverse(*context), 0);
    EXPECT_NEAR(context->mechanismFrameState.pose.t.x, 0.0, 1e-12);
    EXPECT_NEAR(context->mechanismFrameState.pose.t.y, -10.0, 1e-12);
    EXPECT_EQ(context->mechanismFrameState.pose.t.z, 500.0);
    EXPECT_EQ(context->mechanismFrameState.vel.v.x, 1.0);
    EXPECT_EQ(context->dofJets[0].pos, 90.0);
    // Without jets both angles count as 0, so the frame sits at its radius along x instead of
    // failing.
    context->dofJets = nullptr;
    ASSERT_EQ(w.core->GetDofSide()->Forward(*context), 0);
    EXPECT_EQ(context->mechanismFrameState.pose.t.x, 10.0);
    // The sine term brings a minus sign, but -0.0 and 0.0 compare equal, so either passes.
    EXPECT_EQ(context->mechanismFrameState.pose.t.y, -0.0);
    w.core->GetDofSide()->ReleaseContext(context);
}
