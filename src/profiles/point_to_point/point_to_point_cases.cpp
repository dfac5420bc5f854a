#include "profiles/point_to_point/point_to_point_cases.h"

#include <cfloat>
#include <cmath>

#include "profiles/numeric_deps.h"

namespace {

constexpr double kEps = DBL_EPSILON;  // 2^-52
constexpr double kVelocityAbsTol = 1e-10;
constexpr double kVelocityRelTol = 5e-11;
constexpr double kAccCheckTol = 1e-10;
constexpr double kExtremeTol = 1e-10;
// Acceptance of a root by rounding-aware comparison.
constexpr double kCoarseMatch = 5e-5;
constexpr double kFineMatch = 5e-13;
constexpr double kNearMatch = 0.005;
constexpr double kComplexMatch = 5e-15;
constexpr double kAccEqualRelTol = 1e-10;
// Below this relative rounding an acceleration difference determines the
// single phase's duration by itself.
constexpr double kAccInformationRatio = 1e-15;
constexpr double kVelocitySignificance = 1e-14;
constexpr double kNegligibleDiscriminant = 1e-10;
// Complex roots whose real part is this small against the imaginary part
// are no durations.
constexpr double kRootRealToImag = 1e-4;
constexpr double kRootImagToReal = 1000.0;
constexpr double kNegligibleImag = 1e-10;
constexpr double kAbsorbAllowance = 0.01;
constexpr double kShortMiddlePhase = 1e-5;
constexpr double kPlateauRootFactor = 0.9999999999999;
constexpr double kPlateauNegativeTol = 1e-12;
constexpr double kClosePositionTol = 1e-4;
constexpr double kHoldCoarseRelTol = 0.001;
constexpr double kHoldCoarseAbsTol = 1e-8;
constexpr double kHoldFineTol = 1e-10;
constexpr double kHoldVelocityTol = 1e-12;
constexpr double kThreePhaseEndTol = 1e-10;
constexpr double kSecantSteps[3] = {1e-6, 1e-10, 1e-13};
constexpr double kHoldSecantSteps[2] = {1e-6, 1e-10};
constexpr double kHoldSecantTol = 1e-13;
constexpr int kSecantPasses = 3;

struct Bounded {
    double value;
    double bound;
};

// Horner evaluation of c[0]*t^n + ... + c[n] with a bound of its rounding
// error; dt bounds the error of t itself.
Bounded Horner(const double* c, int n, double t, double dt) {
    double q = c[0] * t + c[1];
    double b = kEps * std::fabs(c[0] * t) + std::fabs(c[0]) * dt + kEps * std::fabs(c[1]);
    for (int k = 2; k <= n; ++k) {
        const double nb = std::fabs(b * t) + std::fabs(q * dt) + b * dt + kEps * std::fabs(c[k]);
        q = q * t + c[k];
        b = nb;
    }
    return {q, b};
}

bool MatchesWithinRounding(double p, double y, double beta, double ey, double k) {
    const double diff = std::fabs(p - y) - beta - ey;
    return diff <= 0.0 || diff <= k * std::fabs(p + y);
}

double RecordPositionAfter(const PhaseRecord& r, double d, double j) {
    return ((j / 6.0 * d + r.acceleration / 2.0) * d + r.velocity) * d + r.position;
}

bool AccelerationInBox(const PhaseBuffer& buf, const LimitBox& box) {
    return InRangeWithTolerance(box.amin, buf.EndRecord().acceleration, box.amax, kAccCheckTol, kAccCheckTol);
}

// The closing phase of every pattern ends exactly at the target's velocity
// and acceleration.
void AppendClosingPhase(const PhaseBuffer& buf, double d, double j, const MotionState1D& t) {
    buf.AppendPhase(d, j, t.acceleration, t.velocity, RecordPositionAfter(buf.EndRecord(), d, j), false);
}

void FinishAt(const PhaseBuffer& buf, const MotionState1D& t) { buf.EndRecord().position = t.position; }

template <class F>
void SecantRefine(F residual, double& x, const double* steps, int nSteps, double tol) {
    double rx = residual(x);
    if (rx == 0.0 || std::fabs(rx) <= tol) return;
    for (int pass = 0; pass < kSecantPasses; ++pass) {
        const double before = x;
        for (int s = 0; s < nSteps; ++s) {
            const double delta = x * steps[s];
            const double r1 = residual(x + delta);
            if (r1 == rx) continue;
            const double xn = x + delta * rx / (rx - r1);
            const double rn = residual(xn);
            if (rn == 0.0) {
                x = xn;
                return;
            }
            if (std::fabs(rn) < std::fabs(rx)) {
                x = xn;
                rx = rn;
                if (std::fabs(rx) <= tol) return;
            }
        }
        if (x == before) return;
    }
}

}  // namespace

namespace detail {

bool IsVelocityBelowMax(double v, double vmax) {
    return v <= vmax + kVelocityAbsTol ||
           (v != INFINITY && vmax != -INFINITY && v <= vmax + kVelocityRelTol * std::fabs(v + vmax));
}

bool IsVelocityAboveMin(double v, double vmin) {
    return v >= vmin - kVelocityAbsTol ||
           (v != -INFINITY && vmin != INFINITY && v >= vmin - kVelocityRelTol * std::fabs(v + vmin));
}

}  // namespace detail

using detail::IsVelocityAboveMin;
using detail::IsVelocityBelowMax;

bool SolveSingleJerkPhase(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box) {
    const PhaseRecord E = buf.EndRecord();
    const double j = box.jmax;
    const double dx = T.position - E.position;
    const double ex = (std::fabs(T.position) + std::fabs(E.position)) * kEps;
    const double ev = std::fabs(T.velocity) * kEps;
    const double ea = std::fabs(T.acceleration) * kEps;
    const double cv[3] = {j / 2.0, E.acceleration, E.velocity};
    const double cx[4] = {j / 6.0, E.acceleration / 2.0, E.velocity, 0.0};
    const double ca[2] = {j, E.acceleration};

    const double t = (T.acceleration - E.acceleration) / j;
    if (t < 0.0) return false;
    // The position only once the velocity did not settle it.
    const bool accNearlyEqual = IsNearlyEqual(E.acceleration, T.acceleration, kAccEqualRelTol, 0.0);
    const Bounded pv = Horner(cv, 2, t, 0.0);
    if (!MatchesWithinRounding(pv.value, T.velocity, pv.bound, ev, kCoarseMatch) && !accNearlyEqual) return false;
    const Bounded px = Horner(cx, 3, t, 0.0);
    if (!MatchesWithinRounding(px.value, dx, px.bound, ex, kCoarseMatch) && !accNearlyEqual) return false;
    if (MatchesWithinRounding(pv.value, T.velocity, pv.bound, ev, kFineMatch) &&
        MatchesWithinRounding(px.value, dx, px.bound, ex, kFineMatch)) {
        AppendClosingPhase(buf, t, j, T);
        FinishAt(buf, T);
        return true;
    }
    if (T.acceleration == 0.0 && E.acceleration == 0.0) return false;
    if (T.acceleration != E.acceleration &&
        (std::fabs(E.acceleration * kEps) + std::fabs(T.acceleration * kEps)) /
                std::fabs(T.acceleration - E.acceleration) <
            kAccInformationRatio)
        return false;

    double found = -1.0;
    double roots[3];
    uint32_t n = CubicRealRoots(E.velocity - T.velocity, E.acceleration, j / 2.0, 0.0, 0.0, true, true, roots);
    for (uint32_t i = 0; i < n && found < 0.0; ++i) {
        const double r = roots[i];
        if (!(r > 0.0)) continue;
        const Bounded pa = Horner(ca, 1, r, 0.0);
        const Bounded p = Horner(cx, 3, r, 0.0);
        if (MatchesWithinRounding(pa.value, T.acceleration, pa.bound, ea, kFineMatch) &&
            MatchesWithinRounding(p.value, dx, p.bound, ex, kFineMatch))
            found = r;
    }
    if (found < 0.0) {
        n = CubicRealRoots(E.position - T.position, E.velocity, E.acceleration / 2.0, j / 6.0, 0.0, true, true, roots);
        for (uint32_t i = 0; i < n && found < 0.0; ++i) {
            const double r = roots[i];
            if (!(r > 0.0)) continue;
            const Bounded pa = Horner(ca, 1, r, 0.0);
            const Bounded p = Horner(cv, 2, r, 0.0);
            if (MatchesWithinRounding(pa.value, T.acceleration, pa.bound, ea, kFineMatch) &&
                MatchesWithinRounding(p.value, T.velocity, p.bound, ev, kFineMatch))
                found = r;
        }
    }
    if (found < 0.0) return false;
    AppendClosingPhase(buf, found, j, T);
    FinishAt(buf, T);
    return true;
}

namespace {

// Durations of the two phases (jerks s then r) that a total duration D
// implies through the acceleration condition.
struct TwoPhaseSplit {
    double t1;
    double t2;
};

TwoPhaseSplit SplitTwoPhases(double D, double aE, double aT, double s, double r) {
    const double t1 = (aE - aT + r * D) / (r - s);
    return {t1, D - t1};
}

// Forward from E through t1 against backward from T through t2, one
// quantity at a time: most roots fail on the first one compared.
struct TwoPhaseComparison {
    Bounded forward, backward;
};

TwoPhaseComparison ComparePositions(const PhaseRecord& E, const MotionState1D& T, double s, double r,
                                    const TwoPhaseSplit& sp) {
    const double cxf[4] = {s / 6.0, E.acceleration / 2.0, E.velocity, 0.0};
    const double cxb[4] = {-r / 6.0, T.acceleration / 2.0, -T.velocity, T.position - E.position};
    return {Horner(cxf, 3, sp.t1, 0.0), Horner(cxb, 3, sp.t2, 0.0)};
}

TwoPhaseComparison CompareVelocities(const PhaseRecord& E, const MotionState1D& T, double s, double r,
                                     const TwoPhaseSplit& sp) {
    const double cvf[3] = {s / 2.0, E.acceleration, E.velocity};
    const double cvb[3] = {r / 2.0, -T.acceleration, T.velocity};
    return {Horner(cvf, 2, sp.t1, 0.0), Horner(cvb, 2, sp.t2, 0.0)};
}

TwoPhaseComparison CompareAccelerations(const PhaseRecord& E, const MotionState1D& T, double s, double r,
                                        const TwoPhaseSplit& sp) {
    const double caf[2] = {s, E.acceleration};
    const double cab[2] = {-r, T.acceleration};
    return {Horner(caf, 1, sp.t1, 0.0), Horner(cab, 1, sp.t2, 0.0)};
}

bool Matches(const TwoPhaseComparison& c, double ey, double k) {
    return MatchesWithinRounding(c.forward.value, c.backward.value, c.forward.bound + c.backward.bound, ey, k);
}

bool UsableDurationRoot(const ComplexRoot& z) { return !(z.im < 0.0 || z.re < kRootRealToImag * z.im || z.re <= 0.0); }

bool AppendTwoPhases(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box, double s, double r,
                     const TwoPhaseSplit& sp, uint32_t b0) {
    buf.AppendPhaseByJerk(sp.t1, s, false);
    if (!AccelerationInBox(buf, box)) {
        *buf.count = b0;
        return false;
    }
    AppendClosingPhase(buf, sp.t2, r, T);
    FinishAt(buf, T);
    return true;
}

}  // namespace

// To rest (vT = aT = 0) in a box of jerks -J and J. Rising, the two-jerk
// pattern peaks at p = aE + J t1 = J t2, the forward velocity at the junction
// is vE + (p^2 - aE^2) / 2J and the backward one -q^2 / 2J with q = J t2, so
// they differ by ((p^2 + q^2) / 2 - R) / J with R = aE^2 / 2 - J vE; the
// single jerk phase misses the velocity by R / J. The checks compare these
// within their rounding bounds (a few ulps of S / J, S = J |vE| + aE^2, and
// of p^2 / J) and 5e-13 of them.
// R < -1e-6 S: the difference is > 1e-6 S / J for every t1, t2, so no
// position root meets the velocity and the single phase misses it.
// R > A^2 + 1e-6 (S + A^2), A the top of the box test: a position root that
// meets the velocity peaks at p^2 = R up to that rounding (t1 and t2 come
// from one duration, so p = q up to an ulp of it), above A, and fails the
// box test; the velocity roots are D = (-aE +- 2 sqrt(R)) / J, two real ones
// (the discriminant R is far from 0) whose rounding is a few ulps of
// sqrt(R) / J, and with R >= aE^2 no polish (which only a near cancellation
// of -aE and 2 sqrt(R) makes): the - root has q < 0, so t2 < 0, the + root
// peaks at sqrt(R) > A. Neither try can plan.
RisingTries RisingTriesThatMayPlan(const MotionState1D& E, const MotionState1D& T, const LimitBox& box) {
    const double J = box.jmax, aE = E.acceleration, vE = E.velocity;
    if (!(T.velocity == 0.0 && T.acceleration == 0.0 && box.jmin == -J && J > 0.0 && box.amax > 0.0))
        return RisingTries::All;
    const double R = aE * aE / 2.0 - J * vE;
    const double S = J * std::fabs(vE) + aE * aE;
    if (!(S < INFINITY)) return RisingTries::All;
    if (R < -1e-6 * S) return RisingTries::VelocityRootsOnly;
    const double A = box.amax * (1.0 + 1e-9) + 1e-9;
    if (A * A < INFINITY && R > A * A + 1e-6 * (S + A * A) && R >= aE * aE) return RisingTries::None;
    return RisingTries::All;
}

bool SolveTwoJerkPhases(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box, bool rising,
                        bool positionRoots) {
    const uint32_t b0 = buf.Count();
    const PhaseRecord E = buf.EndRecord();
    const double s = rising ? box.jmax : box.jmin;
    const double r = rising ? box.jmin : box.jmax;
    const double aE = E.acceleration, aT = T.acceleration, vE = E.velocity, vT = T.velocity;
    const double ex = (std::fabs(T.position) + std::fabs(E.position)) * kEps;

    ComplexRoot roots[4];
    uint32_t n = CubicComplexRoots(2.0 * (r - s) * (vE - vT) + (aT - aE) * (aT - aE), 2.0 * (aE * r - s * aT),
                                   r * s, 0.0, 0.0, true, roots);
    bool near = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!UsableDurationRoot(roots[i])) continue;
        const TwoPhaseSplit sp = SplitTwoPhases(roots[i].re, aE, aT, s, r);
        if (!(sp.t1 > 0.0 && sp.t2 > 0.0)) continue;
        const TwoPhaseComparison x = ComparePositions(E, T, s, r, sp);
        if (Matches(x, ex, kNearMatch)) near = true;
        if (!Matches(x, ex, kFineMatch)) continue;
        if (roots[i].im > 0.0 &&
            !(Matches(CompareAccelerations(E, T, s, r, sp), 0.0, kComplexMatch) && Matches(x, ex, kComplexMatch)))
            continue;
        if (AppendTwoPhases(buf, T, box, s, r, sp, b0)) return true;
    }
    if (!near) {
        const double dv = vT - vE;
        const double rel = (std::fabs(vT * kEps) + std::fabs(vE * kEps)) / std::fabs(dv);
        if (rel < kVelocitySignificance || (vT == 0.0 && vE == 0.0)) {
            const double g = 2.0 * s * r * (vE - vT) + (s * aT * aT - r * aE * aE);
            const double gamma = (std::fabs(vT * kEps) + std::fabs(vE * kEps)) * std::fabs(2.0 * s * r) +
                                 std::fabs(s * aT * aT * kEps) + std::fabs(r * aE * aE * kEps);
            if (gamma / std::fabs(g) < kNegligibleDiscriminant || (g == 0.0 && gamma == 0.0)) return false;
        }
    }
    if (!positionRoots) return false;
    const double rs2 = (r - s) * (r - s);
    const double c3 = (r - 2.0 * s) * s * r;
    const double c2 = 3.0 * ((r - 2.0 * s) * aE * r + s * s * aT);
    const double c1 = -3.0 * ((aT - aE) * (aT - aE) * s - 2.0 * rs2 * vE);
    const double c0 = 6.0 * rs2 * (E.position - T.position) + (aT - aE) * (aT - aE) * (aT - aE);
    n = CubicComplexRoots(c0, c1, c2, c3, 0.0, true, roots);
    for (uint32_t i = 0; i < n; ++i) {
        if (!UsableDurationRoot(roots[i])) continue;
        const TwoPhaseSplit sp = SplitTwoPhases(roots[i].re, aE, aT, s, r);
        if (!(sp.t1 > 0.0 && sp.t2 > 0.0)) continue;
        if (!Matches(CompareVelocities(E, T, s, r, sp), 0.0, kFineMatch)) continue;
        if (roots[i].im > 0.0 && !(Matches(CompareAccelerations(E, T, s, r, sp), 0.0, kComplexMatch) &&
                                   Matches(ComparePositions(E, T, s, r, sp), ex, kComplexMatch)))
            continue;
        if (AppendTwoPhases(buf, T, box, s, r, sp, b0)) return true;
    }
    return false;
}

bool SolveDoublePlateau(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box) {
    const PhaseRecord E = buf.EndRecord();
    const double amax = box.amax, amin = box.amin, jmax = box.jmax, jmin = box.jmin;
    const double aT = T.acceleration, vT = T.velocity, xT = T.position;
    const double t1 = (amax - E.acceleration) / jmax;
    const double tf = (amin - amax) / jmin;
    const double t5 = (aT - amin) / jmax;
    if (tf < -kPlateauNegativeTol || t5 < -kPlateauNegativeTol) return false;
    if (aT > 0.0 && !IsVelocityAboveMin(vT - aT * aT / (2.0 * jmax), box.vmin)) return false;
    const double I = E.velocity + E.acceleration * t1 + jmax * t1 * t1 / 2.0;
    const double u = RecordPositionAfter(E, t1, jmax);
    const double w = vT - (aT - jmax / 2.0 * t5) * t5;
    const double B = xT - (vT - (aT / 2.0 - jmax / 6.0 * t5) * t5) * t5;
    const double j2 = jmin * jmin;
    const double da = amax - amin;
    const double c2 = -12.0 * amax * amin * j2;
    const double c1 = 24.0 * j2 * (amax * w - amin * I);
    const double c0 = 24.0 * j2 * ((amin - amax) * (B - u) - (I - w) * (I - w) / 2.0) - da * da * da * da;
    double roots[2];
    const uint32_t n = QuadraticRealRoots(c0, c1, c2, 0.0, true, true, roots);
    for (uint32_t i = 0; i < n; ++i) {
        const double M = roots[i];
        if (!(M >= kPlateauRootFactor * tf)) continue;
        const double N = (amax * M + I - w) / da - tf / 2.0;
        const double O = std::fabs(I) < 1000.0 * std::fabs(I - w) ? -tf / 2.0 - (amin * M + I - w) / da : M - tf - N;
        // M passed the test above, so it is no NaN: a comparison, not the call.
        const double scaled = -kPlateauNegativeTol * M;
        const double tau = scaled > -kPlateauNegativeTol ? scaled : -kPlateauNegativeTol;
        if (O < tau || N < tau) continue;
        if (!IsVelocityBelowMax(amax * O + I - amax * amax / (2.0 * jmin), box.vmax)) continue;
        buf.AppendPhaseToAcceleration(t1, jmax, amax, false);
        buf.AppendPhaseToAcceleration(O, 0.0, amax, false);
        buf.AppendPhaseToAcceleration(tf, jmin, amin, false);
        buf.AppendPhaseToAcceleration(N, 0.0, amin, false);
        AppendClosingPhase(buf, t5, jmax, T);
        FinishAt(buf, T);
        return true;
    }
    return false;
}

bool SolveRisePlateauThenClose(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box,
                               bool skipVelocityCheck) {
    const uint32_t b0 = buf.Count();
    const double aE = buf.EndRecord().acceleration;
    const double t = (box.amax - aE) / box.jmax;
    if (t > 0.0)
        buf.AppendPhaseToAcceleration(t, box.jmax, box.amax, false);
    else
        buf.EndRecord().acceleration = box.amax;
    if (ClosePlateauMove(buf, T, box, skipVelocityCheck)) return true;
    *buf.count = b0;
    // The next pattern starts from E again.
    buf.EndRecord().acceleration = aE;
    return false;
}

void ReversePhasesInTime(PhaseRecord* r, uint32_t b0, uint32_t b1) {
    for (uint32_t i = b0, k = b1 - 1; i < k; ++i, --k) {
        const double j = r[i].jerk;
        r[i].jerk = r[k].jerk;
        r[k].jerk = j;
    }
    for (uint32_t i = b0, k = b1; i < k; ++i, --k) {
        const PhaseRecord a = r[i];
        r[i].velocity = r[k].velocity;
        r[i].acceleration = r[k].acceleration;
        r[i].position = r[k].position;
        r[k].velocity = a.velocity;
        r[k].acceleration = a.acceleration;
        r[k].position = a.position;
    }
    for (uint32_t i = b0; i <= b1; ++i) {
        r[i].acceleration = -r[i].acceleration;
        r[i].position = -r[i].position;
    }
    // t_i = t_b0 + (t_b1 - t_(b0+b1-i)), grouped so that record b0 keeps its
    // time exactly; pairs are exchanged in place.
    const double t0 = r[b0].time, t1 = r[b1].time;
    for (uint32_t i = b0, k = b1; i <= k; ++i, --k) {
        const double ti = r[i].time, tk = r[k].time;
        r[i].time = t0 + (t1 - tk);
        r[k].time = t0 + (t1 - ti);
        if (k == 0) break;
    }
}

bool SolveClosePlateauThenFall(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box) {
    const uint32_t b0 = buf.Count();
    PhaseRecord& start = buf.records[b0];
    const MotionState1D E{start.velocity, start.acceleration, start.position};
    const LimitBox reversed{box.vmin, box.vmax, -box.amax, -box.amin, box.jmin, box.jmax};
    start.velocity = T.velocity;
    start.acceleration = -T.acceleration;
    start.position = -T.position;
    const bool ok = SolveRisePlateauThenClose(buf, {E.velocity, -E.acceleration, -E.position}, reversed, true);
    if (ok) {
        ReversePhasesInTime(buf.records, b0, buf.Count());
    } else {
        *buf.count = b0;
    }
    start.velocity = E.velocity;
    start.acceleration = E.acceleration;
    start.position = E.position;
    return ok;
}

namespace {

struct PlateauStart {
    double v, a, x;
};

struct HoldFallRise {
    double O, H, I;
};

HoldFallRise DurationsFromFall(const PlateauStart& s, const MotionState1D& T, double d, double e, double H) {
    const double c = T.acceleration - s.a;
    const double I = (c - d * H) / e;
    const double O = ((e * I * I - d * H * H) / 2.0 + (T.velocity - s.v) - I * T.acceleration) / s.a - H;
    return {O, H, I};
}

double EndPosition(const PlateauStart& s, const HoldFallRise& p, double d, double e) {
    double x = s.x + s.v * p.O + s.a * p.O * p.O / 2.0;
    double v = s.v + s.a * p.O;
    double a = s.a;
    x += ((d / 6.0 * p.H + a / 2.0) * p.H + v) * p.H;
    v += (d / 2.0 * p.H + a) * p.H;
    a += d * p.H;
    x += ((e / 6.0 * p.I + a / 2.0) * p.I + v) * p.I;
    return x;
}

// Whether the pattern, from s holding at A > 0 with v >= 0, cannot end at
// T (jerk bounds -J and J). Hold O, fall to the lowest acceleration p, close
// at T: the velocity fixes O = (p^2 - P^2) / (J A) with P^2 = (A^2 + aT^2) / 2
// - J (vT - v), so no hold is negative only for |p| >= P, and with aT below
// P the close (p <= aT) leaves p <= -P. Of two such profiles the one of the
// lower p, aligned at T and run backwards, has the lower acceleration at
// every instant, so its velocity is never lower until the other one's start,
// and never below v from there to its own (it rises, then falls to v): it
// covers at least v times the difference in duration more. So the profile
// of p = -P and no hold covers the least; when T lies short of it by more
// than the position tolerance (1e-4, of the distance or of the positions)
// and far beyond the rounding of the roots, no root of the quartic plans.
bool PlateauCloseFallsShort(const PlateauStart& s, const MotionState1D& T, double J, double dx) {
    const double A = s.a, v = s.v, aT = T.acceleration, vT = T.velocity;
    if (!(A > 0.0 && v >= 0.0 && J > 0.0)) return false;
    const double Q = (A * A + aT * aT) / 2.0 - J * (vT - v);
    if (!(Q > 1e-6 * (A * A + aT * aT + J * (std::fabs(vT) + v)))) return false;
    const double P = std::sqrt(Q);
    if (!(aT < 0.999 * P && aT + P >= 0.0)) return false;
    const double H = (A + P) / J, I = (aT + P) / J;
    const double v1 = v + (A - J / 2.0 * H) * H;
    const double least = ((A / 2.0 - J / 6.0 * H) * H + v) * H + ((J / 6.0 * I - P / 2.0) * I + v1) * I;
    const double scale = (v + std::fabs(vT) + (A * A + Q + aT * aT) / J) * (H + I);
    return std::isfinite(scale) && least - dx > 2e-4 * (1.0 + std::fabs(dx) + std::fabs(T.position)) + 1e-6 * scale;
}

// Whether the pattern, from s holding at A > 0 (jerk bounds -J and J),
// cannot reach T. Its checks keep every velocity at most vmax (or vT) and
// the lowest acceleration p at least amin and, below 0, p^2 at most
// J (vmax - vT) + aT^2 / 2 (its peak); its duration O + (A - p) / J +
// (aT - p) / J, with the hold O = (p^2 - Q) / (J A) that the velocity
// fixes, falls as p rises to A, so it is longest at the lowest p. When T
// lies beyond that speed times that duration by more than the position
// tolerance, no root of the quartic plans.
bool PlateauCloseGoesTooFar(const PlateauStart& s, const MotionState1D& T, const LimitBox& box, double dx) {
    const double A = s.a, J = box.jmax, aT = T.acceleration, vT = T.velocity;
    const double fastest = (vT > box.vmax ? vT : box.vmax) * (1.0 + 1e-9) + 1e-9;
    if (!(A > 0.0 && J > 0.0 && fastest > 0.0 && box.amin < 0.0)) return false;
    const double Q = (A * A + aT * aT) / 2.0 - J * (vT - s.v);
    double low = box.amin * (1.0 + 1e-9) - 1e-9;
    const double peak = J * (fastest - vT) + aT * aT / 2.0;
    if (peak < low * low) low = -std::sqrt(peak > 0.0 ? peak : 0.0);
    const double longest = (low * low - Q) / (J * A) + (A + aT - 2.0 * low) / J;
    const double farthest = fastest * longest;
    return std::isfinite(farthest) &&
           dx > farthest * (1.0 + 1e-6) + 2e-4 * (1.0 + std::fabs(dx) + std::fabs(T.position));
}

}  // namespace

bool ClosePlateauMove(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box, bool skipVelocityCheck) {
    if (SolveHoldAndFall(buf, T, box)) return true;
    if (SolveTwoJerkPhases(buf, T, box, false)) return true;
    const uint32_t b0 = buf.Count();
    const PhaseRecord E = buf.EndRecord();
    const PlateauStart s{E.velocity, E.acceleration, E.position};
    const double d = box.jmin, e = box.jmax, A = s.a;
    const double c = T.acceleration - A;
    const double dv = T.velocity - s.v, dx = T.position - s.x;
    if (d == -e && (PlateauCloseFallsShort(s, T, e, dx) || PlateauCloseGoesTooFar(s, T, box, dx))) return false;
    const double ed = e - d;
    const double c4 = -3.0 * d * d * ed * ed;
    const double c3 = -4.0 * d * ed * (e - 2.0 * d) * A;
    const double c2 = 6.0 * d * ed * (2.0 * e * T.velocity - (A + T.acceleration) * c);
    const double c0 = 12.0 * e * (e * (2.0 * A * dx - (s.v + T.velocity) * dv) + c * c * T.velocity) -
                      c * c * c * (3.0 * T.acceleration + A);
    double roots[4];
    const uint32_t n = QuarticRealRootsInWindow(c0, 0.0, c2, c3, c4, 0.0, 0.0, roots);  // H >= 0 only
    for (uint32_t i = 0; i < n; ++i) {
        double H = roots[i];
        if (H < 0.0) continue;
        if (H > 0.0)
            SecantRefine([&](double h) { return EndPosition(s, DurationsFromFall(s, T, d, e, h), d, e) - T.position; },
                         H, kSecantSteps, 3, 0.0);
        HoldFallRise p = DurationsFromFall(s, T, d, e, H);
        if (p.I < 0.0) continue;
        if (p.O > 0.0) {
            const double H0 = p.H, I0 = p.I;
            SecantRefine([&](double o) { return EndPosition(s, {o, H0, I0}, d, e) - T.position; }, p.O,
                         kHoldSecantSteps, 2, kHoldSecantTol);
        }
        if (p.O < 0.0) continue;
        buf.AppendPhaseByJerk(p.O, 0.0, false);
        if (buf.EndRecord().velocity > box.vmax) {
            *buf.count = b0;
            continue;
        }
        if (p.H > 0.0) {
            const PhaseRecord fallStart = buf.EndRecord();
            buf.AppendPhaseByJerk(p.H, d, false);
            const PhaseRecord& end = buf.EndRecord();
            if (!AccelerationInBox(buf, box) || !IsVelocityBelowMax(end.velocity, box.vmax) ||
                (end.acceleration < 0.0 &&
                 !IsVelocityBelowMax(fallStart.velocity - fallStart.acceleration * fallStart.acceleration / (2.0 * d),
                                     box.vmax))) {
                *buf.count = b0;
                continue;
            }
        }
        AppendClosingPhase(buf, p.I, e, T);
        if (!skipVelocityCheck) {
            const ProfileView view(buf);
            const uint32_t last = buf.Count() > 0 ? buf.Count() - 1 : 0;
            if (view.ExceedsVelocityRange(box.vmin, box.vmax, last, kExtremeTol, kExtremeTol)) {
                *buf.count = b0;
                continue;
            }
        }
        if (IsNearlyEqual(buf.EndRecord().position, T.position, kClosePositionTol,
                          kClosePositionTol * std::fmax(1.0, std::fabs(dx)))) {
            FinishAt(buf, T);
            return true;
        }
        *buf.count = b0;
    }
    return false;
}

bool SolveHoldAndFall(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box) {
    const PhaseRecord E = buf.EndRecord();
    const double A = E.acceleration, jmin = box.jmin;
    const double aT = T.acceleration, vT = T.velocity, xT = T.position;
    const double g = (aT - A) / jmin;
    if (g < 0.0) return false;
    const double vs = vT - (aT - jmin / 2.0 * g) * g;
    const double xs = xT - (vT - (aT / 2.0 - jmin / 6.0 * g) * g) * g;
    if (!IsVelocityBelowMax(vs, box.vmax)) return false;
    double t = (2.0 * jmin * (vT - E.velocity) - (aT + A) * (aT - A)) / (2.0 * A * jmin);
    if (t < 0.0) return false;
    const double holdDistance = (A / 2.0 * t + E.velocity) * t;
    if (!IsNearlyEqual(xs - E.position, holdDistance, kHoldCoarseRelTol, kHoldCoarseAbsTol)) return false;
    if (!IsNearlyEqual(xs - E.position, holdDistance, kHoldFineTol, kHoldFineTol)) {
        const double q0 = ((2.0 * A + aT) * (aT - A) + 6.0 * jmin * E.velocity) * (aT - A) / (6.0 * jmin * jmin) +
                          E.position - xT;
        const double q1 = (aT - A) * A / jmin + E.velocity;
        double roots[2];
        const uint32_t n = QuadraticRealRoots(q0, q1, A / 2.0, 0.0, true, true, roots);
        bool found = false;
        for (uint32_t i = 0; i < n && !found; ++i) {
            if (roots[i] >= 0.0 && IsNearlyEqual(vs, roots[i] * A + E.velocity, kHoldVelocityTol, kHoldVelocityTol)) {
                t = roots[i];
                found = true;
            }
        }
        if (!found) return false;
    }
    buf.AppendPhase(t, 0.0, A, vs, RecordPositionAfter(E, t, 0.0), false);
    AppendClosingPhase(buf, g, jmin, T);
    FinishAt(buf, T);
    return true;
}

uint32_t ThreeJerkPhaseCandidates(const MotionState1D& E, const MotionState1D& T, double nj, double C,
                                  ThreeJerkPhaseDurations out[4]) {
    const double aE = E.acceleration, aT = T.acceleration, vE = E.velocity, vT = T.velocity;
    const double dx = T.position - E.position;
    const double D = aT - aE;
    const double nu = 1.0 / (C - nj);
    ComplexRoot roots[4];
    uint32_t n;
    const bool shifted = D > 0.0;
    if (shifted) {
        const double c4 = (nj - 2.0 * C) * nj * nu * nu;
        const double c2 = -6.0 * (aT * aT + aE * aE - 2.0 * C * (vE + vT));
        const double c1 = -8.0 * ((aT * aT + aT * aE + aE * aE) * D + 3.0 * C * C * dx - 3.0 * C * (aT * vT - aE * vE));
        const double k0 = (aE + aT) * D - 2.0 * C * (vT - vE);
        const double c0 = -3.0 * k0 * k0;
        n = QuarticComplexRootsInWindow(c0, c1, c2, 0.0, c4, 0.0, D, roots);
    } else {
        const double cn = C * nu;
        const double k = (cn * cn - 1.0) * C * C / 24.0;
        const double c3 = -4.0 * k * D / C;
        const double c2 = aE * aT / 2.0 - (vE + vT) * C / 2.0 + (D * cn / 2.0) * (D * cn / 2.0);
        const double c1 = aT * vE + C * dx - aE * vT - D * D * D * C * nu * nu / 6.0;
        const double c0 = (vT - vE) * (vT - vE) / 2.0 - D * dx + D * D * D * D * nu * nu / 24.0;
        n = QuarticComplexRootsInWindow(c0, c1, c2, c3, k, 0.0, 0.0, roots);
    }
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double J = shifted ? (D + roots[i].re) / C : roots[i].re;
        const double im = shifted ? roots[i].im / C : roots[i].im;
        if (!(J > 0.0) || J < kRootImagToReal * std::fabs(im)) continue;
        const double L = (C * J - D) * nu;
        if (!(L > 0.0)) continue;
        double M = ((C / 2.0 * J + aE) * J - (vT - vE)) / (C * J - D) - L / 2.0;
        double N = J - M - L;
        const double allowance = kAbsorbAllowance * J;
        bool approximate = false;
        if (N < 0.0) {
            if (!(-N < allowance && M + N >= 0.0)) continue;
            M += N;
            N = 0.0;
            approximate = true;
        } else if (std::fabs(im) > kNegligibleImag * J) {
            approximate = true;
        }
        if (M < 0.0) {
            if (!(-M < allowance && N + M >= 0.0)) continue;
            N += M;
            M = 0.0;
            approximate = true;
        } else if (kShortMiddlePhase * J > L) {
            approximate = true;
        }
        out[found++] = {N, L, M, approximate};
    }
    return found;
}

bool SolveThreeJerkPhases(const PhaseBuffer& buf, const MotionState1D& T, const LimitBox& box) {
    const uint32_t b0 = buf.Count();
    const PhaseRecord E = buf.EndRecord();
    const double C = box.jmax, nj = box.jmin;
    const double aT = T.acceleration, vE = E.velocity, vT = T.velocity;
    const double dx = T.position - E.position;
    const double D = aT - E.acceleration;
    ThreeJerkPhaseDurations candidates[4];
    const uint32_t n = ThreeJerkPhaseCandidates({vE, E.acceleration, E.position}, T, nj, C, candidates);
    for (uint32_t i = 0; i < n; ++i) {
        const double N = candidates[i].rise, L = candidates[i].fall, M = candidates[i].close;
        const bool approximate = candidates[i].approximate;
        if (N > 0.0) {
            buf.AppendPhaseByJerk(N, C, false);
            if (!AccelerationInBox(buf, box)) {
                *buf.count = b0;
                continue;
            }
        }
        if (L > 0.0) {
            buf.AppendPhaseByJerk(L, nj, false);
            if (!AccelerationInBox(buf, box)) {
                *buf.count = b0;
                continue;
            }
        }
        if (approximate) {
            buf.AppendPhaseByJerk(M, C, false);
            double maxDx = 0.0, maxDv = 0.0;
            for (uint32_t k = b0 + 1; k <= buf.Count(); ++k) {
                maxDx = std::fmax(maxDx, std::fabs(buf.records[k].position - E.position));
                maxDv = std::fmax(maxDv, std::fabs(buf.records[k].velocity - vE));
            }
            const PhaseRecord& end = buf.EndRecord();
            if (!IsNearlyEqual(end.position - E.position, dx, kThreePhaseEndTol,
                               kThreePhaseEndTol * std::fmax(1.0, maxDx)) ||
                !IsNearlyEqual(end.velocity, vT, kThreePhaseEndTol, kThreePhaseEndTol * std::fmax(1.0, maxDv)) ||
                !IsNearlyEqual(end.acceleration, aT, kThreePhaseEndTol,
                               kThreePhaseEndTol * std::fmax(1.0, std::fabs(D)))) {
                *buf.count = b0;
                continue;
            }
        } else {
            AppendClosingPhase(buf, M, C, T);
        }
        PhaseRecord& end = buf.EndRecord();
        end.position = T.position;
        end.velocity = vT;
        end.acceleration = aT;
        const ProfileView view(buf);
        if (view.ExceedsVelocityRange(box.vmin, box.vmax, b0 + 1, kExtremeTol, kExtremeTol)) {
            *buf.count = b0;
            continue;
        }
        return true;
    }
    return false;
}
