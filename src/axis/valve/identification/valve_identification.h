// The first job of a valve characterisation: every cycle it decides whether
// the axis waits, changes velocity, measures, brakes at a position limit,
// reverses or stops, and answers the setpoint with a step number 0 to 9.
// The motion comes from the generator, the outputs and accepted points from
// the stepper, the velocities from the measurements.
#pragma once

#include <cstdint>

#include "axis/valve/identification/characterization_motion.h"
#include "axis/valve/identification/kycom_parameter_guards.h"
#include "axis/valve/identification/velocity_measurement.h"
#include "runtime/containers/rt_vector.h"

inline constexpr HRESULT kHrValveParameterChanged = Hr(0x98118121u);

enum CharacterizationStep : uint32_t {
    kStepWait = 0,
    kStepInDynamicsChange = 1,
    kStepWaitAfterDynamicsChange = 2,
    kStepMeasure = 3,
    kStepMoveToPositionLimit = 4,
    kStepStop = 5,
    kStepWaitAfterStop = 6,
    kStepDone = 7,
    kStepStopOnError = 8,
    kStepError = 9,
};

struct CharacterizationStepResult {
    double velocity;
    double acceleration;
    double position;
    int64_t time;  // kValveNoTime: no setpoint
    bool success;
    int32_t errorCode;
    uint32_t finished;
    uint32_t direction;
    bool directionValid;
};

// What client axes follow of the job; operations by event number.
class CharacterizationEventSink {
public:
    virtual void LinearizationEnabled() = 0;         // 1
    virtual void LinearizationDisabled() = 0;        // 2
    virtual void MeasurementStarted() = 0;           // 5
    virtual void MeasurementFinished() = 0;          // 6
    virtual void NewRun(uint32_t direction) = 0;     // 7
    virtual void MeasurementAccepted() = 0;          // 8
    virtual void CurveCopied() = 0;                  // 9

protected:
    ~CharacterizationEventSink() = default;
};

struct ValveIdentificationSetup {
    double positionLimitNegative;
    double positionLimitPositive;
    double settlingTime;  // s
    double recoveryTime;  // s
    double referenceVelocity;
    double actualVelocityLimitPositive;
    double actualVelocityLimitNegative;
    LimitSet limits;
};

// The objects of the characterisation sequence the job works with; none is
// owned.
struct ValveIdentificationParts {
    McLogger* logger;
    KyComParameterGuardSet* guards;
    ValveCurveTable* curve;
    const MeasurementFactory* measurements;
    OutputStepper* stepper;
    const MonotonicPointAdjuster* adjuster;
    CharacterizationMotionGenerator* generator;
    CharacterizationEventSink* sink;  // may be null
};

struct AbortReason {
    bool present;
    int32_t code;
};

class ValveIdentification {
public:
    ValveIdentification(const ValveIdentificationSetup& setup, const ValveIdentificationParts& parts,
                        bool startWithRecoveryWait);
    ~ValveIdentification() = default;
    ValveIdentification(const ValveIdentification&) = delete;
    ValveIdentification& operator=(const ValveIdentification&) = delete;

    CharacterizationStepResult Step(int64_t t, const ValveActualState& state);
    bool Start(double velocity, double acceleration) { return parts_.generator->Start(velocity, acceleration); }
    bool CanPause() const { return step_ == kStepWait || step_ == kStepWaitAfterStop; }
    bool IsPaused() const { return paused_; }
    bool Pause();
    bool Continue();
    void Abort(AbortReason reason);
    uint32_t Kind() const { return 1; }

    uint32_t CurrentStep() const { return step_; }
    int32_t ErrorCode() const { return error_; }

private:
    struct Timer {
        int64_t last = kValveNoTime;
        int64_t start = kValveNoTime;
        int64_t duration = 0;
        bool active = false;
        void Arm(int64_t d, int64_t t) {
            duration = d;
            start = t;
            last = t;
            active = true;
        }
    };
    uint32_t DirectionFrom(double position) const;
    bool BothSidesComplete();
    void BeginRun(double position);
    void Fail();
    bool StopMeasurement(double position, const ValveMeasurementResult& m);
    void FinishMeasurement();
    void CopyCurveToObject();

    ValveIdentificationSetup setup_;
    ValveIdentificationParts parts_;
    ProvisionalPointHolder provisional_;
    RtVector<ValveCurvePair> flattened_;
    uint32_t direction_ = 1;
    uint32_t step_ = kStepWait;
    bool paused_ = false;
    int64_t settlingTime_;
    int64_t recoveryTime_;
    Timer settling_;
    Timer recovery_;
    VelocityMeasurement slot_{0.0, {0.0, 0.0, 0.0, kValveNoTime}};
    VelocityMeasurement* measurement_ = nullptr;  // &slot_ while one runs
    ValveMeasurementResult lastResult_{0.0, 0, false};
    bool resultHeld_ = false;
    bool measurementJustStopped_ = false;
    bool startPending_ = false;
    double currentTarget_ = 0.0;
    bool currentTargetSet_ = false;
    OutputStepNext nextPoint_{false, 0, 0.0, 0, 0};
    int32_t error_ = 0;
    bool stopFailed_ = false;
    bool aborted_ = false;
};
