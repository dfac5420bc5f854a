// Jerk bounds of a path moved by an offset, checked on real curves: the
// motion w(t) = p(s(t)) + o(t) is built from cubic polynomials and its
// derivatives are taken by finite differences, not by the chain rule the
// limits use.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"

namespace {
namespace offset_jerk_test {

struct Cubic {
    Vec3 c[4];
    Vec3 D1(double x) const { return c[1] + (2 * x) * c[2] + (3 * x * x) * c[3]; }
};

struct Case {
    Cubic path, offset;
    double sd, sdd;

    // w'(t) with s(t) = sd t + sdd t^2 / 2 + sddd t^3 / 6.
    Vec3 Velocity(double t, double sddd) const {
        const double s = sd * t + sdd * t * t / 2 + sddd * t * t * t / 6;
        const double sdt = sd + sdd * t + sddd * t * t / 2;
        return sdt * path.D1(s) + offset.D1(t);
    }
    void States(CMotionState& p, CMotionState& o) const {
        p = CMotionState{};
        o = CMotionState{};
        p.frame.vel.v = path.c[1];
        p.frame.acc.v = 2.0 * path.c[2];
        p.frame.jerk.v = 6.0 * path.c[3];
        o.frame.vel.v = offset.c[1];
        o.frame.acc.v = 2.0 * offset.c[2];
        o.frame.jerk.v = 6.0 * offset.c[3];
    }
};

constexpr double kStep = 2e-4;

// Central second difference at 0, Richardson-extrapolated from h and 2h.
template <class F>
auto SecondDerivative(F f) {
    auto d = [&](double h) { return (1.0 / (h * h)) * (f(h) - 2.0 * f(0) + f(-h)); };
    const auto fine = d(kStep);
    const auto coarse = d(2 * kStep);
    return fine + (1.0 / 3.0) * (fine - coarse);
}

// Second derivative of the speed at t = 0: the tangential jerk.
double TangentialJerk(const Case& k, double sddd) {
    return SecondDerivative([&](double t) {
        const Vec3 v = k.Velocity(t, sddd);
        return std::sqrt(Dot(v, v));
    });
}

// Magnitude of the third derivative of w at t = 0.
double JerkMagnitude(const Case& k, double sddd) {
    const Vec3 j = SecondDerivative([&](double t) { return k.Velocity(t, sddd); });
    return std::sqrt(Dot(j, j));
}

Case RandomCase(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    Case k;
    for (Cubic* c : {&k.path, &k.offset})
        for (Vec3& v : c->c) v = {u(rng), u(rng), u(rng)};
    k.sd = 1.5 * u(rng);
    k.sdd = u(rng);
    return k;
}

TEST(DynLimitOffsetJerk, PathTangentialJerkMeetsItsLimitsAtTheBounds) {
    std::mt19937 rng(41);
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*z).limits = LimitBox{-INFINITY, INFINITY, -INFINITY, INFINITY, -7, 5};
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Case k = RandomCase(rng);
        CMotionState p, o;
        k.States(p, o);
        // Near standstill the tangent turns too fast for a difference quotient.
        const Vec3 w = k.Velocity(0, 0);
        if (Dot(w, w) < 0.25) continue;
        double lo = -INFINITY, hi = INFINITY;
        if (!z->GetJerkBoundsWithOffset(p, o, k.sd, k.sdd, lo, hi)) continue;
        ASSERT_TRUE(std::isfinite(lo) && std::isfinite(hi));
        // Upper and lower swap roles when the path runs against the motion.
        const double a = TangentialJerk(k, lo), b = TangentialJerk(k, hi);
        EXPECT_NEAR(std::min(a, b), -7, 1e-4);
        EXPECT_NEAR(std::max(a, b), 5, 1e-4);
        const double mid = TangentialJerk(k, 0.5 * (lo + hi));
        EXPECT_GT(mid, -7);
        EXPECT_LT(mid, 5);
        const double outside = hi + 0.01 * (hi - lo);
        const double jo = TangentialJerk(k, outside);
        EXPECT_TRUE(jo > 5 || jo < -7) << jo;
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

TEST(DynLimitOffsetJerk, CartesianJerkMagnitudeMeetsTheLimitAtTheBounds) {
    std::mt19937 rng(43);
    RtSharedPtr<DynLimit> x = ConstructCartesianXYZDynLimit();
    static_cast<CartesianDynLimit&>(*x).jerk = 12;
    int reachable = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Case k = RandomCase(rng);
        CMotionState p, o;
        k.States(p, o);
        double lo = -INFINITY, hi = INFINITY;
        ASSERT_TRUE(x->GetJerkBoundsWithOffset(p, o, k.sd, k.sdd, lo, hi));
        if (lo > hi) {
            // Empty: no path jerk brings the magnitude down to the limit. The
            // least magnitude over path jerks lies above it.
            const Vec3 v = p.frame.vel.v;
            const Vec3 rest = SecondDerivative([&](double t) { return k.Velocity(t, 0); });
            const double best = -Dot(v, rest) / Dot(v, v);
            EXPECT_GT(JerkMagnitude(k, best), 12);
            continue;
        }
        EXPECT_NEAR(JerkMagnitude(k, lo), 12, 1e-4);
        EXPECT_NEAR(JerkMagnitude(k, hi), 12, 1e-4);
        EXPECT_LT(JerkMagnitude(k, 0.5 * (lo + hi)), 12);
        EXPECT_GT(JerkMagnitude(k, hi + 1e-3 + 0.01 * (hi - lo)), 12);
        EXPECT_GT(JerkMagnitude(k, lo - 1e-3 - 0.01 * (hi - lo)), 12);
        ++reachable;
    }
    EXPECT_GT(reachable, 30);
}

}  // namespace offset_jerk_test
}  // namespace
