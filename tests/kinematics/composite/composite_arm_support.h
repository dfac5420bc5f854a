// Helpers of the composite-arm tests: edits through the claim protocol, the
// five-joint arm's forward and inverse on a context of its DOF side, and its
// analytic truth as a product of moving homogeneous transforms.
#pragma once

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/composite/five_joint_arm.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace composite_test {

constexpr double kPi = 3.14159265358979323846;
using ArmCore = CTrafoCore<KyS5D_CBBBC>;

// Lengths in the order the tests list them: shoulder and lateral are the x and y shift after the
// base turn, the others run along z. A sign of 0 reverses its joint.
struct ArmGeometry {
    double shoulder, lateral, inner, outer, wrist, height;
    uint8_t signs[5];
};

// The changes reach front() with the Commit. An ASSERT here leaves just this function, so the
// calling test runs on after a failure; the dropped handle then gives the claim back.
template <class Class, class Edit>
void EditModel(CTrafoCore<Class>& core, Edit edit) {
    auto handle = core.parameters().BeginParameterEdit();
    ASSERT_NE(handle.block(), nullptr);
    edit(handle.block()->model);
    ASSERT_EQ(handle.Commit(), 0);
}

// Writes the geometry and nothing else, so base and tool coordinates set in the same edit keep
// their values.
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

// Ties a context to a scope: taken in the constructor, given back in the destructor. Copying is
// deleted because two copies would release the same context twice. The core is held by reference
// and must outlive it.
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
    // The result is copied before side is destroyed and the context released.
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
    // Copied back on failure too, so a test can check that a refused inverse left the jets alone.
    for (int i = 0; i < 5; ++i) out[i] = side.context->dofJets[i];
    return code;
}

// A part that does not move has zero derivatives, so orders 1 to 3 stay empty.
inline geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    j.d[0] = h;
    for (int n = 1; n < 4; ++n) j.d[n] = geotest::H4();
    return j;
}

// The sign multiplies the rates along with the position, because the derivative of s * q is s *
// q'.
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

// The remainder takes out whole turns: 3.1 and -3.1 differ by 6.2, which becomes about 0.083.
inline double AngleDiff(double a, double b) {
    const double d = std::remainder(a - b, 2 * kPi);
    return std::fabs(d);
}

// Inner and outer are drawn well above zero, so Start accepts the arm. Values in a braced list are
// evaluated from left to right, so a seed gives the same geometry again.
inline ArmGeometry RandomGeometry(geotest::Rng& rng) {
    ArmGeometry g{rng.Uniform(-80, 80), rng.Uniform(-60, 60), rng.Uniform(250, 450), rng.Uniform(200, 400),
                  rng.Uniform(0, 150),  rng.Uniform(0, 300),  {}};
    for (uint8_t& s : g.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
    return g;
}

}  // namespace composite_test
