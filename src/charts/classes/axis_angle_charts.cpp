#include "charts/classes/axis_angle_charts.h"

namespace {
namespace axis_angle_charts_detail {

// Entries 4 and 5 are the two angles of the sequence that are no coordinate.
// Only XYZC adds whole turns (entry 0 of the configuration).
constexpr McsComponentLayout kXyzcLayout = {4, {0, 1, 2, 3}, true, 0, kMcsComponentsCBA};
constexpr McsComponentLayout kXyzaLayout = {4, {0, 1, 2, 3}, true, -1, kMcsComponentsABC};
constexpr McsComponentLayout kXyzbLayout = {4, {0, 1, 2, 3}, true, -1, kMcsComponentsBCA};

const McsComponentLayout& LayoutOf(uint32_t type) {
    if (type == kMcsChartXYZA) return kXyzaLayout;
    if (type == kMcsChartXYZB) return kXyzbLayout;
    return kXyzcLayout;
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
