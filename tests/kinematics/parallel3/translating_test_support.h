// What the tests of the machines with a translating platform share: forward
// and inverse through a context with order flags and a configuration
// record, frame states of a polynomial TCP path, and the check of jets
// against central differences of the next lower order.
#pragma once

#include "charts/base/chart_records.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

namespace translating_test {

constexpr std::initializer_list<uint8_t> kAllOrders = {1, 1, 1, 1};

// The tool frame state of the DOF jets; `passive` (six values) when given.
template <class Core>
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, std::initializer_list<uint8_t> orders = kAllOrders,
                McsConfiguration* config = nullptr, double* passive = nullptr) {
    parallel_test::OrderContext<Core> side(core, orders);
    if (side.context == nullptr) return -1;
    for (uint32_t i = 0; i < Core::kDofCount; ++i) side.context->dofJets[i] = q[i];
    if (config != nullptr) side.context->configRecord = config;
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->toolFrameState;
    if (passive != nullptr)
        for (int i = 0; i < 6; ++i) passive[i] = side.context->auxOutputs[i];
    return code;
}

// The DOF jets of a tool frame state; q holds what the context starts with
// and gets what it ends with.
template <class Core>
int32_t Inverse(Core& core, const FrameState& target, CoordinateJet* q, std::initializer_list<uint8_t> orders = kAllOrders,
                McsConfiguration* config = nullptr, double* passive = nullptr) {
    parallel_test::OrderContext<Core> side(core, orders);
    if (side.context == nullptr) return -1;
    side.context->toolFrameState = target;
    if (config != nullptr) side.context->configRecord = config;
    for (uint32_t i = 0; i < Core::kDofCount; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (uint32_t i = 0; i < Core::kDofCount; ++i) q[i] = side.context->dofJets[i];
    if (passive != nullptr)
        for (int i = 0; i < 6; ++i) passive[i] = side.context->auxOutputs[i];
    return code;
}

inline FrameState At(const Vec3& p, const Vec3& v = {0, 0, 0}, const Vec3& a = {0, 0, 0}, const Vec3& j = {0, 0, 0}) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = p;
    s.vel.v = v;
    s.acc.v = a;
    s.jerk.v = j;
    return s;
}

// p0 + c1 t + c2 t^2 + c3 t^3 per coordinate, with its derivatives.
struct CubicPath {
    Vec3 p0, c1, c2, c3;
    FrameState State(double t) const {
        const Vec3 p = p0 + t * c1 + (t * t) * c2 + (t * t * t) * c3;
        const Vec3 v = c1 + (2 * t) * c2 + (3 * t * t) * c3;
        const Vec3 a = 2.0 * c2 + (6 * t) * c3;
        const Vec3 j = 6.0 * c3;
        return At(p, v, a, j);
    }
};

// Order k + 1 of every jet against the central difference of order k of
// `eval` (n jets at time t), relative to `scale`.
inline void ExpectJetsMatchDifferences(const std::function<void(double, CoordinateJet*)>& eval, uint32_t n, double t,
                                       double h, double tol, const char* what) {
    CoordinateJet mid[16], plus[16], minus[16];
    eval(t, mid);
    eval(t + h, plus);
    eval(t - h, minus);
    for (uint32_t i = 0; i < n; ++i) {
        const double* m = &mid[i].pos;
        const double* p = &plus[i].pos;
        const double* q = &minus[i].pos;
        for (int k = 0; k < 3; ++k) {
            const double fd = (p[k] - q[k]) / (2 * h);
            EXPECT_NEAR(m[k + 1], fd, tol * (1.0 + std::fabs(fd))) << what << " jet " << i << " order " << k + 1;
        }
    }
}

// x, y, z of a frame state's origin as jets.
inline void XyzJetsOf(const FrameState& s, CoordinateJet* x) {
    x[0] = {s.pose.t.x, s.vel.v.x, s.acc.v.x, s.jerk.v.x};
    x[1] = {s.pose.t.y, s.vel.v.y, s.acc.v.y, s.jerk.v.y};
    x[2] = {s.pose.t.z, s.vel.v.z, s.acc.v.z, s.jerk.v.z};
}

// The chart Jacobian at the DOF positions of q against central differences
// (step h) of the forward's TCP.
template <class Core>
void ExpectChartJacobianMatchesForward(Core& core, const CoordinateJet* q, double h, double tol) {
    const double at[3] = {q[0].pos, q[1].pos, q[2].pos};
    RtVector<double> jac;
    ASSERT_EQ(core.GetChartJacobian(at, jac), 0);
    ASSERT_EQ(jac.Count(), 10u);
    for (int i = 0; i < 3; ++i) {
        CoordinateJet plus[3] = {q[0], q[1], q[2]}, minus[3] = {q[0], q[1], q[2]};
        plus[i].pos += h;
        minus[i].pos -= h;
        FrameState a, b;
        ASSERT_EQ(Forward(core, plus, a, {1, 0, 0, 0}), 0);
        ASSERT_EQ(Forward(core, minus, b, {1, 0, 0, 0}), 0);
        const Vec3 fd = (1.0 / (2 * h)) * (a.pose.t - b.pose.t);
        EXPECT_NEAR(jac[1 + i], fd.x, tol) << i;
        EXPECT_NEAR(jac[4 + i], fd.y, tol) << i;
        EXPECT_NEAR(jac[7 + i], fd.z, tol) << i;
    }
}

}  // namespace translating_test
