// RTP: the spherical coordinates (radius, polar angle from +z, azimuth) of a
// frame's origin; the orientation from the jet cache. The planar inverses
// give radius and polar angle zero.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/low_dof/component_bodies.h"
#include "charts/low_dof/spherical_bodies.h"

class CMcsChartRTP final : public CMcsTableChart {
public:
    explicit CMcsChartRTP(const McsChartClassTraits& traits) : CMcsTableChart(traits) {}

    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBA(this, pose); }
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
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;
};
