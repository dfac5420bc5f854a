// The track as the track jobs see it: a part of its track object, shared
// through the object's own block.
#pragma once

#include "planar/motion/track/route_track.h"

class TrackObject;
class ITrackCore;

class TrackRouteFace final : public IRouteTrack {
public:
    explicit TrackRouteFace(TrackObject& track) : track_(track) {}
    TrackRouteFace(const TrackRouteFace&) = delete;
    TrackRouteFace& operator=(const TrackRouteFace&) = delete;

    int32_t Id() const override;
    double Length() const override;
    bool IsLoop() const override;
    uint16_t State() const override;
    LaneQueue Queue() const override;
    LaneQueue StartJunction() const override;
    LaneQueue EndJunction() const override;
    double StartZoneLength() const override;
    double EndZoneLength() const override;
    // The track's range record (0x050301D5): the gap to keep while a stop
    // would cover the window's start or end.
    TrackStopWindow StopWindow() const override;
    Pose2D PoseAt(double s) const override;
    PathTangent TangentAt(double s) const override;
    int32_t PartId() const override;
    RtSharedPtr<ITrackPart> Part() const override;
    bool IsContinuedBy(const IRouteTrack& next) const override;
    uint32_t TracksStartingAt(const CaDomainBlock& junction, RtSharedPtr<IRouteTrack>* out,
                              uint32_t capacity) const override;
    int32_t AttachMover(const RtWeakPtr<ITrackJobMover>& mover) override;
    int32_t DetachMover(const RtWeakPtr<ITrackJobMover>& mover) override;
    bool RegisterMover(const RtWeakPtr<ITrackJobMover>& mover) override;
    bool ReleaseMover(const RtWeakPtr<ITrackJobMover>& mover) override;
    void CloseAndHaltMovers(int32_t code) override;
    RtSharedPtr<IFloorTrack> FloorTrack() const override;
    RtSharedPtr<PartPositionPair> PairTo(const IRouteTrack& next) const override;
    uint32_t CurveSpanCount() const override;
    TrackCurveSpan CurveSpan(uint32_t i) const override;
    uint32_t SpeedLimitCount() const override;
    TrackSpeedLimit SpeedLimit(uint32_t i) const override;
    bool RouteTo(const IRouteTrack& target, bool targetAhead, RtVector<RtSharedPtr<IRouteTrack>>& out) const override;
    // To a continuation's network point; false without one.
    bool RouteToConnection(const IRouteContinuation& connection,
                           RtVector<RtSharedPtr<IRouteTrack>>& out) const override;

    // This track's corridor holder, or one of a track of the same network.
    bool RelatesToHolder(IReservationHolder& holder) const override;
    const void* NetworkKey() const override;

    // The track object behind a face of this kind; null for any other.
    static TrackObject* TrackOf(const IRouteTrack& face);
    // The same as the network knows it; empty for any other face.
    static RtSharedPtr<ITrackCore> CoreOf(const IRouteTrack& face);

private:
    TrackObject& track_;
};
