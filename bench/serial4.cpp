// areas: kinematics
// The serial four-axis transformations' cyclic work on the shared core:
// forward and inverse up to jerk of the lifted SCARA arm, both
// parallelogram arms, the Cartesian A machine, the machines on an X
// carriage (XZCX, XZCC, XYZC, XCZC), the two arms on a flange slide, the
// set-off X slide on C and the pitch-joint arms. ns per call; allocs/call
// must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_linear.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "ortelia/ortelia.h"

#include <type_traits>

namespace {

// Upright frames for the arms: their flange stays vertical.
template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    const bool upright = !std::is_same_v<Class, KyS4D_XYZA>;
    m.baseCoords = ChartCoords6{{30, -10, 5, 20, upright ? 0.0 : 10.0, upright ? 0.0 : -15.0}, 1541};
    m.toolCoords = ChartCoords6{{3, -4, 50, 5, upright ? 0.0 : -25.0, upright ? 0.0 : 40.0}, 1541};
    m.baseOffset = {7, -3, 11};
    if constexpr (std::is_same_v<Class, KyS4D_ZCCC> || std::is_same_v<Class, KyS4D_ZCBbC>) {
        m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
    } else if constexpr (std::is_same_v<Class, KyS4D_XCBbC>) {
        m.armLength[0] = 300, m.armLength[1] = 250;
    } else if constexpr (std::is_same_v<Class, KyS4D_CCZC>) {
        m.armLength[0] = 300, m.armLength[1] = 200;
    } else if constexpr (std::is_same_v<Class, KyS4D_CZXC>) {
        m.armLength = 50;
    } else if constexpr (std::is_same_v<Class, KyS4D_CBBbC>) {
        m.offset[1] = 10, m.offset[2] = 100, m.armLength[0] = 300, m.armLength[1] = 250;
    } else if constexpr (std::is_same_v<Class, KyS4D_CBBB>) {
        m.shoulderOffset = 50, m.armLength[0] = 300, m.armLength[1] = 250, m.handLength = 40;
    } else if constexpr (std::is_same_v<Class, KyS4D_XZCX>) {
        m.armLength = -50;
    } else if constexpr (requires { m.armLength = 1.0; }) {
        m.armLength = 300;
    }
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

template <class Class>
void SetJets(CoordinateJet* q, double first) {
    q[0] = {first, 0.7, -0.3, 0.2};
    q[1] = {0.4, -0.2, 0.4, 0.1};
    q[2] = {-0.9, 0.3, 0.2, -0.5};
    q[3] = {0.6, -0.1, 0.3, 0.2};
    // The set-off slide well away from the C axis.
    if constexpr (std::is_same_v<Class, KyS4D_CZXC>) q[2].pos = 150.0;
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    TimeForward(state, *core.GetDofSide(), context, 10.0, 1e-6,
                [&](double q) { SetJets<Class>(context->dofJets, q); });
}

template <class Class>
void BM_InverseJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetJets<Class>(context->dofJets, 10.0);
    (void)core.GetDofSide()->Forward(*context);
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 2);
}

}  // namespace

BENCHMARK(BM_ForwardJerk<KyS4D_ZCCC>);
BENCHMARK(BM_ForwardJerk<KyS4D_ZCBbC>);
BENCHMARK(BM_ForwardJerk<KyS4D_XCBbC>);
BENCHMARK(BM_ForwardJerk<KyS4D_XYZA>);
BENCHMARK(BM_ForwardJerk<KyS4D_CCZC>);
BENCHMARK(BM_ForwardJerk<KyS4D_CZXC>);
BENCHMARK(BM_ForwardJerk<KyS4D_XZCX>);
BENCHMARK(BM_ForwardJerk<KyS4D_XZCC>);
BENCHMARK(BM_ForwardJerk<KyS4D_XYZC>);
BENCHMARK(BM_ForwardJerk<KyS4D_XCZC>);
BENCHMARK(BM_InverseJerk<KyS4D_ZCCC>);
BENCHMARK(BM_InverseJerk<KyS4D_ZCBbC>);
BENCHMARK(BM_InverseJerk<KyS4D_XCBbC>);
BENCHMARK(BM_InverseJerk<KyS4D_XYZA>);
BENCHMARK(BM_InverseJerk<KyS4D_CCZC>);
BENCHMARK(BM_InverseJerk<KyS4D_CZXC>);
BENCHMARK(BM_InverseJerk<KyS4D_XZCX>);
BENCHMARK(BM_InverseJerk<KyS4D_XZCC>);
BENCHMARK(BM_InverseJerk<KyS4D_XYZC>);
BENCHMARK(BM_InverseJerk<KyS4D_XCZC>);
BENCHMARK(BM_ForwardJerk<KyS4D_CBBbC>);
BENCHMARK(BM_ForwardJerk<KyS4D_CBBB>);
BENCHMARK(BM_InverseJerk<KyS4D_CBBbC>);
BENCHMARK(BM_InverseJerk<KyS4D_CBBB>);
