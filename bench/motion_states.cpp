// areas: motion
// Motion states on the cyclic path: a twelve-value copy, the generic pose's
// frame up to jerk, unit-speed evaluation of a helix, and the quintic
// orientation interpolation. The allocation counter must stay at 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include "charts/kernels/derivative_orders.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/orientation_hermite.h"
#include "motion/paths/path_geometry.h"
#include "motion/states/state_conversion.h"
#include "ortelia/ortelia.h"

namespace {

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    // The total is not divided by the iterations, so even a single allocation in a long run shows
    // up as 1 instead of being rounded away.
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

// XYZ: the frame is the translation and its derivatives.
class BenchXYZChart final : public CMcsChart {
public:
    void Init() {
        // The order of the codes fixes the order of the jets: j[0] is X, j[1] is Y and j[2] is Z.
        const uint16_t codes[3] = {kMcsDofX, kMcsDofY, kMcsDofZ};
        InitChart(codes, 3);
    }
    McsChartType GetChartType() const override { return kMcsChartXYZ; }
    HRESULT ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                FrameState* out) override {
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        // range[1] is the lowest order wanted and range[0] the highest; orders outside them leave
        // out unchanged. With range = {3, 0} the loop fills pose, velocity, acceleration and jerk,
        // and a negative lowest order fills nothing.
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            const Vec3 v = k == 0 ? Vec3{j[0].pos, j[1].pos, j[2].pos}
                         : k == 1 ? Vec3{j[0].vel, j[1].vel, j[2].vel}
                         : k == 2 ? Vec3{j[0].acc, j[1].acc, j[2].acc}
                                  : Vec3{j[0].jerk, j[1].jerk, j[2].jerk};
            // Three translations cannot turn the frame, so the rotation is the identity and the
            // angular parts of the derivatives are zero.
            if (k == 0) out->pose = {kIdentityRotation, v};
            if (k == 1) out->vel = {v, {0, 0, 0}};
            if (k == 2) out->acc = {v, {0, 0, 0}};
            if (k == 3) out->jerk = {v, {0, 0, 0}};
        }
        return S_OK_;
    }
};

// A helix of radius 1 and pitch 0.3 per radian, parameter t = turn angle / 2.
class BenchHelix final : public IPathGeometry {
public:
    BenchHelix() {
        RtSharedPtr<BenchXYZChart> chart = MakeSharedInPlace<BenchXYZChart>();
        chart->Init();
        descriptor_.chart = chart;
    }
    // The derivatives are taken by t, not by the angle th = 2t, so each order brings another
    // factor of 2: z rises by 0.3 * 2 = 0.6, and the circle's terms grow from 2 to 4 to 8. A null
    // pointer skips that output.
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        const double th = 2 * t, s = std::sin(th), c = std::cos(th);
        const double p0[3] = {c, s, 0.3 * th}, p1[3] = {-2 * s, 2 * c, 0.6}, p2[3] = {-4 * c, -4 * s, 0},
                     p3[3] = {8 * s, -8 * c, 0};
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = p0[i];
            if (v) v[i] = p1[i];
            if (a) a[i] = p2[i];
            if (j) j[i] = p3[i];
        }
    }
    // The speed by t is constant, sqrt(4 + 0.36) or about 2.088, so this is the length for t from
    // 0 to 1. It has to agree with the first derivative in Evaluate.
    double GetLinearLength() override { return 2 * kSpeed; }
    double GetPathLength() override { return 2 * kSpeed; }
    // Linear length and path length are the same measure on this path, so the conversions return
    // their input and the path variants below forward to the linear ones.
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override {
        result = S_OK_;
        // Constant speed makes the inverse a plain division, with no search: s = 1 gives t of
        // about 0.479. LinearLengthAtParameter is its exact counterpart.
        t = s / (2 * kSpeed);
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override { ParameterAtLinearLength(result, s, t); }
    void LinearLengthAtParameter(HRESULT& result, double t, double& s) override {
        result = S_OK_;
        s = t * 2 * kSpeed;
    }
    void PathLengthAtParameter(HRESULT& result, double t, double& s) override { LinearLengthAtParameter(result, t, s); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = S_OK_; }

private:
    static constexpr double kSpeed = 1.0440306508910551;   // sqrt(1 + 0.3^2)
    StateDescriptor descriptor_;
};

CMotionState GenericPoseState() {
    CMotionState s;
    SetStateDescriptor(s, MakeGenericPoseDescriptor(0));
    RotationMatrix r;
    // A real rotation matrix is used because nine arbitrary values would not describe an
    // orientation.
    RotationAboutZ(r, 0.4);
    for (int k = 0; k < 3; ++k) s.position.Data()[k] = 0.5 * k;
    // The position holds twelve values, three for the translation and then nine for the matrix,
    // while each derivative needs only six.
    for (int k = 0; k < 9; ++k) s.position.Data()[3 + k] = r.m[k];
    for (int k = 0; k < 6; ++k) {
        s.velocity.Data()[k] = 0.1 * k;
        s.acceleration.Data()[k] = -0.2 * k;
        s.jerk.Data()[k] = 0.05 * k;
    }
    return s;
}

void BM_CopyTwelveValues(benchmark::State& state) {
    const CMotionState source = GenericPoseState();
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // The copy is made and destroyed in each pass, so both are timed and an allocation in
        // either would be counted.
        CMotionState copy(source);
        benchmark::DoNotOptimize(copy.position.Data());
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CopyTwelveValues);

void BM_GenericPoseFrameToJerk(benchmark::State& state) {
    CMotionState s = GenericPoseState();
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpdateFrameStateFromCoordinates(s, 3));
        // The results are written into s, which nothing reads afterwards; the clobber makes the
        // compiler treat those writes as observed.
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_GenericPoseFrameToJerk);

void BM_EvaluateAtLinearLength(benchmark::State& state) {
    BenchHelix path;
    CMotionState s;
    HRESULT result = S_OK_;
    // A first evaluation before the memory snapshot keeps one-time allocations in s out of the
    // count.
    EvaluateAtLinearLength(path, result, 0.0, s, 3);
    double length = 0.0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        EvaluateAtLinearLength(path, result, length, s, 3);
        benchmark::DoNotOptimize(s.jerk.Data());
        // The length runs from 0 to about 1.91 in steps of 0.01 and then starts again, so it stays
        // on the path, which is about 2.088 long.
        length = length > 1.9 ? 0.0 : length + 0.01;
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_EvaluateAtLinearLength);

void BM_EvaluateOrientationHermite(benchmark::State& state) {
    FrameState start = {}, end = {};
    // The states start zeroed, and a zero matrix is not a rotation, so the start needs the
    // identity explicitly; the end gets its matrix from the next line.
    start.pose.R = kIdentityRotation;
    RotationAboutX(end.pose.R, 1.1);
    start.vel.w = {0.1, 0.2, 0.3};
    end.acc.w = {0.5, 0, 0};
    end.vel.w = {0, 0.4, 0};
    // The interpolation is built once from both ends, so the loop times only its evaluation.
    const OrientationHermite h = BuildOrientationHermite(start, end);
    double x = 0.0;
    for (auto _ : state) {
        RotationMatrix r;
        Vec3 omega, alpha;
        EvaluateOrientationHermite(h, x, r, &omega, &alpha);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(alpha);
        // A step is taken only from 0.99 or below, so x stays within 0 to 1.
        x = x > 0.99 ? 0.0 : x + 0.01;
    }
}
BENCHMARK(BM_EvaluateOrientationHermite);

}  // namespace
