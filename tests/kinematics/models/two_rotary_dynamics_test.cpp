// The Newton-Euler dynamics of the rotary heads CB, CA, BC and AB against an
// independent truth written here: virtual work of the bodies' inertial and
// gravity forces in world coordinates, the centres' accelerations and
// partial velocities by finite differences of the link poses built here,
// the angular motion from the joints' world axes; forward dynamics as its
// inverse.
#include "kinematics/serial12/two_rotary_axes.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace two_rotary_dynamics_test_detail {

using rigid_body_test::TestBody;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::WorldInertiaTimes;
using rigid_body_test::Times;

// Axes are numbered 0, 1, 2 for x, y, z, the same numbering that Turn takes.
Vec3 Unit(int axis) { return {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0}; }

Frame3x4 Turn(int axis, double angle) {
    Frame3x4 f = kIdentityFrame;
    if (axis == 0) RotationAboutX(f.R, angle);
    else if (axis == 1) RotationAboutY(f.R, angle);
    else RotationAboutZ(f.R, angle);
    return f;
}
// Which way a head turns: {2, 1, true} turns first about z, then about the carried y axis, with
// the pivot p23 above the base frame. With raised false the pivot sits in the base origin.
struct Axes {
    int first, second;
    bool raised;
};

template <class Class>
struct Rig {
    // Draws bodies and model from one generator, so the order of the draws fixes the numbers of a
    // seed; a draw put in between changes those that follow. Bodies and parameters are in place
    // before Start.
    Rig(uint64_t seed, Axes axes) : rng(seed), axes(axes) {
        graph->Add(3, kKinNodeKindKinematic, 2);
        core.AttachToGraph(graph, 3);
        for (TestBody& b : bodies) b = RandomBody(rng);
        // The first two bodies hang on links 1 and 2 of the core; the third goes in through the
        // model's toolRigidBody and moves with the tool.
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
        m.p23 = rng.Uniform(20, 80);
        m.offsetVector = rng.Vector(100);
        EXPECT_EQ(claim.Commit(), 0);
        claim.Release();
        EXPECT_EQ(core.Start(), 0);
        // The edit above writes baseCoords and toolCoords, while LinkPoses reads baseFrame and
        // toolFrame. The copy is therefore taken from the active block after Start, not from the
        // claimed one.
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        model = guard->model;
    }

    // World poses of links 1 .. 3: base T(0, 0, h) R1(q1), then R2(q2), then
    // the tool point and the tool.
    void LinkPoses(double q1, double q2, Frame3x4* p) const {
        Frame3x4 pivot = kIdentityFrame;
        pivot.t = {0.0, 0.0, axes.raised ? model.p23 : 0.0};
        Frame3x4 point = kIdentityFrame;
        point.t = model.offsetVector;
        p[0] = Times(Times(model.baseFrame, pivot), Turn(axes.first, q1));
        p[1] = Times(p[0], Turn(axes.second, q2));
        p[2] = Times(Times(p[1], point), model.toolFrame);
    }

    // Virtual work: for each body, m (a - g) . dc/dq_j plus the Euler term
    // I alpha + w x I w . dw/dq'_j, summed; N mm -> N m.
    void Truth(const CoordinateJet* q, const Vec3& g, double* out) const {
        // h is a time step and hq a joint step in radians. The second difference divides by h * h,
        // so a much smaller h would let rounding in: an error of 3e-14 mm in a centre already
        // makes 3e-8 mm/s^2.
        const double h = 1e-3, hq = 1e-5;
        // World position of body k's mass centre with the joints at q1 and q2; c is given in the
        // frame of its link.
        auto centre = [&](int k, double q1, double q2) {
            Frame3x4 p[3];
            LinkPoses(q1, q2, p);
            return p[k].t + Rotate(p[k].R, bodies[k].c);
        };
        // Joint i on a path of constant acceleration through the given state at t = 0.
        // Differencing the centres along it yields the centrifugal and Coriolis parts without a
        // formula for them.
        auto at = [&](int i, double t) { return q[i].pos + q[i].vel * t + 0.5 * q[i].acc * t * t; };
        Frame3x4 p[3];
        LinkPoses(q[0].pos, q[1].pos, p);
        const Vec3 e1 = Rotate(model.baseFrame.R, Unit(axes.first));
        // The second axis is carried by the first joint, so it is turned by p[0] and not by the
        // base.
        const Vec3 e2 = Rotate(p[0].R, Unit(axes.second));
        out[0] = out[1] = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = (1.0 / (h * h)) * (centre(k, at(0, h), at(1, h)) - 2.0 * centre(k, q[0].pos, q[1].pos) +
                                              centre(k, at(0, -h), at(1, -h)));
            // Gravity enters as -g: a body at rest under g = (0, 0, -9806.65) needs an upward
            // force of m * 9806.65.
            const Vec3 f = bodies[k].m * (a - g);
            // Body 0 sits before the second joint and does not feel it; bodies 1 and 2 turn with
            // both.
            const bool second = k >= 1;
            const Vec3 w = q[0].vel * e1 + (second ? q[1].vel * e2 : Vec3{0, 0, 0});
            // Besides the two joint accelerations, e2 itself swings with the first joint, which
            // adds q2' (q1' e1 x e2).
            const Vec3 al = q[0].acc * e1 + (second ? q[1].acc * e2 + q[1].vel * Cross(q[0].vel * e1, e2)
                                                    : Vec3{0, 0, 0});
            const Vec3 torque = WorldInertiaTimes(p[k].R, bodies[k].ic, al) +
                                Cross(w, WorldInertiaTimes(p[k].R, bodies[k].ic, w));
            for (int j = 0; j < 2; ++j) {
                const double dq[2][2] = {{hq, 0}, {0, hq}};
                // Central difference in one joint with the other held: the centre's partial
                // velocity for joint j.
                const Vec3 dc = (1.0 / (2 * hq)) * (centre(k, q[0].pos + dq[j][0], q[1].pos + dq[j][1]) -
                                                    centre(k, q[0].pos - dq[j][0], q[1].pos - dq[j][1]));
                out[j] += Dot(f, dc);
                if (j == 0) out[j] += Dot(torque, e1);
                if (j == 1 && second) out[j] += Dot(torque, e2);
            }
        }
        // A mass in kg times mm/s^2 times mm is 1e-6 N m; the Euler term, with inertia in kg mm^2,
        // has the same unit.
        out[0] *= 1e-6;
        out[1] *= 1e-6;
    }

    geotest::Rng rng;
    Axes axes;
    // Declared before core, so the core is destroyed before this handle to its graph goes.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    CTrafoCore<Class> core;
    typename Class::Model model;
    TestBody bodies[3];
};

}  // namespace two_rotary_dynamics_test_detail

namespace trdt = two_rotary_dynamics_test_detail;

// Compares the core's inverse dynamics with Truth, then feeds the resulting forces to the forward
// dynamics and expects the accelerations it began with.
template <class Class>
void CheckRotaryHeadDynamics(uint64_t seed, trdt::Axes axes) {
    trdt::Rig<Class> rig(seed, axes);
    ASSERT_TRUE(rig.core.HasDynamicsModel());
    for (int trial = 0; trial < 4; ++trial) {
        // Trials 0 and 2 run with gravity, 1 and 3 without. The request's flag and the g given to
        // Truth must switch together.
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = gravity ? 1 : 0;
        CoordinateJet q[2];
        for (CoordinateJet& j : q) j = {rig.rng.Uniform(-3, 3), rig.rng.Uniform(-3, 3), rig.rng.Uniform(-3, 3), 0.0};
        double truth[2];
        rig.Truth(q, gravity ? Vec3{0, 0, -9806.65} : Vec3{0, 0, 0}, truth);
        double forces[2] = {};
        ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q, forces), 0);
        // Relative and absolute tolerance in one: a truth of 200 allows 2.01e-3, a truth of 0
        // still 1e-5.
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(forces[j], truth[j], 1e-5 * (1.0 + std::fabs(truth[j]))) << seed << " " << trial << " " << j;
        // The starting accelerations of 11 and -11 lie outside the drawn range of -3 to 3, so a
        // call that left them alone would fail. The jerk of 5 must come back untouched.
        CoordinateJet back[2] = {{q[0].pos, q[0].vel, 11.0, 5.0}, {q[1].pos, q[1].vel, -11.0, 5.0}};
        // Takes the core's own forces, not the truth, which keeps the finite-difference error out
        // and lets the bound below be 1e-7.
        ASSERT_EQ(rig.core.ForwardDynamicsFromDofs(request, back, forces), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(back[j].acc, q[j].acc, 1e-7 * (1.0 + std::fabs(q[j].acc))) << seed << " " << j;
            EXPECT_EQ(back[j].jerk, 5.0);
        }
    }
}

}  // namespace

TEST(TwoRotaryDynamics, JointTorquesMatchTheVirtualWorkOfTheBodies) {
    CheckRotaryHeadDynamics<KyS2D_CB>(51, {2, 1, true});
    CheckRotaryHeadDynamics<KyS2D_CA>(52, {2, 0, true});
    // For these two heads the rig still draws p23, but LinkPoses leaves it out of the pivot.
    CheckRotaryHeadDynamics<KyS2D_BC>(53, {1, 2, false});
    CheckRotaryHeadDynamics<KyS2D_AB>(54, {0, 1, false});
}
