// What the tests of the serial two-axis arms and heads share: a DOF-side
// context with order flags, forward and inverse through it, and the
// analytic frame-state truth of a product of moving transforms.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace two_axis_test {

template <class Core>
struct SideContext {
    SideContext(Core& core, std::initializer_list<uint8_t> orders) : core_(core) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        context = core_.GetDofSide()->AcquireContext(request);
    }
    ~SideContext() { core_.GetDofSide()->ReleaseContext(context); }
    Core& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = nullptr;
};

// The machine frame state at the two joint jets.
template <class Core>
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    if (side.context == nullptr) return -1;
    side.context->dofJets[0] = q[0];
    side.context->dofJets[1] = q[1];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->toolFrameState;
    return code;
}

// The joint jets of a machine frame state with the given configuration
// record (null: the context's own).
template <class Core>
int32_t Inverse(Core& core, const FrameState& target, McsConfiguration* config, CoordinateJet* q,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    if (side.context == nullptr) return -1;
    side.context->toolFrameState = target;
    if (config != nullptr) side.context->configRecord = config;
    side.context->dofJets[0] = q[0];
    side.context->dofJets[1] = q[1];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    q[0] = side.context->dofJets[0];
    q[1] = side.context->dofJets[1];
    return code;
}

// The active model's configuration of the positions.
template <class Core>
McsConfiguration ConfigurationOf(Core& core, double q1, double q2) {
    McsConfiguration c = MakeMcsConfiguration();
    const double q[2] = {q1, q2};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &c), 0);
    return c;
}

inline geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    j.d[0] = h;
    for (int n = 1; n < 4; ++n) j.d[n] = geotest::H4();
    return j;
}
inline geotest::H4Jet Fixed(const Frame3x4& f) { return Fixed(geotest::ToH4(f)); }
inline geotest::H4Jet Rot(int axis, const CoordinateJet& q) {
    const double d[4] = {q.pos, q.vel, q.acc, q.jerk};
    return geotest::RotJet(axis, d);
}

// Pose and twists, the twists relative to their size.
inline double StateError(const FrameState& got, const FrameState& want) {
    double e = geotest::MaxDiff(got.pose, want.pose) / std::fmax(1.0, geotest::MaxDiff(want.pose.t, Vec3{0, 0, 0}));
    const Twist* g[3] = {&got.vel, &got.acc, &got.jerk};
    const Twist* w[3] = {&want.vel, &want.acc, &want.jerk};
    for (int k = 0; k < 3; ++k)
        e = std::fmax(e, geotest::MaxDiff(*g[k], *w[k]) / std::fmax(1.0, geotest::MaxDiff(*w[k], Twist{})));
    return e;
}

inline CoordinateJet JetAt(const geotest::Poly4& p, double t) {
    double d[4];
    p.At(t, d);
    return {d[0], d[1], d[2], d[3]};
}

}  // namespace two_axis_test
