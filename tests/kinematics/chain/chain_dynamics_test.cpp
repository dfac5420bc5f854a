// Chain dynamics against a textbook recursive Newton-Euler of the same
// serial chain, in plain vectors (point accelerations, moments about the
// joints), written here independently of the chain's spatial passes.
#include "kinematics/base/kinematic_chart.h"
#include "kinematics/chain/chain_test_support.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chain_test::AxisRotation;
using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::StubModel;
using chain_test::UnitAxis;

// Holds a three-joint arm to independent reference values: joint forces from a hand-written
// recursion, energy differences over a small time step, and actuator forces from a numerically
// differentiated coupling. The fixture keeps one array of link data, builds the stub nodes from it
// and hands the same array to the recursion, so both sides describe the same arm. Tests that drive
// the chain passes directly acquire a context, run the pass and release the context; the calls
// ending in FromDofs and FromAcs take the request instead. Chains that are branched or run upwards
// must refuse with kChainSingularMass.
struct TextbookLink {
    bool prismatic;
    int axis;
    Frame3x4 offset;
    double mass;
    Vec3 com, inertia;
};

Vec3 Mul(const RotationMatrix& r, const Vec3& v) { return Rotate(r, v); }

// Builds the product column by column: column c of a*b is a applied to column c of b. The matrix
// is stored by columns, so column 1 lands in m[3], m[4] and m[5].
RotationMatrix MulR(const RotationMatrix& a, const RotationMatrix& b) {
    RotationMatrix out;
    for (int c = 0; c < 3; ++c) {
        const Vec3 col = Mul(a, Column(b, c));
        out.m[3 * c] = col.x;
        out.m[3 * c + 1] = col.y;
        out.m[3 * c + 2] = col.z;
    }
    return out;
}

// Outward: angular velocity and acceleration, frame-origin and centre-of-mass
// accelerations (gravity as an upward base acceleration); inward: forces and
// moments about each link's origin; the joint's component is its force.
void TextbookInverseDynamics(const TextbookLink* links, int n, const CoordinateJet* q, const Vec3& gravity,
                             double* tau) {
    // A turn by zero gives the identity, so the recursion starts in the base frame with everything
    // at rest except the gravity term in a.
    RotationMatrix r;
    RotationAboutZ(r, 0.0);
    Vec3 p = {0, 0, 0}, w = {0, 0, 0}, dw = {0, 0, 0};
    // Gravity {0, 0, -9806.65} becomes a base acceleration of +9806.65 along z. A link of mass 4
    // at rest then needs a force of 4 * 9806.65 = 39226.6 upwards, and no weight has to be added
    // in the inward pass.
    Vec3 a = {-gravity.x, -gravity.y, -gravity.z};
    // The fixed arrays limit n to 8 links.
    Vec3 origin[8], axis[8], c[8], force[8], moment[8];
    for (int i = 0; i < n; ++i) {
        const TextbookLink& l = links[i];
        // The joint frame, fixed on the previous link.
        const Vec3 pj = p + Mul(r, l.offset.t);
        const RotationMatrix rj = MulR(r, l.offset.R);
        // Taken from the joint frame before the joint turns; a rotation about this axis leaves the
        // axis where it is, so the same vector serves the inward pass.
        const Vec3 z = Mul(rj, UnitAxis(l.axis));
        Vec3 po = pj;
        RotationMatrix ri = rj;
        Vec3 wi = w, dwi = dw;
        if (l.prismatic) {
            po = pj + q[i].pos * z;
        } else {
            ri = MulR(rj, AxisRotation(l.axis, q[i].pos));
            wi = w + q[i].vel * z;
            // The cross product is the rate at which the previous link's rotation carries the
            // joint axis round. It uses w, the velocity before this joint's own rate is added.
            dwi = dw + q[i].acc * z + Cross(w, q[i].vel * z);
        }
        // Runs from the previous origin to this one and includes the slide's travel, so the terms
        // for the previous link's rotation act at the slide's present position.
        const Vec3 d = po - p;
        Vec3 ai = a + Cross(dw, d) + Cross(w, Cross(w, d));
        // A slide moves its origin relative to the rotating previous link, which adds the Coriolis
        // term and the joint's own acceleration. A revolute joint leaves its origin fixed on the
        // previous link and needs neither.
        if (l.prismatic) ai = ai + 2.0 * Cross(w, q[i].vel * z) + q[i].acc * z;
        const Vec3 ci = po + Mul(ri, l.com);
        const Vec3 rc = ci - po;
        const Vec3 ac = ai + Cross(dwi, rc) + Cross(wi, Cross(wi, rc));
        // The principal moments are constant in link axes only, so the vector is turned into the
        // link, scaled per axis and turned back.
        auto inertia = [&](const Vec3& x) {
            const Vec3 loc = RotateTransposed(ri, x);
            return Mul(ri, Vec3{l.inertia.x * loc.x, l.inertia.y * loc.y, l.inertia.z * loc.z});
        };
        // Force and moment at the centre of mass; the inward pass moves them to the joint origin.
        force[i] = l.mass * ac;
        moment[i] = inertia(dwi) + Cross(wi, inertia(wi));
        origin[i] = po;
        axis[i] = z;
        c[i] = ci;
        // From here on this link is the "previous" one. These updates must stay last, because the
        // lines above still need the old r, p, w, dw and a.
        r = ri;
        p = po;
        w = wi;
        dw = dwi;
        a = ai;
    }
    Vec3 f = {0, 0, 0}, m = {0, 0, 0};
    for (int i = n - 1; i >= 0; --i) {
        // The last link has no successor; its own origin gives a zero lever arm, and f is still
        // zero there too.
        const Vec3 next = i + 1 < n ? origin[i + 1] : origin[i];
        // f still holds the force passed down from link i + 1 and acts at that link's origin, so
        // this line must come before f takes in link i's own force.
        m = m + Cross(next - origin[i], f) + moment[i] + Cross(c[i] - origin[i], force[i]);
        f = f + force[i];
        tau[i] = links[i].prismatic ? Dot(axis[i], f) : Dot(axis[i], m);
    }
}

// Arm of a revolute z, a revolute y and a prismatic x joint, with node ids 1 to 3 from the base
// outwards. Offsets are turned and centres of mass lie off the axes, so the velocity-dependent
// coupling terms do not drop out.
class ChainDynamicsTest : public ChainFixture {
protected:
    void SetUp() override {
        ChainFixture::SetUp();
        links[0] = {false, 2, MakeFrame(0, 0.2, {0, 0, 100}), 4.0, {10, 5, 50}, {30, 40, 50}};
        links[1] = {false, 1, MakeFrame(2, -0.3, {200, 10, 0}), 2.5, {100, 0, 3}, {10, 80, 70}};
        links[2] = {true, 0, MakeFrame(1, 0.4, {150, 0, -20}), 1.2, {20, -4, 6}, {5, 6, 7}};
        for (int i = 0; i < 3; ++i) {
            StubModel m;
            m.offset = links[i].offset;
            m.mass = links[i].mass;
            m.com = links[i].com;
            m.inertia = links[i].inertia;
            // The joint kind is a template argument and must be a constant, hence one branch per
            // link. Kinds 6, 5 and 1 must agree with the {prismatic, axis} pairs above: revolute
            // z, revolute y, prismatic x.
            if (i == 0) cores[0] = AddStub<6>(1, 0, m);
            if (i == 1) cores[1] = AddStub<5>(2, 1, m);
            if (i == 2) cores[2] = AddStub<1>(3, 2, m);
        }
        chain = CreateKinematicChain(graph, 3, 0);
    }

    // The caller must release the context, and the request must outlive it because the context
    // refers to it by pointer.
    CalcContext* Acquire(const KinEvalRequest& request) { return chain->GetDofSide()->AcquireContext(request); }

    TextbookLink links[3];
    RtSharedPtr<CTrafoCoreBase> cores[3];
    RtSharedPtr<CKinChain> chain;
};

TEST_F(ChainDynamicsTest, InverseDynamicsMatchesTextbookNewtonEuler) {
    ASSERT_TRUE(chain);
    geotest::Rng rng(23);
    KinEvalRequest request = KinematicDefaultRequest();
    for (int gravityOn = 0; gravityOn < 2; ++gravityOn) {
        // This flag switches gravity in the chain; the vector g given to the textbook recursion
        // has to follow it, or the two sides solve different problems.
        request.flags[1] = static_cast<uint8_t>(gravityOn);
        for (int k = 0; k < 5; ++k) {
            CoordinateJet q[3];
            for (auto& j : q) j = {rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-3, 3), 0};
            // Joint 3 is a slide in length units, so its range of 2 is widened to 100 to give its
            // lever arm some weight among offsets of 100 to 200.
            q[2].pos *= 50.0;
            double want[3];
            const Vec3 g = gravityOn ? Vec3{0, 0, -9806.65} : Vec3{0, 0, 0};
            TextbookInverseDynamics(links, 3, q, g, want);
            CalcContext* context = Acquire(request);
            ASSERT_NE(context, nullptr);
            double got[3] = {};
            ASSERT_EQ(chain->ChainInverseDynamics(q, nullptr, got, *context), 0);
            chain->GetDofSide()->ReleaseContext(context);
            // The 1 + |want| scale is relative for large forces and absolute near zero, where a
            // purely relative bound could not be met.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * (1.0 + std::fabs(want[i]))) << i;
        }
    }
}

TEST_F(ChainDynamicsTest, ForwardDynamicsInvertsInverseDynamicsWithoutAllocating) {
    ASSERT_TRUE(chain);
    KinEvalRequest request = KinematicDefaultRequest();
    // Positions and rates are inputs. The accelerations start at zero and are filled in by the
    // forward dynamics, after which the same array feeds the inverse dynamics.
    CoordinateJet q[3] = {{0.3, 0.5, 0, 0}, {-0.7, 1.1, 0, 0}, {40.0, -3.0, 0, 0}};
    const double tau[3] = {2e6, -1e6, 5e3};
    CalcContext* context = Acquire(request);
    ASSERT_NE(context, nullptr);
    // Counted after the context has been acquired, so the check covers the forward pass alone and
    // not the acquisition.
    const int64_t before = OrteliaGetMemStats().allocations;
    ASSERT_EQ(chain->ChainForwardDynamics(tau, nullptr, q, *context), 0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    double back[3] = {};
    ASSERT_EQ(chain->ChainInverseDynamics(q, nullptr, back, *context), 0);
    chain->GetDofSide()->ReleaseContext(context);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], tau[i], 1e-9 * std::fabs(tau[i]));
}

TEST_F(ChainDynamicsTest, OneFailingNodeFailsTheCall) {
    ASSERT_TRUE(chain);
    // The cast must name the kind node 2 was added with in SetUp, which is 5.
    static_cast<chain_test::StubCore<5>*>(cores[1].Get())->failPasses = true;
    const KinEvalRequest request = KinematicDefaultRequest();  // the context keeps a pointer to it
    CalcContext* context = Acquire(request);
    ASSERT_NE(context, nullptr);
    CoordinateJet q[3] = {};
    double f[3] = {};
    // The node's code must come through unchanged from both passes. The constant exceeds the range
    // of int32_t, so it is cast to the signed type the calls return.
    EXPECT_EQ(chain->ChainInverseDynamics(q, nullptr, f, *context), static_cast<int32_t>(0x98118F00u));
    const double tau[3] = {1, 1, 1};
    EXPECT_EQ(chain->ChainForwardDynamics(tau, nullptr, q, *context), static_cast<int32_t>(0x98118F00u));
    chain->GetDofSide()->ReleaseContext(context);
}

// The energies against the power they take: along q(t) = q + t q' (no
// acceleration) dK/dt is the inverse dynamics' forces times the rates, and
// dP/dt the static gravity forces times the rates.
TEST_F(ChainDynamicsTest, LinkEnergiesChangeAtThePowerOfTheForces) {
    ASSERT_TRUE(chain);
    geotest::Rng rng(41);
    KinEvalRequest request = KinematicDefaultRequest();
    const double h = 1e-5;
    for (int k = 0; k < 4; ++k) {
        CoordinateJet q[3];
        for (auto& j : q) j = {rng.Uniform(-2, 2), rng.Uniform(-2, 2), 0, 0};
        q[2].pos *= 50.0;
        q[2].vel *= 50.0;
        double kin[2], pot[2];
        for (int side = 0; side < 2; ++side) {
            CoordinateJet at[3];
            // Side 0 is the state at -h and side 1 at +h, with unchanged rates, so the energy
            // difference over 2h is a central difference about q.
            for (int i = 0; i < 3; ++i) at[i] = {q[i].pos + (side == 0 ? -h : h) * q[i].vel, q[i].vel, 0, 0};
            ASSERT_EQ(chain->EnergyFromDofs(request, at, kin[side], pot[side]), 0);
        }
        double tau[3], gravity[3];
        // Without gravity the forces account for the change of kinetic energy alone; with it, tau
        // would also contain the power that goes into the potential.
        request.flags[1] = 0;
        ASSERT_EQ(chain->InverseDynamicsFromDofs(request, q, nullptr, tau), 0);
        // Stays set for the next round, whose energies need gravity for the potential to vary.
        request.flags[1] = 1;
        CoordinateJet still[3];
        // With rates and accelerations at zero, the inverse dynamics is left with the static
        // gravity forces.
        for (int i = 0; i < 3; ++i) still[i] = {q[i].pos, 0, 0, 0};
        ASSERT_EQ(chain->InverseDynamicsFromDofs(request, still, nullptr, gravity), 0);
        double power = 0.0, gravityPower = 0.0;
        for (int i = 0; i < 3; ++i) {
            power += tau[i] * q[i].vel;
            gravityPower += gravity[i] * q[i].vel;
        }
        const double dk = (kin[1] - kin[0]) / (2.0 * h), dp = (pot[1] - pot[0]) / (2.0 * h);
        EXPECT_NEAR(dk, power, 1e-6 * (1.0 + std::fabs(power))) << k;
        EXPECT_NEAR(dp, gravityPower, 1e-6 * (1.0 + std::fabs(gravityPower))) << k;
    }
}

// The actuators of a coupled chain: node 1's DOF on slot 2, node 2's on
// slot 1, node 3's on slots 3 and 4 (q3 = a3 + a4). The actuator forces do
// the joints' work: they are J^T of the joint forces, J = dq/da taken by
// central differences through the chain's coupling.
TEST_F(ChainDynamicsTest, ActuatorForcesAreTheCouplingsTransposeOfTheJointForces) {
    CDofLinkRegistry& registry = graph->registry();
    uint32_t slot[4];
    for (uint32_t& s : slot) s = registry.AllocateSlot()->id;
    // The links must exist before the chain is created. Slots 0 and 1 are crossed on purpose, so
    // that joint forces copied straight to the actuators by index would fail.
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[1], 1));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[0], 2));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[2], 3));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[3], 3));
    RtSharedPtr<CKinChain> coupled = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(coupled);
    // Activation comes before the coupling is used and the actuators are counted.
    ASSERT_EQ(coupled->ActivateTrafoCore(), 0);
    ASSERT_EQ(coupled->AcsCount(), 4u);
    ASSERT_EQ(coupled->JointDofCount(), 3u);
    IKinCoupling& coupling = *coupled->GetCoupling();
    const KinEvalRequest request = KinematicDefaultRequest();
    auto dofsOf = [&](const CoordinateJet* acs, CoordinateJet* dof) {
        return coupling.AcsToDof(request, nullptr, acs, nullptr, dof, nullptr);
    };
    geotest::Rng rng(57);
    for (int k = 0; k < 4; ++k) {
        CoordinateJet acs[4];
        for (auto& j : acs) j = {rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-2, 2), 0};
        acs[2].pos *= 30.0;
        acs[3].pos *= 30.0;
        CoordinateJet dof[3];
        // The joint motion is derived from the actuator motion, so the two dynamics calls below
        // see the same state.
        ASSERT_EQ(dofsOf(acs, dof), 0);
        double jacobian[3][4];
        const double h = 1e-6;
        for (int c = 0; c < 4; ++c) {
            CoordinateJet plus[4], minus[4];
            for (int i = 0; i < 4; ++i) plus[i] = minus[i] = acs[i];
            plus[c].pos += h;
            minus[c].pos -= h;
            CoordinateJet qp[3], qm[3];
            ASSERT_EQ(dofsOf(plus, qp), 0);
            ASSERT_EQ(dofsOf(minus, qm), 0);
            // Only positions are differentiated. With q3 = a3 + a4, the third row comes out as 0,
            // 0, 1, 1.
            for (int r = 0; r < 3; ++r) jacobian[r][c] = (qp[r].pos - qm[r].pos) / (2 * h);
        }
        double tau[3];
        ASSERT_EQ(coupled->InverseDynamicsFromDofs(request, dof, nullptr, tau), 0);
        double forces[4] = {};
        ASSERT_EQ(coupled->InverseDynamicsFromAcs(request, acs, nullptr, forces), 0);
        for (int c = 0; c < 4; ++c) {
            double want = 0.0;
            // Sums down column c, which is the transpose. Joint forces {t1, t2, t3} become {t2,
            // t1, t3, t3}: both actuators of joint 3 carry its full force.
            for (int r = 0; r < 3; ++r) want += jacobian[r][c] * tau[r];
            EXPECT_NEAR(forces[c], want, 1e-6 * (1.0 + std::fabs(want))) << k << " " << c;
        }
    }
    // A branched chain has no dynamics at the actuators either.
    AddStub<1>(4, 2, chain_test::OffsetModel(kIdentityFrame));
    // The path from node 3 to the base is the same as before; what changes the answer is the new
    // child of node 2, which hangs beside that path.
    RtSharedPtr<CKinChain> branched = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(branched);
    double none[4] = {};
    const CoordinateJet rest[4] = {};
    EXPECT_EQ(branched->InverseDynamicsFromAcs(request, rest, nullptr, none), kChainSingularMass);
}

// The group's ACS view of a chain offers the chain's coupling stage: the
// actuator forces of the coupling (bit for bit those of
// InverseDynamicsFromAcs, which the test above holds to J^T of the joint
// forces). A chain without actuators and the DOF view have none; a chain
// without dynamics has the stage, and its conversion fails.
TEST_F(ChainDynamicsTest, TheAcsViewOffersTheActuatorForcesAsItsCouplingStage) {
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->AcsCount(), 0u);
    EXPECT_EQ(MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>(chain, chain.Get()))->GetCouplingStage(), nullptr);
    CDofLinkRegistry& registry = graph->registry();
    uint32_t slot[4];
    for (uint32_t& s : slot) s = registry.AllocateSlot()->id;
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[1], 1));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[0], 2));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[2], 3));
    ASSERT_TRUE(registry.GetOrCreateDofLink(slot[3], 3));
    RtSharedPtr<CKinChain> coupled = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(coupled);
    ASSERT_EQ(coupled->ActivateTrafoCore(), 0);
    ASSERT_EQ(coupled->AcsCount(), 4u);
    RtSharedPtr<CKinematicChart> acs = MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>(coupled, coupled.Get()));
    RtSharedPtr<CKinematicChart> dof = MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>(coupled, coupled.Get()));
    EXPECT_EQ(dof->GetCouplingStage(), nullptr);
    IMcsCouplingStage* stage = acs->GetCouplingStage();
    ASSERT_NE(stage, nullptr);
    // Position, velocity and acceleration wanted.
    McsChartRequest chartRequest{};
    chartRequest.orders[0] = chartRequest.orders[1] = chartRequest.orders[2] = 1;
    geotest::Rng rng(91);
    for (int k = 0; k < 4; ++k) {
        CoordinateJet jets[4];
        for (auto& j : jets) j = {rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-2, 2), 0};
        double values[4] = {}, forces[4] = {};
        ASSERT_EQ(stage->ConvertJets(&chartRequest, jets, values), 0);
        ASSERT_EQ(coupled->InverseDynamicsFromAcs(KinematicDefaultRequest(), jets, nullptr, forces), 0);
        // Compared exactly: the stage has to return the same numbers as the direct call, not
        // merely close ones.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(values[c], forces[c]) << k << " " << c;
    }
    // A branch makes the chain lose its dynamics: the stage stays, and fails.
    AddStub<1>(4, 2, chain_test::OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> branched = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(branched);
    RtSharedPtr<CKinematicChart> view = MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>(branched, branched.Get()));
    ASSERT_NE(view->GetCouplingStage(), nullptr);
    // The sevens show whether a failing conversion still writes to the caller's values.
    double untouched[4] = {7, 7, 7, 7};
    const CoordinateJet rest[4] = {};
    EXPECT_EQ(view->GetCouplingStage()->ConvertJets(&chartRequest, rest, untouched), kChainSingularMass);
    EXPECT_EQ(untouched[0], 7.0);
}

TEST_F(ChainDynamicsTest, OnlyAPlainSerialChainHasDynamics) {
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->GetDynamics()->HasDynamicsParameters());
    EXPECT_TRUE(chain->DynamicsSupported());
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[3] = {};
    double f[3] = {};
    // Started at 1 so that the zero expected after the refused call must have been written by it.
    double kinetic = 1.0, potential = 1.0;
    // Upwards: the world seen from node 3.
    RtSharedPtr<CKinChain> up = CreateKinematicChain(graph, 0, 3);
    ASSERT_TRUE(up);
    EXPECT_FALSE(up->DynamicsSupported());
    EXPECT_EQ(up->InverseDynamicsFromDofs(request, q, nullptr, f), kChainSingularMass);
    EXPECT_EQ(up->EnergyFromDofs(request, q, kinetic, potential), kChainSingularMass);
    EXPECT_EQ(kinetic, 0.0);
    // A failing node fails the energies too.
    auto* middle = static_cast<chain_test::StubCore<5>*>(cores[1].Get());
    middle->failPasses = true;
    EXPECT_EQ(chain->EnergyFromDofs(request, q, kinetic, potential), static_cast<int32_t>(0x98118F00u));
    // Cleared again because the branched chain below runs over the same nodes, and its refusal
    // should come from the branch alone.
    middle->failPasses = false;
    // A second child on node 2 branches the chain.
    AddStub<1>(4, 2, chain_test::OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> branched = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(branched);
    EXPECT_FALSE(branched->DynamicsSupported());
    EXPECT_EQ(branched->ForwardDynamicsFromDofs(request, f, nullptr, q), kChainSingularMass);
}

}  // namespace
