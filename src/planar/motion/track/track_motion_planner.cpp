/*
 * Plans the motion of one mover along tracks. Callers post requests: the Plan and Request methods
 * check a command, build and register its route, and leave it in a one-place mailbox.
 * TrackPlannerCycle takes that request, turns it into the active job, advances the job and
 * publishes its position, track and footprint for other readers. Between moves idleJob_ is active;
 * a finished or failed move goes through a halt or back to it. Separate spin locks guard the
 * mailbox, the motion summary, the track pointers, the id list and the part, so a caller must join
 * a track with ActivateOnTrack before moves are accepted.
 */
#include "planar/motion/track/track_motion_planner.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/members/member.h"
#include "geometry/2d/primitives_2d.h"

#include "planar/environment/tracks/track_path.h"
#include "planar/motion/track/jobs/track_job_makers.h"
#include "planar/motion/track/jobs/track_velocity_job.h"
#include "planar/motion/track/track_targets.h"

namespace {

// The default gap is tested first because it is a marker that need not be a finite, non-negative
// number. AdoptGap later treats it as "keep the gap in force".
bool IsGapAccepted(double gap) {
    return IsDefaultGap(gap) || (std::isfinite(gap) && gap >= 0.0);
}

// NaN and infinity fail as well as zero and negatives. A and D carry a further floor: 1e-9 is
// positive but still refused, as it is not above 1e-8.
bool AreDynamicsValid(const DynamicsLimits& l) {
    auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
    return positive(l.V) && positive(l.A) && positive(l.D) && positive(l.J) && l.A > 1e-8 && l.D > 1e-8;
}

// Code 0 means the command was displaced without an error and ends as aborted. Any other code ends
// it as done, carrying that code.
void ReportToSlot(const CommandRef& status, int32_t code) {
    if (code == 0) status.SetState(kCommandAborted, 0);
    else status.SetState(kCommandDone, code);
}

// The route, limits and status of a request into a job's request.
void TakeIntoJobRequest(TrackPlannerRequest& r, TrackJobRequest& q) {
    // Moved, not copied: from here on the job request holds the route's registrations. A start
    // method that fails after this must release q.tracks, since r.route no longer has the entries.
    q.tracks = static_cast<RtVector<RouteEntry>&&>(r.route);
    q.V = r.limits.V;
    q.A = r.limits.A;
    q.D = r.limits.D;
    q.J = r.limits.J;
    q.gap = r.gap;
    q.gapMode = r.gapMode;
    q.status = r.moveStatus;
}

void ReleaseRoute(RtVector<RouteEntry>& route) {
    for (RouteEntry& e : route) ReleaseRouteEntry(e);
}

// Copies bytes, so the target address in a caller's buffer needs no particular alignment.
template <class T>
void Put(uint8_t* at, const T& v) {
    std::memcpy(at, &v, sizeof(T));
}

}  // namespace

RtSharedPtr<TrackMotionPlanner> MakeTrackMotionPlanner(McLogger& logger) {
    RtSharedPtr<TrackMotionPlanner> p = MakeSharedInPlace<TrackMotionPlanner>(logger);
    // Has to follow construction: the constructor runs before any shared pointer to the planner
    // exists, yet the reservation holder, the part listener and the idle job's link are all made
    // from this self reference.
    p->SetSelf(p);
    return p;
}

// The planner starts off track with the rectangle as its footprint and no active job; idleJob_
// exists from the start and is kept for the planner's whole life, so returning to idle creates
// nothing.
TrackMotionPlanner::TrackMotionPlanner(McLogger& logger) : logger_(logger) {
    rectangle_ = NewSharedRectangle2D(footprintWidth_, footprintHeight_);
    // Half the diagonal, so the disc encloses the rectangle in every orientation. A 0.12 by 0.16
    // footprint gives sqrt(0.0144 + 0.0256) / 2 = 0.1.
    const double r = std::sqrt(footprintWidth_ * footprintWidth_ + footprintHeight_ * footprintHeight_) / 2.0;
    circle_ = NewSharedDisc2D(r > 0.0 ? r : 0.0);
    activeFootprint_ = rectangle_;
    idleJob_ = MakeIdleTrackJob();
    idleJob_->SetFootprint(activeFootprint_);
    // Reserved up front to the same limit that RegisterRoute sets on a route, because the list is
    // refilled in each cycle on track.
    trackIds_.Reserve(kRouteCapacity);
    member_ = MakeSharedInPlace<TrackPlannerMember>(*this);
    couplingNode_ = CreateCouplingNode({});
}

TrackMotionPlanner::~TrackMotionPlanner() {
    // partEntry_ is a member of this planner and ends with it, so the part has to drop it first.
    if (part_) part_->EraseMover(partEntry_);
    ReleaseSlotHandle(handle_);
    // A request left in the mailbox goes without a report.
    ReleaseRoute(mailbox_.route);
    activeJob_.Reset();
    idleJob_.Reset();
}

// The planner's "no id" is negative; it maps to 0 here because the result is unsigned.
uint32_t TrackPlannerMember::MoverId() const {
    const int32_t id = planner_.MoverId();
    return id < 0 ? 0u : static_cast<uint32_t>(id);
}

bool TrackPlannerMember::ReadTrackRecord(PublishedTrackPosition& out) const {
    const MotionSummary s = planner_.Summary();
    // Track id -1 in the summary means there is no track position to publish; out is left
    // untouched then.
    if (s.trackId == -1) return false;
    out.velocity = s.velocity;
    out.acceleration = s.acceleration;
    out.position = s.position;
    out.trackId = s.trackId;
    return true;
}

// Halts with the limits of the last accepted move. The empty command reference means no command
// slot follows this halt.
void TrackPlannerMember::AbortMovementJob(int32_t code) { planner_.HaltForTrack(code, CommandRef()); }

void TrackPlannerMember::OnTrackMoving(bool moving) { planner_.OnTrackMoving(moving); }

// Returns a copy taken under the lock, so position, velocity, track id and time belong to the same
// cycle.
MotionSummary TrackMotionPlanner::Summary() const {
    RtSpinLockGuard hold(stateLock_);
    return summary_;
}

TrackMotionStateRecord TrackMotionPlanner::GetTrackMotionState() const {
    RtSpinLockGuard hold(stateLock_);
    return {1, summary_.velocity, summary_.acceleration, summary_.position};
}

void TrackMotionPlanner::GetRouteTracks(RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    // Cleared before the route is looked up, so without a job or route the caller gets an empty
    // list, not its old content.
    out.Clear();
    const TrackRoute* route = activeJob_ ? activeJob_->route.Get() : nullptr;
    if (!route) return;
    for (uint64_t i = 0; i < route->Count(); ++i) out.PushBack(route->At(i).track);
}

// Compares track addresses, not ids: the argument must be the very object that the route holds.
bool TrackMotionPlanner::RouteContainsTrack(const IRouteTrack& track) const {
    const TrackRoute* route = activeJob_ ? activeJob_->route.Get() : nullptr;
    if (!route) return false;
    for (uint64_t i = 0; i < route->Count(); ++i)
        if (route->At(i).track.Get() == &track) return true;
    return false;
}

// Asks for exact zeros. The heldAtStandstill_ flag set in the cycle is more lenient and accepts
// magnitudes up to 1e-12.
bool TrackMotionPlanner::IsAtStandstill() const {
    RtSpinLockGuard hold(stateLock_);
    return summary_.velocity == 0.0 && summary_.acceleration == 0.0;
}

bool TrackMotionPlanner::Pending() const {
    RtSpinLockGuard hold(mailboxLock_);
    return pending_ != 0;
}

RtSharedPtr<IRouteTrack> TrackMotionPlanner::CurrentTrack() const {
    RtSpinLockGuard hold(trackLock_);
    return currentTrack_;
}

RtSharedPtr<IRouteContinuation> TrackMotionPlanner::LastConnection() const {
    RtSpinLockGuard hold(trackLock_);
    return lastConnection_;
}

void TrackMotionPlanner::Refuse(const CommandRef& status, int32_t code) const {
    ReportCommandSlotState(status, code, FailedDetail());
}

// ---- join and leave --------------------------------------------------------------------------

FootprintRefusal TrackMotionPlanner::CheckJoinPoint(const IRouteTrack& track, double x) const {
    // Looks for a mover on the same lane that would come too close to the join point x. The queue
    // stays locked for the whole walk, so its list cannot change meanwhile. An empty result means
    // the point is free; otherwise the refusal carries the id of the first mover found in the way.
    const LaneQueue q = track.Queue();
    if (!q) return {};
    RtSpinLockGuard hold(q->lock);
    CCaDomain& domain = q->domain;
    const double at = domain.UnwrapModuloPosition(x);
    // A gap that is not finite or not positive counts as 0 on both sides; the larger of the two
    // gaps then applies. With 0.05 here and 0.2 for the neighbour, 0.2 is kept.
    const double ownGap = std::isfinite(gap_) && gap_ > 0.0 ? gap_ : 0.0;
    for (CaListNode* n = domain.First(); n && !domain.IsEnd(n); n = n->next) {
        CaDomainEntry& e = n->Entry();
        // Entries without a member and the mover's own entry are no obstacle.
        if (!e.member || int64_t(e.memberId) == int64_t(moverId_)) continue;
        const double p = e.PositionOrNaN(domain.domainId);
        // The newest state the member published.
        CaPublishedState newest{};
        // Slots may be filled in any order, so the one with the latest time wins. A slot marked
        // kCaNoTimeNs holds no state and is passed over.
        bool published = false;
        if (const RtSharedPtr<CaMemberSnapshots>& b = e.member->exchange->snapshotHeader.snapshots) {
            RtSpinLockGuard shown(b->lock);
            for (const CaSnapshotSlot& slot : b->slots) {
                if (slot.state.time == kCaNoTimeNs || (published && slot.state.time <= newest.time)) continue;
                newest = slot.state;
                published = true;
            }
        }
        const CaMemberConfig config = CopyMemberConfig(*e.member);
        const double theirGap = std::isfinite(config.gap) && config.gap > 0.0 ? config.gap : 0.0;
        const double gap = theirGap > ownGap ? theirGap : ownGap;
        // A member that has published nothing is taken as standing at p. Once a state is known,
        // the end of its stop replaces p, and an invalid prediction becomes NaN, which blocks the
        // join below.
        double stop = p;
        if (published && std::isfinite(p)) {
            const TimedMotionState from{{newest.velocity, newest.acceleration, p, int32_t(domain.domainId), newest.time},
                                        0.0};
            const CaStopPrediction prediction = config.stopProfileSource.PlanStopPrediction(from);
            stop = prediction.IsValid() ? prediction.GetEndPosition().value : NAN;
        }
        // Where it stops, or beyond: within the gap of the join point, or
        // on its far side. Unknown counts as blocking.
        double d0 = p - at, d1 = stop - at;
        // On a loop the present distance is folded to the shorter way round, but the stopping
        // travel is added unfolded. With period 10, join point 9, p = 0 and stop = 7, d0 goes from
        // -9 to 1 and d1 becomes 8; folding d1 too would give -2 and look like a crossing.
        if (domain.isLoop && domain.period > 0.0) {
            d0 = std::remainder(d0, domain.period);
            d1 = d0 + (stop - p);
        }
        // A sign change means the stop carries the mover over the join point, which blocks however
        // far beyond it ends. With p = 8, the point at 9 and stop = 9.5, d0 is -1 and d1 is 0.5.
        const bool crosses = (d0 < 0.0) != (d1 < 0.0);
        if (!std::isfinite(d1) || crosses || std::fabs(d1) < gap) {
            const uint64_t id = ReservationId{kReservationKindMover, 0, e.memberId}.Value();
            return {kErrFootprintBlocked, 4, id};
        }
    }
    return {};
}

// Puts an off-track mover on a track at position s and makes the idle job active. It needs a mover
// id and a track, and fails if already on track. When the join point is blocked, joinRefusal_
// tells why. onTrack_ is set near the end, after the reservation is granted, so callbacks arriving
// earlier do not move the footprint.
bool TrackMotionPlanner::ActivateOnTrack(const RtSharedPtr<IRouteTrack>& track, double s, int64_t t,
                                         uint8_t useOrientation, double c) {
    joinRefusal_ = {};
    if (onTrack_ || !track || moverId_ == -1) return false;
    if (table_) {
        joinRefusal_ = CheckJoinPoint(*track, s);
        // Without a reservation table neither this check nor the placement below is made.
        if (joinRefusal_.code != 0) return false;
    }
    useOrientation_ = useOrientation;
    activeFootprint_ = useOrientation == 1 ? rectangle_ : circle_;
    idleJob_->SetFootprint(activeFootprint_);
    const RtSharedPtr<TrackMotionPlanner> me = self_.Lock();
    const RtSharedPtr<ITrackJobMover> link(me);
    if (!idleJob_->JoinTrackAt(t, track, s, gap_, RtWeakPtr<ITrackJobMover>(link))) return false;
    {
        RtSpinLockGuard hold(stateLock_);
        const TrackPathState& j = idleJob_->state;
        summary_ = {j.velocity, j.acceleration, j.position, j.trackId, j.time};
    }
    const Pose2D pose = track->PoseAt(idleJob_->state.position);
    // The offset is the angle between the footprint and the track direction, and it must be known
    // before TakeMotionState applies it. For c = 1.0 where the track runs at 0.3 the offset is
    // 0.7; once the track turns to 0.5, the footprint stands at 1.2. The circle has no
    // orientation, hence 0.
    cOffset_ = useOrientation == 1 ? c - std::atan2(pose.s, pose.c) : 0.0;
    TakeMotionState(*idleJob_);
    partId_ = idleJob_->poseFrameId;
    SwitchPart(track->Part());
    {
        RtSpinLockGuard hold(idListLock_);
        trackIds_.Clear();
        trackIds_.PushBack(track->Id());
    }
    {
        RtSpinLockGuard hold(trackLock_);
        currentTrack_ = track;
        lastTrack_ = track;
    }
    if (table_) {
        // The shape must stand at its new pose before it is offered to the table, since the table
        // judges the place it occupies.
        PlaceFootprint(*activeFootprint_);
        if (!PlaceReservation(*table_, RtSharedPtr<CEntity2D>(activeFootprint_), HolderSelf(), handle_, 0)) {
            // Undone step by step: the track keeps no stray mover.
            ReleaseTrack(*idleJob_);
            idleJob_->TruncateRouteToPool(0);
            idleJob_->stopped = 0;
            {
                RtSpinLockGuard hold(trackLock_);
                currentTrack_.Reset();
                lastTrack_.Reset();
            }
            {
                RtSpinLockGuard hold(idListLock_);
                trackIds_.Clear();
            }
            SwitchPart({});
            partId_ = 0;
            RtSpinLockGuard hold(stateLock_);
            summary_ = MotionSummary();
            return false;
        }
        // Joined where others move: their corridor covers the footprint.
        if (track->State() == kRouteTrackWithMembers) DeactivateSlot(handle_);
    }
    onTrack_ = 1;
    activeJob_ = idleJob_;
    // Limits in force until a first move brings its own. HaltForTrack and axis setpoint requests
    // without limits use them as they stand.
    dynamics_ = {100.0, 100.0, 100.0, 1000.0};
    activeJobType_ = kJobTypeIdle;
    gapMode_ = 1;
    dynamicsMode_ = 1;
    return true;
}

// Refused while a motion runs. A request that is merely pending does not block it: Post drops that
// one in favour of leaving.
void TrackMotionPlanner::RequestLeaveTrack(const CommandRef& status) {
    bool busy = false;
    {
        RtSpinLockGuard hold(mailboxLock_);
        busy = busy_ != 0;
    }
    if (busy) return Refuse(status, kErrPlannerBusy);
    TrackPlannerRequest r;
    r.kind = kRequestLeaveTrack;
    r.moveStatus = status;
    Post(r);
}

// Runs in the cycle once ReleaseTrack has succeeded. The route is cut before SwitchActiveJob, so
// that if another job was active, idleJob_ takes over from one whose route is already empty.
// Afterwards there is no active job, and the summary is back to its default.
void TrackMotionPlanner::FinishLeaveTrack() {
    ReleaseSlotHandle(handle_);
    onTrack_ = 0;
    {
        RtSpinLockGuard hold(trackLock_);
        currentTrack_.Reset();
        lastTrack_.Reset();
        lastConnection_.Reset();
    }
    busy_ = 0;
    ForgetPart();
    if (activeJob_ && activeJob_->route && !activeJob_->route->Empty()) {
        LeaveTrackMembership(activeJob_->route->Front().membership);
        activeJob_->TruncateRouteToPool(0);
    }
    SwitchActiveJob({});
    RtSpinLockGuard hold(stateLock_);
    summary_ = MotionSummary();
}

// ---- mailbox ---------------------------------------------------------------------------------

void TrackMotionPlanner::Post(TrackPlannerRequest& request) {
    // The mailbox holds one request, so the newest wins and the older one is reported as
    // displaced. This call takes mailboxLock_ itself and therefore comes before the guard. The
    // request is moved out, so the caller must not use its content afterwards.
    DiscardPendingRequest(0);
    RtSpinLockGuard hold(mailboxLock_);
    mailbox_ = static_cast<TrackPlannerRequest&&>(request);
    pending_ = 1;
}

// Takes the request out under the lock, then releases its route and reports outside it, which
// keeps the lock short. With an empty mailbox it does nothing.
void TrackMotionPlanner::DiscardPendingRequest(int32_t code) {
    TrackPlannerRequest r;
    {
        RtSpinLockGuard hold(mailboxLock_);
        if (!pending_) return;
        r = static_cast<TrackPlannerRequest&&>(mailbox_);
        mailbox_ = TrackPlannerRequest();
        pending_ = 0;
    }
    ReleaseRoute(r.route);
    const int32_t c = MotionCode(code);
    // Halts and error stops carry their command in haltStatus, the other kinds in moveStatus.
    ReportToSlot(r.kind == kRequestHalt || r.kind == kRequestErrorStop ? r.haltStatus : r.moveStatus, c);
}

// ---- moves -----------------------------------------------------------------------------------

LimitBox TrackMotionPlanner::MotionBox(const DynamicsLimits& l, bool forward) const {
    // The override replaces just one jerk bound, chosen by direction: an override of 500 gives
    // jmax = 500 going forward and jmin = -500 going backward.
    LimitBox box = CommandBox(l.V, l.A, l.D, l.J, !forward);
    if (stopOverride_) {
        if (forward) box.jmax = *stopOverride_;
        else box.jmin = -*stopOverride_;
    }
    return box;
}

// Empty when no separate halt limits are set. Callers then fall back on the limits of the move.
std::optional<LimitBox> TrackMotionPlanner::BuildHaltLimitBox(bool forward) const {
    if (!haltLimits_) return std::nullopt;
    return MotionBox(*haltLimits_, forward);
}

// Resolves direction, turns and target into a list of tracks to follow after the current one.
// target is both input and output: on a loop it is replaced by the position that the modulo rules
// give, on an open track it may be snapped to x. Returns 0 or a refusal code; out is usable just
// in the first case.
int32_t TrackMotionPlanner::ComputeMoveRoute(const IRouteTrack& current, double x, double& target,
                                             const IRouteTrack& targetTrack, uint16_t direction, uint32_t turns,
                                             double modTol, RtVector<RtSharedPtr<IRouteTrack>>& out) const {
    bool leaveAndComeBack = false;
    if (current.IsLoop()) {
        if (direction == kDirectionNonModulo) {
            if (turns != 0) return kErrTurnsWithoutModulo;
        } else if (direction <= kDirectionNegative) {
            const int32_t code = ModuloTarget(x, target, direction, current.Length(), turns, modTol, target);
            if (code != 0) return code;
        } else {
            return kErrUnknownDirection;
        }
    } else if (&targetTrack == &current) {
        if (direction > kDirectionNegative) return kErrBadTrackTarget;
        // Rounding must not send the mover round again: at x = 2 a forward target of 1.9999995
        // counts as 2, while 1.9 stays behind and needs a way out of the track and back in.
        if (direction == kDirectionPositive && target < x && target > x - 1e-6) target = x;
        if (direction == kDirectionNegative && target > x + 1e-6) return kErrNoRoute;
        leaveAndComeBack = direction == kDirectionPositive && target < x;
    } else {
        // Other tracks are reached by driving forward, so a backward move cannot lead off an open
        // track.
        if (direction == kDirectionNegative) return kErrNoRoute;
        if (direction > kDirectionNegative) return kErrBadTrackTarget;
    }
    if (!current.RouteTo(targetTrack, leaveAndComeBack, out)) return kErrNoRoute;
    return 0;
}

// Makes the mover a member of each floor track on the route and checks every transition between
// neighbours. It takes all or nothing: on failure the status has been reported and the
// registrations undone, so callers simply return. On success the caller owns them and must post
// the route or call ReleaseRoute.
bool TrackMotionPlanner::RegisterRoute(RtVector<RouteEntry>& route, const CommandRef& status) {
    if (route.Count() > kRouteCapacity) {
        Refuse(status, kErrRouteTooLong);
        return false;
    }
    const RtWeakPtr<ITrackMember> owner = MembershipOwner();
    // Number of leading entries that undo has to give back. If joining entry 2 fails it is 2, so
    // entries 0 and 1 are released and the failed one is not.
    uint64_t registered = 0;
    auto undo = [&]() {
        for (uint64_t k = 0; k < registered && k < route.Count(); ++k) {
            LeaveTrackMembership(route[k].membership);
            ReleaseLease(route[k].lease);
        }
        return false;
    };
    for (uint64_t i = 0; i < route.Count(); ++i) {
        RouteEntry& e = route[i];
        if (const RtSharedPtr<IFloorTrack> floor = e.track->FloorTrack()) {
            const TrackJoinResult r = SwitchTrackMembership(e.membership, floor, owner);
            if (!r.success) {
                ReportJoinResult(status, r);
                return undo();
            }
        }
        registered = i + 1;
        if (i + 1 < route.Count()) {
            const int32_t code = CheckTrackTransition(&e, route[i + 1]);
            if (code != 0) {
                // The check was also given entry i + 1, so that entry is released too. A refusal
                // between entries 2 and 3 sets 4 and undoes entries 0 to 3.
                registered = i + 2;
                Refuse(status, code);
                return undo();
            }
        }
    }
    return true;
}

// Target position and gap, the checks every MoveOnTrack makes first.
static int32_t CheckMoveTarget(const MoveOnTrackCommand& cmd) {
    // On a loop any finite position passes; the range of the track matters just for open ones. The
    // null test comes first, as the next line uses the track.
    if (!cmd.targetTrack || !std::isfinite(cmd.targetPosition)) return kErrBadTrackTarget;
    if (!cmd.targetTrack->IsLoop() && !IsOnTrack(*cmd.targetTrack, cmd.targetPosition)) return kErrTargetOffTrack;
    if (!IsGapAccepted(cmd.gap)) return kErrBadTrackTarget;
    return 0;
}

// Checks run from cheap to costly and all come before RegisterRoute, so a refusal up to that point
// has nothing to release. A command without a target track means the current one. With no current
// track the mover stands in a connection, and the move is planned from there.
void TrackMotionPlanner::PlanMoveOnTrack(MoveOnTrackCommand& cmd) {
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    if (!onTrack_) return Refuse(cmd.status, kErrNotInTrackMode);
    if (!current) return PlanMoveOnTrackFromLastTrack(cmd, LastConnection());
    if (!cmd.targetTrack) cmd.targetTrack = current;
    const IRouteTrack& target = *cmd.targetTrack;
    if (const int32_t code = CheckMoveTarget(cmd)) return Refuse(cmd.status, code);
    const bool modulo = cmd.direction != kDirectionNonModulo && cmd.direction != kDirectionShortestWay;
    // Turns need a loop and an explicit direction: neither the non-modulo mode nor the shortest
    // way can say which way extra turns should go.
    if (cmd.turns > 0 && (!modulo || !current->IsLoop())) return Refuse(cmd.status, kErrTurnsWithoutModulo);
    if (!std::isfinite(cmd.modTol) || cmd.modTol < 0.0) return Refuse(cmd.status, kErrBadTrackTarget);
    if (cmd.modTol > 0.0 && (cmd.direction == kDirectionNonModulo || !current->IsLoop()))
        return Refuse(cmd.status, kErrBadTrackTarget);
    // A copy, because ComputeMoveRoute may change it, and the command's own target stays as given.
    double goal = cmd.targetPosition;
    RtVector<RtSharedPtr<IRouteTrack>> tracks;
    const int32_t code =
        ComputeMoveRoute(*current, Summary().position, goal, target, cmd.direction, cmd.turns, cmd.modTol, tracks);
    if (code != 0) return Refuse(cmd.status, code);
    if (!AreDynamicsValid(cmd.limits)) return Refuse(cmd.status, kErrBadDynamics);
    TrackPlannerRequest r;
    MakeRoute(current, tracks, r.route);
    if (!RegisterRoute(r.route, cmd.status)) return;
    PlanAndPostRoute(r, cmd, goal);
}

// Plans a move for a mover that has left its last track and stands in a connection. The route has
// no leading current track, so it begins with the first track that the connection leads to.
void TrackMotionPlanner::PlanMoveOnTrackFromLastTrack(MoveOnTrackCommand& cmd,
                                                      const RtSharedPtr<IRouteContinuation>& origin) {
    if (!origin) return Refuse(cmd.status, kErrNotInTrackMode);
    if (const int32_t code = CheckMoveTarget(cmd)) return Refuse(cmd.status, code);
    // No track to take a loop or a direction from.
    if (cmd.turns != 0 || cmd.modTol != 0.0 || cmd.direction == kDirectionNegative)
        return Refuse(cmd.status, kErrTurnsWithoutModulo);
    RtVector<RtSharedPtr<IRouteTrack>> tracks;
    if (!origin->RouteToTrack(*cmd.targetTrack, tracks)) return Refuse(cmd.status, kErrNoRoute);
    if (!AreDynamicsValid(cmd.limits)) return Refuse(cmd.status, kErrBadDynamics);
    TrackPlannerRequest r;
    MakeRoute({}, tracks, r.route);
    if (!RegisterRoute(r.route, cmd.status)) return;
    PlanAndPostRoute(r, cmd, cmd.targetPosition);
}

// Builds the velocity sections for a registered route and posts it. A negative code means the
// build failed, so the registrations are given back before the refusal. No target means a move out
// through a connection, which counts as forward.
void TrackMotionPlanner::PlanAndPostRoute(TrackPlannerRequest& r, TrackCommandBase& cmd,
                                          const std::optional<double>& target) {
    RtVector<RtSharedPtr<IRouteTrack>> all;
    // The track list is gathered before the lock is taken, so the lock covers the build and not
    // this copying.
    all.Reserve(r.route.Count());
    for (const RouteEntry& e : r.route) all.PushBack(e.track);
    int32_t code = 0;
    {
        // Held across the build: the cycle's summary waits for the plan.
        RtSpinLockGuard hold(stateLock_);
        const double x = summary_.position;
        const bool forward = !target || IsForwardRequest(all.Count(), x, target);
        const SectionRequest sr{all.Data(), all.Count(), cmd.limits.V, cmd.dynMode, curveAcceleration_,
                                x,          target,      forward};
        code = BuildVelocitySections(sr, r.sections);
    }
    if (code < 0) {
        ReleaseRoute(r.route);
        return Refuse(cmd.status, code);
    }
    r.targetPosition = target ? *target : 0.0;
    PostCommand(r, kRequestRouteMove, cmd);
}

// Passes the command on to the request and clears the command's own reference, so the outcome is
// reported through the request alone.
void TrackMotionPlanner::PostCommand(TrackPlannerRequest& r, int32_t kind, TrackCommandBase& cmd) {
    r.kind = kind;
    r.limits = cmd.limits;
    r.gap = cmd.gap;
    r.gapMode = cmd.gapMode;
    r.moveStatus = cmd.status;
    r.dynamicsMode = cmd.dynMode;
    cmd.status = CommandRef();
    // Set before Post: once posted, the cycle may take the request and set a later state, which
    // this one would overwrite.
    r.moveStatus.SetState(kCommandReady, 0);
    Post(r);
}

// Turns a posted route into the active move job. Init comes first, and if it fails the active job
// stays in place and the route is released. Returning false lets ExecuteRequest restore the former
// busy state.
bool TrackMotionPlanner::StartRouteMoveJob(TrackPlannerRequest& request) {
    const RtSharedPtr<TrackMoveJob> job = MakeTrackMoveJob();
    TrackMoveRequest m;
    TakeIntoJobRequest(request, m);
    m.outgoing = request.targetConnection;
    m.targetPosition = request.targetPosition;
    m.sections = static_cast<VelocitySections&&>(request.sections);
    if (!job->Init(*activeJob_, m, &logger_)) {
        ReleaseRoute(m.tracks);
        return false;
    }
    // A move out through a connection runs forward whatever its target.
    const bool forward = m.tracks.Count() != 1 || m.outgoing || Summary().position < m.targetPosition;
    routeTarget_ = {m.targetPosition, m.outgoing ? m.outgoing->Id() : m.tracks.Back().track->Id()};
    // Before StartMove, which is given gap_ and not the raw request value, since that may be the
    // default marker.
    AdoptGap(request.gap);
    job->TakeOver(*activeJob_, 0);
    const LimitBox box = MotionBox(request.limits, forward);
    const std::optional<LimitBox> halt = BuildHaltLimitBox(forward);
    job->StartMove(m.targetPosition, m.outgoing, box, gap_, m.gapMode, m.tracks, m.status, halt ? &*halt : nullptr);
    SwitchActiveJob(job);
    dynamics_ = request.limits;
    gapMode_ = request.gapMode;
    dynamicsMode_ = request.dynamicsMode;
    return true;
}

// Wraps tracks into route entries that hold no membership or lease yet; RegisterRoute acquires
// those. first may be null when the mover is on no track.
void TrackMotionPlanner::MakeRoute(const RtSharedPtr<IRouteTrack>& first,
                                   const RtVector<RtSharedPtr<IRouteTrack>>& tracks, RtVector<RouteEntry>& out) {
    out.Reserve(tracks.Count() + 1);
    if (first) {
        RouteEntry e;
        e.track = first;
        out.PushBack(static_cast<RouteEntry&&>(e));
    }
    for (const RtSharedPtr<IRouteTrack>& t : tracks) {
        RouteEntry e;
        e.track = t;
        out.PushBack(static_cast<RouteEntry&&>(e));
    }
}

void TrackMotionPlanner::AdoptGap(double gap) {
    // The default marker, negative values and NaN leave the present gap as it is.
    if (!IsDefaultGap(gap) && gap >= 0.0) gap_ = gap;
}

// Plans a way out through a connection, from the current track or from the connection the mover
// stands in. A closed track has no end to leave by, so it is refused before any route search.
void TrackMotionPlanner::PlanLeaveSystemAt(LeaveSystemAtCommand& cmd) {
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    const RtSharedPtr<IRouteContinuation> origin = current ? RtSharedPtr<IRouteContinuation>() : LastConnection();
    if (!onTrack_ || (!current && !origin)) return Refuse(cmd.status, kErrNotInTrackMode);
    if (!cmd.targetTrackConnection || !IsGapAccepted(cmd.gap)) return Refuse(cmd.status, kErrBadTrackTarget);
    if (current && current->IsLoop()) return Refuse(cmd.status, kErrLeaveFromClosedTrack);
    RtVector<RtSharedPtr<IRouteTrack>> tracks;
    const bool routed = current ? current->RouteToConnection(*cmd.targetTrackConnection, tracks)
                                : origin->RouteToConnection(*cmd.targetTrackConnection, tracks);
    if (!routed) return Refuse(cmd.status, kErrNoRoute);
    TrackPlannerRequest r;
    MakeRoute(current, tracks, r.route);
    // On failure this has already reported and released everything.
    if (!RegisterRoute(r.route, cmd.status)) return;
    // Checked after the registration: a refusal leaves what it took.
    if (!AreDynamicsValid(cmd.limits)) {
        ReleaseRoute(r.route);
        return Refuse(cmd.status, kErrBadDynamics);
    }
    r.targetConnection = cmd.targetTrackConnection;
    PlanAndPostRoute(r, cmd, std::nullopt);
}

// Plans a move without a target position, at a signed velocity. On a loop no route search is made,
// so the route is just the current track.
void TrackMotionPlanner::PlanMoveOnTrackVelocity(MoveOnTrackVelocityCommand& cmd) {
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    const RtSharedPtr<IRouteContinuation> origin = current ? RtSharedPtr<IRouteContinuation>() : LastConnection();
    if (!onTrack_ || (!current && !cmd.targetTrack)) return Refuse(cmd.status, kErrNotInTrackMode);
    if (!cmd.targetTrack) cmd.targetTrack = current;
    if (!IsGapAccepted(cmd.gap)) return Refuse(cmd.status, kErrBadTrackTarget);
    // Written as a negated comparison so that a NaN limit is refused too. With V = 1, a velocity
    // of -0.5 passes and 1.2 does not.
    if (!std::isfinite(cmd.targetVelocity) || !(std::fabs(cmd.targetVelocity) <= cmd.limits.V))
        return Refuse(cmd.status, kErrVelocityAboveV);
    RtVector<RtSharedPtr<IRouteTrack>> tracks;
    if (current) {
        if (!current->IsLoop() && !current->RouteTo(*cmd.targetTrack, false, tracks))
            return Refuse(cmd.status, kErrNoRoute);
    } else if (!origin || !origin->RouteToTrack(*cmd.targetTrack, tracks)) {
        return Refuse(cmd.status, origin ? kErrNoRoute : kErrNotInTrackMode);
    }
    if (!AreDynamicsValid(cmd.limits)) return Refuse(cmd.status, kErrBadDynamics);
    TrackPlannerRequest r;
    MakeRoute(current, tracks, r.route);
    if (!RegisterRoute(r.route, cmd.status)) return;
    r.targetVelocity = cmd.targetVelocity;
    PostCommand(r, kRequestVelocityMove, cmd);
}

// Like StartRouteMoveJob, but the direction comes from the sign of the velocity, and zero takes
// the backward box. The route target is cleared, since this motion has none.
bool TrackMotionPlanner::StartVelocityJob(TrackPlannerRequest& request) {
    const RtSharedPtr<TrackVelocityJob> job = MakeTrackVelocityJob();
    TrackJobRequest q;
    TakeIntoJobRequest(request, q);
    if (!job->Init(*activeJob_, q, &logger_)) {
        ReleaseRoute(q.tracks);
        return false;
    }
    routeTarget_ = {0.0, 0};
    AdoptGap(request.gap);
    job->TakeOver(*activeJob_, 0);
    const bool forward = request.targetVelocity > 0.0;
    const LimitBox box = MotionBox(request.limits, forward);
    const std::optional<LimitBox> halt = BuildHaltLimitBox(forward);
    job->requestLimits = box;
    // The tracks are adopted under the halt limits when these are set, while the motion itself
    // keeps the request's limits set just above.
    AdoptRequestTracks(*job, halt ? *halt : box, gap_, request.gapMode, q.tracks, {});
    job->targetVelocity = request.targetVelocity;
    job->BindStatus(q.status);
    dynamics_ = request.limits;
    gapMode_ = request.gapMode;
    dynamicsMode_ = request.dynamicsMode;
    SwitchActiveJob(job);
    return true;
}

// Asks for a job that follows axis commands on the current track. Limits left out are taken from
// the last move, as are gap and modes.
void TrackMotionPlanner::PostAxisSetpointRequest(const CommandRef& status, int64_t parameter,
                                                 const std::optional<DynamicsLimits>& limits) {
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    if (!onTrack_ || !current) return Refuse(status, kErrNotInTrackMode);
    // The axis-command job runs already: it takes the commands as they come.
    if (activeJobType_ == kJobTypeAxisCommand) {
        // Reported done at once, with no request posted, so the running job is not restarted.
        status.SetState(kCommandDone, 0);
        return;
    }
    TrackPlannerRequest r;
    MakeRoute(current, {}, r.route);
    if (!RegisterRoute(r.route, status)) return;
    r.kind = kRequestAxisSetpoints;
    r.limits = limits ? *limits : dynamics_;
    r.gap = gap_;
    r.gapMode = gapMode_;
    r.dynamicsMode = dynamicsMode_;
    r.moveStatus = status;
    r.axisParameter = parameter;
    r.moveStatus.SetState(kCommandReady, 0);
    Post(r);
}

// Uses the halt limits for adopting the tracks if there are any, else the request's own. The box
// is built for forward motion, as the direction of later axis commands is not known at the start.
bool TrackMotionPlanner::StartAxisSetpointJob(TrackPlannerRequest& request) {
    const DynamicsLimits& l = request.limits;
    const RtSharedPtr<AxisCommandTrackJob> job = MakeAxisCommandTrackJob(logger_, {l.V, l.A, l.D, l.J}, request.axisParameter);
    TrackJobRequest q;
    TakeIntoJobRequest(request, q);
    if (!job->Init(*activeJob_, q, &logger_)) {
        ReleaseRoute(q.tracks);
        return false;
    }
    AdoptGap(request.gap);
    job->TakeOver(*activeJob_, 0);
    const LimitBox box = MotionBox(haltLimits_ ? *haltLimits_ : l, true);
    AdoptRequestTracks(*job, box, gap_, request.gapMode, q.tracks, {});
    job->Start(q.status);
    SwitchActiveJob(job);
    return true;
}

// ---- halts and error stops ---------------------------------------------------------------------

void TrackMotionPlanner::RequestTrackHalt(const DynamicsLimits& limits, int32_t code, const CommandRef& status) {
    // Both flags are read under one lock, so they describe the same moment. With nothing moving or
    // pending, or with an error stop already waiting, the halt is done immediately, so it cannot
    // push the stronger stop out of the mailbox.
    bool moving = false;
    int32_t pendingKind = 0;
    {
        RtSpinLockGuard hold(mailboxLock_);
        moving = busy_ || pending_;
        pendingKind = pending_ ? mailbox_.kind : 0;
    }
    if (!moving || pendingKind == kRequestErrorStop) {
        status.SetState(kCommandDone, 0);
        return;
    }
    // Checked before anything pending is dropped: a bad halt changes nothing.
    if (!AreDynamicsValid(limits)) return Refuse(status, kErrBadDynamics);
    DiscardPendingRequest(0);
    status.SetState(kCommandReady, 0);
    TrackPlannerRequest r;
    r.kind = kRequestHalt;
    r.limits = limits;
    r.code = code;
    r.haltStatus = status;
    Post(r);
}

void TrackMotionPlanner::HaltForTrack(int32_t code, const CommandRef& status) {
    RequestTrackHalt(dynamics_, code, status);
}

// Unlike an ordinary post, a displaced request is reported with this code and not with 0. Its
// limits are not needed, because an error stop ends the job without a ramp of its own here.
void TrackMotionPlanner::PostErrorStop(int32_t code, const CommandRef& status) {
    DiscardPendingRequest(code);
    status.SetState(kCommandReady, 0);
    TrackPlannerRequest r;
    r.kind = kRequestErrorStop;
    r.code = code;
    r.haltStatus = status;
    Post(r);
}

// The sign of the present velocity picks the limit box. If the halt cannot be initialized, an
// error stop is posted; the mailbox has already been emptied for this cycle, so a later cycle
// executes it.
void TrackMotionPlanner::StartHaltJob(TrackPlannerRequest& request) {
    const RtSharedPtr<TrackMoveJob> halt = MakeTrackHaltJob();
    halt->TakeOver(*activeJob_, request.code);
    const bool forward = Summary().velocity > 0.0;
    const int32_t code = halt->InitHalt(MotionBox(request.limits, forward), request.haltStatus);
    if (code < 0) {
        logger_.Log(3, "Error in initialization of Halt Job.");
        PostErrorStop(code, CommandRef());
        return;
    }
    SwitchActiveJob(halt);
}

// Takes the mover off track at once: the route is aborted with the request's code, the slot
// released and the track pointers cleared. It also copes with having no active job, which is why
// ExecuteRequest lets this kind through its first check.
void TrackMotionPlanner::ExecuteErrorStop(TrackPlannerRequest& request) {
    busy_ = 0;
    if (activeJob_) activeJob_->AbortRoute(request.code);
    ReleaseSlotHandle(handle_);
    onTrack_ = 0;
    {
        RtSpinLockGuard hold(trackLock_);
        currentTrack_.Reset();
        lastTrack_.Reset();
        lastConnection_.Reset();
    }
    ForgetPart();
    request.haltStatus.SetState(kCommandDone, 0);
    SwitchActiveJob({});
}

// ---- cycle -----------------------------------------------------------------------------------

void TrackMotionPlanner::SwitchActiveJob(const RtSharedPtr<TrackJob>& job) {
    // An empty job clears activeJob_. Before that, idleJob_ takes over from the job that is
    // ending, unless it is that job itself, and the type is still reported as idle.
    activeJobType_ = 0;
    if (!job && activeJob_) {
        if (activeJob_.Get() != idleJob_.Get()) idleJob_->TakeOver(*activeJob_, 0);
        activeJobType_ = kJobTypeIdle;
    }
    activeJob_ = job;
    if (activeJob_) activeJobType_ = static_cast<uint16_t>(activeJob_->GetTypeId());
}

// Called after a motion has stopped. idleJob_ continues from the finished job's state, with its
// flags cleared after the takeover so that it starts neither stopped nor failed.
void TrackMotionPlanner::ReturnToIdleJob() {
    idleJob_->TakeOver(*activeJob_, 0);
    idleJob_->stopped = 0;
    idleJob_->failed = 0;
    // While the mover rests on a track, the route is cut to its first entry, so tracks further
    // along are no longer held. CurrentTrack takes and frees trackLock_ before the guard below
    // takes it.
    if (CurrentTrack() && idleJob_->route && !idleJob_->route->Empty()) {
        RtSpinLockGuard hold(trackLock_);
        LeaveTrackMembership(idleJob_->route->Front().membership);
        idleJob_->TruncateRouteToPool(1);
    }
    idleJob_->gap = gap_;
    activeJob_ = idleJob_;
    activeJobType_ = kJobTypeIdle;
    busy_ = 0;
    routeTarget_ = {0.0, 0};
}

// The cycle has already set busy_ to 1. A start that fails puts previousBusy back: refused at rest
// it returns to 0, refused during a move it stays 1 and the running job goes on.
void TrackMotionPlanner::ExecuteRequest(int64_t t, uint8_t previousBusy, TrackPlannerRequest& r) {
    // Posted while on track, taken after an error stop ended it: nothing to
    // start from.
    if (!activeJob_ && r.kind != kRequestErrorStop) {
        ReleaseRoute(r.route);
        Refuse(r.kind == kRequestHalt ? r.haltStatus : r.moveStatus, kErrNotInTrackMode);
        busy_ = previousBusy;
        return;
    }
    switch (r.kind) {
        case kRequestGearIn:
            if (!StartGearInJob(r, t)) busy_ = previousBusy;
            return;
        case kRequestRouteMove:
            if (!StartRouteMoveJob(r)) busy_ = previousBusy;
            return;
        case kRequestVelocityMove:
            if (!StartVelocityJob(r)) busy_ = previousBusy;
            return;
        case kRequestAxisSetpoints:
            if (!StartAxisSetpointJob(r)) busy_ = previousBusy;
            return;
        case kRequestHalt:
            StartHaltJob(r);
            return;
        case kRequestErrorStop:
            ExecuteErrorStop(r);
            return;
        // If the job cannot be released, the mover stays on track with its former busy state.
        // FinishLeaveTrack clears busy_ itself.
        case kRequestLeaveTrack: {
            const int32_t code = activeJob_ ? ReleaseTrack(*activeJob_) : kErrNotInTrackMode;
            if (code < 0) {
                Refuse(r.moveStatus, code);
                busy_ = previousBusy;
                return;
            }
            FinishLeaveTrack();
            r.moveStatus.SetState(kCommandDone, 0);
            return;
        }
        default:
            busy_ = previousBusy;
            return;
    }
}

// Makes the active job's state visible to other readers. Needs a non-null activeJob_.
void TrackMotionPlanner::PublishJobState() {
    TrackJob& job = *activeJob_;
    {
        RtSpinLockGuard hold(stateLock_);
        summary_ = {job.state.velocity, job.state.acceleration, job.state.position, job.state.trackId, job.state.time};
    }
    TakeMotionState(job);
    PlaceFootprint(*activeFootprint_);
    {
        RtSpinLockGuard hold(trackLock_);
        // With an empty route the mover is in a connection: there is no current track, lastTrack_
        // keeps its value, and lastConnection_ becomes the origin for the next plan. In every
        // other case lastConnection_ is cleared.
        const bool has = job.route && !job.route->Empty();
        currentTrack_ = has ? job.route->Front().track : RtSharedPtr<IRouteTrack>();
        if (has) lastTrack_ = job.route->Back().track;
        lastConnection_ = job.route && !has ? job.route->continuation : RtSharedPtr<IRouteContinuation>();
    }
    if (job.poseFrameId != partId_) {
        // Passed onto a track (or connection) of another part: its part,
        // whether or not the old one's position lists it.
        RtSharedPtr<ITrackPart> part;
        if (job.route && job.route->continuation && job.route->Empty()) part = job.route->continuation->Part();
        else if (job.route && !job.route->Empty()) part = job.route->Front().track->Part();
        SwitchPart(part);
    }
    partId_ = job.poseFrameId;
}

// One step for time t: take a request, advance the job, publish, then refresh the values that
// ReadParameter returns. A second call with the same t on track does nothing, so the job is not
// advanced twice. Off track there is work just when a request is pending.
void TrackMotionPlanner::TrackPlannerCycle(int64_t t) {
    if (onTrack_ && activeJob_ && Summary().time == t) return;
    if (!onTrack_ && !Pending()) return;
    TrackPlannerRequest request;
    bool take = false;
    uint8_t previousBusy = 0;
    {
        RtSpinLockGuard hold(mailboxLock_);
        if (pending_) {
            previousBusy = busy_;
            busy_ = 1;
            // Moved to a local and executed after the lock is freed, because executing it may post
            // an error stop, which takes mailboxLock_ again.
            request = static_cast<TrackPlannerRequest&&>(mailbox_);
            mailbox_ = TrackPlannerRequest();
            pending_ = 0;
            take = true;
        }
    }
    if (take) ExecuteRequest(t, previousBusy, request);
    // Read before the job advances, so it still holds the state published last and can serve as a
    // start for a halt.
    const MotionSummary before = Summary();
    if (activeJob_) activeJob_->Cycle(t);
    if (busy_ && activeJob_) {
        // A failed job is replaced by a halt within the same cycle, and the active job is then
        // cycled once more so that there is a state for t. The earlier state is used just on an
        // equal track id, because positions on different tracks cannot be compared.
        if (activeJob_->failed) {
            const RtSharedPtr<TrackMoveJob> halt = MakeTrackHaltJob();
            halt->TakeOver(*activeJob_, 0);
            // From the state before the failing cycle, while it is on the same track.
            if (before.trackId == halt->state.trackId && std::isfinite(before.position))
                halt->state = {before.velocity, before.acceleration, before.position, before.trackId, before.time};
            const int32_t code = halt->InitHaltFromFailed();
            if (code < 0) {
                logger_.Log(3, "Error in initialization of Halt Job.");
                PostErrorStop(code, CommandRef());
            } else {
                SwitchActiveJob(halt);
            }
            activeJob_->Cycle(t);
        }
        PublishJobState();
        // After publishing, so that the final state of the move is seen before idle takes over.
        if (activeJob_->stopped) ReturnToIdleJob();
        neighbourIds_[0] = activeJob_->neighbourIds[0];
        neighbourIds_[1] = activeJob_->neighbourIds[1];
    } else {
        neighbourIds_[0] = neighbourIds_[1] = -1;
        if (activeJob_) PublishJobState();
        RtSpinLockGuard hold(stateLock_);
        // Stamped even when at rest, so that the repeat check at the top also works for an idle
        // mover.
        summary_.time = t;
    }
    RtSpinLockGuard hold(idListLock_);
    if (activeJob_) {
        if (activeJob_->route) activeJob_->route->CollectTrackIds(trackIds_);
        remaining_ = activeJob_->RemainingDistance();
        held_ = activeJob_->held;
        const TrackPathState& s = activeJob_->state;
        heldAtStandstill_ = held_ && std::fabs(s.velocity) <= 1e-12 && std::fabs(s.acceleration) <= 1e-12;
    } else {
        trackIds_.Clear();
        remaining_ = 0.0;
        // Off track there are no limits to show, so readers get the marker in all four fields.
        dynamics_ = {kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};
        gapMode_ = dynamicsMode_ = 0;
        held_ = heldAtStandstill_ = 0;
    }
}

// ---- footprint and reservation holder ------------------------------------------------------

void TrackMotionPlanner::SetSelf(const RtWeakPtr<TrackMotionPlanner>& self) {
    // Held weakly, so the planner does not keep itself alive. The part entry needs its references
    // before the first SwitchPart hands it to a part.
    self_ = self;
    partEntry_.SetMover(HolderSelf());
    partEntry_.SetListener(ListenerSelf());
}

RtWeakPtr<IReservationHolder> TrackMotionPlanner::HolderSelf() const {
    const RtSharedPtr<TrackMotionPlanner> me = self_.Lock();
    return RtWeakPtr<IReservationHolder>(RtSharedPtr<IReservationHolder>(me));
}

// Setting the same table again succeeds even on track. A different one is refused while on track
// or while a table is set: DropReservationTable has to come first, or MoveToReservationTable is
// used for the change.
int32_t TrackMotionPlanner::SetReservationTable(const RtSharedPtr<ReservationTable>& table) {
    if (table_.Get() == table.Get()) return 0;
    if (onTrack_ || table_) return kErrNotInTrackMode;
    table_ = table;
    return 0;
}

int32_t TrackMotionPlanner::DropReservationTable() {
    if (onTrack_) return kErrNotInTrackMode;
    // The slot goes back while the table is still held.
    ReleaseSlotHandle(handle_);
    table_.Reset();
    return 0;
}

// The mover's slot is inactive while its track moves. Afterwards the footprint is placed before
// the slot is activated, so the active entry stands at the new position and not the old one.
void TrackMotionPlanner::OnTrackMoving(bool moving) {
    if (moving) return DeactivateSlot(handle_);
    if (onTrack_) PlaceFootprint(*activeFootprint_);
    ActivateSlot(handle_);
}

// The job's pose follows the track direction; the copy in motion_ is turned by cOffset_. The job's
// own pose stays unturned, and AdoptTrackOrientation relies on that when it computes a new offset.
void TrackMotionPlanner::TakeMotionState(const TrackJob& job) {
    motion_ = job.motionState;
    const Pose2D& p = job.motionState.pose;
    const double c = std::atan2(p.s, p.c) + cOffset_;
    motion_.pose.s = std::sin(c);
    motion_.pose.c = std::cos(c);
}

// The job's pose is in its part's frame; the footprint stands in the frame
// of the part's active position.
Pose2D TrackMotionPlanner::GetFootprintPose() const {
    // The part contributes a shift without a rotation: a pose at (0.2, 0.1) on a part with origin
    // (1, 2) stands at (1.2, 2.1).
    Pose2D p = motion_.pose;
    RtSpinLockGuard hold(partLock_);
    if (part_) {
        const Vec2 o = part_->Origin();
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

RtSharedPtr<ITrackPart> TrackMotionPlanner::Part() const {
    RtSpinLockGuard hold(partLock_);
    return part_;
}

RtWeakPtr<IPartListener> TrackMotionPlanner::ListenerSelf() const {
    const RtSharedPtr<TrackMotionPlanner> me = self_.Lock();
    return me ? RtWeakPtr<IPartListener>(RtSharedPtr<IPartListener>(me)) : RtWeakPtr<IPartListener>();
}

// Moves the mover's entry from one part to another; the same part again is a no-op, and an empty
// part just takes it out. The one partEntry_ serves all parts, so it is erased from the old before
// it is inserted into the new.
void TrackMotionPlanner::SwitchPart(const RtSharedPtr<ITrackPart>& part) {
    RtSharedPtr<ITrackPart> old;
    {
        RtSpinLockGuard hold(partLock_);
        if (part_.Get() == part.Get()) return;
        old = part_;
        part_ = part;
    }
    // Outside the lock: the parts' lists are the parts' own.
    // Told of the part's moves through the entry: the part's list of
    // listeners would grow in the cycle.
    if (old) old->EraseMover(partEntry_);
    if (part) part->InsertMover(partEntry_);
}

// Off track the mover stays in the part's set; the planner forgets the part.
void TrackMotionPlanner::ForgetPart() {
    RtSpinLockGuard hold(partLock_);
    part_.Reset();
}

// The passed shift is not needed: the pose is worked out afresh from the part's current origin.
void TrackMotionPlanner::OnPartMoved(const RtSharedPtr<CoordinateSystem>&, double, double) {
    if (onTrack_) PlaceFootprint(*activeFootprint_);
}

void TrackMotionPlanner::PlaceFootprint(CGeometry2D& footprint) const { footprint.SetLocalPose(GetFootprintPose()); }

// The existing shapes are resized, not replaced, so activeFootprint_ keeps pointing at the right
// one. Negative or NaN sizes become 0. The disc takes a diameter, so a radius of 0.1 is passed as
// 0.2.
void TrackMotionPlanner::ResizeFootprints() {
    const double w = footprintWidth_ > 0.0 ? footprintWidth_ : 0.0;
    const double h = footprintHeight_ > 0.0 ? footprintHeight_ : 0.0;
    const double r = std::sqrt(footprintWidth_ * footprintWidth_ + footprintHeight_ * footprintHeight_) / 2.0;
    rectangle_->SetSize(w, h);
    circle_->SetSize(2.0 * (r > 0.0 ? r : 0.0), 0.0);
    idleJob_->SetFootprint(activeFootprint_);
}

void TrackMotionPlanner::SetFootprintWidth(double w) {
    footprintWidth_ = w;
    ResizeFootprints();
}

void TrackMotionPlanner::SetFootprintHeight(double h) {
    footprintHeight_ = h;
    ResizeFootprints();
}

// Switches to the rectangle, turned to angle c at the present place. Refused while a motion runs;
// if the rectangle is in use already on track, it returns 0 and leaves the angle alone.
int32_t TrackMotionPlanner::AdoptTrackOrientation(double c) {
    if (useOrientation_ == 1 && onTrack_) return 0;
    bool busy = false, pending = false;
    {
        RtSpinLockGuard hold(mailboxLock_);
        busy = busy_ != 0;
        pending = pending_ != 0;
    }
    if (busy) return kErrPlannerBusy;
    if (onTrack_ && activeJob_) {
        const Pose2D p = activeJob_->motionState.pose;
        // Taken from the job's unturned pose, so an older offset does not add up with the new one.
        cOffset_ = c - std::atan2(p.s, p.c);
        TakeMotionState(*activeJob_);
    }
    PlaceFootprint(*rectangle_);
    // The rectangle lies inside the circle: no conflict check.
    if (table_ && onTrack_ && !pending) AssignSlotHandleValue(handle_, RtSharedPtr<CEntity2D>(rectangle_));
    activeFootprint_ = rectangle_;
    idleJob_->SetFootprint(activeFootprint_);
    useOrientation_ = 1;
    return 0;
}

// Switches to the circle, which covers more room than the rectangle and so has to be granted by
// the table. If it is denied, the rectangle is placed again and stays the footprint, and the
// table's answer is returned in the refusal.
FootprintRefusal TrackMotionPlanner::ReleaseTrackOrientation() {
    if (useOrientation_ == 0 && onTrack_) return {};
    bool busy = false, pending = false;
    {
        RtSpinLockGuard hold(mailboxLock_);
        busy = busy_ != 0;
        pending = pending_ != 0;
    }
    if (busy) return {kErrPlannerBusy, kDetailFailed, 0};
    PlaceFootprint(*circle_);
    if (table_ && onTrack_ && !pending) {
        // Claimed in place of the rectangle's entry.
        const uint64_t answer = TryReserveSlot(*table_, RtSharedPtr<CEntity2D>(circle_), HolderSelf(), handle_, 0);
        if (!IsReservationGranted(answer)) {
            PlaceFootprint(*rectangle_);
            return {kErrFootprintBlocked, 4, answer};
        }
    }
    activeFootprint_ = circle_;
    idleJob_->SetFootprint(activeFootprint_);
    useOrientation_ = 0;
    return {};
}

// A mover lies on its track by nature, so a conflict with a track holder related to the current
// track is ignored. Other movers and unrelated tracks still count.
bool TrackMotionPlanner::IgnoresConflictWith(IReservationHolder& other) {
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    if (!current) return false;
    return other.GetReservationId().kind == kReservationKindTrack && current->RelatesToHolder(other);
}

double TrackMotionPlanner::DistanceTo(const CEntity2D& geometry) {
    // An inactive slot occupies nothing, so the largest distance keeps it from ever seeming near.
    // GetOccupiedGeometries returns an empty list in the same case.
    return IsSlotActive(handle_) ? activeFootprint_->Distance(geometry) : DBL_MAX;
}

HolderMotionRates TrackMotionPlanner::GetMotionRates() {
    HolderMotionRates r;
    // Entries 2 and 5 are not written here and keep what HolderMotionRates starts with.
    r.values[0] = motion_.vx;
    r.values[1] = motion_.vy;
    r.values[3] = motion_.ax;
    r.values[4] = motion_.ay;
    r.values[6] = static_cast<double>(Summary().time);
    return r;
}

OccupiedGeometries TrackMotionPlanner::GetOccupiedGeometries() {
    OccupiedGeometries out;
    if (IsSlotActive(handle_)) out.PushBack(RtSharedPtr<CEntity2D>(activeFootprint_));
    return out;
}

// Moves the reservation to another table and shifts the footprint by (dx, dy). Nothing happens if
// there is no table now. The active flag is read first, because releasing the handle ends the old
// slot, and is restored on the new one. With a null new table the mover ends without a
// reservation.
void TrackMotionPlanner::MoveToReservationTable(const RtSharedPtr<ReservationTable>& table, double dx, double dy) {
    if (!table_) return;
    const bool active = IsSlotActive(handle_);
    ReleaseSlotHandle(handle_);
    table_ = table;
    Pose2D p = activeFootprint_->GetLocalPose();
    p.x += dx;
    p.y += dy;
    activeFootprint_->SetLocalPose(p);
    if (!table_) return;
    PlaceReservation(*table_, RtSharedPtr<CEntity2D>(activeFootprint_), HolderSelf(), handle_, 0);
    if (active) ActivateSlot(handle_);
    else DeactivateSlot(handle_);
}

ReservationId TrackMotionPlanner::GetReservationId() {
    // An id of 0 or below is given as 0.
    return {kReservationKindMover, 0, moverId_ > 0 ? static_cast<uint32_t>(moverId_) : 0u};
}

// ---- parameters ------------------------------------------------------------------------------

int32_t TrackMotionPlanner::ReadParameter(uint32_t id, void* buffer, uint32_t size, uint32_t& needed) const {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // needed is set even when the buffer is null or too small, so a caller can ask for the size
    // first and call again.
    auto fits = [&](uint32_t n) {
        needed = n;
        return buffer && size >= n;
    };
    switch (id) {
        case kPidTrackPlannerRecord: {
            if (!fits(kTrackPlannerRecordSize)) return kErrParameterSize;
            // Zeroed first, so bytes between the fields have a fixed value. The offsets below are
            // the layout that readers depend on: the four limits fill 32 to 63, the flags follow
            // from 64.
            std::memset(out, 0, kTrackPlannerRecordSize);
            Put(out + 0, routeTarget_.position);
            Put(out + 8, routeTarget_.trackId);
            Put(out + 16, remaining_);
            Put(out + 24, gap_);
            Put(out + 32, dynamics_);
            Put(out + 64, gapMode_);
            Put(out + 66, dynamicsMode_);
            Put(out + 68, activeJobType_);
            Put(out + 70, held_);
            Put(out + 71, heldAtStandstill_);
            return 0;
        }
        case kPidTrackRemaining:
            if (!fits(8)) return kErrParameterSize;
            Put(out, remaining_);
            return 0;
        case kPidTrackNeighbourBefore:
        case kPidTrackNeighbourAfter: {
            if (!fits(4)) return kErrParameterSize;
            // Off track the neighbours kept from the last cycle do not apply, so -1 is given.
            const int32_t v = onTrack_ ? neighbourIds_[id == kPidTrackNeighbourBefore ? 0 : 1] : -1;
            Put(out, v);
            return 0;
        }
        case kPidTrackIds: {
            // Held from the size check to the copy, so the cycle cannot change the count in
            // between. Three tracks need 12 bytes.
            RtSpinLockGuard hold(idListLock_);
            if (!fits(static_cast<uint32_t>(4 * trackIds_.Count()))) return kErrParameterSize;
            if (!trackIds_.Empty()) std::memcpy(out, trackIds_.Data(), 4 * trackIds_.Count());
            return 0;
        }
        default:
            needed = 0;
            return kErrUnknownParameter;
    }
}
