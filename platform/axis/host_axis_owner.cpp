/*
 * Turns the commands that reach an axis into typed records and runs them on the axis's executor.
 * Handle looks up the command's type in a table, and the converter found there fills a record on
 * its stack and gives it to Dispatch with the conversion result. Dispatch either completes the
 * request's status with the error or passes the record on together with the context the
 * constructor has set up. Cycle then advances the executor, whose pinned set-point is also what
 * CurrentMotion and CurrentPair fall back on when the axis has no readers of its own.
 */
#include "axis/host_axis_owner.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "axis/commands/external/axis_state_reader.h"
#include "axis/commands/external/limit_motion_profile.h"
#include "axis/commands/holding/wait_stable_command.h"
#include "axis/requests/axis_command_makers.h"
#include "axis/requests/coupling_converters.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/special_requests.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_status.h"
#include "axis/valve/characterization/valve_command_requests.h"
#include "axis/valve/valve_requests.h"

namespace {
namespace host_axis_owner_detail {

// These are matched against the type in the command header. They have to stay distinct, because
// the lookup takes the first row that fits.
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

// Serves the absolute, relative and modulo moves alike. Like the converters below, it passes the
// record and its status by reference, so Dispatch sees them as the conversion left them. The
// record ends with this call, so nothing may keep a pointer into it.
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

HRESULT ConvertHostHalt(HostAxisOwner& owner, const QueuedRequest& request) {
    HaltRequest record;
    return owner.Dispatch(ConvertHalt(request, record), record, record.status);
}

HRESULT ConvertHostMoveVelocity(HostAxisOwner& owner, const QueuedRequest& request) {
    MoveVelocityRequest record;
    return owner.Dispatch(ConvertMoveVelocity(request, record), record, record.status);
}

HRESULT ConvertHostReversing(HostAxisOwner& owner, const QueuedRequest& request) {
    ReversingSequenceRequest r;
    return owner.Dispatch(ConvertReversingSequence(request, r), r, r.status);
}

HRESULT ConvertHostDwellTime(HostAxisOwner& owner, const QueuedRequest& request) {
    DwellTimeRequest r;
    return owner.Dispatch(ConvertDwellTime(request, r), r, r.status);
}

HRESULT ConvertHostWaitStable(HostAxisOwner& owner, const QueuedRequest& request) {
    WaitStableRequest r;
    return owner.Dispatch(ConvertWaitStable(request, r), r, r.status);
}

// The position from the request, the further settings from the axis.
HRESULT ConvertHostHome(HostAxisOwner& owner, const QueuedRequest& request) {
    HomeRequest r;
    // A fresh context with only the logger set; the conversion gets nothing of owner.requests.
    RequestContext c;
    c.logger = &owner.logger;
    const HRESULT converted = ConvertHome(c, request, r);
    // Set after the conversion, so the axis's settings replace whatever the converter may have
    // left there.
    r.settings = owner.homing;
    return owner.Dispatch(converted, r, r.status);
}

HRESULT ConvertHostLoadControl(HostAxisOwner& owner, const QueuedRequest& request) {
    LoadControlRequest r;
    return owner.Dispatch(ConvertLoadControl(request, r), r, r.status);
}

HRESULT ConvertHostLimitMotion(HostAxisOwner& owner, const QueuedRequest& request) {
    LimitMotionRequest r;
    return owner.Dispatch(ConvertLimitMotion(request, r), r, r.status);
}

HRESULT ConvertHostBodeplot(HostAxisOwner& owner, const QueuedRequest& request) {
    BodeplotRequest r;
    BodeplotView view = UnpackBodeplot(request, r);
    if (!view.Engaged()) return view.Error();
    // The first two payload bytes go into the record from u0 on. The payload may be read only once
    // the view is known to be engaged, and from there on the conversion counts as succeeded, hence
    // the S_OK_ below.
    std::memcpy(&r.u0, view.PayloadBytes(), 2);
    return owner.Dispatch(S_OK_, r, r.status);
}

HRESULT ConvertHostExternalSetpoint(HostAxisOwner& owner, const QueuedRequest& request) {
    ExternalSetpointRequest r;
    return owner.Dispatch(ConvertExternalSetpoint(request, r), r, r.status);
}

// The objects come from the owner's object server, by the ids the request
// and the axes name.
HRESULT ConvertHostValveCharacterization(HostAxisOwner& owner, const QueuedRequest& request) {
    ValveIdentificationRequest r;
    // A copy, so that setting the logger does not alter the context the owner keeps. The gear
    // converters below work with owner.requests directly.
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

// A converter is reachable only through a row here: without one, Takes answers false and Handle
// refuses the type.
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

// A plain search from the front. The pointer refers to the constant table and stays valid for the
// whole run; null means the type is not taken.
const HostRequestRow* FindHostRequestRow(uint32_t type) {
    for (const HostRequestRow& row : kHostRequestRows)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace host_axis_owner_detail
}  // namespace

// Members are initialised in the order of their declaration, so the executor receives *this while
// services, context and enabled are not yet set; its constructor must not call back into the
// owner. The context filled in below points at members of this very object, which is why an owner
// cannot be copied.
HostAxisOwner::HostAxisOwner(AxisParameterProvider& p, McLogger& l)
    : provider(p), logger(l), executor(p, l, *this) {
    executor.ResizeQueue(kQueueLength);
    // At rest at 0 until the first cycle says otherwise.
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    // The cycle time is the task's, set once the axis knows its task.
    context = AxisCommandContext{&logger, &executor, this, &provider, AllAxisCommandMakers(), 1000000,
                                 {}, &services};
    // The context holds the address of services, so entries set here, or later by the axis, reach
    // the commands without the context being built again.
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
    // Only tag 1 carries all three values. With values 5, 2 and 30 the state begins 5, 2, 30 under
    // tag 1 and 0, 0, 30 under any other tag.
    AxisState5 s = p.tag == 1 ? AxisState5{p.values[0], p.values[1], p.values[2], p.time, p.offset}
                              : AxisState5{0.0, 0.0, p.values[2], p.time, p.offset};
    // The reader replaces velocity, acceleration and position; time and offset stay those of the
    // pinned set-point.
    if (services.states) {
        const LimiterState m = services.states->CurrentMotion();
        s.velocity = m.velocity;
        s.acceleration = m.acceleration;
        s.position = m.position;
    }
    // Has to come after the reader's values, so that the actual position wins where the axis has
    // both.
    if (services.actualPosition) s.position = services.actualPosition->ActualPosition();
    return s;
}

// What a load command starts its ramp from: the measured load where the
// axis reads one, else the pinned set-point's pair.
AxisStartPair HostAxisOwner::CurrentPair() {
    if (services.states) {
        const RampState load = services.states->MeasuredLoad();
        return {load.value, load.rate, load.time, 0};
    }
    // The load is in values[2] and its rate in values[0]. The time is given as 0 here, not taken
    // from the set-point.
    return {executor.Pinned().values[2], executor.Pinned().values[0], 0, 0};
}

bool HostAxisOwner::Takes(uint32_t type) { return host_axis_owner_detail::FindHostRequestRow(type) != nullptr; }

// Finds the converter by the type in the command's header. A null command, a command without data
// and an unknown type all give the same refusal, and in these cases no status is touched because
// none has been unpacked yet.
HRESULT HostAxisOwner::Handle(IMcCommand* command) {
    const McCommandHeader* head = command ? command->GetCommandData() : nullptr;
    if (!head) return kHrCommandNotSupported;
    const HostRequestRow* row = host_axis_owner_detail::FindHostRequestRow(head->type);
    if (!row) return kHrCommandNotSupported;
    return row->convert(*this, QueuedRequest{command, 0});
}

// Completes the command whatever the result, so a refused one is not left open either. The command
// must not be null, and a caller that completes commands itself uses Handle instead.
HRESULT HostAxisOwner::Execute(IMcCommand* command) {
    const HRESULT hr = Handle(command);
    command->CommandComplete(hr);
    return hr;
}

// The axis's error reaction: a cycle that fails ends every command with its
// code, so none stays active failing each cycle, and the setpoint is held.
HRESULT HostAxisOwner::Cycle(int64_t timeNs, AxisSetpoint* out) {
    const HRESULT hr = executor.RunOwnerCycle(timeNs, out);
    // The abort does not replace the result: the caller of Cycle still gets the code of the failed
    // cycle.
    if (Failed(hr)) executor.AbortAll(hr);
    return hr;
}

// The common end of the converters. Only a negative result counts as failure; any other goes on to
// the check, and its result is returned.
HRESULT HostAxisOwner::Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
    if (converted < 0) {
        // The status is empty if the conversion failed before storing it. The error then reaches
        // the caller through the return value alone.
        if (status.status) status.status->Complete(converted, status.slot);
        return converted;
    }
    return CheckAxisCommandRequest(context, record);
}
