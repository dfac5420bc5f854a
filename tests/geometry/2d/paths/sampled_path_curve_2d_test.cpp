/*
 * Checks the sampling of a path by chord tolerance and the polyline curve built from those
 * samples. A sampler walks the path by length, widens or halves its step until the chord falls
 * short of the step by no more than a given fraction, and appends a sample and its length for each
 * step. The curve keeps the points and lengths side by side, finds the nearest place on the
 * polyline and then evaluates the path there. Two references back the checks: exact arcs, and a
 * plain sampler written here that evaluates every trial point anew. Failing paths must surface as
 * false, null or the no-value marker.
 */
#include "geometry/2d/paths/sampled_path_curve_2d.h"

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/2d/paths/test_paths_2d.h"
#include "runtime/util/no_value.h"

namespace {
namespace sampled_path_curve_2d_test {

using paths2dtest::ArcPath;
using paths2dtest::LinePath;
using paths2dtest::MakePath;

// Compares the bit pattern, so the check holds even for a marker that does not compare equal to
// itself.
bool IsMarker(double v) { return std::bit_cast<uint64_t>(v) == kNoValueBits; }

TEST(SampledPathCurve2D, StraightPathTakesOneStep) {
    LinePath* raw = nullptr;
    const RtSharedPtr<IPathGeometry> path = MakePath(raw, Vec2{1, 2}, Vec2{7, 10});
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    ASSERT_TRUE(SamplePathByChordTolerance(*path, samples, lengths, 0.01, 0.0));
    ASSERT_EQ(lengths.Count(), 2u);
    EXPECT_EQ(lengths[0], 0.0);
    // The ends differ by (6, 8), so the length is 10. On a straight line the chord is as long as
    // the step, the shortfall is about 0, and the first trial step over the whole path is
    // accepted.
    EXPECT_EQ(lengths[1], 10.0);
    EXPECT_NEAR(samples[1].x, 7, 1e-12);
    EXPECT_NEAR(samples[1].y, 10, 1e-12);
    // The sampler appends and does not clear.
    ASSERT_TRUE(SamplePathByChordTolerance(*path, samples, lengths, 0.01, 0.0));
    EXPECT_EQ(lengths.Count(), 4u);
}

TEST(SampledPathCurve2D, QuarterCircleInEighths) {
    ArcPath* raw = nullptr;
    // A step of pi/2 has a chord of 1.414 and falls short by about 0.10, pi/4 by 0.026 and pi/8 by
    // 0.0064, the first below 0.01. Four such steps give five samples. After each of them the
    // doubled step is tried again, found too long and halved back.
    CSampledPathCurve2D curve(MakePath(raw, Vec2{0, 0}, 1.0, 0.0, M_PI / 2), 0.01);
    ASSERT_TRUE(curve.IsValid());
    ASSERT_EQ(curve.parameters.Count(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(curve.parameters[i], i * M_PI / 8, 1e-12);
        EXPECT_NEAR(curve.points[i].x, std::cos(i * M_PI / 8), 1e-12);
        EXPECT_NEAR(curve.points[i].y, std::sin(i * M_PI / 8), 1e-12);
    }
    EXPECT_NEAR(curve.GetBoxMin().x, 0, 1e-12);
    EXPECT_NEAR(curve.GetBoxMax().y, 1, 1e-12);
    // The box of the quarter circle is the unit square, and half its diagonal is sqrt(0.5).
    EXPECT_NEAR(curve.GetBoundingRadius(), std::sqrt(0.5), 1e-12);
    EXPECT_EQ(curve.GetTypeId(), 0x2110u);
    EXPECT_FALSE(curve.IsElementary());
    EXPECT_EQ(curve.AsSolidConst(), nullptr);
}

// A negative sweep runs clockwise. tau is the shortfall allowed as a fraction of the step, and
// hmin is a length below which steps are not cut.
struct ArcCase {
    double radius, sweep, tau, hmin;
};

// Every chord falls short of its arc by at most tau, unless its step was
// halved down to the floor (0.001 of the length, or hmin) or is the last
// one; no halved step goes below half that floor; every sample is the
// path's own point at its length.
TEST(SampledPathCurve2D, ArcChordsStayWithinTheTolerance) {
    const ArcCase cases[] = {{1, M_PI / 2, 0.01, 0},  {5, 5.5, 0.001, 0},     {0.2, -3.0, 1e-4, 0},
                             {50, 1.0, 1e-6, 0},      {1, 2 * M_PI, 1e-7, 0}, {3, 4.0, 1e-5, 0.05}};
    for (const ArcCase& c : cases) {
        ArcPath* arc = nullptr;
        const RtSharedPtr<IPathGeometry> path = MakePath(arc, Vec2{0.5, -1}, c.radius, 0.3, c.sweep);
        RtVector<FrameState2D> samples;
        RtVector<double> lengths;
        ASSERT_TRUE(SamplePathByChordTolerance(*path, samples, lengths, c.tau, c.hmin));
        const double L = path->GetLinearLength();
        const double floor = std::fmax(0.001 * L, c.hmin);
        ASSERT_EQ(samples.Count(), lengths.Count());
        EXPECT_EQ(lengths[0], 0.0);
        // Exact equality: the last length is the path's length itself and not a sum of steps,
        // which would carry rounding.
        EXPECT_EQ(lengths[lengths.Count() - 1], L);
        for (uint64_t i = 0; i < samples.Count(); ++i) {
            const Vec2 truth = arc->At(lengths[i]);
            EXPECT_NEAR(samples[i].x, truth.x, 1e-9);
            EXPECT_NEAR(samples[i].y, truth.y, 1e-9);
        }
        for (uint64_t i = 1; i < lengths.Count(); ++i) {
            const double h = lengths[i] - lengths[i - 1];
            ASSERT_GT(h, 0.0);
            // An arc of length h spans the angle h / r, so its chord is 2 r sin(h / 2r).
            const double chord = 2 * c.radius * std::sin(h / (2 * c.radius));
            // The last step is whatever length remains, so it can be shorter than the floor.
            const bool last = i + 1 == lengths.Count();
            if (!last) {
                // A step just above the floor may still be halved once, so it can end just above
                // half the floor, but no lower.
                EXPECT_GE(h, std::fmin(0.5 * floor, L) - 1e-12);
            }
            // Steps down at the floor are accepted whatever their shortfall, so the tolerance is
            // checked only above it, with a small margin for rounding.
            if (h > floor * (1 + 1e-9) && !last) {
                EXPECT_LE((h - chord) / h, c.tau * (1 + 1e-6)) << "step " << i;
            }
        }
    }
}

// The curve samples positions alone: the same points and lengths, to the
// bit, as the pose samples the swept bodies take, on arcs and a line, and up
// to where a path fails.
TEST(SampledPathCurve2D, PositionSamplesAreThePoseSamplesPointsBitForBit) {
    const ArcCase cases[] = {{1, M_PI / 2, 0.01, 0}, {0.2, -3.0, 1e-4, 0}, {50, 1.0, 1e-6, 0}, {3, 4.0, 1e-5, 0.05}};
    std::vector<RtSharedPtr<IPathGeometry>> paths;
    for (const ArcCase& c : cases) {
        ArcPath* arc = nullptr;
        paths.push_back(MakePath(arc, Vec2{0.5, -1}, c.radius, 0.3, c.sweep));
    }
    ArcPath* failing = nullptr;
    paths.push_back(MakePath(failing, Vec2{0, 0}, 1.0, 0.0, 3.0));
    // The arc is 3 long and evaluations beyond length 1 fail, so both samplers must give up at the
    // same place.
    failing->failBeyond = 1.0;
    LinePath* line = nullptr;
    paths.push_back(MakePath(line, Vec2{-2, 1}, Vec2{3, 7}));
    for (uint64_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(k);
        // The failing arc and the line were appended after the table's paths and have no row
        // there, so they take these defaults.
        const double tau = k < std::size(cases) ? cases[k].tau : 0.01;
        const double hmin = k < std::size(cases) ? cases[k].hmin : 0.0;
        RtVector<FrameState2D> samples;
        RtVector<Vec2> points;
        RtVector<double> poseLengths, pointLengths;
        const bool poses = SamplePathByChordTolerance(*paths[k], samples, poseLengths, tau, hmin);
        EXPECT_EQ(SamplePathPointsByChordTolerance(*paths[k], points, pointLengths, tau, hmin), poses);
        ASSERT_EQ(points.Count(), samples.Count());
        ASSERT_EQ(pointLengths.Count(), poseLengths.Count());
        // Even the failing path leaves a sample: length 0 is recorded before the first trial step,
        // which reaches for the whole path, fails.
        EXPECT_FALSE(points.Empty());
        for (uint64_t i = 0; i < points.Count(); ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(points[i].x), std::bit_cast<uint64_t>(samples[i].x)) << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(points[i].y), std::bit_cast<uint64_t>(samples[i].y)) << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(pointLengths[i]), std::bit_cast<uint64_t>(poseLengths[i])) << i;
        }
    }
}

// The sampler as it evaluated every point it looked at, none taken again
// from an earlier evaluation: the samples it must still give to the bit.
bool EvaluateEveryPoint(IPathGeometry& path, double s, FrameState2D& F, int order) {
    HRESULT hr = S_OK_;
    // Order 0 evaluates the position alone and writes only x and y; the other fields of F keep
    // what they held. Higher orders fill in the pose.
    if (order == 0) {
        Vec2 p;
        EvaluatePoint2DAtLinearLength(path, hr, s, p);
        if (Failed(hr)) return false;
        F.x = p.x;
        F.y = p.y;
        return true;
    }
    EvaluatePose2DAtLinearLength(path, hr, s, F, order);
    return Succeeded(hr);
}

// Reference sampler. s is the start of the current step, q its point and h the trial length. At
// the top of the loop F is the evaluation at s, and each way through the body leaves F at s + h,
// so the next round can record it without another call. On a failure it returns false and keeps
// the samples recorded so far.
bool SampleEveryPoint(IPathGeometry& path, double tau, double hmin, int order, std::vector<FrameState2D>& out,
                      std::vector<double>& lengths) {
    const double L = path.GetLinearLength();
    // Written as a negation so that a length of NaN is refused along with one that is too short.
    if (!(L > 1e-12)) return false;
    const auto shortfall = [](double h, const FrameState2D& F, Vec2 q) {
        return (h - std::hypot(F.x - q.x, F.y - q.y)) / h;
    };
    FrameState2D F{};
    F.c = 1.0;
    if (!EvaluateEveryPoint(path, 0.0, F, order)) return false;
    double s = 0.0, h = L;
    while (std::fabs(L - s) > 1e-12 && s < L) {
        out.push_back(F);
        lengths.push_back(s);
        const Vec2 q{F.x, F.y};
        // The trial starts from the step accepted last, cut to what is left of the path.
        h = std::fmin(L - s, h);
        if (!EvaluateEveryPoint(path, s + h, F, order)) return false;
        double delta = shortfall(h, F, q);
        if (delta < tau) {
            // Doubles the step while the chord is good enough, and stops once the step reaches the
            // end. The step that breaks the tolerance stays in h and is halved again below.
            while (L - s > h) {
                h = std::fmin(L - s, 2.0 * h);
                if (!EvaluateEveryPoint(path, s + h, F, order)) return false;
                delta = shortfall(h, F, q);
                if (!(delta < tau)) break;
            }
        }
        if (delta > tau) {
            while (h / L > 0.001 && h > hmin) {
                // Raising the half to hmin makes h land on hmin exactly, which ends the loop.
                // Without it a step could drop below the floor the caller asked for.
                h = std::fmax(hmin, h / 2.0);
                if (!EvaluateEveryPoint(path, s + h, F, order)) return false;
                delta = shortfall(h, F, q);
                if (!(delta > tau)) break;
            }
        }
        s += h;
    }
    // The end is evaluated at L itself and not at the summed s, so the last sample and length are
    // exact to the bit.
    if (!EvaluateEveryPoint(path, L, F, order)) return false;
    out.push_back(F);
    lengths.push_back(L);
    return true;
}

// Stricter than ==: it tells 0.0 from -0.0 and lets a NaN equal the same NaN.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Walks 13 doubles from s onwards, so the count has to follow the layout of FrameState2D.
bool SamePose(const FrameState2D& a, const FrameState2D& b) {
    const double* p = &a.s;
    const double* q = &b.s;
    for (int i = 0; i < 13; ++i) {
        if (!SameBits(p[i], q[i])) return false;
    }
    return true;
}

struct SamplingCase {
    const char* name;
    RtSharedPtr<IPathGeometry> path;
    double tau, hmin;
};

// The points the sampler takes again from its last evaluations are those
// of evaluating them anew: poses and positions, lengths and answers to the
// bit as evaluating every point gives them, over arcs of every size and
// tolerance, lines, steps held at their floor, tolerances of zero, below
// zero and beyond every shortfall, and paths failing at the start, in the
// middle and at the end.
TEST(SampledPathCurve2D, SamplesTakenAgainAreThoseEvaluatedAnew) {
    std::vector<SamplingCase> cases;
    // The shared pointer owns the path; raw only reaches the test class to set the failure length,
    // before the pointer is moved into the case. INFINITY means that the path does not fail.
    const auto arc = [&](const char* name, Vec2 c, double r, double a0, double sweep, double tau, double hmin,
                         double failBeyond = INFINITY) {
        ArcPath* raw = nullptr;
        RtSharedPtr<IPathGeometry> path = MakePath(raw, c, r, a0, sweep);
        raw->failBeyond = failBeyond;
        cases.push_back({name, std::move(path), tau, hmin});
    };
    const auto line = [&](const char* name, Vec2 a, Vec2 b, double tau, double hmin, double failBeyond = INFINITY) {
        LinePath* raw = nullptr;
        RtSharedPtr<IPathGeometry> path = MakePath(raw, a, b);
        raw->failBeyond = failBeyond;
        cases.push_back({name, std::move(path), tau, hmin});
    };
    arc("quarter", {0, 0}, 1.0, 0.0, M_PI / 2, 0.01, 0.0);
    arc("track arc", {2500, 2000}, 2000.0, -M_PI / 2, 1.25, 1e-4, 0.0);
    arc("track arc, floor", {2500, 2000}, 2000.0, -M_PI / 2, 1.25, 0.01, 0.1);
    arc("clockwise", {0.5, -1}, 0.2, 0.3, -3.0, 1e-4, 0.0);
    arc("full turn", {-0.0, -0.0}, 1.0, 0.0, 2 * M_PI, 1e-7, 0.0);
    arc("flat", {0, 0}, 50.0, 1.0, 1.0, 1e-6, 0.0);
    // The floor of 100 exceeds the length of 12, so no halving takes place and the arc is covered
    // in one step, however poor its chord.
    arc("floor above length", {1, 1}, 3.0, 0.0, 4.0, 1e-5, 100.0);
    // With no shortfall allowed, each step of the arc is halved down to the floor: 12 / 1024 is
    // the first length below a thousandth of 12, which makes about 1024 steps.
    arc("no tolerance", {0, 0}, 3.0, 0.0, 4.0, 0.0, 0.0);
    arc("below zero", {0, 0}, 3.0, 0.0, 4.0, -1.0, 0.0);
    // A shortfall is a fraction of the step and cannot exceed 1, so a tolerance of 2 accepts the
    // first step over the whole arc.
    arc("beyond every shortfall", {0, 0}, 3.0, 0.0, 4.0, 2.0, 0.0);
    arc("fails from the start", {0, 0}, 1.0, 0.0, 3.0, 0.01, 0.0, -1.0);
    arc("fails midway", {0, 0}, 1.0, 0.0, 3.0, 0.01, 0.0, 1.0);
    // The first trial step asks for the end at length 3, just beyond 2.9999, and fails there.
    arc("fails at the end", {0, 0}, 1.0, 0.0, 3.0, 1e-3, 0.0, 2.9999);
    line("line", {-2, 1}, {3, 7}, 0.01, 0.0);
    line("track line", {0, 0}, {2500, 0}, 0.01, 0.1);
    // The start has negative zeros, which only a comparison of bits can tell from positive ones.
    line("signed zeros", {-0.0, -0.0}, {-0.0, -5.0}, 1e-4, 0.0);
    line("line fails midway", {0, 0}, {10, 0}, 0.01, 0.0, 4.0);
    line("too short", {0, 0}, {1e-13, 0}, 0.01, 0.0);
    std::mt19937_64 rng(17);
    // The exponent is drawn instead of the tolerance, which spreads the tolerances evenly over the
    // decades from 1e-9 to 0.1.
    std::uniform_real_distribution<double> radius(0.05, 5000.0), angle(-4.0, 4.0), logTau(-9.0, -1.0);
    for (int i = 0; i < 60; ++i) {
        const double r = radius(rng), a0 = angle(rng), sweep = angle(rng) * 1.5;
        // Every third arc gets a minimum step of a hundredth of its radius, so random cases run
        // with and without that floor.
        const double tau = std::pow(10.0, logTau(rng)), hmin = i % 3 == 0 ? 0.01 * r : 0.0;
        arc("random arc", {angle(rng), angle(rng)}, r, a0, sweep, tau, hmin);
    }
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrameState2D> truePoses, truePoints;
        std::vector<double> trueLengths, truePointLengths;
        const bool poseAnswer = SampleEveryPoint(*c.path, c.tau, c.hmin, 1, truePoses, trueLengths);
        const bool pointAnswer = SampleEveryPoint(*c.path, c.tau, c.hmin, 0, truePoints, truePointLengths);
        RtVector<FrameState2D> poses;
        RtVector<Vec2> points;
        RtVector<double> lengths, pointLengths;
        EXPECT_EQ(SamplePathByChordTolerance(*c.path, poses, lengths, c.tau, c.hmin), poseAnswer);
        EXPECT_EQ(SamplePathPointsByChordTolerance(*c.path, points, pointLengths, c.tau, c.hmin), pointAnswer);
        // The counts are asserted first because the loops below index both arrays by the same i.
        ASSERT_EQ(poses.Count(), truePoses.size());
        ASSERT_EQ(lengths.Count(), trueLengths.size());
        ASSERT_EQ(points.Count(), truePoints.size());
        ASSERT_EQ(pointLengths.Count(), truePointLengths.size());
        for (uint64_t i = 0; i < poses.Count(); ++i) {
            EXPECT_TRUE(SamePose(poses[i], truePoses[i])) << i;
            EXPECT_TRUE(SameBits(lengths[i], trueLengths[i])) << i;
        }
        for (uint64_t i = 0; i < points.Count(); ++i) {
            EXPECT_TRUE(SameBits(points[i].x, truePoints[i].x)) << i;
            EXPECT_TRUE(SameBits(points[i].y, truePoints[i].y)) << i;
            EXPECT_TRUE(SameBits(pointLengths[i], truePointLengths[i])) << i;
        }
    }
}

TEST(SampledPathCurve2D, TooShortOrFailingPathsLeaveTheCurveInvalid) {
    LinePath* tiny = nullptr;
    // A length of 1e-13 is below the 1e-12 that the sampler needs, so no point is stored.
    CSampledPathCurve2D small(MakePath(tiny, Vec2{0, 0}, Vec2{1e-13, 0}), 0.01);
    EXPECT_FALSE(small.IsValid());
    EXPECT_TRUE(small.points.Empty());

    CSampledPathCurve2D none(RtSharedPtr<IPathGeometry>(), 0.01);
    EXPECT_FALSE(none.IsValid());

    // Failing from length 1 on: the sampler stops at the failure instead of
    // repeating an old position at a new length.
    ArcPath* arc = nullptr;
    RtSharedPtr<IPathGeometry> path = MakePath(arc, Vec2{0, 0}, 1.0, 0.0, 3.0);
    arc->failBeyond = 1.0;
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    EXPECT_FALSE(SamplePathByChordTolerance(*path, samples, lengths, 0.01, 0.0));
    // A sampler that kept going after a failure would repeat a length or a position. Lengths must
    // strictly grow, and on the unit circle x has to be the cosine of the length.
    for (uint64_t i = 1; i < lengths.Count(); ++i) EXPECT_GT(lengths[i], lengths[i - 1]);
    for (uint64_t i = 0; i < samples.Count(); ++i) EXPECT_NEAR(samples[i].x, std::cos(lengths[i]), 1e-12);

    CSampledPathCurve2D broken(std::move(path), 0.01);
    const CPoint2D p(0.5, 0.5);
    EXPECT_FALSE(broken.IsValid());
    // A curve without valid samples must not look like a near or touching one: the distance is the
    // marker, the result is null and Intersects is false.
    EXPECT_TRUE(IsMarker(broken.Distance(p)));
    EXPECT_FALSE(broken.DistanceResult(p));
    EXPECT_FALSE(broken.Intersects(p));
    for (const CSampledPathCurve2D* c : {&small, &none}) {
        EXPECT_TRUE(IsMarker(c->Distance(p)));
        // Asked from the point's side, the curve's marker has to come through unchanged.
        EXPECT_TRUE(IsMarker(p.Distance(*c)));
        EXPECT_FALSE(c->DistanceResult(p));
        EXPECT_FALSE(c->Intersects(CDisc2D(100)));
        EXPECT_TRUE(IsMarker(c->ClosestPathParameter(p)));
    }
}

TEST(SampledPathCurve2D, DistanceAfterTheEvaluationFailsIsNoValue) {
    ArcPath* arc = nullptr;
    CSampledPathCurve2D curve(MakePath(arc, Vec2{0, 0}, 2.0, 0.0, M_PI), 0.01);
    ASSERT_TRUE(curve.IsValid());
    // The polyline was sampled before this and stays intact. The queries fail all the same,
    // because they evaluate the path again at the nearest parameter.
    arc->failBeyond = -1.0;    // every later evaluation fails
    const CPoint2D p(3, 1);
    EXPECT_TRUE(IsMarker(curve.Distance(p)));
    EXPECT_FALSE(curve.DistanceResult(p));
    // (2, 0) is the very start of the path, so false here comes from the failed evaluation and not
    // from distance.
    EXPECT_FALSE(curve.Intersects(CPoint2D(2, 0)));
}

// Against the exact arc: the closest parameter is the angle towards the
// point, the distance | |q - c| - r |, the result runs from the path point.
TEST(SampledPathCurve2D, ClosestParameterAndDistanceOnTheExactArc) {
    ArcPath* arc = nullptr;
    const double r = 3.0, a0 = -0.4;
    CSampledPathCurve2D curve(MakePath(arc, Vec2{1, 1}, r, a0, 2.5), 1e-4);
    ASSERT_TRUE(curve.IsValid());
    std::mt19937_64 rng(3);
    // The angles keep 0.1 away from both ends of the sweep, so the nearest point is an inner one.
    // The radii start at 0.5 because at the centre itself all points of the arc are equally near.
    std::uniform_real_distribution<double> ang(a0 + 0.1, a0 + 2.4), rad(0.5, 6.0);
    for (int i = 0; i < 40; ++i) {
        const double a = ang(rng), m = rad(rng);
        const CPoint2D q(1 + m * std::cos(a), 1 + m * std::sin(a));
        // The polyline's nearest point lies within a chord's sag of the arc,
        // so its parameter is within about sqrt(8 r sag) of the true one.
        EXPECT_NEAR(curve.ClosestPathParameter(q), r * (a - a0), 0.05) << i;
        EXPECT_NEAR(curve.Distance(q), std::fabs(m - r), 1e-3);
        // A tolerance of 0: both orders have to give the very same number.
        EXPECT_NEAR(q.Distance(curve), curve.Distance(q), 0.0);
        const RtSharedPtr<CSegment2D> res = curve.DistanceResult(q);
        ASSERT_TRUE(res);
        EXPECT_NEAR(res->length, curve.Distance(q), 1e-12);
        // The start lies on the exact arc to 1e-9, which a point on a chord would miss by its sag.
        EXPECT_NEAR(std::hypot(res->GetStart().x - 1, res->GetStart().y - 1), r, 1e-9);
        EXPECT_NEAR(res->GetEnd().x, 1 + m * std::cos(a), 1e-12);
    }
    // Beyond the ends the nearest parameter is the end.
    EXPECT_NEAR(curve.ClosestPathParameter(CPoint2D(1 + r * std::cos(a0 - 1), 1 + r * std::sin(a0 - 1))), 0.0, 1e-9);
    // The arc ends 2.5 rad after a0 and the point lies at 3, half a radian past the end.
    EXPECT_NEAR(curve.ClosestPathParameter(CPoint2D(1 + 5 * std::cos(a0 + 3), 1 + 5 * std::sin(a0 + 3))),
                arc->GetLinearLength(), 1e-9);
}

TEST(SampledPathCurve2D, SinglePointsZeroChordsAndEmptyComposites) {
    LinePath* line = nullptr;
    CSampledPathCurve2D curve(MakePath(line, Vec2{0, 0}, Vec2{4, 0}), 0.01);
    const RtSharedPtr<CCompositeBody2D> empty = CreateSharedCompositeBody2D();
    // An empty composite has nothing to be close to, so there is no parameter and no distance.
    EXPECT_TRUE(IsMarker(curve.ClosestPathParameter(*empty)));
    EXPECT_TRUE(IsMarker(curve.Distance(*empty)));

    // parameters[i] is the path length of points[i], so the two arrays must be cut together.
    curve.points.Truncate(1);
    curve.parameters.Truncate(1);
    EXPECT_EQ(curve.ClosestPathParameter(CPoint2D(3, 3)), 0.0);

    // Two equal points: the chord has only its start to offer.
    curve.points.Clear();
    curve.parameters.Clear();
    curve.points.PushBack(Vec2{1, 1});
    curve.points.PushBack(Vec2{1, 1});
    curve.parameters.PushBack(0.5);
    curve.parameters.PushBack(0.75);
    // A chord of length 0 has no direction to project on. The answer is the parameter of its
    // start, 0.5, and not a value computed by dividing by that length.
    EXPECT_EQ(curve.ClosestPathParameter(CPoint2D(3, 3)), 0.5);
}

TEST(SampledPathCurve2D, IntersectsAgainstDenseSamplesOfThePath) {
    ArcPath* arc = nullptr;
    CSampledPathCurve2D curve(MakePath(arc, Vec2{0, 0}, 2.0, 0.0, M_PI), 0.01);
    ASSERT_TRUE(curve.IsValid());
    // Points and segments count as touching within the tolerance of the
    // exact path.
    EXPECT_TRUE(curve.Intersects(CPoint2D(0, 2.005)));
    // 0.05 off the arc is beyond the tolerance of 0.01, while the 0.005 of the neighbouring checks
    // is within it.
    EXPECT_FALSE(curve.Intersects(CPoint2D(0, 2.05)));
    EXPECT_TRUE(CPoint2D(0, 1.995).Intersects(curve));
    // A segment is measured at the exact path point nearest to it on the
    // polyline: a crossing counts once the polyline's sag is below the
    // tolerance.
    ArcPath* fineArc = nullptr;
    CSampledPathCurve2D fine(MakePath(fineArc, Vec2{0, 0}, 2.0, 0.0, M_PI), 1e-6);
    // Raised after sampling: the polyline keeps the fineness of 1e-6 while the query accepts a gap
    // of 0.01. Setting 0.01 in the constructor would have coarsened the polyline too.
    fine.tolerance = 0.01;
    EXPECT_TRUE(fine.Intersects(CSegment2D(-3, 1, 3, 1)));
    // The path is the upper half circle, so a segment at y = -1 stays at least 1 away from its
    // ends at y = 0.
    EXPECT_FALSE(fine.Intersects(CSegment2D(-3, -1, 3, -1)));
    EXPECT_FALSE(curve.Intersects(CSegment2D(-3, -1, 3, -1)));
    // The start of the path lies on the curve, yet Contains still answers false.
    EXPECT_FALSE(curve.Contains(CPoint2D(2, 0)));
    EXPECT_FALSE(curve.IsContainedIn(CDisc2D(10)));

    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> pos(-3, 3), rad(0.1, 1.0);
    int checked = 0;
    for (int i = 0; i < 200; ++i) {
        CDisc2D disc(rad(rng));
        const double x = pos(rng), y = pos(rng);
        disc.SetLocalPose({0, 1, x, y});
        double nearest = INFINITY;
        // Brute force over 4001 points, about 0.0016 apart along the arc of length 2 pi, serves as
        // the true distance.
        for (int k = 0; k <= 4000; ++k) {
            const Vec2 p = arc->At(arc->GetLinearLength() * k / 4000.0);
            nearest = std::fmin(nearest, std::hypot(p.x - x, p.y - y));
        }
        // Away from tangency, by more than the polyline's sag.
        if (std::fabs(nearest - disc.radius) < 0.02) continue;
        ++checked;
        EXPECT_EQ(curve.Intersects(disc), nearest < disc.radius) << x << " " << y;
        EXPECT_EQ(disc.Intersects(curve), nearest < disc.radius);
    }
    // Makes sure that the skipped near-tangent discs are few and that most of the 200 were really
    // compared.
    EXPECT_GT(checked, 150);
}

TEST(SampledPathCurve2D, CloneSharesThePathAndCopiesTheSamples) {
    ArcPath* arc = nullptr;
    RtSharedPtr<IPathGeometry> path = MakePath(arc, Vec2{0, 0}, 1.0, 0.0, 1.0);
    CSampledPathCurve2D curve(std::move(path), 0.001);
    const RtSharedPtr<CEntity2D> copy = curve.Clone();
    const auto& c = static_cast<const CSampledPathCurve2D&>(*copy);
    EXPECT_EQ(c.path.Get(), curve.path.Get());
    EXPECT_EQ(c.points.Count(), curve.points.Count());
    EXPECT_EQ(c.tolerance, 0.001);
    // Empties the original after cloning. The clone must still find the centre at distance 1,
    // which it can do only with points of its own.
    curve.points.Clear();
    EXPECT_NEAR(c.Distance(CPoint2D(0, 0)), 1.0, 1e-12);
}

}  // namespace sampled_path_curve_2d_test
}  // namespace
