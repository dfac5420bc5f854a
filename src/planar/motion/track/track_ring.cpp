/*
 * Keeps a route's tracks in a fixed-capacity circular buffer and checks travel targets against it.
 * Tracks join at the tail, leave from the head or are cut from the tail, and are looked up by
 * walking an iterator from the head. The total length is cached: linked appends extend it, while
 * removals mark it dirty so that the next length query sums the tracks again. Target resolution
 * finds both positions in the ring, then applies modulo rules to a lone loop track and plain
 * ordering rules to anything else.
 */
#include "planar/motion/track/track_ring.h"

#include <cstdint>

#include "planar/motion/track/track_targets.h"
#include "runtime/services/fatal.h"

namespace {

constexpr int32_t kErrBadRingTarget = int32_t(0x98118148u);
constexpr int32_t kErrAgainstDirection = int32_t(0x98118183u);
constexpr int32_t kErrTurnsNotApplicable = int32_t(0x9811818Du);
constexpr int32_t kErrRingDirection = int32_t(0x98118F73u);

}  // namespace

// Indices below capacity are slots; capacity marks the end and capacity + 1 the place before the
// first entry. With capacity 4, head 3 and count 2, last is (3 + 2 + 4 - 1) % 4 = 0, so stepping
// forward from slot 3 gives 0, then 4. Negating n + 1 rather than n keeps the most negative n from
// overflowing.
void RingIterator::Advance(int64_t n) {
    if (capacity == 0) return;
    const uint64_t last = (head + count + capacity - 1) % capacity;
    // More steps than count + 1 end on a boundary all the same.
    const uint64_t steps = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
    for (uint64_t k = 0; k < steps && k <= count + 1; ++k) {
        if (n > 0) {
            if (AtEnd()) return;
            if (BeforeFirst()) index = count ? head : capacity;
            else index = index == last ? capacity : (index + 1) % capacity;
        } else {
            if (BeforeFirst()) return;
            if (AtEnd()) index = count ? last : capacity + 1;
            else index = index == head ? capacity + 1 : (index + capacity - 1) % capacity;
        }
    }
}

RingIterator TrackRing::Begin() const {
    const uint64_t capacity = entries_.Count();
    return {capacity, head_, count_, count_ ? head_ : capacity};
}

TrackRing::TrackRing(uint64_t capacity) {
    entries_.Reserve(capacity);
    for (uint64_t i = 0; i < capacity; ++i) entries_.PushBack({});
}

// i counts from the head and must stay below the count: a larger one meets an emptied slot, which
// is fatal, or wraps round to a stored track.
const IRouteTrack& TrackRing::At(uint64_t i) const {
    const RtSharedPtr<IRouteTrack>& e = entries_[(head_ + i) % entries_.Count()];
    if (!e) RaiseFatal(kRaiseEmptyValue);
    return *e;
}

bool TrackRing::PushBack(const RtSharedPtr<IRouteTrack>& track) {
    // A ring of capacity 0 is refused here too, before the modulo below could divide by zero.
    if (!track || count_ >= entries_.Count()) return false;
    entries_[(head_ + count_) % entries_.Count()] = track;
    ++count_;
    return true;
}

bool TrackRing::AppendLinkedTrack(const RtSharedPtr<IRouteTrack>& track) {
    if (!track) return false;
    if (count_ > 0 && !At(count_ - 1).IsContinuedBy(*track)) return false;
    if (!PushBack(track)) return false;
    // While dirty, the cached sum is stale and the next refresh counts this track anyway.
    if (!dirty_) length_ += track->Length();
    return true;
}

RtSharedPtr<IRouteTrack> TrackRing::PopFront() {
    if (count_ == 0) return {};
    RtSharedPtr<IRouteTrack> front = static_cast<RtSharedPtr<IRouteTrack>&&>(entries_[head_]);
    entries_[head_].Reset();
    head_ = (head_ + 1) % entries_.Count();
    --count_;
    dirty_ = true;
    return front;
}

void TrackRing::Truncate(uint64_t n) {
    while (count_ > n) {
        entries_[(head_ + count_ - 1) % entries_.Count()].Reset();
        --count_;
    }
    dirty_ = true;
}

RtSharedPtr<IRouteTrack> TrackRing::FindById(int32_t id) const {
    for (RingIterator it = Begin(); !it.AtEnd(); it.Advance(1)) {
        const RtSharedPtr<IRouteTrack>& e = entries_[it.index];
        if (!e) RaiseFatal(kRaiseEmptyValue);
        if (e->Id() == id) return e;
    }
    return {};
}

// Yields the offset from the head, not the slot, so that two results compare in route order. If an
// id occurs twice, the one nearest the head wins.
bool TrackRing::FindIndex(int32_t id, uint64_t& index) const {
    uint64_t i = 0;
    for (RingIterator it = Begin(); !it.AtEnd(); it.Advance(1), ++i) {
        const RtSharedPtr<IRouteTrack>& e = entries_[it.index];
        if (!e) RaiseFatal(kRaiseEmptyValue);
        if (e->Id() == id) {
            index = i;
            return true;
        }
    }
    index = UINT64_MAX;
    return false;
}

void TrackRing::RefreshLength() {
    if (!dirty_) return;
    double sum = 0.0;
    for (uint64_t i = 0; i < count_; ++i) sum += At(i).Length();
    length_ = sum;
    dirty_ = false;
}

double TrackRing::Length() {
    RefreshLength();
    return length_;
}

RingTarget ResolveRingTarget(TrackRing& ring, const RoutePosition& from, const RoutePosition& to, uint16_t direction,
                             uint32_t turns, double extra) {
    uint64_t a = 0, b = 0;
    // Direction 0 takes no tolerance at all; the others need a non-negative one, and NaN fails
    // both tests.
    const bool extraOk = direction == 0 ? extra == 0.0 : extra >= 0.0;
    if (!ring.FindIndex(from.trackId, a) || !ring.FindIndex(to.trackId, b) || !extraOk)
        return {kErrBadRingTarget, 0.0, -1};
    // Turns and a tolerance are accepted only here; several tracks are handled as an open route.
    if (ring.Count() == 1 && ring.At(0).IsLoop()) {
        const double L = ring.Length();
        if (direction == 0) {
            if (turns != 0) return {kErrTurnsNotApplicable, 0.0, -1};
            return {0, to.position, from.trackId};
        }
        if (direction > 3) return {kErrRingDirection, 0.0, -1};
        double position = 0.0;
        const int32_t code = ModuloTarget(from.position, to.position, direction, L, turns, extra, position);
        if (code != 0) return {code, 0.0, -1};
        return {0, position, from.trackId};
    }
    if (turns != 0) return {kErrTurnsNotApplicable, 0.0, -1};
    if (extra != 0.0) return {kErrBadRingTarget, 0.0, -1};
    double position = to.position;
    if (a == b) {
        if (direction == 1) {
            // A target less than 1e-6 behind the start counts as reached and snaps to it: from 5.0
            // to 4.9999995 gives 5.0, whereas 4.9 is refused.
            if (to.position < from.position && to.position > from.position - 1e-6) position = from.position;
            else if (to.position < from.position) return {kErrAgainstDirection, 0.0, -1};
        } else if (direction == 3) {
            if (to.position > from.position + 1e-6) return {kErrAgainstDirection, 0.0, -1};
        } else if (direction > 3) {
            return {kErrBadRingTarget, 0.0, -1};
        }
    } else {
        // Positions on different tracks are not comparable, so ring order decides: from offset 2
        // to offset 1, direction 1 is refused and direction 3 passes.
        if ((direction == 1 && a > b) || (direction == 3 && a < b)) return {kErrAgainstDirection, 0.0, -1};
        if (direction > 3) return {kErrBadRingTarget, 0.0, -1};
    }
    return {0, position, to.trackId};
}
