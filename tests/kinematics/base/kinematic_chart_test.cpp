// The group's chart over a core's DOF or ACS side: its constant answers,
// conversions that agree with the side's own pipeline (round trips, value
// arrays against jets), the quiet slots, the other modes, the core's life
// time and the raise when the adaptor cannot be had.
#include "kinematics/base/kinematic_chart.h"
#include "kinematics/base/trafo_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {
namespace kinematic_chart_test_detail {

using trafo_test::XyzcCore;
constexpr uint32_t kNodeId = 40;

// Gives each test a core attached to one kinematic node, with base and tool frames away from the
// identity and a coupling of five actuators to four DOFs. The core is attached but not started, so
// tests that convert have to call Start() first, and the refusal without a valid model can be
// tested too.
class KinematicChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(kNodeId, kKinNodeKindKinematic, 5);
        core = MakeShared<XyzcCore>();
        core->AttachToGraph(graph, kNodeId);
        auto edit = core->parameters().BeginParameterEdit();
        // Checked before the block is written through; a failed ASSERT in SetUp also keeps the
        // test body from running.
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        trafo_test::MakeXyzcCoupling(edit.block()->coupling);
        // The edit is finished here, before any test starts the core.
        ASSERT_EQ(edit.Commit(), 0);
    }
    void TearDown() override {
        // One test gives up its handle to the core, so it can be empty here.
        if (core) core->DetachFromGraph();
    }
    RtSharedPtr<CKinematicChart> Make(int32_t mode) {
        // A copy is handed over, so the fixture's own handle stays valid. The cast does what
        // std::move does and passes the copy's share on.
        RtSharedPtr<CTrafoCoreBase> access = core;
        return ConstructKinematicChart(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access), mode);
    }

    // Declared before core, so the core is destroyed first and the graph still exists at that
    // point.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph;
    RtSharedPtr<XyzcCore> core;
    // Orders up to acceleration are requested, which is why the comparisons below stop there and
    // jerk is set to zero.
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVelAcc);
};

// Tests fill their output with 0xA5 and use this to prove that nothing was written. It compares
// bytes, so it works for doubles and frames alike.
bool IsUntouched(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0xA5) return false;
    return true;
}

}  // namespace kinematic_chart_test_detail

using kinematic_chart_test_detail::KinematicChartTest;
namespace kctd = kinematic_chart_test_detail;

}  // namespace

// A mode other than DOF or ACS still yields a chart, but one with no coordinates. The other
// answers do not depend on the mode.
TEST_F(KinematicChartTest, ConstantAnswersFollowTheSide) {
    struct Case {
        int32_t mode;
        uint32_t count;
    };
    for (const Case& c : {Case{kKinematicChartDofMode, 4}, Case{kKinematicChartAcsMode, 5}, Case{2, 0}}) {
        RtSharedPtr<CKinematicChart> chart = Make(c.mode);
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->mode(), c.mode);
        EXPECT_EQ(chart->GetChartType(), 1794u);
        EXPECT_EQ(chart->GetDofCount(), c.count) << c.mode;
        RtVector<uint16_t> codes;
        // The entry put in beforehand must be gone: the call replaces the list and does not append
        // to it.
        codes.PushBack(9);
        ASSERT_EQ(chart->GetDofCodes(&codes), &codes);
        ASSERT_EQ(codes.Count(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(codes[i], 2u);
        // Index 7 lies beyond all three counts and is still answered with 2, so this call does no
        // range check a caller could lean on.
        EXPECT_EQ(chart->GetDofCode(7), 2u);
        for (uint16_t code : {uint16_t{2}, uint16_t{0x11}, uint16_t{0}}) {
            uint32_t index = 3;
            // The search returns 0 yet finds nothing, even for code 2, which the chart itself
            // reports. Callers have to look at the index, where 0xFFFFFFFF means not found.
            EXPECT_EQ(chart->FindDofIndex(code, &index), 0);
            EXPECT_EQ(index, 0xFFFFFFFFu);
        }
    }
}

// No handle means no chart: the result is empty and nothing is raised.
TEST_F(KinematicChartTest, EmptyHandleGivesNoChart) {
    EXPECT_FALSE(MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>()));
    EXPECT_FALSE(MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>()));
}

// Both charts must give the pose that the core's own DOF mapping gives. The first two actuators
// share the first DOF, 2 * 1 + 3 * 2 = 8, so a and q describe the same position and all three
// poses can be compared.
TEST_F(KinematicChartTest, ConversionsMatchTheSidesAndRoundTrip) {
    ASSERT_EQ(core->Start(), 0);
    RtSharedPtr<CMcsChart> dofChart = MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>(core));
    RtSharedPtr<CMcsChart> acsChart = MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>(core));
    ASSERT_TRUE(dofChart && acsChart);
    IMcsFrameAdapter* dof = dofChart->FrameAdapter();
    IMcsFrameAdapter* acs = acsChart->FrameAdapter();
    const double q[4] = {8, 3, 4, 0.5};
    const double a[5] = {1, 2, 3, 4, 0.5};  // 2a + 3b = 8
    Frame3x4 viaSide = kIdentityFrame, viaDof = kIdentityFrame, viaAcs = kIdentityFrame;
    ASSERT_EQ(core->GetDofFrameMapping()->ForwardFromPositions(KinematicDefaultRequest(), q, nullptr, viaSide), 0);
    ASSERT_EQ(dof->ToTargetPositions(&request, q, nullptr, &viaDof), 0);
    ASSERT_EQ(acs->ToTargetPositions(&request, a, nullptr, &viaAcs), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(viaDof, viaSide), 1e-12);
    EXPECT_LT(trafo_test::MaxPoseDiff(viaAcs, viaSide), 1e-12);

    double back[4] = {};
    ASSERT_EQ(dof->FromTargetPositions(&request, &viaDof, nullptr, back), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], q[i], 1e-9) << i;
    double acsBack[5] = {};
    ASSERT_EQ(acs->FromTargetPositions(&request, &viaDof, nullptr, acsBack), 0);
    Frame3x4 again = kIdentityFrame;
    // acsBack is not compared with a, because 2a + 3b = 8 has many solutions and the way back may
    // choose another one. Sending it forward again and comparing the poses avoids that.
    ASSERT_EQ(acs->ToTargetPositions(&request, acsBack, nullptr, &again), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(again, viaSide), 1e-9);

    // Value arrays are the jets they gather, both ways.
    double p[4] = {8, 3, 4, 0.5}, v[4] = {0.1, -0.2, 0.3, 0.05}, ac[4] = {0.01, 0.02, -0.03, 0.004};
    // The null jerk array has to act like a jerk of zero, as in the jets built next.
    McsSplitJets arrays = {p, v, ac, nullptr};
    CoordinateJet jets[4];
    for (int i = 0; i < 4; ++i) jets[i] = {p[i], v[i], ac[i], 0.0};
    FrameState fromArrays, fromJets, fromSide;
    ASSERT_EQ(dof->ToTargetSplit(&request, &arrays, nullptr, &fromArrays), 0);
    ASSERT_EQ(dof->ToTargetJets(&request, jets, nullptr, &fromJets), 0);
    CoordinateJet sideJets[4];
    // The core's mapping gets a copy, so whatever it does to its argument cannot disturb the check
    // of jets further down.
    std::memcpy(sideJets, jets, sizeof jets);
    ASSERT_EQ(core->GetDofFrameMapping()->ForwardWithContext(KinematicDefaultRequest(), sideJets, nullptr, fromSide),
              0);
    // Arrays and jets must agree to the last bit, as both describe the same input; the comparison
    // with the core's own result allows rounding.
    EXPECT_EQ(trafo_test::MaxFrameStateDiff(fromArrays, fromJets), 0.0);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(fromJets, fromSide), 1e-12);
    // The caller's jets stay as they were.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(jets[i].vel, v[i]);

    double p2[4], v2[4], a2[4], j2[4];
    McsSplitJets out = {p2, v2, a2, j2};
    ASSERT_EQ(dof->FromTargetSplit(&request, &fromJets, nullptr, &out), 0);
    CoordinateJet jetsBack[4];
    ASSERT_EQ(dof->FromTargetJets(&request, &fromJets, nullptr, jetsBack), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p2[i], p[i], 1e-9);
        EXPECT_NEAR(v2[i], v[i], 1e-9);
        EXPECT_NEAR(a2[i], ac[i], 1e-9);
        // Exact again, since both calls start from the same state; the comparisons with the
        // original input need a tolerance.
        EXPECT_EQ(p2[i], jetsBack[i].pos);
        EXPECT_EQ(v2[i], jetsBack[i].vel);
    }
}

// Velocity, acceleration and jerk pointers are null although the request asks for derivatives.
// Null arrays must be skipped, not written through.
TEST_F(KinematicChartTest, PositionsOnlyArraysGetPositionsOnly) {
    ASSERT_EQ(core->Start(), 0);
    RtSharedPtr<CKinematicChart> chart = Make(kKinematicChartDofMode);
    const double q[4] = {-2, 6, 1, -0.4};
    Frame3x4 pose = kIdentityFrame;
    // The pose is made from q by the chart itself, so the way back has known values to reach.
    ASSERT_EQ(chart->FrameAdapter()->ToTargetPositions(&request, q, nullptr, &pose), 0);
    FrameState state;
    FrameStateFromPose(pose, state);
    // Sentinels around the one array given.
    struct Guarded {
        double before[2];
        double positions[4];
        double after[2];
    } g;
    // Everything is filled before the call; a write just before or after the four positions would
    // change the neighbouring pattern.
    std::memset(&g, 0xA5, sizeof g);
    McsSplitJets arrays = {g.positions, nullptr, nullptr, nullptr};
    ASSERT_EQ(chart->FrameAdapter()->FromTargetSplit(&request, &state, nullptr, &arrays), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.positions[i], q[i], 1e-9);
    EXPECT_TRUE(kctd::IsUntouched(g.before, sizeof g.before));
    EXPECT_TRUE(kctd::IsUntouched(g.after, sizeof g.after));
}

// The chart adds no error handling of its own: codes from the core's side come back as they are,
// and an output is left alone on failure.
TEST_F(KinematicChartTest, SideResultsPassThroughAndOtherModesDoNothing) {
    RtSharedPtr<CKinematicChart> chart = Make(kKinematicChartDofMode);
    const double q[4] = {1, 2, 3, 0.5};
    Frame3x4 pose;
    std::memset(&pose, 0xA5, sizeof pose);
    // Not started: the model is not valid.
    EXPECT_EQ(chart->FrameAdapter()->ToTargetPositions(&request, q, nullptr, &pose), kParamNoValidModel);
    EXPECT_TRUE(kctd::IsUntouched(&pose, sizeof pose));
    EXPECT_EQ(chart->GetConfigurationFromPose(&pose, nullptr), kParamNoValidModel);
    McsConfiguration config = MakeMcsConfiguration();
    EXPECT_EQ(chart->GetConfigurationFromPositions(q, &config), kParamNoValidModel);
    ASSERT_EQ(core->Start(), 0);
    // Once the model is valid, null pointers for the pose and the configuration are accepted.
    EXPECT_EQ(chart->GetConfigurationFromPose(nullptr, nullptr), 0);
    EXPECT_EQ(chart->GetConfigurationFromPositions(q, &config), 0);

    // Reference wraps are the side's: the rotary DOF moves by whole turns.
    const double reference[4] = {0, 0, 0, 0.1};
    // 4 pi is two whole turns, so the value returns to 0.1, next to its reference. The linear
    // entry 1 stays as it is, although its reference is 0.
    double values[4] = {1, 2, 3, 0.1 + 4 * 3.141592653589793};
    ASSERT_EQ(chart->SelectPositionsNearReference(reference, values), 0);
    EXPECT_NEAR(values[3], 0.1, 1e-12);
    EXPECT_EQ(values[0], 1.0);

    // All four contexts taken: the side's code comes back.
    CalcContext* held[4];
    // A conversion needs a context of its own, so with the four of the pool held here it cannot
    // start.
    for (auto& c : held) c = AcquireCalcContext(*core->GetContextPoolHolder(), KinematicDefaultRequest());
    EXPECT_EQ(chart->FrameAdapter()->ToTargetPositions(&request, q, nullptr, &pose), kTrafoNoFreeContext);
    // They are given back at once, because contexts still held would keep their pool alive.
    for (auto* c : held) ReleaseCalcContext(c);

    // Mode 7 belongs to neither side. Its conversions return 0 without writing, so the return
    // value alone does not tell that nothing was converted.
    RtSharedPtr<CKinematicChart> other = Make(7);
    std::memset(&pose, 0xA5, sizeof pose);
    EXPECT_EQ(other->FrameAdapter()->ToTargetPositions(&request, q, nullptr, &pose), 0);
    EXPECT_TRUE(kctd::IsUntouched(&pose, sizeof pose));
    double out[4];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(other->FrameAdapter()->FromTargetPositions(&request, &kIdentityFrame, nullptr, out), 0);
    EXPECT_TRUE(kctd::IsUntouched(out, sizeof out));
    EXPECT_EQ(other->GetConfigurationFromPositions(q, &config), 0);
}

// Conversions go through FrameAdapter(). The chart's direct methods and the point, rotation and
// composed adapters called here answer 0 and leave their output untouched.
TEST_F(KinematicChartTest, OtherSlotsAnswerZeroAndWriteNothing) {
    // The core is started so that a slot which did convert would have a valid model and be
    // noticed.
    ASSERT_EQ(core->Start(), 0);
    RtSharedPtr<CKinematicChart> chart = Make(kKinematicChartDofMode);
    // Six entries, more than the four DOFs, so writes past the DOF count are caught as well.
    double values[6];
    std::memset(values, 0xA5, sizeof values);
    Frame3x4 pose;
    std::memset(&pose, 0xA5, sizeof pose);
    FrameState state;
    std::memset(&state, 0xA5, sizeof state);
    CoordinateJet jets[6];
    std::memset(jets, 0xA5, sizeof jets);
    const double q[6] = {1, 2, 3, 0.5, 0, 0};
    EXPECT_EQ(chart->ConvertToPose(&request, q, nullptr, &pose), 0);
    EXPECT_EQ(chart->ConvertFromPose(&request, &kIdentityFrame, nullptr, values), 0);
    EXPECT_EQ(chart->ConvertToFrameState(&request, jets, nullptr, &state), 0);
    EXPECT_EQ(chart->WrapPositionsToReference(values), 0);
    EXPECT_EQ(chart->WrapJetsToReference(jets), 0);
    EXPECT_EQ(chart->ConvertPositionUnits(values, true), 0);
    EXPECT_EQ(chart->GetDofUnitTwist(0, nullptr, values), 0);
    EXPECT_EQ(chart->GetLinearComponent(0, q, values), 0);
    EXPECT_EQ(chart->ProjectPose(&pose), 0);
    EXPECT_EQ(chart->SplitTurnsFromPositions(q, values, nullptr), 0);
    EXPECT_EQ(chart->PointAdapter()->ToTargetPositions(&request, q, nullptr, &pose.t), 0);
    EXPECT_EQ(chart->PoseComposedAdapter()->ToTargetPositions(&request, q, nullptr, &pose), 0);
    EXPECT_EQ(chart->RotationAdapter()->FromTargetPositions(&request, &kIdentityFrame.R, nullptr, values), 0);
    EXPECT_EQ(chart->PoseComposedAdapter()->FromTargetJets(&request, &state, nullptr, jets), 0);
    chart->SetPresetFromPose(&kIdentityFrame);
    EXPECT_FALSE(chart->GetCapabilityFlag0());
    EXPECT_FALSE(chart->PointDeterminesAllCoordinates());
    // Checked once after all calls, so a failure here does not say which call wrote.
    EXPECT_TRUE(kctd::IsUntouched(values, sizeof values));
    EXPECT_TRUE(kctd::IsUntouched(&pose, sizeof pose));
    EXPECT_TRUE(kctd::IsUntouched(&state, sizeof state));
    EXPECT_TRUE(kctd::IsUntouched(jets, sizeof jets));
}

// The chart shares ownership of the core. Dropping the fixture's handle leaves the instance count
// unchanged, and resetting the chart, the last owner, lowers it by one.
TEST_F(KinematicChartTest, AdaptorKeepsTheCoreAliveAndConvertsWithoutAllocating) {
    ASSERT_EQ(core->Start(), 0);
    const int32_t live = TrafoInstanceCounter::Live();
    RtSharedPtr<CKinematicChart> chart = Make(kKinematicChartAcsMode);
    core.Reset();
    EXPECT_EQ(TrafoInstanceCounter::Live(), live);
    const double a[5] = {1, 2, 3, 4, 0.5};
    Frame3x4 pose = kIdentityFrame;
    double back[5];
    // One conversion runs before the counter is read, so a one-time allocation on first use would
    // not count; the repeated ones must not allocate at all.
    ASSERT_EQ(chart->FrameAdapter()->ToTargetPositions(&request, a, nullptr, &pose), 0);
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int rep = 0; rep < 10; ++rep) {
        EXPECT_EQ(chart->FrameAdapter()->ToTargetPositions(&request, a, nullptr, &pose), 0);
        EXPECT_EQ(chart->FrameAdapter()->FromTargetPositions(&request, &pose, nullptr, back), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    chart.Reset();
    EXPECT_EQ(TrafoInstanceCounter::Live(), live - 1);
}

// Making the chart allocates more than once, so the failure is placed at the first and then at the
// second allocation. The second case matters for leaks, because something already exists when the
// raise comes.
TEST_F(KinematicChartTest, AllocationFailureRaisesAndLeaksNothing) {
    for (int64_t skip : {0, 1}) {
        RtSharedPtr<CTrafoCoreBase> access = core;
        // Read after the handle was copied, so that the copy cannot affect the comparison.
        const int64_t before = OrteliaGetMemStats().liveBlocks;
        OrteliaInjectAllocFailure(skip, 1);
        try {
            (void)MakeKinematicChartDof(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access));
            ADD_FAILURE() << "no raise " << skip;
        } catch (const KyRaised& r) {
            // Both failures must arrive as the same raise code.
            EXPECT_EQ(r.code, 0xE8910102u);
        }
        // Switched off before anything else runs, so that an unused failure cannot hit a later
        // allocation.
        OrteliaInjectAllocFailure(0, 0);
        // The handle may or may not have been taken before the raise; resetting it makes both
        // cases equal before the blocks are counted.
        access.Reset();
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << skip;
    }
}
