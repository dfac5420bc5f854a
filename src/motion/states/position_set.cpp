/*
 * Copies position sets, looks up their chart entries and recomputes those entries' coordinates
 * from the set's pose. The functions that take a whole set bound their loops by both entryCount
 * and the array's room, so an oversized count can't lead outside the array. The update uses the
 * lookup on a second set to find the values that settle a chart's configuration before the pose is
 * converted.
 */
#include "motion/states/position_set.h"

#include <cstring>

#include "motion/states/motion_state.h"

PositionSet::PositionSet(const PositionSet& other) { CopyConstructPositionSet(*this, other); }

void CopyPositionSetEntry(PositionSetEntry& target, const PositionSetEntry& source) {
    // A set refilled from sample to sample already holds the chart.
    if (target.chart.Get() != source.chart.Get()) target.chart = source.chart;
    target.valueCount = source.valueCount;
    // All six values are copied whatever valueCount says, so the size never depends on a count.
    std::memcpy(target.values, source.values, sizeof(target.values));
    target.context = source.context;
}

void CopyConstructPositionSet(PositionSet& target, const PositionSet& source) {
    // A self-copy would hand memcpy the same memory as source and target, which it doesn't allow.
    if (&target == &source) return;
    target.pose = source.pose;
    const uint64_t entries = source.entryCount < kPositionSetEntries ? source.entryCount : kPositionSetEntries;
    for (uint64_t i = 0; i < entries; ++i) CopyPositionSetEntry(target.entries[i], source.entries[i]);
    // Target entries from this index on keep their old chart and values; the lookups stop at
    // entryCount. A source count of 5 copies three entries and stores 3.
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
    // Compares object addresses, not IsSameChart, so an equal chart held as another object isn't
    // found. The first of duplicate entries wins.
    for (uint64_t i = 0; i < n; ++i)
        if (set.entries[i].chart.Get() == chart) return &set.entries[i];
    return nullptr;
}

bool PositionSetNamesOnlyChart(const PositionSet& set, const CMcsChart* chart) {
    for (uint64_t k = 0; k < set.entryCount && k < kPositionSetEntries; ++k) {
        const CMcsChart* own = set.entries[k].chart.Get();
        if (own && !(chart && IsSameChart(own, chart))) return false;
    }
    // Also the answer for a set without used entries.
    return true;
}

HRESULT UpdatePositionSetEntriesFromFrame(PositionSet& set, const PositionSet* reference) {
    const uint64_t n = set.entryCount < kPositionSetEntries ? set.entryCount : kPositionSetEntries;
    for (uint64_t i = 0; i < n; ++i) {
        PositionSetEntry& e = set.entries[i];
        CMcsChart* chart = e.chart.Get();
        if (!chart) continue;
        const uint32_t count = chart->GetDofCount();
        // Checked before this entry is converted, because its values array has room for six.
        if (count > 6) return Hr(0x9811814Au);
        McsConfiguration config = ConfigurationOfOptions(e.context.options);
        const PositionSetEntry* seed = reference ? FindPositionSetEntry(*reference, chart) : nullptr;
        if (seed) {
            const HRESULT r = chart->GetConfigurationFromPositions(seed->values, &config);
            if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
        }
        const McsChartRequest request = MotionStateChartRequest(0);
        const HRESULT r = chart->FrameAdapter()->FromTargetPositions(&request, &set.pose, &config, e.values);
        // Entries converted before a failure keep their new values, and this one keeps its old
        // valueCount. An answer of 1 goes on as success.
        if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
        e.valueCount = count;
    }
    return S_OK_;
}
