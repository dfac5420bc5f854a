/*
 * Runs a slave mover geared onto a master along linked tracks. PrepareFromPrevious and Init read
 * the sync target and collect the tracks and sync positions; Start then takes over the tracks and
 * builds the coupling and the stop point guard. Each running cycle goes from the target to the
 * route ahead, then to the slave setpoint, the guard, the lanes and the advance to the next track.
 * state.position counts from the start of the front track, while the coupling works in path
 * coordinates, which add pathOffset. A failure completes the status and sets failed, after which
 * Cycle only keeps the times current.
 */
#include "planar/motion/track/jobs/track_sync_job.h"

#include <cmath>

#include "planar/common/callback_command_status.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// The status is reported even when no logger is given.
void Reject(const CommandRef& status, McLogger* logger, const char* text, int32_t code) {
    if (logger) logger->Log(2, text);
    ReportCommandSlotState(status, MotionCode(code), FailedDetail());
}

}  // namespace

// An empty list and a single track count as linked, since only neighbouring pairs are compared.
bool IsLinkedChain(const RouteTrackList& tracks) {
    for (uint64_t i = 1; i < tracks.Count(); ++i)
        if (!tracks[i - 1]->IsContinuedBy(*tracks[i])) return false;
    return true;
}

// Repeating the same guard, track and distance returns early, so calling this every cycle does not
// remove and add the stop point again. Otherwise the old point goes first, and after a false
// return the lock is empty rather than holding the old point.
bool FollowLock::Set(const RtSharedPtr<StopPointGuard>& g, const RtSharedPtr<IRouteTrack>& t, double d) {
    if (g.Get() == guard.Get() && t.Get() == track.Get() && d == distance) return true;
    Release();
    if (!g || !t || !IsOnTrack(*t, d) || !g->AddStopPoint(*t, d)) return false;
    guard = g;
    track = t;
    distance = d;
    return true;
}

void FollowLock::Release() {
    // A distance of -1 marks an empty lock, so a second Release, or the one from the destructor,
    // removes nothing.
    if (guard && track && distance >= 0.0) guard->RemoveStopPoint(*track, distance);
    guard.Reset();
    track.Reset();
    distance = -1.0;
}

// The steps build on each other: the target gets the slave's position, is initialised and updated
// for this cycle, and only then is asked for a stop path. The tracks of that path end up in
// request.job.tracks, behind those the request already has. A false return has already reported
// the status.
bool TrackSyncJob::PrepareFromPrevious(const TrackJob& previous, TrackSyncRequest& request, int64_t now,
                                       McLogger* logger) {
    const CommandRef& status = request.job.status;
    if (!syncTarget) {
        Reject(status, logger, "Rejected command: Failed to set slave initial position.", kErrSyncMissing);
        return false;
    }
    RtSharedPtr<IRouteTrack> T;
    if (previous.route && !previous.route->Empty()) T = previous.route->Front().track;
    int32_t code = syncTarget->SetSlaveInitialPosition(T, previous.state.position);
    if (code != 0) {
        Reject(status, logger, "Rejected command: Failed to set slave initial position.", code);
        return false;
    }
    if ((code = syncTarget->InitTarget()) != 0) {
        Reject(status, logger, "Rejected command: Sync target initialization failed.", code);
        return false;
    }
    if ((code = syncTarget->Update(now)) != 0) {
        Reject(status, logger, "Rejected command: Sync target update failed.", code);
        return false;
    }
    stopPath.Clear();
    double d = 0.0;
    if ((code = previous.StopDistance(previous.state, d)) != 0) {
        Reject(status, logger, "Rejected command: Failed to determine previous stop distance.", code);
        return false;
    }
    const RtSharedPtr<IRouteTrack> first = request.job.tracks.Empty() ? RtSharedPtr<IRouteTrack>()
                                                                       : request.job.tracks[0].track;
    // The target wants the part of the stop distance that lies beyond the end of the slave's
    // track. With a length of 240, a position of 200 and a stop distance of 100, that is 100 - 40
    // = 60; a negative value means the slave stops before the end.
    code = syncTarget->GetStopPath(first, d - (T->Length() - previous.state.position), stopPath);
    if (code != 0) {
        Reject(status, logger, "Rejected command: Failed to get stop path from sync target.", code);
        return false;
    }
    if (!IsLinkedChain(stopPath)) {
        Reject(status, logger, "Rejected command: Inconsistent stop path.", kErrSyncInconsistent);
        return false;
    }
    const RtSharedPtr<ITrackJobMover> m = previous.mover.Lock();
    // Starts at 1, so the first track of the stop path is not appended.
    for (uint64_t i = 1; i < stopPath.Count(); ++i) {
        RouteEntry e;
        e.track = stopPath[i];
        // A membership is requested only for a track with a floor track and while the mover still
        // exists; other tracks are appended without one.
        if (const RtSharedPtr<IFloorTrack> floor = e.track->FloorTrack(); floor && m) {
            const TrackJoinResult r = SwitchTrackMembership(e.membership, floor, m->MembershipOwner());
            if (!r.success) {
                if (logger) logger->Log(2, "Rejected command: Failed to request track on stop path.");
                ReportCommandSlotState(status, r.errorCode, {r.detailKind, static_cast<uint32_t>(r.detailValue)});
                return false;
            }
        }
        // The entry is moved, so the membership just obtained goes along with it into the request.
        request.job.tracks.PushBack(static_cast<RouteEntry&&>(e));
    }
    return true;
}

// Runs the common checks first, then reads both sync positions, which CreateCoupling later uses as
// the references of master and slave. They are stored in the job, so Init has to succeed before
// Start.
bool TrackSyncJob::Init(const TrackJob& previous, TrackSyncRequest& request, McLogger* logger) {
    if (!CheckCommonPath(*this, previous, request.job, logger)) return false;
    const CommandRef& status = request.job.status;
    MasterSetpoint master;
    int32_t code = syncTarget->GetMasterSetpoint(master);
    if (code != 0) {
        Reject(status, logger, "Rejected command: Failed to get master setpoint.", code);
        return false;
    }
    const IRouteTrack* current = previous.route ? previous.route->FrontTrack() : nullptr;
    if ((code = syncTarget->GetSlaveSyncDistance(current, slaveSyncPosition)) != 0) {
        Reject(status, logger, "Rejected command: Failed to get slave sync position.", code);
        return false;
    }
    if ((code = syncTarget->GetMasterSyncPosition(masterSyncPosition)) != 0) {
        Reject(status, logger, "Rejected command: Failed to get master sync position.", code);
        return false;
    }
    const uint16_t dir = request.allowedDirection;
    // Direction 3 allows both ways and skips the check, 1 and 2 become modes 0 and 1, and anything
    // else is refused. Slave and master are tested with the same mode, so one sync position ahead
    // and the other behind is refused for a single direction.
    if (dir < 1 || dir > 3) code = kErrSyncInconsistent;
    else if (dir != 3) {
        // Gear ratio +1: slave and master both ahead (positive) or behind.
        const int32_t mode = dir == 1 ? 0 : 1;
        if (CheckSyncDirection(slaveSyncPosition, previous.state.position, mode) != 0 ||
            CheckSyncDirection(masterSyncPosition, master.position, mode) != 0)
            code = kErrSyncDirection;
    }
    if (code != 0) {
        Reject(status, logger, "Rejected command: Sync position direction incompatible.", code);
        return false;
    }
    return true;
}

// The order matters: Box() reads customLimits, CreateCoupling reads the start time, the direction
// and the front track of the adopted route, and the guard is built on that route and state.
void TrackSyncJob::Start(int64_t now, double tolerance, RtVector<RouteEntry>& tracks, const LimitBox& box, double g,
                         uint16_t direction, const CommandRef& s, const std::optional<LimitBox>& custom) {
    // The sync time starts at the last completed cycle, so the first setpoint already covers the
    // time since then.
    syncStartTime = lastCycleTime;
    customLimits = custom;
    AdoptRequestTracks(*this, custom ? *custom : box, g, 2, tracks, {});
    allowedSyncDirection = static_cast<int16_t>(direction);
    CreateCoupling(now - syncStartTime, tolerance);
    // The lock may still hold a stop point in the guard that is replaced on the next line.
    followLock.Release();
    guard = MakeSharedInPlace<StopPointGuard>(route, state, Box());
    BindStatus(s);
}

// The ratio is fixed at 1, so slave and master cover equal distances once in sync. The two
// references are the positions Init stored.
void TrackSyncJob::CreateCoupling(int64_t elapsed, double tolerance) {
    SyncProfileParameters p{};
    p.ratio = 1.0;
    p.toleranceDistance = tolerance;
    p.masterReference = masterSyncPosition;
    p.ownerWord1 = std::bit_cast<uint64_t>(kNoValueMarker);
    p.slaveReference = slaveSyncPosition;
    const int32_t trackId = route && !route->Empty() ? route->FrontTrack()->Id() : -1;
    // The track id fills the upper half and the lower half is all ones: id 5 gives
    // 0x00000005FFFFFFFF. Without a route the id is -1 and the whole word is ones.
    p.ownerWord2 = (uint64_t(uint32_t(trackId)) << 32) | 0xFFFFFFFFu;
    p.cycleTime = elapsed;
    p.ownerWord3 = std::bit_cast<uint64_t>(kNoValueMarker);
    p.directionMode = static_cast<uint16_t>(allowedSyncDirection);
    coupling = MakeSharedInPlace<SyncProfile>(p, Box());
    coupling->Init(Box(), p);
    coupling->SetCatchUpBox(Box());
}

// Tracks are appended and reserved before the setpoint is computed, because the setpoint is
// checked against the route. Leaving a track comes last, since it shifts the origin of
// state.position.
void TrackSyncJob::Cycle(int64_t now) {
    if (failed || stopped) {
        lastCycleTime = now;
        state.time = now;
        return;
    }
    if (!UpdateFromTarget(now) || !UpdateFollowPoint()) return;
    const int32_t reserve = ReserveAhead(now, kLaneJoinOrdered);
    if (reserve != 0) return StandFailed(reserve);
    // The state from before the setpoint is put back if the computation fails, so the failed cycle
    // leaves no partial motion behind.
    const TrackPathState kept = state;
    if (!ComputeSlaveSetpoint(now)) {
        state = kept;
        return;
    }
    state.time = now;
    if (guard) {
        const int32_t code = guard->Advance(state);
        if (code != 0) {
            FailJob(code);
            return;
        }
        // The guard has the last word on the motion: its state replaces the setpoint of the
        // coupling.
        state = guard->state;
    }
    // Guard and job each hold a state. Whenever the job's copy may have changed after Advance,
    // here and after a track change, it is copied back so that the two stay equal.
    if (CheckLanes() && guard) guard->state = state;
    RtSharedPtr<IRouteTrack> left;
    const int32_t code = AdvanceRoute(now, left);
    if (code != 0) return StandFailed(code);
    if (left) {
        // Keeps the path coordinate continuous across a track change. At 250 on a track of length
        // 240, the position becomes 10 on the next track and the offset grows by 240, so the sum
        // the coupling sees is still 250.
        pathOffset += left->Length();
        if (guard) guard->state = state;
    }
    PublishInSync();
    UpdatePose();
    lastCycleTime = now;
}

// Checks the target point and makes sure the route reaches it. A true return does not prove that
// the target is on the path: a tolerated target off its track also returns true and leaves the
// target fields as they were.
bool TrackSyncJob::UpdateFromTarget(int64_t now) {
    if (!syncTarget) return FailJob(kErrSyncMissing);
    int32_t code = syncTarget->Update(now);
    if (code != 0) return FailJob(code);
    const SyncTargetState& t = syncTarget->targetState;
    const RtSharedPtr<IRouteTrack>& track = syncTarget->targetTrack;
    if (!track || !std::isfinite(t.velocity) || !std::isfinite(t.acceleration) || !std::isfinite(t.position))
        return FailJob(kErrSyncMissing);
    if (!IsOnTrack(*track, t.position)) {
        const bool synchronising = !coupling || coupling->syncStatus != kSyncProfileInSync;
        const bool isCurrent = route && route->FrontTrack() == track.Get();
        // A target off its track is accepted only while synchronising and before it has been on
        // the path once. It must also lie on a side it can still arrive from, such as -5 on a
        // track other than the slave's, or on the slave's own track when only the positive
        // direction is allowed.
        const bool tolerated = !targetOnPath && synchronising &&
                               ((t.position < 0.0 && !isCurrent) ||
                                (t.position < 0.0 && isCurrent && allowedSyncDirection == 1) ||
                                (t.position > 0.0 && allowedSyncDirection == 2));
        if (tolerated) return true;
        return FailJob(kErrSyncInconsistent);
    }
    targetPath.Clear();
    const RtSharedPtr<IRouteTrack> current = route && !route->Empty() ? route->Front().track : RtSharedPtr<IRouteTrack>();
    if ((code = syncTarget->GetPathToTarget(current, targetPath)) != 0) return FailJob(code);
    // The path has to start at the slave's track, end at the target's track and have no break
    // between them, as its tracks are compared with the route one by one and appended to it.
    if (targetPath.Empty() || (current && targetPath[0].Get() != current.Get()) ||
        targetPath.Back().Get() != track.Get() || !IsLinkedChain(targetPath))
        return FailJob(kErrSyncInconsistent);
    if (!RequestTargetPathTracks() || !CheckStopReach(now)) return false;
    double distance = 0.0;
    if (!RouteDistance(*route, {0.0, current->Id()}, {t.position, track->Id()}, distance))
        return FailJob(kErrSyncMissing);
    targetVelocity = t.velocity;
    targetAcceleration = t.acceleration;
    // Converts to the path coordinate the slave uses. A target at 30 on the track after a front
    // track of 240 is 270 away from the front track's start; with an offset of 100 it becomes 370.
    targetPathPosition = distance + pathOffset;
    targetOnPath = true;
    return true;
}

// Shared by the target path and the stop path, so tracks from both pass the same membership and
// transition checks before they join the route.
bool TrackSyncJob::AppendPathTrack(const RtSharedPtr<IRouteTrack>& track) {
    RouteEntry e;
    e.track = track;
    const RtSharedPtr<ITrackJobMover> m = mover.Lock();
    if (const RtSharedPtr<IFloorTrack> floor = track->FloorTrack(); floor && m) {
        const TrackJoinResult r = SwitchTrackMembership(e.membership, floor, m->MembershipOwner());
        if (!r.success) return FailJob(r.errorCode);
    }
    const int32_t code = CheckTrackTransition(route->Empty() ? nullptr : &route->Back(), e);
    if (code != 0) {
        // The membership was obtained before the transition check, so a refused entry has to give
        // it back.
        ReleaseRouteEntry(e);
        return FailJob(code);
    }
    if (!AppendTrack(e, nullptr, 0)) return FailJob(kErrSyncMissing);
    return true;
}

// The route and the target path must agree as far as both go; only the tracks beyond the route's
// end are appended. With route A, B the path A, B, C appends C, while A, C fails. A path shorter
// than the route passes without a change.
bool TrackSyncJob::RequestTargetPathTracks() {
    const uint64_t n = targetPath.Count() < route->Count() ? targetPath.Count() : route->Count();
    for (uint64_t i = 0; i < n; ++i)
        if (targetPath[i].Get() != route->At(i).track.Get()) return FailJob(kErrSyncMissing);
    for (uint64_t i = n; i < targetPath.Count(); ++i)
        if (!AppendPathTrack(targetPath[i])) return false;
    return true;
}

// Checks one cycle ahead that the slave could still stop on known tracks. It assumes the worst
// case, the full jerk limit in the direction of motion for the whole cycle, and takes the stop
// distance from that predicted state.
bool TrackSyncJob::CheckStopReach(int64_t now) {
    const double dt = static_cast<double>(now - lastCycleTime) / 1e9;
    const LimitBox& box = Box();
    const double v = state.velocity, a = state.acceleration, s = state.position;
    const double e = v > 0.0 ? box.jmax : (v < 0.0 ? box.jmin : 0.0);
    TrackPathState predicted = state;
    predicted.position = s + v * dt + a * dt * dt / 2.0 + e * dt * dt * dt / 6.0;
    predicted.velocity = v + a * dt + e * dt * dt / 2.0;
    predicted.acceleration = a + e * dt;
    double d = 0.0;
    const int32_t code = StopDistance(predicted, d);
    if (code != 0) return FailJob(code);
    // The stop distance counts from the predicted position, so the travel of the cycle and a
    // reserve of 2 are added in the direction of the stop. With a travel of 1, 100 becomes 103 and
    // -100 becomes -103; zero stays zero.
    if (d != 0.0) d += std::copysign(std::fabs(predicted.position - s) + 2.0, d);
    // Stopping backwards past the start of the current track fails: at position 50 a distance of
    // -60 would end at -10.
    if (d < 0.0 && d + s < 0.0) return FailJob(kErrSyncInconsistent);
    if (!RequestStopPath(d)) return false;
    // Only a stop beyond the route's end needs more tracks. A loop as front track is left out,
    // since the slave can keep circling on it. In the other cases the stop path must match the
    // route from its front on.
    if (d > route->RouteLength() - s + 1e-12 && !route->FrontTrack()->IsLoop()) return ExtendRouteByStopPath(d);
    for (uint64_t i = 0; i < stopPath.Count(); ++i)
        if (i >= route->Count() || stopPath[i].Get() != route->At(i).track.Get()) return FailJob(kErrSyncMissing);
    return true;
}

// An empty stop path is accepted; one with tracks has to begin at the slave's current track.
bool TrackSyncJob::RequestStopPath(double d) {
    stopPath.Clear();
    const RtSharedPtr<IRouteTrack>& current = route->Front().track;
    const int32_t code = syncTarget->GetStopPath(current, d - (current->Length() - state.position), stopPath);
    if (code != 0) return FailJob(code);
    if ((!stopPath.Empty() && stopPath[0].Get() != current.Get()) || !IsLinkedChain(stopPath)) return FailJob(kErrSyncInconsistent);
    return true;
}

// Appends the tracks the stop path has beyond the target path. The target path must appear in the
// stop path in one piece, otherwise the slave would stop on a branch that does not lead through
// the target.
bool TrackSyncJob::ExtendRouteByStopPath(double d) {
    if (targetPath.Empty() || targetPath.Count() >= stopPath.Count()) return FailJob(kErrSyncInconsistent);
    // The count stands for not found. The length check after the search then fails by itself,
    // because the target path is not empty.
    uint64_t first = stopPath.Count();
    for (uint64_t i = 0; i < stopPath.Count() && first == stopPath.Count(); ++i)
        if (stopPath[i].Get() == targetPath[0].Get()) first = i;
    if (first + targetPath.Count() > stopPath.Count()) return FailJob(kErrSyncInconsistent);
    for (uint64_t i = 0; i < targetPath.Count(); ++i)
        if (stopPath[first + i].Get() != targetPath[i].Get()) return FailJob(kErrSyncInconsistent);
    double total = 0.0;
    for (const auto& t : stopPath) total += t->Length();
    // The stop path must be long enough for the stop: two tracks of 240 from position 100 give
    // 380.
    if (d > total - state.position) return FailJob(kErrSyncInconsistent);
    for (uint64_t i = first + targetPath.Count(); i < stopPath.Count(); ++i) {
        // A track already on the route is not added twice.
        if (RouteHasTrack(*route, stopPath[i]->Id())) continue;
        if (!AppendPathTrack(stopPath[i])) return false;
    }
    return true;
}

// Keeps the slave clear of the junction the target names. Without a junction the lock is released,
// so an earlier stop point does not hold the slave back.
bool TrackSyncJob::UpdateFollowPoint() {
    const RtSharedPtr<IRouteTrack> current = route && !route->Empty() ? route->Front().track : RtSharedPtr<IRouteTrack>();
    const int32_t code = syncTarget->GetFollowPoint(current, followJunction, followDistance);
    if (code != 0) return FailJob(code);
    if (!followJunction) {
        followLock.Release();
        return true;
    }
    // The track ending at the junction; none when the junction lies behind
    // the slave (the start of its current track): then the guard alone keeps
    // the stop path.
    for (uint64_t i = 0; i < route->Count(); ++i) {
        const RtSharedPtr<IRouteTrack>& t = route->At(i).track;
        if (t->EndJunction().Get() != followJunction.Get()) continue;
        // Distance and gap are measured back from the junction: a length of 240, a follow distance
        // of 20 and a gap of 10 put the stop point at 210. A result off the track makes Set return
        // false and fails the job.
        if (!followLock.Set(guard, t, t->Length() - followDistance - gap)) return FailJob(kErrSyncInconsistent);
        return true;
    }
    followLock.Release();
    return true;
}

// Computes the next state in path coordinates and writes it to state only after both stop checks
// have passed.
bool TrackSyncJob::ComputeSlaveSetpoint(int64_t now) {
    MasterSetpoint m;
    int32_t code = syncTarget->GetMasterSetpoint(m);
    if (code != 0) return FailJob(code);
    const MotionState1D master{m.velocity, m.acceleration, m.position};
    const MotionState1D slave{state.velocity, state.acceleration, state.position + pathOffset};
    // Two time bases: tau is the time since the start of the sync, dt the step from the slave's
    // last state. Both turn nanoseconds into seconds.
    const double tau = static_cast<double>(now - syncStartTime) / 1e9;
    const double dt = static_cast<double>(now - state.time) / 1e9;
    const HRESULT hr = coupling->Update(tau, master, slave, dt);
    if (hr != 0) return FailJob(static_cast<int32_t>(hr));
    const MotionState1D next = coupling->GetState();
    TimedMotionState1D standstill{};
    const bool hasStandstill = coupling->FindSyncStandstill(tau, standstill);
    const LimitBox& box = Box();
    double rest = 0.0;
    // A rest exactly at the track's start passes despite rounding.
    bool accepted = StopTravel(next.velocity, next.acceleration, box, rest) && next.position + rest >= pathOffset - 1e-9;
    // A standstill with negative acceleration beyond the front track is a turning point: the slave
    // comes back from there. It must then be able to stop before it passes the start of the track
    // it turned on. Turning at 60 on the next track with a return stop of -80 would end at -20 and
    // is refused.
    if (accepted && hasStandstill && std::fabs(standstill.velocity) <= 1e-12 && standstill.acceleration < 0.0 &&
        standstill.position - pathOffset > route->FrontTrack()->Length()) {
        RoutePosition at{};
        const RouteEntry* where = nullptr;
        double back = 0.0;
        accepted = LocateRoutePosition(*route, {standstill.position - pathOffset, route->FrontTrack()->Id()}, at,
                                       &where, true) &&
                   StopTravel(standstill.velocity, standstill.acceleration, box, back) && at.position + back >= 0.0;
    }
    if (!accepted) return FailJob(kErrSlaveSetpointRefused);
    state.velocity = next.velocity;
    state.acceleration = next.acceleration;
    state.position = next.position - pathOffset;
    return true;
}

// Notifies only when the value changes, so a steady in-sync state does not trigger a notification
// every cycle.
void TrackSyncJob::PublishInSync() {
    PlanarCommandStatus* s = status.Status();
    if (!s || s->ClassFlag() != kStatusKindSyncCallback) return;
    const uint8_t value = InSync() ? 1 : 0;
    auto& sync = static_cast<SyncCallbackCommandStatus&>(*s);
    if (sync.InSync() == value) return;
    sync.InSync() = value;
    s->OnInfoChanged();
}

// The in-sync flag is withdrawn and announced before the base class finishes the job, so a
// finished command does not still show as in sync.
void TrackSyncJob::Finish(int32_t code) {
    PlanarCommandStatus* s = status.Status();
    if (s && s->ClassFlag() == kStatusKindSyncCallback) {
        auto& sync = static_cast<SyncCallbackCommandStatus&>(*s);
        if (sync.InSync() != 0) {
            sync.InSync() = 0;
            s->OnInfoChanged();
        }
    }
    TrackJob::Finish(code);
}

// Returns false so that checks can fail and leave in one statement. Unlike StandFailed, it goes
// through Finish and does not touch the velocity itself.
bool TrackSyncJob::FailJob(int32_t code) {
    Finish(code);
    failed = 1;
    return false;
}

// The position is kept; only the motion is set to zero.
void TrackSyncJob::StandFailed(int32_t code) {
    ReportCommandSlotState(status, code, FailedDetail());
    state.velocity = 0.0;
    state.acceleration = 0.0;
    failed = 1;
}

// Measured to the end of the route, not to the target, so it grows when tracks are appended.
double TrackSyncJob::RemainingDistance() {
    if (!route) return 0.0;
    return std::fabs(route->RouteLength() - state.position);
}
