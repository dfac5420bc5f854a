// The chart conversion the classes' forwards end in.
#pragma once

#include "charts/base/mcs_chart.h"
#include "charts/low_dof/component_bodies.h"
#include "kinematics/base/calc_context.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr uint32_t kMcsChartTypeXy = 512;

// The chart request's order word for orders 0 .. top - 1.
uint32_t TwoAxisOrderWord(int top);
// Chart jets (orders below `top`) to a frame state, bit for bit as a chart of
// the layout made for the call converts them in mode 0 without wrap: that
// conversion reads no chart state, so it needs no chart and no context slot
// (a chain's sub-contexts and private contexts have none) and allocates
// nothing. The orders from `top` on are left as they were; 0.
int32_t ChartJetsToFrameState(const McsComponentLayout& chart, int top, const CoordinateJet* jets, FrameState& out);
