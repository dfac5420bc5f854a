// Value and first three derivatives of the quintic and the septic by Horner's
// rule, coefficients ascending. Shared by the polynomial segments and the cam
// laws; inline because both evaluate them every cycle.
#pragma once

// Each output is computed only when its pointer is given.
inline void EvaluateQuintic(const double c[6], double x, double* position, double* velocity, double* acceleration,
                            double* jerk) {
    if (position) *position = ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
    if (velocity) *velocity = (((5 * c[5] * x + 4 * c[4]) * x + 3 * c[3]) * x + 2 * c[2]) * x + c[1];
    if (acceleration) *acceleration = ((20 * c[5] * x + 12 * c[4]) * x + 6 * c[3]) * x + 2 * c[2];
    if (jerk) *jerk = (60 * c[5] * x + 24 * c[4]) * x + 6 * c[3];
}

// With all four outputs one pass of repeated synthetic division by (X - x):
// the remainders are p, p', p''/2 and p'''/6.
inline void EvaluateSeptic(const double c[8], double x, double* position, double* velocity, double* acceleration,
                           double* jerk) {
    if (position && velocity && acceleration && jerk) {
        double p = c[7], d1 = 0, d2 = 0, d3 = 0;
        for (int i = 6; i >= 0; --i) {
            d3 = d3 * x + d2;
            d2 = d2 * x + d1;
            d1 = d1 * x + p;
            p = p * x + c[i];
        }
        *position = p;
        *velocity = d1;
        *acceleration = 2 * d2;
        *jerk = 6 * d3;
        return;
    }
    if (position)
        *position = ((((((c[7] * x + c[6]) * x + c[5]) * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
    if (velocity)
        *velocity =
            (((((7 * c[7] * x + 6 * c[6]) * x + 5 * c[5]) * x + 4 * c[4]) * x + 3 * c[3]) * x + 2 * c[2]) * x + c[1];
    if (acceleration)
        *acceleration = ((((42 * c[7] * x + 30 * c[6]) * x + 20 * c[5]) * x + 12 * c[4]) * x + 6 * c[3]) * x + 2 * c[2];
    if (jerk) *jerk = (((210 * c[7] * x + 120 * c[6]) * x + 60 * c[5]) * x + 24 * c[4]) * x + 6 * c[3];
}
