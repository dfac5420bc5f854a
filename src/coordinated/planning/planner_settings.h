// What a group hands its path planner when it starts planning: the settings
// from its parameters and the coordinate layout with its charts.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"
#include "runtime/containers/rt_shared_ptr.h"

struct PathPlannerSettings {
    uint32_t jobCapacity = 1000;
    uint32_t commandsPerCycle = 3;
    uint32_t startPlannerOption = 1;
    uint32_t blendPlannerOption = 3;
    double executionCycleTime = 0.002;
    double preparationCycleTime = 0.01;
    uint16_t plannerMode = 0x0100;
};

struct PathPlannerOptions {
    uint32_t optionWord = 1;
    RtSharedPtr<CMcsChart> mcsChart;
    RtSharedPtr<CMcsChart> acsChart;
    RtSharedPtr<CMcsChart> thirdChart;
    uint32_t auxCount = 0;
    uint32_t mcsCount = 0;
    uint32_t acsCount = 0;
};
