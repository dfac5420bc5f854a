// The chain's link frames over a node that chains more frames than its DOFs
// and two (the Z-C-C arm: four links, six frames): each element gets room
// for all its node's frames, so the next element's frames follow them.
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/serial3/three_axes.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using chain_test::ChainFixture;

class ChainLinksTest : public ChainFixture {};

TEST_F(ChainLinksTest, ElementsTakeTheirNodesFrameCounts) {
    RtSharedPtr<CTrafoCore<KyS3D_ZCCc>> arm = MakeShared<CTrafoCore<KyS3D_ZCCc>>();
    arm->AttachToGraph(graph, 1);
    graph->AddKinematicNode(arm, 1);
    {
        auto edit = arm->parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.armLength[0] = 300.0;
        edit.block()->model.armLength[1] = 200.0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(arm->Start(), 0);
    chain_test::StubModel tool;
    tool.fixed.pose.t = {0, 0, 40};
    AddStub<0>(2, 1, tool);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->ElementCount(), 2u);
    EXPECT_EQ(chain->LinkFrameCount(), 6u + 2u);
    const CoordinateJet q[3] = {{50, 0, 0, 0}, {0.4, 0, 0, 0}, {0.9, 0, 0, 0}};
    std::vector<FrameState> links(chain->LinkFrameCount());
    ASSERT_EQ(chain->ChainLinkStates(chain->GetDefaultRequest(), q, links.data(), chain->LinkFrameCount()), 0);
    // The arm's tool end (its frame 5) is its own forward.
    std::vector<FrameState> own(arm->GetLinkFrameCount());
    ASSERT_EQ(arm->EvaluateLinkStates(KinematicDefaultRequest(), q, own.data()), 0);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_LT(geotest::MaxDiff(links[k].pose, own[k].pose), 1e-12) << k;
    EXPECT_NEAR(links[5].pose.t.x, 300.0 * std::cos(0.4) + 200.0 * std::cos(1.3), 1e-9);
    EXPECT_NEAR(links[5].pose.t.y, 300.0 * std::sin(0.4) + 200.0 * std::sin(1.3), 1e-9);
    EXPECT_NEAR(links[5].pose.t.z, 50.0, 1e-9);
}

// Seen as a node, the chain answers its elements' link frames as every core
// answers its own: as many as the elements chain, the arm's first.
TEST_F(ChainLinksTest, TheChainAnswersItsLinkFramesAsANode) {
    RtSharedPtr<CTrafoCore<KyS3D_ZCCc>> arm = MakeShared<CTrafoCore<KyS3D_ZCCc>>();
    arm->AttachToGraph(graph, 1);
    graph->AddKinematicNode(arm, 1);
    {
        auto edit = arm->parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.armLength[0] = 300.0;
        edit.block()->model.armLength[1] = 200.0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(arm->Start(), 0);
    chain_test::StubModel tool;
    tool.fixed.pose.t = {0, 0, 40};
    AddStub<0>(2, 1, tool);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    CTrafoCoreBase& node = *chain;
    ASSERT_EQ(node.GetLinkFrameCount(), 8u);
    const CoordinateJet q[3] = {{50, 0, 0, 0}, {0.4, 0, 0, 0}, {0.9, 0, 0, 0}};
    const double positions[3] = {50, 0.4, 0.9};
    std::vector<FrameState> states(8);
    std::vector<Frame3x4> poses(8);
    ASSERT_EQ(node.EvaluateNodeLinkStates(node.GetDefaultRequest(), q, states.data()), 0);
    ASSERT_EQ(node.EvaluateNodeLinkFrames(node.GetDefaultRequest(), positions, poses.data()), 0);
    std::vector<FrameState> own(arm->GetLinkFrameCount());
    std::vector<Frame3x4> ownPoses(arm->GetLinkFrameCount());
    ASSERT_EQ(arm->EvaluateLinkStates(KinematicDefaultRequest(), q, own.data()), 0);
    ASSERT_EQ(arm->EvaluateLinkFrames(KinematicDefaultRequest(), positions, ownPoses.data()), 0);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_LT(geotest::MaxDiff(states[k].pose, own[k].pose), 1e-12) << k;
        EXPECT_LT(geotest::MaxDiff(poses[k], ownPoses[k]), 1e-12) << k;
    }
    EXPECT_NEAR(states[5].pose.t.x, 300.0 * std::cos(0.4) + 200.0 * std::cos(1.3), 1e-9);
    EXPECT_NEAR(states[5].pose.t.y, 300.0 * std::sin(0.4) + 200.0 * std::sin(1.3), 1e-9);
    EXPECT_NEAR(states[5].pose.t.z, 50.0, 1e-9);
}

}  // namespace
