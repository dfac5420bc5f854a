// RZCB and RZCBC: cylindrical charts of a frame whose orientation turns with
// the azimuth of its origin: radius R, height Z, azimuth C (also the first
// C-B-C angle) and B; RZCBC also the third angle C3, RZCB keeps it in the jet
// cache by the request mode. XYZcBC: X, Y, Z, B and C3 of the C-B-C sequence
// whose first angle is the polar angle atan2(Y, X) of the point; XYZBC: X, Y,
// Z and B, C of B-C-B with the third angle zero.
//
// From a frame the C-B-C charts take, of the two solutions, the one whose
// first angle lies within a quarter turn of the origin's azimuth (B and its
// derivatives negated, first and third angle moved by pi), add the whole
// turns of configuration entry 1 to B (a null configuration: none) and, at
// B = +-pi, give the third angle the difference to the first one (also the
// cached one of RZCB). The committed six values are those of that solution.
#pragma once

#include "charts/classes/five_coordinate_forms.h"
#include "charts/classes/mcs_chart_classes.h"

class CMcsCylindricalEulerChart final : public CMcsTableChart {
public:
    explicit CMcsCylindricalEulerChart(const McsChartClassTraits& traits)
        : CMcsTableChart(traits), full_(traits.type == kMcsChartRZCBC) {}

    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBC(this, pose); }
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
    HRESULT SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config) override;
    HRESULT SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config) override;
    HRESULT ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out) override;
    HRESULT ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out) override;

private:
    // The planar (RZCB) and angle-only forms; RZCBC refuses them.
    bool Full() const { return full_; }
    bool full_;
};

class CMcsHeadEulerChart final : public McsFiveCoordinateForms<CMcsTableChart> {
public:
    explicit CMcsHeadEulerChart(const McsChartClassTraits& traits)
        : McsFiveCoordinateForms<CMcsTableChart>(traits), derived_(traits.type == kMcsChartXYZcBC) {}

    void SetPresetFromPose(const Frame3x4* pose) override;
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;

private:
    bool derived_;    // XYZcBC; else XYZBC
};

// The C-B-C solution of stacked (X, Y, Z, c1, b, c3) jets of orders 0 .. hi
// nearest the azimuth of (X, Y), the turns of configuration entry 1 on b and
// the third angle at b = +-pi.
void TakeAzimuthCbcSolution(StackedJets6& jets, int hi, const McsConfiguration* options);
