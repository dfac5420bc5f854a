// The mover's hand-overs to and from neighbouring systems: the part it stands
// on, the free hand-over over a transfer area, the leave over an out
// connection and the arrival over an in connection.
#include <cmath>
#include <cstring>

#include "planar/environment/model/environment_model.h"
#include "planar/environment/model/planar_part.h"
#include "planar/environment/parts/coordinate_system.h"
#include "planar/mover/planar_mover_core.h"

namespace {
namespace mover_transition_detail {

constexpr int32_t kErrNoConnection = int32_t(0x98118148u);
constexpr int32_t kErrOtherConnection = int32_t(0x98118151u);
// Together with the neighbour-control code below, this lookup code can leave an enabled mover
// enabled in TrackCurrentPart; other codes from the part lookup disable it.
constexpr int32_t kErrLag = int32_t(0x98114550u);
constexpr int32_t kErrNeighbourControl = int32_t(0x981181BEu);

bool IsTrackMode(uint16_t mode) {
    return mode == kModeOnTrack || mode == kModeOnTrackRotated || mode == kModeAdoptingTrackOrientation;
}

// Looks at the state alone and not at the mover id, so a caller that needs a real partner has to
// test moverId as well, as the finishing step does.
bool PartnerFinishes(const MoverTransitionRecord& r) {
    return r.transitionState == kTransitionFinishing || r.transitionState == kTransitionFinished;
}

// One NaN or infinity in any axis rejects the whole state. Time and part id are not examined;
// FollowPartner resolves the part id separately.
bool IsFiniteState(const MoverSetStateRecord& s) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(s.position[i]) || !std::isfinite(s.velocity[i]) || !std::isfinite(s.acceleration[i]))
            return false;
    return true;
}

// Copies the bit pattern instead of converting the number, so 1.0 becomes 0x3FF0000000000000 and
// not 1. The leave messages carry their doubles this way in a 64-bit value.
uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

}  // namespace mover_transition_detail
}  // namespace

using namespace mover_transition_detail;

// ---- the manager's view ---------------------------------------------------------

EnvironmentMoverStatus MoverEnvironmentEntry::Status() const {
    // One atomic load yields all five fields, so they belong to the same Store call. The acquire
    // pairs with the release there.
    const uint64_t v = status_.load(std::memory_order_acquire);
    EnvironmentMoverStatus s;
    s.ownerId = int32_t(uint32_t(v));
    s.state = uint16_t((v >> 32) & 0xFF);
    // The cast to 16 bits cuts off the moving and standby flags, which sit above the mode at bits
    // 56 and 57.
    s.motionMode = uint16_t(v >> 40);
    s.moving = uint8_t((v >> 56) & 1);
    s.standby = uint8_t((v >> 57) & 1);
    return s;
}

NuxAddress MoverEnvironmentEntry::System() const {
    // The address is a second atomic, so a reader that calls Status and System in turn can get
    // values from two different Store calls.
    const uint64_t v = system_.load(std::memory_order_acquire);
    NuxAddress a;
    std::memcpy(&a, &v, sizeof a);
    return a;
}

void MoverEnvironmentEntry::Store(const EnvironmentMoverStatus& s, const NuxAddress& system) {
    // Bits 0-31 hold the owner id, 32-39 the state, 40-55 the mode, 56 moving, 57 standby. Owner
    // 5, state 4, mode 101, moving gives 0x0100650400000005. The owner goes through uint32_t
    // because a negative id would otherwise sign-extend over the other fields; a state above 255
    // loses its high byte.
    const uint64_t v = uint64_t(uint32_t(s.ownerId)) | (uint64_t(s.state & 0xFF) << 32) |
                       (uint64_t(s.motionMode) << 40) | (uint64_t(s.moving & 1) << 56) |
                       (uint64_t(s.standby & 1) << 57);
    status_.store(v, std::memory_order_release);
    uint64_t a;
    // This copies 8 bytes out of the address and System copies sizeof(NuxAddress) back into one,
    // so the pair needs that type to be exactly 8 bytes long.
    std::memcpy(&a, &system, sizeof a);
    system_.store(a, std::memory_order_release);
}

// ---- registration ------------------------------------------------------------------

void PlanarMoverCore::AttachEnvironmentCore(const RtSharedPtr<NeighborSystemManager>& manager) {
    // A null manager changes nothing: the mover stays attached where it was.
    if (!manager) return;
    if (!transition_.entry) transition_.entry = MakeSharedInPlace<MoverEnvironmentEntry>();
    RtSharedPtr<NeighborSystemManager> previous = transition_.manager.Lock();
    // The one entry object is reused for every manager, so it is taken out of the old manager
    // before the new one gets it. Attaching to the same manager again skips the detach.
    if (previous && previous.Get() != manager.Get()) previous->DetachMover(transition_.entry.Get());
    // Filled before the manager receives the entry, so its first read already finds this mover's
    // current values.
    PublishEntry();
    manager->AttachMover(RtSharedPtr<IEnvironmentMover>(transition_.entry));
    // Held weakly: the mover does not keep the manager alive, and each cycle has to lock the
    // pointer and cope with null.
    transition_.manager = RtWeakPtr<NeighborSystemManager>(manager);
}

void PlanarMoverCore::PublishEntry() {
    if (!transition_.entry) return;
    EnvironmentMoverStatus s;
    s.ownerId = int32_t(ownerId_);
    s.state = node_.State();
    s.motionMode = motion_->GetEffectiveModeRecord().mode;
    // The condition groups as (moving or held) ? 1 : 0, so a mover at rest that still holds a
    // deferred command is reported as moving.
    s.moving = motion_->IsMoving() || deferred_.Held() ? 1 : 0;
    NuxAddress system{};
    const uint16_t t = transition_.state;
    // StepIdle selects a transfer even when nothing is going on, so a held transfer alone is no
    // sign of a transition. The address stays zero until the state has left none and idle.
    if (t != kTransitionNone && t != kTransitionIdle && transition_.transfer) system = transition_.transfer->Address();
    transition_.entry->Store(s, system);
}

// ---- positions ---------------------------------------------------------------------

PlanarMoverCore::TransitionPosition PlanarMoverCore::PositionForTransition() {
    // An enabled mover is judged by its set position; in other states the set value need not match
    // where it stands, so the hardware's actual position is used.
    if (node_.State() == kPlanarEnabled) {
        const MoverSetState& set = motion_->SetState();
        return {set.position[0], set.position[1], set.partId};
    }
    const HardwareActualState a = hardware_->GetActualState();
    return {a.position[0], a.position[1], uint32_t(a.partId)};
}

// Two separate answers: `found` says the transfer's part exists in the model, the return value
// says the distance could be computed. With found true and a false return, `distance` must not be
// used.
bool PlanarMoverCore::TransferDistance(const TransitionPosition& p, double& distance, bool& found) {
    found = false;
    if (!transition_.transfer || !environment_) return false;
    const ModelPartLookup part = environment_->FindPart(transition_.transfer->PartId());
    if (part.code != 0 || !part.part) return false;
    found = true;
    return part.part->DistanceToStators({p.x, p.y, p.partId}, distance) == 0;
}

void PlanarMoverCore::TrackCurrentPart() {
    if (!environment_ || hardware_->IsSimulation()) return;
    const uint16_t state = node_.State();
    uint32_t partId = 0;
    // During an arrival the set state names the part even before the mover is enabled. Disabled
    // and error states go by the hardware; the remaining states return early and keep the part
    // attached so far.
    if (state == kPlanarEnabled || transition_.in) {
        partId = motion_->SetState().partId;
    } else if (state == kPlanarDisabled || state == kPlanarError) {
        partId = uint32_t(hardware_->GetActualState().partId);
    } else {
        return;
    }
    const ModelPartLookup part = environment_->FindPart(partId);
    if (part.code == 0 && part.part) {
        node_.AttachPart(&part.part->Node());
        const uint16_t t = transition_.state;
        // The system node goes away only when no transition and no connection is left. Otherwise
        // the transfer area takes precedence over the out connection's transfer.
        if ((t == kTransitionNone || t == kTransitionIdle) && !transition_.out && !transition_.in) {
            node_.DetachSystemNode();
        } else if (transition_.transfer) {
            node_.AttachSystemNode(&transition_.transfer->Node());
        } else if (transition_.out && transition_.out->transfer) {
            node_.AttachSystemNode(&transition_.out->transfer->Node());
        }
        return;
    }
    // A lookup can succeed and still carry no part; that case gets its own code so that RaiseError
    // is not called with 0.
    const int32_t code = part.code != 0 ? part.code : int32_t(kErrUnusableFrame);
    if (state == kPlanarEnabled) {
        if (log_) log_->Log(kLogTypeError, "Wrong part (physical area id) from hardware (error ID : 0x%08x).", code);
        // The neighbour-control code is tolerated except after this mover has released control. In
        // the active state it keeps the target enabled; in the control-released state the same
        // code disables the mover.
        const bool keepEnabled = code == kErrLag || (code == kErrNeighbourControl &&
                                                     transition_.state != kTransitionControlReleased);
        node_.RaiseError(code, keepEnabled ? kTargetEnabled : kTargetDisabled);
    }
    node_.DetachPart();
}

// ---- the cycle's step ----------------------------------------------------------------

void PlanarMoverCore::StepTransition() {
    MoverTransition& t = transition_;
    const RtSharedPtr<NeighborSystemManager> manager = t.manager.Lock();
    // Without a manager or an environment the state machine falls back to none, but the entry is
    // still published so that its readers do not keep an old transition address.
    if (!manager || !environment_) {
        t.state = kTransitionNone;
        PublishEntry();
        return;
    }
    // Both steps come before the switch because they can set the state to idle or taken over,
    // which the switch then acts on in the same cycle. A leave that StepArrival requests becomes
    // pending in the next cycle's StepLeaveSystem.
    const bool leaving = StepLeaveSystem();
    const bool arriving = StepArrival();
    NuxAddress address{};
    if (t.transfer) address = t.transfer->Address();
    const MoverTransitionRecord partner = manager->TakeMoverRecord(address, TransitionMoverId());
    const TransitionPosition p = PositionForTransition();
    const uint16_t mode = motion_->GetEffectiveModeRecord().mode;
    // Counterpart of the request test in StepIdle, with the hysteresis on the other side. If the
    // distance were 10 and the hysteresis 1, a request would need less than 9 and finishing more
    // than 11, so jitter around 10 does not toggle the state. Part id 0 is not treated as far.
    const bool far = [&] {
        double d = 0.0;
        bool found = false;
        return p.partId != 0 && TransferDistance(p, d, found) && d - kTransferHysteresis > kTransferDistance;
    }();
    const auto transferMissing = [&] {
        double d = 0.0;
        bool found = false;
        TransferDistance(p, d, found);
        return !found;
    };
    const auto verbose = [&](const char* text) {
        if (log_) log_->Log(kLogVerbose, "%s", text);
    };
    switch (t.state) {
        case kTransitionNone:
        // State 3 is handled like none: it is reset to idle and the idle step runs in the same
        // cycle.
        case 3:
            t.state = kTransitionIdle;
            t.partnerId = 0;
            [[fallthrough]];
        case kTransitionIdle: StepIdle(*manager, p, leaving, arriving, IsTrackMode(mode)); break;
        case kTransitionRequested:
            t.partnerId = partner.moverId;
            // The request is answered once a real partner reports that it has released control;
            // until then the record is republished each cycle with the partner id last seen.
            if (partner.transitionState == kTransitionControlReleased && partner.moverId != 0) {
                if (log_) log_->Log(kLogVerbose, "Transition active with partner mover 0x%08x.", partner.moverId);
                t.state = kTransitionActive;
            }
            break;
        case kTransitionControlReleased:
            if (leaving || arriving || IsTrackMode(mode)) break;
            // False means the transfer's part is not in the model. The entry is published then,
            // but no record, and the state is kept.
            if (!StepControlReleased(partner, p)) return PublishEntry();
            break;
        case kTransitionControlRequested:
            // Control passes when the partner has released it and this mover no longer runs on
            // external setpoints, so two sources do not command it at once.
            if (partner.transitionState != kTransitionControlReleased || mode == kModeExternalSetpoints) break;
            verbose("Took over control.");
            if (t.joinGroup && manager->group) JoinGroup(CommandRef(), manager->group);
            ExecuteDeferredCommand();
            t.state = kTransitionActive;
            // Cleared after execution, because a held command counts as moving in PublishEntry and
            // blocks the release of control in the active state.
            deferred_.Clear();
            break;
        case kTransitionActive:
            if (transferMissing()) return PublishEntry();
            if (far) {
                verbose("Transition finishing, maximal distance to transfer area reached.");
                t.state = kTransitionFinishing;
                break;
            }
            if (PartnerFinishes(partner)) FinishOnRequest();
            // The state is tested again because FinishOnRequest may just have set it to finishing.
            // Control is given up only at rest and with no deferred command waiting.
            if (t.state == kTransitionActive && partner.transitionState == kTransitionControlRequested &&
                !motion_->IsMoving() && !deferred_.Held()) {
                verbose("Released control.");
                t.state = kTransitionControlReleased;
            }
            break;
        case kTransitionFinishing:
            // Both sides must have reached finishing before either is finished. The id test keeps
            // a record without a mover from counting as the partner's answer.
            if (partner.moverId != 0 && PartnerFinishes(partner)) {
                verbose("Transition finished.");
                t.state = kTransitionFinished;
            }
            break;
        case kTransitionTakenOver:
            if (transferMissing()) return PublishEntry();
            if (far) {
                verbose("Transition done.");
                t.state = kTransitionIdle;
                t.partnerId = 0;
            }
            // Returns past the record step: after an arrival over a connection the mover waits to
            // get clear of the transfer area without sending a transition record.
            return PublishEntry();
        case kTransitionFinished:
            if (mode == kModeExternalSetpoints) break;
            // The join flag is the partner's `grouped` value that FollowPartner stored, so group
            // membership carries over to the mover that takes its place.
            if (t.joinGroup && node_.State() == kPlanarEnabled && manager->group) JoinGroup(CommandRef(), manager->group);
            verbose("Transition done.");
            t.partnerId = 0;
            t.state = kTransitionIdle;
            break;
        default: break;
    }
    // Idle sends no record. If the record cannot be built or delivered, the transition is dropped
    // to idle here.
    if (t.state != kTransitionNone && t.state != kTransitionIdle && !PublishTransitionRecord()) {
        t.state = kTransitionIdle;
        t.partnerId = 0;
        verbose("Transition aborted.");
    }
    PublishEntry();
}

void PlanarMoverCore::StepIdle(NeighborSystemManager& manager, const TransitionPosition& p, bool leaving,
                               bool arriving, bool onTrack) {
    MoverTransition& t = transition_;
    // Chosen afresh in each idle cycle; once the state leaves idle this step no longer runs and
    // the transfer stays fixed for the whole transition.
    t.transfer = manager.FindNearestTransfer({p.x, p.y, p.partId});
    if (!t.transfer) return;
    uint16_t nodeState = 0, word = 0;
    if (manager.GetNodeState(t.transfer->Address(), nodeState) != 0 ||
        manager.GetStateWord(t.transfer->Address(), word) != 0 || nodeState != kPlanarEnabled ||
        word != kPlanarEnabled)
        return;
    double d = 0.0;
    bool found = false;
    const bool valid = TransferDistance(p, d, found);
    if (!found) return;
    if (!valid || node_.State() != kPlanarEnabled) {
        t.lastDistanceValid = 0;
        return;
    }
    // After a reset the reference is 0, so a first distance of 0 or more counts as not approaching
    // and is merely stored. A request thus needs at least two valid cycles.
    const double c = t.lastDistanceValid ? t.lastDistance : 0.0;
    const bool notApproaching =
        c <= d + 1e-12 || (c != INFINITY && d != -INFINITY && c <= d + std::fabs((d + c) * 5e-13));
    if (notApproaching) {
        // Stored only when the mover is not approaching, so the reference is in effect the largest
        // distance since the last reset. After 0.5 and 0.4 it is still 0.5, and 0.45 still counts
        // as approaching.
        t.lastDistance = d;
        t.lastDistanceValid = 1;
    } else if (!leaving && !arriving && !onTrack && p.partId != 0 && d + kTransferHysteresis < kTransferDistance) {
        if (log_) log_->Log(kLogVerbose, "Transition requested.");
        t.state = kTransitionRequested;
        t.lastDistanceValid = 0;
    }
}

bool PlanarMoverCore::StepControlReleased(const MoverTransitionRecord& partner, const TransitionPosition& p) {
    double d = 0.0;
    bool found = false;
    const bool valid = TransferDistance(p, d, found);
    if (!found) return false;
    // Distance is tested first: a mover that has moved clear stops following and finishes,
    // whatever the partner's record says.
    if (p.partId != 0 && valid && d - kTransferHysteresis > kTransferDistance) {
        motion_->StopExternalSetpointGeneration(CommandRef(), now_);
        if (log_)
            log_->Log(kLogVerbose,
                      "Transition finishing (took over control), maximal distance to transfer area reached.");
        transition_.state = kTransitionFinishing;
        return true;
    }
    const bool finishes = (partner.transitionState == kTransitionFinishing && partner.moverId != 0) ||
                          partner.transitionState == kTransitionFinished;
    if (finishes) {
        FinishOnRequest();
        return true;
    }
    // PublishTransitionRecord fills in the set state only while its mover is enabled. A real
    // partner without a set part therefore makes this mover disable too; with no partner id it
    // just waits.
    if (partner.set.partId == 0) {
        if (partner.moverId != 0) {
            transition_.joinGroup = 0;
            disableStart_ = kNoStartTime;
            node_.RequestDisable(CommandRef());
        }
        return true;
    }
    FollowPartner(partner);
    return true;
}

void PlanarMoverCore::FollowPartner(const MoverTransitionRecord& partner) {
    const uint32_t partId = partner.set.partId;
    RtSharedPtr<CoordinateSystem> system;
    // The part's active position is preferred; the coordinate system with the same id is the
    // fallback when the part is unknown or has no usable position.
    const ModelPartLookup part = environment_->FindPart(partId);
    if (part.code != 0 || !part.part || part.part->GetActivePartPosition(system) != 0 || !system)
        system = environment_->FindCoordinateSystem(partId);
    // A partner state that is not finite or not on this side is not pushed.
    if (system && IsFiniteState(partner.set)) {
        PlanarPosition at{partner.set.position[0], partner.set.position[1], partId};
        if (ChangeStateFrame(*system, at, partId)) {
            MoverSetState set = partner.set;
            set.position[0] = at.x;
            set.position[1] = at.y;
            set.partId = at.frameId;
            motion_->PushExternalSetpoint(set);
        }
    }
    const uint16_t state = node_.State();
    if (state != kPlanarEnabled && state != kPlanarEnabling) {
        enableStart_ = kNoStartTime;
        RequestEnableOnNode(CommandRef());
    }
    // Started only when the mode is not yet external, since this runs every cycle and would
    // otherwise restart the generation and replace its status object.
    if (motion_->GetEffectiveModeRecord().mode != kModeExternalSetpoints) {
        externalStatus_ = RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>());
        motion_->StartExternalSetpointGeneration(CommandRef(), 1, now_, CommandRef(externalStatus_, 0));
    }
    transition_.joinGroup = partner.grouped;
}

// Called again in each cycle while the partner finishes: the disable is requested every time, and
// the state moves on only once the node is really disabled.
void PlanarMoverCore::FinishOnRequest() {
    disableStart_ = kNoStartTime;
    node_.RequestDisable(CommandRef());
    if (node_.State() != kPlanarDisabled) return;
    if (log_) log_->Log(kLogVerbose, "Transition finishing, requested by other side.");
    transition_.state = kTransitionFinishing;
}

bool PlanarMoverCore::PublishTransitionRecord() {
    const RtSharedPtr<NeighborSystemManager> manager = transition_.manager.Lock();
    const RtSharedPtr<NeighborTransfer>& transfer = transition_.transfer;
    if (!manager || !transfer || !environment_) return false;
    const ModelPartLookup part = environment_->FindPart(transfer->PartId());
    if (part.code != 0 || !part.part) return false;
    MoverTransitionRecord r;
    r.moverId = TransitionMoverId();
    r.hardwareId = hardware_->GetHardwareMoverId();
    r.partnerId = transition_.partnerId;
    r.grouped = GetGroupId() != 0 ? 1 : 0;
    r.transitionState = transition_.state;
    if (node_.State() == kPlanarEnabled) {
        r.set = motion_->SetState();
        const FramePositionResult on = ConvertPositionBetweenParts(
            *environment_, {r.set.position[0], r.set.position[1], r.set.partId}, transfer->PartId());
        if (!on.Ok()) return false;
        r.set.position[0] = on.position.x;
        r.set.position[1] = on.position.y;
        r.set.partId = on.position.frameId;
        // On the transfer's own part the position is shifted and renamed for the neighbour: x 0.2
        // with offsetX 0.5 is sent as 0.7 on remotePartId. A position that resolved to another
        // part is sent unshifted.
        if (on.position.frameId == transfer->PartId()) {
            r.set.position[0] += transfer->offsetX;
            r.set.position[1] += transfer->offsetY;
            r.set.partId = transfer->remotePartId;
        }
    }
    const RtSharedPtr<NeighborSystem> system = manager->Find(transfer->Address());
    if (!system) return false;
    system->PublishMoverRecord(r);
    return true;
}

// ---- leaving over a connection ---------------------------------------------------------

void PlanarMoverCore::ReleaseConnections() {
    // A reservation left behind would refuse this mover's next leave there.
    if (transition_.out) transition_.out->ReleaseLeaveReservation(TransitionMoverId());
    transition_.out.Reset();
    transition_.in.Reset();
    transition_.leave = kLeaveNone;
    transition_.partnerId = 0;
    transition_.leaveStatus = 0;
    transition_.leaveStatusValid = 1;
}

// True means a leave is in progress, including the cycle in which it ends, which keeps StepIdle
// from requesting a new transition in that cycle.
bool PlanarMoverCore::StepLeaveSystem() {
    MoverTransition& t = transition_;
    if (t.leave == kLeaveNone) return false;
    if (t.leave == kLeaveRequested) t.leave = kLeavePending;
    if (!t.out) return true;
    const uint32_t id = TransitionMoverId();
    TrackMotionPlanner& planner = motion_->TrackPlanner();
    uint32_t reported = 0;
    // The neighbour's report halts this mover only if it names this mover's id; a report about
    // another one is ignored.
    if (t.out->ReadInConnectionState(reported) == 3 && reported == id) planner.HaltForTrack(kErrLeaveHalt, CommandRef());
    if (!t.out->IsLeaveConfirmed(id)) return true;
    // Past the track's end the mover stands on the connection itself.
    const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack();
    const RtSharedPtr<IRouteContinuation> beyond = current ? RtSharedPtr<IRouteContinuation>() : planner.LastConnection();
    const bool onOutTrack = planner.OnTrack() && ((current && current->Id() == t.out->trackId) ||
                                                  (beyond && uint32_t(beyond->Id()) == t.out->id));
    if (onOutTrack) t.out->ReleaseLeaveReservation(id);
    if (!onOutTrack) {
        // Confirmed but not on the out track: while the main motion runs it may still get there.
        // Once the motion has ended, the leave is over, so the reservation is returned and the
        // connection dropped.
        if (motion_->IsMainMotionActive()) return true;
        t.out->ReleaseLeaveReservation(id);
        t.out.Reset();
        t.leave = kLeaveNone;
        t.leaveStatus = 0;
        t.leaveStatusValid = 1;
        return true;
    }
    if (log_) log_->Log(kLogVerbose, "Released control, transition done.");
    t.state = kTransitionIdle;
    t.partnerId = 0;
    disableStart_ = kNoStartTime;
    node_.RequestDisable(CommandRef());
    // The hand-over ends here once: the connection is free for the next leave.
    t.out.Reset();
    t.leave = kLeaveNone;
    return true;
}

bool PlanarMoverCore::StepArrival() {
    MoverTransition& t = transition_;
    if (!t.in) return false;
    // Enabling is requested from the disabled state only, so the request is not repeated while the
    // node is already enabling.
    if (node_.State() == kPlanarDisabled) {
        if (log_) log_->Log(kLogVerbose, "Transition started.");
        enableStart_ = kNoStartTime;
        RequestEnableOnNode(CommandRef());
    }
    TrackMotionPlanner& planner = motion_->TrackPlanner();
    const RtSharedPtr<IRouteTrack> current = planner.CurrentTrack();
    if (planner.OnTrack() && current && current->Id() == t.in->trackId && !(planner.Summary().position == 0.0))
        return true;
    if (log_) log_->Log(kLogVerbose, "Took over control, transition finishing.");
    t.state = kTransitionTakenOver;
    t.in.Reset();
    if (!t.out) return true;
    // A leave commanded during the arrival already has its out connection set, so it is reserved
    // anew here. On refusal the mover is halted on the track instead of driving on into the
    // connection.
    if (t.out->ReserveLeave(TransitionMoverId(), t.leaveStatusValid ? t.leaveStatus : 0, CommandRef(), false)) {
        if (log_) log_->Log(kLogVerbose, "Transition requested.");
        t.leave = kLeaveRequested;
        return true;
    }
    planner.HaltForTrack(kErrLeaveAgainRefused, CommandRef());
    return true;
}

void PlanarMoverCore::LeaveSystemAt(const RtSharedPtr<TrackConnection>& connection, const DynamicsLimits& limits,
                                    double gap, uint16_t gapMode, uint16_t dynMode, const CommandRef& command) {
    MoverTransition& t = transition_;
    if (!RequireState(kPlanarEnabled, command)) return;
    if (!connection) {
        if (log_) log_->Log(kLogTypeWarning, "Command rejected: Invalid track connection out.");
        return command.CompleteWithDetail(kErrNoConnection, FailedDetail());
    }
    if (t.out && t.out.Get() != connection.Get()) {
        if (log_) log_->Log(kLogTypeWarning, "Command rejected: Ongoing leave system to another out connection.");
        return command.CompleteWithDetail(kErrOtherConnection, FailedDetail());
    }
    const uint32_t id = TransitionMoverId();
    // A repeated command to the same connection skips the reservation, which this mover took with
    // the first one. A refusal ends the call before any message is saved or any motion started.
    if (!t.out && !connection->ReserveLeave(id, t.leaveStatusValid ? t.leaveStatus : 0, command, t.state > 2))
        return;
    CMoverMotion& m = *motion_;
    const MoverSetState& set = m.SetState();
    double sizeX = 0.0, sizeY = 0.0;
    uint32_t length = 8;
    m.ReadMoverParameter(mover_pid::kMaxDynamicsB2, &length, &sizeX);
    // Set again because the first read received the variable by address and may have changed it.
    // The sizes start at 0.0, which is what gets sent if a read writes nothing.
    length = 8;
    m.ReadMoverParameter(mover_pid::kMaxDynamicsB3, &length, &sizeY);
    const struct {
        uint16_t type;
        uint64_t value;
    } messages[] = {
        {6, m.GetEffectiveModeRecord().c == kAssignPath ? 1u : 0u},
        {2, Bits(set.position[3])},
        {3, Bits(set.position[4])},
        {4, Bits(set.position[5])},  // the turn count is in the set state
        {5, Bits(set.position[2])},
        {7, Bits(sizeX)},
        {8, Bits(sizeY)},
    };
    // Saved before the move is started, so the values are on the connection when the neighbour
    // begins to take the mover over.
    for (const auto& message : messages) connection->SaveMessage({message.value, message.type, 0, id});
    LeaveSystemAtCommand move;
    move.status = command;
    move.limits = limits;
    move.gap = gap;
    move.gapMode = gapMode;
    move.dynMode = dynMode;
    // The connection itself: the job's reference keeps it, and the arrival
    // the move reports reaches it.
    move.targetTrackConnection = RtSharedPtr<IRouteContinuation>(connection);
    m.LeaveSystemAt(move);
    t.out = connection;
    // A further command during a running leave replaces the move but does not set the leave state
    // back to requested.
    if (t.leave != kLeaveNone) return;
    if (t.state < 3) {
        if (log_) log_->Log(kLogVerbose, "Transition requested.");
        t.leave = kLeaveRequested;
    } else {
        t.leave = kLeavePending;
    }
}
