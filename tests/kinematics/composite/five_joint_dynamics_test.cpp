// The five-joint arm's Newton-Euler dynamics: joint torques against a
// Newton-Euler written here in world coordinates about the centres of mass
// (link motions from the product of the arm's transforms), with reversed
// joints, and the forward dynamics as its inverse.
#include "kinematics/composite/composite_arm_support.h"

#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace ct = composite_test;
using geotest::H4;
using geotest::H4Jet;
using rigid_body_test::Apply;
using rigid_body_test::kGravity;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::TestBody;
using rigid_body_test::WorldInertiaTimes;

// The reference reads base and tool from here, and the rig fills them from the started core. Both
// sides therefore use the same frames, and this test does not check how chart coordinates become
// frames.
struct Setup {
    Frame3x4 base, tool;
    ct::ArmGeometry g;
    TestBody bodies[7];  // links 0 .. 6; 6 is the payload at the tool
};

// World motions of links 1 .. 6 (6: the tool end).
void LinkJets(const Setup& s, const CoordinateJet* q, H4Jet* links) {
    using geotest::Trans;
    const ct::ArmGeometry& g = s.g;
    auto sign = [&](int i) { return g.signs[i] != 0 ? 1.0 : -1.0; };
    // t carries the product from the base outward. The chained assignments below store it at each
    // joint and keep it as the start of the next one, so the order of these lines is the order of
    // the arm.
    H4Jet t = ct::Fixed(geotest::ToH4(s.base) * Trans(0, 0, g.height));
    links[0] = t = t * ct::Rot(2, q[0], sign(0));
    links[1] = t = t * ct::Fixed(Trans(g.shoulder, g.lateral, 0)) * ct::Rot(1, q[1], sign(1));
    links[2] = t = t * ct::Fixed(Trans(0, 0, g.inner)) * ct::Rot(1, q[2], sign(2));
    links[3] = t = t * ct::Fixed(Trans(0, 0, g.outer)) * ct::Rot(1, q[3], sign(3));
    links[4] = t = t * ct::Fixed(Trans(0, 0, g.wrist)) * ct::Rot(2, q[4], sign(4));
    // The tool end has no joint of its own. It moves rigidly with link 5, so t needs no further
    // update.
    links[5] = t * ct::Fixed(geotest::ToH4(s.tool));
}

// Joint k turns links k + 1 .. 6 about its axis (z for C, y for B, the
// other way for a reversed joint) and takes up their loads and the
// external wrench (tool coordinates, at the tool origin).
void NewtonEulerTruth(const Setup& s, const CoordinateJet* q, const Vec3& gravity, const Twist& ext, double* forces) {
    H4Jet links[6];
    LinkJets(s, q, links);
    Vec3 comForce[6], comPoint[6], comTorque[6];
    for (int j = 0; j < 6; ++j) {
        // Body 0, the base, is left out because no joint moves it. That shifts the indices by one:
        // links[j] carries bodies[j + 1], and links[5] carries the payload.
        const TestBody& b = s.bodies[j + 1];
        const FrameState st = geotest::StateOf(links[j]);
        comPoint[j] = Apply(links[j].d[0], b.c, 1.0);
        // The second derivative of the transform, applied to the mass centre, is its world
        // acceleration. Subtracting gravity turns weight into a load the joints must hold: a
        // resting body of mass 2 gives -2 times the gravity vector.
        comForce[j] = b.m * (Apply(links[j].d[2], b.c, 1.0) - gravity);
        const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
        // Euler's equation about the mass centre: inertia times angular acceleration plus the
        // gyroscopic term. b.ic is given in link axes, so the link's rotation r is needed for both
        // products.
        comTorque[j] = WorldInertiaTimes(r, b.ic, st.acc.w) + Cross(st.vel.w, WorldInertiaTimes(r, b.ic, st.vel.w));
    }
    const Frame3x4 end = geotest::ToFrame(links[5].d[0]);
    const Vec3 fe = Rotate(end.R, ext.v), te = Rotate(end.R, ext.w);
    const int axes[5] = {2, 1, 1, 1, 2};
    for (int k = 0; k < 5; ++k) {
        // This frame already includes joint k's own turn. That does no harm, because a rotation
        // leaves its own axis and the origin on that axis where they were.
        const Frame3x4 joint = geotest::ToFrame(links[k].d[0]);
        const Vec3 axis = (s.g.signs[k] != 0 ? 1.0 : -1.0) * Column(joint.R, axes[k]);
        double total = 0.0;
        // Starting at j = k keeps the bodies nearer the base out of the sum. Joint 4 carries j = 4
        // and 5, while joint 0 carries all six.
        for (int j = k; j < 6; ++j) total += Dot(axis, Cross(comPoint[j] - joint.t, comForce[j]) + comTorque[j]);
        total += Dot(axis, Cross(end.t - joint.t, fe) + te);
        forces[k] = total * 1e-6;
    }
}

// Setup order matters: the core joins the graph, gets its bodies and its model, and is then
// started. The graph is declared before the core, so the core is destroyed first.
struct DynamicsRig {
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
        setup.g = ct::RandomGeometry(rng);
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        // Links 1 to 5 are registered with the core by number. The base and the payload, bodies 0
        // and 6, go into the model itself further down. A returned 0 counts as a refusal.
        for (int i = 1; i <= 5; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(setup.bodies[i])), 0u);
        ct::EditModel(core, [&](CKyS5dCbbbcModel& m) {
            ct::SetGeometry(m, setup.g);
            m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.baseRigidBody = RecordOf(setup.bodies[0]);
            m.toolRigidBody = RecordOf(setup.bodies[6]);
        });
        EXPECT_EQ(core.Start(), 0);
        // The frames can be read only after Start, once the edited chart coordinates have been
        // taken over. NewtonEulerTruth depends on both.
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
    }
    geotest::Rng rng;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    ct::ArmCore core;
    Setup setup;
};

TEST(FiveJointArmDynamics, TorquesMatchANewtonEulerOfTheProduct) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        DynamicsRig rig(seed);
        auto& core = rig.core;
        ASSERT_TRUE(core.HasDynamicsModel());
        for (int trial = 0; trial < 4; ++trial) {
            // The four trials cover every pairing: gravity acts in trials 0 and 2, and an external
            // wrench acts in trials 2 and 3.
            const bool gravity = trial % 2 == 0;
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = gravity ? 1 : 0;
            CoordinateJet q[5];
            for (CoordinateJet& j : q)
                j = {rig.rng.Uniform(-2.5, 2.5), rig.rng.Uniform(-2, 2), rig.rng.Uniform(-2, 2), 0.0};
            const Twist ext = trial < 2 ? Twist{} : rig.rng.TwistValue(5000.0);
            double truth[5];
            NewtonEulerTruth(rig.setup, q, gravity ? kGravity : Vec3{0, 0, 0}, ext, truth);
            double forces[5] = {};
            {
                // The inner braces end the guard's hold on the model before the core's own entry
                // points are called below.
                ActiveModelGuard<CKinParamBlock<CKyS5dCbbbcModel>> guard(core.parameters());
                CalcContext* context = core.GetDofSide()->AcquireContext(request);
                ASSERT_NE(context, nullptr);
                // Calling the kernel directly goes round the core's entry point, so the test
                // prepares the context itself before the call.
                core.CopyContextVector3(*context);
                ASSERT_EQ(KyS5D_CBBBC::Dynamics::InverseDynamics(guard->model, q, forces, ext, *context), 0);
                core.GetDofSide()->ReleaseContext(context);
            }
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])))
                    << seed << " " << trial << " " << i;
            // The core's entry points take no external wrench, so they can be compared with the
            // truth only in the first two trials.
            if (trial >= 2) continue;
            double viaCore[5] = {};
            ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, viaCore), 0);
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(viaCore[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])));
            CoordinateJet back[5];
            // The acceleration starts at 123, far outside the drawn range of -2 to 2. A forward
            // dynamics that left it untouched would fail the comparison.
            for (int i = 0; i < 5; ++i) back[i] = {q[i].pos, q[i].vel, 123.0, 7.0};
            ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, viaCore), 0);
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(back[i].acc, q[i].acc, 1e-6 * (1.0 + std::fabs(q[i].acc))) << seed;
        }
    }
}

TEST(FiveJointArmDynamics, DynamicsNeedMassAndInertiaOnTheDistalLinks) {
    struct Case {
        int link;
        double mass, izz;
        bool expected;
    };
    // Mass and izz are both needed, and having them on link 5 or on link 6 is enough. Link 4 with
    // both set is still refused, because nothing beyond it has inertia to turn.
    for (const Case c : {Case{5, 1.0, 1.0, true}, Case{6, 1.0, 1.0, true}, Case{5, 1.0, 0.0, false},
                         Case{5, 0.0, 1.0, false}, Case{4, 1.0, 1.0, false}}) {
        CKyS5dCbbbcModel m;
        m.linkBody[c.link].values[9] = c.mass;
        m.linkBody[c.link].values[2] = c.izz;
        EXPECT_EQ(m.HasDynamicsParameters(), c.expected) << c.link;
    }
}

}  // namespace
