/*
 * Lets mover commands use a track object through IMoverTrack, found either by object id or from a
 * planner's route. Both entry points end in LinkOf, which pairs a counted route pointer with a
 * plain reference to the track object. The link stores no track data, so each query is answered by
 * the track itself.
 */
#include "planar/mover/commands/track_object_link.h"

#include "planar/track/planar_track_component.h"

namespace {

// Holds the track through its route face, which shares the track object's
// block.
class TrackObjectLink final : public IMoverTrack {
public:
    TrackObjectLink(RtSharedPtr<IRouteTrack> route, TrackObject& track)
        : route_(static_cast<RtSharedPtr<IRouteTrack>&&>(route)), track_(track) {}
    int32_t Id() const override { return track_.TrackId(); }
    uint16_t OperationMode() const override { return track_.OperationMode(); }
    int32_t ReserveUse() override { return track_.ReserveUse(); }
    void ReleaseUse() override { track_.ReleaseUse(); }
    double NearestPosition(double x, double y, uint32_t partId) const override {
        return track_.GetNearestPosition(x, y, partId);
    }
    Pose2D PoseAt(double s) const override { return track_.GetPoseAtPosition(s); }
    uint32_t PartId() const override { return track_.Path().part ? track_.Path().part->ObjectId() : 0u; }
    RtSharedPtr<IRouteTrack> RouteTrack() const override { return route_; }

private:
    RtSharedPtr<IRouteTrack> route_;
    // Counts nothing itself: route_ must belong to this same track, or the reference could outlive
    // the object.
    TrackObject& track_;
};

RtSharedPtr<IMoverTrack> LinkOf(RtSharedPtr<IRouteTrack> route, TrackObject& track) {
    return RtSharedPtr<IMoverTrack>(MakeSharedInPlace<TrackObjectLink>(static_cast<RtSharedPtr<IRouteTrack>&&>(route), track));
}

}  // namespace

int32_t ResolveMoverTrack(IObjectServer* server, uint32_t oid, char* name, uint32_t nameSize, ResolvedMoverTrack& out) {
    // Cleared first, so a failed lookup leaves an empty track instead of the caller's old values.
    out = ResolvedMoverTrack();
    RtSharedPtr<TrackObject> track;
    const int32_t found = FindTrackByOid(server, oid, name, nameSize, track);
    if (found < 0) return found;
    if (!track) return int32_t(0x98118148u);
    // A track without a node still returns 0; only kPlanarInvalid and the rejection code tell it
    // apart.
    out.state = track->node ? track->node->State() : uint16_t(kPlanarInvalid);
    out.rejectionCode = track->node ? track->node->RejectionCode() : int32_t(0x98118188u);
    out.track = LinkOf(track->RouteTrack(), *track);
    return 0;
}

RtSharedPtr<IMoverTrack> MoverTrackOfRoute(const RtSharedPtr<IRouteTrack>& route) {
    TrackObject* track = route ? TrackRouteFace::TrackOf(*route) : nullptr;
    return track ? LinkOf(route, *track) : RtSharedPtr<IMoverTrack>();
}
