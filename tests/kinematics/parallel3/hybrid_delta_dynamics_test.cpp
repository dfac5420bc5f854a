// The hybrid four-axis delta's dynamics through its core, with masses set on
// the model and a body on the tool: the drive power of all four axes is the
// rate of the link energy along seeded motions (with and without hooks and
// gravity), forward dynamics inverts the inverse, and without a platform
// mass there is no torque model.
#include "kinematics/parallel3/hybrid_delta.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace hybrid_delta_dynamics_test_detail {

using Core = CTrafoCore<KyH4D_3CC>;
constexpr int32_t kNoTorqueModel = static_cast<int32_t>(0x98118120u);

int32_t Configure(Core& core, double hook, double platformMass) {
    auto edit = core.parameters().BeginParameterEdit();
    if (edit.block() == nullptr) return -1;
    CHybridDeltaModel& m = edit.block()->model;
    m.innerArmLength = 200.0, m.outerArmLength = 500.0, m.jointDisplacementLength = 100.0, m.tcpDistanceLength = 50.0;
    m.upperHookLength = hook, m.lowerHookLength = 0.5 * hook;
    m.rotaryAxisOffset = {30.0, 0.0, -80.0};
    m.armAngleOffset = 10.0;
    m.innerMass[0] = 1.2, m.outerMass[0] = 0.6;
    m.platformMass = platformMass;
    m.shaftMass[0] = 0.3, m.shaftLength[0] = 120.0;
    return edit.Commit();
}

struct Rig : delta_test::NodeRig<Core> {
    explicit Rig(double hook, double platformMass = 2.0) : NodeRig(2301) {
        EXPECT_EQ(Configure(core, hook, platformMass), 0);
        EXPECT_EQ(core.Start(), 0);
        // Off the tool axis, so the fourth axis carries inertia and weight.
        const RigidBodyRecord tool = {{900, 700, 500, 10, -20, 30, 1.5 * 40, 1.5 * -25, 1.5 * 10, 1.5}};
        EXPECT_NE(core.AddRigidBody(16, tool), 0u);
    }
    // Arm angles of a seeded Tcp below the base.
    bool RandomAxes(double* q) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        if (!delta_test::DrivesAt(core, {120.0 * u(rng), 120.0 * u(rng), -540.0 + 60.0 * u(rng)}, q)) return false;
        q[3] = 3.0 * u(rng);
        return true;
    }
};

}  // namespace hybrid_delta_dynamics_test_detail

namespace hdd = hybrid_delta_dynamics_test_detail;

}  // namespace

// d/dt (kinetic + potential) by central differences along quadratic axis
// motions equals sum tau_i q_i'.
TEST(HybridDeltaDynamics, DrivePowerIsTheRateOfTheLinkEnergy) {
    for (double hook : {0.0, 12.0}) {
        hdd::Rig rig(hook);
        ASSERT_TRUE(rig.core.HasDynamicsModel());
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 6; ++trial) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = trial % 2 == 0 ? 1 : 0;
            request.tolerance = 1e-24;
            double start[4];
            ASSERT_TRUE(rig.RandomAxes(start));
            CoordinateJet q0[4];
            for (int i = 0; i < 4; ++i) q0[i] = {start[i], 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            double tau[4] = {}, rate = 0.0, power = 0.0;
            ASSERT_NO_FATAL_FAILURE(delta_test::EnergyRateAndDrivePower(rig.core, request, q0, tau, rate, power));
            EXPECT_NEAR(power, rate, 1e-6 * (1.0 + std::fabs(rate))) << hook << " " << trial;
            EXPECT_NE(tau[3], 0.0) << hook << " " << trial;
        }
    }
}

TEST(HybridDeltaDynamics, ForwardDynamicsGivesBackTheAccelerations) {
    for (double hook : {0.0, 12.0}) {
        hdd::Rig rig(hook);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 4; ++trial) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = trial % 2 == 0 ? 1 : 0;
            double start[4];
            ASSERT_TRUE(rig.RandomAxes(start));
            CoordinateJet q[4];
            for (int i = 0; i < 4; ++i) q[i] = {start[i], 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            CoordinateJet back[4];
            ASSERT_NO_FATAL_FAILURE(delta_test::TorquesAndBack(rig.core, request, q, back, 0.0));
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc))) << hook << " " << trial << " " << i;
        }
    }
}

TEST(HybridDeltaDynamics, NoPlatformMassNoTorqueModel) {
    hdd::Rig rig(0.0, 1e-10);
    EXPECT_FALSE(rig.core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[4] = {{0.3, 0, 0, 0}, {0.3, 0, 0, 0}, {0.3, 0, 0, 0}, {0.0, 0, 0, 0}};
    double tau[4] = {};
    EXPECT_EQ(rig.core.InverseDynamicsFromAcs(request, q, tau), hdd::kNoTorqueModel);
}
