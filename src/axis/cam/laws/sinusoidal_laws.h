// The six normalized sinusoidal laws. Sinusoid and BestSinusoid are fixed
// rest-to-rest laws; the other four take boundary velocities or
// accelerations and compute a few parameters when prepared.
#pragma once

#include "axis/cam/motion_function.h"

// Boundary conditions these laws can take, by what each must see: a value
// that must be passed, or one that, when passed, must be exactly 0.
class SinusoidFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;
};

// The cycloidal law; no fields of its own.
class BestSinusoidFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;
};

// Velocity boundaries: four sine pieces split at e/4, e and e/4 + 3/4.
class ModSinusoidFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t CheckConstraints() override;
    int32_t Compute() override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;

    double v0n = 0, v1n = 0, e = 0, A = 0, B = 0;

private:
    void Pieces(double u, double* f, double* f1, double* f2, double* f3) const;
};

// Acceleration boundaries at rest velocities: a quarter cosine of
// acceleration, a constant velocity, a quarter sine to the end.
class SinusoidCombiFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t CheckConstraints() override;
    int32_t Compute() override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;

    double p = 0, q = 0, a0n = 0, a1n = 0;

private:
    void Pieces(double u, double* f, double* f1, double* f2, double* f3) const;
};

// The modified acceleration trapezoid: mode 0 symmetric at rest, 2 with an
// end acceleration, 6 with a start acceleration.
class AccTrapezoidFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t CheckConstraints() override;
    int32_t Compute() override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;

    int32_t mode = 9;
    double t = 0, k = 0, an = 0;

private:
    void Pieces(double u, double* f, double* f1, double* f2, double* f3) const;
    void OneSided(double u, double* g, double* g1, double* g2, double* g3) const;
};

// Velocity and acceleration boundaries: modes 2 (end acceleration), 5 (start
// velocity, end acceleration), 6 (start acceleration), 7 (start
// acceleration, end velocity).
class HarmonicCombiFunction final : public NormalizedMotionFunction {
public:
    MotionFunction* Clone(void* storage, size_t capacity) const override;
    int32_t CheckConstraints() override;
    int32_t Compute() override;
    int32_t SetRawStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetRawEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    double Law(double u) const override;
    double LawVelocity(double u) const override;
    double LawAcceleration(double u) const override;
    double LawJerk(double u) const override;
    void PositionCandidates(RtVector<double>& u) const override;
    void VelocityCandidates(RtVector<double>& u) const override;
    void AccelerationCandidates(RtVector<double>& u) const override;
    void JerkCandidates(RtVector<double>& u) const override;

    int32_t mode = 9;
    double t = 0, vn = 0, k = 0, an = 0;

private:
    void Pieces(double u, double* f, double* f1, double* f2, double* f3) const;
    void OneSided(double u, double* h, double* h1, double* h2, double* h3) const;
};
