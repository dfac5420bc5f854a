/*
 * Common base of the track jobs: it keeps a mover's path state, its route and the lanes through
 * which it shares tracks and junctions with others. ReserveAhead joins and leaves lanes according
 * to how far the mover might travel before it can stop, CheckLanes lets the registered lanes
 * restrict the setpoint, and AdvanceRoute moves the state on to the next track. Planning records
 * circulate between the route's entries and a pool that passes from job to job in TakeOver. A new
 * command is tested with CheckCommonPath, whose commonStart and routeKeep then steer
 * AdoptRequestTracks.
 */
#include "planar/motion/track/jobs/track_job.h"

#include <cmath>
#include <limits>

#include "axis/planner/timeline/limit_box_advance.h"
#include "math/nearly_equal.h"
#include "planar/motion/track/stop_point_guard.h"
#include "runtime/containers/rt_inline_vector.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Both values have to vanish: a mover reversing through zero speed still has an acceleration and
// does not count as standing.
bool Standing(const TrackPathState& s) {
    return std::fabs(s.velocity) <= 1e-12 && std::fabs(s.acceleration) <= 1e-12;
}

// x <= y within the tolerance e.
bool LeqWithin(double x, double y, double e) {
    if (x <= y + e) return true;
    // Adds a relative slack for large values: with e = 1e-12, 1000.0000000005 counts as not above
    // 1000, since the slack there is about 1e-9. The infinity tests come first because an infinite
    // sum would make the slack infinite and accept x = infinity against a finite y.
    return x != kInf && y != -kInf && x <= y + e * std::fabs(x + y) / 2.0;
}

// Cut entries give their records back to the job.
class RecycleRecords final : public IRouteEntryObserver {
public:
    explicit RecycleRecords(TrackJob& job) : job_(job) {}
    void OnCut(RouteEntry& e) override {
        // Lanes are reset before the record enters the pool, where the next AppendTrack may pick
        // it up. Clearing e.record stops the cut entry from pointing at a record it no longer
        // owns.
        if (e.record) ResetRecordLanes(*e.record);
        job_.ReturnRecord(e.record);
        e.record = nullptr;
    }

private:
    TrackJob& job_;
};

}  // namespace

// When travelling backward, a positive acceleration is the one that brakes, so A and D change
// sides. With A = 200 and D = 500, the acceleration range is -500 to 200 forward and -200 to 500
// backward.
LimitBox CommandBox(double V, double A, double D, double J, bool backward) {
    return backward ? LimitBox{-V, V, -A, D, -J, J} : LimitBox{-V, V, -D, A, -J, J};
}

TrackJob::TrackJob() = default;

TrackJob::~TrackJob() {
    // The pool holds raw pointers owned by the job, so they are freed explicitly before the vector
    // is dropped.
    for (PlanningRecord* r : pool) FreePlanningRecord(r);
    pool = RtVector<PlanningRecord*>();
    route.Reset();
    footprint.Reset();
    // A status still bound goes without a report.
    status.Reset();
    mover.Reset();
}

// The mover is held weakly; -1 stands for a mover that is gone.
int32_t TrackJob::MoverIdOrNone() const {
    const RtSharedPtr<ITrackJobMover> m = mover.Lock();
    return m ? m->MoverId() : -1;
}

// ---- pool ------------------------------------------------------------------------------------

PlanningRecord* TrackJob::TakeRecord() {
    // An exhausted pool falls back to making a new record. Otherwise the last one is taken, which
    // leaves the others in place.
    if (pool.Empty()) return MakePlanningRecord();
    PlanningRecord* r = pool.Back();
    pool.Truncate(pool.Count() - 1);
    return r;
}

// The lanes must have been reset by the caller, as nothing is cleaned here. A null record is
// ignored.
void TrackJob::ReturnRecord(PlanningRecord* record) {
    if (record) pool.PushBack(record);
}

void TrackJob::FillPool(uint64_t n) {
    // Reserves for the whole batch first, so the pushes below do not grow the vector one by one.
    if (pool.Capacity() < pool.Count() + n) pool.Reserve(pool.Count() + n);
    for (uint64_t i = 0; i < n; ++i) pool.PushBack(MakePlanningRecord());
}

// ---- status ----------------------------------------------------------------------------------

void TrackJob::Finish(int32_t code) {
    // A non-zero code is reported as done with that code, zero as aborted. The status is then
    // unbound, so a later Finish reports nothing.
    if (status) status.SetState(code != 0 ? kCommandDone : kCommandAborted, code);
    status.Reset();
}

// The position is kept, so the mover is left where it was. The failed flag makes BeginMovingCycle
// turn down the following cycles.
void TrackJob::Fail(int32_t code) {
    Finish(code);
    state.velocity = 0.0;
    state.acceleration = 0.0;
    failed = 1;
}

bool TrackJob::BeginMovingCycle(int64_t now, bool wait) {
    if (stopped || failed || wait) {
        // The time moves on although the mover does not. ReserveAhead takes its time step from
        // state.time, and a stale value would stretch the first prediction after the pause.
        lastCycleTime = now;
        state.time = now;
        return false;
    }
    const int32_t code = ReserveAhead(now, kLaneJoinOrdered);
    if (code != 0) {
        Fail(code);
        return false;
    }
    return true;
}

void TrackJob::BindStatus(const CommandRef& s) {
    // A command still bound is reported as aborted before its status is overwritten, since it
    // could not be reached afterwards.
    if (status) status.SetState(kCommandAborted, 0);
    status = s;
    status.SetState(kCommandActive, 0);
}

void TrackJob::CompleteStatus() {
    if (status) status.SetState(kCommandDone, 0);
    status.Reset();
}

void TrackJob::TakeOver(TrackJob& p, int32_t code) {
    // Plain values are copied, while the ownership of route, mover link, footprint and pool moves,
    // so the previous job keeps no route.
    state = p.state;
    motionState = p.motionState;
    poseFrameId = p.poseFrameId;
    lastCycleTime = p.lastCycleTime;
    defaultBox = p.defaultBox;
    footprintRadius = p.footprintRadius;
    attached = p.attached;
    awaitingHandover = p.awaitingHandover;
    gap = p.gap;
    gapMode = p.gapMode;
    // A job may take over from itself. Then nothing is moved, because the loop below would free
    // the very records it is about to keep.
    if (&p != this) {
        mover = static_cast<RtWeakPtr<ITrackJobMover>&&>(p.mover);
        footprint = static_cast<RtWeakPtr<CGeometry2D>&&>(p.footprint);
        route = static_cast<RtSharedPtr<TrackRoute>&&>(p.route);
        for (PlanningRecord* r : pool) FreePlanningRecord(r);
        pool = static_cast<RtVector<PlanningRecord*>&&>(p.pool);
        p.pool = RtVector<PlanningRecord*>();
    }
    // Ends the previous command last, once its state has been taken; a job that was stopped does
    // not report here.
    if (!p.stopped) p.Finish(code);
}

// ---- limits ----------------------------------------------------------------------------------

double TrackJob::Clearance() const { return gapMode == 3 || gapMode == 4 ? 2.0 * footprintRadius + gap : gap; }

void TrackJob::SetLimits(double g, const LimitBox& box, uint16_t mode) {
    // Set before the walk, because ApplyLimitsToLane derives the distance rule from the member.
    // Without a route the values are just stored, and lanes joined later receive them.
    gapMode = mode;
    if (route) {
        auto apply = VisitLanes([&](TrackLane& lane, CaDomainBlock*) { ApplyLimitsToLane(lane, g, box); });
        route->VisitAllLanes(apply);
    }
    gap = g;
    defaultBox = box;
}

void TrackJob::ApplyLimitsToLane(TrackLane& lane, double g, const LimitBox& box) {
    lane.SetDistanceRule(DistanceRuleForGapMode(gapMode));
    lane.SetPublishedGap(g);
    lane.PublishLimits(box);
    lane.LinkReference(footprint);
}

void TrackJob::SetFootprint(const RtSharedPtr<CGeometry2D>& f) {
    footprint = f;
    footprintRadius = f ? f->GetBoundingRadius() : 0.0;
    // Relinks the lanes that are registered now; the others get the footprint when they join.
    // Removing the footprint sets its radius to 0.
    if (route && attached) {
        auto link = VisitLanes([&](TrackLane& lane, CaDomainBlock*) { lane.LinkReference(footprint); });
        route->VisitRegisteredLanes(link);
    }
}

int32_t TrackJob::StopDistance(const TrackPathState& s, double& distance) const {
    if (Standing(s)) {
        distance = 0.0;
        return 0;
    }
    // The travel is signed, negative when moving backward, and is computed with the job's own
    // limits. A standing mover does not reach this call and needs no stop profile.
    return StopTravel(s.velocity, s.acceleration, defaultBox, distance) ? 0 : kErrNoStopProfile;
}

// ---- reservation ahead -----------------------------------------------------------------------

int32_t TrackJob::ReserveAhead(int64_t now, int32_t joinMode) {
    // A loop as front track has no next track to reserve, and an empty route has no lanes ahead,
    // so both succeed at once.
    if (!route || route->Empty() || route->FrontTrack()->IsLoop()) return 0;
    TrackPathState plus = state;
    double minus = state.position;
    if (state.time > 0) {
        const double dt = static_cast<double>(now - state.time) / 1e9;
        const MotionState1D s{state.velocity, state.acceleration, state.position};
        // The next setpoint is not known yet, so the motion is extrapolated to now with the
        // largest and the smallest jerk. These two results bound where the mover may be; a state
        // time of 0 skips this and uses the state as it is.
        const MotionState1D up = AdvanceStateWithJerk(s, dt, defaultBox.jmax, defaultBox);
        const MotionState1D down = AdvanceStateWithJerk(s, dt, defaultBox.jmin, defaultBox);
        plus.velocity = up.velocity;
        plus.acceleration = up.acceleration;
        plus.position = up.position;
        minus = down.position;
    }
    double d = 0.0;
    const int32_t code = StopDistance(plus, d);
    if (code != 0) return code;
    // The window spans from the cautious position to the stopping point of the fast one. With
    // minus = 100, plus = 102 and a stop travel of 30 it is 100 to 132; fmin and fmax keep the
    // order for backward travel, where d is negative.
    const double lo = std::fmin(minus, plus.position + d);
    const double hi = std::fmax(minus, plus.position + d);
    // A tolerance applies just when the gap and the stop travel are both practically zero, where a
    // lane boundary may coincide with the mover's position and rounding would decide.
    const double e = std::fabs(gap) <= 1e-12 && std::fabs(d) <= 1e-12 ? 1e-12 : 0.0;
    // Leaving comes before joining, so lanes joined below are not checked a second time in the
    // same call.
    auto check = VisitLanes([&](TrackLane& lane, CaDomainBlock*) { CheckRegisteredLane(lane, lo, hi, e); });
    route->VisitRegisteredLanes(check);
    auto join = VisitLanes(
        [&](TrackLane& lane, CaDomainBlock* ahead) { JoinLaneInReach(lane, ahead, lo, hi, e, joinMode); });
    // No lane opening beyond the reach plus the clearance can join.
    route->VisitUnregisteredLanes(join, hi + 1e-9, Clearance());
    return 0;
}

void TrackJob::CheckRegisteredLane(TrackLane& lane, double lo, double hi, double e) {
    // A lane with an owner depends on that owner's registration and cannot outlast it.
    if (lane.owner && !lane.owner->registered) {
        lane.Leave();
        return;
    }
    // Subtracting pathOffset turns route positions into positions on the lane. A lane entry at 0
    // with offset 480 and clearance 50 stays for hi = 440, as -40 + 50 reaches it, but is left for
    // hi = 400, as -80 + 50 does not.
    const double L = lo - lane.pathOffset;
    const double H = hi - lane.pathOffset;
    const double c = Clearance();
    const double entry = lane.entryPosition.position;
    const double exit = lane.exitPosition.position;
    if (!lane.secondary) {
        if (!LeqWithin(entry, H + c, e)) lane.Leave();
        return;
    }
    // The lane may stay registered after this turns 0: the mark ends at the exit, while the lane
    // itself is held until the clearance behind has been passed as well.
    lane.registeredCopy = LeqWithin(L, exit, e) ? 1 : 0;
    const double entryBound = std::fmin(entry, -c);
    // Only a lane that starts where the route starts can be left because the mover has passed it;
    // lanes further along end through the reach test below.
    if (std::fabs(lane.pathOffset) <= 1e-8 && !LeqWithin(L, std::fmax(exit, c), e)) {
        lane.Leave();
        return;
    }
    if (!LeqWithin(entryBound, H, e)) lane.Leave();
}

void TrackJob::JoinLaneInReach(TrackLane& lane, CaDomainBlock* ahead, double lo, double hi, double e,
                               int32_t joinMode) {
    // The counterpart of the owner test in CheckRegisteredLane: the owner has to join first.
    if (lane.owner && !lane.owner->registered) return;
    const double L = lo - lane.pathOffset;
    const double H = hi - lane.pathOffset;
    const double c = Clearance();
    const double entry = lane.entryPosition.position;
    const double exit = lane.exitPosition.position;
    // Uses the same bounds as the leaving tests, so a lane joined here would not be dropped by the
    // next check with an unchanged window. The clearance extends the reach on a primary lane, but
    // widens the lane's own zone on a secondary one.
    double x = H + c, lower = entry, upper = exit;
    if (lane.secondary) {
        x = H;
        lower = std::fmin(entry, -c);
        upper = std::fmax(exit, c);
    }
    if (!LeqWithin(lower, x, e) || !LeqWithin(L, upper, e)) return;
    lane.Join(state, MoverIdOrNone(), ahead, DistanceRuleForGapMode(gapMode), defaultBox, joinMode, footprint);
}

namespace {

// Registered lanes held inline for the predict pass; more walk the route again.
constexpr uint64_t kGuardedLaneRoom = 64;

}  // namespace

uint8_t TrackJob::CheckLanes() {
    // The results describe this pass alone, so the held mark and the neighbour ids of the previous
    // cycle are cleared, even when there is no route.
    held = 0;
    neighbourIds[0] = neighbourIds[1] = -1;
    if (!route) return 0;
    // Guarding changes no lane's registration: the lanes it visits are the
    // ones to predict, in the same order, without a second walk of the route.
    RtInlineVector<TrackLane*, kGuardedLaneRoom> guarded;
    bool overflow = false;
    auto guard = VisitLanes([&](TrackLane& lane, CaDomainBlock*) {
        // When more lanes turn up than fit, the list is incomplete and is not used at all; the
        // predict pass walks the route again instead.
        if (guarded.Count() < kGuardedLaneRoom) guarded.PushBack(&lane);
        else overflow = true;
        // A lane may change the state, and the lanes after it see the changed one. Neighbours are
        // asked for when a restricting lane leaves the mover standing, that is, when it is being
        // held up.
        if (!lane.GuardSetpoint(state)) return;
        held = 1;
        if (Standing(state)) lane.NeighbourIds(neighbourIds[0], neighbourIds[1]);
    });
    route->VisitRegisteredLanes(guard);
    if (overflow) {
        auto predict = VisitLanes([&](TrackLane& lane, CaDomainBlock*) { lane.Predict(state); });
        route->VisitRegisteredLanes(predict);
    } else {
        // Prediction waits until the guards are done, so that every lane is told the final
        // setpoint and not one that a later lane still reduced.
        for (TrackLane* lane : guarded) lane->Predict(state);
    }
    return held;
}

// ---- route bookkeeping -----------------------------------------------------------------------

bool TrackJob::AppendTrack(RouteEntry& e, const RtSharedPtr<IRouteTrack>* excluded, uint64_t excludedCount) {
    if (!route || !e.track) return false;
    PlanningRecord* record = TakeRecord();
    FreePlanningRecord(e.record);
    e.record = record;
    const bool wasEmpty = route->Empty();
    // The route length is read before the new track is appended, so it is the path position where
    // that track begins: behind two tracks of 480 it is 960.
    const LaneSetupArgs args{route->RouteLength(), excluded, excludedCount, state.trackId, gap, route};
    // Refused before any lane is set up: the route stays as it was.
    if (!wasEmpty && !route->Back().track->IsContinuedBy(*e.track)) {
        ReturnRecord(record);
        e.record = nullptr;
        return false;
    }
    SetUpEntryLanes(*record, wasEmpty ? nullptr : &route->Back(), *e.track, args);
    // Runs while the new entry is still outside the route, so its record is compared with the
    // earlier ones and not with itself.
    for (uint64_t i = 0; i < route->Count(); ++i) {
        PlanningRecord* r = route->At(i).record;
        if (!r) continue;
        DropDuplicateLanes(r->entryLanes, *record);
        DropDuplicateLanes(r->exitLanes, *record);
    }
    // The entry is moved into the route below, but the junction code still needs the track
    // afterwards.
    const RtSharedPtr<IRouteTrack> track = e.track;
    if (!route->AppendRouteEntry(static_cast<RouteEntry&&>(e))) {
        // The lanes were already set up when the route refuses the entry, so they have to be reset
        // before the record is pooled, unlike in the earlier refusal.
        ResetRecordLanes(*record);
        ReturnRecord(record);
        e.record = nullptr;
        return false;
    }
    // The first track's start junction: its lanes are the record's entry
    // lanes already, so the behind lanes stay empty rather than join the
    // same queue a second time.
    const LaneQueue start = track->StartJunction();
    if (wasEmpty && start && record->entryLanes.main.queue.Get() != start.Get()) {
        TrackLane& behind = route->behindLanes.main;
        behind.Attach(start, state.trackId, -0.0, track->IsLoop() ? 0.0 : track->StartZoneLength(), 0.0, gap,
                      nullptr);
        behind.secondary = true;
        behind.offsetPoseSource->route = route;
        behind.offsetPoseSource->trackId = track->Id();
        behind.offsetPoseSource->offset = 0.0;
        ReserveJunctionLanes(route->behindLanes, start, *track, track->Id(), args, 0.0, gap);
    }
    // The end lanes likewise: the last record's exit lanes hold the end
    // junction.
    route->endLanes.Reset();
    const LaneQueue end = track->EndJunction();
    if (end && record->exitLanes.main.queue.Get() != end.Get()) {
        // Read after the append, so this is the end of the new track: for a third track of 480 it
        // is 1440, where the lane setup above used 960.
        const double at = route->RouteLength();
        route->endLanes.main.AttachWithSource(end, route, track->Id(), track->Length(),
                                              track->IsLoop() ? 0.0 : -track->EndZoneLength(), 0.0, at,
                                              state.trackId, gap);
        ReserveJunctionLanes(route->endLanes, end, *track, track->Id(), args, at, gap);
    }
    return true;
}

void TrackJob::RecycleEntry(RouteEntry& e) {
    // The record is the part that is kept for reuse. Stop points, lease and membership belong to
    // the entry and are given up with it.
    if (e.record) ResetRecordLanes(*e.record);
    ReturnRecord(e.record);
    e.record = nullptr;
    e.stopPoints = RtVector<double>();
    ResetLeaseHandle(e.lease);
    DestroyTrackMembership(e.membership);
}

void TrackJob::PassFrontTrack() {
    RouteEntry popped;
    if (!route->PopRouteEntry(popped)) return;
    // Rebases the position on the next track: 250.5 on a track of 250 continues as 0.5. The lanes
    // are told the new track id, and -1 is used when no track follows.
    state.position -= popped.track->Length();
    state.trackId = route->Empty() ? -1 : route->Front().track->Id();
    const int32_t id = state.trackId;
    auto setId = VisitLanes([id](TrackLane& lane, CaDomainBlock*) { lane.pathTrackId = id; });
    route->VisitAllLanes(setId);
    // Comes after the pop, so the route no longer lists the track when its mover is released, and
    // the next track is registered straight afterwards.
    popped.track->ReleaseMover(mover);
    if (!route->Empty()) route->Front().track->RegisterMover(mover);
    RecycleEntry(popped);
}

int32_t TrackJob::AdvanceRoute(int64_t now, RtSharedPtr<IRouteTrack>& left) {
    // Stays empty unless a track is really left, which is how the caller knows whether a length
    // has to be added to its own path count.
    left.Reset();
    if (!route) return 0;
    auto setId = [this]() {
        const int32_t id = state.trackId;
        auto v = VisitLanes([id](TrackLane& lane, CaDomainBlock*) { lane.pathTrackId = id; });
        route->VisitAllLanes(v);
    };
    // While on a connection, nothing happens until the route has a track and the position is no
    // longer negative. That cycle just enters the track and returns without looking at its end.
    if (route->approach) {
        if (!route->Empty() && state.position >= 0.0) {
            // Off the connection (the one arrived on, or the one a leave
            // ended on) onto the route's first track.
            route->approach.Reset();
            route->continuation.Reset();
            // Has to precede setId, which reads the id from the state.
            state.trackId = route->Front().track->Id();
            route->Front().track->RegisterMover(mover);
            setId();
        }
        return 0;
    }
    if (route->Empty() || route->FrontTrack()->IsLoop()) return 0;
    const double L = route->FrontTrack()->Length();
    // A mover may come to rest a rounding error short of the end, say at 480 - 1e-13, and would
    // never reach it. Standing there, it is passed on to the next track if there is one.
    const bool atEndStanding =
        IsNearlyEqual(state.position, L, 1e-12, 1e-12) && Standing(state) && route->Count() > 1;
    if (state.position < L && !atEndStanding) return 0;
    if (route->Count() > 1) {
        // Keeps the track alive and known past the pop, so that it can be returned. One track is
        // passed per call, and the new front track calls for a fresh reservation.
        RtSharedPtr<IRouteTrack> passed = route->Front().track;
        PassFrontTrack();
        const int32_t code = ReserveAhead(now, kLaneJoinOrdered);
        if (code < 0) return code;
        left = static_cast<RtSharedPtr<IRouteTrack>&&>(passed);
        return 0;
    }
    // On the last track with a connection waiting, the mover runs off the route onto it. The
    // connection becomes both continuation and approach, and the command's status is completed
    // because its tracks are used up.
    if (route->pendingContinuation) {
        RouteEntry popped;
        route->PopRouteEntry(popped);
        popped.track->ReleaseMover(mover);
        state.position -= L;
        route->continuation = route->pendingContinuation;
        route->approach = route->pendingContinuation;
        state.trackId = route->continuation->Id();
        route->approachLane.AttachToOccupiedTrack(route->continuation->Queue(), state.trackId, gap, {});
        left = popped.track;
        RecycleEntry(popped);
        CompleteStatus();
        return 0;
    }
    if (state.position >= L) {
        // At the end of the last track the position is held at L while the speed stays as it is; a
        // motion for which no stop can be computed is reported as an error.
        state.position = L;
        double d = 0.0;
        if (!Standing(state) && !StopTravel(state.velocity, state.acceleration, defaultBox, d))
            return kErrNoStopProfile;
    }
    return 0;
}

void TrackJob::AbortRoute(int32_t code) {
    if (!stopped) Finish(code);
    if (route) {
        // Lanes are reset while the entries are still part of the route, since the walk does not
        // reach entries that were popped.
        ResetAllLanes();
        RouteEntry popped;
        if (route->PopRouteEntry(popped)) {
            LeaveTrackMembership(popped.membership);
            if (attached) popped.track->ReleaseMover(mover);
            // The front track is handled apart from the rest because the mover is on it:
            // membership and mover are taken off first, and a track that still has members is then
            // closed with its movers halted.
            if (popped.track->State() == kRouteTrackWithMembers) popped.track->CloseAndHaltMovers(kTrackHaltCode);
            RecycleEntry(popped);
        }
        TruncateRouteToPool(0);
        route->approach.Reset();
    }
    stopped = 1;
    attached = 0;
}

void TrackJob::ResetAllLanes() {
    if (!route) return;
    auto reset = VisitLanes([](TrackLane& lane, CaDomainBlock*) { lane.Reset(); });
    route->VisitAllLanes(reset);
}

void TrackJob::PublishLaneBox(const LimitBox& box) {
    if (!route) return;
    // defaultBox is not changed, so lanes that join later still start with the job's own limits.
    auto publish = VisitLanes([&](TrackLane& lane, CaDomainBlock*) { lane.PublishLimits(box); });
    route->VisitAllLanes(publish);
}

bool RouteHasLaneOnQueue(TrackRoute& route, const CaDomainBlock* queue) {
    bool found = false;
    auto find = VisitLanes([&](TrackLane& lane, CaDomainBlock*) {
        // Looks at unregistered lanes too, as long as they are attached. A null queue is never
        // found.
        found = found || (queue && lane.IsAttached() && lane.queue.Get() == queue);
    });
    route.VisitAllLanes(find);
    return found;
}

void TrackJob::TruncateRouteToPool(uint64_t n) {
    if (!route) return;
    RecycleRecords recycle(*this);
    route->TruncateRoute(n, &recycle);
}

void TrackJob::UpdatePose() {
    if (!route) return;
    Pose2D p{};
    PathTangent t;
    int32_t frame = 0;
    // The connection takes precedence over the front track, because the position refers to it for
    // as long as it is set. With neither, the last pose stays.
    if (route->continuation) {
        p = route->continuation->PoseAt(state.position);
        t = route->continuation->TangentAt(state.position);
        frame = route->continuation->PartId();
    } else if (!route->Empty()) {
        const IRouteTrack& track = *route->FrontTrack();
        p = track.PoseAt(state.position);
        t = track.TangentAt(state.position);
        frame = track.PartId();
    } else {
        return;
    }
    // Along the direction of travel, not the heading c: a track's c is its
    // configured orientation. The curve adds v^2 times its curvature vector.
    const double v = state.velocity, a = state.acceleration;
    motionState.pose = p;
    motionState.vx = v * t.tx;
    motionState.vy = v * t.ty;
    // On an arc of radius 500 the curvature vector has length 0.002, so at v = 1000 it contributes
    // 2000 towards the centre even when a is 0.
    motionState.ax = a * t.tx + v * v * t.kx;
    motionState.ay = a * t.ty + v * v * t.ky;
    poseFrameId = frame;
}

// ---- command adoption ------------------------------------------------------------------------

bool CheckCommonPath(TrackJob& job, const TrackJob& previous, TrackJobRequest& request, McLogger* logger) {
    const TrackRoute* route = previous.route.Get();
    // With nothing to join up with, the request is accepted and commonStart and routeKeep stay as
    // they were.
    if (!route || route->Empty()) return true;
    const IRouteTrack* current = route->FrontTrack();
    auto reject = [&](const char* text, int32_t code) {
        if (logger) logger->Log(2, text);
        ReportCommandSlotState(request.status, code, FailedDetail());
        return false;
    };
    job.commonStart = 0;
    const uint64_t n = request.tracks.Count();
    if (n == 0 || request.tracks[0].track.Get() != current) {
        // The request may begin with tracks behind the mover. For tracks P, Q, R and a mover on Q,
        // commonStart becomes 1; if its track does not occur, the command is rejected.
        uint64_t hit = n;
        for (uint64_t i = 1; i < n && hit == n; ++i)
            if (request.tracks[i].track.Get() == current) hit = i;
        if (hit == n) return reject("Rejected command: Current track not on planned path.", kErrNotOnPlannedPath);
        job.commonStart = hit;
    }
    uint64_t equal = 0;
    // Sums up the distance left on the shared tracks. On a track of 480 at position 100, followed
    // by one more shared track of 200, e becomes 380 + 200 = 580, equal is 2 and routeKeep is 1,
    // the index of the last shared entry.
    double e = current->Length() - previous.state.position;
    while (equal < route->Count() && job.commonStart + equal < n &&
           route->At(equal).track.Get() == request.tracks[job.commonStart + equal].track.Get()) {
        if (equal > 0) e += request.tracks[job.commonStart + equal].track->Length();
        ++equal;
    }
    job.routeKeep = static_cast<int64_t>(equal) - 1;
    const TrackPathState& s = previous.state;
    // The stop is tested with the new command's limits, not with those of the previous job.
    const LimitBox box = CommandBox(request.V, request.A, request.D, request.J, s.velocity < 0.0);
    double stop = 0.0;
    if (!StopTravel(s.velocity, s.acceleration, box, stop))
        return reject("Rejected command: Stop profile creation failed.", kErrNoStopProfile);
    // A loop has no end to overrun, so the distance checks do not apply.
    if (current->IsLoop()) return true;
    if (s.velocity > 0.0 && stop > e) {
        const LimitBox& p = previous.defaultBox;
        // Too long a stop is still accepted if the previous route is kept whole and the new
        // deceleration and jerk are no weaker than the old ones, because the command then does not
        // worsen the stop.
        if (-request.D > p.amin || p.jmax > request.J || -request.J > p.jmin ||
            job.routeKeep < static_cast<int64_t>(route->Count()) - 1)
            return reject("Rejected command: Stop distance is greater than distance on common path with previous "
                          "command.",
                          kErrStopTooLong);
    }
    // Backward travel gives a negative stop: at position 50, a stop of -60 would end at -10,
    // before the track's start.
    if (s.velocity < 0.0 && stop + s.position < -1e-8)
        return reject("Rejected command: Stop distance is greater than distance to start of current track.",
                      kErrStopTooLong);
    return true;
}

// Expects the route from TakeOver and the indexes from CheckCommonPath. False means that a track
// was refused; the tracks appended before it stay on the route, and the request's list is emptied
// either way.
bool AdoptRequestTracks(TrackJob& job, const LimitBox& box, double gap, uint16_t gapMode,
                        RtVector<RouteEntry>& tracks, const RtSharedPtr<IRouteContinuation>& outgoing) {
    if (job.commonStart > 0) {
        const uint64_t drop = job.commonStart < tracks.Count() ? job.commonStart : tracks.Count();
        // The dropped entries are released first, since the shift below moves the remaining ones
        // over them. Afterwards tracks[i] and the route's entry i describe the same track along
        // the shared part.
        for (uint64_t i = 0; i < drop; ++i) ReleaseRouteEntry(tracks[i]);
        for (uint64_t i = drop; i < tracks.Count(); ++i) tracks[i - drop] = static_cast<RouteEntry&&>(tracks[i]);
        tracks.Truncate(tracks.Count() - drop);
    }
    TrackRoute& route = *job.route;
    // Turns the index of the last shared entry into a count: routeKeep = 1 keeps two entries, but
    // one while a continuation is set. Negative results keep none.
    const int64_t keepSigned = job.routeKeep + (route.continuation ? 0 : 1);
    const uint64_t keep = keepSigned < 0 ? 0 : static_cast<uint64_t>(keepSigned);
    job.TruncateRouteToPool(keep);
    // Placed between cutting and appending: cut entries are no longer visited, and AppendTrack
    // already sets up its lanes with the new gap.
    job.SetLimits(gap, box, gapMode);
    bool adopted = true;
    if (route.Count() < tracks.Count()) {
        const uint64_t k = job.routeKeep < 0 ? 0 : static_cast<uint64_t>(job.routeKeep);
        if (!route.Empty() && k < route.Count() && k < tracks.Count()) {
            // The last shared entry gives up its old lease and takes the request's. The source is
            // cleared so that the clean-up at the end does not touch a lease the route now holds.
            ReleaseLease(route.At(k).lease);
            route.At(k).lease = static_cast<CrossingLease&&>(tracks[k].lease);
            tracks[k].lease = CrossingLease();
        }
        // Copies the track pointers up front, because AppendTrack moves entries out of tracks
        // while it still needs the whole planned list.
        RtInlineVector<RtSharedPtr<IRouteTrack>, 20> planned;
        for (const RouteEntry& t : tracks) planned.PushBack(t.track);
        for (uint64_t i = route.Count(); i < tracks.Count() && adopted; ++i)
            adopted = job.AppendTrack(tracks[i], planned.Data(), planned.Count());
    }
    // Assigned even when empty, which removes a connection left from the previous command.
    route.pendingContinuation = outgoing;
    if (!route.Empty()) {
        RouteEntry& front = route.Front();
        const RtSharedPtr<ITrackJobMover> m = job.mover.Lock();
        const RtSharedPtr<IFloorTrack> floor = front.track->FloorTrack();
        // The membership follows the front track, where the mover is; without a live mover or a
        // floor track it is left alone.
        if (m && floor) SwitchTrackMembership(front.membership, floor, m->MembershipOwner());
    }
    for (RouteEntry& t : tracks) {
        ReleaseRouteEntry(t);
        t.track.Reset();
    }
    tracks.Clear();
    return adopted;
}

int32_t CheckTrackTransition(const RouteEntry* last, RouteEntry& next) {
    if (!last || !last->track || !next.track) return 0;
    const LaneQueue end = last->track->EndJunction();
    // Tracks meeting in the same junction queue need no lease. Otherwise one is acquired if the
    // two tracks form a pair, and it is stored in the entry being entered; without a pair the
    // transition passes.
    if (end && end.Get() == next.track->StartJunction().Get()) return 0;
    const RtSharedPtr<PartPositionPair> pair = last->track->PairTo(*next.track);
    if (!pair) return 0;
    return AcquireLease(next.lease, pair) ? 0 : kErrNotOnPlannedPath;
}
