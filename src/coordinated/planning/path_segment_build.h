// The geometry of a path move: a line (element 109) or a circular arc
// (element 110) from where the planned motion ends to the item's target,
// filled into a path segment core, and the target compared with the group's
// position limits.
#pragma once

#include <cstdint>

#include "coordinated/planning/path_items.h"
#include "coordinated/planning/planner_settings.h"
#include "coordinated/segments/path_segment_core.h"

class McLogger;

inline constexpr HRESULT kHrPathNotReady = Hr(0x98118F4Au);
inline constexpr HRESULT kHrPathKindUnsupported = Hr(0x98118143u);
inline constexpr HRESULT kHrPathCountMismatch = Hr(0x9811814Au);
inline constexpr HRESULT kHrPathBadArgument = Hr(0x98118148u);
inline constexpr HRESULT kHrNoArc = Hr(0x98118160u);
inline constexpr HRESULT kHrTargetOutsideLimits = Hr(0x98118182u);
inline constexpr HRESULT kHrModeUnsupported = Hr(0x98118F73u);

inline constexpr uint16_t kCircleThroughPoint = 0x2000;
inline constexpr uint16_t kCircleAboutCentre = 0x2001;
inline constexpr uint16_t kCircleRadiusVector = 0x2002;

// Builds the segment into `core` (the position table is consumed) and checks
// its end against the item's limits. Non-finite target or auxiliary values
// are refused with 0x98118148 before any geometry.
HRESULT BuildPathSegment(const PathItem& item, const PositionSet& start, const PathPlannerOptions& options,
                         PathSegmentCore& core, RtSharedPtr<PositionTable> table, McLogger* logger);

// Inclusive limits; a NaN value or limit never fails. Too few pairs: false,
// no message.
bool CheckTargetWithinLimits(const PositionSet& end, const PathPositionLimits& limits,
                             const PathPlannerOptions& options, McLogger* logger);

// The chart's say on the target of a linear move: 0 accepts (every chart
// here accepts), 1 accepts as well, 2 and above refuse.
HRESULT AcceptTarget(const CMcsChart& chart, const double* start, const double* target, uint32_t n);
