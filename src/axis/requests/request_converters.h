// Turning the move, stop and simple requests into their command records:
// unpack, make the status and store it into the record before any payload
// test, move the update reader in, copy the payload. A negative result
// leaves the record undispatched; after the status is stored the caller
// completes it (a planar mover) or returns the result (a legacy axis).
#pragma once

#include <cstdint>

#include "axis/requests/request_records.h"
#include "axis/requests/request_unpacking.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrObjectLinkNotFound = Hr(0x9811816Du);

// What converters that look objects up or log are given.
struct RequestContext {
    IObjectServer* server = nullptr;
    McLogger* logger = nullptr;
    OwnerRef owner;
};

// MoveAbsolute, MoveRelative and MoveModulo; another type answers
// 0x98118143 and nothing is unpacked.
HRESULT ConvertPositionMove(const QueuedRequest& request, PositionMoveRequest& record);
HRESULT ConvertMoveAbsoluteCA(const QueuedRequest& request, MoveAbsoluteCaRequest& record);
HRESULT ConvertMoveRelativeCA(const QueuedRequest& request, MoveRelativeCaRequest& record);
HRESULT ConvertStop(const QueuedRequest& request, StopRequest& record);
// MoveJog: the button counts as held at the start; the jog then reads it
// from the requester's one-byte channel (a fresh value, 1 held, 0 let go).
HRESULT ConvertMoveJog(const QueuedRequest& request, MoveJogRequest& record);
// Reads no payload.
HRESULT ConvertResetRequest(const QueuedRequest& request, ResetRequest& record);
// Id 0 is accepted with an empty reference; an id that resolves to nothing
// answers 0x9811816D.
HRESULT ConvertObjectLink(const RequestContext& context, const QueuedRequest& request, ObjectLinkRequest& record);
HRESULT ConvertHome(const RequestContext& context, const QueuedRequest& request, HomeRequest& record);
// Pushes the first 48-byte feedback record before it returns.
HRESULT ConvertRequest176(const QueuedRequest& request, Request176Record& record);
// Requests 192 and 193 (by the request's type); reports Active at once.
HRESULT ConvertImmediateRequest(const RequestContext& context, const QueuedRequest& request,
                                ImmediateRequest& record);
HRESULT ConvertLimitMotion(const QueuedRequest& request, LimitMotionRequest& record);

// The records read field by field: Halt, MoveVelocity, ReversingSequence,
// MC_DwellTime, MC_WaitForStableActualPosition, MC_LoadControl and
// MC_ActivateExternalSetpointGeneration.
HRESULT ConvertHalt(const QueuedRequest& request, HaltRequest& record);
HRESULT ConvertMoveVelocity(const QueuedRequest& request, MoveVelocityRequest& record);
HRESULT ConvertReversingSequence(const QueuedRequest& request, ReversingSequenceRequest& record);
HRESULT ConvertDwellTime(const QueuedRequest& request, DwellTimeRequest& record);
HRESULT ConvertWaitStable(const QueuedRequest& request, WaitStableRequest& record);
HRESULT ConvertLoadControl(const QueuedRequest& request, LoadControlRequest& record);
HRESULT ConvertExternalSetpoint(const QueuedRequest& request, ExternalSetpointRequest& record);

using BodeplotView = RequestSpec<4230>::View;
// Stores the status and the update slot and hands the engaged view to the
// caller, who reads the payload; a view that is not engaged carries the
// unpacking error and the record is untouched.
BodeplotView UnpackBodeplot(const QueuedRequest& request, BodeplotRequest& record);
