// A chain's link energies through transformation nodes that have no chain
// passes of their own (a z slide carrying an x slide) against the closed
// form of two translated point masses.
#include "kinematics/chain/kin_chain.h"
#include "kinematics/models/rigid_body_reference.h"
#include "kinematics/serial12/single_axes.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace chain_energy_test_detail {

// Builds two slides, one carrying the other, gives each a rigid body through its parameters and
// compares the chain's summed energies with formulas for translated masses. Slides never rotate,
// so the inertia tensors are present but must not contribute. The check runs with gravity off and
// on, since the potential must vanish in the first case.
constexpr double kG = 9806.65;  // mm/s^2, along -z

// Registers a node, hangs it on its parent, writes its rigid body and starts it. Parent 0 means no
// connection is made. The body is committed and the edit released before Start.
template <class Class>
RtSharedPtr<CTrafoCore<Class>> AddSlide(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t id, uint32_t parent,
                                        const rigid_body_test::TestBody& body) {
    RtSharedPtr<CTrafoCore<Class>> core = MakeShared<CTrafoCore<Class>>();
    core->AttachToGraph(graph, id);
    graph->AddKinematicNode(core, id);
    if (parent != 0) {
        EXPECT_EQ(graph->ConnectNodes(parent, id), 0);
    }
    auto edit = core->parameters().BeginParameterEdit();
    EXPECT_NE(edit.block(), nullptr);
    edit.block()->model.toolRigidBody = rigid_body_test::RecordOf(body);
    EXPECT_EQ(edit.Commit(), 0);
    edit.Release();
    EXPECT_EQ(core->Start(), 0);
    return core;
}

TEST(ChainEnergy, SlidesWithoutPassesOfTheirOwnSumTheirLinks) {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    graph->SetChainFactory(&ChainFactory());
    const rigid_body_test::TestBody lowerBody = {2.5, {10, -4, 30}, {{5, 0, 0}, {0, 6, 0}, {0, 0, 7}}};
    const rigid_body_test::TestBody upperBody = {1.5, {-20, 8, 12}, {{3, 0, 0}, {0, 2, 0}, {0, 0, 4}}};
    auto lower = AddSlide<KyS1D_Z>(graph, 1, 0, lowerBody);
    auto upper = AddSlide<KyS1D_X>(graph, 2, 1, upperBody);
    {
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
        ASSERT_TRUE(chain);
        ASSERT_EQ(chain->JointDofCount(), 2u);
        geotest::Rng rng(91);
        KinEvalRequest request = KinematicDefaultRequest();
        for (int gravity = 0; gravity < 2; ++gravity) {
            request.flags[1] = static_cast<uint8_t>(gravity);
            for (int k = 0; k < 4; ++k) {
                const CoordinateJet q[2] = {{rng.Uniform(-200, 200), rng.Uniform(-300, 300), 0, 0},
                                            {rng.Uniform(-200, 200), rng.Uniform(-300, 300), 0, 0}};
                // Negative start values make a result that was never written fail, even where the
                // expected potential is 0.
                double kinetic = -1.0, potential = -1.0;
                ASSERT_EQ(chain->EnergyFromDofs(request, q, kinetic, potential), 0) << k;
                // Lower mass moves along z, the upper along z and x.
                const double wantK =
                    0.5e-6 * (lowerBody.m * q[0].vel * q[0].vel +
                              upperBody.m * (q[0].vel * q[0].vel + q[1].vel * q[1].vel));
                // Only the lower slide changes height, so q[1] does not appear. At q[0].pos = 0
                // the potential is 1e-6 * 9806.65 * (2.5 * 30 + 1.5 * 12), about 0.912.
                const double zLower = q[0].pos + lowerBody.c.z;
                const double zUpper = q[0].pos + upperBody.c.z;
                const double wantP = gravity ? 1e-6 * kG * (lowerBody.m * zLower + upperBody.m * zUpper) : 0.0;
                EXPECT_NEAR(kinetic, wantK, 1e-9 * (1.0 + wantK)) << k;
                EXPECT_NEAR(potential, wantP, 1e-9 * (1.0 + std::fabs(wantP))) << k;
            }
        }
    }
    graph->RemoveAllChains();
    graph->RemoveAllNodes();
}

}  // namespace chain_energy_test_detail
}  // namespace
