/*
 * Fills sine/cosine records from a canonical rotation matrix, adds third-order terms to an angular
 * jerk and shifts an angle triple to its other solution. The exported functions fix the kind of
 * sequence, as a proper or Tait-Bryan variant and a sign (1.0 cyclic, -1.0 anticyclic), and leave
 * the formulas to chart_euler. The jerk functions take such a record, so both steps must use the
 * same kind.
 */
#include "charts/kernels/euler_records.h"

#include "charts/kernels/euler_canonical.h"

namespace {
namespace euler_records_detail {

template <bool Proper, bool Cyclic>
void AddJerkTerms(const SinCos3& record, const double* rates, const double* accelerations, double* jerk) {
    // Proper is settled at compile time, while the direction travels on as a plain sign argument.
    const Vec3 terms =
        chart_euler::JerkTerms<Proper>(record, Cyclic ? 1.0 : -1.0, chart_euler::Load(rates), chart_euler::Load(accelerations));
    // Adds to what jerk already holds, so the caller must have put the angle-jerk part, or zeros,
    // there first.
    chart_euler::Store(chart_euler::Load(jerk) + terms, jerk);
}

// The test is x < 0.0, so -0.0 and NaN both give 1.0.
double SignOrPlus(double x) { return x < 0.0 ? -1.0 : 1.0; }

}  // namespace euler_records_detail
}  // namespace

void EulerSinCosTaitBryanCyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record) {
    record = chart_euler::TaitBryanRecord(canonical, referenceAngles[1], 1.0);
}

void EulerSinCosTaitBryanAnticyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record) {
    record = chart_euler::TaitBryanRecord(canonical, referenceAngles[1], -1.0);
}

void EulerSinCosProperCyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record) {
    record = chart_euler::ProperRecord(canonical, referenceAngles[1], 1.0);
}

void EulerSinCosProperAnticyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record) {
    record = chart_euler::ProperRecord(canonical, referenceAngles[1], -1.0);
}

void EulerJerkTermsTaitBryanCyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                   double* jerk) {
    euler_records_detail::AddJerkTerms<false, true>(record, rates, accelerations, jerk);
}

void EulerJerkTermsTaitBryanAnticyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                       double* jerk) {
    euler_records_detail::AddJerkTerms<false, false>(record, rates, accelerations, jerk);
}

void EulerJerkTermsProperCyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                double* jerk) {
    euler_records_detail::AddJerkTerms<true, true>(record, rates, accelerations, jerk);
}

void EulerJerkTermsProperAnticyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                    double* jerk) {
    euler_records_detail::AddJerkTerms<true, false>(record, rates, accelerations, jerk);
}

void AlternateEulerSolutionTaitBryan(double* first, double* middle, double* last) {
    using euler_records_detail::SignOrPlus;
    *first -= SignOrPlus(*first) * chart_euler::kPi;
    *middle = -(*middle - SignOrPlus(*middle) * chart_euler::kPi);
    *last -= SignOrPlus(*last) * chart_euler::kPi;
}

// An outer shift is half a turn as above, but the middle angle is just negated: 0.3 becomes -0.3.
void AlternateEulerSolutionProper(double* first, double* middle, double* last) {
    using euler_records_detail::SignOrPlus;
    *first -= SignOrPlus(*first) * chart_euler::kPi;
    *middle = -*middle;
    *last -= SignOrPlus(*last) * chart_euler::kPi;
}
