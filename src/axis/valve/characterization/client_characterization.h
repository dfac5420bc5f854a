// A client axis of a valve characterisation: it follows the main axis's
// setpoint as a coupled slave, measures its own velocity whenever the main
// axis measures and records it against the output the main axis applied,
// so it gets a curve of its own valve from the same steps. Its failures go
// to the run's notifier, which ends the main command.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command.h"
#include "axis/commands/external/axis_state_reader.h"
#include "axis/valve/characterization/characterization_run.h"
#include "axis/valve/valve_requests.h"
#include "profiles/profile.h"
#include "runtime/commands/coupling_graph.h"

inline constexpr HRESULT kHrValveNoMainSetpoint = Hr(0x98118F5Du);
inline constexpr HRESULT kHrValveLagExceeded = Hr(0x981181A4u);
inline constexpr HRESULT kHrValveClientSetpointInvalid = Hr(0x8000FFFFu);

// Puts a measured point into the client's working curve, by option like
// the output steppers: copy and linear only record their own direction and
// add the derived counterpart.
class ClientPointRecorder {
public:
    ClientPointRecorder(uint16_t option, ValveCurveTable* curve, const MonotonicPointAdjuster* adjuster,
                        double referenceVelocity);
    void SetDirection(uint32_t direction) { direction_ = direction; }
    // Refusals: 0 not this recorder's direction, 1 insertion refused, 2
    // adjustment impossible, 3 other.
    bool Add(double key, double value, uint32_t* reason);

private:
    enum Kind : uint8_t { kDefault, kCopy, kLinear, kNone };
    bool AddDefault(double key, double value, uint32_t* reason);
    ValveCurveTable* curve_;
    const MonotonicPointAdjuster* adjuster_;
    Kind kind_ = kNone;
    uint32_t own_ = 0;
    double factor_;
    uint32_t direction_ = 0;
};

struct ClientCharacterizationSetup {
    double referenceVelocity;
    AxisParameterBlock* parameterBlock;  // may be null
    AxisStateReader* states;
    McLogger* logger;
};

struct ClientCycleResult {
    double velocity;
    double acceleration;
    double position;
    int64_t time;
    bool ok;
    int32_t failure;
};

class ClientCharacterization final : public ValveClientEvents {
public:
    ClientCharacterization(const ValveClientRecord& request, const ClientCharacterizationSetup& setup);
    ~ClientCharacterization();
    ClientCharacterization(const ClientCharacterization&) = delete;
    ClientCharacterization& operator=(const ClientCharacterization&) = delete;

    ClientCycleResult Cycle(int64_t t, const ValveActualState& actual);  // 1

    void LinearizationEnabled(const ValveEventRecord& r0, const ValveEventRecord& r1) override;
    void LinearizationDisabled(const ValveEventRecord& r0, const ValveEventRecord& r1) override;
    void Started() override;
    void RestoreLinearization() override;
    void MeasurementStarted(const ValveEventRecord& r0, const ValveEventRecord& r1) override;
    void MeasurementFinished(const ValveEventRecord& r0, const ValveEventRecord& r1) override;
    void NewRun(uint32_t direction) override;
    void MeasurementAccepted() override;
    void CurveCopied() override;

    // The part the command plays at its creation.
    void SwitchForCharacterization();
    void RestoreInitialCurve();
    // Everything back once the run is over.
    void RestoreSettings() { guards_.RestoreAll(); }
    void Tell(int32_t code) {
        if (run_) run_->ReportClientFailure(code);
    }
    KyComParameterGuardSet& Guards() { return guards_; }
    ValveCurveTable& WorkingCurve() { return *curve_; }
    const ValveCharacterizationRun* Run() const { return run_.Get(); }
    uint32_t AxisOid() const { return oid_; }

private:
    void Poll();
    double MainOutput() const;

    ValveClientRecord request_;
    RtSharedPtr<ValveCharacterizationRun> run_;
    bool flags_[2][3] = {};       // previous, current of items 1 to 3
    uint32_t values_[2][3] = {};  // previous, current of items 4 to 6
    uint32_t oid_;
    double referenceVelocity_;
    McLogger* logger_;
    ValveCurveTable* curve_;
    MonotonicPointAdjuster adjuster_;
    MeasurementFactory measurements_;
    ClientPointRecorder recorder_;
    KyComParameterGuardSet guards_;
    VelocityMeasurement slot_{0.0, {0.0, 0.0, 0.0, kValveNoTime}};
    bool measuring_ = false;
    ValveMeasurementResult result_{0.0, 0, false};
    double resultOutput_ = 0.0;
    bool resultHeld_ = false;
    ValveActualState last_;
    ProvisionalPointHolder provisional_;
    double maximumLag_;
    uint8_t lagViolations_ = 0;
    bool lagReported_ = false;
    AxisParameterBlock* parameterBlock_;
    RtVector<ValveCurvePair> flattened_;
    bool registered_ = false;
};

class ClientValveCharacterizationCommand final : public AxisCommandBase {
public:
    ClientValveCharacterizationCommand(StatusRef status, RtSharedPtr<ClientCharacterization> context,
                                       CouplingResult coupling, AxisStateReader* states, McLogger* logger);
    ~ClientValveCharacterizationCommand() override;

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override {
        return modified ? Hr(0x98118F73u) : S_OK_;
    }
    int32_t GetKind() const override { return kKindSynchronised; }
    DynamicLimits GetDynamicLimits() const override {
        return {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
    }
    ClientCharacterization& Context() { return *context_; }

protected:
    HRESULT OnStart(const AxisState5&) override { return S_OK_; }

private:
    RtSharedPtr<ClientCharacterization> context_;
    CouplingResult coupling_;
    AxisStateReader* states_;
    McLogger* logger_;
};
