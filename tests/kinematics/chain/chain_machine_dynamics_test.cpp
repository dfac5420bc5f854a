// A chain's dynamics through real machines: an x slide carrying a z slide,
// each with a mass on every link, against Newton's law by hand (the x drive
// moves everything beyond it, the z drive its own moving links against
// gravity; linear forces in newtons, the factor 0.001 of the slides).
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/serial12/single_axes.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

namespace {
namespace chain_machine_dynamics_test_detail {

RigidBodyRecord PointMass(double m) {
    RigidBodyRecord r = {};
    r.values[9] = m;
    return r;
}

template <class Core>
void LoadSlide(Core& core, const double (&masses)[3]) {
    ASSERT_EQ(core.SetRigidBody(PointMass(masses[0])), 0);
    ASSERT_NE(core.AddRigidBody(1, PointMass(masses[1])), 0u);
    ASSERT_EQ(core.SetPayload(PointMass(masses[2])), 0);
    ASSERT_EQ(core.Start(), 0);
}

}  // namespace chain_machine_dynamics_test_detail

namespace cmdt = chain_machine_dynamics_test_detail;

class ChainMachineDynamicsTest : public chain_test::ChainFixture {};

TEST_F(ChainMachineDynamicsTest, SlidesCarryTheirLoadsThroughTheChainsDynamics) {
    RtSharedPtr<CTrafoCore<KyS1D_X>> x = MakeShared<CTrafoCore<KyS1D_X>>();
    RtSharedPtr<CTrafoCore<KyS1D_Z>> z = MakeShared<CTrafoCore<KyS1D_Z>>();
    x->AttachToGraph(graph, 1);
    graph->AddKinematicNode(x, 1);
    z->AttachToGraph(graph, 2);
    graph->AddKinematicNode(z, 2);
    ASSERT_EQ(graph->ConnectNodes(1, 2), 0);
    const double mx[3] = {7.0, 3.0, 1.5}, mz[3] = {2.0, 4.0, 0.5};
    cmdt::LoadSlide(*x, mx);
    cmdt::LoadSlide(*z, mz);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->ElementCount(), 2u);

    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    const CoordinateJet jets[2] = {{120.0, 40.0, 900.0, 0.0}, {-30.0, -15.0, -2500.0, 0.0}};
    double forces[2] = {};
    ASSERT_EQ(chain->InverseDynamicsFromDofs(request, jets, nullptr, forces), 0);
    const double g = 9806.65;
    const double carriedByX = mx[1] + mx[2] + mz[0] + mz[1] + mz[2];
    EXPECT_NEAR(forces[0], 0.001 * carriedByX * jets[0].acc, 1e-9);
    EXPECT_NEAR(forces[1], 0.001 * (mz[1] + mz[2]) * (jets[1].acc + g), 1e-9);

    // The passes allocate nothing.
    CalcContext* context = chain->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    const int64_t before = OrteliaGetMemStats().allocations;
    ASSERT_EQ(chain->ChainInverseDynamics(jets, nullptr, forces, *context), 0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    chain->GetDofSide()->ReleaseContext(context);

    // An external force at the end adds its components to both drives.
    const Twist push = {{50.0, -20.0, 80.0}, {0.0, 0.0, 0.0}};
    ASSERT_EQ(chain->InverseDynamicsFromDofs(request, jets, &push, forces), 0);
    EXPECT_NEAR(forces[0], 0.001 * (carriedByX * jets[0].acc + push.v.x), 1e-9);
    EXPECT_NEAR(forces[1], 0.001 * ((mz[1] + mz[2]) * (jets[1].acc + g) + push.v.z), 1e-9);
}

}  // namespace
