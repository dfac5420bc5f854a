// A ring of linked tracks with a cached total length, and the resolution of
// a target on it (what a sync target turns a master's position into).
#pragma once

#include <cstdint>

#include "planar/motion/track/track_route.h"

// A position in a ring of `capacity` slots holding `count` elements from
// slot `head`: an element's slot, `capacity` past the last element,
// `capacity + 1` before the first.
struct RingIterator {
    uint64_t capacity = 0;
    uint64_t head = 0;
    uint64_t count = 0;
    uint64_t index = 0;
    bool AtEnd() const { return index == capacity; }
    bool BeforeFirst() const { return index == capacity + 1; }
    // n steps forward (backward for n < 0), wrapping round the slots and
    // stopping past the last (before the first) element.
    void Advance(int64_t n);
};

class TrackRing {
public:
    explicit TrackRing(uint64_t capacity = kRouteCapacity);

    // The first track any; later ones must continue the last. False (the
    // ring unchanged) otherwise or when full.
    bool AppendLinkedTrack(const RtSharedPtr<IRouteTrack>& track);
    bool PushBack(const RtSharedPtr<IRouteTrack>& track);
    RtSharedPtr<IRouteTrack> FindById(int32_t id) const;
    // False and the largest index when the id is not in the ring.
    bool FindIndex(int32_t id, uint64_t& index) const;
    void RefreshLength();
    double Length();
    uint64_t Count() const { return count_; }
    const IRouteTrack& At(uint64_t i) const;
    const RtSharedPtr<IRouteTrack>& HandleAt(uint64_t i) const { return entries_[(head_ + i) % entries_.Count()]; }
    void MarkLengthDirty() { dirty_ = true; }
    // The front track out (empty on an empty ring); the length goes dirty.
    RtSharedPtr<IRouteTrack> PopFront();
    // Keeps the first n tracks.
    void Truncate(uint64_t n);
    void Clear() { Truncate(0); }
    // At the first element (past the last when empty).
    RingIterator Begin() const;

private:
    RtVector<RtSharedPtr<IRouteTrack>> entries_;
    uint64_t head_ = 0;
    uint64_t count_ = 0;
    double length_ = 0.0;
    bool dirty_ = false;
};

struct RingTarget {
    int32_t code;  // 0 when resolved
    double position;
    int32_t trackId;
};

// Directions 0 NonModulo, 1 Positive, 2 ShortestWay, 3 Negative.
RingTarget ResolveRingTarget(TrackRing& ring, const RoutePosition& from, const RoutePosition& to, uint16_t direction,
                             uint32_t turns, double extra);
