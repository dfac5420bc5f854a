/*
 * Keeps the points of a valve curve and interpolates between them. A load or an insert first
 * checks that the curve still rises and only then writes, so a refused change leaves the points as
 * they were. Index 0 of a side is its innermost point, whose inner neighbour is the zero point. A
 * side's lock guards its entries and is enough to read the zero point, while changing the zero
 * point takes both. Ids come from one counter shared by the sides and the zero point, with 0 kept
 * for loaded points.
 */
#include "axis/valve/valve_curve_table.h"

#include <cmath>
#include <new>

#include "math/nearly_equal.h"
#include "runtime/services/memory.h"

namespace {
namespace valve_curve_table_detail {

// Loads use this band to tell points apart and to find the zero point, evaluation to recognise x
// at zero. Inserts demand the coarser rise below, so a list may hold points closer together than
// an insert accepts.
constexpr double kZeroBand = 1e-12;
constexpr double kZeroPointBand = 1e-6;
constexpr double kMinimumRise = 9.99999e-7;

// Both side locks, negative first, as every change of the zero point takes them.
class BothSides {
public:
    // The fixed order prevents a deadlock: two threads that each held one side and waited for the
    // other would never go on.
    explicit BothSides(ValveCurveTable& t) : t_(t) {
        AcquireSpinLock(t_.negative.lock);
        AcquireSpinLock(t_.positive.lock);
    }
    ~BothSides() {
        ReleaseSpinLock(t_.positive.lock);
        ReleaseSpinLock(t_.negative.lock);
    }
    BothSides(const BothSides&) = delete;
    BothSides& operator=(const BothSides&) = delete;

private:
    ValveCurveTable& t_;
};

// 0 or 1 when b does not rise above a by more than the band.
int32_t RiseError(const ValveCurvePair& a, const ValveCurvePair& b) {
    // Only b is tested for being finite, so the caller vouches for a. The nonlinear value goes
    // first: from {0.2, 0.3} to {0.2, 0.3} gives 0, to {0.4, 0.3} gives 1, and to {0.4, 0.5} gives
    // -1, which means no error.
    if (!std::isfinite(b.nonlinear) || !(b.nonlinear > a.nonlinear + kZeroBand))
        return kValveCurveNonlinearNotMonotonic;
    if (!std::isfinite(b.linear) || !(b.linear > a.linear + kZeroBand)) return kValveCurveLinearNotMonotonic;
    return -1;
}

ValveCurvePair PairOf(const ValveCurvePoint& p) { return {p.nonlinear, p.linear}; }

void Insert(ValveCurveSideData& side, uint32_t at, const ValveCurvePoint& p) {
    for (uint32_t i = side.count; i > at; --i) side.entries[i] = side.entries[i - 1];
    side.entries[at] = p;
    ++side.count;
}

void Remove(ValveCurveSideData& side, uint32_t at) {
    // Needs a position below count, since on an empty side the count would wrap. Entries further
    // out move one place inward, so positions noted earlier may name another point.
    for (uint32_t i = at; i + 1 < side.count; ++i) side.entries[i] = side.entries[i + 1];
    --side.count;
}

// outer - inner >= the minimum rise (positive side), inner - outer on the
// negative side.
bool RisesOutward(double inner, double outer, bool positive) {
    const double d = positive ? outer - inner : inner - outer;
    return d >= kMinimumRise;
}

ValveCurveInsertResult InsertZeroPoint(ValveCurveTable& t, const ValveCurvePair& n) {
    BothSides both(t);
    // An empty side ends in its end point, which the curve must reach rising
    // as it must reach a first point.
    const double plus = t.positive.count ? t.positive.entries[0].nonlinear : t.endValue;
    const double minus = t.negative.count ? t.negative.entries[0].nonlinear : -t.endValue;
    // The curve rises through the zero point whatever the sign of its small
    // linear value: a falling test for a negative one would refuse sound
    // points and take points that break the order.
    const bool ok = plus - n.nonlinear >= kMinimumRise && n.nonlinear - minus >= kMinimumRise;
    if (!ok) return {false, kValveCurveLinearNotMonotonic, 0};
    // The counter is raised before use, so the first id is 1. Relaxed order is enough because it
    // only hands out numbers; the locks order the point data.
    const int32_t id = t.pointCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    t.zero = n;
    t.zeroId = uint32_t(id);
    return {true, kValveCurveZeroPoint, 0};
}

ValveCurveInsertResult InsertSidePoint(ValveCurveTable& t, const ValveCurvePair& n) {
    const bool positive = n.linear > 0.0;
    ValveCurveSideData& side = positive ? t.positive : t.negative;
    RtSpinLockGuard guard(side.lock);
    const double a = std::fabs(n.linear);
    // k becomes the first entry further out than n. On a side with linear values 0.2, 0.5 and 0.8,
    // a point at 0.6 gives k = 2 and is inserted there. A point at 0.5 also gives k = 2, but
    // matches entry 1 and replaces it.
    uint32_t k = 0;
    while (k < side.count && !(std::fabs(side.entries[k].linear) > a)) ++k;
    // A point on an existing linear value replaces that entry.
    int64_t replaced = -1;
    if (k < side.count && IsNearlyEqual(side.entries[k].linear, n.linear, 1e-6, 1e-12)) {
        replaced = k;
    } else if (k > 0 && IsNearlyEqual(side.entries[k - 1].linear, n.linear, 1e-6, 1e-12)) {
        replaced = k - 1;
    }
    // An insert pushes the entry at this index outward and so has it as outer neighbour; a
    // replacement has the one after it. The inner neighbour is at - 1 in both cases, or the zero
    // point for index 0.
    const uint32_t at = replaced >= 0 ? uint32_t(replaced) : k;
    const uint32_t outward = replaced >= 0 ? at + 1 : at;
    if (outward < side.count && !RisesOutward(n.nonlinear, side.entries[outward].nonlinear, positive))
        return {false, kValveCurveLinearNotMonotonic, 0};
    const double inner = at > 0 ? side.entries[at - 1].nonlinear : t.zero.nonlinear;
    if (!RisesOutward(inner, n.nonlinear, positive)) return {false, kValveCurveLinearNotMonotonic, 0};
    // Tested only for a new entry, so a full side still accepts a replacement.
    if (replaced < 0 && side.count == kValveCurveSideCapacity) return {false, kValveCurveCapacityExceeded, 0};
    // Drawn once nothing can refuse the point any more. A replacement gets a new id too, and the
    // old id is no longer found.
    const int32_t id = t.pointCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const ValveCurvePoint p{n.nonlinear, n.linear, uint32_t(id)};
    if (replaced >= 0) {
        side.entries[at] = p;
    } else {
        Insert(side, at, p);
    }
    return {true, positive ? kValveCurvePositive : kValveCurveNegative, at};
}

}  // namespace valve_curve_table_detail
}  // namespace

ValveCurveTable* MakeValveCurveTable() {
    // The entries stay uninitialised, as only those below count are read. With both counts 0 the
    // new table is the straight line from {-1, -1} through {0, 0} to {1, 1}.
    ValveCurveTable* t = ::new (MemAllocOrRaise(sizeof(ValveCurveTable))) ValveCurveTable;
    InitializeSpinLock(t->negative.lock);
    InitializeSpinLock(t->positive.lock);
    return t;
}

void FreeValveCurveTable(ValveCurveTable* table) {
    if (!table) return;
    DeleteSpinLock(table->negative.lock);
    DeleteSpinLock(table->positive.lock);
    table->~ValveCurveTable();
    MemFree(table);
}

ValveCurveResult LoadValveCurvePoints(ValveCurveTable& t, const ValveCurvePair* points, uint32_t count) {
    using namespace valve_curve_table_detail;
    if (count > 0) {
        // The loop below tests each point against the one before it, which leaves the first to be
        // tested here.
        if (!std::isfinite(points[0].nonlinear)) return {false, kValveCurveNonlinearNotMonotonic};
        if (!std::isfinite(points[0].linear)) return {false, kValveCurveLinearNotMonotonic};
    }
    for (uint32_t i = 1; i < count; ++i) {
        const int32_t e = RiseError(points[i - 1], points[i]);
        if (e >= 0) return {false, e};
    }
    // Negative part [0, negEnd), zero point at zeroAt (or none), positive
    // part [posBegin, count).
    uint32_t negEnd = 0;
    while (negEnd < count && points[negEnd].linear < -kZeroBand) ++negEnd;
    // Linear values -1, -0.5, 0, 0.5, 1 give negEnd = 2, zeroAt = 2 and posBegin = 3, so two
    // points on each side. An empty list leaves -1 here: if accepted, it clears both sides and
    // keeps the zero point.
    int64_t zeroAt = -1;
    uint32_t posBegin = negEnd;
    if (negEnd < count && std::fabs(points[negEnd].linear) <= kZeroBand) {
        zeroAt = negEnd;
        posBegin = negEnd + 1;
    }
    while (posBegin < count && !(points[posBegin].linear > kZeroBand)) ++posBegin;
    const uint32_t negCount = negEnd;
    const uint32_t posCount = count - posBegin;

    // Held to the end, because the zero point compared below must still be the one the new sides
    // are stored around.
    BothSides both(t);
    // A list without a zero point keeps the table's, so the curve it makes
    // must be monotonic with that one.
    if (zeroAt < 0) {
        if (negCount > 0) {
            const int32_t e = RiseError(points[negEnd - 1], t.zero);
            if (e >= 0) return {false, e};
        }
        if (posCount > 0) {
            const int32_t e = RiseError(t.zero, points[posBegin]);
            if (e >= 0) return {false, e};
        }
    }
    // A side left empty ends in its end point, which the curve must rise
    // through too: else the curve falls there, and what the table collects
    // could never be loaded back.
    const ValveCurvePair& zero = zeroAt >= 0 ? points[zeroAt] : t.zero;
    if (negCount == 0) {
        const int32_t e = RiseError({-t.endValue, -1.0}, zero);
        if (e >= 0) return {false, e};
    }
    if (posCount == 0) {
        const int32_t e = RiseError(zero, {t.endValue, 1.0});
        if (e >= 0) return {false, e};
    }
    // The last test: from here on the load cannot fail, so writing may start. The limit holds for
    // each side by itself.
    if (negCount > kValveCurveSideCapacity || posCount > kValveCurveSideCapacity)
        return {false, kValveCurveCapacityExceeded};
    for (uint32_t i = 0; i < negCount; ++i) {
        // The list ascends while the side is stored outward, so it is read backwards: of -1, -0.5,
        // 0 the point at -0.5 becomes entry 0.
        const ValveCurvePair& p = points[negEnd - 1 - i];
        t.negative.entries[i] = ValveCurvePoint{p.nonlinear, p.linear, 0};
    }
    t.negative.count = negCount;
    if (zeroAt >= 0) {
        t.zero = points[zeroAt];
        t.zeroId = 0;
    }
    for (uint32_t i = 0; i < posCount; ++i) {
        const ValveCurvePair& p = points[posBegin + i];
        t.positive.entries[i] = ValveCurvePoint{p.nonlinear, p.linear, 0};
    }
    t.positive.count = posCount;
    return {true, 0};
}

ValveCurveInsertResult InsertValveCurvePoint(ValveCurveTable& t, const ValveCurvePair& n) {
    using namespace valve_curve_table_detail;
    if (!std::isfinite(n.nonlinear) || !std::isfinite(n.linear)) return {false, kValveCurveLinearNotMonotonic, 0};
    // A linear value of -5e-7 replaces the zero point; one of -2e-6 makes a point on the negative
    // side.
    if (std::fabs(n.linear) <= kZeroPointBand) return InsertZeroPoint(t, n);
    return InsertSidePoint(t, n);
}

ValveCurveInsertByIdResult InsertValveCurvePointById(ValveCurveTable& t, const ValveCurvePair& n) {
    const ValveCurveInsertResult r = InsertValveCurvePoint(t, n);
    if (!r.ok) return {false, r.side, 0};
    ValveCurvePoint p;
    if (r.side == kValveCurveZeroPoint) {
        valve_curve_table_detail::BothSides both(t);
        return {true, 0, t.zeroId};
    }
    ValveCurveSideData& side = r.side == kValveCurvePositive ? t.positive : t.negative;
    {
        RtSpinLockGuard guard(side.lock);
        p = side.entries[r.index];
    }
    return {true, 0, p.id};
}

bool RemoveValveCurvePoint(ValveCurveTable& t, int32_t sideNumber, uint32_t position) {
    if (sideNumber != kValveCurvePositive && sideNumber != kValveCurveNegative) return false;
    ValveCurveSideData& side = sideNumber == kValveCurvePositive ? t.positive : t.negative;
    RtSpinLockGuard guard(side.lock);
    if (position >= side.count) return false;
    valve_curve_table_detail::Remove(side, position);
    return true;
}

bool RemoveValveCurvePointById(ValveCurveTable& t, uint32_t id) {
    // Every loaded entry has id 0, so a search for it would remove whichever came first.
    if (id == 0) return false;
    for (ValveCurveSideData* side : {&t.positive, &t.negative}) {
        RtSpinLockGuard guard(side->lock);
        for (uint32_t i = 0; i < side->count; ++i) {
            if (side->entries[i].id == id) {
                valve_curve_table_detail::Remove(*side, i);
                return true;
            }
        }
    }
    return false;
}

uint32_t CountValveCurvePoints(ValveCurveTable& t) {
    uint32_t n = 1;
    {
        RtSpinLockGuard guard(t.negative.lock);
        // An empty side counts as one for its end point, matching what CollectValveCurvePoints
        // lists; the smallest result is 3.
        n += t.negative.count ? t.negative.count : 1;
    }
    RtSpinLockGuard guard(t.positive.lock);
    n += t.positive.count ? t.positive.count : 1;
    return n;
}

void CollectValveCurvePoints(ValveCurveTable& t, RtVector<ValveCurvePair>& out) {
    out.Clear();
    // Room for the fullest table: nothing allocates under a side lock.
    out.Reserve(2 * kValveCurveSideCapacity + 1);
    {
        RtSpinLockGuard guard(t.negative.lock);
        if (t.negative.count == 0) {
            out.PushBack({-t.endValue, -1.0});
        } else {
            for (uint32_t i = t.negative.count; i-- > 0;)
                out.PushBack(valve_curve_table_detail::PairOf(t.negative.entries[i]));
        }
        out.PushBack(t.zero);
    }
    // The negative lock is already released, so the list shows a single state of the table only
    // while no other thread changes it.
    RtSpinLockGuard guard(t.positive.lock);
    if (t.positive.count == 0) {
        out.PushBack({t.endValue, 1.0});
    } else {
        for (uint32_t i = 0; i < t.positive.count; ++i)
            out.PushBack(valve_curve_table_detail::PairOf(t.positive.entries[i]));
    }
}

ValveCurvePoint GetValveCurveBoundary(ValveCurveTable& t, int32_t which) {
    if (which == kValveCurvePositive || which == kValveCurveNegative) {
        ValveCurveSideData& side = which == kValveCurvePositive ? t.positive : t.negative;
        RtSpinLockGuard guard(side.lock);
        if (side.count) return side.entries[side.count - 1];
        return {t.zero.nonlinear, t.zero.linear, t.zeroId};
    }
    RtSpinLockGuard guard(t.negative.lock);
    return {t.zero.nonlinear, t.zero.linear, t.zeroId};
}

double EvaluateValveCurve(ValveCurveTable& t, double x) {
    const bool positive = x > 0.0;
    ValveCurveSideData& side = positive ? t.positive : t.negative;
    ValveCurvePair q, p;
    {
        RtSpinLockGuard guard(side.lock);
        if (std::fabs(x) <= valve_curve_table_detail::kZeroBand) return t.zero.nonlinear;
        if (side.count == 0) {
            q = t.zero;
            p = positive ? ValveCurvePair{t.endValue, 1.0} : ValveCurvePair{-t.endValue, -1.0};
        } else {
            // The search stops at the last entry even when x lies beyond it, which extends the
            // outermost segment as a straight line. With zero {0, 0} and entries {0.4, 0.5} and
            // {1, 1}, x = 0.75 takes k = 1: slope 0.6 / 0.5 = 1.2, offset 0.4 - 1.2 * 0.5 = -0.2,
            // result 0.7. For x = 1.2 the same line gives 1.24.
            const double a = std::fabs(x);
            uint32_t k = 0;
            while (k + 1 < side.count && !(std::fabs(side.entries[k].linear) > a)) ++k;
            p = valve_curve_table_detail::PairOf(side.entries[k]);
            q = k > 0 ? valve_curve_table_detail::PairOf(side.entries[k - 1]) : t.zero;
        }
    }
    // A segment without width (a load and an insert together can make one)
    // gives its outer value.
    if (IsNearlyEqual(p.linear, q.linear, 1e-12, 1e-12)) return p.nonlinear;
    const double slope = (p.nonlinear - q.nonlinear) / (p.linear - q.linear);
    const double offset = q.nonlinear - slope * q.linear;
    return slope * x + offset;
}
