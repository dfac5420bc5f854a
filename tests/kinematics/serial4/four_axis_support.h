// Helpers of the four-axis class tests: edits through the claim protocol,
// forward and inverse on a context of the core's DOF side, and the analytic
// truth of each machine as a product of moving homogeneous transforms.
#pragma once

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/serial4/four_axes.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace four_axis_test {

constexpr double kPi = 3.14159265358979323846;

template <class Class, class Edit>
void EditModel(CTrafoCore<Class>& core, Edit edit) {
    auto handle = core.parameters().BeginParameterEdit();
    ASSERT_NE(handle.block(), nullptr);
    edit(handle.block()->model);
    ASSERT_EQ(handle.Commit(), 0);
}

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

// The forward's tool frame state; `code` gets the result.
template <class Core>
FrameState Forward(Core& core, const CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1},
                   int32_t* code = nullptr) {
    SideContext<Core> side(core, orders);
    EXPECT_NE(side.context, nullptr);
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
    const int32_t r = core.GetDofSide()->Forward(*side.context);
    if (code != nullptr) *code = r;
    else EXPECT_EQ(r, 0);
    return side.context->toolFrameState;
}

// The inverse on the branch; the jets start at `out`'s values, so entries
// the kernel leaves keep them.
template <class Core>
int32_t Inverse(Core& core, const FrameState& target, int32_t branch, CoordinateJet* out,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    EXPECT_NE(side.context, nullptr);
    side.context->toolFrameState = target;
    side.context->configRecord->half[0] = branch;  // the elbow selector
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = out[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 4; ++i) out[i] = side.context->dofJets[i];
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

// Linear axes in millimetres.
inline CoordinateJet Scaled100(const CoordinateJet& q) { return {100 * q.pos, 100 * q.vel, 100 * q.acc, 100 * q.jerk}; }

inline geotest::H4Jet Rot(int axis, const CoordinateJet& q, double s = 1.0) {
    double a[4];
    JetArray(q, s, a);
    return geotest::RotJet(axis, a);
}

inline geotest::H4Jet Slide(int axis, const CoordinateJet& q) {
    double v[3][4] = {};
    JetArray(q, 1.0, v[axis]);
    return geotest::TransJet(v[0], v[1], v[2]);
}

inline double MaxJetDiff(const CoordinateJet* a, const CoordinateJet* b, int n = 4) {
    double d = 0.0;
    for (int i = 0; i < n; ++i) {
        d = std::fmax(d, std::fabs(a[i].pos - b[i].pos));
        d = std::fmax(d, std::fabs(a[i].vel - b[i].vel));
        d = std::fmax(d, std::fabs(a[i].acc - b[i].acc));
        d = std::fmax(d, std::fabs(a[i].jerk - b[i].jerk));
    }
    return d;
}

// The machines between B T(o) and the tool, independent of the kernels.
inline geotest::H4Jet ZcccChain(const double* l, const CoordinateJet* q) {
    using geotest::Trans;
    return Slide(2, q[0]) * Rot(2, q[1]) * Fixed(Trans(l[0], 0, 0)) * Rot(2, q[2]) * Fixed(Trans(l[1], 0, 0)) *
           Rot(2, q[3]) * Fixed(Trans(l[2], 0, 0));
}
// The upright third arm at height -L2 sin B, as the parallelogram keeps it.
inline geotest::H4Jet ZcbbcChain(const double* l, const CoordinateJet* q) {
    using geotest::Trans;
    return Slide(2, q[0]) * Rot(2, q[1]) * Fixed(Trans(l[0] + l[2], 0, 0)) * Rot(1, q[2]) * Fixed(Trans(l[1], 0, 0)) *
           Rot(1, q[2], -1.0) * Rot(2, q[3]);
}
inline geotest::H4Jet XcbbcChain(const double* l, const CoordinateJet* q) {
    using geotest::Trans;
    return Slide(0, q[0]) * Rot(2, q[1]) * Fixed(Trans(l[0], 0, 0)) * Rot(1, q[2]) * Fixed(Trans(0, 0, l[1])) *
           Rot(1, q[2], -1.0) * Rot(2, q[3]);
}
inline geotest::H4Jet XyzaChain(const double*, const CoordinateJet* q) {
    return Slide(0, q[0]) * Slide(1, q[1]) * Slide(2, q[2]) * Rot(0, q[3]);
}

// The machine between the core's base frame with the offset behind it and
// its tool frame; without `withOffset`, for a machine whose offset only
// places its links, directly behind the base frame.
template <class Core>
geotest::H4Jet Mounted(Core& core, const geotest::H4Jet& chain, bool withOffset = true) {
    Frame3x4 base, tool;
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);
    Vec3 o = {0.0, 0.0, 0.0};
    if (withOffset) core.GetOffsetVector(o);
    using geotest::ToH4;
    return Fixed(ToH4(base) * geotest::Trans(o.x, o.y, o.z)) * chain * Fixed(ToH4(tool));
}

// The link frames at the jets' positions multiply to the forward's pose,
// and the last link state is its frame state: six frames, seven for the
// parallelogram arms (their passive joint b a link of its own).
template <class Core>
void CheckLinksAgainstForward(Core& core, const CoordinateJet* q, uint64_t seed, uint32_t frames = 6) {
    ASSERT_EQ(core.GetLinkCount(), frames);
    const FrameState truth = Forward(core, q);
    const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
    KinEvalRequest request = KinematicDefaultRequest();
    Frame3x4 links[7];
    ASSERT_EQ(core.EvaluateLinkFrames(request, positions, links), 0);
    Frame3x4 product = links[0];
    for (uint32_t i = 1; i < frames; ++i) PostMultiplyFrame(product, links[i]);
    EXPECT_LT(trafo_test::MaxPoseDiff(product, truth.pose), 1e-12 * (1.0 + geotest::MaxDiff(truth.pose.t, Vec3{})))
        << seed;
    for (uint8_t& o : request.orders) o = 1;
    FrameState states[7];
    ASSERT_EQ(core.EvaluateLinkStates(request, q, states), 0);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(states[frames - 1], truth),
              1e-9 * (1.0 + trafo_test::MaxFrameStateDiff(truth, {})))
        << seed;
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

// Upright frames only: the arms keep the tool's z axis vertical, so a
// tilted base or tool frame would refuse every inverse.
template <class Model>
void RandomUprightFrames(geotest::Rng& rng, Model& m) {
    m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                 rng.Uniform(-170, 170), 0, 0},
                                1541};
    m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                 rng.Uniform(-170, 170), 0, 0},
                                1541};
    m.baseOffset = rng.Vector(50);
}

}  // namespace four_axis_test
