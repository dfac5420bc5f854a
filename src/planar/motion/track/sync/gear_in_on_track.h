// The gear-in commands of a mover on tracks: the command record, and the
// face a master mover's planner shows its slaves.
#pragma once

#include "planar/motion/track/track_motion_planner.h"

// The request carries gap mode 0 and dynamics mode 1.
struct GearInOnTrackCommand : TrackCommandBase {
    GearInOnTrackCommand() { gapMode = 0; }
    double syncTolDist = 0.0;
    uint16_t allowedSlaveSyncDir = 3;  // 1 positive, 2 negative, 3 both
    double masterSynPos = 0.0;
    double slaveSyncPosition = 0.0;
    RtSharedPtr<IRouteTrack> slaveSyncTrack;
    uint16_t slaveDirection = kDirectionNonModulo;
    uint32_t slaveTurns = 0;
    double slaveModTol = 0.0;
    // The tracks to the slave sync position, the current track among them.
    RouteTrackList slaveSyncPath;
    // GearInPosOnTrack.
    RtSharedPtr<IMasterAxis> masterAxis;
    // GearInPosOnTrackWithMasterMover.
    RtSharedPtr<TrackMotionPlanner> masterMover;
    RtSharedPtr<IRouteTrack> masterTrack;
    uint16_t masterDirection = kDirectionNonModulo;
    uint32_t masterTurns = 0;
    double masterModTol = 0.0;
    uint8_t followMover = 0;
};

// A master mover's planner, held weakly.
class PlannerMasterView final : public IMasterPlannerView {
public:
    explicit PlannerMasterView(const RtSharedPtr<TrackMotionPlanner>& planner) : planner_(planner) {
        scratch_.Reserve(kRouteCapacity);
    }
    int32_t Available() const override;
    RtSharedPtr<IRouteTrack> CurrentTrack() const override;
    bool Busy() const override;
    MasterSetpoint PublishedState() const override;
    void RouteTracks(RouteTrackList& out) const override;
    // The route's track ids hashed.
    int64_t PlanStamp() const override;
    bool HoldsLaneOn(const CaDomainBlock& queue) const override;

private:
    RtWeakPtr<TrackMotionPlanner> planner_;
    mutable RouteTrackList scratch_;
};
