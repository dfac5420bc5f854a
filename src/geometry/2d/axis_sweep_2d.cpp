/*
 * Finds which boxes of one set meet which of another by testing the two axes apart and keeping the
 * pairs found on both. The sides of the first set go into one endpoint list per axis; each list is
 * sorted once, and the boxes of the second set are then run against it as query intervals.
 * Endpoints within the tolerance count as equal, so touching boxes are reported. Pairs carry the
 * smaller id first on both axes, which lets the final match compare them field by field.
 */
#include "geometry/2d/axis_sweep_2d.h"

#include <cmath>
#include <utility>

namespace {
namespace axis_sweep_2d_detail {

constexpr double kTol = 1e-12;

// e comes before v beyond the tolerances.
bool Before(double e, double v) {
    // Both margins must be beaten. With e = 1e6 and v = 1e6 + 5e-7 the absolute test passes, but
    // the relative margin is about 2e6 * 5e-13 = 1e-6, so e is not before v. A NaN fails here and
    // so comes before nothing.
    if (!(e < v - kTol)) return false;
    // An infinite side would make the relative margin infinite and the last comparison false, so
    // it is settled first.
    if (v == INFINITY || e == -INFINITY) return true;
    return e < v - std::fabs(e + v) * 5e-13;
}

bool Same(double e, double v) {
    // Without this an infinite and a finite value would end in inf <= inf and count as the same.
    if (std::isinf(e) || std::isinf(v)) return e == v;
    const double d = std::fabs(e - v);
    return d <= kTol || d <= std::fabs(e + v) * 5e-13;
}

// Sorts a[lo..hi] with both ends included; entries that tie within the tolerance keep their order.
void InsertionSort(AxisEndpoint* a, int lo, int hi) {
    for (int i = lo + 1; i <= hi; ++i) {
        const AxisEndpoint v = a[i];
        int j = i - 1;
        while (j >= lo && Before(v.value, a[j].value)) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

// First position whose entry is not before value.
uint64_t FirstNotBefore(const RtVector<AxisEndpoint>& list, double value) {
    // Binary search: the entries before value must form a prefix of the list. Gives Count() when
    // they fill it.
    uint64_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (Before(list[mid].value, value)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void Insert(RtVector<AxisEndpoint>& list, uint64_t at, AxisEndpoint e) {
    // This push only makes room; the shift then overwrites it unless at is the old end.
    list.PushBack(e);
    for (uint64_t k = list.Count() - 1; k > at; --k) list[k] = list[k - 1];
    list[at] = e;
}

void Pair(RtVector<IdPair>& out, uint32_t a, uint32_t b) {
    // A box that appears in both sets under one id is not paired with itself.
    if (a == b) return;
    out.PushBack(a < b ? IdPair{a, b} : IdPair{b, a});
}

void AxisPairs(RtVector<AxisEndpoint>& list, const IdBox2D* b, uint64_t nb, bool xAxis, RtVector<IdPair>& out) {
    SortAxisEndpoints(list);
    for (uint64_t k = 0; k < nb; ++k) {
        const double lo = xAxis ? b[k].box.minX : b[k].box.minY;
        const double hi = xAxis ? b[k].box.maxX : b[k].box.maxY;
        OverlapAlongAxis(list, b[k].id, lo, hi, out);
    }
}

}  // namespace axis_sweep_2d_detail
}  // namespace

void AxisEndpointLists(const IdBox2D* records, uint64_t count, RtVector<AxisEndpoint>& xs, RtVector<AxisEndpoint>& ys) {
    // Appends without clearing the lists. Once they are sorted, the shared id is all that ties the
    // two ends of an interval together.
    for (uint64_t k = 0; k < count; ++k) {
        xs.PushBack({records[k].id, records[k].box.minX});
        xs.PushBack({records[k].id, records[k].box.maxX});
        ys.PushBack({records[k].id, records[k].box.minY});
        ys.PushBack({records[k].id, records[k].box.maxY});
    }
}

void SortAxisEndpoints(RtVector<AxisEndpoint>& list) {
    namespace asd = axis_sweep_2d_detail;
    const int n = static_cast<int>(list.Count());
    if (n < 2) return;
    AxisEndpoint* a = list.Data();
    // Each partition pushes the larger range and goes on with the smaller,
    // so the stack needs no more than twice the bits of n.
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    stack[top++] = n - 1;
    while (top > 0) {
        int hi = stack[--top];
        int lo = stack[--top];
        while (hi - lo + 1 > 15) {
            const int mid = lo + (hi - lo) / 2;
            if (asd::Before(a[mid].value, a[lo].value)) std::swap(a[mid], a[lo]);
            if (asd::Before(a[hi].value, a[lo].value)) std::swap(a[hi], a[lo]);
            if (asd::Before(a[hi].value, a[mid].value)) std::swap(a[hi], a[mid]);
            // Kept by value, since the swaps below may move the entry at mid.
            const double pivot = a[mid].value;
            int i = lo, j = hi;
            // The scans need no bounds check: the pivot stops both in the first round, and the
            // entries just swapped stop them later.
            while (i <= j) {
                while (asd::Before(a[i].value, pivot)) ++i;
                while (asd::Before(pivot, a[j].value)) --j;
                if (i <= j) {
                    std::swap(a[i], a[j]);
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                stack[top++] = i;
                stack[top++] = hi;
                hi = j;
            } else {
                stack[top++] = lo;
                stack[top++] = j;
                lo = i;
            }
        }
        asd::InsertionSort(a, lo, hi);
    }
}

void OverlapAlongAxis(const RtVector<AxisEndpoint>& sorted, uint32_t queryId, double lo, double hi,
                      RtVector<IdPair>& out) {
    namespace asd = axis_sweep_2d_detail;
    // The query's own ends are inserted into a copy, so the caller's list stays ready for the next
    // query.
    RtVector<AxisEndpoint> w(sorted);
    const uint64_t i = asd::FirstNotBefore(w, lo);
    asd::Insert(w, i, {queryId, lo});
    // The upper end must land behind the lower one. For a query with lo == hi the search gives i
    // again, so i + 1 is taken.
    const uint64_t j = asd::FirstNotBefore(w, hi) > i ? asd::FirstNotBefore(w, hi) : i + 1;
    asd::Insert(w, j, {queryId, hi});
    // Entries the tolerant sort left just below lo, and intervals that begin
    // where the query ends.
    for (uint64_t k = i; k-- > 0 && asd::Same(w[k].value, lo);) asd::Pair(out, w[k].id, queryId);
    for (uint64_t k = j + 1; k < w.Count() && asd::Same(w[k].value, hi); ++k) asd::Pair(out, w[k].id, queryId);
    // Intervals spanning the whole query have one endpoint on each side:
    // count them on the side with fewer entries.
    const uint64_t after = w.Count() - j - 1;
    // Ids met twice on the chosen side cancel out, those met once stay open. With box 1 = [0, 10],
    // box 2 = [2, 3] and query [4, 5], i is 3 and one entry lies after j, so only the 10 of box 1
    // is read and box 1 is reported.
    const uint64_t from = i < after ? 0 : j + 1, to = i < after ? i : w.Count();
    RtVector<uint32_t> open;
    for (uint64_t k = from; k < to; ++k) {
        bool found = false;
        for (uint64_t m = 0; m < open.Count(); ++m) {
            if (open[m] != w[k].id) continue;
            open.Erase(&open[m]);
            found = true;
            break;
        }
        if (!found) open.PushBack(w[k].id);
    }
    for (uint32_t id : open) asd::Pair(out, id, queryId);
    // An interval with one end inside the query may have been reported from the side count
    // already, which is one way pairs repeat.
    for (uint64_t k = i + 1; k < j; ++k) asd::Pair(out, w[k].id, queryId);
}

void FindOverlappingPairs(const IdBox2D* a, uint64_t na, const IdBox2D* b, uint64_t nb, RtVector<IdPair>& out) {
    RtVector<AxisEndpoint> xs, ys;
    AxisEndpointLists(a, na, xs, ys);
    RtVector<IdPair> onX, onY;
    axis_sweep_2d_detail::AxisPairs(xs, b, nb, true, onX);
    axis_sweep_2d_detail::AxisPairs(ys, b, nb, false, onY);
    // Compares each x pair with the y pairs until the first match, so repeats in onY add nothing
    // while repeats in onX are kept.
    for (const IdPair& p : onX) {
        for (const IdPair& q : onY) {
            if (p.first == q.first && p.second == q.second) {
                out.PushBack(p);
                break;
            }
        }
    }
}
