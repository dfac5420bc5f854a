#include "charts/classes/azimuth_euler_charts.h"

#include <cmath>
#include <numbers>

#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/scalar_jets.h"
#include "charts/low_dof/component_bodies.h"
#include "charts/low_dof/polar_bodies.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/planar_pose.h"

namespace {
namespace azimuth_euler_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

// RZCB: x, y, Z, C, B with the third angle from the cache; RZCBC and XYZcBC
// own all six; the planar forms of RZCB use the third angle 0.
constexpr McsComponentLayout kRzcbLayout = {5, {0, 1, 2, 3, 4}, true, -1, kMcsComponentsCBC};
constexpr McsComponentLayout kCbcSixLayout = {6, {0, 1, 2, 3, 4, 5}, false, -1, kMcsComponentsCBC};
constexpr McsComponentLayout kRzcbPlanarLayout = {5, {0, 1, 2, 3, 4}, false, -1, kMcsComponentsCBC};
constexpr McsComponentLayout kXyzbcLayout = {5, {0, 1, 2, 3, 4}, false, -1, kMcsComponentsBCB};

double SignOrPlus(double x) { return x < 0.0 ? -1.0 : 1.0; }

const McsSixDofSequence& Cbc() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(2, 1, 2);
    return *s;
}

// x and y jets of the orders 0 .. hi from the radius and the azimuth.
void CartesianOf(const CoordinateJet& radius, const CoordinateJet& azimuth, int hi, CoordinateJet& x,
                 CoordinateJet& y) {
    double px[4] = {}, py[4] = {};
    PolarToCartesianJets(radius, azimuth, hi, px, py);
    x = {px[0], px[1], px[2], px[3]};
    y = {py[0], py[1], py[2], py[3]};
}

}  // namespace azimuth_euler_detail
}  // namespace

void TakeAzimuthCbcSolution(StackedJets6& s, int hi, const McsConfiguration* options) {
    namespace ad = azimuth_euler_detail;
    const double azimuth = std::atan2(s.v[1], s.v[0]);
    if (std::fabs(FiveAxisWrapped(s.v[3] - azimuth)) > ad::kPi / 2) {
        s.v[3] -= ad::SignOrPlus(s.v[3]) * ad::kPi;
        s.v[5] -= ad::SignOrPlus(s.v[5]) * ad::kPi;
        for (int k = 0; k <= hi; ++k) s.v[6 * k + 4] = -s.v[6 * k + 4];
    }
    if (options) s.v[4] += ad::kTwoPi * options->turns[1];
    ResolveAngleSingularityAtPi(s);
}

// ---- RZCB and RZCBC: to a frame ----------------------------------------------------------

HRESULT CMcsCylindricalEulerChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j,
                                                       const McsConfiguration*, FrameState* o) {
    namespace ad = azimuth_euler_detail;
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    CoordinateJet six[6] = {{}, {}, j[1], j[2], j[3], Full() ? j[4] : CoordinateJet{}};
    ad::CartesianOf(j[0], j[2], hi, six[0], six[1]);
    return ComponentsToFrameState(this, Full() ? ad::kCbcSixLayout : ad::kRzcbLayout, r, six, nullptr, nullptr, o);
}

HRESULT CMcsCylindricalEulerChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                 Frame3x4* o) {
    namespace ad = azimuth_euler_detail;
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    const double s = std::sin(p[2]), c = std::cos(p[2]);
    const double six[6] = {p[0] * c, p[0] * s, p[1], p[2], p[3], Full() ? p[4] : 0.0};
    return ComponentsToPose(this, Full() ? ad::kCbcSixLayout : ad::kRzcbLayout, r, six, nullptr, nullptr, o);
}

// ---- RZCB and RZCBC: from a frame --------------------------------------------------------

HRESULT CMcsCylindricalEulerChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration* c,
                                                   double* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s = {};
    ConvertFramePoseToXyzAngles_CBC(*i, s.v);
    TakeAzimuthCbcSolution(s, 0, c);
    const HRESULT hr = CartesianToPolar(s.v[0], s.v[1], o[0], o[2]);
    if (Failed(hr)) return hr;
    o[1] = s.v[2];
    o[3] = s.v[4];
    if (Full()) o[4] = s.v[5];
    (void)CommitPoseResult(this, r, o, s.v);
    return S_OK_;
}

HRESULT CMcsCylindricalEulerChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i,
                                                         const McsConfiguration* c, CoordinateJet* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s;
    ComponentsKernelVector(*i, nullptr, nullptr, hi, s, kMcsComponentsCBC);
    TakeAzimuthCbcSolution(s, hi, c);
    const double x[4] = {s.v[0], s.v[6], s.v[12], s.v[18]};
    const double y[4] = {s.v[1], s.v[7], s.v[13], s.v[19]};
    const HRESULT hr = CartesianToPolarJets(x, y, lo, hi, o[0], o[2]);
    if (Failed(hr)) return hr;
    for (int k = lo; k <= hi; ++k) {
        FiveAxisOrder(o[1], k) = s.v[6 * k + 2];
        FiveAxisOrder(o[3], k) = s.v[6 * k + 4];
        if (Full()) FiveAxisOrder(o[4], k) = s.v[6 * k + 5];
    }
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}

// ---- RZCB: planar and rotation forms (third angle 0, the cache unread) --------------------

HRESULT CMcsCylindricalEulerChart::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j,
                                                         const McsConfiguration*, FrameState2D* o) {
    namespace ad = azimuth_euler_detail;
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    CoordinateJet five[5] = {{}, {}, j[1], j[2], j[3]};
    ad::CartesianOf(j[0], j[2], hi, five[0], five[1]);
    McsChartRequest full = *r;
    SetMcsOrderWord(full, PromotedMcsOrderWord(*r));
    FrameState local = {kIdentityFrame, {}, {}, {}};
    (void)ComponentsToFrameState(this, ad::kRzcbPlanarLayout, &full, five, nullptr, nullptr, &local);
    if (hi <= 1)
        ProjectFrameStateTo2DVel(local, *o);
    else if (hi == 2)
        ProjectFrameStateTo2D(local, *o);
    else
        ProjectFrameStateTo2DWithJerk(local, *o);
    return S_OK_;
}

HRESULT CMcsCylindricalEulerChart::ConvertToPose2D(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                   Pose2D* o) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    const double angles[3] = {p[2], p[3], 0.0};
    RotationMatrix m;
    ComposeSequenceRotation(azimuth_euler_detail::Cbc(), angles, m);
    const SinCos h = HeadingOfRotation(m);
    *o = {h.s, h.c, p[0] * std::cos(p[2]), p[0] * std::sin(p[2])};
    return S_OK_;
}

HRESULT CMcsCylindricalEulerChart::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j,
                                                         const McsConfiguration*, RotationState* o) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (Full() || range == kMcsRangeNone) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const double angles[3] = {j[2].pos, j[3].pos, 0.0}, rates[3] = {j[2].vel, j[3].vel, 0.0},
                 acc[3] = {j[2].acc, j[3].acc, 0.0}, jerk[3] = {j[2].jerk, j[3].jerk, 0.0};
    SequenceRotationState(azimuth_euler_detail::Cbc(), range, angles, rates, acc, jerk, *o);
    return S_OK_;
}

HRESULT CMcsCylindricalEulerChart::ConvertToRotation(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                     RotationMatrix* o) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    const double angles[3] = {p[2], p[3], 0.0};
    ComposeSequenceRotation(azimuth_euler_detail::Cbc(), angles, *o);
    return S_OK_;
}

// A rotation alone gives no radius.
HRESULT CMcsCylindricalEulerChart::ConvertFromRotationJets(McsChartRequest* r, const RotationState*,
                                                           const McsConfiguration*, CoordinateJet*) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi)) return S_OK_;
    return kHrMcsPolarSingularity;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromRotation(McsChartRequest* r, const RotationMatrix*,
                                                       const McsConfiguration*, double*) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    return kHrMcsPolarSingularity;
}

// The planar rotation is the azimuth C (coordinate 2) with its rates.
HRESULT CMcsCylindricalEulerChart::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                           const McsConfiguration*, RotationState2D* o) {
    return Full() ? S_OK_ : AngleCoordinateToRotationState2D(2, r, j, o);
}
HRESULT CMcsCylindricalEulerChart::ConvertToRotation2D(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                       Rotation2D* o) {
    return Full() ? S_OK_ : AngleCoordinateToRotation2D(2, r, p, o);
}
HRESULT CMcsCylindricalEulerChart::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D* i,
                                                             const McsConfiguration*, CoordinateJet* o) {
    return Full() ? S_OK_ : RotationState2DToAngleCoordinate(2, r, i, o);
}
HRESULT CMcsCylindricalEulerChart::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D* i,
                                                         const McsConfiguration*, double* o) {
    return Full() ? S_OK_ : Rotation2DToAngleCoordinate(2, r, i, o);
}

// ---- Points: the cylindrical forms with the azimuth at 2 and the height at 1 --------------

HRESULT CMcsCylindricalEulerChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j,
                                                      const McsConfiguration*, PositionState* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    double x[4] = {}, y[4] = {};
    PolarToCartesianJets(j[0], j[2], hi, x, y);
    Vec3* v[4] = {&o->p, &o->v, &o->a, &o->j};
    for (int k = lo; k <= hi; ++k) *v[k] = {x[k], y[k], FiveAxisOrder(j[1], k)};
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertToPoint(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                  Vec3* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    *o = {p[0] * std::cos(p[2]), p[0] * std::sin(p[2]), p[1]};
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* i,
                                                        const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double x[4] = {i->p.x, i->v.x, i->a.x, i->j.x};
    const double y[4] = {i->p.y, i->v.y, i->a.y, i->j.y};
    const double z[4] = {i->p.z, i->v.z, i->a.z, i->j.z};
    const HRESULT hr = CartesianToPolarJets(x, y, lo, hi, o[0], o[2]);
    if (Failed(hr)) return hr;
    for (int k = lo; k <= hi; ++k) FiveAxisOrder(o[1], k) = z[k];
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*,
                                                    double* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = CartesianToPolar(i->x, i->y, o[0], o[2]);
    if (Succeeded(hr)) o[1] = i->z;
    return hr;
}

// RZCB: the planar point with Z zero; RZCBC writes zeros (R and Z back).
HRESULT CMcsCylindricalEulerChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                        const McsConfiguration*, PositionState2D* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if ((!Full() && !j) || !o) return kHrMcsNullPointer;
    double x[4] = {}, y[4] = {};
    if (!Full()) PolarToCartesianJets(j[0], j[2], hi, x, y);
    Vec2* v[4] = {&o->p, &o->v, &o->a, &o->j};
    for (int k = lo; k <= hi; ++k) *v[k] = {x[k], y[k]};
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertToPoint2D(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                    Vec2* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if ((!Full() && !p) || !o) return kHrMcsNullPointer;
    *o = Full() ? Vec2{0.0, 0.0} : Vec2{p[0] * std::cos(p[2]), p[0] * std::sin(p[2])};
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* i,
                                                          const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if ((!Full() && !i) || !o) return kHrMcsNullPointer;
    if (Full()) {
        for (int k = lo; k <= hi; ++k) FiveAxisOrder(o[0], k) = FiveAxisOrder(o[1], k) = 0.0;
        return S_OK_;
    }
    const double x[4] = {i->p.x, i->v.x, i->a.x, i->j.x};
    const double y[4] = {i->p.y, i->v.y, i->a.y, i->j.y};
    const HRESULT hr = CartesianToPolarJets(x, y, lo, hi, o[0], o[2]);
    if (Failed(hr)) return hr;
    for (int k = lo; k <= hi; ++k) FiveAxisOrder(o[1], k) = 0.0;
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* i, const McsConfiguration*,
                                                      double* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if ((!Full() && !i) || !o) return kHrMcsNullPointer;
    if (Full()) {
        o[0] = o[1] = 0.0;
        return S_OK_;
    }
    const HRESULT hr = CartesianToPolar(i->x, i->y, o[0], o[2]);
    if (Succeeded(hr)) o[1] = 0.0;
    return hr;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* i,
                                                           const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double x[4] = {i->x, i->vx, i->ax, i->jx};
    const double y[4] = {i->y, i->vy, i->ay, i->jy};
    const HRESULT hr = CartesianToPolarJets(x, y, lo, hi, o[0], o[2]);
    if (Failed(hr)) return hr;
    for (int k = lo; k <= hi; ++k) FiveAxisOrder(o[1], k) = 0.0;
    return S_OK_;
}
HRESULT CMcsCylindricalEulerChart::ConvertFromPose2D(McsChartRequest* r, const Pose2D* i, const McsConfiguration*,
                                                     double* o) {
    int lo, hi;
    if (Full() || !FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const HRESULT hr = CartesianToPolar(i->x, i->y, o[0], o[2]);
    if (Succeeded(hr)) o[1] = 0.0;
    return hr;
}

// ---- Turns: RZCB splits C and B, RZCBC has the five-coordinate operations -------------------

HRESULT CMcsCylindricalEulerChart::SplitTurnsFromPositions(const double* i, double* o, McsConfiguration* c) {
    return Full() ? FiveCoordinateSplitTurns(i, o, c) : CMcsTableChart::SplitTurnsFromPositions(i, o, c);
}
HRESULT CMcsCylindricalEulerChart::SplitTurnsFromJets(const CoordinateJet* i, CoordinateJet* o,
                                                      McsConfiguration* c) {
    return Full() ? FiveCoordinateSplitTurnsJets(i, o, c) : CMcsTableChart::SplitTurnsFromJets(i, o, c);
}
HRESULT CMcsCylindricalEulerChart::ApplyTurnsToPositions(const double* i, const McsConfiguration* c, double* o) {
    return Full() ? FiveCoordinateApplyTurns(i, c, o) : CMcsTableChart::ApplyTurnsToPositions(i, c, o);
}
HRESULT CMcsCylindricalEulerChart::ApplyTurnsToJets(const CoordinateJet* i, const McsConfiguration* c,
                                                    CoordinateJet* o) {
    return Full() ? FiveCoordinateApplyTurnsJets(i, c, o) : CMcsTableChart::ApplyTurnsToJets(i, c, o);
}

// ---- XYZcBC and XYZBC -----------------------------------------------------------------------

void CMcsHeadEulerChart::SetPresetFromPose(const Frame3x4* pose) {
    if (derived_)
        SetReferencePose_CBC(this, pose);
    else
        SetReferencePose_BCB(this, pose);
}

HRESULT CMcsHeadEulerChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                                FrameState* o) {
    namespace ad = azimuth_euler_detail;
    if (!derived_) return ComponentsToFrameState(this, ad::kXyzbcLayout, r, j, nullptr, nullptr, o);
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const CoordinateJet x = FiveAxisTruncated(j[0], hi), y = FiveAxisTruncated(j[1], hi);
    CoordinateJet six[6] = {j[0], j[1], j[2], {}, j[3], j[4]};
    Atan2JetPosToJerk(&six[3].pos, &y.pos, &x.pos);
    return ComponentsToFrameState(this, ad::kCbcSixLayout, r, six, nullptr, nullptr, o);
}

HRESULT CMcsHeadEulerChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*,
                                          Frame3x4* o) {
    namespace ad = azimuth_euler_detail;
    if (!derived_) return ComponentsToPose(this, ad::kXyzbcLayout, r, p, nullptr, nullptr, o);
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    const double six[6] = {p[0], p[1], p[2], std::atan2(p[1], p[0]), p[3], p[4]};
    return ComponentsToPose(this, ad::kCbcSixLayout, r, six, nullptr, nullptr, o);
}

HRESULT CMcsHeadEulerChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration* c,
                                            double* o) {
    namespace ad = azimuth_euler_detail;
    if (!derived_) return ComponentsFromPose(this, ad::kXyzbcLayout, r, i, nullptr, nullptr, nullptr, o);
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s = {};
    ConvertFramePoseToXyzAngles_CBC(*i, s.v);
    TakeAzimuthCbcSolution(s, 0, c);
    const int from[5] = {0, 1, 2, 4, 5};
    for (int n = 0; n < 5; ++n) o[n] = s.v[from[n]];
    (void)CommitPoseResult(this, r, o, s.v);
    return S_OK_;
}

HRESULT CMcsHeadEulerChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i,
                                                  const McsConfiguration* c, CoordinateJet* o) {
    namespace ad = azimuth_euler_detail;
    if (!derived_) return ComponentsFromFrameState(this, ad::kXyzbcLayout, r, i, nullptr, nullptr, nullptr, o);
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    StackedJets6 s;
    ComponentsKernelVector(*i, nullptr, nullptr, hi, s, kMcsComponentsCBC);
    TakeAzimuthCbcSolution(s, hi, c);
    const int from[5] = {0, 1, 2, 4, 5};
    for (int n = 0; n < 5; ++n)
        for (int k = lo; k <= hi; ++k) FiveAxisOrder(o[n], k) = s.v[6 * k + from[n]];
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}
