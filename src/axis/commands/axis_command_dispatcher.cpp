/*
 * Turns an axis command request into a queued command or an immediate action. The request's type
 * selects a builder, which places a maker in a stack buffer; the maker then validates, creates and
 * applies in a fixed order, and its command is queued only if the axis state and buffer mode allow
 * it. A failure during that run is returned and also completes the status inside the request. The
 * type value alone decides which record the request is cast to, so it must match the real object.
 */
#include "axis/commands/axis_command_dispatcher.h"

#include <cmath>
#include <limits>

#include "axis/requests/special_numbers.h"
#include "axis/valve/valve_requests.h"

namespace {
namespace dispatcher_detail {

// The format must take a string and then a 32-bit hex value, in that order. Without a logger
// nothing is written, but the caller still returns its refusal.
[[gnu::cold, gnu::noinline]] void Refuse(AxisCommandContext& context, const char* format, const char* name, HRESULT code) {
    if (context.logger) context.logger->Log(kLogTypeWarning, format, name, uint32_t(code));
}

struct MakerStorage {
    alignas(16) unsigned char bytes[kMakerStorageBytes];
};

}  // namespace dispatcher_detail
}  // namespace

// Scans linearly, so the first entry wins if a type is listed twice. An empty table gives null,
// which the dispatcher reports as an unsupported command.
MakerBuilder MakerTable::Find(int32_t type) const {
    for (size_t i = 0; i < count; ++i)
        if (entries[i].commandType == type) return entries[i].build;
    return nullptr;
}

// Decides whether a command may enter the queue now. State checks run before the buffer mode
// check, so a bad mode during an active stop is reported as not allowed rather than as an invalid
// mode.
HRESULT CheckCommandAllowed(AxisCommandContext& context, bool skipStopCheck, uint16_t bufferMode,
                            const char* blockName) {
    using dispatcher_detail::Refuse;
    const int32_t state = context.executor->StateCode();
    if (!context.enable || !context.enable->IsEnabled()) {
        Refuse(context, "%s: Command not allowed while axis is not enabled (error ID: 0x%08x)", blockName,
               kHrCommandNotAllowed);
        return kHrCommandNotAllowed;
    }
    if (state == kKindCalibration) {
        Refuse(context, "%s: Command not allowed while calibration is ongoing (error ID: 0x%08x)", blockName,
               kHrCommandNotAllowed);
        return kHrCommandNotAllowed;
    }
    // The flag waives the group check as well as the stop check; the enable, calibration and
    // buffer mode checks still apply. The enable pointer needs no new null test, since a null one
    // has already returned above.
    if (!skipStopCheck) {
        if (state == kKindStopActive) {
            Refuse(context, "%s: Command not allowed while a stop is active (error ID: 0x%08x)", blockName,
                   kHrCommandNotAllowed);
            return kHrCommandNotAllowed;
        }
        if (context.enable->IsGroupControlled()) {
            Refuse(context, "%s: Command not allowed while being controlled by a group (error ID: 0x%08x)", blockName,
                   kHrCommandNotAllowed);
            return kHrCommandNotAllowed;
        }
    }
    const bool modeAllowed =
        bufferMode == kBufferAborting || bufferMode == kBufferBuffered || bufferMode == kBufferBlendingLow;
    const char* shownMode = nullptr;
    if (!modeAllowed) {
        shownMode = BufferModeText(bufferMode);
    } else if (state == kKindStopNotBlocking && bufferMode == kBufferAborting) {
        // During a non-blocking stop only the aborting mode is refused; buffered and blending-low
        // commands may still queue up behind it.
        shownMode = BufferModeText(kBufferAborting);
    }
    if (shownMode) {
        if (context.logger)
            context.logger->Log(kLogTypeWarning, "%s: Invalid 'BufferMode' (actual: '%s', error ID: 0x%08x)", blockName,
                                shownMode, uint32_t(kHrInvalidBufferMode));
        return kHrInvalidBufferMode;
    }
    return S_OK_;
}

// The order matters: each step runs only if the one before succeeded, and Apply comes last so that
// a refused command never reaches it.
HRESULT RunAxisCommand(AxisCommandContext& context, CommandMaker& maker) {
    HRESULT hr = maker.ValidateInputs();
    if (hr < 0) return hr;
    hr = maker.CheckPreconditions();
    if (hr < 0) return hr;
    CreateResult created = maker.CreateCommand();
    if (!created.ok) return created.error;
    // The permission check has to follow creation because the entry carries the mode, block name
    // and skip flag it needs. A result without an entry bypasses both check and queue and goes
    // straight to Apply.
    if (created.entry) {
        const CommandEntry& e = *created.entry;
        hr = CheckCommandAllowed(context, e.skipStopCheck, e.bufferMode, e.blockName);
        if (hr < 0) return hr;
        hr = context.executor->EnqueueCommand(e.command, e.bufferMode);
        if (hr < 0) return hr;
    }
    return maker.Apply();
}

HRESULT CheckAxisCommandRequest(AxisCommandContext& context, AxisCommandRequest& request) {
    const MakerBuilder build = context.makers.Find(request.commandType);
    if (!build) return kHrCommandNotSupported;
    // Done before the maker is built, because the maker works from this same request and should
    // see the substituted target. The request is changed in place.
    if (request.commandType == kAxisCommandPositionMove && context.provider)
        SubstitutePositionTarget(static_cast<PositionMoveRequest&>(request).target,
                                 context.provider->GetPositionLimits());
    dispatcher_detail::MakerStorage storage;
    CommandMaker* maker = build(storage.bytes, context, request);
    const HRESULT hr = RunAxisCommand(context, *maker);
    // The maker lives in the local buffer, so it is ended by an explicit destructor call and must
    // not be deleted.
    maker->~CommandMaker();
    if (hr < 0) {
        if (StatusRef* status = StatusOfRequest(request); status && status->status)
            status->status->Complete(hr, status->slot);
    }
    return hr;
}

// Returns a pointer into the request itself, valid only as long as the request is. Types that
// share a record share a case, and unknown types give null, which the caller tests for. A new
// command type needs a case here, or its failures will not reach the requester's status.
StatusRef* StatusOfRequest(AxisCommandRequest& r) {
    switch (r.commandType) {
        case kAxisCommandPositionMove: return &static_cast<PositionMoveRequest&>(r).status;
        case kAxisCommandMoveVelocity: return &static_cast<MoveVelocityRequest&>(r).status;
        case kAxisCommandHalt: return &static_cast<HaltRequest&>(r).status;
        case kAxisCommandStop: return &static_cast<StopRequest&>(r).status;
        case kAxisCommandGearIn: return &static_cast<GearInRequest&>(r).status;
        case kAxisCommandGearInPos:
        case kAxisCommandGearInPosTracking: return &static_cast<GearInPosRequest&>(r).status;
        case kAxisCommandReset: return &static_cast<ResetRequest&>(r).status;
        case kAxisCommandCamIn:
        case kAxisCommandCamAdd:
        case kAxisCommandCamExchange: return &static_cast<CamWithMasterRequest&>(r).common.status;
        case kAxisCommandCamScaling: return &static_cast<CamScalingRequest&>(r).common.status;
        case kAxisCommandCamRemove: return &static_cast<CamRemoveRequest&>(r).common.status;
        case kAxisCommandSetPosition: return &static_cast<SetPositionRequest&>(r).status;
        case kAxisCommandLoadControl: return &static_cast<LoadControlRequest&>(r).status;
        case kAxisCommandLimitMotion: return &static_cast<LimitMotionRequest&>(r).status;
        case kAxisCommandExternalSetpoint: return &static_cast<ExternalSetpointRequest&>(r).status;
        case kAxisCommandSetHomingState: return &static_cast<SetHomingStateRequest&>(r).status;
        case kAxisCommandReversingSequence: return &static_cast<ReversingSequenceRequest&>(r).status;
        case kAxisCommandDwellTime: return &static_cast<DwellTimeRequest&>(r).status;
        case kAxisCommandWaitStable: return &static_cast<WaitStableRequest&>(r).status;
        case kAxisCommandRequest179: return &static_cast<Request179Record&>(r).status;
        case kAxisCommandBodeplot: return &static_cast<BodeplotRequest&>(r).status;
        case kAxisCommandHome: return &static_cast<HomeRequest&>(r).status;
        case kAxisCommandMoveJog: return &static_cast<MoveJogRequest&>(r).status;
        case kAxisCommandPhasing: return &static_cast<PhasingRequest&>(r).status;
        case kAxisCommandRequest176: return &static_cast<Request176Record&>(r).status;
        case kAxisCommandImmediate192:
        case kAxisCommandImmediate193: return &static_cast<ImmediateRequest&>(r).status;
        case kAxisCommandMoveAbsoluteCa: return &static_cast<MoveAbsoluteCaRequest&>(r).status;
        case kAxisCommandMoveRelativeCa: return &static_cast<MoveRelativeCaRequest&>(r).status;
        case kAxisCommandGearInPosCa: return &static_cast<GearInPosCaRequest&>(r).status;
        case kAxisCommandObjectLink: return &static_cast<ObjectLinkRequest&>(r).status;
        case kAxisCommandValveIdentification: return &static_cast<ValveIdentificationRequest&>(r).status;
        case kAxisCommandValveClient: return &static_cast<ValveClientRecord&>(r).status;
        default: return nullptr;
    }
}

// Replaces the maximum markers in an absolute target by the axis limits. With a valid upper limit
// of 500, a target of kPlcMaximum becomes 500; with invalid or non-finite limits it becomes plus
// infinity. An ordinary target of 600 stays 600, as nothing is clamped here.
void SubstitutePositionTarget(PositionTarget& target, const PositionLimits& limits) {
    if (target.Which() != PositionTarget::kAbsolute) return;
    const double inf = std::numeric_limits<double>::infinity();
    const double upper = limits.valid && std::isfinite(limits.upper) ? limits.upper : inf;
    const double lower = limits.valid && std::isfinite(limits.lower) ? limits.lower : -inf;
    const double x = target.Value();
    if (HasBits(x, kMaximumBits) || x == kPlcMaximum) {
        target.SetAbsolute(upper);
    } else if (HasBits(x, kMaximumNegativeBits) || x == -kPlcMaximum) {
        target.SetAbsolute(lower);
    }
}

// Unlisted modes get the general name, so the result is never null and can be passed to a log
// format directly.
const char* PhasingBlockName(uint16_t mode) {
    switch (mode) {
        case 0: return "MC_PhasingAbsolute";
        case 1: return "MC_PhasingRelative";
        case 2: return "MC_HaltPhasing";
        default: return "MC_Phasing";
    }
}
