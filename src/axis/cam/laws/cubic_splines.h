// Tabulated curves through n points (x_i, y_i) read through two point
// sources, with their coefficients in a byte buffer the curve owns or
// borrows from its owner; the natural/clamped and the periodic cubic spline.
#pragma once

#include "axis/cam/motion_function.h"
#include "runtime/containers/rt_vector.h"

// Support values copied out of another source (what a clone reads, so it
// outlives the points of the curve it was made from).
class CopiedPointSource final : public PointSource {
public:
    CopiedPointSource(const PointSource& from, uint32_t count);
    double Value(uint32_t index) const override;

private:
    RtVector<double> values_;
};

// The abstract base. The boundary conditions are the six common fields of
// MotionFunction; the other common fields stay unset.
class TabulatedCurve : public MotionFunction {
public:
    TabulatedCurve() = default;
    ~TabulatedCurve() override;
    TabulatedCurve(const TabulatedCurve&) = delete;
    TabulatedCurve& operator=(const TabulatedCurve&) = delete;

    int32_t SetStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t Prepare() override;
    int32_t Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) override;
    int32_t GetCharacteristics(double* meanVelocity, double* rmsAcceleration, uint32_t samples) override;
    void GetRange(double* start, double* end) const override;
    MotionFunction* Clone(void* storage, size_t capacity) const override;

    virtual uint32_t MemoryNeed(uint32_t n) const = 0;    // 10, bytes
    virtual uint32_t MinimumPoints() const = 0;           // 11
    virtual int32_t CheckConditions() const = 0;          // 12
    virtual int32_t ComputeCoefficients() = 0;            // 13
    virtual int32_t EvaluateInterval(double x, double* position, double* velocity, double* acceleration,
                                     double* jerk, uint32_t interval) const = 0;  // 14
    virtual TabulatedCurve* CreateEmpty() const { return nullptr; }              // 15

    // Takes both sources (destroying earlier ones); too few points destroy
    // them and answer kMfBadArgument.
    int32_t SetPoints(PointSource* master, PointSource* slave, uint32_t n, bool equidistant);
    // The owner's buffer for the coefficients; capacity 0 returns to the
    // curve's own buffer.
    void LendBuffer(void* storage, uint32_t capacity);
    // The interval [x_i, x_i+1] of x; the hint, when given, is tried first
    // and receives the interval.
    int32_t FindInterval(double x, uint32_t* interval, uint32_t* hint) const;

    uint32_t PointCount() const { return n_; }
    double X(uint32_t i) const { return master_->Value(i); }
    double Y(uint32_t i) const { return slave_->Value(i); }
    bool IsEquidistant() const { return equidistant_ != 0; }

protected:
    // The coefficient arrays, `count` doubles each, in the buffer in use.
    double* Array(uint32_t which) const { return reinterpret_cast<double*>(storage_) + which * n_; }
    bool IsPrepared() const { return storage_ != nullptr && n_ >= 2 && prepared_; }

    uint8_t* storage_ = nullptr;
    uint32_t lentCapacity_ = 0;
    RtVector<uint8_t> own_;
    PointSource* master_ = nullptr;
    PointSource* slave_ = nullptr;
    uint32_t n_ = 0;
    uint8_t equidistant_ = 0;
    uint8_t prepared_ = 0;
    double step_ = 0;
};

// Arrays b, c, d and a work array; per end a velocity or an acceleration
// (natural when neither); no jerk; two points need an end velocity.
class CubicSplineCurve final : public TabulatedCurve {
public:
    int32_t GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) override;
    int32_t FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) override;
    uint32_t MemoryNeed(uint32_t n) const override { return 4u * n * sizeof(double); }
    uint32_t MinimumPoints() const override { return 2; }
    int32_t CheckConditions() const override;
    int32_t ComputeCoefficients() override;
    int32_t EvaluateInterval(double x, double* position, double* velocity, double* acceleration, double* jerk,
                             uint32_t interval) const override;
    TabulatedCurve* CreateEmpty() const override;
};

// Periodic slopes (b_n-1 = b_0); the slave values need not repeat. Takes no
// conditions.
class PeriodicCubicSplineCurve final : public TabulatedCurve {
public:
    int32_t GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) override;
    int32_t FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) override;
    uint32_t MemoryNeed(uint32_t n) const override { return 5u * n * sizeof(double); }
    uint32_t MinimumPoints() const override { return 2; }
    int32_t CheckConditions() const override;
    int32_t ComputeCoefficients() override;
    int32_t EvaluateInterval(double x, double* position, double* velocity, double* acceleration, double* jerk,
                             uint32_t interval) const override;
    TabulatedCurve* CreateEmpty() const override;
};
