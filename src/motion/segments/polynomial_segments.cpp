/*
 * Solves end conditions for polynomial coefficients in closed form and builds segments from them.
 * The two creators check their arguments, then construct a segment whose constructor calls the
 * matching coefficient function once per component, and pass it to the sink.
 */
#include "motion/segments/polynomial_segments.h"

void SetQuinticCoefficients(double c[6], double P0, double V0, double A0, double P1, double V1, double A1) {
    c[0] = P0;
    c[1] = V0;
    c[2] = A0 * 0.5;
    // A rest-to-rest move from 0 to 1 gives c[3] = 10, c[4] = -15 and c[5] = 1 + 15 - 10 = 6.
    c[3] = -10 * P0 - 6 * V0 - 1.5 * A0 + 10 * P1 - 4 * V1 + 0.5 * A1;
    c[4] = 15 * P0 + 8 * V0 + 1.5 * A0 - 15 * P1 + 7 * V1 - A1;
    c[5] = P1 - c[4] - c[3] - c[2] - c[1] - c[0];
}

void SetSepticCoefficients(double c[8], double P0, double V0, double A0, double J0, double P1, double V1, double A1,
                           double J1) {
    c[0] = P0;
    c[1] = V0;
    c[2] = A0 * 0.5;
    // The third derivative at u = 0 is 6 c[3], hence a sixth of J0.
    c[3] = J0 * 0.16666666666666666;
    c[4] = (-210 * P0 - 120 * V0 - 30 * A0 - 4 * J0 + 210 * P1 - 90 * V1 + 15 * A1 - J1) / 6;
    c[5] = (168 * P0 + 90 * V0 + 20 * A0 + 2 * J0 - 168 * P1 + 78 * V1 - 14 * A1 + J1) * 0.5;
    c[6] = (-420 * P0 - 216 * V0 - 45 * A0 - 4 * J0 + 420 * P1 - 204 * V1 + 39 * A1 - 3 * J1) / 6;
    // Must come last, as it reads all the others; rest to rest from 0 to 1 gives 35, -84, 70 and
    // here -20.
    c[7] = P1 - c[6] - c[5] - c[4] - c[3] - c[2] - c[1] - c[0];
}

HRESULT CreateQuinticSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                             const double* A0, const double* P1, const double* V1, const double* A1, uint32_t n) {
    // Refused here because the constructor would silently keep zero coefficients.
    if (!P0 || !V0 || !A0 || !P1 || !V1 || !A1) return result = kHrSegmentBadInput;
    if (n == 0 || n > kMaxSegmentDimension) return result = kHrSegmentBadInput;
    return HandSegmentToSink(result, sink, NewSegmentOfDimension<QuinticSegment>(n, P0, V0, A0, P1, V1, A1));
}

HRESULT CreateSepticSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                            const double* A0, const double* J0, const double* P1, const double* V1,
                            const double* A1, const double* J1, uint32_t n) {
    if (!P0 || !V0 || !A0 || !J0 || !P1 || !V1 || !A1 || !J1) return result = kHrSegmentBadInput;
    if (n == 0 || n > kMaxSegmentDimension) return result = kHrSegmentBadInput;
    // Holds only the caller's pointers; the segment keeps coefficients, not these arrays.
    const SepticEndConditions e = {P0, V0, A0, J0, P1, V1, A1, J1};
    return HandSegmentToSink(result, sink, NewSegmentOfDimension<SepticSegment>(n, e));
}
