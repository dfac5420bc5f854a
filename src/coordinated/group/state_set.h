// One position of the group's tool held several ways at once: a pose (or a
// frame state with its twists), up to three chart views and up to eight
// additional axes. One view is authoritative at a time; every other view is
// derived again from the pose through its chart, choosing the equivalent
// solution nearest a reference so angles do not jump by whole turns.
// PositionSet (positions only) is the motion layer's; StateSet adds the
// derivatives. Nothing here allocates.
#pragma once

#include <cstdint>

#include "motion/states/motion_state.h"
#include "motion/states/position_set.h"

// A chart with more coordinates than an entry holds, or a coordinate count
// that differs from the entry's.
inline constexpr HRESULT kHrStateSetCountMismatch = Hr(0x9811814Au);
// No view to match, or no room for another view.
inline constexpr HRESULT kHrStateSetNoView = Hr(0x98118F48u);

inline constexpr uint64_t kStateSetEntries = 3;
inline constexpr uint64_t kStateSetJets = 6;
inline constexpr uint64_t kStateSetAxes = 8;

struct StateSetEntry {
    RtSharedPtr<CMcsChart> chart;
    ChartConversionContext context;
    CoordinateJet jets[kStateSetJets] = {};
    uint64_t jetCount = 0;
};

struct StateSet {
    FrameState frame = {kIdentityFrame, {}, {}, {}};
    StateSetEntry entries[kStateSetEntries];
    uint64_t entryCount = 0;
    CoordinateJet axes[kStateSetAxes] = {};
    uint64_t axisCount = 0;
};

// ---- Entries ---------------------------------------------------------------------------
// The chart taken over, context fresh, zero jets (one per coordinate), then
// the chart's configuration of them. More than 6 coordinates: 0x9811814A,
// nothing taken.
HRESULT MakeStateSetEntry(StateSetEntry& entry, RtSharedPtr<CMcsChart>&& chart);
HRESULT MakePositionSetEntry(PositionSetEntry& entry, RtSharedPtr<CMcsChart>&& chart);
void AssignCoordinateJets(StateSetEntry& entry, const CoordinateJet* first, const CoordinateJet* last);
void DestroyStateSetEntries(StateSet& set, uint64_t first, uint64_t last);
// The first entry whose chart IsSameChart the given one.
StateSetEntry* FindStateSetEntry(StateSet& set, const CMcsChart* chart);

// ---- Per-entry conversions (chart answers >= 2 come back ORed with 0x98110000) -----------
HRESULT StateSetEntryFromFrameState(StateSetEntry& entry, const StateSet& set);
HRESULT UpdateStateSetEntryNear(StateSetEntry& entry, const StateSet& set, const StateSetEntry& reference);
HRESULT UpdateStateSetEntryNearPositions(StateSetEntry& entry, const StateSet& set, const PositionSetEntry& reference);
HRESULT PositionSetEntryFromPose(PositionSetEntry& entry, const Frame3x4& pose);
HRESULT UpdatePositionSetEntryNear(PositionSetEntry& entry, const PositionSet& set, const PositionSetEntry& reference);

// ---- Whole sets ------------------------------------------------------------------------------
// Every view but skip again from the frame (pose), near the reference's view
// on the same chart object (near its own previous positions when the
// reference is the set itself). The first failure ends it.
HRESULT ResolveOtherStateSetEntries(StateSet& set, const StateSet& reference, const StateSetEntry* skip);
HRESULT ResolveOtherPositionSetEntries(PositionSet& set, const PositionSet& reference, const PositionSetEntry* skip);
// The group cycle: the motion state's view (matched by IsSameChart) taken
// over, the frame copied, the other views derived, the axes copied. An empty
// set first gets the reference's views.
HRESULT UpdateStateSetFromMotionState(StateSet& set, const CMotionState& state, const StateSet& reference);
// The path jobs' form: the other views near the positions of a PositionSet.
HRESULT UpdateStateSetFromMotionStateAndPositions(StateSet& set, const CMotionState& state,
                                                  const PositionSet& reference);
// The set from one chart view (an actual position read in that chart).
HRESULT SetStateSetFromChartEntry(StateSet& set, const StateSetEntry& entry, const StateSet& reference);
// The view on the descriptor's chart and the axes as a motion state, frame
// updated up to jerk; 0x98118F48 without such a view.
HRESULT StateSetToMotionState(const StateSet& set, CMotionState& state, const StateDescriptor& descriptor);
// Path evaluation: the view on the motion state's very chart object taken
// over, the pose copied, the other views derived near the reference.
HRESULT UpdatePositionSetFromMotionState(PositionSet& set, const CMotionState& state, const PositionSet& reference);
// A set without any view skipped: every view again from the pose.
inline HRESULT UpdatePositionSetEntriesFromPose(PositionSet& set, const PositionSet& reference) {
    return ResolveOtherPositionSetEntries(set, reference, nullptr);
}

void MakeStateSetFromPositionSet(StateSet& out, const PositionSet& positions);
void MakePositionSetFromStateSet(PositionSet& out, const StateSet& states);
void AssignPositionSetFromStateSet(PositionSet& positions, const StateSet& states);
