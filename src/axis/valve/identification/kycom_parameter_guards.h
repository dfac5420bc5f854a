// The guards of the settings that would falsify a valve characterisation:
// each remembers its setting, switches it as the characterisation needs,
// checks every cycle that nobody else changed it and puts it back at the
// end. Every warning is logged once, except the axis flag's change.
#pragma once

#include <cstdint>

#include "axis/valve/identification/axis_parameter_block.h"
#include "axis/valve/valve_curve_table.h"
#include "axis/valve/valve_objects.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/module/mc_logger.h"

inline constexpr uint32_t kPidDeadTimeCompensation = 0x050301BF;
inline constexpr HRESULT kHrValveCharacterizationFailed = Hr(0x98118f52u);

struct ValveGuardCopyResult {
    bool ok;
    uint32_t reason;  // 2: the curve object refused
};
// The text of a copy refusal: 0 "nonlinear value is not monotonic", 1
// "linear value is not monotonic", 2 "data exceeds capacity", else "unknown".
const char* ValveCopyRefusalText(uint32_t reason);

class ValveLinearizationGuard {
public:
    ValveLinearizationGuard(McLogger* logger, IValveCharacteristicCurve* curve);
    void Enable();
    void Disable();
    HRESULT Restore();
    ValveGuardCopyResult CopyData(const ValveCurvePair* pairs, uint32_t count);
    ValveGuardCopyResult RestoreInitialData();
    bool Check();
    bool Expected() const { return expected_; }

private:
    void WarnRead(HRESULT hr);
    McLogger* logger_;
    IValveCharacteristicCurve* curve_;
    bool remembered_ = false;
    bool expected_ = false;
    bool readWarned_ = false;
    bool changeWarned_ = false;
    RtVector<ValveCurvePair> initialData_;
};

class DeadTimeCompensationGuard {
public:
    DeadTimeCompensationGuard(McLogger* logger, IComponentObject* encoder, uint32_t encoderOid);
    void SetNone();
    HRESULT Restore();
    bool Check();
    uint32_t Expected() const { return expected_; }

private:
    HRESULT Read(uint32_t* value);
    HRESULT Write(uint32_t value);
    void WarnRead(HRESULT hr);
    McLogger* logger_;
    IComponentObject* encoder_;
    uint32_t oid_;
    uint32_t remembered_ = 0;
    uint32_t expected_ = 0;
    bool unsupportedWarned_ = false;
    bool readWarned_ = false;
    bool changeWarned_ = false;
};

class PositionLimitEnforcementGuard {
public:
    PositionLimitEnforcementGuard(McLogger* logger, AxisParameterBlock* block);
    HRESULT SetFalse();
    HRESULT Restore();
    bool Check();
    bool Expected() const { return expected_; }

private:
    bool Reader(bool* value) const;
    HRESULT Writer(bool value);
    McLogger* logger_;
    AxisParameterBlock* block_;
    bool remembered_ = false;
    bool expected_ = false;
};

class PositionControllerEnableGuard {
public:
    PositionControllerEnableGuard(McLogger* logger, IPositionController* controller);
    HRESULT Enable();
    HRESULT Disable();
    HRESULT ForwardVelocityDifference(double difference) { return controller_->ApplyVelocityDifference(difference); }
    HRESULT Restore();
    bool CurrentValue();
    bool Check();

private:
    McLogger* logger_;
    IPositionController* controller_;
    bool remembered_ = false;
    bool expected_ = false;
    bool readWarned_ = false;
    bool changeWarned_ = false;
};

// The first setting a restore could not put back.
struct KyComRestoreResult {
    HRESULT code;
    const char* setting;  // null when every setting is back
};

// Owns its guards (each may be absent).
class KyComParameterGuardSet {
public:
    KyComParameterGuardSet() = default;
    ~KyComParameterGuardSet();
    KyComParameterGuardSet(const KyComParameterGuardSet&) = delete;
    KyComParameterGuardSet& operator=(const KyComParameterGuardSet&) = delete;

    PositionLimitEnforcementGuard* PositionLimitEnforcement() { return limits_; }    // 1
    PositionControllerEnableGuard* PositionController() { return controller_; }     // 2
    ValveLinearizationGuard* Linearization() { return linearization_; }            // 3
    DeadTimeCompensationGuard* DeadTime() { return deadTime_; }                    // 4
    // Every present guard checked (each logs its own change).
    bool AllUnchanged();
    void RestoreAll() { RestoreAllReporting(); }
    // Every guard is restored, the first refusal reported.
    KyComRestoreResult RestoreAllReporting();
    void SetPositionLimitEnforcement(PositionLimitEnforcementGuard* guard);
    void SetPositionController(PositionControllerEnableGuard* guard);
    void SetLinearization(ValveLinearizationGuard* guard);
    void SetDeadTime(DeadTimeCompensationGuard* guard);

private:
    PositionLimitEnforcementGuard* limits_ = nullptr;
    PositionControllerEnableGuard* controller_ = nullptr;
    ValveLinearizationGuard* linearization_ = nullptr;
    DeadTimeCompensationGuard* deadTime_ = nullptr;
};
