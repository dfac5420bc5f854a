// The charts of a C-B head: X, Y, Z and the head angles C (about the base z
// axis) and B (about the turned y axis), tool direction Rz(C) Ry(B) e_z. Their
// frames carry the orientation of the same direction as two Tait-Bryan angles
// with the third one zero: CBtoBA and CBtoBAi as B1-A2-C3 (CBtoBAi's frame
// turned by pi about its own x axis), CBtoAB, CBtoABi and CBtoAB_legacy as
// A1-B2-C3 (CBtoABi for a tool along -z of the frame, the legacy chart with
// the z component of the direction reversed).
//
// Every direction has two frames: branch code 1 of the fourth argument builds
// the second (turned by pi about its own z axis; the legacy chart has none),
// and `GetConfigurationFromPose` tells them apart. From a frame C and B are
// one of the two head solutions (C, B) and (C +- pi, -B): CBtoBA and CBtoAB
// choose by half flag 0 of the configuration (a null configuration takes the
// first), CBtoABi and the legacy chart keep |C| <= pi/2. The state forms from
// a frame write every order up to the highest requested one; the conversions
// from a frame commit the frame's six values in mode 2.
#pragma once

#include "charts/classes/five_coordinate_forms.h"
#include "charts/classes/mcs_chart_classes.h"

enum class McsHeadFrame : uint8_t { kBA, kBAi, kAB, kABi, kABLegacy };

class CMcsHeadAngleChart final : public McsFiveCoordinateForms<CMcsTableChart> {
public:
    explicit CMcsHeadAngleChart(const McsChartClassTraits& traits);

    HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) override;
    void SetPresetFromPose(const Frame3x4* pose) override;
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    // CBtoAB's planar forms go through its own rotation forms, which keep the
    // base's: the heading of the identity; the other head charts answer as
    // the base.
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;

private:
    bool BFirst() const { return frame_ == McsHeadFrame::kBA || frame_ == McsHeadFrame::kBAi; }
    McsHeadFrame frame_;
};

// The two frame angles (B1-A2 or A1-B2) of orders 0 .. hi (zero above) of the
// head angle jets C and B on the given branch.
void HeadAnglesToFrameAngles(McsHeadFrame frame, const CoordinateJet& c, const CoordinateJet& b, int hi,
                             int32_t branch, CoordinateJet& first, CoordinateJet& second);
