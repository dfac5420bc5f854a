/*
 * Routes a mover command by the type number in its record. The track types get the first look,
 * then the state and motion types, and what none of these claims goes to ExecuteAxisCommand. State
 * and motion records are read at fixed offsets with no check of their own, so the view has to pass
 * first. A refused view or a dynamics descriptor outside the record is reported in the result;
 * once a command status exists, failures go through that status. Motion commands then need the
 * Enabled state and can be held back by DeferUntilControl.
 */
#include "planar/mover/commands/mover_command_handler.h"

#include <cstring>

#include "planar/common/callback_command_status.h"
#include "planar/common/command_log_format.h"
#include "planar/common/command_views.h"
#include "planar/environment/component/planar_environment_component.h"
#include "planar/group/planar_group_component.h"

namespace {

constexpr int32_t kErrBadTriggerCode = int32_t(0x98118F3Au);
constexpr int32_t kErrInvalidLimit = int32_t(0x98118140u);
constexpr int32_t kErrNoObject = int32_t(0x98118148u);

const char* SetPositionModeName(uint16_t mode) {
    // The mode comes straight from the record, so the bound below has to match this array's
    // length: 3 still gives "None", 4 gives the fallback text.
    static constexpr const char* kNames[] = {"Invalid", "Absolute", "Relative", "None"};
    return mode < 4 ? kNames[mode] : "<Unknown Set Position Mode>";
}

const char* DirectionName(uint16_t direction) {
    static constexpr const char* kNames[] = {"NonModulo", "Positive", "ShortestWay", "Negative"};
    return direction < 4 ? kNames[direction] : "<Unknown Direction>";
}

// The fixed part and the dynamics offset's place of each motion command.
struct MotionLayout {
    uint32_t type;
    // Size of the fixed part in bytes; ReadCommandDynamics refuses a descriptor that would start
    // inside it.
    uint32_t fixed;
    // Position of the field that stores the descriptor's offset, not of the descriptor itself. In
    // a MoveX record the uint32 at byte 20 may hold 32, which puts the descriptor right behind the
    // 32 fixed bytes.
    uint32_t dynamicsAt;  // 0: the command has none
    // 0 for the types LogMotionCommand handles by name before it needs a letter.
    char letter;
    // Affects the log text only: the value is shown in degrees, while the motion object receives
    // it as recorded.
    bool angular;
};

// Having a row here is what makes a type a motion command; without one, FindLayout returns null
// and the request goes to the axis-style path.
constexpr MotionLayout kMotionLayouts[] = {
    {mover_command::kMoveToPosition, 56, 36, 0, false}, {mover_command::kHalt, 16, 8, 0, false},
    {mover_command::kMoveX, 32, 20, 'X', false},        {mover_command::kMoveY, 32, 20, 'Y', false},
    {mover_command::kMoveZ, 24, 20, 'Z', false},        {mover_command::kMoveA, 24, 20, 'A', true},
    {mover_command::kMoveB, 24, 20, 'B', true},         {mover_command::kMoveC, 32, 20, 'C', true},
    {mover_command::kPushX, 24, 0, 0, false},
};

const MotionLayout* FindLayout(uint32_t type) {
    for (const MotionLayout& l : kMotionLayouts)
        if (l.type == type) return &l;
    return nullptr;
}

CommandView MakeMotionView(uint32_t type, const McCommandRequest& request) {
    switch (type) {
        case mover_command::kMoveToPosition: return MakeMoveToPositionView(request);
        case mover_command::kHalt: return MakeHaltView(request);
        case mover_command::kMoveX: return MakeMoveXView(request);
        case mover_command::kMoveY: return MakeMoveYView(request);
        case mover_command::kMoveZ: return MakeMoveZView(request);
        case mover_command::kMoveA: return MakeMoveAView(request);
        case mover_command::kMoveB: return MakeMoveBView(request);
        case mover_command::kMoveC: return MakeMoveCView(request);
        // Reached by PushX alone, since the caller passes only types that have a layout row. A new
        // row without its own case here would be checked against PushX's record shape.
        default: return MakePushXView(request);
    }
}

CommandView MakeStateView(uint32_t type, const McCommandRequest& request) {
    switch (type) {
        case mover_command::kEnable: return MakeEnableView(request);
        case mover_command::kDisable: return MakeDisableView(request);
        case mover_command::kReset: return MakeResetView(request);
        case mover_command::kSetPosition: return MakeSetPositionView(request);
        case mover_command::kTriggerError: return MakeTriggerErrorView(request);
        case mover_command::kStartExternal: return MakeStartExternalSetpointGenerationView(request);
        case mover_command::kStopExternal: return MakeStopExternalSetpointGenerationView(request);
        case mover_command::kCoupleTo: return MakeCoupleToView(request);
        case mover_command::kAddToGroup: return MakeAddToGroupView(request);
        case mover_command::kRemoveFromGroup: return MakeRemoveFromGroupView(request);
        // Stands for Decouple. IsStateType, this switch and StateCommand have to list the same
        // types, because a type added only to IsStateType would be viewed and executed as
        // Decouple.
        default: return MakeDecoupleView(request);
    }
}

bool IsStateType(uint32_t type) {
    switch (type) {
        case mover_command::kEnable:
        case mover_command::kDisable:
        case mover_command::kReset:
        case mover_command::kSetPosition:
        case mover_command::kTriggerError:
        case mover_command::kStartExternal:
        case mover_command::kStopExternal:
        case mover_command::kCoupleTo:
        case mover_command::kAddToGroup:
        case mover_command::kRemoveFromGroup:
        case mover_command::kDecouple: return true;
        default: return false;
    }
}

}  // namespace

DynLimitResult ReadCommandDynamics(const uint8_t* record, uint32_t size, uint32_t fixedSize, uint32_t offset) {
    // An offset equal to the size means the record ends where a descriptor would begin, so a bare
    // 32-byte MoveX may hold either 0 or 32 and has no constraint.
    if (offset == 0 || offset == size) return {RtSharedPtr<DynLimit>(), S_OK_};
    constexpr HRESULT kOutside = kHrDynamicsOutside;
    // The comparison with size comes before the subtraction, which is unsigned and would wrap for
    // an offset beyond the end.
    if (offset < fixedSize || offset > size || size - offset < kDynLimitHeaderSize) return {RtSharedPtr<DynLimit>(), kOutside};
    const uint32_t length = RecordField<uint32_t>(record, offset + 4);
    // The descriptor's own length must fit too: with 80 bytes and offset 32 there are 48 left, so
    // a stated length of 56 is refused.
    if (length > size - offset) return {RtSharedPtr<DynLimit>(), kOutside};
    DynLimitResult made = CreateDynLimit(record + offset, size - offset);
    if (Failed(made.hr)) return {RtSharedPtr<DynLimit>(), made.hr};
    // A constraint that was built but has invalid limits is dropped here. Its code differs from
    // kOutside, so callers report it through the command's feedback and not as a malformed record.
    if (!made.limit || made.limit->HasInvalidLimits()) return {RtSharedPtr<DynLimit>(), kErrInvalidLimit};
    return made;
}

void MoverCommandHandler::ExecuteMoverCommand(int32_t* result, const McCommandRequest& request) {
    const McCommandHeader* data = request.command ? request.command->GetCommandData() : nullptr;
    // A missing command or missing data becomes type 0, which no table here lists, so data is not
    // null wherever it is dereferenced below.
    const uint32_t type = data ? data->type : 0;
    // True means the type belonged to the track commands, including those refused with an error in
    // the result; nothing more may be done with the request then.
    if (TrackCommand(result, request, type)) return;
    const bool state = IsStateType(type);
    const MotionLayout* layout = state ? nullptr : FindLayout(type);
    if (!state && !layout) return ExecuteAxisCommand(result, request);
    const CommandView view = state ? MakeStateView(type, request) : MakeMotionView(type, request);
    if (!view.Ok()) {
        *result = view.code;
        return;
    }
    *result = 0;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(data);
    // Has to leave before the status is made: TriggerError writes its feedback through the reply
    // itself, and StateCommand has no case for it and would run Decouple.
    if (type == mover_command::kTriggerError) return TriggerError(view.payload, view.reply);
    if (state) {
        const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
        return StateCommand(type, record, command);
    }
    DynLimitResult dynamics{RtSharedPtr<DynLimit>(), S_OK_};
    // Read before the status exists, so a descriptor outside the record can be refused through the
    // result with the feedback untouched. Halt at 16 bytes fixed keeps its offset at byte 8,
    // MoveToPosition at byte 36.
    if (layout->dynamicsAt) dynamics = ReadCommandDynamics(record, data->size, layout->fixed, RecordField<uint32_t>(record, layout->dynamicsAt));
    // A record that does not hold its constraint is refused as a short one.
    if (dynamics.hr == kHrDynamicsOutside) {
        *result = dynamics.hr;
        return;
    }
    LogMotionCommand(type, record);
    const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
    // The remaining descriptor failures come after the log line and end the command through its
    // status, while the result stays 0.
    if (Failed(dynamics.hr)) return command.CompleteWithDetail(dynamics.hr, FailedDetail());
    if (!core_.RequireState(kPlanarEnabled, command)) return;
    CMoverMotion& m = core_.Motion();
    if (type == mover_command::kMoveToPosition) {
        PathTarget target;
        target.x = RecordField<double>(record, 8);
        target.y = RecordField<double>(record, 16);
        target.c = RecordField<double>(record, 24);
        target.partId = RecordField<uint32_t>(record, 32);
        target.limit = dynamics.limit;
        target.useOrientation = record[48] != 0;
        // On true the call ends here, so the target must be complete, limit included, before it is
        // handed over. The direct call below takes the same target.
        if (core_.DeferUntilControl(kDeferMoveToPosition, command, target)) return;
        return m.MoveToPosition(command, target);
    }
    if (type == mover_command::kHalt) {
        if (core_.DeferUntilControl(kDeferHalt, command, dynamics.limit)) return;
        return m.Halt(command, dynamics.limit);
    }
    if (type == mover_command::kPushX) {
        const PushCommand push{RecordField<double>(record, 8), RecordField<double>(record, 16)};
        if (core_.DeferUntilControl(kDeferPushX, command, push)) return;
        return m.PushX(command, push);
    }
    SingleCoordinateCommand args;
    args.value = RecordField<double>(record, 8);
    args.kind = RecordField<uint16_t>(record, 16);
    args.limit = dynamics.limit;
    // Only X and Y have this field. The fixed part of Z, A and B ends at byte 24, where a dynamics
    // descriptor may already start, and C keeps its direction there.
    if (type == mover_command::kMoveX || type == mover_command::kMoveY) args.referenceSystem = RecordField<int32_t>(record, 24);
    if (type == mover_command::kMoveC) {
        args.direction = RecordField<uint16_t>(record, 24);
        args.turns = RecordField<int32_t>(record, 28);
    }
    // MoveX (4201) is kind 17 down to MoveC (4206), kind 12.
    if (core_.DeferUntilControl(DeferredCommandKind(kDeferMoveX + mover_command::kMoveX - type), command, args)) return;
    switch (type) {
        case mover_command::kMoveX: return m.MoveX(command, args);
        case mover_command::kMoveY: return m.MoveY(command, args);
        case mover_command::kMoveZ: return m.MoveZ(command, args);
        case mover_command::kMoveA: return m.MoveA(command, args);
        case mover_command::kMoveB: return m.MoveB(command, args);
        default: return m.MoveC(command, args);
    }
}

void MoverCommandHandler::LogMotionCommand(uint32_t type, const uint8_t* record) {
    char value[32];
    switch (type) {
        case mover_command::kMoveToPosition: {
            char position[64];
            FormatPositionXYC(RecordField<double>(record, 8), RecordField<double>(record, 16), RecordField<double>(record, 24),
                              RecordField<uint32_t>(record, 32), position);
            logger_.Log(1, "MoveToPosition: targetPosition %s, useOrientation %s.", position,
                        record[48] ? "true" : "false");
            return;
        }
        case mover_command::kHalt: logger_.Log(1, "Halt."); return;
        case mover_command::kPushX: {
            // A second buffer is needed because both formatted texts have to exist at once as
            // arguments of the same log call.
            char ramp[32];
            logger_.Log(1, "PushX: force %s, forceRamp %s.", FormatValue(RecordField<double>(record, 8), value, sizeof value, "%.3f"),
                        FormatValue(RecordField<double>(record, 16), ramp, sizeof ramp, "%.1f"));
            return;
        }
        default: break;
    }
    // Not null here: the caller has already found a row for this type, and the types without a
    // letter returned above.
    const MotionLayout* layout = FindLayout(type);
    const uint16_t mode = RecordField<uint16_t>(record, 16);
    double v = RecordField<double>(record, 8);
    if (layout->angular) v *= kRadiansToDegrees;
    const char c = layout->letter;
    FormatValue(v, value, sizeof value, "%.3f");
    // The record's kind at byte 16 selects the wording, so one MoveX type is logged as
    // MoveVelocityX for 3, HaltX for 4 and MoveX for 1.
    if (mode == 3) return logger_.Log(1, "MoveVelocity%c: targetVelocity %s.", c, value);
    if (mode == 4) return logger_.Log(1, "Halt%c.", c);
    if (mode != 1) return;  // the executor judges other modes
    if (c == 'X' || c == 'Y')
        return logger_.Log(1, "Move%c: targetPosition %s, refSys 0x%08x.", c, value, RecordField<uint32_t>(record, 24));
    if (c == 'C')
        return logger_.Log(1, "MoveC: targetPosition %s, direction %s, turns %d.", value,
                           DirectionName(RecordField<uint16_t>(record, 24)), RecordField<int32_t>(record, 28));
    logger_.Log(1, "Move%c: targetPosition %s.", c, value);
}

void MoverCommandHandler::StateCommand(uint32_t type, const uint8_t* record, const CommandRef& command) {
    switch (type) {
        case mover_command::kEnable: logger_.Log(1, "Enable."); return core_.Enable(command);
        case mover_command::kDisable: logger_.Log(1, "Disable."); return core_.Disable(command);
        case mover_command::kReset: logger_.Log(1, "Reset."); return core_.Reset(command);
        case mover_command::kSetPosition: {
            // The part id is initialized before c, the reverse of the record, which holds c at 24
            // and the part id at 32.
            const XycPosition p{RecordField<double>(record, 8), RecordField<double>(record, 16), RecordField<uint32_t>(record, 32),
                                RecordField<double>(record, 24)};
            char position[64];
            logger_.Log(1, "SetPosition: position %s.", FormatPositionXYC(p.x, p.y, p.c, p.partId, position));
            return core_.SetPosition(command, p);
        }
        case mover_command::kStartExternal: {
            const uint16_t mode = RecordField<uint16_t>(record, 16);
            logger_.Log(1, "StartExternalSetpointGeneration: mode %s.", SetPositionModeName(mode));
            return core_.StartExternalSetpointGeneration(command, mode, RecordField<int64_t>(record, 8));
        }
        case mover_command::kStopExternal:
            logger_.Log(1, "StopExternalSetpointGeneration.");
            return core_.StopExternalSetpointGeneration(command, RecordField<int64_t>(record, 8));
        case mover_command::kCoupleTo: {
            const uint32_t master = RecordField<uint32_t>(record, 8);
            logger_.Log(1, "CoupleTo: masterMover (0x%08x).", master);
            return CoupleTo(master, command);
        }
        case mover_command::kAddToGroup: {
            const uint32_t id = RecordField<uint32_t>(record, 8);
            logger_.Log(1, "AddToGroup: group (0x%08x).", id);
            RtSharedPtr<PlanarGroupCore> group;
            const int32_t r = FindGroupByOid(server_, id, group);
            if (r < 0) return command.CompleteWithDetail(r, FailedDetail());
            return core_.AddToGroup(command, group);
        }
        case mover_command::kRemoveFromGroup:
            logger_.Log(1, "RemoveFromGroup.");
            // The one state command that is offered for deferral here; the others go directly to
            // the core.
            if (core_.DeferUntilControl(kDeferRemoveFromGroup, command)) return;
            return core_.LeaveGroup(command);
        default: logger_.Log(1, "Decouple."); return core_.Decouple(command);
    }
}

void MoverCommandHandler::CoupleTo(uint32_t masterId, const CommandRef& command) {
    void* object = nullptr;
    const HRESULT hr = server_ ? server_->GetObjectByOid(masterId, kIidPlanarMoverPart, &object) : kErrNoObject;
    // A lookup that succeeds but delivers no object still has to end as an error, so it is given
    // kErrNoObject in place of its success code.
    if (Failed(hr) || !object) return command.CompleteWithDetail(Failed(hr) ? hr : kErrNoObject, FailedDetail());
    auto* part = static_cast<IPlanarMoverPart*>(object);
    PlanarMoverCore* master = part->GetMoverCore();
    if (!master) {
        // The lookup's reference is given back on this early exit as well as at the end.
        part->Release();
        return command.CompleteWithDetail(kErrNoObject, FailedDetail());
    }
    const uint16_t masterState = master->Node().State();
    if (masterState != kPlanarEnabled) {
        // The refusal carries the master's own rejection code and state, so the feedback explains
        // why the master, and not this mover, was not ready.
        command.CompleteWithDetail(MotionCode(master->Node().RejectionCode()), RejectedDetail(masterState));
    } else {
        core_.CoupleTo(*master, command);
    }
    // Released last, because master was obtained from part and is still used by the coupling call
    // above.
    part->Release();
}

void MoverCommandHandler::TriggerError(const uint8_t* payload, const CommandReply& reply) {
    const uint32_t code = RecordField<uint32_t>(payload, 0);
    // Accepts codes that are not zero and have the top bit clear, and turns them into negative
    // ones. The XOR sets the top bit but clears any other prefix bit the code already had, and the
    // OR restores those: 0x00018140 becomes 0x98108140, then 0x98118140. Zero or a code with the
    // top bit set raises kErrBadTriggerCode instead.
    const int32_t e = code != 0 && !(code & 0x80000000u) ? int32_t((code ^ 0x98110000u) | 0x18110000u)
                                                         : kErrBadTriggerCode;
    core_.Node().RaiseError(e, core_.TargetFor(e));
    // The command itself counts as done even when its code was replaced; the error appears on the
    // mover's node, not in this feedback.
    const CommandFeedbackRecord done{kCommandDone, 0, 0, 0};
    reply.Write(&done);
}
