// The motion commands of the motion object (preparation task): free moves
// and position setting, single-coordinate moves, pushes and Halt, coupling,
// external setpoints and group membership. Commands never wait: they post
// or start, and the planners or the cycle complete them.
#include <cmath>
#include <numbers>
#include <utility>

#include "axis/commands/companions/timed_states.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "planar/mover/motion/mover_motion.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/motion/planar_multi_status.h"

namespace {
namespace mover_commands_detail {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// MoveC treats a mover in these modes as already turning freely: a large turn then needs no mode
// change and no standstill of the main motion. The external setpoint and group commands use the
// same test to choose which free mode they expect.
bool IsRotatedMode(uint16_t m) {
    return m == kModeFreeRotated || m == kModeOnTrackRotated || m == kModeAdoptingTrackOrientation;
}
// In these modes the XY planner holds the main motion, so MoveC reads the angle from its pose and
// Halt addresses it. kModeFreeRotated is not in the set, and callers that need it test for it
// separately.
bool IsXyPlannerMode(uint16_t m) { return m == kModeFree || m == kModeJoiningTrack || m == kModeLeavingTrack; }

// Completes the command, so a caller must return straight afterwards and must not complete it
// again.
void Refuse(const CommandRef& command, uint32_t code, StatusDetail detail) {
    command.CompleteWithDetail(int32_t(code), detail);
}
void RefuseMode(const CommandRef& command, uint16_t mode) { Refuse(command, kErrMotionWrongMode, WrongModeDetail(mode)); }

// The caller's constraint stays as it is: defaults are merged into a copy.
RtSharedPtr<DynLimit> CopyOf(const RtSharedPtr<DynLimit>& limit) { return limit ? limit->Clone() : limit; }

// A command without a constraint moves with the mover's default dynamics,
// not with its maxima.
RtSharedPtr<DynLimit> CopyOr(const RtSharedPtr<DynLimit>& limit, const RtSharedPtr<DynLimit>& fallback) {
    return CopyOf(limit ? limit : fallback);
}

// Reduces a six-dimensional constraint to one coordinate by evaluating it along that coordinate's
// unit vector. Indices 2, 3 and 4 are Z, A and B, and 5 is C. The negative amin becomes a positive
// deceleration, and the weaker of the two jerk bounds is used in both directions: amin = -4, jmin
// = -50 and jmax = 80 give deceleration 4 and jerk 50.
CoordinateDynamics AlongCoordinate(const DynLimit& limit, uint32_t coordinate) {
    double direction[6] = {0, 0, 0, 0, 0, 0};
    direction[coordinate] = 1.0;
    const LimitBox b = limit.EvaluateLimits(direction);
    return {b.vmax, b.amax, -b.amin, std::fmin(std::fabs(b.jmin), std::fabs(b.jmax))};
}

// Dynamics are stored as positive magnitudes, while a box holds signed bounds. The deceleration
// therefore becomes the negative acceleration bound: a = 3, d = 5 gives accelerations from -5 to
// 3.
LimitBox BoxOf(const DynamicsBlock& d) { return {-d.v, d.v, -d.d, d.a, -d.j, d.j}; }

// A minimum carries the sign flip of its limit; its markers keep their value.
void ResolveMinimum(double& minimum, double defaultValue, double maximumValue) {
    double x = minimum;
    ResolveDynamicsMarker(x, defaultValue, maximumValue);
    // A changed value means a marker was resolved to a positive magnitude, which must be negated
    // to serve as a minimum: a marker resolved to 8 is stored as -8. An explicit -3 comes back
    // unchanged and keeps its sign. Negating unconditionally would turn such explicit minima into
    // positive values.
    if (x != minimum || std::isnan(minimum)) minimum = -x;
}

// #Default and #Maximum of a path constraint from the XY path dynamics.
void ResolvePathMarkers(LimitBox& b, const DynamicsBlock& def, const DynamicsBlock& max) {
    ResolveDynamicsMarker(b.vmax, def.v, max.v);
    ResolveDynamicsMarker(b.amax, def.a, max.a);
    ResolveDynamicsMarker(b.jmax, def.j, max.j);
    ResolveMinimum(b.amin, def.d, max.d);
    ResolveMinimum(b.jmin, def.j, max.j);
}

}  // namespace mover_commands_detail
}  // namespace

using namespace mover_commands_detail;

// ---- free moves and position setting -------------------------------------------

RtSharedPtr<DynLimit> CMoverMotion::ResolvePathLimitObject(const RtSharedPtr<DynLimit>& command) {
    // One reader spans the whole merge, so the fallback constraint, the marker values and the
    // composition use the same parameter set. Without a command limit and without a default the
    // copy is null; the marker step is then skipped and the null pointer goes on to the
    // composition.
    ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
    RtSharedPtr<DynLimit> copy = CopyOr(command, dynamics->defaultPathDynLimit);
    // The kind is tested before the static_cast, which does no check of its own. Constraints of
    // another kind reach the composition with their values untouched.
    if (copy && copy->GetKind() == kDynLimitPathXY) {
        ResolvePathMarkers(static_cast<PathDynLimit&>(*copy).limits, dynamics->DefaultPath(), dynamics->MaxPath());
    }
    return dynamics->ComposePathMoveDynLimit(std::move(copy));
}

// Turns the commanded C value into a continuous target on the same scale as current, full turns
// included. It returns 0 and writes target on success; otherwise it returns an error code and
// leaves target as it was, so callers must test the result first.
uint32_t CMoverMotion::ResolveCTarget(double current, double value, uint16_t direction, int32_t turns,
                                      double& target) {
    ParameterSetReader<MotionPositionLimitBuffer> limits(positionLimitSet_);
    const double period = limits->values.cModulo.Value();
    const double tolerance = limits->values.cModuloOffset.Value();
    switch (direction) {
        case kDirectionNonModulo:
            // A non-modulo value already names the full continuous angle, so extra turns would
            // contradict it and are refused.
            if (turns != 0) return kErrMotionTurnsWithNonModulo;
            target = value;
            return 0;
        case kDirectionPositive:
        case kDirectionShortestWay:
        case kDirectionNegative: {
            // std::fmod keeps the sign of its first argument, so a negative remainder is lifted by
            // one period to land in [0, period). With a period of 2π, -π/2 becomes 3π/2.
            // ComputeModuloDistance then picks the turn that suits the direction and the extra
            // turns.
            double reduced = std::fmod(value, period);
            if (reduced < 0) reduced += period;
            const int32_t mode = direction == kDirectionPositive ? 1 : direction == kDirectionShortestWay ? 0 : 2;
            const ModuloDistance d = ComputeModuloDistance(current, reduced, mode, period, double(turns), tolerance);
            if (d.result < 0) return uint32_t(d.result);
            target = d.position;
            return 0;
        }
        default:
            return kErrMotionBadDirection;
    }
}

// Completion is split in two: CheckModeForPathCommand completes the command itself when it
// refuses, whereas StartPathMove only reports a failure, which is completed here. Once a move is
// accepted, the command belongs to the planner and must not be touched here.
void CMoverMotion::MoveToPosition(CommandRef command, const PathTarget& target) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (!CheckModeForPathCommand(kModeFree, target, r.c, command)) return;
    const MotionResult result = StartPathMove(target, r.c, command);
    if (!result.accepted) command.CompleteWithDetail(result.code, result.detail);
}

bool CMoverMotion::CheckModeForPathCommand(uint16_t expected, const PathTarget& target, uint16_t cAssignment,
                                           const CommandRef& command) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != expected) {
        RefuseMode(command, mode);
        return false;
    }
    // A path move with orientation takes C over from its single planner, which is not possible
    // while that planner still moves it. When C is already on the path, or the move leaves the
    // orientation alone, a busy C planner is no obstacle.
    if (target.useOrientation && IsBusy(CPlanner()) && cAssignment != kAssignPath) {
        Refuse(command, kErrMotionBusy, FailedDetail());
        return false;
    }
    return true;
}

// Expects the mode to have been checked already. The order matters: the C target and its window
// are settled before the footprint is changed, and the footprint is changed before planning, so
// that PlanMove works with the shape the mover will have. cAssignment is the C assignment before
// this command and tells which footprint to go back to if planning fails.
MotionResult CMoverMotion::StartPathMove(const PathTarget& target, uint16_t cAssignment, CommandRef command) {
    const int32_t switched = SwitchXYToPath();
    if (switched != 0) return MotionResult::Fail(switched, FailedDetail());
    const int64_t turns = TurnCount();
    // The angle comes from whichever planner currently owns C. Adding the counted turns gives the
    // continuous angle that ResolveCTarget needs: 2 turns and a raw angle of 0.5 give about 13.07
    // rad.
    const double raw = cAssignment == kAssignSingle ? CPlanner().GetHoldState().position : xyPlanner_->Pose().c;
    const double current = double(turns) * kTwoPi + raw;
    double targetC = 0.0;
    const uint32_t resolved = ResolveCTarget(current, target.c, target.direction, target.turns, targetC);
    if (resolved != 0) return MotionResult::Fail(int32_t(resolved), FailedDetail());
    const bool orientation = target.useOrientation != 0;
    // Only a move that controls the orientation is held to the window; without it C is not part of
    // the path.
    if (orientation && LeavesFreeOrientationWindow(current, targetC, kSingleAbsolute)) {
        return MotionResult::Fail(int32_t(kErrMotionLeavesWindow), FailedDetail());
    }
    const double angle = current - double(turns) * kTwoPi;
    // The rectangle belongs to moves that control C, the default footprint to moves during which C
    // may turn by itself. The footprint is exchanged only if the present one does not match, and a
    // refusal here ends the command before anything is planned.
    if (xyPlanner_->FootprintIsRectangle() != orientation) {
        const PlanarCommandResult f =
            orientation ? xyPlanner_->ActivateAlternateFootprint(angle) : xyPlanner_->RestoreDefaultFootprint();
        if (!f.ok) return MotionResult::Fail(int32_t(f.code), f.Detail());
    }
    const RtSharedPtr<DynLimit> limits = ResolvePathLimitObject(target.limit);
    // The planner counts C without the full turns, so they are taken off again. With 2 turns, a
    // continuous target of 13.5 becomes about 0.93.
    const PartPose pose{target.x, target.y, target.partId, targetC - double(turns) * kTwoPi};
    const PlanarCommandResult planned = xyPlanner_->PlanMove(pose, limits, command);
    if (planned.ok) {
        SetCAssignment(orientation ? kAssignPath : kAssignSingle);
        return MotionResult::Ok();
    }
    // Planning failed, so the footprint goes back to the one that fits the earlier C assignment.
    // The assignment itself was not yet changed, because SetCAssignment runs only after a
    // successful plan.
    if (cAssignment == kAssignPath) {
        xyPlanner_->ActivateAlternateFootprint(angle);
    } else {
        xyPlanner_->RestoreDefaultFootprint();
    }
    return MotionResult::Fail(int32_t(planned.code), planned.Detail());
}

// Works at once and returns its outcome instead of completing a command. It is limited to the two
// free modes; on a track, while coupled or under external setpoints another source determines the
// position.
MotionResult CMoverMotion::SetPositionCommand(const XycPosition& position) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeFree && mode != kModeFreeRotated) {
        return MotionResult::Fail(int32_t(kErrMotionWrongMode), WrongModeDetail(mode));
    }
    // FindPartByOid returns 0 for a part it knows, and only then can the coordinates be checked
    // against that part. An id it does not know skips this check and goes straight to
    // InitializeXYC.
    if (environment_ && environment_->FindPartByOid(position.partId) == 0) {
        const int32_t on = environment_->CheckPositionOnPart(position.partId, position.x, position.y);
        if (on < 0) return MotionResult::Fail(on, FailedDetail());
    }
    XycPosition p = position;
    const int32_t code = InitializeXYC(p);
    if (code < 0) return MotionResult::Fail(code, FailedDetail());
    return MotionResult::Ok();
}

// On false the command has already been completed as busy, so the caller only has to return.
bool CMoverMotion::RequireNotMoving(const CommandRef& command) {
    if (!IsMoving()) return true;
    Refuse(command, kErrMotionBusy, FailedDetail());
    return false;
}

// ---- single coordinates ---------------------------------------------------------

bool CMoverMotion::RequireSingleAssignment(uint16_t assignment, const CommandRef& command) {
    if (assignment == kAssignSingle) return true;
    Refuse(command, kErrMotionBusy, FailedDetail());
    return false;
}

double CMoverMotion::ClampTargetVelocity(double v, double limit, bool angular) {
    const double magnitude = std::fabs(v);
    // Non-finite values pass through unchanged, so the planner that receives them decides about
    // them; clamping would turn an infinite request into a valid velocity.
    if (!std::isfinite(v) || magnitude <= limit) return v;
    const double clamped = std::copysign(limit, v);
    if (!logger_) return clamped;
    // An angular velocity that exceeds the limit by no more than rounding is still clamped, but
    // without a warning. The tolerance is 1e-12 absolute or about 1e-12 of the value: at a limit
    // of 1000 an excess of 5e-10 stays silent, because (magnitude + limit) * 5e-13 is about 1e-9.
    if (angular && (limit + 1e-12 >= magnitude || magnitude <= std::fabs((magnitude + limit) * 5e-13) + limit)) {
        return clamped;
    }
    // Angles are in radians internally, so an angular velocity is converted to degrees for the
    // log.
    logger_->Log(kLogTypeWarning, "Reduced target velocity to V value of constraint (%.3f).",
                 angular ? v * kRadiansToDegrees : v);
    return clamped;
}

// Composes the limits under the reader but evaluates them after it is closed; the shared pointer
// keeps the composed object alive until then.
CoordinateDynamics CMoverMotion::OneCoordinateLimit(uint32_t coordinate, const RtSharedPtr<DynLimit>& command) {
    RtSharedPtr<DynLimit> limits;
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        limits = dynamics->ComposeCoordinateMoveDynLimit(CopyOr(command, dynamics->defaultCoordinateDynLimit));
    }
    return AlongCoordinate(*limits, coordinate);
}

void CMoverMotion::MoveXY(uint32_t axis, CommandRef command, const SingleCoordinateCommand& args) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeFree) return RefuseMode(command, mode);
    // X and Y must belong to the single-axis planners before one of them is commanded, so a failed
    // switch ends the command before any limits are composed.
    const int32_t switched = SwitchXYToSingleAxes();
    if (switched != 0) return Refuse(command, uint32_t(switched), FailedDetail());
    RtSharedPtr<DynLimit> limits;
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        limits = dynamics->ComposeCoordinateMoveDynLimit(CopyOr(args.limit, dynamics->defaultCoordinateDynLimit));
    }
    const uint32_t frame = uint32_t(args.referenceSystem);
    if (axis == 0) {
        xyc_->CommandX(args.value, frame, args.kind, limits, std::move(command));
    } else {
        xyc_->CommandY(args.value, frame, args.kind, limits, std::move(command));
    }
}

// index 0, 1 and 2 stand for Z, A and B. The limit arrays cover all six coordinates, hence the
// offset of 2. These coordinates depend on their own assignment rather than on the motion mode, so
// they can also move while the mover is on a track.
void CMoverMotion::MoveZab(uint32_t index, CommandRef command, const SingleCoordinateCommand& args) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const uint16_t assignment = index == 0 ? r.z : index == 1 ? r.a : r.b;
    if (!RequireSingleAssignment(assignment, command)) return;
    const CoordinateDynamics d = OneCoordinateLimit(2 + index, args.limit);
    CoordinatePlanner& p = *zab_[index];
    CoordinateLimits window;
    {
        ParameterSetReader<MotionPositionLimitBuffer> limits(positionLimitSet_);
        window = {limits->values.minimum.values[2 + index], limits->values.maximum.values[2 + index], 1};
    }
    switch (args.kind) {
        case kSingleVelocity: {
            double v = args.value;
            if (index == 0) {
                // Z is a length, so its velocity is clamped here without the rounding tolerance
                // and the conversion to degrees that A and B need.
                if (std::isfinite(v) && std::fabs(v) > d.velocity) {
                    if (logger_) logger_->Log(kLogTypeWarning, "Reduced target velocity to V value of constraint (%.3f).", v);
                    v = std::copysign(d.velocity, v);
                }
            } else {
                v = ClampTargetVelocity(v, d.velocity, true);
            }
            p.MoveVelocity(v, d, std::move(command), window);
            break;
        }
        case kSingleRelative: {
            // A relative move starts from the planner's hold position. Without a valid setpoint
            // the base is NaN, which makes the target NaN too, so no move is computed from a
            // meaningless position.
            const double base = p.HasValidSetpoint() ? p.GetHoldState().position : std::nan("");
            p.MoveAbsolute(base + args.value, d, std::move(command), window);
            break;
        }
        case kSingleAbsolute:
            p.MoveAbsolute(args.value, d, std::move(command), window);
            break;
        case kSingleHalt:
            p.AcceptPlannerCommand(d, std::move(command));
            break;
        default:
            Refuse(command, kErrMotionBadDirection, FailedDetail());
            break;
    }
}

// Takes C from the path planner if necessary, resolves the target, prepares the footprints and
// then commands C. A small turn stays within the orientation window and keeps the mode family; a
// large one changes to a rotated mode. The mode is posted only after acceptance, and a refusal by
// xyc_ undoes the handover.
void CMoverMotion::MoveC(CommandRef command, const SingleCoordinateCommand& args) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const uint16_t mode = r.mode;
    if (mode == kModeExternalSetpoints) return RefuseMode(command, mode);
    const bool rotated = IsRotatedMode(mode);
    const bool cOnPath = r.c == kAssignPath;
    if (cOnPath && !rotated) {
        if (IsMainMotionActive()) return Refuse(command, kErrMotionBusy, FailedDetail());
        // The C planner was not driving while C was on the path, so it is first set to the angle
        // of the planner that was. The hold position read below would otherwise be stale. The main
        // motion must be at rest, since the handover takes that angle as fixed.
        StandstillC(IsXyPlannerMode(mode) ? xyPlanner_->Pose().c : mode == kModeOnTrack ? TrackPlannerC() : 0.0);
    }
    const int64_t turns = TurnCount();
    const double current = double(turns) * kTwoPi + CPlanner().GetHoldState().position;
    double target = current;
    switch (args.kind) {
        case kSingleVelocity:
            // For a velocity command target holds a velocity, not an angle.
            // LeavesFreeOrientationWindow therefore receives the kind as well.
            target = args.value;
            break;
        case kSingleRelative:
            target = current + args.value;
            break;
        case kSingleHalt:
            break;
        case kSingleAbsolute: {
            const uint32_t code = ResolveCTarget(current, args.value, args.direction, args.turns, target);
            if (code != 0) return Refuse(command, code, FailedDetail());
            break;
        }
        default:
            return Refuse(command, kErrMotionBadDirection, FailedDetail());
    }
    const bool large = LeavesFreeOrientationWindow(current, target, args.kind);
    // Only free and on-track motion have a rotated counterpart to change to, and the change needs
    // the main motion at rest. In a mode that is already rotated neither condition applies.
    if (large && !rotated) {
        if (mode != kModeFree && mode != kModeOnTrack) return RefuseMode(command, mode);
        if (IsMainMotionActive()) return Refuse(command, kErrMotionBusy, FailedDetail());
    }
    if (cOnPath && IsXyPlannerMode(mode)) {
        // For a large turn the XY planner keeps X and Y but goes back to its default footprint,
        // since the rectangle fits one angle only. For a small turn xyc_ takes over X, Y and C at
        // the present pose.
        if (large) {
            const PlanarCommandResult f = xyPlanner_->RestoreDefaultFootprint();
            if (!f.ok) return command.CompleteWithDetail(int32_t(f.code), f.Detail());
        } else {
            PartPose at = xyPlanner_->Pose();
            at.c = CPlanner().GetHoldState().position;
            const PlanarCommandResult s = xyc_->StartAt(lastCycleTime_, at);
            if (!s.ok) return command.CompleteWithDetail(int32_t(s.code), s.Detail());
            // Released only after StartAt has succeeded, so a refusal leaves the XY planner's
            // reservations in place.
            ReleaseXyReservations();
        }
    } else if (cOnPath && mode == kModeOnTrack) {
        // The track planner gives C up: its footprint turns to the circle.
        const FootprintRefusal f = track_.planner->ReleaseTrackOrientation();
        // The refusal detail is repacked: the upper 32 bits of the value are joined with the kind,
        // and the low 16 bits form the second part.
        if (f.code != 0)
            return command.CompleteWithDetail(
                f.code, {f.detailKind | (f.detailValue & 0xFFFFFFFF00000000u), uint32_t(f.detailValue & 0xFFFFu)});
    }
    RtSharedPtr<DynLimit> limits;
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        limits = dynamics->ComposeCoordinateMoveDynLimit(CopyOr(args.limit, dynamics->defaultCoordinateDynLimit));
    }
    bool accepted;
    if (args.kind == kSingleVelocity) {
        accepted = xyc_->CommandC(target, kXycVelocity, limits, std::move(command));
    } else if (args.kind == kSingleHalt) {
        accepted = xyc_->CommandC(0.0, kXycHalt, limits, std::move(command));
    } else {
        // The C planner counts without the full turns, so they are removed from the continuous
        // target: after 1 turn a target of 6.78 is commanded as about 0.5.
        accepted = xyc_->CommandC(target - double(turns) * kTwoPi, kXycAbsolute, limits, std::move(command));
    }
    if (accepted) {
        // In these two modes C is already handed over and the mode stays as it is, so nothing is
        // posted. kModeAdoptingTrackOrientation is not exempt: a large turn there posts
        // kModeOnTrackRotated below.
        if (mode == kModeFreeRotated || mode == kModeOnTrackRotated) return;
        if (!large) {
            if (cOnPath && IsXyPlannerMode(mode)) {
                PostModeAndAssignments(kModeFree, kAssignSingle, kAssignSingle);
            } else {
                PostCAssignment(kAssignSingle);
            }
        } else {
            PostModeAndAssignments(mode == kModeFree ? kModeFreeRotated : kModeOnTrackRotated, kAssignPath, 0);
        }
        return;
    }
    // The command was moved into xyc_ with the call, so only the handover is undone here, by the
    // counterpart of the step taken above: the rectangle returns after a large turn, the XY
    // planner resumes at the position of xyc_ after a small one, and the track planner takes its
    // orientation back.
    if (cOnPath && IsXyPlannerMode(mode)) {
        if (large) {
            xyPlanner_->ActivateAlternateFootprint(CPlanner().GetHoldState().position);
        } else {
            xyPlanner_->StartXYTargetMove(lastCycleTime_, xyc_->GetPosition(), true);
            xyc_->ReleaseCollisionSlot();
        }
    } else if (cOnPath && mode == kModeOnTrack) {
        track_.planner->AdoptTrackOrientation(CPlanner().GetHoldState().position);
    }
}

// ---- pushes and Halt -------------------------------------------------------------

void CMoverMotion::PushXY(uint32_t axis, CommandRef command, const PushCommand& push) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeFree) return RefuseMode(command, mode);
    const int32_t switched = SwitchXYToSingleAxes();
    if (switched != 0) return Refuse(command, uint32_t(switched), FailedDetail());
    xyc_->Planner(axis).Push(push.force, push.ramp, std::move(command));
}

void CMoverMotion::PushC(CommandRef command, const PushCommand& push) {
    if (!RequireSingleAssignment(GetEffectiveModeRecord().c, command)) return;
    CPlanner().Push(push.force, push.ramp, std::move(command));
}

// All checks come before the running command is finished, so a refused push leaves the
// coordinate's current motion alone. The ramp must be greater than zero; a ramp of 0 is refused.
void CMoverMotion::PushZab(uint32_t index, CommandRef command, const PushCommand& push) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (!RequireSingleAssignment(index == 0 ? r.z : index == 1 ? r.a : r.b, command)) return;
    if (!std::isfinite(push.force)) return Refuse(command, kErrMotionBadForce, FailedDetail());
    if (!std::isfinite(push.ramp) || push.ramp <= 0.0) return Refuse(command, kErrMotionBadRamp, FailedDetail());
    RtSharedPtr<CoordinateStateSource> feedback;
    if (hardware_) {
        feedback = index == 0 ? hardware_->GetFeedbackZ() : index == 1 ? hardware_->GetFeedbackA() : hardware_->GetFeedbackB();
    }
    // Without hardware or a feedback source the reading carries kNoStateTime, so absent feedback
    // and a reading without a time end in the same refusal.
    const RampState reading = feedback ? feedback->GetPushState() : RampState{0, 0, kNoStateTime};
    if (!std::isfinite(reading.value) || !std::isfinite(reading.rate) || reading.time == kNoStateTime) {
        return Refuse(command, kErrMotionNoFeedback, FailedDetail());
    }
    CoordinatePlanner& p = *zab_[index];
    // The earlier command is finished before the new one is reported ready and handed over.
    p.FinishPendingCommand(0);
    command.SetState(kCommandReady, 0);
    p.Push(push.force, push.ramp, std::move(command));
}

// Stops all motion sources under one command. MakePlanarMultiStatus splits it into 5 parts: main
// motion, xyc_, Z, A and B; an external setpoint stream adds a sixth. The number must match the
// slots handed out below, as the parts are what the caller's command is made up of.
void CMoverMotion::Halt(CommandRef command, const RtSharedPtr<DynLimit>& limit) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const bool external = r.mode == kModeExternalSetpoints || superimposedExternal_;
    RtSharedPtr<PlanarMultiStatus> multi = MakePlanarMultiStatus(external ? 6 : 5, std::move(command));
    const RtSharedPtr<DynLimit> halt = ResolvePathLimitObject(limit);
    if (IsXyPlannerMode(r.mode)) {
        if (r.mode != kModeFree) AbortJoinOrLeave();
        PostMode(kModeFree);
        CommandRef slot = MultiSlot(multi, 0);
        // A refused halt still sets its slot to done, with an error code, so this part does not
        // stay open.
        if (!xyPlanner_->Halt(halt, slot)) slot.SetState(kCommandDone, MotionCode(int32_t(kErrFreePlanning)));
    } else if (TrackMotionPlanner& planner = *track_.planner; planner.Busy() || planner.Pending() || planner.OnTrack()) {
        // The Halt's own limits along X; the planner's box for a backward
        // move exchanges A and D again, so this exchange keeps L's box.
        const CoordinateDynamics along = AlongCoordinate(*halt, 0);
        // V starts at 0 and is filled from the maximum path velocity, because the halt constraint
        // supplies only acceleration, deceleration and jerk here.
        DynamicsLimits l{0.0, along.acceleration, along.deceleration, along.jerk};
        {
            ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
            l.V = dynamics->MaxPath().v;
        }
        if (planner.Summary().velocity < 0.0) std::swap(l.A, l.D);
        planner.RequestTrackHalt(l, 0, MultiSlot(multi, 0));
    } else {
        // No planner holds a main motion, so this part is done at once; its slot exists all the
        // same and has to be set.
        MultiSlot(multi, 0).SetState(kCommandDone, 0);
    }
    uint32_t next = 1;
    // With a stream, slot 1 is the stream stop and slots 2 to 5 are xyc_, Z, A and B. Without one,
    // xyc_ gets slot 1 and the others 2 to 4.
    if (external) external_.RequestSetpointStreamStop(lastCycleTime_, MultiSlot(multi, next++));
    xyc_->HaltAll(halt, MultiSlot(multi, next++));
    for (uint32_t i = 0; i < 3; ++i) {
        CoordinateDynamics d = AlongCoordinate(*halt, 2 + i);
        // Replaces the velocity of the halt constraint, so only its acceleration, deceleration and
        // jerk shape the stop.
        d.velocity = 100000000.0;
        zab_[i]->AcceptPlannerCommand(d, MultiSlot(multi, next++));
    }
}

// ---- coupling ---------------------------------------------------------------------

void CMoverMotion::PostRecord(const MotionModeRecord& record) {
    RtSpinLockGuard guard(pending_.lock);
    MotionModeRecord merged = pending_.valid ? pending_.record : kEmptyModeRecord;
    const uint16_t resync = merged.resync;
    if (record.mode) merged.mode = record.mode;
    if (record.xy) merged.xy = record.xy;
    if (record.z) merged.z = record.z;
    if (record.a) merged.a = record.a;
    if (record.b) merged.b = record.b;
    if (record.c) merged.c = record.c;
    merged.resync = resync;
    pending_.record = merged;
    pending_.valid = 1;
}

void CMoverMotion::CoupleTo(const RtSharedPtr<CMoverMotion>& master, CommandRef command) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeFree) return RefuseMode(command, mode);
    // Both movers stand still: the offsets are taken from resting states.
    if (!master || master.Get() == this || IsMoving() || master->IsMoving()) {
        return Refuse(command, kErrMotionBusy, FailedDetail());
    }
    master_ = master;
    const MoverSetState& m = master->ActiveFrameState();
    // The offset is the mover's own position minus the master's, for each coordinate by itself: X
    // = 250 with the master at X = 100 gives 150. Master and offsets are stored before the mode is
    // posted, so the coupled mode cannot take effect without them.
    for (int i = 0; i < 6; ++i) couplingOffsets_[i] = activeFrameState_.position[i] - m.position[i];
    PostRecord({kModeCoupled, kAssignExternal, kAssignExternal, kAssignExternal, kAssignExternal, kAssignExternal, 0});
    command.SetState(kCommandDone, 0);
}

// While coupled, the mover's own planners do not lead it, so they are restarted from the present
// set position. The master must stand still, or that position would already be out of date.
void CMoverMotion::Decouple(CommandRef command) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeCoupled) return RefuseMode(command, mode);
    if (master_ && master_->IsMoving()) return Refuse(command, kErrMotionBusy, FailedDetail());
    XycPosition p{setState_.position[0], setState_.position[1], setState_.partId, setState_.position[5]};
    // The one step that can fail comes first, so a refusal leaves Z, A, B and the coupling
    // untouched.
    const int32_t code = InitializeXYC(p);
    if (code < 0) return Refuse(command, uint32_t(code), FailedDetail());
    InitializeZ(setState_.position[2]);
    InitializeA(setState_.position[3]);
    InitializeB(setState_.position[4]);
    // The mode is 0, so PostRecord changes only the assignments: X, Y and C go to the path, Z, A
    // and B to their single planners.
    PostRecord({0, kAssignPath, kAssignSingle, kAssignSingle, kAssignSingle, kAssignPath, 0});
    master_.Reset();
    command.SetState(kCommandDone, 0);
}

// ---- external setpoints -----------------------------------------------------------

void CMoverMotion::StartExternalSetpointGeneration(CommandRef command, uint16_t setPositionMode, int64_t startTime,
                                                   CommandRef sourceStatus) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    if (r.mode == kModeExternalSetpoints || superimposedExternal_) return RefuseMode(command, r.mode);
    if (setPositionMode != 1 && setPositionMode != 2) return Refuse(command, kErrMotionBadForce, FailedDetail());
    const bool absolute = setPositionMode == 1;
    if (absolute) {
        // Lets exactly the two free modes pass. kModeOnTrackRotated, for instance, counts as
        // rotated, so kModeFreeRotated is expected and the command is refused.
        const uint16_t expected = IsRotatedMode(r.mode) ? kModeFreeRotated : kModeFree;
        if (r.mode != expected) return RefuseMode(command, r.mode);
        if (!RequireNotMoving(command)) return;
        if (environment_) {
            const uint32_t code = environment_->FindPartByOid(setState_.partId);
            if (code != 0) return Refuse(command, code, FailedDetail());
        }
    }
    LimitBox boxes[6];
    {
        ParameterSetReader<DynamicsParameterBuffer> dynamics(dynamicsSet_);
        boxes[0] = boxes[1] = BoxOf(dynamics->MaxPath());
        boxes[2] = BoxOf(dynamics->Max(MoverDynamicsParameters::kZ));
        boxes[3] = BoxOf(dynamics->Max(MoverDynamicsParameters::kA));
        boxes[4] = BoxOf(dynamics->Max(MoverDynamicsParameters::kB));
        boxes[5] = BoxOf(dynamics->Max(MoverDynamicsParameters::kC));
    }
    // Relative setpoints are offsets and start from zero; absolute ones start from the present set
    // position.
    double start[6] = {0, 0, 0, 0, 0, 0};
    if (absolute) {
        for (int i = 0; i < 6; ++i) start[i] = setState_.position[i];
    }
    // Absolute setpoints on a part are given in that part's frame.
    RtSharedPtr<IFloorPart> part;
    if (absolute && planners_ && setState_.partId != 0)
        part = planners_->FindPartHoldingPosition({start[0], start[1], setState_.partId}).part;
    const uint32_t code = external_.Start(lastCycleTime_, start, boxes, !absolute, part);
    if (code != 0) return Refuse(command, code, FailedDetail());
    external_.BeginAt(startTime, std::move(sourceStatus));
    if (absolute) {
        // From here on the setpoints lead the mover, so both its own planners give up the space
        // they hold.
        ReleaseXyReservations();
        xyc_->ReleaseCollisionSlot();
        PostRecord({kModeExternalSetpoints, kAssignExternal, kAssignExternal, kAssignExternal, kAssignExternal,
                    kAssignExternal, 0});
    } else {
        // The mode record does not show superimposed setpoints. This flag does, and Halt, Stop and
        // a second start depend on it.
        superimposedExternal_ = 1;
    }
    command.SetState(kCommandDone, 0);
}

// Only requests the stop and hands the command to external_, which completes it. Mode and
// superimposed flag are not changed here.
void CMoverMotion::StopExternalSetpointGeneration(CommandRef command, int64_t stopTime) {
    const uint16_t mode = GetEffectiveModeRecord().mode;
    if (mode != kModeExternalSetpoints && !superimposedExternal_) return RefuseMode(command, mode);
    external_.RequestSetpointStreamStop(stopTime, std::move(command));
}

bool CMoverMotion::PushExternalSetpoint(const MoverSetState& record) { return externalInput_.Push(external_, record); }

MoverSetState CMoverMotion::LastExternalSetpoint() { return externalInput_.Last(); }

// ---- group membership -------------------------------------------------------------

bool CMoverMotion::AddToGroup(const RtSharedPtr<ReservationTable>& group, CommandRef command) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const uint16_t expected = IsRotatedMode(r.mode) ? kModeFreeRotated : kModeFree;
    if (r.mode != expected) {
        RefuseMode(command, r.mode);
        return false;
    }
    // Joining the present group again counts as success and changes nothing.
    if (group && group_.Get() == group.Get()) {
        command.SetState(kCommandDone, 0);
        return true;
    }
    if (group_) {
        // One group at a time.
        RefuseMode(command, r.mode);
        return false;
    }
    const int32_t switched = SwitchXYToPath();
    if (switched != 0) {
        Refuse(command, uint32_t(switched), FailedDetail());
        return false;
    }
    // With C on its single planner the XY planner may carry the default footprint. It gets the
    // rectangle at C's hold angle before it enters the group, so the table receives that shape.
    if (r.c == kAssignSingle) {
        const PlanarCommandResult f = xyPlanner_->ActivateAlternateFootprint(CPlanner().GetHoldState().position);
        if (!f.ok) {
            command.CompleteWithDetail(int32_t(f.code), f.Detail());
            return false;
        }
    }
    const PlanarCommandResult xy = xyPlanner_->AddGroup(group);
    if (!xy.ok) {
        command.CompleteWithDetail(int32_t(xy.code), xy.Detail());
        return false;
    }
    const PlanarCommandResult xyc = xyc_->AddGroup(group);
    if (!xyc.ok) {
        xyPlanner_->RemoveGroup();
        command.CompleteWithDetail(int32_t(xyc.code), xyc.Detail());
        return false;
    }
    // On a track the mover's footprint, and its track's corridor, stand in
    // the same table as its free moves.
    const int32_t onTrack = TrackPlanner().SetReservationTable(group);
    if (onTrack != 0) {
        xyc_->RemoveGroup();
        xyPlanner_->RemoveGroup();
        Refuse(command, uint32_t(onTrack), FailedDetail());
        return false;
    }
    // Stored only once all three have joined, so group_ never names a group the mover entered in
    // part.
    group_ = group;
    command.SetState(kCommandDone, 0);
    return true;
}

// Leaves in the same order as AddToGroup joins. If a step fails, the planners that have already
// left are entered again, so the mover stays a full member. Without a group the command succeeds
// at once.
bool CMoverMotion::RemoveFromGroup(CommandRef command) {
    const MotionModeRecord r = GetEffectiveModeRecord();
    const uint16_t expected = IsRotatedMode(r.mode) ? kModeFreeRotated : kModeFree;
    if (r.mode != expected) {
        RefuseMode(command, r.mode);
        return false;
    }
    if (!group_) {
        command.SetState(kCommandDone, 0);
        return true;
    }
    const PlanarCommandResult xy = xyPlanner_->RemoveGroup();
    if (!xy.ok) {
        command.CompleteWithDetail(int32_t(xy.code), xy.Detail());
        return false;
    }
    const PlanarCommandResult xyc = xyc_->RemoveGroup();
    if (!xyc.ok) {
        xyPlanner_->AddGroup(group_);
        command.CompleteWithDetail(int32_t(xyc.code), xyc.Detail());
        return false;
    }
    const int32_t onTrack = TrackPlanner().DropReservationTable();
    if (onTrack != 0) {
        xyc_->AddGroup(group_);
        xyPlanner_->AddGroup(group_);
        Refuse(command, uint32_t(onTrack), FailedDetail());
        return false;
    }
    // Reset last, because the undo steps above still need group_ to rejoin.
    group_.Reset();
    command.SetState(kCommandDone, 0);
    return true;
}
