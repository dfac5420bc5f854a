/*
 * Lets an outside source drive the axis: the command turns the executor's calls into calls on an
 * adapter, which passes them to the source and checks what comes back. A generation is opened at
 * creation, started in OnStart, which fixes the time origin, and then asked for a setpoint in each
 * Evaluate. The status listener, a failed Start, Abort, Finish and the adapter's destructor can
 * each ask for the close; the adapter's open flag lets one of them through.
 */
#include "axis/commands/external/external_setpoint_command.h"

#include <cmath>
#include <utility>

#include "axis/commands/external/load_control_command.h"
#include "runtime/util/no_value.h"

ExternalSetpointAdapter::ExternalSetpointAdapter(IExternalSetpointSource* source, const DynamicLimits& l,
                                                 bool monitoring)
    : source_(source), monitoring_(monitoring) {
    if (source_) source_->AddRef();
    monitor_.limits = {l.velocity, l.acceleration, l.deceleration, l.jerk};
    monitor_.tolerances = {kExternalStepTolerance, kExternalStepTolerance, kExternalStepTolerance,
                           kExternalStepTolerance, kExternalStepTolerance, kExternalStepTolerance};
}

ExternalSetpointAdapter::~ExternalSetpointAdapter() {
    if (open_) CloseGeneration(openHandle_);
    if (source_) source_->Release();
}

// open_ is set only on success, so it also implies a source that is not null; CloseGeneration
// relies on that. The handle is kept for the destructor, which gets none from a caller.
HRESULT ExternalSetpointAdapter::OpenGeneration(int64_t handle) {
    if (!source_) return kHrExternalStartRejected;
    const HRESULT hr = source_->OpenGeneration(handle);
    if (hr >= 0) {
        open_ = true;
        openHandle_ = handle;
    }
    return hr;
}

void ExternalSetpointAdapter::CloseGeneration(int64_t handle) {
    if (!open_) return;
    // Cleared before the call, so a close that re-enters from the source finds nothing left to do.
    open_ = false;
    source_->CloseGeneration(handle);
}

DynamicLimits ExternalSetpointAdapter::GetLimits() const {
    const LimitSet& l = monitor_.limits;
    return {l.velocity, l.acceleration, l.deceleration, l.jerk};
}

HRESULT ExternalSetpointAdapter::StartGeneration(int64_t handle, const ExternalStartTime& time,
                                                 const MotionState1D& s) {
    if (!source_) return kHrExternalStartRejected;
    monitor_.Restart();
    startTime_ = FoldStampNs(time.ns, time.remainder);
    // The start state is checked even with monitoring off; that flag governs only the later steps.
    if (!monitor_.CheckStepAtTime({s.velocity, s.acceleration, s.position, startTime_, 0.0}))
        return kHrExternalStartRejected;
    return source_->StartGeneration(handle, startTime_, s.position, s.velocity, s.acceleration);
}

HRESULT ExternalSetpointAdapter::GetSetpoint(int64_t handle, int64_t t, ExternalSetpoint& out) {
    if (!source_) return kHrExternalStartRejected;
    // The subtraction is done in integers because a double holds whole nanoseconds only up to
    // 2^53, about 104 days. With t 4,000,000 ns after the start, the source is asked for 0.004 s.
    const double seconds = static_cast<double>(t - startTime_) / 1e9;
    const HRESULT hr = source_->GetSetpoint(handle, seconds, &out.position, &out.velocity, &out.acceleration);
    if (hr < 0) return hr;
    // Done with monitoring on or off, and before the monitor sees the values. The first bad one
    // decides the code: position, then velocity, then acceleration.
    if (!std::isfinite(out.position)) return kHrExternalPositionInvalid;
    if (!std::isfinite(out.velocity)) return kHrExternalVelocityInvalid;
    if (!std::isfinite(out.acceleration)) return kHrExternalAccelerationInvalid;
    out.time = t;
    if (monitoring_ && !monitor_.CheckStepAtTime({out.velocity, out.acceleration, out.position, t, 0.0}))
        return kHrExternalStepRejected;
    return S_OK_;
}

ExternalSetpointGeneratorCommand::ExternalSetpointGeneratorCommand(StatusRef status,
                                                                   RtSharedPtr<ExternalSetpointAdapter> adapter,
                                                                   int64_t handle)
    : AxisCommandBase(std::move(status)), adapter_(std::move(adapter)), handle_(handle) {
    drivesFromOutside_ = true;
    if (CommandStatus* s = Status()) {
        // Weak: the status may outlive the command by far.
        RtWeakPtr<ExternalSetpointAdapter> weak(adapter_);
        AddListener(*s, [weak, handle] {
            if (RtSharedPtr<ExternalSetpointAdapter> a = weak.Lock()) a->CloseGeneration(handle);
        });
    }
}

HRESULT ExternalSetpointGeneratorCommand::Start(const AxisState5& state, const AxisStartPair& pair) {
    const HRESULT hr = AxisCommandBase::Start(state, pair);
    if (hr < 0) adapter_->CloseGeneration(handle_);
    return hr;
}

HRESULT ExternalSetpointGeneratorCommand::OnStart(const AxisState5& s) {
    const HRESULT r = adapter_->StartGeneration(handle_, {s.time, s.offset}, {s.velocity, s.acceleration, s.position});
    // A result number of the source becomes a result code of the system.
    if (r == 0 || r == 1) return r;
    // The bits include the sign bit, so a number other than 0 and 1 ends as a failure: 2 becomes
    // 0x98110002. The adapter's own kHrExternalStartRejected already contains them and passes
    // unchanged.
    return Hr(static_cast<uint32_t>(r) | kSystemResultBits);
}

AxisSetpointResult ExternalSetpointGeneratorCommand::Evaluate(int64_t t) {
    ExternalSetpoint out{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSetpointTime};
    const HRESULT hr = adapter_->GetSetpoint(handle_, t, out);
    if (hr < 0) return AxisSetpointResult::Failed(hr);
    return AxisSetpointResult::Of(AxisSetpoint::Motion(out.velocity, out.acceleration, out.position, t, 0.0), false);
}

void ExternalSetpointGeneratorCommand::Abort(int32_t reason) {
    AxisCommandBase::Abort(reason);
    // With a status, its listener may have closed the generation already and this call does
    // nothing; without one, this is the close.
    adapter_->CloseGeneration(handle_);
}

void ExternalSetpointGeneratorCommand::Finish() {
    AxisCommandBase::Finish();
    adapter_->CloseGeneration(handle_);
}

ExternalSetpointCreation CreateExternalSetpointGenerator(CommandPool& pool, StatusRef status,
                                                         IExternalSetpointSource* source, int64_t handle,
                                                         const DynamicLimits& axisLimits, bool monitoring) {
    RtSharedPtr<ExternalSetpointAdapter> adapter = MakeShared<ExternalSetpointAdapter>(source, axisLimits, monitoring);
    const HRESULT hr = adapter->OpenGeneration(handle);
    // The adapter dies on this return; its open flag was never set, so it only releases the
    // source.
    if (hr < 0) return {hr, {}};
    RtSharedPtr<AxisCommand> command =
        MakePooled<ExternalSetpointGeneratorCommand>(pool, std::move(status), std::move(adapter), handle);
    return {hr, std::move(command)};
}
