/*
 * Checks the linear, quintic and septic segment factories and the polynomial evaluation behind the
 * last two. Segments are made through a KeepingSink, then evaluated and compared with their end
 * conditions, with closed-form coefficients or with differences of the next lower order. The
 * factories refuse null arrays and dimensions above 14, pass the sink's answer back as their
 * result and leave no memory behind on failure. Non-finite numbers are accepted at creation and
 * show up in IsValid instead.
 */
#include "motion/segments/polynomial_segments.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "motion/segments/segment_test_support.h"

namespace {
namespace polynomial_segments_test {

using segment_test::KeepingSink;
using segment_test::LiveBlocks;

TEST(LinearSegmentFactory, RefusesMissingArraysAndDimensionsAbove14) {
    const double x[15] = {};
    // The null check does not depend on the dimension: even n = 0, which succeeds with both arrays
    // present, is refused when one is null.
    for (uint32_t n : {0u, 1u, 14u, 15u}) {
        KeepingSink sink;
        HRESULT r = 1;
        EXPECT_EQ(CreateLinearSegment(r, sink, nullptr, x, n), kHrSegmentBadInput) << n;
        EXPECT_EQ(r, kHrSegmentBadInput);
        EXPECT_EQ(CreateLinearSegment(r, sink, x, nullptr, n), kHrSegmentBadInput) << n;
        EXPECT_EQ(sink.calls, 0);
    }
    KeepingSink sink;
    HRESULT r = 1;
    // Zero dimensions is a success that delivers nothing, so S_OK_ alone does not prove that the
    // sink received a segment. The quintic and septic factories refuse zero instead.
    EXPECT_EQ(CreateLinearSegment(r, sink, x, x, 0), S_OK_);
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(CreateLinearSegment(r, sink, x, x, 15), kHrSegmentBadInput);
    EXPECT_EQ(sink.calls, 0);
}

TEST(LinearSegmentFactory, MeetsBothEndsExactlyAndExtrapolates) {
    std::mt19937_64 rng(150);
    std::uniform_real_distribution<double> d(-1e3, 1e3);
    for (uint32_t n = 1; n <= 14; ++n) {
        std::vector<double> a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) a[i] = d(rng), b[i] = d(rng);
        KeepingSink sink;
        HRESULT r = 1;
        ASSERT_EQ(CreateLinearSegment(r, sink, a.data(), b.data(), n), S_OK_);
        ISegment& s = sink.Last();
        EXPECT_EQ(s.GetPositionDimension(), n);
        EXPECT_EQ(s.GetDerivativeDimension(), n);
        EXPECT_TRUE(s.IsLinear());
        EXPECT_TRUE(s.IsValid());
        // acc and j start at 7, so the zeros expected below must have been written by Evaluate.
        std::vector<double> p(n), v(n), acc(n, 7), j(n, 7);
        s.Evaluate(0, p.data(), nullptr, nullptr, nullptr);
        EXPECT_EQ(p, a);
        s.Evaluate(1, p.data(), v.data(), acc.data(), j.data());
        // Exact equality is stronger than it looks. Plain a + u * (b - a) can miss b at u = 1:
        // with a = 1 and b = 1e-17 the difference rounds to -1 and the sum gives 0.
        EXPECT_EQ(p, b);
        s.Evaluate(2, p.data(), nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            // The parameter is not clamped to 1: at u = 2 the line has gone the same distance
            // again, so a = 1 and b = 4 give 7.
            EXPECT_DOUBLE_EQ(p[i], 2 * b[i] - a[i]);
            EXPECT_EQ(v[i], b[i] - a[i]);
            EXPECT_EQ(acc[i], 0.0);
            EXPECT_EQ(j[i], 0.0);
        }
    }
}

TEST(LinearSegmentFactory, WritesOnlyTheRequestedOutputs) {
    const double a[3] = {1, 2, 3}, b[3] = {4, 6, 8};
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateLinearSegment(r, sink, a, b, 3), S_OK_);
    // Each buffer has one entry more than the dimension, and -1 cannot be mistaken for a rate,
    // which here is 3, 4 or 5.
    double p[4] = {-1, -1, -1, -1}, v[4] = {-1, -1, -1, -1}, acc[4] = {-1, -1, -1, -1};
    sink.Last().Evaluate(0.3, nullptr, v, nullptr, nullptr);
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[2], 5.0);
    EXPECT_EQ(v[3], -1.0);  // past the dimension
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i], -1.0);
        EXPECT_EQ(acc[i], -1.0);
    }
}

TEST(LinearSegmentFactory, ValidityFollowsFiniteness) {
    // The largest double is a valid end: its difference from the small opposite end is still
    // finite. Validity thus turns on finiteness, not on size.
    const double big = std::numeric_limits<double>::max();
    const struct {
        double value;
        bool valid;
    } cases[] = {{big, true}, {-big, true}, {std::numeric_limits<double>::infinity(), false},
                 {-std::numeric_limits<double>::infinity(), false}, {std::nan(""), false}};
    for (const auto& c : cases) {
        // The value goes into the second component, first of the start and then of the end, so a
        // check of one end or of the first component alone would fail the test.
        for (int end = 0; end < 2; ++end) {
            double a[2] = {1, 2}, b[2] = {3, 4};
            (end ? b : a)[1] = c.value;
            KeepingSink sink;
            HRESULT r = 1;
            ASSERT_EQ(CreateLinearSegment(r, sink, a, b, 2), S_OK_);
            EXPECT_EQ(sink.Last().IsValid(), c.valid) << c.value;
        }
    }
}

TEST(SegmentFactories, RefusedSegmentIsGoneAndTheSinkAnswerIsTheResult) {
    const double x[6] = {1, 2, 3, 4, 5, 6};
    const HRESULT refusal = Hr(0x9811819Cu);
    // Counted before the sink exists, so that the comparison after the three refusals shows
    // whether a refused segment was left allocated.
    const int64_t before = LiveBlocks();
    {
        KeepingSink sink;
        sink.refuseWith = refusal;
        HRESULT r = 0;
        EXPECT_EQ(CreateLinearSegment(r, sink, x, x, 6), refusal);
        EXPECT_EQ(CreateQuinticSegment(r, sink, x, x, x, x, x, x, 6), refusal);
        EXPECT_EQ(CreateSepticSegment(r, sink, x, x, x, x, x, x, x, x, 6), refusal);
        EXPECT_EQ(r, refusal);
        // Each factory offers its segment once: a refusal is not retried, and its code comes back
        // unchanged.
        EXPECT_EQ(sink.calls, 3);
        EXPECT_EQ(LiveBlocks(), before);
    }
    // An allocation failure raises and leaves nothing behind.
    KeepingSink sink;
    // The first allocation is made to fail. The error leaves the factory as an exception and not
    // as a result code, and the sink is never called.
    EXPECT_TRUE(segment_test::RaisesOnAllocation(0, [&] {
        HRESULT r;
        CreateLinearSegment(r, sink, x, x, 6);
    }));
    EXPECT_TRUE(segment_test::RaisesOnAllocation(0, [&] {
        HRESULT r;
        CreateQuinticSegment(r, sink, x, x, x, x, x, x, 6);
    }));
    EXPECT_TRUE(segment_test::RaisesOnAllocation(0, [&] {
        HRESULT r;
        CreateSepticSegment(r, sink, x, x, x, x, x, x, x, x, 14);
    }));
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(QuinticSegment, UnitStepHasTheClosedFormCoefficients) {
    const double z = 0, one = 1;
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateQuinticSegment(r, sink, &z, &z, &z, &one, &z, &z, 1), S_OK_);
    // The cast relies on the factory choosing the class template by dimension: with n = 1 the
    // object is a QuinticSegment<1>, and another number here would be undefined behaviour.
    auto& q = static_cast<QuinticSegment<1>&>(sink.Last());
    // Lowest power first: 10u^3 - 15u^4 + 6u^5. The first three are zero because position,
    // velocity and acceleration start at zero, and the rest add up to the end value 1.
    const double expected[6] = {0, 0, 0, 10, -15, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(q.Coefficients(0)[i], expected[i]);
    double p, v, a, j;
    q.Evaluate(0.5, &p, &v, &a, &j);
    EXPECT_DOUBLE_EQ(p, 0.5);
    // 30/4 - 60/8 + 30/16 = 1.875. The acceleration there is 30 - 45 + 15 = 0, compared with an
    // absolute tolerance because a relative one has no width at zero, and the jerk is 60 - 180 +
    // 90 = -30.
    EXPECT_DOUBLE_EQ(v, 1.875);
    EXPECT_NEAR(a, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(j, -30);
    q.Evaluate(0.25, &p, &v, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(p, 0.103515625);  // 10/64 - 15/256 + 6/1024
    EXPECT_DOUBLE_EQ(v, 1.0546875);    // 30/16 - 60/64 + 30/256
    EXPECT_FALSE(q.IsLinear());
}

TEST(SepticSegment, UnitStepHasTheClosedFormCoefficients) {
    const double z = 0, one = 1;
    KeepingSink sink;
    HRESULT r = 1;
    ASSERT_EQ(CreateSepticSegment(r, sink, &z, &z, &z, &z, &one, &z, &z, &z, 1), S_OK_);
    auto& s = static_cast<SepticSegment<1>&>(sink.Last());
    // 35u^4 - 84u^5 + 70u^6 - 20u^7. At u = 1 the values add up to 1 and the slopes, 140 - 420 +
    // 420 - 140, to 0.
    const double expected[8] = {0, 0, 0, 0, 35, -84, 70, -20};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.Coefficients(0)[i], expected[i]);
}

TEST(PolynomialSegmentFactories, RefuseDimensionZeroAndMissingArrays) {
    const double x[15] = {};
    KeepingSink sink;
    HRESULT r = 1;
    EXPECT_EQ(CreateQuinticSegment(r, sink, x, x, x, x, x, x, 0), kHrSegmentBadInput);
    EXPECT_EQ(CreateQuinticSegment(r, sink, x, x, x, x, x, x, 15), kHrSegmentBadInput);
    EXPECT_EQ(CreateSepticSegment(r, sink, x, x, x, x, x, x, x, x, 0), kHrSegmentBadInput);
    EXPECT_EQ(CreateSepticSegment(r, sink, x, x, x, x, x, x, x, x, 15), kHrSegmentBadInput);
    // One array at a time is null, so each pointer must have its own check. The quintic takes six
    // arrays, hence its smaller range.
    for (int missing = 0; missing < 8; ++missing) {
        const double* a[8];
        for (int i = 0; i < 8; ++i) a[i] = i == missing ? nullptr : x;
        EXPECT_EQ(CreateSepticSegment(r, sink, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], 3), kHrSegmentBadInput);
        if (missing < 6) {
            EXPECT_EQ(CreateQuinticSegment(r, sink, a[0], a[1], a[2], a[3], a[4], a[5], 3), kHrSegmentBadInput);
        }
    }
    EXPECT_EQ(sink.calls, 0);
}

// Seeded end conditions for N = 1 to 14: both kinds meet them at both ends
// and their derivatives agree with differences of the order below.
TEST(PolynomialSegments, MeetEveryEndConditionAndDifferentiateConsistently) {
    std::mt19937_64 rng(151);
    std::uniform_real_distribution<double> d(-5, 5);
    for (uint32_t n = 1; n <= 14; ++n) {
        std::vector<std::vector<double>> e(8, std::vector<double>(n));  // P0 V0 A0 J0 P1 V1 A1 J1
        for (auto& row : e)
            for (double& x : row) x = d(rng);
        KeepingSink sink;
        HRESULT r = 1;
        // The quintic takes no jerk, so rows 3 and 7 are left out here; the septic uses all eight.
        ASSERT_EQ(CreateQuinticSegment(r, sink, e[0].data(), e[1].data(), e[2].data(), e[4].data(), e[5].data(),
                                       e[6].data(), n),
                  S_OK_);
        ASSERT_EQ(CreateSepticSegment(r, sink, e[0].data(), e[1].data(), e[2].data(), e[3].data(), e[4].data(),
                                      e[5].data(), e[6].data(), e[7].data(), n),
                  S_OK_);
        for (int kind = 0; kind < 2; ++kind) {
            ISegment& s = *sink.kept[kind];
            EXPECT_TRUE(s.IsValid());
            // The quintic has six coefficients, enough for position, velocity and acceleration at
            // both ends. Its jerk follows from those, so the fourth order is compared for the
            // septic alone.
            const int orders = kind == 0 ? 3 : 4;
            for (int end = 0; end < 2; ++end) {
                std::vector<std::vector<double>> out(4, std::vector<double>(n));
                s.Evaluate(end, out[0].data(), out[1].data(), out[2].data(), out[3].data());
                for (int k = 0; k < orders; ++k)
                    for (uint32_t i = 0; i < n; ++i) {
                        // Relative to the sum of the magnitudes of the terms
                        // Horner's rule adds up (the value itself at u = 0).
                        double c[8], scale[4];
                        if (kind == 0) {
                            SetQuinticCoefficients(c, e[0][i], e[1][i], e[2][i], e[4][i], e[5][i], e[6][i]);
                            for (double& x : c) x = std::fabs(x);
                            EvaluateQuintic(c, end, &scale[0], &scale[1], &scale[2], &scale[3]);
                        } else {
                            SetSepticCoefficients(c, e[0][i], e[1][i], e[2][i], e[3][i], e[4][i], e[5][i], e[6][i],
                                                  e[7][i]);
                            for (double& x : c) x = std::fabs(x);
                            EvaluateSeptic(c, end, &scale[0], &scale[1], &scale[2], &scale[3]);
                        }
                        // Rows 0 to 3 belong to the start and 4 to 7 to the end: end 1 with order
                        // 2 reads e[6], the acceleration at u = 1.
                        const double want = e[4 * end + k][i];
                        // With absolute coefficients and u not negative, nothing cancels in scale.
                        // The unit step at u = 1 gives 10 + 15 + 6 = 31 for a value of 1, so the
                        // tolerance becomes 3.1e-11; the floor of 1 keeps it from vanishing.
                        EXPECT_NEAR(out[k][i], want, 1e-12 * std::fmax(1.0, scale[k]))
                            << "kind " << kind << " n " << n << " end " << end << " order " << k;
                    }
            }
            for (double u : {0.0, 0.3, 0.77, 1.0}) segment_test::ExpectDerivativesMatchDifferences(s, u);
        }
    }
}

TEST(PolynomialSegments, NonFiniteConditionInvalidatesOnlyThroughItsComponent) {
    const double nan = std::nan("");
    // One NaN in the middle component of the end velocity must invalidate the whole segment. The
    // third segment uses the same x without v1 and stays valid, so the NaN is the cause.
    double x[3] = {1, 2, 3}, v1[3] = {0, nan, 0};
    KeepingSink sink;
    HRESULT r = 1;
    CreateQuinticSegment(r, sink, x, x, x, x, v1, x, 3);
    CreateSepticSegment(r, sink, x, x, x, x, x, v1, x, x, 3);
    CreateQuinticSegment(r, sink, x, x, x, x, x, x, 3);
    EXPECT_FALSE(sink.kept[0]->IsValid());
    EXPECT_FALSE(sink.kept[1]->IsValid());
    EXPECT_TRUE(sink.kept[2]->IsValid());
}

// Asking for the four outputs together and one at a time may round differently, so the results are
// compared within a tolerance. u is drawn from -3 to 3, well outside the segment's own range of 0
// to 1.
TEST(PolynomialEvaluation, SepticOnePassAgreesWithSeparateOutputs) {
    std::mt19937_64 rng(152);
    std::uniform_real_distribution<double> d(-3, 3);
    for (int trial = 0; trial < 50; ++trial) {
        double c[8];
        for (double& x : c) x = d(rng);
        const double u = d(rng);
        double all[4], one[4];
        EvaluateSeptic(c, u, &all[0], &all[1], &all[2], &all[3]);
        EvaluateSeptic(c, u, &one[0], nullptr, nullptr, nullptr);
        EvaluateSeptic(c, u, nullptr, &one[1], nullptr, nullptr);
        EvaluateSeptic(c, u, nullptr, nullptr, &one[2], nullptr);
        EvaluateSeptic(c, u, nullptr, nullptr, nullptr, &one[3]);
        // The factors multiply to 1e-9, relative for values above 1 and absolute below.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(all[k], one[k], 1e-12 * std::fmax(1.0, std::fabs(one[k])) * 1e3);
        // The separate form against the power sum.
        double p = 0, x = 1;
        // x holds the power belonging to ci and is raised only after use: for u = 2 the weights
        // run 1, 2, 4 and so on. Swapping the two steps would shift each coefficient by one power.
        for (double ci : c) p += ci * x, x *= u;
        EXPECT_NEAR(one[0], p, 1e-9 * std::fmax(1.0, std::fabs(p)));
    }
}

}  // namespace polynomial_segments_test
}  // namespace
