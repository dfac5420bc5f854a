/*
 * Keeps four drive settings under control through guards that share one pattern: remembered_ holds
 * the value read at construction, and expected_ follows the guard's own switching. Check compares
 * the live setting with expected_, so a switch made through the guard does not look like outside
 * interference, and Restore writes remembered_ back. A guard therefore has to be built before its
 * setting is switched. The linearization guard also captures the curve's points.
 * KyComParameterGuardSet owns the guards, combines their checks into one answer and restores them
 * in a fixed order.
 */
#include "axis/valve/identification/kycom_parameter_guards.h"

#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

namespace {
namespace kycom_guards_detail {

constexpr uint32_t kWarning = 2;
constexpr uint32_t kBootDataPointLimit = 1001;  // 500 a side and the zero point

const char* BoolText(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace kycom_guards_detail
}  // namespace

// A successful CopyData also carries reason 0, so the text means something only after ok was found
// false. A refusal from CopyData carries 2 and yields "data exceeds capacity".
const char* ValveCopyRefusalText(uint32_t reason) {
    switch (reason) {
        case 0: return "nonlinear value is not monotonic";
        case 1: return "linear value is not monotonic";
        case 2: return "data exceeds capacity";
        default: return "unknown";
    }
}

// Takes the snapshot that Restore and RestoreInitialData write back later, so it must run before
// the switch or the points are touched. The curve must not be null, since it is read at once; the
// logger may be null.
ValveLinearizationGuard::ValveLinearizationGuard(McLogger* logger, IValveCharacteristicCurve* curve)
    : logger_(logger), curve_(curve) {
    bool value = false;
    const HRESULT hr = curve_->ReadValveLinearization(&value);
    if (Failed(hr)) {
        WarnRead(hr);
        // Discards whatever the failed read may have left in value. An unreadable switch is
        // remembered as off, and Restore will then disable linearization.
        value = false;
    }
    remembered_ = value;
    expected_ = remembered_;
    uint32_t count = 0;
    // A count beyond what a curve can hold is not trusted.
    if (Succeeded(curve_->GetPointCount(&count)) && count > 0 && count <= kycom_guards_detail::kBootDataPointLimit) {
        // Counts from 1 to 1001 are read, while 0 or 1002 leaves initialData_ empty. The slots
        // start as invalid markers, and a failed read drops them all so that markers are not
        // written to the curve later as if they were points.
        initialData_.Resize(count, ValveCurvePair{kInvalidMarker, kInvalidMarker});
        if (Failed(curve_->GetPoints(initialData_.Data(), count))) initialData_.Clear();
    }
}

// The constructor and Check share this latch, and it is set even without a logger. A read that
// fails during construction therefore silences the same warning for the rest of the guard's life.
void ValveLinearizationGuard::WarnRead(HRESULT hr) {
    if (readWarned_) return;
    readWarned_ = true;
    if (logger_)
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: Read parameter 'Enable Valve Linearization' from KyCom object 'Valve "
                     "Characteristic Curve' failed (error ID: 0x%08x)",
                     static_cast<uint32_t>(hr));
}

void ValveLinearizationGuard::Enable() {
    curve_->EnableValveLinearization();
    expected_ = true;
}

void ValveLinearizationGuard::Disable() {
    curve_->DisableValveLinearization();
    expected_ = false;
}

HRESULT ValveLinearizationGuard::Restore() {
    const HRESULT hr = remembered_ ? curve_->EnableValveLinearization() : curve_->DisableValveLinearization();
    expected_ = remembered_;
    return hr;
}

// Any failure of the curve object becomes reason 2; its own error code is not passed on.
ValveGuardCopyResult ValveLinearizationGuard::CopyData(const ValveCurvePair* pairs, uint32_t count) {
    if (Failed(curve_->SetPoints(pairs, count))) return {false, 2};
    return {true, 0};
}

// Restore puts back only the on/off switch, so the captured points need this separate call.
// RestoreAllReporting does not make it.
ValveGuardCopyResult ValveLinearizationGuard::RestoreInitialData() {
    return CopyData(initialData_.Data(), static_cast<uint32_t>(initialData_.Count()));
}

// False means either that the setting differs from expected_ or that it could not be read; the
// caller cannot tell the two apart from the result.
bool ValveLinearizationGuard::Check() {
    bool value = false;
    const HRESULT hr = curve_->ReadValveLinearization(&value);
    if (Failed(hr)) {
        WarnRead(hr);
        return false;
    }
    if (value == expected_) return true;
    if (!changeWarned_ && logger_) {
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Valve Characteristic "
                     "Curve', parameter: 'Enable Valve Linearization', old value: %s, new value: %s)",
                     kycom_guards_detail::BoolText(expected_), kycom_guards_detail::BoolText(value));
    }
    // The latch silences only the log. A deviation still returns false on every call, and the
    // answer becomes true again once the value matches expected_.
    changeWarned_ = true;
    return false;
}

DeadTimeCompensationGuard::DeadTimeCompensationGuard(McLogger* logger, IComponentObject* encoder, uint32_t encoderOid)
    : logger_(logger), encoder_(encoder), oid_(encoderOid) {
    uint32_t value = 0;
    const HRESULT hr = Read(&value);
    // A missing parameter is kept apart from a failed read. Both stored values stay 0, and Check
    // later recognises the same code and reports no change.
    if (hr == kHrUnknownParameter) {
        unsupportedWarned_ = true;
        if (logger_)
            logger_->Log(kycom_guards_detail::kWarning,
                         "MC_ValveCharacterization: Encoder object (Oid 0x%08x) does not support parameter 'Dead Time "
                         "Compensation'. Parameter 'Dead Time Compensation' will NOT be set to 'None' and will NOT be "
                         "monitored during valve characterization.",
                         oid_);
        return;
    }
    if (Failed(hr)) {
        // After a failed read remembered_ keeps its initial 0, which is also the value SetNone
        // writes, so Restore would write 0 as well.
        WarnRead(hr);
    } else {
        remembered_ = value;
    }
    expected_ = remembered_;
}

HRESULT DeadTimeCompensationGuard::Read(uint32_t* value) {
    uint32_t length = sizeof(uint32_t);
    uint32_t raw = 0;
    const HRESULT hr = encoder_->GetObjPara(kPidDeadTimeCompensation, &length, &raw, 0);
    // A successful reply of another size returns before value is written, so the caller's variable
    // keeps its content. On any other failure value still receives raw, which is why callers look
    // at the result first.
    if (Succeeded(hr) && length != sizeof(uint32_t)) return kHrWrongSize;
    *value = raw;
    return hr;
}

HRESULT DeadTimeCompensationGuard::Write(uint32_t value) {
    return encoder_->SetObjPara(kPidDeadTimeCompensation, sizeof(uint32_t), &value, 0);
}

void DeadTimeCompensationGuard::WarnRead(HRESULT hr) {
    if (readWarned_) return;
    readWarned_ = true;
    if (logger_)
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: Read parameter 'Dead Time Compensation' from Encoder object (Oid "
                     "0x%08x) failed (error ID: 0x%08x)",
                     oid_, static_cast<uint32_t>(hr));
}

void DeadTimeCompensationGuard::SetNone() {
    const HRESULT hr = Write(0);
    // expected_ moves only after an accepted write. After a refusal Check must go on comparing
    // with the earlier value, or it would report a change that nobody made.
    if (hr != kHrUnknownParameter && Succeeded(hr)) expected_ = 0;
}

HRESULT DeadTimeCompensationGuard::Restore() {
    const HRESULT hr = Write(remembered_);
    if (Succeeded(hr)) expected_ = remembered_;
    return hr;
}

bool DeadTimeCompensationGuard::Check() {
    uint32_t value = 0;
    const HRESULT hr = Read(&value);
    // With no parameter there is nothing to monitor, so this has to count as unchanged; false here
    // would make AllUnchanged fail on every call for such an encoder.
    if (hr == kHrUnknownParameter) return true;
    if (Failed(hr)) {
        WarnRead(hr);
        return false;
    }
    if (value == expected_) return true;
    if (!changeWarned_ && logger_) {
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Encoder', parameter: "
                     "'Dead Time Compensation Mode', old value: %u, new value: %u)",
                     expected_, value);
    }
    changeWarned_ = true;
    return false;
}

PositionLimitEnforcementGuard::PositionLimitEnforcementGuard(McLogger* logger, AxisParameterBlock* block)
    : logger_(logger), block_(block) {
    bool value = false;
    if (!Reader(&value)) value = false;
    remembered_ = value;
    expected_ = value;
}

// Without a parameter block there is no value to deliver: the constructor then remembers false,
// Check returns false without logging, and Writer fails before it tries to edit.
bool PositionLimitEnforcementGuard::Reader(bool* value) const {
    if (!block_) return false;
    *value = block_->ReadPositionLimitEnforcement();
    return true;
}

HRESULT PositionLimitEnforcementGuard::Writer(bool value) {
    if (!block_) return kHrValveCharacterizationFailed;
    // A refused BeginEdit returns without EndEdit, because no edit was opened.
    if (!block_->BeginEdit()) {
        if (logger_)
            logger_->Log(kycom_guards_detail::kWarning,
                         "MC_ValveCharacterization: Write KyCom object parameter failed (object: 'Axis', parameter: "
                         "'Position Limit Enforcement Enabled', new value: %s)",
                         kycom_guards_detail::BoolText(value));
        return kHrValveCharacterizationFailed;
    }
    block_->Pending()->positionLimitEnforcementEnabled = value;
    // The commit result is kept before the edit is closed, so EndEdit runs after a failed commit
    // too and the caller still sees the commit's error.
    const HRESULT hr = block_->Commit();
    block_->EndEdit();
    return hr;
}

HRESULT PositionLimitEnforcementGuard::SetFalse() {
    const HRESULT hr = Writer(false);
    if (Succeeded(hr)) expected_ = false;
    return hr;
}

HRESULT PositionLimitEnforcementGuard::Restore() {
    const HRESULT hr = Writer(remembered_);
    if (Succeeded(hr)) expected_ = remembered_;
    return hr;
}

bool PositionLimitEnforcementGuard::Check() {
    bool value = false;
    if (!Reader(&value)) return false;
    if (value != expected_ && logger_) {
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Axis', parameter: "
                     "'Position Limit Enforcement Enabled', old value: %s, new value: %s)",
                     kycom_guards_detail::BoolText(expected_), kycom_guards_detail::BoolText(value));
    }
    return value == expected_;
}

PositionControllerEnableGuard::PositionControllerEnableGuard(McLogger* logger, IPositionController* controller)
    : logger_(logger), controller_(controller) {
    bool value = false;
    // An unreadable enable state is remembered as off, so Restore would call Disable.
    if (Failed(controller_->ReadEnable(&value))) value = false;
    remembered_ = value;
    expected_ = value;
}

HRESULT PositionControllerEnableGuard::Enable() {
    const HRESULT hr = controller_->Enable();
    if (Succeeded(hr)) expected_ = true;
    return hr;
}

HRESULT PositionControllerEnableGuard::Disable() {
    const HRESULT hr = controller_->Disable();
    if (Succeeded(hr)) expected_ = false;
    return hr;
}

HRESULT PositionControllerEnableGuard::Restore() {
    const HRESULT hr = remembered_ ? controller_->Enable() : controller_->Disable();
    if (Succeeded(hr)) expected_ = remembered_;
    return hr;
}

// When the read fails, the answer is the state this guard last expected, so the caller always gets
// a value but cannot tell it from a live one.
bool PositionControllerEnableGuard::CurrentValue() {
    bool value = false;
    return Succeeded(controller_->ReadEnable(&value)) ? value : expected_;
}

bool PositionControllerEnableGuard::Check() {
    bool value = false;
    const HRESULT hr = controller_->ReadEnable(&value);
    if (Failed(hr)) {
        if (!readWarned_ && logger_)
            logger_->Log(kycom_guards_detail::kWarning,
                         "MC_ValveCharacterization: Read parameter 'Enable' from KyCom object 'Position Controller' "
                         "failed (error ID: 0x%08x)",
                         static_cast<uint32_t>(hr));
        readWarned_ = true;
        return false;
    }
    if (value == expected_) return true;
    if (!changeWarned_ && logger_)
        logger_->Log(kycom_guards_detail::kWarning,
                     "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Position Controller', "
                     "parameter: 'Enable', old value: %s, new value: %s)",
                     kycom_guards_detail::BoolText(expected_), kycom_guards_detail::BoolText(value));
    changeWarned_ = true;
    return false;
}

// Deletes the guards without restoring anything. Whoever wants the settings back must call
// RestoreAll or RestoreAllReporting before the set goes away.
KyComParameterGuardSet::~KyComParameterGuardSet() {
    MemDelete(limits_);
    MemDelete(controller_);
    MemDelete(linearization_);
    MemDelete(deadTime_);
}

bool KyComParameterGuardSet::AllUnchanged() {
    // The result is collected instead of returned at the first false, since an early return would
    // skip the remaining guards and their log entries.
    bool ok = true;
    if (limits_ && !limits_->Check()) ok = false;
    if (controller_ && !controller_->Check()) ok = false;
    if (linearization_ && !linearization_->Check()) ok = false;
    if (deadTime_ && !deadTime_->Check()) ok = false;
    return ok;
}

KyComRestoreResult KyComParameterGuardSet::RestoreAllReporting() {
    KyComRestoreResult out{S_OK_, nullptr};
    // A null setting marks that no failure has been noted yet, so later ones do not overwrite the
    // first. If the controller and the linearization both fail, the result names "Position
    // Controller Enable" with its code.
    const auto note = [&out](HRESULT hr, const char* setting) {
        if (Failed(hr) && !out.setting) out = {hr, setting};
    };
    if (limits_) note(limits_->Restore(), "Position Limit Enforcement Enabled");
    if (controller_) note(controller_->Restore(), "Position Controller Enable");
    if (linearization_) note(linearization_->Restore(), "Enable Valve Linearization");
    // An encoder without the parameter was never switched.
    if (deadTime_) {
        const HRESULT hr = deadTime_->Restore();
        if (hr != kHrUnknownParameter) note(hr, "Dead Time Compensation");
    }
    return out;
}

// Takes ownership and deletes the guard held before. The comparison matters when the same pointer
// is set again: without it the set would keep a pointer to a deleted guard. The three setters
// below work the same way.
void KyComParameterGuardSet::SetPositionLimitEnforcement(PositionLimitEnforcementGuard* guard) {
    if (guard != limits_) MemDelete(limits_);
    limits_ = guard;
}
void KyComParameterGuardSet::SetPositionController(PositionControllerEnableGuard* guard) {
    if (guard != controller_) MemDelete(controller_);
    controller_ = guard;
}
void KyComParameterGuardSet::SetLinearization(ValveLinearizationGuard* guard) {
    if (guard != linearization_) MemDelete(linearization_);
    linearization_ = guard;
}
void KyComParameterGuardSet::SetDeadTime(DeadTimeCompensationGuard* guard) {
    if (guard != deadTime_) MemDelete(deadTime_);
    deadTime_ = guard;
}
