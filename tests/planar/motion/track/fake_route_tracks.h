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

// A connection's straight line from x0 on, with an announcement to read.
class FakeConnection final : public IRouteContinuation {
public:
    explicit FakeConnection(int32_t id = 40, double x0 = -1000.0) : id(id), x0(x0) {}
    int32_t Id() const override { return id; }
    LaneQueue Queue() const override { return queue; }
    Pose2D PoseAt(double s) const override { return {0.0, 1.0, x0 + s, 0.0}; }
    PathTangent TangentAt(double) const override { return {}; }
    int32_t PartId() const override { return 0; }
    bool ReadAnnouncement(HandoverAnnouncement& a) const override {
        a = announcement;
        return true;
    }
    double EndOffset() const override { return endOffset; }
    double SmallestRemaining() const override { return smallest; }
    void StoreArrival(double remaining, const RouteArrival& a) override {
        smallest = remaining;
        arrival = a;
        ++reports;
    }
    int32_t id;
    double smallest = 1.7976931348623157e308;
    RouteArrival arrival;
    int reports = 0;
    double x0;
    double endOffset = 0.0;
    HandoverAnnouncement announcement;
    LaneQueue queue = MakeQueue(false, 1000.0, id);
};
