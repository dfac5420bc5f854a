/*
 * Carries a gear-in command from its checks to the running sync job, and shows a master mover's
 * planner to its slaves through a weak handle. Both planning entries check the command, link this
 * planner's coupling node to the master's, wrap the link in a master source, build a sync target
 * around it and post a request. StartGearInJob later consumes that request, moving the target and
 * the route entries into a new job that replaces the active one. The route entries are a held
 * resource: the code that fails while owning them has to release them.
 */
#include "planar/motion/track/sync/gear_in_on_track.h"

#include <cmath>

#include "planar/motion/track/jobs/track_sync_job.h"
#include "planar/motion/track/sync/master_mover_target.h"
#include "planar/motion/track/track_targets.h"

namespace {

constexpr int32_t kErrCouplingCycle = int32_t(0x9811816Fu);

bool IsPositiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

// An expired planner and a planner off the track give different codes, so a caller can tell a
// vanished master from one that is merely not on a track.
int32_t PlannerMasterView::Available() const {
    const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock();
    if (!p) return kErrSyncMissing;
    return p->OnTrack() ? 0 : kErrSyncNotOnTrack;
}

RtSharedPtr<IRouteTrack> PlannerMasterView::CurrentTrack() const {
    const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock();
    return p ? p->CurrentTrack() : RtSharedPtr<IRouteTrack>();
}

// A request that is still pending counts as busy too. MoverMasterSource::Init relies on this to
// choose between walking the route and requiring a master at rest.
bool PlannerMasterView::Busy() const {
    const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock();
    return p && (p->Busy() || p->Pending());
}

MasterSetpoint PlannerMasterView::PublishedState() const {
    const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock();
    if (!p) return {};
    // One Summary call fills the whole setpoint, so position and track id come from the same
    // reading. The braces follow the member order of MasterSetpoint.
    const MotionSummary s = p->Summary();
    return {s.velocity, s.acceleration, s.position, s.trackId, s.time};
}

void PlannerMasterView::RouteTracks(RouteTrackList& out) const {
    out.Clear();
    if (const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock()) p->GetRouteTracks(out);
}

// Hashes the ids in route order and then the count, so reordering tracks changes the stamp while
// mere movement along an unchanged route does not. The final shift clears the sign bit: a stamp is
// never negative and cannot equal the initial planStamp of MasterMoverTrackTarget, whose first
// comparison therefore always differs.
int64_t PlannerMasterView::PlanStamp() const {
    RouteTracks(scratch_);
    uint64_t h = 1469598103934665603ull;
    for (const auto& t : scratch_) h = (h ^ uint32_t(t->Id())) * 1099511628211ull;
    h = (h ^ scratch_.Count()) * 1099511628211ull;
    return static_cast<int64_t>(h >> 1);
}

bool PlannerMasterView::HoldsLaneOn(const CaDomainBlock& queue) const {
    const RtSharedPtr<TrackMotionPlanner> p = planner_.Lock();
    TrackJob* job = p ? p->ActiveJob() : nullptr;
    return job && job->route && RouteHasLaneOnQueue(*job->route, &queue);
}

// Runs before LinkMaster in both planning entries, so a malformed command is refused before the
// coupling graph is touched.
bool TrackMotionPlanner::CheckGearInCommand(GearInOnTrackCommand& cmd) {
    // The default-gap marker is accepted ahead of the range test; any other gap must be finite and
    // not negative.
    if (!(IsDefaultGap(cmd.gap) || (std::isfinite(cmd.gap) && cmd.gap >= 0.0)) || !std::isfinite(cmd.syncTolDist) ||
        cmd.syncTolDist < 0.0 || cmd.allowedSlaveSyncDir == 0) {
        Refuse(cmd.status, kErrBadTrackTarget);
        return false;
    }
    const DynamicsLimits& l = cmd.limits;
    // A and D have a floor besides being positive: 1e-9 passes IsPositiveFinite but is still
    // refused. The negated comparisons also reject NaN.
    if (!IsPositiveFinite(l.V) || !IsPositiveFinite(l.A) || !IsPositiveFinite(l.D) || !IsPositiveFinite(l.J) ||
        !(l.A > 1e-8) || !(l.D > 1e-8)) {
        Refuse(cmd.status, kErrBadDynamics);
        return false;
    }
    const RtSharedPtr<IRouteTrack> current = CurrentTrack();
    if (!onTrack_ || !current) {
        Refuse(cmd.status, kErrNotInTrackMode);
        return false;
    }
    // An empty sync path is let through here. A filled one must contain the very track object the
    // mover stands on; an equal id is not enough.
    if (!cmd.slaveSyncPath.Empty()) {
        bool found = false;
        for (const auto& t : cmd.slaveSyncPath) found = found || t.Get() == current.Get();
        if (!found) {
            Refuse(cmd.status, kErrBadTrackTarget);
            return false;
        }
    }
    return true;
}

void TrackMotionPlanner::PlanGearInWithMasterAxis(GearInOnTrackCommand& cmd) {
    if (!CheckGearInCommand(cmd)) return;
    if (!cmd.masterAxis) return Refuse(cmd.status, kErrSyncMissing);
    LinkResult link = LinkMaster(*couplingNode_, cmd.masterAxis->Node());
    if (!link.ok) return Refuse(cmd.status, static_cast<int32_t>(link.error));
    // The subscription moves into the source and the target keeps the source, so the coupling link
    // lives as long as the target needs its master.
    auto source = MakeSharedInPlace<AxisMasterSource>(cmd.masterAxis, static_cast<Subscription&&>(link.subscription));
    const int32_t code = source->SetMasterSyncPosition(cmd.masterSynPos);
    if (code < 0) return Refuse(cmd.status, code);
    auto target = MakeSharedInPlace<TrackPathSyncTarget>(RtSharedPtr<MasterSource>(source), cmd.slaveSyncPath.Count());
    if (!PrepareGearInSyncTarget(cmd, *target)) return;
    PostGearInRequest(cmd, RtSharedPtr<SyncTarget>(target));
}

void TrackMotionPlanner::PlanGearInWithMasterMover(GearInOnTrackCommand& cmd) {
    if (!CheckGearInCommand(cmd)) return;
    if (!cmd.masterMover) return Refuse(cmd.status, kErrSyncMissing);
    double masterSync = cmd.masterSynPos;
    if (cmd.masterDirection != kDirectionNonModulo) {
        if (!std::isfinite(cmd.masterModTol) || cmd.masterModTol < 0.0 || !cmd.masterTrack ||
            !cmd.masterTrack->IsLoop())
            return Refuse(cmd.status, kErrBadTrackTarget);
        if (cmd.masterDirection > kDirectionNegative) return Refuse(cmd.status, kErrUnknownDirection);
        // The modulo target is resolved once, from where the master is at this moment; masterSync
        // receives the result and replaces the commanded position.
        const MotionSummary m = cmd.masterMover->Summary();
        const int32_t code = ModuloTarget(m.position, cmd.masterSynPos, cmd.masterDirection,
                                          cmd.masterTrack->Length(), cmd.masterTurns, cmd.masterModTol, masterSync);
        if (code != 0) return Refuse(cmd.status, code);
    } else {
        // Without a modulo direction the position is taken as given, so turns or a tolerance would
        // have no meaning and are refused instead of ignored.
        if (cmd.masterTurns != 0) return Refuse(cmd.status, kErrTurnsWithoutModulo);
        if (cmd.masterModTol != 0.0) return Refuse(cmd.status, kErrBadTrackTarget);
    }
    LinkResult link = LinkMaster(*couplingNode_, cmd.masterMover->GetCouplingNode());
    if (!link.ok) return Refuse(cmd.status, static_cast<int32_t>(link.error));
    if (!std::isfinite(masterSync)) return Refuse(cmd.status, kErrBadTrackTarget);
    auto view = MakeSharedInPlace<PlannerMasterView>(cmd.masterMover);
    auto source = MakeSharedInPlace<MoverMasterSource>(RtSharedPtr<IMasterPlannerView>(view),
                                                       static_cast<Subscription&&>(link.subscription), cmd.masterTrack,
                                                       masterSync);
    // Following needs the concrete mover source and the view, because that target also reads the
    // master's route. Otherwise the plain path target is enough and sees only the master's
    // setpoint.
    if (cmd.followMover) {
        auto target = MakeSharedInPlace<MasterMoverTrackTarget>(source, RtSharedPtr<IMasterPlannerView>(view),
                                                                cmd.slaveSyncPath.Count());
        if (!PrepareGearInSyncTarget(cmd, *target)) return;
        return PostGearInRequest(cmd, RtSharedPtr<SyncTarget>(target));
    }
    auto target = MakeSharedInPlace<TrackPathSyncTarget>(RtSharedPtr<MasterSource>(source), cmd.slaveSyncPath.Count());
    if (!PrepareGearInSyncTarget(cmd, *target)) return;
    PostGearInRequest(cmd, RtSharedPtr<SyncTarget>(target));
}

// The ring has to be filled first, since the slave position is resolved along it. The resolved
// track id is then turned back into a handle from the same ring before the target accepts the
// position.
bool TrackMotionPlanner::PrepareGearInSyncTarget(GearInOnTrackCommand& cmd, TrackPathSyncTarget& target) {
    for (const auto& t : cmd.slaveSyncPath)
        if (!target.ring.AppendLinkedTrack(t)) {
            Refuse(cmd.status, kErrBadTrackTarget);
            return false;
        }
    const MotionSummary s = Summary();
    // With no slave sync track given, -1 is passed in place of a track id.
    const int32_t to = cmd.slaveSyncTrack ? cmd.slaveSyncTrack->Id() : -1;
    const RingTarget r = ResolveRingTarget(target.ring, {s.position, s.trackId}, {cmd.slaveSyncPosition, to},
                                           cmd.slaveDirection, cmd.slaveTurns, cmd.slaveModTol);
    if (r.code != 0) {
        Refuse(cmd.status, r.code);
        return false;
    }
    const RtSharedPtr<IRouteTrack> track = target.ring.FindById(r.trackId);
    if (!track) {
        Refuse(cmd.status, kErrSyncMissing);
        return false;
    }
    const int32_t code = target.SetSlaveSyncPosition(track, r.position);
    if (code < 0) {
        Refuse(cmd.status, code);
        return false;
    }
    return true;
}

void TrackMotionPlanner::PostGearInRequest(GearInOnTrackCommand& cmd, RtSharedPtr<SyncTarget> target) {
    TrackPlannerRequest r;
    // The request's route is made from the current track alone; the tracks towards the master are
    // held by the sync target.
    MakeRoute(CurrentTrack(), {}, r.route);
    if (!RegisterRoute(r.route, cmd.status)) {
        // The request is dropped here, so its entries are released first. The status was already
        // handed to RegisterRoute.
        for (RouteEntry& e : r.route) ReleaseRouteEntry(e);
        return;
    }
    r.syncTarget = static_cast<RtSharedPtr<SyncTarget>&&>(target);
    r.syncTolerance = cmd.syncTolDist;
    r.allowedSyncDirection = cmd.allowedSlaveSyncDir;
    PostCommand(r, kRequestGearIn, cmd);
}

bool TrackMotionPlanner::StartGearInJob(TrackPlannerRequest& request, int64_t t) {
    auto job = MakeSharedInPlace<TrackSyncJob>(static_cast<RtSharedPtr<SyncTarget>&&>(request.syncTarget));
    TrackSyncRequest q;
    // From here on q owns the route entries and request.route must not be used again, which is why
    // the failure branch releases q.job.tracks.
    q.job.tracks = static_cast<RtVector<RouteEntry>&&>(request.route);
    q.job.V = request.limits.V;
    q.job.A = request.limits.A;
    q.job.D = request.limits.D;
    q.job.J = request.limits.J;
    q.job.gap = request.gap;
    q.job.gapMode = request.gapMode;
    q.job.status = request.moveStatus;
    q.syncTolerance = request.syncTolerance;
    q.allowedDirection = request.allowedSyncDirection;
    // Init runs only when PrepareFromPrevious succeeded. Until both have passed, no planner member
    // is assigned, so a failure leaves the active job, gap and dynamics as they were.
    if (!job->PrepareFromPrevious(*activeJob_, q, t, &logger_) || !job->Init(*activeJob_, q, &logger_)) {
        for (RouteEntry& e : q.job.tracks) ReleaseRouteEntry(e);
        return false;
    }
    routeTarget_ = {0.0, 0};
    // The gap must be adopted before Start, which is given gap_. The old job is still needed by
    // TakeOver, so SwitchActiveJob comes last.
    AdoptGap(request.gap);
    job->TakeOver(*activeJob_, 0);
    // Permission for both directions counts as forward; only a purely negative permission selects
    // the reverse boxes for motion and halt.
    const bool forward = request.allowedSyncDirection != kSyncOnlyNegative;
    const LimitBox box = MotionBox(request.limits, forward);
    job->Start(t, q.syncTolerance, q.job.tracks, box, gap_, request.allowedSyncDirection, q.job.status,
               BuildHaltLimitBox(forward));
    dynamics_ = request.limits;
    gapMode_ = request.gapMode;
    dynamicsMode_ = request.dynamicsMode;
    SwitchActiveJob(job);
    return true;
}
