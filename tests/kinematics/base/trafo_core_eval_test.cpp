// A class core with base, tool and moving-parent frames and a 2a + 3b
// coupling, against closed forms, analytic jets and round trips.
#include "kinematics/base/grid_sampler.h"
#include "kinematics/base/trafo_test_support.h"
#include "charts/classes/chart_factory.h"
#include "math/motion_jets.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace trafo_core_eval_test_detail {

using trafo_test::XyzcCore;
constexpr double kDeg = 0.017453292519943295;
constexpr uint32_t kParentId = 21;
constexpr uint32_t kNodeId = 30;

// Joint paths: quartic polynomials of time.
struct JointPaths {
    geotest::Poly4 p[4];
    void At(double t, CoordinateJet* q) const {
        for (int i = 0; i < 4; ++i) {
            // Poly4 gives the value and its first three time derivatives, which become pos, vel,
            // acc and jerk. A quartic's jerk still changes with time, so an error in the highest
            // rate shows differently from one time to another.
            double d[4];
            p[i].At(t, d);
            q[i] = {d[0], d[1], d[2], d[3]};
        }
    }
};

geotest::H4Jet ConstantJet(const geotest::H4& h) {
    geotest::H4Jet j;
    // Only the value is set: the derivatives keep the zeros of a default H4Jet, as a frame at rest
    // needs.
    j.d[0] = h;
    return j;
}

geotest::H4Jet MechanismJet(const CoordinateJet* q) {
    const double x[4] = {q[0].pos, q[0].vel, q[0].acc, q[0].jerk};
    const double y[4] = {q[1].pos, q[1].vel, q[1].acc, q[1].jerk};
    const double z[4] = {q[2].pos, q[2].vel, q[2].acc, q[2].jerk};
    const double c[4] = {q[3].pos, q[3].vel, q[3].acc, q[3].jerk};
    // Translation first, then rotation about z (axis 2), so the rotation does not move the origin.
    // The jet product applies the product rule up to jerk, which makes this a reference
    // independent of the core's own rate code.
    return geotest::TransJet(x, y, z) * geotest::RotJet(2, c);
}

}  // namespace trafo_core_eval_test_detail

namespace tcet = trafo_core_eval_test_detail;
using tcet::XyzcCore;

// Fixture with two nodes in one graph: a plain parent core, and a child core with base, tool and
// coupling that names it as moving parent. Tests first move the parent and then evaluate the
// child, whose mapping takes up the parent's committed motion. The graph stores a core for the
// parent's node but not for the child's, so TearDown has one ownership cycle to break.
class TrafoCoreEvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = MakeShared<trafo_test::FakeNodeGraph>();
        parent = MakeShared<XyzcCore>();
        trafo_test::FakeNodeGraph::Node* p = graph->Add(tcet::kParentId, kKinNodeKindKinematic, 0);
        p->core = parent;
        parent->AttachToGraph(graph, tcet::kParentId);
        // MoveParent commits with the parent's own request, so jerk has to be switched on here, or
        // the parent's jerk would be missing from the child's result.
        parent->GetDefaultRequest().orders[3] = 1;
        ASSERT_EQ(parent->Start(), 0);
        graph->Add(tcet::kNodeId, kKinNodeKindKinematic, 5);
        core.AttachToGraph(graph, tcet::kNodeId);
        core.GetDefaultRequest().orders[3] = 1;
        {
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            XyzcCore::Model& m = edit.block()->model;
            m.baseCoords = ChartCoords6{{100, -50, 20, 10, -20, 30}, 1541};
            m.baseOffset = {1, 2, 3};
            m.baseFrameMode = 1;
            m.toolCoords = ChartCoords6{{5, 0, 80, 0, 15, 0}, 1541};
            m.parentNodeId = static_cast<int32_t>(tcet::kParentId);
            trafo_test::MakeXyzcCoupling(edit.block()->coupling);
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
        jerkRequest = KinematicDefaultRequest();
        jerkRequest.orders[3] = 1;
    }

    // The graph holds the parent and the parent the graph.
    void TearDown() override { parent->DetachFromGraph(); }

    // The parent moving along its own paths, committed at time t.
    geotest::H4Jet MoveParent(double t) {
        CoordinateJet q[4];
        parentPaths.At(t, q);
        // EXPECT, not ASSERT, since ASSERT returns without a value and this function returns one.
        // The parent has no base or tool frame, so its mechanism jet is its whole motion.
        EXPECT_EQ(parent->GetDofSide()->EvaluateAndCommit(q), 0);
        return tcet::MechanismJet(q);
    }

    geotest::H4Jet Base() {
        Frame3x4 b;
        ActiveModelGuard<XyzcCore::Block> guard(core.parameters());
        // Reads the frame held in the active block and does not rebuild it from baseCoords,
        // baseOffset and baseFrameMode. Tests built on Base() therefore check the evaluation, not
        // how that frame is derived. The guard covers the read, and a copy leaves the function.
        b = guard->model.baseFrame;
        return tcet::ConstantJet(geotest::ToH4(b));
    }
    geotest::H4Jet Tool() {
        ActiveModelGuard<XyzcCore::Block> guard(core.parameters());
        return tcet::ConstantJet(geotest::ToH4(guard->model.toolFrame));
    }

    RtSharedPtr<trafo_test::FakeNodeGraph> graph;
    RtSharedPtr<XyzcCore> parent;
    XyzcCore core;
    KinEvalRequest jerkRequest;
    tcet::JointPaths paths = {{{{10, 2, -1, 0.5, 0.1}}, {{-20, 1, 0.5, -0.2, 0.05}}, {{5, -3, 0.2, 0.1, -0.02}},
                         {{0.3, 0.4, -0.3, 0.2, 0.1}}}};
    tcet::JointPaths parentPaths = {{{{1, 0.5, 0.2, -0.1, 0}}, {{2, -0.5, 0.1, 0.05, 0}}, {{-3, 0.2, 0, 0.1, 0}},
                               {{0.2, -0.3, 0.1, 0.05, 0}}}};
};

}  // namespace

TEST_F(TrafoCoreEvalTest, ForwardRatesEqualAnalyticProductToJerk) {
    const geotest::H4Jet b = Base(), tool = Tool();
    for (double t : {0.0, 0.7, 1.9}) {
        const geotest::H4Jet p = MoveParent(t);
        CoordinateJet q[4];
        paths.At(t, q);
        FrameState out;
        ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(jerkRequest, q, nullptr, out), 0);
        // The factors run base, mechanism, tool, parent. Their order matters, as the products do
        // not commute. Base and tool are constant, so the rates come from the mechanism and the
        // parent alone.
        const FrameState truth = geotest::StateOf(b * tcet::MechanismJet(q) * tool * p);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(out, truth), 1e-9) << t;
    }
}

TEST_F(TrafoCoreEvalTest, InverseRecoversSeededJets) {
    geotest::Rng rng(64);
    for (int n = 0; n < 8; ++n) {
        MoveParent(rng.Uniform(0, 2));
        CoordinateJet q[4];
        for (CoordinateJet& j : q) j = {rng.Uniform(-100, 100), rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(-5, 5)};
        // The pose cannot tell c from c + 2 pi, so the angle is kept inside (-pi, pi). A value of
        // up to 100, as drawn above, could not be recovered by the inverse.
        q[3].pos = rng.Uniform(-3, 3);
        FrameState state;
        ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(jerkRequest, q, nullptr, state), 0);
        CoordinateJet back[4] = {};
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofFrameMapping()->InverseWithContext(jerkRequest, state, &config, back), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9);
            EXPECT_NEAR(back[i].vel, q[i].vel, 1e-9);
            EXPECT_NEAR(back[i].acc, q[i].acc, 1e-9);
            EXPECT_NEAR(back[i].jerk, q[i].jerk, 1e-9);
        }
        // The ACS side through the coupling: x = 2a + 3b.
        CoordinateJet acs[5] = {};
        ASSERT_EQ(core.GetAcsFrameMapping()->InverseWithContext(jerkRequest, state, &config, acs), 0);
        // One x is shared by two actuators, and the inverse picks the smallest solution: a =
        // 2x/13, b = 3x/13. For x = 13 that is 2 and 3, and 2 * 2 + 3 * 3 = 13.
        EXPECT_NEAR(acs[0].pos, q[0].pos * 2.0 / 13.0, 1e-9);
        EXPECT_NEAR(acs[1].vel, q[0].vel * 3.0 / 13.0, 1e-9);
        EXPECT_NEAR(acs[4].pos, q[3].pos, 1e-9);
        FrameState again;
        // The round trip is checked on the state, since many pairs a, b give the same x.
        ASSERT_EQ(core.GetAcsFrameMapping()->ForwardWithContext(jerkRequest, acs, nullptr, again), 0);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(again, state), 1e-9);
    }
}

TEST_F(TrafoCoreEvalTest, PositionsMappingsAtMostTheDofCount) {
    MoveParent(0.0);
    const double positions[4] = {10, 20, 30, 0.5};
    Frame3x4 pose = kIdentityFrame;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(core.GetDefaultRequest(), positions, nullptr, pose), 0);
    // The fifth entry is a marker: the mapping writes four values and must leave the 99.
    double back[5] = {0, 0, 0, 0, 99};
    ASSERT_EQ(core.GetDofFrameMapping()->InverseToPositions(core.GetDefaultRequest(), pose, nullptr, back), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], positions[i], 1e-9);
    EXPECT_EQ(back[4], 99.0);
    // Null positions: every coordinate zero. The ACS side has no position mapping.
    Frame3x4 zero, expected;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(core.GetDefaultRequest(), nullptr, nullptr, zero), 0);
    const double zeros[4] = {};
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(core.GetDefaultRequest(), zeros, nullptr, expected), 0);
    EXPECT_EQ(geotest::MaxDiff(zero, expected), 0.0);
    // The call returns 0 yet writes no pose, so success alone does not mean that the ACS side gave
    // a result.
    Frame3x4 untouched = kIdentityFrame;
    EXPECT_EQ(core.GetAcsFrameMapping()->ForwardFromPositions(core.GetDefaultRequest(), positions, nullptr, untouched), 0);
    EXPECT_EQ(geotest::MaxDiff(untouched, kIdentityFrame), 0.0);
}

TEST_F(TrafoCoreEvalTest, EvaluateAndCommitStoresLocalPoseHeldStateJetsAndAcs) {
    MoveParent(0.4);
    CoordinateJet q[4];
    paths.At(0.4, q);
    const int recomputes = graph->recomputes;
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    // No parent factor here: the stored local pose and the held state leave the parent's motion
    // out, even though the parent has moved.
    const FrameState local = geotest::StateOf(Base() * tcet::MechanismJet(q) * Tool());
    EXPECT_LT(geotest::MaxDiff(core.localPose(), local.pose), 1e-9);
    FrameState held = {kIdentityFrame, {}, {}, {}};
    ASSERT_EQ(core.GetFrameStore()->GetHeldFrameState(held), 0);
    // Default request: no jerk.
    EXPECT_LT(geotest::MaxDiff(held.pose, local.pose), 1e-9);
    EXPECT_LT(geotest::MaxDiff(held.vel, local.vel), 1e-9);
    EXPECT_LT(geotest::MaxDiff(held.acc, local.acc), 1e-9);
    for (uint32_t i = 0; i < 4; ++i) {
        const CoordinateJet j = core.GetDofSide()->GetJet(i);
        EXPECT_EQ(j.pos, q[i].pos);
        EXPECT_EQ(j.acc, q[i].acc);
        EXPECT_EQ(core.GetEvaluationRecord().jets[i].vel, q[i].vel);
    }
    const trafo_test::FakeNodeGraph::Node* node = graph->Find(tcet::kNodeId);
    EXPECT_NEAR(node->jets[0].pos, q[0].pos * 2.0 / 13.0, 1e-12);
    EXPECT_NEAR(node->jets[1].pos, q[0].pos * 3.0 / 13.0, 1e-12);
    EXPECT_EQ(node->jets[2].pos, q[1].pos);
    EXPECT_EQ(node->jets[4].vel, q[3].vel);
    // A commit from the DOF side leaves the graph's recompute count alone, whereas an ACS commit
    // or an applied frame state raises it by one, as the next test checks.
    EXPECT_EQ(graph->recomputes, recomputes);
    // Not published when the core's flag is off.
    core.SetPublishAcsValues(false);
    const int publishes = graph->publishes;
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    EXPECT_EQ(graph->publishes, publishes);
}

TEST_F(TrafoCoreEvalTest, AcsCommitAndAppliedFrameState) {
    MoveParent(0.0);
    const CoordinateJet acs[5] = {{2, 0.2, 0, 0}, {3, 0.3, 0, 0}, {40, 1, 0, 0}, {-7, 0, 0.5, 0}, {0.25, 0.1, 0, 0}};
    int recomputes = graph->recomputes;
    ASSERT_EQ(core.GetAcsSide()->EvaluateAndCommit(acs), 0);
    EXPECT_EQ(graph->recomputes, recomputes + 1);
    // The coupling gives 2 * 2 + 3 * 3 = 13, and for the velocity 2 * 0.2 + 3 * 0.3 = 1.3.
    EXPECT_DOUBLE_EQ(core.GetDofSide()->GetPosition(0), 13.0);
    EXPECT_DOUBLE_EQ(core.GetDofSide()->GetJet(0).vel, 1.3);
    EXPECT_EQ(core.GetDofSide()->GetPosition(3), 0.25);
    EXPECT_NEAR(core.GetAcsSide()->GetPosition(1), 3.0, 1e-12);

    // Apply the state of other DOF values: the core inverts and commits them.
    const CoordinateJet q[4] = {{5, 0.5, 0, 0}, {6, 0, 0.1, 0}, {-8, 0, 0, 0}, {1.0, 0.2, 0, 0}};
    FrameState state;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(core.GetDefaultRequest(), const_cast<CoordinateJet*>(q),
                                                            nullptr, state),
              0);
    recomputes = graph->recomputes;
    // The core inverts the state and updates both sides. x = 5 then spreads over two actuators,
    // the first getting 2 * 5 / 13 = 10/13.
    ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(state), 0);
    EXPECT_EQ(graph->recomputes, recomputes + 1);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(core.GetDofSide()->GetPosition(i), q[i].pos, 1e-9);
        EXPECT_NEAR(core.GetDofSide()->GetJet(i).vel, q[i].vel, 1e-9);
    }
    EXPECT_NEAR(core.GetAcsSide()->GetPosition(0), 10.0 / 13.0, 1e-9);
    EXPECT_NEAR(core.GetAcsSide()->GetPosition(4), 1.0, 1e-9);

    core.Stop();
    FrameState none;
    EXPECT_EQ(core.GetFrameStore()->GetHeldFrameState(none), kTrafoNoHeldFrameState);
}

TEST_F(TrafoCoreEvalTest, WrapsAndGettersBeyondTheCount) {
    ITrafoDofSide* dof = core.GetDofSide();
    const double reference[4] = {1000.0, 0, 0, 350 * tcet::kDeg};
    double values[4] = {10.0, 0, 0, 10 * tcet::kDeg};
    EXPECT_EQ(dof->WrapPositions(reference, values), 0);
    // A linear axis is not wrapped, however far away the reference is. The angle moves by whole
    // turns to the value nearest the reference: 10 degrees against 350 becomes 370, or 6.4577 rad.
    EXPECT_EQ(values[0], 10.0);
    EXPECT_NEAR(values[3], 6.457718232, 1e-9);

    // Index 4 is one past the last DOF, and index 5 below is one past the last actuator. Both
    // positions answer with the no-value pattern, compared as bits, while a descriptor comes back
    // empty and a jet all zeros.
    EXPECT_EQ(std::bit_cast<uint64_t>(dof->GetPosition(4)), kNoValueBits);
    EXPECT_FALSE(dof->GetDofDescriptor(4));
    ASSERT_TRUE(dof->GetDofDescriptor(3));
    EXPECT_EQ(dof->GetDofDescriptor(3)->chart.code, 0x64);
    const CoordinateJet beyond = dof->GetJet(4);
    EXPECT_EQ(beyond.pos, 0.0);
    EXPECT_EQ(beyond.jerk, 0.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetAcsSide()->GetPosition(5)), kNoValueBits);
    EXPECT_EQ(core.GetAcsSide()->GetCount(), 5u);

    RtVector<uint16_t> codes;
    dof->GetDofCodes(codes);
    ASSERT_EQ(codes.Count(), 4u);
    EXPECT_EQ(codes[1], 0x21);
    // Numbers the DOFs from 40 and returns how many it numbered, so DOF 2 gets 40 + 2 = 42.
    EXPECT_EQ(core.AssignDofIndices(40), 4u);
    EXPECT_EQ(dof->GetGlobalDofIndex(2), 42u);
    EXPECT_EQ(dof->GetDofDescriptor(2)->globalDofId, 42u);
    RtSharedPtr<McsChartReference> ref = dof->MakeChartReference();
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref->descriptors.Count(), 4u);
    EXPECT_EQ(ref->descriptors[3]->code, 0x64);

    // To the current values: a quarter period.
    CoordinateJet jets[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2 * M_PI + 0.1, 0, 0, 0}};
    EXPECT_EQ(dof->WrapJetsToCurrent(jets), 0);
    EXPECT_NEAR(jets[3].pos, 0.1, 1e-12);
    dof->UnregisterDofs();
    EXPECT_EQ(graph->unregisters, 1);
}

TEST_F(TrafoCoreEvalTest, AllContextsHeldRefusesEveryEvaluation) {
    CalcContext* held[4];
    // Takes all four contexts the core has. From here on an evaluation finds none and must return
    // the error without publishing or changing a stored position.
    for (CalcContext*& c : held) c = core.GetDofSide()->AcquireContext(core.GetDefaultRequest());
    for (CalcContext* c : held) ASSERT_NE(c, nullptr);
    const CoordinateJet q[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.1, 0, 0, 0}};
    const int publishes = graph->publishes;
    const double before = core.GetDofSide()->GetPosition(0);
    EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(q), kTrafoNoFreeContext);
    EXPECT_EQ(core.GetAcsSide()->EvaluateAndCommit(q), kTrafoNoFreeContext);
    FrameState s = {kIdentityFrame, {}, {}, {}};
    EXPECT_EQ(core.GetFrameStore()->ApplyFrameState(s), kTrafoNoFreeContext);
    EXPECT_EQ(core.GetDofSide()->CheckModelWithJets(q), kTrafoNoFreeContext);
    EXPECT_EQ(graph->publishes, publishes);
    EXPECT_EQ(core.GetDofSide()->GetPosition(0), before);
    core.GetDofSide()->ReleaseContext(held[1]);
    EXPECT_EQ(core.GetDofSide()->CheckModelWithJets(q), 0);
    for (int i : {0, 2, 3}) core.GetDofSide()->ReleaseContext(held[i]);
}

TEST_F(TrafoCoreEvalTest, NoAllocationPerEvaluation) {
    MoveParent(0.5);
    CoordinateJet q[4];
    paths.At(0.5, q);
    FrameState state;
    // One evaluation before the baseline, so memory allocated on first use by this call is not
    // counted.
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(jerkRequest, q, nullptr, state), 0);
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int n = 0; n < 200; ++n) {
        CoordinateJet back[4] = {};
        CoordinateJet acs[5] = {};
        EXPECT_EQ(core.GetDofFrameMapping()->ForwardWithContext(jerkRequest, q, nullptr, state), 0);
        EXPECT_EQ(core.GetDofFrameMapping()->InverseWithContext(jerkRequest, state, nullptr, back), 0);
        EXPECT_EQ(core.GetAcsFrameMapping()->InverseWithContext(jerkRequest, state, nullptr, acs), 0);
        EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        EXPECT_EQ(core.GetAcsSide()->EvaluateAndCommit(acs), 0);
        EXPECT_EQ(core.GetFrameStore()->ApplyFrameState(state), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
}

TEST(TrafoCoreGridTest, SamplesThroughCouplingForwardAndChart) {
    trafo_test::XyzcCore core;
    {
        auto edit = core.parameters().BeginParameterEdit();
        trafo_test::MakeIdentityCoupling(edit.block()->coupling, 4);
        ASSERT_EQ(edit.Commit(), 0);
    }
    // Start, end and step. The first axis gives 0, 0.5 and 1, the fourth 0 and 0.5, and the third
    // only -1, since a step of 1 passes its end of -0.5. That makes 3 * 1 * 1 * 2 = 6 points.
    const GridAxisRange grid[4] = {{0, 1, 0.5}, {2, 2, 1}, {-1, -0.5, 1}, {0, 0.5, 0.5}};
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1024);
    ASSERT_TRUE(chart);
    RtVector<GridSample> samples;
    // Stopped: every point fails to transform and keeps the identity pose.
    SampleJointSpaceGrid(samples, core, chart, grid, 4);
    ASSERT_EQ(samples.Count(), 6u);
    for (const GridSample& s : samples) EXPECT_EQ(geotest::MaxDiff(s.pose, kIdentityFrame), 0.0);

    ASSERT_EQ(core.Start(), 0);
    SampleJointSpaceGrid(samples, core, chart, grid, 4);
    ASSERT_EQ(samples.Count(), 6u);
    // The last axis varies fastest, so the fourth coordinate changes from one sample to the next.
    const double expected[6][2] = {{0, 0}, {0, 0.5}, {0.5, 0}, {0.5, 0.5}, {1, 0}, {1, 0.5}};
    for (int i = 0; i < 6; ++i) {
        const GridSample& s = samples[i];
        EXPECT_EQ(s.count, 4u);
        EXPECT_EQ(s.values[0], expected[i][0]);
        EXPECT_EQ(s.values[3], expected[i][1]);
        EXPECT_EQ(s.dofPositions[1], 2.0);
        EXPECT_NEAR(s.pose.t.x, expected[i][0], 1e-12);
        EXPECT_NEAR(s.pose.t.z, -1.0, 1e-12);
        EXPECT_NEAR(s.chartValues[3], expected[i][1], 1e-12);
        // Without frames the XYZC chart rows over (x, y, z, c) are the identity.
        EXPECT_NEAR(s.determinant, 1.0, 1e-9);
    }
}

TEST_F(TrafoCoreEvalTest, AdoptedJetsFillExtraEntriesFromAuxValues) {
    core.extraEntries().PushBack(MakeShared<DofDescriptor>());
    KinEvalRequest request = core.GetDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    context->auxOutputs[0] = 7.5;
    context->dofJets[2].pos = 4.0;
    core.GetDofSide()->WriteBack(*context);
    EXPECT_EQ(core.GetDofSide()->GetPosition(2), 4.0);
    // Without stateFlag the DOF jets are adopted but the extra entry stays at 0; with it the aux
    // value 7.5 arrives too.
    EXPECT_EQ(core.extraEntries()[0]->current.pos, 0.0);
    core.GetDofSide()->ReleaseContext(context);

    request.stateFlag = 1;
    // The write-back is given a context and no request, so the changed request needs a newly
    // acquired context.
    context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    context->auxOutputs[0] = 7.5;
    core.GetDofSide()->WriteBack(*context);
    EXPECT_EQ(core.extraEntries()[0]->current.pos, 7.5);
    core.GetDofSide()->ReleaseContext(context);
}

TEST(TrafoCoreParentLoopTest, OwnIdRefusedAndLoopsEnd) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    RtSharedPtr<XyzcCore> a = MakeShared<XyzcCore>();
    RtSharedPtr<XyzcCore> b = MakeShared<XyzcCore>();
    graph->Add(60, kKinNodeKindKinematic, 0)->core = a;
    graph->Add(61, kKinNodeKindKinematic, 0)->core = b;
    a->AttachToGraph(graph, 60);
    b->AttachToGraph(graph, 61);
    const int32_t self = 60, other = 61, first = 60;
    // Setting the core's own id is accepted without an error, yet the started model has no parent;
    // the refusal shows only in the model.
    ASSERT_EQ(a->SetCoreParameter(kPidParentNode, 4, &self), 0);
    ASSERT_EQ(a->Start(), 0);
    {
        ActiveModelGuard<XyzcCore::Block> guard(a->parameters());
        EXPECT_FALSE(guard->model.hasParent());
    }
    // b under a under b is refused: b stays without parent.
    ASSERT_EQ(a->SetCoreParameter(kPidParentNode, 4, &other), 0);
    EXPECT_EQ(a->GetMovingParentId(), 61u);
    ASSERT_EQ(b->SetCoreParameter(kPidParentNode, 4, &first), 0);
    ASSERT_EQ(b->Start(), 0);
    // The setter accepts a as parent of b, but it is dropped because a is already under b; had it
    // stayed, each pose would depend on the other.
    EXPECT_EQ(b->GetMovingParentId(), 0u);
    CoordinateJet q[4] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState out;
    EXPECT_EQ(a->GetDofFrameMapping()->ForwardWithContext(a->GetDefaultRequest(), q, nullptr, out), 0);
    // b has not moved and sits at the identity, so a's pose is its own x = 1. That the call
    // returns also shows that the walk up the parents ends.
    EXPECT_EQ(out.pose.t.x, 1.0);
    // The graph holds both cores and they hold the graph; detaching breaks these cycles so that
    // all three can be freed.
    a->DetachFromGraph();
    b->DetachFromGraph();
}
