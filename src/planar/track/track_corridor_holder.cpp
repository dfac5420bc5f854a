/*
 * Answers a reservation table's questions for a track through a weak reference: the queries lock
 * the track first and give a neutral answer once it is gone. The corridor counts as occupied only
 * while the track's collision slot is active and its path has a footprint.
 */
#include "planar/track/track_corridor_holder.h"

#include <cfloat>

#include "planar/track/track_object.h"

RtSharedPtr<TrackObject> TrackCorridorHolder::TrackOf(IReservationHolder& holder) {
    auto* h = dynamic_cast<TrackCorridorHolder*>(&holder);
    return h ? h->Track() : RtSharedPtr<TrackObject>();
}

bool TrackCorridorHolder::IgnoresConflictWith(IReservationHolder& other) {
    const RtSharedPtr<TrackObject> track = Track();
    if (!track) return false;
    const ReservationId id = other.GetReservationId();
    switch (id.kind) {
        case kReservationKindPart: return track->IsRelatedToIdentity(id.Value());
        case kReservationKindTrack: {
            const RtSharedPtr<TrackObject> theirs = TrackOf(other);
            return theirs && track->IsRelated(*theirs);
        }
        // The mover decides, with the roles swapped. It must not hand the question back, or the
        // two would call each other without end.
        case kReservationKindMover: return other.IgnoresConflictWith(*this);
        default: return false;
    }
}

double TrackCorridorHolder::DistanceTo(const CEntity2D& geometry) {
    const RtSharedPtr<TrackObject> track = Track();
    // DBL_MAX loses against any real distance, so an inactive corridor is not taken for a near
    // obstacle.
    if (!track || !IsSlotActive(track->CollisionSlot()) || !track->Path().footprint) return DBL_MAX;
    return track->Path().footprint->Distance(geometry);
}

OccupiedGeometries TrackCorridorHolder::GetOccupiedGeometries() {
    OccupiedGeometries out;
    const RtSharedPtr<TrackObject> track = Track();
    if (track && IsSlotActive(track->CollisionSlot()) && track->Path().footprint)
        out.PushBack(RtSharedPtr<CEntity2D>(track->Path().footprint));
    return out;
}

ReservationId TrackCorridorHolder::GetReservationId() {
    const RtSharedPtr<TrackObject> track = Track();
    // A lost track still answers with the track kind, with zeros for the rest.
    return track ? ReservationId::FromValue(track->GetSlotOwnerIdentity())
                 : ReservationId{kReservationKindTrack, 0, 0};
}

RtSharedPtr<IReservationHolder> MakeTrackCorridorHolder(const RtSharedPtr<TrackObject>& track) {
    return RtSharedPtr<IReservationHolder>(MakeSharedInPlace<TrackCorridorHolder>(RtWeakPtr<TrackObject>(track)));
}
