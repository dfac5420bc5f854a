// A job's route: the ring of route entries (one per track, the front one the
// mover's current track) with their planning records, the lane sets around
// the route's junctions and the position arithmetic along it. Made when a
// mover joins a track and handed from job to job; edited only in the cycle.
#pragma once

#include <cstdint>

#include "planar/environment/floor/crossing_lease.h"
#include "planar/environment/floor/track_membership.h"
#include "planar/motion/track/route_continuation.h"
#include "planar/motion/track/track_lane.h"
#include "runtime/util/no_value.h"
#include "runtime/containers/rt_vector.h"

// A main lane and up to five secondary lanes inline.
struct LaneSet {
    TrackLane main;
    LaneArray secondary;

    void Reset();
    // Every lane's offset moves with the main lane's to x.
    void SetOffset(double x);
};

// The lanes of one route entry. Records travel in the jobs' pools.
struct PlanningRecord {
    LaneSet entryLanes;
    TrackLane trackLane;
    LaneSet exitLanes;
};

// Moves leave the source without record; the record is the entry's own.
struct RouteEntry {
    RouteEntry() = default;
    RouteEntry(RouteEntry&& o) noexcept { *this = static_cast<RouteEntry&&>(o); }
    RouteEntry& operator=(RouteEntry&& o) noexcept {
        if (this == &o) return *this;
        track = static_cast<RtSharedPtr<IRouteTrack>&&>(o.track);
        membership.track = static_cast<RtSharedPtr<IFloorTrack>&&>(o.membership.track);
        membership.member = static_cast<RtWeakPtr<ITrackMember>&&>(o.membership.member);
        lease.pair = static_cast<RtSharedPtr<PartPositionPair>&&>(o.lease.pair);
        record = o.record;
        o.record = nullptr;
        stopPoints = static_cast<RtVector<double>&&>(o.stopPoints);
        return *this;
    }
    RouteEntry(const RouteEntry&) = delete;
    RouteEntry& operator=(const RouteEntry&) = delete;

    RtSharedPtr<IRouteTrack> track;
    CTrackMembership membership;
    CrossingLease lease;
    PlanningRecord* record = nullptr;
    RtVector<double> stopPoints;
};

struct RoutePosition {
    double position;
    int32_t trackId;
};

// Called with each entry a truncation cuts, before it is destroyed.
class IRouteEntryObserver {
public:
    virtual void OnCut(RouteEntry& entry) = 0;

protected:
    ~IRouteEntryObserver() = default;
};

// A lane visit: the lane and, for unregistered lanes, the queue it must be
// ordered behind (or none).
class ILaneVisitor {
public:
    virtual void Visit(TrackLane& lane, CaDomainBlock* ahead) = 0;

protected:
    ~ILaneVisitor() = default;
};

template <class F>
class LaneVisitor final : public ILaneVisitor {
public:
    explicit LaneVisitor(F f) : f_(f) {}
    void Visit(TrackLane& lane, CaDomainBlock* ahead) override { f_(lane, ahead); }

private:
    F f_;
};
template <class F>
LaneVisitor<F> VisitLanes(F f) {
    return LaneVisitor<F>(f);
}

// Every route a command may register: the mover's track and 200 more.
inline constexpr uint64_t kRouteCapacity = 201;

class TrackRoute {
public:
    TrackRoute();
    virtual ~TrackRoute();
    TrackRoute(const TrackRoute&) = delete;
    TrackRoute& operator=(const TrackRoute&) = delete;

    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    RouteEntry& At(uint64_t i);
    const RouteEntry& At(uint64_t i) const;
    RouteEntry& Front() { return At(0); }
    RouteEntry& Back() { return At(count_ - 1); }
    const IRouteTrack* FrontTrack() const { return count_ ? At(0).track.Get() : nullptr; }

    // Refused (false, nothing changed) when the track does not continue the
    // last one or the ring is full.
    bool AppendRouteEntry(RouteEntry&& entry);
    // False on an empty route.
    virtual bool PopRouteEntry(RouteEntry& out);
    // Keeps the first n entries; cut records go to the observer.
    virtual void TruncateRoute(uint64_t n, IRouteEntryObserver* observer);

    void VisitAllLanes(ILaneVisitor& v);
    void VisitRegisteredLanes(ILaneVisitor& v);
    // Lanes opening beyond `reach` (a path position) are left out: the walk
    // stops at the first entry that starts further than reach plus the
    // route's largest end zone plus `clearance`.
    void VisitUnregisteredLanes(ILaneVisitor& v, double reach = kNoReach, double clearance = 0.0);
    static constexpr double kNoReach = 1.7976931348623157e308;

    double RouteLength();
    bool IsSingleLoopTrack() const;
    void CollectTrackIds(RtVector<int32_t>& out) const;
    // (before, after) of the route entry whose track ends at the junction.
    bool FindRouteTrackEndingAt(const CaDomainBlock& junction, const IRouteTrack*& before,
                                const IRouteTrack*& after) const;

    double length = 0.0;
    bool lengthDirty = false;
    TrackLane approachLane;
    LaneSet behindLanes;
    LaneSet endLanes;
    RtSharedPtr<IRouteContinuation> continuation;
    RtSharedPtr<IRouteContinuation> pendingContinuation;
    // Asked by the lanes' pose sources beyond the last track.
    RtSharedPtr<ICaTrackPath> continuationPose;
    RtSharedPtr<ICaTrackPath> continuationPoseCopy;
    // Set when the route runs in from a connection (no front track yet).
    RtSharedPtr<IRouteContinuation> approach;

private:
    // Entries [0, n) may hold registered lanes: lanes register in the walk
    // of the unregistered ones (which raises n) or on the front track, and
    // pops and truncations carry theirs to the front or the end lanes. The
    // walks of the registered lanes stop there.
    uint64_t registeredReach_ = 0;
    // The largest end zone of the tracks appended since the route was last
    // empty (a lane opens at most that far before its track starts).
    double maxEndZone_ = 0.0;
    RtVector<RouteEntry> ring_;
    uint64_t head_ = 0;
    uint64_t count_ = 0;
};

RtSharedPtr<TrackRoute> MakeTrackRoute();
// A zeroed record with its lanes constructed; raises 0xE8910102 on failure.
PlanningRecord* MakePlanningRecord();
void FreePlanningRecord(PlanningRecord* record);
void ResetRecordLanes(PlanningRecord& record);
void MoveLaneSet(LaneSet& destination, LaneSet& source);
// Frees the entry's parts except the track.
void ReleaseRouteEntry(RouteEntry& entry);

// Path positions on a route.
bool IsOnTrack(const IRouteTrack& track, double x);
bool RouteDistance(const TrackRoute& route, const RoutePosition& a, const RoutePosition& b, double& distance);
bool LocateRoutePosition(const TrackRoute& route, const RoutePosition& p, RoutePosition& out,
                         const RouteEntry** where, bool beyond);
bool RouteHasTrack(const TrackRoute& route, int32_t trackId);

// Lane set-up of a new entry; excluded: the job's planned tracks (may be
// null, count 0).
struct LaneSetupArgs {
    double pathOffset;
    const RtSharedPtr<IRouteTrack>* excluded;
    uint64_t excludedCount;
    int32_t pathTrackId;
    double gap;
    RtSharedPtr<TrackRoute> route;
};
void SetUpEntryLanes(PlanningRecord& record, RouteEntry* previous, const IRouteTrack& track,
                     const LaneSetupArgs& args);
void ReserveJunctionLanes(LaneSet& set, const LaneQueue& start, const IRouteTrack& track, int32_t sourceTrackId,
                          const LaneSetupArgs& args, double pathOffset, double reach);
// Drops the set's secondary lanes that the other record already holds.
void DropDuplicateLanes(LaneSet& set, const PlanningRecord& other);
