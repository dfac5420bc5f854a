#include "charts/classes/rtp_chart.h"

namespace {
namespace rtp_chart_detail {

constexpr McsComponentLayout kRtpLayout = {3, {0, 1, 2}, true, -1, kMcsComponentsCBA};
constexpr CoordinateJet kNoRtp[3] = {};

bool RtpRange(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
bool RtpPosition(const McsChartRequest* r) {
    int lo, hi;
    return RtpRange(r, lo, hi) && lo == 0;
}
// x, y, z jets of the orders 0 .. hi.
void CartesianOf(const CoordinateJet* jets, int hi, CoordinateJet* c) {
    double x[4] = {}, y[4] = {}, z[4] = {};
    SphericalToCartesianJets(jets ? jets : kNoRtp, hi, x, y, z);
    c[0] = {x[0], x[1], x[2], x[3]};
    c[1] = {y[0], y[1], y[2], y[3]};
    c[2] = {z[0], z[1], z[2], z[3]};
}
void CartesianOf(const double* p, double* xyz) {
    const CoordinateJet j[3] = {{p[0], 0, 0, 0}, {p[1], 0, 0, 0}, {p[2], 0, 0, 0}};
    double x[4] = {}, y[4] = {}, z[4] = {};
    SphericalToCartesianJets(j, 0, x, y, z);
    xyz[0] = x[0], xyz[1] = y[0], xyz[2] = z[0];
}
double* RtpField(CoordinateJet& j, int k) { return k == 0 ? &j.pos : (k == 1 ? &j.vel : (k == 2 ? &j.acc : &j.jerk)); }
// Radius and polar angle zero in the requested orders; the azimuth stays.
HRESULT ZeroRadiusAndPolar(const McsChartRequest* r, CoordinateJet* o) {
    int lo, hi;
    if (!RtpRange(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    for (int i = 0; i < 2; ++i)
        for (int k = lo; k <= hi; ++k) *RtpField(o[i], k) = 0.0;
    return S_OK_;
}
HRESULT ZeroRadiusAndPolar(const McsChartRequest* r, double* o) {
    if (!RtpPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    o[0] = o[1] = 0.0;
    return S_OK_;
}

}  // namespace rtp_chart_detail
}  // namespace

HRESULT CMcsChartRTP::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                          FrameState* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    CoordinateJet c[3];
    rtp_chart_detail::CartesianOf(j, hi, c);
    return ComponentsToFrameState(this, rtp_chart_detail::kRtpLayout, r, c, nullptr, nullptr, o);
}
HRESULT CMcsChartRTP::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    const double zero[3] = {};
    double xyz[3];
    rtp_chart_detail::CartesianOf(j ? j : zero, xyz);
    return ComponentsToPose(this, rtp_chart_detail::kRtpLayout, r, xyz, nullptr, nullptr, o);
}
HRESULT CMcsChartRTP::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                            FrameState2D* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    rtp_chart_detail::CartesianOf(j, hi, cart);
    return CartesianCoordinatesToFrameState2D(this, r, cart, c, o);
}
HRESULT CMcsChartRTP::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Pose2D* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    if (!j) return kHrMcsNullPointer;
    double xyz[3];
    rtp_chart_detail::CartesianOf(j, xyz);
    return CartesianCoordinatesToPose2D(this, r, xyz, c, o);
}
HRESULT CMcsChartRTP::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                            RotationState* o) {
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsChartRTP::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                        RotationMatrix* o) {
    return IdentityRotation(this, r, j, c, o);
}
HRESULT CMcsChartRTP::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                              RotationState2D* o) {
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsChartRTP::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                          Rotation2D* o) {
    return IdentityRotation2D(this, r, j, c, o);
}
HRESULT CMcsChartRTP::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                         PositionState* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    rtp_chart_detail::CartesianOf(j, hi, cart);
    return CoordinatesToPositionStateCopy(this, r, cart, c, o);
}
HRESULT CMcsChartRTP::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    if (!j) return kHrMcsNullPointer;
    double xyz[3];
    rtp_chart_detail::CartesianOf(j, xyz);
    return PositionCopy3(this, r, xyz, c, o);
}
HRESULT CMcsChartRTP::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                           PositionState2D* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    CoordinateJet cart[3];
    rtp_chart_detail::CartesianOf(j, hi, cart);
    return CoordinatesToPositionState2DCopy(this, r, cart, c, o);
}
HRESULT CMcsChartRTP::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    if (!j) return kHrMcsNullPointer;
    double xyz[3];
    rtp_chart_detail::CartesianOf(j, xyz);
    return PositionCopy2(this, r, xyz, c, o);
}

HRESULT CMcsChartRTP::ConvertFromFrameState(McsChartRequest* r, const FrameState* i, const McsConfiguration*,
                                            CoordinateJet* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s;
    ComponentsKernelVector(*i, nullptr, nullptr, hi, s);
    const double x[4] = {s.v[0], s.v[6], s.v[12], s.v[18]};
    const double y[4] = {s.v[1], s.v[7], s.v[13], s.v[19]};
    const double z[4] = {s.v[2], s.v[8], s.v[14], s.v[20]};
    const HRESULT hr = CartesianToSphericalJets(x, y, z, lo, hi, o);
    if (Failed(hr)) return hr;
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}
HRESULT CMcsChartRTP::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration*, double* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = CartesianToSpherical(i->t.x, i->t.y, i->t.z, o);
    if (Failed(hr)) return hr;
    double six[6] = {i->t.x, i->t.y, i->t.z, 0.0, 0.0, 0.0};
    SequenceAnglesOfRotation(*FindMcsSixDofSequence(2, 1, 0), i->R, six + 3);
    (void)CommitPoseResult(this, r, o, six);
    return S_OK_;
}
HRESULT CMcsChartRTP::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D*, const McsConfiguration*,
                                              CoordinateJet* o) {
    return rtp_chart_detail::ZeroRadiusAndPolar(r, o);
}
HRESULT CMcsChartRTP::ConvertFromPose2D(McsChartRequest* r, const Pose2D*, const McsConfiguration*, double* o) {
    return rtp_chart_detail::ZeroRadiusAndPolar(r, o);
}
HRESULT CMcsChartRTP::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration*,
                                           CoordinateJet* o) {
    int lo, hi;
    if (!rtp_chart_detail::RtpRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double x[4] = {i->p.x, i->v.x, i->a.x, i->j.x};
    const double y[4] = {i->p.y, i->v.y, i->a.y, i->j.y};
    const double z[4] = {i->p.z, i->v.z, i->a.z, i->j.z};
    return CartesianToSphericalJets(x, y, z, lo, hi, o);
}
HRESULT CMcsChartRTP::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*, double* o) {
    if (!rtp_chart_detail::RtpPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    return CartesianToSpherical(i->x, i->y, i->z, o);
}
HRESULT CMcsChartRTP::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D*, const McsConfiguration*,
                                             CoordinateJet* o) {
    return rtp_chart_detail::ZeroRadiusAndPolar(r, o);
}
HRESULT CMcsChartRTP::ConvertFromPoint2D(McsChartRequest* r, const Vec2*, const McsConfiguration*, double* o) {
    return rtp_chart_detail::ZeroRadiusAndPolar(r, o);
}
