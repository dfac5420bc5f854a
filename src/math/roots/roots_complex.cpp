/*
 * Wraps fixed-size coefficient arrays, lowest power first, in non-owning views for one shared
 * solver, so the entry points differ only in size, duplicate handling and window.
 */
#include "math/roots/roots.h"
#include "math/roots/roots_core.h"

using roots_detail::FindComplexRoots;
using roots_detail::FixedCoefficients;

int32_t FindQuadraticComplexRoots(const double c[3], double tol, bool unique, Complex roots[2], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<3>{c}, tol, unique, roots, count);
}

int32_t FindCubicComplexRoots(const double c[4], double tol, bool unique, Complex roots[3], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<4>{c}, tol, unique, roots, count);
}

int32_t FindQuarticComplexRoots(const double c[5], double tol, bool unique, Complex roots[4], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<5>{c}, tol, unique, roots, count);
}

// The window filters only when the trimmed degree is four; lower degrees ignore shift.
int32_t FindQuarticComplexRootsInWindow(const double c[5], double tol, double shift, Complex roots[4],
                                        uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<5>{c}, tol, true, roots, count, &shift);
}

// Unless trimming coefficients within tol at the ends leaves degree four or less, this returns
// kRootsDegreeAboveFour with count unwritten.
int32_t FindQuinticComplexRoots(const double c[6], double tol, Complex roots[5], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<6>{c}, tol, false, roots, count);
}

int32_t FindSexticComplexRoots(const double c[7], double tol, Complex roots[6], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<7>{c}, tol, false, roots, count);
}

// Repeated zeros are kept: if just c[0..2] are negligible, three zeros follow the four quartic
// roots, filling all seven slots.
int32_t FindSepticComplexRoots(const double c[8], double tol, Complex roots[7], uint32_t* count) {
    return FindComplexRoots(FixedCoefficients<8>{c}, tol, false, roots, count);
}
