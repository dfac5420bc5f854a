#include "charts/classes/six_dof_chart.h"

CMcsSixDofChart::CMcsSixDofChart(const McsChartClassTraits& traits) : CMcsTableChart(traits) {
    // Every six-coordinate record has a layout; the fallback only keeps a
    // wrong record from reading a null sequence.
    if (traits.count != 6 || !MakeMcsSixDofLayout(traits.codes, layout_))
        layout_ = {FindMcsSixDofSequence(2, 1, 0), {5, 4, 3}};
}

HRESULT CMcsSixDofChart::GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) {
    return GetBranchNone(this, pose, out);
}
HRESULT CMcsSixDofChart::SelectPositionsNearReference(const double* reference, double* positions) {
    return SixDofSelectPositions(layout_, reference, positions);
}
HRESULT CMcsSixDofChart::SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) {
    return SixDofSelectJets(layout_, reference, jets);
}
void CMcsSixDofChart::SetPresetFromPose(const Frame3x4* pose) { SixDofStorePreset(this, *layout_.sequence, pose); }
void CMcsSixDofChart::SetPresetAngles(const double* a, const double* b, const double* c) {
    SetReferenceAngles(this, a, b, c);
}

HRESULT CMcsSixDofChart::WrapPositionsToReference(double* positions) {
    return SixDofSnapPositions(Reference(), layout_, positions);
}
HRESULT CMcsSixDofChart::WrapJetsToReference(CoordinateJet* jets) { return SixDofSnapJets(Reference(), layout_, jets); }

HRESULT CMcsSixDofChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                             FrameState* o) {
    return SixDofToFrameState(this, layout_, r, j, o);
}
HRESULT CMcsSixDofChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*, Frame3x4* o) {
    return SixDofToPose(this, layout_, r, p, o);
}
HRESULT CMcsSixDofChart::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                               FrameState2D* o) {
    return CoordinatesToFrameState2DViaFrame(this, r, j, c, o);
}
HRESULT CMcsSixDofChart::ConvertToPose2D(McsChartRequest* r, const double* p, const McsConfiguration* c, Pose2D* o) {
    return CoordinatesToPose2DViaFrame(this, r, p, c, o);
}
HRESULT CMcsSixDofChart::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                               RotationState* o) {
    return SixDofToRotationState(layout_, r, j, o);
}
HRESULT CMcsSixDofChart::ConvertToRotation(McsChartRequest* r, const double* p, const McsConfiguration*,
                                           RotationMatrix* o) {
    return SixDofToRotation(layout_, r, p, o);
}
HRESULT CMcsSixDofChart::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                 const McsConfiguration* c, RotationState2D* o) {
    return CoordinatesToRotationState2DViaRotation(this, r, j, c, o);
}
HRESULT CMcsSixDofChart::ConvertToRotation2D(McsChartRequest* r, const double* p, const McsConfiguration* c,
                                             Rotation2D* o) {
    return CoordinatesToRotation2DViaRotation(this, r, p, c, o);
}
HRESULT CMcsSixDofChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                            PositionState* o) {
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsSixDofChart::ConvertToPoint(McsChartRequest* r, const double* p, const McsConfiguration* c, Vec3* o) {
    return PositionCopy3(this, r, p, c, o);
}
HRESULT CMcsSixDofChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                              PositionState2D* o) {
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsSixDofChart::ConvertToPoint2D(McsChartRequest* r, const double* p, const McsConfiguration* c, Vec2* o) {
    return PositionCopy2(this, r, p, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i, const McsConfiguration*,
                                               CoordinateJet* o) {
    return SixDofFromFrameState(this, layout_, r, i, o);
}
HRESULT CMcsSixDofChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration*, double* o) {
    return SixDofFromPose(this, layout_, r, i, o);
}
HRESULT CMcsSixDofChart::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i, const McsConfiguration*,
                                                 CoordinateJet* o) {
    return SixDofFromRotationState(layout_, r, i, o);
}
HRESULT CMcsSixDofChart::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                             double* o) {
    return SixDofFromRotation(layout_, r, i, o);
}
HRESULT CMcsSixDofChart::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D* i,
                                                   const McsConfiguration* c, CoordinateJet* o) {
    return RotationState2DToCoordinatesViaRotation(this, r, i, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D* i, const McsConfiguration* c,
                                               double* o) {
    return Rotation2DToCoordinatesViaRotation(this, r, i, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration* c,
                                              CoordinateJet* o) {
    return PositionStateToCoordinatesCopy(this, r, i, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration* c, double* o) {
    return PositionCopy3(this, r, i, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* i,
                                                const McsConfiguration* c, CoordinateJet* o) {
    return PositionState2DToCoordinatesCopy(this, r, i, c, o);
}
HRESULT CMcsSixDofChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* i, const McsConfiguration* c, double* o) {
    return PositionCopy2(this, r, i, c, o);
}
