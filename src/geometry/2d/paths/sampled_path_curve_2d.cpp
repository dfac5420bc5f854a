/*
 * Turns a path into a polyline whose step adapts to curvature, and answers distance and
 * intersection queries with it. The sampler walks the path by length and hands each accepted
 * sample to a callback; Resample stores the positions and their lengths as parallel arrays. A
 * closest-point query picks the nearest chord, converts the spot on it to a path length and
 * evaluates the real path there. Resample must have succeeded before these queries give a result,
 * otherwise they report no value or false.
 */
#include "geometry/2d/paths/sampled_path_curve_2d.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <utility>

#include "math/tolerant_compare.h"
#include "runtime/util/no_value.h"

namespace {
namespace sampled_path_curve_2d_detail {

namespace gt = geometry_type;

constexpr double kLengthTol = 1e-12;

// Evaluates at s into F (with velocity at order 1, only x and y at order
// 0); false on failure, F then unchanged.
bool EvaluateAt(IPathGeometry& path, double s, FrameState2D& F, int order) {
    HRESULT hr = S_OK_;
    if (order == 0) {
        // Goes through a local point so that a failed evaluation leaves F as it was.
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

// The last two points evaluated, by the bits of their length: a step
// doubled past the tolerance halves back onto the point before, and the next
// step's first point is mostly that doubled one. A path answers the same
// length with the same bits, so neither is evaluated again.
class RecentPoints {
public:
    // At order 0 a slot holds just x and y, so one instance must be used with a single order; a
    // later hit at order 1 would return a partly filled state.
    bool EvaluateAt(IPathGeometry& path, double s, FrameState2D& F, int order) {
        const uint64_t key = std::bit_cast<uint64_t>(s);
        for (int i = 0; i < count; ++i) {
            if (keys[i] == key) {
                if (order == 0) {
                    F.x = states[i].x;
                    F.y = states[i].y;
                } else {
                    F = states[i];
                }
                // The other one goes first: the point just taken is the
                // one a halving comes back to.
                next = i ^ 1;
                return true;
            }
        }
        // A failure returns before any slot is written, so the stored points stay usable.
        if (!sampled_path_curve_2d_detail::EvaluateAt(path, s, F, order)) return false;
        keys[next] = key;
        if (order == 0) {
            states[next].x = F.x;
            states[next].y = F.y;
        } else {
            states[next] = F;
        }
        next ^= 1;
        if (count < 2) ++count;
        return true;
    }

private:
    uint64_t keys[2] = {};
    FrameState2D states[2] = {};
    int count = 0, next = 0;
};

// The chord's relative shortfall against the step.
double Shortfall(double h, const FrameState2D& F, Vec2 q) { return (h - std::hypot(F.x - q.x, F.y - q.y)) / h; }

// The sampling of SamplePathByChordTolerance; keep(F, s) takes each sample.
template <class Keep>
bool SampleByChord(IPathGeometry& path, double tau, double minimumStep, int order, Keep keep) {
    const double L = path.GetLinearLength();
    // Written as a negation so that a NaN length is refused as well.
    if (!(L > kLengthTol)) return false;
    RecentPoints recent;
    // At order 0 evaluation writes x and y alone, so the remaining fields keep this initial state.
    FrameState2D F{};
    F.c = 1.0;
    if (!recent.EvaluateAt(path, 0.0, F, order)) return false;
    // Starts with the whole path as one step. Afterwards h carries over, so each step begins from
    // the size last accepted.
    double s = 0.0, h = L;
    // A failed evaluation ends the sampling: taking its step unchanged would
    // repeat the old position at a new length.
    while (std::fabs(L - s) > kLengthTol && s < L) {
        keep(F, s);
        // Saves the chord's start, because the evaluations below overwrite F.
        const Vec2 q{F.x, F.y};
        h = std::fmin(L - s, h);
        if (!recent.EvaluateAt(path, s + h, F, order)) return false;
        // Relative and so without unit: a step of 2 spanned by a chord of 1.99 gives 0.005.
        double delta = Shortfall(h, F, q);
        if (delta < tau) {
            // Doubles while the chord stays within tau and path remains. If steps 1 and 2 pass and
            // 4 fails, the loop below halves back to 2, whose point is still in recent.
            while (L - s > h) {
                h = std::fmin(L - s, 2.0 * h);
                if (!recent.EvaluateAt(path, s + h, F, order)) return false;
                delta = Shortfall(h, F, q);
                if (!(delta < tau)) break;
            }
        }
        if (delta > tau) {
            // Halving ends at a thousandth of the path or at minimumStep, and the step is then
            // taken even if still above tau. From h = L that is at most ten halvings, since 1/1024
            // is below 0.001.
            while (h / L > 0.001 && h > minimumStep) {
                h = std::fmax(minimumStep, h / 2.0);
                if (!recent.EvaluateAt(path, s + h, F, order)) return false;
                delta = Shortfall(h, F, q);
                if (!(delta > tau)) break;
            }
        }
        // Each change of h above was followed by an evaluation at s + h, so F already belongs to
        // the new s when the loop keeps it.
        s += h;
    }
    // The end is evaluated at L itself, free of the rounding gathered in s. The loop exits without
    // keeping its last point, so the end is not stored twice.
    if (!recent.EvaluateAt(path, L, F, order)) return false;
    keep(F, L);
    return true;
}

}  // namespace sampled_path_curve_2d_detail
}  // namespace

namespace spc = sampled_path_curve_2d_detail;

bool SamplePathByChordTolerance(IPathGeometry& path, RtVector<FrameState2D>& samples, RtVector<double>& lengths,
                                double tau, double minimumStep) {
    // Samples are appended to what the vectors hold, and those taken before a failure remain in
    // them.
    return spc::SampleByChord(path, tau, minimumStep, 1, [&](const FrameState2D& F, double s) {
        samples.PushBack(F);
        lengths.PushBack(s);
    });
}

bool SamplePathPointsByChordTolerance(IPathGeometry& path, RtVector<Vec2>& points, RtVector<double>& lengths,
                                      double tau, double minimumStep) {
    return spc::SampleByChord(path, tau, minimumStep, 0, [&](const FrameState2D& F, double s) {
        points.PushBack(Vec2{F.x, F.y});
        lengths.PushBack(s);
    });
}

CSampledPathCurve2D::CSampledPathCurve2D(RtSharedPtr<IPathGeometry>&& pathGeometry, double chordTolerance)
    : CUnposedGeometry2D(spc::gt::kSampledPathCurve2D), path(std::move(pathGeometry)), tolerance(0.0), valid(false) {
    // Without a path the curve stays empty and invalid, with tolerance 0.
    if (!path) return;
    // Used in two ways: as the relative shortfall when sampling and as a distance limit in
    // Intersects. Changing it affects both.
    tolerance = chordTolerance;
    Resample();
}

Vec2 CSampledPathCurve2D::GetBoxMin() const {
    if (points.Empty()) return {0.0, 0.0};
    Vec2 lo{DBL_MAX, DBL_MAX};
    for (const Vec2& p : points) lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
    return lo;
}

Vec2 CSampledPathCurve2D::GetBoxMax() const {
    if (points.Empty()) return {0.0, 0.0};
    Vec2 hi{-DBL_MAX, -DBL_MAX};
    for (const Vec2& p : points) hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    return hi;
}

double CSampledPathCurve2D::UpdateExtents() {
    halfExtentX = halfExtentY = boundingRadius = 0.0;
    if (points.Empty()) return 0.0;
    Vec2 lo = points[0], hi = points[0];
    for (const Vec2& p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    halfExtentX = 0.5 * (hi.x - lo.x);
    halfExtentY = 0.5 * (hi.y - lo.y);
    // Half the diagonal of the box: a box of 6 by 8 gives extents 3 and 4 and radius 5.
    boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY);
    return boundingRadius;
}

void CSampledPathCurve2D::Resample() {
    // Positions alone: the curve keeps no pose of its samples.
    RtVector<Vec2> sampled;
    RtVector<double> lengths;
    // Samples into locals, so a sampling that fails midway leaves an empty curve and not a partial
    // one.
    const bool ok = path && SamplePathPointsByChordTolerance(*path, sampled, lengths, tolerance, 0.0);
    points.Clear();
    parameters.Clear();
    valid = ok && !sampled.Empty();
    if (valid) {
        parameters = std::move(lengths);
        points = std::move(sampled);
    }
    // Has to follow the update of points, which it reads; for an empty curve it resets the extents
    // to zero.
    UpdateExtents();
}

RtSharedPtr<CEntity2D> CSampledPathCurve2D::Clone() const { return MakeSharedInPlace<CSampledPathCurve2D>(*this); }

double CSampledPathCurve2D::ClosestPathParameter(const CEntity2D& other) const {
    if (other.IsType(spc::gt::kCompositeBody2D) && static_cast<const CCompositeBody2D&>(other).ChildCount() == 0)
        return kNoValueMarker;
    const uint64_t n = points.Count();
    if (n == 0) return kNoValueMarker;
    if (n == 1) return 0.0;
    uint64_t best = 0;
    double d = CSegment2D(points[0], points[1]).Distance(other);
    if (std::isnan(d)) return d;
    // Stops early once a chord touches other, as no later one could be meaningfully nearer. On a
    // near tie the earlier chord stays.
    for (uint64_t i = 1; i + 1 < n && std::fabs(d) > kGeometryAbsTolerance; ++i) {
        const double e = CSegment2D(points[i], points[i + 1]).Distance(other);
        if (IsClearlyLess(e, d)) {
            d = e;
            best = i;
        }
    }
    const CSegment2D seg(points[best], points[best + 1]);
    const Vec2 q = seg.GlobalClosestPoints(other).GetStart();
    const Vec2 a = points[best], b = points[best + 1];
    const double chord = std::hypot(b.x - a.x, b.y - a.y);
    // A zero chord has only its start to offer.
    if (!(chord > 0.0)) return parameters[best];
    // Interpolates length along the chord. With parameters 2 and 4, a chord of 1.9 and q at 0.95
    // from its start, the result is 2 + 2 * 0.95 / 1.9 = 3.
    return parameters[best] + (parameters[best + 1] - parameters[best]) * std::hypot(q.x - a.x, q.y - a.y) / chord;
}

bool CSampledPathCurve2D::ClosestPathPoint(const CEntity2D& other, Vec2& p) const {
    if (!valid || !path) return false;
    double s = ClosestPathParameter(other);
    if (std::isnan(s)) return false;
    const double L = path->GetLinearLength();
    // Keeps rounding in the interpolation from asking for a length outside the path.
    if (s < 0.0) s = 0.0;
    if (s > L) s = L;
    CMotionState state;
    HRESULT hr = S_OK_;
    EvaluateAtLinearLength(*path, hr, s, state, 0);
    // Measuring from the origin instead would be a wrong answer.
    if (Failed(hr)) return false;
    // The point comes from the path itself, so it may lie slightly off the chord that was nearest.
    const FrameState2D f = GetFrameState2D(state, 0);
    p = {f.x, f.y};
    return true;
}

double CSampledPathCurve2D::Distance(const CEntity2D& other) const {
    Vec2 p;
    if (!ClosestPathPoint(other, p)) return kNoValueMarker;
    return other.Distance(CPoint2D(p.x, p.y));
}

RtSharedPtr<CSegment2D> CSampledPathCurve2D::DistanceResult(const CEntity2D& other) const {
    Vec2 p;
    if (!ClosestPathPoint(other, p)) return {};
    // The path's point is the one asked for its closest points, in the same role as the chord in
    // ClosestPathParameter.
    return CSegment2D::CloneShared(CPoint2D(p.x, p.y).GlobalClosestPoints(other));
}

bool CSampledPathCurve2D::Intersects(const CEntity2D& other) const {
    if (!valid) return false;
    // Points and segments are measured against the path and accepted within tolerance; other types
    // must meet one of the chords.
    if (other.IsType(spc::gt::kPoint2D) || other.IsType(spc::gt::kSegment2D)) return std::fabs(Distance(other)) <= tolerance;
    for (uint64_t i = 0; i + 1 < points.Count(); ++i) {
        if (CSegment2D(points[i], points[i + 1]).Intersects(other)) return true;
    }
    return false;
}

RtSharedPtr<CSampledPathCurve2D> MakeSharedSampledPathCurve2D(RtSharedPtr<IPathGeometry>&& path, double tolerance) {
    return MakeSharedInPlace<CSampledPathCurve2D>(std::move(path), tolerance);
}
