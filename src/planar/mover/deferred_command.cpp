// The control request every deferrable mover command passes, and the run
// of the held command when this side takes over control.
#include "planar/mover/planar_mover_core.h"

// True means the command was dealt with here, either stored or completed with an error, and must
// not be run by the caller. False means the caller goes on and executes it now.
bool PlanarMoverCore::DeferUntilControl(DeferredCommandKind kind, const CommandRef& command, DeferredRequest request) {
    // A command that comes while control is already asked for waits too,
    // replacing the held one; the take-over's own executor passes.
    const uint16_t t = transition_.state;
    // takingOver_ is set while ExecuteDeferredCommand runs. An executor that asks here again then
    // gets false even if the transition state has not moved on, instead of storing its own command
    // a second time.
    if ((t != kTransitionControlReleased && t != kTransitionControlRequested) || takingOver_) return false;
    // Tested before anything is replaced, so a refused command leaves the held one and the
    // transition state as they were.
    if (!motion_->IsInStandstillForControl()) {
        command.CompleteWithDetail(kErrControlMoving, FailedDetail());
        return true;
    }
    // Must precede the assignment below, which overwrites the reference through which the old
    // command is told that it was aborted.
    if (deferred_.Held()) deferred_.command.SetState(kCommandAborted, 0);
    if (log_) log_->Log(kLogVerbose, "Requesting control.");
    // No longer following the neighbour's set state.
    motion_->StopExternalSetpointGeneration(CommandRef(), now_);
    deferred_.kind = kind;
    deferred_.command = command;
    deferred_.request = static_cast<DeferredRequest&&>(request);
    transition_.state = kTransitionControlRequested;
    return true;
}

namespace {

// The held request as its kind's alternative; a mismatch aborts the command.
template <class T, class F>
void WithRequest(DeferredRequest& r, const CommandRef& c, F&& run) {
    // Kind and request have to be stored as a matching pair: kDeferHalt with a PathTarget held
    // gives null here and ends in the abort, not in a read of the wrong type.
    if (T* request = std::get_if<T>(&r)) return run(*request);
    c.SetState(kCommandAborted, 0);
}

}  // namespace

// The flag brackets the whole run so that DeferUntilControl lets the executor through. Neither
// this method nor RunDeferredCommand itself clears deferred_.
void PlanarMoverCore::ExecuteDeferredCommand() {
    takingOver_ = 1;
    RunDeferredCommand();
    takingOver_ = 0;
}

void PlanarMoverCore::RunDeferredCommand() {
    // These are references into the held slot, not copies, so deferred_ must stay unchanged until
    // the chosen executor returns.
    const CommandRef& c = deferred_.command;
    DeferredRequest& r = deferred_.request;
    CMoverMotion& m = *motion_;
    using Limit = RtSharedPtr<DynLimit>;
    using Coordinate = SingleCoordinateCommand;
    switch (deferred_.kind) {
        case kDeferSetPosition: return WithRequest<XycPosition>(r, c, [&](XycPosition& p) { SetPosition(c, p); });
        case kDeferHalt: return WithRequest<Limit>(r, c, [&](Limit& l) { m.Halt(c, l); });
        case kDeferHaltOnTrack:
            return WithRequest<DeferredTrackLimits>(r, c, [&](DeferredTrackLimits& a) { m.HaltOnTrack(c, a.limits); });
        case kDeferStartAxisSetpointGeneration:
            return WithRequest<DeferredTrackLimits>(
                r, c, [&](DeferredTrackLimits& a) { m.StartAxisSetpointGeneration(c, a.limits, a.parameter); });
        // DeferUntilControl already stopped the external generation when it stored this command,
        // so only the completion is left to report.
        case kDeferStopExternalSetpointGeneration: return c.SetState(kCommandDone, 0);
        case kDeferStartExternalSetpointGeneration:
            return WithRequest<DeferredExternal>(
                r, c, [&](DeferredExternal& e) { m.StartExternalSetpointGeneration(c, e.mode, e.time, CommandRef()); });
        case kDeferPushX: return WithRequest<PushCommand>(r, c, [&](PushCommand& p) { m.PushX(c, p); });
        case kDeferMoveC: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveC(c, a); });
        case kDeferMoveB: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveB(c, a); });
        case kDeferMoveA: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveA(c, a); });
        case kDeferMoveZ: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveZ(c, a); });
        case kDeferMoveY: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveY(c, a); });
        case kDeferMoveX: return WithRequest<Coordinate>(r, c, [&](Coordinate& a) { m.MoveX(c, a); });
        case kDeferAdoptTrackOrientation:
            return WithRequest<DeferredAdopt>(
                r, c, [&](DeferredAdopt& a) { m.AdoptTrackOrientation(c, a.limit, a.direction, a.turns); });
        case kDeferMoveOnTrackVelocity:
            // Only the request is passed on, here and for MoveOnTrack; c serves just the abort on
            // a mismatch.
            return WithRequest<MoveOnTrackVelocityCommand>(r, c, [&](MoveOnTrackVelocityCommand& v) { m.MoveOnTrackVelocity(v); });
        case kDeferMoveOnTrack:
            return WithRequest<MoveOnTrackCommand>(r, c, [&](MoveOnTrackCommand& v) { m.MoveOnTrack(v); });
        case kDeferLeaveTrack: return WithRequest<PathTarget>(r, c, [&](PathTarget& t) { m.LeaveTrack(c, t); });
        case kDeferJoinTrack:
            return WithRequest<DeferredJoin>(r, c, [&](DeferredJoin& j) { m.JoinTrack(c, j.track, j.limit, j.useOrientation); });
        case kDeferMoveToPosition: return WithRequest<PathTarget>(r, c, [&](PathTarget& t) { m.MoveToPosition(c, t); });
        case kDeferAddToGroup:
            return WithRequest<RtSharedPtr<PlanarGroupCore>>(r, c, [&](RtSharedPtr<PlanarGroupCore>& g) { JoinGroup(c, g); });
        case kDeferRemoveFromGroup: return LeaveGroup(c);
        case kDeferReset: return ExecuteDeferredReset(c);
        case kDeferDisable: return node_.RequestDisable(c);
        case kDeferEnable: return RequestEnableOnNode(c);
        // An empty slot (kDeferNone) ends here, so a take-over with nothing held runs no executor.
        default: return;
    }
}
