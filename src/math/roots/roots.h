// Real and complex roots of polynomials up to degree seven: closed forms up
// to degree four, an iterative three-stage finder for degrees five to seven.
// Coefficients are ascending (c[0] is the constant term) and only read.
//
// Every finder answers a status: 0, kRootsDegreeAboveFour (258) when the
// effective degree is beyond its reach, or kRootsNotConverged (4096) when the
// iterative finder gave up. On failure the roots and the count are left as
// they were. None of them allocates, keeps state or takes a lock.
#pragma once

#include <cstdint>

#include "math/roots/complex.h"
#include "math/roots/poly.h"

inline constexpr int32_t kRootsOk = 0;
inline constexpr int32_t kRootsDegreeAboveFour = 258;
inline constexpr int32_t kRootsNotConverged = 4096;

// The trimming and merging tolerance of the finders that take none.
inline constexpr double kRootsDefaultTolerance = 1e-12;

// ---- real roots, effective degree up to four ---------------------------------
// A coefficient at either end with |c| <= tol is negligible; x = 0 is a root
// of the multiplicity of the trimmed low end. Roots come in the order of the
// closed form, zero roots last; `sorted` sorts them ascending, `unique` sorts
// and merges roots within tol (absolute) or tol/2 |a + b| (relative) and keeps
// one zero root. Room: N - 1 roots for N coefficients.
int32_t SolveQuadraticRealRoots(const double c[3], double tol, bool unique, bool sorted, double roots[2],
                                uint32_t* count);
int32_t SolveCubicRealRoots(const double c[4], double tol, bool unique, bool sorted, double roots[3],
                            uint32_t* count);
// These always sort and merge.
int32_t SolveQuarticRealRoots(const double c[5], double tol, double roots[4], uint32_t* count);
int32_t SolveQuinticRealRoots(const double c[6], double roots[5], uint32_t* count);
int32_t SolveSexticRealRoots(const double c[7], double tol, double roots[6], uint32_t* count);
int32_t SolveSepticRealRoots(const double c[8], double roots[7], uint32_t* count);
// Room for five roots (four of the trimmed polynomial and one zero root).
int32_t FindPolynomialRealRoots(const Polynomial& p, double roots[5], uint32_t* count);

// ---- complex roots, effective degree up to four ------------------------------
// Same trimming; nothing is filtered. Without `unique` the roots come in the
// order of the closed form followed by every zero root; with it they are
// sorted by (re, im), exact duplicates dropped and one zero root kept.
int32_t FindQuadraticComplexRoots(const double c[3], double tol, bool unique, Complex roots[2], uint32_t* count);
int32_t FindCubicComplexRoots(const double c[4], double tol, bool unique, Complex roots[3], uint32_t* count);
int32_t FindQuarticComplexRoots(const double c[5], double tol, bool unique, Complex roots[4], uint32_t* count);
int32_t FindQuinticComplexRoots(const double c[6], double tol, Complex roots[5], uint32_t* count);
int32_t FindSexticComplexRoots(const double c[7], double tol, Complex roots[6], uint32_t* count);
int32_t FindSepticComplexRoots(const double c[8], double tol, Complex roots[7], uint32_t* count);

// ---- quartic roots in a window ------------------------------------------------
// For callers that use only roots z with re + shift >= 0 and |im| <= 1e-3
// (re + shift): as SolveQuarticRealRoots and FindQuarticComplexRoots with
// `unique`, but estimates far outside that window (left of -shift or off the
// real axis by more than 1e-2 of the largest estimate and |shift|) are left
// out before they are polished. Every root inside the window comes out as
// the full finder gives it, in the same order.
int32_t SolveQuarticRealRootsInWindow(const double c[5], double tol, double shift, double roots[4], uint32_t* count);
int32_t FindQuarticComplexRootsInWindow(const double c[5], double tol, double shift, Complex roots[4],
                                        uint32_t* count);

// ---- real roots, degrees five to seven ------------------------------------------
// For inputs whose effective degree is five or more (callers test it and use
// the closed forms below that). The real roots the iterations found come
// first, ascending, then those of the closing quartic in its own order; they
// are not merged. Room: N - 1 roots.
int32_t IterativeQuinticRealRoots(const double c[6], double roots[5], uint32_t* count);
int32_t IterativeSexticRealRoots(const double c[7], double roots[6], uint32_t* count);
int32_t IterativeSepticRealRoots(const double c[8], double roots[7], uint32_t* count);

// ---- pieces on a run-time sized polynomial --------------------------------------
// Newton polishing of a real root of the given multiplicity (1 to 3): at
// most 20 steps, each taken only when it lowers |P|.
void PolishRealRoot(const Polynomial& p, double& x, uint32_t multiplicity);
void PolishComplexRoot(const Polynomial& p, Complex& z);
// P(z) and, where asked (non-null), P'(z) and P''(z) by Horner's scheme.
void EvaluateComplex(const Polynomial& p, Complex z, Complex* value, Complex* first, Complex* second);
