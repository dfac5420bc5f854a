/*
 * Thin public entry points that wrap a coefficient array in a fixed-size or runtime-sized view and
 * forward it to the shared templates in roots_detail. The quadratic and cubic solvers pass on the
 * caller's choice of unique and sorted, while the solvers from degree four up and the Polynomial
 * one fix both to true. The remaining functions forward polishing and complex evaluation in the
 * same way.
 */
#include "math/roots/roots.h"
#include "math/roots/roots_core.h"

using roots_detail::DynamicCoefficients;
using roots_detail::FindRealRoots;
using roots_detail::FixedCoefficients;

int32_t SolveQuadraticRealRoots(const double c[3], double tol, bool unique, bool sorted, double roots[2],
                                uint32_t* count) {
    return FindRealRoots(FixedCoefficients<3>{c}, tol, unique, sorted, roots, count);
}

int32_t SolveCubicRealRoots(const double c[4], double tol, bool unique, bool sorted, double roots[3],
                            uint32_t* count) {
    return FindRealRoots(FixedCoefficients<4>{c}, tol, unique, sorted, roots, count);
}

int32_t SolveQuarticRealRoots(const double c[5], double tol, double roots[4], uint32_t* count) {
    return FindRealRoots(FixedCoefficients<5>{c}, tol, true, true, roots, count);
}

int32_t SolveQuarticRealRootsInWindow(const double c[5], double tol, double shift, double roots[4], uint32_t* count) {
    // The window centre goes in as a pointer to this by-value parameter, so it is valid just for
    // the duration of the call.
    return FindRealRoots(FixedCoefficients<5>{c}, tol, true, true, roots, count, &shift);
}

int32_t SolveQuinticRealRoots(const double c[6], double roots[5], uint32_t* count) {
    return FindRealRoots(FixedCoefficients<6>{c}, kRootsDefaultTolerance, true, true, roots, count);
}

int32_t SolveSexticRealRoots(const double c[7], double tol, double roots[6], uint32_t* count) {
    return FindRealRoots(FixedCoefficients<7>{c}, tol, true, true, roots, count);
}

int32_t SolveSepticRealRoots(const double c[8], double roots[7], uint32_t* count) {
    return FindRealRoots(FixedCoefficients<8>{c}, kRootsDefaultTolerance, true, true, roots, count);
}

int32_t FindPolynomialRealRoots(const Polynomial& p, double roots[5], uint32_t* count) {
    // The coefficient count is known only at run time here, while the output array is declared
    // with five slots, so the degree has to stay at five or below.
    return FindRealRoots(DynamicCoefficients{p.coefficients, p.count}, kRootsDefaultTolerance, true, true, roots,
                         count);
}

void PolishRealRoot(const Polynomial& p, double& x, uint32_t multiplicity) {
    roots_detail::PolishReal(DynamicCoefficients{p.coefficients, p.count}, x, multiplicity);
}

void PolishComplexRoot(const Polynomial& p, Complex& z) {
    roots_detail::PolishComplex(DynamicCoefficients{p.coefficients, p.count}, z);
}

void EvaluateComplex(const Polynomial& p, Complex z, Complex* value, Complex* first, Complex* second) {
    roots_detail::EvaluateComplexAt(DynamicCoefficients{p.coefficients, p.count}, z, value, first, second);
}
