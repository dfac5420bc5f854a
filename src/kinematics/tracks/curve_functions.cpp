/*
 * Evaluates curves over a normalised parameter, either from a straight-line formula or by
 * interpolating sampled tables. The sampled classes share two free functions:
 * BuildDerivativeTables runs once in their constructors, and EvaluateSampledTables then only reads
 * the value or derivative table that the order selects.
 */
#include "kinematics/tracks/curve_functions.h"

#include <cmath>
#include <utility>

#include "runtime/util/no_value.h"

namespace {
namespace curve_functions_detail {

double StencilSample(const double* values, uint32_t n, bool holdEnds, int64_t j) {
    const int64_t last = static_cast<int64_t>(n) - 1;
    if (j >= 0 && j <= last) return values[j];
    if (j < 0) return holdEnds ? values[0] : 0.1 * static_cast<double>(j);
    if (holdEnds || n < 2) return values[last];
    return values[last] + static_cast<double>(j - last) * (values[last] - values[last - 1]);
}

}  // namespace curve_functions_detail
}  // namespace

double CLinearFunction::Evaluate(const double& u, int32_t order) const {
    if (order == 0) return start_ + (end_ - start_) * u;
    if (order == 1) return end_ - start_;
    return 0.0;
}

void BuildDerivativeTables(const double* values, uint32_t n, bool holdEnds, double* first, double* second) {
    using namespace curve_functions_detail;
    if (n == 0) return;
    first[0] = 0.0;
    second[0] = 0.0;
    for (uint32_t i = 1; i < n; ++i) {
        double d1 = 0.0;
        double d2 = 0.0;
        for (int k = 0; k < 9; ++k) {
            // The index is signed because it starts 40 samples back: for i = 1 it runs from -39 to
            // 41.
            const double s = StencilSample(values, n, holdEnds, static_cast<int64_t>(i) - 40 + 10 * k);
            d1 += kCurveStencilFirst[k] * s;
            d2 += kCurveStencilSecond[k] * s;
        }
        first[i] = 2.0 * d1;
        second[i] = d2;
    }
}

double EvaluateSampledTables(const double* values, const double* first, const double* second, uint32_t n,
                             double u, int32_t order) {
    // Written as a negated range so that a NaN parameter also gives the marker.
    if (!(u >= 0.0 && u <= 1.0) || n == 0) return kNoValueMarker;
    const double* table = order == 0 ? values : order == 1 ? first : order == 2 ? second : nullptr;
    if (table == nullptr) return kNoValueMarker;
    const double span = static_cast<double>(n - 1);
    const auto i = static_cast<uint32_t>(std::floor(span * u));
    // Catches u = 1, where no right neighbour exists, and n = 1, where span is 0 and must not be
    // divided by.
    if (i + 1 >= n) return table[i < n ? i : n - 1];
    const double ui = static_cast<double>(i) / span;
    const double un = static_cast<double>(i + 1) / span;
    // With n = 5 and u = 0.6, i is 2 between 0.5 and 0.75, so the result is 0.4 table[3] + 0.6
    // table[2].
    return (u - ui) / (un - ui) * table[i + 1] + (un - u) / (un - ui) * table[i];
}

CStandardCurveTable::CStandardCurveTable(const double* samples, bool holdEnds) : holdEnds_(holdEnds) {
    for (uint32_t i = 0; i < kStandardCurveSamples; ++i) values_[i] = samples[i];
    BuildDerivativeTables(values_, kStandardCurveSamples, holdEnds_, first_, second_);
}

double CStandardCurveTable::Evaluate(const double& u, int32_t order) const {
    return EvaluateSampledTables(values_, first_, second_, kStandardCurveSamples, u, order);
}

// The x samples run on in straight lines beyond both ends, while the y samples are held.
CStandardCurveX::CStandardCurveX() : CStandardCurveTable(kStandardCurveX, false) {}
CStandardCurveY::CStandardCurveY() : CStandardCurveTable(kStandardCurveY, true) {}

// Members are initialised in declaration order, so count_ is read before values_ takes the
// samples; swapping the declarations would break this.
CSampledCurveFunction::CSampledCurveFunction(RtVector<double>&& values, bool holdEnds)
    : holdEnds_(holdEnds), count_(static_cast<uint32_t>(values.Count())), values_(std::move(values)) {
    first_.Resize(count_, 0.0);
    second_.Resize(count_, 0.0);
    BuildDerivativeTables(values_.Data(), count_, holdEnds_, first_.Data(), second_.Data());
}

double CSampledCurveFunction::Evaluate(const double& u, int32_t order) const {
    return EvaluateSampledTables(values_.Data(), first_.Data(), second_.Data(), count_, u, order);
}

RtSharedPtr<CCurveFunction> CreateSampledCurveFunction(RtVector<double>& values, bool holdEnds) {
    // The count is later stored in 32 bits, so larger vectors are refused. Moving into a local
    // empties the caller's vector on this path too.
    if (values.Empty() || values.Count() > UINT32_MAX) {
        RtVector<double> discard(std::move(values));
        return {};
    }
    RtVector<double> taken(std::move(values));
    return MakeShared<CSampledCurveFunction>(std::move(taken), holdEnds);
}
