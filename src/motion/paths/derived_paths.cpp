#include "motion/paths/derived_paths.h"

#include <cmath>
#include <utility>

#include "math/frames/frame_algebra.h"
#include "motion/states/state_conversion.h"

namespace {
namespace derived_paths_detail {

// The severity bit is set, so Failed() sees it and Compose turns it into -1.
constexpr HRESULT kHrNoPath = Hr(0x98118F48u);

// Stands in for a missing inner path, so that a derived path built on none
// answers every operation (invalid, zero lengths, failing maps).
class NullPath final : public IPathGeometry {
public:
    // Writes nothing: the caller's arrays keep what they held before.
    void Evaluate(double, double*, double*, double*, double*) override {}
    double GetLinearLength() override { return 0.0; }
    double GetPathLength() override { return 0.0; }
    double LinearToPathLength(double) override { return -1.0; }
    double PathToLinearLength(double) override { return -1.0; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return false; }
    int GetPathKind() override { return 0; }
    void ParameterAtLinearLength(HRESULT& r, double, double&) override { r = kHrNoPath; }
    void ParameterAtPathLength(HRESULT& r, double, double&) override { r = kHrNoPath; }
    void LinearLengthAtParameter(HRESULT& r, double, double&) override { r = kHrNoPath; }
    void PathLengthAtParameter(HRESULT& r, double, double&) override { r = kHrNoPath; }
    StateDescriptor GetStateDescriptor(double) override { return {}; }
    bool HasUniformDescriptor() override { return false; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& r, double, PositionSet&) override { r = kHrNoPath; }
};

void TakeInner(RtSharedPtr<IPathGeometry>& target, RtSharedPtr<IPathGeometry>&& inner) {
    static NullPath none;
    if (inner) {
        target = std::move(inner);
    } else {
        // One static object serves every path without an inner one. It has no state to share, and
        // no handle may ever delete it.
        target.Reset(&none, nullptr);
    }
}

// Composes two conversions; -1 when either fails.
template <class First, class Second>
double Compose(double x, First first, Second second) {
    // The second conversion does not run after a failed first one, as u would then hold no usable
    // parameter.
    HRESULT r = S_OK_;
    double u = 0.0, y = 0.0;
    first(r, x, u);
    if (Failed(r)) return -1.0;
    second(r, u, y);
    return Failed(r) ? -1.0 : y;
}

// The highest order whose derivative array was asked for, counting up
// from velocity without gaps.
int OrderAsked(const double* d1, const double* d2, const double* d3) {
    // The first null ends the count: d1 and d2 alone give 2, while d1 and d3 without d2 give 1.
    if (!d1) return 0;
    if (!d2) return 1;
    return d3 ? 3 : 2;
}

}  // namespace derived_paths_detail
}  // namespace

CWrappedPath::CWrappedPath(RtSharedPtr<IPathGeometry>&& inner) {
    derived_paths_detail::TakeInner(inner_, std::move(inner));
}

// ---- Window ------------------------------------------------------------------------------

CPathWindow::CPathWindow(RtSharedPtr<IPathGeometry>&& inner, int measure, double from, double to)
    : CWrappedPath(std::move(inner)) {
    // Each early return leaves valid_ false and both spans 0. The negated comparison also turns
    // away a NaN length.
    if (!inner_->IsValid() || !(inner_->GetPathLength() > 0.0)) return;
    if (measure != kWindowByLinearLength && measure != kWindowByPathLength) return;
    const bool byPath = measure == kWindowByPathLength;
    const double total = byPath ? inner_->GetPathLength() : inner_->GetLinearLength();
    // Written as the condition that must hold, so a NaN bound fails it. There is no tolerance: a
    // bound past the total by rounding makes the window invalid, whereas from == to is accepted.
    if (!(0.0 <= from && from <= to && to <= total)) return;
    // The bounds count from the start of the inner window, so adding its start in the same measure
    // makes them count from the innermost path's. The piece [5, 8] of a window starting at 10
    // becomes [15, 18]. The range check has to come first, against the inner window's total, or
    // the piece could reach outside that window.
    if (inner_->GetPathKind() == kPathKindWindow) {
        const auto* w = static_cast<const CPathWindow*>(inner_.Get());
        const double shift = byPath ? w->pathStart_ : w->linearStart_;
        from += shift;
        to += shift;
        // Takes its own handle first: assigning inner_ may destroy the window that w points into,
        // and w->inner_ with it.
        RtSharedPtr<IPathGeometry> innermost = w->inner_;
        inner_ = std::move(innermost);
    }
    // One code per call, so that a later success cannot hide an earlier failure.
    HRESULT r[4] = {S_OK_, S_OK_, S_OK_, S_OK_};
    double u0 = 0.0, u1 = 0.0, x0 = 0.0, x1 = 0.0;
    if (byPath) {
        inner_->ParameterAtPathLength(r[0], from, u0);
        inner_->ParameterAtPathLength(r[1], to, u1);
    } else {
        inner_->ParameterAtLinearLength(r[0], from, u0);
        inner_->ParameterAtLinearLength(r[1], to, u1);
    }
    paramStart_ = u0;
    // Keeps the width from going negative when rounding puts the end parameter just below the
    // start.
    paramEnd_ = std::fmax(u0, u1);
    // The measure the window was given in keeps the caller's numbers exactly; the other one is
    // read off the inner path at the two end parameters.
    if (byPath) {
        inner_->LinearLengthAtParameter(r[2], paramStart_, x0);
        inner_->LinearLengthAtParameter(r[3], paramEnd_, x1);
        pathStart_ = from;
        pathSpan_ = to - from;
        linearStart_ = x0;
        linearSpan_ = x1 - x0;
    } else {
        inner_->PathLengthAtParameter(r[2], paramStart_, x0);
        inner_->PathLengthAtParameter(r[3], paramEnd_, x1);
        linearStart_ = from;
        linearSpan_ = to - from;
        pathStart_ = x0;
        pathSpan_ = x1 - x0;
    }
    valid_ = Succeeded(r[0]) && Succeeded(r[1]) && Succeeded(r[2]) && Succeeded(r[3]);
}

void CPathWindow::Evaluate(double u, double* position, double* d1, double* d2, double* d3) {
    // The inner parameter is linear in u, so the derivative of order k gains the factor width^k. A
    // window over parameters 0.2 to 0.7 evaluates u = 0.4 at 0.2 + 0.5 * 0.4 = 0.4 and scales the
    // three orders by 0.5, 0.25 and 0.125.
    inner_->Evaluate(Inner(u), position, d1, d2, d3);
    const double w = Width();
    // A window of one point keeps the inner derivatives; factors of 0 would wipe out their
    // direction.
    if (w == 0.0) return;
    const uint32_t n = (d1 || d2 || d3) ? GetDerivativeDimension(*inner_) : 0;
    const double w2 = w * w, w3 = w2 * w;
    for (uint32_t i = 0; i < n; ++i) {
        if (d1) d1[i] *= w;
        if (d2) d2[i] *= w2;
        if (d3) d3[i] *= w3;
    }
}

void CPathWindow::ParameterAtLinearLength(HRESULT& result, double x, double& u) {
    double v = 0.0;
    inner_->ParameterAtLinearLength(result, x + linearStart_, v);
    u = Own(v);
}

void CPathWindow::ParameterAtPathLength(HRESULT& result, double x, double& u) {
    double v = 0.0;
    inner_->ParameterAtPathLength(result, x + pathStart_, v);
    u = Own(v);
}

void CPathWindow::LinearLengthAtParameter(HRESULT& result, double u, double& x) {
    inner_->LinearLengthAtParameter(result, Inner(u), x);
    x -= linearStart_;
}

void CPathWindow::PathLengthAtParameter(HRESULT& result, double u, double& x) {
    inner_->PathLengthAtParameter(result, Inner(u), x);
    x -= pathStart_;
}

double CPathWindow::LinearToPathLength(double x) {
    // The inner path's own conversion would measure from its start, not the window's. Going
    // through the parameter takes off one start on the way in and the other on the way out.
    return derived_paths_detail::Compose(
        x, [this](HRESULT& r, double a, double& b) { ParameterAtLinearLength(r, a, b); },
        [this](HRESULT& r, double a, double& b) { PathLengthAtParameter(r, a, b); });
}

double CPathWindow::PathToLinearLength(double x) {
    return derived_paths_detail::Compose(
        x, [this](HRESULT& r, double a, double& b) { ParameterAtPathLength(r, a, b); },
        [this](HRESULT& r, double a, double& b) { LinearLengthAtParameter(r, a, b); });
}

// ---- Reversed path -----------------------------------------------------------------------

CReversedPath::CReversedPath(RtSharedPtr<IPathGeometry>&& inner) : CWrappedPath(std::move(inner)) {
    valid_ = inner_->IsValid() && inner_->GetPathLength() > 0.0;
    // Counted at inner parameter 0 and then used for every u.
    if (valid_) derivatives_ = GetDerivativeDimension(*inner_);
}

void CReversedPath::Evaluate(double u, double* position, double* d1, double* d2, double* d3) {
    if (!valid_) return;
    // The inner parameter falls as u rises, so each order gains a factor -1: orders 1 and 3 change
    // sign, order 2 does not. At u = 0.25 the inner path is evaluated at 0.75, and a first
    // derivative (3, -1) becomes (-3, 1).
    inner_->Evaluate(1.0 - u, position, d1, d2, d3);
    // One loop per array: the arrays' checks once, not per coordinate.
    const uint32_t n = derivatives_;
    if (d1)
        for (uint32_t i = 0; i < n; ++i) d1[i] = -d1[i];
    if (d3)
        for (uint32_t i = 0; i < n; ++i) d3[i] = -d3[i];
}

void CReversedPath::ParameterAtLinearLength(HRESULT& result, double x, double& u) {
    double v = 0.0;
    // On a path 10 long, x = 3 from this end is 7 from the inner start; the parameter found there
    // is then mirrored as well.
    inner_->ParameterAtLinearLength(result, inner_->GetLinearLength() - x, v);
    u = 1.0 - v;
}

void CReversedPath::ParameterAtPathLength(HRESULT& result, double x, double& u) {
    double v = 0.0;
    inner_->ParameterAtPathLength(result, inner_->GetPathLength() - x, v);
    u = 1.0 - v;
}

void CReversedPath::LinearLengthAtParameter(HRESULT& result, double u, double& x) {
    double y = 0.0;
    inner_->LinearLengthAtParameter(result, 1.0 - u, y);
    // The inner length runs from the far end, so the total less it is the length from this one.
    x = inner_->GetLinearLength() - y;
}

void CReversedPath::PathLengthAtParameter(HRESULT& result, double u, double& x) {
    double y = 0.0;
    inner_->PathLengthAtParameter(result, 1.0 - u, y);
    x = inner_->GetPathLength() - y;
}

double CReversedPath::LinearToPathLength(double x) {
    return derived_paths_detail::Compose(
        x, [this](HRESULT& r, double a, double& b) { ParameterAtLinearLength(r, a, b); },
        [this](HRESULT& r, double a, double& b) { PathLengthAtParameter(r, a, b); });
}

double CReversedPath::PathToLinearLength(double x) {
    return derived_paths_detail::Compose(
        x, [this](HRESULT& r, double a, double& b) { ParameterAtPathLength(r, a, b); },
        [this](HRESULT& r, double a, double& b) { LinearLengthAtParameter(r, a, b); });
}

// ---- Offset path -------------------------------------------------------------------------

COffsetPath::COffsetPath(RtSharedPtr<IPathGeometry>&& inner, RtVector<double>& offsets)
    : CWrappedPath(std::move(inner)), offsets_(std::move(offsets)) {
    // One offset array is added at every u, so the coordinates must mean the same along the whole
    // path.
    if (!inner_->IsValid() || !inner_->HasUniformDescriptor()) return;
    const uint32_t positions = GetPositionDimension(*inner_);
    if (positions != GetDerivativeDimension(*inner_) || offsets_.Count() != positions) return;
    if (inner_->GetPathKind() == kPathKindOffset) {
        const auto* o = static_cast<const COffsetPath*>(inner_.Get());
        // Offsets add up: {1, 2} over an inner {3, 0} gives {4, 2}. The inner path passed IsValid
        // above, so its own offsets match its position count.
        for (uint64_t i = 0; i < offsets_.Count() && i < o->offsets_.Count(); ++i) offsets_[i] += o->offsets_[i];
        // Held before inner_ is replaced, since that may destroy the path o points to.
        RtSharedPtr<IPathGeometry> innermost = o->inner_;
        inner_ = std::move(innermost);
    }
    valid_ = true;
}

void COffsetPath::Evaluate(double u, double* position, double* d1, double* d2, double* d3) {
    if (!valid_) return;
    inner_->Evaluate(u, position, d1, d2, d3);
    if (!position) return;
    // Constant offsets have no derivative, so d1 to d3 stay as the inner path wrote them.
    for (uint64_t i = 0; i < offsets_.Count(); ++i) position[i] += offsets_[i];
}

// ---- Translated path ---------------------------------------------------------------------

int TranslatedCoordinateCount(McsChartType type) {
    if (type == kMcsChartXY || type == kMcsChartXYC) return 2;
    if (type == kMcsChartXYZ || type == kMcsChartXYZC || type == kMcsChartXYZA || type == kMcsChartXYZB ||
        (type >= 1536 && type <= 1547) || (type >= 1552 && type <= 1557))
        return 3;
    // Every type not listed, such as 1548 to 1551, takes the frame route, which does not assume
    // that the leading coordinates are Cartesian.
    return 0;
}

CTranslatedPath::CTranslatedPath(RtSharedPtr<IPathGeometry>&& inner, const double offset[3])
    : CWrappedPath(std::move(inner)), dx_(offset[0]), dy_(offset[1]), dz_(offset[2]) {}

void CTranslatedPath::Evaluate(double u, double* position, double* d1, double* d2, double* d3) {
    inner_->Evaluate(u, position, d1, d2, d3);
    if (!position) return;
    const StateDescriptor descriptor = inner_->GetStateDescriptor(u);
    CMcsChart* chart = descriptor.chart.Get();
    if (!chart) return;
    const int direct = TranslatedCoordinateCount(chart->GetChartType());
    // A constant shift changes no derivative here, and a chart with two such coordinates takes no
    // part of dz_.
    if (direct >= 2) {
        position[0] += dx_;
        position[1] += dy_;
        if (direct == 3) position[2] += dz_;
        return;
    }
    // Through the frame: moving the frame by d keeps the rotation and turns
    // each spatial twist (v, w) into (v + d x w, w).
    const int order = derived_paths_detail::OrderAsked(d1, d2, d3);
    CMotionState state;
    SetStateDescriptor(state, descriptor);
    const uint32_t np = static_cast<uint32_t>(state.position.Count());
    const uint32_t nv = static_cast<uint32_t>(state.velocity.Count());
    for (uint32_t i = 0; i < np; ++i) state.position[i] = position[i];
    double* const in[3] = {d1, d2, d3};
    AxisValueVector* const out[3] = {&state.velocity, &state.acceleration, &state.jerk};
    // Copies only the orders asked for, since the arrays beyond them may be null.
    for (int k = 0; k < order; ++k)
        for (uint32_t i = 0; i < nv; ++i) (*out[k])[i] = in[k][i];
    if (Failed(UpdateFrameStateFromCoordinates(state, order))) return;
    Frame3x4 shift = kIdentityFrame;
    shift.t = {dx_, dy_, dz_};
    FrameState moved = state.frame;
    moved.pose.t = moved.pose.t + shift.t;
    // The origin moves at v + w x t. Adding d to t adds w x d, which the twist's d x w cancels, so
    // the origin's velocity stays the same. With d = (1, 0, 0) and w = (0, 0, 2), v gains (0, -2,
    // 0). As d is constant, the same transform holds for the higher orders.
    moved.vel = TransformTwist(shift, moved.vel);
    moved.acc = TransformTwist(shift, moved.acc);
    moved.jerk = TransformTwist(shift, moved.jerk);
    // The untranslated coordinates seed the configuration (turns, branch).
    PositionSet seed;
    seed.entryCount = 1;
    seed.entries[0].chart = descriptor.chart;
    // Must be copied before the conversion below, which writes its answer into position.
    for (uint32_t i = 0; i < np && i < 6; ++i) seed.entries[0].values[i] = position[i];
    HRESULT r = S_OK_;
    ComputeCoordinatesFromFrameState(chart, r, moved, position, d1, d2, d3, &seed, order);
}

void CTranslatedPath::FillPositionSet(HRESULT& result, double u, PositionSet& set) {
    inner_->FillPositionSet(result, u, set);
    if (Failed(result)) return;
    // Copied before the pose moves: the entries are recomputed from the moved frame with the old
    // ones as reference.
    const PositionSet reference(set);
    set.pose.t = set.pose.t + Vec3{dx_, dy_, dz_};
    result = UpdatePositionSetEntriesFromFrame(set, &reference);
}
