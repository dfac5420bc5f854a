#include "motion/paths/path_geometry.h"

#include <cmath>
#include <limits>

#include "math/frames/frame_algebra.h"

namespace {
namespace path_geometry_detail {

enum class LengthKind { kLinear, kPath };

// Below this speed the path stands still and every derivative is 0.
constexpr double kStandingSpeed = 1e-30;
// How far past its end a path is still evaluated for its curvature.
constexpr double kEndRelativeTolerance = 1e-12;
constexpr double kEndAbsoluteTolerance = 1e-10;

void EvaluateAtLength(IPathGeometry& path, HRESULT& result, double s, CMotionState& state, int order,
                      LengthKind kind) {
    double t = 0.0;
    int metric = 0;
    if (kind == LengthKind::kLinear) {
        path.ParameterAtLinearLength(result, s, t);
    } else {
        path.ParameterAtPathLength(result, s, t);
        metric = MetricOfLengthKind(path, path.GetLengthMetricKind());
    }
    if (Failed(result)) return;
    EvaluatePathIntoMotionState(path, result, t, state, order);
    if (Failed(result) || order < 1) return;
    // The origin's derivatives, worked out once for all the products below
    // (the same sums each product would form on its own).
    Vec3 v = {0, 0, 0}, acc = {0, 0, 0}, jerk = {0, 0, 0};
    if (metric == 0) {
        if (order >= 3)
            OriginVelAccJerkOfFrameState(state.frame, v, acc, jerk);
        else if (order == 2)
            OriginVelAccOfFrameState(state.frame, v, acc);
        else
            v = OriginDerivativeOfMotionState(state, 1);
    }
    auto product = [&](int order1, int order2) {
        if (metric != 0) return DerivativeInnerProduct(state, metric, order1, order2);
        const Vec3* d[4] = {nullptr, &v, &acc, &jerk};
        return Dot(*d[order1], *d[order2]);
    };
    const double length = std::sqrt(metric == 0 ? Dot(v, v) : SquaredSpeedNorm(state, metric));
    double a = 0.0, b = 0.0, c = 0.0;
    if (std::fabs(length) > kStandingSpeed) {
        a = 1.0 / length;
        const double l2 = length * length;
        if (order >= 2) b = -product(1, 2) / (l2 * l2);
        if (order >= 3) c = -(product(1, 3) + product(2, 2)) / (l2 * l2 * length) + 4.0 * b * b * length;
    }
    ReparametrizeMotionState(state, a, b, c, order);
}

}  // namespace path_geometry_detail
}  // namespace

double IVectorMetric::QuadraticForm(const double* x, const void* context) const {
    const uint32_t n = GetDimension();
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += Coefficient(i, i, context) * x[i] * x[i];
        for (uint32_t j = i + 1; j < n; ++j) sum += 2.0 * Coefficient(i, j, context) * x[i] * x[j];
    }
    return sum;
}

double IVectorMetric::BilinearForm(const double* x, const double* y, const void* context) const {
    const uint32_t n = GetDimension();
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += Coefficient(i, i, context) * x[i] * y[i];
        for (uint32_t j = i + 1; j < n; ++j) sum += Coefficient(i, j, context) * (x[i] * y[j] + x[j] * y[i]);
    }
    return sum;
}

double EuclideanMetric::QuadraticForm(const double* x, const void*) const {
    double sum = 0.0;
    for (uint32_t i = 0; i < n_; ++i) sum += x[i] * x[i];
    return sum;
}

double EuclideanMetric::BilinearForm(const double* x, const double* y, const void*) const {
    double sum = 0.0;
    for (uint32_t i = 0; i < n_; ++i) sum += x[i] * y[i];
    return sum;
}

void EuclideanMetric::Reserved5(double* a, double* b) const {
    if (a) *a = 0.0;
    if (b) *b = 0.0;
}

void EvaluatePathIntoMotionState(IPathGeometry& path, HRESULT& result, double t, CMotionState& state, int order) {
    SetStateDescriptor(state, path.GetStateDescriptor(t));
    // Without chart the vectors hold nothing the path could write into.
    if (state.descriptor.chart)
        path.Evaluate(t, state.position.Data(), order >= 1 ? state.velocity.Data() : nullptr,
                      order >= 2 ? state.acceleration.Data() : nullptr, order >= 3 ? state.jerk.Data() : nullptr);
    result = UpdateFrameStateFromCoordinates(state, order);
}

void EvaluateAtLinearLength(IPathGeometry& path, HRESULT& result, double s, CMotionState& state, int order) {
    path_geometry_detail::EvaluateAtLength(path, result, s, state, order, path_geometry_detail::LengthKind::kLinear);
}

void EvaluateAtPathLength(IPathGeometry& path, HRESULT& result, double s, CMotionState& state, int order) {
    path_geometry_detail::EvaluateAtLength(path, result, s, state, order, path_geometry_detail::LengthKind::kPath);
}

int MetricOfLengthKind(IPathGeometry& path, int kind) {
    if (kind == 2) kind = path.GetLengthMetricKind();
    return kind == 1 ? 2 : 0;
}

void EvaluatePose2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order) {
    CMotionState state;
    EvaluateAtLinearLength(path, result, s, state, order);
    if (Succeeded(result)) pose = GetFrameState2D(state, order);
}

double RadiusOfCurvature(const double* velocity, const double* acceleration, uint32_t n) {
    if (!velocity || !acceleration) return -1.0;
    const EuclideanMetric metric(n);
    const double vv = metric.QuadraticForm(velocity, nullptr);
    const double aa = metric.QuadraticForm(acceleration, nullptr);
    const double va = metric.BilinearForm(velocity, acceleration, nullptr);
    const double d = vv * aa - va * va;
    if (!(d > 0.0)) return std::numeric_limits<double>::infinity();
    return std::sqrt(vv * vv * vv / d);
}

bool IsCurvatureLength(IPathGeometry& path, double s) {
    const double length = path.GetLinearLength();
    return !(s < 0.0 || s > length * (1.0 + path_geometry_detail::kEndRelativeTolerance) +
                                path_geometry_detail::kEndAbsoluteTolerance);
}

double RadiusOfCurvatureAtLinearLength(IPathGeometry& path, double s) {
    if (!IsCurvatureLength(path, s)) return -1.0;
    CMotionState state;
    HRESULT result = S_OK_;
    EvaluateAtLinearLength(path, result, s, state, 2);
    if (Failed(result)) return -1.0;
    Vec3 v, a;
    OriginVelAccOfFrameState(state.frame, v, a);
    const double vel[3] = {v.x, v.y, v.z}, acc[3] = {a.x, a.y, a.z};
    return RadiusOfCurvature(vel, acc, 3);
}

uint32_t GetPositionDimension(IPathGeometry& path) { return PositionSizeOfDescriptor(path.GetStateDescriptor(0.0)); }

uint32_t GetDerivativeDimension(IPathGeometry& path) {
    return VelocityLevelSizeOfDescriptor(path.GetStateDescriptor(0.0));
}

uint32_t GetAdditionalAxisCount(IPathGeometry& path) { return path.GetStateDescriptor(0.0).additionalAxisCount; }
