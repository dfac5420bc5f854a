// Curve functions of the normalised parameter u in [0, 1]: the linear
// function, the fixed 5001-sample tables of the standard curve and sampled
// functions over any number of samples. Derivative tables are built once at
// construction; Evaluate reads, interpolates and allocates nothing.
#pragma once

#include <cstdint>

#include "kinematics/tracks/standard_curve_data.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

class CCurveFunction {
public:
    virtual ~CCurveFunction() = default;
    // order 0 value, 1 first, 2 second derivative; the no-value marker for
    // an unusable argument (sampled forms only).
    virtual double Evaluate(const double& u, int32_t order) const = 0;
};

// start + (end - start) u; no range check, 0.0 for orders above 1.
class CLinearFunction final : public CCurveFunction {
public:
    CLinearFunction(double start, double end) : start_(start), end_(end) {}
    double Evaluate(const double& u, int32_t order) const override;

private:
    double start_;
    double end_;
};

// The eighth-order central-difference weights of the first and second
// derivative, shared by every table of the curve.
inline constexpr double kCurveStencilFirst[9] = {1.0 / 280.0, -4.0 / 105.0, 1.0 / 5.0,   -4.0 / 5.0,   0.0,
                                                 4.0 / 5.0,   -1.0 / 5.0,   4.0 / 105.0, -1.0 / 280.0};
inline constexpr double kCurveStencilSecond[9] = {-1.0 / 560.0, 8.0 / 315.0, -1.0 / 5.0,   8.0 / 5.0, -205.0 / 72.0,
                                                  8.0 / 5.0,    -1.0 / 5.0,  8.0 / 315.0, -1.0 / 560.0};

// Nine-point stencil of step 10 centred on each sample: first-derivative
// entries are twice the stencil sum (so d/ds for samples 0.1 apart), second
// ones unscaled; entry 0 of both is 0. Outside the table the samples are
// held at the end values, or, with hold ends off, continued as 0.1 j before
// the start and along the last step past the end.
void BuildDerivativeTables(const double* values, uint32_t n, bool holdEnds, double* first, double* second);
// The interpolated lookup both sampled forms share.
double EvaluateSampledTables(const double* values, const double* first, const double* second, uint32_t n,
                             double u, int32_t order);

class CStandardCurveTable : public CCurveFunction {
public:
    double Evaluate(const double& u, int32_t order) const override;
    void SetHoldEnds(bool flag) { holdEnds_ = flag; }
    bool HoldEnds() const { return holdEnds_; }
    const double* Values() const { return values_; }
    const double* FirstDerivatives() const { return first_; }
    const double* SecondDerivatives() const { return second_; }

protected:
    // Copies the samples and builds the derivative tables.
    CStandardCurveTable(const double* samples, bool holdEnds);

private:
    bool holdEnds_;
    double values_[kStandardCurveSamples];
    double first_[kStandardCurveSamples];
    double second_[kStandardCurveSamples];
};

class CStandardCurveX final : public CStandardCurveTable {
public:
    CStandardCurveX();
};
class CStandardCurveY final : public CStandardCurveTable {
public:
    CStandardCurveY();
};

class CSampledCurveFunction final : public CCurveFunction {
public:
    // Takes the samples over (at least one).
    CSampledCurveFunction(RtVector<double>&& values, bool holdEnds);
    double Evaluate(const double& u, int32_t order) const override;
    void SetHoldEnds(bool flag) { holdEnds_ = flag; }
    uint32_t Count() const { return count_; }
    const RtVector<double>& Values() const { return values_; }

private:
    bool holdEnds_;
    uint32_t count_;
    RtVector<double> values_;
    RtVector<double> first_;
    RtVector<double> second_;
};

// Leaves values empty in every case; an empty vector gives an empty handle.
RtSharedPtr<CCurveFunction> CreateSampledCurveFunction(RtVector<double>& values, bool holdEnds);
