// What every chart conversion shares: the answered order ranges, the copies
// between the per-coordinate and the stacked layouts, the commit of a result
// into the chart's jet cache and reference, and the reads of that cache.
// Nothing here allocates; one chart is used from one task at a time.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"

// ---- Decoded ranges (highest, lowest) --------------------------------------------
inline bool IsOrderRangeVelAcc(const int32_t* range) { return range[0] == 2 && range[1] == 1; }
inline bool IsOrderRangeAccJerk(const int32_t* range) { return range[0] == 3 && range[1] == 2; }
inline bool IsOrderRangePosToAcc(const int32_t* range) { return range[0] == 2 && range[1] == 0; }
inline bool IsOrderRangeVelToJerk(const int32_t* range) { return range[0] == 3 && range[1] == 1; }
inline bool IsOrderRangePosToJerk(const int32_t* range) { return range[0] == 3 && range[1] == 0; }

// ---- Layout copies ------------------------------------------------------------------
// The orders of the name of coordinates 0 .. min(count, 6) - 1 between index
// 6k + i of the stacked layout and field k of jet i; other fields untouched;
// a null destination (unpack) or source (pack) does nothing.
void UnpackStackedJetsPosVel(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void UnpackStackedJetsVelAcc(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void UnpackStackedJetsAccJerk(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void UnpackStackedJetsPosVelAcc(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void UnpackStackedJetsVelToJerk(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void UnpackStackedJetsPosToJerk(const StackedJets6& source, CoordinateJet* destination, uint32_t count);
void PackCoordinateJetsPosVel(StackedJets6& destination, const CoordinateJet* source, uint32_t count);
void PackCoordinateJetsPosVelAcc(StackedJets6& destination, const CoordinateJet* source, uint32_t count);
void PackCoordinateJetsPosToJerk(StackedJets6& destination, const CoordinateJet* source, uint32_t count);

// ---- Commits (after a conversion from a 3D frame) ---------------------------------------
// Mode 2: the six pose values into the positions of cache set 0. A non-zero
// wrap word (1 is reset to 0 in the request first) runs the chart's slot 32
// on the positions; a negative result ends the commit. Mode 2 then makes the
// positions the reference and marks it valid. Null positions: nothing but the
// cache store happens. Returns 0 or the wrap's result.
HRESULT CommitPoseResult(CMcsChart* chart, McsChartRequest* request, double* positions, const double* sixValues);
// The same with all four orders: cache set 0 from the stacked result, slot 33
// on the jets, SetReferenceJets.
HRESULT CommitStackedJetsResult(CMcsChart* chart, McsChartRequest* request, CoordinateJet* jets,
                                const StackedJets6& result);
// The jets of every coordinate become its reference jet; the reference is valid.
HRESULT SetReferenceJets(CMcsChart* chart, const CoordinateJet* jets);
// The positions of every coordinate become its reference position; the
// reference is valid.
HRESULT SetReferencePositions(CMcsChart* chart, const double* positions);

// ---- Cache reads ------------------------------------------------------------------------
// Modes 1 and 2: the positions of set 0; mode 3: those of set 1; else zeros.
void GetCachedPositions(const CMcsChart* chart, double* sixValues, const McsChartRequest* request);
// Modes 1 and 2: set 0 stacked; mode 3: the positions of set 1 and zero
// derivatives; any other mode (or no cache): nothing written.
void GetCachedJetsStacked(const CMcsChart* chart, const McsChartRequest* request, StackedJets6& out);
// GetCachedJetsStacked on a zeroed record.
StackedJets6 LoadCachedJetsStacked(const CMcsChart* chart, const McsChartRequest* request);
