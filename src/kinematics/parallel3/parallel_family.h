// What the parallel machines plug into the shared class core alike: their
// refusal codes, no torque model unless the class has one, and the chart a
// class hands out (a class whose chart carries static frames, marked by
// kChartStaticFrames, sets them from the caller's two frames while its
// parameters are valid). Everything else is the core's: parameter blocks
// and their commit, guarded forward and inverse, link frames (base first,
// tool composed onto the last), Jacobians, path checks.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/parallel_three_axis_models.h"

#include <cstdint>

// A drive position the forward cannot take (singular or out of range).
inline constexpr int32_t kParallelSingularPosition = static_cast<int32_t>(0x98118158u);
// A pose outside the workspace, rotated, or moving in a way the platform cannot.
inline constexpr int32_t kParallelOutsideWorkspace = static_cast<int32_t>(0x98118159u);

struct KyParallelFamily {
    template <class Model>
    static bool HasDynamicsModel(const Model&) {
        return false;
    }
};

// The chart a class with static frames hands out for the frames around its
// node (its CreateChart): the chart of its type carrying the turn of the
// tool, so that chart coordinates give back the turned poses its forward
// makes; bare while the parameters are not valid (no model).
template <class Model>
RtSharedPtr<CMcsChart> NewStaticFramesChart(uint32_t type, const Model* m, const Frame3x4& a, const Frame3x4& b) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(type);
    if (chart && m != nullptr) (void)UpdateStaticFrames(*m, a, b, *chart);
    return chart;
}

template <class Class>
RtSharedPtr<CMcsChart> NewParallelClassChart(CTrafoCore<Class>& core, const Frame3x4& a, const Frame3x4& b) {
    RtSharedPtr<CMcsChart> chart = core.GetNodeChart();
    if constexpr (requires { Class::kChartStaticFrames; }) {
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        if (chart && guard.result() >= 0) (void)UpdateStaticFrames(guard->model, a, b, *chart);
    }
    return chart;
}
