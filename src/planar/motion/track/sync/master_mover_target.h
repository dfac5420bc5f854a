// The sync target of a master mover whose route the slave follows: the base
// path (the slave sync path up to the master's sync track) and behind it a
// copy of the master's route, merged as the master replans; the slave waits
// behind junctions the master still has to pass.
#pragma once

#include "planar/motion/track/sync/sync_target.h"

class MasterMoverTrackTarget final : public TrackPathSyncTarget {
public:
    MasterMoverTrackTarget(RtSharedPtr<MoverMasterSource> source, RtSharedPtr<IMasterPlannerView> view,
                           uint64_t capacity);

    int32_t GetMasterSetpoint(MasterSetpoint& out) const override;
    int32_t GetPathToTarget(const RtSharedPtr<IRouteTrack>& current, RouteTrackList& out) override;
    int32_t GetStopPath(const RtSharedPtr<IRouteTrack>& track, double x, RouteTrackList& out) override;
    int32_t UpdateTargetState(int64_t now) override;
    int32_t GetFollowPoint(const RtSharedPtr<IRouteTrack>& current, LaneQueue& junction, double& distance) override;
    int32_t InitTarget() override;
    int32_t SetSlaveSyncPosition(const RtSharedPtr<IRouteTrack>& track, double x) override;

    bool initialized = false;
    TrackRing masterRoute{kRouteCapacity};
    int64_t planStamp = -1234567890;
    double masterPathOffset = 0.0;
    bool slaveOffPath = false;
    TrackRing followTracks;
    RouteTrackList routeSnapshot;
    RouteTrackList previousSnapshot;
    bool masterPassed = false;

private:
    int32_t ReadPlan(int64_t& stamp);
    int32_t Prepare(const RtSharedPtr<IRouteTrack>& track);
    void LocateSlave(const IRouteTrack& track);
    int32_t TrimToSlave(const IRouteTrack& track);
    int32_t RefreshFollowTracks();
    int32_t MergeMasterRoute();
    int32_t MergeAfterPassing(int64_t stamp);
    bool SnapshotHasEndToken(const LaneQueue& token) const;
    const IRouteTrack* SourceTrack() const { return source_->SyncTrack().Get(); }

    RtSharedPtr<MoverMasterSource> source_;
    RtSharedPtr<IMasterPlannerView> view_;
};
