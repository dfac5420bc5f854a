// The cubic splines: against GSL's natural and periodic splines, closed
// values, their conditions, the interval search, clones and the searches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "axis/cam/laws/cubic_splines.h"
#include "cam_law_support.h"
#include "ortelia/ortelia.h"

#ifdef KV_HAVE_GSL
#include <gsl/gsl_interp.h>
#endif

namespace {
namespace cubic_splines_test {

using cam_test::At;
using cam_test::Sample;

// Support values from a test array (the curve owns and frees the source).
class ArraySource final : public PointSource {
public:
    explicit ArraySource(const std::vector<double>* values) : values_(values) {}
    double Value(uint32_t i) const override { return (*values_)[i]; }

private:
    const std::vector<double>* values_;
};

struct SplineData {
    std::vector<double> x, y;
};

template <class Curve>
void Attach(Curve& c, const SplineData& d, bool equidistant = false) {
    ASSERT_EQ(c.SetPoints(new ArraySource(&d.x), new ArraySource(&d.y), static_cast<uint32_t>(d.x.size()),
                          equidistant),
              kMfOk);
}

SplineData RandomPoints(std::mt19937_64& rng, int n) {
    std::uniform_real_distribution<double> gap(0.2, 2), val(-3, 3);
    SplineData d;
    double x = val(rng);
    for (int i = 0; i < n; ++i) {
        d.x.push_back(x);
        d.y.push_back(val(rng));
        x += gap(rng);
    }
    return d;
}

#ifdef KV_HAVE_GSL
TEST(CubicSplines, NaturalMatchesGsl) {
    std::mt19937_64 rng(201);
    for (int trial = 0; trial < 20; ++trial) {
        const SplineData d = RandomPoints(rng, 3 + trial);
        CubicSplineCurve c;
        Attach(c, d);
        ASSERT_EQ(c.Prepare(), kMfOk);
        gsl_interp* g = gsl_interp_alloc(gsl_interp_cspline, d.x.size());
        gsl_interp_init(g, d.x.data(), d.y.data(), d.x.size());
        gsl_interp_accel* acc = gsl_interp_accel_alloc();
        for (int i = 0; i <= 500; ++i) {
            const double x = i == 500 ? d.x.back() : d.x.front() + (d.x.back() - d.x.front()) * i / 500;
            const Sample s = At(c, x);
            EXPECT_NEAR(s.p, gsl_interp_eval(g, d.x.data(), d.y.data(), x, acc), 1e-10);
            EXPECT_NEAR(s.v, gsl_interp_eval_deriv(g, d.x.data(), d.y.data(), x, acc), 1e-9);
            EXPECT_NEAR(s.a, gsl_interp_eval_deriv2(g, d.x.data(), d.y.data(), x, acc), 1e-8);
        }
        gsl_interp_accel_free(acc);
        gsl_interp_free(g);
    }
}

TEST(CubicSplines, PeriodicMatchesGslWithoutTheRise) {
    std::mt19937_64 rng(203);
    for (int trial = 0; trial < 20; ++trial) {
        SplineData d = RandomPoints(rng, 4 + trial);
        const double rise = 5.0 * (trial % 3);
        d.y.back() = d.y.front() + rise;
        PeriodicCubicSplineCurve c;
        Attach(c, d);
        ASSERT_EQ(c.Prepare(), kMfOk);
        // GSL wants repeating values: take the ramp of the rise out.
        const double L = d.x.back() - d.x.front();
        std::vector<double> flat(d.y.size());
        for (size_t i = 0; i < d.y.size(); ++i) flat[i] = d.y[i] - rise * (d.x[i] - d.x.front()) / L;
        gsl_interp* g = gsl_interp_alloc(gsl_interp_cspline_periodic, d.x.size());
        gsl_interp_init(g, d.x.data(), flat.data(), d.x.size());
        gsl_interp_accel* acc = gsl_interp_accel_alloc();
        for (int i = 0; i <= 500; ++i) {
            const double x = i == 500 ? d.x.back() : d.x.front() + L * i / 500;
            const Sample s = At(c, x);
            const double ramp = rise * (x - d.x.front()) / L;
            EXPECT_NEAR(s.p, gsl_interp_eval(g, d.x.data(), flat.data(), x, acc) + ramp, 1e-9);
            EXPECT_NEAR(s.v, gsl_interp_eval_deriv(g, d.x.data(), flat.data(), x, acc) + rise / L, 1e-8);
            EXPECT_NEAR(s.a, gsl_interp_eval_deriv2(g, d.x.data(), flat.data(), x, acc), 1e-7);
        }
        gsl_interp_accel_free(acc);
        gsl_interp_free(g);
    }
}
#endif

TEST(CubicSplines, ClosedValuesAndRange) {
    const SplineData d{{0, 1, 2}, {0, 1, 0}};
    CubicSplineCurve c;
    Attach(c, d);
    ASSERT_EQ(c.Prepare(), kMfOk);
    EXPECT_DOUBLE_EQ(At(c, 0.5).p, 0.6875);
    EXPECT_DOUBLE_EQ(At(c, 1).a, -3);
    double p = 0;
    EXPECT_EQ(c.Evaluate(2 + 1e-9, &p, nullptr, nullptr, nullptr), kMfOutsideRange);
    EXPECT_EQ(c.Evaluate(-1e-9, &p, nullptr, nullptr, nullptr), kMfOutsideRange);
    double a, b;
    c.GetRange(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    // A rising cam of four points, periodic: slope and curvature meet
    // across the wrap.
    const SplineData r{{0, 1, 2.5, 4}, {0, 2, 1, 6}};
    PeriodicCubicSplineCurve per;
    Attach(per, r);
    ASSERT_EQ(per.Prepare(), kMfOk);
    EXPECT_NEAR(At(per, 0).v, At(per, 4).v, 1e-12);
    EXPECT_NEAR(At(per, 0).a, At(per, 4).a, 1e-12);
}

TEST(CubicSplines, EndConditions) {
    // Two points and a start velocity: a cubic with a natural end.
    const SplineData two{{0, 2}, {1, 3}};
    CubicSplineCurve c;
    Attach(c, two);
    const double v = -1;
    c.SetStartConditions(&v, nullptr, nullptr);
    ASSERT_EQ(c.Prepare(), kMfOk);
    EXPECT_NEAR(At(c, 0).v, -1, 1e-14);
    EXPECT_NEAR(At(c, 2).a, 0, 1e-14);
    EXPECT_NEAR(At(c, 2).p, 3, 1e-14);
    // Clamped at both ends and an acceleration given at one.
    std::mt19937_64 rng(205);
    const SplineData d = RandomPoints(rng, 7);
    CubicSplineCurve k;
    Attach(k, d);
    const double v0 = 0.5, a1 = -2;
    k.SetStartConditions(&v0, nullptr, nullptr);
    k.SetEndConditions(nullptr, &a1, nullptr);
    ASSERT_EQ(k.Prepare(), kMfOk);
    EXPECT_NEAR(At(k, d.x.front()).v, v0, 1e-12);
    EXPECT_NEAR(At(k, d.x.back()).a, a1, 1e-11);
    // Both at one end, a jerk, two points without a velocity: refused.
    const double one = 1;
    CubicSplineCurve bad;
    Attach(bad, d);
    bad.SetEndConditions(&one, &one, nullptr);
    EXPECT_EQ(bad.Prepare(), kMfBadConditions);
    bad.SetEndConditions(nullptr, nullptr, &one);
    EXPECT_EQ(bad.Prepare(), kMfBadConditions);
    CubicSplineCurve bare;
    Attach(bare, two);
    EXPECT_EQ(bare.Prepare(), kMfBadConditions);
    PeriodicCubicSplineCurve per;
    Attach(per, d);
    per.SetStartConditions(&one, nullptr, nullptr);
    EXPECT_EQ(per.Prepare(), kMfBadConditions);
    // Too few points: the sources are taken and destroyed.
    const OrteliaMemStats before = OrteliaGetMemStats();
    CubicSplineCurve few;
    EXPECT_EQ(few.SetPoints(new ArraySource(&d.x), new ArraySource(&d.y), 1, false), kMfBadArgument);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
    // Not prepared: nothing to evaluate.
    double p = 0;
    CubicSplineCurve fresh;
    Attach(fresh, d);
    EXPECT_EQ(fresh.Evaluate(d.x[1], &p, nullptr, nullptr, nullptr), kMfBadArgument);
}

TEST(CubicSplines, IntervalsLentBuffersAndClones) {
    SplineData d;
    for (int i = 0; i <= 10; ++i) {
        d.x.push_back(0.1 * i);
        d.y.push_back(std::sin(0.1 * i));
    }
    CubicSplineCurve c;
    Attach(c, d, true);
    uint32_t i = 99, hint = 3;
    ASSERT_EQ(c.FindInterval(1.0, &i, nullptr), kMfOk);
    EXPECT_EQ(i, 9u);
    ASSERT_EQ(c.FindInterval(0.45, &i, nullptr), kMfOk);
    EXPECT_EQ(i, 4u);
    CubicSplineCurve u;
    Attach(u, d, false);
    ASSERT_EQ(u.FindInterval(0.45, &i, &hint), kMfOk);
    EXPECT_EQ(i, 4u);
    EXPECT_EQ(hint, 4u);
    ASSERT_EQ(u.FindInterval(0.95, &i, &hint), kMfOk);
    EXPECT_EQ(i, 9u);
    ASSERT_EQ(u.FindInterval(1.0, &i, nullptr), kMfOk);
    EXPECT_EQ(i, 9u);
    // A lent buffer that is too small, then one that fits.
    std::vector<double> buffer(4 * 11);
    c.LendBuffer(buffer.data(), 4 * 11 * sizeof(double) - 1);
    EXPECT_EQ(c.Prepare(), kMfBufferTooSmall);
    c.LendBuffer(buffer.data(), 4 * 11 * sizeof(double));
    ASSERT_EQ(c.Prepare(), kMfOk);
    const Sample want = At(c, 0.33);
    // The clone keeps its own copies of the points.
    const OrteliaMemStats before = OrteliaGetMemStats();
    MotionFunction* copy;
    {
        SplineData temp = d;
        CubicSplineCurve* orig = new CubicSplineCurve();
        Attach(*orig, temp, true);
        ASSERT_EQ(orig->Prepare(), kMfOk);
        copy = orig->Clone(nullptr, 0);
        delete orig;
        temp.x.assign(temp.x.size(), NAN);
    }
    ASSERT_NE(copy, nullptr);
    const Sample got = At(*copy, 0.33);
    EXPECT_EQ(got.p, want.p);
    EXPECT_EQ(got.a, want.a);
    std::vector<double> small(2);
    EXPECT_EQ(copy->Clone(small.data(), sizeof(double) * 2), nullptr);
    delete copy;
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(CubicSplines, SearchesMatchBruteForce) {
    std::mt19937_64 rng(207);
    for (int trial = 0; trial < 3; ++trial) {
        const SplineData d = RandomPoints(rng, 6 + 3 * trial);
        CubicSplineCurve c;
        Attach(c, d);
        ASSERT_EQ(c.Prepare(), kMfOk);
        cam_test::CheckSearches("natural", c);
        PeriodicCubicSplineCurve p;
        Attach(p, d);
        ASSERT_EQ(p.Prepare(), kMfOk);
        cam_test::CheckSearches("periodic", p);
    }
    CubicSplineCurve c;
    const SplineData d{{0, 1, 2}, {0, 1, 0}};
    Attach(c, d);
    ASSERT_EQ(c.Prepare(), kMfOk);
    MotionExtremum lo[5], hi[5];
    EXPECT_EQ(c.GetExtrema(lo, hi, 4), kMfBadArgument);
}

}  // namespace cubic_splines_test
}  // namespace
