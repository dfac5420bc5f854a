// The Newton-Euler dynamics of the two-axis classes XC, XY and ZC against an
// independent truth written here: virtual work of the bodies' inertial and
// gravity forces in world coordinates, with the centres' accelerations and
// the partial velocities by finite differences of the closed-form link
// poses; and forward dynamics as its inverse.
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/two_linear_axes.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {
namespace two_axis_dynamics_test_detail {

using rigid_body_test::TestBody;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::WorldInertiaTimes;
using rigid_body_test::Times;

Frame3x4 Translation(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}
Frame3x4 TurnZ(double c) {
    Frame3x4 f = kIdentityFrame;
    RotationAboutZ(f.R, c);
    return f;
}
// World poses of links 1 .. 3 at q, independent of the class code.
template <class Class>
void LinkPoses(const typename Class::Model& m, double q1, double q2, Frame3x4* p) {
    // Each pose is chained onto the one before, so p[k] is already a world pose and p[0] must be
    // filled before p[1], and p[1] before p[2].
    if constexpr (std::is_same_v<Class, KyS2D_XC>) {
        p[0] = Times(m.baseFrame, Translation(q1, 0, 0));
        p[1] = Times(p[0], TurnZ(q2));
        // The arm length is applied after the turn, so the tool swings on a circle of radius
        // armLength about the axis; before the turn it would be a fixed shift along x.
        p[2] = Times(Times(p[1], Translation(m.armLength, 0, 0)), m.toolFrame);
    } else if constexpr (std::is_same_v<Class, KyS2D_ZC>) {
        p[0] = Times(m.baseFrame, Translation(0, 0, q1));
        p[1] = Times(p[0], TurnZ(q2));
        p[2] = Times(p[1], m.toolFrame);
    } else {
        // The model holds the angle in degrees. The second slide's direction (-sin a, cos a) has
        // unit length, so q2 stays a true distance: at 30 degrees, q2 = 10 moves the link by (-5,
        // 8.66).
        const double a = m.axisAngle * kTwoAxisDegToRad;
        p[0] = Times(m.baseFrame, Translation(q1, 0, 0));
        p[1] = Times(p[0], Translation(-std::sin(a) * q2, std::cos(a) * q2, 0));
        p[2] = Times(p[1], m.toolFrame);
    }
}

// Holds a started core with random bodies and frames, together with the plain copies of model and
// bodies from which Truth works out the expected forces without asking the core.
template <class Class>
struct Rig {
    explicit Rig(uint64_t seed) : rng(seed) {
        // The node must be in the graph with its two DOFs before the core is attached to it by the
        // same id, 3.
        graph->Add(3, kKinNodeKindKinematic, 2);
        core.AttachToGraph(graph, 3);
        for (TestBody& b : bodies) b = RandomBody(rng);
        // The first two bodies go in through the rigid-body interface; the third travels with the
        // parameters as toolRigidBody and is read back on link 3.
        EXPECT_NE(core.AddRigidBody(1, RecordOf(bodies[0])), 0u);
        EXPECT_NE(core.AddRigidBody(2, RecordOf(bodies[1])), 0u);
        auto claim = core.parameters().BeginParameterEdit();
        EXPECT_NE(claim.block(), nullptr);
        auto& m = claim.block()->model;
        m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.baseOffset = rng.Vector(40);
        m.toolRigidBody = RecordOf(bodies[2]);
        // The discarded branch is not instantiated, so a model needs armLength or axisAngle only
        // if its own class uses it.
        if constexpr (std::is_same_v<Class, KyS2D_XC>) m.armLength = rng.Uniform(50, 150);
        if constexpr (std::is_same_v<Class, KyS2D_XY>) m.axisAngle = rng.Uniform(-40, 40);
        EXPECT_EQ(claim.Commit(), 0);
        claim.Release();
        EXPECT_EQ(core.Start(), 0);
        // The model is copied after the commit and the start, so LinkPoses sees the frames that
        // belong to the coordinates written above and not the defaults.
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        model = guard->model;
    }

    // Virtual work: for each body, m (a - g) . dc/dq_j plus the Euler term
    // . dw/dq'_j, summed; then the drive's unit factor.
    void Truth(const CoordinateJet* q, const Vec3& g, double* out) const {
        // The time step is the larger one because the second difference divides by h * h = 1e-6
        // and so magnifies rounding far more than the first difference over 2 * hq.
        const double h = 1e-3, hq = 1e-5;
        auto centre = [&](int k, double q1, double q2) {
            Frame3x4 p[3];
            LinkPoses<Class>(model, q1, q2, p);
            return p[k].t + Rotate(p[k].R, bodies[k].c);
        };
        // The drives follow a parabola through the given state. Running the poses along it brings
        // the centripetal and Coriolis parts into the centres' accelerations without any formula
        // for them.
        auto at = [&](int i, double t) {
            return q[i].pos + q[i].vel * t + 0.5 * q[i].acc * t * t;
        };
        Frame3x4 p[3];
        LinkPoses<Class>(model, q[0].pos, q[1].pos, p);
        const bool rotary = !std::is_same_v<Class, KyS2D_XY>;
        // A turn about the local z axis leaves that axis where it is, so one world direction
        // serves links 2 and 3 at every q.
        const Vec3 axis = Rotate(model.baseFrame.R, Vec3{0, 0, 1});
        for (int j = 0; j < 2; ++j) out[j] = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = (1.0 / (h * h)) * (centre(k, at(0, h), at(1, h)) - 2.0 * centre(k, q[0].pos, q[1].pos) +
                                              centre(k, at(0, -h), at(1, -h)));
            // Gravity is subtracted as an acceleration, so a body at rest still needs a force
            // holding it up.
            const Vec3 f = bodies[k].m * (a - g);
            // Link 1 rides on the linear drive only and has no angular velocity, even in the
            // rotary classes.
            const bool turns = rotary && k >= 1;
            const Vec3 w = turns ? q[1].vel * axis : Vec3{0, 0, 0};
            const Vec3 al = turns ? q[1].acc * axis : Vec3{0, 0, 0};
            // Euler's equation for the torque about the centre. As w is parallel to the axis, the
            // cross term is perpendicular to it and adds nothing to the projection below.
            const Vec3 torque = WorldInertiaTimes(p[k].R, bodies[k].ic, al) +
                                Cross(w, WorldInertiaTimes(p[k].R, bodies[k].ic, w));
            for (int j = 0; j < 2; ++j) {
                const double dq[2][2] = {{hq, 0}, {0, hq}};
                const Vec3 dc = (1.0 / (2 * hq)) * (centre(k, q[0].pos + dq[j][0], q[1].pos + dq[j][1]) -
                                                    centre(k, q[0].pos - dq[j][0], q[1].pos - dq[j][1]));
                out[j] += Dot(f, dc);
                // The partial angular velocity is the axis for the second drive and zero for the
                // first, so the torque enters one sum only.
                if (turns && j == 1) out[j] += Dot(torque, axis);
            }
        }
        // Lengths are in millimetres, so a force is scaled by 1e-3 and a torque by 1e-6. Lifting 2
        // kg straight up gives 2 * 9806.65 = 19613.3, which becomes 19.6133.
        out[0] *= 0.001;
        out[1] *= rotary ? 1e-6 : 0.001;
    }

    geotest::Rng rng;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    CTrafoCore<Class> core;
    typename Class::Model model;
    TestBody bodies[3];
};

}  // namespace two_axis_dynamics_test_detail

namespace tadt = two_axis_dynamics_test_detail;

}  // namespace

template <class Class>
void CheckTwoAxisDynamics(uint64_t seed) {
    tadt::Rig<Class> rig(seed);
    ASSERT_TRUE(rig.core.HasDynamicsModel());
    for (int trial = 0; trial < 4; ++trial) {
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        // This flag and the gravity vector passed to Truth must switch together, or the two sides
        // describe different loads.
        request.flags[1] = gravity ? 1 : 0;
        // The second coordinate is a length for XY and an angle in radians for the rotary classes.
        const double range = std::is_same_v<Class, KyS2D_XY> ? 200.0 : 3.0;
        const CoordinateJet q[2] = {
            {rig.rng.Uniform(-200, 200), rig.rng.Uniform(-200, 200), rig.rng.Uniform(-200, 200), 0.0},
            {rig.rng.Uniform(-range, range), rig.rng.Uniform(-range, range), rig.rng.Uniform(-range, range), 0.0}};
        double truth[2];
        rig.Truth(q, gravity ? Vec3{0, 0, -9806.65} : Vec3{0, 0, 0}, truth);
        double forces[2] = {};
        ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q, forces), 0);
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(forces[j], truth[j], 1e-5 * (1.0 + std::fabs(truth[j]))) << seed << " " << trial << " " << j;
        // Position and velocity are the true state, while the accelerations are wrong on purpose:
        // the solver has to overwrite them and leave the jerk of 5 alone.
        CoordinateJet back[2] = {{q[0].pos, q[0].vel, 11.0, 5.0}, {q[1].pos, q[1].vel, -11.0, 5.0}};
        ASSERT_EQ(rig.core.ForwardDynamicsFromDofs(request, back, forces), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(back[j].acc, q[j].acc, 1e-7 * (1.0 + std::fabs(q[j].acc))) << seed << " " << j;
            EXPECT_EQ(back[j].jerk, 5.0);
        }
    }
}

TEST(TwoAxisDynamics, JointForcesMatchTheVirtualWorkOfTheBodies) {
    CheckTwoAxisDynamics<KyS2D_XC>(41);
    CheckTwoAxisDynamics<KyS2D_XY>(42);
    CheckTwoAxisDynamics<KyS2D_ZC>(43);
}

TEST(TwoAxisDynamics, ReadBackDoesNotAccumulateOverEdits) {
    tadt::Rig<KyS2D_ZC> rig(44);
    RigidBodyRecord first;
    rig.core.GetLinkBody(first, 3);
    // Every commit runs the read-back again; if it added the tool body to the record, the mass on
    // link 3 would grow with each edit.
    for (int edit = 0; edit < 3; ++edit) ASSERT_EQ(rig.core.SetOffsetVector({1.0 * edit, 0, 0}), 0);
    RigidBodyRecord again;
    rig.core.GetLinkBody(again, 3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(again.values[i], first.values[i]) << i;
    EXPECT_EQ(again.values[9], rig.bodies[2].m);
    rig.core.GetLinkBody(again, 1);
    EXPECT_EQ(again.values[9], rig.bodies[0].m);
}
