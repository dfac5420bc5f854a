// Stand-ins for the tracks and movers of the track jobs: straight tracks
// along x with a queue of their own, optional junction queues, a network of
// tracks by start junction and an attached list with a user count.
#pragma once

#include <limits>

#include "planar/environment/parts/part_position_pair.h"
#include "planar/environment/tracks/track_path.h"
#include "planar/motion/track/track_route.h"
#include "runtime/containers/rt_vector.h"

// The id is cast to unsigned, so a track with id -1 gets a queue numbered 4294967295.
inline LaneQueue MakeQueue(bool loop, double length, int32_t id) {
    return MakeSharedInPlace<CaDomainBlock>(false, loop, length, static_cast<uint32_t>(id), 0.0);
}

class FakeNetwork;

// Answers the track interface from public fields that the user of the mock sets directly, so a
// field change takes effect at the next call. The path, network, connection and attached movers
// are held as raw pointers and must outlive their use through the track.
class FakeTrack final : public IRouteTrack {
public:
    FakeTrack(int32_t id, double length, bool loop = false, double x0 = 0.0)
        : id(id), length(length), loop(loop), x0(x0), queue(MakeQueue(loop, length, id)) {}

    int32_t Id() const override { return id; }
    double Length() const override { return length; }
    bool IsLoop() const override { return loop; }
    uint16_t State() const override { return state; }
    LaneQueue Queue() const override { return queue; }
    LaneQueue StartJunction() const override { return start; }
    LaneQueue EndJunction() const override { return end; }
    double StartZoneLength() const override { return startZone; }
    double EndZoneLength() const override { return endZone; }
    TrackStopWindow StopWindow() const override { return window; }
    // Along +x from x0, or the given path's geometry.
    Pose2D PoseAt(double s) const override { return path ? path->GetPoseAtLength(s) : Pose2D{0.0, 1.0, x0 + s, 0.0}; }
    PathTangent TangentAt(double s) const override { return path ? path->GetTangentAtLength(s) : PathTangent{}; }
    // A track without a part reports id 0; otherwise the object id is narrowed to 32 bits.
    int32_t PartId() const override { return part ? static_cast<int32_t>(part->ObjectId()) : 0; }
    RtSharedPtr<ITrackPart> Part() const override { return part; }
    // Tracks connect by identity: both must hold the very same junction queue object, and equal
    // lengths or ids do not count. The test on `end` keeps two tracks without junctions from
    // matching null against null.
    bool IsContinuedBy(const IRouteTrack& next) const override {
        return end && end.Get() == next.StartJunction().Get();
    }
    uint32_t TracksStartingAt(const CaDomainBlock& junction, RtSharedPtr<IRouteTrack>* out,
                              uint32_t capacity) const override;
    // The user count and state are tested before the id, so a disabled track with id -1 answers
    // kErrTrackStateRefused and not kErrTrackNoId. DetachMover keeps the same order.
    int32_t AttachMover(const RtWeakPtr<ITrackJobMover>& m) override {
        if (users <= 0 || state == kRouteTrackDisabled) return kErrTrackStateRefused;
        if (id == -1) return kErrTrackNoId;
        return RegisterMover(m) ? 0 : kErrTrackNoId;
    }
    int32_t DetachMover(const RtWeakPtr<ITrackJobMover>& m) override {
        if (users <= 0 || state == kRouteTrackDisabled) return kErrTrackStateRefused;
        if (id == -1) return kErrTrackNoId;
        return ReleaseMover(m) ? 0 : kErrTrackNoId;
    }
    // Stores the bare pointer without taking ownership or looking for duplicates: a mover
    // registered twice is listed twice and needs two releases.
    bool RegisterMover(const RtWeakPtr<ITrackJobMover>& m) override {
        attachedMovers.PushBack(m.UnsafeGet());
        return true;
    }
    // Removes the first entry with the same pointer and returns at once, because the iterator must
    // not be used after Erase. False means the mover was not attached.
    bool ReleaseMover(const RtWeakPtr<ITrackJobMover>& m) override {
        for (ITrackJobMover** it = attachedMovers.begin(); it != attachedMovers.end(); ++it) {
            if (*it == m.UnsafeGet()) {
                attachedMovers.Erase(it);
                return true;
            }
        }
        return false;
    }
    // Records the request and leaves attachedMovers as it is. The first code wins: after a call
    // with 5, a call with 7 leaves haltCode at 5. In other states nothing is recorded.
    void CloseAndHaltMovers(int32_t code) override {
        if (state == kRouteTrackWithMembers && !closed) {
            closed = true;
            haltCode = code;
        }
    }
    RtSharedPtr<IFloorTrack> FloorTrack() const override { return {}; }
    // The argument is ignored; the same stored pair is the answer for whichever track is asked
    // about.
    RtSharedPtr<PartPositionPair> PairTo(const IRouteTrack&) const override { return pair; }
    // An empty list still counts as one span, matching CurveSpan, which then returns a single span
    // over the whole length and ignores the index. With entries present the index must be below
    // the count.
    uint32_t CurveSpanCount() const override { return curves.Empty() ? 1u : static_cast<uint32_t>(curves.Count()); }
    TrackCurveSpan CurveSpan(uint32_t i) const override {
        return curves.Empty() ? TrackCurveSpan{0.0, length, std::numeric_limits<double>::infinity()} : curves[i];
    }
    uint32_t SpeedLimitCount() const override { return static_cast<uint32_t>(limits.Count()); }
    TrackSpeedLimit SpeedLimit(uint32_t i) const override { return limits[i]; }
    bool RouteTo(const IRouteTrack& target, bool targetAhead, RtVector<RtSharedPtr<IRouteTrack>>& out) const override;
    const void* NetworkKey() const override { return network; }
    // Through the track `exitTo` names as the connection's track.
    bool RouteToConnection(const IRouteContinuation& c, RtVector<RtSharedPtr<IRouteTrack>>& out) const override {
        out.Clear();
        // The connection is matched by address, so an equal copy of it is not recognised.
        if (!connectionTrack || connection != &c) return false;
        // When this track itself carries the connection the route is empty and still a success.
        return connectionTrack.Get() == this || RouteTo(*connectionTrack, false, out);
    }

    int32_t id;
    double length;
    bool loop;
    double x0;
    // Null selects the straight line from x0; otherwise poses and tangents come from this path and
    // x0 is not used.
    const TrackPath* path = nullptr;
    LaneQueue queue;
    LaneQueue start;
    LaneQueue end;
    double startZone = 0.0;
    double endZone = 0.0;
    TrackStopWindow window;
    uint16_t state = kRouteTrackInUse;
    // Together with the default state this lets AttachMover and DetachMover pass; setting it to 0
    // makes both refuse.
    int32_t users = 1;
    bool closed = false;
    int32_t haltCode = 0;
    RtVector<ITrackJobMover*> attachedMovers;
    // Left null, the track knows no neighbours: TracksStartingAt returns 0 and RouteTo succeeds
    // only for the track itself with targetAhead false.
    const FakeNetwork* network = nullptr;
    // The pair PairTo answers.
    RtSharedPtr<PartPositionPair> pair;
    RtVector<TrackCurveSpan> curves;
    RtVector<TrackSpeedLimit> limits;
    // The connection RouteToConnection reaches, through this track.
    const IRouteContinuation* connection = nullptr;
    RtSharedPtr<IRouteTrack> connectionTrack;
    RtSharedPtr<ITrackPart> part;
};

// Tracks by their start junction.
class FakeNetwork {
public:
    RtVector<RtSharedPtr<FakeTrack>> tracks;
    // Returns the number of matches, not the number written. With three matches and a capacity of
    // 2, two entries are filled and 3 is returned, so the caller can see that the list was cut.
    uint32_t StartingAt(const CaDomainBlock& j, RtSharedPtr<IRouteTrack>* out, uint32_t capacity) const {
        uint32_t n = 0;
        for (const auto& t : tracks) {
            if (t->start.Get() != &j) continue;
            if (n < capacity) out[n] = t;
            ++n;
        }
        return n;
    }
};

// Shortest route by length over the network's junctions (Dijkstra over a
// few tracks).
inline bool FakeTrack::RouteTo(const IRouteTrack& target, bool targetAhead,
                               RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    out.Clear();
    // Being on the target already needs no further tracks, hence success with an empty list. With
    // targetAhead set, the target must be reached again through the end junction, even when it is
    // this track.
    if (!targetAhead && &target == this) return true;
    if (!network) return false;
    const auto& all = network->tracks;
    const uint64_t n = all.Count();
    RtVector<double> cost;
    RtVector<int64_t> from;
    RtVector<uint8_t> done;
    for (uint64_t i = 0; i < n; ++i) {
        // Seeds the search with the tracks that begin where this one ends. `from` holds -1 for
        // such a first track, -2 for one not reached yet, and otherwise the index of the
        // predecessor. The cost includes a track's own length but not that of the starting track.
        const bool next = end && all[i]->start.Get() == end.Get();
        cost.PushBack(next ? all[i]->length : std::numeric_limits<double>::infinity());
        from.PushBack(next ? -1 : -2);
        done.PushBack(0);
    }
    for (;;) {
        // Picks the cheapest reached track that is not finished; on equal cost the lower index
        // stays.
        int64_t best = -1;
        for (uint64_t i = 0; i < n; ++i)
            if (!done[i] && from[i] != -2 && (best < 0 || cost[i] < cost[static_cast<uint64_t>(best)]))
                best = static_cast<int64_t>(i);
        // Nothing reachable is left, so the target cannot be reached and `out` stays empty.
        if (best < 0) return false;
        const uint64_t b = static_cast<uint64_t>(best);
        done[b] = 1;
        if (all[b].Get() == &target) {
            RtVector<RtSharedPtr<IRouteTrack>> reversed;
            // Predecessors lead from the target back to the first track, so the chain is collected
            // backwards and then turned round. The result ends with the target.
            for (int64_t i = best; i >= 0; i = from[static_cast<uint64_t>(i)]) reversed.PushBack(all[static_cast<uint64_t>(i)]);
            for (uint64_t i = reversed.Count(); i-- > 0;) out.PushBack(reversed[i]);
            return true;
        }
        if (!all[b]->end) continue;
        // Example: A (length 2) and B (5) start at this end, C (1) joins A's end to B's end, and
        // target D (4) starts there. A gives C cost 3, C gives D cost 7, and B's offer of 9 is
        // refused, so the route is A, C, D.
        for (uint64_t k = 0; k < n; ++k)
            if (!done[k] && all[k]->start.Get() == all[b]->end.Get() && cost[b] + all[k]->length < cost[k]) {
                cost[k] = cost[b] + all[k]->length;
                from[k] = best;
            }
    }
}

inline uint32_t FakeTrack::TracksStartingAt(const CaDomainBlock& j, RtSharedPtr<IRouteTrack>* out,
                                            uint32_t capacity) const {
    return network ? network->StartingAt(j, out, capacity) : 0;
}

class FakeMover final : public ITrackJobMover {
public:
    explicit FakeMover(int32_t id) : id(id) {}
    int32_t MoverId() const override { return id; }
    // The empty pointer stands for a mover that belongs to no owner.
    RtWeakPtr<ITrackMember> MembershipOwner() const override { return {}; }
    int32_t id;
};

inline RtSharedPtr<FakeTrack> MakeFakeTrack(int32_t id, double length, bool loop = false, double x0 = 0.0) {
    return MakeSharedInPlace<FakeTrack>(id, length, loop, x0);
}
