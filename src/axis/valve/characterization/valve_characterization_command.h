// MC_ValveCharacterization on its axis: identifies the valve's curve with
// the step machine, hands it to the curve object, writes it to the curve's
// boot-data file, and passes its events to the client axes of the run.
// While it runs it holds the settings that would falsify the measurement
// switched off; when the jobs end it puts them back before it reports.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command.h"
#include "axis/commands/external/axis_state_reader.h"
#include "axis/valve/characterization/characterization_jobs.h"
#include "axis/valve/characterization/characterization_run.h"
#include "axis/valve/valve_requests.h"

inline constexpr HRESULT kHrValveStartRefused = Hr(0x80004005u);
inline constexpr HRESULT kHrValveSetpointModified = Hr(0x98118F73u);

// What the creator hands over besides the request.
struct ValveCharacterizationSetup {
    double referenceVelocity;
    LimitSet limits;  // velocity = reference velocity x output limit
    double actualVelocityLimitPositive;
    double actualVelocityLimitNegative;
    AxisParameterBlock* parameterBlock;  // may be null
    AxisStateReader* states;             // the axis's actual state
    McLogger* logger;
    RtSharedPtr<ValveCharacterizationRun> run;  // empty without clients
};

class ValveCharacterizationCommand final : public AxisCommandBase {
public:
    // Moves the pause reader out of the request.
    ValveCharacterizationCommand(StatusRef status, ValveIdentificationRequest& request,
                                 const ValveCharacterizationSetup& setup);
    ~ValveCharacterizationCommand() override;
    ValveCharacterizationCommand(const ValveCharacterizationCommand&) = delete;
    ValveCharacterizationCommand& operator=(const ValveCharacterizationCommand&) = delete;

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override {
        return modified ? kHrValveSetpointModified : S_OK_;
    }
    int32_t GetKind() const override { return kKindMotion; }
    DynamicLimits GetDynamicLimits() const override {
        return {limits_.velocity, limits_.acceleration, limits_.deceleration, limits_.jerk};
    }

    ValveCurveTable& WorkingCurve() { return *curve_; }
    CharacterizationJobRunner& Runner() { return *runner_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;

private:
    void PollPause();
    void SetDirectionFlags(const CharacterizationStepResult& r);
    AxisSetpointResult End(const CharacterizationStepResult& r, int64_t t);
    HRESULT RestoreGuards();
    void RestoreInitialCurve();
    void LogHeader(const ValveIdentificationRequest& request, const ValveCharacterizationSetup& setup);

    UpdateReader<Raw8> pause_;
    Raw8 word_{};
    bool wordValid_ = false;
    LimitSet limits_;
    double stepsize_;
    ObjectLink<IValveCharacteristicCurve> curveObject_;
    InterfaceRef<IPositionController> controller_;
    InterfaceRef<IServedObject> encoder_;
    ValveCurveTable* curve_ = nullptr;
    KyComParameterGuardSet* guards_ = nullptr;
    CharacterizationJobRunner* runner_ = nullptr;
    AxisStateReader* states_;
    McLogger* logger_;
    ValveIdentificationStatus* flags_ = nullptr;
    uint8_t flagValues_[2] = {0, 0};
    RtSharedPtr<ValveCharacterizationRun> run_;
    ValveEventRecord lastSetpoint_{0.0, 0.0, 0.0, kValveNoTime};
    bool clientAbortSent_ = false;
    bool restored_ = false;
};
