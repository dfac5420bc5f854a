// The numerics kernel's services as the profile planners call them: the two
// tolerant comparisons and the real and complex root finders up to degree
// four. Coefficients go in ascending powers; every finder returns the number
// of roots it wrote (none when the kernel reports a failure, which for these
// degrees it cannot).
#pragma once

#include <cstdint>

#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"
#include "math/roots/roots.h"

using ComplexRoot = Complex;

inline uint32_t QuadraticRealRoots(double c0, double c1, double c2, double tol, bool unique, bool sorted,
                                   double roots[2]) {
    const double c[3] = {c0, c1, c2};
    uint32_t n = 0;
    return SolveQuadraticRealRoots(c, tol, unique, sorted, roots, &n) == kRootsOk ? n : 0;
}

inline uint32_t CubicRealRoots(double c0, double c1, double c2, double c3, double tol, bool unique, bool sorted,
                               double roots[3]) {
    const double c[4] = {c0, c1, c2, c3};
    uint32_t n = 0;
    return SolveCubicRealRoots(c, tol, unique, sorted, roots, &n) == kRootsOk ? n : 0;
}

// Always sorted and merged.
inline uint32_t QuarticRealRoots(double c0, double c1, double c2, double c3, double c4, double tol,
                                 double roots[4]) {
    const double c[5] = {c0, c1, c2, c3, c4};
    uint32_t n = 0;
    return SolveQuarticRealRoots(c, tol, roots, &n) == kRootsOk ? n : 0;
}

// With `unique`: sorted by (re, im), exact duplicates dropped.
inline uint32_t CubicComplexRoots(double c0, double c1, double c2, double c3, double tol, bool unique,
                                  ComplexRoot roots[3]) {
    const double c[4] = {c0, c1, c2, c3};
    uint32_t n = 0;
    return FindCubicComplexRoots(c, tol, unique, roots, &n) == kRootsOk ? n : 0;
}

inline uint32_t QuarticComplexRoots(double c0, double c1, double c2, double c3, double c4, double tol, bool unique,
                                    ComplexRoot roots[4]) {
    const double c[5] = {c0, c1, c2, c3, c4};
    uint32_t n = 0;
    return FindQuarticComplexRoots(c, tol, unique, roots, &n) == kRootsOk ? n : 0;
}

// Only the roots a caller can use, z with re + shift >= 0 and |im| <= 1e-3
// (re + shift), need polishing; the rest may be left out (sorted, merged).
inline uint32_t QuarticRealRootsInWindow(double c0, double c1, double c2, double c3, double c4, double tol,
                                         double shift, double roots[4]) {
    const double c[5] = {c0, c1, c2, c3, c4};
    uint32_t n = 0;
    return SolveQuarticRealRootsInWindow(c, tol, shift, roots, &n) == kRootsOk ? n : 0;
}

inline uint32_t QuarticComplexRootsInWindow(double c0, double c1, double c2, double c3, double c4, double tol,
                                            double shift, ComplexRoot roots[4]) {
    const double c[5] = {c0, c1, c2, c3, c4};
    uint32_t n = 0;
    return FindQuarticComplexRootsInWindow(c, tol, shift, roots, &n) == kRootsOk ? n : 0;
}
