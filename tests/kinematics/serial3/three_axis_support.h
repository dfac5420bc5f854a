// Helpers of the three-axis class tests: edits through the claim protocol,
// forward and inverse on a context of the core's DOF side, and the analytic
// truth of each machine as a product of moving homogeneous transforms.
#pragma once

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/serial3/three_axes.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace three_axis_test {

constexpr double kPi = 3.14159265358979323846;

template <class Class, class Edit>
void EditModel(CTrafoCore<Class>& core, Edit edit) {
    auto handle = core.parameters().BeginParameterEdit();
    ASSERT_NE(handle.block(), nullptr);
    edit(handle.block()->model);
    ASSERT_EQ(handle.Commit(), 0);
}

// A context of the core's DOF side with the given order flags.
template <class Core>
struct SideContext {
    SideContext(Core& core, std::initializer_list<uint8_t> orders) : core_(core) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        context = core_.GetDofSide()->AcquireContext(request);
    }
    ~SideContext() { core_.GetDofSide()->ReleaseContext(context); }
    SideContext(const SideContext&) = delete;
    SideContext& operator=(const SideContext&) = delete;
    Core& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = nullptr;
};

template <class Core>
FrameState Forward(Core& core, const CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    EXPECT_NE(side.context, nullptr);
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    return side.context->toolFrameState;
}

// The inverse of a machine frame state on the branch; the jets start at
// `out`'s values, so entries the kernel leaves keep them.
template <class Core>
int32_t Inverse(Core& core, const FrameState& target, int32_t branch, CoordinateJet* out,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    EXPECT_NE(side.context, nullptr);
    side.context->toolFrameState = target;
    side.context->configRecord->half[0] = branch;  // the elbow word
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = out[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 3; ++i) out[i] = side.context->dofJets[i];
    return code;
}

inline geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    j.d[0] = h;
    for (int n = 1; n < 4; ++n) j.d[n] = geotest::H4();
    return j;
}

inline void JetArray(const CoordinateJet& q, double s, double out[4]) {
    out[0] = s * q.pos, out[1] = s * q.vel, out[2] = s * q.acc, out[3] = s * q.jerk;
}

inline double MaxJetDiff(const CoordinateJet* a, const CoordinateJet* b, int n = 3) {
    double d = 0.0;
    for (int i = 0; i < n; ++i) {
        d = std::fmax(d, std::fabs(a[i].pos - b[i].pos));
        d = std::fmax(d, std::fabs(a[i].vel - b[i].vel));
        d = std::fmax(d, std::fabs(a[i].acc - b[i].acc));
        d = std::fmax(d, std::fabs(a[i].jerk - b[i].jerk));
    }
    return d;
}

// The machines' link products, independent of the kernels: B T(o), the
// joints with their fixed offsets, then the tool frame.
inline geotest::H4Jet CccProduct(const Frame3x4& base, const Vec3& offset, const Frame3x4& tool, const double* l,
                                 const double* s, const CoordinateJet* q) {
    using namespace geotest;
    double t[3][4];
    for (int i = 0; i < 3; ++i) JetArray(q[i], s[i], t[i]);
    return Fixed(ToH4(base) * Trans(offset.x, offset.y, offset.z)) * RotJet(2, t[0]) * Fixed(Trans(l[0], 0, 0)) *
           RotJet(2, t[1]) * Fixed(Trans(l[1], 0, 0)) * RotJet(2, t[2]) * Fixed(Trans(l[2], 0, 0) * ToH4(tool));
}

inline geotest::H4Jet XyzProduct(const Frame3x4& base, const Vec3& offset, const Frame3x4& tool, const Vec3* n,
                                 const CoordinateJet* q) {
    using namespace geotest;
    double x[3][4];
    for (int k = 0; k < 4; ++k) {
        const double qk[3] = {(&q[0].pos)[k], (&q[1].pos)[k], (&q[2].pos)[k]};
        x[0][k] = n[0].x * qk[0] + n[1].x * qk[1] + n[2].x * qk[2];
        x[1][k] = n[0].y * qk[0] + n[1].y * qk[1] + n[2].y * qk[2];
        x[2][k] = n[0].z * qk[0] + n[1].z * qk[1] + n[2].z * qk[2];
    }
    return Fixed(ToH4(base) * Trans(offset.x, offset.y, offset.z)) * TransJet(x[0], x[1], x[2]) * Fixed(ToH4(tool));
}

inline geotest::H4Jet XycProduct(const Frame3x4& base, const Vec3& offset, const Frame3x4& tool, double arm,
                                 const CoordinateJet* q) {
    using namespace geotest;
    double x[4], y[4], z[4] = {0, 0, 0, 0}, c[4];
    JetArray(q[0], 1.0, x);
    JetArray(q[1], 1.0, y);
    JetArray(q[2], 1.0, c);
    return Fixed(ToH4(base) * Trans(offset.x, offset.y, offset.z)) * TransJet(x, y, z) * RotJet(2, c) *
           Fixed(Trans(arm, 0, 0) * ToH4(tool));
}

// Random base and tool frames (1541 coordinates) and offset into a model.
template <class Model>
void RandomFrames(geotest::Rng& rng, Model& m) {
    m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                 rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                1541};
    m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                 rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                1541};
    m.baseOffset = rng.Vector(50);
}

}  // namespace three_axis_test
