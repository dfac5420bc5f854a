/*
 * Checks the tabulated, sampled and linear curve functions, whose Evaluate takes a parameter u and
 * a derivative order. A standard table spreads 5001 samples over u from 0 to 1, so u * 5000 is the
 * sample position, and derivatives are interpolated from precomputed entries. The early tests use
 * made-up samples with derivatives known by hand; the last two hold the standard x and y tables
 * against published rows and against curve_law.
 */
#include "kinematics/tracks/curve_functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "runtime/util/no_value.h"
#include "kinematics/tracks/curve_law.h"

namespace curve_functions_test_detail {

// Compares bit patterns, since a NaN never equals itself and a numeric comparison could not
// recognise one.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

class RampTable final : public CStandardCurveTable {
public:
    explicit RampTable(const double* values, bool hold) : CStandardCurveTable(values, hold) {}
};

// The array is static because the caller gets a bare pointer to it; a local one would be gone on
// return.
const double* TenthsOfIndex() {
    static double values[kStandardCurveSamples];
    for (uint32_t i = 0; i < kStandardCurveSamples; ++i) values[i] = 0.1 * i;
    return values;
}

}  // namespace curve_functions_test_detail

TEST(TrackCurveFunctions, UnusableArgumentsGiveTheNoValueMarker) {
    using namespace curve_functions_test_detail;
    CStandardCurveY y;
    CStandardCurveX x;
    // The first two miss the range by only 1e-7, so clamping or a tolerance at the ends would
    // show.
    const double bad[] = {1.0000001, -0.0000001, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double u : bad)
        for (int order = 0; order <= 2; ++order) EXPECT_EQ(Bits(y.Evaluate(u, order)), kNoValueBits) << u;
    for (int order : {3, -1}) EXPECT_EQ(Bits(x.Evaluate(0.5, order)), kNoValueBits);
    // The ends are the entries themselves.
    EXPECT_EQ(y.Evaluate(0.0, 0), y.Values()[0]);
    EXPECT_EQ(y.Evaluate(1.0, 0), y.Values()[5000]);
    EXPECT_EQ(y.Evaluate(1.0, 1), y.FirstDerivatives()[5000]);
    EXPECT_EQ(x.Evaluate(0.0, 2), 0.0);
}

TEST(TrackCurveFunctions, ConstantSlopeTableWithOpenEnds) {
    using namespace curve_functions_test_detail;
    RampTable t(TenthsOfIndex(), false);
    EXPECT_EQ(t.FirstDerivatives()[0], 0.0);
    EXPECT_EQ(t.SecondDerivatives()[0], 0.0);
    // Up to 4960 the stencil, which reaches 40 samples to each side, stays at or before sample
    // 5000. The values rise by 0.1 per 0.1 of length, a slope of 1, and the entries hold twice the
    // slope.
    for (uint32_t i = 1; i <= 4960; ++i) {
        ASSERT_NEAR(t.FirstDerivatives()[i], 2.0, 1e-12) << i;
        ASSERT_NEAR(t.SecondDerivatives()[i], 0.0, 1e-9) << i;
    }
    // Past the end the last step continues, so the slope holds there too.
    for (uint32_t i = 4961; i <= 5000; ++i) ASSERT_NEAR(t.FirstDerivatives()[i], 2.0, 1e-9) << i;
    // u = 1e-4 is sample position 0.5, halfway between entry 0, which is 0.0, and entry 1, which
    // is 2.0.
    EXPECT_DOUBLE_EQ(t.Evaluate(1e-4, 1), 1.0);
    EXPECT_DOUBLE_EQ(t.Evaluate(0.5, 0), 250.0);
}

TEST(TrackCurveFunctions, HeldEndsFlattenTheStartStencil) {
    using namespace curve_functions_test_detail;
    double values[kStandardCurveSamples];
    for (uint32_t i = 0; i < kStandardCurveSamples; ++i) values[i] = i < 80 ? 3.0 : std::sin(0.01 * i);
    RampTable t(values, true);
    // At i = 39 the stencil's farthest sample is 79, the last flat one; at i = 40 it would reach
    // sin(0.8). Below sample 0 it must see 3.0 as well.
    for (uint32_t i = 1; i <= 39; ++i) {
        EXPECT_NEAR(t.FirstDerivatives()[i], 0.0, 1e-12);
        EXPECT_NEAR(t.SecondDerivatives()[i], 0.0, 1e-12);
    }
}

TEST(TrackCurveFunctions, SampledFunctionsTakeTheirSamplesOver) {
    using namespace curve_functions_test_detail;
    RtVector<double> none;
    EXPECT_FALSE(CreateSampledCurveFunction(none, true));
    RtVector<double> one;
    one.PushBack(4.25);
    RtSharedPtr<CCurveFunction> f = CreateSampledCurveFunction(one, false);
    ASSERT_TRUE(f);
    // The samples are moved out of the caller's vector, which has to be filled again before it can
    // serve a second function.
    EXPECT_TRUE(one.Empty());
    for (double u : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(f->Evaluate(u, 0), 4.25);
        EXPECT_EQ(f->Evaluate(u, 1), 0.0);
        EXPECT_EQ(f->Evaluate(u, 2), 0.0);
    }
    // A quadratic over 101 samples: values interpolate, the last is exact.
    RtVector<double> q;
    for (int i = 0; i <= 100; ++i) q.PushBack(0.5 * i * i);
    RtSharedPtr<CCurveFunction> g = CreateSampledCurveFunction(q, true);
    EXPECT_EQ(g->Evaluate(1.0, 0), 5000.0);
    // Position 50.5 lies between 1250 and 1300.5; the linear mean is 1275.25, while the parabola
    // itself would give 1275.125.
    EXPECT_DOUBLE_EQ(g->Evaluate(0.505, 0), 0.5 * (0.5 * 50 * 50 + 0.5 * 51 * 51));
    // Inside the stencil's reach: twice the step-10 central difference of
    // i^2 / 2, i.e. 2 * 10 * i; the second difference is 100.
    EXPECT_NEAR(g->Evaluate(0.5, 1), 2.0 * 10.0 * 50.0, 1e-9);
    // Samples 60, 50 and 40 hold 1800, 1250 and 800: 1800 - 2 * 1250 + 800 = 100.
    EXPECT_NEAR(g->Evaluate(0.5, 2), 100.0, 1e-9);
    EXPECT_EQ(Bits(g->Evaluate(2.0, 0)), kNoValueBits);
}

TEST(TrackCurveFunctions, LinearFunctionHasNoRangeCheck) {
    using namespace curve_functions_test_detail;
    CLinearFunction f(2.0, 6.0);
    EXPECT_EQ(f.Evaluate(1.5, 0), 8.0);
    EXPECT_EQ(f.Evaluate(-3.0, 1), 4.0);
    EXPECT_EQ(f.Evaluate(0.5, 2), 0.0);
}

TEST(TrackStandardCurveTables, EndsAndPublishedRows) {
    using namespace curve_functions_test_detail;
    CStandardCurveX x;
    CStandardCurveY y;
    EXPECT_FALSE(x.HoldEnds());
    EXPECT_TRUE(y.HoldEnds());
    EXPECT_EQ(y.Evaluate(0.0, 0), 133.366734);
    EXPECT_EQ(y.Evaluate(1.0, 0), -133.366654);
    EXPECT_EQ(x.Evaluate(0.0, 0), 0.0);
    EXPECT_EQ(x.Evaluate(1.0, 0), -6.19e-06);
    struct Row {
        uint32_t i;
        double x, y, tolerance;
    };
    // The published rows are themselves 2.6e-5 off mirror symmetry at 4125.
    const Row rows[] = {{60, 6.0, 133.366688, 2e-5},
                        {875, 86.56894236, 124.676368, 2e-5},
                        {2500, 174.3759272, 0.0, 2e-5},
                        {4125, 86.56896874, -124.676347, 2.7e-5}};
    for (const Row& r : rows) {
        EXPECT_NEAR(x.Values()[r.i], r.x, r.tolerance) << r.i;
        EXPECT_NEAR(y.Values()[r.i], r.y, r.tolerance) << r.i;
    }
    for (uint32_t i = 0; i <= 60; ++i) EXPECT_NEAR(x.Values()[i], 0.1 * i, 1e-9);
    // The first and last steps are left out as they touch the published end samples. The tolerance
    // leaves room for the chord: on the arc it is shorter than its 0.1 of arc by 0.1^3 / (24 R^2),
    // about 2.4e-9 with R = 132.4.
    for (uint32_t i = 2; i < 5000; ++i) {
        const double step = std::hypot(x.Values()[i] - x.Values()[i - 1], y.Values()[i] - y.Values()[i - 1]);
        ASSERT_NEAR(step, 0.1, 3e-9) << i;
    }
}

TEST(TrackStandardCurveTables, SamplesAndDerivativesFollowTheLaw) {
    using namespace curve_functions_test_detail;
    using namespace curve_law;
    CStandardCurveX x;
    CStandardCurveY y;
    const LawCurve& law = Law();
    for (uint32_t i = 1; i < 5000; ++i) {
        const Point p = law.At(0.1 * i);
        ASSERT_NEAR(x.Values()[i], p.x, 1e-8) << i;
        ASSERT_NEAR(y.Values()[i], p.y, 1e-8) << i;
    }
    // The entries are 2 d/ds and d2/ds2 where the stencil stays on the
    // generated samples (clear of the replaced end samples).
    double worst1 = 0.0, worst2 = 0.0;
    // With a reach of 40, i = 41 starts at sample 1 and i = 4959 stops at sample 4999.
    for (uint32_t i = 41; i <= 4959; ++i) {
        const double s = 0.1 * i;
        const double th = Heading(s);
        // Curvature is positive clockwise but the heading falls in a clockwise turn, so the sign
        // flips to make k the derivative of the heading. Then x'' = -k sin(th) and y'' = k
        // cos(th).
        const double k = -Curvature(s);
        worst1 = std::fmax(worst1, std::fabs(x.FirstDerivatives()[i] - 2.0 * std::cos(th)));
        worst1 = std::fmax(worst1, std::fabs(y.FirstDerivatives()[i] - 2.0 * std::sin(th)));
        worst2 = std::fmax(worst2, std::fabs(x.SecondDerivatives()[i] + k * std::sin(th)));
        worst2 = std::fmax(worst2, std::fabs(y.SecondDerivatives()[i] - k * std::cos(th)));
    }
    EXPECT_LT(worst1, 1e-6);
    EXPECT_LT(worst2, 1e-6);
}
