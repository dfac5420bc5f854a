// The group commands of the execution task.
#include <cstring>

#include "coordinated/group/core/group_core.h"

namespace {
namespace group_core_commands_detail {

// Changes the group's enable state, axis membership and setpoint source, and resets or raises its
// error. ExecuteCommandInMet picks a handler by header type, and handlers that take a record check
// it before they change anything. They work on shared state: the state machine, the axis slots and
// planningActive_. Failures go back as the return value, while kCommandDone is reported only on
// success. A reset with bound axes is the one command here that finishes later, through
// pendingResets_.
inline constexpr uint32_t kSetSetpointSourceSize = 16;

// The code a TriggerError posts: c | 0x98110000 above 1, a negative code
// unchanged, 0x98118F34 for 0 and 1.
int32_t TriggeredCode(int32_t c) {
    // Codes that are already negative pass through. A small positive code such as 0x142 becomes
    // 0x98110142, which is negative as an HRESULT and so counts as a failure.
    if (c < 0) return c;
    if (c > 1) return int32_t(uint32_t(c) | kMotionResultFamily);
    return kHrGroupTriggerDefault;
}

}  // namespace group_core_commands_detail
}  // namespace

using namespace group_core_commands_detail;

int32_t CmGroupCore::ExecuteCommandInMet(const McCommandRequest& request) {
    // A request without a command or without command data gets the same answer as an unknown type.
    const McCommandHeader* header = request.command ? request.command->GetCommandData() : nullptr;
    if (!header) return kHrCommandNotSupported;
    switch (header->type) {
        case kGroupCommandEnable: return Enable();
        case kGroupCommandDisable: return Disable();
        case kGroupCommandReset: return Reset(request);
        case kGroupCommandSetSetpointSource: return SetSetpointSource(request);
        case kGroupCommandRemoveAxis: return RemoveAxis(request);
        case kGroupCommandUngroupAll: return UngroupAllAxes(request);
        case kGroupCommandAddAxis: return AddAxis(request);
        case kGroupCommandTriggerError: return TriggerError(request);
        default: return kHrCommandNotSupported;
    }
}

HRESULT CmGroupCore::Enable() {
    // A negative lookup means the current state has no row for the enable event.
    if (stateMachine_.ErrorFlag() || stateMachine_.Lookup(stateMachine_.State(), kEventEnable) < 0)
        return kHrGroupState;
    // Enabling a group that is already enabled succeeds without activating the planning a second
    // time.
    if (stateMachine_.State() != kGroupDisabled) return S_OK_;
    // Planning is activated before the transition, so a failed activation leaves the group
    // disabled. The error flag is then tested again, because it may have been set since the first
    // test.
    if (const HRESULT hr = ActivatePlanning(); hr < 0) return hr;
    if (stateMachine_.ErrorFlag() || !stateMachine_.ApplyRow(kEventEnable)) return kHrGroupState;
    return S_OK_;
}

HRESULT CmGroupCore::Disable() {
    // Planning is switched off before the path is aborted, and the axes go back to following last.
    // Disable has no state check and returns success from any state.
    planningActive_ = 0;
    stateMachine_.Raise(kEventDisable);
    AbortPath(0);
    axisSlots_.SetSetpointSource(kSourceFollowAll);
    return S_OK_;
}

HRESULT CmGroupCore::Reset(const McCommandRequest& request) {
    OptionalRequest<Raw8> view = UnpackRequest40(request);
    if (!view.Engaged()) return view.Error();
    // With bound axes the reset is asynchronous: each axis gets a share of the aggregate, and the
    // pending entry takes over the feedback. S_OK then only means that the reset was accepted.
    // Without axes there is nothing to wait for, so the error is cleared and done is reported at
    // once.
    if (axisSlots_.BoundCount() > 0) {
        RtSharedPtr<MultiCommandStatus> aggregate = TryMakeMultiCommandStatus(axisSlots_.BoundCount());
        axisSlots_.RequestResets(aggregate);
        pendingResets_.PushBack(PendingReset{std::move(view.feedback), std::move(aggregate), 0});
        return S_OK_;
    }
    ClearError();
    ReportProgress(view.feedback, kCommandDone, 0);
    return S_OK_;
}

HRESULT CmGroupCore::SetSetpointSource(const McCommandRequest& request) {
    // This command carries neither feedback nor update data, so the return value is its only
    // answer. The source is the 16-bit value right behind the command header.
    const HRESULT check = CheckRequestEnvelope(request.command, kGroupCommandSetSetpointSource, kSetSetpointSourceSize,
                                               kFeedbackNone, kUpdateNone);
    if (check < 0) return check;
    uint16_t source = 0;
    std::memcpy(&source, reinterpret_cast<const uint8_t*>(request.command->GetCommandData()) + sizeof(McCommandHeader),
                sizeof source);
    int32_t event = -1;
    switch (source) {
        case kSourceDriveAll: event = kEventSourcePath; break;
        case kSourceFollowMcs: event = kEventSourceFollowMcs; break;
        case kSourceFollowAcs: event = kEventSourceFollowAcs; break;
        default: return kHrGroupInvalidArgument;
    }
    // The transition is only tested here and raised after the axes have accepted the source. A
    // refusal by either side therefore leaves the state machine where it was.
    if (!stateMachine_.CanRaise(event) || layout_.acsCount == 0) return kHrGroupState;
    if (const HRESULT hr = axisSlots_.SetSetpointSource(source); hr < 0) return hr;
    stateMachine_.Raise(event);
    // With planning active, a change to a following source ends it, and kSourceDriveAll lets it
    // run on. With planning inactive, only kSourceDriveAll has to activate it.
    if (planningActive_) {
        if (source != kSourceDriveAll) planningActive_ = 0;
        return S_OK_;
    }
    return source == kSourceDriveAll ? ActivatePlanning() : S_OK_;
}

HRESULT CmGroupCore::RemoveAxis(const McCommandRequest& request) {
    OptionalRequest<IdentInGroup> view = UnpackRequest112(request);
    if (!view.Engaged()) return view.Error();
    if (stateMachine_.State() != kGroupDisabled) return kHrGroupState;
    planningActive_ = 0;
    const int32_t slot = axisSlots_.FindSlot(view.Payload());
    // An identity that is not in the group is no error: nothing is removed and the command still
    // reports done.
    if (slot >= 0)
        if (const HRESULT hr = axisSlots_.RemoveSlot(slot); hr < 0) return hr;
    ReportProgress(view.feedback, kCommandDone, 0);
    return S_OK_;
}

HRESULT CmGroupCore::UngroupAllAxes(const McCommandRequest& request) {
    OptionalRequest<Raw8> view = UnpackRequest113(request);
    if (!view.Engaged()) return view.Error();
    const int32_t state = stateMachine_.State();
    // The error flag opens this command in any state. Without it, the group must be disabled, not
    // ready or in standby.
    if (!stateMachine_.ErrorFlag() && state != kGroupDisabled && state != kGroupNotReady && state != kGroupStandby)
        return kHrGroupState;
    // The axes are removed before the disable event, so a failed removal returns with the state
    // and planningActive_ unchanged.
    if (const HRESULT hr = axisSlots_.RemoveAllAxes(); hr < 0) return hr;
    stateMachine_.Raise(kEventDisable);
    ReportProgress(view.feedback, kCommandDone, 0);
    planningActive_ = 0;
    return S_OK_;
}

HRESULT CmGroupCore::AddAxis(const McCommandRequest& request) {
    OptionalRequest<GroupAddAxisPayload> view = UnpackRequest114(request);
    if (!view.Engaged()) return view.Error();
    if (stateMachine_.State() != kGroupDisabled) return kHrGroupState;
    const GroupAddAxisPayload p = view.Payload();
    if (const HRESULT hr = axisSlots_.AddAxis(p.axisOid, p.ident); hr < 0) return hr;
    // A new member in error stop puts the group into error through the event path, but the axis
    // stays added and the command still reports done.
    if (axisSlots_.AnyAxisInErrorStop()) PostEvent(kHrGroupMemberError, 1);
    ReportProgress(view.feedback, kCommandDone, 0);
    return S_OK_;
}

HRESULT CmGroupCore::TriggerError(const McCommandRequest& request) {
    OptionalRequest<TriggerErrorPayload> view = UnpackRequest4209(request);
    if (!view.Engaged()) return view.Error();
    // The error takes the same route as a real one, through PostEvent and OnGroupEvent, with the
    // code mapped by TriggeredCode.
    PostEvent(TriggeredCode(int32_t(view.Payload().errorCode)), 1);
    return S_OK_;
}
