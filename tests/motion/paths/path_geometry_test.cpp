#include "motion/paths/path_geometry.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "charts/classes/mcs_chart_classes.h"
#include "math/geometry_test_support.h"
#include "motion/motion_test_charts.h"
#include "motion/states/state_conversion.h"

namespace {
namespace path_geometry_test {

constexpr HRESULT kOutside = Hr(0x9811819Cu);

// The common frame of the test paths: a descriptor, a length map t = T(s)
// over [0, L] and the lengths of both measures.
class TestPath : public IPathGeometry {
public:
    double GetLinearLength() override { return linearLength; }
    double GetPathLength() override { return pathLength; }
    double LinearToPathLength(double s) override { return s * pathLength / linearLength; }
    double PathToLinearLength(double s) override { return s * linearLength / pathLength; }
    int GetLengthMetricKind() override { return metricKind; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override {
        if (failMaps) {
            result = kOutside;
            return;
        }
        result = S_OK_;
        t = ParameterOf(std::fmin(s, linearLength));
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override {
        ParameterAtLinearLength(result, PathToLinearLength(s), t);
    }
    void LinearLengthAtParameter(HRESULT& result, double, double&) override { result = kOutside; }
    void PathLengthAtParameter(HRESULT& result, double, double&) override { result = kOutside; }
    StateDescriptor GetStateDescriptor(double) override { return descriptor; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = kOutside; }

    virtual double ParameterOf(double s) const = 0;

    StateDescriptor descriptor;
    double linearLength = 1.0, pathLength = 1.0;
    int metricKind = 0;
    bool failMaps = false;
};

// p(t) = (r cos th, r sin th, h th) with th = a t + b t^2 over the XYZ test
// chart: arc length c th with c = sqrt(r^2 + h^2), curvature r / c^2.
class HelixPath final : public TestPath {
public:
    HelixPath(double r, double h, double a, double b) : r_(r), h_(h), a_(a), b_(b), c_(std::sqrt(r * r + h * h)) {
        descriptor.chart = motion_test::MakerXYZ::Make();
        linearLength = pathLength = c_ * (a + b);
    }
    void Evaluate(double t, double* p, double* v, double* acc, double* j) override {
        const double th = a_ * t + b_ * t * t, th1 = a_ + 2 * b_ * t, th2 = 2 * b_;
        const double s = std::sin(th), c = std::cos(th);
        const double d1[3] = {-r_ * s, r_ * c, h_}, d2[3] = {-r_ * c, -r_ * s, 0}, d3[3] = {r_ * s, -r_ * c, 0};
        const double p0[3] = {r_ * c, r_ * s, h_ * th};
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = p0[i];
            if (v) v[i] = th1 * d1[i];
            if (acc) acc[i] = th2 * d1[i] + th1 * th1 * d2[i];
            if (j) j[i] = 3 * th1 * th2 * d2[i] + th1 * th1 * th1 * d3[i];
        }
    }
    double ParameterOf(double s) const override {
        const double th = s / c_;
        return (-a_ + std::sqrt(a_ * a_ + 4 * b_ * th)) / (2 * b_);
    }
    double Curvature() const { return r_ / (c_ * c_); }

private:
    double r_, h_, a_, b_, c_;
};

// A point at rest: every derivative with respect to t is zero.
class StandingPath final : public TestPath {
public:
    StandingPath() {
        descriptor.chart = motion_test::MakerXYZ::Make();
        linearLength = pathLength = 0.0;
    }
    void Evaluate(double, double* p, double* v, double* a, double* j) override {
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = 1.0 + i;
            if (v) v[i] = 0.0;
            if (a) a[i] = 0.0;
            if (j) j[i] = 0.0;
        }
    }
    double ParameterOf(double) const override { return 0.5; }
};

// x = 3 t with one additional axis u = 4 t: the linear measure (origin only)
// runs at 3, the combined measure at 5.
class AxisLine final : public TestPath {
public:
    AxisLine() {
        descriptor.chart = motion_test::MakerXYZ::Make();
        descriptor.additionalAxisCount = 1;
        linearLength = 3.0;
        pathLength = 5.0;
        metricKind = 1;
    }
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        ++evaluations;
        const double pos[4] = {3 * t, 0, 0, 4 * t}, vel[4] = {3, 0, 0, 4};
        for (int i = 0; i < 4; ++i) {
            if (p) p[i] = pos[i];
            if (v) v[i] = vel[i];
            if (a) a[i] = 0.0;
            if (j) j[i] = 0.0;
        }
    }
    double ParameterOf(double s) const override { return s / 3.0; }
    int evaluations = 0;
};

Vec3 Values(const AxisValueVector& v) { return {v.Data()[0], v.Data()[1], v.Data()[2]}; }

TEST(PathGeometry, RadiusOfCurvature) {
    const double v[3] = {1, 0, 0}, a[3] = {0, 2, 0}, parallel[3] = {-3, 0, 0};
    EXPECT_DOUBLE_EQ(RadiusOfCurvature(v, a, 3), 0.5);
    EXPECT_EQ(RadiusOfCurvature(v, parallel, 3), std::numeric_limits<double>::infinity());
    EXPECT_EQ(RadiusOfCurvature(nullptr, a, 3), -1.0);
    EXPECT_EQ(RadiusOfCurvature(v, nullptr, 3), -1.0);
    // Only the first n components count.
    EXPECT_EQ(RadiusOfCurvature(v, a, 1), std::numeric_limits<double>::infinity());

    const EuclideanMetric metric(3);
    const double x[3] = {1, 2, 3}, y[3] = {-1, 0.5, 2};
    EXPECT_EQ(metric.QuadraticForm(x, nullptr), 14.0);
    EXPECT_EQ(metric.BilinearForm(x, y, nullptr), 6.0);
    // The base class's forms from the coefficients agree.
    EXPECT_EQ(metric.IVectorMetric::QuadraticForm(x, nullptr), 14.0);
    EXPECT_EQ(metric.IVectorMetric::BilinearForm(x, y, nullptr), 6.0);
}

// Circle (h = 0) and helix: unit speed, acceleration normal to it with the
// closed-form curvature, jerk the derivative of the acceleration in s.
TEST(PathGeometry, UnitSpeedOnCircleAndHelix) {
    for (const double h : {0.0, 0.4}) {
        HelixPath path(1.5, h, 2.0, 1.0);
        const double length = path.GetLinearLength();
        for (const double s : {0.0, 0.1 * length, 0.5 * length, 0.9 * length}) {
            CMotionState state;
            HRESULT result = Hr(0x80004005u);
            EvaluateAtLinearLength(path, result, s, state, 3);
            ASSERT_EQ(result, S_OK_);
            const Vec3 v = Values(state.velocity), a = Values(state.acceleration), j = Values(state.jerk);
            EXPECT_NEAR(Dot(v, v), 1.0, 1e-13) << h << " " << s;
            EXPECT_NEAR(Dot(v, a), 0.0, 1e-13);
            EXPECT_NEAR(std::sqrt(Dot(a, a)), path.Curvature(), 1e-13);
            // The frame's twists were re-scaled too.
            EXPECT_NEAR(state.frame.vel.v.x, v.x, 1e-13);
            EXPECT_NEAR(state.frame.acc.v.y, a.y, 1e-13);
            const double d = 1e-4;
            CMotionState ahead, behind;
            EvaluateAtLinearLength(path, result, s + d, ahead, 2);
            EvaluateAtLinearLength(path, result, s == 0.0 ? s : s - d, behind, 2);
            const double span = s == 0.0 ? d : 2 * d;
            const Vec3 fd = (1.0 / span) * (Values(ahead.acceleration) - Values(behind.acceleration));
            EXPECT_LT(geotest::MaxDiff(j, fd), s == 0.0 ? 1e-4 : 1e-7);
            EXPECT_NEAR(RadiusOfCurvatureAtLinearLength(path, s), 1.0 / path.Curvature(), 1e-12);
        }
        EXPECT_EQ(RadiusOfCurvatureAtLinearLength(path, -1e-9), -1.0);
        EXPECT_NEAR(RadiusOfCurvatureAtLinearLength(path, length * (1 + 1e-13)), 1.0 / path.Curvature(), 1e-12);
        EXPECT_EQ(RadiusOfCurvatureAtLinearLength(path, length * 1.01), -1.0);
        path.failMaps = true;
        EXPECT_EQ(RadiusOfCurvatureAtLinearLength(path, 0.5), -1.0);
    }
}

TEST(PathGeometry, StandingPathGivesZeroDerivatives) {
    StandingPath path;
    CMotionState state;
    HRESULT result = Hr(0x80004005u);
    EvaluateAtLinearLength(path, result, 0.0, state, 3);
    ASSERT_EQ(result, S_OK_);
    EXPECT_EQ(state.position.Data()[2], 3.0);
    for (const AxisValueVector* v : {&state.velocity, &state.acceleration, &state.jerk})
        for (uint64_t i = 0; i < v->Count(); ++i) EXPECT_EQ(v->Data()[i], 0.0);
    EXPECT_EQ(state.frame.jerk.v.x, 0.0);
    EXPECT_EQ(state.frame.pose.t.y, 2.0);
}

TEST(PathGeometry, PathLengthUsesThePathsMetric) {
    AxisLine path;
    CMotionState state;
    HRESULT result = Hr(0x80004005u);
    EvaluateAtPathLength(path, result, 2.5, state, 2);
    ASSERT_EQ(result, S_OK_);
    ASSERT_EQ(state.velocity.Count(), 4u);
    EXPECT_NEAR(state.position.Data()[0], 1.5, 1e-15);
    EXPECT_NEAR(state.velocity.Data()[0], 0.6, 1e-15);
    EXPECT_NEAR(state.velocity.Data()[3], 0.8, 1e-15);
    EXPECT_NEAR(SquaredSpeedNorm(state, 2), 1.0, 1e-15);
    EvaluateAtLinearLength(path, result, 1.5, state, 2);
    EXPECT_NEAR(state.velocity.Data()[0], 1.0, 1e-15);
    EXPECT_NEAR(state.velocity.Data()[3], 4.0 / 3.0, 1e-15);

    // A failing length map ends the evaluation with its code.
    path.failMaps = true;
    EvaluateAtPathLength(path, result, 1.0, state, 2);
    EXPECT_EQ(result, kOutside);
    FrameState2D pose = {};
    EvaluatePose2DAtLinearLength(path, result, 1.0, pose, 1);
    EXPECT_EQ(result, kOutside);
    path.failMaps = false;
    EvaluatePose2DAtLinearLength(path, result, 1.5, pose, 1);
    EXPECT_EQ(result, S_OK_);
    EXPECT_NEAR(pose.x, 1.5, 1e-15);
    EXPECT_NEAR(pose.vx, 1.0, 1e-15);
    EXPECT_EQ(pose.c, 1.0);
}

// A caller that has found the parameter of a length and the descriptor there
// gets the state the length gives, to the bit, in the origin metric and in a
// path's own metric, at every order.
TEST(PathGeometry, AFoundParameterGivesTheStateOfItsLength) {
    HelixPath helix(1.5, 0.4, 2.0, 1.0);
    AxisLine line;
    for (IPathGeometry* path : {static_cast<IPathGeometry*>(&helix), static_cast<IPathGeometry*>(&line)}) {
        const double length = path->GetPathLength();
        for (const double s : {0.0, 0.3 * length, length}) {
            for (int order = 0; order <= 3; ++order) {
                CMotionState looked, found;
                HRESULT r1 = Hr(0x80004005u), r2 = Hr(0x80004005u);
                EvaluateAtPathLength(*path, r1, s, looked, order);
                double t = -1;
                path->ParameterAtPathLength(r2, s, t);
                ASSERT_EQ(r2, S_OK_);
                EvaluateAtPathLengthOfParameter(*path, r2, t, path->GetStateDescriptor(t), found, order);
                ASSERT_EQ(r1, r2);
                for (const auto member : {&CMotionState::position, &CMotionState::velocity, &CMotionState::acceleration,
                                          &CMotionState::jerk}) {
                    const AxisValueVector &a = looked.*member, &b = found.*member;
                    ASSERT_EQ(a.Count(), b.Count());
                    EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.Count() * sizeof(double)), 0) << s << " " << order;
                }
                EXPECT_EQ(std::memcmp(&looked.frame, &found.frame, sizeof(FrameState)), 0) << s << " " << order;
            }
        }
    }
}

TEST(PathGeometry, MetricKindsAndDimensions) {
    AxisLine path;
    struct Case {
        int kind, answer, metric;
    };
    // A second answer 2 stops at metric 0.
    const Case cases[] = {{1, 0, 2}, {0, 1, 0}, {5, 1, 0}, {-1, 1, 0}, {2, 1, 2}, {2, 0, 0}, {2, 2, 0}};
    for (const Case& c : cases) {
        path.metricKind = c.answer;
        EXPECT_EQ(MetricOfLengthKind(path, c.kind), c.metric) << c.kind << " " << c.answer;
    }

    EXPECT_EQ(GetPositionDimension(path), 4u);
    EXPECT_EQ(GetDerivativeDimension(path), 4u);
    EXPECT_EQ(GetAdditionalAxisCount(path), 1u);
    path.descriptor = MakeGenericPoseDescriptor(0);
    path.descriptor.additionalAxisCount = 2;
    EXPECT_EQ(GetPositionDimension(path), 14u);
    EXPECT_EQ(GetDerivativeDimension(path), 8u);
    EXPECT_EQ(GetAdditionalAxisCount(path), 2u);
    path.descriptor.chart.Reset();
    EXPECT_EQ(GetPositionDimension(path), 0u);
    EXPECT_EQ(GetDerivativeDimension(path), 0u);
    EXPECT_EQ(GetAdditionalAxisCount(path), 2u);

    // Without chart the evaluation reports it and writes nothing.
    CMotionState state;
    HRESULT result = S_OK_;
    EvaluatePathIntoMotionState(path, result, 0.5, state, 3);
    EXPECT_EQ(result, Hr(0x98118F48u));
    EXPECT_EQ(state.position.Count(), 0u);
    EXPECT_EQ(path.evaluations, 0);
}


// (x, y, c) = p + t d over an XYC chart, with linear length |(dx, dy)|.
class PlanarLine final : public TestPath {
public:
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = from[i] + t * rate[i];
            if (v) v[i] = rate[i];
            if (a) a[i] = 0.0;
            if (j) j[i] = 0.0;
        }
    }
    double ParameterOf(double s) const override { return s / linearLength; }
    double from[3] = {}, rate[3] = {};
};

// The planar pose at order 1 takes its speed from the chart where the chart
// gives it (XYC without base frame, finite x, y and c, c' = 0) and from the
// frame elsewhere: either way the motion state's pose to the bit, codes
// included, with and without base and tool frames, on a closed-form chart of
// the XYC type, through signed zeros, a turning c, a standstill and
// coordinates off any finite value.
TEST(PathGeometry, PlanarPosesWithTheChartsSpeedAreTheMotionStates) {
    // Turned about z by 0.7, then tilted about x by 0.4 (columns).
    const double cg = std::cos(0.7), sg = std::sin(0.7), ca = std::cos(0.4), sa = std::sin(0.4);
    const Frame3x4 base = {{{cg, sg, 0, -sg * ca, cg * ca, sa, sg * sa, -cg * sa, ca}}, {1, -2, 0.5}};
    const Frame3x4 tool = {{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {0.2, 0.1, -0.4}};
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Line {
        double from[3], rate[3];
    };
    const Line lines[] = {{{1.0, -2.0, 0.3}, {3.1, -4.7, 0.0}},  {{1.0, -2.0, 0.3}, {3.1, -4.7, -0.0}},
                          {{-0.0, 0.0, -0.0}, {-3.0, 0.0, 0.0}}, {{1.0, -2.0, 0.3}, {3.1, -4.7, 0.5}},
                          {{1.0, -2.0, 0.3}, {0.0, -0.0, 0.0}},  {{inf, -2.0, 0.3}, {3.1, -4.7, 0.0}},
                          {{1.0, -2.0, nan}, {3.1, -4.7, 0.0}},  {{1.0, -2.0, 0.3}, {inf, -4.7, 0.0}},
                          {{0.5, 7.0, -1.2}, {0.37, 1.91, 0.0}}, {{0.5, 7.0, -1.2}, {-2.3, 0.77, -0.0}},
                          {{0.5, 7.0, -1.2}, {142.9, -0.33, 0.0}}};
    for (int chart = 0; chart < 5; ++chart) {
        PlanarLine path;
        path.descriptor.chart = chart == 4 ? RtSharedPtr<CMcsChart>(motion_test::MakeClosedFormChart(motion_test::kShapeXYC))
                                           : CreateMcsChart(kMcsChartXYC);
        if (chart & 1) static_cast<CMcsFramedChart*>(path.descriptor.chart.Get())->right = {tool, 1};
        if (chart == 2 || chart == 3) static_cast<CMcsFramedChart*>(path.descriptor.chart.Get())->left = {base, 1};
        for (uint32_t k = 0; k < std::size(lines); ++k) {
            std::memcpy(path.from, lines[k].from, sizeof(path.from));
            std::memcpy(path.rate, lines[k].rate, sizeof(path.rate));
            path.linearLength = path.pathLength = std::hypot(path.rate[0], path.rate[1]);
            for (const double s : {0.0, 0.4 * path.linearLength})
                for (int order = 0; order <= 1; ++order) {
                    SCOPED_TRACE(::testing::Message() << "chart " << chart << " line " << k << " s " << s << " order "
                                                      << order);
                    HRESULT general = S_OK_, direct = S_OK_;
                    CMotionState state;
                    EvaluateAtLinearLength(path, general, s, state, order);
                    FrameState2D want, got;
                    std::memset(&want, 0x5a, sizeof(want));
                    std::memset(&got, 0x5a, sizeof(got));
                    if (Succeeded(general)) want = GetFrameState2D(state, order);
                    EvaluatePose2DAtLinearLength(path, direct, s, got, order);
                    ASSERT_EQ(direct, general);
                    EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0)
                        << got.x << " " << want.x << " " << got.vx << " " << want.vx << " " << got.vy << " "
                        << want.vy << " " << got.wz << " " << want.wz;
                }
        }
    }
}

// A run of poses shares the heading and angular velocity of the last pose
// whose angles and rates are its own to the bit: every pose of a run is the
// plain pose to the bit, codes included, whether it meets the held angles
// (the same line again, another line with the same c and c') or not (a
// turning c, c' = -0 after +0, a NaN c), on every chart of the table above.
TEST(PathGeometry, PosesOfARunAreThePlainPoses) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Line {
        double from[3], rate[3];
    };
    const Line lines[] = {{{1.0, -2.0, 0.3}, {3.1, -4.7, 0.0}},   {{-4.0, 9.0, 0.3}, {-0.2, 1.3, 0.0}},
                          {{1.0, -2.0, 0.3}, {3.1, -4.7, -0.0}},  {{-0.0, 0.0, -0.0}, {-3.0, 0.0, 0.0}},
                          {{-0.0, -0.0, 0.0}, {0.0, -3.0, 0.0}},  {{1.0, -2.0, 0.3}, {3.1, -4.7, 0.5}},
                          {{1.0, -2.0, 0.3}, {0.0, -0.0, 0.0}},   {{inf, -2.0, 0.3}, {3.1, -4.7, 0.0}},
                          {{1.0, -2.0, nan}, {3.1, -4.7, 0.0}},   {{1.0, -2.0, nan}, {3.1, -4.7, 0.0}},
                          {{0.5, 7.0, -1.2}, {0.37, 1.91, 0.0}},  {{0.5, 7.0, -1.2}, {-2.3, 0.77, -0.0}},
                          {{0.5, 7.0, -1.2}, {142.9, -0.33, 0.0}}, {{2.5, -1e6, 3.0}, {1e-3, 2e-3, 0.0}}};
    const Frame3x4 tool = {{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {0.2, 0.1, -0.4}};
    for (int chart = 0; chart < 3; ++chart) {
        PlanarLine path;
        path.descriptor.chart = chart == 2 ? RtSharedPtr<CMcsChart>(motion_test::MakeClosedFormChart(motion_test::kShapeXYC))
                                           : CreateMcsChart(kMcsChartXYC);
        if (chart == 1) static_cast<CMcsFramedChart*>(path.descriptor.chart.Get())->right = {tool, 1};
        // One run over every line: the held angles meet other lines too.
        PlanarPoseRun run;
        for (uint32_t k = 0; k < std::size(lines); ++k) {
            std::memcpy(path.from, lines[k].from, sizeof(path.from));
            std::memcpy(path.rate, lines[k].rate, sizeof(path.rate));
            path.linearLength = path.pathLength = std::hypot(path.rate[0], path.rate[1]);
            const double L = path.linearLength;
            for (const double s : {0.0, 0.1 * L, 0.1 * L, 0.4 * L, L, -1.0})
                for (int order = 0; order <= 1; ++order) {
                    SCOPED_TRACE(::testing::Message() << "chart " << chart << " line " << k << " s " << s << " order "
                                                      << order);
                    HRESULT plain = S_OK_, shared = S_OK_;
                    FrameState2D want, got;
                    std::memset(&want, 0x5a, sizeof(want));
                    std::memset(&got, 0x5a, sizeof(got));
                    EvaluatePose2DAtLinearLength(path, plain, s, want, order);
                    EvaluatePose2DAtLinearLength(path, shared, s, got, order, run);
                    ASSERT_EQ(shared, plain);
                    EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0)
                        << got.s << " " << want.s << " " << got.vx << " " << want.vx << " " << got.vy << " "
                        << want.vy << " " << got.wz << " " << want.wz;
                }
        }
        if (chart == 0) {
            EXPECT_TRUE(run.held);
        }
    }
}

// A path that leaves the arrays as they are: the direct routes answer as on
// a path that writes zeros (the coordinates of an untouched sample), and
// not what an evaluation before them left behind, at every order.
TEST(PathGeometry, DirectRoutesOnAPathThatWritesNothingAnswerZeros) {
    class SilentPath final : public TestPath {
    public:
        void Evaluate(double, double*, double*, double*, double*) override {}
        double ParameterOf(double s) const override { return s / linearLength; }
    };
    PlanarLine zeros, busy;
    SilentPath silent;
    for (TestPath* p : {static_cast<TestPath*>(&zeros), static_cast<TestPath*>(&busy), static_cast<TestPath*>(&silent)})
        p->descriptor.chart = CreateMcsChart(kMcsChartXYC);
    busy.from[0] = 1e300;
    busy.from[1] = -7.5;
    busy.from[2] = 2.0;
    busy.rate[0] = 3.25;
    busy.rate[1] = -1e-300;
    busy.rate[2] = 0.5;
    const auto bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    for (const double s : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "s " << s);
        HRESULT rz = S_OK_, rb = S_OK_, rs = S_OK_;
        Vec2 pz{9.0, 9.0}, pb, ps{9.0, 9.0};
        EvaluatePoint2DAtLinearLength(zeros, rz, s, pz);
        EvaluatePoint2DAtLinearLength(busy, rb, s, pb);
        EvaluatePoint2DAtLinearLength(silent, rs, s, ps);
        EXPECT_EQ(rs, rz);
        EXPECT_TRUE(bits(ps, pz)) << ps.x << " " << ps.y;
        Vec3 want[3], got[3];
        std::memset(want, 0x5a, sizeof(want));
        std::memset(got, 0x5a, sizeof(got));
        EvaluateOriginJetsAtLinearLength(zeros, rz, s, want[0], want[1], want[2]);
        EvaluateOriginJetsAtLinearLength(busy, rb, s, got[0], got[1], got[2]);
        std::memset(got, 0x5a, sizeof(got));
        EvaluateOriginJetsAtLinearLength(silent, rs, s, got[0], got[1], got[2]);
        EXPECT_EQ(rs, rz);
        EXPECT_TRUE(bits(got, want));
        for (int order = 0; order <= 1; ++order) {
            FrameState2D fz, fs;
            std::memset(&fz, 0x5a, sizeof(fz));
            std::memset(&fs, 0x5a, sizeof(fs));
            EvaluatePose2DAtLinearLength(zeros, rz, s, fz, order);
            EvaluatePose2DAtLinearLength(busy, rb, s, fs, order);
            std::memset(&fs, 0x5a, sizeof(fs));
            EvaluatePose2DAtLinearLength(silent, rs, s, fs, order);
            EXPECT_EQ(rs, rz) << "order " << order;
            EXPECT_TRUE(bits(fs, fz)) << "order " << order;
        }
    }
}

// One memo through a run of lines and curves on the XYZ and XYC charts: each
// sample's state is the plain scaling's to the bit, where the memo answers
// (a line's repeated rates) and where it must not (the translation's signs
// changing under a rate of zero of either sign, a turning chart, a curve,
// coordinates off any finite value).
TEST(PathGeometry, AScalingMemoGivesThePlainStates) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Line {
        double from[3], rate[3];
    };
    const Line lines[] = {{{1.0, -2.0, 0.3}, {3.1, -4.7, 0.0}},   {{-1.0, 2.0, -0.3}, {3.1, -4.7, -0.0}},
                          {{-1.5, 0.0, -0.0}, {3.0, 0.0, 0.0}},   {{-1.5, -0.0, 0.0}, {3.0, -0.0, -0.0}},
                          {{0.5, -1.0, 2.0}, {-0.0, 2.0, -4.0}},  {{1.0, -2.0, 0.3}, {0.0, -0.0, 0.0}},
                          {{inf, -2.0, 0.3}, {3.1, -4.7, 0.0}},   {{1.0, -2.0, nan}, {3.1, -4.7, 0.0}},
                          {{0.5, 7.0, -1.2}, {142.9, -0.33, 0.7}}, {{2.5, -1e6, 3.0}, {1e-3, 2e-3, 0.0}}};
    HelixPath helix(1.5, 0.4, 2.0, 1.0);
    for (int chart = 0; chart < 2; ++chart) {
        PlanarLine line;
        line.descriptor.chart = chart == 0 ? RtSharedPtr<CMcsChart>(motion_test::MakerXYZ::Make())
                                           : CreateMcsChart(kMcsChartXYC);
        PathLengthScaleMemo memo{};
        int answered = 0;
        for (uint32_t k = 0; k <= std::size(lines); ++k) {
            // The helix between the lines and after them.
            const bool curve = k % 3 == 2 || k == std::size(lines);
            if (!curve) {
                std::memcpy(line.from, lines[k].from, sizeof(line.from));
                std::memcpy(line.rate, lines[k].rate, sizeof(line.rate));
                line.linearLength = line.pathLength = std::hypot(line.rate[0], line.rate[1], line.rate[2]);
            }
            TestPath& path = curve ? static_cast<TestPath&>(helix) : line;
            const double L = path.GetPathLength();
            for (const double s : {0.0, 0.1 * L, 0.1 * L, 0.4 * L, 0.6 * L, L}) {
                SCOPED_TRACE(::testing::Message() << "chart " << chart << " path " << k << " s " << s);
                HRESULT r = S_OK_;
                double t = 0;
                path.ParameterAtPathLength(r, s, t);
                ASSERT_EQ(r, S_OK_);
                CMotionState plain, memoized;
                HRESULT rp = Hr(0x80004005u), rm = Hr(0x80004005u);
                EvaluateAtPathLengthOfParameter(path, rp, t, path.GetStateDescriptor(t), plain, 3);
                const bool wasValid = memo.valid;
                // Every byte, so that an answer (which writes nothing) shows.
                PathLengthScaleMemo before;
                std::memcpy(static_cast<void*>(&before), &memo, sizeof(memo));
                EvaluateAtPathLengthOfParameter(path, rm, t, path.GetStateDescriptor(t), memoized, 3, memo);
                answered += wasValid && std::memcmp(&before, &memo, sizeof(memo)) == 0;
                ASSERT_EQ(rm, rp);
                for (const auto member : {&CMotionState::position, &CMotionState::velocity,
                                          &CMotionState::acceleration, &CMotionState::jerk}) {
                    const AxisValueVector &a = plain.*member, &b = memoized.*member;
                    ASSERT_EQ(a.Count(), b.Count());
                    EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.Count() * sizeof(double)), 0);
                }
                EXPECT_EQ(std::memcmp(&plain.frame, &memoized.frame, sizeof(FrameState)), 0);
            }
        }
        // The lines' repeated samples were answered from the memo.
        EXPECT_GT(answered, 5) << chart;
    }
}

// A line or a speeding arc in x and y (z moving on three coordinates) that
// writes only the chart's own coordinates.
class ChartCurve final : public TestPath {
public:
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        const uint32_t n = descriptor.chart ? descriptor.chart->GetDofCount() : 0;
        double x[4][3];
        if (arc) {
            const double th = 0.7 * t + 0.3 * t * t, th1 = 0.7 + 0.6 * t, th2 = 0.6;
            const double s = std::sin(th), c = std::cos(th), r = 2.5;
            const double d1[3] = {-r * s, r * c, rate[2]}, d2[3] = {-r * c, -r * s, 0}, d3[3] = {r * s, -r * c, 0};
            const double p0[3] = {from[0] + r * c, from[1] + r * s, from[2] + rate[2] * th};
            for (int i = 0; i < 3; ++i) {
                x[0][i] = p0[i];
                x[1][i] = th1 * d1[i];
                x[2][i] = th2 * d1[i] + th1 * th1 * d2[i];
                x[3][i] = 3 * th1 * th2 * d2[i] + th1 * th1 * th1 * d3[i];
            }
        } else {
            for (int i = 0; i < 3; ++i) x[0][i] = from[i] + t * rate[i], x[1][i] = rate[i], x[2][i] = x[3][i] = rest;
        }
        double* out[4] = {p, v, a, j};
        for (int k = 0; k < 4; ++k)
            if (out[k])
                for (uint32_t i = 0; i < n && i < 3; ++i) out[k][i] = x[k][i];
    }
    double ParameterOf(double s) const override { return s / linearLength; }
    double from[3] = {}, rate[3] = {};
    bool arc = false;
    // A line's acceleration and jerk: a zero of either sign.
    double rest = 0.0;
};

// The coordinates' route, with and without its memo, gives
// EvaluateAtPathLengthOfParameter's values and derivatives to the bit and
// its codes, and the scaling memo its whole state (frame included), on XY
// (whose frame the conversion lays out, and which both memos answer before
// converting), XYZ and XYC, along lines through signed zeros, coordinates
// off any finite value and rates that overflow the speed's square, and
// along a speeding arc; at the path's own metric 2 the route declines.
TEST(PathGeometry, TheCoordinatesRouteGivesThePlainStatesCoordinates) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double from[3], rate[3];
        bool arc;
    };
    const Case cases[] = {{{1.0, -2.0, 0.3}, {3.1, -4.7, 0.0}, false},  {{-1.0, 2.0, -0.3}, {3.1, -0.0, -0.0}, false},
                          {{-1.5, 0.0, -0.0}, {3.0, 0.0, 0.0}, false},   {{-0.0, -1.5, 0.0}, {-0.0, 3.0, -0.0}, false},
                          {{-1.5, 0.0, -0.0}, {3.0, -0.0, -0.0}, false}, {{-1.5, -1.5, 0.0}, {3.0, 3.0, 0.0}, false},
                          {{0.5, -1.0, 2.0}, {0.0, -0.0, 0.0}, false},   {{inf, -2.0, 0.3}, {3.1, -4.7, 0.0}, false},
                          {{1.0, nan, 0.3}, {3.1, -4.7, 0.0}, false},    {{1.0, 2.0, 0.3}, {1e160, -4.7, 0.0}, false},
                          {{0.5, 7.0, -1.2}, {142.9, -0.33, 0.7}, false}, {{0.0, -0.0, 0.0}, {0.0, 0.0, 0.4}, true},
                          {{-3.0, 1e6, 0.0}, {0.0, 0.0, -0.0}, true}};
    const RtSharedPtr<CMcsChart> charts[] = {CreateMcsChart(kMcsChartXY),
                                             RtSharedPtr<CMcsChart>(motion_test::MakerXYZ::Make()),
                                             CreateMcsChart(kMcsChartXYC)};
    int compared = 0, answered = 0, scaleAnswered = 0;
    for (uint32_t c = 0; c < std::size(charts); ++c) {
        ASSERT_TRUE(charts[c]);
        EXPECT_EQ(charts[c]->DirectFrameLayout() != nullptr, c == 0);
        // One memo of each kind through every case of the chart, samples
        // repeated.
        CoordinateRouteMemo memo;
        PathLengthScaleMemo scaleMemo{};
        for (uint32_t k = 0; k < std::size(cases); ++k) {
            ChartCurve path;
            path.descriptor.chart = charts[c];
            std::memcpy(path.from, cases[k].from, sizeof(path.from));
            std::memcpy(path.rate, cases[k].rate, sizeof(path.rate));
            path.arc = cases[k].arc;
            path.rest = k % 2 == 0 ? 0.0 : -0.0;
            path.linearLength = path.pathLength = 1.0;
            for (const double s : {0.0, 0.25, 0.25, 0.5, 0.75, 1.0}) {
                SCOPED_TRACE(::testing::Message() << "chart " << c << " case " << k << " s " << s);
                const double t = path.ParameterOf(s);
                CMotionState plain, coordinates, memoized;
                HRESULT rp = Hr(0x80004005u), rc = Hr(0x80004005u), rm = Hr(0x80004005u);
                EvaluateAtPathLengthOfParameter(path, rp, t, path.descriptor, plain, 3);
                ASSERT_TRUE(EvaluateCoordinatesAtPathLengthOfParameter(path, rc, t, path.descriptor, coordinates));
                const bool wasValid = memo.valid;
                memoized.frame.pose.t.x = nan;
                ASSERT_TRUE(EvaluateCoordinatesAtPathLengthOfParameter(path, rm, t, path.descriptor, memoized, memo));
                // An answer leaves the memo as it was and the frame unconverted.
                answered += wasValid && memo.valid && std::isnan(memoized.frame.pose.t.x);
                // The scaling memo gives the whole state, frame included.
                CMotionState scaled;
                HRESULT rs = Hr(0x80004005u);
                PathLengthScaleMemo before;
                std::memcpy(static_cast<void*>(&before), &scaleMemo, sizeof(scaleMemo));
                const bool scaleValid = scaleMemo.valid;
                EvaluateAtPathLengthOfParameter(path, rs, t, path.descriptor, scaled, 3, scaleMemo);
                scaleAnswered += c == 0 && scaleValid && std::memcmp(&before, &scaleMemo, sizeof(scaleMemo)) == 0;
                ASSERT_EQ(rs, rp);
                EXPECT_EQ(std::memcmp(&plain.frame, &scaled.frame, sizeof(FrameState)), 0);
                ASSERT_EQ(rc, rp);
                ASSERT_EQ(rm, rp);
                for (const auto member : {&CMotionState::position, &CMotionState::velocity,
                                          &CMotionState::acceleration, &CMotionState::jerk}) {
                    const AxisValueVector &a = plain.*member, &b = coordinates.*member, &m = memoized.*member,
                                          &q = scaled.*member;
                    ASSERT_EQ(a.Count(), b.Count());
                    ASSERT_EQ(a.Count(), m.Count());
                    ASSERT_EQ(a.Count(), q.Count());
                    EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.Count() * sizeof(double)), 0);
                    EXPECT_EQ(std::memcmp(a.Data(), m.Data(), a.Count() * sizeof(double)), 0);
                    EXPECT_EQ(std::memcmp(a.Data(), q.Data(), a.Count() * sizeof(double)), 0);
                }
                ++compared;
            }
            path.metricKind = 1;
            CMotionState state;
            HRESULT r = S_OK_;
            EXPECT_FALSE(EvaluateCoordinatesAtPathLengthOfParameter(path, r, 0.5, path.descriptor, state));
        }
    }
    EXPECT_EQ(compared, 234);
    // The XY lines' repeated rates were answered by both memos.
    EXPECT_GT(answered, 10);
    EXPECT_GT(scaleAnswered, 10);
}

}  // namespace path_geometry_test
}  // namespace

