/*
 * Answers questions about one track by reading the TrackObject it was built on, and passes mover
 * registrations and route searches on to it. The face holds only a reference and caches nothing,
 * so two calls may differ if the track changes in between. Calls that need another track's object
 * get it back from its face through TrackOf, and a face of another kind ends in false or an empty
 * result. The two IRouteContinuation methods at the end start from a connection point instead: its
 * network searches, and FacesOf turns the weak results into faces.
 */
#include "planar/track/track_route_face.h"

#include <limits>

#include "planar/common/track_connection.h"
#include "planar/environment/parts/part_position_pair.h"
#include "planar/environment/tracks/track_link_node.h"
#include "planar/track/track_corridor_holder.h"
#include "planar/track/track_object.h"

namespace {

// The faces of a network route's tracks; false when one is no track object
// or has gone.
bool FacesOf(const TrackRouteList& found, RtVector<RtSharedPtr<IRouteTrack>>& out) {
    out.Clear();
    out.Reserve(found.Count());
    for (const auto& weak : found) {
        // The locked pointer keeps the object alive while the raw track pointer below is in use. A
        // track that has gone locks to null, and dynamic_cast passes that null on.
        const RtSharedPtr<ITrackCore> core = weak.Lock();
        auto* track = dynamic_cast<TrackObject*>(core.Get());
        RtSharedPtr<IRouteTrack> face = track ? track->RouteTrack() : RtSharedPtr<IRouteTrack>();
        if (!face) {
            // Faces gathered so far are dropped, so the caller never sees a route with a gap: if
            // the second of three tracks has gone, out ends empty, not with one face.
            out.Clear();
            return false;
        }
        out.PushBack(static_cast<RtSharedPtr<IRouteTrack>&&>(face));
    }
    return true;
}

// Jobs name a mover, but the track keeps its register by member, so attach and release both
// translate here. A mover that has gone gives an empty owner, which the callers take as a refusal.
RtWeakPtr<ITrackMember> OwnerOf(const RtWeakPtr<ITrackJobMover>& mover) {
    const RtSharedPtr<ITrackJobMover> m = mover.Lock();
    return m ? m->MembershipOwner() : RtWeakPtr<ITrackMember>();
}

}  // namespace

TrackObject* TrackRouteFace::TrackOf(const IRouteTrack& face) {
    const auto* f = dynamic_cast<const TrackRouteFace*>(&face);
    // The constness of the face does not reach through its reference member, so even a const face
    // yields a track that can be changed.
    return f ? &f->track_ : nullptr;
}

RtSharedPtr<ITrackCore> TrackRouteFace::CoreOf(const IRouteTrack& face) {
    TrackObject* track = TrackOf(face);
    return track ? RtSharedPtr<ITrackCore>(track->Self()) : RtSharedPtr<ITrackCore>();
}

int32_t TrackRouteFace::Id() const { return track_.TrackId(); }

bool TrackRouteFace::RelatesToHolder(IReservationHolder& holder) const {
    const RtSharedPtr<TrackObject> other = TrackCorridorHolder::TrackOf(holder);
    if (!other) return false;
    // The network is tested for null first; otherwise two tracks that both lack a network would
    // compare equal and count as related.
    return other.Get() == &track_ || (track_.network && track_.network.Get() == other->network.Get());
}

// Serves as an identity only. Tracks without a network all give null, so equal keys prove a shared
// network only when they are not null.
const void* TrackRouteFace::NetworkKey() const { return track_.network.Get(); }

double TrackRouteFace::Length() const {
    const TrackPath& path = track_.Path();
    return path.geometry ? path.geometry->GetLinearLength() : 0.0;
}

bool TrackRouteFace::IsLoop() const {
    const TrackPath& path = track_.Path();
    return path.geometry && path.geometry->closedLoop != 0;
}

// The track's modes carry the same numbers as the jobs' states.
uint16_t TrackRouteFace::State() const { return track_.OperationMode(); }

LaneQueue TrackRouteFace::Queue() const { return track_.CaDomain(); }
LaneQueue TrackRouteFace::StartJunction() const { return JunctionQueueBlock(track_.startToken); }
LaneQueue TrackRouteFace::EndJunction() const { return JunctionQueueBlock(track_.endToken); }
double TrackRouteFace::StartZoneLength() const { return track_.Path().startZoneLength; }
double TrackRouteFace::EndZoneLength() const { return track_.Path().endZoneLength; }
Pose2D TrackRouteFace::PoseAt(double s) const { return track_.GetPoseAtPosition(s); }
PathTangent TrackRouteFace::TangentAt(double s) const { return track_.Path().GetTangentAtLength(s); }

int32_t TrackRouteFace::PartId() const {
    const RtSharedPtr<ITrackPart>& part = track_.Path().part;
    return part ? static_cast<int32_t>(part->ObjectId()) : 0;
}

RtSharedPtr<ITrackPart> TrackRouteFace::Part() const { return track_.Path().part; }

TrackStopWindow TrackRouteFace::StopWindow() const { return track_.StopWindow(); }

// Searches the open pairs of this track's part for the first one that joins it to the part of next
// and is not an overlap. The other part is read through the interface, so next may be any kind of
// face.
RtSharedPtr<PartPositionPair> TrackRouteFace::PairTo(const IRouteTrack& next) const {
    const RtSharedPtr<ITrackPart>& part = track_.Path().part;
    const RtSharedPtr<ITrackPart> other = next.Part();
    if (!part || !other) return {};
    const uint32_t a = part->ObjectId(), b = other->ObjectId();
    for (const RtSharedPtr<PartPositionPair>& pair : part->OpenPairsAtActivePosition()) {
        if (PairJoinsParts(*pair, a, b) && !pair->overlap) return pair;
    }
    return {};
}

bool TrackRouteFace::IsContinuedBy(const IRouteTrack& next) const {
    const TrackObject* other = TrackOf(next);
    // The qualified name picks the TrackLinkNode version directly, whatever TrackObject itself
    // declares under that name.
    return other && track_.TrackLinkNode::IsContinuedBy(*other);
}

// Returns how many tracks start at the junction, not how many were stored. With capacity 2 and
// three matches, out gets two faces and the result is 3, so a caller must not read beyond
// capacity. With capacity 0 out is never touched.
uint32_t TrackRouteFace::TracksStartingAt(const CaDomainBlock& junction, RtSharedPtr<IRouteTrack>* out,
                                          uint32_t capacity) const {
    if (!track_.network) return 0;
    uint32_t n = 0;
    for (const RtWeakPtr<ITrackCore>& weak : track_.network->Tracks()) {
        const RtSharedPtr<ITrackCore> core = weak.Lock();
        auto* t = dynamic_cast<TrackObject*>(core.Get());
        // Junctions are matched by the address of their queue block, so junction has to be the
        // block itself and not an equal copy.
        if (!t || !t->startToken || JunctionQueueBlock(t->startToken).Get() != &junction) continue;
        if (n < capacity) out[n] = t->RouteTrack();
        ++n;
    }
    return n;
}

// Puts the state and id checks in front of RegisterMover, which can also be called directly and
// then skips them. State comes first, so an unused track without an id reports the state error. A
// failed registration shares its code with the missing id.
int32_t TrackRouteFace::AttachMover(const RtWeakPtr<ITrackJobMover>& mover) {
    if (track_.UserCount() <= 0 || track_.OperationMode() == kTrackUninitialized) return kErrTrackStateRefused;
    if (track_.TrackId() == -1) return kErrTrackNoId;
    return RegisterMover(mover) ? 0 : kErrTrackNoId;
}

int32_t TrackRouteFace::DetachMover(const RtWeakPtr<ITrackJobMover>& mover) {
    if (track_.UserCount() <= 0 || track_.OperationMode() == kTrackUninitialized) return kErrTrackStateRefused;
    if (track_.TrackId() == -1) return kErrTrackNoId;
    return ReleaseMover(mover) ? 0 : kErrTrackNoId;
}

bool TrackRouteFace::RegisterMover(const RtWeakPtr<ITrackJobMover>& mover) {
    const RtWeakPtr<ITrackMember> owner = OwnerOf(mover);
    return !owner.Expired() && track_.RegisterMover(owner);
}

bool TrackRouteFace::ReleaseMover(const RtWeakPtr<ITrackJobMover>& mover) {
    const RtWeakPtr<ITrackMember> owner = OwnerOf(mover);
    return !owner.Expired() && track_.UnregisterMover(owner);
}

// The track halts its moving members with the one code the jobs pass.
void TrackRouteFace::CloseAndHaltMovers(int32_t) { track_.AbortMovingMovers(); }

RtSharedPtr<IFloorTrack> TrackRouteFace::FloorTrack() const {
    const RtSharedPtr<TrackObject> self = track_.Self();
    // The result points at the IFloorTrack base but shares ownership with self, so holding it
    // keeps the whole track object alive.
    return self ? RtSharedPtr<IFloorTrack>(self, static_cast<IFloorTrack*>(self.Get())) : RtSharedPtr<IFloorTrack>();
}

uint32_t TrackRouteFace::CurveSpanCount() const {
    const uint64_t n = track_.Path().curvatureSections.Count();
    // A path without sections still reports one span; CurveSpan(0) then supplies a straight over
    // the full length, so callers need no special case.
    return n == 0 ? 1u : static_cast<uint32_t>(n);
}

TrackCurveSpan TrackRouteFace::CurveSpan(uint32_t i) const {
    constexpr double kStraight = std::numeric_limits<double>::infinity();
    const CurvatureSectionList& sections = track_.Path().curvatureSections;
    // Infinity stands for no curvature. Any index past the list gives the whole track as one
    // straight.
    if (i >= sections.Count()) return {0.0, Length(), kStraight};
    const CurvatureSection& c = sections[i];
    // A section not built yet (radius -1) counts as straight.
    return {c.start, c.end, c.radius > 0.0 ? c.radius : kStraight};
}

uint32_t TrackRouteFace::SpeedLimitCount() const {
    return static_cast<uint32_t>(track_.EffectiveSpeedLimits().Count());
}

TrackSpeedLimit TrackRouteFace::SpeedLimit(uint32_t i) const {
    const RtVector<SpeedLimitZone>& zones = track_.EffectiveSpeedLimits();
    // An index past the end gives an all-zero entry rather than an error, so loops must stay below
    // SpeedLimitCount.
    if (i >= zones.Count()) return {0.0, 0.0, 0.0};
    return {zones[i].velocity, zones[i].start, zones[i].end};
}

bool TrackRouteFace::RouteTo(const IRouteTrack& target, bool targetAhead,
                             RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    out.Clear();
    TrackObject* to = TrackOf(target);
    if (!to) return false;
    // Already on the target track: success with an empty route, which only the return value tells
    // from a failure. With targetAhead set, the search runs even when the target is this same
    // track.
    if (!targetAhead && to == &track_) return true;
    RtVector<RtSharedPtr<TrackObject>> route;
    if (!track_.FindRoute(to->Self(), route, false)) return false;
    out.Reserve(route.Count());
    for (const RtSharedPtr<TrackObject>& t : route) out.PushBack(t->RouteTrack());
    return true;
}

bool TrackRouteFace::RouteToConnection(const IRouteContinuation& connection,
                                       RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    out.Clear();
    const RtSharedPtr<TrackConnectionPoint> to = connection.NetworkPoint();
    if (!to) return false;
    RtVector<RtSharedPtr<TrackObject>> route;
    if (!track_.FindRouteToConnection(to, route)) return false;
    out.Reserve(route.Count());
    for (const RtSharedPtr<TrackObject>& t : route) out.PushBack(t->RouteTrack());
    return true;
}

// A connection's routes go through the network of its point.
bool IRouteContinuation::RouteToTrack(const IRouteTrack& target, RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    out.Clear();
    const RtSharedPtr<TrackConnectionPoint> from = NetworkPoint();
    const RtSharedPtr<ITrackCore> to = TrackRouteFace::CoreOf(target);
    // CoreOf is empty for a foreign face, so such a target ends here before any search.
    if (!to || !from || !from->network) return false;
    TrackRouteList found;
    if (!from->network->RouteConnectionToTrack(RtWeakPtr<TrackConnectionPoint>(from), RtWeakPtr<ITrackCore>(to),
                                               found))
        return false;
    return FacesOf(found, out);
}

bool IRouteContinuation::RouteToConnection(const IRouteContinuation& other,
                                           RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    out.Clear();
    const RtSharedPtr<TrackConnectionPoint> from = NetworkPoint(), to = other.NetworkPoint();
    // Only the network of the starting point is needed here; whether the other point can be
    // reached is left to the search.
    if (!from || !to || !from->network) return false;
    TrackRouteList found;
    if (!from->network->RouteBetweenConnections(RtWeakPtr<TrackConnectionPoint>(from),
                                                RtWeakPtr<TrackConnectionPoint>(to), found))
        return false;
    return FacesOf(found, out);
}
