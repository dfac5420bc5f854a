/*
 * Evaluates planar track elements: coordinate functions give a point at u, a chart or the curve's
 * own tables turn it into a local pose, and the element's placement carries that into the track
 * plane. Lines work from their end points, while the standard curve samples its functions once at
 * construction and mirrors its first half to get the second. MakeOffset yields a shifted line for
 * a line and a sampled element for the curve, both with the placement of the source.
 */
#include "kinematics/tracks/track_elements.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "charts/base/chart_records.h"
#include "charts/classes/chart_factory.h"
#include "math/frames/planar_pose.h"

namespace {
namespace track_elements_detail {

constexpr uint32_t kChartXY = 512;
constexpr uint32_t kChartXYC = 770;

}  // namespace track_elements_detail
}  // namespace

CTrackElement::CTrackElement(uint32_t count) : count_(count) { functions_.Resize(count); }

void CTrackElement::SetFunction(uint32_t index, const RtSharedPtr<CCurveFunction>& function) {
    if (index >= count_) return;
    functions_[index] = function;
}

void CTrackElement::SetChart(uint32_t code) { chart_ = CreateMcsChart(code); }

void CTrackElement::Evaluate(const double& u, int32_t order, double* out) const {
    for (uint32_t i = 0; i < count_; ++i) out[i] = functions_[i] ? functions_[i]->Evaluate(u, order) : 0.0;
}

double CTrackElement::Length() const {
    double sum = 0.0;
    // Takes u = 0, 0.005 up to 0.995 and leaves out u = 1, so each value stands for the step after
    // it. This is exact only where the speed is constant or its errors cancel.
    for (int k = 0; k < 200; ++k) {
        const double u = 0.005 * k;
        const double dx = functions_[0] ? functions_[0]->Evaluate(u, 1) : 0.0;
        const double dy = count_ > 1 && functions_[1] ? functions_[1]->Evaluate(u, 1) : 0.0;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return 0.005 * sum;
}

Pose2D& CTrackElement::PoseAt(Pose2D& out, const double& u) const { return ChartPoseAt(out, u); }

Pose2D& CTrackElement::ChartPoseAt(Pose2D& out, const double& u) const {
    // The identity pose is the answer without a chart or after a failed conversion; the placement
    // is not applied in those cases.
    out = {0.0, 1.0, 0.0, 0.0};
    if (!chart_) return out;
    // Evaluate writes one value per function, so this buffer limits elements posed here to three
    // functions.
    double coordinates[3] = {0.0, 0.0, 0.0};
    Evaluate(u, 0, coordinates);
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    Pose2D local{0.0, 1.0, 0.0, 0.0};
    if (Failed(chart_->ConvertToPose2D(&request, coordinates, nullptr, &local))) return out;
    out = placement_;
    // The local pose goes on the right because it is given in the element's frame; the other order
    // would turn the placement by the local heading.
    PostMultiplyPose2D(out, local);
    return out;
}

CTrackLine::CTrackLine(double x0, double y0, double x1, double y1)
    : CTrackElement(2), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {
    SetFunction(0, MakeShared<CLinearFunction>(x0, x1));
    SetFunction(1, MakeShared<CLinearFunction>(y0, y1));
    SetChart(track_elements_detail::kChartXY);
}

double CTrackLine::Length() const { return std::sqrt((x1_ - x0_) * (x1_ - x0_) + (y1_ - y0_) * (y1_ - y0_)); }

Pose2D& CTrackLine::PoseAt(Pose2D& out, const double& u) const { return ChartPoseAt(out, u); }

RtSharedPtr<CTrackElement>& CTrackLine::MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                                   const double* direction) const {
    // Both ends move by the same vector, so the length is kept: d = 2 along (0, 1) takes the line
    // (0, 0) to (100, 0) to (0, 2) to (100, 2).
    const double ox = d * direction[0];
    const double oy = d * direction[1];
    RtSharedPtr<CTrackElement> line = MakeTrackLine(x0_ + ox, y0_ + oy, x1_ + ox, y1_ + oy);
    line->SetPlacement(placement_);
    out = std::move(line);
    return out;
}

RtSharedPtr<CTrackElement> MakeTrackLine(double x0, double y0, double x1, double y1) {
    return MakeShared<CTrackLine>(x0, y0, x1, y1);
}

CTrackStandardCurve::CTrackStandardCurve() : CTrackElement(3) {
    SetChart(track_elements_detail::kChartXYC);
    SetFunction(0, MakeShared<CStandardCurveX>());
    SetFunction(1, MakeShared<CStandardCurveY>());
    // Must follow the two SetFunction calls, since BuildTables dereferences functions 0 and 1. It
    // adds the heading as function 2 itself.
    BuildTables();
}

void CTrackStandardCurve::BuildTables() {
    const uint32_t n = samples_;
    arcLength_.Resize(n, 0.0);
    normalX_.Resize(n, 0.0);
    normalY_.Resize(n, 0.0);
    RtVector<double> heading;
    heading.Resize(n, 0.0);
    // Sample 0 is set by hand as heading 0 with normal (0, 1), because the loop needs a previous
    // point and starts at 1.
    normalY_[0] = 1.0;
    const CCurveFunction& fx = *functions_[0];
    const CCurveFunction& fy = *functions_[1];
    const double start = 0.0;
    double xp = fx.Evaluate(start, 0);
    double yp = fy.Evaluate(start, 0);
    const double step = 1.0 / static_cast<double>(n - 1);
    double u = step;
    for (uint32_t i = 1; i < n; ++i) {
        const double x = fx.Evaluate(u, 0);
        const double y = fy.Evaluate(u, 0);
        arcLength_[i] = arcLength_[i - 1] + std::sqrt((x - xp) * (x - xp) + (y - yp) * (y - yp));
        xp = x;
        yp = y;
        double tx = fx.Evaluate(u, 1);
        double ty = fy.Evaluate(u, 1);
        const double norm = std::sqrt(tx * tx + ty * ty);
        tx /= norm;
        ty /= norm;
        double c = std::atan2(ty, tx);
        // atan2 jumps from -pi to pi when a clockwise run reaches the half turn. Shifting by a
        // full turn keeps the heading continuous, so 3.1 becomes about -3.183, while small
        // positive rounding near 0 stays as it is.
        if (c > 0.1) c -= 2.0 * std::numbers::pi;
        heading[i] = c;
        // The unit tangent turned left by a quarter turn. LocalPoseAt reads sine and cosine back
        // from these two values.
        normalX_[i] = -ty;
        normalY_[i] = tx;
        u += step;
    }
    SetFunction(2, CreateSampledCurveFunction(heading, true));
}

// Uses the mirror symmetry that LocalPoseAt also relies on, so the second half of the table does
// not enter the length.
double CTrackStandardCurve::Length() const { return 2.0 * arcLength_[(samples_ - 1) / 2]; }

Pose2D CTrackStandardCurve::LocalPoseAt(double u) const {
    double b = u;
    double s = 1.0;
    // The second half reuses the first with y and the cosine negated. At u = 0.75 the point comes
    // from b = 0.25: (x, y) with heading -30 degrees becomes (x, -y) with heading -150 degrees.
    if (u > 0.5) {
        b = 1.0 - u;
        s = -1.0;
    }
    auto i = static_cast<int64_t>(std::floor(static_cast<double>(samples_) * b));
    // u outside [0, 1] (or NaN) must not index past the tables.
    if (!(i >= 0)) i = 0;
    if (i >= static_cast<int64_t>(samples_)) i = samples_ - 1;
    const double x = functions_[0]->Evaluate(b, 0);
    const double y = functions_[1]->Evaluate(b, 0);
    return {-normalX_[i], s * normalY_[i], x, s * y};
}

Pose2D& CTrackStandardCurve::PoseAt(Pose2D& out, const double& u) const {
    const Pose2D local = LocalPoseAt(u);
    out = placement_;
    PostMultiplyPose2D(out, local);
    return out;
}

RtSharedPtr<CTrackElement>& CTrackStandardCurve::MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                                            const double* direction) const {
    const uint32_t n = samples_;
    RtVector<double> xs, ys, cs;
    xs.Resize(n, 0.0);
    ys.Resize(n, 0.0);
    cs.Resize(n, 0.0);
    const double step = 1.0 / static_cast<double>(n - 1);
    const double dx = direction[0];
    const double dy = direction[1];
    double u = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
        const Pose2D p = LocalPoseAt(u);
        // Turns the direction by the local heading before adding it, so (0, 1) means left of
        // travel at every sample and not a fixed shift as for a line.
        xs[k] = p.x + d * (dx * p.c - dy * p.s);
        ys[k] = p.y + d * (dx * p.s + dy * p.c);
        // The heading is copied unchanged, since a parallel curve has the same tangent direction
        // at the same u.
        cs[k] = functions_[2]->Evaluate(u, 0);
        u += step;
    }
    RtSharedPtr<CTrackSampledElement> element = MakeShared<CTrackSampledElement>();
    element->SetFunction(0, CreateSampledCurveFunction(xs, false));
    element->SetFunction(1, CreateSampledCurveFunction(ys, true));
    element->SetFunction(2, CreateSampledCurveFunction(cs, true));
    element->SetPlacement(placement_);
    out = std::move(element);
    return out;
}

RtSharedPtr<CTrackElement> MakeStandardCurve() { return MakeShared<CTrackStandardCurve>(); }

CTrackSampledElement::CTrackSampledElement() : CTrackElement(3) { SetChart(track_elements_detail::kChartXYC); }

double CTrackSampledElement::Length() const {
    const auto* fx = dynamic_cast<const CSampledCurveFunction*>(functions_[0].Get());
    const auto* fy = dynamic_cast<const CSampledCurveFunction*>(functions_[1].Get());
    // Chords need x and y on one common grid. An empty slot, another kind of function or unequal
    // counts fall back to the derivative rule of the base class.
    if (fx == nullptr || fy == nullptr || fx->Count() != fy->Count()) return CTrackElement::Length();
    const RtVector<double>& xs = fx->Values();
    const RtVector<double>& ys = fy->Values();
    double sum = 0.0;
    for (uint64_t k = 1; k < xs.Count(); ++k) sum += std::hypot(xs[k] - xs[k - 1], ys[k] - ys[k - 1]);
    return sum;
}

Pose2D& CTrackSampledElement::PoseAt(Pose2D& out, const double& u) const { return ChartPoseAt(out, u); }

RtSharedPtr<CTrackElement>& CTrackSampledElement::MakeOffset(RtSharedPtr<CTrackElement>& out, const double&,
                                                             const double*) const {
    // A sampled element cannot be offset again; the handle is emptied so that the caller does not
    // keep an older element.
    out.Reset();
    return out;
}
