// The polar charts: RP (radius R, azimuth P: x = R cos P, y = R sin P), CX
// (the same with the angle C first and the radius X second, the frame also
// turned about z by C) and the cylindrical RPZ (RP and the height Z). The
// components they do not own come from the jet cache by the request mode.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/low_dof/component_bodies.h"
#include "charts/low_dof/polar_bodies.h"

class CMcsPolarChart final : public CMcsTableChart {
public:
    explicit CMcsPolarChart(const McsChartClassTraits& traits)
        : CMcsTableChart(traits),
          cx_(traits.codes[0] != 0x71),
          z_(traits.count == 3),
          radius_(cx_ ? 1 : 0),
          angle_(cx_ ? 0 : 1) {}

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

private:
    // x, y (and c for CX) of the orders 0 .. hi.
    void Cartesian(const CoordinateJet* jets, int hi, CoordinateJet* cartesian) const;
    // The polar jets of the requested orders from x and y jets.
    HRESULT Polar(const double* x, const double* y, int lo, int hi, CoordinateJet* out) const;
    HRESULT PolarPosition(double x, double y, double* out) const;

    const McsComponentLayout& Layout() const;

    bool cx_;
    bool z_;    // RPZ: coordinate 2 is the height
    int radius_;
    int angle_;
};
