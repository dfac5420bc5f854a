// Where a gear-in's slave has to be: the sync target maps its master's
// position onto a ring of the slave's tracks and answers the sync job's path
// questions (path to the target point, stop path, slave sync distance).
#pragma once

#include <cstdint>

#include "planar/motion/track/sync/master_source.h"
#include "planar/motion/track/track_ring.h"

using RouteTrackList = RtVector<RtSharedPtr<IRouteTrack>>;

struct SyncTargetState {
    double velocity = kNoValueMarker;
    double acceleration = kNoValueMarker;
    double position = kNoValueMarker;
};

class SyncTarget {
public:
    explicit SyncTarget(RtSharedPtr<MasterSource> master) : master(static_cast<RtSharedPtr<MasterSource>&&>(master)) {}
    virtual ~SyncTarget() = default;
    SyncTarget(const SyncTarget&) = delete;
    SyncTarget& operator=(const SyncTarget&) = delete;

    virtual int32_t GetMasterSetpoint(MasterSetpoint& out) const;
    virtual int32_t GetPathToTarget(const RtSharedPtr<IRouteTrack>& current, RouteTrackList& out) = 0;
    // x: how far the stop reaches beyond the end of `track`.
    virtual int32_t GetStopPath(const RtSharedPtr<IRouteTrack>& track, double x, RouteTrackList& out) = 0;
    virtual int32_t GetSlaveSyncDistance(const IRouteTrack* current, double& d) = 0;
    virtual int32_t GetMasterSyncPosition(double& out) const;
    virtual int32_t UpdateTargetState(int64_t now) = 0;
    // The junction the slave must stay clear of, and by how much; none by
    // default.
    virtual int32_t GetFollowPoint(const RtSharedPtr<IRouteTrack>& current, LaneQueue& junction, double& distance);
    virtual int32_t InitTarget();
    virtual int32_t SetSlaveSyncPosition(const RtSharedPtr<IRouteTrack>& track, double x) = 0;

    // The master first when it is behind, then the target state at most once
    // per time stamp.
    int32_t Update(int64_t now);
    // Once.
    int32_t SetSlaveInitialPosition(const RtSharedPtr<IRouteTrack>& track, double x);

    int64_t lastUpdateTime = -1;
    RtSharedPtr<MasterSource> master;
    RtSharedPtr<IRouteTrack> slaveInitialTrack;
    double slaveInitialPosition = -1.0;
    RtSharedPtr<IRouteTrack> targetTrack;
    SyncTargetState targetState;
};

// The target point runs along the ring (the slave sync path) at the master's
// position plus a fixed offset.
class TrackPathSyncTarget : public SyncTarget {
public:
    TrackPathSyncTarget(RtSharedPtr<MasterSource> master, uint64_t capacity)
        : SyncTarget(static_cast<RtSharedPtr<MasterSource>&&>(master)), ring(capacity), capacity(capacity) {}

    int32_t GetPathToTarget(const RtSharedPtr<IRouteTrack>& current, RouteTrackList& out) override;
    int32_t GetStopPath(const RtSharedPtr<IRouteTrack>& track, double x, RouteTrackList& out) override;
    int32_t GetSlaveSyncDistance(const IRouteTrack* current, double& d) override;
    int32_t UpdateTargetState(int64_t now) override;
    int32_t InitTarget() override;
    int32_t SetSlaveSyncPosition(const RtSharedPtr<IRouteTrack>& track, double x) override;

    TrackRing ring;
    uint64_t capacity;
    double masterOffset = std::numeric_limits<double>::quiet_NaN();
    RtSharedPtr<IRouteTrack> slaveSyncTrack;
    double slaveSyncPositionOnTrack = std::numeric_limits<double>::quiet_NaN();
    bool allowWrap = false;

protected:
    // The target at the master's position plus the offset on the ring;
    // withinLast: false for a point beyond the last track's end.
    bool PlaceOnRing(const MasterSetpoint& m, bool withinLast);
};

// Ring positions: x lies within its track when 0 <= x <= length (1 + 1e-12)
// + 1e-10, always on a loop track. Ranges are [begin, end) ring indices.
bool RingDistance(const TrackRing& ring, double x0, const IRouteTrack& from, double x1, const IRouteTrack& to,
                  double& distance);
struct RingLocation {
    double position;
    uint64_t index;
};
bool LocateOnRing(const TrackRing& ring, double x, const IRouteTrack& from, bool beyond, RingLocation& out);
bool FindRingRange(const TrackRing& ring, const IRouteTrack& first, const IRouteTrack& last, bool keepLooking,
                   uint64_t& begin, uint64_t& end);
bool StopRingRange(const TrackRing& ring, const IRouteTrack& track, double x, uint64_t& begin, uint64_t& end);
void AppendRingRange(const TrackRing& ring, uint64_t begin, uint64_t end, RouteTrackList& out);
