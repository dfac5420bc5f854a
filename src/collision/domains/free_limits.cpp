/*
 * Computes free limits and standstill corrections by walking a domain's list, whose descending
 * order makes the previous entry the leader and the next one the follower. UpdateFreeLimits copies
 * the list into an item array, sweeps upper limits from front to back and lower limits from back
 * to front, then publishes them through the status records' slots. ResolveStandstillGaps picks out
 * standing members, sorts them by how far their recorded position is from their current one, and
 * lets each unresolved one push its leaders or followers. In both passes the gap between two
 * entries is the one set on the rear entry.
 */
#include "collision/domains/free_limits.h"

#include <cmath>

#include "collision/domains/domain.h"
#include "math/nearly_equal.h"
#include "runtime/util/tolerant_range.h"

namespace {

constexpr double kLimitRelTol = 1e-12;
constexpr double kLimitAbsTol = 1e-7;
constexpr double kStandstillTolerance = 1e-12;
constexpr uint64_t kInsertionSortLimit = 16;

bool StandsStill(const CaEntryStatus& s) {
    return std::isfinite(s.velocity) && std::isfinite(s.acceleration) && std::fabs(s.velocity) <= 1e-12 &&
           std::fabs(s.acceleration) <= 1e-12;
}

// The gap space every member published, when they agree.
bool CommonGapSpace(CCaDomain& d, int32_t& id) {
    bool first = true;
    for (CaListNode* n = d.First(); n && !d.IsEnd(n); n = n->next) {
        const int32_t s = ReadMemberGap(*n->Entry().member).spaceId;
        if (first) {
            id = s;
            first = false;
        } else if (s != id) {
            return false;
        }
    }
    // An empty domain has no common space. On false, id may still hold the first member's space,
    // so callers must replace or ignore it.
    return !first;
}

uint32_t ChoosePassSpace(CCaDomain& d) {
    // Domain id 0 does not name a usable pass space here, so the members' common gap space is
    // tried instead; 0 remains when they disagree.
    if (d.domainId != 0) return d.domainId;
    int32_t id = 0;
    if (CommonGapSpace(d, id) && id != 0) return static_cast<uint32_t>(id);
    return 0;
}

bool SetIfChanged(double& limit, double v) {
    // A change within tolerance counts as none, which is what lets the sweeps round a loop come to
    // an end.
    if (IsNearlyEqual(v, limit, kLimitRelTol, kLimitAbsTol)) return false;
    limit = v;
    return true;
}

// The limit is the leader's position, or the leader's own upper limit if that lies further back,
// minus this member's gap. With the leader at 500 and unbounded and a gap of 50, the limit is 450;
// if the leader is itself limited to 480, it is 430. False means the limit did not change or the
// entry was skipped.
bool UpdateUpper(CaFreeLimitPass& pass, uint64_t i) {
    CaFreeLimitItem& item = pass.items[i];
    CaDomainEntry& e = *item.entry;
    const CaEntryStatus* s = e.Status();
    if (!s || !std::isfinite(s->position) || s->directionCode == 2) return false;
    if (!ReadMemberActive(*e.member) || !e.GetPrevious()) return false;
    const CaFreeLimitItem& q = pass.items[i == 0 ? pass.items.Count() - 1 : i - 1];
    const TaggedValue g = e.GapBackwardFrom({q.position, static_cast<int32_t>(pass.passSpaceId)});
    // An unconvertible gap, or a neighbour without a position, pins the
    // limit where the member is.
    const double v = std::fmin(q.position, q.upper) - g.value;
    // The leader's position is tested on its own because fmin drops a NaN operand and would go on
    // with the leader's upper limit alone.
    return SetIfChanged(item.upper, std::isnan(v) || std::isnan(q.position) ? item.position : v);
}

bool UpdateLower(CaFreeLimitPass& pass, uint64_t i) {
    CaFreeLimitItem& item = pass.items[i];
    CaDomainEntry& e = *item.entry;
    const CaEntryStatus* s = e.Status();
    // Codes 0 and 1 are handled by UpdateUpper, so an item gets at most one bounded side per pass.
    if (!s || !std::isfinite(s->position) || s->directionCode == 0 || s->directionCode == 1) return false;
    CaDomainEntry* n = e.GetNext();
    if (!ReadMemberActive(*e.member) || !n) return false;
    const CaFreeLimitItem& r = pass.items[i + 1 == pass.items.Count() ? 0 : i + 1];
    // The follower's gap is used, since it is the rear entry of this pair. With the follower at
    // 100 and a gap of 50, the lower limit is 150.
    const TaggedValue g = n->GapForwardFrom({r.position, static_cast<int32_t>(pass.passSpaceId)});
    const double v = std::fmax(r.lower, r.position) + g.value;
    return SetIfChanged(item.lower, std::isnan(v) || std::isnan(r.position) ? item.position : v);
}

void InsertionSort(CaStandstillItem* a, uint64_t n) {
    for (uint64_t i = 1; i < n; ++i) {
        const CaStandstillItem x = a[i];
        uint64_t j = i;
        for (; j > 0 && x.distance < a[j - 1].distance; --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

// The position of an entry's status record in space id, or NaN.
double StatusPositionIn(CaDomainEntry& e, int32_t id) {
    // This is the position in the status record, which can differ from the one PositionOrNaN reads
    // from the exchange block. The standstill pass works on that difference.
    const CaEntryStatus* s = e.Status();
    if (!s) return kNoValueMarker;
    const RtOptional<TaggedValue> c =
        e.Converter().ConvertValue({s->position, static_cast<int32_t>(s->positionSpaceId)}, id);
    return c.Engaged() ? c.Value().value : kNoValueMarker;
}

bool CanBeCorrected(CaDomainEntry& f) {
    const CaEntryStatus* s = f.Status();
    // A finite correction marks an entry that an earlier chain has already placed. It must not be
    // moved again, so the chain ends there.
    if (!s || !ReadMemberActive(*f.member) || std::isfinite(s->correction)) return false;
    if (!std::isfinite(s->position) || !std::isfinite(s->velocity) || !std::isfinite(s->acceleration)) return false;
    return StandsStill(*s);
}

void SetCorrection(CaDomainEntry& e, double value, int32_t id) {
    CaEntryStatus* s = e.Status();
    s->correction = value;
    s->correctionSpaceId = static_cast<uint32_t>(id);
}

// From a resolved entry along its followers (who may have to move back) or
// its leaders (forward), each moved just far enough to keep its gap.
void CorrectChain(CCaDomain& d, CaDomainEntry& start, int32_t id, bool leaders) {
    // The start entry stays where it is, and e then carries the place the last handled entry will
    // take. For followers, with the start at 500 and gaps of 50, one at 470 must be at 450 and
    // gets -20; the next, at 420, must be at 400 and also gets -20; one at 300 is already behind
    // 350 and ends the chain.
    SetCorrection(start, 0.0, id);
    double e = StatusPositionIn(start, id);
    if (d.Count() == 1) return;
    CaDomainEntry* cur = &start;
    // Count - 1 steps reach every other entry once, so a chain on a loop cannot come back to its
    // start.
    for (uint64_t step = 0; step + 1 < d.Count(); ++step) {
        CaDomainEntry* f = leaders ? cur->GetPrevious() : cur->GetNext();
        if (!f || !CanBeCorrected(*f)) return;
        const double g = leaders ? cur->GapForwardFrom({e, id}).value : -f->GapBackwardFrom({e, id}).value;
        // An unconvertible gap leaves the rest of the chain unassigned.
        if (std::isnan(g)) return;
        e += g;
        const double k = StatusPositionIn(*f, id);
        if (leaders ? k >= e : k <= e) return;
        SetCorrection(*f, e - k, id);
        cur = f;
    }
}

}  // namespace

void SortStandstillList(CaStandstillItem* a, uint64_t n) {
    if (n < kInsertionSortLimit) {
        InsertionSort(a, n);
        return;
    }
    // Quicksort on the distance; pending ranges on a stack (the larger one
    // pushed, so 64 entries always suffice), short ranges by insertion.
    struct Range {
        uint64_t lo, hi;  // [lo, hi)
    };
    Range stack[64];
    uint32_t top = 0;
    stack[top++] = {0, n};
    while (top > 0) {
        Range r = stack[--top];
        while (r.hi - r.lo >= kInsertionSortLimit) {
            const uint64_t mid = r.lo + (r.hi - r.lo) / 2;
            CaStandstillItem* x = a;
            auto swap = [&](uint64_t i, uint64_t j) {
                const CaStandstillItem t = x[i];
                x[i] = x[j];
                x[j] = t;
            };
            // After these three swaps the first item is not above the pivot and the last not below
            // it. They stop the two inner scans, which have no bounds check of their own.
            if (a[mid].distance < a[r.lo].distance) swap(mid, r.lo);
            if (a[r.hi - 1].distance < a[r.lo].distance) swap(r.hi - 1, r.lo);
            if (a[r.hi - 1].distance < a[mid].distance) swap(r.hi - 1, mid);
            const double pivot = a[mid].distance;
            uint64_t i = r.lo, j = r.hi - 1;
            while (true) {
                while (a[i].distance < pivot) ++i;
                while (pivot < a[j].distance) --j;
                if (i >= j) break;
                swap(i, j);
                ++i;
                --j;
            }
            // [lo, j] and [j + 1, hi)
            Range left{r.lo, j + 1}, right{j + 1, r.hi};
            if (left.hi - left.lo > right.hi - right.lo) {
                stack[top++] = left;
                r = right;
            } else {
                stack[top++] = right;
                r = left;
            }
        }
        InsertionSort(a + r.lo, r.hi - r.lo);
    }
}

void UpdateFreeLimits(CCaDomain& d) {
    if (d.Count() == 0) return;
    CaFreeLimitPass& pass = d.freeLimitPass;
    pass.domain = &d;
    pass.passSpaceId = ChoosePassSpace(d);
    pass.items.Resize(d.Count());
    uint64_t i = 0;
    for (CaListNode* n = d.First(); !d.IsEnd(n); n = n->next, ++i) {
        CaDomainEntry& e = n->Entry();
        const CaEntryStatus* s = e.Status();
        // Items take the list's order, so index i - 1 is the leader and i + 1 the follower. Both
        // sides start unbounded, and entries the sweeps skip keep them that way.
        pass.items[i] = {-kCaUnboundedLimit, kCaUnboundedLimit, e.PositionOrNaN(pass.passSpaceId),
                         s ? s->directionCode : 0, pass.passSpaceId, &e};
    }
    const uint64_t count = pass.items.Count();
    // The order matters: each upper limit reads the leader's, which must be final by then. Lower
    // limits run the other way for the same reason. Item 0 and the last item are left out because,
    // off a loop, they lack the neighbour in question.
    for (uint64_t k = 1; k < count; ++k) UpdateUpper(pass, k);
    for (uint64_t k = count - 1; k-- > 0;) UpdateLower(pass, k);
    // On a loop the first item's leader is the last item, whose upper limit is known only after
    // the linear sweep. The second sweep therefore starts again at item 0 and carries the change
    // onward; the lower sweep does so from the last item. An entry that the update skips also ends
    // the sweep.
    if (d.isLoop) {
        // Each sweep stops at the first item it leaves unchanged; two laps
        // bound it where the gaps add up to more than the loop.
        for (uint64_t k = 0; k < 2 * count && UpdateUpper(pass, k % count); ++k) {
        }
        for (uint64_t k = 0; k < 2 * count && UpdateLower(pass, count - 1 - k % count); ++k) {
        }
    }
    for (const CaFreeLimitItem& item : pass.items) {
        CaEntryStatus* s = item.entry->Status();
        // Movers have no status record, so their items serve as neighbours but are not published.
        if (!s || !s->freeLimitsSlot) continue;
        CaFreeLimitsSlot& slot = *s->freeLimitsSlot;
        slot.limits = {item.lower, item.upper, item.position, item.directionCode, item.spaceId};
        slot.engaged = 1;
    }
}

void ResolveStandstillGaps(CCaDomain& d) {
    for (CaListNode* n = d.First(); n && !d.IsEnd(n); n = n->next) {
        // Old corrections go first because a finite one would count as already resolved. Any early
        // return below therefore leaves the domain without corrections, or with none beyond this
        // reset.
        if (CaEntryStatus* s = n->Entry().Status()) {
            s->correction = kNoValueMarker;
            s->correctionSpaceId = kNoSpaceIdU32;
        }
    }
    if (d.Count() < 2) return;
    int32_t id = 0;
    if (!CommonGapSpace(d, id)) id = static_cast<int32_t>(d.domainId);
    double length = d.period;
    if (d.isLoop && static_cast<uint32_t>(id) != d.domainId) {
        const RtOptional<TaggedValue> c = d.First()->Entry().Converter().ConvertDisplacement(
            {d.period, static_cast<int32_t>(d.domainId)}, {0.0, static_cast<int32_t>(d.domainId)}, id);
        // Without the loop length nothing can be resolved this cycle.
        if (!c.Engaged()) return;
        length = c.Value().value;
    }
    RtVector<CaStandstillItem>& list = d.standstillList.items;
    list.Clear();
    list.Reserve(d.Count());
    const uint32_t uid = static_cast<uint32_t>(id);
    for (CaListNode* n = d.First(); !d.IsEnd(n); n = n->next) {
        CaDomainEntry& e = n->Entry();
        const CaEntryStatus* s = e.Status();
        if (!s || !ReadMemberActive(*e.member) || !std::isfinite(s->position) || !StandsStill(*s)) continue;
        const double here = e.PositionOrNaN(uid);
        // A missing position here or at a neighbour gives up the whole pass, while an
        // unconvertible status position below skips only that entry.
        if (!std::isfinite(here)) return;
        const CaDomainEntry* p = e.GetPrevious();
        const CaDomainEntry* x = e.GetNext();
        double m = 0.0, k = 0.0;
        if (p) {
            m = p->PositionOrNaN(uid);
            if (!std::isfinite(m)) return;
            // Across the seam the leader has the lower number. With length 1000, a member at 900
            // and its leader at 100, the leader counts as 1100; in the same way a follower at 900
            // of a member at 100 counts as -100.
            if (d.isLoop && m < here) m += length;
        }
        if (x) {
            k = x->PositionOrNaN(uid);
            if (!std::isfinite(k)) return;
            if (d.isLoop && k > here) k -= length;
        }
        const double o = StatusPositionIn(e, id);
        if (!std::isfinite(o)) continue;
        bool take = true;
        if (p && x) {
            // Only a member whose recorded position still lies between its neighbours may start a
            // chain. One beyond a neighbour can still be corrected by another member's chain.
            take = InRangeWithTolerance(k, o, m, kStandstillTolerance, kStandstillTolerance);
        } else if (x) {
            take = k <= o;
        } else if (p) {
            take = o <= m;
        }
        if (take) list.PushBack({std::fabs(o - here), n});
    }
    // Members closest to their recorded position come first, and the start of a chain gets
    // correction 0, so the least displaced ones keep their place and the others give way.
    SortStandstillList(list.Data(), list.Count());
    for (const CaStandstillItem& item : list) {
        CaDomainEntry& e = item.node->Entry();
        const CaEntryStatus* s = e.Status();
        if (!StandsStill(*s)) continue;
        const double here = e.PositionOrNaN(uid);
        const double o = StatusPositionIn(e, id);
        if (std::isfinite(s->correction)) continue;
        // A recorded position ahead of the current one pushes the leaders forward; otherwise, also
        // when both are equal, the followers move back. With 490 current and 500 recorded, the
        // chain runs through the leaders.
        CorrectChain(d, e, id, here < o);
    }
}
