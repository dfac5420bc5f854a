// The polynomial laws: the cubic, quintic and septic in the local master
// coordinate t = x - x0 that meet the end points and one, two or three
// derivatives at both ends. Each holds p(t) with slave = y0 + p(t).
#pragma once

#include "axis/cam/motion_function.h"

class Polynom3Function final : public DirectMotionFunction {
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

    double coefficients[4] = {};
};

class Polynom5Function final : public DirectMotionFunction {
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

    double coefficients[6] = {};
};

class Polynom7Function final : public DirectMotionFunction {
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

    double coefficients[8] = {};
};

// Creators for CreateMotionFunction: construct in `memory` and answer true,
// or store the code of a raise during construction and answer false.
bool CreatePolynom5Function(void* memory, MotionFunctionFactory& factory);
bool CreatePolynom7Function(void* memory, MotionFunctionFactory& factory);

// The real roots of a polynomial of up to eight coefficients (ascending),
// sorted and merged: closed forms up to effective degree four, the kernel's
// iterative finder above. Nonzero when the finder gave up.
int32_t CamPolynomialRealRoots(const double* c, uint32_t n, double* roots, uint32_t* count);
