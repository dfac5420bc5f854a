// Quintic and septic Hermite segments: per component one polynomial in u
// whose coefficients are fixed at construction by position, velocity and
// acceleration (and jerk, septic) at both ends, all derivatives with respect
// to u.
#pragma once

#include "math/polynomial_evaluation.h"
#include "motion/segments/segment.h"

// Ascending coefficients meeting the end conditions; x(1) comes from P1 minus
// the other coefficients, so it reproduces P1 up to the rounding of one sum.
void SetQuinticCoefficients(double c[6], double P0, double V0, double A0, double P1, double V1, double A1);
void SetSepticCoefficients(double c[8], double P0, double V0, double A0, double J0, double P1, double V1, double A1,
                           double J1);

// The inputs of the septic's constructor: position, velocity, acceleration
// and jerk at both ends.
struct SepticEndConditions {
    const double *P0, *V0, *A0, *J0, *P1, *V1, *A1, *J1;
};

// A missing array leaves the zero polynomial.
template <uint32_t N>
class QuinticSegment final : public ISegment {
public:
    QuinticSegment(const double* P0, const double* V0, const double* A0, const double* P1, const double* V1,
                   const double* A1) {
        if (!P0 || !V0 || !A0 || !P1 || !V1 || !A1) return;
        for (uint32_t i = 0; i < N; ++i) SetQuinticCoefficients(c_[i], P0[i], V0[i], A0[i], P1[i], V1[i], A1[i]);
    }
    // The polynomial itself, ascending coefficients per component: for a
    // polynomial known in this form the end conditions would only lose digits.
    explicit QuinticSegment(const double (&coefficients)[N][6]) {
        for (uint32_t i = 0; i < N; ++i)
            for (uint32_t k = 0; k < 6; ++k) c_[i][k] = coefficients[i][k];
    }
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override {
        for (uint32_t i = 0; i < N; ++i) {
            EvaluateQuintic(c_[i], u, position, velocity, acceleration, jerk);
            if (position) ++position;
            if (velocity) ++velocity;
            if (acceleration) ++acceleration;
            if (jerk) ++jerk;
        }
    }
    uint32_t GetDerivativeDimension() override { return N; }
    uint32_t GetPositionDimension() override { return N; }
    // The highest coefficient depends on every input of its component.
    bool IsValid() override {
        for (uint32_t i = 0; i < N; ++i)
            if (!IsFiniteSegmentValue(c_[i][5])) return false;
        return true;
    }
    const double* Coefficients(uint32_t component) const { return c_[component]; }

private:
    double c_[N][6] = {};
};

template <uint32_t N>
class SepticSegment final : public ISegment {
public:
    explicit SepticSegment(const SepticEndConditions& e) {
        if (!e.P0 || !e.V0 || !e.A0 || !e.J0 || !e.P1 || !e.V1 || !e.A1 || !e.J1) return;
        for (uint32_t i = 0; i < N; ++i)
            SetSepticCoefficients(c_[i], e.P0[i], e.V0[i], e.A0[i], e.J0[i], e.P1[i], e.V1[i], e.A1[i], e.J1[i]);
    }
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override {
        for (uint32_t i = 0; i < N; ++i) {
            EvaluateSeptic(c_[i], u, position, velocity, acceleration, jerk);
            if (position) ++position;
            if (velocity) ++velocity;
            if (acceleration) ++acceleration;
            if (jerk) ++jerk;
        }
    }
    uint32_t GetDerivativeDimension() override { return N; }
    uint32_t GetPositionDimension() override { return N; }
    bool IsValid() override {
        for (uint32_t i = 0; i < N; ++i)
            if (!IsFiniteSegmentValue(c_[i][7])) return false;
        return true;
    }
    const double* Coefficients(uint32_t component) const { return c_[component]; }

private:
    double c_[N][8] = {};
};

// Any array null, n = 0 or n > 14: 0x98118F48; else the sink's answer.
HRESULT CreateQuinticSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                             const double* A0, const double* P1, const double* V1, const double* A1, uint32_t n);
HRESULT CreateSepticSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                            const double* A0, const double* J0, const double* P1, const double* V1,
                            const double* A1, const double* J1, uint32_t n);
