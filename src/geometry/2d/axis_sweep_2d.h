// Sort-and-sweep of boxes along the axes: which boxes of one set overlap or
// touch which of another, on both axes within 1e-12 (absolute, or
// relative on the mean). The composite body narrows its containment tests
// with it.
#pragma once

#include <cstdint>

#include "geometry/2d/box_routines.h"
#include "runtime/containers/rt_vector.h"

struct IdBox2D {
    uint32_t id;
    Box2D box;
};
static_assert(sizeof(IdBox2D) == 40);

struct AxisEndpoint {
    uint32_t id;
    double value;
};

struct IdPair {
    uint32_t first, second;    // smaller id first
};

// For every record in order, (id, min) then (id, max) on each axis.
void AxisEndpointLists(const IdBox2D* records, uint64_t count, RtVector<AxisEndpoint>& xs, RtVector<AxisEndpoint>& ys);
// Ascending by value; values closer than the tolerance count as in order.
// Quicksort on a median-of-three pivot with an explicit range stack; ranges
// of at most 15 entries are finished by insertion sort.
void SortAxisEndpoints(RtVector<AxisEndpoint>& list);
// Appends (entry id, query id) for every interval of the sorted list that
// overlaps or touches [lo, hi].
void OverlapAlongAxis(const RtVector<AxisEndpoint>& sorted, uint32_t queryId, double lo, double hi,
                      RtVector<IdPair>& out);
// The pairs (smaller id, larger id) of a record of a and a record of b that
// overlap on both axes, in the order found on the x axis; a pair may repeat.
void FindOverlappingPairs(const IdBox2D* a, uint64_t na, const IdBox2D* b, uint64_t nb, RtVector<IdPair>& out);
