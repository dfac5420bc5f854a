#include "charts/classes/yza_chart.h"

#include <cmath>
#include <numbers>

#include "charts/kernels/rotation_to_euler.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace yza_chart_detail {

constexpr McsComponentLayout kYzaLayout = {3, {1, 2, 3}, true, 0, kMcsComponentsABC};

bool KnownRange(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
bool WithPosition(const McsChartRequest* r) {
    int lo, hi;
    return KnownRange(r, lo, hi) && lo == 0;
}
// The planar state forms refuse every range they know, the pose forms every
// request with the position.
HRESULT RefusedState(const McsChartRequest* r) {
    int lo, hi;
    return KnownRange(r, lo, hi) ? kHrMcsInvalidArgument : S_OK_;
}
HRESULT RefusedPose(const McsChartRequest* r) { return WithPosition(r) ? kHrMcsInvalidArgument : S_OK_; }
double& OrderIn(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double OrderIn(const CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

}  // namespace yza_chart_detail
}  // namespace

CMcsChartYZA::CMcsChartYZA(const McsChartClassTraits& traits) : CMcsTableChart(traits) {
    turn_ = kIdentityFrame;
    RotationAboutZ(turn_.R, std::numbers::pi);
}

HRESULT CMcsChartYZA::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                          FrameState* o) {
    return ComponentsToFrameState(this, yza_chart_detail::kYzaLayout, r, j, nullptr, &turn_, o);
}
HRESULT CMcsChartYZA::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    return ComponentsToPose(this, yza_chart_detail::kYzaLayout, r, j, nullptr, &turn_, o);
}
HRESULT CMcsChartYZA::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                            CoordinateJet* o) {
    return ComponentsFromFrameState(this, yza_chart_detail::kYzaLayout, r, j, c, nullptr, &turn_, o);
}
HRESULT CMcsChartYZA::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    return ComponentsFromPose(this, yza_chart_detail::kYzaLayout, r, j, c, nullptr, &turn_, o);
}

HRESULT CMcsChartYZA::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet*, const McsConfiguration*,
                                            FrameState2D*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertToPose2D(McsChartRequest* r, const double*, const McsConfiguration*, Pose2D*) {
    return yza_chart_detail::RefusedPose(r);
}
HRESULT CMcsChartYZA::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet*, const McsConfiguration*,
                                              RotationState2D*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertToRotation2D(McsChartRequest* r, const double*, const McsConfiguration*, Rotation2D*) {
    return yza_chart_detail::RefusedPose(r);
}
HRESULT CMcsChartYZA::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet*, const McsConfiguration*,
                                           PositionState2D*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertToPoint2D(McsChartRequest* r, const double*, const McsConfiguration*, Vec2*) {
    return yza_chart_detail::RefusedPose(r);
}
HRESULT CMcsChartYZA::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D*, const McsConfiguration*,
                                              CoordinateJet*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertFromPose2D(McsChartRequest* r, const Pose2D*, const McsConfiguration*, double*) {
    return yza_chart_detail::RefusedPose(r);
}
HRESULT CMcsChartYZA::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D*, const McsConfiguration*,
                                                CoordinateJet*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D*, const McsConfiguration*, double*) {
    return yza_chart_detail::RefusedPose(r);
}
HRESULT CMcsChartYZA::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D*, const McsConfiguration*,
                                             CoordinateJet*) {
    return yza_chart_detail::RefusedState(r);
}
HRESULT CMcsChartYZA::ConvertFromPoint2D(McsChartRequest* r, const Vec2*, const McsConfiguration*, double*) {
    return yza_chart_detail::RefusedPose(r);
}

// The rotation forms take no turn by pi.
HRESULT CMcsChartYZA::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                            RotationState* o) {
    int lo, hi;
    if (!yza_chart_detail::KnownRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = kIdentityRotationState;
    if (lo == 0) RotationAboutX(o->R, j[2].pos);
    if (lo <= 1 && hi >= 1) o->w.x = j[2].vel;
    if (lo <= 2 && hi >= 2) o->alpha.x = j[2].acc;
    if (hi >= 3) o->zeta.x = j[2].jerk;
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration*,
                                        RotationMatrix* o) {
    if (!yza_chart_detail::WithPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    RotationAboutX(*o, j[2]);
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!yza_chart_detail::KnownRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    RotationState s = *i;
    PostMultiplyRotationTransposed(s.R, turn_.R);
    double a[4][3] = {};
    switch (hi) {
        case 0: ConvertRotationToEulerPos_ABC(s, a[0]); break;
        case 1: ConvertRotationToEulerPosVel_ABC(s, a[0], a[1]); break;
        case 2: ConvertRotationToEulerPosVelAcc_ABC(s, a[0], a[1], a[2]); break;
        default: ConvertRotationToEulerPosToJerk_ABC(s, a[0], a[1], a[2], a[3]); break;
    }
    for (int k = lo; k <= hi; ++k) yza_chart_detail::OrderIn(o[2], k) = a[k][0];
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                          double* o) {
    if (!yza_chart_detail::WithPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    RotationMatrix m = *i;
    PostMultiplyRotationTransposed(m, turn_.R);
    double a[3];
    SequenceAnglesOfRotation(*FindMcsSixDofSequence(0, 1, 2), m, a);
    o[2] = a[0];
    return S_OK_;
}

HRESULT CMcsChartYZA::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                         PositionState* o) {
    int lo, hi;
    if (!yza_chart_detail::KnownRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = {};
    Vec3* v[4] = {&o->p, &o->v, &o->a, &o->j};
    for (int k = lo; k <= hi; ++k) *v[k] = {0.0, yza_chart_detail::OrderIn(j[0], k), yza_chart_detail::OrderIn(j[1], k)};
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration*, Vec3* o) {
    if (!yza_chart_detail::WithPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = {0.0, j[0], j[1]};
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration*,
                                           CoordinateJet* o) {
    int lo, hi;
    if (!yza_chart_detail::KnownRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const Vec3* v[4] = {&i->p, &i->v, &i->a, &i->j};
    for (int k = lo; k <= hi; ++k) {
        yza_chart_detail::OrderIn(o[0], k) = v[k]->y;
        yza_chart_detail::OrderIn(o[1], k) = v[k]->z;
    }
    return S_OK_;
}
HRESULT CMcsChartYZA::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*, double* o) {
    if (!yza_chart_detail::WithPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    o[0] = i->y;
    o[1] = i->z;
    return S_OK_;
}
