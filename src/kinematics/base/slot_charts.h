// The chart of each calculation-context slot a class converts its machine
// coordinates in, and the conversion of chart jets into a frame state there.
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/calc_context.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr uint32_t kMcsChartTypeXy = 512;
inline constexpr int32_t kTwoAxisNoChart = static_cast<int32_t>(0x98118153u);

// One chart per context slot, made once: a conversion in a context uses the
// chart of its slot, so evaluations never share a chart's state and none
// allocates one. Copies share the charts (a slot is claimed by one
// evaluation at a time, whichever parameter set it runs on).
struct SlotCharts {
    explicit SlotCharts(uint32_t type);
    // Null for a slot out of range or a chart the factory did not give.
    CMcsChart* For(const CalcContext& context) const;
    RtSharedPtr<CMcsChart> charts[kCalcContextSlots];
};

// The chart request's order word for orders 0 .. top - 1.
uint32_t TwoAxisOrderWord(int top);
// Chart jets (orders below `top`) to a frame state in the slot's chart: the
// chart's result; 0x98118153 when the slot has none.
int32_t ChartJetsToFrameState(const SlotCharts& charts, const CalcContext& context, int top,
                              const CoordinateJet* jets, FrameState& out);
