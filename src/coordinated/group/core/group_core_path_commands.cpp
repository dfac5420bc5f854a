// The group commands of the preparation task: MovePath with its path
// elements, Halt, Stop, ReleaseBlocker and SetCoordinateTransform. They check
// their records, wrap the command in a handle and hand the elements to the
// planner host; the planner completes them.
#include <cmath>
#include <cstring>

#include "coordinated/group/commands/group_command_readers.h"
#include "coordinated/group/core/group_core.h"
#include "coordinated/group/core/path_record_check.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_interfaces.h"

namespace {
namespace group_core_path_commands_detail {

// Turns path, halt, stop, blocker and transformation commands into work for the planner host.
// ExecuteCommandInMpt admits them only in standby or moving; each handler then reads its record,
// moves the caller's feedback into a pooled handle and passes a StatusRef to that handle, or to a
// share of it, along with the work. S_OK therefore usually means accepted, not finished. Elements
// point into the command's own bytes, so a holder has to travel with them. Stop also changes the
// state machine and enters the stop ring before it asks for the halt.
constexpr uint32_t kElementTransform = 58;
constexpr uint32_t kElementDwell = 103;
constexpr uint32_t kElementBlocker = 107;
constexpr uint32_t kMovePathHead = 8;  // count and reserved after the command header

// Keeps the command, and with it the elements' bytes, alive while the
// planner holds items of it.
class CommandElementHolder final : public IElementHolder {
public:
    // Taking a counted reference is all the holder does; the command can go once the last element
    // that shares the holder is gone.
    explicit CommandElementHolder(IMcCommand* command) : command_(command) {}

private:
    McCommandRef command_;
};

// A halt's deceleration goes to the planner negated, unless it is a marker.
double HaltDeceleration(double d) { return std::isfinite(d) ? -d : d; }

}  // namespace group_core_path_commands_detail
}  // namespace

using namespace group_core_path_commands_detail;

int32_t CmGroupCore::ExecuteCommandInMpt(const McCommandRequest& request) {
    const uint16_t reported = stateMachine_.GetReportedState();
    // The state is tested before the command is looked at, so outside standby and moving even an
    // unknown type gets kHrGroupState.
    if (reported != kReportedStandby && reported != kReportedMoving) return kHrGroupState;
    const McCommandHeader* header = request.command ? request.command->GetCommandData() : nullptr;
    if (!header) return kHrHostUnsupported;
    switch (header->type) {
        case kGroupCommandMovePath: return MovePath(request);
        case kGroupCommandHalt: return Halt(request);
        case kGroupCommandStop: return Stop(request);
        case kGroupCommandReleaseBlocker: return ReleaseBlocker(request);
        case kGroupCommandSetCoordinateTransform: return SetCoordinateTransformCommand(request);
        case kGroupCommandTrackConveyorBelt: return TrackConveyorBelt(request);
        case kGroupCommandTrackGroup3D: return TrackGroup3D(request);
        default: return kHrHostUnsupported;
    }
}

HRESULT CmGroupCore::MovePath(const McCommandRequest& request) {
    // The planner gets its current configuration before any element. With force false this is a
    // request, not a forced push.
    if (const HRESULT hr = PushPlannerConfiguration(false); hr < 0) return hr;
    GroupCommandRead read = ReadMovePathRequest(request);
    if (!read.Engaged()) return read.Error();
    const uint8_t* payload = read.Payload();
    const uint32_t payloadSize = read.PayloadSize();
    uint32_t count = 0;
    std::memcpy(&count, payload, sizeof count);
    if (count == 0) return kHrMovePathEmpty;
    // The payload starts with the 4-byte count and 4 reserved bytes, so the items begin at payload
    // offset 8.
    const uint8_t* items = payload + kMovePathHead;
    const uint32_t itemBytes = payloadSize - kMovePathHead;
    // The whole record is checked before any item is handed over.
    if (const HRESULT hr = CheckPathRecord(items, itemBytes, count); hr < 0) return hr;
    // A blend element without the default planner would fail half-way, after
    // the moves before it had been handed over and started.
    if (!planner_.UsesDefaultPlanner())
        for (uint32_t i = 0, at = 0; i < count; ++i) {
            // An item starts with its type and its size, 4 bytes each, and the size includes these
            // 8 bytes. A first item of 48 bytes puts the next one at offset 48.
            uint32_t type = 0, size = 0;
            std::memcpy(&type, items + at, 4);
            std::memcpy(&size, items + at + 4, 4);
            if (type == kElementBlend) return kHrHostNoDefaultPlanner;
            at += size;
        }
    RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&recordPool_, std::move(read.progress));
    // The aggregate has one entry per path element and the command's handle as its parent. With
    // three elements, the planner reports to entries 0, 1 and 2, and the caller sees a single
    // command.
    RtSharedPtr<MultiCommandStatus> group = TryMakeMultiCommandStatus(count);
    if (!group) return kHrCommandQueueFull;
    group->SetParentStatus(RtSharedPtr<CommandStatus>(handle));
    RtSharedPtr<CommandElementHolder> holder = MakePooledShared<CommandElementHolder>(&recordPool_, read.Command());
    // One holder serves all elements of the command, since their data pointers all lead into the
    // same record.
    const RtSharedPtr<IElementHolder> keep(holder);
    uint32_t at = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, items + at, 4);
        std::memcpy(&size, items + at + 4, 4);
        PathElementRef element;
        element.data = items + at;
        element.size = size;
        element.holder = keep;
        const StatusRef share{RtSharedPtr<CommandStatus>(group), i};
        // A blend joins two moves, so the element behind it must be linear or circular. Linear,
        // blend, circular passes; linear, blend, dwell is refused at the dwell, and so is a blend
        // directly behind another blend.
        const bool afterBlend = previous == kElementBlend;
        HRESULT hr = S_OK_;
        switch (type) {
            case kElementTransform:
            case kElementDwell:
            case kElementBlocker:
            case kElementBlend:
                if (afterBlend) return kHrBlendNotFollowed;
                break;
            case kElementLinear:
            case kElementCircular: break;
            default: return kHrHostUnsupported;
        }
        switch (type) {
            case kElementTransform: {
                // The object id is the first field behind the item's type and size, hence offset
                // 8. Id 0 is valid and selects the identity frame.
                uint32_t oid = 0;
                element.ReadU32(8, oid);
                hr = SetCoordinateTransform(oid, share);
                break;
            }
            case kElementDwell: hr = planner_.AppendDwell(element, share); break;
            case kElementBlocker: hr = planner_.AppendBlocker(element, share); break;
            case kElementBlend: hr = planner_.AppendPathBlend(element, share); break;
            default: hr = planner_.AppendPathMove(element, share); break;
        }
        if (hr < 0) return hr;
        previous = type;
        at += size;
    }
    // The loop can only judge a blend when it meets the next element, so a blend at the very end
    // has to be caught here.
    return previous == kElementBlend ? kHrBlendNotFollowed : S_OK_;
}

HRESULT CmGroupCore::Halt(const McCommandRequest& request) {
    OptionalRequest<GroupHaltPayload> view = UnpackRequest46(request);
    if (!view.Engaged()) return view.Error();
    const GroupHaltPayload p = view.Payload();
    // The handle takes over the caller's feedback, and the planner completes it when the halt
    // ends. A deceleration of 500 is passed on as -500, while the jerk keeps its sign.
    RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&recordPool_, std::move(view.feedback));
    return planner_.RequestPathHalt(StatusRef{RtSharedPtr<CommandStatus>(handle), 0}, HaltDeceleration(p.deceleration),
                                    p.jerk);
}

HRESULT CmGroupCore::Stop(const McCommandRequest& request) {
    GroupStopRequest stop = UnpackRequest102(request);
    if (!stop.request.Engaged()) return stop.request.Error();
    const GroupStopPayload p = stop.request.Payload();
    RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&recordPool_, std::move(stop.request.feedback));
    {
        // The lock spans the test and the transition, so no other holder of stopLock_ can move the
        // state between Lookup and ApplyRow. It is released before the ring and the planner are
        // used.
        RtSpinLockGuard guard(stopLock_);
        if (stateMachine_.ErrorFlag() || stateMachine_.Lookup(stateMachine_.State(), kEventStop) < 0)
            return kHrGroupState;
        stateMachine_.ApplyRow(kEventStop);
        stateMachine_.Update();
    }
    // The stop enters the ring before the halt is requested, so its entry is already there when
    // the planner completes the handle. Ring and planner share this one handle; the watcher
    // belongs to the ring alone.
    const HRESULT queued = QueueStopRequest(RtSharedPtr<CommandStatus>(handle), std::move(stop.watcher));
    if (queued < 0) return queued;
    return planner_.RequestPathHalt(StatusRef{RtSharedPtr<CommandStatus>(handle), 0}, HaltDeceleration(p.deceleration),
                                    p.jerk);
}

HRESULT CmGroupCore::ReleaseBlocker(const McCommandRequest& request) {
    GroupCommandRead read = ReadBlockerRequest(request);
    if (!read.Engaged()) return read.Error();
    // The payload is the blocker element without its 8-byte head.
    PathElementRef element;
    // Starting at the command header makes the offsets equal to those of a blocker element inside
    // a path: the id at 12 and the insert flag at 16.
    element.data = reinterpret_cast<const uint8_t*>(request.command->GetCommandData());
    element.size = read.PayloadSize() + sizeof(McCommandHeader);
    uint8_t insert = 0;
    uint32_t blockerId = 0;
    // Byte 16 exists only from a size of 17 on. A shorter record leaves the flag 0 and so means
    // release.
    if (element.size > 16) insert = element.data[16];
    element.ReadU32(12, blockerId);
    RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&recordPool_, std::move(read.progress));
    const StatusRef ref{RtSharedPtr<CommandStatus>(handle), 0};
    // With the flag set, the command appends a new blocker to the path. The planner then keeps
    // pointing into the record, so the element needs a holder; a plain release uses the id only
    // during the call.
    if (insert) {
        element.holder = MakePooledShared<CommandElementHolder>(&recordPool_, read.Command());
        return planner_.AppendBlocker(element, ref);
    }
    if (!planner_.ReleaseBlocker(blockerId)) return kHrGroupInvalidArgument;
    // A release takes effect within the call, so the handle is completed here and not by the
    // planner.
    handle->SetState(kCommandDone, 0, 0);
    return S_OK_;
}

HRESULT CmGroupCore::SetCoordinateTransformCommand(const McCommandRequest& request) {
    GroupCommandRead read = ReadSetCoordinateTransformRequest(request);
    if (!read.Engaged()) return read.Error();
    uint32_t oid = 0;
    std::memcpy(&oid, read.Payload(), sizeof oid);
    RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&recordPool_, std::move(read.progress));
    // This is the same path a transform element inside MovePath takes; only the status differs,
    // here the command's own handle instead of a share of an aggregate.
    return SetCoordinateTransform(oid, StatusRef{RtSharedPtr<CommandStatus>(handle), 0});
}

HRESULT CmGroupCore::SetCoordinateTransform(uint32_t oid, const StatusRef& status) {
    // Id 0 keeps the identity frame and needs no object lookup.
    Frame3x4 frame = kIdentityFrame;
    if (oid != 0) {
        // The object's current output frame, by its forward solve.
        IObjectServer* server = *server_;
        void* out = nullptr;
        if (!server || server->GetObjectByOid(oid, kIidKinTransform, &out) < 0 || !out) {
            // A lookup that fails but still hands out an object must not leak its reference.
            if (out) static_cast<IComponentBase*>(out)->Release();
            return kHrTransformNotFound;
        }
        auto* trafo = static_cast<IKinTransform*>(out);
        // A query: nothing written back into the node graph.
        KinEvalRequest request = KinematicDefaultRequest();
        request.writeBack = 0;
        FrameState state{kIdentityFrame, {}, {}, {}};
        const HRESULT hr = trafo->TransformDofToMcs(&request, nullptr, nullptr, &state);
        // The reference is dropped before the result is examined, so both outcomes release it. The
        // pose was copied into the local state, which makes the planner's frame a snapshot taken
        // at this call.
        trafo->Release();
        if (hr < 0) return hr;
        frame = state.pose;
    }
    planner_.SetCoordinateTransform(frame, status);
    return S_OK_;
}
