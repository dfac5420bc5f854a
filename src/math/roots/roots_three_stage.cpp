/*
 * Finds polynomial roots with a Jenkins-Traub style iteration: a companion polynomial K is shaped
 * by unshifted steps, then by a fixed shift, then by a shift that follows the root estimate. Solve
 * loads and perhaps scales the coefficients, calls FindFactor while more than four roots are
 * outstanding, and leaves the rest to the closed form. The stages share one State: P is what
 * remains to be solved, s the current shift, and a, b and c, d the remainders of P and K, so the
 * divisions must run before the formulas that read them. The entry points at the end keep the real
 * roots and may repeat a scaled solve without scaling.
 */
#include "math/roots/roots_three_stage.h"

#include <algorithm>
#include <cmath>

#include "math/nearly_equal.h"
#include "math/roots/roots.h"
#include "math/roots/roots_core.h"

namespace roots_detail {

namespace {

// Start angle of the fixed shifts (49 degrees) and the turn after each failed
// attempt (101 degrees), both single precision as the search has always used.
constexpr float kStartAngle = 0.8552114f;
constexpr float kAngleStep = 1.7627826f;
constexpr uint32_t kPasses = 4;
constexpr uint32_t kFixedIterations = 20;
constexpr uint32_t kFixedIterationStep = 5;
constexpr uint32_t kFixedAttempts = 100;
constexpr uint32_t kStartShifts = 4;
// Fixed-shift iterations run when the quadratic stage crawls or stalls.
constexpr uint32_t kRefreshIterations = 5;
constexpr uint32_t kRefreshCooldown = 5;
constexpr uint32_t kLinearStallPasses = 5;
// Lower bound of the root moduli: Newton on the Cauchy polynomial.
constexpr double kCauchyTolerance = 1e-12;
constexpr int kCauchyMaxSteps = 1000;
// Start value for the residual minima, so that the first measured residual becomes the best one.
constexpr double kHuge = 1e99;
// Residuals below these are at the rounding floor of P.
constexpr double kLinearResidualFloor = 1e-14;
constexpr double kQuadraticResidualFloor = 1e-13;
// A pair with an imaginary part this small may be one real root.
constexpr double kPairMayBeReal = 1e-4;
constexpr double kPairStepRatio = 100;
constexpr double kSlowProgress = 0.1;
// Long division stops in any case after this many subtraction passes; a
// leading coefficient normally vanishes in one.
constexpr uint32_t kDivisionPassesPerTerm = 3;

constexpr double kEntryClosedTol = 1e-10;
constexpr double kEntryZeroTol = 1e-16;

// Coefficients run from the lowest power up. For c = {-6, 1, 1} and x = 2 the value goes 1, then
// 1*2+1 = 3, then 3*2-6 = 0.
double Horner(const double* c, uint32_t deg, double x) {
    double f = c[deg];
    for (uint32_t k = deg; k > 0; --k) f = f * x + c[k - 1];
    return f;
}

double HornerDerivative(const double* c, uint32_t deg, double x) {
    // Without this exit deg - 1 would wrap around in the loop below.
    if (deg == 0) return 0.0;
    double g = static_cast<double>(deg) * c[deg];
    for (uint32_t k = deg - 1; k > 0; --k) g = g * x + static_cast<double>(k) * c[k];
    return g;
}

// One Newton run on the Cauchy polynomial; `x` ends at the last iterate.
bool CauchyNewton(const double* C, uint32_t n, double& x) {
    double f = Horner(C, n, x);
    if (std::fabs(f) < kCauchyTolerance) return true;
    double g = HornerDerivative(C, n, x);
    if (g == 0) return false;
    for (int i = 0; i < kCauchyMaxSteps; ++i) {
        const double next = x - f / g;
        const double moved = std::fabs(next - x);
        x = next;
        if (moved < kCauchyTolerance) return true;
        f = Horner(C, n, x);
        if (std::fabs(f) < kCauchyTolerance) return true;
        g = HornerDerivative(C, n, x);
        // A slope this flat would throw the next step far away. The run gives up so that the
        // caller can try another start, and x keeps the last iterate.
        if (std::fabs(g) <= kCauchyTolerance) return false;
    }
    return false;
}

// Newest value first. The count is not capped at three; a stage forgets its history by setting it
// to 0, and the tests then ignore the old values until three new ones have come in.
template <class H, class T>
void Push(H& h, T v) {
    h.values[2] = h.values[1];
    h.values[1] = h.values[0];
    h.values[0] = v;
    ++h.count;
}

double Distance(Complex a, Complex b) { return std::hypot(a.re - b.re, a.im - b.im); }
double Distance(double a, double b) { return std::fabs(a - b); }
double Size(Complex a) { return std::hypot(a.re, a.im); }
double Size(double a) { return std::fabs(a); }

// Weak convergence: each of the last two steps is at most half the size of the value it started
// from. The sequence 8, 5, 4 passes, since 3 <= 4 and 1 <= 2.5.
template <class H>
bool Halving(const H& h) {
    return h.count >= 3 && Distance(h.values[1], h.values[2]) <= 0.5 * Size(h.values[2]) &&
           Distance(h.values[0], h.values[1]) <= 0.5 * Size(h.values[1]);
}

// The newest step no longer shrinks and is already small.
template <class H>
bool Stalled(const H& h) {
    if (h.count < 3) return false;
    const double step = Distance(h.values[0], h.values[1]);
    if (step < Distance(h.values[1], h.values[2])) return false;
    const double size = Size(h.values[1]);
    // Near zero a relative test would be too strict and could divide by zero, so an absolute one
    // takes over. At size 1 a step of 5e-5 passes; at size 1e-5 the step must be below 1e-7.
    return size < 1e-4 ? step < 1e-7 : step / size <= 1e-4;
}

}  // namespace

// ---- polynomial arithmetic -------------------------------------------------------
uint32_t StageDegree(const double* c, uint32_t n) {
    // Result 0 stands both for a constant and for a polynomial whose entries are all negligible,
    // so callers cannot tell these apart by the degree.
    for (uint32_t k = n; k > 0; --k)
        if (std::fabs(c[k - 1]) > kStageNegligible) return k - 1;
    return 0;
}

// Positive k multiplies by z^k, negative k divides by it and drops the low entries: {0, 0, 3, 1}
// with k = -2 becomes {3, 1, 0, 0}.
void ShiftCoefficients(double* c, uint32_t n, int k) {
    if (k > 0) {
        const uint32_t s = static_cast<uint32_t>(k);
        // Runs from the top down because the shift is in place; going upwards would overwrite
        // entries before they are read.
        for (uint32_t i = n; i > 0; --i) c[i - 1] = i - 1 >= s ? c[i - 1 - s] : 0.0;
    } else if (k < 0) {
        const uint32_t s = static_cast<uint32_t>(-k);
        for (uint32_t i = 0; i < n; ++i) c[i] = i + s < n ? c[i + s] : 0.0;
    }
}

void MakeMonic(double* c, uint32_t n) {
    const uint32_t deg = StageDegree(c, n);
    const double lead = c[deg];
    // Reached with zero only if every entry is negligible and the constant is exactly 0; the array
    // is then left as it is.
    if (lead == 0) return;
    for (uint32_t k = 0; k <= deg; ++k) c[k] = c[k] / lead;
}

// Writes c as quotient * (e0 + e1 z) + remainder. Dividing {-6, 1, 1} by z - 2 takes t = 1, which
// leaves {-6, 3, 0}, then t = 3, which leaves 0, so the quotient is z + 3. With e0 = -x and e1 = 1
// the remainder is the value at x.
void DivideByLinear(const double* c, uint32_t n, double e0, double e1, double* quotient, double* remainder) {
    for (uint32_t k = 0; k < n; ++k) quotient[k] = 0.0;
    const uint32_t degC = StageDegree(c, n);
    if (std::fabs(e1) <= kStageNegligible) {
        for (uint32_t k = 0; k <= degC; ++k) quotient[k] = c[k] / e0;
        *remainder = 0.0;
        return;
    }
    double R[kMaxStageCoefficients];
    for (uint32_t k = 0; k < n; ++k) R[k] = c[k];
    uint32_t dr = degC;
    for (uint32_t pass = 0; dr >= 1 && pass < kDivisionPassesPerTerm * n; ++pass) {
        const double t = R[dr] / e1;
        // Added, not assigned: rounding can leave the leading term above the threshold, and the
        // same power is then divided once more.
        quotient[dr - 1] += t;
        // t z^(dr-1) (e0 + e1 z), subtracted up to its own degree.
        double product[kMaxStageCoefficients + 2] = {};
        product[dr - 1] = t * e0;
        product[dr] = t * e1;
        const uint32_t dp = StageDegree(product, n + 1);
        for (uint32_t k = 0; k <= dp && k < n; ++k) R[k] -= product[k];
        dr = StageDegree(R, n);
    }
    *remainder = R[0];
}

void DivideByQuadratic(const double* c, uint32_t n, const double f[3], double* quotient, double remainder[3]) {
    for (uint32_t k = 0; k < n; ++k) quotient[k] = 0.0;
    remainder[0] = remainder[1] = remainder[2] = 0.0;
    uint32_t e = 2;
    // e is the effective degree of the divisor, so a vanishing leading coefficient is never used
    // as the denominator below.
    if (std::fabs(f[2]) <= kStageNegligible) e = std::fabs(f[1]) <= kStageNegligible ? 0 : 1;
    const uint32_t degC = StageDegree(c, n);
    if (e == 0) {
        for (uint32_t k = 0; k <= degC; ++k) quotient[k] = c[k] / f[0];
        return;
    }
    double R[kMaxStageCoefficients];
    for (uint32_t k = 0; k < n; ++k) R[k] = c[k];
    uint32_t dr = degC;
    for (uint32_t pass = 0; dr >= e && pass < kDivisionPassesPerTerm * n; ++pass) {
        const double t = R[dr] / f[e];
        quotient[dr - e] += t;
        double product[kMaxStageCoefficients + 2] = {};
        for (uint32_t i = 0; i <= e; ++i) product[dr - e + i] = t * f[i];
        const uint32_t dp = StageDegree(product, n + 2);
        for (uint32_t k = 0; k <= dp && k < n; ++k) R[k] -= product[k];
        dr = StageDegree(R, n);
    }
    // After a division by a true quadratic dr is at most 1, so remainder[2] stays 0 unless the
    // pass limit ended the loop early.
    for (uint32_t k = 0; k <= dr && k < 3; ++k) remainder[k] = R[k];
}

bool HalvingTest(RootHistory& h, Complex z) {
    Push(h, z);
    return Halving(h);
}

bool HalvingTest(ScalarHistory& h, double x) {
    Push(h, x);
    return Halving(h);
}

bool StallTest(RootHistory& h, Complex z) {
    Push(h, z);
    return Stalled(h);
}

bool StallTest(ScalarHistory& h, double x) {
    Push(h, x);
    return Stalled(h);
}

// ---- the stages -------------------------------------------------------------------
namespace {

// Remainder r0 + r1 z of a division by z^2 + u z + v in the form r1 (z + u) + r0 - r1 u.
void RemainderForm(const double r[3], double u, double& linear, double& constant) {
    linear = r[1];
    constant = r[0] - r[1] * u;
}

template <uint32_t N>
Complex EvaluateAt(const double* c, Complex z) {
    Complex f;
    EvaluateComplexAt(FixedCoefficients<N>{c}, z, &f, nullptr, nullptr);
    return f;
}

template <uint32_t N>
void AppendReal(ThreeStageSolverState<N>& st, double x) {
    // N coefficients allow at most N - 1 roots; one beyond that is dropped silently instead of
    // written past the array.
    if (st.realCount < N - 1) st.realRoots[st.realCount++] = x;
}

template <uint32_t N>
void AppendComplex(ThreeStageSolverState<N>& st, Complex z) {
    if (st.complexCount < N - 1) st.complexRoots[st.complexCount++] = z;
}

}  // namespace

template <uint32_t N>
double ThreeStage<N>::CauchyLowerBound(const double* P) {
    // The positive root of the polynomial with magnitudes as coefficients and a negated constant
    // is a lower bound of the root moduli. For z^2 - 3z + 2, with roots 1 and 2, x^2 + 3x - 2
    // gives about 0.56. The leading coefficient keeps its sign, so P must be monic, as FindFactor
    // makes it.
    double C[N];
    for (uint32_t k = 0; k < N; ++k) C[k] = P[k];
    const uint32_t n = StageDegree(C, N);
    for (uint32_t k = 0; k < n; ++k) C[k] = std::fabs(C[k]);
    C[0] = -C[0];
    double x = 0;
    if (n == 0) {
        CauchyNewton(C, n, x);
        return x;
    }
    // Several starts are needed: with no linear term, as in z^5 - 1, the slope at 0 is 0 and the
    // first run fails at once, so the next one begins at 1/5.
    for (uint32_t k = 0; k < n; ++k) {
        x = static_cast<double>(k) / n;
        if (CauchyNewton(C, n, x)) return x;
    }
    // No start converged, so the last iterate of a run from 0 has to serve as the radius.
    x = 0;
    CauchyNewton(C, n, x);
    return x;
}

template <uint32_t N>
void ThreeStage<N>::StartShiftPolynomial(State& st) {
    const uint32_t n = StageDegree(st.P, N);
    // K starts as P' / n, which is monic of degree n - 1 because P is monic.
    for (uint32_t k = 0; k + 1 < N; ++k) st.K[k] = (k + 1) * st.P[k + 1] / n;
    st.K[N - 1] = 0;
    for (uint32_t k = StageDegree(st.K, N) + 1; k < N; ++k) st.K[k] = 0;
    // Unshifted steps K := (K - K(0)/P(0) P) / z bring out the small roots.
    for (uint32_t i = 0; i < kStartShifts; ++i) {
        // FindFactor has already taken out constant terms within zeroTol, which keeps this divisor
        // away from zero.
        const double t = st.K[0] / st.P[0];
        double tP[N];
        for (uint32_t k = 0; k < N; ++k) tP[k] = t * st.P[k];
        const uint32_t dt = StageDegree(tP, N);
        for (uint32_t k = 0; k <= dt; ++k) st.K[k] -= tP[k];
        const uint32_t dk = StageDegree(st.K, N);
        // K[0] was cancelled by the subtraction, so moving the entries down by one is the exact
        // division by z, and any rounding residue in K[0] is dropped.
        for (uint32_t k = 0; k < dk; ++k) st.K[k] = st.K[k + 1];
        st.K[dk] = 0;
    }
    MakeMonic(st.K, N);
}

// Estimates new u and v from a, b, c, d and the two lowest coefficients of P and K, without a
// polynomial division. The four scalars must come from divisions by this same F. If F divides P
// exactly, a and b are 0, a1, a2 and c2 to c4 vanish, and next equals F: a true factor is a fixed
// point.
template <uint32_t N>
int32_t ThreeStage<N>::NextQuadraticFactor(State& st, const double F[3], double next[3]) {
    const double v = F[0], u = F[1];
    const double a = st.a, b = st.b, c = st.c, d = st.d;
    const double b1 = -st.K[0] / st.P[0];
    const double b2 = -(st.K[1] + b1 * st.P[1]) / st.P[0];
    const double a1 = b * c - a * d;
    const double a2 = a * c + u * a * d + v * b * d;
    const double c2 = b1 * a2;
    const double c3 = b1 * b1 * (a * a + u * a * b + v * b * b);
    const double c4 = v * b2 * a1 - c2 - c3;
    const double c1 = c * c + u * c * d + v * d * d + b1 * (a * c + u * b * c + v * b * d) - c4;
    // next is left untouched here, so a caller that goes on must supply its own factor.
    if (c1 == 0) return kRootsNotConverged;
    next[0] = v + v * c4 / c1;
    next[1] = u - (u * (c2 + c3) + v * (b1 * a1 + b2 * a2)) / c1;
    next[2] = 1;
    return kRootsOk;
}

template <uint32_t N>
int32_t ThreeStage<N>::UpdateShiftPolynomial(State& st, const double F[3]) {
    const double v = F[0], u = F[1];
    const double a = st.a, b = st.b, c = st.c, d = st.d;
    const double den = b * c - a * d;
    // Zero when the two remainders are proportional, for example when F divides P and a = b = 0. K
    // then keeps its old value.
    if (den == 0) return kRootsNotConverged;
    const double g = (a * a + u * a * b + v * b * b) / den;
    const double h = (a * c + u * a * d + v * b * d) / den;
    // The new K is g * quotientK - h * quotientP + z * quotientP + b, made monic so that P/K at a
    // point can be used directly as a step towards a root.
    double K[N];
    for (uint32_t k = 0; k < N; ++k) K[k] = g * st.quotientK[k];
    double hq[N];
    for (uint32_t k = 0; k < N; ++k) hq[k] = h * st.quotientP[k];
    const uint32_t dh = StageDegree(hq, N);
    for (uint32_t k = 0; k <= dh; ++k) K[k] -= hq[k];
    double zq[N + 1];
    zq[0] = 0;
    for (uint32_t k = 0; k < N; ++k) zq[k + 1] = st.quotientP[k];
    const uint32_t dz = StageDegree(zq, N + 1);
    for (uint32_t k = 0; k <= dz && k < N; ++k) K[k] += zq[k];
    K[0] += b;
    MakeMonic(K, N);
    for (uint32_t k = 0; k < N; ++k) st.K[k] = K[k];
    return kRootsOk;
}

// Holds the shift s and steps K until one of two estimates settles: the constant v of a quadratic
// factor, or the linear estimate t. Whichever passes the halving test picks the next stage through
// st.kind, with the quadratic one tried first. On failure kind is not touched, and the return
// value tells.
template <uint32_t N>
int32_t ThreeStage<N>::FixedShiftStage(State& st, uint32_t iterations) {
    st.history.count = 0;
    st.scalarHistory.count = 0;
    const Complex s = st.s;
    // The real quadratic with roots s and its conjugate: s = 3 + 4i gives {25, -6, 1}. Neither P
    // nor F changes in this stage, so P is divided just once, before the loop.
    const double F[3] = {Norm2(s), -2 * s.re, 1};
    double r[3];
    DivideByQuadratic(st.P, N, F, st.quotientP, r);
    RemainderForm(r, F[1], st.b, st.a);
    // At the root s of F, s + u is minus the conjugate of s, so P(s) = a - b * conj(s). No
    // separate evaluation is needed; K(s) follows from c and d in the same way.
    const Complex Ps{st.a - st.b * s.re, st.b * s.im};
    double work[3] = {0, 0, 0};
    for (uint32_t it = 0; it < iterations; ++it) {
        DivideByQuadratic(st.K, N, F, st.quotientK, r);
        RemainderForm(r, F[1], st.d, st.c);
        const Complex Ks{st.c - st.d * s.re, st.d * s.im};
        NextQuadraticFactor(st, F, work);
        const Complex t = s - Quotient(Ps, Ks);
        if (HalvingTest(st.scalarHistory, work[0])) {
            st.kind = kStageQuadraticConvergence;
            return kRootsOk;
        }
        if (HalvingTest(st.history, t)) {
            st.kind = kStageLinearConvergence;
            return kRootsOk;
        }
        UpdateShiftPolynomial(st, F);
    }
    return kRootsNotConverged;
}

// Refines a single real root with a real shift that moves every pass. The iteration counter is
// shared with the quadratic stage, so the two can call each other without exceeding the budget by
// turns.
template <uint32_t N>
int32_t ThreeStage<N>::LinearShiftStage(State& st) {
    st.linearEntered = 1;
    st.scalarHistory.count = 0;
    st.history.count = 0;
    const Complex Ps = EvaluateAt<N>(st.P, st.s);
    const Complex Ks = EvaluateAt<N>(st.K, st.s);
    if (Ks.re == 0 && Ks.im == 0) {
        st.kind = kStageFailed;
        return kRootsNotConverged;
    }
    // The search goes on along the real axis, so only the real part of the fixed stage's linear
    // estimate is kept.
    double x = st.s.re - Quotient(Ps, Ks).re;
    double Qp[N], Qk[N], p, k;
    DivideByLinear(st.P, N, -x, 1, Qp, &p);
    if (p == 0) {
        st.s = {x, 0};
        st.kind = kStageRealRoot;
        return kRootsOk;
    }
    DivideByLinear(st.K, N, -x, 1, Qk, &k);
    if (k == 0) {
        st.kind = kStageFailed;
        return kRootsNotConverged;
    }
    double last = x, lastP = std::fabs(p), best = kHuge;
    uint32_t stall = 0;
    for (;;) {
        if (st.used >= st.budget) {
            st.linearEntered = 1;
            st.kind = kStageFailed;
            return kRootsNotConverged;
        }
        ++st.used;
        const double X = x;
        const double bestBefore = best;
        // K := (K - K(X)/P(X) P) / (z - X), from the last division's quotients.
        const double ratio = k / p;
        // P = (z - X) Qp + p and K = (z - X) Qk + k, so K - (k/p) P has no remainder, and its
        // quotient by z - X is simply Qk - (k/p) Qp.
        for (uint32_t i = 0; i < N; ++i) st.K[i] = Qk[i];
        double rq[N];
        for (uint32_t i = 0; i < N; ++i) rq[i] = ratio * Qp[i];
        const uint32_t dr = StageDegree(rq, N);
        for (uint32_t i = 0; i <= dr; ++i) st.K[i] -= rq[i];
        MakeMonic(st.K, N);
        DivideByLinear(st.P, N, -X, 1, Qp, &p);
        DivideByLinear(st.K, N, -X, 1, Qk, &k);
        if (p == 0) {
            st.s = {X, 0};
            st.kind = kStageRealRoot;
            return kRootsOk;
        }
        const double absP = std::fabs(p);
        // StallTest has to stand first, since it also records X; behind the && it would miss
        // passes. A stall counts only if the residual did not improve on the best one.
        bool accept = StallTest(st.scalarHistory, X) && best <= absP;
        if (!accept) accept = lastP <= kLinearResidualFloor && absP > best;
        if (accept) {
            // The previous iterate is reported, because the step to X brought no better residual.
            st.s = {last, 0};
            // The quadratic stage was already entered from here and came back to a real root, so a
            // second comparison is skipped.
            if (st.quadraticFromLinear) {
                st.kind = kStageRealRoot;
                return kRootsOk;
            }
            // Cross-check: maybe the root is one of a close pair.
            st.crossChecked = 1;
            QuadraticShiftStage(st);
            // The pair replaces the real root only with a residual more than ten times smaller:
            // against 1e-14 it must be below 1e-15.
            if (st.kind == kStageComplexPair && 10 * Magnitude(EvaluateAt<N>(st.P, st.s)) < lastP) {
                if (st.s.im == 0) st.kind = kStageRealRoot;
                return kRootsOk;
            }
            // The cross-check has overwritten s and kind, so both are put back. Its failure does
            // not harm the real root already found.
            st.s = {last, 0};
            st.kind = kStageRealRoot;
            return kRootsOk;
        }
        if (k == 0) {
            st.kind = kStageFailed;
            return kRootsNotConverged;
        }
        best = std::min(best, absP);
        // Counts passes in a row without a new best residual. The first pass always resets it, as
        // bestBefore is still kHuge; the sixth such pass triggers the change of stage.
        stall = absP < bestBefore ? 0 : stall + 1;
        if (stall > kLinearStallPasses) {
            if (!st.crossChecked) {
                st.s = {X, 0};
                st.quadraticFromLinear = 1;
                return QuadraticShiftStage(st);
            }
            st.kind = kStageFailed;
            return kRootsNotConverged;
        }
        // K is monic and approximates P without the sought root's factor, so P(X)/K(X) is the step
        // to the root.
        x = X - p / k;
        last = X;
        lastP = absP;
    }
}

// Refines a quadratic factor F of P, and with it a conjugate pair or a double real root. It moves
// over to the linear stage when F splits into distinct real roots, unless that check has already
// been made.
template <uint32_t N>
int32_t ThreeStage<N>::QuadraticShiftStage(State& st) {
    st.history.count = 0;
    double F[3] = {Norm2(st.s), -2 * st.s.re, 1};
    Complex prev{kHuge, 0};
    double prevP = kHuge, bestP = kHuge;
    uint32_t cooldown = 0;
    // Roots of the factor, sorted; a double root fills both slots.
    auto factorRoots = [](const double f[3], Complex z[2]) {
        uint32_t count;
        z[0] = z[1] = {0, 0};
        FindQuadraticComplexRoots(f, 1e-12, true, z, &count);
        // Conjugates share their real part and pass: z^2 - 2z + 2 has 1 + i and 1 - i. The roots 1
        // and 2 of z^2 - 3z + 2 do not.
        return IsNearlyEqual(z[0].re, z[1].re, 1e-12, 1e-12);
    };
    while (st.used < st.budget) {
        ++st.used;
        Complex z[2];
        if (!factorRoots(F, z)) {  // two distinct real roots: no pair
            if (!st.crossChecked) return LinearShiftStage(st);
            break;
        }
        const Complex z1 = z[0];
        double r[3];
        DivideByQuadratic(st.P, N, F, st.quotientP, r);
        RemainderForm(r, F[1], st.b, st.a);
        const double pz = std::hypot(st.a - st.b * z1.re, st.b * z1.im);
        const bool stalled = StallTest(st.history, z1);
        // Two ways to finish: the estimate has stalled without beating the best residual, or the
        // previous residual was at the rounding floor and this one is worse.
        if ((stalled && bestP <= pz) || (std::fabs(prevP) <= kQuadraticResidualFloor && prevP < pz)) {
            // The previous estimate is the answer; a pair close to the real
            // axis is checked against the real root next to it.
            const double step = Distance(z1, prev);
            // The imaginary part counts as doubtful when it is under 100 times the last step, so
            // 0.005 is doubtful after a step of 1e-4, or when it is below 1e-4 in itself.
            const bool mayBeReal =
                std::fabs(prev.im) < kPairStepRatio * step || step == 0 || std::fabs(prev.im) < kPairMayBeReal;
            if (mayBeReal && !st.crossChecked) {
                const double atPrev = Magnitude(EvaluateAt<N>(st.P, prev));
                st.linearEntered = st.crossChecked = 1;
                st.s = prev;
                LinearShiftStage(st);
                // The real root is favoured: it may have a residual up to ten times that of the
                // pair. Otherwise the pair is restored below, since the linear stage has changed s
                // and kind.
                if (st.kind == kStageRealRoot &&
                    Magnitude(EvaluateAt<N>(st.P, st.s)) < 10 * std::max(atPrev, prevP))
                    return kRootsOk;
            }
            st.s = prev;
            st.kind = kStageComplexPair;
            return kRootsOk;
        }
        // Three identical estimates that still failed the acceptance test will not change any
        // more, so the loop is left instead of using up the budget.
        if (z1 == prev && st.history.count >= 3 && prev == st.history.values[2]) {
            if (!st.crossChecked) return LinearShiftStage(st);
            return kRootsNotConverged;
        }
        if (pz == 0) {
            st.s = z1;
            st.kind = kStageComplexPair;
            return kRootsOk;
        }
        // Slow means the residual fell by less than a tenth, as from 1 to 0.95, or grew. The fixed
        // stage then reshapes K around z1; it also clears the histories, so the stall test needs
        // three new estimates.
        if (cooldown == 0 && prevP - pz < kSlowProgress * prevP && prevP != pz) {
            st.s = z1;
            FixedShiftStage(st, kRefreshIterations);
            cooldown = kRefreshCooldown;
        }
        // The refreshing pass already counts down from 5 to 4, so the next four passes skip the
        // check and the fifth may refresh again.
        if (cooldown > 0) --cooldown;
        // Must follow the refresh, which may have replaced K and with it c and d.
        DivideByQuadratic(st.K, N, F, st.quotientK, r);
        RemainderForm(r, F[1], st.d, st.c);
        double next[3];
        if (NextQuadraticFactor(st, F, next) != kRootsOk) {
            if (st.crossChecked) return kRootsNotConverged;
            LinearShiftStage(st);
            if (st.kind == kStageRealRoot || st.kind == kStageComplexPair) return kRootsOk;
            st.s = z1;
            FixedShiftStage(st, kRefreshIterations);
            cooldown = kRefreshCooldown;
            // No new factor could be computed, so the old one is kept for another pass with the
            // refreshed K.
            next[0] = F[0];
            next[1] = F[1];
            next[2] = F[2];
        }
        if (!factorRoots(next, z)) {
            if (!st.crossChecked) return LinearShiftStage(st);
            break;
        }
        // The history of residuals moves on only once the new factor has proved usable, so prev
        // and prevP always belong together.
        prev = z1;
        bestP = std::min(bestP, pz);
        prevP = pz;
        UpdateShiftPolynomial(st, next);
        F[0] = next[0];
        F[1] = next[1];
        F[2] = next[2];
    }
    st.kind = kStageFailed;
    return kRootsNotConverged;
}

template <uint32_t N>
int32_t ThreeStage<N>::FindFactor(State& st) {
    const uint32_t dp = StageDegree(st.P, N);
    uint32_t zeros = 0;
    // Every negligible low coefficient is a root at zero: {0, 0, 3, 1} yields two of them and
    // leaves {3, 1}. They must go first, because the start of K divides by P[0].
    while (zeros < dp && std::fabs(st.P[zeros]) <= st.zeroTol) {
        AppendReal(st, 0.0);
        ++zeros;
    }
    ShiftCoefficients(st.P, N, -static_cast<int>(zeros));
    MakeMonic(st.P, N);
    // Holds when P had nothing but zero roots, as for z^6, where six are appended and no search is
    // left to do.
    if (st.degree == st.realCount) return kRootsOk;

    StartShiftPolynomial(st);
    // Kept so that a failed attempt can restart from the unshifted K instead of one bent towards
    // an unsuitable shift.
    for (uint32_t k = 0; k < N; ++k) st.startK[k] = st.K[k];
    st.angle = kStartAngle;
    st.radius = CauchyLowerBound(st.P);
    bool found = false;
    for (uint32_t pass = 0; pass < kPasses && !found; ++pass) {
        uint32_t iterations = kFixedIterations, attempts = 0;
        for (;;) {
            const double angle = static_cast<double>(st.angle);
            // The shift lies on the circle of the lower bound, so no root is nearer to the origin.
            // The rounding to single precision affects the start point and so can affect which
            // root is found first.
            st.s = {st.radius * static_cast<double>(static_cast<float>(std::cos(angle))),
                    st.radius * static_cast<double>(static_cast<float>(std::sin(angle)))};
            if (FixedShiftStage(st, iterations) == kRootsOk) break;
            for (uint32_t k = 0; k < N; ++k) st.K[k] = st.startK[k];
            // Later attempts get more time: 20, 25, 30 and so on up to 515 iterations in the
            // hundredth.
            iterations += kFixedIterationStep;
            ++attempts;
            st.angle = st.angle + kAngleStep;
            if (attempts == kFixedAttempts) {
                st.kind = kStageFailed;
                return kRootsNotConverged;
            }
        }
        // Each pass gets a full iteration budget and may cross-check again.
        st.crossChecked = 0;
        st.used = 0;
        if (st.kind == kStageLinearConvergence)
            LinearShiftStage(st);
        else if (st.kind == kStageQuadraticConvergence)
            QuadraticShiftStage(st);
        if (st.kind == kStageRealRoot || st.kind == kStageComplexPair) {
            found = true;
            break;
        }
        for (uint32_t k = 0; k < N; ++k) st.K[k] = st.startK[k];
        // A fixed stage that succeeded did not turn the angle. Without this turn the next pass
        // would start from the same K and the same shift and end the same way.
        st.angle = st.angle + kAngleStep;
        st.angle = st.angle + kAngleStep;
        st.linearEntered = st.quadraticFromLinear = 0;
    }
    if (!found) return kRootsNotConverged;

    double quotient[N];
    if (st.kind == kStageRealRoot) {
        const double x = st.s.re;
        AppendReal(st, x);
        double remainder;
        DivideByLinear(st.P, N, -x, 1, quotient, &remainder);
    } else {
        // Both roots of the factor are stored, so the count matches the two degrees removed from
        // P. A double real root lands here too, with imaginary part 0.
        AppendComplex(st, st.s);
        AppendComplex(st, Conjugate(st.s));
        const double F[3] = {Norm2(st.s), -2 * st.s.re, 1};
        double remainder[3];
        DivideByQuadratic(st.P, N, F, quotient, remainder);
    }
    // Deflation: the next search sees only the remaining roots. The division's remainder, which is
    // not zero in general, is dropped.
    for (uint32_t k = 0; k < N; ++k) st.P[k] = quotient[k];
    return kRootsOk;
}

// Returns whether the coefficients were scaled; success or failure is in st.status.
template <uint32_t N>
bool ThreeStage<N>::Solve(State& st, const double* coefficients, double closedTol, double zeroTol, bool allowScaling) {
    st = State{};
    for (uint32_t k = 0; k < N; ++k) st.P[k] = coefficients[k];
    st.zeroTol = zeroTol;
    st.closedTol = closedTol;
    st.budget = kStageBudget;
    st.degree = 0;
    // Only exact zeros lower this degree, while StageDegree in the stages also discards negligible
    // coefficients.
    for (uint32_t k = N; k > 0; --k) {
        if (st.P[k - 1] != 0) {
            st.degree = k - 1;
            break;
        }
    }
    // Twice the largest |p_(n-i) / p_n|^(1/i) bounds the root moduli; scale
    // large roots into the disc of radius 10.
    const uint32_t n = st.degree;
    double bound = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        const double ratio = std::fabs(st.P[n - i] / st.P[n]);
        const double term = i == 1 ? ratio : i == 2 ? std::sqrt(ratio) : std::pow(ratio, 1.0 / i);
        bound = std::max(bound, term);
    }
    bound *= 2;
    const bool scaled = allowScaling && bound > 10;
    // With z = w y the roots shrink by w. For z^2 - 101z + 100, with roots 100 and 1, the terms
    // are 101 and 10, so bound is 202, w is 20.2 and the larger root becomes about 4.95.
    const double w = 0.1 * bound;
    if (scaled) {
        double wk = 1;
        for (uint32_t k = 1; k < N; ++k) {
            wk *= w;
            st.P[k] = st.P[k] * wk;
        }
    }

    // Each factor search finds at least one root or fails; the bound only
    // guards against a storage whose degrees disagree with its count.
    for (uint32_t guard = 0; static_cast<int>(st.realCount + st.complexCount) < static_cast<int>(st.degree) - 4 &&
                             guard < N;
         ++guard) {
        // Cleared per factor, so that the cross-check of one root does not block that of the next.
        // The loop condition is signed because degree - 4 is negative for low degrees.
        st.scalarHistory.count = 0;
        st.history.count = 0;
        st.linearEntered = st.quadraticFromLinear = st.crossChecked = 0;
        st.status = FindFactor(st);
        if (st.status != kRootsOk) break;
    }
    if (st.status == kRootsOk) {
        Complex rest[N - 1] = {};
        uint32_t count = 0;
        if (FindComplexRoots(FixedCoefficients<N>{st.P}, st.closedTol, false, rest, &count) == kRootsOk) {
            // Real roots of the closed form go into complexRoots as well, with imaginary part 0,
            // so the real list alone is not complete.
            for (uint32_t i = 0; i < count; ++i) AppendComplex(st, rest[i]);
        } else {
            st.status = kRootsNotConverged;  // more than four roots left: cannot happen
        }
    }
    if (scaled) {
        for (uint32_t i = 0; i < st.realCount; ++i) st.realRoots[i] *= w;
        for (uint32_t i = 0; i < st.complexCount; ++i) st.complexRoots[i] = w * st.complexRoots[i];
    }
    // Sorts just the stages' real roots; those from the closed form stay where they are.
    SortDoubles(st.realRoots, st.realRoots + st.realCount);
    return scaled;
}

// The member templates are defined in this source file, so other files can link only against these
// sizes, for degrees five to seven.
template struct ThreeStage<6>;
template struct ThreeStage<7>;
template struct ThreeStage<8>;

}  // namespace roots_detail

namespace {

// The backward error a sound solve stays below: the residual of a reported
// root as a share of the sum of the magnitudes of the polynomial's terms.
constexpr double kSoundBackwardError = 1e-10;

// The real entries of the solve: the stages' roots, then the closed form's.
template <uint32_t N>
uint32_t CollectRealRoots(const roots_detail::ThreeStageSolverState<N>& st, const double* c, double* roots) {
    uint32_t n = 0;
    for (uint32_t k = N; k > 0; --k) {
        if (c[k - 1] != 0) {
            n = k - 1;
            break;
        }
    }
    // The degree of the original polynomial caps the list, so a state holding more entries cannot
    // overrun the output.
    const uint32_t listed = std::min(n, st.realCount + st.complexCount);
    uint32_t out = 0;
    for (uint32_t i = 0; i < listed; ++i) {
        const Complex z = i < st.realCount ? Complex{st.realRoots[i], 0} : st.complexRoots[i - st.realCount];
        // The test is exact: a root with even a tiny imaginary part is left out.
        if (z.im == 0) roots[out++] = z.re;
    }
    return out;
}

// The largest backward error among the roots (NaN counts as infinite).
template <uint32_t N>
double WorstBackwardError(const double* c, const double* roots, uint32_t count) {
    // For {-6, 1, 1} at x = 2.1, f is 0.51 and size is 12.51, an error of about 0.04. With no
    // roots the result is 0, so an answer without real roots counts as sound.
    double worst = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = roots[i];
        double f = 0, size = 0;
        for (uint32_t k = N; k > 0; --k) {
            f = f * x + c[k - 1];
            size = size * std::fabs(x) + std::fabs(c[k - 1]);
        }
        const double e = size > 0 ? std::fabs(f) / size : std::fabs(f);
        // std::max(worst, e) would return worst for a NaN and hide it, hence the explicit test.
        worst = std::isnan(e) ? INFINITY : std::max(worst, e);
    }
    return worst;
}

template <uint32_t N>
int32_t IterativeRealRoots(const double* c, double* roots, uint32_t* count) {
    using roots_detail::ThreeStage;
    typename ThreeStage<N>::State st;
    double found[N - 1];
    uint32_t n = 0;
    const bool scaled = ThreeStage<N>::Solve(st, c, roots_detail::kEntryClosedTol, roots_detail::kEntryZeroTol, true);
    bool ok = st.status == kRootsOk;
    if (ok) n = CollectRealRoots(st, c, found);
    // Scaling by the root bound squeezes the other roots towards zero when
    // one root is far larger than the rest, until the absolute thresholds of
    // the stages and of the closed form blur them, take them for zero roots
    // or lose the solve. Such a solve is repeated on the unscaled polynomial,
    // whose answer stands unless it is worse.
    const double worst = ok ? WorstBackwardError<N>(c, found, n) : INFINITY;
    // Written as a negation so that a NaN would also count as bad. An unscaled first solve is not
    // repeated, since the second run would be identical.
    if (scaled && !(worst <= kSoundBackwardError)) {
        double again[N - 1];
        ThreeStage<N>::Solve(st, c, roots_detail::kEntryClosedTol, roots_detail::kEntryZeroTol, false);
        if (st.status == kRootsOk) {
            const uint32_t m = CollectRealRoots(st, c, again);
            // After a failed first solve worst is infinite, so any successful second answer is
            // taken.
            if (WorstBackwardError<N>(c, again, m) <= worst) {
                for (uint32_t i = 0; i < m; ++i) found[i] = again[i];
                n = m;
                ok = true;
            }
        }
    }
    // On failure neither roots nor count is written.
    if (!ok) return kRootsNotConverged;
    for (uint32_t i = 0; i < n; ++i) roots[i] = found[i];
    *count = n;
    return kRootsOk;
}

}  // namespace

// The template argument is the number of coefficients, one more than the degree. The roots come in
// the order found by the solve and can be out of ascending order as a whole.
int32_t IterativeQuinticRealRoots(const double c[6], double roots[5], uint32_t* count) {
    return IterativeRealRoots<6>(c, roots, count);
}

int32_t IterativeSexticRealRoots(const double c[7], double roots[6], uint32_t* count) {
    return IterativeRealRoots<7>(c, roots, count);
}

int32_t IterativeSepticRealRoots(const double c[8], double roots[7], uint32_t* count) {
    return IterativeRealRoots<8>(c, roots, count);
}
