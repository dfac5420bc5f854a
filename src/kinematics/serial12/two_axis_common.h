// What the serial two-axis classes share: the highest order a request asks
// for, the conversions between chart jets and frame states in the chart of
// the context's slot, the slide frame state along a direction, the wrap of
// an angle into [-pi, pi), and the forward into the tool frame state that
// the dynamics template evaluates.
#pragma once

#include "charts/kernels/chart_kernel_types.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/models/two_axis_models.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cstdint>

inline constexpr int32_t kTwoAxisOutOfReach = static_cast<int32_t>(0x98118159u);
inline constexpr int32_t kTwoAxisNoChart = static_cast<int32_t>(0x98118153u);

// 0 none, else 1 + the highest flagged order (position 1 .. jerk 4).
int TwoAxisHighestOrder(const uint8_t* flags);
// The chart request's order word for orders 0 .. top - 1.
uint32_t TwoAxisOrderWord(int top);
// Chart jets (orders below `top`) to a frame state in the slot's chart: the
// chart's result; 0x98118153 when the slot has none.
int32_t ChartJetsToFrameState(const SlotCharts& charts, const CalcContext& context, int top,
                              const CoordinateJet* jets, FrameState& out);
// x, y, z and the C-B-A angles of a frame state with the orders below `top`
// (the others zero).
void FrameToChartJetsCba(const FrameState& frame, int top, StackedJets6& out);
// Order k of coordinate i of stacked jets.
inline double StackedAt(const StackedJets6& jets, int i, int k) { return jets.v[6 * k + i]; }
double& JetOrder(CoordinateJet& jet, int k);
double JetOrder(const CoordinateJet& jet, int k);

// Identity rotation, t = q dir, linear parts q', q'', q''' along dir.
void SlideFrameState(const Vec3& dir, const CoordinateJet& q, FrameState& out);
// a - 2 pi floor((a + pi) / 2 pi) when a lies outside [-pi, pi).
double WrapAngleToPi(double a);

// The class's forward at the context's jets, then the base and tool frames
// and the parent's motion, into the context's tool frame state.
template <class Class>
int32_t TwoAxisEvaluateForwardState(const typename Class::Model& m, CalcContext& context) {
    const int32_t code = Class::Forward(m, context);
    if (code < 0) return code;
    RemoveBaseAndToolOffsets(m.OffsetSettings(), context.mechanismFrameState, context.localToolFrameState);
    context.toolFrameState = context.localToolFrameState;
    if (m.hasParent()) {
        FrameState parent;
        m.GetParentFrameState(parent);
        PostMultiplyFrameState(context.toolFrameState, parent);
    }
    return 0;
}
