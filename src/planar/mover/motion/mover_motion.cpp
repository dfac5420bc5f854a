/*
 * Produces a mover's set state each cycle from the source its mode record selects: path planner,
 * track planner, single planners, external stream or a coupled master. Commands mostly post
 * changes into a locked pending record; the cycle merges it, advances the planners, collects the
 * state and then finishes mode transitions. C is split into an angle within half a turn and a turn
 * count under its own lock. For a planner without a valid setpoint the position is NaN and the
 * push force carries the value instead. An abort stops the sources and posts a resync, which
 * restarts the planners from the set state.
 */
#include "planar/mover/motion/mover_motion.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "axis/commands/companions/timed_states.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/motion/planar_multi_status.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace mover_motion_detail {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kErrInvalidC = 0x9811070Bu;

// Below this a C holds its turns exactly; beyond, the i64 conversion would
// not be defined.
constexpr double kMaxTurnAngle = 9007199254740992.0 * kTwoPi;

// The comparison is false for NaN and infinity too, so they need no test of their own.
bool SplittableC(double c) { return std::fabs(c) < kMaxTurnAngle; }

// No turns for a C that cannot be split (NaN included): the angle stays as
// it is.
int64_t SplitTurns(double c) { return SplittableC(c) ? int64_t(std::floor(c / kTwoPi + 0.5)) : 0; }

bool IsRotatedMode(uint16_t m) {
    return m == kModeFreeRotated || m == kModeOnTrackRotated || m == kModeAdoptingTrackOrientation;
}

// A zero field means no change, so a posted record alters only what it names. The resync flag is
// not merged here; the cycle carries it over itself.
void Merge(MotionModeRecord& into, const MotionModeRecord& from) {
    if (from.mode) into.mode = from.mode;
    if (from.xy) into.xy = from.xy;
    if (from.z) into.z = from.z;
    if (from.a) into.a = from.a;
    if (from.b) into.b = from.b;
    if (from.c) into.c = from.c;
}

// A planner without a valid setpoint does not count as resting, even if its hold values are zero.
bool AtRest(CoordinatePlanner& p) {
    if (!p.HasValidSetpoint()) return false;
    const CoordinateHoldState h = p.GetHoldState();
    return h.velocity == 0.0 && h.acceleration == 0.0;
}

}  // namespace mover_motion_detail
}  // namespace

using namespace mover_motion_detail;

// ---- construction -------------------------------------------------------------

CMoverMotion::CMoverMotion(int64_t startTime, const double (&initial)[6],
                           const RtSharedPtr<HardwareMoverInterface>& hardware)
    : lastCycleTime_(startTime),
      dynamicsBuffers_{DynamicsParameterBuffer(*this), DynamicsParameterBuffer(*this)},
      positionLimitBuffers_{MotionPositionLimitBuffer(*this), MotionPositionLimitBuffer(*this)},
      initialPositionBuffers_{InitialPositionBuffer(*this), InitialPositionBuffer(*this)},
      dynamicsSet_(dynamicsBuffers_[0], dynamicsBuffers_[1]),
      positionLimitSet_(positionLimitBuffers_[0], positionLimitBuffers_[1]),
      initialPositionSet_(initialPositionBuffers_[0], initialPositionBuffers_[1]),
      hardware_(hardware) {
    InitializeSpinLock(turnLock_);
    InitializeSpinLock(pending_.lock);
    positionLimitSet_.consumerFlags[0] = &limitsChanged_;
    // Until the first commit at OP the sets take writes unvalidated.
    dynamicsSet_.validate = 0;
    positionLimitSet_.validate = 0;
    initialPositionSet_.validate = 0;
    // NaN in force and rate marks a coordinate that is position-controlled.
    for (int i = 0; i < 6; ++i) pushForce_[i] = pushForceRate_[i] = kNaN;

    xyPlanner_ = MakeXyPathMovePlanner();
    xyPlanner_->Cycle(startTime);
    RtSharedPtr<CoordinateStateSource> sources[3];
    if (hardware_) {
        sources[0] = hardware_->GetFeedbackX();
        sources[1] = hardware_->GetFeedbackY();
        sources[2] = hardware_->GetFeedbackC();
    }
    xyc_ = MakeXycMovePlanner(startTime, {initial[0], initial[1], 0, initial[5]}, sources);
    for (uint32_t i = 0; i < 3; ++i) {
        RtSharedPtr<CoordinateStateSource> source;
        // The order Z, A, B matches slots 2, 3 and 4 of the initial position and of the set state.
        if (hardware_) source = i == 0 ? hardware_->GetFeedbackZ() : i == 1 ? hardware_->GetFeedbackA() : hardware_->GetFeedbackB();
        zab_[i] = MakeSharedInPlace<CoordinatePlanner>(startTime, initial[2 + i], std::move(source));
    }
    mode_ = kDefaultModeRecord;
    // Comes after the planners and the spin locks are set up, because it places each planner and
    // posts a mode into the pending record.
    InitializePosition(initial, 0);
    setState_.time = startTime;
    // Copied again because InitializeXYC filled this state before Z, A, B and the time were set.
    activeFrameState_ = setState_;
}

CMoverMotion::~CMoverMotion() {
    DeleteSpinLock(pending_.lock);
    DeleteSpinLock(turnLock_);
}

RtSharedPtr<CMoverMotion> MakeMoverMotion(int64_t startTime, const double (&initial)[6],
                                          const RtSharedPtr<HardwareMoverInterface>& hardware) {
    return MakeSharedInPlace<CMoverMotion>(startTime, initial, hardware);
}

// The low 32 bits are the fixed 302 and the high 32 bits the owner, with an unset id counted as 0:
// owner 5 gives 0x50000012E.
uint64_t CMoverMotion::GetSlotOwnerIdentity() const {
    const uint64_t owner = ownerId_ == 0xFFFFFFFFu ? 0 : ownerId_;
    return 302u | (owner << 32);
}

void CMoverMotion::SetOwnerId(uint32_t id) {
    ownerId_ = id;
    xyPlanner_->SetMoverId(int32_t(id));
    xyc_->SetMoverOid(id);
    track_.planner->SetMoverId(int32_t(id));
}

void CMoverMotion::SetLogger(McLogger* logger) {
    logger_ = logger;
    for (auto& b : dynamicsBuffers_) b.logger = logger;
}

void CMoverMotion::AttachEnvironment(RtSharedPtr<IMoverMotionEnvironment> environment,
                                     RtSharedPtr<IFreeMoveEnvironment> planners) {
    environment_ = std::move(environment);
    planners_ = planners;
    xyPlanner_->AttachEnvironment(planners);
    xyc_->SetEnvironment(std::move(planners));
    // The planners start over on the floor; the set state is placed there
    // again (a position no part holds leaves them at their start).
    XycPosition at{setState_.position[0], setState_.position[1], setState_.partId, setState_.position[5]};
    // A refused placement returns before it touches the set state or the turn count. X, Y and C
    // are then read back from the path planner, whose angle lacks the turns, so they are added
    // here.
    if (InitializeXYC(at) < 0) {
        CollectXyPlanner();
        setState_.position[5] += double(TurnCount()) * kTwoPi;
        activeFrameState_ = environment_ ? environment_->ConvertStateToActiveFrame(setState_) : setState_;
    }
}

int64_t CMoverMotion::TurnCount() {
    RtSpinLockGuard guard(turnLock_);
    return turnCount_;
}

// ---- mode record ----------------------------------------------------------------

MotionModeRecord CMoverMotion::GetEffectiveModeRecord() {
    // Gives the mode as it will stand after the next merge. Commands decide on this record, so a
    // second command in the same cycle already sees what the first one posted.
    MotionModeRecord pending;
    {
        RtSpinLockGuard guard(pending_.lock);
        if (!pending_.valid) return mode_;
        pending = pending_.record;
    }
    // A pending resync overrides other posted fields, since ApplyResync resets the assignments
    // anyway. Only a rotated mode whose C lies outside the free window is foreseen as free rotated
    // instead of the default.
    if (pending.resync) {
        MotionModeRecord r = kDefaultModeRecord;
        if (IsRotatedMode(mode_.mode) && !InsideFreeWindow(CPlanner().GetHoldState().position)) {
            r.mode = kModeFreeRotated;
        }
        return r;
    }
    MotionModeRecord r = mode_;
    Merge(r, pending);
    return r;
}

// Several posts between two cycles add up in one record: a mode followed by a C assignment takes
// effect together, and for the same field the later nonzero value wins.
void CMoverMotion::PostModeAndAssignments(uint16_t mode, uint16_t c, uint16_t xy) {
    RtSpinLockGuard guard(pending_.lock);
    if (!pending_.valid) pending_.record = kEmptyModeRecord;
    if (mode) pending_.record.mode = mode;
    if (c) pending_.record.c = c;
    if (xy) pending_.record.xy = xy;
    pending_.valid = 1;
}

void CMoverMotion::PostMode(uint16_t mode) { PostModeAndAssignments(mode, 0, 0); }
void CMoverMotion::PostCAssignment(uint16_t c) { PostModeAndAssignments(0, c, 0); }

void CMoverMotion::SetCAssignment(uint16_t c) {
    // When C changes over to its own planner, that planner is first placed at the path planner's
    // angle, so C goes on without a jump. If C is single already this is skipped, as the reset
    // would end a running command.
    if (c == kAssignSingle && GetEffectiveModeRecord().c != kAssignSingle) {
        CPlanner().FinishPendingCommand(0);
        CPlanner().ResetPlannerToStandstill(lastCycleTime_, xyPlanner_->Pose().c);
    }
    PostCAssignment(c);
}

// ---- status -----------------------------------------------------------------------

bool CMoverMotion::IsMainMotionActive() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    switch (r.mode) {
        case kModeFree:
        case kModeJoiningTrack:
        case kModeLeavingTrack:
            if (r.xy == kAssignSingle) return IsBusy(xyc_->Planner(0)) || IsBusy(xyc_->Planner(1));
            return XyBusy();
        case kModeOnTrack:
            return track_.planner->Busy() || track_.planner->Pending();
        case kModeExternalSetpoints:
            return ExternalHasData();
        case kModeFreeRotated:
        case kModeOnTrackRotated:
        case kModeAdoptingTrackOrientation:
            return IsBusy(CPlanner());
        case kModeCoupled:
            // A coupled mover has no motion of its own and reports that of its master.
            return master_ ? master_->IsMainMotionActive() : false;
        default:
            return true;
    }
}

bool CMoverMotion::IsMoving() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    // With external setpoints the stream supplies all six coordinates, so the single planners say
    // nothing about movement.
    if (r.mode != kModeExternalSetpoints && r.mode != kModeBodeplot) {
        for (auto& p : zab_)
            if (IsBusy(*p)) return true;
        if (r.c == kAssignSingle && IsBusy(CPlanner())) return true;
    }
    return IsMainMotionActive();
}

// Bit 0 is any motion, bit 1 the main motion and bits 2 to 7 are X, Y, Z, A, B and C. A free path
// move with Z, A and B single and idle gives 0x8F: bits 0 to 3 and C.
uint8_t CMoverMotion::GetMotionStatusBits() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const bool main = IsMainMotionActive();
    uint8_t bits = uint8_t(IsMoving() ? 1 : 0) | uint8_t(main ? 2 : 0);
    // The rotated modes turn C alone, so the main motion does not mark X and Y as moving.
    if (main && !IsRotatedMode(r.mode)) bits |= 4 | 8;
    if (main) bits |= 16 | 32 | 64 | 128;
    // This also clears bits: a coordinate with its own planner replaces the value taken from the
    // main motion above.
    auto set = [&bits](int bit, bool on) { bits = uint8_t(on ? bits | (1u << bit) : bits & ~(1u << bit)); };
    if (r.xy == kAssignSingle) {
        set(2, IsBusy(xyc_->Planner(0)));
        set(3, IsBusy(xyc_->Planner(1)));
    }
    if (r.z == kAssignSingle) set(4, IsBusy(*zab_[0]));
    if (r.a == kAssignSingle) set(5, IsBusy(*zab_[1]));
    if (r.b == kAssignSingle) set(6, IsBusy(*zab_[2]));
    if (r.c == kAssignSingle) set(7, IsBusy(CPlanner()));
    return bits;
}

bool CMoverMotion::ExternalHasData() const {
    const SetpointStream& s = external_;
    if (s.EndTime() == kStreamOpenEnd || s.LastTime() < s.EndTime()) return true;
    // Once the end is reached, the stop ramp still counts as data: stop start at 10.0 s, last time
    // at 10.2 s and a duration of 0.5 s give 0.2 < 0.5, so true. The stream times are in
    // nanoseconds.
    return double(s.LastTime() - s.StopStart()) / 1e9 < s.StopDuration();
}

bool CMoverMotion::IsModeSourceAtRest() {
    switch (mode_.mode) {
        case kModeFree:
        case kModeJoiningTrack:
        case kModeLeavingTrack:
            if (mode_.xy == kAssignSingle) return AtRest(xyc_->Planner(0)) && AtRest(xyc_->Planner(1)) && AtRest(CPlanner());
            if (!XyBusy()) return true;
            {
                const CMotionState& m = xyPlanner_->MotionState();
                for (uint64_t i = 0; i < 3; ++i)
                    if (m.velocity[i] != 0.0 || m.acceleration[i] != 0.0) return false;
                return true;
            }
        case kModeOnTrack:
            return track_.planner->IsAtStandstill();
        case kModeExternalSetpoints: {
            // The stream has not advanced beyond its first sample, so nothing has moved yet.
            if (external_.FirstSampleTime() >= external_.LastTime()) return true;
            const SetpointSample& s = external_.Current();
            for (int i = 0; i < 6; ++i)
                if (s.velocities[i] != 0.0 || s.accelerations[i] != 0.0) return false;
            return true;
        }
        case kModeFreeRotated:
        case kModeOnTrackRotated:
        case kModeAdoptingTrackOrientation:
            return AtRest(CPlanner());
        default:
            return false;
    }
}

bool CMoverMotion::IsInStandstillForControl() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    // Returns before the planner checks below, because the stream alone drives Z, A, B and C in
    // this mode.
    if (r.mode == kModeExternalSetpoints) return IsModeSourceAtRest();
    for (auto& p : zab_)
        if (!AtRest(*p)) return false;
    if (r.c == kAssignSingle && !AtRest(CPlanner())) return false;
    return IsModeSourceAtRest();
}

// ---- positions --------------------------------------------------------------------

bool CMoverMotion::InsideFreeWindow(double c) {
    ParameterSetReader<MotionPositionLimitBuffer> limits(positionLimitSet_);
    const double lo = limits->values.minimum.values[5];
    const double hi = limits->values.maximum.values[5];
    return InRangeWithTolerance(lo, ReduceToQuarterTurn(c), hi, 1e-12, 1e-12);
}

void CMoverMotion::StandstillC(double angle) {
    CPlanner().FinishPendingCommand(0);
    CPlanner().ResetPlannerToStandstill(lastCycleTime_, angle);
}

int32_t CMoverMotion::InitializeXYC(XycPosition& position) {
    if (!SplittableC(position.c)) return int32_t(kErrInvalidC);
    // Rounds to the nearest whole turn: for c = 7.0, 7.0 / 6.2832 + 0.5 is 1.61, so one turn is
    // split off and the angle is 0.7168.
    const int64_t turns = SplitTurns(position.c);
    const double angle = position.c - double(turns) * kTwoPi;
    const int32_t code = xyPlanner_->SetStandstill({position.x, position.y, position.partId, angle}, 0);
    // Up to here nothing of the mover's state has changed, so a refusal leaves position, turns and
    // mode as they were.
    if (code < 0) return code;
    const PartPose at = xyPlanner_->Pose();
    position.x = at.x;
    position.y = at.y;
    position.partId = at.frameId;
    {
        RtSpinLockGuard guard(turnLock_);
        turnCount_ = turns;
    }
    setState_.position[0] = at.x;
    setState_.position[1] = at.y;
    // The set state keeps the full angle including its turns, while the path planner got only the
    // reduced one.
    setState_.position[5] = position.c;
    setState_.partId = at.frameId;
    for (int i : {0, 1, 5}) setState_.velocity[i] = setState_.acceleration[i] = 0.0;
    activeFrameState_ = environment_ ? environment_->ConvertStateToActiveFrame(setState_) : setState_;
    // The mode is posted, not written, and takes effect at the next merge. Outside the window the
    // C planner becomes the source of C, so it has to stand at the same angle before that.
    if (InsideFreeWindow(position.c)) {
        PostModeAndAssignments(kModeFree, kAssignPath, 0);
    } else {
        StandstillC(angle);
        PostModeAndAssignments(kModeFreeRotated, kAssignPath, 0);
        xyPlanner_->RestoreDefaultFootprint();
    }
    // Z, A and B are left alone here; InitializeZab clears theirs.
    for (int i : {0, 1, 5}) pushForce_[i] = pushForceRate_[i] = kNaN;
    return 0;
}

void CMoverMotion::InitializeZab(uint32_t index, double value) {
    CoordinatePlanner& p = *zab_[index];
    p.FinishPendingCommand(0);
    p.ResetPlannerToStandstill(lastCycleTime_, value);
    setState_.position[2 + index] = value;
    setState_.velocity[2 + index] = setState_.acceleration[2 + index] = 0.0;
    pushForce_[2 + index] = pushForceRate_[2 + index] = kNaN;
}

void CMoverMotion::InitializeZ(double z) { InitializeZab(0, z); }
void CMoverMotion::InitializeA(double a) { InitializeZab(1, a); }
void CMoverMotion::InitializeB(double b) { InitializeZab(2, b); }

// X, Y and C go first because only they can be refused; on a negative code Z, A and B keep their
// values.
int32_t CMoverMotion::InitializePosition(const double (&position)[6], uint32_t partId) {
    XycPosition xyc{position[0], position[1], partId, position[5]};
    const int32_t code = InitializeXYC(xyc);
    if (code < 0) return code;
    InitializeZ(position[2]);
    InitializeA(position[3]);
    InitializeB(position[4]);
    return code;
}

// While a track, the single planners or external setpoints drive X and Y
// the XY planner holds no slots but stays in its group's table: the plan
// that hands the mover back to it reserves again.
void CMoverMotion::ReleaseXyReservations() { xyPlanner_->ReleaseCollisionSlots(); }

int32_t CMoverMotion::SwitchXYToSingleAxes() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (r.xy != kAssignPath) return 0;
    if (XyBusy()) return int32_t(kErrMotionBusy);
    const PartPose at = xyPlanner_->Pose();
    double c = at.c;
    // When C already has its own planner, the path planner's angle may be out of date, so the
    // start angle comes from the C planner.
    if (r.c == kAssignSingle) {
        if (IsBusy(CPlanner())) return int32_t(kErrMotionBusy);
        c = CPlanner().GetHoldState().position;
    }
    const PlanarCommandResult started = xyc_->StartAt(lastCycleTime_, {at.x, at.y, at.frameId, c});
    if (!started.ok) return int32_t(started.code);
    // Released only after the single planners have started, so a refusal leaves the path planner
    // with its reservation.
    ReleaseXyReservations();
    PostModeAndAssignments(kModeFree, kAssignSingle, kAssignSingle);
    return 0;
}

int32_t CMoverMotion::SwitchXYToPath() {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (r.xy != kAssignSingle) return 0;
    if (xyc_->IsBusy()) return int32_t(kErrMotionBusy);
    const PartPose at = xyc_->GetPosition();
    // The path planner takes its place before the single planners give up their slot; if it is
    // refused, they keep the mover.
    const PlanarCommandResult placed = xyPlanner_->StartXYTargetMove(lastCycleTime_, at, true);
    if (!placed.ok) return int32_t(placed.code);
    xyc_->ReleaseCollisionSlot();
    {
        RtSpinLockGuard guard(pending_.lock);
        // The mode is written directly below, so xy and c fields posted earlier are wiped;
        // otherwise the next merge would undo the switch.
        if (pending_.valid) {
            pending_.record.xy = 0;
            pending_.record.c = 0;
        }
    }
    mode_.xy = kAssignPath;
    mode_.c = kAssignPath;
    return 0;
}

bool CMoverMotion::LeavesFreeOrientationWindow(double current, double target, uint16_t kind) {
    ParameterSetReader<MotionPositionLimitBuffer> limits(positionLimitSet_);
    const double lo = limits->values.minimum.values[5];
    const double hi = limits->values.maximum.values[5];
    constexpr double kQuarter = 1.5707963267938965;
    const double width = hi - lo;
    // A window at least a quarter turn wide takes in any reduced angle, so no move can leave it.
    // The tolerance covers limits that miss pi/2 by rounding.
    if (width >= kQuarter || std::fabs(width - kQuarter) <= 5e-13 * kQuarter) return false;
    // A velocity move has no target angle to test, so it is treated as leaving the window.
    if (kind == kSingleVelocity) return true;
    // The number of the nearest quarter turn at start and target. From 10 to 80 degrees the
    // numbers are 0 and 1: both ends may fit a narrow window once reduced, yet C passes 45 degrees
    // on the way.
    const double k1 = std::floor(current * 2.0 / std::numbers::pi + 0.5);
    const double k2 = std::floor(target * 2.0 / std::numbers::pi + 0.5);
    const bool inside = InRangeWithTolerance(lo, ReduceToQuarterTurn(current), hi, 1e-12, 1e-12) &&
                        InRangeWithTolerance(lo, ReduceToQuarterTurn(target), hi, 1e-12, 1e-12);
    return !(inside && k1 == k2);
}

TrackPositionState CMoverMotion::ReadTrackPositionState() const {
    TrackPositionState s{};
    // These values stand when the mover is on no track: NaN for the motion and -1 for the track.
    s.velocity = s.acceleration = s.position = s.extra = kNaN;
    s.trackId = -1;
    if (!track_.planner->OnTrack()) return s;
    const MotionSummary m = track_.planner->Summary();
    s.velocity = m.velocity;
    s.acceleration = m.acceleration;
    s.position = m.position;
    s.trackId = m.trackId;
    return s;
}

// ---- cycle ------------------------------------------------------------------------

void CMoverMotion::MoverMotionCycle(int64_t time) {
    // A repeated or older time does nothing. A master can therefore be cycled by itself and by its
    // coupled followers in the same cycle and still advances only once.
    if (time <= lastCycleTime_) return;
    lastCycleTime_ = time;
    TakeParameterHandOver();
    MotionModeRecord pending;
    uint8_t valid = 0;
    {
        // Copied and cleared in one locked step, so a post that arrives during the rest of the
        // cycle waits for the next one.
        RtSpinLockGuard guard(pending_.lock);
        if (pending_.valid) {
            pending = pending_.record;
            pending_.valid = 0;
            valid = 1;
        }
    }
    if (valid) {
        Merge(mode_, pending);
        // Merge leaves this flag out. It stays set until FinishModeTransitions has applied the
        // resync at the end of the cycle.
        if (pending.resync) mode_.resync = pending.resync;
        TakePendingLeaveJob(pending.mode);
    }
    // Runs after the merge, so a new mode picks its source in this very cycle, and before the
    // transitions, which start planners from the state collected here.
    AdvanceAndCollectState();
    FinishModeTransitions();
}

// The path planner's motion state has three entries, X, Y and C, and the third goes to slot 5. Z,
// A and B are not touched.
void CMoverMotion::CollectXyPlanner() {
    const CMotionState& m = xyPlanner_->MotionState();
    const PartPose at = xyPlanner_->Pose();
    setState_.position[0] = at.x;
    setState_.position[1] = at.y;
    setState_.position[5] = at.c;
    setState_.velocity[0] = m.velocity[0];
    setState_.velocity[1] = m.velocity[1];
    setState_.velocity[5] = m.velocity[2];
    setState_.acceleration[0] = m.acceleration[0];
    setState_.acceleration[1] = m.acceleration[1];
    setState_.acceleration[5] = m.acceleration[2];
    setState_.partId = at.frameId;
    setState_.time = lastCycleTime_;
    for (int i : {0, 1, 5}) pushForce_[i] = pushForceRate_[i] = kNaN;
}

void CMoverMotion::AdvanceAndCollectState() {
    const int64_t t = lastCycleTime_;
    // All sources advance, including those the mode does not select, so that each has the current
    // time when it takes over.
    xyPlanner_->Advance(t);
    track_.planner->TrackPlannerCycle(t);
    xyc_->Advance(t);
    for (auto& p : zab_) p->Advance(t);
    external_.Advance(t);

    switch (mode_.mode) {
        case kModeFree:
        case kModeJoiningTrack:
        case kModeLeavingTrack:
        case kModeFreeRotated:
            CollectXyPlanner();
            break;
        case kModeOnTrack:
        case kModeOnTrackRotated:
        case kModeAdoptingTrackOrientation:
            CollectTrackPlanner();
            break;
        // Samples are taken as they come, with their own time and part. The early return skips the
        // turn count and the superimposed offset, which would otherwise be added to a complete
        // position.
        case kModeExternalSetpoints: {
            const SetpointSample& s = external_.Current();
            for (int i = 0; i < 6; ++i) {
                setState_.position[i] = s.positions[i];
                setState_.velocity[i] = s.velocities[i];
                setState_.acceleration[i] = s.accelerations[i];
                pushForce_[i] = pushForceRate_[i] = kNaN;
            }
            setState_.time = s.time;
            setState_.partId = s.frameId;
            activeFrameState_ = environment_ ? environment_->ConvertStateToActiveFrame(setState_) : setState_;
            return;
        }
        case kModeCoupled: {
            if (master_) {
                // The master is cycled first, so the follower copies the state of this cycle
                // whichever of the two is called first.
                master_->MoverMotionCycle(t);
                const MoverSetState& m = master_->SetState();
                setState_ = m;
                for (int i = 0; i < 6; ++i) {
                    // The offsets are constant distances, so only positions shift; velocity and
                    // acceleration stay those of the master.
                    setState_.position[i] += couplingOffsets_[i];
                    pushForce_[i] = pushForceRate_[i] = kNaN;
                }
                setState_.time = t;
            }
            ApplyExternalOffsetsAndFrame();
            activeFrameState_ = environment_ ? environment_->ConvertStateToActiveFrame(setState_) : setState_;
            return;
        }
        default:
            break;
    }

    // Replaces the X and Y collected from the path planner above.
    if (mode_.xy == kAssignSingle) {
        // The single planners run in the frame of the part's coordinate
        // system; the set state stays on the part.
        const RtSharedPtr<IFloorPart>& part = xyc_->Part();
        const Vec2 origin = part ? part->FrameOrigin() : Vec2{0.0, 0.0};
        for (uint32_t i = 0; i < 2; ++i) {
            CoordinatePlanner& p = xyc_->Planner(i);
            const CoordinateHoldState h = p.GetHoldState();
            // With a valid setpoint the push force is NaN. Without one the set values are NaN, and
            // the planner's position and velocity are passed on as force and force rate.
            const bool valid = p.HasValidSetpoint();
            // With the part's origin at 480, a planner position of 500 becomes 20 on the part.
            setState_.position[i] = valid ? h.position - (i == 0 ? origin.x : origin.y) : kNaN;
            setState_.velocity[i] = valid ? h.velocity : kNaN;
            setState_.acceleration[i] = valid ? h.acceleration : kNaN;
            pushForce_[i] = valid ? kNaN : h.position;
            pushForceRate_[i] = valid ? kNaN : h.velocity;
        }
        setState_.partId = part ? part->ObjectId() : 0;
        setState_.time = t;
    }
    // The rotated modes take C from its own planner even when the record still assigns it to the
    // path, as InitializeXYC posts it.
    if (IsRotatedMode(mode_.mode) || mode_.c == kAssignSingle) {
        CoordinatePlanner& p = CPlanner();
        const CoordinateHoldState h = p.GetHoldState();
        const bool valid = p.HasValidSetpoint();
        setState_.position[5] = valid ? h.position : kNaN;
        setState_.velocity[5] = valid ? h.velocity : kNaN;
        setState_.acceleration[5] = valid ? h.acceleration : kNaN;
        pushForce_[5] = valid ? kNaN : h.position;
        pushForceRate_[5] = valid ? kNaN : h.velocity;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        CoordinatePlanner& p = *zab_[i];
        const CoordinateHoldState h = p.GetHoldState();
        if (p.HasValidSetpoint()) {
            setState_.position[2 + i] = h.position;
            setState_.velocity[2 + i] = h.velocity;
            setState_.acceleration[2 + i] = h.acceleration;
            pushForce_[2 + i] = pushForceRate_[2 + i] = kNaN;
        } else {
            setState_.position[2 + i] = setState_.velocity[2 + i] = setState_.acceleration[2 + i] = kNaN;
            pushForce_[2 + i] = h.position;
            pushForceRate_[2 + i] = h.velocity;
        }
    }
    // The collected angle lacks the counted turns: 0.5 with a count of 2 becomes 13.066. A NaN
    // angle stays NaN.
    setState_.position[5] += double(TurnCount()) * kTwoPi;
    ApplyExternalOffsetsAndFrame();
    activeFrameState_ = environment_ ? environment_->ConvertStateToActiveFrame(setState_) : setState_;
}

void CMoverMotion::ApplyExternalOffsetsAndFrame() {
    if (superimposedExternal_) {
        const SetpointSample& s = external_.Current();
        for (int i = 0; i < 6; ++i) {
            superimposedRecord_.position[i] = s.positions[i];
            superimposedRecord_.velocity[i] = s.velocities[i];
            superimposedRecord_.acceleration[i] = s.accelerations[i];
            setState_.position[i] += s.positions[i];
            setState_.velocity[i] += s.velocities[i];
            setState_.acceleration[i] += s.accelerations[i];
        }
        superimposedRecord_.time = s.time;
        superimposedRecord_.partId = s.frameId;
    }
    // An added offset or a coupled position can lie beyond the part it names, so the state is
    // moved to the frame of the part that holds it. An unknown part or a failed conversion aborts
    // the motion.
    if (environment_ && (superimposedExternal_ || mode_.mode == kModeCoupled)) {
        const uint32_t code = environment_->FindPartByOid(setState_.partId);
        if (code != 0) {
            AbortAllMotion(code, CommandRef());
        } else if (!environment_->TryConvertStateToPartFrame(setState_)) {
            AbortAllMotion(kErrMotionFrame, CommandRef());
        }
    }
    if (superimposedExternal_ && !ExternalHasData()) superimposedExternal_ = 0;
}

void CMoverMotion::FinishModeTransitions() {
    switch (mode_.mode) {
        case kModeJoiningTrack:
            FinishJoin();
            break;
        case kModeLeavingTrack:
            FinishLeave();
            break;
        case kModeExternalSetpoints: {
            // The stream keeps the mover until its data and stop ramp have run out; then the path
            // planner and the single planners take over at the last set state.
            if (ExternalHasData()) break;
            double angle;
            {
                RtSpinLockGuard guard(turnLock_);
                const int64_t turns = SplitTurns(setState_.position[5]);
                angle = setState_.position[5] - double(turns) * kTwoPi;
                // The count is replaced, not increased, because the streamed angle already
                // contains all its turns.
                turnCount_ = turns;
            }
            StandstillC(angle);
            const PartPose target{setState_.position[0], setState_.position[1], setState_.partId, angle};
            // If the path planner refuses the place, the mode stays on external setpoints and the
            // next cycle tries again.
            if (!xyPlanner_->StartXYTargetMove(lastCycleTime_, target, true).ok) break;
            InitializeZ(setState_.position[2]);
            InitializeA(setState_.position[3]);
            InitializeB(setState_.position[4]);
            // Written straight into the record in force: the merge of this cycle is over, and the
            // new source is to apply from the next one.
            mode_.xy = kAssignPath;
            mode_.z = mode_.a = mode_.b = kAssignSingle;
            mode_.c = kAssignPath;
            if (InsideFreeWindow(setState_.position[5])) {
                mode_.mode = kModeFree;
            } else {
                xyPlanner_->RestoreDefaultFootprint();
                mode_.mode = kModeFreeRotated;
            }
            break;
        }
        case kModeFreeRotated:
        case kModeOnTrackRotated:
        case kModeAdoptingTrackOrientation: {
            if (IsBusy(CPlanner())) break;
            double angle;
            {
                RtSpinLockGuard guard(turnLock_);
                // Asked again under the lock, as a command may have begun since the first check
                // and its moving position must not be split.
                if (IsBusy(CPlanner())) break;
                const double position = CPlanner().GetHoldState().position;
                const int64_t turns = SplitTurns(position);
                // Added to the count, since the planner's position excludes turns counted before.
                // With a count of 1 and a position of 7.0 the count becomes 2 and the angle
                // 0.7168, while the total stays 13.283.
                turnCount_ += turns;
                angle = position - double(turns) * kTwoPi;
            }
            // The C planner is reset only when turns were split off; otherwise it already stands
            // at this angle.
            if (angle != CPlanner().GetHoldState().position) StandstillC(angle);
            if (InsideFreeWindow(angle)) {
                if (mode_.mode == kModeFreeRotated) {
                    mode_.mode = kModeFree;
                    mode_.c = kAssignSingle;
                } else if (mode_.mode == kModeAdoptingTrackOrientation) {
                    mode_.mode = kModeOnTrack;
                    // C follows the track only if the track planner accepts the angle with 0; on
                    // any other code it stays with its own planner.
                    mode_.c = track_.planner->AdoptTrackOrientation(angle) == 0 ? kAssignPath : kAssignSingle;
                } else {
                    mode_.mode = kModeOnTrack;
                    mode_.c = kAssignSingle;
                }
            } else if (mode_.mode == kModeAdoptingTrackOrientation) {
                // Outside the window the orientation cannot be adopted, so the mover stays rotated
                // on the track. The other two rotated modes simply remain as they are.
                mode_.mode = kModeOnTrackRotated;
            }
            break;
        }
        default:
            break;
    }
    if (mode_.resync) {
        const int32_t code = ApplyResync();
        // Moved out before it is reported, so the member is already empty when the completion runs
        // and the same command is not finished twice.
        CommandRef completion = std::move(resyncCompletion_);
        resyncCompletion_ = CommandRef();
        if (code < 0) {
            completion.SetState(kCommandDone, code);
        } else {
            completion.SetState(kCommandDone, 0);
        }
        mode_.resync = 0;
    }
}

// Restarts the planners from the set state, whichever source produced it. The mode is then chosen
// by the free window alone, so a mover that was on a track, streamed or coupled ends up free or
// free rotated.
int32_t CMoverMotion::ApplyResync() {
    double angle;
    {
        RtSpinLockGuard guard(turnLock_);
        const int64_t turns = SplitTurns(setState_.position[5]);
        turnCount_ = turns;
        angle = setState_.position[5] - double(turns) * kTwoPi;
    }
    const int32_t code =
        xyPlanner_->SetStandstill({setState_.position[0], setState_.position[1], setState_.partId, angle}, 0);
    // A coordinate under push force has NaN as its set position and restarts at 0.0.
    InitializeA(std::isfinite(setState_.position[3]) ? setState_.position[3] : 0.0);
    InitializeB(std::isfinite(setState_.position[4]) ? setState_.position[4] : 0.0);
    InitializeZ(std::isfinite(setState_.position[2]) ? setState_.position[2] : 0.0);
    if (InsideFreeWindow(angle)) {
        xyPlanner_->ActivateAlternateFootprint(angle);
        mode_.mode = kModeFree;
    } else {
        // Outside the window C is read from its own planner, which therefore has to stand at the
        // resynced angle.
        StandstillC(angle);
        mode_.mode = kModeFreeRotated;
    }
    mode_.xy = kAssignPath;
    mode_.z = mode_.a = mode_.b = kAssignSingle;
    mode_.c = kAssignPath;
    // The set state already contains the superimposed offset and the coupling, so keeping either
    // would add it a second time to the new planner positions.
    superimposedExternal_ = 0;
    ReleaseMaster();
    return code;
}

// Stops the sources with one code and shares the completion among them. Slot 0 belongs to the
// resync, 1 to the track, 2 to the path planner and 3 to the single planners; then comes the
// external stream if it is in use, and Z, A and B are last.
void CMoverMotion::AbortAllMotion(uint32_t code, CommandRef completion) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const bool external = superimposedExternal_ || r.mode == kModeExternalSetpoints;
    // The count has to match the slots handed out below: 4 + 3 without the stream, 4 + 1 + 3 with
    // it.
    RtSharedPtr<PlanarMultiStatus> multi = MakePlanarMultiStatus(external ? 8 : 7, std::move(completion));
    resyncCompletion_ = MultiSlot(multi, 0);
    AbortTrackMotion(code, r, MultiSlot(multi, 1));
    xyPlanner_->Stop(code, MultiSlot(multi, 2));
    xyc_->StopAll(code, MultiSlot(multi, 3));
    uint32_t next = 4;
    if (external) {
        double start[6];
        LimitBox boxes[6];
        const SetpointSample& s = external_.Current();
        for (int i = 0; i < 6; ++i) {
            start[i] = s.positions[i];
            // Limits this wide leave the held record unrestricted, whatever its values are.
            boxes[i] = LimitBox{-1e300, 1e300, -1e300, 1e300, -1e300, 1e300};
        }
        // The sources learn why they end; a restart then closes what is left
        // and holds the current record, and the stream has no data.
        if (code) external_.AbortStatuses(code);
        external_.Start(external_.LastTime(), start, boxes, false, external_.Part());
        external_.RequestSetpointStreamStop(external_.LastTime(), CommandRef());
        // The stream reports nothing for this stop, so its share of the completion is reported
        // here.
        MultiSlot(multi, next++).SetState(kCommandDone, 0);
    }
    for (auto& p : zab_) p->RequestImmediateStop(code, MultiSlot(multi, next++));
    // Posted after the stops and added to whatever is pending. The merge of a later cycle picks it
    // up, and ApplyResync then completes slot 0.
    RtSpinLockGuard guard(pending_.lock);
    if (!pending_.valid) pending_.record = kEmptyModeRecord;
    pending_.record.resync = 1;
    pending_.valid = 1;
}
