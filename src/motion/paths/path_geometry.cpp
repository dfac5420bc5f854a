#include "motion/paths/path_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "charts/low_dof/component_bodies.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/planar_pose.h"

namespace {
namespace path_geometry_detail {

enum class LengthKind { kLinear, kPath };

// Below this speed the path stands still and every derivative is 0.
constexpr double kStandingSpeed = 1e-30;
// How far past its end a path is still evaluated for its curvature.
constexpr double kEndRelativeTolerance = 1e-12;
constexpr double kEndAbsoluteTolerance = 1e-10;

// The derivatives of the state at parameter t taken to those with respect
// to length under metric.
// The chain rule's factors to unit length (dt/ds, d2t/ds2, d3t/ds3) from
// the speed norm and the products of the derivative orders.
template <class Product>
void LengthFactors(double squaredSpeed, const Product& product, int order, double& a, double& b, double& c) {
    const double length = std::sqrt(squaredSpeed);
    a = 0.0, b = 0.0, c = 0.0;
    if (std::fabs(length) > kStandingSpeed) {
        a = 1.0 / length;
        const double l2 = length * length;
        if (order >= 2) b = -product(1, 2) / (l2 * l2);
        if (order >= 3) c = -(product(1, 3) + product(2, 2)) / (l2 * l2 * length) + 4.0 * b * b * length;
    }
}

// The factors at metric 0 from the origin's derivatives.
void OriginLengthFactors(const Vec3& v, const Vec3& acc, const Vec3& jerk, int order, double& a, double& b,
                         double& c) {
    const Vec3* d[4] = {nullptr, &v, &acc, &jerk};
    LengthFactors(Dot(v, v), [&d](int order1, int order2) { return Dot(*d[order1], *d[order2]); }, order, a, b, c);
}

void ScaleToLength(CMotionState& state, int order, int metric) {
    double a = 0.0, b = 0.0, c = 0.0;
    if (metric == 0) {
        // The origin's derivatives, worked out once for all the products
        // (the same sums each product would form on its own).
        Vec3 v = {0, 0, 0}, acc = {0, 0, 0}, jerk = {0, 0, 0};
        if (order >= 3)
            OriginVelAccJerkOfFrameState(state.frame, v, acc, jerk);
        else if (order == 2)
            OriginVelAccOfFrameState(state.frame, v, acc);
        else
            v = OriginDerivativeOfMotionState(state, 1);
        OriginLengthFactors(v, acc, jerk, order, a, b, c);
    } else {
        LengthFactors(
            SquaredSpeedNorm(state, metric),
            [&](int order1, int order2) { return DerivativeInnerProduct(state, metric, order1, order2); }, order, a,
            b, c);
    }
    ReparametrizeMotionState(state, a, b, c, order);
}

// The state at parameter t with derivatives with respect to length under
// metric; descriptor, where given, is the path's at t.
void EvaluateAtParameter(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor* descriptor,
                         CMotionState& state, int order, int metric) {
    if (descriptor)
        EvaluatePathWithDescriptor(path, result, t, *descriptor, state, order);
    else
        EvaluatePathIntoMotionState(path, result, t, state, order);
    if (Failed(result) || order < 1) return;
    ScaleToLength(state, order, metric);
}

// The coordinates ReparametrizeMotionState scales.
uint64_t ScaledCount(const CMotionState& state) {
    uint64_t n = state.velocity.Count();
    if (state.acceleration.Count() < n) n = state.acceleration.Count();
    if (state.jerk.Count() < n) n = state.jerk.Count();
    return n;
}

// The same bits (a few doubles: no call for them).
uint64_t BitsDiffer(double a, double b) { return std::bit_cast<uint64_t>(a) ^ std::bit_cast<uint64_t>(b); }
bool SameTwist(const Twist& a, const Twist& b) {
    return (BitsDiffer(a.v.x, b.v.x) | BitsDiffer(a.v.y, b.v.y) | BitsDiffer(a.v.z, b.v.z) | BitsDiffer(a.w.x, b.w.x) |
            BitsDiffer(a.w.y, b.w.y) | BitsDiffer(a.w.z, b.w.z)) == 0;
}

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
    EvaluateAtParameter(path, result, t, nullptr, state, order, metric);
}

// The planar pose of EvaluateAtLinearLength and GetFrameState2D at orders 0
// and 1 on an XYC chart, without the motion state: the same conversions of
// the same coordinates, so the same bits. Its frame conversion cannot fail,
// so at order 0 the frame (which only gave its code) is not built; at order
// 1 it gives the speed. False (nothing done) where another chart, sizes or
// order need the general route.
// x, y, c and a few additional axes.
constexpr uint32_t kPlanarDof = 3, kPlanarMost = 8;

// The chart of the path at t when it is XYC with sizes the direct routes
// take; else null.
CMcsChart* PlanarChart(const StateDescriptor& d) {
    CMcsChart* chart = d.chart.Get();
    if (!chart || chart->GetChartType() != kMcsChartXYC) return nullptr;
    const uint32_t dof = chart->GetDofCount();
    if (dof != kPlanarDof) return nullptr;
    // The position and velocity sizes: an XYC chart is not generic, so its
    // velocity level counts its coordinates.
    const uint32_t n = d.additionalAxisCount + dof;
    if (n > kPlanarMost || n < kPlanarDof) return nullptr;
    return chart;
}

// What the direct routes start from: the XYC chart at the parameter of s,
// its options and the coordinates up to the order asked. Only the chart's
// own kPlanarDof entries are read, and StartPlanar zeroes those (what a
// path that writes none leaves): the whole sample's zeroing compiled to a
// string store, slow to start for its size, on every evaluation. The
// options are set with the chart, as the descriptor's bytes: most routes
// never widen them to a configuration.
struct PlanarSample {
    CMcsChart* chart = nullptr;
    uint8_t options[16];
    double position[kPlanarMost], velocity[kPlanarMost], acceleration[kPlanarMost];
};

enum class PlanarStart { kGeneral, kFailed, kReady };

PlanarStart StartPlanar(IPathGeometry& path, HRESULT& result, double s, int order, PlanarSample& out) {
    double t = 0.0;
    path.ParameterAtLinearLength(result, s, t);
    if (Failed(result)) return PlanarStart::kFailed;
    const StateDescriptor d = path.GetStateDescriptor(t);
    out.chart = PlanarChart(d);
    if (!out.chart) return PlanarStart::kGeneral;
    for (uint32_t i = 0; i < kPlanarDof; ++i) out.position[i] = out.velocity[i] = out.acceleration[i] = 0.0;
    path.Evaluate(t, out.position, order >= 1 ? out.velocity : nullptr, order >= 2 ? out.acceleration : nullptr,
                  nullptr);
    std::memcpy(out.options, d.options, sizeof(out.options));
    return PlanarStart::kReady;
}

// The pose from the kernel's own steps (ComponentsToFrameStateSplit, then
// the projection) where the angles and rates are the run's: the rotation
// and angular velocity are the held ones, the origin the coordinates, the
// linear velocity v - w x t as the kernel forms it, orders 2 and 3 zero.
// Where the run holds other angles (or none), the kernel runs and the run
// takes this pose's.
void PoseFromRun(const McsComponentLayout& layout, double* p, double* v, PlanarPoseRun& run,
                 FrameState2D& out) {
    double six[6] = {}, rates[6] = {};
    for (int i = 0; i < layout.count; ++i) six[layout.component[i]] = p[i], rates[layout.component[i]] = v[i];
    uint64_t key[6];
    std::memcpy(key, six + 3, 3 * sizeof(double));
    std::memcpy(key + 3, rates + 3, 3 * sizeof(double));
    if (!run.held || std::memcmp(key, run.key, sizeof(key)) != 0) {
        FrameState local = {kIdentityFrame, {}, {}, {}};
        ComponentsToFrameStateSplit(layout, 1, {p, v, nullptr, nullptr}, local);
        ProjectFrameStateTo2DWithJerk(local, out);
        std::memcpy(run.key, key, sizeof(key));
        run.held = true;
        run.s = out.s;
        run.c = out.c;
        run.wx = local.vel.w.x;
        run.wy = local.vel.w.y;
        run.wz = local.vel.w.z;
        return;
    }
    const Vec3 w = {run.wx, run.wy, run.wz};
    const Vec3 t = {six[0], six[1], six[2]};
    const Vec3 velocity = Vec3{rates[0], rates[1], rates[2]} - Cross(w, t);
    out = {run.s, run.c, t.x, t.y, velocity.x, velocity.y, w.z, 0, 0, 0, 0, 0, 0};
}

bool PlanarPoseAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order,
                              PlanarPoseRun* run) {
    if (order < 0 || order > 1) return false;
    PlanarSample sample;
    const PlanarStart start = StartPlanar(path, result, s, order, sample);
    if (start != PlanarStart::kReady) return start == PlanarStart::kFailed;
    constexpr uint32_t kDof = kPlanarDof;
    CMcsChart* chart = sample.chart;
    double* position = sample.position;
    const double* velocity = sample.velocity;
    // The velocity per unit length (zeros at order 0) beside the
    // coordinates: the kernel's arrays, jets only where an adapter takes them.
    double unit[kDof] = {0.0, 0.0, 0.0};
    if (order >= 1) {
        double length = 0.0, squared = 0.0;
        // The chart gives the speed without the frame where that is the
        // frame's speed to the bit.
        if (chart->OriginSpeedSquaredFromCoordinates(position, velocity, &squared)) {
            length = std::sqrt(squared);
            result = S_OK_;
        } else {
            CoordinateJet jets[kDof];
            for (uint32_t i = 0; i < kDof; ++i) jets[i] = {position[i], velocity[i], 0.0, 0.0};
            const McsChartRequest request = MotionStateChartRequest(order);
            const McsConfiguration options = ConfigurationOfOptions(sample.options);
            FrameState frame = {};
            const HRESULT u = chart->FrameAdapter()->ToTargetJets(&request, jets, &options, &frame);
            result = ChartAnswerAsResult(u);
            if (Failed(result)) return true;
            const Vec3 v = frame.vel.v + Cross(frame.vel.w, frame.pose.t);
            length = std::sqrt(Dot(v, v));
        }
        const double a = std::fabs(length) > kStandingSpeed ? 1.0 / length : 0.0;
        for (uint32_t i = 0; i < kDof; ++i) unit[i] = a * velocity[i];
    } else {
        result = S_OK_;
    }
    if (const McsComponentLayout* layout = chart->ModeZeroKernelLayout(false)) {
        // The run's angles and rates go through the kernel of CBA, whose
        // velocity kernel it follows; it sets the whole pose.
        if (run && order == 1 && layout->sequence == kMcsComponentsCBA) {
            PoseFromRun(*layout, position, unit, *run, pose);
            return true;
        }
        FrameState local = {kIdentityFrame, {}, {}, {}};
        ComponentsToFrameStateSplit(*layout, order, {position, unit, nullptr, nullptr}, local);
        FrameState2D out;
        ProjectFrameStateTo2DWithJerk(local, out);
        pose = out;
        return true;
    }
    CoordinateJet jets[kDof];
    for (uint32_t i = 0; i < kDof; ++i) jets[i] = {position[i], unit[i], 0.0, 0.0};
    const McsChartRequest request = MotionStateChartRequest(order);
    const McsConfiguration options = ConfigurationOfOptions(sample.options);
    FrameState2D out = {0.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)chart->Frame2DAdapter()->ToTargetJets(&request, jets, &options, &out);
    pose = out;
    return true;
}

// The chain rule's factors to unit length from the origin's velocity v and
// acceleration w per parameter: d/ds = a d/du, d2/ds2 = a^2 d2/du2 + b d/du
// (b only with w); both zero where the path stands.
void UnitLengthFactors(const Vec3& v, const Vec3* w, double& a, double& b) {
    const double length = std::sqrt(Dot(v, v));
    a = 0.0;
    b = 0.0;
    if (std::fabs(length) > kStandingSpeed) {
        a = 1.0 / length;
        const double l2 = length * length;
        if (w) b = -Dot(v, *w) / (l2 * l2);
    }
}

// EvaluateAtLinearLength's frame at orders 0 to 2 on an XYC chart: the same
// conversion of the same coordinates, the same speed, chain rule and
// twists, so the same bits.
void PlanarFrameOfSample(PlanarSample& sample, HRESULT& result, FrameState& frame, int order) {
    CMcsChart* chart = sample.chart;
    CoordinateJet jets[kPlanarDof];
    for (uint32_t i = 0; i < kPlanarDof; ++i)
        jets[i] = {sample.position[i], sample.velocity[i], sample.acceleration[i], 0.0};
    // A motion state's frame starts at rest.
    FrameState f;
    IdentityFrameState(f);
    if (const McsComponentLayout* layout = chart->ModeZeroKernelLayout(true)) {
        ComponentsToFrameStateSplit(*layout, order, {sample.position, sample.velocity, sample.acceleration, nullptr},
                                    f);
        result = ChartAnswerAsResult(S_OK_);
    } else {
        const McsChartRequest request = MotionStateChartRequest(order);
        const McsConfiguration options = ConfigurationOfOptions(sample.options);
        result = ChartAnswerAsResult(chart->FrameAdapter()->ToTargetJets(&request, jets, &options, &f));
    }
    if (Failed(result)) return;
    if (order >= 1) {
        const Vec3 v = f.vel.v + Cross(f.vel.w, f.pose.t);
        Vec3 ov, oa;
        if (order >= 2) OriginVelAccOfFrameState(f, ov, oa);
        double a, b;
        UnitLengthFactors(v, order >= 2 ? &oa : nullptr, a, b);
        double vel[6], acc[6];
        std::memcpy(vel, &f.vel, sizeof(vel));
        std::memcpy(acc, &f.acc, sizeof(acc));
        for (int k = 0; k < 6; ++k) {
            const double x = vel[k], y = acc[k];
            if (order >= 2) acc[k] = a * a * y + b * x;
            vel[k] = a * x;
        }
        std::memcpy(&f.vel, vel, sizeof(vel));
        std::memcpy(&f.acc, acc, sizeof(acc));
    }
    frame = f;
}

// False (nothing done) where the general route is needed.
bool PlanarFrameAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState& frame, int order) {
    if (order < 0 || order > 2) return false;
    PlanarSample sample;
    const PlanarStart start = StartPlanar(path, result, s, order, sample);
    if (start != PlanarStart::kReady) return start == PlanarStart::kFailed;
    PlanarFrameOfSample(sample, result, frame, order);
    return true;
}

// The origin's motion of the order-2 frame where the orientation stands
// still (c' = c'' = 0) on an XYC chart without base or tool frame: the
// kernel's angular velocity and acceleration are then zeros (every term
// carries a rate), so each cross product of the twists and of the origin's
// motion is a zero, the origin moves as x and y do, and the chain rule to
// unit length is the frame's. The same values, zeros up to their signs.
// False where a value is not finite: the frame is needed.
bool StillPlanarOrigin(const PlanarSample& sample, Vec3& position, Vec3& velocity, Vec3& acceleration) {
    if (!sample.chart->ModeZeroKernelLayout(true)) return false;
    const double* p = sample.position;
    const double* v = sample.velocity;
    const double* w = sample.acceleration;
    if (v[2] != 0.0 || w[2] != 0.0) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || !std::isfinite(v[i]) || !std::isfinite(w[i])) return false;
    const Vec3 V = {v[0], v[1], 0.0}, A = {w[0], w[1], 0.0};
    double a, b;
    UnitLengthFactors(V, &A, a, b);
    const Vec3 ov = {a * V.x, a * V.y, a * V.z};
    const Vec3 oa = {a * a * A.x + b * V.x, a * a * A.y + b * V.y, a * a * A.z + b * V.z};
    if (!std::isfinite(b) || !std::isfinite(Dot(ov, ov)) || !std::isfinite(Dot(oa, oa))) return false;
    position = {p[0], p[1], 0.0};
    velocity = ov;
    acceleration = oa;
    return true;
}

}  // namespace path_geometry_detail
}  // namespace

void EvaluateFrameAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState& frame, int order) {
    if (path_geometry_detail::PlanarFrameAtLinearLength(path, result, s, frame, order)) return;
    CMotionState state;
    EvaluateAtLinearLength(path, result, s, state, order);
    if (Succeeded(result)) frame = state.frame;
}

void EvaluateOriginJetsAtLinearLength(IPathGeometry& path, HRESULT& result, double s, Vec3& position,
                                      Vec3& velocity, Vec3& acceleration) {
    using namespace path_geometry_detail;
    PlanarSample sample;
    const PlanarStart start = StartPlanar(path, result, s, 2, sample);
    if (start == PlanarStart::kFailed) return;
    FrameState frame;
    if (start == PlanarStart::kReady) {
        if (StillPlanarOrigin(sample, position, velocity, acceleration)) {
            result = ChartAnswerAsResult(S_OK_);
            return;
        }
        PlanarFrameOfSample(sample, result, frame, 2);
    } else {
        CMotionState state;
        EvaluateAtLinearLength(path, result, s, state, 2);
        if (Succeeded(result)) frame = state.frame;
    }
    if (Failed(result)) return;
    position = frame.pose.t;
    OriginVelAccOfFrameState(frame, velocity, acceleration);
}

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
    EvaluatePathWithDescriptor(path, result, t, path.GetStateDescriptor(t), state, order);
}

void EvaluatePathWithDescriptor(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                CMotionState& state, int order) {
    SetStateDescriptor(state, descriptor);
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

void EvaluateAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                     CMotionState& state, int order) {
    path_geometry_detail::EvaluateAtParameter(path, result, t, &descriptor, state, order,
                                              MetricOfLengthKind(path, path.GetLengthMetricKind()));
}

namespace {

// The memo keeps a state's scaled entries and frame rates, and gives them
// back to a state.
void KeepScaledEntries(double (&jets)[3][PathLengthScaleMemo::kCapacity], Twist (&twists)[3],
                       const CMotionState& state, uint64_t n) {
    const double* const entries[3] = {state.velocity.Data(), state.acceleration.Data(), state.jerk.Data()};
    for (int k = 0; k < 3; ++k) std::copy(entries[k], entries[k] + n, jets[k]);
    twists[0] = state.frame.vel;
    twists[1] = state.frame.acc;
    twists[2] = state.frame.jerk;
}

void GiveScaledEntries(const PathLengthScaleMemo& memo, CMotionState& state, uint64_t n) {
    double* const entries[3] = {state.velocity.Data(), state.acceleration.Data(), state.jerk.Data()};
    for (int k = 0; k < 3; ++k) std::copy(memo.out[k], memo.out[k] + n, entries[k]);
    state.frame.vel = memo.twistOut[0];
    state.frame.acc = memo.twistOut[1];
    state.frame.jerk = memo.twistOut[2];
}

// On a translating layout the memo answers a state of coordinates alone
// (their frame not converted yet) whose coordinates' derivatives and
// position's signs are the memo's to the bit, with t, the velocity and the
// acceleration finite: the conversion would give the memo's rates (they
// read of t only those signs) with the resting rotation and t laid out.
bool AnswersTranslation(const PathLengthScaleMemo& memo, const McsComponentLayout& layout, CMotionState& state) {
    if (!HoldsChartValues(state)) return false;
    const uint64_t n = path_geometry_detail::ScaledCount(state);
    if (n > PathLengthScaleMemo::kCapacity || n != memo.count) return false;
    double x[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < layout.count; ++i) x[layout.component[i]] = state.position[i];
    const Vec3 t = {x[0], x[1], x[2]};
    if (!IsFiniteVec3(t)) return false;
    const uint64_t signs =
        uint64_t(std::signbit(t.x)) | uint64_t(std::signbit(t.y)) << 1 | uint64_t(std::signbit(t.z)) << 2;
    const double* const entries[3] = {state.velocity.Data(), state.acceleration.Data(), state.jerk.Data()};
    if (!memo.Holds(entries, n, signs)) return false;
    GiveScaledEntries(memo, state, n);
    state.frame.pose.R = memo.rotation;
    state.frame.pose.t = t;
    return true;
}

}  // namespace

bool CoordinateRatesMemo::Holds(const double* const* rates, uint64_t n, uint64_t keySigns) const {
    using path_geometry_detail::BitsDiffer;
    if (!valid || n != count || keySigns != signs) return false;
    uint64_t differ = 0;
    for (int k = 0; k < 3; ++k)
        for (uint64_t i = 0; i < n; ++i) differ |= BitsDiffer(in[k][i], rates[k][i]);
    return differ == 0;
}

void EvaluateAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                     CMotionState& state, int order, PathLengthScaleMemo& memo) {
    using namespace path_geometry_detail;
    const int metric = MetricOfLengthKind(path, path.GetLengthMetricKind());
    if (metric != 0 || order != 3) {
        memo.valid = false;
        EvaluateAtParameter(path, result, t, &descriptor, state, order, metric);
        return;
    }
    const CMcsChart* chart = descriptor.chart.Get();
    const McsComponentLayout* layout = chart ? chart->DirectFrameLayout() : nullptr;
    if (layout && memo.valid && memo.layout == layout && ConvertsAsTranslation(*layout)) {
        SetStateDescriptor(state, descriptor);
        path.Evaluate(t, state.position.Data(), state.velocity.Data(), state.acceleration.Data(),
                      state.jerk.Data());
        if (AnswersTranslation(memo, *layout, state)) {
            result = ChartAnswerAsResult(S_OK_);
            return;
        }
        result = UpdateFrameStateFromCoordinates(state, order);
    } else {
        EvaluatePathWithDescriptor(path, result, t, descriptor, state, order);
    }
    if (Failed(result)) return;
    const FrameState& f = state.frame;
    const uint64_t n = ScaledCount(state);
    const bool still = n <= PathLengthScaleMemo::kCapacity && IsPositiveZeroVec3(f.vel.w) &&
                       IsPositiveZeroVec3(f.acc.w) && IsPositiveZeroVec3(f.jerk.w) && IsFiniteVec3(f.pose.t) &&
                       IsFiniteVec3(f.vel.v) && IsFiniteVec3(f.acc.v);
    if (!still) {
        memo.valid = false;
        ScaleToLength(state, order, metric);
        return;
    }
    const double* const entries[3] = {state.velocity.Data(), state.acceleration.Data(), state.jerk.Data()};
    const uint64_t signs = uint64_t(std::signbit(f.pose.t.x)) | uint64_t(std::signbit(f.pose.t.y)) << 1 |
                           uint64_t(std::signbit(f.pose.t.z)) << 2;
    if (SameTwist(memo.twistIn[0], f.vel) && SameTwist(memo.twistIn[1], f.acc) &&
        SameTwist(memo.twistIn[2], f.jerk) && memo.Holds(entries, n, signs)) {
        GiveScaledEntries(memo, state, n);
        return;
    }
    memo.valid = true;
    memo.count = uint32_t(n);
    memo.signs = signs;
    memo.layout = layout && ConvertsAsTranslation(*layout) ? layout : nullptr;
    memo.rotation = f.pose.R;
    KeepScaledEntries(memo.in, memo.twistIn, state, n);
    ScaleToLength(state, order, metric);
    KeepScaledEntries(memo.out, memo.twistOut, state, n);
}

bool EvaluateCoordinatesAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t,
                                                const StateDescriptor& descriptor, CMotionState& state) {
    using namespace path_geometry_detail;
    if (MetricOfLengthKind(path, path.GetLengthMetricKind()) != 0) return false;
    // ScaleToLength's factors, applied to the coordinates alone.
    Vec3 v, acc, jerk;
    SetStateDescriptor(state, descriptor);
    const CMcsChart* chart = state.descriptor.chart.Get();
    const McsComponentLayout* layout = chart ? chart->DirectFrameLayout() : nullptr;
    // A translating chart's origin rates come without its frame (the
    // conversion's own sums); every other chart converts the frame.
    bool converted = true;
    if (layout) {
        path.Evaluate(t, state.position.Data(), state.velocity.Data(), state.acceleration.Data(),
                      state.jerk.Data());
        const McsSplitJets split = {state.position.Data(), state.velocity.Data(), state.acceleration.Data(),
                                    state.jerk.Data()};
        converted = !(HoldsChartValues(state) && TranslationOriginRates(*layout, split, v, acc, jerk));
        result = converted ? UpdateFrameStateFromCoordinates(state, 3) : ChartAnswerAsResult(S_OK_);
    } else {
        EvaluatePathWithDescriptor(path, result, t, descriptor, state, 3);
    }
    if (Failed(result)) return true;
    if (converted) OriginVelAccJerkOfFrameState(state.frame, v, acc, jerk);
    double a = 0.0, b = 0.0, c = 0.0;
    OriginLengthFactors(v, acc, jerk, 3, a, b, c);
    ReparametrizeCoordinates(state, a, b, c, 3);
    return true;
}

bool EvaluateCoordinatesAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t,
                                                const StateDescriptor& descriptor, CMotionState& state,
                                                CoordinateRouteMemo& memo) {
    using namespace path_geometry_detail;
    const CMcsChart* chart = descriptor.chart.Get();
    const McsComponentLayout* layout = chart ? chart->DirectFrameLayout() : nullptr;
    if (!layout || !ConvertsAsTranslation(*layout) || MetricOfLengthKind(path, path.GetLengthMetricKind()) != 0) {
        memo.valid = false;
        return EvaluateCoordinatesAtPathLengthOfParameter(path, result, t, descriptor, state);
    }
    SetStateDescriptor(state, descriptor);
    path.Evaluate(t, state.position.Data(), state.velocity.Data(), state.acceleration.Data(), state.jerk.Data());
    const uint64_t n = ScaledCount(state);
    const uint32_t dof = chart->GetDofCount();
    // The key: the rates, and the signs of a position (its values enter
    // only through the cross products' zeros); position, velocity and
    // acceleration finite.
    bool keyed = HoldsChartValues(state) && n <= CoordinateRouteMemo::kCapacity && dof <= 3 && dof <= n;
    uint64_t signs = 0;
    for (uint32_t i = 0; keyed && i < dof; ++i) {
        keyed = std::isfinite(state.position[i]) && std::isfinite(state.velocity[i]) &&
                std::isfinite(state.acceleration[i]);
        signs |= uint64_t(std::signbit(state.position[i])) << i;
    }
    double* const entries[3] = {state.velocity.Data(), state.acceleration.Data(), state.jerk.Data()};
    if (keyed && memo.Holds(entries, n, signs)) {
        for (int k = 0; k < 3; ++k) std::copy(memo.out[k], memo.out[k] + n, entries[k]);
        result = ChartAnswerAsResult(S_OK_);
        return true;
    }
    memo.valid = false;
    if (keyed)
        for (int k = 0; k < 3; ++k) std::copy(entries[k], entries[k] + n, memo.in[k]);
    result = UpdateFrameStateFromCoordinates(state, 3);
    if (Failed(result)) return true;
    Vec3 v, acc, jerk;
    OriginVelAccJerkOfFrameState(state.frame, v, acc, jerk);
    double a = 0.0, b = 0.0, c = 0.0;
    OriginLengthFactors(v, acc, jerk, 3, a, b, c);
    ReparametrizeCoordinates(state, a, b, c, 3);
    // Only a conversion that succeeded is kept (its code is then S_OK_).
    if (keyed && result == ChartAnswerAsResult(S_OK_)) {
        memo.valid = true;
        memo.count = uint32_t(n);
        memo.signs = signs;
        for (int k = 0; k < 3; ++k) std::copy(entries[k], entries[k] + n, memo.out[k]);
    }
    return true;
}

int MetricOfLengthKind(IPathGeometry& path, int kind) {
    if (kind == 2) kind = path.GetLengthMetricKind();
    return kind == 1 ? 2 : 0;
}

void EvaluatePose2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order) {
    if (path_geometry_detail::PlanarPoseAtLinearLength(path, result, s, pose, order, nullptr)) return;
    CMotionState state;
    EvaluateAtLinearLength(path, result, s, state, order);
    if (Succeeded(result)) pose = GetFrameState2D(state, order);
}

void EvaluatePose2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order,
                                  PlanarPoseRun& run) {
    if (path_geometry_detail::PlanarPoseAtLinearLength(path, result, s, pose, order, &run)) return;
    CMotionState state;
    EvaluateAtLinearLength(path, result, s, state, order);
    if (Succeeded(result)) pose = GetFrameState2D(state, order);
}

void EvaluatePoint2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, Vec2& point) {
    path_geometry_detail::PlanarSample sample;
    const path_geometry_detail::PlanarStart start = path_geometry_detail::StartPlanar(path, result, s, 0, sample);
    if (start == path_geometry_detail::PlanarStart::kFailed) return;
    if (start == path_geometry_detail::PlanarStart::kReady) {
        // The conversion cannot fail at order 0 and lays x and y into the
        // pose's origin unchanged.
        result = S_OK_;
        point = {sample.position[0], sample.position[1]};
        return;
    }
    CMotionState state;
    EvaluateAtLinearLength(path, result, s, state, 0);
    if (Failed(result)) return;
    const FrameState2D pose = GetFrameState2D(state, 0);
    point = {pose.x, pose.y};
}

namespace {
namespace path_geometry_detail {

// Of the Euclidean metric's forms |v|^2, |a|^2 and v.a.
double RadiusOfForms(double vv, double aa, double va) {
    const double d = vv * aa - va * va;
    if (!(d > 0.0)) return std::numeric_limits<double>::infinity();
    return std::sqrt(vv * vv * vv / d);
}

}  // namespace path_geometry_detail
}  // namespace

double RadiusOfCurvature(const double* velocity, const double* acceleration, uint32_t n) {
    if (!velocity || !acceleration) return -1.0;
    // The forms summed from 0 in their order.
    double vv = 0.0, aa = 0.0, va = 0.0;
    for (uint32_t i = 0; i < n; ++i) vv += velocity[i] * velocity[i];
    for (uint32_t i = 0; i < n; ++i) aa += acceleration[i] * acceleration[i];
    for (uint32_t i = 0; i < n; ++i) va += velocity[i] * acceleration[i];
    return path_geometry_detail::RadiusOfForms(vv, aa, va);
}

double PlanarRadiusOfCurvature(const Vec3& v, const Vec3& a) {
    // RadiusOfCurvature's sums for n = 2, from 0 in its order.
    return path_geometry_detail::RadiusOfForms(0.0 + v.x * v.x + v.y * v.y, 0.0 + a.x * a.x + a.y * a.y,
                                               0.0 + v.x * a.x + v.y * a.y);
}

bool IsCurvatureLength(IPathGeometry& path, double s) { return IsCurvatureLengthOf(path.GetLinearLength(), s); }

bool IsCurvatureLengthOf(double length, double s) {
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
