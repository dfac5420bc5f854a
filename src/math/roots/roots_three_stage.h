// Internal: the three-stage (fixed, linear and quadratic shift) root finder
// for real polynomials of degree five to seven, one instance per storage of
// N = 6, 7 or 8 coefficients. Roots are found one real root or one conjugate
// pair at a time and divided out; the last four come from the closed forms.
// Exposed for the tests of the individual stages.
#pragma once

#include <cstdint>

#include "math/roots/complex.h"

namespace roots_detail {

// Degrees in this finder count only coefficients above this magnitude.
inline constexpr double kStageNegligible = 1e-12;
inline constexpr uint32_t kStageBudget = 100;
// The largest storage the stages serve.
inline constexpr uint32_t kMaxStageCoefficients = 8;

// What the last stage produced.
enum StageKind : int32_t {
    kStageLinearConvergence = 0,     // fixed shift: estimates head for a real root
    kStageQuadraticConvergence = 1,  // fixed shift: factors head for a pair
    kStageRealRoot = 2,
    kStageComplexPair = 3,
    kStageFailed = 4,
};

// The three most recent estimates, newest first, and the number of pushes.
struct RootHistory {
    Complex values[3];
    uint32_t count;
};
struct ScalarHistory {
    double values[3];
    uint32_t count;
};

template <uint32_t N>
struct ThreeStageSolverState {
    double K[N];  // shift polynomial, monic
    double P[N];  // polynomial being solved, monic at each stage start, deflated in place
    double startK[N];
    double quotientP[N];
    double quotientK[N];
    // P = quotientP (z^2 + u z + v) + b (z + u) + a, K likewise with d and c.
    double a, b, c, d;
    double zeroTol;
    double closedTol;
    double radius;
    uint32_t budget;
    uint32_t used;
    Complex s;
    uint32_t degree;
    float angle;
    int32_t status;
    ScalarHistory scalarHistory;
    RootHistory history;
    uint8_t linearEntered;
    uint8_t quadraticFromLinear;
    uint8_t crossChecked;
    double realRoots[N - 1];
    uint32_t realCount;
    Complex complexRoots[N - 1];
    uint32_t complexCount;
    int32_t kind;
};

// ---- polynomial arithmetic on the first n of an array -------------------------
uint32_t StageDegree(const double* c, uint32_t n);
// Multiplies c by z^k (k > 0) or divides it by z^-k (k < 0), zero-filling.
void ShiftCoefficients(double* c, uint32_t n, int k);
void MakeMonic(double* c, uint32_t n);
// c / (e0 + e1 z): quotient (n values) and remainder.
void DivideByLinear(const double* c, uint32_t n, double e0, double e1, double* quotient, double* remainder);
// c / (f0 + f1 z + f2 z^2): quotient (n values) and remainder (three values).
void DivideByQuadratic(const double* c, uint32_t n, const double f[3], double* quotient, double remainder[3]);

// Both push z first.
bool HalvingTest(RootHistory& h, Complex z);
bool HalvingTest(ScalarHistory& h, double x);
bool StallTest(RootHistory& h, Complex z);
bool StallTest(ScalarHistory& h, double x);

// ---- the stages -------------------------------------------------------------------
template <uint32_t N>
struct ThreeStage {
    using State = ThreeStageSolverState<N>;

    // Returns whether the polynomial was scaled into the disc of radius 10.
    static bool Solve(State& st, const double* coefficients, double closedTol, double zeroTol, bool allowScaling);
    static int32_t FindFactor(State& st);
    static double CauchyLowerBound(const double* P);
    static void StartShiftPolynomial(State& st);
    static int32_t FixedShiftStage(State& st, uint32_t iterations);
    static int32_t LinearShiftStage(State& st);
    static int32_t QuadraticShiftStage(State& st);
    static int32_t NextQuadraticFactor(State& st, const double factor[3], double next[3]);
    static int32_t UpdateShiftPolynomial(State& st, const double factor[3]);
};

extern template struct ThreeStage<6>;
extern template struct ThreeStage<7>;
extern template struct ThreeStage<8>;

}  // namespace roots_detail
