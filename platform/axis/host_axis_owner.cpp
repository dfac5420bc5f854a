#include "axis/host_axis_owner.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "axis/commands/command_pool.h"
#include "axis/commands/moves/command_creation.h"
#include "axis/commands/moves/position_move_command.h"
#include "axis/commands/moves/velocity_command.h"
#include "axis/commands/stop_command.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_status.h"

namespace {
namespace host_axis_owner_detail {

constexpr uint32_t kTypeStop = 0x100E;
constexpr uint32_t kTypeMoveVelocity = 0x100F;
constexpr uint32_t kTypeMoveAbsolute = 0x1088;
constexpr uint32_t kTypeHalt = 0x1094;
constexpr uint32_t kTypeMoveRelative = 0x10A0;
constexpr uint32_t kTypeMoveModulo = 0x10A2;

MoveTargetSpec TargetSpec(const PositionTarget& target, AxisParameterProvider& provider) {
    MoveTargetSpec spec;
    const PositionLimits limits = provider.GetPositionLimits();
    if (limits.valid) {
        spec.lowerLimit = limits.lower;
        spec.upperLimit = limits.upper;
    }
    spec.moduloPeriod = provider.GetModuloPeriod();
    spec.moduloTolerance = provider.GetModuloTolerance();
    switch (target.Which()) {
        case PositionTarget::kModulo:
            spec.kind = kMoveTargetModulo;
            spec.value = target.Modulo().position;
            spec.turns = static_cast<uint32_t>(target.Modulo().additionalTurns);
            spec.directionMode = static_cast<int16_t>(target.Modulo().direction);
            break;
        case PositionTarget::kDistance:
            spec.kind = kMoveTargetDistance;
            spec.value = target.Value();
            break;
        default:
            spec.kind = kMoveTargetAbsolute;
            spec.value = target.Value();
            break;
    }
    return spec;
}

class PositionMoveMaker final : public CommandMaker {
public:
    PositionMoveMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<PositionMoveRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        const DynamicsCheck d = CheckDynamicsInputs(*context_.logger, *context_.provider, request_.dynLimit,
                                                    request_.blockName, false);
        limits_ = d.limits;
        if (d.result < 0) return d.result;
        if (request_.target.Which() != PositionTarget::kFunction) {
            const double value =
                request_.target.Which() == PositionTarget::kModulo ? request_.target.Modulo().position
                                                                   : request_.target.Value();
            return CheckFiniteInput(*context_.logger, value, "Position", request_.blockName);
        }
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        std::optional<DynamicLimits> transition = ComputeTransitionLimits(
            limits_, request_.bufferMode, *context_.executor, *context_.logger, *context_.provider);
        RtSharedPtr<AxisCommand> c =
            MakePooled<PositionMoveCommand>(context_.executor->Pool(), request_.status, limits_, transition,
                                            TargetSpec(request_.target, *context_.provider), std::nullopt);
        return CreateResult::Queue(CommandEntry{c, request_.bufferMode, request_.blockName, false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    PositionMoveRequest& request_;
    DynamicLimits limits_{};
};

class VelocityMoveMaker final : public CommandMaker {
public:
    VelocityMoveMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<MoveVelocityRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        const HRESULT hr =
            CheckFiniteInput(*context_.logger, request_.targetVelocity, "Velocity", "MC_MoveVelocity");
        if (hr < 0) return hr;
        const DynamicsCheck d = CheckDynamicsInputs(*context_.logger, *context_.provider, request_.dynLimit,
                                                    "MC_MoveVelocity", false);
        limits_ = d.limits;
        return d.result;
    }
    CreateResult CreateCommand() override {
        VelocityCommandSetup setup{request_.targetVelocity, limits_,
                                   ComputeTransitionLimits(limits_, request_.bufferMode, *context_.executor,
                                                           *context_.logger, *context_.provider),
                                   context_.provider->GetPositionLimits()};
        RtSharedPtr<AxisCommand> c =
            MakePooled<VelocityMoveCommand>(context_.executor->Pool(), request_.status, setup);
        return CreateResult::Queue(CommandEntry{c, request_.bufferMode, "MC_MoveVelocity", false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    MoveVelocityRequest& request_;
    DynamicLimits limits_{};
};

template <bool IsStop>
class StopMaker final : public CommandMaker {
public:
    StopMaker(AxisCommandContext& c, AxisCommandRequest& r) : context_(c), request_(r) {}
    HRESULT ValidateInputs() override {
        const DynamicsCheck d = CheckDynamicsInputs(*context_.logger, *context_.provider, Dynamics(), Name(), false);
        limits_ = d.limits;
        return d.result;
    }
    CreateResult CreateCommand() override {
        // MC_Stop keeps other commands out until it is done, and after that
        // while its requester holds it.
        std::optional<RtCallable<bool()>> blocking;
        if (IsStop) {
            auto* owner = static_cast<HostAxisOwner*>(context_.enable);
            StatusRef status = Status();
            blocking.emplace([owner, status] {
                if (owner->stopBlocking) return true;
                StatusSlot* slot = status.status ? status.status->GetStatusSlot(status.slot) : nullptr;
                const int32_t state = slot ? LoadState(*slot) : kCommandDone;
                return state == kCommandReady || state == kCommandActive || state == kCommandInit;
            });
        }
        // The transition limits: those of the command in force, else the
        // axis's maximum.
        DynamicLimits transition = context_.executor->ActiveLimits();
        if (!(transition.acceleration > 0 && transition.deceleration > 0 && transition.jerk > 0))
            transition = context_.provider->GetMaxDynamics();
        RtSharedPtr<AxisCommand> c =
            MakePooled<StopCommand>(context_.executor->Pool(), Status(), limits_, transition,
                                    RtCallable<bool()>([] { return true; }), std::move(blocking));
        const uint16_t mode = IsStop ? 0 : static_cast<HaltRequest&>(request_).bufferMode;
        return CreateResult::Queue(CommandEntry{c, mode, Name(), IsStop});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    static const char* Name() { return IsStop ? "MC_Stop" : "MC_Halt"; }
    DynamicLimits Dynamics() const {
        return IsStop ? static_cast<StopRequest&>(request_).dynLimit : static_cast<HaltRequest&>(request_).dynLimit;
    }
    StatusRef Status() const {
        return IsStop ? static_cast<StopRequest&>(request_).status : static_cast<HaltRequest&>(request_).status;
    }
    AxisCommandContext& context_;
    AxisCommandRequest& request_;
    DynamicLimits limits_{};
};

constexpr MakerTableEntry kHostMakers[] = {
    {kAxisCommandPositionMove, &BuildMaker<PositionMoveMaker>},
    {kAxisCommandMoveVelocity, &BuildMaker<VelocityMoveMaker>},
    {kAxisCommandHalt, &BuildMaker<StopMaker<false>>},
    {kAxisCommandStop, &BuildMaker<StopMaker<true>>},
};

HRESULT ConvertHostPositionMove(HostAxisOwner& owner, const QueuedRequest& request) {
    PositionMoveRequest record;
    return owner.Dispatch(ConvertPositionMove(request, record), record, record.status);
}

HRESULT ConvertHostStop(HostAxisOwner& owner, const QueuedRequest& request) {
    StopRequest record;
    return owner.Dispatch(ConvertStop(request, record), record, record.status);
}

// Raw payloads are copied out: the record need not be aligned for them.
HRESULT ConvertHostHalt(HostAxisOwner& owner, const QueuedRequest& request) {
    HaltRequest record;
    auto view = UnpackRequest<kTypeHalt>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    HostHaltPayload p;
    std::memcpy(&p, view.PayloadBytes(), sizeof p);
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    return owner.Dispatch(S_OK_, record, record.status);
}

HRESULT ConvertHostMoveVelocity(HostAxisOwner& owner, const QueuedRequest& request) {
    MoveVelocityRequest record;
    auto view = UnpackRequest<kTypeMoveVelocity>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, MakeVelocityStatus(std::move(view.feedback)));
    HostMoveVelocityPayload p;
    std::memcpy(&p, view.PayloadBytes(), sizeof p);
    record.targetVelocity = p.targetVelocity;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    return owner.Dispatch(S_OK_, record, record.status);
}

constexpr HostRequestRow kHostRequestRows[] = {
    {kTypeMoveAbsolute, &ConvertHostPositionMove}, {kTypeMoveRelative, &ConvertHostPositionMove},
    {kTypeMoveModulo, &ConvertHostPositionMove},   {kTypeMoveVelocity, &ConvertHostMoveVelocity},
    {kTypeHalt, &ConvertHostHalt},                 {kTypeStop, &ConvertHostStop},
};

const HostRequestRow* FindHostRequestRow(uint32_t type) {
    for (const HostRequestRow& row : kHostRequestRows)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace host_axis_owner_detail
}  // namespace

HostAxisOwner::HostAxisOwner(AxisParameterProvider& p, McLogger& l)
    : provider(p), logger(l), executor(p, l, *this) {
    using host_axis_owner_detail::kHostMakers;
    executor.ResizeQueue(kQueueLength);
    // At rest at 0 until the first cycle says otherwise.
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    // The cycle time is the task's, set once the axis knows its task.
    context = AxisCommandContext{&logger, &executor, this, &provider,
                                 MakerTable{kHostMakers, sizeof kHostMakers / sizeof kHostMakers[0]}, 1000000, {}};
}

AxisState5 HostAxisOwner::CurrentMotion() {
    const AxisSetpoint& p = executor.Pinned();
    return {p.values[0], p.values[1], p.values[2], p.time, p.offset};
}

AxisStartPair HostAxisOwner::CurrentPair() { return {executor.Pinned().values[2], executor.Pinned().values[0], 0, 0}; }

bool HostAxisOwner::Takes(uint32_t type) { return host_axis_owner_detail::FindHostRequestRow(type) != nullptr; }

HRESULT HostAxisOwner::Handle(IMcCommand* command) {
    const McCommandHeader* head = command ? command->GetCommandData() : nullptr;
    if (!head) return kHrCommandNotSupported;
    const HostRequestRow* row = host_axis_owner_detail::FindHostRequestRow(head->type);
    if (!row) return kHrCommandNotSupported;
    return row->convert(*this, QueuedRequest{command, 0});
}

HRESULT HostAxisOwner::Execute(IMcCommand* command) {
    const HRESULT hr = Handle(command);
    command->CommandComplete(hr);
    return hr;
}

HRESULT HostAxisOwner::Cycle(int64_t timeNs, AxisSetpoint* out) { return executor.RunOwnerCycle(timeNs, out); }

HRESULT HostAxisOwner::Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
    if (converted < 0) {
        if (status.status) status.status->Complete(converted, status.slot);
        return converted;
    }
    return CheckAxisCommandRequest(context, record);
}
