// XYZcB and XYZcB_Param: X, Y, Z and the tilt B about the turned y axis; the
// turn c about z is no coordinate but follows from (X, Y): the tool's x axis
// along the line from the pivot through (X, Y), shifted sideways so that the
// tool plane passes the pivot at the lateral offset d, half a turn more on
// branch 1. The branch comes in with the configuration (its first field) to
// a frame and out of `GetConfigurationFromPose` from a frame.
//
// XYZcB takes its geometry from the fields its owner writes after creation
// (parameters: d, pivot x, pivot y; left and right: base and tool frame);
// XYZcB_Param has the fixed geometry d = 30.4, pivot at the origin and the
// tool turned by +90 degrees about its own z axis.
#pragma once

#include "charts/classes/mcs_chart_classes.h"

inline constexpr HRESULT kHrMcsDerivedAngleUndefined = Hr(0x98118159u);

class CMcsDerivedAngleChart final : public CMcsFramedParameterChart {
public:
    explicit CMcsDerivedAngleChart(const McsChartClassTraits& traits) : CMcsFramedParameterChart(traits) {}

    HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) override;
    HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out) override;
    HRESULT GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) override;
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

private:
    bool Fixed() const { return GetChartType() == kMcsChartXYZcBParam; }
    const Frame3x4* Base() const;
    const Frame3x4* Tool() const;
};

// The derived angle c of orders 0 .. n (0 to 3; entries above n zero) from
// the jets of X and Y, on branch 1 or (any other code) 2. Fails with
// 0x98118159 (c unwritten) where d is not 0 and r^2 <= 1e-12 or r <= |d|.
HRESULT DerivedAngleJet(const CoordinateJet& x, const CoordinateJet& y, int n, int32_t branch, double offset,
                        double pivotX, double pivotY, CoordinateJet& c);

// The jet of u^2 + w^2 and that of k / r, up to jerk (the arm angles' parts).
CoordinateJet SquaredDistanceJet(const CoordinateJet& u, const CoordinateJet& w);
CoordinateJet ScaledReciprocalJet(double k, const CoordinateJet& r);
