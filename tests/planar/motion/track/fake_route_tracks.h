// The track-job stand-ins and a helper that links them.
#pragma once

#include <vector>

#include "planar/mocks/route_track_mocks.h"

// Links a chain of tracks end to start through new junction queues.
inline void LinkChain(const std::vector<RtSharedPtr<FakeTrack>>& chain) {
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        LaneQueue j = chain[i]->end ? chain[i]->end : MakeQueue(false, 0.0, -1);
        chain[i]->end = j;
        chain[i + 1]->start = j;
    }
}

// Members in a queue.
inline uint64_t QueueCount(const LaneQueue& q) {
    RtSpinLockGuard hold(q->lock);
    return q->domain.Count();
}
