// The jobs of a valve characterisation, run one after the other by the
// command: the identification (the step machine) and then the write of the
// identified curve to its boot-data file. The runner owns the parts both
// jobs work with and makes the next job when one ends well.
#pragma once

#include <cstdint>

#include "axis/bootdata/boot_data_store.h"
#include "axis/valve/identification/valve_identification.h"

inline constexpr uint32_t kValveLogVerbose = 0;
inline constexpr HRESULT kHrValveOptionInvalid = Hr(0x98118148u);

class CharacterizationJob {
public:
    virtual ~CharacterizationJob() = default;                                              // 0
    virtual CharacterizationStepResult Step(int64_t t, const ValveActualState& state) = 0;  // 1
    virtual bool Start(double velocity, double acceleration) = 0;                          // 2
    virtual bool CanPause() const = 0;                                                     // 3
    virtual bool IsPaused() const = 0;                                                     // 4
    virtual bool Pause() = 0;                                                              // 5
    virtual bool Continue() = 0;                                                           // 6
    virtual void Abort(AbortReason reason) = 0;                                            // 7
    virtual uint32_t Kind() const = 0;  // 1 identification, 2 boot-data write               // 8
};

// What the write job needs of the request.
struct CurveBootDataTarget {
    ObjectLink<IValveCharacteristicCurve> curve;
    OwnerRef owner;  // the task whose Pex port reaches the file service
};

// Writes the curve the curve object holds to the object's boot-data file,
// holding the axis at rest meanwhile. The store reports into a status of
// the job's own, so a failed write ends the job with its code.
class CurveBootDataWriteJob final : public CharacterizationJob {
public:
    CurveBootDataWriteJob(const CurveBootDataTarget& target, McLogger* logger);
    CharacterizationStepResult Step(int64_t t, const ValveActualState& state) override;
    bool Start(double, double) override { return true; }
    bool CanPause() const override { return false; }
    bool IsPaused() const override { return false; }
    bool Pause() override { return false; }
    bool Continue() override { return false; }
    void Abort(AbortReason) override {}
    uint32_t Kind() const override { return 2; }

    HRESULT StartResult() const { return startResult_; }

private:
    RtSharedPtr<BootDataJob> write_;
    RtSharedPtr<CommandStatus> status_;
    HRESULT startResult_ = S_OK_;
    McLogger* logger_;
};

// The request's values a characterisation runs with.
struct CharacterizationSettings {
    uint16_t option;
    double referenceVelocity;
    double outputStepsize;
    double minimumTravel;
    double positionLimitNegative;
    double positionLimitPositive;
    double settlingTime;
    double recoveryTime;
    uint32_t decelerationStrategy;
    double actualVelocityLimitPositive;
    double actualVelocityLimitNegative;
    LimitSet limits;  // in force
};

class CharacterizationJobRunner {
public:
    // Makes the parts and the first job; `sink` may be null. The stepper
    // must exist for the option (the checks refuse the others).
    CharacterizationJobRunner(const CharacterizationSettings& settings, const CurveBootDataTarget& target,
                              ValveCurveTable* curve, KyComParameterGuardSet* guards, CharacterizationEventSink* sink,
                              McLogger* logger);
    ~CharacterizationJobRunner();
    CharacterizationJobRunner(const CharacterizationJobRunner&) = delete;
    CharacterizationJobRunner& operator=(const CharacterizationJobRunner&) = delete;

    // A job that ends well hands over to the next in the same cycle; the
    // result then reads not finished.
    CharacterizationStepResult Step(int64_t t, const ValveActualState& state);
    // Null only for an option without a stepper.
    CharacterizationJob* Current() { return job_; }
    // The step machine while it runs; null once the write job has begun.
    ValveIdentification* Identification() { return identification_; }

private:
    CharacterizationJob* MakeNext();

    CurveBootDataTarget target_;
    McLogger* logger_;
    MonotonicPointAdjuster adjuster_;
    MeasurementFactory measurements_;
    OutputStepper* stepper_ = nullptr;
    CharacterizationMotionGenerator* generator_ = nullptr;
    CharacterizationJob* job_ = nullptr;
    ValveIdentification* identification_ = nullptr;
};
