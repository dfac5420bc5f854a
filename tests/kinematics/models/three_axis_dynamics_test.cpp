// The Newton-Euler dynamics of the serial three-axis classes: joint forces
// against a Newton-Euler written here in world coordinates about the
// centres of mass (link motions from the product of the machines'
// transforms), forward dynamics as its inverse, and the power balance of
// the energies.
#include "kinematics/serial3/three_axis_support.h"

#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <type_traits>

namespace {
namespace three_axis_dynamics_test_detail {

using rigid_body_test::TestBody;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::WorldInertiaTimes;
using rigid_body_test::Apply;
using rigid_body_test::kGravity;

namespace tat = three_axis_test;
using geotest::H4;
using geotest::H4Jet;

// The independent description of one machine that the reference computation works from. The
// members of s hold the direction of each revolute joint: 1 turns about the positive z axis of the
// link, -1 about the negative. Of l, the CCC machine uses all three lengths, XYC just l[0] and XYZ
// none.
struct Setup {
    Frame3x4 base, tool;
    Vec3 offset;
    double l[3];
    double s[3] = {1, 1, 1};
    Vec3 axes[3];     // the machine's unit axes (KyS3D_XYZ)
    TestBody bodies[5];  // on links 0 .. 4; 4 is the payload at the tool
};

// The world motions of links 1 .. 4 as the machine's product gives them.
template <class Class>
void LinkJets(const Setup& s, const CoordinateJet* q, H4Jet* links) {
    using namespace geotest;
    // Base frame and offset vector stay constant, so they enter as a fixed transform with no
    // derivatives. The result is the frame of link 0, from which the joints are chained.
    H4Jet t = tat::Fixed(ToH4(s.base) * Trans(s.offset.x, s.offset.y, s.offset.z));
    if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
        // Each rotation is preceded by the arm that leads to it, so the origin of links[i] lies on
        // the axis of joint i. With lengths 100 and 50, joint 0 sits at the start, joint 1 is 100
        // further along x and joint 2 another 50.
        const double before[3] = {0.0, s.l[0], s.l[1]};
        for (int i = 0; i < 3; ++i) {
            double th[4];
            // The sign scales the whole jet, so position and its derivatives change direction
            // together.
            tat::JetArray(q[i], s.s[i], th);
            links[i] = t = t * tat::Fixed(Trans(before[i], 0, 0)) * RotJet(2, th);
        }
        // The last arm length leads to the tool, not to another joint. links[3] is therefore the
        // tool frame, moving rigidly with links[2], and the payload body is expressed in it.
        links[3] = t * tat::Fixed(Trans(s.l[2], 0, 0) * ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) {
        const double zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            double x[4], y[4], z[4];
            tat::JetArray(q[i], s.axes[i].x, x);
            tat::JetArray(q[i], s.axes[i].y, y);
            tat::JetArray(q[i], s.axes[i].z, z);
            // One joint moves all three coordinates in proportion to its axis. The axes need not
            // be perpendicular to each other, so the components cannot be assigned one per joint.
            links[i] = t = t * TransJet(x, y, z);
        }
        (void)zero;
        links[3] = t * tat::Fixed(ToH4(s.tool));
    } else {
        const double zero[4] = {0, 0, 0, 0};
        double x[4], y[4], c[4];
        tat::JetArray(q[0], 1.0, x);
        tat::JetArray(q[1], 1.0, y);
        tat::JetArray(q[2], 1.0, c);
        // The slides come before the rotation, so x and y keep the directions of the base whatever
        // the angle of the third joint.
        links[0] = t = t * TransJet(x, zero, zero);
        links[1] = t = t * TransJet(zero, y, zero);
        links[2] = t = t * RotJet(2, c);
        links[3] = t * tat::Fixed(Trans(s.l[0], 0, 0) * ToH4(s.tool));
    }
}

// Joint k (0 .. 2) takes up, along its axis (prismatic) or about it
// (revolute), the loads of the bodies on links k + 1 .. 4 and the external
// wrench (tool coordinates, at the tool origin).
template <class Class>
void NewtonEulerTruth(const Setup& s, const CoordinateJet* q, const Vec3& g, const Twist& ext, double* forces) {
    // links[j] carries bodies[j + 1]: index 0 is link 1 and index 3 the tool with the payload. The
    // base body does not move and loads no joint, so it is left out.
    H4Jet links[4];
    LinkJets<Class>(s, q, links);
    const uint16_t* codes = Class::DofCodes();
    Vec3 comForce[4], comPoint[4], comTorque[4];
    for (int j = 0; j < 4; ++j) {
        const TestBody& b = s.bodies[j + 1];
        const FrameState st = geotest::StateOf(links[j]);
        const Vec3 w = st.vel.w, alpha = st.acc.w;
        // The last argument 1.0 makes the translation count, so the centre is mapped as a point
        // and not as a direction.
        comPoint[j] = Apply(links[j].d[0], b.c, 1.0);
        // The body centre is constant in its link, so the second derivative of the transform
        // applied to it gives the full acceleration, with tangential and centripetal parts,
        // without a separate formula in w and alpha.
        const Vec3 a = Apply(links[j].d[2], b.c, 1.0);
        // Subtracting gravity makes a body at rest load the joints with its weight: with a = 0 the
        // force is -m * g, the support it needs.
        comForce[j] = b.m * (a - g);
        const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
        // Euler's equation about the centre of mass in world coordinates; the cross product is the
        // gyroscopic part, present even at constant angular velocity.
        comTorque[j] = WorldInertiaTimes(r, b.ic, alpha) + Cross(w, WorldInertiaTimes(r, b.ic, w));
    }
    const Frame3x4 end = geotest::ToFrame(links[3].d[0]);
    // The external wrench arrives in tool coordinates while the sums below are in world
    // coordinates. It is added with the same sign as the inertial loads, so it counts as a load
    // the joints have to supply.
    const Vec3 fe = Rotate(end.R, ext.v), te = Rotate(end.R, ext.w);
    for (int k = 0; k < 3; ++k) {
        const Frame3x4 joint = geotest::ToFrame(links[k].d[0]);
        const bool revolute = codes[k] == 0x64;
        Vec3 axis;
        // A rotation about z leaves the z column unchanged, so the frame after the joint still
        // gives its axis. The sign makes a positive torque act in the direction of a positive
        // coordinate.
        if (revolute) axis = s.s[k] * Column(joint.R, 2);
        else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) axis = Rotate(s.base.R, s.axes[k]);
        else axis = Column(s.base.R, k);
        double total = 0.0;
        // Starting at j = k takes in the bodies moved by joint k. For k = 2 these are link 3 and
        // the payload.
        for (int j = k; j < 4; ++j)
            total += revolute ? Dot(axis, Cross(comPoint[j] - joint.t, comForce[j]) + comTorque[j])
                              : Dot(axis, comForce[j]);
        total += revolute ? Dot(axis, Cross(end.t - joint.t, fe) + te) : Dot(axis, fe);
        // With lengths in millimetres, 1e-6 turns a torque into newton metres and 0.001 a force
        // into newtons.
        forces[k] = total * (revolute ? 1e-6 : 0.001);
    }
}

// A started core of the class attached to a configuration for its gravity,
// with random frames and bodies: links 1 to 3 and a second tool body through
// the rigid-body set, the base body and the payload as parameters.
template <class Class>
struct DynamicsRig {
    // The order matters: bodies and model data are set before Start, and the frames and unit axes
    // are read back after it, so the reference uses what the core works with. The checks here are
    // EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        TestBody extra = RandomBody(rng);
        for (int i = 1; i <= 3; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(setup.bodies[i])), 0u);
        // This body shares link 4 with the tool body of the model, so the core has to add the two.
        EXPECT_NE(core.AddRigidBody(4, RecordOf(extra)), 0u);
        for (double& l : setup.l) l = rng.Uniform(50, 300);
        tat::EditModel(core, [&](typename Class::Model& m) {
            tat::RandomFrames(rng, m);
            m.baseRigidBody = RecordOf(setup.bodies[0]);
            m.toolRigidBody = RecordOf(setup.bodies[4]);
            if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
                for (int i = 0; i < 3; ++i) m.armLength[i] = setup.l[i];
                // Clearing this flag reverses the third joint; setup.s[2] is set to -1 below to
                // match.
                m.jointFlag[2] = 0;
            } else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) {
                // The axes are deliberately neither of unit length nor perpendicular: the first
                // has length of about 1.51. The reference takes the normalised ones from unitAxis
                // once the core has started.
                m.localAxis[0] = {1.5, 0.2, 0.0};
                m.localAxis[1] = {-0.3, 1.0, 0.1};
                m.localAxis[2] = {0.2, -0.4, 2.0};
            } else {
                m.armLength = setup.l[0];
            }
        });
        EXPECT_EQ(core.Start(), 0);
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
        core.GetOffsetVector(setup.offset);
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        if constexpr (std::is_same_v<Class, KyS3D_CCC>) setup.s[2] = -1;
        if constexpr (std::is_same_v<Class, KyS3D_XYZ>)
            for (int i = 0; i < 3; ++i) setup.axes[i] = guard->model.unitAxis[i];
        // The two tool bodies as one: the test adds them about the link origin.
        const SpatialInertia sum =
            AddSpatialInertia(std::bit_cast<SpatialInertia>(RecordOf(setup.bodies[4])), std::bit_cast<SpatialInertia>(RecordOf(extra)));
        const RigidBodyRecord r = std::bit_cast<RigidBodyRecord>(sum);
        TestBody& t = setup.bodies[4];
        // The summed record holds the inertia about the link origin: xx, yy, zz, then xy, yz, xz,
        // followed by mass times centre and the mass. TestBody wants the centre itself and the
        // inertia about it, so both are recovered here.
        t.m = r.values[9];
        t.c = (1.0 / t.m) * Vec3{r.values[6], r.values[7], r.values[8]};
        const double io[3][3] = {{r.values[0], r.values[3], r.values[5]},
                                 {r.values[3], r.values[1], r.values[4]},
                                 {r.values[5], r.values[4], r.values[2]}};
        const double c[3] = {t.c.x, t.c.y, t.c.z};
        const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        // The parallel axis theorem, run backwards from the origin to the centre. For mass 2 and
        // centre (3, 0, 0), xx loses 2 * (9 - 9) = 0, while yy and zz lose 2 * 9 = 18 each.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t.ic[i][j] = io[i][j] - t.m * ((i == j ? cc : 0.0) - c[i] * c[j]);
    }
    geotest::Rng rng;
    // Declared before core, so this reference to the graph is released after the core has been
    // destroyed.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    CTrafoCore<Class> core;
    Setup setup;
};

// Position, velocity and acceleration are drawn from one range, wider for linear joints than for
// revolute ones. The jerk is zero.
template <class Class>
CoordinateJet RandomJet(geotest::Rng& rng, int i) {
    const bool linear = Class::DofCodes()[i] != 0x64;
    const double range = linear ? 200.0 : 2.5;
    return {rng.Uniform(-range, range), rng.Uniform(-range, range), rng.Uniform(-range, range), 0.0};
}

// Gravity is on in trials 0 and 2, and the external wrench acts in trials 2 and 3, so the four
// trials cover each combination.
template <class Class>
void CheckAgainstNewtonEuler(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    ASSERT_TRUE(core.HasDynamicsModel());
    for (int trial = 0; trial < 4; ++trial) {
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = gravity ? 1 : 0;
        CoordinateJet q[3];
        for (int i = 0; i < 3; ++i) q[i] = RandomJet<Class>(rig.rng, i);
        const Twist ext = trial < 2 ? Twist{} : rig.rng.TwistValue(5000.0);
        double truth[3];
        NewtonEulerTruth<Class>(rig.setup, q, gravity ? kGravity : Vec3{0, 0, 0}, ext, truth);

        double forces[3] = {};
        {
            // The class's own inverse dynamics is called directly because it accepts an external
            // wrench, which the call through the core below does not.
            ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
            CalcContext* context = core.GetDofSide()->AcquireContext(request);
            ASSERT_NE(context, nullptr);
            core.CopyContextVector3(*context);
            ASSERT_EQ(Class::Dynamics::InverseDynamics(guard->model, q, forces, ext, *context), 0);
            core.GetDofSide()->ReleaseContext(context);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i]))) << seed << " " << trial << " " << i;
        // Without a wrench argument the core's call can match the reference just in the first two
        // trials, where the wrench is zero.
        if (trial >= 2) continue;
        double viaCore[3] = {};
        ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, viaCore), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaCore[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])));
        // Forward dynamics inverts it and leaves the request's gravity flag.
        CoordinateJet back[3];
        // The acceleration 123 is a wrong value that must be overwritten, and the jerk 7 a marker
        // that must survive.
        for (int i = 0; i < 3; ++i) back[i] = {q[i].pos, q[i].vel, 123.0, 7.0};
        ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, viaCore), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc))) << seed << " " << i;
            EXPECT_EQ(back[i].jerk, 7.0);
        }
        EXPECT_EQ(request.flags[1], gravity ? 1 : 0);
    }
}

// d(kinetic + potential)/dt by central differences equals the drives' power.
template <class Class>
void CheckPowerBalance(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q0[3];
    for (int i = 0; i < 3; ++i) q0[i] = RandomJet<Class>(rig.rng, i);
    // Moves the joints with constant acceleration through the state q0 at t = 0, so the slope of
    // the energy there belongs to the same state as the forces below.
    auto energyAt = [&](double t) {
        CoordinateJet j[3];
        for (int i = 0; i < 3; ++i)
            j[i] = {q0[i].pos + q0[i].vel * t + 0.5 * q0[i].acc * t * t, q0[i].vel + q0[i].acc * t, q0[i].acc, 0.0};
        double kinetic = 0.0, potential = 0.0;
        // EXPECT is needed here, since ASSERT returns without a value and the lambda returns a
        // double.
        EXPECT_EQ(core.EnergyFromDofs(request, j, kinetic, potential), 0);
        return kinetic + potential;
    };
    const double h = 1e-4;
    const double rate = (energyAt(h) - energyAt(-h)) / (2 * h);
    double forces[3] = {};
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, q0, forces), 0);
    double power = 0.0;
    // Force times velocity in millimetres per second needs 0.001 to give watts; torque times
    // angular velocity is already in watts.
    for (int i = 0; i < 3; ++i) power += forces[i] * q0[i].vel * (Class::DofCodes()[i] == 0x64 ? 1.0 : 0.001);
    EXPECT_NEAR(rate, power, 1e-6 * (1.0 + std::fabs(power))) << seed;
}

// The machine inside a chain: its link pass from the chain's base state (at
// rest, accelerating at minus gravity), then its wrench pass with the
// external wrench at the end in world coordinates: the Newton-Euler's
// joint forces.
template <class Class>
void CheckChainPasses(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    for (int trial = 0; trial < 3; ++trial) {
        CoordinateJet q[3];
        for (int i = 0; i < 3; ++i) q[i] = RandomJet<Class>(rig.rng, i);
        const Twist ext = trial == 0 ? Twist{} : rig.rng.TwistValue(5000.0);
        double truth[3];
        NewtonEulerTruth<Class>(rig.setup, q, kGravity, ext, truth);
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        core.CopyContextVector3(*context);
        // The link pass takes no joint argument, so the coordinates must be in the context before
        // it runs.
        for (int i = 0; i < 3; ++i) context->dofJets[i] = q[i];
        FrameState in;
        FrameStateFromPose(kIdentityFrame, in);
        // Accelerating the base at minus gravity gives each body the extra term -g, the same a - g
        // that the reference uses.
        in.acc.v = -1.0 * kGravity;
        FrameState end;
        ASSERT_EQ(core.ChainLinkPass(*context, in, end), 0);
        double forces[3] = {};
        Twist base = {};
        // Needs the link pass first: end.pose, which it fills in, carries the wrench from tool to
        // world coordinates.
        ASSERT_EQ(core.ChainWrenchPass(*context, TransformWrench(end.pose, ext), forces, base), 0);
        core.GetDofSide()->ReleaseContext(context);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i]))) << seed << " " << trial << " " << i;
    }
}

}  // namespace three_axis_dynamics_test_detail

namespace tadt = three_axis_dynamics_test_detail;
namespace tat = three_axis_test;

}  // namespace

TEST(ThreeAxisDynamics, JointForcesMatchAnIndependentNewtonEuler) {
    tadt::CheckAgainstNewtonEuler<KyS3D_CCC>(51);
    tadt::CheckAgainstNewtonEuler<KyS3D_CCC>(52);
    tadt::CheckAgainstNewtonEuler<KyS3D_XYZ>(53);
    tadt::CheckAgainstNewtonEuler<KyS3D_XYC>(54);
}

TEST(ThreeAxisDynamics, EnergyRateIsTheDrivePower) {
    tadt::CheckPowerBalance<KyS3D_CCC>(61);
    tadt::CheckPowerBalance<KyS3D_XYZ>(62);
    tadt::CheckPowerBalance<KyS3D_XYC>(63);
}

TEST(ThreeAxisDynamics, MasslessMachinesHaveNoDynamics) {
    CTrafoCore<KyS3D_XYC> core;
    tat::EditModel(core, [](CXycModel& m) { m.armLength = 10; });
    ASSERT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    // A payload mass without z inertia is not enough for the arm.
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{1, 1, 0, 0, 0, 0, 0, 0, 0, 2}}), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 2}}), 0);
    EXPECT_TRUE(core.HasDynamicsModel());
    CTrafoCore<KyS3D_XYZ> xyz;
    ASSERT_EQ(xyz.Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[3] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    const double drive[3] = {1, 1, 1};
    // With no mass to move the call must fail with this code, and the accelerations passed in must
    // stay as they were.
    EXPECT_EQ(xyz.ForwardDynamicsFromDofs(request, q, drive), static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(q[0].acc, 3.0);
    // All three joints slide, so a mass without any inertia is enough here, unlike for the
    // rotating arm above.
    ASSERT_EQ(xyz.SetPayload(RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}}), 0);
    EXPECT_TRUE(xyz.HasDynamicsModel());
}

TEST(ThreeAxisDynamics, LinkRecordsTakeTheBaseBodyAndThePayload) {
    CTrafoCore<KyS3D_CCC> core;
    tat::EditModel(core, [](CCccModel& m) {
        m.armLength[0] = 1, m.armLength[1] = 1;
        m.baseRigidBody = RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 3}};
        m.toolRigidBody = RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
    });
    ASSERT_NE(core.AddRigidBody(4, RigidBodyRecord{{0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}), 0u);
    ASSERT_NE(core.AddRigidBody(2, RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}), 0u);
    ASSERT_EQ(core.Start(), 0);
    // Link 0 has the base body, link 2 the added 7, and link 4 the tool body and the added one: 5
    // + 1 = 6. Links 1 and 3 stay empty. Small whole numbers add exactly, so the comparison needs
    // no tolerance.
    const double expected[5] = {3, 0, 7, 0, 6};
    for (uint32_t i = 0; i < 5; ++i) {
        RigidBodyRecord body;
        core.GetLinkBody(body, i);
        EXPECT_EQ(body.values[9], expected[i]) << i;
    }
    RigidBodyRecord beyond;
    // Valid links are 0 to 4; an index past them gives a record of zeros.
    core.GetLinkBody(beyond, 5);
    for (double v : beyond.values) EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(core.HasDynamicsModel());
}

// The base body on the fixed base link: the potential energy moves by its
// weight times its height, the same at every pose, and no joint force moves.
TEST(ThreeAxisDynamics, TheBaseBodyShiftsOnlyThePotentialEnergy) {
    tadt::DynamicsRig<KyS3D_CCC> rig(71);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet poses[2][3];
    for (auto& q : poses)
        for (int i = 0; i < 3; ++i) q[i] = tadt::RandomJet<KyS3D_CCC>(rig.rng, i);
    double kinetic[2][2], potential[2][2], forces[2][2][3];
    // The rig starts with a base body, so that case is measured first and the body is then removed
    // for the second pass over the same poses.
    for (int with = 1; with >= 0; --with) {
        if (with == 0) tat::EditModel(core, [](CCccModel& m) { m.baseRigidBody = RigidBodyRecord{}; });
        for (int p = 0; p < 2; ++p) {
            ASSERT_EQ(core.EnergyFromDofs(request, poses[p], kinetic[with][p], potential[with][p]), 0);
            ASSERT_EQ(core.InverseDynamicsFromDofs(request, poses[p], forces[with][p]), 0);
        }
    }
    // The body's centre in the world: link 0 is the base frame moved by the
    // offset vector.
    const tadt::TestBody& body = rig.setup.bodies[0];
    Frame3x4 link0 = rig.setup.base;
    Frame3x4 offset = kIdentityFrame;
    offset.t = rig.setup.offset;
    PostMultiplyFrame(link0, offset);
    Vec3 centre = body.c;
    TransformPoint(link0, centre);
    // Potential energy is minus mass times gravity dotted with the centre. With gravity (0, 0,
    // -9810), a mass of 2 at height 500 gives 1e-6 * 2 * 9810 * 500 = 9.81.
    const double weight = -1e-6 * body.m * Dot(tadt::kGravity, centre);
    for (int p = 0; p < 2; ++p) {
        EXPECT_NEAR(potential[1][p] - potential[0][p], weight, 1e-9 * (1.0 + std::fabs(weight))) << p;
        EXPECT_NEAR(kinetic[1][p], kinetic[0][p], 1e-12 * (1.0 + std::fabs(kinetic[0][p]))) << p;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(forces[1][p][i], forces[0][p][i], 1e-9 * (1.0 + std::fabs(forces[0][p][i]))) << p << " " << i;
    }
}

TEST(ThreeAxisDynamics, ChainPassesGiveTheJointForces) {
    tadt::CheckChainPasses<KyS3D_CCC>(91);
    tadt::CheckChainPasses<KyS3D_XYZ>(92);
    tadt::CheckChainPasses<KyS3D_XYC>(93);
}
