#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "axis/planner/foundation/phase_plane.h"

namespace {

struct RootCase {
    double c2, c1, c0;
    std::vector<double> roots;
};

void ExpectRoots(const RootList& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.count, want.size()) << what;
    for (uint32_t i = 0; i < got.count; ++i) EXPECT_DOUBLE_EQ(got.roots[i], want[i]) << what;
}

TEST(PhasePlaneRoots, SquareRootsAndQuadraticsInAscendingOrder) {
    ExpectRoots(SquareRoots(1, -4), {-2, 2}, "sq 1,-4");
    ExpectRoots(SquareRoots(1, 0), {0}, "sq 1,0");
    ExpectRoots(SquareRoots(0, 0), {}, "sq 0,0");
    ExpectRoots(SquareRoots(-2, -8), {}, "sq same signs");
    ExpectRoots(SquareRoots(-2, 8), {-2, 2}, "sq -2,8");

    const RootCase quadratics[] = {
        {1, 0, -4, {-2, 2}}, {1, 2, 1, {-1}}, {0, 2, -4, {2}}, {0, 0, 5, {}},
        {1, 0, 4, {}},       {2, -6, 4, {1, 2}}, {-1, 0, 9, {-3, 3}},
    };
    for (const RootCase& c : quadratics) ExpectRoots(SolveQuadratic(c.c2, c.c1, c.c0), c.roots, "quadratic");
}

TEST(PhasePlaneRoots, QuadraticRootsSolveTheirEquation) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> c(-10, 10);
    for (int i = 0; i < 5000; ++i) {
        double c2 = c(rng), c1 = c(rng), c0 = c(rng);
        RootList r = SolveQuadratic(c2, c1, c0);
        double disc = c1 * c1 - 4 * c2 * c0;
        ASSERT_EQ(r.count, disc < 0 ? 0u : 2u);
        for (uint32_t k = 0; k < r.count; ++k) {
            double t = r.roots[k];
            double scale = std::fabs(c2 * t * t) + std::fabs(c1 * t) + std::fabs(c0);
            ASSERT_NEAR(c2 * t * t + c1 * t + c0, 0.0, 1e-12 * scale);
        }
        if (r.count == 2) {
            ASSERT_LE(r.roots[0], r.roots[1]);
        }
    }
}

TEST(PhasePlaneVelocities, RatesAtAValueForEdgeStates) {
    // At rest, r > 0, X above x: (-w, w) with w = sqrt(2 r (X - x)).
    RootList r = VelocitiesAtPosition({1.0, 0.0, 3.0}, 7.0);
    ASSERT_EQ(r.count, 2u);
    EXPECT_DOUBLE_EQ(r.roots[0], -6.0);
    EXPECT_DOUBLE_EQ(r.roots[1], 6.0);
    // X equal to x at rest: the single rate 0.
    r = VelocitiesAtPosition({4.0, 0.0, 3.0}, 4.0);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.roots[0], 0.0);
    // A parabola turning before X never passes it.
    EXPECT_EQ(VelocitiesAtPosition({0.0, 1.0, -1.0}, 2.0).count, 0u);
}

// Sample the motion densely, bisect the first crossing of X and read the
// rate there: independent of the algebra under test.
std::vector<double> CrossingRates(double x, double xr, double r, double X, double horizon) {
    std::vector<double> rates;
    auto f = [&](double t) { return x + xr * t + r * t * t / 2 - X; };
    const int n = 4000;
    for (int dir : {-1, 1}) {
        double dt = dir * horizon / n;
        for (int i = 0; i < n; ++i) {
            double a = i * dt, b = (i + 1) * dt;
            if ((f(a) < 0) != (f(b) < 0)) {
                for (int k = 0; k < 200; ++k) {
                    double m = (a + b) / 2;
                    ((f(a) < 0) != (f(m) < 0) ? b : a) = m;
                }
                rates.push_back(xr + r * (a + b) / 2);
            }
        }
    }
    return rates;
}

TEST(PhasePlaneVelocities, AgreeWithTheRatesOfASampledMotion) {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(-5, 5);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        double x = u(rng), xr = u(rng), r = u(rng), X = u(rng);
        if (std::fabs(r) < 0.05) continue;
        RootList w = VelocitiesAtPosition({x, xr, r}, X);
        // A parabola passes X with rates of equal magnitude: the time-sampled
        // crossings (forward and backward in time) must show exactly these.
        std::vector<double> rates = CrossingRates(x, xr, r, X, 200.0);
        if (w.count == 2) {
            ASSERT_EQ(rates.size(), 2u);
            for (double s : rates) ASSERT_NEAR(std::fabs(s), w.roots[1], 1e-7 * (1 + w.roots[1]));
            ASSERT_EQ(w.roots[0], -w.roots[1]);
            ++checked;
        } else {
            ASSERT_LE(rates.size(), 1u);  // at most a touch
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(PhasePlaneIntersection, PointsLieOnBothParabolas) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(-5, 5);
    int found = 0;
    for (int i = 0; i < 2000; ++i) {
        // Two parabolas built through a common point (px, pw).
        double px = u(rng), pw = u(rng), r1 = u(rng), r2 = u(rng);
        if (std::fabs(r1) < 0.05 || std::fabs(r2) < 0.05 || std::fabs(r1 - r2) < 0.05) continue;
        double t1 = u(rng), t2 = u(rng);
        // Run each parabola back in time from the common point.
        PhasePlaneState s1{px - pw * t1 + r1 * t1 * t1 / 2, pw - r1 * t1, r1};
        PhasePlaneState s2{px - pw * t2 + r2 * t2 * t2 / 2, pw - r2 * t2, r2};
        PhasePlanePointList p = IntersectAccelerationParabolas(s1, s2);
        ASSERT_GE(p.count, 1u);
        bool hit = false;
        for (uint32_t k = 0; k < p.count; ++k) {
            // Each answered point is reached by both motions at some time.
            for (const PhasePlaneState* s : {&s1, &s2}) {
                double t = (p.points[k].rate - s->rate) / s->secondRate;
                double x = s->value + s->rate * t + s->secondRate * t * t / 2;
                ASSERT_NEAR(x, p.points[k].value, 1e-9 * (1 + std::fabs(x)));
            }
            hit |= std::fabs(p.points[k].value - px) < 1e-9 && std::fabs(std::fabs(p.points[k].rate) - std::fabs(pw)) < 1e-9;
        }
        ASSERT_TRUE(hit);
        if (p.count == 2) {
            ASSERT_LE(p.points[0].rate, p.points[1].rate);
        }
        ++found;
    }
    EXPECT_GT(found, 1000);
}

TEST(PhasePlaneIntersection, EqualRatesAndTouchingParabolas) {
    // Equal second rates never cross (A = 0 twice).
    EXPECT_EQ(IntersectAccelerationParabolas({0, 1, 2}, {1, 1, 2}).count, 0u);
    // Parabolas with the same vertex touch at rate 0.
    PhasePlanePointList p = IntersectAccelerationParabolas({3, 0, 2}, {3, 0, -1});
    ASSERT_EQ(p.count, 1u);
    EXPECT_EQ(p.points[0].rate, 0.0);
    EXPECT_EQ(p.points[0].value, 3.0);
}

TEST(PhasePlaneTime, EdgeCases) {
    // Already there, even when the rate points away.
    EXPECT_EQ(TimeToReachPosition({2.0, -5.0}, 2.0, 1.0), 0.0);
    // No rate and no second rate: never.
    EXPECT_FALSE(TimeToReachPosition({0.0, 0.0}, 1.0, 0.0).has_value());
    // Constant rate toward and away from the target.
    EXPECT_DOUBLE_EQ(*TimeToReachPosition({0.0, 2.0}, 3.0, 0.0), 1.5);
    EXPECT_FALSE(TimeToReachPosition({0.0, -2.0}, 3.0, 0.0).has_value());
    // Turning back: the motion away from X reaches it after the turn.
    EXPECT_DOUBLE_EQ(*TimeToReachPosition({1.0, -1.0}, 1.5, 2.0), (1 + std::sqrt(3.0)) / 2);
}

TEST(PhasePlaneTime, AgreesWithTheFirstSampledCrossing) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int i = 0; i < 400; ++i) {
        double x = u(rng), xr = u(rng), r = u(rng), X = u(rng);
        std::optional<double> t = TimeToReachPosition({x, xr}, X, r);
        auto f = [&](double s) { return x + xr * s + r * s * s / 2 - X; };
        // First sign change of f over t >= 0 by dense sampling.
        double first = -1;
        const double dt = 1e-3;
        for (int k = 0; k < 200000 && first < 0; ++k) {
            double a = k * dt, b = a + dt;
            if (f(a) == 0 || (f(a) < 0) != (f(b) < 0)) {
                for (int n = 0; n < 100; ++n) {
                    double m = (a + b) / 2;
                    ((f(a) < 0) != (f(m) < 0) ? b : a) = m;
                }
                first = (a + b) / 2;
            }
        }
        if (first < 0) {
            // Touching without crossing is the only way to miss it by sampling.
            if (t) {
                ASSERT_NEAR(f(*t), 0.0, 1e-9);
            }
        } else {
            ASSERT_TRUE(t.has_value()) << i;
            ASSERT_NEAR(*t, first, 1e-8) << i;
        }
    }
}

struct FitCase {
    PhasePlanePoint p0, p1;
    double limit;
    double value;
    bool accepted;
};

TEST(PhasePlaneFit, ClassifiesTheRequiredRateAgainstTheLimit) {
    // Points whose constant rate c = (x1'^2 - x0'^2) / (2 dx) is given: from
    // rest to rate w over dx gives c = w^2 / (2 dx).
    auto from = [](double c) { return PhasePlanePoint{0.5 / c, 1.0}; };  // dx = 1 / (2c)
    const PhasePlanePoint rest{0.0, 0.0};
    const FitCase cases[] = {
        {rest, from(1.0), 2.0, 2.0, true},
        {rest, from(2.0000001), 2.0, 2.0000001, true},
        {rest, from(2.0000003), 2.0, 2.0000001, false},
        {rest, from(2.000001), 2.0, 2.0, false},
        // dx = 0 with rates of equal magnitude: the limit, accepted.
        {{1.0, -3.0}, {1.0, 3.0}, 5.0, 5.0, true},
        // dx = 0 with different rates: failure.
        {{1.0, -3.0}, {1.0, 2.0}, 5.0, 5.0, false},
        // dv = 0 with a rate that moves away from x1, or no rate at all.
        {{0.0, 1.0}, {-1.0, 1.0}, 5.0, 5.0, false},
        {{0.0, 0.0}, {1.0, 0.0}, 5.0, 5.0, false},
        // A rate that does not increase: answered as failure, never a stop.
        {{0.0, 2.0}, {1.0, 1.0}, 5.0, 5.0, false},
        {{0.0, -2.0}, {-1.0, -3.0}, 5.0, 5.0, false},
        {{0.0, 1.0}, {1.0, 1.0}, 5.0, 5.0, false},
    };
    for (const FitCase& c : cases) {
        ConstantRateFit f = FitConstantRate(c.p0, c.p1, c.limit, kConstantRateFitTolerance);
        EXPECT_NEAR(f.value, c.value, 1e-12) << c.p1.value;
        EXPECT_EQ(f.accepted, c.accepted) << c.p1.value;
    }
}

TEST(PhasePlaneFit, AcceptedRateCarriesTheFirstPointToTheSecond) {
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> u(-5, 5), up(0.1, 5);
    for (int i = 0; i < 2000; ++i) {
        double x0 = u(rng), v0 = u(rng), v1 = v0 + up(rng);
        double c = up(rng);
        double x1 = x0 + (v1 * v1 - v0 * v0) / (2 * c);
        ConstantRateFit f = FitConstantRate({x0, v0}, {x1, v1}, c * (1 - 1e-9), kConstantRateFitTolerance);
        ASSERT_TRUE(f.accepted);
        // Integrate with the fitted rate in small steps until the rate reaches v1.
        const int n = 2000;
        double t = (v1 - v0) / f.value, dt = t / n, x = x0, v = v0;
        for (int k = 0; k < n; ++k) {
            double vn = v + f.value * dt;
            x += (v + vn) / 2 * dt;  // exact for a linear rate
            v = vn;
        }
        ASSERT_NEAR(x, x1, 1e-9 * (1 + std::fabs(x1)));
        ASSERT_NEAR(v, v1, 1e-9);
    }
}

}  // namespace
