/*
 * Plans a slave's path to a master mover and onwards along the route that master takes. InitTarget
 * must succeed first: it extends the base ring to the master's sync track and fixes the offsets
 * that map master positions onto the path. From then on the path queries trim what the slave has
 * left behind and merge the master's latest route into masterRoute, while UpdateTargetState places
 * the master on the ring or on masterRoute. Two flags steer all this and are only ever set, never
 * cleared: slaveOffPath once the slave has left the ring, masterPassed once the master has left
 * its sync track beyond the sync point.
 */
#include "planar/motion/track/sync/master_mover_target.h"

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kErrNoRouteToMaster = int32_t(0x98118183u);

// Greater or equal with slack, absolute for small values and relative for large ones. For y = 1000
// the relative slack is about 5e-13 * 2000 = 1e-9, so 1000 - 5e-10 counts as reached. The infinity
// tests matter: with x at minus infinity the slack would be infinite and the comparison would
// succeed.
bool Reaches(double x, double y) {
    if (x >= y - 1e-12) return true;
    return y != std::numeric_limits<double>::infinity() && x != -std::numeric_limits<double>::infinity() &&
           x >= y - 5e-13 * std::fabs(x + y);
}

// Compares track objects by address and returns the first match, or -1, which callers use as "not
// on this list".
int64_t IndexIn(const RouteTrackList& list, const IRouteTrack* t) {
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i].Get() == t) return static_cast<int64_t>(i);
    return -1;
}

int64_t IndexIn(const TrackRing& ring, const IRouteTrack* t) {
    for (uint64_t i = 0; i < ring.Count(); ++i)
        if (&ring.At(i) == t) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

// The base class is initialised before the members, so it takes its copy of source before source_
// moves the handle away.
MasterMoverTrackTarget::MasterMoverTrackTarget(RtSharedPtr<MoverMasterSource> source,
                                               RtSharedPtr<IMasterPlannerView> view, uint64_t capacity)
    : TrackPathSyncTarget(RtSharedPtr<MasterSource>(source), capacity),
      followTracks(kRouteCapacity),
      source_(static_cast<RtSharedPtr<MoverMasterSource>&&>(source)),
      view_(static_cast<RtSharedPtr<IMasterPlannerView>&&>(view)) {
    allowWrap = true;
    routeSnapshot.Reserve(kRouteCapacity);
    previousSnapshot.Reserve(kRouteCapacity);
}

int32_t MasterMoverTrackTarget::GetMasterSetpoint(MasterSetpoint& out) const {
    if (!initialized || !master) return kErrSyncMissing;
    return master->GetMasterSetpoint(out);
}

int32_t MasterMoverTrackTarget::SetSlaveSyncPosition(const RtSharedPtr<IRouteTrack>& track, double x) {
    // The offsets are derived from the slave sync position in InitTarget, so it may not change
    // afterwards.
    if (initialized) return kErrSyncMissing;
    return TrackPathSyncTarget::SetSlaveSyncPosition(track, x);
}

// Refreshes routeSnapshot even when the stamp turns out unchanged. On failure both the stamp and
// the snapshot stay untouched.
int32_t MasterMoverTrackTarget::ReadPlan(int64_t& stamp) {
    if (!view_) return kErrSyncMissing;
    const int32_t code = view_->Available();
    if (code != 0) return code;
    view_->RouteTracks(routeSnapshot);
    stamp = view_->PlanStamp();
    return 0;
}

int32_t MasterMoverTrackTarget::Prepare(const RtSharedPtr<IRouteTrack>& track) {
    if (!initialized || !track) return kErrSyncMissing;
    // Locating comes first because trimming depends on slaveOffPath, and trimming comes before
    // merging so that new tracks are compared with what is left of masterRoute.
    LocateSlave(*track);
    int32_t code = TrimToSlave(*track);
    if (code != 0) return code;
    return MergeMasterRoute();
}

void MasterMoverTrackTarget::LocateSlave(const IRouteTrack& track) {
    // A latch: a slave that has left the ring stays off it, even if its route later leads over one
    // of the ring's tracks again.
    if (!slaveOffPath) slaveOffPath = IndexIn(ring, &track) < 0;
}

int32_t MasterMoverTrackTarget::TrimToSlave(const IRouteTrack& track) {
    const int32_t code = RefreshFollowTracks();
    if (code != 0) return code;
    if (!slaveOffPath) return 0;
    const int64_t at = IndexIn(masterRoute, &track);
    // Each dropped track moves the start of masterRoute forward, so the offset shrinks by its
    // length to keep the master in place. With the master at 2.5 and an offset of -1.0 it lies 1.5
    // into the route; after dropping a track of length 1.0 the offset is -2.0 and it lies 0.5 into
    // the next one. If the slave's track is not found, nothing is dropped.
    for (int64_t i = 0; i < at; ++i) masterPathOffset -= masterRoute.PopFront()->Length();
    return 0;
}

bool MasterMoverTrackTarget::SnapshotHasEndToken(const LaneQueue& token) const {
    for (const auto& t : routeSnapshot)
        if (t->EndJunction().Get() == token.Get()) return true;
    return false;
}

int32_t MasterMoverTrackTarget::RefreshFollowTracks() {
    // Only InitTarget fills this list; here it can only shrink, so an empty one needs no look at
    // the plan.
    if (followTracks.Count() == 0) return 0;
    if (slaveOffPath) {
        followTracks.Clear();
        return 0;
    }
    int64_t stamp = 0;
    const int32_t code = ReadPlan(stamp);
    if (code != 0) return code;
    for (uint64_t i = 0; i < followTracks.Count(); ++i)
        if (!SnapshotHasEndToken(followTracks.At(i).EndJunction())) followTracks.PopFront();
    if (followTracks.Count() == 0 || !SourceTrack()) return 0;
    const LaneQueue token = followTracks.At(0).EndJunction();
    // The master holds the junction: it is passing.
    if (token && token.Get() == SourceTrack()->EndJunction().Get() && view_->HoldsLaneOn(*token))
        followTracks.PopFront();
    return 0;
}

int32_t MasterMoverTrackTarget::MergeMasterRoute() {
    int64_t stamp = 0;
    int32_t code = ReadPlan(stamp);
    if (code != 0) return code;
    // planStamp is stored only by MergeAfterPassing, so this shortcut cannot apply before the
    // master has passed its sync point.
    if (stamp == planStamp) return 0;
    if (routeSnapshot.Empty()) return kErrSyncNotOnTrack;
    const IRouteTrack* src = SourceTrack();
    if (!slaveOffPath && !masterPassed) {
        if (!previousSnapshot.Empty()) {
            // The master's route used to start on the sync track and no longer does. If its
            // position has also reached the sync point it has passed, and the next call merges
            // under that rule. Going on here would normally fail the comparison below, because the
            // sync track has left the snapshot.
            if (previousSnapshot[0].Get() == src && routeSnapshot[0].Get() != src) {
                MasterSetpoint m;
                double sync = 0.0;
                if (source_->GetMasterSetpoint(m) == 0 && source_->GetMasterSyncPosition(sync) == 0 &&
                    Reaches(m.position, sync)) {
                    masterPassed = true;
                    return 0;
                }
            }
            // Nothing up to the master's sync track may change.
            const int64_t i = IndexIn(routeSnapshot, src), j = IndexIn(previousSnapshot, src);
            if (i < 0 || j < 0) return kErrSyncInconsistent;
            // Compares backwards from the sync track until either list runs out, so tracks the
            // master has finished may vanish from the front. A B S followed by B S T is
            // consistent, as T lies behind S; A B S followed by X S is not.
            for (int64_t k = 0; i - k >= 0 && j - k >= 0; ++k)
                if (routeSnapshot[uint64_t(i - k)].Get() != previousSnapshot[uint64_t(j - k)].Get())
                    return kErrSyncInconsistent;
        }
        // Remembered only after the comparison has passed, so a refused route never becomes the
        // reference for the next one.
        previousSnapshot.Clear();
        for (const auto& t : routeSnapshot) previousSnapshot.PushBack(t);
    }
    if (!masterPassed) {
        // Rebuilt on every call until the master has passed its sync point.
        masterRoute.Clear();
        // The ring already ends with the sync track, so only the tracks behind it are copied. If
        // it is not in the snapshot, the loop does not run and masterRoute stays empty.
        const int64_t at = IndexIn(routeSnapshot, src);
        for (uint64_t k = uint64_t(at + 1); at >= 0 && k < routeSnapshot.Count(); ++k)
            masterRoute.AppendLinkedTrack(routeSnapshot[k]);
        return 0;
    }
    if (masterRoute.Count() == 0) {
        // With nothing copied so far, the master's route must join directly onto the sync track,
        // or the path would have a gap.
        if (!src || !src->IsContinuedBy(*routeSnapshot[0])) return kErrSyncMissing;
        for (const auto& t : routeSnapshot)
            if (!masterRoute.AppendLinkedTrack(t)) return kErrSyncMissing;
        return 0;
    }
    return MergeAfterPassing(stamp);
}

// Keeps the part of masterRoute the new plan shares, cuts the rest and appends the new tail. From
// A B C D and a snapshot B C E, start is 1 and matched is 2, so the route is cut to A B C and
// becomes A B C E. A stays because the slave may still have to drive over it.
int32_t MasterMoverTrackTarget::MergeAfterPassing(int64_t stamp) {
    uint64_t from = 0;  // first snapshot track to compare
    int64_t start = IndexIn(masterRoute, routeSnapshot[0].Get());
    if (start < 0) {
        if (masterRoute.At(masterRoute.Count() - 1).IsContinuedBy(*routeSnapshot[0])) {
            if (!masterRoute.AppendLinkedTrack(routeSnapshot[0])) return kErrSyncMissing;
            start = int64_t(masterRoute.Count()) - 1;
        } else {
            // The snapshot may also start on the ring's last track, which masterRoute does not
            // contain. Then its second track is matched against the front of masterRoute.
            if (ring.Count() == 0 || &ring.At(ring.Count() - 1) != routeSnapshot[0].Get()) return kErrSyncMissing;
            from = 1;
            start = 0;
        }
    }
    uint64_t matched = 0;
    while (uint64_t(start) + matched < masterRoute.Count() && from + matched < routeSnapshot.Count() &&
           &masterRoute.At(uint64_t(start) + matched) == routeSnapshot[from + matched].Get())
        ++matched;
    masterRoute.Truncate(uint64_t(start) + matched);
    for (uint64_t k = from + matched; k < routeSnapshot.Count(); ++k)
        if (!masterRoute.AppendLinkedTrack(routeSnapshot[k])) return kErrSyncMissing;
    // Stored only after the whole tail was appended, so a failed merge is tried again on the next
    // call.
    planStamp = stamp;
    return 0;
}

int32_t MasterMoverTrackTarget::InitTarget() {
    initialized = false;
    int32_t code = source_ ? source_->Init() : kErrSyncMissing;
    if (code != 0) return code;
    if (!std::isfinite(slaveSyncPositionOnTrack) || !slaveSyncTrack || ring.Count() == 0) return kErrSyncMissing;
    double m = 0.0, d = 0.0;
    if (source_->GetMasterSyncPosition(m) != 0 ||
        !RingDistance(ring, 0.0, ring.At(0), slaveSyncPositionOnTrack, *slaveSyncTrack, d))
        return kErrSyncMissing;
    // Maps master positions to distances from the ring's start. If the slave syncs at 3.0 along
    // the ring and the master at 5.0, the offset is -2.0 and a master at 5.0 maps to 3.0.
    masterOffset = d - m;
    const IRouteTrack* src = SourceTrack();
    if (!src || !slaveInitialTrack || slaveInitialPosition < 0.0 || slaveInitialTrack.Get() != &ring.At(0))
        return kErrSyncMissing;
    int64_t stamp = 0;
    if ((code = ReadPlan(stamp)) != 0) return code;
    const int64_t slaveAt = IndexIn(routeSnapshot, slaveInitialTrack.Get());
    // A slave on a later track of the master's route would be ahead of the master. On a shared
    // first track it must be strictly behind, tested only when the route has more than one track.
    if (slaveAt > 0) return kErrSyncNotOnTrack;
    if (slaveAt == 0 && routeSnapshot.Count() > 1 && !(slaveInitialPosition < view_->PublishedState().position))
        return kErrSyncNotOnTrack;
    const int64_t srcAt = IndexIn(ring, src);
    if (srcAt < 0) {
        RouteTrackList route;
        if (!ring.At(ring.Count() - 1).RouteTo(*src, false, route)) return kErrNoRouteToMaster;
        // The ring was sized for the slave sync path, so the extension gets a larger one. It
        // replaces the old ring only when complete.
        TrackRing extended(ring.Count() + route.Count());
        for (uint64_t i = 0; i < ring.Count(); ++i)
            if (!extended.AppendLinkedTrack(ring.HandleAt(i))) return kErrSyncMissing;
        for (const auto& t : route)
            if (!extended.AppendLinkedTrack(t)) return kErrSyncMissing;
        ring = static_cast<TrackRing&&>(extended);
    } else {
        // masterRoute continues from the ring's end, so the master's sync track has to be the last
        // track: a ring A S B with S as sync track is refused.
        if (uint64_t(srcAt) != ring.Count() - 1) return kErrSyncInconsistent;
        // A slave syncing on the master's sync track syncs behind the
        // master's sync point.
        if (ring.Count() >= 2) {
            const double p = source_->SyncPositionOnTrack();
            if (!std::isfinite(p)) return kErrSyncMissing;
            if (slaveSyncTrack.Get() == src && slaveSyncPositionOnTrack > p + 1e-12 &&
                slaveSyncPositionOnTrack > p + 5e-9 * std::fabs(p))
                return kErrSyncInconsistent;
        }
    }
    const int64_t syncAt = IndexIn(ring, slaveSyncTrack.Get());
    if (syncAt < 0) return kErrSyncMissing;
    // Shifts the origin from the ring's start to its end. With masterOffset -2.0 and a ring 4.0
    // long this is -6.0, so a master at 7.0 lies 1.0 into masterRoute.
    masterPathOffset = masterOffset - ring.Length();
    followTracks.Clear();
    uint64_t cursor = 0;
    // Junctions are shared only within one track network.
    const void* network = ring.Count() ? ring.At(0).NetworkKey() : nullptr;
    const bool oneNetwork = !routeSnapshot.Empty() && network && routeSnapshot[0]->NetworkKey() == network;
    const uint64_t most = !oneNetwork ? 0
                          : routeSnapshot.Count() < ring.Count() ? routeSnapshot.Count()
                                                                 : ring.Count();
    // Collects ring tracks that the master does not drive but that end in a junction it will
    // reach. cursor only moves forward, so matches keep the master's order and no snapshot track
    // is used twice. For a ring X S and a master route M S, where X and M share their end
    // junction, X is collected and S merely advances the cursor.
    for (uint64_t i = 0; i < ring.Count() && followTracks.Count() < most; ++i) {
        const IRouteTrack& b = ring.At(i);
        if (cursor < routeSnapshot.Count() && routeSnapshot[cursor].Get() == &b) {
            ++cursor;
            continue;
        }
        const LaneQueue token = b.EndJunction();
        for (uint64_t k = cursor; token && k < routeSnapshot.Count(); ++k)
            if (routeSnapshot[k]->EndJunction().Get() == token.Get()) {
                followTracks.PushBack(ring.HandleAt(i));
                cursor = k + 1;
                break;
            }
    }
    initialized = true;
    return 0;
}

int32_t MasterMoverTrackTarget::GetPathToTarget(const RtSharedPtr<IRouteTrack>& track, RouteTrackList& out) {
    int32_t code = Prepare(track);
    if (code != 0) return code;
    out.Clear();
    if (!slaveOffPath) {
        code = TrackPathSyncTarget::GetPathToTarget(track, out);
        // A failure of the base path is tolerated when it still delivered tracks, since the target
        // may lie beyond the ring on masterRoute.
        if (code != 0 && out.Empty()) return code;
    }
    // The target track and state come from UpdateTargetState, so that has to have succeeded before
    // a path can be given.
    if (!targetTrack || !std::isfinite(targetState.velocity) || !std::isfinite(targetState.acceleration) ||
        !std::isfinite(targetState.position))
        return kErrSyncMissing;
    if (!out.Empty() && out.Back().Get() == targetTrack.Get()) return 0;
    const int64_t at = IndexIn(masterRoute, targetTrack.Get());
    if (at < 0) return kErrSyncMissing;
    for (int64_t i = 0; i <= at; ++i) out.PushBack(masterRoute.HandleAt(uint64_t(i)));
    return 0;
}

int32_t MasterMoverTrackTarget::GetStopPath(const RtSharedPtr<IRouteTrack>& track, double x, RouteTrackList& out) {
    const int32_t code = Prepare(track);
    if (code != 0) return code;
    out.Clear();
    out.PushBack(track);
    if (!(x > 0.0)) return 0;
    bool met = false;
    // Skips tracks until the slave's own is met, then adds whole tracks until x is used up. met
    // carries over from the ring to masterRoute, which counts in full once the slave was found on
    // the ring. For x = 1.5 and tracks of length 1.0, two are added.
    auto walk = [&](const TrackRing& r) {
        for (uint64_t i = 0; i < r.Count() && x > 0.0; ++i) {
            if (!met) {
                met = &r.At(i) == track.Get();
                continue;
            }
            out.PushBack(r.HandleAt(i));
            x -= r.At(i).Length();
        }
    };
    if (!slaveOffPath) walk(ring);
    walk(masterRoute);
    return x <= 1e-12 ? 0 : kErrSyncMissing;
}

int32_t MasterMoverTrackTarget::UpdateTargetState(int64_t) {
    if (!initialized) return kErrSyncMissing;
    int32_t code = MergeMasterRoute();
    if (code != 0) return code;
    MasterSetpoint m;
    if ((code = GetMasterSetpoint(m)) != 0) return code;
    // The ring is tried first while the slave is still on it; masterRoute serves once the slave
    // has left or the master cannot be placed on the ring.
    if (!slaveOffPath && ring.Count() > 0 && PlaceOnRing(m, true)) return 0;
    RingLocation at{};
    if (masterRoute.Count() == 0 ||
        !LocateOnRing(masterRoute, m.position + masterPathOffset, masterRoute.At(0), false, at))
        return kErrSyncMissing;
    targetState = {m.velocity, m.acceleration, at.position};
    targetTrack = masterRoute.HandleAt(at.index);
    return 0;
}

int32_t MasterMoverTrackTarget::GetFollowPoint(const RtSharedPtr<IRouteTrack>& track, LaneQueue& junction,
                                               double& distance) {
    junction.Reset();
    distance = 0.0;
    if (!track) return kErrSyncMissing;
    const int32_t code = TrimToSlave(*track);
    if (code != 0) return code;
    // Success with an empty junction means there is nothing to wait for. TrimToSlave has just
    // refreshed the list, so its first entry is the next junction to wait at.
    if (followTracks.Count() == 0) return 0;
    const IRouteTrack& front = followTracks.At(0);
    junction = front.EndJunction();
    distance = front.IsLoop() ? 0.0 : front.EndZoneLength();
    return 0;
}
