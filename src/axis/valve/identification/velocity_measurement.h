// The average velocity over one constant-velocity stretch, judged by travel
// and duration.
#pragma once

#include <cstdint>

#include "axis/valve/identification/output_stepper.h"

class MeasurementStopCriteria {
public:
    explicit MeasurementStopCriteria(double minimumTravel) : minimumTravel_(minimumTravel) {}
    // Code 1: the travel covered in under 1 s; 2: covered and at least 1 s
    // measured, or 5 s elapsed. Not met otherwise.
    ValveMeasurementResult Judge(double travel, int64_t elapsedNs) const;

private:
    double minimumTravel_;
};

class VelocityMeasurement {
public:
    VelocityMeasurement(double minimumTravel, const ValveActualState& start) : criteria_(minimumTravel), start_(start) {}
    // False (no result) for an unset time or a state that is not finite.
    bool Update(const ValveActualState& state, ValveMeasurementResult* result);
    bool Complete() const { return started_ && held_ && result_.met && result_.code == 2; }

private:
    MeasurementStopCriteria criteria_;
    ValveActualState start_;
    ValveMeasurementResult result_{0.0, 0, false};
    bool held_ = false;
    bool started_ = false;
};

class MeasurementFactory {
public:
    explicit MeasurementFactory(double minimumTravel) : minimumTravel_(minimumTravel) {}
    // By value: the job keeps it in place, so starting one allocates nothing.
    VelocityMeasurement Create(const ValveActualState& start) const { return VelocityMeasurement(minimumTravel_, start); }

private:
    double minimumTravel_;
};
