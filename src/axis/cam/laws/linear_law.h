// The linear law: constant slope over the segment.
#pragma once

#include "axis/cam/motion_function.h"

// The slope is the only state this law adds to its base. The two raw setters take their conditions
// by pointer, and CheckConstraints and Compute are separate steps from evaluation.
class LinearMotionFunction final : public DirectMotionFunction {
public:
    int32_t GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) override;
    int32_t FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) override;
    MotionFunction* Clone(void* storage, size_t capacity) const override;

    int32_t CheckConstraints() override;
    int32_t Compute() override;
    int32_t EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                          double* jerk) override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;

    // Starts at 0, which describes a flat segment until another value is stored.
    double slope = 0;
};
