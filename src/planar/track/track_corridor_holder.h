// The holder of a track's corridor in its group's reservation table: the
// track claims it while movers move on it (its first moving member) and
// frees it with the last one.
#pragma once

#include "planar/environment/floor/reservation_table.h"
#include "runtime/containers/rt_shared_ptr.h"

class TrackObject;

class TrackCorridorHolder final : public IReservationHolder {
public:
    // Weak: the table may keep the holder a moment longer than the track.
    explicit TrackCorridorHolder(const RtWeakPtr<TrackObject>& track) : track_(track) {}

    RtSharedPtr<TrackObject> Track() const { return track_.Lock(); }
    // The track behind a holder of this kind; empty for any other holder.
    static RtSharedPtr<TrackObject> TrackOf(IReservationHolder& holder);

    // Another track: the track's relation test; a part region: the track's
    // answer to an environment; a mover: the mover's answer to this track.
    bool IgnoresConflictWith(IReservationHolder& other) override;
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    // Only while the corridor's entry is held; else the largest double.
    double DistanceTo(const CEntity2D& geometry) override;
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override;
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override;

private:
    RtWeakPtr<TrackObject> track_;
};

RtSharedPtr<IReservationHolder> MakeTrackCorridorHolder(const RtSharedPtr<TrackObject>& track);
