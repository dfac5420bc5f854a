// The Newton-Euler dynamics of the serial four-axis classes with a dynamics
// model (the lifted SCARA arm, the Cartesian A machine, the X carriage with
// a radial X, the two arms on an X carriage, the two arms on a flange slide
// and the set-off X slide on C): joint forces against a Newton-Euler written
// here in world coordinates about the centres of mass (link motions from the
// product of the machines' transforms), forward dynamics as its inverse, the
// energies as sums over the bodies (kinetic 0.5 V.(M V)) and the power
// balance of the energies.
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial4/four_axes_rotary.h"

#include "kinematics/models/rigid_body_reference.h"
#include "kinematics/serial4/four_axes_linear.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <type_traits>

namespace {
namespace four_axis_dynamics_test_detail {

using rigid_body_test::TestBody;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::WorldInertiaTimes;
using rigid_body_test::Apply;
using rigid_body_test::kGravity;

namespace fat = four_axis_test;
using geotest::H4;
using geotest::H4Jet;

struct Setup {
    Frame3x4 base, tool;
    Vec3 offset;
    // How many lengths count depends on the class: KyS4D_ZCCC uses three, KyS4D_CCZC two,
    // KyS4D_XYZA none and the others only l[0].
    double l[3];
    TestBody bodies[6];  // on links 0 .. 5; 5 is the payload at the tool
};

// The world motions of links 1 .. 5 as the machine's product gives them.
template <class Class>
void LinkJets(const Setup& s, const CoordinateJet* q, H4Jet* links) {
    using namespace geotest;
    // t carries the product so far together with its time derivatives, so velocities and
    // accelerations of every link, the products of rates included, come out of the matrix products
    // alone.
    H4Jet t = fat::Fixed(ToH4(s.base) * Trans(s.offset.x, s.offset.y, s.offset.z));
    if constexpr (std::is_same_v<Class, KyS4D_ZCCC>) {
        links[0] = t = t * fat::Slide(2, q[0]);
        links[1] = t = t * fat::Rot(2, q[1]);
        // The fixed length stands before the turn, so the link's origin lies on the joint's axis.
        // NewtonEulerTruth takes links[k] as the frame of joint k and needs this order.
        links[2] = t = t * fat::Fixed(Trans(s.l[0], 0, 0)) * fat::Rot(2, q[2]);
        links[3] = t = t * fat::Fixed(Trans(s.l[1], 0, 0)) * fat::Rot(2, q[3]);
        // The third length follows the last joint, so it shifts the payload and the tool but no
        // joint.
        links[4] = t * fat::Fixed(Trans(s.l[2], 0, 0) * ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS4D_CCZC>) {
        links[0] = t = t * fat::Rot(2, q[0]);
        links[1] = t = t * fat::Fixed(Trans(s.l[0], 0, 0)) * fat::Rot(2, q[1]);
        links[2] = t = t * fat::Fixed(Trans(s.l[1], 0, 0)) * fat::Slide(2, q[2]);
        links[3] = t = t * fat::Rot(2, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS4D_CZXC>) {
        links[0] = t = t * fat::Rot(2, q[0]);
        links[1] = t = t * fat::Slide(2, q[1]);
        // The set-off points along -y here, while KyS4D_XZCX below sets its arm off along +y.
        links[2] = t = t * fat::Fixed(Trans(0, -s.l[0], 0)) * fat::Slide(0, q[2]);
        links[3] = t = t * fat::Rot(2, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS4D_XZCX>) {
        links[0] = t = t * fat::Slide(0, q[0]);
        links[1] = t = t * fat::Slide(2, q[1]);
        links[2] = t = t * fat::Fixed(Trans(0, s.l[0], 0)) * fat::Rot(2, q[2]);
        links[3] = t = t * fat::Slide(0, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS4D_XZCC>) {
        links[0] = t = t * fat::Slide(0, q[0]);
        links[1] = t = t * fat::Slide(2, q[1]);
        links[2] = t = t * fat::Rot(2, q[2]);
        links[3] = t = t * fat::Fixed(Trans(s.l[0], 0, 0)) * fat::Rot(2, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    } else if constexpr (std::is_same_v<Class, KyS4D_XCZC>) {
        links[0] = t = t * fat::Slide(0, q[0]);
        links[1] = t = t * fat::Rot(2, q[1]);
        links[2] = t = t * fat::Fixed(Trans(s.l[0], 0, 0)) * fat::Slide(2, q[2]);
        links[3] = t = t * fat::Rot(2, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    } else {
        // The remaining class is KyS4D_XYZA: slides along x, y and z, then a turn about x.
        for (int i = 0; i < 3; ++i) links[i] = t = t * fat::Slide(i, q[i]);
        links[3] = t = t * fat::Rot(0, q[3]);
        links[4] = t * fat::Fixed(ToH4(s.tool));
    }
}

// Gives the column of the joint's rotation that is its axis. Codes not named fall to x, which
// covers the slide along x and also 0x44, the turn about x that ends KyS4D_XYZA.
int AxisOfCode(uint16_t code) { return code == 0x21 ? 1 : (code == 0x31 || code == 0x64) ? 2 : 0; }

// Joint k (0 .. 3) takes up, along its axis (prismatic) or about it
// (revolute), the loads of the bodies on links k + 1 .. 5 and the external
// wrench (tool coordinates, at the tool origin).
template <class Class>
void NewtonEulerTruth(const Setup& s, const CoordinateJet* q, const Vec3& g, const Twist& ext, double* forces) {
    H4Jet links[5];
    LinkJets<Class>(s, q, links);
    const uint16_t* codes = Class::DofCodes();
    Vec3 comForce[5], comPoint[5], comTorque[5];
    for (int j = 0; j < 5; ++j) {
        const TestBody& b = s.bodies[j + 1];
        const FrameState st = geotest::StateOf(links[j]);
        const Vec3 w = st.vel.w, alpha = st.acc.w;
        comPoint[j] = Apply(links[j].d[0], b.c, 1.0);
        // The second derivative of the pose matrix applied to the centre of mass gives its world
        // acceleration directly, centripetal and Coriolis parts included.
        const Vec3 a = Apply(links[j].d[2], b.c, 1.0);
        // Subtracting gravity from the acceleration puts the weight into the same term as the
        // inertia: a resting body yields -m g, the force needed to hold it up.
        comForce[j] = b.m * (a - g);
        const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
        // Euler's equation about the centre of mass: the inertia times alpha plus the gyroscopic
        // term, both with the inertia turned into world axes.
        comTorque[j] = WorldInertiaTimes(r, b.ic, alpha) + Cross(w, WorldInertiaTimes(r, b.ic, w));
    }
    const Frame3x4 end = geotest::ToFrame(links[4].d[0]);
    // The wrench comes in tool coordinates and is turned into the world, where all the moments
    // below are taken.
    const Vec3 fe = Rotate(end.R, ext.v), te = Rotate(end.R, ext.w);
    for (int k = 0; k < 4; ++k) {
        const Frame3x4 joint = geotest::ToFrame(links[k].d[0]);
        const bool revolute = codes[k] == 0x64 || codes[k] == 0x44;
        const Vec3 axis = Column(joint.R, AxisOfCode(codes[k]));
        double total = 0.0;
        // links[k] is the first link that joint k moves, so the sum starts at j = k. A revolute
        // joint needs the lever from its own origin; for a slide the point of attack does not
        // matter.
        for (int j = k; j < 5; ++j)
            total += revolute ? Dot(axis, Cross(comPoint[j] - joint.t, comForce[j]) + comTorque[j])
                              : Dot(axis, comForce[j]);
        total += revolute ? Dot(axis, Cross(end.t - joint.t, fe) + te) : Dot(axis, fe);
        // Lengths are in millimetres, so forces come out in kg mm/s^2 and torques in kg mm^2/s^2.
        // A 2 kg body at 1000 mm/s^2 gives 2000, which is 2 N; the external wrench is scaled the
        // same way, 5000 becoming 5 N.
        forces[k] = total * (revolute ? 1e-6 : 0.001);
    }
}

// A started core attached to a graph for its gravity, with random frames
// and bodies: links 1 to 4 through the rigid-body set, the base body and the
// payload as parameters.
template <class Class>
struct DynamicsRig {
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        // The attachment comes first, as the gravity cases need the graph; the bodies and the
        // model are in place before Start.
        core.AttachToGraph(graph, 7);
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        // bodies[i] goes to link i. Links 0 and 5 are not added here, because their bodies enter
        // as model parameters below.
        for (int i = 1; i <= 4; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(setup.bodies[i])), 0u);
        for (double& l : setup.l) l = rng.Uniform(50, 300);
        fat::EditModel(core, [&](typename Class::Model& m) {
            fat::RandomFrames(rng, m);
            m.baseRigidBody = RecordOf(setup.bodies[0]);
            m.toolRigidBody = RecordOf(setup.bodies[5]);
            if constexpr (std::is_same_v<Class, KyS4D_ZCCC>)
                for (int i = 0; i < 3; ++i) m.armLength[i] = setup.l[i];
            else if constexpr (std::is_same_v<Class, KyS4D_CCZC>)
                m.armLength[0] = setup.l[0], m.armLength[1] = setup.l[1];
            else if constexpr (!std::is_same_v<Class, KyS4D_XYZA>)
                m.armLength = setup.l[0];
        });
        EXPECT_EQ(core.Start(), 0);
        // Read back from the started core, so that the expected values are built on the frames it
        // reports, not on a second copy of the random draw.
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
        core.GetOffsetVector(setup.offset);
    }
    geotest::Rng rng;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    CTrafoCore<Class> core;
    Setup setup;
};

template <class Class>
CoordinateJet RandomJet(geotest::Rng& rng, int i) {
    const uint16_t code = Class::DofCodes()[i];
    // The one range serves position, velocity and acceleration: 2.5 for the turns in radians, 200
    // for the slides in millimetres.
    const double range = code == 0x64 || code == 0x44 ? 2.5 : 200.0;
    CoordinateJet j = {rng.Uniform(-range, range), rng.Uniform(-range, range), rng.Uniform(-range, range), 0.0};
    // The set-off slide holds poses with q3 > 0 only.
    if constexpr (std::is_same_v<Class, KyS4D_CZXC>)
        if (i == 2) j.pos = 20.0 + std::fabs(j.pos);
    return j;
}

template <class Class>
void CheckAgainstNewtonEuler(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    ASSERT_TRUE(core.HasDynamicsModel());
    for (int trial = 0; trial < 4; ++trial) {
        // Gravity is on in trials 0 and 2, and the external wrench is non-zero in trials 2 and 3,
        // so the four trials cover each combination once.
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = gravity ? 1 : 0;
        CoordinateJet q[4];
        for (int i = 0; i < 4; ++i) q[i] = RandomJet<Class>(rig.rng, i);
        const Twist ext = trial < 2 ? Twist{} : rig.rng.TwistValue(5000.0);
        double truth[4];
        NewtonEulerTruth<Class>(rig.setup, q, gravity ? kGravity : Vec3{0, 0, 0}, ext, truth);

        double forces[4] = {};
        {
            // The wrench can be passed only by calling the class's dynamics directly, so the guard
            // and the context that the call needs are set up here by hand. The context goes back
            // before the guard's scope ends.
            ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
            CalcContext* context = core.GetDofSide()->AcquireContext(request);
            ASSERT_NE(context, nullptr);
            core.CopyContextVector3(*context);
            ASSERT_EQ(Class::Dynamics::InverseDynamics(guard->model, q, forces, ext, *context), 0);
            core.GetDofSide()->ReleaseContext(context);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i]))) << seed << " " << trial << " " << i;
        // The core's own entry points take no wrench, so only the two trials without one can be
        // compared through them.
        if (trial >= 2) continue;
        double viaCore[4] = {};
        ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, viaCore), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(viaCore[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])));
        CoordinateJet back[4];
        // 123 is a wrong acceleration that the call has to replace, and 7 a jerk that it has to
        // leave alone. The forces fed in are those the inverse has just produced, so the drawn
        // accelerations must come back.
        for (int i = 0; i < 4; ++i) back[i] = {q[i].pos, q[i].vel, 123.0, 7.0};
        ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, viaCore), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc))) << seed << " " << i;
            EXPECT_EQ(back[i].jerk, 7.0);
        }
    }
}

// d(kinetic + potential)/dt by central differences equals the drives' power.
template <class Class>
void CheckPowerBalance(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q0[4];
    for (int i = 0; i < 4; ++i) q0[i] = RandomJet<Class>(rig.rng, i);
    // Motion at constant acceleration through q0. The rate at t = 0 depends on position, velocity
    // and acceleration there and on nothing higher, so leaving the jerk out costs nothing.
    auto energyAt = [&](double t) {
        CoordinateJet j[4];
        for (int i = 0; i < 4; ++i)
            j[i] = {q0[i].pos + q0[i].vel * t + 0.5 * q0[i].acc * t * t, q0[i].vel + q0[i].acc * t, q0[i].acc, 0.0};
        double kinetic = 0.0, potential = 0.0;
        EXPECT_EQ(core.EnergyFromDofs(request, j, kinetic, potential), 0);
        return kinetic + potential;
    };
    const double h = 1e-4;
    // The central difference has an error of order h^2; a one-sided one would be off by order h.
    const double rate = (energyAt(h) - energyAt(-h)) / (2 * h);
    double forces[4] = {};
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, q0, forces), 0);
    double power = 0.0;
    for (int i = 0; i < 4; ++i) {
        const uint16_t code = Class::DofCodes()[i];
        // A slide's force in N times mm/s needs the factor 0.001 to give watts: 50 N at 200 mm/s
        // are 10 W. Torque times rad/s is in watts already.
        power += forces[i] * q0[i].vel * (code == 0x64 || code == 0x44 ? 1.0 : 0.001);
    }
    EXPECT_NEAR(rate, power, 1e-6 * (1.0 + std::fabs(power))) << seed;
}

// The energies summed here body by body about the centres of mass: kinetic
// 0.5 1e-6 (m v.v + w.(I w)), potential -1e-6 m g.c (the base body too).
template <class Class>
void CheckEnergies(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    // The base body sits behind the set-off vector as well as the base frame, the same product
    // with which LinkJets starts.
    const geotest::H4 base = geotest::ToH4(rig.setup.base) *
                             geotest::Trans(rig.setup.offset.x, rig.setup.offset.y, rig.setup.offset.z);
    const TestBody& b0 = rig.setup.bodies[0];
    for (int trial = 0; trial < 3; ++trial) {
        CoordinateJet q[4];
        for (int i = 0; i < 4; ++i) q[i] = RandomJet<Class>(rig.rng, i);
        H4Jet links[5];
        LinkJets<Class>(rig.setup, q, links);
        // The base does not move, so its body adds to the potential only. With gravity at 9806.65
        // mm/s^2 downward, 2 kg at a height of 100 mm give 1e-6 * 2 * 9806.65 * 100 = 1.96 J.
        double truth = 0.0, height = -1e-6 * b0.m * Dot(kGravity, Apply(base, b0.c, 1.0));
        for (int j = 0; j < 5; ++j) {
            const TestBody& b = rig.setup.bodies[j + 1];
            // The first derivative of the pose matrix applied to the centre of mass is that
            // centre's velocity, so no separate w x r term is added.
            const Vec3 v = Apply(links[j].d[1], b.c, 1.0);
            const Vec3 w = geotest::StateOf(links[j]).vel.w;
            const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
            truth += 0.5e-6 * (b.m * Dot(v, v) + Dot(w, WorldInertiaTimes(r, b.ic, w)));
            height -= 1e-6 * b.m * Dot(kGravity, Apply(links[j].d[0], b.c, 1.0));
        }
        // A kinetic energy cannot be negative, so a value the call failed to write would not pass
        // as a result.
        double kinetic = -1.0, potential = -1.0;
        ASSERT_EQ(core.EnergyFromDofs(request, q, kinetic, potential), 0);
        EXPECT_NEAR(kinetic, truth, 1e-9 * (1.0 + truth)) << seed << " " << trial;
        EXPECT_NEAR(potential, height, 1e-9 * (1.0 + std::fabs(height))) << seed << " " << trial;
    }
}

}  // namespace four_axis_dynamics_test_detail

namespace fadt = four_axis_dynamics_test_detail;

}  // namespace

TEST(FourAxisDynamics, JointForcesMatchAnIndependentNewtonEuler) {
    // The number seeds the frames, bodies, lengths and joint values of one rig, and it is printed
    // with a mismatch so that the case can be repeated.
    fadt::CheckAgainstNewtonEuler<KyS4D_ZCCC>(71);
    fadt::CheckAgainstNewtonEuler<KyS4D_ZCCC>(72);
    fadt::CheckAgainstNewtonEuler<KyS4D_XYZA>(73);
    fadt::CheckAgainstNewtonEuler<KyS4D_XYZA>(74);
    fadt::CheckAgainstNewtonEuler<KyS4D_XZCX>(75);
    fadt::CheckAgainstNewtonEuler<KyS4D_XZCC>(76);
    fadt::CheckAgainstNewtonEuler<KyS4D_XCZC>(77);
    fadt::CheckAgainstNewtonEuler<KyS4D_CCZC>(85);
    fadt::CheckAgainstNewtonEuler<KyS4D_CCZC>(86);
    fadt::CheckAgainstNewtonEuler<KyS4D_CZXC>(87);
    fadt::CheckAgainstNewtonEuler<KyS4D_CZXC>(88);
}

TEST(FourAxisDynamics, EnergiesAreTheSumsOverTheBodies) {
    fadt::CheckEnergies<KyS4D_ZCCC>(91);
    fadt::CheckEnergies<KyS4D_CCZC>(92);
    fadt::CheckEnergies<KyS4D_CZXC>(93);
}

// Configuration 1 of the set-off slide (q3 < 0) is a pose to reach: the
// dynamics and the energy refuse it.
TEST(FourAxisDynamics, TheSetOffSlideRefusesANegativeSlide) {
    fadt::DynamicsRig<KyS4D_CZXC> rig(79);
    auto& core = rig.core;
    ASSERT_TRUE(core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    // Only the third position, -150, is out of the allowed range; the last lines of the test turn
    // its sign and leave the rest as it is.
    CoordinateJet q[4] = {{0.3, 0.1, 0, 0}, {20, 1, 0, 0}, {-150, 2, 0, 0}, {0.2, 0.5, 0, 0}};
    double forces[4] = {7, 7, 7, 7};
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, q, forces), static_cast<int32_t>(0x98118158u));
    EXPECT_EQ(core.ForwardDynamicsFromDofs(request, q, forces), static_cast<int32_t>(0x98118158u));
    // A refused forward call leaves the accelerations as they came in.
    EXPECT_EQ(q[0].acc, 0.0);
    double kinetic = 0.0, potential = 0.0;
    EXPECT_EQ(core.EnergyFromDofs(request, q, kinetic, potential), static_cast<int32_t>(0x98118158u));
    q[2].pos = 150;
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, q, forces), 0);
}

TEST(FourAxisDynamics, EnergyRateIsTheDrivePower) {
    fadt::CheckPowerBalance<KyS4D_ZCCC>(81);
    fadt::CheckPowerBalance<KyS4D_XYZA>(82);
    fadt::CheckPowerBalance<KyS4D_XZCC>(83);
    fadt::CheckPowerBalance<KyS4D_XCZC>(84);
    fadt::CheckPowerBalance<KyS4D_CCZC>(85);
    fadt::CheckPowerBalance<KyS4D_CZXC>(86);
}

TEST(FourAxisDynamics, ParallelogramArmsHaveNoDynamics) {
    CTrafoCore<KyS4D_ZCBbC> core;
    four_axis_test::EditModel(core, [](CS4dZcbbcModel& m) { m.armLength[0] = m.armLength[1] = m.armLength[2] = 1; });
    ASSERT_EQ(core.Start(), 0);
    // The payload gives the machine a mass, so the answers below come from the class and not from
    // an empty set of bodies.
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 2}}), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[4] = {};
    double forces[4] = {};
    // This code differs from the one for a refused pose: here no pose would do.
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, q, forces), static_cast<int32_t>(0x98118120u));
}
