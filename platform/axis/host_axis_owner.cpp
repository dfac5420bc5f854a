#include "axis/host_axis_owner.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "axis/commands/coupling/coupling_makers.h"
#include "axis/commands/external/axis_state_reader.h"
#include "axis/commands/external/limit_motion_profile.h"
#include "axis/commands/holding/wait_stable_command.h"
#include "axis/requests/coupling_converters.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/special_requests.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_status.h"
#include "axis/valve/characterization/valve_command_requests.h"
#include "axis/valve/valve_requests.h"

namespace {
namespace host_axis_owner_detail {

constexpr uint32_t kTypeStop = 0x100E;
constexpr uint32_t kTypeMoveVelocity = 0x100F;
constexpr uint32_t kTypeMoveAbsolute = 0x1088;
constexpr uint32_t kTypeHalt = 0x1094;
constexpr uint32_t kTypeMoveRelative = 0x10A0;
constexpr uint32_t kTypeMoveModulo = 0x10A2;
constexpr uint32_t kTypeReversingSequence = 0xAD;
constexpr uint32_t kTypeWaitStable = 0xAE;
constexpr uint32_t kTypeHome = 0xB7;
constexpr uint32_t kTypeDwellTime = 0x1087;
constexpr uint32_t kTypeLoadControl = 4178;
constexpr uint32_t kTypeLimitMotion = 4221;
constexpr uint32_t kTypeBodeplot = 4230;
constexpr uint32_t kTypeExternalSetpoint = 4260;
constexpr uint32_t kTypeValveCharacterization = 4199;
constexpr uint32_t kTypeMoveJog = 0x10A7;
constexpr uint32_t kTypeGearIn = 0x1098;
constexpr uint32_t kTypeGearInPos = 0x1093;

HRESULT ConvertHostPositionMove(HostAxisOwner& owner, const QueuedRequest& request) {
    PositionMoveRequest record;
    return owner.Dispatch(ConvertPositionMove(request, record), record, record.status);
}

HRESULT ConvertHostMoveJog(HostAxisOwner& owner, const QueuedRequest& request) {
    MoveJogRequest record;
    return owner.Dispatch(ConvertMoveJog(request, record), record, record.status);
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

HRESULT ConvertHostReversing(HostAxisOwner& owner, const QueuedRequest& request) {
    ReversingSequenceRequest r;
    auto view = UnpackRequest<kTypeReversingSequence>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    const uint8_t* p = view.PayloadBytes();
    std::memcpy(&r.workTargetPosition, p, 8);
    std::memcpy(&r.workDynLimit, p + 8, 32);
    std::memcpy(&r.idleTimeInWork, p + 40, 8);
    std::memcpy(&r.baseTargetPosition, p + 48, 8);
    std::memcpy(&r.baseDynLimit, p + 56, 32);
    std::memcpy(&r.idleTimeInBase, p + 88, 8);
    return owner.Dispatch(S_OK_, r, r.status);
}

HRESULT ConvertHostDwellTime(HostAxisOwner& owner, const QueuedRequest& request) {
    DwellTimeRequest r;
    auto view = UnpackRequest<kTypeDwellTime>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    std::memcpy(&r.f0, view.PayloadBytes(), 8);
    std::memcpy(&r.u8, view.PayloadBytes() + 8, 2);
    return owner.Dispatch(S_OK_, r, r.status);
}

HRESULT ConvertHostWaitStable(HostAxisOwner& owner, const QueuedRequest& request) {
    WaitStableRequest r;
    auto view = UnpackRequest<kTypeWaitStable>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, MakeWaitStableStatus(std::move(view.feedback)));
    std::memcpy(r.values, view.PayloadBytes(), sizeof r.values);
    return owner.Dispatch(S_OK_, r, r.status);
}

// The position from the request, the further settings from the axis.
HRESULT ConvertHostHome(HostAxisOwner& owner, const QueuedRequest& request) {
    HomeRequest r;
    RequestContext c;
    c.logger = &owner.logger;
    const HRESULT converted = ConvertHome(c, request, r);
    r.settings = owner.homing;
    return owner.Dispatch(converted, r, r.status);
}

HRESULT ConvertHostLoadControl(HostAxisOwner& owner, const QueuedRequest& request) {
    LoadControlRequest r;
    auto view = UnpackRequest<kTypeLoadControl>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, MakeLoadControlStatus(std::move(view.feedback)));
    const uint8_t* p = view.PayloadBytes();
    std::memcpy(&r.f0, p, 8);
    std::memcpy(&r.f8, p + 8, 8);
    std::memcpy(&r.u16, p + 16, 2);
    std::memcpy(&r.f24, p + 24, 8);
    return owner.Dispatch(S_OK_, r, r.status);
}

HRESULT ConvertHostLimitMotion(HostAxisOwner& owner, const QueuedRequest& request) {
    LimitMotionRequest r;
    return owner.Dispatch(ConvertLimitMotion(request, r), r, r.status);
}

HRESULT ConvertHostBodeplot(HostAxisOwner& owner, const QueuedRequest& request) {
    BodeplotRequest r;
    BodeplotView view = UnpackBodeplot(request, r);
    if (!view.Engaged()) return view.Error();
    std::memcpy(&r.u0, view.PayloadBytes(), 2);
    return owner.Dispatch(S_OK_, r, r.status);
}

// The source is the requester's object in this process, passed by address.
HRESULT ConvertHostExternalSetpoint(HostAxisOwner& owner, const QueuedRequest& request) {
    ExternalSetpointRequest r;
    auto view = UnpackRequest<kTypeExternalSetpoint>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    const uint8_t* p = view.PayloadBytes();
    std::memcpy(r.raw0.bytes, p, 8);
    r.b8 = p[8];
    r.b9 = p[9];
    std::memcpy(&r.u10, p + 10, 2);
    std::memcpy(r.raw16.bytes, p + 16, 8);
    return owner.Dispatch(S_OK_, r, r.status);
}

// The objects come from the owner's object server, by the ids the request
// and the axes name.
HRESULT ConvertHostValveCharacterization(HostAxisOwner& owner, const QueuedRequest& request) {
    ValveIdentificationRequest r;
    RequestContext c = owner.requests;
    c.logger = &owner.logger;
    const HRESULT converted = ConvertValveIdentification(c, request, r);
    return owner.Dispatch(converted, r, r.status);
}

// The master is another axis of the owner's object server.
HRESULT ConvertHostGearIn(HostAxisOwner& owner, const QueuedRequest& request) {
    GearInRequest r;
    return owner.Dispatch(ConvertGearIn(owner.requests, request, r), r, r.status);
}

HRESULT ConvertHostGearInPos(HostAxisOwner& owner, const QueuedRequest& request) {
    GearInPosRequest r;
    return owner.Dispatch(ConvertGearInPos(owner.requests, request, r), r, r.status);
}

// The motion makers, then the special, valve and coupling ones.
MakerTable HostMakers() {
    static const struct Combined {
        MakerTableEntry entries[48];
        size_t count = 0;
        Combined() {
            for (const MakerTable& t : {MotionCommandMakers(), SpecialCommandMakers(), ValveCommandMakers(),
                                        MakerTable{kCouplingMakers, kCouplingMakerCount}})
                for (size_t i = 0; i < t.count && count < 48; ++i) entries[count++] = t.entries[i];
        }
    } combined;
    return MakerTable{combined.entries, combined.count};
}

constexpr HostRequestRow kHostRequestRows[] = {
    {kTypeMoveAbsolute, &ConvertHostPositionMove}, {kTypeMoveRelative, &ConvertHostPositionMove},
    {kTypeMoveModulo, &ConvertHostPositionMove},   {kTypeMoveVelocity, &ConvertHostMoveVelocity},
    {kTypeHalt, &ConvertHostHalt},                 {kTypeStop, &ConvertHostStop},
    {kTypeReversingSequence, &ConvertHostReversing}, {kTypeDwellTime, &ConvertHostDwellTime},
    {kTypeWaitStable, &ConvertHostWaitStable},     {kTypeHome, &ConvertHostHome},
    {kTypeLoadControl, &ConvertHostLoadControl},   {kTypeLimitMotion, &ConvertHostLimitMotion},
    {kTypeBodeplot, &ConvertHostBodeplot},         {kTypeExternalSetpoint, &ConvertHostExternalSetpoint},
    {kTypeValveCharacterization, &ConvertHostValveCharacterization},
    {kTypeMoveJog, &ConvertHostMoveJog},           {kTypeGearIn, &ConvertHostGearIn},
    {kTypeGearInPos, &ConvertHostGearInPos},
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
    executor.ResizeQueue(kQueueLength);
    // At rest at 0 until the first cycle says otherwise.
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    // The cycle time is the task's, set once the axis knows its task.
    context = AxisCommandContext{&logger, &executor, this, &provider, host_axis_owner_detail::HostMakers(), 1000000,
                                 {}, &services};
    services.limitMotion = MakeShared<LimitMotion>(
        logger, provider, PositionLimiterMaker([](double lower, double upper, const DynamicLimits& d) {
            return RtSharedPtr<PositionLimiter>(MakeShared<LimitMotionProfile>(lower, upper, d));
        }));
}

// The axis's own motion: what its state reader and actual position say
// where it has them, else the pinned set-point (a load set-point carries the
// axis position alone).
AxisState5 HostAxisOwner::CurrentMotion() {
    const AxisSetpoint& p = executor.Pinned();
    AxisState5 s = p.tag == 1 ? AxisState5{p.values[0], p.values[1], p.values[2], p.time, p.offset}
                              : AxisState5{0.0, 0.0, p.values[2], p.time, p.offset};
    if (services.states) {
        const LimiterState m = services.states->CurrentMotion();
        s.velocity = m.velocity;
        s.acceleration = m.acceleration;
        s.position = m.position;
    }
    if (services.actualPosition) s.position = services.actualPosition->ActualPosition();
    return s;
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

// The axis's error reaction: a cycle that fails ends every command with its
// code, so none stays active failing each cycle, and the setpoint is held.
HRESULT HostAxisOwner::Cycle(int64_t timeNs, AxisSetpoint* out) {
    const HRESULT hr = executor.RunOwnerCycle(timeNs, out);
    if (Failed(hr)) executor.AbortAll(hr);
    return hr;
}

HRESULT HostAxisOwner::Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
    if (converted < 0) {
        if (status.status) status.status->Complete(converted, status.slot);
        return converted;
    }
    return CheckAxisCommandRequest(context, record);
}
