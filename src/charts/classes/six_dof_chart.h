// The eighteen six-coordinate charts (X, Y, Z and three angles): one class
// over the generated table class, its sequence and angle places read from
// the DOF codes. The XYZ_tc charts list A, B, C and pass the places of their
// sequence; the proper-Euler and the rotation-order charts hold the angles
// at places 1, 2, 3 in coordinates 3, 4, 5. Type 1552 is 1536 under another
// code.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/six_dof/six_dof_bodies.h"

class CMcsSixDofChart final : public CMcsTableChart {
public:
    explicit CMcsSixDofChart(const McsChartClassTraits& traits);
    const McsSixDofLayout& Layout() const { return layout_; }

    HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) override;
    HRESULT SelectPositionsNearReference(const double* reference, double* positions) override;
    HRESULT SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) override;
    void SetPresetFromPose(const Frame3x4* pose) override;
    void SetPresetAngles(const double* a, const double* b, const double* c) override;
    HRESULT WrapPositionsToReference(double* positions) override;
    HRESULT WrapJetsToReference(CoordinateJet* jets) override;

    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, FrameState2D* out) override;
    HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                            Pose2D* out) override;
    HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, RotationState* out) override;
    HRESULT ConvertToRotation(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              RotationMatrix* out) override;
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in, const McsConfiguration* options,
                                double* out) override;
    HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                      const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in, const McsConfiguration* options,
                                  double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;

private:
    McsSixDofLayout layout_;
};
