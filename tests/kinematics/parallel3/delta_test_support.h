// What the tests of the rotary deltas share: forward and inverse of a class
// core in a context with order flags, the active model, a translating
// platform state, seeded round trips against the arm constraints a test
// writes, the link frames of the passive joints, a refinement refused at
// its iteration limit, the jets of both directions against finite
// differences along polynomial platform motions, a core on a node of a
// stand-in configuration, the link energy with its rate along quadratic
// drive motions, and the inverse dynamics handed to the forward dynamics.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>

namespace delta_test {

inline double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// Identity rotation at p, at rest.
inline FrameState PointState(const Vec3& p) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = p;
    return s;
}

// The translating state at t of p0 + v t + a t^2 / 2 + j t^3 / 6.
inline FrameState CubicPointState(const Vec3& p0, const Vec3& v, const Vec3& a, const Vec3& j, double t) {
    FrameState s = PointState(p0 + t * v + (0.5 * t * t) * a + (t * t * t / 6.0) * j);
    s.vel.v = v + t * a + (0.5 * t * t) * j;
    s.acc.v = a + t * j;
    s.jerk.v = j;
    return s;
}

using trafo_test::ActiveModel;

// The mechanism frame state at the DOF jets.
template <class Core>
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, std::initializer_list<uint8_t> orders = {1, 1, 1, 1},
                uint32_t limit = 50) {
    parallel_test::OrderContext<Core> side(core, orders);
    side.request.iterationLimit = limit;
    for (uint32_t i = 0; i < Core::kDofCount; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->mechanismFrameState;
    return code;
}

// The DOF jets of a frame state, starting from `q`.
template <class Core>
int32_t Inverse(Core& core, const FrameState& state, CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    parallel_test::OrderContext<Core> side(core, orders);
    side.context->toolFrameState = state;
    for (uint32_t i = 0; i < Core::kDofCount; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (uint32_t i = 0; i < Core::kDofCount; ++i) q[i] = side.context->dofJets[i];
    return code;
}

// 25 seeded platform points from `randomPoint`: the inverse closes every
// arm (`residual(i, theta, p)`, the arm's constraint written by the test),
// the forward gives the point back, unturned.
template <class Core, class RandomPoint, class Residual>
void ExpectSeededRoundTripsCloseEveryArm(Core& core, uint32_t seed, RandomPoint randomPoint, Residual residual) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 25; ++k) {
        const Vec3 p = randomPoint(rng);
        CoordinateJet q[3] = {};
        ASSERT_EQ(Inverse(core, PointState(p), q, {1, 0, 0, 0}), 0) << k;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(residual(i, q[i].pos, p), 0.0, 1e-9) << k << " " << i;
        FrameState out;
        ASSERT_EQ(Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(Norm(out.pose.t - p), 1e-9) << k;
        EXPECT_TRUE(IsIdentityFrame({out.pose.R, {0, 0, 0}}));
    }
}

// At 10 seeded platform points: the link frames composed from the passive
// joints put each outer arm from its elbow onto its platform joint and end
// the stick at the platform.
template <class Core, class RandomPoint>
void ExpectPassiveJointsCloseTheLinkFrames(Core& core, RandomPoint randomPoint) {
    const typename Core::Model m = ActiveModel(core);
    std::mt19937 rng(11);
    for (int k = 0; k < 10; ++k) {
        const Vec3 p = randomPoint(rng);
        CoordinateJet q[3] = {};
        ASSERT_EQ(Inverse(core, PointState(p), q, {1, 0, 0, 0}), 0);
        const double theta[3] = {q[0].pos, q[1].pos, q[2].pos};
        double passive[kDeltaPassiveCount];
        ASSERT_EQ(KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, p, passive), 0);
        Frame3x4 poses[kDeltaLinkCount];
        ASSERT_EQ(KyP3D_3CdeltaY::ComputeLinkFrames(m, theta, passive, poses), 0);
        for (int i = 0; i < 3; ++i) {
            Frame3x4 f = poses[1 + 3 * i];
            PostMultiplyFrame(f, poses[2 + 3 * i]);
            PostMultiplyFrame(f, poses[3 + 3 * i]);
            const Vec3 x{f.R(0, 0), f.R(1, 0), f.R(2, 0)};
            EXPECT_LT(Norm(f.t + m.outerLength[i] * x - (p + m.tcpOffset[i])), 1e-9) << k << " " << i;
        }
        Frame3x4 stick = poses[10];
        for (int e = 11; e <= 14; ++e) PostMultiplyFrame(stick, poses[e]);
        EXPECT_LT(trafo_test::MaxPoseDiff(stick, {kIdentityFrame.R, p}), 1e-9) << k;
    }
}

// The arm jets of point p to acceleration, then a refined forward allowed
// `limit` steps: 0x98118F83, the DOF jets as they were.
template <class Core>
void ExpectRefusedRefinementRestoresTheArmJets(Core& core, const Vec3& p, uint32_t limit) {
    CoordinateJet q[3] = {};
    ASSERT_EQ(Inverse(core, PointState(p), q), 0);
    parallel_test::OrderContext<Core> side(core, {1, 1, 0, 0});
    side.request.iterationLimit = limit;
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kDeltaNotConverged);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&side.context->dofJets[i], &q[i], sizeof q[i]), 0) << i;
}

// Jets of both directions along seeded cubic Tcp motions from
// `randomPoint` against central differences of the next lower order; the
// forward at the inverse's arm jets gives the motion back.
template <class Core, class RandomPoint>
void ExpectJetsMatchFiniteDifferences(Core& core, double hook, uint32_t seed, RandomPoint randomPoint) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 6; ++k) {
        const Vec3 p0 = randomPoint(rng);
        const Vec3 v{30 * u(rng), 30 * u(rng), 30 * u(rng)}, a{20 * u(rng), 20 * u(rng), 20 * u(rng)},
            j{10 * u(rng), 10 * u(rng), 10 * u(rng)};
        auto state = [&](double t) { return CubicPointState(p0, v, a, j, t); };
        const double h = 1e-5;
        CoordinateJet q[Core::kDofCount] = {}, qp[Core::kDofCount] = {}, qm[Core::kDofCount] = {};
        ASSERT_EQ(Inverse(core, state(0.0), q), 0);
        ASSERT_EQ(Inverse(core, state(h), qp), 0);
        ASSERT_EQ(Inverse(core, state(-h), qm), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(q[i].vel, (qp[i].pos - qm[i].pos) / (2 * h), 1e-6) << hook << " " << k << " " << i;
            EXPECT_NEAR(q[i].acc, (qp[i].vel - qm[i].vel) / (2 * h), 1e-6) << hook << " " << k << " " << i;
            EXPECT_NEAR(q[i].jerk, (qp[i].acc - qm[i].acc) / (2 * h), 1e-5) << hook << " " << k << " " << i;
        }
        FrameState out;
        ASSERT_EQ(Forward(core, q, out), 0);
        const FrameState truth = state(0.0);
        const double tol = hook == 0.0 ? 1e-7 : 1e-6;
        EXPECT_LT(Norm(out.pose.t - truth.pose.t), tol) << k;
        EXPECT_LT(Norm(out.vel.v - truth.vel.v), tol) << k;
        EXPECT_LT(Norm(out.acc.v - truth.acc.v), 10 * tol) << k;
        EXPECT_LT(Norm(out.jerk.v - truth.jerk.v), 100 * tol) << k;
        EXPECT_LT(Norm(out.vel.w), 1e-12);
    }
}

// Drive positions of a platform point (false where the inverse refuses it);
// the DOFs after the arms stay 0.
template <class Core>
bool DrivesAt(Core& core, const Vec3& p, double* q) {
    CoordinateJet jets[Core::kDofCount] = {};
    if (Inverse(core, PointState(p), jets, {1, 0, 0, 0}) < 0) return false;
    for (uint32_t i = 0; i < Core::kDofCount; ++i) q[i] = jets[i].pos;
    return true;
}

// A class core on a node of a stand-in configuration (the dynamics want a
// node that stands alone) and the seeded generator of a test's samples.
template <class Core>
struct NodeRig {
    explicit NodeRig(uint32_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
    }
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    Core core;
    std::mt19937 rng;
};

// The passive joint jets along a cubic Tcp motion from p0 against central
// differences of their next lower order; the platform is the Tcp less
// `toolOffset` (the hybrid's o').
template <class Core>
void ExpectPassiveJetsMatchFiniteDifferences(Core& core, const Vec3& p0, const Vec3& toolOffset = {0.0, 0.0, 0.0}) {
    const typename Core::Model m = ActiveModel(core);
    const Vec3 v{25, 10, -15}, a{-12, 8, 20}, j{5, -6, 4};
    auto jets = [&](double t, CoordinateJet* passive) {
        FrameState s = CubicPointState(p0, v, a, j, t);
        CoordinateJet q[Core::kDofCount] = {};
        ASSERT_EQ(Inverse(core, s, q), 0);
        s.pose.t = s.pose.t - toolOffset;
        ASSERT_EQ(KyP3D_3CdeltaY::ComputePassiveJointJets(m, q, s, passive), 0);
    };
    const double h = 1e-5;
    CoordinateJet c[kDeltaPassiveCount] = {}, pl[kDeltaPassiveCount] = {}, mi[kDeltaPassiveCount] = {};
    jets(0.0, c);
    jets(h, pl);
    jets(-h, mi);
    for (uint32_t k = 0; k < kDeltaPassiveCount; ++k) {
        EXPECT_NEAR(c[k].vel, (pl[k].pos - mi[k].pos) / (2 * h), 1e-7) << k;
        EXPECT_NEAR(c[k].acc, (pl[k].vel - mi[k].vel) / (2 * h), 1e-7) << k;
        EXPECT_NEAR(c[k].jerk, (pl[k].acc - mi[k].acc) / (2 * h), 1e-6) << k;
    }
}

// Kinetic plus potential energy of the links at the DOF jets.
template <class Core>
double Energy(Core& core, const KinEvalRequest& request, const CoordinateJet* q) {
    double kinetic = 0.0, potential = 0.0;
    EXPECT_EQ(core.EnergyFromDofs(request, q, kinetic, potential), 0);
    return kinetic + potential;
}

// d/dt of the energy along q0 + q0' t + q0'' t^2 / 2 by central differences
// (step 1e-4), and the drive power sum tau_i q0_i' of the inverse dynamics
// at q0, which it must equal.
template <class Core>
void EnergyRateAndDrivePower(Core& core, const KinEvalRequest& request, const CoordinateJet* q0, double* tau,
                             double& rate, double& power) {
    constexpr uint32_t n = Core::kDofCount;
    power = 0.0;
    const auto energyAt = [&](double t) {
        CoordinateJet q[n];
        for (uint32_t i = 0; i < n; ++i)
            q[i] = {q0[i].pos + q0[i].vel * t + 0.5 * q0[i].acc * t * t, q0[i].vel + q0[i].acc * t, q0[i].acc, 0.0};
        return Energy(core, request, q);
    };
    const double h = 1e-4;
    rate = (energyAt(-2 * h) - 8 * energyAt(-h) + 8 * energyAt(h) - energyAt(2 * h)) / (12 * h);
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, q0, tau), 0);
    for (uint32_t i = 0; i < n; ++i) power += tau[i] * q0[i].vel;
}

// The drive torques of the jets q, then the forward dynamics of those
// torques into `back`: positions and rates of q, accelerations it must
// overwrite, jerks `jerk`.
template <class Core>
void TorquesAndBack(Core& core, const KinEvalRequest& request, const CoordinateJet* q, CoordinateJet* back,
                    double jerk) {
    double tau[Core::kDofCount] = {};
    ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, tau), 0);
    for (uint32_t i = 0; i < Core::kDofCount; ++i) back[i] = {q[i].pos, q[i].vel, -77.0, jerk};
    ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, tau), 0);
}

}  // namespace delta_test
