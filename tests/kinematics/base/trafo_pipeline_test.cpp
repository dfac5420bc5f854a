// The pipelines' order of steps over a recording side and core.
#include "kinematics/base/trafo_core_base.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace trafo_pipeline_test_detail {

// Slot numbers as the pipeline calls them; 100 + n for primary slot n, 50 for
// the determinant.
struct Trace {
    // Holds the first 32 calls; later ones are dropped and count stays at 32. The longest sequence
    // expected here has 10 entries. A test that reuses the core sets count back to 0, and old
    // entries are then overwritten.
    int calls[32];
    int count = 0;
    void Add(int slot) {
        if (count < 32) calls[count++] = slot;
    }
};

class RecordingCore;

class RecordingSide final : public ITrafoSide {
public:
    // The core is still under construction when it passes itself here, so the constructor may bind
    // the reference but must not call through it.
    RecordingSide(Trace& t, CTrafoCoreBase& core) : trace(t), core_(core) {}
    int32_t CheckModel() override { return 0; }
    int32_t GetSolutionConfiguration(const double*, McsConfiguration*) override { return 0; }
    int32_t GetJetConfiguration(const CoordinateJet*, McsConfiguration*) override { return 0; }
    int32_t WrapPositions(const double*, double*) override { return 0; }
    int32_t WrapJets(const CoordinateJet*, CoordinateJet*) override { return 0; }
    // The call is logged before the null check, so a failed acquire still leaves a 6. With jets
    // given, the context points at the caller's array and Inverse writes its result straight
    // there; with null jets, dofJets keeps its value.
    int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) override {
        trace.Add(6);
        if (context == nullptr) return kTrafoNoFreeContext;
        if (jets != nullptr) context->dofJets = jets;
        return 0;
    }
    int32_t LoadDofInputs(CalcContext&) override {
        trace.Add(7);
        return presetResult;
    }
    uint32_t GetCount() override { return 2; }
    void CopyJets(CoordinateJet*) override {}
    void GetJets(RtVector<CoordinateJet>&) override {}
    CoordinateJet GetJet(uint32_t) override { return {}; }
    void GetPositions(RtVector<double>&) override {}
    double GetPosition(uint32_t) override { return 0.0; }
    // A null forces pointer skips the copy; otherwise the array needs room for two entries, the
    // number GetCount reports.
    int32_t FinishOutputs(CalcContext& context, double* forces) override {
        trace.Add(14);
        if (forces != nullptr) std::memcpy(forces, context.dofForces, 2 * sizeof(double));
        return 0;
    }
    CalcContext* AcquireContext(const KinEvalRequest& request) override {
        return AcquireCalcContext(*core_.GetContextPoolHolder(), request);
    }
    void ReleaseContext(CalcContext* context) override { ReleaseCalcContext(context); }
    // The base runs the steps in between, which is why 102, 50, 103 and 104 from the core and the
    // Jacobian follow 17 in the traces.
    int32_t StepWithDynamics(CalcContext& context, int32_t direction) override {
        trace.Add(17);
        return core_.StepWithDynamics(context, direction);
    }
    int32_t WrapToRequestReference(CalcContext&) override {
        trace.Add(18);
        return 0;
    }
    int32_t Forward(CalcContext& context) override {
        trace.Add(19);
        context.toolFrameState.pose.t = {1, 2, 3};
        return 0;
    }
    // By now dofJets must point at an array, as PrepareContext arranges when it gets jets. An
    // input pose with x = 4 gives jet 0 the position 4, and the 5.0 in force 1 makes the copy in
    // FinishOutputs visible.
    int32_t Inverse(CalcContext& context) override {
        trace.Add(20);
        context.dofJets[0].pos = context.toolFrameState.pose.t.x;
        context.dofForces[1] = 5.0;
        return 0;
    }
    int32_t EvaluateAndCommit(const CoordinateJet*) override { return 0; }
    void WriteBack(CalcContext&) override {}
    int32_t StoreResultFromContext(CalcContext&) override { return 0; }

    Trace& trace;
    int32_t presetResult = 0;

private:
    CTrafoCoreBase& core_;
};

class RecordingJacobian final : public IKinJacobian {
public:
    explicit RecordingJacobian(Trace& t) : trace(t) {}
    int32_t GetDeterminantForJets(const CoordinateJet*, double* out) override {
        *out = 2.5;
        return 0;
    }
    // Of the two overloads this one is logged, so a 50 in a trace shows that the determinant was
    // computed from the context.
    int32_t GetDeterminant(CalcContext&, double* out) override {
        trace.Add(50);
        *out = 2.5;
        return 0;
    }
    Trace& trace;
};

// Keeps its own call counter instead of a slot number, so the traces look the same whether torques
// are computed or not.
class RecordingDynamics final : public IKinDynamics {
public:
    bool HasDynamicsParameters() override { return hasParameters; }
    int32_t InverseDynamicsFromDofs(const CoordinateJet* jets, const void*, double* forces, CalcContext&) override {
        ++calls;
        forces[0] = 3.0 * jets[0].acc;
        return 0;
    }
    bool hasParameters = true;
    int calls = 0;
};

class RecordingCore final : public CTrafoCoreBase {
public:
    // Members are built in declaration order: trace comes before the side and the Jacobian that
    // refer to it, and side before the mapping that uses it. In the constructor body the virtual
    // call reaches this class's own CreateContextPool.
    RecordingCore() : side(trace, *this), jacobian(trace), mapping(side, true) { CreateContextPool(); }
    void CreateContextPool() override { ResetCalcContextPool(poolHolder_, sizeof(CalcContext)); }
    int32_t StepBefore(CalcContext&, int32_t) override {
        trace.Add(102);
        return 0;
    }
    int32_t JointTorqueStep(CalcContext& c, int32_t d) override {
        trace.Add(103);
        return CTrafoCoreBase::JointTorqueStep(c, d);
    }
    int32_t StepAfter(CalcContext&) override {
        trace.Add(104);
        return afterResult;
    }
    int32_t ActivateTrafoCore() override { return 0; }
    ITrafoDofSide* GetDofSide() override { return nullptr; }
    ITrafoAcsSide* GetAcsSide() override { return nullptr; }
    IKinCoupling* GetCoupling() override { return nullptr; }
    IKinHeldFrameState* GetFrameStore() override { return nullptr; }
    IKinJacobian* GetJacobian() override { return &jacobian; }
    IKinDynamics* GetDynamics() override { return &dynamics; }
    IKinFrameMapping* GetDofFrameMapping() override { return &mapping; }
    IKinFrameMapping* GetAcsFrameMapping() override { return &mapping; }
    int32_t StoreResult(CalcContext&, TrafoEvaluationRecord*) override { return 0; }

    Trace trace;
    RecordingSide side;
    RecordingJacobian jacobian;
    RecordingDynamics dynamics;
    CTrafoFrameMapping mapping;
    int32_t afterResult = 0;
};

// A length mismatch ends this helper before the loop compares stale or unset entries, but the
// calling test goes on, since ASSERT_EQ returns only from its own function. The message uses i - 1
// because i has already moved on.
void ExpectTrace(const Trace& t, std::initializer_list<int> expected) {
    ASSERT_EQ(t.count, static_cast<int>(expected.size()));
    int i = 0;
    for (int slot : expected) EXPECT_EQ(t.calls[i++], slot) << "call " << i - 1;
}

}  // namespace trafo_pipeline_test_detail
}  // namespace

namespace tpt = trafo_pipeline_test_detail;

TEST(TrafoPipelineTest, ForwardOrderAndDeterminantOnlyOnItsFlag) {
    tpt::RecordingCore core;
    KinEvalRequest request = KinematicDefaultRequest();
    // Flag 0 asks for the determinant on forward runs, flag 1 on inverse runs.
    request.jacobianFlags[0] = 1;
    CoordinateJet jets[2] = {};
    FrameState out = {};
    ASSERT_EQ(core.mapping.ForwardWithContext(request, jets, nullptr, out), 0);
    tpt::ExpectTrace(core.trace, {6, 19, 17, 102, 50, 103, 104});
    EXPECT_EQ(out.pose.t.y, 2.0);

    // The forward flag does not ask for it on an inverse.
    core.trace.count = 0;
    FrameState in = {kIdentityFrame, {}, {}, {}};
    ASSERT_EQ(core.mapping.InverseWithContext(request, in, nullptr, jets), 0);
    tpt::ExpectTrace(core.trace, {6, 7, 20, 17, 102, 103, 104, 18, 14});

    request.jacobianFlags[0] = 0;
    request.jacobianFlags[1] = 1;
    core.trace.count = 0;
    ASSERT_EQ(core.mapping.InverseWithContext(request, in, nullptr, jets), 0);
    tpt::ExpectTrace(core.trace, {6, 7, 20, 17, 102, 50, 103, 104, 18, 14});
}

TEST(TrafoPipelineTest, FailingStepsStillDeliverStateAndPresetIsIgnored) {
    tpt::RecordingCore core;
    const KinEvalRequest request = KinematicDefaultRequest();
    // StepAfter runs after Forward has filled the pose, so its error code must come back together
    // with the pose, here z = 3.
    core.afterResult = static_cast<int32_t>(0x98110712u);
    CoordinateJet jets[2] = {};
    FrameState out = {};
    EXPECT_EQ(core.mapping.ForwardWithContext(request, jets, nullptr, out), core.afterResult);
    EXPECT_EQ(out.pose.t.z, 3.0);

    // Cleared so that the failing LoadDofInputs is the one error left; the inverse must still
    // return 0 and run all nine steps.
    core.afterResult = 0;
    core.side.presetResult = static_cast<int32_t>(0x98118F87u);
    core.trace.count = 0;
    FrameState in = {kIdentityFrame, {{7, 0, 0}, {}}, {}, {}};
    in.pose.t.x = 4.0;
    CoordinateJet outJets[2] = {};
    double forces[2] = {};
    CalcContext* context = core.side.AcquireContext(request);
    ASSERT_EQ(RunInverseFromFrameState(core.side, in, nullptr, outJets, forces, context), 0);
    core.side.ReleaseContext(context);
    tpt::ExpectTrace(core.trace, {6, 7, 20, 17, 102, 103, 104, 18, 14});
    EXPECT_EQ(outJets[0].pos, 4.0);
    EXPECT_EQ(forces[1], 5.0);
}

TEST(TrafoPipelineTest, NoFreeContextChangesNothing) {
    tpt::RecordingCore core;
    const KinEvalRequest request = KinematicDefaultRequest();
    // Holding four contexts empties the pool, so the pipelines below cannot get one.
    CalcContext* held[4];
    for (CalcContext*& c : held) c = core.side.AcquireContext(request);
    for (CalcContext* c : held) ASSERT_NE(c, nullptr);
    // The marker values differ from what the side would write: a Forward that ran would set x to
    // 1, and an Inverse would set jet 0 to the x of its input pose.
    CoordinateJet jets[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    FrameState out = {};
    out.pose.t.x = -1.0;
    EXPECT_EQ(core.mapping.ForwardWithContext(request, jets, nullptr, out), kTrafoNoFreeContext);
    EXPECT_EQ(core.mapping.InverseWithContext(request, out, nullptr, jets), kTrafoNoFreeContext);
    Frame3x4 pose = kIdentityFrame;
    double positions[2] = {8, 8};
    EXPECT_EQ(core.mapping.ForwardFromPositions(request, positions, nullptr, pose), kTrafoNoFreeContext);
    EXPECT_EQ(core.mapping.InverseToPositions(request, pose, nullptr, positions), kTrafoNoFreeContext);
    EXPECT_EQ(out.pose.t.x, -1.0);
    EXPECT_EQ(jets[0].pos, 9.0);
    EXPECT_EQ(positions[1], 8.0);
    EXPECT_EQ(pose.t.x, 0.0);
    for (CalcContext* c : held) core.side.ReleaseContext(c);
}

TEST(TrafoPipelineTest, DefaultRequestAndCounter) {
    // Other cores may be alive, so the test compares with a starting count; the inner block ends
    // the core's life before the last check.
    const int32_t before = TrafoInstanceCounter::Live();
    {
        tpt::RecordingCore core;
        EXPECT_EQ(TrafoInstanceCounter::Live(), before + 1);
        const KinEvalRequest& r = core.GetDefaultRequest();
        EXPECT_EQ(r.mode, kTrafoOwnEvaluationMode);
        EXPECT_EQ(r.orders[2], 1);
        EXPECT_EQ(r.orders[3], 0);
        EXPECT_EQ(r.iterationLimit, 50u);
        EXPECT_EQ(core.GetEvaluationRecord().config.kind, 5);
        // Entry 4 is the middle of the diagonal, so 1.0 tells an identity rotation from a zeroed
        // one.
        EXPECT_EQ(core.GetEvaluationRecord().held.pose.R.m[4], 1.0);
    }
    EXPECT_EQ(TrafoInstanceCounter::Live(), before);
}

TEST(TrafoPipelineTest, JointTorquesOnlyWithFlagAndParameters) {
    tpt::RecordingCore core;
    KinEvalRequest request = KinematicDefaultRequest();
    // Acceleration 2 in jet 0 gives the force 3 * 2 = 6 once the flag is set and parameters exist;
    // with either missing the run still succeeds and the dynamics are not called.
    CoordinateJet jets[2] = {{0, 0, 2, 0}, {}};
    FrameState out;
    ASSERT_EQ(core.mapping.ForwardWithContext(request, jets, nullptr, out), 0);
    EXPECT_EQ(core.dynamics.calls, 0);
    request.jointTorque = 1;
    core.dynamics.hasParameters = false;
    ASSERT_EQ(core.mapping.ForwardWithContext(request, jets, nullptr, out), 0);
    EXPECT_EQ(core.dynamics.calls, 0);
    core.dynamics.hasParameters = true;
    // The test takes the context itself because it reads dofForces after the run, and that must
    // happen before the context goes back to the pool.
    CalcContext* context = core.side.AcquireContext(request);
    ASSERT_EQ(RunForwardToFrameState(core.side, jets, nullptr, out, context), 0);
    EXPECT_EQ(core.dynamics.calls, 1);
    EXPECT_EQ(context->dofForces[0], 6.0);
    core.side.ReleaseContext(context);
}
