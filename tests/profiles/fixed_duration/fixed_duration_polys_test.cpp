// The polynomials of the fixed-duration shapes held against profiles of the
// same shape integrated here: the true switching times must be roots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixed_duration_support.h"
#include "profiles/fixed_duration/fixed_duration.h"

namespace {

using fdtest::Advance;
using fdtest::Phase;
using fdtest::RunShape;

// Draws random constant-jerk profiles from seeded generators, integrates them phase by phase and
// hands their end states, total time and some of their jerks or limits to the polynomial builders.
// Integrate keeps the true switching times, and RootOffset measures how far each one lies from a
// root of the polynomial built. The six-phase tests also send arbitrary cruise ends through the
// switching-time relations, and the cruise tests recompute the end position from the length of the
// start part and bisect on it. Draws without a usable ramp to the velocity bound are skipped, so
// those tests count the kept ones and require a minimum.
const LimitBox kWide{-1e6, 1e6, -1e6, 1e6, -1e6, 1e6};

// Horner's rule with ascending coefficients: c[k] belongs to t^k, so c must hold degree + 1
// values. For {-4, 0, 1} at t = 3, v runs through 1, 3 and 5.
double Evaluate(const double* c, int degree, double t) {
    double v = 0.0;
    for (int k = degree; k >= 0; --k) v = v * t + c[k];
    return v;
}

// How far t is from a root of P, to first order: |P(t) / P'(t)|, relative
// to the time scale T.
double RootOffset(const double* c, int degree, double t, double T) {
    // The derivative by the same scheme. Dividing by it gives a Newton step, which is a time, so
    // the scale of the coefficients cancels. For t^2 - 4 at 2.001 the step is 0.004001 / 4.002,
    // about 0.001. Near a double root d tends to zero and the measure loses its meaning.
    double d = 0.0;
    for (int k = degree; k >= 1; --k) d = d * t + k * c[k];
    return std::fabs(Evaluate(c, degree, t) / d) / T;
}

struct Shape {
    MotionState1D start;
    MotionState1D end;
    double T;
    std::vector<double> switches;  // cumulative phase ends, T excluded
};

Shape Integrate(const MotionState1D& s, const std::vector<Phase>& ph) {
    Shape r{s, s, 0.0, {}};
    for (const Phase& p : ph) {
        r.end = Advance(r.end, p.jerk, p.duration);
        r.T += p.duration;
        r.switches.push_back(r.T);
    }
    r.switches.pop_back();
    return r;
}

// GoogleTest builds a new fixture for each test, so every test starts g from the same seed and its
// draws do not depend on which tests ran before.
class PolynomialRoots : public ::testing::Test {
protected:
    fdtest::ShapeRandom g{4242};
    // Either sign, but never closer to zero than 0.3, because the tests divide by these jerks to
    // get phase lengths.
    double J() { return g.Coin() ? g.Uniform(0.3, 3.0) : -g.Uniform(0.3, 3.0); }
    double D() { return g.Uniform(0.1, 1.5); }
    MotionState1D Start() { return {g.Uniform(-1, 1), g.Uniform(-1, 1), g.Uniform(-2, 2)}; }
};

TEST_F(PolynomialRoots, ThreePhaseSwitchTimes) {
    for (int i = 0; i < 200; ++i) {
        const double Ja = J(), Jm = J(), Jc = J();
        const Shape s = Integrate(Start(), {{Ja, D()}, {Jm, D()}, {Jc, D()}});
        double c[3];
        // The middle jerk Jm is not passed in. Both switching times must come out as the two roots
        // of this one quadratic.
        detail::ThreePhaseSwitchQuadratic(Ja, Jc, s.T, s.start.velocity, s.start.acceleration,
                                          s.end.velocity - s.start.velocity, s.end.acceleration - s.start.acceleration,
                                          s.end.position - s.start.position, c);
        EXPECT_LT(RootOffset(c, 2, s.switches[0], s.T), 1e-10);
        EXPECT_LT(RootOffset(c, 2, s.switches[1], s.T), 1e-10);
        // The reversed problem's smaller root is the last phase's length.
        double u = -1.0;
        ASSERT_TRUE(SolveLastPhaseDurationReversed(s.T, s.start, s.end, Ja, Jc, u));
        // The switches measured back from the end. With switches 0.5 and 0.7 and T = 1 these are
        // 0.3 and 0.5, and the smaller one is the last phase.
        const double last = s.T - s.switches[1], first = s.T - s.switches[0];
        EXPECT_NEAR(u, std::fmin(last, first), 1e-9 * s.T);
    }
}

TEST_F(PolynomialRoots, SymmetricThreePhase) {
    for (int i = 0; i < 200; ++i) {
        // sw is the second switching time. Keeping it in [T/2, T] keeps the outer phases from
        // being negative; they add up to T/2, and the middle phase takes the other half. T = 2 and
        // sw = 1.5 give 0.5, 1 and 0.5.
        const double T = g.Uniform(0.3, 3.0), sw = g.Uniform(T / 2, T), k = J(), d = J();
        const Shape s = Integrate(Start(), {{k + d, sw - T / 2}, {k - d, T / 2}, {k + d, T - sw}});
        double c[3];
        detail::SymmetricThreePhaseQuadratic(T, s.start.velocity, s.start.acceleration,
                                             s.end.velocity - s.start.velocity,
                                             s.end.acceleration - s.start.acceleration,
                                             s.end.position - s.start.position, c);
        EXPECT_LT(RootOffset(c, 2, sw, T), 1e-10);
    }
}

TEST_F(PolynomialRoots, FourPhaseHoldingALimit) {
    for (int i = 0; i < 200; ++i) {
        const double J1 = J(), Jm = J(), J4 = J();
        const MotionState1D y = Start();
        // A is reached from the start acceleration under J1, so (A - a) / J1 gives back the drawn
        // duration and is positive for either sign of J1.
        const double A = y.acceleration + J1 * D();
        const Shape s = Integrate(y, {{J1, (A - y.acceleration) / J1}, {0.0, D()}, {Jm, D()}, {J4, D()}});
        double c[3];
        detail::FourPhaseSwitchQuadratic(J1, A, J4, s.T, s.start, s.end, c);
        EXPECT_LT(RootOffset(c, 2, s.switches[1], s.T), 1e-10) << i;
        EXPECT_LT(RootOffset(c, 2, s.switches[2], s.T), 1e-10) << i;
    }
}

TEST_F(PolynomialRoots, FivePhaseHoldingBothLimits) {
    for (int i = 0; i < 200; ++i) {
        const double h = J();
        const MotionState1D y = Start();
        // Lm takes the sign of A2 - A1 so that the phase between the two held accelerations has
        // positive length: A1 = 1, A2 = -0.5 and Lm = -1.5 give 1.
        const double A1 = y.acceleration + h * D(), A2 = g.Uniform(-2, 2), Lm = (A2 > A1 ? 1 : -1) * g.Uniform(0.3, 3);
        const Shape s =
            Integrate(y, {{h, (A1 - y.acceleration) / h}, {0.0, D()}, {Lm, (A2 - A1) / Lm}, {0.0, D()}, {h, D()}});
        double c[3];
        detail::DoubleLimitSwitchQuadratic(A1, A2, h, s.T, s.start, s.end, c);
        // Scaled by h^4: somewhat less well conditioned than the others.
        EXPECT_LT(RootOffset(c, 2, s.switches[1], s.T), 1e-8) << i;
        EXPECT_LT(RootOffset(c, 2, s.switches[2], s.T), 1e-8) << i;
    }
}

TEST_F(PolynomialRoots, FivePhaseTouchingAVelocityBound) {
    int tried = 0;
    for (int i = 0; i < 400 && tried < 200; ++i) {
        const double d = J(), c = J();
        const MotionState1D y = Start();
        const double e = y.velocity + g.Uniform(-2, 2);
        const double t1 = fdtest::RampToVelocity(y.velocity, y.acceleration, e, d, c);
        if (t1 < 0.0) continue;
        ++tried;
        // The time jerk c needs to bring the acceleration left after the ramp to zero, so that the
        // next phase cruises at constant velocity.
        const double t2len = -(y.acceleration + d * t1) / c;
        const Shape s = Integrate(y, {{d, t1}, {c, t2len}, {0.0, D()}, {c, D()}, {d, D()}});
        const double t2 = s.switches[1];
        // With p the acceleration at the first switch and q the one at the last, A0 = p^2 (1 -
        // d/c) and A1 = q^2 (1 - d/c). Their product is a square, so a negative value can only be
        // rounding, which fmax cuts off. The square root loses the sign of p q, hence the two
        // tries below.
        const double A0 = y.acceleration * y.acceleration + 2 * d * (e - y.velocity);
        const double A1 = s.end.acceleration * s.end.acceleration + 2 * d * (e - s.end.velocity);
        // The root of the product belongs to one of the two signs.
        double best = 1.0;
        for (double sigma : {1.0, -1.0}) {
            double q[3];
            detail::TouchLimitCruiseStartQuadratic(d, e, sigma * std::sqrt(std::fmax(A0 * A1, 0.0)), s.T, s.start,
                                                   s.end, q);
            best = std::fmin(best, RootOffset(q, 2, t2, s.T));
        }
        EXPECT_LT(best, 1e-10) << i;
    }
    EXPECT_GT(tried, 100);
}

class SixPhaseQuartic : public PolynomialRoots {
protected:
    struct Case {
        detail::SixPhaseShape shape;
        Shape s;
        double t4;
    };
    Case Draw() {
        const bool up = g.Coin();
        const double J1 = up ? g.Uniform(0.3, 3) : -g.Uniform(0.3, 3);
        const double J3 = up ? -g.Uniform(0.3, 3) : g.Uniform(0.3, 3);
        const double J5 = J(), J6 = J5 > 0 ? -g.Uniform(0.3, 3) : g.Uniform(0.3, 3);
        const MotionState1D y = Start();
        const double A = y.acceleration + J1 * D();
        // The third phase runs the acceleration from A back to zero, so the fourth is a cruise: A
        // = 1.5 and J3 = -2 take 0.75. J5 and J6 have opposite signs, which keeps J5 - J6, a
        // factor of the position scale used below, away from zero.
        const std::vector<Phase> ph = {{J1, (A - y.acceleration) / J1}, {0.0, D()}, {J3, -A / J3},
                                       {0.0, D()},                      {J5, D()},  {J6, D()}};
        Case c{{J1, A, J3, J5, J6}, Integrate(y, ph), 0.0};
        c.t4 = c.s.switches[3];
        return c;
    }
};

TEST_F(SixPhaseQuartic, TheCruiseEndIsARoot) {
    for (int i = 0; i < 200; ++i) {
        const Case c = Draw();
        double q[5];
        detail::SixPhaseCruiseEndQuartic(c.shape, c.s.T, c.s.start, c.s.end, q);
        EXPECT_LT(RootOffset(q, 4, c.t4, c.s.T), 1e-10) << i;
        // The stated relations give back the other switching times.
        double times[7];
        detail::SixPhaseTimes(c.shape, c.s.T, c.s.start, c.s.end, c.t4, times);
        // times[0] is the start of the profile, so the indices are shifted by one against
        // switches.
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(times[k + 1], c.s.switches[k], 1e-10 * c.s.T) << i << " " << k;
    }
}

TEST_F(SixPhaseQuartic, MeasuresTheEndPositionError) {
    // For any cruise end the relations meet the acceleration and velocity
    // conditions, and the quartic is the scaled position error of the
    // integrated profile.
    for (int i = 0; i < 200; ++i) {
        const Case c = Draw();
        double q[5];
        detail::SixPhaseCruiseEndQuartic(c.shape, c.s.T, c.s.start, c.s.end, q);
        const detail::SixPhaseShape& h = c.shape;
        const double scale = 24.0 * h.A * h.J1 * h.J1 * h.J3 * h.J3 * (h.J5 - h.J6) * (h.J5 - h.J6);
        EXPECT_NEAR(q[4], -3.0 * std::pow(h.J1 * h.J3 * h.J5 * h.J6, 2), 1e-12 * std::fabs(q[4]));
        const double lead3 = 4 * h.J1 * h.J1 * h.J3 * h.J3 * h.J5 * h.J6 *
                             (3 * h.J5 * h.J6 * c.s.T - h.A * h.J6 + 2 * h.A * h.J5 - 3 * h.J5 * c.s.end.acceleration);
        // lead3 is a sum that can cancel to nearly zero, so the tolerance also takes in the size
        // of the leading term over T.
        EXPECT_NEAR(q[3], lead3, 1e-11 * (std::fabs(lead3) + std::fabs(q[4]) * c.s.T));
        for (int k = 0; k < 5; ++k) {
            // Any time will do here, not just a root. The switching times then need not be in
            // order: a t4 near 0 lies before the end of the first phase, and a later phase gets a
            // negative length.
            const double t4 = g.Uniform(0.0, c.s.T);
            double times[7];
            detail::SixPhaseTimes(h, c.s.T, c.s.start, c.s.end, t4, times);
            const double jerks[6] = {h.J1, 0.0, h.J3, 0.0, h.J5, h.J6};
            MotionState1D e = c.s.start;
            for (int p = 0; p < 6; ++p) e = Advance(e, jerks[p], times[p + 1] - times[p]);
            EXPECT_NEAR(e.acceleration, c.s.end.acceleration, 1e-9 * (1 + std::fabs(h.A)));
            EXPECT_NEAR(e.velocity, c.s.end.velocity, 1e-8 * (1 + std::fabs(c.s.end.velocity)));
            const double expected = scale * (e.position - c.s.end.position);
            double size = 0.0, power = 1.0;
            // Near a root the terms cancel, so the error is judged against the sum of their
            // magnitudes and not against the small result.
            for (int m = 0; m <= 4; ++m, power *= t4) size += std::fabs(q[m] * power);
            EXPECT_NEAR(Evaluate(q, 4, t4), expected, 1e-10 * size) << i;
        }
    }
}

// {G, L, 0, L, E} from y up to the bound F, cruising, then down; x is the
// end of the start part.
struct CruiseCase {
    CruiseCandidateParameters block[2];  // both signs of the end part's root
    double x;
};

bool DrawCruiseCase(fdtest::ShapeRandom& g, CruiseCase& out) {
    const double G = -g.Uniform(0.5, 3.0), E = g.Uniform(0.5, 3.0), Lj = -g.Uniform(0.1, 0.4);
    const MotionState1D y{g.Uniform(-1, 0), g.Uniform(0.05, 1.0), g.Uniform(-1, 1)};
    const double F = y.velocity + g.Uniform(0.3, 2.0);
    const double t1 = fdtest::RampToVelocity(y.velocity, y.acceleration, F, G, Lj);
    // Both jerks are negative, so the velocity gained on the way to zero acceleration lies between
    // a^2 / (2|G|) and a^2 / (2|Lj|). For a = 1, G = -2 and Lj = -0.25 that is 0.25 to 2. Many
    // draws of F fall outside, which is why the callers allow 2000 attempts; out is left
    // untouched.
    if (t1 < 0.0) return false;
    const double x = t1 - (y.acceleration + G * t1) / Lj;
    const Shape s =
        Integrate(y, {{G, t1}, {Lj, x - t1}, {0.0, g.Uniform(0.1, 2)}, {Lj, g.Uniform(0.1, 1)}, {E, g.Uniform(0.1, 1)}});
    const LimitBox box{-5, F, -5, 5, -3, 3};
    // Lj is not among the parameters: the evaluator gets x, G, E, F and the two states. The two
    // blocks differ in sign alone.
    for (uint32_t sign : {0u, 1u}) out.block[sign] = {sign, y, s.end, box, s.T, G, E, F, s.end.position};
    out.x = x;
    return true;
}

TEST(CruiseCandidateEndPosition, MatchesAnIntegratedCruiseShape) {
    fdtest::ShapeRandom g(99);
    int tried = 0;
    for (int i = 0; i < 2000 && tried < 100; ++i) {
        CruiseCase c;
        if (!DrawCruiseCase(g, c)) continue;
        ++tried;
        bool matched = false;
        for (const CruiseCandidateParameters& p : c.block) {
            const double end = EvaluateCruiseCandidateEndPosition(c.x, p);
            // The sign that fits is not known beforehand, so one match of the two is enough. The
            // finite check drops results that are no position.
            if (std::isfinite(end) && std::fabs(end - p.targetPosition) < 1e-9 * (1 + std::fabs(p.targetPosition)))
                matched = true;
        }
        EXPECT_TRUE(matched) << i;
    }
    EXPECT_GT(tried, 50);
}

TEST(CruiseCandidateEndPosition, NoEndPartGivesTheNoValueMarker) {
    // Ending above the cruise velocity with a rising last jerk: W < 0.
    const CruiseCandidateParameters p{0, {0, 0.5, 0}, {2, 0, 3}, {-5, 1, -5, 5, -3, 3}, 4.0, -1.0, 2.0, 1.0, 3.0};
    EXPECT_TRUE(IsCruiseNoValue(EvaluateCruiseCandidateEndPosition(0.5, p)));
}

TEST(CruiseCandidateEndPosition, BisectionFindsTheStartPart) {
    fdtest::ShapeRandom g(123);
    int tried = 0;
    for (int i = 0; i < 2000 && tried < 50; ++i) {
        CruiseCase c;
        if (!DrawCruiseCase(g, c)) continue;
        for (const CruiseCandidateParameters& p : c.block) {
            const double end = EvaluateCruiseCandidateEndPosition(c.x, p);
            // Keeps just the sign that reproduces the end position. Written as a negated
            // comparison, it also skips a NaN.
            if (!(std::fabs(end - p.targetPosition) < 1e-9 * (1 + std::fabs(p.targetPosition)))) continue;
            const double w = 1e-3 * c.x;
            const double flo = EvaluateCruiseCandidateEndPosition(c.x - w, p) - p.targetPosition;
            const double fhi = EvaluateCruiseCandidateEndPosition(c.x + w, p) - p.targetPosition;
            // Bisection needs a sign change across the bracket, here 0.1 % of x to either side of
            // the known root.
            if (!(flo * fhi < 0.0)) continue;
            ++tried;
            double x = -1.0;
            ASSERT_TRUE(BisectCruiseStartDuration(p, c.x - w, c.x + w, x, 1e-7, 1e-12, 1e-12));
            EXPECT_NEAR(x, c.x, 1e-9 * c.x);
            // Both ends on the same side of the root: no bracket.
            double y = -1.0;
            const double beyond = fhi * flo < 0 ? c.x + 2 * w : c.x;
            EXPECT_FALSE(BisectCruiseStartDuration(p, c.x + w, beyond, y, 1e-7, 1e-12, 1e-12));
            // A refused bracket must leave the output argument as it was.
            EXPECT_EQ(y, -1.0);
        }
    }
    EXPECT_GT(tried, 20);
}

}  // namespace
