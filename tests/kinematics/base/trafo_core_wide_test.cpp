// A 16-DOF, 16-ACS class on every evaluation path: every buffer is sized
// for it (run under AddressSanitizer in CI).
#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

namespace {
namespace trafo_core_wide_test_detail {

// The graph entry and the core's attachment must use this same id; the test also looks the node up
// by it to read the committed positions.
constexpr uint32_t kWideNode = 50;

}  // namespace trafo_core_wide_test_detail
}  // namespace

namespace tcwt = trafo_core_wide_test_detail;

TEST(TrafoCoreWideTest, SixteenCoordinatesOnEveryPath) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(tcwt::kWideNode, kKinNodeKindKinematic, 16);
    trafo_test::WideCore core;
    core.AttachToGraph(graph, tcwt::kWideNode);
    // The name request further down refers to this same object, so the setting reaches the calls
    // that pass it and the copy made for the seeded run.
    core.GetDefaultRequest().orders[3] = 1;
    {
        auto edit = core.parameters().BeginParameterEdit();
        // The tool adds 10 along z, which gives the held pose below its expected height of
        // q[2].pos + 10 = 12 + 10 = 22.
        edit.block()->model.toolCoords = ChartCoords6{{0, 0, 10, 0, 0, 0}, 1541};
        trafo_test::MakeIdentityCoupling(edit.block()->coupling, 16);
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    ITrafoDofSide* dof = core.GetDofSide();
    ITrafoAcsSide* acs = core.GetAcsSide();
    const KinEvalRequest& request = core.GetDefaultRequest();

    CoordinateJet q[16];
    // Values differ from coordinate to coordinate, so a swapped index shows; for i = 15 the jet is
    // 25, 1.5, 0.15, 0.015.
    for (int i = 0; i < 16; ++i) q[i] = {10.0 + i, 0.1 * i, 0.01 * i, 0.001 * i};
    // Coordinate 3 is an angle with a period of 2 pi. The loop's 13.0 is more than two turns,
    // which a frame cannot tell from 13.0 - 4 pi, so the round trips need a value within one turn.
    q[3].pos = 0.4;
    ASSERT_EQ(dof->EvaluateAndCommit(q), 0);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dof->GetJet(i).vel, q[i].vel);
        EXPECT_EQ(graph->Find(tcwt::kWideNode)->jets[i].pos, q[i].pos);
        EXPECT_EQ(acs->GetJet(i).pos, q[i].pos);
    }
    // Index 16 is the first one past the end. Bits are compared because a NaN would not equal
    // itself as a double.
    EXPECT_EQ(std::bit_cast<uint64_t>(dof->GetPosition(16)), kNoValueBits);
    EXPECT_FALSE(dof->GetDofDescriptor(16));

    // Forward and inverse on both sides; the carried DOFs come from the preset.
    FrameState state;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(request, q, nullptr, state), 0);
    CoordinateJet back[16] = {};
    ASSERT_EQ(core.GetDofFrameMapping()->InverseWithContext(request, state, nullptr, back), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << i;
    CoordinateJet acsBack[16] = {};
    ASSERT_EQ(core.GetAcsFrameMapping()->InverseWithContext(request, state, nullptr, acsBack), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(acsBack[i].vel, q[i].vel, 1e-9) << i;
    FrameState again;
    ASSERT_EQ(core.GetAcsFrameMapping()->ForwardWithContext(request, acsBack, nullptr, again), 0);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(again, state), 1e-9);

    double positions[16];
    for (int i = 0; i < 16; ++i) positions[i] = q[i].pos;
    Frame3x4 pose = kIdentityFrame;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, positions, nullptr, pose), 0);
    double posBack[16] = {};
    ASSERT_EQ(core.GetDofFrameMapping()->InverseToPositions(request, pose, nullptr, posBack), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(posBack[i], positions[i], 1e-9) << i;

    // Start jets and reference jets of a request, forces out.
    KinEvalRequest seeded = request;
    CoordinateJet start[16];
    // The frame does not fix the coordinates from 4 on, so the inverse must hand their start
    // values through unchanged: -4 for index 4 and -15 for index 15.
    for (int i = 0; i < 16; ++i) start[i] = {-1.0 * i, 0, 0, 0};
    CoordinateJet reference[16] = {};
    // One turn above the angle in state, so the inverse has to answer 0.4 + 2 pi rather than 0.4.
    reference[3].pos = 0.4 + 2 * M_PI;
    seeded.startJets = start;
    seeded.referenceJets = reference;
    CalcContext* context = acs->AcquireContext(seeded);
    ASSERT_NE(context, nullptr);
    CoordinateJet out[16] = {};
    double forces[16];
    // Ones make the later check for 0.0 in forces[15] prove that the run wrote the last entry.
    for (double& f : forces) f = 1.0;
    ASSERT_EQ(RunInverseFromFrameState(*acs, state, nullptr, out, forces, context), 0);
    acs->ReleaseContext(context);
    EXPECT_NEAR(out[3].pos, 0.4 + 2 * M_PI, 1e-9);
    EXPECT_EQ(out[15].pos, -15.0);
    EXPECT_EQ(out[4].pos, -4.0);
    EXPECT_EQ(forces[15], 0.0);

    // Commit from ACS values and apply a held state.
    ASSERT_EQ(acs->EvaluateAndCommit(q), 0);
    ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(state), 0);
    FrameState held = {kIdentityFrame, {}, {}, {}};
    ASSERT_EQ(core.GetFrameStore()->GetHeldFrameState(held), 0);
    EXPECT_NEAR(held.pose.t.z, q[2].pos + 10.0, 1e-9);

    // Wraps and configurations over 16 coordinates.
    CoordinateJet wrapped[16];
    for (int i = 0; i < 16; ++i) wrapped[i] = q[i];
    // Two turns above q[3]; wrapping towards the reference q takes both off again, while index 15
    // already equals its reference and must stay exact.
    wrapped[3].pos = 0.4 + 4 * M_PI;
    ASSERT_EQ(acs->WrapJets(q, wrapped), 0);
    EXPECT_NEAR(wrapped[3].pos, 0.4, 1e-9);
    EXPECT_EQ(wrapped[15].pos, q[15].pos);
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = q[i].pos;
    EXPECT_EQ(acs->WrapPositions(positions, values), 0);
    McsConfiguration config = MakeMcsConfiguration();
    EXPECT_EQ(acs->GetSolutionConfiguration(positions, &config), 0);
    EXPECT_EQ(dof->CheckModelWithJets(q), 0);
    RtVector<CoordinateJet> jets;
    acs->GetJets(jets);
    EXPECT_EQ(jets.Count(), 16u);
}
