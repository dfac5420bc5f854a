// The equal-arm rotary delta: known poses, its parameter check in order,
// the turned-pose refusal and its reduction, seeded round trips (with hooks
// within the request's tolerance), the chart Jacobian against differences
// of the forward, static torques of a Tcp load by virtual work, the drives'
// power in motion against the rate of the energy, the link bodies' energy
// against the machine's summed by hand, and the forward dynamics inverting
// the closed-form torques.
#include "kinematics/parallel3/rotary_delta.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {
namespace rotary_delta_test_detail {

using Core = CTrafoCore<KyP3D_3Cdelta>;
using Block = CKinParamBlock<CDeltaEqualArmsModel>;
using Context = parallel_test::OrderContext<Core>;
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);

struct Params {
    double inner = 200.0, outer = 500.0, joint = 100.0, tcp = 50.0;
    double upperHook = 0.0, lowerHook = 0.0;
    double innerMass = 0.0, outerMass = 0.0, stickMass = 0.0, driveInertia = 0.0;
    double stickBodyMass = 0.0, stickBodyCentre = 0.0, stickBodyInertia = 0.0;
};

void Write(CDeltaEqualArmsModel& m, const Params& p) {
    m.innerArmLength = p.inner;
    m.outerArmLength = p.outer;
    m.jointDisplacementParam = p.joint;
    m.tcpDistanceParam = p.tcp;
    m.upperHookLength = p.upperHook;
    m.lowerHookLength = p.lowerHook;
    m.innerArmMass = p.innerMass;
    m.outerArmMass = p.outerMass;
    m.stickMass = p.stickMass;
    m.driveInertia = p.driveInertia;
    m.stickBodyMass = p.stickBodyMass;
    m.stickBodyCentre = p.stickBodyCentre;
    m.stickBodyInertia = p.stickBodyInertia;
}

struct Rig : delta_test::NodeRig<Core> {
    explicit Rig(const Params& p = {}) : NodeRig(2302) {
        {
            auto edit = core.parameters().BeginParameterEdit();
            EXPECT_NE(edit.block(), nullptr);
            if (edit.block() != nullptr) Write(edit.block()->model, p);
            EXPECT_EQ(edit.Commit(), 0);
        }
        EXPECT_EQ(core.Start(), 0);
    }
    int32_t Forward(const CoordinateJet* q, FrameState& out, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
        Context side(core, orders);
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
        const int32_t code = core.GetDofSide()->Forward(*side.context);
        out = side.context->mechanismFrameState;
        return code;
    }
    int32_t Inverse(const FrameState& s, CoordinateJet* q, uint32_t reduce = 0, double tolerance = 1e-8,
                    std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
        Context side(core, orders);
        side.request.workspaceHandling = reduce;
        side.request.tolerance = tolerance;
        side.context->toolFrameState = s;
        const int32_t code = core.GetDofSide()->Inverse(*side.context);
        for (int i = 0; i < 3; ++i) q[i] = side.context->dofJets[i];
        return code;
    }
};

// The drives at rest under a random Tcp point of the workspace.
void RestingAtRandom(Rig& rig, std::uniform_real_distribution<double>& u, CoordinateJet* q) {
    const FrameState target =
        delta_test::PointState({120.0 * u(rig.rng), 120.0 * u(rig.rng), -470.0 + 50.0 * u(rig.rng)});
    ASSERT_EQ(rig.Inverse(target, q, 0, 1e-8, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) q[i].vel = q[i].acc = q[i].jerk = 0.0;
}

using delta_test::Norm;
using delta_test::PointState;

Vec3 RandomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {120.0 * u(rng), 120.0 * u(rng), -470.0 + 60.0 * u(rng)};
}

}  // namespace rotary_delta_test_detail

namespace rd = rotary_delta_test_detail;

}  // namespace

TEST(RotaryDelta, KnownPosesAndBack) {
    rd::Rig rig;
    CoordinateJet q[3] = {};
    FrameState out;
    ASSERT_EQ(rig.Forward(q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.z, -433.0127018922193, 1e-9);

    const double theta[3] = {0.1, 0.2, 0.3};
    for (int i = 0; i < 3; ++i) q[i] = {theta[i], 0.0, 0.0, 0.0};
    ASSERT_EQ(rig.Forward(q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 38.43181435740194, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 22.527389331604407, 1e-9);
    EXPECT_NEAR(out.pose.t.z, -472.9050953617059, 1e-9);
    CoordinateJet back[3] = {};
    ASSERT_EQ(rig.Inverse(rd::PointState(out.pose.t), back, 0, 1e-8, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, theta[i], 1e-12) << i;

    // Equal drive angles put the Tcp on the base axis.
    for (int i = 0; i < 3; ++i) q[i] = {0.4, 0.0, 0.0, 0.0};
    ASSERT_EQ(rig.Forward(q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 0.0, 1e-9);
    EXPECT_LT(out.pose.t.z, 0.0);
}

// One fault at a time on a valid set, in the check's order; two faults give
// the earlier message; NaN fails; a negative stick body mass or drive
// inertia passes.
TEST(RotaryDelta, ParameterCheckGivesTheFirstFailingMessage) {
    const std::string head = "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)!";
    struct Case {
        void (*edit)(CDeltaEqualArmsModel&);
        const char* tail;
    };
    const Case cases[] = {
        {[](CDeltaEqualArmsModel& m) { m.innerArmLength = 0.0; }, " Inner arm length must be > 0!"},
        {[](CDeltaEqualArmsModel& m) { m.outerArmLength = 0.0; }, " Outer arm length must be > 0!"},
        {[](CDeltaEqualArmsModel& m) { m.jointDisplacementParam = -1.0; }, " Joint displacement must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.tcpDistanceParam = -1.0; }, " Tcp distance must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.upperHookLength = -1.0; }, " Upper hook length must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.lowerHookLength = -1.0; }, " Lower hook length must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.outerArmLength = 250.0; }, ""},  // 250 + 50 <= 100 + 200
        {[](CDeltaEqualArmsModel& m) { m.innerArmMass = -1.0; }, " Inner arm mass must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.outerArmMass = -1.0; }, " Outer arm mass must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.linkMass = -1.0; }, " Link mass must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.stickMass = -1.0; }, " Stick mass must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.stickBodyCentre = -1.0; }, ""},
        {[](CDeltaEqualArmsModel& m) { m.stickBodyInertia = -1.0; }, ""},
        {[](CDeltaEqualArmsModel& m) { m.innerArmLength = std::numeric_limits<double>::quiet_NaN(); },
         " Inner arm length must be > 0!"},
        {[](CDeltaEqualArmsModel& m) { m.stickMass = std::numeric_limits<double>::quiet_NaN(); },
         " Stick mass must not be negative!"},
        {[](CDeltaEqualArmsModel& m) { m.tcpDistanceParam = -1.0, m.stickMass = -1.0; },
         " Tcp distance must not be negative!"},
    };
    for (const Case& c : cases) {
        CDeltaEqualArmsModel m;
        rd::Write(m, {});
        const char* message = nullptr;
        ASSERT_EQ(m.ParameterCheck(&message), 0);
        c.edit(m);
        EXPECT_EQ(m.ParameterCheck(&message), rd::kInvalid) << c.tail;
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), head + c.tail);
    }
    CDeltaEqualArmsModel m;
    rd::Write(m, {});
    m.stickBodyMass = -2.0;
    m.driveInertia = -3.0;
    EXPECT_EQ(m.ParameterCheck(nullptr), 0);
}

TEST(RotaryDelta, FreshCoreFailsUntilTheInnerArmIsSet) {
    rd::Core core;
    EXPECT_EQ(core.Start(), rd::kInvalid);
    rd::Context side(core, {1, 0, 0, 0});
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98110712u));
}

TEST(RotaryDelta, DerivedArmsAreEqualAndTurnTogether) {
    CDeltaEqualArmsModel m;
    rd::Params p;
    p.upperHook = 3.0;
    p.lowerHook = 4.0;
    p.stickBodyInertia = 2e-6;
    rd::Write(m, p);
    m.linkMass = 1.5;
    m.armAngleOffset = 30.0;
    ASSERT_EQ(m.DerivedValues(), 0);
    for (int i = 0; i < 3; ++i) {
        const double a = (120.0 * i + 30.0) * kDeltaDegToRad;
        EXPECT_NEAR(m.armCos[i], std::cos(a), 1e-15);
        EXPECT_NEAR(m.armSin[i], std::sin(a), 1e-15);
        EXPECT_NEAR(m.armFrame[i].t.x, 100.0 * std::cos(a), 1e-12);
        EXPECT_NEAR(m.tcpOffset[i].y, 50.0 * std::sin(a), 1e-12);
        EXPECT_EQ(m.innerLength[i], 200.0);
        EXPECT_EQ(m.hookSum[i], 7.0);
        EXPECT_EQ(m.hookFlag[i], 1);
    }
    EXPECT_EQ(m.outerReach, 507.0);
    EXPECT_EQ(m.hasStickBody, 1);
    EXPECT_EQ(m.tcpMassCopy[0], 1.5);
    EXPECT_EQ(m.tcpMassCopy[1], 1.5);
}

TEST(RotaryDelta, TurnedPoseIsRefusedUnlessReducedToItsTranslation) {
    rd::Rig rig;
    const Vec3 p{38.43181435740194, 22.527389331604407, -472.9050953617059};
    FrameState turned = rd::PointState(p);
    RotationAboutZ(turned.pose.R, 1e-3);
    CoordinateJet q[3] = {};
    EXPECT_EQ(rig.Inverse(turned, q), rd::kOutside);
    FrameState spinning = rd::PointState(p);
    spinning.vel.w = {0.0, 0.0, 1e-3};
    spinning.vel.v = {10.0, -5.0, 3.0};
    EXPECT_EQ(rig.Inverse(spinning, q), rd::kOutside);

    // With the reduction: the drive motion of the origin's own motion.
    turned.vel = spinning.vel;
    Vec3 vp, ap;
    OriginVelAccOfFrameState(turned, vp, ap);
    FrameState translated = rd::PointState(p);
    translated.vel.v = vp;
    translated.acc.v = ap;
    CoordinateJet plain[3] = {};
    ASSERT_EQ(rig.Inverse(translated, plain), 0);
    ASSERT_EQ(rig.Inverse(turned, q, 1), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(q[i].pos, (0.1 + 0.1 * i), 1e-12) << i;
        EXPECT_NEAR(q[i].vel, plain[i].vel, 1e-12) << i;
    }
}

// forward(inverse(p)) = p to jerk; with hooks within the request tolerance
// on the drive angles.
TEST(RotaryDelta, SeededRoundTrips) {
    for (double hook : {0.0, 15.0}) {
        rd::Params p;
        p.upperHook = hook;
        p.lowerHook = 0.5 * hook;
        rd::Rig rig(p);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 8; ++trial) {
            FrameState s = rd::PointState({120.0 * u(rig.rng), 120.0 * u(rig.rng), -470.0 + 60.0 * u(rig.rng)});
            s.vel.v = {100.0 * u(rig.rng), 100.0 * u(rig.rng), 100.0 * u(rig.rng)};
            s.acc.v = {1e3 * u(rig.rng), 1e3 * u(rig.rng), 1e3 * u(rig.rng)};
            s.jerk.v = {1e4 * u(rig.rng), 1e4 * u(rig.rng), 1e4 * u(rig.rng)};
            CoordinateJet q[3] = {};
            ASSERT_EQ(rig.Inverse(s, q, 0, 1e-24), 0) << trial;
            FrameState out;
            ASSERT_EQ(rig.Forward(q, out), 0) << trial;
            const double tol = hook == 0.0 ? 1e-9 : 1e-7;
            EXPECT_NEAR(rd::Norm(out.pose.t - s.pose.t), 0.0, tol) << hook << " " << trial;
            EXPECT_NEAR(rd::Norm(out.vel.v - s.vel.v), 0.0, 100.0 * tol) << hook << " " << trial;
            EXPECT_NEAR(rd::Norm(out.acc.v - s.acc.v), 0.0, 1e4 * tol) << hook << " " << trial;
            EXPECT_NEAR(rd::Norm(out.jerk.v - s.jerk.v), 0.0, 1e6 * tol) << hook << " " << trial;
            translating_test::ExpectChartJacobianMatchesForward(rig.core, q, 1e-6, 1e-4);
        }
    }
}

// A Tcp load alone at rest: the drive torques hold its weight,
// tau = -J^T (0, 0, -g m) * 0.001 with J the chart Jacobian (mm/rad).
TEST(RotaryDeltaDynamics, TcpLoadAtRestIsHeldByTheJacobianTranspose) {
    rd::Params p;
    p.stickMass = 2.5;
    rd::Rig rig(p);
    ASSERT_TRUE(rig.core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 5; ++trial) {
        CoordinateJet q[3] = {};
        ASSERT_NO_FATAL_FAILURE(rd::RestingAtRandom(rig, u, q));
        double tau[3] = {};
        ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q, tau), 0);
        const double at[3] = {q[0].pos, q[1].pos, q[2].pos};
        RtVector<double> jac;
        ASSERT_EQ(rig.core.GetChartJacobian(at, jac), 0);
        const double fz = -9.80665 * p.stickMass;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(tau[i], -jac[1 + 6 + i] * fz * 0.001, 1e-9) << trial << " " << i;
    }
    // Massless, it still has a model: the closed form always applies.
    rd::Rig empty;
    EXPECT_TRUE(empty.core.HasDynamicsModel());
}

// Inner arms and drives only, no Tcp load: at rest each drive holds its
// arm's weight, tau = -(L 0.001 / 3) m g cos(theta); the forward dynamics
// gives the accelerations of the drive inertias back from the torques.
TEST(RotaryDeltaDynamics, ArmMassesAndDriveInertiasAloneAreAModel) {
    rd::Params p;
    p.innerMass = 1.2, p.driveInertia = 800.0;
    rd::Rig rig(p);
    ASSERT_TRUE(rig.core.HasDynamicsModel());
    const KinEvalRequest request = KinematicDefaultRequest();
    const double hold = p.inner * 0.001 / 3.0 * p.innerMass * 9.80665;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 6; ++trial) {
        CoordinateJet q[3] = {};
        ASSERT_NO_FATAL_FAILURE(rd::RestingAtRandom(rig, u, q));
        double tau[3] = {};
        ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q, tau), 0) << trial;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(tau[i], -hold * std::cos(q[i].pos), 1e-9) << trial << " " << i;
        // Those torques hold the arms still; more torque turns the drive inertia.
        const double wanted[3] = {3.0 * u(rig.rng), 3.0 * u(rig.rng), 3.0 * u(rig.rng)};
        double drive[3];
        for (int i = 0; i < 3; ++i) drive[i] = tau[i] + p.driveInertia * 1e-6 * wanted[i];
        for (const bool still : {true, false}) {
            CoordinateJet back[3];
            for (int i = 0; i < 3; ++i) back[i] = {q[i].pos, 0.0, -77.0, 0.0};
            ASSERT_EQ(rig.core.ForwardDynamicsFromDofs(request, back, still ? tau : drive), 0) << trial;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].acc, still ? 0.0 : wanted[i], 1e-9) << trial << " " << i;
        }
    }
}

// The torques of a motion give back its accelerations, with every mass,
// the drive inertia and the stick body, with and without hooks, whatever
// the request's gravity flag says.
TEST(RotaryDeltaDynamics, ForwardDynamicsGivesBackTheAccelerations) {
    for (double hook : {0.0, 12.0}) {
        rd::Params p;
        p.upperHook = hook;
        p.innerMass = 1.2, p.outerMass = 0.4, p.stickMass = 2.0, p.driveInertia = 800.0;
        p.stickBodyMass = 0.7, p.stickBodyCentre = 80.0, p.stickBodyInertia = 0.01;
        rd::Rig rig(p);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int trial = 0; trial < 6; ++trial) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = trial % 2 == 0 ? 1 : 0;
            CoordinateJet q[3] = {};
            ASSERT_EQ(rig.Inverse(rd::PointState({100.0 * u(rig.rng), 100.0 * u(rig.rng), -470.0 + 50.0 * u(rig.rng)}),
                                  q, 0, 1e-8, {1, 0, 0, 0}),
                      0);
            for (CoordinateJet& j : q) j = {j.pos, 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            CoordinateJet back[3];
            ASSERT_NO_FATAL_FAILURE(delta_test::TorquesAndBack(rig.core, request, q, back, 5.0));
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc))) << hook << " " << trial;
                EXPECT_EQ(back[i].vel, q[i].vel);
            }
        }
    }
}

// Every parameter id reaches its field through a validated commit; the two
// empty ids are known and store nothing; a set axis id needs a configuration; a failed
// commit keeps the active model.
TEST(RotaryDelta, ParameterIdsReachTheirFields) {
    rd::Rig rig;
    struct Case {
        uint32_t id;
        double value;
        double CDeltaEqualArmsModel::*field;
    };
    const Case cases[] = {
        {0x05010020, 210.0, &CDeltaEqualArmsModel::innerArmLength},
        {0x05010021, 520.0, &CDeltaEqualArmsModel::outerArmLength},
        {0x05010022, 90.0, &CDeltaEqualArmsModel::jointDisplacementParam},
        {0x05010023, 40.0, &CDeltaEqualArmsModel::tcpDistanceParam},
        {0x05010025, 3.0, &CDeltaEqualArmsModel::upperHookLength},
        {0x05010026, 2.0, &CDeltaEqualArmsModel::lowerHookLength},
        {0x05010120, 15.0, &CDeltaEqualArmsModel::armAngleOffset},
        {0x05010040, 1.1, &CDeltaEqualArmsModel::innerArmMass},
        {0x05010041, 0.4, &CDeltaEqualArmsModel::outerArmMass},
        {0x05010042, 0.3, &CDeltaEqualArmsModel::linkMass},
        {0x05010043, 2.2, &CDeltaEqualArmsModel::stickMass},
        {0x05010044, -0.5, &CDeltaEqualArmsModel::stickBodyMass},
        {0x05010024, 70.0, &CDeltaEqualArmsModel::stickBodyCentre},
        {0x05010050, 900.0, &CDeltaEqualArmsModel::driveInertia},
        {0x05010051, 0.02, &CDeltaEqualArmsModel::stickBodyInertia},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rig.core.SetCoreParameter(c.id, sizeof c.value, &c.value), 0) << std::hex << c.id;
        ActiveModelGuard<rd::Block> guard(rig.core.parameters());
        EXPECT_EQ(guard->model.*c.field, c.value) << std::hex << c.id;
    }
    {
        ActiveModelGuard<rd::Block> guard(rig.core.parameters());
        const CDeltaEqualArmsModel& m = guard->model;
        EXPECT_EQ(m.innerLength[2], 210.0);
        EXPECT_EQ(m.hookSum[1], 5.0);
        EXPECT_EQ(m.platformMass, 2.2);
        EXPECT_EQ(m.tcpMassCopy[1], 0.3);
        // The link bodies: each arm's rods, the platform disc of the Tcp load.
        EXPECT_DOUBLE_EQ(m.GetLinkBody(7).values[9], 1.1);
        EXPECT_DOUBLE_EQ(m.GetLinkBody(9).values[9], 0.4);
        EXPECT_NEAR(m.GetLinkBody(14).values[2], 2.2 * 40.0 * 40.0 / 2.0, 1e-9);
    }
    const double one = 1.0;
    EXPECT_EQ(rig.core.SetCoreParameter(0x05010060, 0, &one), 0);
    EXPECT_EQ(rig.core.SetCoreParameter(0x05010061, 0, &one), 0);
    EXPECT_NE(rig.core.SetCoreParameter(0x05010062, sizeof one, &one), 0);
    const uint32_t axis = 0x1234;
    EXPECT_EQ(rig.core.SetCoreParameter(0x05010071, sizeof axis, &axis), kTrafoNotAttached);
    const double bad = -1.0;
    EXPECT_EQ(rig.core.SetCoreParameter(0x05010041, sizeof bad, &bad), rd::kInvalid);
    ActiveModelGuard<rd::Block> guard(rig.core.parameters());
    EXPECT_EQ(guard->model.outerArmMass, 0.4);
    EXPECT_EQ(guard->model.axisId[1], 0u);
}

// The forward's twists to jerk against differences of its positions along
// a cubic drive motion, closed form and refined.
TEST(RotaryDelta, ForwardJetsMatchFiniteDifferences) {
    for (double hook : {0.0, 15.0}) {
        rd::Params p;
        p.upperHook = hook;
        rd::Rig rig(p);
        const CoordinateJet q0[3] = {{0.3, 0.9, -0.3, 0.2}, {0.4, 1.1, -0.4, 0.5}, {0.2, -0.7, 0.6, -0.1}};
        const auto at = [&](double t) {
            CoordinateJet q[3];
            for (int i = 0; i < 3; ++i)
                q[i] = {q0[i].pos + t * (q0[i].vel + t * (0.5 * q0[i].acc + t * q0[i].jerk / 6.0)), 0.0, 0.0, 0.0};
            rd::Context side(rig.core, {1, 0, 0, 0});
            side.request.tolerance = 1e-28;
            for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
            EXPECT_EQ(rig.core.GetDofSide()->Forward(*side.context), 0);
            return side.context->mechanismFrameState.pose.t;
        };
        FrameState out;
        {
            rd::Context side(rig.core, {1, 1, 1, 1});
            side.request.tolerance = 1e-28;
            for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q0[i];
            ASSERT_EQ(rig.core.GetDofSide()->Forward(*side.context), 0);
            out = side.context->mechanismFrameState;
        }
        const double h = 1e-3, k = 1e-2;
        const Vec3 p0 = at(0.0), p1 = at(h), m1 = at(-h), p2 = at(2 * h), m2 = at(-2 * h);
        const Vec3 vel = (1.0 / (12 * h)) * (8.0 * (p1 - m1) - (p2 - m2));
        const Vec3 acc = (1.0 / (12 * h * h)) * (16.0 * (p1 + m1) - (p2 + m2) - 30.0 * p0);
        const Vec3 jerk = (1.0 / (2 * k * k * k)) * (at(2 * k) - 2.0 * at(k) + 2.0 * at(-k) - at(-2 * k));
        EXPECT_LT(rd::Norm(out.vel.v - vel), 1e-5) << hook;
        EXPECT_LT(rd::Norm(out.acc.v - acc), 1e-3) << hook;
        EXPECT_LT(rd::Norm(out.jerk.v - jerk), 1e-1 * (1.0 + rd::Norm(jerk))) << hook;
        EXPECT_LT(rd::Norm(out.vel.w), 1e-12) << hook;
    }
}

// Without masses and drive inertia the torques are zero and the forward
// dynamics meets a singular matrix.
TEST(RotaryDeltaDynamics, MasslessArmsGiveZeroTorquesAndASingularMatrix) {
    rd::Rig rig;
    rd::Context side(rig.core, {1, 1, 1, 0});
    ActiveModelGuard<rd::Block> guard(rig.core.parameters());
    CoordinateJet q[3] = {{0.3, 0.9, -3.0, 0.0}, {0.4, 1.1, 4.0, 0.0}, {0.2, -0.7, 6.0, 0.0}};
    double tau[3] = {1.0, 1.0, 1.0};
    ASSERT_EQ(KyP3D_3Cdelta::InverseDynamics(guard->model, q, tau, *side.context), 0);
    for (double t : tau) EXPECT_EQ(t, 0.0);
    const double drive[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(KyP3D_3Cdelta::ForwardDynamics(guard->model, drive, q, *side.context),
              static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(KyP3D_3Cdelta::InverseDynamics(guard->model, nullptr, tau, *side.context), kRotaryDeltaMissingInput);
}

// The inverse's arm jets and the passive jets to jerk against central
// differences along seeded Tcp motions, closed form and with hooks.
TEST(RotaryDelta, InverseAndPassiveJetsMatchFiniteDifferences) {
    for (double hook : {0.0, 15.0}) {
        rd::Params p;
        p.upperHook = hook;
        rd::Rig rig(p);
        delta_test::ExpectJetsMatchFiniteDifferences(rig.core, hook, 11, rd::RandomPoint);
        delta_test::ExpectPassiveJetsMatchFiniteDifferences(rig.core, {30, -40, -470});
    }
}

// In motion the drives' power is the rate of the machine's energy: the Tcp
// load a point mass, each outer arm a thin rod between its elbow and its
// platform joint (kinetic energy m/6 (a^2 + a.b + b^2) of its end speeds),
// both under gravity; energies from positions and rates of the forward,
// differenced along a drive motion of constant accelerations, with the
// arms turned by their offset too.
TEST(RotaryDeltaDynamics, DrivePowerIsTheRateOfTheEnergyInMotion) {
    for (const double offset : {0.0, 25.0}) {
        rd::Params p;
        p.stickMass = 2.0, p.outerMass = 0.4;
        rd::Rig rig(p);
        {
            auto edit = rig.core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            edit.block()->model.armAngleOffset = offset;
            ASSERT_EQ(edit.Commit(), 0);
        }
        const double g = 9806.65, inner = p.inner;
        double azimuth[3];
        for (int k = 0; k < 3; ++k) azimuth[k] = (120.0 * k + offset) * 0.017453292519943295;
        const auto energy = [&](const CoordinateJet* q) {
            FrameState s;
            EXPECT_EQ(rig.Forward(q, s, {1, 1, 0, 0}), 0);
            const Vec3 v = s.vel.v;
            double e = 0.5 * p.stickMass * Dot(v, v) + p.stickMass * g * s.pose.t.z;
            for (int k = 0; k < 3; ++k) {
                const Vec3 r = {std::cos(azimuth[k]), std::sin(azimuth[k]), 0.0}, z = {0.0, 0.0, 1.0};
                const double c = std::cos(q[k].pos), sn = std::sin(q[k].pos), w = q[k].vel;
                const Vec3 elbow = (p.joint + inner * c) * r - (inner * sn) * z;
                const Vec3 elbowVel = (-inner * sn * w) * r - (inner * c * w) * z;
                const Vec3 joint = s.pose.t + p.tcp * r;
                e += p.outerMass / 6.0 * (Dot(elbowVel, elbowVel) + Dot(elbowVel, v) + Dot(v, v));
                e += p.outerMass * g * 0.5 * (elbow.z + joint.z);
            }
            return 1e-6 * e;
        };
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const KinEvalRequest request = KinematicDefaultRequest();
        for (int trial = 0; trial < 6; ++trial) {
            CoordinateJet q0[3] = {};
            ASSERT_NO_FATAL_FAILURE(rd::RestingAtRandom(rig, u, q0));
            for (CoordinateJet& j : q0) j = {j.pos, 2.0 * u(rig.rng), 20.0 * u(rig.rng), 0.0};
            double tau[3] = {};
            ASSERT_EQ(rig.core.InverseDynamicsFromDofs(request, q0, tau), 0) << trial;
            const auto at = [&](double t) {
                CoordinateJet q[3];
                for (int i = 0; i < 3; ++i)
                    q[i] = {q0[i].pos + t * (q0[i].vel + 0.5 * t * q0[i].acc), q0[i].vel + t * q0[i].acc, 0.0, 0.0};
                return energy(q);
            };
            const double h = 1e-4;
            const double rate = (8.0 * (at(h) - at(-h)) - (at(2 * h) - at(-2 * h))) / (12.0 * h);
            const double power = tau[0] * q0[0].vel + tau[1] * q0[1].vel + tau[2] * q0[2].vel;
            EXPECT_NEAR(power, rate, 1e-6 * (1.0 + std::fabs(rate))) << offset << " " << trial;
        }
    }
}

// The energy of the link bodies (inner and outer arm rods, the platform
// disc of the Tcp load) at moving drives against the same machine summed by
// hand: each inner arm a rod turning about its drive joint (m L^2 / 3), each
// outer arm a thin rod between its elbow and its platform joint, the load a
// point mass at the Tcp, all under gravity.
TEST(RotaryDeltaDynamics, LinkEnergyIsTheMachinesEnergy) {
    rd::Params p;
    p.innerMass = 1.2, p.outerMass = 0.4, p.stickMass = 2.0;
    rd::Rig rig(p);
    const double g = 9806.65, inner = p.inner;
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 6; ++trial) {
        CoordinateJet q[3] = {};
        ASSERT_NO_FATAL_FAILURE(rd::RestingAtRandom(rig, u, q));
        for (CoordinateJet& j : q) j.vel = 2.0 * u(rig.rng);
        FrameState s;
        ASSERT_EQ(rig.Forward(q, s, {1, 1, 0, 0}), 0);
        const Vec3 v = s.vel.v;
        double kinetic = 0.5 * p.stickMass * Dot(v, v), potential = p.stickMass * g * s.pose.t.z;
        for (int k = 0; k < 3; ++k) {
            const double a = 2.0943951023931957 * k;
            const Vec3 r = {std::cos(a), std::sin(a), 0.0}, z = {0.0, 0.0, 1.0};
            const double c = std::cos(q[k].pos), sn = std::sin(q[k].pos), w = q[k].vel;
            const Vec3 elbow = (p.joint + inner * c) * r - (inner * sn) * z;
            const Vec3 elbowVel = (-inner * sn * w) * r - (inner * c * w) * z;
            kinetic += 0.5 * (p.innerMass * inner * inner / 3.0) * w * w;
            potential += p.innerMass * g * (-0.5 * inner * sn);
            kinetic += p.outerMass / 6.0 * (Dot(elbowVel, elbowVel) + Dot(elbowVel, v) + Dot(v, v));
            potential += p.outerMass * g * 0.5 * (elbow.z + s.pose.t.z);
        }
        double linkKinetic = 0.0, linkPotential = 0.0;
        ASSERT_EQ(rig.core.EnergyFromDofs(request, q, linkKinetic, linkPotential), 0) << trial;
        EXPECT_NEAR(linkKinetic, 1e-6 * kinetic, 1e-9 * (1.0 + 1e-6 * kinetic)) << trial;
        EXPECT_NEAR(linkPotential, 1e-6 * potential, 1e-9 * (1.0 + std::fabs(1e-6 * potential))) << trial;
    }
}
