// The Y-delta's dynamics through its core: forward dynamics inverts the
// inverse under gravity and motion, the drive power is the rate of the link
// energy along seeded trajectories (with and without hooks and gravity),
// static torques are the virtual work of the potential written here from the
// arm geometry, and without a platform mass there is no torque model.
#include "kinematics/parallel3/rotary_delta_y.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace rotary_delta_y_dynamics_test_detail {

using Core = CTrafoCore<KyP3D_3CdeltaY>;
constexpr int32_t kNoTorqueModel = static_cast<int32_t>(0x98118120u);
constexpr double kG = 9806.65;

struct Masses {
    double inner[2] = {1.2, 0.9};
    double outer[2] = {0.6, 0.5};
    double platform = 2.0;
};

int32_t Configure(Core& core, double hook, const Masses& mass) {
    auto edit = core.parameters().BeginParameterEdit();
    if (edit.block() == nullptr) return -1;
    CDeltaYModel& m = edit.block()->model;
    const double inner[2] = {200.0, 220.0}, outer[2] = {500.0, 480.0}, joint[2] = {100.0, 90.0}, tcp[2] = {50.0, 45.0};
    for (int i = 0; i < 2; ++i) {
        m.innerLength[i] = inner[i];
        m.outerLength[i] = outer[i];
        m.jointDisplacement[i][0] = joint[i];
        m.tcpDistance[i] = tcp[i];
        m.innerMass[i] = mass.inner[i];
        m.outerMass[i] = mass.outer[i];
    }
    m.upperHook[0] = hook;
    m.lowerHook[0] = 0.5 * hook;
    m.enclosedAngle = 120.0;
    m.platformMass = mass.platform;
    return edit.Commit();
}

struct Rig : delta_test::NodeRig<Core> {
    explicit Rig(double hook, const Masses& mass = {}) : NodeRig(2201) {
        EXPECT_EQ(Configure(core, hook, mass), 0);
        EXPECT_EQ(core.Start(), 0);
    }
    CDeltaYModel Model() { return delta_test::ActiveModel(core); }
    // Arm angles of a seeded platform point below the base.
    bool RandomArms(double* theta) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        return delta_test::DrivesAt(core, {120.0 * u(rng), 120.0 * u(rng), -480.0 + 60.0 * u(rng)}, theta);
    }
    // The platform point at the arm angles (the forward, hooks refined).
    Vec3 Platform(const double* theta) {
        parallel_test::OrderContext<Core> side(core, {1, 0, 0, 0});
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = {theta[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
        return side.context->mechanismFrameState.pose.t;
    }
};

// The potential (kg mm^2/s^2) of the rods and the platform, without hooks:
// each inner rod's centre halfway to its elbow, each outer rod's halfway
// from the elbow to its platform corner.
double Potential(const CDeltaYModel& m, const double* theta, const Vec3& q) {
    double v = m.platformMass * kG * q.z;
    for (int i = 0; i < 3; ++i) {
        const double a = (m.armAzimuth[i] + m.armAngleOffset) * kDeltaDegToRad;
        const Vec3 r{std::cos(a), std::sin(a), 0.0};
        const Vec3 pivot = m.jointDisplacement[i][0] * r;
        const Vec3 elbow = pivot + (m.innerLength[i] * std::cos(theta[i])) * r -
                           Vec3{0.0, 0.0, m.innerLength[i] * std::sin(theta[i])};
        const Vec3 corner = q + m.tcpDistance[i] * r;
        v += m.innerMass[i] * kG * 0.5 * (pivot.z + elbow.z);
        v += m.outerMass[i] * kG * 0.5 * (elbow.z + corner.z);
    }
    return v;
}

}  // namespace rotary_delta_y_dynamics_test_detail

namespace rdyd = rotary_delta_y_dynamics_test_detail;

}  // namespace

TEST(RotaryDeltaYDynamics, ForwardDynamicsGivesBackTheAccelerations) {
    for (double hook : {0.0, 12.0}) {
        rdyd::Rig rig(hook);
        ASSERT_TRUE(rig.core.HasDynamicsModel());
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 6; ++trial) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = trial % 2 == 0 ? 1 : 0;
            double theta[3];
            ASSERT_TRUE(rig.RandomArms(theta));
            CoordinateJet q[3];
            for (int i = 0; i < 3; ++i) q[i] = {theta[i], 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            CoordinateJet back[3];
            ASSERT_NO_FATAL_FAILURE(delta_test::TorquesAndBack(rig.core, request, q, back, 5.0));
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc))) << hook << " " << trial << " " << i;
                EXPECT_EQ(back[i].jerk, 5.0);
                EXPECT_EQ(back[i].vel, q[i].vel);
            }
            EXPECT_EQ(request.flags[1], trial % 2 == 0 ? 1 : 0);
        }
    }
}

// d/dt (kinetic + potential) by central differences along quadratic arm
// motions equals sum tau_i theta_i' (also with rigid bodies on the links).
TEST(RotaryDeltaYDynamics, DrivePowerIsTheRateOfTheLinkEnergy) {
    for (int variant = 0; variant < 3; ++variant) {
        const double hook = variant == 1 ? 12.0 : 0.0;
        rdyd::Rig rig(hook);
        if (variant == 2) {
            const RigidBodyRecord offCentre = {{900, 700, 500, 10, -20, 30, 1.5 * 40, 1.5 * -25, 1.5 * 10, 1.5}};
            ASSERT_NE(rig.core.AddRigidBody(14, offCentre), 0u);
            ASSERT_NE(rig.core.AddRigidBody(5, offCentre), 0u);
            RigidBodyRecord link;
            rig.core.GetLinkBody(link, 14);
            ASSERT_DOUBLE_EQ(link.values[9], 2.0 + 1.5);
        }
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 6; ++trial) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = trial % 2 == 0 ? 1 : 0;
            request.tolerance = 1e-24;
            double theta[3];
            ASSERT_TRUE(rig.RandomArms(theta));
            CoordinateJet q0[3];
            for (int i = 0; i < 3; ++i) q0[i] = {theta[i], 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            double tau[3] = {}, rate = 0.0, power = 0.0;
            ASSERT_NO_FATAL_FAILURE(delta_test::EnergyRateAndDrivePower(rig.core, request, q0, tau, rate, power));
            EXPECT_NEAR(power, rate, 1e-6 * (1.0 + std::fabs(rate))) << hook << " " << trial;
        }
    }
}

// At rest under gravity tau_i = dV/dtheta_i (N m), V written from the
// geometry and the forward's platform point.
TEST(RotaryDeltaYDynamics, StaticTorquesAreTheVirtualWorkOfThePotential) {
    rdyd::Rig rig(0.0);
    const CDeltaYModel m = rig.Model();
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    for (int trial = 0; trial < 4; ++trial) {
        double theta[3];
        ASSERT_TRUE(rig.RandomArms(theta));
        CoordinateJet q[3] = {{theta[0], 0, 0, 0}, {theta[1], 0, 0, 0}, {theta[2], 0, 0, 0}};
        double tau[3] = {};
        ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q, tau), 0);
        for (int i = 0; i < 3; ++i) {
            const double h = 1e-6;
            double a[3] = {theta[0], theta[1], theta[2]}, b[3] = {theta[0], theta[1], theta[2]};
            a[i] += h, b[i] -= h;
            const double dv = (rdyd::Potential(m, a, rig.Platform(a)) - rdyd::Potential(m, b, rig.Platform(b))) / (2 * h);
            EXPECT_NEAR(tau[i], 1e-6 * dv, 1e-6 * (1.0 + std::fabs(1e-6 * dv))) << trial << " " << i;
        }
    }
}

// The same statics through a chain's passes over the machine: its link pass
// from the chain's base state (at rest, accelerating at minus gravity), its
// wrench pass with no load at the end.
TEST(RotaryDeltaYDynamics, ChainPassesGiveTheStaticTorques) {
    rdyd::Rig rig(0.0);
    const CDeltaYModel m = rig.Model();
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    for (int trial = 0; trial < 3; ++trial) {
        double theta[3];
        ASSERT_TRUE(rig.RandomArms(theta));
        CalcContext* context = rig.core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        rig.core.CopyContextVector3(*context);
        for (int i = 0; i < 3; ++i) context->dofJets[i] = {theta[i], 0, 0, 0};
        FrameState in;
        FrameStateFromPose(kIdentityFrame, in);
        in.acc.v = {-context->gravityVector[0], -context->gravityVector[1], -context->gravityVector[2]};
        FrameState end;
        ASSERT_EQ(rig.core.ChainLinkPass(*context, in, end), 0);
        double tau[3] = {};
        Twist base = {};
        ASSERT_EQ(rig.core.ChainWrenchPass(*context, Twist{}, tau, base), 0);
        rig.core.GetDofSide()->ReleaseContext(context);
        for (int i = 0; i < 3; ++i) {
            const double h = 1e-6;
            double a[3] = {theta[0], theta[1], theta[2]}, b[3] = {theta[0], theta[1], theta[2]};
            a[i] += h, b[i] -= h;
            const double dv = (rdyd::Potential(m, a, rig.Platform(a)) - rdyd::Potential(m, b, rig.Platform(b))) / (2 * h);
            EXPECT_NEAR(tau[i], 1e-6 * dv, 1e-6 * (1.0 + std::fabs(1e-6 * dv))) << trial << " " << i;
        }
    }
}

TEST(RotaryDeltaYDynamics, WithoutPlatformMassThereIsNoTorqueModel) {
    rdyd::Masses none;
    none.platform = 0.0;
    rdyd::Rig rig(0.0, none);
    EXPECT_FALSE(rig.core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet acs[3] = {{0.3, 0, 0, 0}, {0.2, 0, 0, 0}, {0.1, 0, 0, 0}};
    double torques[3] = {9, 9, 9};
    EXPECT_EQ(rig.core.InverseDynamicsFromAcs(request, acs, torques), rdyd::kNoTorqueModel);
    EXPECT_EQ(torques[0], 9.0);
    // Any mass above 1e-12 kg makes one, and the ACS path then computes.
    rdyd::Masses tiny = none;
    tiny.platform = 2e-12;
    rdyd::Rig light(0.0, tiny);
    EXPECT_TRUE(light.core.HasDynamicsModel());
    double theta[3];
    ASSERT_TRUE(light.RandomArms(theta));
    for (int i = 0; i < 3; ++i) acs[i] = {theta[i], 0.5, 3.0, 0.0};
    EXPECT_EQ(light.core.InverseDynamicsFromAcs(request, acs, torques), 0);
}
