// XYZcBcC: X, Y, Z and the head angles B, C of a tool carried by an arm that
// turns about a vertical axis through the pivot (x0, y0) and holds the head
// at the lateral offset r: rotation Rz(c) Ry(B) Rz(c + C), where c is the
// arm's angle derived from (X, Y) and the branch (half a turn more and the
// offset on the other side for branch 1). The owner writes the base and tool
// frames (left, right) and the parameters r, x0, y0; the chart never changes
// them and neither reads nor writes its jet cache or reference.
//
// From a frame the branch comes from the chart's own `GetConfigurationFromPose`;
// the head angles from B1-C2-A3 (B1-C2-B3 where the middle angle nears a
// quarter turn), wrapped into [-pi, pi). Where c is undefined (within 1e-6 of
// the pivot, or not farther from it than |r|) the result is 0x98118159:
// conversions to a frame then write nothing, those from a frame have written
// X, Y, Z.
#pragma once

#include "charts/classes/five_coordinate_forms.h"
#include "charts/classes/mcs_chart_classes.h"

class CMcsPivotArmChart final : public McsFiveCoordinateForms<CMcsFramedParameterChart> {
public:
    explicit CMcsPivotArmChart(const McsChartClassTraits& traits)
        : McsFiveCoordinateForms<CMcsFramedParameterChart>(traits) {}

    HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) override;
    HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out) override;
    HRESULT GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) override;
    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBC(this, pose); }
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;

private:
    const Frame3x4* Base() const { return left.present ? &left.frame : nullptr; }
    const Frame3x4* Tool() const { return right.present ? &right.frame : nullptr; }
};

// The arm angle c of orders 0 .. n (entries above n zero) from the X and Y
// jets, on branch 1 or (any other code) 2: atan2 about the pivot, plus pi on
// branch 1, plus asin(sigma r / rho) with sigma -1 on branch 1. Within 1e-12
// outside the circle rho = |r| the arcsine's argument is clamped and its
// derivatives are zero. 0x98118159 (c unwritten) for rho^2 <= 1e-12 or
// rho <= |r| - 1e-12.
HRESULT PivotArmAngleJet(const CoordinateJet& x, const CoordinateJet& y, int n, int32_t branch, double offset,
                         double pivotX, double pivotY, CoordinateJet& c);
