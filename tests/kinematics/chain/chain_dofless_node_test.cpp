// A node without DOFs inside a chain: the two-angle frame reads the first two
// jets of its DOF input whatever its count; in a chain it has no slice, so it
// must see zeros (as in its own evaluations), not the next element's jets
// nor memory past the caller's array.
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/frames/frames.h"
#include "kinematics/serial12/single_axes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ChainDoflessNodeTest : public chain_test::ChainFixture {};

TEST_F(ChainDoflessNodeTest, TwoAngleFrameAfterASlideReadsNoJetsOfTheChain) {
    RtSharedPtr<CTrafoCore<KyS1D_X>> x = MakeShared<CTrafoCore<KyS1D_X>>();
    RtSharedPtr<CTrafoCore<KyT2D_Dynamic>> d = MakeShared<CTrafoCore<KyT2D_Dynamic>>();
    x->AttachToGraph(graph, 1);
    graph->AddKinematicNode(x, 1);
    d->AttachToGraph(graph, 2);
    graph->AddKinematicNode(d, 2);
    ASSERT_EQ(graph->ConnectNodes(1, 2), 0);
    const double radius = 100.0;
    ASSERT_EQ(d->SetCoreParameter(kPidFrameP22, sizeof radius, &radius), 0);
    ASSERT_EQ(x->Start(), 0);
    ASSERT_EQ(d->Start(), 0);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->ElementCount(), 2u);

    // The caller's array holds exactly the chain's one jet (on the heap, so
    // a read past it is caught).
    std::unique_ptr<CoordinateJet[]> jets(new CoordinateJet[1]{{45.0, 0.0, 0.0, 0.0}});
    FrameState out;
    ASSERT_EQ(chain->GetDofFrameMapping()->ForwardWithContext(chain->GetDefaultRequest(), jets.get(), nullptr, out), 0);
    // By hand: the slide moves 45 along x, the frame at zero angles puts its
    // origin at radius 1 along x.
    EXPECT_NEAR(out.pose.t.x, 45.0 + radius, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.z, 0.0, 1e-9);
}

}  // namespace
