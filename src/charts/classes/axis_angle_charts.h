// XYZC, XYZA and XYZB: X, Y, Z and the first angle of a Tait-Bryan sequence
// (C1-B2-A3, A1-B2-C3, B1-C2-A3); XYZabC: X, Y, Z and the third angle C of
// A1-B2-C3, behind the tilts a and b. The two other angles of the sequence are
// no coordinates: to a frame they come from the jet cache by the request
// mode, so a tilted frame committed in mode 2 comes back whole.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/low_dof/component_bodies.h"

// XYZC's layout: B and A cached, from a frame C takes the turns of
// configuration entry 0.
inline constexpr McsComponentLayout kMcsXyzcLayout = {4, {0, 1, 2, 3}, true, 0, kMcsComponentsCBA};

class CMcsAxisAngleChart final : public CMcsTableChart {
public:
    explicit CMcsAxisAngleChart(const McsChartClassTraits& traits);

    void SetPresetFromPose(const Frame3x4* pose) override;
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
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
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;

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
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in, const McsConfiguration* options,
                                double* out) override;
    HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                      const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in, const McsConfiguration* options,
                                  double* out) override;

    const McsComponentLayout& Layout() const { return layout_; }

private:
    // XYZC and XYZabC turn about z and have their planar forms; XYZA and
    // XYZB have the neutral ones.
    bool AboutZ() const { return layout_.sequence == kMcsComponentsCBA || GetChartType() == kMcsChartXYZabC; }
    int Axis() const;
    McsComponentLayout layout_;
};

// XYZCB: X, Y, Z, C and B of C1-B2-A3, A from the jet cache by the request
// mode, whole turns of configuration entry 0 added to C from a frame; XYZCA
// the same with C1-A2-B3, B cached and no turns. The planar and rotation
// forms are not supported (nothing written, result 0). XYZCBi is XYZCB with
// the tool turned by pi about its own x axis; from a frame it takes the
// solution whose third angle is zero (C + pi, -(B + pi)) and ignores the
// configuration.
class CMcsFiveAxisChart final : public CMcsTableChart {
public:
    explicit CMcsFiveAxisChart(const McsChartClassTraits& traits);

    void SetPresetFromPose(const Frame3x4* pose) override;
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config) override;
    HRESULT SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config) override;
    HRESULT ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out) override;
    HRESULT ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out) override;

private:
    bool Reversed() const { return GetChartType() == kMcsChartXYZCBi; }
    McsComponentLayout layout_;
};

// The turn operations every five-coordinate chart shares: no turns are split
// or applied; the answer 1 tells them from the charts that do. Positions
// are copied where the operation copies.
HRESULT FiveCoordinateSplitTurns(const double* in, double* out, McsConfiguration* config);
HRESULT FiveCoordinateSplitTurnsJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config);
HRESULT FiveCoordinateApplyTurns(const double* in, const McsConfiguration* config, double* out);
HRESULT FiveCoordinateApplyTurnsJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out);
