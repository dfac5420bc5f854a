#include "planar/mover/planar_mover_core.h"

#include <cmath>
#include <cstring>

namespace {
constexpr HRESULT kHrOutOfRange = Hr(0x9811070Bu);
}

PlanarMoverCore::PlanarMoverCore(LogPrefixAdapter* log, RtSharedPtr<HardwareMoverInterface> hardware)
    : log_(log),
      hardware_(static_cast<RtSharedPtr<HardwareMoverInterface>&&>(hardware)),
      adapter_(MakePlanarDeviceAdapter()),
      node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), true) {
    PlanarMoverCore* self = this;
    RtCallable<void(int32_t*)> startEnable = [self](int32_t* r) { self->StartEnable(r); };
    adapter_->SetStartEnableHook(startEnable);
    RtCallable<bool()> isEnabled = [self] { return self->IsEnableDone(); };
    adapter_->SetIsEnabledHook(isEnabled);
    RtCallable<void()> disable = [self] { self->StartDisable(); };
    adapter_->SetDisableHook(disable);
    RtCallable<bool()> isDisabled = [self] { return self->IsDisableDone(); };
    adapter_->SetIsDisabledHook(isDisabled);
    RtCallable<void(int32_t*)> startReset = [self](int32_t* r) { self->StartReset(r); };
    adapter_->SetStartResetHook(startReset);
    RtCallable<bool()> isReset = [self] { return self->IsResetDone(); };
    adapter_->SetIsResetDoneHook(isReset);
}

void PlanarMoverCore::Cycle(int64_t time) {
    now_ = time;
    hardware_->CyclicInput();
    node_.Step();
}

void PlanarMoverCore::Enable(const CommandRef& command) {
    enableStart_ = now_;
    node_.RequestEnable(command);
}

void PlanarMoverCore::Disable(const CommandRef& command) {
    disableStart_ = now_;
    node_.RequestDisable(command);
}

void PlanarMoverCore::Reset(const CommandRef& command) {
    resetStart_ = now_;
    node_.RequestReset(command);
}

bool PlanarMoverCore::TimedOut(int64_t& start, const char* message) {
    if (start == kNoStartTime || now_ - start <= timeout_) return false;
    if (log_) log_->Log(kLogTypeError, "%s", message);
    node_.RaiseError(kErrMoverTimeout, kPlanarDisabled);
    start = kNoStartTime;
    return true;
}

void PlanarMoverCore::StartEnable(int32_t* result) { *result = hardware_->RequestEnable(); }

bool PlanarMoverCore::IsEnableDone() {
    if (TimedOut(enableStart_, "Enable failed with timeout.")) return false;
    return hardware_->IsEnabled();
}

void PlanarMoverCore::StartDisable() { hardware_->RequestDisable(); }

bool PlanarMoverCore::IsDisableDone() {
    if (TimedOut(disableStart_, "Disable failed with timeout.")) return false;
    return hardware_->IsDisabled();
}

void PlanarMoverCore::StartReset(int32_t* result) { *result = hardware_->RequestReset(); }

bool PlanarMoverCore::IsResetDone() {
    if (TimedOut(resetStart_, "Reset failed with timeout.")) return false;
    if (!hardware_->IsEnabled() && !hardware_->IsDisabled()) return false;
    enableStart_ = kNoStartTime;
    return true;
}

HRESULT PlanarMoverCore::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid != mover_pid::kTimeout) return kHrUnknownParameter;
    if (*length < 8 || !data) {
        *length = 8;
        return kHrWrongSize;
    }
    const double seconds = double(timeout_) / 1e9;
    std::memcpy(data, &seconds, 8);
    *length = 8;
    return S_OK_;
}

HRESULT PlanarMoverCore::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid != mover_pid::kTimeout) return kHrUnknownParameter;
    if (length != 8 || !data) return kHrWrongSize;
    double seconds = 0;
    std::memcpy(&seconds, data, 8);
    // Non-finite values and nanoseconds beyond an i64 are refused like a
    // time-out that truncates to nothing.
    const double ns = seconds * 1e9;
    if (!std::isfinite(ns) || ns >= 9.2e18 || int64_t(ns) <= 0) return kHrOutOfRange;
    timeout_ = int64_t(ns);
    return S_OK_;
}
