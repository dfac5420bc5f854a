// Charts by type code. Every holder of a chart gets it here; an empty handle
// means no chart exists for the code. A failed allocation raises 0xE8910102
// and leaks nothing.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"

RtSharedPtr<CMcsChart> CreateMcsChart(uint32_t type);
// Each knows only the codes of its number of coordinates.
RtSharedPtr<CMcsChart> CreateMcsChart2D(uint32_t type);
RtSharedPtr<CMcsChart> CreateMcsChart3D(uint32_t type);
RtSharedPtr<CMcsChart> CreateMcsChart4D(uint32_t type);
RtSharedPtr<CMcsChart> CreateMcsChart5D(uint32_t type);
RtSharedPtr<CMcsChart> CreateMcsChart6D(uint32_t type);
