// What a group hands its path planner when it starts planning: the settings
// from its parameters and the coordinate layout with its charts.
#pragma once

#include <cstdint>

#include "coordinated/group/axes/group_axis_set.h"

struct PathPlannerSettings {
    uint32_t jobCapacity = 1000;
    uint32_t commandsPerCycle = 3;
    uint32_t startPlannerOption = 1;
    uint32_t blendPlannerOption = 3;
    double executionCycleTime = 0.002;
    double preparationCycleTime = 0.01;
    uint16_t plannerMode = 0x0100;
    // The blend segment of corners: 256 quintic, 258 N-coordinate, 259 septic.
    uint16_t segmentKind = 256;
};

// The group's coordinate layout: its MCS chart type code, the three charts and
// the MCS, additional and ACS counts.
using PathPlannerOptions = GroupLayout;
