#include "planar/motion/track/jobs/idle_track_job.h"

#include <cmath>

// Room for every record a route can hold (and the one a full route refuses):
// a record made for an entry beyond the 50 comes back to the pool in a later
// cycle, and the pool takes it without growing there.
IdleTrackJob::IdleTrackJob() {
    pool.Reserve(kRouteCapacity + 1);
    FillPool(kIdlePoolRecords);
}

RtSharedPtr<IdleTrackJob> MakeIdleTrackJob() { return MakeSharedInPlace<IdleTrackJob>(); }

void IdleTrackJob::Cycle(int64_t now) {
    lastCycleTime = now;
    const int32_t code = ReserveAhead(now, kLaneJoinOrdered);
    if (code != 0) {
        if (status) Finish(code);
        return;
    }
    state.time = now;
    CheckLanes();
}

void IdleTrackJob::UndoJoin(IRouteTrack& track) {
    track.ReleaseMover(mover);
    attached = 0;
    ResetAllLanes();
    TruncateRouteToPool(0);
}

bool IdleTrackJob::JoinTrackAt(int64_t t, const RtSharedPtr<IRouteTrack>& track, double x, double g,
                               const RtWeakPtr<ITrackJobMover>& link) {
    route = MakeTrackRoute();
    lastCycleTime = t;
    gap = g;
    mover = link;
    attached = 0;
    if (!track || track->AttachMover(mover) != 0) return false;
    attached = 1;
    defaultBox = kJoinLimitBox;
    double position = x;
    if (const LaneQueue q = track->Queue()) {
        RtSpinLockGuard hold(q->lock);
        position = q->domain.UnwrapModuloPosition(x);
    }
    state = {0.0, 0.0, position, track->Id(), t};
    gapMode = 1;
    RouteEntry entry;
    entry.track = track;
    if (!AppendTrack(entry, nullptr, 0)) {
        UndoJoin(*track);
        return false;
    }
    route->Front().record->trackLane.Join(state, MoverIdOrNone(), nullptr, DistanceRuleForGapMode(gapMode),
                                          defaultBox, kLaneJoinPlain, footprint);
    if (ReserveAhead(t, kLaneJoinPlain) != 0) {
        UndoJoin(*track);
        return false;
    }
    UpdatePose();
    return true;
}

int32_t ReleaseTrack(TrackJob& job) {
    if (job.route && !job.route->Empty()) {
        const int32_t code = job.route->Front().track->DetachMover(job.mover);
        if (code != 0) return code;
    }
    job.ResetAllLanes();
    job.attached = 0;
    job.stopped = 1;
    return 0;
}
