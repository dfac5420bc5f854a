// The dynamics, energy, link-record and geometry faces of a class core:
// the entry points' refusals, link energies against the closed forms of a
// rigid body, the link records, the stored link chain against the forward
// pose, the collision queries, rigid bodies reaching the active block, and
// the path check's samples.
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/base/line_path.h"
#include "charts/classes/chart_factory.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"
#include "motion/paths/path_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace {
namespace trafo_core_dynamics_test_detail {

using trafo_test::XyzcCore;
// Number of DOFs. A core on XyzcClass has kN + 2 = 6 links: index 0 is the base, 1 to 4 are the
// links between, and kN + 1 = 5 is the end link that carries the tool. Index kN + 2 is the first
// invalid one.
constexpr uint32_t kN = 4;
constexpr int32_t kRefused = static_cast<int32_t>(0x98118120u);
// Millimetres per second squared, pointing down z. With lengths in millimetres and mass in
// kilograms, energies come out in units of 1e-6 J, which is why the closed forms below carry a
// factor 1e-6.
const Vec3 kGravity = {0.0, 0.0, -9806.65};

// Xyzc with a dynamics model whose terms record what they were given.
struct DynClass : trafo_test::XyzcClass {
    static bool HasDynamicsModel(const Model&) { return true; }
    // Leaves what it was given in the static fields, where a test can read it after the call.
    // forces may be null; otherwise the DOFs get 10, 20, 30 and 40, so a value tells which entry
    // it belongs to.
    static int32_t DynamicsTerms(const Model&, CalcContext& context, double* forces) {
        seenX = context.dofJets[0].pos;
        seenGravityZ = context.gravityVector[2];
        seenChain = context.linkChain != nullptr;
        if (forces != nullptr)
            for (uint32_t i = 0; i < kN; ++i) forces[i] = 10.0 * (i + 1);
        return 0;
    }
    // These fields are shared by every DynCore and keep the last value written, also across tests.
    // A test that reads them must first make a call that writes a value of its own.
    static inline double seenX = 0.0;
    static inline double seenGravityZ = 0.0;
    static inline bool seenChain = false;
};
using DynCore = CTrafoCore<DynClass>;

// Xyzc whose inverse fails beyond x = limit (limit > 0).
struct ReachClass : trafo_test::XyzcClass {
    static int32_t Inverse(const Model& m, CalcContext& context) {
        if (m.limit > 0.0 && context.mechanismFrameState.pose.t.x > m.limit + 1e-9)
            return static_cast<int32_t>(0x98118F83u);
        return trafo_test::XyzcClass::Inverse(m, context);
    }
};
using ReachCore = CTrafoCore<ReachClass>;

// Returns void because the ASSERT macros return from the enclosing function. A failure in here
// ends the helper but not the calling test. The edit is given up before the core starts.
template <class Core>
void StartWithFrames(Core& core, bool withBase) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    if (withBase) edit.block()->model.baseCoords = ChartCoords6{{100, -50, 20, 10, -20, 30}, 1541};
    edit.block()->model.toolCoords = ChartCoords6{{5, 7, 80, 12, 15, -9}, 1541};
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Node 7 of the graph with `slots` axis-link slots, the coupling, started.
template <class Core>
void StartOnSlots(Core& core, const RtSharedPtr<trafo_test::FakeNodeGraph>& graph, uint32_t slots,
                  const AcsDofCoupling& coupling) {
    // The slot count has to suit the coupling: 5 for the 2a + 3b coupling, which has two actuators
    // on x, and 4 for the identity one.
    graph->Add(7, kKinNodeKindKinematic, slots);
    core.AttachToGraph(graph, 7);
    ASSERT_EQ(trafo_test::SetCoupling(core, coupling), 0);
    ASSERT_EQ(core.Start(), 0);
}

// A body record: inertia about the link origin, first moment, mass.
RigidBodyRecord Body(double m, const Vec3& c, double extra) {
    // A point mass at c plus a small isotropic part, about the origin.
    const double cc = Dot(c, c);
    // Values 0 to 2 are the diagonal, 3 to 5 the products xy, yz, xz with their minus sign, 6 to 8
    // the first moment, 9 the mass. For m = 2.5, c = (30, -20, 10) and extra = 700, cc is 1400 and
    // the first value is 2.5 * (1400 - 900) + 700 = 1950.
    return RigidBodyRecord{{m * (cc - c.x * c.x) + extra, m * (cc - c.y * c.y) + extra, m * (cc - c.z * c.z) + extra,
                            -m * c.x * c.y, -m * c.y * c.z, -m * c.x * c.z, m * c.x, m * c.y, m * c.z, m}};
}

// 1/2 (m v.v + 2 v.(w x h) + w.I w) for a body twist (v, w), by hand.
double KineticOf(const RigidBodyRecord& b, const Vec3& v, const Vec3& w) {
    const double* r = b.values;
    const Vec3 h = {r[6], r[7], r[8]};
    // The matrix is symmetric and stored once, so each product of inertia appears in two rows.
    // Since the stored order is xy, yz, xz, the third row starts with index 5, not 4.
    const Vec3 iw = {r[0] * w.x + r[3] * w.y + r[5] * w.z, r[3] * w.x + r[1] * w.y + r[4] * w.z,
                     r[5] * w.x + r[4] * w.y + r[2] * w.z};
    // v is the velocity of the link origin, not of the mass centre, so the first moment adds a
    // cross term. For a point mass the sum is the expansion of m |v + w x c|^2 / 2.
    return 0.5 * (r[9] * Dot(v, v) + 2.0 * Dot(v, Cross(w, h)) + Dot(w, iw));
}

using trafo_test::LinePath;

Frame3x4 Translation(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}

// Slot 1 driven at twice actuator 0; counts its state updates.
class CountingModel final : public IAcsDofCouplingModel {
public:
    uint32_t OutputSlotId() const override { return 1; }
    // The factor is constant, so position and all three derivatives scale alike. Only actuator 0
    // is read; ActuatorsFromJet is the inverse on that actuator and leaves the others as they are.
    int32_t JetFromActuators(const CoordinateJet* acs, const uint32_t*, uint32_t, CoordinateJet& out) override {
        out = {2 * acs[0].pos, 2 * acs[0].vel, 2 * acs[0].acc, 2 * acs[0].jerk};
        return 0;
    }
    int32_t ActuatorsFromJet(const CoordinateJet& out, const uint32_t*, uint32_t, CoordinateJet* acs) override {
        acs[0] = {out.pos / 2, out.vel / 2, out.acc / 2, out.jerk / 2};
        return 0;
    }
    void UpdateAfterForward(const uint32_t*, uint32_t, const CoordinateJet*) override { ++updates; }
    void UpdateAfterInverse(const uint32_t*, uint32_t, const CoordinateJet*) override { ++updates; }
    int updates = 0;
};

}  // namespace trafo_core_dynamics_test_detail

namespace tcdt = trafo_core_dynamics_test_detail;

}  // namespace

// k and p start at 1 rather than 0, so a refused energy call that cleared them or added to them
// would show. Either neighbour alone, a child in round 0 or a parent in round 1, has to bring the
// refusal.
TEST(TrafoCoreDynamicsEntry, OnlyAnIsolatedNodeWithADynamicsModelComputes) {
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet jets[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.5, 0, 0, 0}};
    double forces[4] = {}, k = 1.0, p = 1.0;
    {
        trafo_test::XyzcCore core;    // no dynamics model
        ASSERT_EQ(core.Start(), 0);
        EXPECT_EQ(core.InverseDynamicsFromDofs(request, jets, forces), tcdt::kRefused);
        EXPECT_EQ(core.ForwardDynamicsFromDofs(request, jets), tcdt::kRefused);
        EXPECT_EQ(core.EnergyFromDofs(request, jets, k, p), tcdt::kRefused);
        EXPECT_EQ(k, 1.0);
        EXPECT_EQ(p, 1.0);
        EXPECT_EQ(core.InverseDynamicsFromAcs(request, jets, forces), tcdt::kRefused);
    }
    tcdt::DynCore core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, jets, forces), 0);
    EXPECT_EQ(forces[3], 40.0);
    EXPECT_EQ(tcdt::DynClass::seenX, 1.0);
    // The entry point supplies the link chain itself: a context taken with AcquireContext and
    // passed to ComputeDofForces still has a null linkChain, as a later test checks.
    EXPECT_TRUE(tcdt::DynClass::seenChain);
    for (int neighbour = 0; neighbour < 2; ++neighbour) {
        // The core's node links to its neighbours weakly, so this shared pointer must live through
        // the checks of the round or the neighbour would be gone.
        RtSharedPtr<CPoseNode> other = NewFrameNode();
        if (neighbour == 0) core.poseNode().childLinks.PushBack(RtWeakPtr<CPoseNode>(other));
        else core.poseNode().parentLink = RtWeakPtr<CPoseNode>(other);
        ASSERT_FALSE(core.IsIsolatedNode());
        EXPECT_EQ(core.InverseDynamicsFromDofs(request, jets, forces), tcdt::kRefused) << neighbour;
        EXPECT_EQ(core.InverseDynamicsFromAcs(request, jets, forces), tcdt::kRefused) << neighbour;
        EXPECT_EQ(core.ForwardDynamicsFromDofs(request, jets), tcdt::kRefused) << neighbour;
        EXPECT_EQ(core.EnergyFromDofs(request, jets, k, p), tcdt::kRefused) << neighbour;
        EXPECT_EQ(k, 1.0);
        EXPECT_EQ(p, 1.0);
        core.poseNode().UnlinkChildren();
        core.poseNode().parentLink = RtWeakPtr<CPoseNode>();
    }
}

// The jets are both input and output: the call keeps pos and vel and overwrites acc. No body has
// been added, so the given accelerations 3, 7, 2 and 0.2 must all become zero, although the
// class's own terms would report nonzero forces.
TEST(TrafoCoreDynamicsEntry, ForwardDynamicsZeroesTheAccelerationsOfAMasslessNode) {
    tcdt::DynCore core;
    ASSERT_EQ(core.Start(), 0);
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet jets[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 1, 2, 3}, {0.5, 0.1, 0.2, 0.3}};
    ASSERT_EQ(core.ForwardDynamicsFromDofs(request, jets), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(jets[i].acc, 0.0) << i;
    EXPECT_EQ(jets[1].pos, 5.0);
    EXPECT_EQ(jets[1].vel, 6.0);
    EXPECT_EQ(core.ForwardDynamicsFromDofs(request, nullptr), trafo_test::kMissing);
}

TEST(TrafoCoreDynamicsEntry, AcsDynamicsSeeTheCoupledDofsAndTheGravity) {
    tcdt::DynCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    AcsDofCoupling coupling;
    trafo_test::MakeXyzcCoupling(coupling);
    tcdt::StartOnSlots(core, graph, 5, coupling);
    const KinEvalRequest request = KinematicDefaultRequest();
    const CoordinateJet acs[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {0.5, 0, 0, 0}};
    double torques[16] = {};
    ASSERT_EQ(core.InverseDynamicsFromAcs(request, acs, torques), 0);
    // Actuators a = 1 and b = 2 give x = 2 * 1 + 3 * 2 = 8. A value of 1 would mean that the
    // actuator jets reached the class without passing through the coupling.
    EXPECT_EQ(tcdt::DynClass::seenX, 8.0);    // x = 2a + 3b
    EXPECT_EQ(tcdt::DynClass::seenGravityZ, -9806.65);
}

TEST(TrafoCoreDynamicsEntry, AcsDynamicsLeaveTheCouplingModelsStateUnderTheCoresOwnRequest) {
    tcdt::DynCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    AcsDofCoupling coupling;
    trafo_test::MakeXyzcCoupling(coupling);
    tcdt::CountingModel model;
    coupling.couplingModels[0] = &model;
    coupling.modelCount = 1;
    tcdt::StartOnSlots(core, graph, 5, coupling);
    // The core's own request (mode 2): the one a coupling model moves its
    // warm start after.
    const KinEvalRequest request = core.GetDefaultRequest();
    ASSERT_EQ(request.mode, 2u);
    const CoordinateJet acs[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {0.5, 0, 0, 0}};
    double torques[16] = {};
    const int before = model.updates;
    ASSERT_EQ(core.InverseDynamicsFromAcs(request, acs, torques), 0);
    // With a = 1 and b = 2 the model turns a into 2, and the coupling gives 2 * 2 + 3 * 2 = 10,
    // against 8 without a model. So the model did run, and the unchanged counter below is not due
    // to its being skipped.
    EXPECT_EQ(tcdt::DynClass::seenX, 10.0);  // x = 2 (2a) + 3b: the model mapped actuator a
    EXPECT_EQ(model.updates, before);
}

TEST(TrafoCoreDynamicsEnergy, OneBodyOnTheEndLinkMeetsTheRigidBodyForms) {
    trafo_test::XyzcCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    core.AttachToGraph(graph, 3);
    ASSERT_EQ(core.Start(), 0);
    const RigidBodyRecord body = tcdt::Body(2.5, {30.0, -20.0, 10.0}, 700.0);
    ASSERT_NE(core.AddRigidBody(tcdt::kN + 1, body), 0u);
    RigidBodyRecord stored;
    core.GetLinkBody(stored, tcdt::kN + 1);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(stored.values[i], body.values[i], 1e-9) << i;

    FrameState link;
    IdentityFrameState(link);
    RotationAboutZ(link.pose.R, 0.4);
    RotationMatrix ry;
    RotationAboutY(ry, -0.7);
    PostMultiplyRotation(link.pose.R, ry);
    link.pose.t = {120.0, -35.0, 410.0};
    link.vel = {{15.0, -4.0, 9.0}, {0.3, -1.1, 0.6}};    // spatial
    // The body twist by hand: w_b = R^T w, v_b = R^T (v + w x t).
    const Vec3 wb = RotateTransposed(link.pose.R, link.vel.w);
    // link.vel is spatial: v is the velocity of the body point passing through the world origin.
    // Adding w x t moves it to the link origin, and the transposed rotation expresses it in link
    // axes, in which the body record is given.
    const Vec3 vb = RotateTransposed(link.pose.R, link.vel.v + Cross(link.vel.w, link.pose.t));
    const Vec3 c = {30.0, -20.0, 10.0};
    const double kinetic = 1e-6 * tcdt::KineticOf(body, vb, wb);
    // The potential energy is -m g . r, with r the mass centre in world axes. Gravity points down
    // z, so the minus sign makes the energy grow with height.
    const double potential = -1e-6 * 2.5 * Dot(tcdt::kGravity, Rotate(link.pose.R, c) + link.pose.t);

    for (int gravity = 0; gravity < 2; ++gravity) {
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = static_cast<uint8_t>(gravity);
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        for (uint32_t i = 0; i < tcdt::kN + 2; ++i) IdentityFrameState(context->globalLinkStates[i]);
        context->globalLinkStates[tcdt::kN + 1] = link;
        double k = 5.0, p = 7.0;    // only ever added to
        EXPECT_EQ(core.AddLinkEnergy(k, p, *context), 0);
        core.GetDofSide()->ReleaseContext(context);
        EXPECT_NEAR(k - 5.0, kinetic, 1e-9 * std::fabs(kinetic)) << gravity;
        if (gravity == 0) EXPECT_EQ(p, 7.0);
        else EXPECT_NEAR(p - 7.0, potential, 1e-9 * std::fabs(potential));
    }
}

TEST(TrafoCoreDynamicsEnergy, EnergyFromDofsEvaluatesTheLinksAtTheJets) {
    tcdt::DynCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    core.AttachToGraph(graph, 3);
    {
        auto edit = core.parameters().BeginParameterEdit();
        // The tool offset belongs to the end link, so the body's centre is counted from the tool
        // frame, 50 further along z.
        edit.block()->model.toolCoords = ChartCoords6{{0, 0, 50, 0, 0, 0}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    const double m = 1.5;
    const Vec3 c = {40.0, 0.0, 0.0};
    ASSERT_NE(core.AddRigidBody(tcdt::kN + 1, tcdt::Body(m, c, 0.0)), 0u);
    const CoordinateJet jets[4] = {{10, 100, 0, 0}, {-20, 50, 0, 0}, {300, -30, 0, 0}, {0.7, 2.0, 0, 0}};
    double k = 0.0, p = 0.0;
    ASSERT_EQ(core.EnergyFromDofs(KinematicDefaultRequest(), jets, k, p), 0);
    // The point mass sits at R (T.t + c) from the DOF point, rotating at c'.
    RotationMatrix r;
    RotationAboutZ(r, 0.7);
    // The rotation by 0.7 takes (40, 0, 50) to about (30.59, 25.77, 50). The point is thus at z =
    // 350 and moves at about (48.46, 111.19, -30), which gives p = 1.5 * 9806.65 * 350 * 1e-6 =
    // 5.148 and k of about 0.0117.
    const Vec3 arm = Rotate(r, Vec3{0.0, 0.0, 50.0} + c);
    const Vec3 at = Vec3{10, -20, 300} + arm;
    const Vec3 v = Vec3{100, 50, -30} + Cross(Vec3{0, 0, 2.0}, arm);
    EXPECT_NEAR(k, 1e-6 * 0.5 * m * Dot(v, v), 1e-12);
    EXPECT_NEAR(p, -1e-6 * m * Dot(tcdt::kGravity, at), 1e-12);
}

TEST(TrafoCoreDynamicsBodies, ARigidBodyAddedDuringAClaimCountsAtTheNextCommit) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    const RigidBodyRecord body = tcdt::Body(3.0, {1, 2, 3}, 0.0);
    EXPECT_EQ(core.AddRigidBody(tcdt::kN + 2, body), 0u);    // no such link
    RigidBodyRecord stored;
    {
        // Holds the claim on the parameter block, so the body added next cannot reach the active
        // block yet. The call succeeds all the same, and the body waits in the set.
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        EXPECT_NE(core.AddRigidBody(2, body), 0u);
        core.GetLinkBody(stored, 2);
        EXPECT_EQ(stored.values[9], 0.0);
    }
    // The offset has nothing to do with bodies; this commit merely carries the waiting body into
    // the active block. It comes after the brace that ends the other claim.
    ASSERT_EQ(core.SetOffsetVector({0, 0, 1}), 0);    // any later commit
    core.GetLinkBody(stored, 2);
    EXPECT_EQ(stored.values[9], 3.0);
    EXPECT_EQ(stored.values[8], 9.0);
    EXPECT_EQ(core.GetRigidBodySet()->BodyCount(), 1u);
}

TEST(TrafoCoreDynamicsLinks, RecordsFillBaseAndToolLinksAndLeaveTheOthers) {
    trafo_test::XyzcCore core;
    tcdt::StartWithFrames(core, true);
    Frame3x4 base, tool;
    core.GetBaseFrame(base);    // no offset: the model's base frame
    core.GetToolFrame(tool);
    const KinEvalRequest request = KinematicDefaultRequest();
    const Frame3x4 end = tcdt::Translation(1, 2, 3);

    Frame3x4 frames[tcdt::kN + 2];
    for (uint32_t i = 0; i < tcdt::kN + 2; ++i) frames[i] = tcdt::Translation(i, -1.0 * i, 7);
    frames[tcdt::kN + 1] = end;
    const double q[4] = {1, 2, 3, 0.5};
    ASSERT_EQ(core.EvaluateLinkFrames(request, q, frames), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(frames[0], base), 1e-12);
    Frame3x4 endTool = end;
    PostMultiplyFrame(endTool, tool);
    EXPECT_LT(trafo_test::MaxPoseDiff(frames[tcdt::kN + 1], endTool), 1e-12);
    for (uint32_t i = 1; i <= tcdt::kN; ++i)
        EXPECT_EQ(trafo_test::MaxPoseDiff(frames[i], tcdt::Translation(i, -1.0 * i, 7)), 0.0) << i;

    FrameState states[tcdt::kN + 2];
    for (uint32_t i = 0; i < tcdt::kN + 2; ++i) {
        IdentityFrameState(states[i]);
        states[i].vel = {{1.0 * i, 2, 3}, {0, 0, 0.5}};
    }
    states[tcdt::kN + 1].pose = end;
    const CoordinateJet jets[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.5, 0, 0, 0}};
    ASSERT_EQ(core.EvaluateLinkStates(request, jets, states), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(states[0].pose, base), 1e-12);
    // The base does not move, so the velocity given for it is cleared, w.z = 0.5 included. Link 5
    // keeps its velocity of 5 although its pose gains the tool: a spatial velocity is the same for
    // every frame fixed to one body.
    EXPECT_EQ(states[0].vel.v.x, 0.0);
    EXPECT_EQ(states[0].vel.w.z, 0.0);
    EXPECT_LT(trafo_test::MaxPoseDiff(states[tcdt::kN + 1].pose, endTool), 1e-12);
    EXPECT_EQ(states[tcdt::kN + 1].vel.v.x, 1.0 * (tcdt::kN + 1));
    EXPECT_EQ(states[2].vel.v.x, 2.0);
    EXPECT_TRUE(IsIdentityFrame(states[2].pose));

    EXPECT_EQ(core.EvaluateLinkFrames(request, q, nullptr), trafo_test::kMissing);
    EXPECT_EQ(core.EvaluateLinkStates(request, jets, nullptr), trafo_test::kMissing);
    trafo_test::XyzcCore invalid;
    EXPECT_EQ(invalid.EvaluateLinkFrames(request, q, frames), kParamNoValidModel);
    EXPECT_EQ(core.GetLinkCount(), tcdt::kN + 2);
    EXPECT_EQ(core.GetLinkDofCount(), tcdt::kN);
    EXPECT_EQ(core.GetLinkNestingFlag(), 1);
}

// Xyzc on a link tree: two arms of three frames and the end frame, each a
// branch from the base; the arms' frames sit one unit apart.
struct TreeClass : trafo_test::XyzcClass {
    // Frames are numbered group by group after the base: 1 to 3 are the first arm, 4 to 6 the
    // second, 7 the end. With the base that makes 8 links, and the link DOF count is 8 less base
    // and end, 6.
    static constexpr std::array<uint32_t, 3> kLinkFrameGroups = {3, 3, 1};
    static void LinkFrames(const Model&, const CalcContext& context, Frame3x4* links) {
        for (uint32_t i = 1; i < 7; ++i) links[i] = tcdt::Translation(1.0, 0.0, 0.0);
        links[7] = context.mechanismFrameState.pose;
    }
};

TEST(TrafoCoreDynamicsLinks, ALinkTreeBranchesFromTheBaseAndEndsAtTheTool) {
    CTrafoCore<TreeClass> core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    core.AttachToGraph(graph, 3);
    tcdt::StartWithFrames(core, true);
    EXPECT_EQ(core.GetLinkCount(), 8u);
    EXPECT_EQ(core.GetLinkDofCount(), 6u);
    EXPECT_EQ(core.GetLinkNestingFlag(), 0);
    const RtSharedPtr<CLinkFrameChain> chain = core.GetLinkFrameChain();
    ASSERT_EQ(chain->FrameCount(), 8u);
    // Second arm, second frame: the base's child 1, then its first child.
    const auto frameAt = [&](std::initializer_list<uint32_t> steps) {
        RtVector<uint32_t> path;
        for (uint32_t s : steps) path.PushBack(s);
        uint32_t index = 0;
        return chain->FindFrameIndexByPath(path, index) ? index : 99u;
    };
    // Child 1 of the base is frame 4, the start of the second arm, and its first child is frame 5.
    // Child 2 is the third branch, frame 7.
    EXPECT_EQ(frameAt({1, 0}), 5u);
    EXPECT_EQ(frameAt({2}), 7u);

    // The stored chain: the end frame at the held pose, an arm's last frame
    // three units along the base's x.
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, 7), 0u);
    const CoordinateJet jets[4] = {{10, 0, 0, 0}, {-20, 0, 0, 0}, {5, 0, 0, 0}, {0.3, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    Frame3x4 pose = kIdentityFrame, base = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(pose), 0);
    core.GetBaseFrame(base);
    EXPECT_LT(trafo_test::MaxPoseDiff(chain->LinkFrame(7)->GetNodeGlobalPose(), pose), 1e-9);
    Frame3x4 armEnd = base;
    PostMultiplyFrame(armEnd, tcdt::Translation(3.0, 0.0, 0.0));
    EXPECT_LT(trafo_test::MaxPoseDiff(chain->LinkFrame(6)->GetNodeGlobalPose(), armEnd), 1e-9);
}

TEST(TrafoCoreDynamicsGeometry, EmptySetsOrNoEntityAnswerDefaults) {
    trafo_test::XyzcCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    core.AttachToGraph(graph, 3);
    graph->entity = MakeShared<CPoint3D>(Vec3{1, 2, 3});
    EXPECT_FALSE(core.IntersectsConfigurationEntity());
    // NaN compares unequal even to itself, so the test compares bits and requires exactly this
    // quiet NaN.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), 0x7FF8000000000000ull);
    EXPECT_FALSE(core.DistanceResultToConfigurationEntity());
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, tcdt::kN + 1), 0u);
    graph->entity.Reset();
    EXPECT_FALSE(core.IntersectsConfigurationEntity());
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), 0x7FF8000000000000ull);
    EXPECT_FALSE(core.DistanceResultToConfigurationEntity());
}

TEST(TrafoCoreDynamicsGeometry, StoredChainCarriesTheEndBodyToTheCommittedPose) {
    trafo_test::XyzcCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    core.AttachToGraph(graph, 3);
    tcdt::StartWithFrames(core, true);
    ASSERT_EQ(core.SetOffsetVector({4, -6, 2}), 0);
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, tcdt::kN + 1), 0u);
    const Vec3 obstacle = {150.0, -20.0, 90.0};
    graph->entity = MakeShared<CPoint3D>(obstacle);
    // EvaluateAndCommit takes no request, so options for a commit are set on the core's own
    // request, which GetDefaultRequest returns by reference.
    core.GetDefaultRequest().distanceFlags[0] = 1;

    const double qs[2][4] = {{10, -20, 5, 0.3}, {-3, 4, 60, -2.1}};
    for (const auto& q : qs) {
        const CoordinateJet jets[4] = {{q[0], 0, 0, 0}, {q[1], 0, 0, 0}, {q[2], 0, 0, 0}, {q[3], 0, 0, 0}};
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
        Frame3x4 pose = kIdentityFrame;
        ASSERT_EQ(core.GetHeldPose(pose), 0);
        const Frame3x4 end = core.GetLinkFrameChain()->LinkFrame(tcdt::kN + 1)->GetNodeGlobalPose();
        EXPECT_LT(trafo_test::MaxPoseDiff(end, pose), 1e-9);
        const Vec3 d = pose.t - obstacle;
        const double expected = std::sqrt(Dot(d, d));
        EXPECT_NEAR(core.DistanceToConfigurationEntity(), expected, 1e-9);
        // The stored result is this commit's, not the one before.
        const DistanceResultPoints& stored = core.GetEvaluationRecord().obstacleResult;
        EXPECT_EQ(stored.distanceValid, 1);
        EXPECT_NEAR(stored.distance, expected, 1e-9);
    }
    RtSharedPtr<CSphere3D> sphere = MakeShared<CSphere3D>(5.0);
    graph->entity = sphere;
    EXPECT_FALSE(core.IntersectsConfigurationEntity());
    Frame3x4 pose = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(pose), 0);
    sphere->SetLocalPose(tcdt::Translation(pose.t.x + 1.0, pose.t.y, pose.t.z));
    EXPECT_TRUE(core.IntersectsConfigurationEntity());
    EXPECT_TRUE(core.DistanceResultToConfigurationEntity());
}

TEST(TrafoCoreDynamicsGeometry, WorkspaceSolidPoseSizeAndChain) {
    trafo_test::XyzcCore core;
    EXPECT_FALSE(core.SetWorkspaceSolidPose(kIdentityFrame));
    EXPECT_FALSE(core.SetWorkspaceSolidSize(1, 1, 1));
    core.SetWorkspaceSolidType(geometry_type::kSphere3D);
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, 0), 0u);
    EXPECT_TRUE(core.SetWorkspaceSolidSize(8.0, 0.0, 0.0));
    // The size is the sphere's diameter: 8 gives radius 4, which is the clearance of a point at
    // the centre. Shifting the sphere by 1 leaves 4 - 1 = 3.
    EXPECT_NEAR(core.WorkspaceClearance(), 4.0, 1e-12);
    EXPECT_TRUE(core.SetWorkspaceSolidPose(tcdt::Translation(1.0, 0.0, 0.0)));
    EXPECT_NEAR(core.WorkspaceClearance(), 3.0, 1e-12);
    EXPECT_FALSE(core.SetWorkspaceSolidSize(-1.0, 0.0, 0.0));

    // Keeping the old set alive matters: if it were freed, a new set could be given the same
    // address, and the inequality below could fail by chance.
    RtSharedPtr<CWorkspaceSolidSet> before = core.GetWorkspaceSet();
    // A null chain is ignored and the set stays. A real chain brings a new set, without bodies and
    // with no current solid, and without a solid nothing counts as outside.
    core.SetWorkspaceChain(RtSharedPtr<CLinkFrameChain>());
    EXPECT_EQ(core.GetWorkspaceSet().Get(), before.Get());
    core.SetWorkspaceChain(CreateLinkFrameChain());
    EXPECT_NE(core.GetWorkspaceSet().Get(), before.Get());
    EXPECT_EQ(core.GetWorkspaceSet()->BodyCount(), 0u);
    EXPECT_EQ(core.GetCurrentWorkspaceSolid(), 0u);
    EXPECT_FALSE(core.IsOutsideWorkspace());
}

TEST(TrafoCoreDynamicsPath, SamplesTwentyFiveLengthsAndNeedsEveryOne) {
    tcdt::ReachCore core;
    ASSERT_EQ(core.Start(), 0);
    // Samples lie at i * length / 24. For 240 they are 10 apart: 230 is within the limit of
    // 239.999 and 240 is beyond it. For 239 the last sample is 239 and passes.
    const double limit = 240.0 - 1e-3;
    ASSERT_EQ(core.SetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof limit, &limit), 0);

    tcdt::LinePath path(240.0);
    EXPECT_FALSE(core.IsPathReachable(path));    // only the last sample is beyond the limit
    ASSERT_EQ(path.asked.size(), 25u);
    for (size_t i = 0; i < 25; ++i) EXPECT_DOUBLE_EQ(path.asked[i], static_cast<double>(i) * 10.0) << i;

    tcdt::LinePath shorter(239.0);
    EXPECT_TRUE(core.IsPathReachable(shorter));

    tcdt::LinePath still(0.0);
    still.from[0] = 5.0;
    EXPECT_TRUE(core.IsPathReachable(still));
    ASSERT_EQ(still.asked.size(), 25u);
    for (double s : still.asked) EXPECT_EQ(s, 0.0);

    tcdt::LinePath broken(100.0);
    // Samples 0, 1 and 2 succeed and the fourth fails. The check stops there, so 4 positions were
    // asked for.
    broken.failAt = 3;
    EXPECT_FALSE(core.IsPathReachable(broken));
    EXPECT_EQ(broken.asked.size(), 4u);
}

TEST(TrafoCoreDynamicsPath, JointSpaceSamplesInTheClassChart) {
    trafo_test::XyzcCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    AcsDofCoupling coupling;
    trafo_test::MakeIdentityCoupling(coupling, 4);
    tcdt::StartOnSlots(core, graph, 4, coupling);
    // Start, end and step for each axis. Only the first axis has more than one value, 0, 1 and 2,
    // so the grid has 3 * 1 * 1 * 1 = 3 points.
    const GridAxisRange grid[4] = {{0, 2, 1}, {5, 5, 1}, {-1, -1, 1}, {0.5, 0.5, 1}};
    RtVector<GridSample> samples;
    core.SampleJointSpace(samples, grid, 4);
    ASSERT_EQ(samples.Count(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(samples[k].chartValues[0], 1.0 * k, 1e-9);
        EXPECT_NEAR(samples[k].chartValues[1], 5.0, 1e-9);
        EXPECT_NEAR(samples[k].chartValues[3], 0.5, 1e-9);
    }
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        // Without a chart the samples are still taken: joint positions are filled in and chart
        // values are 0. The second call also shows that samples is refilled, not appended to, as
        // the count stays 3.
        edit.block()->model.mcsChartType = 1;    // no chart
        ASSERT_EQ(edit.Commit(), 0);
    }
    EXPECT_FALSE(core.GetNodeChart());
    core.SampleJointSpace(samples, grid, 4);
    ASSERT_EQ(samples.Count(), 3u);
    EXPECT_EQ(samples[2].dofPositions[0], 2.0);
    EXPECT_EQ(samples[2].chartValues[0], 0.0);
}

TEST(TrafoCoreDynamicsEnergy, ForcesAndBodiesOfAMasslessNodeAndTheInvalidModel) {
    tcdt::DynCore core;
    RigidBodyRecord body;
    core.GetLinkBody(body, 1);
    EXPECT_EQ(body.values[9], 0.0);
    const KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    double forces[4] = {1, 1, 1, 1}, wrench[6] = {}, k = 0.0, p = 0.0;
    EXPECT_EQ(core.ComputeDofForces(context->dofJets, forces, wrench, *context), kParamNoValidModel);
    EXPECT_EQ(core.AddLinkEnergy(k, p, *context), kParamNoValidModel);
    core.GetDofSide()->ReleaseContext(context);

    ASSERT_EQ(core.Start(), 0);
    context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 6; ++i) context->baseReactionWrench[i] = 1.5 * i;
    EXPECT_EQ(core.ComputeDofForces(context->dofJets, forces, wrench, *context), 0);
    // No body is present, so the forces of 1 are overwritten with 0. The class's own terms, 10 to
    // 40, are not part of this call.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(forces[i], 0.0);
    EXPECT_EQ(wrench[5], 7.5);
    // Cleared so that the next check proves a new write: the wrench is copied even when the call
    // fails for missing jets.
    wrench[5] = 0.0;
    EXPECT_EQ(core.ComputeDofForces(nullptr, forces, wrench, *context), trafo_test::kMissing);
    EXPECT_EQ(wrench[5], 7.5);
    EXPECT_EQ(context->linkChain, nullptr);
    core.GetDofSide()->ReleaseContext(context);

    // The evaluation's torque step reaches the class's terms.
    tcdt::DynClass::seenX = 0.0;
    // seenX was reset because its value may be left from another test. The switch goes on the
    // core's own request, and the 6 can then only come from this commit's first jet.
    core.GetDefaultRequest().jointTorque = 1;
    const CoordinateJet jets[4] = {{6, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    EXPECT_EQ(tcdt::DynClass::seenX, 6.0);
}
