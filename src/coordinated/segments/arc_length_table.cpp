#include "coordinated/segments/arc_length_table.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "charts/low_dof/component_bodies.h"
#include "coordinated/segments/path_segment_core.h"
#include "math/nearly_equal.h"
#include "motion/segments/arc_segments.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace arc_length_table_detail {

constexpr double kStep = 1.0 / (kArcLengthSamples - 1);

// The samples' parameters i / (n - 1), divided once when compiling: the same
// correctly rounded quotients, without a division per sample of every table.
constexpr std::array<double, kArcLengthSamples> kParameters = [] {
    std::array<double, kArcLengthSamples> u{};
    for (uint32_t i = 0; i < kArcLengthSamples; ++i) u[i] = double(i) / (kArcLengthSamples - 1);
    return u;
}();

// The last speed worked out for a chart that gives it from the coordinates,
// by the bits of the coordinates' velocity.
struct SpeedMemo {
    const CMcsChart* chart = nullptr;
    uint32_t count = 0;
    uint64_t velocity[6] = {};
    double speed = 0;
};


// Where the chart gives a sample's origin speed straight from its
// coordinates (the frame route's bits), the speed stands on the coordinates'
// velocity alone: the count of those, with the squared speed; else 0.
// Samples of a line share that velocity.
// How many coordinates a speed from the coordinates would read under the
// work state's descriptor: the chart's count where the memo and the state
// hold them, else 0.
uint32_t CoordinateSpeedCount(const CMotionState& work, uint32_t metric) {
    const CMcsChart* chart = work.descriptor.chart.Get();
    if (metric != 0 || !chart) return 0;
    const uint32_t n = chart->GetDofCount();
    if (n > 6 || work.position.Count() < n || work.velocity.Count() < n) return 0;
    return n;
}

uint32_t PositionFreeCount(const CMotionState& work, uint32_t metric, double& squared) {
    const uint32_t n = CoordinateSpeedCount(work, metric);
    if (n == 0) return 0;
    return work.descriptor.chart->OriginSpeedSquaredFromCoordinates(work.position.Data(), work.velocity.Data(),
                                                                    &squared)
               ? n
               : 0;
}

bool HoldsVelocity(const SpeedMemo& memo, const double* velocity, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (memo.velocity[i] != std::bit_cast<uint64_t>(velocity[i])) return false;
    return true;
}

bool SameVelocity(const SpeedMemo& memo, const CMotionState& work, uint32_t count) {
    if (memo.count != count || memo.chart != work.descriptor.chart.Get()) return false;
    return HoldsVelocity(memo, work.velocity.Data(), count);
}

void Remember(SpeedMemo& memo, const double* velocity, uint32_t count, double speed) {
    memo.count = count;
    for (uint32_t i = 0; i < count; ++i) memo.velocity[i] = std::bit_cast<uint64_t>(velocity[i]);
    memo.speed = speed;
}

// Speed of the path at u under the table's metric, the descriptor the path's at u.
HRESULT SpeedAt(IPathGeometry& path, CMotionState& work, double u, uint32_t metric, double& speed,
                SpeedMemo& memo) {
    SetStateDescriptor(work, path.GetStateDescriptor(u));
    path.Evaluate(u, work.position.Data(), work.velocity.Data(), nullptr, nullptr);
    double squared = 0;
    const uint32_t free = PositionFreeCount(work, metric, squared);
    if (free > 0 && SameVelocity(memo, work, free)) {
        speed = memo.speed;
        return S_OK_;
    }
    if (free > 0 && memo.count == free && memo.chart == work.descriptor.chart.Get()) {
        // Once the frame route has taken this chart (and made its checks
        // and its code the first sample's), a new velocity needs no frame.
        speed = std::sqrt(squared);
    } else {
        const HRESULT r = UpdateFrameStateFromCoordinates(work, 1);
        if (r < 0) return r;
        speed = std::sqrt(SquaredSpeedNorm(work, int(metric)));
    }
    memo.chart = work.descriptor.chart.Get();
    Remember(memo, work.velocity.Data(), free, speed);
    return S_OK_;
}

// Newton cubic of the interval b over any reader of the points (X(i), Y(i)):
// the tabulated curve's through its sources, the table's on its arrays.
template <class Points>
void EvaluateCubic(const Points& p, uint32_t n, double x, double* position, double* velocity, double* acceleration,
                   double* jerk, uint32_t b) {
    if (b == 0 || b + 2 >= n) {
        const double slope = (p.Y(b + 1) - p.Y(b)) / (p.X(b + 1) - p.X(b));
        if (position) *position = p.Y(b) + (x - p.X(b)) * slope;
        if (velocity) *velocity = slope;
        if (acceleration) *acceleration = 0;
        if (jerk) *jerk = 0;
        return;
    }
    const double x0 = p.X(b - 1), x1 = p.X(b), x2 = p.X(b + 1), x3 = p.X(b + 2);
    const double y0 = p.Y(b - 1), y1 = p.Y(b), y2 = p.Y(b + 1), y3 = p.Y(b + 2);
    const double f01 = (y1 - y0) / (x1 - x0), f12 = (y2 - y1) / (x2 - x1);
    const double f012 = (f12 - f01) / (x2 - x0);
    const double f0123 = (((y3 - y2) / (x3 - x2) - f12) / (x3 - x1) - f012) / (x3 - x0);
    const double d0 = x - x0, d1 = x - x1, d2 = x - x2;
    // p = y0 + d0 (f01 + d1 (f012 + d2 f0123)), differentiated exactly.
    if (position) *position = y0 + d0 * (f01 + d1 * (f012 + d2 * f0123));
    if (velocity) *velocity = f01 + f012 * (d0 + d1) + f0123 * (d1 * d2 + d0 * d2 + d0 * d1);
    if (acceleration) *acceleration = 2 * f012 + 2 * f0123 * (d0 + d1 + d2);
    if (jerk) *jerk = 6 * f0123;
}

struct SampleArrays {
    const double* x;
    const double* y;
    double X(uint32_t i) const { return x[i]; }
    double Y(uint32_t i) const { return y[i]; }
};

// A prepared curve's Evaluate (position only) over the table's own arrays,
// without a virtual call per point: the interval search of a curve set up
// without equal steps and without hint, then its cubic.
int32_t LookUpSamples(const double* xs, const double* ys, double x, double& y) {
    constexpr uint32_t n = kArcLengthSamples;
    if (!(x >= xs[0]) || !(x <= xs[n - 1])) return kMfOutsideRange;
    uint32_t i;
    if (x >= xs[n - 1]) {
        // x is the last sample itself.
        i = n - 2;
    } else {
        uint32_t lo = 0, hi = n - 1;  // xs[lo] <= x < xs[hi]
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (xs[mid] <= x)
                lo = mid;
            else
                hi = mid;
        }
        i = lo;
    }
    EvaluateCubic(SampleArrays{xs, ys}, n, x, &y, nullptr, nullptr, nullptr, i);
    return kMfOk;
}

// SpeedAt for a path whose descriptor is the same at every u, set on the work
// state once: chart and sizes stay as they are, so whether the chart can
// give the speed from the coordinates, and for how many, is asked once per
// table rather than per sample. The same branches and the same bits.
class UniformSpeeds {
public:
    UniformSpeeds(CMotionState& work, uint32_t metric)
        : work_(work), metric_(metric), chart_(work.descriptor.chart.Get()), count_(CoordinateSpeedCount(work, metric)) {}

    template <class Path>
    HRESULT At(Path& path, double u, double& speed) {
        double* position = work_.position.Data();
        double* velocity = work_.velocity.Data();
        path.Evaluate(u, position, velocity, nullptr, nullptr);
        double squared = 0;
        const uint32_t free =
            count_ > 0 && chart_->OriginSpeedSquaredFromCoordinates(position, velocity, &squared) ? count_ : 0;
        if (free > 0 && memo_.count == free) {
            if (HoldsVelocity(memo_, velocity, free)) {
                speed = memo_.speed;
                return S_OK_;
            }
            speed = std::sqrt(squared);
        } else {
            const HRESULT r = UpdateFrameStateFromCoordinates(work_, 1);
            if (r < 0) return r;
            speed = std::sqrt(SquaredSpeedNorm(work_, int(metric_)));
        }
        Remember(memo_, velocity, free, speed);
        return S_OK_;
    }

    // After the first sample: whether that sample took the speed from the
    // coordinates and the chart reads the positions only for their
    // finiteness. Over a path with a steady velocity every later sample
    // would then find its velocity in the memo and take the memo's speed.
    bool RepeatsFirstSpeed() const {
        return count_ > 0 && memo_.count == count_ && chart_->OriginSpeedTakesPositionsAsFinite();
    }

private:
    CMotionState& work_;
    uint32_t metric_;
    const CMcsChart* chart_;
    uint32_t count_;
    // The chart is the same throughout: only the count and the velocity.
    SpeedMemo memo_;
};

// Whether the path's velocity is the same bits at every u in [0, 1] with
// finite positions; only the composite segment tells.
bool HasSteadyVelocity(PathSegmentCore& path) { return path.HasSteadyVelocity(); }
bool HasSteadyVelocity(IPathGeometry&) { return false; }

bool IsProportional(const ArcLengthTable& t) {
    const double r1 = t.s[1] / t.u[1];
    // The quotients of a block first, so that they are divided two at a
    // time; a table that is not proportional mostly shows it in the first.
    constexpr uint32_t kBlock = 8, kLast = kArcLengthSamples - 2;
    uint32_t j = 2;
    for (; j + kBlock - 1 <= kLast; j += kBlock) {
        double r[kBlock];
        for (uint32_t k = 0; k < kBlock; ++k) r[k] = t.s[j + k] / t.u[j + k];
        for (uint32_t k = 0; k < kBlock; ++k)
            if (!IsNearlyEqual(r[k], r1, 1e-12, 1e-12)) return false;
    }
    for (; j <= kLast; ++j)
        if (!IsNearlyEqual(t.s[j] / t.u[j], r1, 1e-12, 1e-12)) return false;
    return true;
}

// The speed the core's kinds give it at every u under metric 0: the root of
// the squares of its lines' velocities and its planar arcs' |sweep r| over
// the chart's coordinates, its constants at rest (additional axes do not
// enter the metric). False
// where a kind or the chart gives none, or no arc is among the segments.
bool SteadySpeedOfKinds(PathSegmentCore& path, double& speed) {
    const CMcsChart* chart = path.Descriptor().chart.Get();
    const McsComponentLayout* layout = chart ? chart->DirectFrameLayout() : nullptr;
    if (!layout || !ConvertsAsTranslation(*layout) || layout->count != chart->GetDofCount()) return false;
    const uint32_t laid = layout->count;
    for (uint32_t i = 0; i < laid; ++i)
        for (uint32_t k = 0; k < i; ++k)
            if (layout->component[i] == layout->component[k]) return false;
    double squared = 0.0;
    bool arc = false;
    uint32_t first = 0;
    for (uint64_t k = 0; k < path.SegmentCount() && first < laid; ++k) {
        ISegment& segment = path.SegmentAt(k);
        const uint32_t d = segment.GetDerivativeDimension();
        if (::HasSteadyVelocity(segment)) {
            double v[kMaxSegmentDimension];
            if (d > kMaxSegmentDimension) return false;
            segment.Evaluate(0.0, nullptr, v, nullptr, nullptr);
            for (uint32_t i = 0; i < d && first + i < laid; ++i) squared += v[i] * v[i];
        } else if (const auto* circle = dynamic_cast<const ArcSegment2D*>(&segment); circle && first + d <= laid) {
            const double r = circle->Speed();
            squared += r * r;
            arc = true;
        } else if (!dynamic_cast<const ConstantSegment1D*>(&segment)) {
            return false;
        }
        first += d;
    }
    speed = std::sqrt(squared);
    return arc && std::isfinite(speed) && speed > 0.0;
}

bool IsInterpolatorFailure(int32_t code, bool tolerateWarnings) {
    if (code == kMfOk) return false;
    return !(tolerateWarnings && (code & 0xF000) == 0xB000);
}

}  // namespace arc_length_table_detail
}  // namespace

int32_t CubicTableCurve::CheckConditions() const {
    const double conditions[6] = {startVelocity, startAcceleration, startJerk, endVelocity, endAcceleration, endJerk};
    for (double c : conditions)
        if (std::isfinite(c)) return kMfBadConditions;
    return kMfOk;
}

int32_t CubicTableCurve::EvaluateInterval(double x, double* position, double* velocity, double* acceleration,
                                          double* jerk, uint32_t b) const {
    arc_length_table_detail::EvaluateCubic(*this, PointCount(), x, position, velocity, acceleration, jerk, b);
    return kMfOk;
}

ArcLengthTable::ArcLengthTable() {
    for (uint32_t i = 0; i < kArcLengthSamples; ++i) u[i] = s[i] = 0;
}

HRESULT ArcLengthTable::ParameterAtLength(double length, double& parameter) {
    if (!InRangeWithTolerance(0.0, length, totalLength, 1e-12, 1e-10)) return kHrLengthOutsideTable;
    const double x = length < 0 ? 0.0 : length > totalLength ? totalLength : length;
    if (kind == kTableLinear) {
        parameter = x / totalLength;
        return S_OK_;
    }
    if (kind != kTableInterpolated) return kHrTableNotUsable;
    double value = 0;
    const int32_t code = readsSamples ? arc_length_table_detail::LookUpSamples(s, u, x, value)
                                      : toParameter.Evaluate(x, &value, nullptr, nullptr, nullptr);
    if (code != kMfOk) return kHrTableNotUsable;
    parameter = value;
    return S_OK_;
}

HRESULT ArcLengthTable::LengthAtFraction(double parameter, double& length) {
    if (!(parameter >= -1e-10 && parameter <= 1.0000000001)) return kHrTableNotUsable;
    if (kind == kTableLinear) {
        length = parameter * totalLength;
        return S_OK_;
    }
    if (kind != kTableInterpolated) return kHrTableNotUsable;
    double value = 0;
    const int32_t code = readsSamples ? arc_length_table_detail::LookUpSamples(u, s, parameter, value)
                                      : toLength.Evaluate(parameter, &value, nullptr, nullptr, nullptr);
    if (code != kMfOk) return kHrTableNotUsable;
    length = value;
    return S_OK_;
}

RtSharedPtr<ArcLengthTable> MakeArcLengthTable() { return MakeSharedInPlace<ArcLengthTable>(); }

namespace {
namespace arc_length_table_detail {

// Path: the interface, or the composite segment with its calls made directly.
template <class Path>
HRESULT BuildTable(ArcLengthTable& table, Path& path) {
    table.kind = kTableNotBuilt;
    table.readsSamples = false;
    table.u[0] = table.s[0] = 0;
    CMotionState work;
    SpeedMemo memo;
    // Descriptors that are all the same take the work state's once: after
    // the first sample setting the others leaves it as it is.
    const bool uniform = path.HasUniformDescriptor();
    if (uniform) SetStateDescriptor(work, path.GetStateDescriptor(0.5 * kStep));
    UniformSpeeds speeds(work, table.metric);
    auto speedAt = [&](double u, double& speed) {
        return uniform ? speeds.At(path, u, speed) : SpeedAt(path, work, u, table.metric, speed, memo);
    };
    // A steady velocity on a chart that reads positions only for their
    // finiteness: every sample after the first would hit the memo, so its
    // speed is taken without evaluating the path.
    bool steady = uniform && HasSteadyVelocity(path);
    bool repeat = false;
    double repeated = 0;
    for (uint32_t i = 1; i < kArcLengthSamples; ++i) {
        double speed = repeated;
        if (!repeat) {
            const HRESULT r = speedAt((i - 0.5) * kStep, speed);
            if (r < 0) return r;
            if (steady) {
                // Asked once, after the first sample.
                repeat = speeds.RepeatsFirstSpeed();
                repeated = speed;
                steady = false;
            }
        }
        table.u[i] = kParameters[i];
        table.s[i] = table.s[i - 1] + speed * kStep;
    }
    // Every sample took the first one's increment c: the j-th sum lies
    // within j eps / 2 of j c, so each step within 3e-14 of c (far above the
    // ordering test's tolerance, every sum finite) and every quotient within
    // 2e-14 of the first, inside the proportionality test's 1e-12 (c normal,
    // no quotient past the range).
    const double increment = repeated * kStep;
    const bool repeatedAll = repeat && increment >= 1e-290 && table.s[kArcLengthSamples - 1] <= 1e300;
    // A NaN sample would pass the ordering test; it makes the table unusable.
    table.valid = true;
    const double tolerance = std::fabs(table.s[kArcLengthSamples - 1] - table.s[0]) * 1e-10;
    for (uint32_t j = 0; j + 1 < kArcLengthSamples && !repeatedAll; ++j)
        if (!std::isfinite(table.s[j + 1]) || table.s[j] > table.s[j + 1] - tolerance) table.valid = false;
    for (double end : {0.0, 1.0}) {
        if (!table.valid) break;
        // Where every sample repeated the first speed, an end would too (its
        // velocity's bits, a finite position).
        double speed = repeated;
        if (!repeat) {
            const HRESULT r = speedAt(end, speed);
            if (r < 0) return r;
        }
        if (speed == 0) table.valid = false;
    }
    if (table.valid && (repeatedAll || IsProportional(table))) table.kind = kTableLinear;
    table.totalLength = table.s[kArcLengthSamples - 1];
    if (table.kind == kTableLinear) return S_OK_;

    int32_t prepared[2] = {kMfOk, kMfOk};
    if (table.toParameter.SetPoints(new TableArrayView(table.s), new TableArrayView(table.u), kArcLengthSamples,
                                    false) != kMfOk ||
        IsInterpolatorFailure(prepared[0] = table.toParameter.Prepare(), true))
        return kHrTableNotUsable;
    if (table.toLength.SetPoints(new TableArrayView(table.u), new TableArrayView(table.s), kArcLengthSamples,
                                 false) != kMfOk ||
        IsInterpolatorFailure(prepared[1] = table.toLength.Prepare(), false))
        return kHrTableNotUsable;
    table.kind = kTableInterpolated;
    // A curve prepared without a warning answers every look-up from the
    // arrays it was given.
    table.readsSamples = prepared[0] == kMfOk && prepared[1] == kMfOk;
    return S_OK_;
}

}  // namespace arc_length_table_detail
}  // namespace

bool BuildSteadySpeedTable(ArcLengthTable& table, PathSegmentCore& path) {
    using namespace arc_length_table_detail;
    double speed = 0.0;
    if (table.metric != 0 || !SteadySpeedOfKinds(path, speed)) return false;
    // The first sample's speed as the sampled table takes it: the kinds and
    // the chart agree on it, and the chart converts there.
    CMotionState work;
    SetStateDescriptor(work, path.Descriptor());
    UniformSpeeds speeds(work, 0);
    double first = 0.0;
    if (speeds.At(path, 0.5 * kStep, first) < 0 || !(std::fabs(first - speed) <= 1e-12 * speed)) return false;
    double s[kArcLengthSamples];
    s[0] = 0.0;
    for (uint32_t i = 1; i < kArcLengthSamples; ++i) {
        s[i] = kParameters[i] * speed;
        if (!(s[i] > s[i - 1])) return false;
    }
    for (uint32_t i = 0; i < kArcLengthSamples; ++i) {
        table.u[i] = kParameters[i];
        table.s[i] = s[i];
    }
    table.kind = kTableLinear;
    table.readsSamples = false;
    table.valid = true;
    table.totalLength = speed;
    return true;
}

HRESULT BuildArcLengthTable(ArcLengthTable& table, IPathGeometry& path) {
    return arc_length_table_detail::BuildTable(table, path);
}

HRESULT BuildArcLengthTable(ArcLengthTable& table, PathSegmentCore& path) {
    return arc_length_table_detail::BuildTable(table, path);
}
