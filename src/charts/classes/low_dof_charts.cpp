#include "charts/classes/low_dof_charts.h"

namespace {
namespace low_dof_charts_detail {

constexpr McsComponentLayout kXyzLayout = {3, {0, 1, 2}, false, -1};
constexpr McsComponentLayout kXyLayout = {2, {0, 1, 0}, true, -1};

// The same orders of Z zero: the planar forms give no height.
template <class Fn>
HRESULT WithZeroZ(McsChartRequest* request, CoordinateJet* jets, Fn fn) {
    const HRESULT hr = fn();
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || !jets || Failed(hr)) return hr;
    double* z[4] = {&jets[2].pos, &jets[2].vel, &jets[2].acc, &jets[2].jerk};
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) *z[k] = 0.0;
    return hr;
}

}  // namespace low_dof_charts_detail
}  // namespace




HRESULT CMcsChartXYZ::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState2D* o) {
    (void)c;
    return CartesianCoordinatesToFrameState2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Pose2D* o) {
    (void)c;
    return CartesianCoordinatesToPose2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState* o) {
    (void)c;
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration* c, RotationMatrix* o) {
    (void)c;
    return IdentityRotation(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState2D* o) {
    (void)c;
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Rotation2D* o) {
    (void)c;
    return IdentityRotation2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState2D* o) {
    (void)c;
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState* o) {
    (void)c;
    return ComponentsToFrameState(this, low_dof_charts_detail::kXyzLayout, r, j, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration* c, Frame3x4* o) {
    (void)c;
    return ComponentsToPose(this, low_dof_charts_detail::kXyzLayout, r, j, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState* o) {
    (void)c;
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    (void)c;
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return ComponentsFromFrameState(this, low_dof_charts_detail::kXyzLayout, r, j, c, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    (void)c;
    return ComponentsFromPose(this, low_dof_charts_detail::kXyzLayout, r, j, c, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionStateToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* j, const McsConfiguration* c,
                                              CoordinateJet* o) {
    return low_dof_charts_detail::WithZeroZ(r, o, [&] { return FrameState2DToCartesianXY(this, r, j, c, o); });
}
HRESULT CMcsChartXYZ::ConvertFromPose2D(McsChartRequest* r, const Pose2D* j, const McsConfiguration* c, double* o) {
    const HRESULT hr = Pose2DToCartesianXY(this, r, j, c, o);
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range != kMcsRangeNone && kMcsRangeLowest[range] == 0 && o && Succeeded(hr) && j) o[2] = 0.0;
    return hr;
}
HRESULT CMcsChartXY::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState2D* o) {
    (void)c;
    return CartesianCoordinatesToFrameState2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Pose2D* o) {
    (void)c;
    return CartesianCoordinatesToPose2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState* o) {
    (void)c;
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration* c, RotationMatrix* o) {
    (void)c;
    return IdentityRotation(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState2D* o) {
    (void)c;
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Rotation2D* o) {
    (void)c;
    return IdentityRotation2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState2D* o) {
    (void)c;
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState* o) {
    (void)c;
    return ComponentsToFrameState(this, low_dof_charts_detail::kXyLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration* c, Frame3x4* o) {
    (void)c;
    return ComponentsToPose(this, low_dof_charts_detail::kXyLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return ComponentsFromFrameState(this, low_dof_charts_detail::kXyLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    (void)c;
    return ComponentsFromPose(this, low_dof_charts_detail::kXyLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return FrameState2DToCartesianXY(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPose2D(McsChartRequest* r, const Pose2D* j, const McsConfiguration* c, double* o) {
    (void)c;
    return Pose2DToCartesianXY(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                        PositionState* o) {
    return PlanarCoordinatesToPositionState(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    return PlanarPositionCopyZeroThird(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c,
                                          CoordinateJet* o) {
    return PositionStateToPlanarCoordinates(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) {
    return PositionToPlanarCoordinates(this, r, j, c, o);
}
