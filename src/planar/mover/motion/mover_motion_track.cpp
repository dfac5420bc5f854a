// The track commands of the motion object (preparation task) and the cycle's
// track steps (execution task): a join is a free move to the track followed
// by the hand-over to the track planner, a leave the planner's release
// followed by a free move; the on-track commands go to the track planner with
// the mover's path dynamics.
#include <cmath>
#include <limits>
#include <numbers>

#include "planar/common/composite_command_status.h"
#include "planar/motion/track/sync/gear_in_on_track.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/motion/mover_motion.h"
#include "runtime/util/format.h"

namespace {
namespace mover_track_detail {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNaNTrack = std::numeric_limits<double>::quiet_NaN();

// The 0x98... codes have the top bit set, so the cast makes them negative, the form in which a
// failure is told from success elsewhere.
void Refuse(const CommandRef& command, uint32_t code, StatusDetail detail) {
    command.CompleteWithDetail(int32_t(code), detail);
}

// A pose carries its direction as cosine c and sine s. The result lies between -pi and pi and
// holds no whole turns: c = 0, s = 1 gives pi/2. Callers that need turns add them.
double AngleOf(const Pose2D& p) { return std::atan2(p.s, p.c); }

}  // namespace mover_track_detail
}  // namespace

using namespace mover_track_detail;

// target_ refers to the owner's logger pointer, so a logger set or cleared later takes effect here
// without further notice. The finished line goes on as an argument of "%s", so a percent sign in
// it is not read as a format again.
void ForwardingLogger::Log(uint32_t type, const char* format, ...) {
    if (!target_) return;
    char line[512];
    va_list args;
    va_start(args, format);
    FormatToBufferV(line, sizeof line, format, args);
    va_end(args);
    target_->Log(type, "%s", line);
}

// log is declared before planner and so is built first; the planner's maker can be given it here.
MoverTrackLink::MoverTrackLink(McLogger* const& logger) : log(logger), planner(MakeTrackMotionPlanner(log)) {}
// Defined here because the header only declares TrackMotionPlanner; this file sees the full type.
MoverTrackLink::~MoverTrackLink() = default;

TrackMotionPlanner& CMoverMotion::TrackPlanner() { return *track_.planner; }

// The cast moves the callable into place. LeaveTrack calls it when onTrack is not the track the
// planner is on.
void CMoverMotion::SetTrackResolver(RtCallable<RtSharedPtr<IMoverTrack>(const RtSharedPtr<IRouteTrack>&)> resolve) {
    track_.resolve = static_cast<RtCallable<RtSharedPtr<IMoverTrack>(const RtSharedPtr<IRouteTrack>&)>&&>(resolve);
}

// ---- helpers ----------------------------------------------------------------------

void CMoverMotion::ReleaseTrackUse() {
    // The handle is moved out under the lock and the track called after it, so the spin lock is
    // not held across the track's code. A second call finds the handle empty and does nothing,
    // which keeps one release per held use.
    RtSharedPtr<IMoverTrack> held;
    {
        RtSpinLockGuard guard(track_.use.lock);
        held = static_cast<RtSharedPtr<IMoverTrack>&&>(track_.use.track);
        track_.use.track.Reset();
    }
    if (held) held->ReleaseUse();
}

// Compares identity, not track ids. Join and leave ask this first so that a use already held is
// neither reserved twice nor given back on their error paths.
bool CMoverMotion::HoldsTrackUse(const IMoverTrack& track) {
    RtSpinLockGuard guard(track_.use.lock);
    return track_.use.track.Get() == &track;
}

// Stores a use the caller has already reserved; it does not call ReserveUse itself. A use still
// held from before is given back, again outside the lock.
void CMoverMotion::TakeTrackUse(const RtSharedPtr<IMoverTrack>& track) {
    RtSharedPtr<IMoverTrack> previous;
    {
        RtSpinLockGuard guard(track_.use.lock);
        previous = static_cast<RtSharedPtr<IMoverTrack>&&>(track_.use.track);
        track_.use.track = track;
    }
    if (previous) previous->ReleaseUse();
}

// Accepts mode 102 alone: the rotated mode 107 and the adopting mode 108 are refused too. On false
// the command is already completed, so callers just return.
bool CMoverMotion::CheckOnTrackMode(const CommandRef& command) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode == kModeOnTrack) return true;
    Refuse(command, kErrMotionWrongMode, WrongModeDetail(mode));
    return false;
}

// The planner is given one curve acceleration, taken from X in ResolveTrackDynamics, so a
// curve-limited move has a valid bound only if Y has the same limit. The comparison is exact. The
// parameter reader's scope ends before the refusal and the log line.
bool CMoverMotion::RequireEqualMaxAccelerationXY(const CommandRef& command) {
    double ax, ay;
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        ax = dynamics->Max(MoverDynamicsParameters::kX).a;
        ay = dynamics->Max(MoverDynamicsParameters::kY).a;
    }
    if (ax == ay) return true;
    Refuse(command, kErrUnequalMaxAcceleration, FailedDetail());
    if (logger_) logger_->Log(kLogTypeWarning, "Rejected command: Maximum acceleration limits in X and Y must be equal.");
    return false;
}

// Works in place on limits. Defaults are filled in before the clamp, so a default above the
// maximum is cut down as well. With bound set, the planner also gets the curve acceleration; the
// gear-ins and the halt pass false and leave it as it was.
void CMoverMotion::ResolveTrackDynamics(DynamicsLimits& limits, bool bound) {
    ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
    DynamicsBlock b{limits.V, limits.A, limits.D, limits.J};
    dynamics->ResolveDefaultPathDynamicsXY(b);
    dynamics->ClampToMaxPathDynamicsXY(b);
    limits = {b.v, b.a, b.d, b.j};
    if (bound) track_.planner->SetCurveAcceleration(dynamics->Max(MoverDynamicsParameters::kX).a);
}

// ---- join and leave ---------------------------------------------------------------

void CMoverMotion::JoinTrack(CommandRef command, const RtSharedPtr<IMoverTrack>& track,
                             const RtSharedPtr<DynLimit>& limit, uint8_t useOrientation) {
    // Everything that can refuse the join without side effects is checked first; nothing is
    // reserved until ReserveUse below.
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (r.mode != kModeFree) return Refuse(command, kErrMotionWrongMode, WrongModeDetail(r.mode));
    // A running C move blocks a join that wants the orientation, unless C already belongs to the
    // path planner.
    if (useOrientation && IsBusy(CPlanner()) && r.c != kAssignPath) return Refuse(command, kErrMotionBusy, FailedDetail());
    if (!track) return Refuse(command, kErrNoTrack, FailedDetail());
    if (track->OperationMode() == kRouteTrackDisabled) return Refuse(command, kErrTrackUninitialized, FailedDetail());
    // With XY assigned to the single-coordinate planner, the path planner's pose is not the one in
    // charge, so the position comes from xyc_.
    const PartPose at = r.xy == kAssignSingle ? xyc_->GetPosition() : xyPlanner_->Pose();
    const double x = track->NearestPosition(at.x, at.y, at.frameId);
    // A NaN, infinite or negative coordinate means there is no usable point on the track.
    if (!std::isfinite(x) || x < 0.0) return Refuse(command, kErrNotOnTrackPath, FailedDetail());

    // Two parts report to the user's command: part 1 is the free move to the track, part 0 the
    // hand-over that FinishJoin completes.
    const RtSharedPtr<CompositeCommandStatus> composite = MakeCompositeCommandStatus(2);
    composite->SetParent(command);
    const RtSharedPtr<PlanarCommandStatus> shared(composite);
    const Pose2D pose = track->PoseAt(x);
    // The free move ends at the track's own pose at x, in the track's part frame, so that
    // FinishJoin can compare the two.
    PathTarget target;
    target.x = pose.x;
    target.y = pose.y;
    target.partId = track->PartId();
    target.c = AngleOf(pose);
    target.limit = limit;
    target.useOrientation = useOrientation;
    target.direction = kDirectionShortestWay;
    target.turns = 0;

    if (track_.planner->OnTrack()) return Refuse(command, kErrMotionWrongMode, FailedDetail());
    if (track->OperationMode() == kRouteTrackDisabled) return Refuse(command, kErrTrackUninitialized, FailedDetail());
    // Remembered so that a failed start gives back just a use reserved by this call.
    const bool held = HoldsTrackUse(*track);
    if (!held) {
        const int32_t code = track->ReserveUse();
        if (code != 0) return Refuse(command, uint32_t(code), FailedDetail());
    }
    const MotionResult started = StartPathMove(target, r.c, CommandRef(shared, 1));
    if (!started.accepted) {
        if (!held) track->ReleaseUse();
        // The failure goes through part 1, since the composite now stands between the move and the
        // user's command.
        return CommandRef(shared, 1).CompleteWithDetail(started.code, started.detail);
    }
    if (!held) {
        TakeTrackUse(track);
    }
    // FinishJoin reads these three fields, so they are filled before the mode that leads the cycle
    // to it is posted.
    track_.joinTrack = track;
    track_.joinCoordinate = x;
    track_.joinCommand = CommandRef(shared, 0);
    PostMode(kModeJoiningTrack);
}

void CMoverMotion::LeaveTrack(CommandRef command, const PathTarget& target) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (!CheckModeForPathCommand(kModeOnTrack, target, r.c, command)) return;
    TrackMotionPlanner& planner = *track_.planner;
    const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack();
    if (!planner.OnTrack() || !current) return Refuse(command, kErrMotionWrongMode, FailedDetail());
    // The planner must be at rest with nothing queued, because the start pose of the free move is
    // read from it below.
    if (planner.Busy() || planner.Pending()) return Refuse(command, kErrMotionBusy, FailedDetail());
    // onTrack is the track of the last join. If the planner has since gone from track A to B, the
    // route tracks differ and the resolver is asked for B. If that yields nothing either, the
    // leave goes on without a reserved use.
    RtSharedPtr<IMoverTrack> track = track_.onTrack;
    if (track && track->RouteTrack().Get() != current.Get()) track.Reset();
    if (!track && track_.resolve) track = track_.resolve(current);
    bool reserved = false;
    if (track) {
        const bool held = HoldsTrackUse(*track);
        if (!held) {
            const int32_t code = track->ReserveUse();
            if (code != 0) return Refuse(command, uint32_t(code), FailedDetail());
            reserved = true;
        }
    }
    // Undoes a reservation made by this call, and leaves one held from before alone.
    auto giveBack = [&] {
        if (reserved) track->ReleaseUse();
    };

    const Pose2D pose = planner.MotionState().pose;
    double c = AngleOf(pose);
    // With C under the single-coordinate planner, its held position is the true orientation, not
    // the direction of the track.
    if (r.c == kAssignSingle) c = CPlanner().GetHoldState().position;
    const PartPose start{pose.x, pose.y, uint32_t(current->PartId()), c};

    // Part 0 is the end of the leave, completed in FinishLeave, part 1 the free move, and part 2
    // the planner's release of the mover.
    const RtSharedPtr<CompositeCommandStatus> composite = MakeCompositeCommandStatus(3);
    composite->SetParent(command);
    const RtSharedPtr<PlanarCommandStatus> shared(composite);
    // The XY planner has to stand at the track pose before StartPathMove can plan from there. From
    // here on, a failure must also undo this placement.
    const PlanarCommandResult placed = xyPlanner_->StartXYTargetMove(lastCycleTime_, start, target.useOrientation != 0);
    if (!placed.ok) {
        giveBack();
        return CommandRef(shared, 1).CompleteWithDetail(int32_t(placed.code), placed.Detail());
    }
    const MotionResult started = StartPathMove(target, r.c, CommandRef(shared, 1));
    if (!started.accepted) {
        CommandRef(shared, 1).CompleteWithDetail(started.code, started.detail);
        // Drops the XY reservations that go with the placement above, then the use of the track.
        ReleaseXyReservations();
        giveBack();
        return;
    }
    {
        // Mode and job are written under one lock, so the cycle that takes mode 104 also finds the
        // job. An update already pending keeps its other fields; without one, the record starts
        // from zeros, which keep the current values.
        RtSpinLockGuard guard(pending_.lock);
        if (!pending_.valid) pending_.record = kEmptyModeRecord;
        pending_.record.mode = kModeLeavingTrack;
        pending_.valid = 1;
        track_.leaveJob = CommandRef(shared, 2);
    }
    track_.leaveCommand = CommandRef(shared, 0);
    // The reservation becomes the held use, which FinishLeave or an abort gives back.
    if (reserved) {
        TakeTrackUse(track);
    }
}

// ---- on-track commands ------------------------------------------------------------

void CMoverMotion::MoveOnTrack(MoveOnTrackCommand& cmd) {
    if (!CheckOnTrackMode(cmd.status)) return;
    // Checked before the dynamics are resolved, so a refused command leaves the planner's curve
    // acceleration untouched.
    if (cmd.dynMode == kDynamicsModeCurveLimited && !RequireEqualMaxAccelerationXY(cmd.status)) return;
    ResolveTrackDynamics(cmd.limits, true);
    track_.planner->PlanMoveOnTrack(cmd);
}

void CMoverMotion::MoveOnTrackVelocity(MoveOnTrackVelocityCommand& cmd) {
    if (!CheckOnTrackMode(cmd.status)) return;
    if (cmd.dynMode == kDynamicsModeCurveLimited && !RequireEqualMaxAccelerationXY(cmd.status)) return;
    ResolveTrackDynamics(cmd.limits, true);
    // Compared after the limits are resolved, so V is the clamped value. With V = 2, a target of
    // -3 becomes -2: the sign, and so the direction, is kept. A non-finite target is passed on
    // unchanged.
    const double v = cmd.targetVelocity;
    if (std::isfinite(v) && std::fabs(v) > cmd.limits.V) {
        if (logger_) logger_->Log(kLogTypeWarning, "Reduced target velocity to V value of constraint (%.3f).", v);
        cmd.targetVelocity = std::copysign(cmd.limits.V, v);
    }
    track_.planner->PlanMoveOnTrackVelocity(cmd);
}

void CMoverMotion::LeaveSystemAt(LeaveSystemAtCommand& cmd) {
    if (!CheckOnTrackMode(cmd.status)) return;
    if (cmd.dynMode == kDynamicsModeCurveLimited && !RequireEqualMaxAccelerationXY(cmd.status)) return;
    ResolveTrackDynamics(cmd.limits, true);
    track_.planner->PlanLeaveSystemAt(cmd);
}

void CMoverMotion::GearInPosOnTrackWithMasterMover(GearInOnTrackCommand& cmd) {
    if (!CheckOnTrackMode(cmd.status)) return;
    // False leaves the planner's curve acceleration as it was; the same holds for the gear-in to
    // an axis.
    ResolveTrackDynamics(cmd.limits, false);
    track_.planner->PlanGearInWithMasterMover(cmd);
}

void CMoverMotion::GearInPosOnTrack(GearInOnTrackCommand& cmd) {
    if (!CheckOnTrackMode(cmd.status)) return;
    ResolveTrackDynamics(cmd.limits, false);
    track_.planner->PlanGearInWithMasterAxis(cmd);
}

// limits is a copy, so resolving it in place does not reach the caller.
void CMoverMotion::StartAxisSetpointGeneration(CommandRef command, DynamicsLimits limits, int64_t parameter) {
    if (!CheckOnTrackMode(command)) return;
    ResolveTrackDynamics(limits, true);
    // The job's axis plans with the command's dynamics, not the last move's.
    track_.planner->PostAxisSetpointRequest(command, parameter, limits);
}

void CMoverMotion::HaltOnTrack(CommandRef command, const DynamicsLimits& limits) {
    if (!CheckOnTrackMode(command)) return;
    // The caller's limits are const, so the defaults and the clamp go into a copy.
    DynamicsLimits l = limits;
    ResolveTrackDynamics(l, false);
    track_.planner->RequestTrackHalt(l, 0, command);
}

void CMoverMotion::AdoptTrackOrientation(CommandRef command, const RtSharedPtr<DynLimit>& limit, uint16_t direction,
                                         int32_t turns) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (r.mode != kModeOnTrack && r.mode != kModeOnTrackRotated && r.mode != kModeAdoptingTrackOrientation) {
        return Refuse(command, kErrMotionWrongMode, WrongModeDetail(r.mode));
    }
    // C already follows the path on the track, so there is nothing to turn and the command is done
    // at once.
    if (r.mode == kModeOnTrack && r.c == kAssignPath) return command.SetState(kCommandDone, 0);
    TrackMotionPlanner& planner = *track_.planner;
    if (planner.Busy() || planner.Pending()) return Refuse(command, kErrMotionBusy, FailedDetail());
    int64_t turnCount;
    double current;
    {
        // Turn count and position are read under one lock so that they belong together. Two turns
        // and a held position of 0.5 give 4 pi + 0.5, about 13.07, an angle that does not jump at
        // the turn.
        RtSpinLockGuard guard(turnLock_);
        turnCount = turnCount_;
        current = double(turnCount) * kTwoPi + CPlanner().GetHoldState().position;
    }
    // The track's own orientation: the planner's C less the mover's offset.
    const double trackC = AngleOf(planner.MotionState().pose) - planner.COffset();
    double target = trackC;
    // Direction and turns are resolved against the multi-turn angle; target comes back on the same
    // scale.
    const uint32_t code = ResolveCTarget(current, trackC, direction, turns, target);
    if (code != 0) return Refuse(command, code, FailedDetail());
    RtSharedPtr<DynLimit> limits;
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        // A clone is composed, so neither the user's limit nor the set's shared default is
        // changed.
        RtSharedPtr<DynLimit> copy = limit ? limit->Clone() : dynamics->defaultCoordinateDynLimit->Clone();
        limits = dynamics->ComposeCoordinateMoveDynLimit(static_cast<RtSharedPtr<DynLimit>&&>(copy));
    }
    // The turns added above are taken out again: with two turns, a target of 13.5 is commanded as
    // about 0.93. The mode is posted only if CommandC returns true; the command has been moved
    // away by then and must not be used here.
    if (xyc_->CommandC(target - double(turnCount) * kTwoPi, kXycAbsolute, limits, std::move(command))) {
        PostModeAndAssignments(kModeAdoptingTrackOrientation, kAssignPath, 0);
    }
}

// ---- cycle ------------------------------------------------------------------------

void CMoverMotion::TakePendingLeaveJob(uint16_t pendingMode) {
    // The job is moved out under the lock that LeaveTrack wrote it under, and the member emptied,
    // so it is handed over once. The planner is called after the lock is released.
    if (pendingMode != kModeLeavingTrack) return;
    CommandRef job;
    {
        RtSpinLockGuard guard(pending_.lock);
        job = static_cast<CommandRef&&>(track_.leaveJob);
        track_.leaveJob = CommandRef();
    }
    if (job) track_.planner->RequestLeaveTrack(job);
}

double CMoverMotion::TrackPlannerC() const { return AngleOf(track_.planner->MotionState().pose); }

void CMoverMotion::CollectTrackPlanner() {
    // Fills X, Y and C (indices 0, 1 and 5) and leaves the entries between them alone. C's
    // velocity and acceleration are reported as zero.
    const TrackMotionPlanner& planner = *track_.planner;
    const TrackJobPose& m = planner.MotionState();
    setState_.position[0] = m.pose.x;
    setState_.position[1] = m.pose.y;
    setState_.position[5] = AngleOf(m.pose);
    setState_.velocity[0] = m.vx;
    setState_.velocity[1] = m.vy;
    setState_.velocity[5] = 0.0;
    setState_.acceleration[0] = m.ax;
    setState_.acceleration[1] = m.ay;
    setState_.acceleration[5] = 0.0;
    if (const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack()) setState_.partId = uint32_t(current->PartId());
    setState_.time = lastCycleTime_;
    // NaN marks the push forces of X, Y and C as having no value while the track planner drives
    // the mover.
    for (int i : {0, 1, 5}) pushForce_[i] = pushForceRate_[i] = kNaNTrack;
}

void CMoverMotion::FinishJoin() {
    // Nothing is decided while the free move still runs; the join stays active until a later call.
    if (XyBusy()) return;
    // Track and command are moved out first, so a later call finds no join left to finish.
    const RtSharedPtr<IMoverTrack> track = static_cast<RtSharedPtr<IMoverTrack>&&>(track_.joinTrack);
    track_.joinTrack.Reset();
    const CommandRef join = static_cast<CommandRef&&>(track_.joinCommand);
    track_.joinCommand = CommandRef();
    if (track) {
        const Pose2D point = track->PoseAt(track_.joinCoordinate);
        PartPose at = xyPlanner_->Pose();
        // A track of another part: compared in that part's frame.
        PlanarPosition on{at.x, at.y, at.frameId};
        // On success the position moves to the track part's frame, while C is kept. If it fails,
        // at keeps its old frame and the part check below turns the join down.
        if (environment_ && environment_->ConvertPositionToPart(on, track->PartId())) at = {on.x, on.y, on.frameId, at.c};
        const double dx = at.x - point.x, dy = at.y - point.y;
        // The squared distance is compared, so the tolerance is 1e-4: an offset of 5e-5 in both
        // axes gives 5e-9 and passes, 2e-4 in one axis gives 4e-8 and fails.
        if (dx * dx + dy * dy <= 1e-8 && at.frameId == track->PartId()) {
            const RtSharedPtr<IRouteTrack> route = track->RouteTrack();
            const uint8_t orientation = xyPlanner_->FootprintIsRectangle() ? 1 : 0;
            if (route && track_.planner->ActivateOnTrack(route, track_.joinCoordinate, lastCycleTime_, orientation, at.c)) {
                // Given up only once the track planner has taken the mover; in the failing
                // branches the XY reservations stay.
                ReleaseXyReservations();
                track_.onTrack = track;
                join.SetState(kCommandDone, 0);
                mode_.mode = kModeOnTrack;
            } else if (const FootprintRefusal r = track_.planner->JoinRefusal(); r.code != 0) {
                // A mover on the lane could not stop a gap before the join
                // point: its reservation id, as the track's refusals give it.
                join.CompleteWithDetail(r.code, {r.detailKind | (r.detailValue & 0xFFFFFFFF00000000u),
                                                 uint32_t(r.detailValue & 0xFFFFu)});
                // The mover stands at the join point but was not taken over, so it can be
                // commanded as a free mover again.
                mode_.mode = kModeFree;
            } else {
                join.CompleteWithDetail(int32_t(kErrJoinEndedOffTrack), FailedDetail());
                mode_.mode = kModeFree;
            }
        } else {
            // Not at the join point: the user's command fails instead of
            // staying Active; the mode stays until a Halt.
            join.CompleteWithDetail(int32_t(kErrJoinEndedOffTrack), FailedDetail());
        }
    }
    // Reached after success and failure alike: the use covers the join itself, not the stay on the
    // track.
    ReleaseTrackUse();
}

void CMoverMotion::FinishLeave() {
    if (XyBusy()) return;
    // A release the planner refused has failed the leave; the mover is free
    // now, so the planner lets it go.
    if (track_.planner->OnTrack()) track_.planner->PostErrorStop(0, CommandRef());
    // The use is given back before the command reports done, so a user who reacts to that no
    // longer meets it.
    ReleaseTrackUse();
    track_.leaveCommand.SetState(kCommandDone, 0);
    track_.leaveCommand = CommandRef();
    track_.onTrack.Reset();
    mode_.mode = kModeFree;
}

void CMoverMotion::AbortJoinOrLeave() {
    // Join and leave are both cleared without asking which one runs, so no old command or track is
    // left for a later finish.
    track_.joinCommand.SetState(kCommandAborted, 0);
    track_.joinCommand = CommandRef();
    track_.joinTrack.Reset();
    track_.leaveCommand.SetState(kCommandAborted, 0);
    track_.leaveCommand = CommandRef();
    ReleaseTrackUse();
}

void CMoverMotion::AbortTrackMotion(uint32_t code, const MotionModeRecord& effective, CommandRef slot) {
    const uint16_t mode = effective.mode;
    TrackMotionPlanner& planner = *track_.planner;
    // On the track the XY planner has not followed the mover, so it is set to the track planner's
    // pose. In a join or leave it drives the move itself, and its pose is left alone.
    if (mode == kModeOnTrack || mode == kModeOnTrackRotated || mode == kModeAdoptingTrackOrientation) {
        const Pose2D p = planner.MotionState().pose;
        const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack();
        // Without a current track, the part of the last set state is used.
        const uint32_t part = current ? uint32_t(current->PartId()) : setState_.partId;
        xyPlanner_->SetStandstill({p.x, p.y, part, AngleOf(p)}, 0);
    }
    AbortJoinOrLeave();
    // The slot is passed to the planner if there is something to stop; otherwise it is done at
    // once, so it does not stay open.
    if (planner.OnTrack() || planner.Pending()) {
        planner.PostErrorStop(int32_t(code), slot);
    } else {
        slot.SetState(kCommandDone, 0);
    }
    track_.onTrack.Reset();
}
