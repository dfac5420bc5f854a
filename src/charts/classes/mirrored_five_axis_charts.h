// XiYZiCA and XiYiZiCA: XYZCA with reversed linear axes. The chart's X and Z
// (XiYiZiCA: X, Y and Z) are the negated components of the frame's
// translation in every order; C and A are those of C1-A2-B3, B cached. The
// six values committed and the preset are the chart's values, reversed axes
// negated, so that a conversion from the cache rebuilds the frame.
#pragma once

#include "charts/classes/mcs_chart_classes.h"

inline constexpr McsChartType kMcsChartXiYZiCA = 1291;
inline constexpr McsChartType kMcsChartXiYiZiCA = 1292;

class CMcsMirroredFiveAxisChart final : public CMcsTableChart {
public:
    explicit CMcsMirroredFiveAxisChart(const McsChartClassTraits& traits);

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
    HRESULT SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config) override;
    HRESULT SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config) override;
    HRESULT ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out) override;
    HRESULT ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out) override;

private:
    double sign_[3];
};
