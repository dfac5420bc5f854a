// The single-axis models and their Newton-Euler dynamics: link bodies and
// the dynamics predicates, the joint forces against a Newton-Euler written
// here in world coordinates about the centres of mass, forward dynamics as
// its inverse, the power balance of the energies, and the statics of a
// vertical slide.
#include "kinematics/serial12/single_axes.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {
namespace single_axis_dynamics_test_detail {

using rigid_body_test::TestBody;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::WorldInertiaTimes;
using rigid_body_test::kGravity;

using Mat3 = double[3][3];

Vec3 MulR(const RotationMatrix& r, const Vec3& v) { return Rotate(r, v); }

// What the reference needs of a configured axis. bodies[0] is fixed on the base, bodies[1] rides
// on the axis and bodies[2] on the tool end, each in its own link's coordinates.
struct Setup {
    Frame3x4 base;      // parameters' base frame (without the offset)
    Vec3 offset;
    Frame3x4 tool;
    Vec3 d;             // rotary tool offset in the axis frame
    TestBody bodies[3];
};

// Joint force by Newton and Euler about each centre of mass in world
// coordinates: the axis takes up the force along it (linear) or the moment
// about it (rotary) of all loads beyond the joint. The external wrench acts
// at the tool origin in tool coordinates.
// `carried`: a further body fixed on the tool end (in its coordinates).
double NewtonEulerTruth(SingleAxisKind kind, const Setup& s, const CoordinateJet& q, const Vec3& g, const Twist& ext,
                        const TestBody* carried = nullptr) {
    // Works from the plain bodies rather than their records: poses first, then for each body force
    // and torque about its centre of mass, projected on the axis and summed.
    const int axis = SingleAxisIndex(kind);
    const bool linear = IsLinearSingleAxis(kind);
    Vec3 e = {0, 0, 0};
    (axis == 0 ? e.x : axis == 1 ? e.y : e.z) = 1.0;
    const Vec3 ew = MulR(s.base.R, e);
    const Vec3 p0 = s.base.t + MulR(s.base.R, s.offset);  // a point on the axis
    // Link 1 pose.
    Frame3x4 l1 = kIdentityFrame;
    l1.R = s.base.R;
    l1.t = p0;
    // A slide moves the origin along the axis and keeps the base orientation; a turn keeps the
    // origin and post-multiplies the rotation, so it is about the base frame's own axis, not the
    // world's.
    if (linear) {
        l1.t = p0 + q.pos * ew;
    } else {
        RotationMatrix r;
        if (axis == 0) RotationAboutX(r, q.pos);
        else if (axis == 1) RotationAboutY(r, q.pos);
        else RotationAboutZ(r, q.pos);
        Frame3x4 turn = kIdentityFrame;
        turn.R = r;
        PostMultiplyFrame(l1, turn);
    }
    // The rotary offset is applied after the turn and before the tool, so it swings with the axis:
    // after a quarter turn about z an offset along x points along the base's y.
    Frame3x4 l2 = l1;
    Frame3x4 dt = kIdentityFrame;
    dt.t = s.d;
    PostMultiplyFrame(l2, dt);
    PostMultiplyFrame(l2, s.tool);
    const Vec3 w = linear ? Vec3{0, 0, 0} : q.vel * ew;
    const Vec3 al = linear ? Vec3{0, 0, 0} : q.acc * ew;
    double total = 0.0;
    // The carried body shares the pose of the tool end, hence l2 twice.
    const Frame3x4* poses[3] = {&l1, &l2, &l2};
    for (int i = 0; i < (carried != nullptr ? 3 : 2); ++i) {
        // The index is shifted by one because the base body never loads the joint.
        const TestBody& b = i < 2 ? s.bodies[i + 1] : *carried;
        const Frame3x4& p = *poses[i];
        const Vec3 rc = p.t + MulR(p.R, b.c);
        Vec3 acc;
        if (linear) {
            acc = q.acc * ew;
        } else {
            const Vec3 rel = rc - p0;
            // Tangential plus centripetal part: at 2 rad/s a centre 10 mm off the axis accelerates
            // by 40 mm/s^2 towards it. Points on the axis itself stay at rest, so no further term
            // is needed.
            acc = Cross(al, rel) + Cross(w, Cross(w, rel));
        }
        // Subtracting g makes the axis carry the weight; a caller that wants gravity off passes a
        // zero vector.
        const Vec3 force = b.m * (acc - g);
        // Euler's equation about the centre of mass; for a slide both vectors are zero and the
        // torque drops out. The moment about a rotary axis then adds the lever arm of the force.
        const Vec3 torque = WorldInertiaTimes(p.R, b.ic, al) + Cross(w, WorldInertiaTimes(p.R, b.ic, w));
        total += linear ? Dot(ew, force) : Dot(ew, Cross(rc - p0, force) + torque);
    }
    const Vec3 fe = MulR(l2.R, ext.v), te = MulR(l2.R, ext.w);
    // The wrench counts as a further load with the same sign as the inertia forces; for a turn its
    // force also acts through the arm from the axis to the tool origin.
    total += linear ? Dot(ew, fe) : Dot(ew, Cross(l2.t - p0, fe) + te);
    // From kg mm/s^2 to N for a slide, from kg mm^2/s^2 to N m for a turn.
    return total * (linear ? 0.001 : 1e-6);
}

// A started core of the class, attached to a configuration for its gravity,
// with random frames and bodies (link 1 through the rigid-body set).
template <class Class>
struct DynamicsRig {
    // The body and the parameters are set before Start, and the frames are read after it, so the
    // reference gets the values the core runs with. EXPECT is used throughout because ASSERT
    // returns from the function in a way a constructor does not allow.
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        setup.offset = rng.Vector(40);
        p[0] = rng.Uniform(-50, 50), p[1] = rng.Uniform(-50, 50), p[2] = rng.Uniform(-50, 50);
        EXPECT_NE(core.AddRigidBody(1, RecordOf(setup.bodies[1])), 0u);
        auto edit = core.parameters().BeginParameterEdit();
        EXPECT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.baseOffset = setup.offset;
        m.baseRigidBody = RecordOf(setup.bodies[0]);
        m.toolRigidBody = RecordOf(setup.bodies[2]);
        for (int i = 0; i < 3; ++i) m.p[i] = p[i];
        EXPECT_EQ(edit.Commit(), 0);
        edit.Release();
        EXPECT_EQ(core.Start(), 0);
        // Base and tool come back from the core as matrices, so the reference shares the
        // conversion from chart coordinates and tests the dynamics alone.
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        setup.d = guard->model.ToolOffset();
        // The reference applies d for either kind, so a slide needs it cleared here.
        if (IsLinearSingleAxis(Class::kKind)) setup.d = {0, 0, 0};
    }
    geotest::Rng rng;
    // Declared before the core, so it is destroyed after it.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    CTrafoCore<Class> core;
    Setup setup;
    double p[3];
};

template <class Class>
void CheckAgainstNewtonEuler(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    ASSERT_TRUE(core.HasDynamicsModel());
    // The four trials cover gravity on and off, first without and then with a wrench.
    for (int trial = 0; trial < 4; ++trial) {
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = gravity ? 1 : 0;
        const bool linear = IsLinearSingleAxis(Class::kKind);
        const double range = linear ? 200.0 : 3.0;
        CoordinateJet q = {rig.rng.Uniform(-range, range), rig.rng.Uniform(-range, range),
                           rig.rng.Uniform(-range, range), 0.0};
        const Twist ext = trial < 2 ? Twist{} : rig.rng.TwistValue(5000.0);
        const Vec3 g = gravity ? kGravity : Vec3{0, 0, 0};
        const double truth = NewtonEulerTruth(Class::kKind, rig.setup, q, g, ext);

        // The template on the active model with the wrench; the core's entry without one.
        double force = 0.0;
        {
            // The direct call needs a context of its own: acquired for the request, filled by
            // CopyContextVector3, used while the guard holds the active model, and given back.
            ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
            CalcContext* context = core.GetDofSide()->AcquireContext(request);
            ASSERT_NE(context, nullptr);
            core.CopyContextVector3(*context);
            ASSERT_EQ(Class::Dynamics::InverseDynamics(guard->model, &q, &force, ext, *context), 0);
            core.GetDofSide()->ReleaseContext(context);
        }
        EXPECT_NEAR(force, truth, 1e-9 * (1.0 + std::fabs(truth))) << seed << " " << trial;
        // The core's entry takes no wrench, so it can be compared just in the trials where ext is
        // zero.
        if (trial < 2) {
            double viaCore = 0.0;
            ASSERT_EQ(core.InverseDynamicsFromDofs(request, &q, &viaCore), 0);
            EXPECT_NEAR(viaCore, truth, 1e-9 * (1.0 + std::fabs(truth)));
            // Forward dynamics inverts it and leaves the request's gravity flag.
            CoordinateJet back = {q.pos, q.vel, 123.0, 7.0};
            // The 123 must be overwritten by the solved acceleration, while the jerk of 7 must
            // survive.
            ASSERT_EQ(core.ForwardDynamicsFromDofs(request, &back, &viaCore), 0);
            EXPECT_NEAR(back.acc, q.acc, 1e-8 * (1.0 + std::fabs(q.acc)));
            EXPECT_EQ(back.jerk, 7.0);
            EXPECT_EQ(request.flags[1], gravity ? 1 : 0);
        }
    }
}

// d(kinetic + potential)/dt by central differences equals the drive's power.
template <class Class>
void CheckPowerBalance(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    // With gravity on, the drive also works against the weight, which the potential term has to
    // balance.
    request.flags[1] = 1;
    const bool linear = IsLinearSingleAxis(Class::kKind);
    const double q0 = linear ? 30.0 : 0.4, v = linear ? 150.0 : 1.3, a = linear ? -80.0 : 0.7;
    auto energyAt = [&](double t) {
        // Motion at constant acceleration, so position and speed belong together at each t;
        // unrelated values would make the energy rate meaningless.
        CoordinateJet j = {q0 + v * t + 0.5 * a * t * t, v + a * t, a, 0.0};
        double kinetic = 0.0, potential = 0.0;
        EXPECT_EQ(core.EnergyFromDofs(request, &j, kinetic, potential), 0);
        return kinetic + potential;
    };
    const double h = 1e-4;
    // Central difference over 0.2 ms around t = 0, where the motion passes q0 with speed v.
    const double rate = (energyAt(h) - energyAt(-h)) / (2 * h);
    CoordinateJet j = {q0, v, a, 0.0};
    double force = 0.0;
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, &j, &force), 0);
    // N times mm/s needs 0.001 to become W; N m times rad/s is W already.
    const double power = force * v * (linear ? 0.001 : 1.0);
    EXPECT_NEAR(rate, power, 1e-6 * (1.0 + std::fabs(power))) << seed;
}

// The node inside a chain: its link pass from the chain's base state (at
// rest, accelerating at minus gravity), then its wrench pass with the
// external wrench at the end in world coordinates. The joint force is the
// Newton-Euler's above; for a linear axis the base's force is every body's
// m (a - g) plus the external force (bodies 1 and 2 move with the slide).
template <class Class>
void CheckChainPasses(uint64_t seed) {
    DynamicsRig<Class> rig(seed);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    const bool linear = IsLinearSingleAxis(Class::kKind);
    for (int trial = 0; trial < 3; ++trial) {
        const double range = linear ? 200.0 : 3.0;
        const CoordinateJet q = {rig.rng.Uniform(-range, range), rig.rng.Uniform(-range, range),
                                 rig.rng.Uniform(-range, range), 0.0};
        const Twist ext = trial == 0 ? Twist{} : rig.rng.TwistValue(5000.0);
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        core.CopyContextVector3(*context);
        // ChainLinkPass takes no joint values as arguments, so they must be in the context before
        // it runs.
        context->dofJets[0] = q;
        FrameState in;
        FrameStateFromPose(kIdentityFrame, in);
        // A base accelerating upwards at 9806.65 loads the bodies just as gravity does at rest.
        in.acc.v = -1.0 * kGravity;
        FrameState end;
        ASSERT_EQ(core.ChainLinkPass(*context, in, end), 0);
        double force = 0.0;
        Twist base = {};
        // Runs after the link pass, on the same context, and needs its end pose: the wrench is
        // given at the tool in tool coordinates and is moved to the world here.
        ASSERT_EQ(core.ChainWrenchPass(*context, TransformWrench(end.pose, ext), &force, base), 0);
        core.GetDofSide()->ReleaseContext(context);
        const double truth = NewtonEulerTruth(Class::kKind, rig.setup, q, kGravity, ext);
        EXPECT_NEAR(force, truth, 1e-9 * (1.0 + std::fabs(truth))) << seed << " " << trial;
        // For a turn the centres also accelerate across the axis, which the simple sum below does
        // not cover.
        if (!linear) continue;
        const int axis = SingleAxisIndex(Class::kKind);
        Vec3 e = {0, 0, 0};
        (axis == 0 ? e.x : axis == 1 ? e.y : e.z) = 1.0;
        const Vec3 ew = MulR(rig.setup.base.R, e);
        Vec3 f = MulR(end.pose.R, ext.v);
        for (int i = 0; i < 3; ++i) {
            const TestBody& b = rig.setup.bodies[i];
            // Body 0 stays with the base and adds its weight alone; bodies 1 and 2 also accelerate
            // with the slide. No unit factor is applied, as the base wrench stays in kg mm/s^2.
            f = f + b.m * ((i == 0 ? 0.0 : q.acc) * ew - kGravity);
        }
        EXPECT_NEAR(base.v.x, f.x, 1e-7 * (1.0 + std::fabs(f.x)));
        EXPECT_NEAR(base.v.y, f.y, 1e-7 * (1.0 + std::fabs(f.y)));
        EXPECT_NEAR(base.v.z, f.z, 1e-7 * (1.0 + std::fabs(f.z)));
    }
}

}  // namespace single_axis_dynamics_test_detail

namespace sadt = single_axis_dynamics_test_detail;

}  // namespace

TEST(SingleAxisDynamics, JointForcesMatchAnIndependentNewtonEuler) {
    sadt::CheckAgainstNewtonEuler<KyS1D_X>(21);
    sadt::CheckAgainstNewtonEuler<KyS1D_Y>(22);
    sadt::CheckAgainstNewtonEuler<KyS1D_Z>(23);
    sadt::CheckAgainstNewtonEuler<KyS1D_A>(24);
    sadt::CheckAgainstNewtonEuler<KyS1D_B>(25);
    sadt::CheckAgainstNewtonEuler<KyS1D_C>(26);
}

// A moving parent rides on the tool end: its base body moves with the tool
// link and the external wrench acts at the parent's current frame. The
// joint force against the Newton-Euler above with the parent's base body
// on the tool end and the wrench moved to the tool end by hand, the parent
// at rest and moving (its own motion enters nothing else).
TEST(SingleAxisDynamics, MovingParentOnTheToolEnd) {
    sadt::DynamicsRig<KyS1D_A> rig(41);
    const rigid_body_test::TestBody carried = rigid_body_test::RandomBody(rig.rng);
    RtSharedPtr<CTrafoCore<KyS1D_X>> parent = MakeShared<CTrafoCore<KyS1D_X>>();
    {
        auto edit = parent->parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{12, -7, 30, 40, -25, 60}, 1541};
        m.baseRigidBody = rigid_body_test::RecordOf(carried);
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(parent->Start(), 0);
    rig.graph->Add(9, kKinNodeKindKinematic, 1)->core = parent;
    // Set after the parent is started and node 9 holds it, so the id leads to a running core.
    ASSERT_EQ(rig.core.SetMovingParentId(9), 0);
    ASSERT_EQ(rig.core.GetMovingParentId(), 9u);
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    // The reference takes no account of the rate: matching it at both 0 and 350 shows that the
    // parent's own speed stays out of the joint force.
    for (double rate : {0.0, 350.0}) {
        SCOPED_TRACE(rate);
        const CoordinateJet at[1] = {{25.0, rate, -40.0, 0.0}};
        ASSERT_EQ(parent->GetDofSide()->EvaluateAndCommit(at), 0);
        CoordinateJet now[1] = {};
        parent->GetDofSide()->CopyJets(now);
        ASSERT_EQ(now[0].vel, rate);
        FrameState p;
        ASSERT_EQ(parent->GetDofFrameMapping()->ForwardWithContext(parent->GetDefaultRequest(), now, nullptr, p), 0);
        // Confirms that the parent really moves at the committed rate; otherwise the second pass
        // would repeat the first and prove nothing.
        ASSERT_NEAR(p.vel.v.x * p.vel.v.x + p.vel.v.y * p.vel.v.y + p.vel.v.z * p.vel.v.z, rate * rate, 1e-6);
        for (int trial = 0; trial < 3; ++trial) {
            const CoordinateJet q = {rig.rng.Uniform(-3, 3), rig.rng.Uniform(-3, 3), rig.rng.Uniform(-3, 3), 0.0};
            const Twist ext = trial == 0 ? Twist{} : rig.rng.TwistValue(5000.0);
            // The wrench at the parent's frame, moved to the tool end.
            const Vec3 f = Rotate(p.pose.R, ext.v);
            // Moving the wrench to the tool end adds the moment of its force: 10 along z at (5, 0,
            // 0) gives (0, -50, 0).
            const Twist atTool = {f, Rotate(p.pose.R, ext.w) + Cross(p.pose.t, f)};
            const double truth = sadt::NewtonEulerTruth(KyS1D_A::kKind, rig.setup, q, rigid_body_test::kGravity, atTool,
                                                        &carried);
            double force = 0.0;
            {
                ActiveModelGuard<CKinParamBlock<KyS1D_A::Model>> guard(rig.core.parameters());
                CalcContext* context = rig.core.GetDofSide()->AcquireContext(request);
                ASSERT_NE(context, nullptr);
                rig.core.CopyContextVector3(*context);
                // Gets ext as given at the parent's frame, so the transfer done by hand for the
                // reference must happen inside.
                ASSERT_EQ(KyS1D_A::Dynamics::InverseDynamics(guard->model, &q, &force, ext, *context), 0);
                rig.core.GetDofSide()->ReleaseContext(context);
            }
            EXPECT_NEAR(force, truth, 1e-9 * (1.0 + std::fabs(truth))) << trial;
        }
    }
    // The parent's terms allocate nothing (its context is pooled).
    {
        ActiveModelGuard<CKinParamBlock<KyS1D_A::Model>> guard(rig.core.parameters());
        CalcContext* context = rig.core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        rig.core.CopyContextVector3(*context);
        const CoordinateJet q = {0.3, 1.1, -0.4, 0.0};
        const Twist ext = {{10, -20, 30}, {400, 500, -600}};
        double force = 0.0;
        // This first call lets pools fill before the counter is read.
        ASSERT_EQ(KyS1D_A::Dynamics::InverseDynamics(guard->model, &q, &force, ext, *context), 0);
        const OrteliaMemStats start = OrteliaGetMemStats();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(KyS1D_A::Dynamics::InverseDynamics(guard->model, &q, &force, ext, *context), 0);
        EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
        rig.core.GetDofSide()->ReleaseContext(context);
    }
}

TEST(SingleAxisDynamics, EnergyRateIsTheDrivePower) {
    sadt::CheckPowerBalance<KyS1D_X>(31);
    sadt::CheckPowerBalance<KyS1D_Z>(32);
    sadt::CheckPowerBalance<KyS1D_A>(33);
    sadt::CheckPowerBalance<KyS1D_B>(34);
    sadt::CheckPowerBalance<KyS1D_C>(35);
}

TEST(SingleAxisDynamics, VerticalSlideStatics) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 1);
    CTrafoCore<KyS1D_Z> core;
    core.AttachToGraph(graph, 7);
    // Pure point masses at the link origins: 2 kg on the link and 3 kg as payload make 5 kg.
    ASSERT_NE(core.AddRigidBody(1, RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 2.0}}), 0u);
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 3.0}}), 0);
    ASSERT_EQ(core.Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q = {120.0, 0.0, 0.0, 0.0};
    double force = 0.0;
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, &q, &force), 0);
    // 5 * 9.80665 N, the plain weight, positive because the drive pushes up.
    EXPECT_NEAR(force, 49.03325, 1e-12);
    {
        ActiveModelGuard<CKinParamBlock<KyS1D_Z::Model>> guard(core.parameters());
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        core.CopyContextVector3(*context);
        ASSERT_EQ(KyS1D_Z::Dynamics::InverseDynamics(guard->model, &q, &force, Twist{}, *context), 0);
        EXPECT_NEAR(context->baseReactionWrench[0], 0.0, 1e-9);
        EXPECT_NEAR(context->baseReactionWrench[1], 0.0, 1e-9);
        // The same weight in kg mm/s^2, 5 * 9806.65: the reaction is kept without the factor
        // 0.001.
        EXPECT_NEAR(context->baseReactionWrench[2], 49033.25, 1e-8);
        core.GetDofSide()->ReleaseContext(context);
    }
    const double drive = 50.0;
    ASSERT_EQ(core.ForwardDynamicsFromDofs(request, &q, &drive), 0);
    // (50 - 49.03325) N / 5 kg = 0.19335 m/s^2, or 193.35 mm/s^2.
    EXPECT_NEAR(q.acc, 193.35, 1e-9);
    EXPECT_EQ(request.flags[1], 1);
}

TEST(SingleAxisDynamics, MasslessAxisFailsAndKeepsTheJets) {
    CTrafoCore<KyS1D_X> core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q = {1.0, 2.0, 3.0, 4.0};
    const double drive = 5.0;
    // With no mass the acceleration has no solution; the call reports it and the jets keep their
    // values.
    EXPECT_EQ(core.ForwardDynamicsFromDofs(request, &q, &drive), static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(q.acc, 3.0);
    // Called directly on the empty model: the 1 x 1 mass matrix is zero.
    ActiveModelGuard<CKinParamBlock<KyS1D_X::Model>> guard(core.parameters());
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // Remembered because the context's jet pointer must be the same after a failed solve, as must
    // the gravity flag.
    CoordinateJet* entry = context->dofJets;
    EXPECT_EQ(KyS1D_X::Dynamics::ForwardDynamics(guard->model, &drive, &q, Twist{}, *context),
              static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(q.acc, 3.0);
    EXPECT_EQ(context->dofJets, entry);
    EXPECT_EQ(context->request->flags[1], 1);
    core.GetDofSide()->ReleaseContext(context);
}

TEST(SingleAxisModels, LinkBodiesAndDynamicsPredicates) {
    // Link 0: the chain's sum plus the base body, link 2: plus the load.
    CTrafoCore<KyS1D_Z> z;
    ASSERT_NE(z.AddRigidBody(0, RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 4}}), 0u);
    const RigidBodyRecord written = {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    // The write succeeds, yet the nines do not last: link 0 is the sum formed from its parts, 4
    // from the added body plus 1.5 from the base body.
    ASSERT_EQ(z.SetCoreParameter(kPidSingleAxisLinkBody0, sizeof written, &written), 0);
    ASSERT_EQ(z.SetRigidBody(RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5}}), 0);
    ASSERT_EQ(z.Start(), 0);
    RigidBodyRecord body = {};
    ASSERT_EQ(z.GetCoreParameter(kPidSingleAxisLinkBody0, sizeof body, &body), 0);
    EXPECT_EQ(body.values[9], 5.5);
    EXPECT_EQ(body.values[0], 1.0);
    z.GetLinkBody(body, 0);
    EXPECT_EQ(body.values[9], 5.5);  // not counted twice
    // The links are 0 to 2; index 3 gives a zero record.
    z.GetLinkBody(body, 3);
    for (double v : body.values) EXPECT_EQ(v, 0.0);

    struct Case {
        SingleAxisKind kind;
        double axisInertia, p20, loadMass, linkMass;
        bool expected;
    };
    // A slide needs a mass above 1e-9 on link 1 or 2, the bound itself being too little. A turn
    // needs inertia about its axis: a load of 10 on the axis gives none, the same load offset by 1
    // does. kCdh reports false even with 5 everywhere.
    const Case cases[] = {
        {SingleAxisKind::kX, 0, 0, 1e-9, 0, false},   {SingleAxisKind::kX, 0, 0, 0, 1.1e-9, true},
        {SingleAxisKind::kY, 0, 0, 2, 0, true},       {SingleAxisKind::kC, 0, 0, 10, 0, false},
        {SingleAxisKind::kC, 0, 1, 10, 0, true},      {SingleAxisKind::kB, 1e-9, 0, 0, 0, false},
        {SingleAxisKind::kA, 2e-9, 0, 0, 0, true},    {SingleAxisKind::kCdh, 5, 5, 5, 5, false},
    };
    for (const Case& c : cases) {
        CSingleAxisModel m(c.kind);
        // Places the inertia on the diagonal entry of the axis: xx, yy or zz.
        m.linkBody[1].values[SingleAxisIndex(c.kind)] = c.axisInertia;
        m.linkBody[1].values[9] = c.linkMass;
        m.linkBody[2].values[9] = c.loadMass;
        m.p[0] = c.p20;
        EXPECT_EQ(m.HasDynamicsParameters(), c.expected) << static_cast<int>(c.kind) << " " << c.p20;
    }
    // The derived tool offsets.
    const SingleAxisKind kinds[3] = {SingleAxisKind::kA, SingleAxisKind::kB, SingleAxisKind::kC};
    // With p = (10, 20, 30) the offsets are (p[2], p[1], p[0]) for A, (-p[1], p[2], p[0]) for B
    // and (p[0], -p[1], p[2]) for C.
    const Vec3 offsets[3] = {{30, 20, 10}, {-20, 30, 10}, {10, -20, 30}};
    for (int i = 0; i < 3; ++i) {
        CSingleAxisModel m(kinds[i]);
        m.p[0] = 10, m.p[1] = 20, m.p[2] = 30;
        ASSERT_EQ(m.DerivedValues(), 0);
        EXPECT_LT(geotest::MaxDiff(m.ToolOffset(), offsets[i]), 1e-15) << i;
    }
}

TEST(SingleAxisDynamics, DynamicsPathsAllocateNothing) {
    sadt::DynamicsRig<KyS1D_C> rig(41);
    auto& core = rig.core;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q = {0.3, 1.1, -0.4, 0.0};
    double force = 0.0, kinetic = 0.0, potential = 0.0;
    // Run once before counting, so what is set up on first use does not count.
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, &q, &force), 0);
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(core.InverseDynamicsFromDofs(request, &q, &force), 0);
        // Writes q.acc back from the force just computed, so each round starts from nearly the
        // same jets.
        EXPECT_EQ(core.ForwardDynamicsFromDofs(request, &q, &force), 0);
        EXPECT_EQ(core.EnergyFromDofs(request, &q, kinetic, potential), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
}

// Two slides and two turns; the base force is compared for the slides.
TEST(SingleAxisDynamics, ChainPassesGiveTheJointForceAndTheBaseForce) {
    sadt::CheckChainPasses<KyS1D_X>(51);
    sadt::CheckChainPasses<KyS1D_Z>(52);
    sadt::CheckChainPasses<KyS1D_A>(53);
    sadt::CheckChainPasses<KyS1D_C>(54);
}
