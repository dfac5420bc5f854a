#include "charts/classes/axis_angle_charts.h"

#include <cmath>

#include "charts/kernels/axis_turns.h"
#include "charts/kernels/frame_to_jets.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/planar_pose.h"

namespace {
namespace axis_angle_charts_detail {

// Entries 4 and 5 are the two angles of the sequence that are no coordinate.
// Only XYZC (kMcsXyzcLayout) adds whole turns (entry 0 of the configuration).
constexpr McsComponentLayout kXyzaLayout = {4, {0, 1, 2, 3}, true, -1, kMcsComponentsABC};
constexpr McsComponentLayout kXyzbLayout = {4, {0, 1, 2, 3}, true, -1, kMcsComponentsBCA};
// XYZabC: C is the third angle of A1-B2-C3 (entry 5), a and b cached.
constexpr McsComponentLayout kXyzabcLayout = {4, {0, 1, 2, 5}, true, 0, kMcsComponentsABC, 5};
constexpr McsComponentLayout kXyzcbLayout = {5, {0, 1, 2, 3, 4}, true, 0, kMcsComponentsCBA};
constexpr McsComponentLayout kXyzcaLayout = {5, {0, 1, 2, 3, 4}, true, -1, kMcsComponentsCAB};

const McsComponentLayout& LayoutOf(uint32_t type) {
    if (type == kMcsChartXYZA) return kXyzaLayout;
    if (type == kMcsChartXYZB) return kXyzbLayout;
    if (type == kMcsChartXYZabC) return kXyzabcLayout;
    return kMcsXyzcLayout;
}

double& OrderOfJet(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

bool RangeOf(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
bool FromPosition(const McsChartRequest* r) {
    int lo, hi;
    return RangeOf(r, lo, hi) && lo == 0;
}
McsChartRequest PositionUpTo(const McsChartRequest* r, int hi) {
    McsChartRequest full = *r;
    for (int k = 0; k < 4; ++k) full.orders[k] = k <= hi ? 1 : 0;
    return full;
}
void AboutAxis(int axis, double angle, RotationMatrix& m) {
    if (axis == 0) RotationAboutX(m, angle);
    else if (axis == 1) RotationAboutY(m, angle);
    else RotationAboutZ(m, angle);
}
int AxisOf(const McsComponentLayout& l) {
    return l.sequence == kMcsComponentsABC ? 0 : (l.sequence == kMcsComponentsBCA ? 1 : 2);
}
void SetAxisComponent(Vec3& v, int axis, double value) { (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value; }

constexpr double kPi = 3.141592653589793;
// The reversed tool of XYZCBi: Rx(pi), its own inverse.
constexpr Frame3x4 kTurnedTool = {{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, {0, 0, 0}};
// Above this third angle the reversed chart takes the other solution.
constexpr double kSecondSolutionA = 1e-9;
double WrapHalfOpen(double x) {
    if (x < -kPi || x >= kPi) x -= std::floor((x + kPi) / (2 * kPi)) * (2 * kPi);
    return x;
}

}  // namespace axis_angle_charts_detail
}  // namespace

CMcsAxisAngleChart::CMcsAxisAngleChart(const McsChartClassTraits& traits)
    : CMcsTableChart(traits), layout_(axis_angle_charts_detail::LayoutOf(traits.type)) {}

void CMcsAxisAngleChart::SetPresetFromPose(const Frame3x4* pose) {
    if (layout_.sequence == kMcsComponentsABC)
        SetReferencePose_ABC(this, pose);
    else if (layout_.sequence == kMcsComponentsBCA)
        SetReferencePose_BCA(this, pose);
    else
        SetReferencePose_CBA(this, pose);
}

HRESULT CMcsAxisAngleChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                                FrameState* o) {
    return ComponentsToFrameState(this, layout_, r, j, nullptr, nullptr, o);
}
HRESULT CMcsAxisAngleChart::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    return ComponentsToPose(this, layout_, r, j, nullptr, nullptr, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                                  CoordinateJet* o) {
    return ComponentsFromFrameState(this, layout_, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c,
                                            double* o) {
    return ComponentsFromPose(this, layout_, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsAxisAngleChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                               PositionState* o) {
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                 const McsConfiguration* c, PositionState2D* o) {
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                             Vec2* o) {
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* j,
                                                 const McsConfiguration* c, CoordinateJet* o) {
    return PositionStateToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c,
                                             double* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j,
                                                   const McsConfiguration* c, CoordinateJet* o) {
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c,
                                               double* o) {
    return PositionCopy2(this, r, j, c, o);
}

// ---- Rotation and planar forms ---------------------------------------------------------

HRESULT CMcsAxisAngleChart::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j,
                                                  const McsConfiguration*, RotationState* o) {
    int lo, hi;
    if (!axis_angle_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const int axis = Axis();
    *o = kIdentityRotationState;
    const CoordinateJet& q = j[3];
    if (AboutZ()) {
        if (lo == 0) RotationAboutZ(o->R, q.pos);
        if (lo <= 1 && hi >= 1) o->w.z = q.vel;
        if (lo <= 2 && hi >= 2) o->alpha.z = q.acc;
        if (hi >= 3) o->zeta.z = q.jerk;
        return S_OK_;
    }
    // The tilt axes give the position to the acceleration in every range,
    // and the jerk where the range has it.
    axis_angle_charts_detail::AboutAxis(axis, q.pos, o->R);
    axis_angle_charts_detail::SetAxisComponent(o->w, axis, q.vel);
    axis_angle_charts_detail::SetAxisComponent(o->alpha, axis, q.acc);
    if (hi >= 3) axis_angle_charts_detail::SetAxisComponent(o->zeta, axis, q.jerk);
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration*,
                                              RotationMatrix* o) {
    if (!axis_angle_charts_detail::FromPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    axis_angle_charts_detail::AboutAxis(Axis(), j[3], *o);
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i,
                                                    const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!AboutZ() || !axis_angle_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const SinCos h = HeadingOfRotation(i->R);
    const double c[4] = {std::atan2(h.s, h.c), i->w.z, i->alpha.z, i->zeta.z};
    for (int k = lo; k <= hi; ++k) axis_angle_charts_detail::OrderOfJet(o[3], k) = c[k];
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                                double* o) {
    if (!AboutZ() || !axis_angle_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const SinCos h = HeadingOfRotation(*i);
    o[3] = std::atan2(h.s, h.c);
    return S_OK_;
}

// The planar forms of XYZC take the whole planar state of the orders up to
// the highest (every order above it zero); Z and the tilt from the cache.
HRESULT CMcsAxisAngleChart::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j,
                                                  const McsConfiguration* c, FrameState2D* o) {
    if (!AboutZ()) return CartesianCoordinatesToFrameState2D(this, r, j, c, o);
    int lo, hi;
    if (!axis_angle_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    McsChartRequest full = axis_angle_charts_detail::PositionUpTo(r, hi);
    FrameState local = {kIdentityFrame, {}, {}, {}};
    const HRESULT hr = ComponentsToFrameState(this, layout_, &full, j, nullptr, nullptr, &local);
    if (Failed(hr)) return hr;
    ProjectFrameStateTo2DWithJerk(local, *o);
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                            Pose2D* o) {
    if (!AboutZ()) return CartesianCoordinatesToPose2D(this, r, j, c, o);
    if (!axis_angle_charts_detail::FromPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    Frame3x4 local;
    const HRESULT hr = ComponentsToPose(this, layout_, r, j, nullptr, nullptr, &local);
    if (Failed(hr)) return hr;
    const SinCos h = HeadingOfRotation(local.R);
    *o = {h.s, h.c, local.t.x, local.t.y};
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                    const McsConfiguration* c, RotationState2D* o) {
    if (!AboutZ()) return IdentityRotationState2D(this, r, j, c, o);
    return AngleCoordinateToRotationState2D(3, r, j, o);
}
HRESULT CMcsAxisAngleChart::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                                Rotation2D* o) {
    if (!AboutZ()) return IdentityRotation2D(this, r, j, c, o);
    return AngleCoordinateToRotation2D(3, r, j, o);
}
HRESULT CMcsAxisAngleChart::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* i,
                                                    const McsConfiguration* c, CoordinateJet* o) {
    if (!AboutZ()) return FrameState2DToCartesianXY(this, r, i, c, o);
    int lo, hi;
    if (!axis_angle_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    Vec2 v, a, jk;
    OriginVelAccJerkOfFrameState2D(*i, v, a, jk);
    const double x[4] = {i->x, v.x, a.x, jk.x};
    const double y[4] = {i->y, v.y, a.y, jk.y};
    const double q[4] = {std::atan2(i->s, i->c), i->wz, i->alphaz, i->zetaz};
    for (int k = lo; k <= hi; ++k) {
        axis_angle_charts_detail::OrderOfJet(o[0], k) = x[k];
        axis_angle_charts_detail::OrderOfJet(o[1], k) = y[k];
        axis_angle_charts_detail::OrderOfJet(o[3], k) = q[k];
    }
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertFromPose2D(McsChartRequest* r, const Pose2D* i, const McsConfiguration* c,
                                              double* o) {
    if (!AboutZ()) return Pose2DToCartesianXY(this, r, i, c, o);
    if (!axis_angle_charts_detail::FromPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    o[0] = i->x;
    o[1] = i->y;
    o[3] = std::atan2(i->s, i->c);
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D* i,
                                                      const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!axis_angle_charts_detail::RangeOf(r, lo, hi)) return S_OK_;
    if (!o || (AboutZ() && !i)) return kHrMcsNullPointer;
    // The tilt axes have no planar angle: zero, the input unread.
    const double q[4] = {AboutZ() ? std::atan2(i->s, i->c) : 0.0, AboutZ() ? i->w : 0.0, AboutZ() ? i->alpha : 0.0,
                         AboutZ() ? i->zeta : 0.0};
    for (int k = lo; k <= hi; ++k) axis_angle_charts_detail::OrderOfJet(o[3], k) = q[k];
    return S_OK_;
}
HRESULT CMcsAxisAngleChart::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D* i, const McsConfiguration*,
                                                  double* o) {
    if (!axis_angle_charts_detail::FromPosition(r)) return S_OK_;
    if (!o || (AboutZ() && !i)) return kHrMcsNullPointer;
    o[3] = AboutZ() ? std::atan2(i->s, i->c) : 0.0;
    return S_OK_;
}

// ---- XYZCB and XYZCA --------------------------------------------------------------------

CMcsFiveAxisChart::CMcsFiveAxisChart(const McsChartClassTraits& traits)
    : CMcsTableChart(traits),
      layout_(traits.type == kMcsChartXYZCA ? axis_angle_charts_detail::kXyzcaLayout
                                            : axis_angle_charts_detail::kXyzcbLayout) {}

void CMcsFiveAxisChart::SetPresetFromPose(const Frame3x4* pose) {
    if (layout_.sequence == kMcsComponentsCAB)
        SetReferencePose_CAB(this, pose);
    else
        SetReferencePose_CBA(this, pose);
}

HRESULT CMcsFiveAxisChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                               FrameState* o) {
    const Frame3x4* tool = Reversed() ? &axis_angle_charts_detail::kTurnedTool : nullptr;
    return ComponentsToFrameState(this, layout_, r, j, nullptr, tool, o);
}
HRESULT CMcsFiveAxisChart::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    const Frame3x4* tool = Reversed() ? &axis_angle_charts_detail::kTurnedTool : nullptr;
    return ComponentsToPose(this, layout_, r, j, nullptr, tool, o);
}
HRESULT CMcsFiveAxisChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                                 CoordinateJet* o) {
    namespace ad = axis_angle_charts_detail;
    if (!Reversed()) return ComponentsFromFrameState(this, layout_, r, j, c, nullptr, nullptr, o);
    int lo, hi;
    if (!ad::RangeOf(r, lo, hi)) return S_OK_;
    if (!j) return kHrMcsNullPointer;
    StackedJets6 s;
    ComponentsKernelVector(*j, nullptr, &ad::kTurnedTool, hi, s, kMcsComponentsCBA);
    const bool second = std::fabs(s.v[5]) > ad::kSecondSolutionA;
    if (o)
        for (int k = lo; k <= hi; ++k) {
            for (int i = 0; i < 5; ++i) ad::OrderOfJet(o[i], k) = s.v[6 * k + i];
            if (second) ad::OrderOfJet(o[4], k) = k == 0 ? -(s.v[4] + ad::kPi) : -s.v[6 * k + 4];
            if (k == 0) {
                if (second) o[3].pos += ad::kPi;
                o[3].pos = ad::WrapHalfOpen(o[3].pos);
                o[4].pos = ad::WrapHalfOpen(o[4].pos);
            }
        }
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}
HRESULT CMcsFiveAxisChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c,
                                           double* o) {
    namespace ad = axis_angle_charts_detail;
    if (!Reversed()) return ComponentsFromPose(this, layout_, r, j, c, nullptr, nullptr, o);
    if (!ad::FromPosition(r)) return S_OK_;
    if (!j) return kHrMcsNullPointer;
    Frame3x4 f = *j;
    RotateAxesAboutFirstByPi(f.R);
    double six[6];
    ConvertFramePoseToXyzAngles_CBA(f, six);
    if (o) {
        for (int i = 0; i < 5; ++i) o[i] = six[i];
        if (std::fabs(six[5]) > ad::kSecondSolutionA) {
            o[3] += ad::kPi;
            o[4] = -(o[4] + ad::kPi);
        }
        o[3] = ad::WrapHalfOpen(o[3]);
        o[4] = ad::WrapHalfOpen(o[4]);
    }
    (void)CommitPoseResult(this, r, o, six);
    return S_OK_;
}
HRESULT CMcsFiveAxisChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                           PositionState* o) {
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsFiveAxisChart::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsFiveAxisChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c,
                                             CoordinateJet* o) {
    return PositionStateToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsFiveAxisChart::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsFiveAxisChart::SplitTurnsFromPositions(const double* i, double* o, McsConfiguration* c) {
    return FiveCoordinateSplitTurns(i, o, c);
}
HRESULT CMcsFiveAxisChart::SplitTurnsFromJets(const CoordinateJet* i, CoordinateJet* o, McsConfiguration* c) {
    return FiveCoordinateSplitTurnsJets(i, o, c);
}
HRESULT CMcsFiveAxisChart::ApplyTurnsToPositions(const double* i, const McsConfiguration* c, double* o) {
    return FiveCoordinateApplyTurns(i, c, o);
}
HRESULT CMcsFiveAxisChart::ApplyTurnsToJets(const CoordinateJet* i, const McsConfiguration* c, CoordinateJet* o) {
    return FiveCoordinateApplyTurnsJets(i, c, o);
}

HRESULT FiveCoordinateSplitTurns(const double*, double*, McsConfiguration*) { return 1; }
HRESULT FiveCoordinateSplitTurnsJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration*) {
    if (in && out)
        for (int i = 0; i < 5; ++i) out[i].pos = in[i].pos;
    return 1;
}
HRESULT FiveCoordinateApplyTurns(const double* in, const McsConfiguration*, double* out) {
    if (in && out)
        for (int i = 0; i < 5; ++i) out[i] = in[i];
    return 1;
}
HRESULT FiveCoordinateApplyTurnsJets(const CoordinateJet* in, const McsConfiguration*, CoordinateJet* out) {
    if (in && out)
        for (int i = 0; i < 5; ++i) out[i].pos = in[i].pos;
    return 1;
}

int CMcsAxisAngleChart::Axis() const { return AboutZ() ? 2 : axis_angle_charts_detail::AxisOf(layout_); }
