// The hybrid dynamics template on a small geared tree: two branches from
// the base, each with a driven axis (a turn about z, a slide along x) and a
// passive joint whose angle is a nonlinear function of both axes. The truth
// is written here: the links' motion from products of homogeneous matrices,
// the energy of the bodies on them, and the power balance
// d/dt (kinetic + potential) = sum tau_i q_i' that virtual work demands.
#include "kinematics/models/hybrid_dynamics.h"

#include "kinematics/base/calc_context.h"
#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {
namespace hybrid_dynamics_test_detail {

// One code serves both as the class's kMissingInput and as the failure of PassiveJointRates, so a
// test can tell that it was handed through unchanged.
constexpr int32_t kTreeMissing = static_cast<int32_t>(0x98118FF1u);
// The base, two links on the first branch and three on the second.
constexpr uint32_t kLinks = 6;

double Len(const Vec3& v) { return std::sqrt(Dot(v, v)); }

class TreeModel : public CKinModelBase {
public:
    RigidBodyRecord GetLinkBody(uint32_t i) const override { return i < kLinks ? bodies[i] : RigidBodyRecord{}; }
    RigidBodyRecord bodies[kLinks] = {};
    bool failRates = false;
};

// The passive joints as functions of the axes (q0 rad, q1 mm), as jets.
void PassiveJets(const CoordinateJet* q, CoordinateJet* p) {
    // Each passive angle depends on both axes, so a motion of one axis also moves the other
    // branch, and its drive feels the bodies there. At q0 = 0 and q1 = 50 the angles are 0 + 0.1
    // and 0.3 - 0.2, both 0.1 rad. The v * v terms come from differentiating the sine and cosine
    // twice.
    const double s = std::sin(q[0].pos), c = std::cos(q[0].pos), v = q[0].vel, a = q[0].acc;
    p[0] = {0.5 * s + 0.002 * q[1].pos, 0.5 * c * v + 0.002 * q[1].vel,
            0.5 * (c * a - s * v * v) + 0.002 * q[1].acc, 0.0};
    p[1] = {0.3 * c - 0.004 * q[1].pos, -0.3 * s * v - 0.004 * q[1].vel,
            -0.3 * (s * a + c * v * v) - 0.004 * q[1].acc, 0.0};
}

// A joint at `offset` in its parent: a turn about `axis` (0 .. 2) or, with
// axis 3, a slide along x; spatial twists in the parent.
FrameState JointState(const Vec3& offset, int axis, const CoordinateJet& q) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = offset;
    if (axis == 3) {
        s.pose.t.x += q.pos;
        s.vel.v = {q.vel, 0, 0};
        s.acc.v = {q.acc, 0, 0};
        return s;
    }
    const Vec3 u = {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
    s.pose.R = geotest::ToRotation(geotest::Rot(axis, q.pos));
    // A spatial twist gives the velocity at the parent's origin, and for an axis through offset
    // that is offset x w. A turn about y at (100, 0, 0) with rate 2 gives (0, 0, 200). The axis is
    // fixed in the parent, so the acceleration has the same form without a product of rates.
    s.vel = {Cross(offset, q.vel * u), q.vel * u};
    s.acc = {Cross(offset, q.acc * u), q.acc * u};
    return s;
}

struct TreeClass {
    using Model = TreeModel;
    static constexpr int32_t kMissingInput = kTreeMissing;
    // Links per branch, without the base: links 1 and 2 form the first branch, links 3 to 5 the
    // second. The total plus one has to equal kLinks.
    static constexpr std::array<uint32_t, 2> kLinkFrameGroups = {2, 3};
    // One entry per joint in link order: the first number is 0 for a driven axis and 1 for a
    // passive joint, the second its index in that list. The order must match local[1] to local[4]
    // in EvaluateLinkFrames.
    static constexpr std::array<TreeJoint, 4> kTreeJoints = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    static const uint16_t* DofCodes() {
        static const uint16_t codes[2] = {0x64, 0x11};
        return codes;
    }
    static const uint16_t* InternalJointCodes() {
        // A turn about y and a turn about z, the same axes that EvaluateLinkFrames passes to
        // JointState for p[0] and p[1].
        static const uint16_t codes[2] = {0x54, 0x64};
        return codes;
    }
    static int32_t EvaluateLinkFrames(const Model&, const CoordinateJet* q, FrameState* local, CalcContext&) {
        CoordinateJet p[2];
        PassiveJets(q, p);
        IdentityFrameState(local[0]);
        local[1] = JointState({0, 0, 0}, 2, q[0]);
        local[2] = JointState({100, 0, 0}, 1, p[0]);
        local[3] = JointState({0, 50, 0}, 3, q[1]);
        local[4] = JointState({0, 0, -80}, 2, p[1]);
        // Link 5 is fixed to link 4 and has no entry in kTreeJoints; its body must still load the
        // joints before it.
        IdentityFrameState(local[5]);
        local[5].pose.t = {30, 0, 0};
        return 0;
    }
    static int32_t PassiveJointRates(const Model& m, const CoordinateJet* q, double* rates, CalcContext&) {
        if (m.failRates) return kTreeMissing;
        CoordinateJet p[2];
        PassiveJets(q, p);
        // For given positions these rates are linear in the axes' velocities, which is what lets a
        // passive joint's torque be carried over to the drives by virtual work.
        rates[0] = p[0].vel, rates[1] = p[1].vel;
        return 0;
    }
};

using TreeDynamics = HybridDynamics<TreeClass, 2>;

// World motion of the links from the axes' jets (jerks ignored).
std::array<geotest::H4Jet, kLinks> LinkMotion(const CoordinateJet* q) {
    using geotest::H4Jet;
    // The passive angles come from the same function that TreeClass uses, so the comparison tests
    // the recursion and not the choice of angles.
    CoordinateJet p[2];
    PassiveJets(q, p);
    const auto jet = [](const CoordinateJet& j) { return std::array<double, 4>{j.pos, j.vel, j.acc, 0.0}; };
    const auto fixed = [](double x, double y, double z) {
        H4Jet h;
        h.d[0] = geotest::Trans(x, y, z);
        return h;
    };
    const double zero[4] = {0, 0, 0, 0};
    std::array<H4Jet, kLinks> w;
    w[0] = fixed(0, 0, 0);
    w[1] = geotest::RotJet(2, jet(q[0]).data());
    // Branch one continues from w[1], while w[3] starts afresh at the base; matrix products
    // replace the twists that JointState writes by hand.
    w[2] = w[1] * fixed(100, 0, 0) * geotest::RotJet(1, jet(p[0]).data());
    w[3] = fixed(0, 50, 0) * geotest::TransJet(jet(q[1]).data(), zero, zero);
    w[4] = w[3] * fixed(0, 0, -80) * geotest::RotJet(2, jet(p[1]).data());
    w[5] = w[4] * fixed(30, 0, 0);
    return w;
}

struct TreeRig {
    explicit TreeRig(uint64_t seed) : rng(seed) {
        // The base body stays empty. It never moves, so it could not change the power balance.
        for (uint32_t k = 1; k < kLinks; ++k) model.bodies[k] = rigid_body_test::RecordOf(rigid_body_test::RandomBody(rng));
        // The context points into this rig's own arrays and request. Setting rig.request.flags
        // later therefore reaches the dynamics without touching the context, and a copied rig
        // would still point at the first one.
        context.localLinkStates = local;
        context.globalLinkStates = global;
        context.globalLinkStatesEnd = global + kLinks;
        context.gravityVector[2] = rigid_body_test::kGravity.z;
        context.request = &request;
    }
    // Kinetic plus potential energy (J) of the bodies at the jets.
    double Energy(const CoordinateJet* q) const {
        // The energy rests on LinkMotion and not on the states the recursion wrote, and it counts
        // gravity whatever the request says. It can be compared with the torques only while
        // flags[1] is 1.
        const auto motion = LinkMotion(q);
        double kinetic = 0.0, potential = 0.0;
        for (uint32_t k = 0; k < kLinks; ++k)
            AddBodyEnergy(std::bit_cast<SpatialInertia>(model.bodies[k]), geotest::StateOf(motion[k]),
                          rigid_body_test::kGravity, true, kinetic, potential);
        return kinetic + potential;
    }
    geotest::Rng rng;
    TreeModel model;
    KinEvalRequest request = KinematicDefaultRequest();
    FrameState local[kLinks] = {}, global[kLinks] = {};
    CalcContext context = {};
};

struct Trajectory {
    geotest::Poly4 q0, q1;
    static Trajectory Random(geotest::Rng& rng) {
        Trajectory t;
        for (double& c : t.q0.c) c = rng.Uniform(-1.0, 1.0);
        for (double& c : t.q1.c) c = rng.Uniform(-60.0, 60.0);
        return t;
    }
    // The axes are polynomials in time, so position, velocity and acceleration belong together
    // exactly, as the power balance requires.
    void At(double time, CoordinateJet* q) const {
        double a[4], b[4];
        q0.At(time, a), q1.At(time, b);
        q[0] = {a[0], a[1], a[2], a[3]};
        q[1] = {b[0], b[1], b[2], b[3]};
    }
};

}  // namespace hybrid_dynamics_test_detail

namespace hdt = hybrid_dynamics_test_detail;

}  // namespace

TEST(HybridDynamicsTree, ParentsFollowTheBranches) {
    // Branches of 1, 3 and 2 links plus the base make 7. The first link of each branch (1, 2 and
    // 5) hangs on the base, the others on the link before them.
    constexpr auto parents = BranchLinkParents<7>(std::array<uint32_t, 3>{1, 3, 2});
    const uint8_t expected[7] = {0, 0, 0, 2, 3, 0, 5};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(parents[k], expected[k]) << k;
    EXPECT_EQ(MakeDofCodeList11()[8], 0x31);
    EXPECT_EQ(MakeDofCodeList11()[10], 0x64);
}

// The recursion's global states are the links' world motion; the torques
// along seeded trajectories balance the rate of the energy, with and
// without gravity.
TEST(HybridDynamicsTree, LinkStatesAndPowerBalanceAlongTrajectories) {
    hdt::TreeRig rig(81);
    for (int trial = 0; trial < 6; ++trial) {
        const hdt::Trajectory path = hdt::Trajectory::Random(rig.rng);
        const double t = rig.rng.Uniform(-0.5, 0.5);
        CoordinateJet q[2];
        path.At(t, q);
        double tau[2] = {};
        rig.request.flags[1] = 1;
        // Besides tau the call fills rig.global through the context, and the loop below reads the
        // states from there.
        ASSERT_EQ(hdt::TreeDynamics::InverseDynamics(rig.model, q, tau, Twist{}, rig.context), 0);

        const auto motion = hdt::LinkMotion(q);
        for (uint32_t k = 0; k < hdt::kLinks; ++k) {
            const FrameState truth = geotest::StateOf(motion[k]);
            const FrameState& got = rig.global[k];
            EXPECT_NEAR(hdt::Len(got.pose.t - truth.pose.t), 0.0, 1e-9) << k;
            EXPECT_NEAR(hdt::Len(got.vel.v - truth.vel.v) + hdt::Len(got.vel.w - truth.vel.w), 0.0, 1e-8) << k;
            // The base accelerates at minus gravity.
            const Vec3 g = {0, 0, -rig.context.gravityVector[2]};
            EXPECT_NEAR(hdt::Len(got.acc.v - truth.acc.v - g) + hdt::Len(got.acc.w - truth.acc.w), 0.0, 1e-6) << k;
        }

        // The five-point formula has an error of order h^4, which the tight tolerance below calls
        // for; a two-point one would leave an error of order h^2.
        const double h = 1e-4;
        const auto energyAt = [&](double s) {
            CoordinateJet j[2];
            path.At(s, j);
            return rig.Energy(j);
        };
        const double rate = (energyAt(t - 2 * h) - 8 * energyAt(t - h) + 8 * energyAt(t + h) - energyAt(t + 2 * h)) /
                            (12 * h);
        // N m rad/s + N mm/s.
        const double power = tau[0] * q[0].vel + 1e-3 * tau[1] * q[1].vel;
        EXPECT_NEAR(power, rate, 1e-7 * (1.0 + std::fabs(rate))) << trial;

        // Without gravity only the kinetic part remains: at rest nothing.
        rig.request.flags[1] = 0;
        // Velocities and accelerations are zero as well, so no inertia or gyroscopic load remains
        // to hide a gravity term left switched on.
        CoordinateJet rest[2] = {{q[0].pos, 0, 0, 0}, {q[1].pos, 0, 0, 0}};
        ASSERT_EQ(hdt::TreeDynamics::InverseDynamics(rig.model, rest, tau, Twist{}, rig.context), 0);
        EXPECT_NEAR(std::fabs(tau[0]) + std::fabs(tau[1]), 0.0, 1e-15);
    }
}

TEST(HybridDynamicsTree, ForwardDynamicsInvertsTheInverseUnderGravityAndMotion) {
    hdt::TreeRig rig(82);
    rig.request.flags[1] = 1;
    for (int trial = 0; trial < 5; ++trial) {
        CoordinateJet q[2] = {{rig.rng.Uniform(-2, 2), rig.rng.Uniform(-2, 2), rig.rng.Uniform(-5, 5), 0},
                              {rig.rng.Uniform(-50, 50), rig.rng.Uniform(-100, 100), rig.rng.Uniform(-500, 500), 0}};
        double tau[2] = {};
        ASSERT_EQ(hdt::TreeDynamics::InverseDynamics(rig.model, q, tau, Twist{}, rig.context), 0);
        // 99 and -99 are wrong accelerations to be replaced, and the jerk of 7 has to survive the
        // call.
        CoordinateJet back[2] = {{q[0].pos, q[0].vel, 99, 7}, {q[1].pos, q[1].vel, -99, 7}};
        ASSERT_EQ(hdt::TreeDynamics::ForwardDynamics(rig.model, tau, back, Twist{}, rig.context), 0);
        EXPECT_NEAR(back[0].acc, q[0].acc, 1e-9 * (1 + std::fabs(q[0].acc)));
        EXPECT_NEAR(back[1].acc, q[1].acc, 1e-9 * (1 + std::fabs(q[1].acc)));
        EXPECT_EQ(back[0].jerk, 7.0);
        // The caller's gravity switch must still be set after the forward solve.
        EXPECT_EQ(rig.request.flags[1], 1);
    }
}

TEST(HybridDynamicsTree, FailuresAndAMasslessTree) {
    hdt::TreeRig rig(83);
    CoordinateJet q[2] = {{0.3, 1, 0, 0}, {10, 5, 0, 0}};
    double tau[2] = {5, 5};
    // The failure inside the class and the null joint pointer are expected to give the same code,
    // since kMissingInput is kTreeMissing.
    rig.model.failRates = true;
    EXPECT_EQ(hdt::TreeDynamics::InverseDynamics(rig.model, q, tau, Twist{}, rig.context), hdt::kTreeMissing);
    EXPECT_EQ(hdt::TreeDynamics::InverseDynamics(rig.model, nullptr, tau, Twist{}, rig.context), hdt::kTreeMissing);
    rig.model.failRates = false;
    // Without bodies no force can be turned into an acceleration, so the forward solve has no
    // unique answer.
    for (RigidBodyRecord& b : rig.model.bodies) b = {};
    CoordinateJet jets[2] = {{0.3, 1, 42, 0}, {10, 5, 42, 0}};
    EXPECT_EQ(hdt::TreeDynamics::ForwardDynamics(rig.model, tau, jets, Twist{}, rig.context), kSerialDynamicsSingular);
    // The refusal leaves the caller's accelerations untouched, without a partial result.
    EXPECT_EQ(jets[0].acc, 42.0);
    EXPECT_EQ(jets[1].acc, 42.0);
}
