// Cam tables: the point checks and their messages, the segments a point
// set makes, the boundary values segments hand each other, continuity,
// periodic evaluation and the double buffer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <random>
#include <string>
#include <vector>

#include "axis/cam/cam_table.h"
#include "axis/cam/laws/cubic_splines.h"
#include "ortelia/ortelia.h"
#include "runtime/module/mc_logger.h"
#include "runtime/util/format.h"

namespace {
namespace cam_table_test {

const double kIgnore = std::bit_cast<double>(0x7FF8000010BE5E10ull);

// Keeps every message with its type.
class CapturingLogger final : public McLogger {
public:
    CapturingLogger() : McLogger(&kNoServer, nullptr) {}
    void Log(uint32_t type, const char* format, ...) override {
        char text[1024];
        va_list args;
        va_start(args, format);
        FormatToBufferV(text, sizeof text, format, args);
        va_end(args);
        messages.push_back(text);
        types.push_back(type);
    }
    bool Has(const std::string& part) const {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> messages;
    std::vector<uint32_t> types;

private:
    static inline IObjectServer* const kNoServer = nullptr;
};

CamPoint Pt(MotionFunctionType type, double master, double slave) {
    CamPoint p{};
    p.FunctionType = static_cast<int16_t>(type);
    p.MasterPosition = master;
    p.SlavePosition = slave;
    p.SlaveVelocity = p.SlaveAcceleration = p.SlaveJerk = p.SymmetryFactor = kIgnore;
    return p;
}

using T = MotionFunctionType;

struct Built {
    CapturingLogger log;
    CamTable table{&log};
    HRESULT code = 0;
    Built(const std::vector<CamPoint>& points, bool periodic = false, uint16_t continuity = 2) {
        code = BuildCamTable(table, {points.data(), static_cast<uint32_t>(points.size())}, periodic, continuity);
    }
    std::string Last() const { return log.messages.empty() ? "" : log.messages.back(); }
    double S(double x, double* v = nullptr, double* a = nullptr, double* j = nullptr) {
        double s = NAN;
        EXPECT_EQ(table.Evaluate(x, &s, v, a, j), S_OK_) << "x " << x;
        return s;
    }
};

TEST(CamTablePoints, ChecksAndTheirMessages) {
    CapturingLogger log;
    CamTable table(&log);
    EXPECT_EQ(table.SetPoints({nullptr, 3}, false, 2), kHrCamMissingInput);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "Invalid new set of points. Missing SourceAddress input (error ID: 0x98118189).");
    EXPECT_EQ(log.types[0], kLogTypeWarning);
    std::vector<CamPoint> p = {Pt(T::Linear, 0, 0), Pt(T::Linear, 1, 1), Pt(T::Linear, 2, 3), Pt(T::Undefined, 3, 3)};
    EXPECT_EQ(table.SetPoints({p.data(), 1}, false, 2), kHrCamTooFewPoints);
    p[0].Ignore = 1;
    EXPECT_EQ(table.SetPoints({p.data(), 4}, false, 2), kHrCamInvalidPoints);
    EXPECT_TRUE(log.Has("First and last points cannot be ignored (error ID: 0x981181b4)."));
    p[0].Ignore = 0;
    p[2].MasterPosition = 1;
    Built notRising(p);
    EXPECT_EQ(notRising.code, kHrCamInvalidPoints);
    EXPECT_TRUE(notRising.log.Has("Invalid point at idx: 3. Master positions must increase monotonically"));
    EXPECT_FALSE(notRising.table.IsValid());
    p[2].MasterPosition = 2;
    p[1].SlaveVelocity = 1e302;  // #Invalid from the PLC
    Built invalid(p);
    EXPECT_EQ(invalid.code, kHrCamInvalidPoints);
    EXPECT_TRUE(invalid.log.Has("Invalid point at idx: 2. MasterPosition and SlavePosition cannot be"));
    p[1].SlaveVelocity = 1e301;  // ignored: fine
    p[1].FunctionType = 0;
    Built undefined(p);
    EXPECT_TRUE(undefined.log.Has("Invalid point at idx: 2. Undefined motion function type is not valid"));
    p[1].FunctionType = 1;
    p[3].FunctionType = 5;
    p[3].SymmetryFactor = 0.3;
    Built ok(p, false, 0);
    EXPECT_EQ(ok.code, S_OK_);
    EXPECT_TRUE(ok.log.Has("Motion function type of the last point is irrelevant"));
    EXPECT_TRUE(ok.log.Has("Symmetry factor of the last point is irrelevant"));
    EXPECT_EQ(ok.table.Point(3).FunctionType, 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(ok.table.Point(3).SymmetryFactor), 0x7FF8000010BE5E10ull);
}

TEST(CamTablePoints, EvaluationRangeAndPeriodicFolding) {
    // A non-periodic table: below and above the range it holds the end slaves.
    Built b({Pt(T::Polynom5, 0, 1), Pt(T::Polynom5, 10, 5)});
    ASSERT_EQ(b.code, S_OK_);
    double v = 1, a = 1, j = 1;
    EXPECT_EQ(b.S(-3, &v, &a, &j), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(j, 0);
    EXPECT_EQ(b.S(11), 5);
    EXPECT_EQ(b.S(10), 5);
    EXPECT_EQ(b.table.Evaluate(5, nullptr, nullptr, nullptr, nullptr), kHrCamMissingInput);
    // Periodic over [0, 10] with a rise of 4: 25 is 5 two periods on.
    Built p({Pt(T::Polynom5, 0, 1), Pt(T::Polynom5, 10, 5)}, true);
    ASSERT_EQ(p.code, S_OK_);
    double v5, a5, v25, a25;
    const double s5 = p.S(5, &v5, &a5);
    EXPECT_NEAR(p.S(25, &v25, &a25), s5 + 8, 1e-12);
    EXPECT_NEAR(v25, v5, 1e-12);
    EXPECT_NEAR(a25, a5, 1e-12);
    EXPECT_NEAR(p.S(-5), s5 - 4, 1e-12);
    EXPECT_NEAR(p.S(30), 1 + 12, 1e-12);
    // One segment has no joint: every continuity is met.
    Built c3({Pt(T::Polynom5, 0, 0), Pt(T::Undefined, 2, 1)}, false, 3);
    EXPECT_EQ(c3.code, S_OK_);
    // A reset table cannot be evaluated.
    p.table.Reset();
    double s = 0;
    EXPECT_EQ(p.table.Evaluate(5, &s, nullptr, nullptr, nullptr), kHrCamInvalidTable);
    EXPECT_TRUE(p.log.Has("Cam table cannot be evaluated. Invalid cam table (error ID: 0x98118120)."));
    // Masters 1e-13 apart: nothing to calculate, nothing to evaluate.
    Built thin({Pt(T::Linear, 1, 0), Pt(T::Undefined, 1 + 1e-13, 1)});
    EXPECT_NE(thin.code, S_OK_);
    EXPECT_EQ(thin.table.Evaluate(1, &s, nullptr, nullptr, nullptr), kHrCamInvalidTable);
}

TEST(CamTableSegments, WhatPointSetsMake) {
    // A spline run closes at the first point of another type.
    {
        Built b({Pt(T::CubicSpline, 0, 0), Pt(T::CubicSpline, 1, 1), Pt(T::CubicSpline, 2, 0),
                 Pt(T::Linear, 3, 1), Pt(T::Undefined, 4, 2)},
                false, 0);
        ASSERT_EQ(b.code, S_OK_);
        ASSERT_EQ(b.table.SegmentCount(), 2u);
        EXPECT_EQ(b.table.Segment(0)->End(), 3u);
        uint32_t reached = 9;
        ASSERT_EQ(b.table.MeasureContinuity(1e-6, &reached), S_OK_);
        EXPECT_LE(reached, 2u);  // a spline over more than two points
    }
    // ... and at a spline point that gives a velocity.
    {
        std::vector<CamPoint> p = {Pt(T::CubicSpline, 0, 0), Pt(T::CubicSpline, 1, 1), Pt(T::CubicSpline, 2, 0),
                                   Pt(T::CubicSpline, 3, 1), Pt(T::Undefined, 4, 2)};
        p[2].SlaveVelocity = -1;
        Built b(p, false, 1);
        ASSERT_EQ(b.code, S_OK_);
        ASSERT_EQ(b.table.SegmentCount(), 2u);
        EXPECT_EQ(b.table.Segment(0)->End(), 2u);
        double v;
        b.S(2, &v);
        EXPECT_NEAR(v, -1, 1e-12);
    }
    // An ignored point is stored but starts no segment; its master still
    // has to lie between its neighbours'.
    {
        std::vector<CamPoint> p = {Pt(T::Linear, 0, 0), Pt(T::Sinusoid, 1, 7), Pt(T::Undefined, 2, 2)};
        p[1].Ignore = 1;
        Built b(p);
        ASSERT_EQ(b.code, S_OK_);
        EXPECT_EQ(b.table.PointCount(), 3u);
        EXPECT_EQ(b.table.ActiveCount(), 2u);
        EXPECT_EQ(b.table.SegmentCount(), 1u);
        EXPECT_NEAR(b.S(1), 1, 1e-15);
        p[1].MasterPosition = 5;
        Built bad(p);
        EXPECT_EQ(bad.code, kHrCamInvalidPoints);
    }
}

TEST(CamTableSegments, BoundaryValuesFromNeighbours) {
    // A cubic between two harmonic laws takes velocity 0 at both ends.
    {
        Built b({Pt(T::Sinusoid, 0, 0), Pt(T::Polynom3, 1, 1), Pt(T::Sinusoid, 2, 3), Pt(T::Undefined, 3, 4)},
                false, 1);
        ASSERT_EQ(b.code, S_OK_) << b.Last();
        MotionFunction* f = b.table.Segment(1)->Function();
        EXPECT_NEAR(f->startVelocity, 0, 1e-15);  // the harmonic law ends at rest
        EXPECT_NEAR(f->endVelocity, 0, 1e-15);
    }
    // A velocity between a harmonic and a linear law: no function there can
    // take it, unless continuity 0 does not look at it.
    {
        std::vector<CamPoint> p = {Pt(T::Sinusoid, 0, 0), Pt(T::Linear, 1, 1), Pt(T::Undefined, 2, 3)};
        p[1].SlaveVelocity = 2;
        Built one(p, false, 1);
        EXPECT_EQ(one.code, kHrCamDynamicConstraints);
        EXPECT_TRUE(one.log.Has("Motion function cannot be calculated. The dynamic constraints at point index 2 "
                                "cannot be achieved by any of the intersecting motion functions (error ID: "
                                "0x98118140)."));
        Built zero(p, false, 0);
        EXPECT_EQ(zero.code, S_OK_);
    }
    // A quintic continues a moving linear neighbour: its start takes the
    // slope, and the joint is continuous in velocity.
    {
        Built b({Pt(T::Linear, 0, 0), Pt(T::Polynom5, 1, 2), Pt(T::Polynom5, 3, 2.5), Pt(T::Undefined, 4, 5)},
                false, 1);
        ASSERT_EQ(b.code, S_OK_) << b.Last();
        double vl, vr;
        b.S(1 - 1e-12, &vl);
        b.S(1, &vr);
        EXPECT_NEAR(vl, 2, 1e-12);
        EXPECT_NEAR(vr, 2, 1e-12);
        double v3a, v3b, a3a, a3b;
        b.S(3 - 1e-10, &v3a, &a3a);
        b.S(3, &v3b, &a3b);
        EXPECT_NEAR(v3a, v3b, 1e-8);
        EXPECT_NEAR(a3a, a3b, 1e-6);
    }
    // Mixed laws meeting in acceleration where the laws take it.
    {
        std::vector<CamPoint> p = {Pt(T::Polynom5, 0, 0), Pt(T::Polynom7, 1, 1), Pt(T::Polynom5, 2, 1.5),
                                   Pt(T::Undefined, 3, 3)};
        p[1].SlaveVelocity = 1.2;
        p[1].SlaveAcceleration = -0.5;
        Built b(p, false, 2);
        ASSERT_EQ(b.code, S_OK_) << (b.log.messages.empty() ? "" : b.log.messages.back());
        for (double x : {1.0, 2.0}) {
            double v0, a0, v1, a1;
            b.S(x - 1e-9, &v0, &a0);
            b.S(x, &v1, &a1);
            EXPECT_NEAR(v0, v1, 1e-7);
            EXPECT_NEAR(a0, a1, 1e-6);
        }
    }
}

TEST(CamTableSegments, SymmetryFactors) {
    std::vector<CamPoint> p = {Pt(T::Linear, 0, 0), Pt(T::Sinusoid, 1, 1), Pt(T::Undefined, 2, 3)};
    p[0].SymmetryFactor = 0.3;
    p[1].SymmetryFactor = 0.5;
    Built b(p, false, 0);
    ASSERT_EQ(b.code, S_OK_);
    EXPECT_TRUE(b.log.Has("Symmetry factor at point index 1 of new set of points is ignored. Not supported by "
                          "Linear motion function."));
    EXPECT_TRUE(std::isnan(b.table.Segment(1)->Function()->symmetryFactor));
    p[1].SymmetryFactor = 1.0;
    Built one(p, false, 0);
    EXPECT_EQ(one.code, kHrCamInvalidPoints);
    EXPECT_TRUE(one.log.Has("Invalid Symmetry factor at point index: 2. Symmetry outside the open interval (0, 1) "
                            "(error ID: 0x981181b4)."));
    p[1].SymmetryFactor = 0.25;
    Built warped(p, false, 0);
    ASSERT_EQ(warped.code, S_OK_);
    EXPECT_NEAR(warped.S(1.25), 1 + 0.25 * 2, 1e-12);
    // A quintic whose end velocity comes from a moving neighbour is not at
    // rest: the factor is ignored with a warning.
    std::vector<CamPoint> q = {Pt(T::Polynom5, 0, 0), Pt(T::Linear, 1, 1), Pt(T::Undefined, 2, 3)};
    q[0].SymmetryFactor = 0.3;
    Built moving(q, false, 1);
    ASSERT_EQ(moving.code, S_OK_);
    EXPECT_TRUE(moving.log.Has("Symmetry factor at point index: 1 is ignored. Only supported by rest-to-rest motion "
                               "functions."));
}

TEST(CamTableSplines, ContinuityAndPeriodicSplines) {
    // Four spline points at continuity 3: the spline reaches acceleration.
    {
        std::vector<CamPoint> p = {Pt(T::CubicSpline, 0, 0), Pt(T::CubicSpline, 1, 1), Pt(T::CubicSpline, 2, 0),
                                   Pt(T::Undefined, 3, 2)};
        Built b(p, false, 3);
        EXPECT_EQ(b.code, kHrCamInvalidPoints);
        EXPECT_TRUE(b.log.Has("New set of data points cannot satisfy the continuity requirement: "
                              "PositionVelocityAccelerationJerk. Maximum continuity from given points: "
                              "PositionVelocityAcceleration. (error ID: 0x981181b4)."));
    }
    // Inside a table the spline through (0,0), (1,1), (2,0) is clamped to
    // velocity 0 at its ends: S'(0) = 0, and S(0.5) follows the clamped
    // system (2c0 + c1 = 3, c0 + 4c1 + c2 = -6, c1 + 2c2 = 3).
    {
        Built b({Pt(T::CubicSpline, 0, 0), Pt(T::CubicSpline, 1, 1), Pt(T::Undefined, 2, 0)}, false, 1);
        ASSERT_EQ(b.code, S_OK_);
        double v0, v2;
        b.S(0, &v0);
        b.S(2, &v2);
        EXPECT_NEAR(v0, 0, 1e-14);
        EXPECT_NEAR(v2, 0, 1e-14);
        // c0 = c2 = 3, c1 = -3: b0 = 1 - (6 - 3)/3 = 0, d0 = -2.
        EXPECT_NEAR(b.S(0.5), 3 * 0.25 - 2 * 0.125, 1e-14);
    }
    // One spline over a whole periodic table is periodic; a velocity at its
    // first point makes it a clamped one.
    {
        std::vector<CamPoint> p = {Pt(T::CubicSpline, 0, 0), Pt(T::CubicSpline, 1, 2), Pt(T::CubicSpline, 2.5, 1),
                                   Pt(T::Undefined, 4, 6)};
        Built per(p, true, 2);
        ASSERT_EQ(per.code, S_OK_);
        EXPECT_NE(dynamic_cast<PeriodicCubicSplineCurve*>(per.table.Segment(0)->Function()), nullptr);
        double va, aa, vb, ab;
        per.S(0, &va, &aa);
        per.S(4, &vb, &ab);
        EXPECT_NEAR(va, vb, 1e-12);
        EXPECT_NEAR(aa, ab, 1e-12);
        // (Continuity 0: the wrap from 0 back to 0.7 is not smooth.)
        p[0].SlaveVelocity = 0.7;
        Built clamped(p, true, 0);
        ASSERT_EQ(clamped.code, S_OK_);
        EXPECT_NE(dynamic_cast<CubicSplineCurve*>(clamped.table.Segment(0)->Function()), nullptr);
        clamped.S(0, &va);
        clamped.S(4, &vb);
        EXPECT_NEAR(va, 0.7, 1e-12);
        EXPECT_NEAR(vb, 0, 1e-12);
        // Acceleration at the end of a periodic spline: refused.
        p[0].SlaveVelocity = kIgnore;
        p[0].SlaveAcceleration = 1;
        Built refused(p, true, 2);
        EXPECT_EQ(refused.code, kHrCamDynamicConstraints);
        EXPECT_TRUE(refused.log.Has("Dynamic constraints at extremal points are not supported by periodic cubic "
                                    "splines"));
    }
}

TEST(CamTableSplines, CloneOutlivesItsTable) {
    std::vector<CamPoint> p;
    for (int i = 0; i < 8; ++i) p.push_back(Pt(T::CubicSpline, i, std::sin(i)));
    p.back().FunctionType = 0;
    Built b(p, false, 1);
    ASSERT_EQ(b.code, S_OK_);
    MotionFunction* orig = b.table.Segment(0)->Function();
    double want = 0, wantV = 0;
    ASSERT_EQ(orig->Evaluate(2.5, &want, &wantV, nullptr, nullptr), kMfOk);
    MotionFunction* clone = orig->Clone(nullptr, 0);
    ASSERT_NE(clone, nullptr);
    b.table.Reset();
    double got = 0, gotV = 0;
    ASSERT_EQ(clone->Evaluate(2.5, &got, &gotV, nullptr, nullptr), kMfOk);
    EXPECT_EQ(got, want);
    EXPECT_EQ(gotV, wantV);
    DestroyMotionFunction(clone, kDestroyFreesMemory);
}

TEST(CamCurveBufferTest, BuildSwapsAndEvaluatesWithoutAllocating) {
    CapturingLogger log;
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        CamCurveBuffer buffer(&log);
        double first, last;
        buffer.FrontRange(&first, &last);
        EXPECT_TRUE(std::isnan(first));
        std::vector<CamPoint> p = {Pt(T::BestSinusoid, 0, 0), Pt(T::Polynom5, 1, 1), Pt(T::CubicSpline, 2, 3),
                                   Pt(T::CubicSpline, 3, 2), Pt(T::ModSinusoid, 4, 1), Pt(T::Undefined, 5, 4)};
        ASSERT_EQ(buffer.Build({p.data(), 6}, false, 1), S_OK_);
        EXPECT_TRUE(buffer.FrontIsValid());
        buffer.FrontRange(&first, &last);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 5);
        double s = 0, v, a, j;
        const OrteliaMemStats mid = OrteliaGetMemStats();
        for (int i = 0; i <= 1000; ++i) ASSERT_EQ(buffer.Evaluate(i * 0.005, &s, &v, &a, &j), S_OK_);
        EXPECT_EQ(OrteliaGetMemStats().allocations, mid.allocations);
        // A failed build keeps the front table.
        p[3].MasterPosition = 1;
        EXPECT_EQ(buffer.Build({p.data(), 6}, false, 1), kHrCamInvalidPoints);
        ASSERT_EQ(buffer.Evaluate(2.5, &s, nullptr, nullptr, nullptr), S_OK_);
        EXPECT_TRUE(buffer.FrontIsValid());
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(CamTablePoints, FindSegmentAndPointIndex) {
    Built b({Pt(T::Linear, 0, 0), Pt(T::Linear, 1, 1), Pt(T::Linear, 3, 2), Pt(T::Undefined, 6, 0)}, false, 0);
    ASSERT_EQ(b.code, S_OK_);
    EXPECT_EQ(b.table.FindSegment(0), 0u);
    EXPECT_EQ(b.table.FindSegment(1), 1u);  // a joint belongs to the later segment
    EXPECT_EQ(b.table.FindSegment(2.9), 1u);
    EXPECT_EQ(b.table.FindSegment(6), 2u);
    EXPECT_EQ(b.table.PointIndexOfMaster(3), 2u);
    EXPECT_EQ(b.table.PointIndexOfMaster(6), 3u);
    EXPECT_EQ(b.table.PointIndexOfMaster(2), 4u);
    EXPECT_EQ(b.table.GetSegmentLevel(0), 0u);
}

// Random point sets, bad ones among them: every build ends in a result,
// a valid table evaluates to finite values everywhere, nothing leaks.
TEST(CamTablePoints, RandomPointSetsNeverBreakTheTable) {
    std::mt19937_64 rng(301);
    std::uniform_real_distribution<double> u(0, 1);
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, 1e301, 1e302, 1e303, kIgnore, 0};
    const OrteliaMemStats before = OrteliaGetMemStats();
    int valid = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 2 + static_cast<int>(u(rng) * 10);
        std::vector<CamPoint> p;
        double x = 10 * u(rng) - 5;
        for (int i = 0; i < n; ++i) {
            const int type = u(rng) < 0.05 ? 42 : static_cast<int>(u(rng) * 12);
            CamPoint q = Pt(static_cast<T>(type), x, 4 * u(rng) - 2);
            auto pick = [&](double normal) { return u(rng) < 0.05 ? odd[static_cast<int>(u(rng) * 9)] : normal; };
            if (u(rng) < 0.3) q.SlaveVelocity = pick(4 * u(rng) - 2);
            if (u(rng) < 0.2) q.SlaveAcceleration = pick(20 * u(rng) - 10);
            if (u(rng) < 0.1) q.SlaveJerk = pick(0);
            if (u(rng) < 0.2) q.SymmetryFactor = pick(1.4 * u(rng) - 0.2);
            if (u(rng) < 0.03) q.MasterPosition = pick(x);
            q.Ignore = i > 0 && i + 1 < n && u(rng) < 0.1;
            p.push_back(q);
            x += u(rng) < 0.03 ? 0 : 0.1 + u(rng);
        }
        Built b(p, u(rng) < 0.3, static_cast<uint16_t>(u(rng) * 5));
        if (b.code != S_OK_) {
            EXPECT_LT(b.code, 0);
            EXPECT_FALSE(b.table.IsValid());
            continue;
        }
        ++valid;
        const double first = b.table.Point(0).MasterPosition, last = b.table.Point(n - 1).MasterPosition;
        for (int k = -5; k <= 55; ++k) {
            double s = NAN, v = NAN, a = NAN, j = NAN;
            ASSERT_EQ(b.table.Evaluate(first + (last - first) * k / 50.0, &s, &v, &a, &j), S_OK_);
            EXPECT_TRUE(std::isfinite(s) && std::isfinite(v) && std::isfinite(a) && std::isfinite(j));
        }
    }
    EXPECT_GT(valid, 150);  // enough valid tables to mean something
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

}  // namespace cam_table_test
}  // namespace
