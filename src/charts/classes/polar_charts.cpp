/*
 * Converts between polar coordinates and frames, planar frames, rotations and points for three
 * charts that differ only in the member flags and index fields. Towards a target, Cartesian or its
 * position-only equivalent turns radius and angle into x and y, and shared low-dof routines build
 * the result. From a source, x and y go through Polar or PolarPosition, and a height is added
 * where the chart has one. Only the conversions from a full spatial frame commit to the jet cache,
 * and only after the polar step has succeeded. A request with no matching order succeeds without
 * writing.
 */
#include "charts/classes/polar_charts.h"

#include <cmath>

namespace {
namespace polar_charts_detail {

// The index list places each Cartesian value among X, Y, Z and the three angles: the third value
// goes to 3, the C angle, for CX and to 2, the height, for RPZ. RP has a count of 2, so its third
// entry is not used.
constexpr McsComponentLayout kRpLayout = {2, {0, 1, 0}, true, -1, kMcsComponentsCBA};
constexpr McsComponentLayout kCxLayout = {3, {0, 1, 3}, true, -1, kMcsComponentsCBA};
constexpr McsComponentLayout kRpzLayout = {3, {0, 1, 2}, true, -1, kMcsComponentsCBA};
constexpr CoordinateJet kZeroJets[3] = {};

// Yields the lowest and highest derivative order of the request. On false, lo and hi stay unset
// and must not be read.
bool RangeOf(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
// The position-only methods run just for requests that include order 0; the && keeps lo from being
// read when unset.
bool FromPosition(const McsChartRequest* r) {
    int lo, hi;
    return RangeOf(r, lo, hi) && lo == 0;
}

// The orders lo .. hi of a height read with the given stride.
void WriteHeight(const double* z, int stride, int lo, int hi, CoordinateJet& out) {
    // Orders outside lo .. hi keep what the caller had in them. With stride 6, lo 1 and hi 2, z[6]
    // goes to vel and z[12] to acc.
    double* f[4] = {&out.pos, &out.vel, &out.acc, &out.jerk};
    for (int k = lo; k <= hi; ++k) *f[k] = z[stride * k];
}

}  // namespace polar_charts_detail
}  // namespace


// Starts at order 0 whatever the request's lowest order, since the rates of x and y contain the
// radius and angle themselves: R = 2, P = 90 degrees and P' = 1 give x' = -2. Null jets are read
// as zeros. The third result is the height for RPZ and otherwise the angle, so callers must not
// take it for z unchecked.
void CMcsPolarChart::Cartesian(const CoordinateJet* jets, int hi, CoordinateJet* c) const {
    const CoordinateJet* in = jets ? jets : polar_charts_detail::kZeroJets;
    double x[4] = {}, y[4] = {};
    PolarToCartesianJets(in[radius_], in[angle_], hi, x, y);
    c[0] = {x[0], x[1], x[2], x[3]};
    c[1] = {y[0], y[1], y[2], y[3]};
    c[2] = z_ ? in[2] : in[angle_];
}

const McsComponentLayout& CMcsPolarChart::Layout() const {
    if (z_) return polar_charts_detail::kRpzLayout;
    return cx_ ? polar_charts_detail::kCxLayout : polar_charts_detail::kRpLayout;
}

// The index fields put the results in the chart's own order, angle first for CX. x and y must be
// filled from order 0 even when lo is higher, as polar rates depend on the position.
HRESULT CMcsPolarChart::Polar(const double* x, const double* y, int lo, int hi, CoordinateJet* out) const {
    return CartesianToPolarJets(x, y, lo, hi, out[radius_], out[angle_]);
}

HRESULT CMcsPolarChart::PolarPosition(double x, double y, double* out) const {
    return CartesianToPolar(x, y, out[radius_], out[angle_]);
}

HRESULT CMcsPolarChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                            FrameState* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    CoordinateJet c[3];
    Cartesian(j, hi, c);
    // The null pair stands where a chart with base and tool frames would pass them; the polar
    // charts have neither.
    return ComponentsToFrameState(this, Layout(), r, c,
                                  nullptr, nullptr, o);
}
HRESULT CMcsPolarChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*, Frame3x4* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    // Null positions count as zeros here, as null jets do in Cartesian; the planar and point forms
    // below return an error for them instead.
    const double radius = p ? p[radius_] : 0.0, angle = p ? p[angle_] : 0.0;
    const double c[3] = {radius * std::cos(angle), radius * std::sin(angle), z_ ? (p ? p[2] : 0.0) : angle};
    return ComponentsToPose(this, Layout(), r, c,
                            nullptr, nullptr, o);
}
HRESULT CMcsPolarChart::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                              FrameState2D* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    Cartesian(j, hi, cart);
    return CartesianCoordinatesToFrameState2D(this, r, cart, c, o);
}
HRESULT CMcsPolarChart::ConvertToPose2D(McsChartRequest* r, const double* p, const McsConfiguration* c, Pose2D* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!p) return kHrMcsNullPointer;
    // Just two values are handed on, so neither the height nor the CX angle reaches the planar
    // pose.
    const double xy[2] = {p[radius_] * std::cos(p[angle_]), p[radius_] * std::sin(p[angle_])};
    return CartesianCoordinatesToPose2D(this, r, xy, c, o);
}
HRESULT CMcsPolarChart::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                              RotationState* o) {
    // CX gets no special treatment in the four rotation forms: its angle turns the frame only
    // through the layout used by ConvertToFrameState and ConvertToPose.
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsPolarChart::ConvertToRotation(McsChartRequest* r, const double* p, const McsConfiguration* c,
                                          RotationMatrix* o) {
    return IdentityRotation(this, r, p, c, o);
}
HRESULT CMcsPolarChart::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                const McsConfiguration* c, RotationState2D* o) {
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsPolarChart::ConvertToRotation2D(McsChartRequest* r, const double* p, const McsConfiguration* c,
                                            Rotation2D* o) {
    return IdentityRotation2D(this, r, p, c, o);
}
HRESULT CMcsPolarChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                           PositionState* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    Cartesian(j, hi, cart);
    // Without a height, cart[2] holds the angle, and copying three coordinates would turn it into
    // a z value. Hence the separate planar path.
    if (z_) return CoordinatesToPositionStateCopy(this, r, cart, c, o);
    return PlanarCoordinatesToPositionState(this, r, cart, c, o);
}
HRESULT CMcsPolarChart::ConvertToPoint(McsChartRequest* r, const double* p, const McsConfiguration* c, Vec3* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!p) return kHrMcsNullPointer;
    // RP and CX points lie at height 0.
    const double xyz[3] = {p[radius_] * std::cos(p[angle_]), p[radius_] * std::sin(p[angle_]), z_ ? p[2] : 0.0};
    return PositionCopy3(this, r, xyz, c, o);
}
HRESULT CMcsPolarChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                             PositionState2D* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    Cartesian(j, hi, cart);
    return CoordinatesToPositionState2DCopy(this, r, cart, c, o);
}
HRESULT CMcsPolarChart::ConvertToPoint2D(McsChartRequest* r, const double* p, const McsConfiguration* c, Vec2* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!p) return kHrMcsNullPointer;
    const double xy[2] = {p[radius_] * std::cos(p[angle_]), p[radius_] * std::sin(p[angle_])};
    return PositionCopy2(this, r, xy, c, o);
}

HRESULT CMcsPolarChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s;
    ComponentsKernelVector(*i, nullptr, nullptr, hi, s);
    // The stacked vector holds six components per order, so x of order k sits at 6k, y at 6k + 1
    // and z at 6k + 2.
    const double x[4] = {s.v[0], s.v[6], s.v[12], s.v[18]};
    const double y[4] = {s.v[1], s.v[7], s.v[13], s.v[19]};
    // The angle written is the azimuth of the frame's origin, for CX too; the frame's own rotation
    // goes only into s. A failure returns before the commit, which leaves the cache as it was.
    const HRESULT hr = Polar(x, y, lo, hi, o);
    if (Failed(hr)) return hr;
    if (z_) polar_charts_detail::WriteHeight(&s.v[2], 6, lo, hi, o[2]);
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}
HRESULT CMcsPolarChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration*, double* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = PolarPosition(i->t.x, i->t.y, o);
    if (Failed(hr)) return hr;
    if (z_) o[2] = i->t.z;
    // All six components are gathered, the angles in the order C, B, A, because the commit needs
    // those the chart does not own as well.
    double six[6] = {i->t.x, i->t.y, i->t.z, 0.0, 0.0, 0.0};
    SequenceAnglesOfRotation(*FindMcsSixDofSequence(2, 1, 0), i->R, six + 3);
    (void)CommitPoseResult(this, r, o, six);
    return S_OK_;
}
// CX has no inverse from planar frames: its planar forms carry heading 0.
HRESULT CMcsPolarChart::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* i, const McsConfiguration*,
                                                CoordinateJet* o) {
    int lo, hi;
    // For CX this succeeds with the output untouched, so the return code alone does not show that
    // a result was written.
    if (cx_ || !polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double x[4] = {i->x, i->vx, i->ax, i->jx};
    const double y[4] = {i->y, i->vy, i->ay, i->jy};
    const HRESULT hr = Polar(x, y, lo, hi, o);
    // A planar frame lies at height 0.
    static constexpr double kFlat[4] = {0.0, 0.0, 0.0, 0.0};
    // The height and its rates are zeroed for the requested orders only, and only once the polar
    // part has succeeded.
    if (z_ && Succeeded(hr)) polar_charts_detail::WriteHeight(kFlat, 1, lo, hi, o[2]);
    return hr;
}
HRESULT CMcsPolarChart::ConvertFromPose2D(McsChartRequest* r, const Pose2D* i, const McsConfiguration*, double* o) {
    // Same rule for CX as in the jet form: success, nothing written.
    if (cx_ || !polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = PolarPosition(i->x, i->y, o);
    if (z_ && Succeeded(hr)) o[2] = 0.0;
    return hr;
}
HRESULT CMcsPolarChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration*,
                                             CoordinateJet* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // All four orders are passed whatever the request; lo and hi select what is used and written.
    const double x[4] = {i->p.x, i->v.x, i->a.x, i->j.x};
    const double y[4] = {i->p.y, i->v.y, i->a.y, i->j.y};
    const HRESULT hr = Polar(x, y, lo, hi, o);
    const double z[4] = {i->p.z, i->v.z, i->a.z, i->j.z};
    // After a failed polar step the height keeps its former value.
    if (z_ && Succeeded(hr)) polar_charts_detail::WriteHeight(z, 1, lo, hi, o[2]);
    return hr;
}
HRESULT CMcsPolarChart::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*, double* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = PolarPosition(i->x, i->y, o);
    if (z_ && Succeeded(hr)) o[2] = i->z;
    return hr;
}
HRESULT CMcsPolarChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* i,
                                               const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!polar_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double x[4] = {i->p.x, i->v.x, i->a.x, i->j.x};
    const double y[4] = {i->p.y, i->v.y, i->a.y, i->j.y};
    // A planar point carries no height, so for RPZ coordinate 2 is left unwritten here and in
    // ConvertFromPoint2D, whereas the planar frame forms set it to 0.
    return Polar(x, y, lo, hi, o);
}
HRESULT CMcsPolarChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* i, const McsConfiguration*, double* o) {
    if (!polar_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    return PolarPosition(i->x, i->y, o);
}
