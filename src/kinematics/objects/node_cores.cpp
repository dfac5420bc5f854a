/*
 * Converts between DOF values and frame states for the frame charts, and adds the node elements'
 * parameter aliases. Each model creates its chart once per apply; forward and inverse then ask
 * that chart for the orders the context's flags call for. The 2D and 3D inverses first check that
 * the frame fits what their chart can express.
 */
#include "kinematics/objects/node_cores.h"

#include <cmath>

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

namespace {
namespace node_cores_detail {

constexpr double kAngularMotionBound = 1e-8;
constexpr double kRotationTraceTolerance = 1e-12;

// The trace of a rotation by angle a is 1 + 2cos(a), so its distance from 3 is about a squared.
// The tolerance therefore lets through angles up to roughly 1e-6 rad, about whatever axis.
bool HasRotation(const Frame3x4& f) {
    return std::fabs(f.R.m[0] + f.R.m[4] + f.R.m[8] - 3.0) > kRotationTraceTolerance;
}

// The bound applies to the sum of squares: an angular velocity of 2e-4 alone gives 4e-8 and
// counts, 5e-5 gives 2.5e-9 and does not.
bool HasAngularMotion(const FrameState& s) {
    return Dot(s.vel.w, s.vel.w) + Dot(s.acc.w, s.acc.w) >= kAngularMotionBound;
}

}  // namespace node_cores_detail
}  // namespace

void CNodeElementModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t values = FieldOffset(origin, baseCoords.values);
    // The aliases share the base coordinates' storage: for i = 1, 0x05010021 reaches value 1 and
    // 0x05010061 value 4.
    for (uint32_t i = 0; i < 3; ++i) {
        RegisterArrayParam8(table, kPidNodeBaseX + i, values, i);
        RegisterArrayParam8(table, kPidNodeBaseA + i, values, 3 + i);
    }
    RegisterArrayParam4(table, kPidNodeBaseChart, FieldOffset(origin, &baseCoords.chartType), 0);
    RegisterParam4(table, kPidNodeFrameMode, FieldOffset(origin, &baseFrameMode));
}

int32_t CFrameChartModel::DerivedValues() {
    chart = CreateMcsChart(chartType_);
    return chart ? 0 : missing_;
}

bool AnyOrderFlag(const uint8_t* flags) { return (flags[0] | flags[1] | flags[2] | flags[3]) != 0; }

uint32_t NodeChartOrderWord(const uint8_t* flags) {
    static constexpr uint32_t kWords[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc,
                                           kMcsOrdersPosToJerk};
    // Scanning from the top lets the highest flag decide: flags {1, 0, 1, 0} give the word up to
    // acceleration, velocity included.
    for (int n = 3; n >= 0; --n)
        if (flags[n] != 0) return kWords[n];
    return 0;
}

int32_t FrameChartForward(const CFrameChartModel& model, CalcContext& context, int32_t missing) {
    if (!model.chart) return missing;
    const uint32_t word = NodeChartOrderWord(context.orderFlags);
    if (word == 0) return 0;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, word);
    const McsConfiguration status = MakeMcsConfiguration();
    return model.chart->ConvertToFrameState(&request, context.dofJets, &status, &context.mechanismFrameState);
}

int32_t FrameChartConvertInverse(const CFrameChartModel& model, const FrameState& working, CalcContext& context,
                                 int32_t missing) {
    if (!model.chart) return missing;
    const uint32_t word = NodeChartOrderWord(context.orderFlags);
    if (word == 0) return 0;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, word);
    const McsConfiguration status = MakeMcsConfiguration();
    return model.chart->ConvertFromFrameState(&request, &working, &status, context.dofJets);
}

int32_t FrameChart2DInverse(const CFrameChartModel& model, CalcContext& context) {
    const FrameState& w = context.mechanismFrameState;
    // Checked before the order flags, so an unsuitable frame is refused even when nothing would be
    // converted.
    if (!IsXYTranslationFrame(w.pose) || !IsPlanarTranslationalMotion(w)) return kFrameChartWorkspaceViolation;
    return FrameChartConvertInverse(model, w, context, kChart2DMissingInput);
}

int32_t FrameChart3DInverse(const CFrameChartModel& model, CalcContext& context) {
    namespace d = node_cores_detail;
    const FrameState& w = context.mechanismFrameState;
    if (!d::HasRotation(w.pose) && !d::HasAngularMotion(w))
        return FrameChartConvertInverse(model, w, context, kChart3DMissingInput);
    if (OrientationReductionWord(context) == 0) return kFrameChartWorkspaceViolation;
    // The reduction works on a copy, so the context's frame state keeps its rotation.
    FrameState reduced = w;
    ReduceToTranslationalMotion(reduced);
    return FrameChartConvertInverse(model, reduced, context, kChart3DMissingInput);
}

// These match the header's extern template declarations; without one of them, units that use that
// core would fail to link.
template class CTrafoCoreDynamics<KyFrameChart2DCore>;
template class CTrafoCore<KyFrameChart2DCore>;
template class CTrafoCoreDynamics<KyFrameChart3DCore>;
template class CTrafoCore<KyFrameChart3DCore>;
template class CTrafoCoreDynamics<KyFrameChart4DCore>;
template class CTrafoCore<KyFrameChart4DCore>;
