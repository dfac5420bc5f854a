// Requests for the fixed-duration planner built from profiles of a known
// shape, and the independent checks of its answers. Shapes are integrated
// here, phase by phase, so a request made from one is feasible by
// construction.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "profiles/profile_checks.h"
#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/limits.h"
#include "profiles/profile.h"

namespace fdtest {

struct Phase {
    double jerk;
    double duration;
};

struct Request {
    MotionState1D start;
    MotionState1D target;
    LimitBox limits;
    double duration;
};

inline MotionState1D Advance(const MotionState1D& s, double j, double d) {
    return {s.velocity + s.acceleration * d + j * d * d / 2.0, s.acceleration + j * d,
            s.position + s.velocity * d + s.acceleration * d * d / 2.0 + j * d * d * d / 6.0};
}

// Integrates the phases from `start`; false when a duration is negative or
// the motion leaves the box (interior velocity extremes included) by more
// than `margin`.
inline bool RunShape(const MotionState1D& start, const std::vector<Phase>& phases, const LimitBox& box,
                     MotionState1D& end, double& duration, double margin = 0.0) {
    const auto inside = [&](double v, double a) {
        return v >= box.vmin - margin && v <= box.vmax + margin && a >= box.amin - margin && a <= box.amax + margin;
    };
    MotionState1D s = start;
    duration = 0.0;
    if (!inside(s.velocity, s.acceleration)) return false;
    for (const Phase& p : phases) {
        if (!(p.duration >= 0.0) || !std::isfinite(p.duration)) return false;
        if (p.jerk < box.jmin || p.jerk > box.jmax) return false;
        if (p.jerk != 0.0) {
            const double tau = -s.acceleration / p.jerk;
            if (tau > 0.0 && tau < p.duration && !inside(Advance(s, p.jerk, tau).velocity, 0.0)) return false;
        }
        s = Advance(s, p.jerk, p.duration);
        if (!inside(s.velocity, s.acceleration)) return false;
        duration += p.duration;
    }
    end = s;
    return true;
}

inline Request Reversed(const Request& r) {
    return {{-r.target.velocity, r.target.acceleration, r.target.position},
            {-r.start.velocity, r.start.acceleration, r.start.position},
            ReverseLimitBoxInTime(r.limits),
            r.duration};
}

// The answer to a request: record 0 is the start at time 0, the end record
// the target at the requested duration, every record the integral of the
// one before, and the motion stays inside the box to `limitTol` (scaled by
// the bound's magnitude when above 1).
inline ::testing::AssertionResult IsSoundPlan(const PhaseBuffer& b, const Request& r, double limitTol = 1e-9) {
    const PhaseRecord& r0 = b.records[0];
    if (r0.time != 0.0 || r0.velocity != r.start.velocity || r0.acceleration != r.start.acceleration ||
        r0.position != r.start.position)
        return ::testing::AssertionFailure() << "record 0 is not the start\n" << test::Dump(b);
    const PhaseRecord& e = b.EndRecord();
    const double tol = kFixedDurationTolerance;
    const auto near = [tol](double x, double y) { return std::fabs(x - y) <= tol * std::max(1.0, std::fabs(y)); };
    if (std::fabs(e.time - r.duration) > 1e-12 * std::max(1.0, r.duration))
        return ::testing::AssertionFailure() << "ends at " << e.time << " instead of " << r.duration << "\n"
                                             << test::Dump(b);
    // The planner solves on positions relative to the start, so the distance
    // sets the scale of the position error.
    const double distance = r.target.position - r.start.position;
    if (!near(e.velocity, r.target.velocity) || !near(e.acceleration, r.target.acceleration) ||
        !near(e.position - r.start.position, distance))
        return ::testing::AssertionFailure() << "misses the target (" << r.target.velocity << ", "
                                             << r.target.acceleration << ", " << r.target.position << ")\n"
                                             << test::Dump(b);
    ::testing::AssertionResult chained = test::PhasesChain(b, 1e-12);
    if (!chained) return chained << "\n" << test::Dump(b);
    const LimitBox& L = r.limits;
    const auto slack = [limitTol](double bound) { return limitTol * std::max(1.0, std::fabs(bound)); };
    const auto velocityInside = [&](double v) { return v >= L.vmin - slack(L.vmin) && v <= L.vmax + slack(L.vmax); };
    for (uint32_t i = 0; i <= b.Count(); ++i) {
        const PhaseRecord& k = b.records[i];
        if (!velocityInside(k.velocity) || k.acceleration < L.amin - slack(L.amin) ||
            k.acceleration > L.amax + slack(L.amax))
            return ::testing::AssertionFailure() << "record " << i << " leaves the box\n" << test::Dump(b);
        if (i == b.Count()) break;
        if (k.jerk < L.jmin - slack(L.jmin) || k.jerk > L.jmax + slack(L.jmax))
            return ::testing::AssertionFailure() << "phase " << i << " has jerk " << k.jerk << "\n" << test::Dump(b);
        const double d = b.records[i + 1].time - k.time;
        if (k.jerk != 0.0) {
            const double tau = -k.acceleration / k.jerk;
            if (tau > 0.0 && tau < d && !velocityInside(test::IntegratePhase(k, tau).v))
                return ::testing::AssertionFailure() << "phase " << i << " peaks outside the velocity bounds\n"
                                                     << test::Dump(b);
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- random shapes ---------------------------------------------------------------

class ShapeRandom {
public:
    explicit ShapeRandom(uint64_t seed) : rng_(seed) {}
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    double LogUniform(double lo, double hi) { return std::pow(10.0, Uniform(std::log10(lo), std::log10(hi))); }
    bool Coin() { return Uniform(0.0, 1.0) < 0.5; }
    LimitBox Box() {
        return {-LogUniform(0.3, 3.0), LogUniform(0.3, 3.0), -LogUniform(0.3, 3.0),
                LogUniform(0.3, 3.0), -LogUniform(0.3, 5.0), LogUniform(0.3, 5.0)};
    }
    double VelocityIn(const LimitBox& b) { return Uniform(b.vmin, b.vmax); }
    double AccelerationIn(const LimitBox& b) { return Uniform(b.amin, b.amax); }

private:
    std::mt19937_64 rng_;
};

// The duration of the first of two phases (jerks d then c) that bring the
// acceleration from a0 to zero while the velocity goes from v0 to e; < 0
// when there is none.
inline double RampToVelocity(double v0, double a0, double e, double d, double c) {
    const double qa = c * d - d * d, qb = 2 * a0 * (c - d), qc = -a0 * a0 - 2 * c * (e - v0);
    const double disc = qb * qb - 4 * qa * qc;
    if (qa == 0.0 || disc < 0.0) return -1.0;
    for (double sg : {1.0, -1.0}) {
        const double t1 = (-qb + sg * std::sqrt(disc)) / (2 * qa);
        if (t1 >= 0.0 && -(a0 + d * t1) / c >= 0.0) return t1;
    }
    return -1.0;
}


// The time-optimal change of velocity by dv between two states of zero
// acceleration: ramp, hold at the acceleration bound if it is reached, ramp.
inline std::vector<Phase> OptimalVelocityChange(double dv, const LimitBox& L) {
    const double J1 = dv >= 0 ? L.jmax : L.jmin, J2 = dv >= 0 ? L.jmin : L.jmax;
    const double A = dv >= 0 ? L.amax : L.amin;
    const double ramps = A * A / (2 * J1) - A * A / (2 * J2);
    if (std::fabs(dv) >= std::fabs(ramps)) return {{J1, A / J1}, {0.0, (dv - ramps) / A}, {J2, -A / J2}};
    const double a = (dv >= 0 ? 1.0 : -1.0) * std::sqrt(dv / (1.0 / (2 * J1) - 1.0 / (2 * J2)));
    return {{J1, a / J1}, {J2, -a / J2}};
}

// Shapes by the order of the strategy built for them.
enum ShapeKind : int {
    kLimitJerkThreePhase = 1,
    kTwoPhase = 2,
    kSymmetricThreePhase = 3,
    kAccelerationLimitFourPhase = 4,
    kAccelerationLimitFourPhaseReversed = 5,
    kDoubleAccelerationLimit = 6,
    kTransitionThenCruise = 7,
    kCruiseThenTransition = 8,
    kTouchVelocityLimit = 9,
    kVelocityLimitCruise = 10,
    kAccelerationLimitCruise = 11,
    kAccelerationLimitCruiseReversed = 12,
};

// One random request of the given shape; false when the draw leaves the box
// (the caller draws again).
inline bool DrawShapeRequest(int kind, ShapeRandom& g, Request& out) {
    LimitBox L = g.Box();
    MotionState1D S{g.VelocityIn(L), 0.0, 0.0};
    const double jlo = L.jmin, jhi = L.jmax;
    const auto limitJerk = [&] { return g.Coin() ? jlo : jhi; };
    const auto span = [&] { return g.LogUniform(0.05, 1.5); };
    std::vector<Phase> ph;
    switch (kind) {
        case kLimitJerkThreePhase:
            S.acceleration = g.AccelerationIn(L) * 0.5;
            ph = {{limitJerk(), span()}, {g.Uniform(jlo, jhi), span()}, {limitJerk(), span()}};
            break;
        case kTwoPhase:
            S.acceleration = g.AccelerationIn(L) * 0.5;
            ph = {{g.Uniform(jlo, jhi), span()}, {g.Uniform(jlo, jhi), span()}};
            break;
        case kSymmetricThreePhase: {
            S.acceleration = g.AccelerationIn(L) * 0.5;
            const double T = g.Uniform(0.3, 2.0), s = g.Uniform(T / 2, T);
            const double k = g.Uniform(jlo / 2, jhi / 2), m = std::min(jhi - k, k - jlo), d = g.Uniform(-m, m);
            ph = {{k + d, s - T / 2}, {k - d, T / 2}, {k + d, T - s}};
            break;
        }
        case kAccelerationLimitFourPhase:
        case kAccelerationLimitFourPhaseReversed: {
            const bool up = g.Coin();
            const double J1 = up ? jhi : jlo, A = up ? L.amax : L.amin;
            S.acceleration = A * g.Uniform(-0.5, 0.9);
            ph = {{J1, (A - S.acceleration) / J1}, {0.0, span()}, {g.Uniform(jlo, jhi), span()}, {limitJerk(), span()}};
            break;
        }
        case kDoubleAccelerationLimit: {
            const bool up = g.Coin();
            const double h = up ? jhi : jlo, A1 = up ? L.amax : L.amin, A2 = up ? L.amin : L.amax;
            S.acceleration = A1 * g.Uniform(-0.5, 0.9);
            const double Lm = (A2 - A1) > 0 ? g.Uniform(0.2, 1.0) * jhi : g.Uniform(0.2, 1.0) * jlo;
            const double a1 = g.AccelerationIn(L);
            ph = {{h, (A1 - S.acceleration) / h}, {0.0, span()}, {Lm, (A2 - A1) / Lm}, {0.0, span()}, {h, (a1 - A2) / h}};
            break;
        }
        case kTransitionThenCruise:
        case kCruiseThenTransition: {
            // Cruise at the upper bound; one end is the time-optimal change of
            // velocity, the other a ramp with a computed second jerk.
            const double e = L.vmax, c = g.Uniform(0.2, 0.9) * jlo;
            const double t1 = RampToVelocity(S.velocity, 0.0, e, jhi, c);
            if (t1 < 0.0) return false;
            const double t2 = jhi * t1 / -c;
            if (kind == kTransitionThenCruise) {
                ph = OptimalVelocityChange(e - S.velocity, L);
                ph.push_back({0.0, span()});
                ph.push_back({c, t2});
                ph.push_back({jhi, t1});
            } else {
                ph = {{jhi, t1}, {c, t2}, {0.0, span()}};
                for (const Phase& p : OptimalVelocityChange(g.VelocityIn(L) - e, L)) ph.push_back(p);
            }
            break;
        }
        case kTouchVelocityLimit:
        case kVelocityLimitCruise: {
            const bool upper = g.Coin();
            const double e = upper ? L.vmax : L.vmin;
            S.acceleration = (upper ? L.amax : L.amin) * g.Uniform(0.0, 0.8);
            const double d = kind == kTouchVelocityLimit ? limitJerk() : (S.acceleration >= 0 ? jlo : jhi);
            const double end = kind == kTouchVelocityLimit ? d : -d;
            double c = (upper ? jlo : jhi) * g.Uniform(0.2, 0.9);
            if (kind == kVelocityLimitCruise) {
                // Its start part is searched beyond the single ramp that
                // reaches e: the second jerk is the gentler one.
                const double single = S.acceleration * S.acceleration / (2 * (S.velocity - e));
                c = single * g.Uniform(0.2, 0.9);
            }
            const double t1 = RampToVelocity(S.velocity, S.acceleration, e, d, c);
            if (t1 < 0.0) return false;
            ph = {{d, t1}, {c, -(S.acceleration + d * t1) / c}, {0.0, span()}, {c, span()}, {end, span()}};
            break;
        }
        case kAccelerationLimitCruise:
        case kAccelerationLimitCruiseReversed: {
            const bool up = g.Coin();
            const double J1 = up ? jhi : jlo, A = up ? L.amax : L.amin, J3 = up ? jlo : jhi;
            S.acceleration = A * g.Uniform(-0.5, 0.9);
            const double J5 = limitJerk(), J6 = J5 == jlo ? jhi : jlo;
            ph = {{J1, (A - S.acceleration) / J1}, {0.0, span()}, {J3, -A / J3}, {0.0, span()}, {J5, span()}, {J6, span()}};
            break;
        }
        default:
            return false;
    }
    MotionState1D X;
    double T;
    if (!RunShape(S, ph, L, X, T)) return false;
    S.position = g.Uniform(-5.0, 5.0);
    X.position += S.position;
    out = {S, X, L, T};
    if (kind == kAccelerationLimitFourPhaseReversed || kind == kAccelerationLimitCruiseReversed) out = Reversed(out);
    return CheckFixedDurationInputs(out.start, out.target, out.limits, out.duration);
}

}  // namespace fdtest
