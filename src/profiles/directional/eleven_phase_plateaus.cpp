// Patterns through acceleration plateaus at the directional bounds, their
// time-reversed form, and passages through velocity 0 where the bounds change
// with the direction of motion.
#include <cmath>

#include "profiles/directional/directional_transition.h"
#include "profiles/directional/eleven_phase.h"
#include "profiles/numeric_deps.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/point_to_point_cases.h"
#include "profiles/directional/transition_feasibility.h"

using detail::AppendChecked;
using detail::AppendClosingPhase;
using detail::AtLeastVmin;
using detail::AtMostVmax;
using detail::CheckLastPhase;

namespace {

constexpr double kNegativeDurationTol = 1e-12;
constexpr double kRootFloor = 0.9999999999999;
constexpr double kIvsWRatio = 1000.0;
constexpr double kPlateauRangeTol = 1e-10;
constexpr double kCloseRelTol = 1e-4;
constexpr double kCloseAbsTol = 1e-4;
constexpr double kHoldCoarseRel = 0.001;
constexpr double kHoldCoarseAbs = 1e-8;
constexpr double kHoldFineTol = 1e-10;
constexpr double kHoldVelocityTol = 1e-12;
constexpr int kSecantPasses = 3;
constexpr double kSecantSteps[3] = {1e-6, 1e-10, 1e-13};

// Only the phase count goes back to b0. If an attempt has overwritten fields of the record at b0,
// it must restore them itself.
void UndoPlateaus(const PhaseBuffer& b, uint32_t b0) { *b.count = b0; }

// Replaces the integrated end position by the target's, so the rounding left by the solver is not
// carried into phases appended later.
bool FinishPlateaus(const PhaseBuffer& b, const MotionState1D& t) {
    b.EndRecord().position = t.position;
    return true;
}

// The upper plateau of a rise with jmax from E: the backward bound when the
// rise still ends in backward motion, else the forward one below vmax.
bool UpperPlateau(const PhaseRecord& E, const DirectionalLimitBox& box, double& h) {
    const double aE = E.acceleration;
    // A ramp with jerk j from acceleration a to h changes velocity by (h*h - a*a) / (2j). With v =
    // -5, a = 0, jmax = 1 and amaxBackward = 2 the rise ends at -5 + 2 = -3, still backward, so h
    // = 2.
    if (aE <= box.amaxBackward &&
        E.velocity + (box.amaxBackward * box.amaxBackward - aE * aE) / (2.0 * box.jmax) < 0.0) {
        h = box.amaxBackward;
        return true;
    }
    if (aE <= box.amaxForward) {
        const double w = E.velocity + (box.amaxForward * box.amaxForward - aE * aE) / (2.0 * box.jmax);
        if (0.0 <= w && w < box.vmax) {
            h = box.amaxForward;
            return true;
        }
    }
    return false;
}

// Secant refinement of a duration on a residual: passes of three steps of
// decreasing relative size; a pass that changes nothing ends it.
template <typename Residual>
double Refine(double x, Residual r) {
    double rx = r(x);
    if (rx == 0.0) return x;
    for (int pass = 0; pass < kSecantPasses; ++pass) {
        const double before = x;
        for (double step : kSecantSteps) {
            // The step is relative to x, so a duration of 0 could not move; callers refine
            // positive values only.
            const double d = x * step;
            const double r1 = r(x + d);
            if (r1 == rx) continue;
            // For r(x) = 2x - 6 at x = 1, rx = -4 and rx - r1 = -2d, which gives xn = 1 + 2 = 3,
            // the root.
            const double xn = x + d * rx / (rx - r1);
            const double rn = r(xn);
            if (rn == 0.0) return xn;
            if (std::fabs(rn) < std::fabs(rx)) {
                x = xn;
                rx = rn;
            }
        }
        if (x == before) break;
    }
    return x;
}

double EndPosition(const PhaseRecord& s, double o, double h, double i, double d, double e) {
    // Hold at the plateau, fall with d, rise with e.
    const double a0 = s.acceleration;
    double v = s.velocity + a0 * o;
    double x = s.position + (s.velocity + a0 * o / 2.0) * o;
    x += ((d / 6.0 * h + a0 / 2.0) * h + v) * h;
    v += (d / 2.0 * h + a0) * h;
    const double a1 = a0 + d * h;
    x += ((e / 6.0 * i + a1 / 2.0) * i + v) * i;
    return x;
}

}  // namespace

// Builds rise to h, hold, fall to m, hold, rise to the target acceleration. The three ramp times
// follow from the accelerations alone; the two holds are the unknowns that velocity and position
// have to fix.
bool TryDoublePlateau(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double jx = box.jmax, jn = box.jmin;
    const double aT = T.acceleration, vT = T.velocity;
    double h;
    if (!UpperPlateau(E, box, h)) return false;
    double m;
    // The lower plateau is chosen from the target's side: the tested velocity is the one the final
    // jmax rise must have when it leaves m.
    if (aT >= box.aminBackward && vT + (box.aminBackward * box.aminBackward - aT * aT) / (2.0 * jx) < 0.0) {
        m = box.aminBackward;
    } else if (aT >= box.aminForward) {
        const double w = vT + (box.aminForward * box.aminForward - aT * aT) / (2.0 * jx);
        if (!(w >= 0.0 && w > box.vmin)) return false;
        m = box.aminForward;
    } else {
        return false;
    }
    const double t1 = (h - E.acceleration) / jx;
    const double tf = (m - h) / jn;
    const double t5 = (aT - m) / jx;
    if (tf < -kNegativeDurationTol || t5 < -kNegativeDurationTol) return false;
    // A final rise that crosses acceleration 0 has its lowest velocity there, not at an end. For
    // vT = 1, aT = 2, jmax = 1 that is 1 - 4/2 = -1.
    if (aT > 0.0 && !AtLeastVmin(vT - aT * aT / (2.0 * jx), box.vmin)) return false;

    const double I = (jx / 2.0 * t1 + E.acceleration) * t1 + E.velocity;
    const double u = ((jx / 6.0 * t1 + E.acceleration / 2.0) * t1 + E.velocity) * t1 + E.position;
    const double w = vT - (aT - jx / 2.0 * t5) * t5;
    const double B = T.position - (vT - (aT / 2.0 - jx / 6.0 * t5) * t5) * t5;
    const double jn2 = jn * jn;
    const double hm = h - m;
    // The unknown M is the time between those two points, O + tf + N. Eliminating the holds
    // through the velocity condition leaves a quadratic from position, whose leading term vanishes
    // when either plateau is 0.
    const double c2 = -12.0 * h * m * jn2;
    const double c1 = 24.0 * jn2 * (h * w - m * I);
    const double c0 = 24.0 * jn2 * ((B - u) * (m - h) - (I - w) * (I - w) / 2.0) - hm * hm * hm * hm;
    double roots[2];
    const uint32_t n = QuadraticRealRoots(c0, c1, c2, 0.0, true, true, roots);
    for (uint32_t k = 0; k < n; ++k) {
        const double M = roots[k];
        if (!(M >= kRootFloor * tf)) continue;
        const double N = (h * M + I - w) / hm - tf / 2.0;
        const double O = std::fabs(I) < kIvsWRatio * std::fabs(I - w) ? -tf / 2.0 - (m * M + I - w) / hm : M - tf - N;
        // The slack tightens for short stretches: M = 0.01 gives -1e-14, while from M = 1 upward
        // it stays at -1e-12.
        const double tau = std::fmax(-kNegativeDurationTol, -kNegativeDurationTol * M);
        if (O < tau || N < tau) continue;
        // Velocity peaks where the fall crosses acceleration 0, not at the end of the hold, so the
        // part gained during the fall is added.
        if (!AtMostVmax(h * O + I - h * h / (2.0 * jn), box.vmax)) continue;
        bool ok = true;
        auto toAcceleration = [&](double d, double j, double a) {
            if (!ok || !(d > 0.0)) return;
            b.AppendPhaseToAcceleration(d, j, a, false);
            ok = CheckLastPhase(b, box);
        };
        toAcceleration(t1, jx, h);
        toAcceleration(O, 0.0, h);
        toAcceleration(tf, jn, m);
        toAcceleration(N, 0.0, m);
        if (ok && AppendClosingPhase(b, t5, jx, aT, vT, box)) return FinishPlateaus(b, T);
        UndoPlateaus(b, b0);
    }
    return false;
}

bool TryRisePlateauThenClose(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box,
                             bool skipVelocityCheck) {
    const uint32_t b0 = b.Count();
    PhaseRecord& E = b.EndRecord();
    double h;
    if (!UpperPlateau(E, box, h)) return false;
    const double aE = E.acceleration;
    const double t = (h - aE) / box.jmax;
    if (t > 0.0)
        b.AppendPhaseToAcceleration(t, box.jmax, h, false);
    else
        E.acceleration = h;
    if (ClosePlateau(b, T, box, skipVelocityCheck)) return true;
    UndoPlateaus(b, b0);
    // The start record may have had its acceleration replaced by h, which resetting the count does
    // not revert, and the caller may try another pattern from it.
    b.records[b0].acceleration = aE;
    return false;
}

// Solves the mirrored problem from target to start with TryRisePlateauThenClose, then turns the
// phases round. The start record holds the mirrored target meanwhile, so it is put back on success
// and on failure.
bool TryClosePlateauThenFall(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    PhaseRecord& e0 = b.records[b0];
    const PhaseRecord E = e0;
    // With time reversed and position negated, velocity and jerk keep their sign while
    // acceleration flips. Forward acceleration bounds of [-4, 2] therefore become [-2, 4], and the
    // velocity and jerk bounds stay as they are.
    const DirectionalLimitBox rev{box.vmin, box.vmax, -box.amaxForward, -box.aminForward, -box.amaxBackward,
                                  -box.aminBackward, box.jmin, box.jmax};
    e0.velocity = T.velocity;
    e0.acceleration = -T.acceleration;
    e0.position = -T.position;
    const bool ok = TryRisePlateauThenClose(b, {E.velocity, -E.acceleration, -E.position}, rev, true);
    if (ok) {
        const uint32_t b1 = b.Count();
        ReversePhasesInTime(b.records, b0, b1);
        PhaseRecord* r = b.records;
        r[b1].jerk = 0.0;
    }
    e0.velocity = E.velocity;
    e0.acceleration = E.acceleration;
    e0.position = E.position;
    return ok;
}

// The hold time is the only unknown but must satisfy both velocity and position, so this pattern
// fits only special targets.
bool TryHoldThenFall(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double A = E.acceleration, jn = box.jmin;
    const double aT = T.acceleration, vT = T.velocity;
    const double g = (aT - A) / jn;
    if (!(g >= 0.0)) return false;
    const double vs = vT - (aT - jn / 2.0 * g) * g;
    const double xs = T.position - (vT - (aT / 2.0 - jn / 6.0 * g) * g) * g;
    if (!AtMostVmax(vs, box.vmax)) return false;
    auto append = [&](double t) {
        if (AppendClosingPhase(b, t, 0.0, A, vs, box) && AppendClosingPhase(b, g, jn, aT, vT, box))
            return FinishPlateaus(b, T);
        UndoPlateaus(b, b0);
        return false;
    };
    // Hold time from velocity alone. With A = 2, aT = 0, jmin = -1, start velocity 0 and vT = 6,
    // the fall adds 2, so vs = 4 and t = -8 / -4 = 2. A = 0 gives infinity or NaN, which the next
    // line rejects.
    const double t = (2.0 * jn * (vT - E.velocity) - (aT + A) * (aT - A)) / (2.0 * A * jn);
    if (!(t >= 0.0) || !IsFiniteValue(t)) return false;
    const double run = (A / 2.0 * t + E.velocity) * t;
    if (!IsNearlyEqual(xs - E.position, run, kHoldCoarseRel, kHoldCoarseAbs)) return false;
    if (IsNearlyEqual(xs - E.position, run, kHoldFineTol, kHoldFineTol) && append(t)) return true;
    const double c = aT - A;
    double roots[2];
    // The position is close but not exact, so the hold is solved from the position equation
    // instead; a root counts only if it also reproduces vs.
    const uint32_t n = QuadraticRealRoots(
        ((2.0 * A + aT) * c + 6.0 * jn * E.velocity) * c / (6.0 * jn * jn) + E.position - T.position,
        c * A / jn + E.velocity, A / 2.0, 0.0, true, true, roots);
    for (uint32_t k = 0; k < n; ++k) {
        const double r = roots[k];
        if (!(r >= 0.0) || !IsNearlyEqual(vs, r * A + E.velocity, kHoldVelocityTol, kHoldVelocityTol)) continue;
        if (append(r)) return true;
    }
    return false;
}

bool ClosePlateau(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box,
                  bool skipVelocityCheck) {
    if (TryHoldThenFall(b, T, box)) return true;
    if (TryTwoJerkPhases(b, T, box, false)) return true;
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double d = box.jmin, e = box.jmax;
    const double A = E.acceleration, aT = T.acceleration, vT = T.velocity;
    const double c = aT - A;
    const double dv = vT - E.velocity, dx = T.position - E.position;
    const double ed = e - d;
    const double c4 = -3.0 * d * d * ed * ed;
    const double c3 = -4.0 * d * ed * (e - 2.0 * d) * A;
    const double c2 = 6.0 * d * ed * (2.0 * e * vT - (A + aT) * c);
    const double c0 = 12.0 * e * (e * (2.0 * A * dx - (E.velocity + vT) * dv) + c * c * vT) - c * c * c * (3.0 * aT + A);
    auto riseOf = [&](double H) { return (c - d * H) / e; };
    auto holdOf = [&](double H, double I) { return ((e * I * I - d * H * H) / 2.0 + dv - I * aT) / A - H; };
    double roots[4];
    const uint32_t n = QuarticRealRoots(c0, 0.0, c2, c3, c4, 0.0, roots);
    for (uint32_t k = 0; k < n; ++k) {
        double H = roots[k];
        if (H < 0.0) continue;
        if (H > 0.0)
            H = Refine(H, [&](double h) {
                const double I = riseOf(h);
                return EndPosition(E, holdOf(h, I), h, I, d, e) - T.position;
            });
        const double I = riseOf(H);
        if (I < 0.0) continue;
        double O = holdOf(H, I);
        if (O > 0.0) O = Refine(O, [&](double o) { return EndPosition(E, o, H, I, d, e) - T.position; });
        if (!(O >= 0.0)) continue;  // also a plateau at acceleration 0, which has no hold duration
        if (O > 0.0) {
            b.AppendPhaseToAcceleration(O, 0.0, A, false);
            if (!CheckLastPhase(b, box) || b.EndRecord().velocity > box.vmax) {
                UndoPlateaus(b, b0);
                continue;
            }
        }
        if (H > 0.0) {
            const PhaseRecord fallStart = b.EndRecord();
            b.AppendPhaseByJerk(H, d, false);
            const PhaseRecord& f = b.EndRecord();
            // If the fall goes below acceleration 0, the peak velocity can lie inside the phase:
            // from v = 3, a = 2 with jmin = -1 it is 3 + 4/2 = 5, so checking the end alone would
            // miss it.
            if (!CheckLastPhase(b, box) || !AtMostVmax(f.velocity, box.vmax) ||
                (f.acceleration < 0.0 &&
                 !AtMostVmax(fallStart.velocity - fallStart.acceleration * fallStart.acceleration / (2.0 * d),
                             box.vmax))) {
                UndoPlateaus(b, b0);
                continue;
            }
        }
        if (!AppendClosingPhase(b, I, e, aT, vT, box)) {
            UndoPlateaus(b, b0);
            continue;
        }
        // Count() is unsigned; the test against 0 keeps Count() - 1, the index of the last phase,
        // from wrapping.
        if (!skipVelocityCheck && b.Count() > 0 &&
            ProfileView(b).ExceedsVelocityRange(box.vmin, box.vmax, b.Count() - 1, kPlateauRangeTol, kPlateauRangeTol)) {
            UndoPlateaus(b, b0);
            continue;
        }
        // The absolute tolerance grows with the distance: a dx of 50 allows 5e-3.
        if (IsNearlyEqual(b.EndRecord().position, T.position, kCloseRelTol, kCloseAbsTol * std::fmax(1.0, std::fabs(dx))))
            return FinishPlateaus(b, T);
        UndoPlateaus(b, b0);
    }
    return false;
}

// Tells whether the jmax curve through s has negative velocity at acceleration A. For v = -3, a =
// 0, A = 2, jmax = 1 it is -3 + 2 = -1, so a lead is needed; v = -1 gives +1 and needs none.
bool NeedsZeroVelocityLead(const MotionState1D& s, const DirectionalLimitBox& box, LeadSide side) {
    const double v = s.velocity, a = s.acceleration;
    const bool inForward = box.aminForward <= a && a <= box.amaxForward;
    double A;
    if (side == LeadSide::Start) {
        A = std::fmin(box.amaxForward, box.amaxBackward);
        if (a >= A && v >= 0.0 && inForward) return false;
    } else {
        // The middle move is planned with the forward bounds only, so a target acceleration
        // outside them needs a lead of its own.
        if (!inForward) return true;
        A = std::fmax(box.aminForward, box.aminBackward);
        if (a <= A && v >= 0.0) return false;
    }
    return a * a - A * A > 2.0 * v * box.jmax;
}

// Splits the motion at velocity 0 into an optional lead in, a point-to-point core and an optional
// lead out. The core comes last because it joins the end of one lead to the start of the other,
// and b is written only once the core has passed its checks.
bool TryZeroVelocityLeads(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const MotionState1D E = b.EndMotionState();
    FivePhaseProfile in, out;
    const PhaseBuffer li = in.Buffer(), lo = out.Buffer();
    if (NeedsZeroVelocityLead(E, box, LeadSide::Start)) {
        if (!PlanDirectionalVelocityTransition(li, E, {0.0, std::fmin(box.amaxForward, box.amaxBackward), 0.0}, box))
            return false;
    } else {
        li.Reset(E);
        li.records[0].time = b.EndRecord().time;
    }
    if (NeedsZeroVelocityLead(T, box, LeadSide::Target)) {
        if (!PlanDirectionalVelocityTransition(lo, {0.0, std::fmax(box.aminForward, box.aminBackward), 0.0}, T, box))
            return false;
        // The lead out was planned from position 0 and is moved to end on the target: with the
        // target at 10 and a displacement of 3 it starts at 7. The loop includes the end record.
        const double shift = T.position - (out.GetEndPosition() - out.GetStartPosition());
        for (uint32_t i = 0; i <= lo.Count(); ++i) lo.records[i].position += shift;
    } else {
        lo.Reset(T);
    }
    SevenPhaseProfile core;
    const PhaseBuffer cb = core.Buffer();
    const LimitBox forward{box.vmin, box.vmax, box.aminForward, box.amaxForward, box.jmin, box.jmax};
    // The core knows only the forward acceleration bounds, so it is tested again against the
    // directional ones in case it moves backward.
    if (!PlanPointToPointMove(cb, in.GetEndState(), out.GetStartState(), forward) ||
        !CheckTransitionChainFeasible(cb, box, PlannerTolerance) || HasUnsaturatedPhase(cb, box, PlannerTolerance) ||
        core.ExceedsVelocityRange(box.vmin, box.vmax, 0, kPlateauRangeTol, kPlateauRangeTol))
        return false;
    (void)b0;
    if (!b.CopyFrom(li)) return false;
    return b.AppendProfile(kAppendAbsolute, cb) && b.AppendProfile(kAppendAbsolute, lo);
}

// Brings the motion to velocity 0 at an acceleration allowed in both directions, then tries four
// patterns from there and keeps the fastest. Each attempt must start from the bare prefix.
bool TryZeroVelocityPrefix(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const MotionState1D E = b.EndMotionState();
    FivePhaseProfile prefix;
    const PhaseBuffer p = prefix.Buffer();
    if (!PlanDirectionalVelocityTransition(p, E, {0.0, std::fmin(box.amaxForward, box.amaxBackward), 0.0}, box))
        return false;
    BestPlanStore store;
    if (!b.CopyFrom(p)) return false;
    const uint32_t np = b.Count();
    if (TryRisePlateauThenClose(b, T, box, false)) KeepFasterPlan(b, store);
    // A successful rise attempt can leave the prefix's end record with a changed acceleration, so
    // the prefix is copied again instead of only resetting the count.
    b.CopyFrom(p);
    if (TryClosePlateauThenFall(b, T, box)) KeepFasterPlan(b, store);
    *b.count = np;
    if (TryDoublePlateau(b, T, box)) KeepFasterPlan(b, store);
    *b.count = np;
    if (TryThreeJerkPhases(b, T, box)) KeepFasterPlan(b, store);
    if (!store.valid) {
        UndoPlateaus(b, b0);
        return false;
    }
    return CopyStoreInto(b, store);
}

// Mirror of the prefix case: the patterns aim at S, the start of a fixed suffix that ends on the
// target, so the suffix has to be planned and shifted before any of them runs.
bool TryZeroVelocitySuffix(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    FivePhaseProfile suffix;
    const PhaseBuffer s = suffix.Buffer();
    const double a0 = std::fmax(box.aminForward, box.aminBackward);
    if (!PlanDirectionalVelocityTransition(s, {0.0, a0, 0.0}, T, box)) return false;
    const double shift = T.position - (suffix.GetEndPosition() - suffix.GetStartPosition());
    for (uint32_t i = 0; i <= s.Count(); ++i) s.records[i].position += shift;
    const MotionState1D S{0.0, a0, s.records[0].position};
    BestPlanStore store;
    // The suffix is appended before the comparison, so the store holds complete plans; resetting
    // the count then frees the buffer for the next pattern.
    auto offer = [&] {
        if (b.AppendProfile(kAppendAbsolute, s)) KeepFasterPlan(b, store);
        UndoPlateaus(b, b0);
    };
    if (TryClosePlateauThenFall(b, S, box)) offer();
    if (TryRisePlateauThenClose(b, S, box, false)) offer();
    if (TryDoublePlateau(b, S, box)) offer();
    if (TryThreeJerkPhases(b, S, box)) offer();
    if (!store.valid) return false;
    return CopyStoreInto(b, store);
}
