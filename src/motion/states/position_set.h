// A position held in several representations: a Cartesian pose, up to three
// chart entries and up to eight additional-axis values. Paths fill it; it
// also seeds the conversions from a frame into a chart's coordinates.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"

// What a chart keeps of one view between conversions: the configuration its
// conversions read and write (a fresh one all zero but the kind word), and
// the 16 option bytes a descriptor carries for the chart.
struct ChartConversionContext {
    McsConfiguration working = {0, kMcsConfigurationKind, {}, {}};
    uint8_t options[16] = {};
};

inline constexpr uint64_t kPositionSetEntryValues = 6;

struct PositionSetEntry {
    RtSharedPtr<CMcsChart> chart;
    double values[kPositionSetEntryValues] = {};
    uint64_t valueCount = 0;
    ChartConversionContext context;  // written by the chart conversion
};

inline constexpr uint64_t kPositionSetEntries = 3;
inline constexpr uint64_t kPositionSetAdditionalValues = 8;

struct PositionSet {
    PositionSet() = default;
    PositionSet(const PositionSet& other);
    PositionSet& operator=(const PositionSet&) = delete;

    Frame3x4 pose = kIdentityFrame;
    PositionSetEntry entries[kPositionSetEntries];
    uint64_t entryCount = 0;
    double additionalValues[kPositionSetAdditionalValues] = {};
    uint64_t additionalCount = 0;
};

// Entry copy: one more chart reference, values, converted pose and options.
void CopyPositionSetEntry(PositionSetEntry& target, const PositionSetEntry& source);
// Pose, the used entries and the additional values; counts above the record's
// room are cut to it.
void CopyConstructPositionSet(PositionSet& target, const PositionSet& source);
// The chart references of entries [first, last); nothing when first >= last.
void DestroyPositionSetEntries(PositionSetEntry* entries, uint64_t first, uint64_t last);
// The entry holding this chart object among the used ones, or null.
const PositionSetEntry* FindPositionSetEntry(const PositionSet& set, const CMcsChart* chart);
// Whether every used entry names no chart or one IsSameChart as `chart`
// (null: no chart at all).
bool PositionSetNamesOnlyChart(const PositionSet& set, const CMcsChart* chart);
// The used chart entries recomputed from the set's pose. An entry whose chart
// also holds an entry in `reference` takes its configuration (turns, branch)
// from there, else from its own options. A chart of more than six
// coordinates: 0x9811814A; the first failing conversion's code ends it.
HRESULT UpdatePositionSetEntriesFromFrame(PositionSet& set, const PositionSet* reference);
