/*
 * Checks a written list of speed-limit zones, cuts it to the track's length and flattens its
 * overlaps into pieces that each carry the lowest limit in force. For a zone that ends too late,
 * the check refuses the list while the cut shortens the zone. Flattening works on a sorted copy,
 * splits at the zone bounds, picks the slowest zone for each piece and joins neighbours from the
 * same zone.
 */
#include "planar/track/track_speed_limits.h"

#include <algorithm>
#include <cmath>

#include "runtime/objects/mc_object_base.h"

namespace {

constexpr int32_t kErrZoneRange = int32_t(0x9811070Bu);

bool EndWithinLength(double end, double length) {
    if (end <= length + 1e-12) return true;
    // The slack grows with the values: at a length of 1000 it is about 2000 * 5e-13 = 1e-9. An
    // infinite end must be kept out, as its slack would be infinite too.
    return std::isfinite(end) && length != -INFINITY && end <= length + std::fabs(length + end) * 5e-13;
}

// Not stable above 15 elements, which does no harm to the plain numbers sorted with it; the zones
// themselves go through std::stable_sort.
template <class T, class Less>
void SortSmall(T* first, uint64_t n, Less less) {
    if (n > 15) {
        std::sort(first, first + n, less);
        return;
    }
    for (uint64_t i = 1; i < n; ++i)
        for (uint64_t j = i; j > 0 && less(first[j], first[j - 1]); --j) std::swap(first[j], first[j - 1]);
}

}  // namespace

int32_t CheckSpeedLimitZones(const SpeedLimitZone* zones, uint64_t count, bool checkLength, double length,
                             LogPrefixAdapter* logger) {
    for (uint64_t i = 0; i < count; ++i) {
        const SpeedLimitZone& z = zones[i];
        // Written as a negated comparison so that NaN is refused as well. The next test does the
        // same, and lets a zone of zero length pass but not a start of 0.
        if (!(z.velocity > 0)) return kErrZoneRange;
        if (!(z.start <= z.end) || !(z.start > 0)) return kErrZoneRange;
        if (checkLength && !EndWithinLength(z.end, length)) return kErrZoneRange;
    }
    int32_t result = 0;
    for (uint64_t i = 0; i < count; ++i)
        for (uint64_t j = 0; j < count; ++j)
            if (j != i && zones[j].id == zones[i].id) {
                if (logger) logger->Log(3, "Duplicate track_speed_limit ID detected: %u", zones[i].id);
                result = kErrZoneRange;
                // Stops at the first twin: three zones with id 7 log three lines, not six.
                break;
            }
    return result;
}

void CutSpeedLimitZones(RtVector<SpeedLimitZone>& zones, double length, LogPrefixAdapter* logger) {
    for (SpeedLimitZone& z : zones)
        if (z.end > length) {
            if (logger) logger->Log(2, "track_speed_limit is to long and cut to tracklength. ID: %u ", z.id);
            z.end = length;
        }
}

void BuildEffectiveSpeedLimits(const RtVector<SpeedLimitZone>& configured, RtVector<SpeedLimitZone>& out) {
    out.Clear();
    const uint64_t n = configured.Count();
    if (n == 0) return;
    RtVector<SpeedLimitZone> sorted;
    for (const SpeedLimitZone& z : configured) sorted.PushBack(z);
    // Stable for equal starts so that the first written zone gives the id.
    std::stable_sort(sorted.Data(), sorted.Data() + n,
                     [](const SpeedLimitZone& a, const SpeedLimitZone& b) { return a.start < b.start; });
    RtVector<double> points;  // zero-length zones
    RtVector<double> bounds;
    for (const SpeedLimitZone& z : sorted) {
        if (z.start == z.end) points.PushBack(z.start);
        bounds.PushBack(z.start);
        bounds.PushBack(z.end);
    }
    auto less = [](double a, double b) { return a < b; };
    SortSmall(points.Data(), points.Count(), less);
    SortSmall(bounds.Data(), bounds.Count(), less);
    RtVector<double> cuts;
    for (uint64_t i = 0; i < bounds.Count(); ++i) {
        if (i > 0 && bounds[i] == bounds[i - 1]) continue;
        cuts.PushBack(bounds[i]);
        // A point zone's position is cut twice to give it a piece of its own: zones 1 to 5 and 3
        // to 3 give the cuts 1, 3, 3, 5.
        if (std::binary_search(points.Data(), points.Data() + points.Count(), bounds[i])) cuts.PushBack(bounds[i]);
    }
    // Limit 10 from 1 to 5 and limit 4 from 3 to 8 give 10 on 1-3, then 4 on 3-5 and on 5-8, which
    // are joined below to 3-8. On equal limits the earlier start wins, and a stretch under no zone
    // yields no piece.
    for (uint64_t k = 0; k + 1 < cuts.Count(); ++k) {
        const double from = cuts[k], to = cuts[k + 1];
        const SpeedLimitZone* best = nullptr;
        for (const SpeedLimitZone& z : sorted)
            if (z.start <= from && to <= z.end && (!best || z.velocity < best->velocity)) best = &z;
        if (best) out.PushBack({best->velocity, from, to, best->id, 0});
    }
    // Joins in place; w never passes r, so no unread piece is overwritten. Zero-length pieces stay
    // separate and also keep their neighbours apart.
    uint64_t w = 0;
    for (uint64_t r = 0; r < out.Count(); ++r) {
        if (w > 0) {
            SpeedLimitZone& last = out[w - 1];
            const SpeedLimitZone& next = out[r];
            if (last.end > last.start && next.end > next.start && last.id == next.id &&
                last.velocity == next.velocity && last.end == next.start) {
                last.end = next.end;
                continue;
            }
        }
        out[w++] = out[r];
    }
    out.Truncate(w);
}
