// Helpers of the composite-arm tests: edits through the claim protocol, the
// five-joint arm's forward and inverse on a context of its DOF side, its
// analytic truth as a product of moving homogeneous transforms, and the
// arms' Newton-Euler truth with the check of the cores against it.
#pragma once

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/composite/five_joint_arm.h"
#include "kinematics/models/rigid_body_reference.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace composite_test {

constexpr double kPi = 3.14159265358979323846;
using ArmCore = CTrafoCore<KyS5D_CBBBC>;

struct ArmGeometry {
    double shoulder, lateral, inner, outer, wrist, height;
    uint8_t signs[5];
};

template <class Class, class Edit>
void EditModel(CTrafoCore<Class>& core, Edit edit) {
    auto handle = core.parameters().BeginParameterEdit();
    ASSERT_NE(handle.block(), nullptr);
    edit(handle.block()->model);
    ASSERT_EQ(handle.Commit(), 0);
}

inline void SetGeometry(CKyS5dCbbbcModel& m, const ArmGeometry& g) {
    m.shoulderOffset = g.shoulder;
    m.lateralOffset = g.lateral;
    m.innerArmLength = g.inner;
    m.outerArmLength = g.outer;
    m.wristLength = g.wrist;
    m.baseOffset = {0.0, 0.0, g.height};
    for (int i = 0; i < 5; ++i) m.jointSign[i] = g.signs[i];
}

// A started arm of the geometry, identity base and tool frames.
inline RtSharedPtr<ArmCore> StartedArm(const ArmGeometry& g) {
    RtSharedPtr<ArmCore> core = KyS5D_CBBBC::CreateCore();
    EditModel(*core, [&](CKyS5dCbbbcModel& m) { SetGeometry(m, g); });
    EXPECT_EQ(core->Start(), 0);
    return core;
}

struct SideContext {
    SideContext(ArmCore& core, std::initializer_list<uint8_t> orders) : core_(core) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        context = core_.GetDofSide()->AcquireContext(request);
    }
    ~SideContext() { core_.GetDofSide()->ReleaseContext(context); }
    SideContext(const SideContext&) = delete;
    SideContext& operator=(const SideContext&) = delete;
    ArmCore& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = nullptr;
};

inline FrameState Forward(ArmCore& core, const CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext side(core, orders);
    EXPECT_NE(side.context, nullptr);
    for (int i = 0; i < 5; ++i) side.context->dofJets[i] = q[i];
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    return side.context->toolFrameState;
}

// The inverse with the elbow and front selectors; the jets start at
// `out`'s values, so what the inverse leaves keeps them.
inline int32_t Inverse(ArmCore& core, const FrameState& target, int32_t elbow, int32_t front, CoordinateJet* out,
                       std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext side(core, orders);
    EXPECT_NE(side.context, nullptr);
    side.context->toolFrameState = target;
    side.context->configRecord->half[0] = elbow;
    side.context->configRecord->half[1] = front;
    for (int i = 0; i < 5; ++i) side.context->dofJets[i] = out[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 5; ++i) out[i] = side.context->dofJets[i];
    return code;
}

inline geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    j.d[0] = h;
    for (int n = 1; n < 4; ++n) j.d[n] = geotest::H4();
    return j;
}

inline geotest::H4Jet Rot(int axis, const CoordinateJet& q, double s) {
    const double a[4] = {s * q.pos, s * q.vel, s * q.acc, s * q.jerk};
    return geotest::RotJet(axis, a);
}

// Base offset, then the arm, independent of the kernels.
inline geotest::H4Jet ArmChain(const ArmGeometry& g, const CoordinateJet* q) {
    using geotest::Trans;
    auto s = [&](int i) { return g.signs[i] != 0 ? 1.0 : -1.0; };
    return Fixed(Trans(0, 0, g.height)) * Rot(2, q[0], s(0)) * Fixed(Trans(g.shoulder, g.lateral, 0)) *
           Rot(1, q[1], s(1)) * Fixed(Trans(0, 0, g.inner)) * Rot(1, q[2], s(2)) * Fixed(Trans(0, 0, g.outer)) *
           Rot(1, q[3], s(3)) * Fixed(Trans(0, 0, g.wrist)) * Rot(2, q[4], s(4));
}

inline double AngleDiff(double a, double b) {
    const double d = std::remainder(a - b, 2 * kPi);
    return std::fabs(d);
}

inline ArmGeometry RandomGeometry(geotest::Rng& rng) {
    ArmGeometry g{rng.Uniform(-80, 80), rng.Uniform(-60, 60), rng.Uniform(250, 450), rng.Uniform(200, 400),
                  rng.Uniform(0, 150),  rng.Uniform(0, 300),  {}};
    for (uint8_t& s : g.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
    return g;
}

// Joint k (axis index axes[k], turned by its sign) takes up the loads of
// the N joint links k .. N - 1 and the end (links[N], body N) and the
// external wrench (end coordinates, at the end's origin): world-coordinate
// Newton-Euler about the centres of mass. Bodies 0 .. N of the moving links.
template <int N>
void NewtonEulerOfLinks(const geotest::H4Jet* links, const rigid_body_test::TestBody* bodies, const int* axes,
                        const uint8_t* signs, const Vec3& gravity, const Twist& ext, double* forces) {
    using rigid_body_test::Apply;
    using rigid_body_test::WorldInertiaTimes;
    Vec3 comForce[N + 1], comPoint[N + 1], comTorque[N + 1];
    for (int j = 0; j <= N; ++j) {
        const rigid_body_test::TestBody& b = bodies[j];
        const FrameState st = geotest::StateOf(links[j]);
        comPoint[j] = Apply(links[j].d[0], b.c, 1.0);
        comForce[j] = b.m * (Apply(links[j].d[2], b.c, 1.0) - gravity);
        const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
        comTorque[j] = WorldInertiaTimes(r, b.ic, st.acc.w) + Cross(st.vel.w, WorldInertiaTimes(r, b.ic, st.vel.w));
    }
    const Frame3x4 end = geotest::ToFrame(links[N].d[0]);
    const Vec3 fe = Rotate(end.R, ext.v), te = Rotate(end.R, ext.w);
    for (int k = 0; k < N; ++k) {
        const Frame3x4 joint = geotest::ToFrame(links[k].d[0]);
        const Vec3 axis = (signs[k] != 0 ? 1.0 : -1.0) * Column(joint.R, axes[k]);
        double total = 0.0;
        for (int j = k; j <= N; ++j) total += Dot(axis, Cross(comPoint[j] - joint.t, comForce[j]) + comTorque[j]);
        total += Dot(axis, Cross(end.t - joint.t, fe) + te);
        forces[k] = total * 1e-6;
    }
}

// A started core with bodies against truth(q, gravity, wrench, forces):
// torques by the template, through the core, and the forward dynamics as
// their inverse, with and without gravity and an external wrench.
template <class Class, int N, class Truth>
void ExpectDynamicsMatchTruth(CTrafoCore<Class>& core, geotest::Rng& rng, uint64_t seed, Truth truthOf) {
    ASSERT_TRUE(core.HasDynamicsModel());
    for (int trial = 0; trial < 4; ++trial) {
        const bool gravity = trial % 2 == 0;
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = gravity ? 1 : 0;
        CoordinateJet q[N];
        for (CoordinateJet& j : q) j = {rng.Uniform(-2.5, 2.5), rng.Uniform(-2, 2), rng.Uniform(-2, 2), 0.0};
        const Twist ext = trial < 2 ? Twist{} : rng.TwistValue(5000.0);
        double truth[N];
        truthOf(q, gravity ? rigid_body_test::kGravity : Vec3{0, 0, 0}, ext, truth);
        double forces[N] = {};
        {
            ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
            CalcContext* context = core.GetDofSide()->AcquireContext(request);
            ASSERT_NE(context, nullptr);
            core.CopyContextVector3(*context);
            ASSERT_EQ(Class::Dynamics::InverseDynamics(guard->model, q, forces, ext, *context), 0);
            core.GetDofSide()->ReleaseContext(context);
        }
        for (int i = 0; i < N; ++i)
            EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i]))) << seed << " " << trial << " " << i;
        if (trial >= 2) continue;
        double viaCore[N] = {};
        ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, viaCore), 0);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(viaCore[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])));
        CoordinateJet back[N];
        for (int i = 0; i < N; ++i) back[i] = {q[i].pos, q[i].vel, 123.0, 7.0};
        ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, viaCore), 0);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(back[i].acc, q[i].acc, 1e-6 * (1.0 + std::fabs(q[i].acc))) << seed;
    }
}

}  // namespace composite_test
