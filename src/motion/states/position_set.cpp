#include "motion/states/position_set.h"

#include <cstring>

PositionSet::PositionSet(const PositionSet& other) { CopyConstructPositionSet(*this, other); }

void CopyPositionSetEntry(PositionSetEntry& target, const PositionSetEntry& source) {
    target.chart = source.chart;
    target.valueCount = source.valueCount;
    std::memcpy(target.values, source.values, sizeof(target.values));
    target.context = source.context;
}

void CopyConstructPositionSet(PositionSet& target, const PositionSet& source) {
    if (&target == &source) return;
    target.pose = source.pose;
    const uint64_t entries = source.entryCount < kPositionSetEntries ? source.entryCount : kPositionSetEntries;
    for (uint64_t i = 0; i < entries; ++i) CopyPositionSetEntry(target.entries[i], source.entries[i]);
    target.entryCount = entries;
    const uint64_t values =
        source.additionalCount < kPositionSetAdditionalValues ? source.additionalCount : kPositionSetAdditionalValues;
    std::memcpy(target.additionalValues, source.additionalValues, sizeof(target.additionalValues));
    target.additionalCount = values;
}

void DestroyPositionSetEntries(PositionSetEntry* entries, uint64_t first, uint64_t last) {
    for (uint64_t i = first; i < last; ++i) entries[i].chart.Reset();
}

const PositionSetEntry* FindPositionSetEntry(const PositionSet& set, const CMcsChart* chart) {
    if (!chart) return nullptr;
    const uint64_t n = set.entryCount < kPositionSetEntries ? set.entryCount : kPositionSetEntries;
    for (uint64_t i = 0; i < n; ++i)
        if (set.entries[i].chart.Get() == chart) return &set.entries[i];
    return nullptr;
}
